/*
 * Checks how a style library becomes the lookup tables of a MapStyle, and how that style then
 * draws icons and line casings through GDI. Most cases build a library in memory with
 * StyleLibraryWriter, pass it through loadBytes and compare lookups, pen widths or pixels with
 * worked values; two go through files in a temporary device root instead. The fixture supplies a
 * 240 x 320 picture, a projection of the same size and a fresh draw context, and resets the
 * process-wide font and brush caches around each test. The last test covers the global
 * registration that makes opening a map set depend on its style file.
 */
#include "mapdisplay/mapstyle.h"

#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdisplay/gdiobjectcache.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/registermapdisplay.h"
#include "mapdisplay/stylelibrary.h"
#include "platform/modules/cesfs.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdisplay/stylelibrarywriter.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/platform/dibpicture.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>
#include <vector>

namespace {

using mapdisplay::MapDrawContext;
using testsupport::StyleLibraryWriter;

// The style is not touched when the bytes fail to parse, because && stops first. The library is
// destroyed on return, so nothing the style keeps may point into it.
bool loadBytes(MapStyle& style, const std::string& bytes)
{
    StyleLibrary library;
    return library.read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())
        && style.loadFrom(library);
}

// An inner width of 0 gives a single-pass line, any width used here above 0 a two-pass one. A
// scale of 0 means "not given" and is replaced while loading.
testsupport::LineStyleSpec lineSpec(
    std::uint16_t id, float maxScale, float labelScale, std::uint16_t outer, std::uint16_t inner)
{
    testsupport::LineStyleSpec s;
    s.head = { id, 0, 0, maxScale, labelScale };
    s.outerWidth = outer;
    s.outerColour = RGB(10, 20, 30);
    s.innerWidth = inner;
    s.innerColour = RGB(200, 200, 200);
    return s;
}

class MapStyleTest : public ::testing::Test {
protected:
    MapStyleTest()
    {
        FontRegistry::resetForTests();
        BrushCache::resetForTests();
        handle = MapDrawContext::create();
        view.setCentre(IntPoint { 1000000, 5000000 });
        view.setSize(240, 320);
    }
    ~MapStyleTest() override
    {
        // The handle is emptied here because members are destroyed only after this body, when the
        // caches would already have been reset.
        handle = MapDrawContextHandle();
        BrushCache::resetForTests();
        FontRegistry::resetForTests();
    }

    // Reads the width back from GDI rather than from the style. LOGPEN keeps it in the x of a
    // POINT; if GetObjectW fails, the zeroed struct yields 0.
    int penWidth(HPEN pen)
    {
        LOGPEN lp {};
        GetObjectW(pen, sizeof lp, &lp);
        return lp.lopnWidth.x;
    }

    testsupport::UiFixture ui;
    testsupport::DibPicture dc { 240, 320 };
    PlanProjection view { IntBox { 0, 0, 2000000, 9000000 } };
    MapDrawContextHandle handle;
};

TEST_F(MapStyleTest, ScaleTableAndLookups)
{
    testsupport::IconStyleSpec icon;
    icon.head = { 101, 0, 0, 30.0f, 10.0f };
    testsupport::AreaStyleSpec area;
    area.head = { 2000, 0, 0, 0.0f, 0.0f };
    area.colour = RGB(1, 2, 3);
    testsupport::TextStyleSpec text;
    text.head.id = 1010;
    text.faceName = u"Sans";
    text.size = 12.0f;
    text.flags = 3;
    testsupport::TextStyleSpec sized = text;
    sized.head.id = 1020;
    sized.size = -14.0f;
    sized.flags = 0;
    MapStyle style;
    ASSERT_TRUE(loadBytes(style,
        StyleLibraryWriter(6)
            .line(lineSpec(1010, 0.0f, 50.0f, 5, 3))
            .line(lineSpec(101, 80.0f, 0.0f, 1, 0)) // overwritten by nothing: lines come after icons
            .icon(icon)
            .text(text)
            .text(sized)
            .area(area)
            .background(RGB(9, 8, 7))
            .bytes()));
    EXPECT_EQ(style.backgroundColour(), RGB(9, 8, 7));
    // Always visible when the style gives 0; the line overwrote the icon's id.
    EXPECT_EQ(style.scaleEntry(1010).maxScale, FLT_MAX);
    EXPECT_FLOAT_EQ(style.scaleEntry(1010).labelScale, 50.0f);
    EXPECT_FLOAT_EQ(style.scaleEntry(1010).twiceLabelScale, 100.0f);
    EXPECT_FLOAT_EQ(style.scaleEntry(101).maxScale, 80.0f);
    // With no label scale given, half the maximum is used: 80 / 2 = 40.
    EXPECT_FLOAT_EQ(style.scaleEntry(101).labelScale, 40.0f);
    EXPECT_EQ(style.scaleEntry(2000).maxScale, FLT_MAX);
    // The table is indexed by type code, so its size is the highest id plus one: 2000 + 1.
    EXPECT_EQ(style.scaleTableSize(), 2001u);
    // Type codes without a style, or beyond the table.
    for (std::uint32_t code : { 0u, 1500u, 2001u, 0xFFFFu, 0xFFFFFFFFu }) {
        EXPECT_EQ(style.scaleEntry(code).maxScale, FLT_MAX) << code;
        EXPECT_EQ(style.scaleEntry(code).labelScale, 0.0f) << code;
    }
    EXPECT_TRUE(style.lineStyle(1010).twoPass);
    EXPECT_FALSE(style.lineStyle(101).twoPass);
    // Comparing addresses shows that an id without a line style gets the table's shared default
    // record, not a copy.
    EXPECT_EQ(&style.lineStyle(1011), &style.lineTable().defaultRecord());
    // Fonts: a positive size leaves the default height.
    ASSERT_NE(style.textStyle(1010), nullptr);
    EXPECT_EQ(style.textStyle(1010)->font.lfHeight, 0);
    EXPECT_EQ(style.textStyle(1010)->font.lfWeight, 700);
    EXPECT_EQ(style.textStyle(1010)->font.lfItalic, 1);
    EXPECT_EQ(std::u16string(style.textStyle(1010)->font.lfFaceName), u"Sans");
    // A negative size is kept as the height; GDI reads a negative lfHeight as character height and
    // 0 as its own default.
    EXPECT_EQ(style.textStyle(1020)->font.lfHeight, -14);
    // Sizes that are no font height from a damaged file: the default height.
    for (float size :
        { std::numeric_limits<float>::quiet_NaN(), -1e30f, -std::numeric_limits<float>::infinity() }) {
        testsupport::TextStyleSpec odd = text;
        odd.size = size;
        MapStyle other;
        ASSERT_TRUE(loadBytes(other, StyleLibraryWriter(6).text(odd).bytes()));
        EXPECT_EQ(other.textStyle(1010)->font.lfHeight, 0) << size;
    }
    EXPECT_EQ(style.textStyle(1020)->font.lfWeight, 400);
    EXPECT_EQ(style.textStyle(1015), nullptr);
    EXPECT_EQ(style.textStyle(5), nullptr);
    // Icons by range only.
    EXPECT_NE(style.iconInRange(101), nullptr);
    EXPECT_EQ(style.iconInRange(1010), nullptr);
}

TEST_F(MapStyleTest, FailedLoadKeepsTheTables)
{
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(StyleLibraryWriter(4)
                    .line(lineSpec(1040, 10.0f, 0, 3, 0))
                    .background(RGB(1, 1, 1))
                    .write(root, u"\\good.stl"));
    ASSERT_TRUE(root.writeFile(u"\\fake.stl", testsupport::fakeStyleBytes()));
    MapStyle style;
    // White is the background before anything has been loaded.
    EXPECT_EQ(style.backgroundColour(), 0xFFFFFFu);
    ASSERT_TRUE(style.load(u"\\good.stl"));
    // One file exists but does not read as a style, the other cannot be opened. Both must fail
    // before the tables of the good file are replaced.
    EXPECT_FALSE(style.load(u"\\fake.stl"));
    EXPECT_FALSE(style.load(u"\\missing.stl"));
    EXPECT_EQ(style.backgroundColour(), RGB(1, 1, 1));
    EXPECT_EQ(style.lineStyle(1040).outerWidth, 3);
}

// An icon without a mask is transparent exactly where it is red 128, green
// 128, blue 0.
TEST_F(MapStyleTest, KeyColourIsTransparent)
{
    testsupport::IconStyleSpec icon;
    icon.head.id = 101;
    // 4 bits, 2 x 2, bottom-up: the bottom row key, key; the top row red and
    // a colour next to the key.
    icon.bitmap = testsupport::packedDib(
        2, 2, 4, { RGB(128, 128, 0), RGB(255, 0, 0), RGB(128, 128, 1) }, { 0x00, 0, 0, 0, 0x12, 0, 0, 0 });
    MapStyle style;
    ASSERT_TRUE(loadBytes(style, StyleLibraryWriter(6).icon(icon).bytes()));
    const IconRecord& record = style.iconStyle(101);
    // The spec supplies no mask, so this one was derived from the key colour.
    ASSERT_NE(record.mask, nullptr);
    // A fill that matches none of the icon's colours lets a skipped pixel be told from a drawn
    // one.
    dc.fill(RGB(0, 0, 200));
    // The point is the icon's centre: a 2 x 2 icon at 11, 11 covers 10 to 11 both ways.
    drawIconAt(record, dc, POINT { 11, 11 });
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 11, 10), RGB(128, 128, 1));
    EXPECT_EQ(GetPixel(dc, 10, 11), RGB(0, 0, 200));
    EXPECT_EQ(GetPixel(dc, 11, 11), RGB(0, 0, 200));
}

// Casings widen with the reference scale: f times the outer width for a
// single line, the outer width and f - 1 inner widths for a two-pass style.
TEST_F(MapStyleTest, CasingWidening)
{
    MapStyle style;
    // 1020 and 1030 have the same widths and differ only in label scale. At scale 1.0 the 0.5 of
    // 1030 is already exceeded, which makes it coarse.
    ASSERT_TRUE(loadBytes(style,
        StyleLibraryWriter(6)
            .line(lineSpec(1010, 0, 100.0f, 3, 0))
            .line(lineSpec(1020, 0, 100.0f, 7, 5))
            .line(lineSpec(1030, 0, 0.5f, 7, 5))
            .bytes()));
    // The factors follow 4 / scale, rounded by adding 0.5 and truncating. For 1010 at 1.0 that is
    // 4 x 3 = 12; for 1020 at 2.0, f = 2 gives 7 + 5 = 12. A single line with f = 1 still uses the
    // widened pen, at its plain width of 3.
    struct Case {
        float scale;
        std::uint32_t id;
        int width; // of the pen drawn with; -1: the unwidened outer pen, 0: the thin pen
    } cases[] = {
        { 1.0f, 1010, 12 }, // f = 4
        { 1.5f, 1010, 9 }, // f = int(2.67 + 0.5) = 3
        { 4.0f, 1010, 3 }, // f = 1
        { 1.0f, 1020, 7 + 3 * 5 }, { 2.0f, 1020, 7 + 1 * 5 }, { 5.0f, 1020, -1 }, // above the reference scale
        { 1.0f, 1030, 0 }, // coarse
    };
    const POINT line[] = { { 10, 10 }, { 100, 10 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.id);
        view.setScale(c.scale);
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
        // Neighbouring cases share a style id but not a scale, so an id left from the previous
        // case would match although the pen width has to change.
        style.cachedStyleId = 0;
        style.drawCasing(pass, c.id, line, 2);
        EXPECT_EQ(style.cachedStyleId, c.id);
        const LineStyle& ls = style.lineStyle(c.id);
        // SelectObject returns the object it replaces, which reveals the pen that drawCasing left
        // selected.
        HGDIOBJ selected = SelectObject(pass.dc(), GetStockObject(BLACK_PEN));
        if (c.width > 0) {
            EXPECT_EQ(selected, ls.widenedOuterPen);
            EXPECT_EQ(penWidth(ls.widenedOuterPen), c.width);
        } else {
            EXPECT_EQ(selected, c.width == 0 ? ls.thinPen : ls.outerPen);
        }
        // The centre line: none when coarse or single, else f x inner width.
        style.cachedStyleId = 0;
        const bool drew = style.drawCentreLine(pass, c.id, line, 2);
        // 1020 at scale 5.0 still draws its centre line: its casing is unwidened (-1), but not
        // coarse (0).
        EXPECT_EQ(drew, ls.twoPass && c.width != 0);
        // Takes the style's pen out of the device context before the pass ends; GDI cannot delete
        // a pen while it is selected.
        SelectObject(pass.dc(), GetStockObject(BLACK_PEN));
        pass.finishDrawing();
    }
}

// After registering the map display, a map set opens only with a style file
// that really reads.
TEST_F(MapStyleTest, RegisteredLoaderOpensOnlyRealStyleFiles)
{
    const testsupport::GeneratedMapSet& set = testsupport::GeneratedMapSet::unitTown();
    ASSERT_TRUE(set.ok()) << set.error();
    platform::cesfs::registerModule();
    registerMapDisplay();
    {
        testsupport::TempDeviceRoot root;
        ASSERT_TRUE(set.copyInto(root, testsupport::GeneratedMapSet::Form::Plain));
        // This local hides the fixture's draw context handle. Being declared after root, it is
        // released first, so the engine is gone before its device root.
        auto handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
        ASSERT_TRUE(handle);
        EXPECT_TRUE(static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get())
                        ->open(testsupport::GeneratedMapSet::kLevelList));
    }
    {
        testsupport::TempDeviceRoot root;
        ASSERT_TRUE(set.copyInto(root, testsupport::GeneratedMapSet::Form::Plain));
        // Replacing the style file is the only difference from the block above, so the refused
        // open can be put down to the style check.
        ASSERT_TRUE(root.writeFile(u"\\maps\\default-day.rvs", testsupport::fakeStyleBytes()));
        auto handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
        ASSERT_TRUE(handle);
        EXPECT_FALSE(static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get())
                         ->open(testsupport::GeneratedMapSet::kLevelList));
    }
    // The registration is global and outlives the test, so empty hooks replace it for whatever
    // runs next in the process.
    registerMapDisplay(MapDisplayHooks {});
}

} // namespace
