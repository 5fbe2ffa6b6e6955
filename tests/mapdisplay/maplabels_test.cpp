#include "mapdisplay/maplabels.h"

#include "platform/ui/fontmatch.h"
#include "platform/ui/ui.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/fontsettings.h"
#include "testsupport/platform/gdirecorder.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A 240 x 320 memory DC on a bitmap compatible with the screen.
class LabelPictureDc {
public:
    LabelPictureDc(int width = 240, int height = 320)
    {
        HDC screen = GetDC(nullptr);
        m_dc = CreateCompatibleDC(screen);
        m_bitmap = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~LabelPictureDc()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    LabelPictureDc(const LabelPictureDc&) = delete;
    LabelPictureDc& operator=(const LabelPictureDc&) = delete;
    operator HDC() const { return m_dc; }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

class LabelLayerTest : public ::testing::Test {
protected:
    LabelLayerTest()
    {
        FontRegistry::resetForTests();
        BrushCache::resetForTests();
        layer = std::make_unique<LabelLayer>();
        layer->prepare(dc);
    }
    ~LabelLayerTest() override
    {
        layer.reset();
        BrushCache::resetForTests();
        FontRegistry::resetForTests();
    }

    std::vector<std::string> recordDrawing(bool halo)
    {
        testsupport::GdiRecorder recorder(dc);
        layer->drawAll(dc, halo);
        return recorder.lines();
    }

    static std::size_t countContaining(const std::vector<std::string>& lines, const std::string& part)
    {
        return std::size_t(std::count_if(lines.begin(), lines.end(),
            [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    testsupport::UiFixture ui;
    LabelPictureDc dc;
    std::unique_ptr<LabelLayer> layer;
};

TEST_F(LabelLayerTest, TheFirstLayerGivesTheRegistryItsDefaultFonts)
{
    LOGFONTW regular {};
    LOGFONTW bold {};
    ASSERT_TRUE(FontRegistry::instance().description(0, regular));
    ASSERT_TRUE(FontRegistry::instance().description(1, bold));
    EXPECT_EQ(std::u16string(regular.lfFaceName), u"Microsoft Sans Serif");
    EXPECT_EQ(regular.lfWeight, 400);
    EXPECT_EQ(bold.lfWeight, 700);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    EXPECT_EQ(regular.lfHeight, LONG(-(10 * dpi) * 0.013888888888888888));
    EXPECT_EQ(bold.lfHeight, LONG(-(9 * dpi) * 0.013888888888888888));
    // The face resolves to a real font, so labels have a size.
    MapLabel label;
    label.text = u"Ring";
    const SIZE size = layer->fonts().textExtent(label);
    EXPECT_GT(size.cx, 10);
    EXPECT_GT(size.cy, 5);

    // Ids are handed out from 3; an equal description gives its id again,
    // whatever lies behind the face name's terminator.
    LOGFONTW style {};
    style.lfHeight = -11;
    std::copy_n(u"Sans", 5, style.lfFaceName);
    LOGFONTW same = style;
    same.lfFaceName[10] = u'Q';
    EXPECT_EQ(FontRegistry::instance().addFont(style), 3u);
    EXPECT_EQ(FontRegistry::instance().addFont(same), 3u);
    style.lfWeight = 700;
    EXPECT_EQ(FontRegistry::instance().addFont(style), 4u);
    LOGFONTW out {};
    EXPECT_FALSE(FontRegistry::instance().description(5, out));
}

TEST_F(LabelLayerTest, DuplicatesAreRefusedUnlessAPointLabelIsForced)
{
    const POINT street1[] = { { 10, 50 }, { 110, 50 } };
    const POINT street2[] = { { 10, 200 }, { 110, 200 } };
    EXPECT_TRUE(layer->addLineLabel(street1, 2, u"Ring", 1500));
    // Same name, same font: one label.
    EXPECT_FALSE(layer->addLineLabel(street2, 2, u"Ring", 1500));
    EXPECT_EQ(layer->labels().size(), 1u);

    // A point label of a kind below 1000 is placed and drawn even when its
    // text is there already.
    EXPECT_TRUE(layer->addPointLabel({ 40, 120 }, { 60, 120 }, u"Ring", 500, nullptr, 0, 0xFFFFFF));
    EXPECT_TRUE(layer->addPointLabel({ 40, 280 }, { 60, 280 }, u"Ring", 500, nullptr, 0, 0xFFFFFF));
    // A kind of 1000 or more is not forced.
    EXPECT_FALSE(layer->addPointLabel({ 150, 280 }, { 170, 280 }, u"Ring", 1000, nullptr, 0, 0xFFFFFF));
    EXPECT_EQ(layer->labels().size(), 3u);
    EXPECT_EQ(countContaining(recordDrawing(false), "ExtTextOutW"), 3u);

    // With halos each label is drawn nine times.
    EXPECT_EQ(countContaining(recordDrawing(true), "ExtTextOutW"), 27u);
}

TEST_F(LabelLayerTest, OverlapsEvictLabelsOfGreaterKindAndRefuseTheRest)
{
    const POINT left[] = { { 20, 100 }, { 120, 100 } };
    const POINT middle[] = { { 60, 100 }, { 160, 100 } };
    const POINT right[] = { { 100, 100 }, { 200, 100 } };
    ASSERT_TRUE(layer->addLineLabel(left, 2, u"Alpha street", 1500));
    ASSERT_TRUE(layer->addLineLabel(right, 2, u"Beta street", 1600));
    // Equal or greater kind over a held label: refused.
    EXPECT_FALSE(layer->addLineLabel(middle, 2, u"Gamma street", 1500));
    EXPECT_FALSE(layer->addLineLabel(middle, 2, u"Gamma street", 1700));
    EXPECT_EQ(layer->labels().size(), 2u);
    // Smaller than all it covers: both go.
    EXPECT_TRUE(layer->addLineLabel(middle, 2, u"Delta street", 1000));
    ASSERT_EQ(layer->labels().size(), 1u);
    EXPECT_EQ(layer->labels().begin()->text, u"Delta street");
}

// A destination flag drawn over the map at (120, 150), rising to the right.
TEST_F(LabelLayerTest, NamesKeepOutOfTheFlagsDrawnOverTheMap)
{
    const RECT flag { 120, 120, 140, 150 };
    layer->setTaken({ flag });
    const auto meetsFlag = [&flag](const MapLabel& label) {
        const RECT& b = label.box.bounds;
        return b.left < flag.right && flag.left < b.right && b.top < flag.bottom && flag.top < b.bottom;
    };

    // The name of the point under the flag stands at its left, at the height
    // it has anywhere else.
    ASSERT_TRUE(layer->addPointLabel({ 110, 150 }, { 130, 150 }, u"Brauhaus", 500, nullptr, 0, 0xFFFFFF));
    const MapLabel& name = *layer->labels().begin();
    EXPECT_EQ(name.box.bounds.right, flag.left);
    EXPECT_EQ(name.box.bounds.bottom, 150);
    EXPECT_FALSE(meetsFlag(name));

    // A street through the flag, and a point name whose left is taken too,
    // are left out; a street beside the flag stays.
    const POINT through[] = { { 60, 140 }, { 200, 140 } };
    EXPECT_FALSE(layer->addLineLabel(through, 2, u"Ring", 1500));
    layer->setTaken({ flag, RECT { 0, 120, 120, 150 } });
    EXPECT_FALSE(layer->addPointLabel({ 110, 150 }, { 130, 150 }, u"Markt", 500, nullptr, 0, 0xFFFFFF));
    const POINT beside[] = { { 60, 200 }, { 200, 200 } };
    EXPECT_TRUE(layer->addLineLabel(beside, 2, u"Ring", 1500));
    EXPECT_EQ(layer->labels().size(), 2u);
}

// The name set aside for the flag at (120, 150) keeps out of the view's
// controls over the map: at the flag's left where that is free, else past
// its right edge, else over the flag; under a control only where none is
// free.
TEST_F(LabelLayerTest, ANameSetAsideForAFlagKeepsOutOfTheControlsOverTheMap)
{
    const RECT flag { 120, 120, 140, 150 };
    const RECT leftBar { 0, 0, 100, 240 };
    const RECT rightColumn { 180, 0, 240, 240 };
    const RECT topButton { 0, 0, 240, 115 };
    struct Case {
        const char* name;
        std::vector<RECT> controls;
        const char* where;
    };
    const Case cases[] = {
        { "none", {}, "left" },
        { "a bar at the left", { leftBar }, "right" },
        { "controls on both sides", { leftBar, rightColumn }, "over" },
        { "controls everywhere", { leftBar, rightColumn, topButton }, "left" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer->clear();
        layer->setTaken({ flag });
        layer->setControls(c.controls);
        ASSERT_TRUE(layer->addPointLabel({ 110, 150 }, { 130, 150 }, u"Brauhaus", 500, nullptr, 0, 0xFFFFFF));
        const RECT& b = layer->labels().begin()->box.bounds;
        const std::string where = b.right == flag.left ? "left"
            : b.left == flag.right                     ? "right"
            : b.bottom == flag.top                     ? "over"
                                                       : "elsewhere";
        EXPECT_EQ(where, c.where);
    }
}

TEST_F(LabelLayerTest, LinesAreLabelledOnTheirLongestPieceBesideTheLine)
{
    // The kink at (30, 0) stays; the points near the long leg are dropped.
    const POINT bent[] = { { 30, 40 }, { 60, 40 }, { 61, 80 }, { 60, 140 } };
    ASSERT_TRUE(layer->addLineLabel(bent, 4, u"Bend", 1500));
    const MapLabel& label = *layer->labels().begin();
    EXPECT_NEAR(label.box.angle, -std::atan2(100.0, 0.0), 1e-9);
    // Shifted by half the height from D towards A, so that the text stands
    // on the line: turned clockwise, its upper side faces right.
    const int middleX = (label.box.bounds.left + label.box.bounds.right) / 2;
    EXPECT_GT(middleX, 60);
    EXPECT_LT(middleX, 80);
    EXPECT_EQ((label.box.bounds.top + label.box.bounds.bottom) / 2, 90);

    // Fewer than two points carry no label.
    EXPECT_FALSE(layer->addLineLabel(bent, 1, u"Single", 1500));
}

TEST_F(LabelLayerTest, AnglesAreCutToStepsOfTwoDegreesTowardZero)
{
    // About -1.4 degrees: drawn with the unrotated regular font.
    const POINT slight[] = { { 10, 100 }, { 210, 105 } };
    ASSERT_TRUE(layer->addLineLabel(slight, 2, u"Flat", 1500));
    recordDrawing(false);
    EXPECT_EQ(layer->fonts().cache().count(), 0u);
    // About -2.9 degrees: the font at -2 degrees from the cache.
    const POINT steeper[] = { { 10, 200 }, { 210, 210 } };
    ASSERT_TRUE(layer->addLineLabel(steeper, 2, u"Tilted", 1500));
    recordDrawing(false);
    EXPECT_EQ(layer->fonts().cache().count(), 1u);
    EXPECT_TRUE(layer->fonts().cache().contains(FontKey { 0, -20 }));
}

TEST_F(LabelLayerTest, ShieldsShowTheirNumberOnTheIconOrInARoundedBox)
{
    IconRecord icon;
    icon.width = 20;
    icon.height = 14;
    icon.bitmap = CreateCompatibleBitmap(dc, 20, 14);
    icon.mask = CreateBitmap(20, 14, 1, 1, nullptr);
    ASSERT_TRUE(icon.bitmap && icon.mask);

    // The middle by length: total 100, the half is reached on the second
    // segment, whose middle carries the shield.
    const POINT road[] = { { 0, 60 }, { 10, 60 }, { 100, 60 } };
    ASSERT_TRUE(layer->addShieldLabel(road, 3, u"A7", 0xFFFFFF, 0x0000FF, 1010, &icon));
    const MapLabel& shield = *layer->labels().begin();
    EXPECT_EQ((shield.box.bounds.left + shield.box.bounds.right) / 2, 55);
    EXPECT_EQ(shield.fontId, 1u);
    MapLabel measured;
    measured.fontId = 1;
    measured.text = u"A7";
    const SIZE text = layer->fonts().textExtent(measured);
    EXPECT_EQ(shield.box.bounds.right - shield.box.bounds.left, (text.cx + 6) / 2 * 2);

    const POINT other[] = { { 0, 160 }, { 100, 160 } };
    ASSERT_TRUE(layer->addShieldLabel(other, 2, u"B12/E45", 0xFFFFFF, 0x0000FF, 1010, &icon));
    const POINT third[] = { { 0, 220 }, { 100, 220 } };
    ASSERT_TRUE(layer->addShieldLabel(third, 2, u"Ring", 0xFFFFFF, 0x0000FF, 1010, &icon));
    const POINT plain[] = { { 0, 280 }, { 100, 280 } };
    ASSERT_TRUE(layer->addShieldLabel(plain, 2, u"L3", 0xFFFFFF, 0x0000FF, 1010, nullptr));
    // Fewer than two points are refused.
    EXPECT_FALSE(layer->addShieldLabel(plain, 1, u"L4", 0xFFFFFF, 0x0000FF, 1010, nullptr));

    const auto lines = recordDrawing(true);
    // "A7" shows "7", "B12/E45" shows "12", "Ring" (no digit) only its icon.
    EXPECT_EQ(countContaining(lines, "DrawTextW"), 2u);
    EXPECT_EQ(countContaining(lines, "DrawTextW \"7\""), 1u);
    EXPECT_EQ(countContaining(lines, "DrawTextW \"12\""), 1u);
    EXPECT_EQ(countContaining(lines, "BitBlt"), 9u);
    // Without an icon: a rounded box and the whole text, without halo.
    EXPECT_EQ(countContaining(lines, "RoundRect"), 1u);
    EXPECT_EQ(countContaining(lines, "ExtTextOutW"), 1u);
    EXPECT_EQ(countContaining(lines, "\"L3\""), 1u);

    DeleteObject(icon.bitmap);
    DeleteObject(icon.mask);
}

TEST_F(LabelLayerTest, TheVariantClearsTheLabelsOnlyWhenItChanges)
{
    const POINT street[] = { { 10, 50 }, { 110, 50 } };
    ASSERT_TRUE(layer->addLineLabel(street, 2, u"Ring", 1500));
    layer->setVariant(false);
    EXPECT_TRUE(layer->labels().empty());
    EXPECT_EQ(FontRegistry::instance().textColour, 0xDCDCDCu);
    EXPECT_EQ(FontRegistry::instance().haloColour, 0x3C3C3Cu);

    ASSERT_TRUE(layer->addLineLabel(street, 2, u"Ring", 1500));
    layer->setVariant(false);
    EXPECT_EQ(layer->labels().size(), 1u);
    EXPECT_EQ(layer->labels().begin()->textColour, 0xDCDCDCu);

    layer->setVariant(true);
    EXPECT_TRUE(layer->labels().empty());
    EXPECT_EQ(FontRegistry::instance().textColour, 0x3C3C3Cu);
}

TEST_F(LabelLayerTest, TheBaseFontSetsTheLabelSizeAndColours)
{
    LOGFONTW font {};
    font.lfHeight = -20;
    font.lfWeight = 400;
    std::copy_n(u"DejaVu Sans", 12, font.lfFaceName);
    layer->setBaseFont(font, 0x111111, 0x222222);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(layer->baseSize(), 20 * 72 / dpi);

    LOGFONTW out {};
    COLORREF text = 0;
    COLORREF halo = 0;
    layer->baseFont(out, text, halo);
    EXPECT_EQ(std::u16string(out.lfFaceName), u"DejaVu Sans");
    EXPECT_EQ(out.lfHeight, -20);
    EXPECT_EQ(text, 0x111111u);
    EXPECT_EQ(halo, 0x222222u);

    // Without a face name only the colours change.
    LOGFONTW unnamed {};
    unnamed.lfHeight = -40;
    layer->setBaseFont(unnamed, 0x333333, 0x444444);
    layer->baseFont(out, text, halo);
    EXPECT_EQ(out.lfHeight, -20);
    EXPECT_EQ(text, 0x333333u);
}

// A text style's pixel height holds on a 96-dpi screen; on the 192-dpi one
// of 480 x 640 the name grows with the screen, as the icons do.
TEST(LabelLayerDensity, StyledNamesGrowWithTheScreensDensity)
{
    for (const auto& [width, height, expected] :
        { std::tuple { 240, 320, -8L }, std::tuple { 320, 240, -8L }, std::tuple { 480, 640, -16L } }) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        testsupport::UiFixture ui(width, height);
        FontRegistry::resetForTests();
        BrushCache::resetForTests();
        {
            LabelPictureDc dc(width, height);
            LabelLayer layer;
            layer.prepare(dc);
            TextStyleRecord style;
            style.font.lfHeight = -8;
            std::copy_n(u"DejaVu Sans", 12, style.font.lfFaceName);
            ASSERT_TRUE(layer.addPointLabel({ 40, 100 }, { 60, 100 }, u"Brauhaus", 500, &style, 0, 0xFFFFFF));
            LOGFONTW font {};
            ASSERT_TRUE(FontRegistry::instance().description(layer.labels().begin()->fontId, font));
            EXPECT_EQ(font.lfHeight, expected);
        }
        BrushCache::resetForTests();
        FontRegistry::resetForTests();
    }
}

// A label whose font cannot be made is drawn with the regular font once the
// cache has given up.
TEST_F(LabelLayerTest, ALabelWhoseFontCannotBeMadeFallsBackToTheRegularFont)
{
    TextStyleRecord style;
    style.font.lfHeight = -14;
    std::copy_n(u"DejaVu Sans", 12, style.font.lfFaceName);
    ASSERT_TRUE(layer->addPointLabel({ 40, 100 }, { 60, 100 }, u"Museum", 500, &style, 0, 0xFFFFFF));
    ASSERT_EQ(layer->labels().begin()->fontId, 3u);
    // The registry forgets the description and the cache the font made for
    // measuring: font 3 can no longer be made.
    EXPECT_TRUE(layer->fonts().cache().flushUnused());
    LOGFONTW regular {};
    FontRegistry::instance().description(0, regular);
    FontRegistry::resetForTests();
    FontRegistry::instance().setDescription(0, regular);
    layer->fonts().cache().setRetryPolicy(GdiRetryPolicy { 5, 0, 1 });
    testsupport::DebugCapture debug;
    const auto lines = recordDrawing(false);
    EXPECT_EQ(countContaining(lines, "ExtTextOutW"), 1u);
    EXPECT_EQ(countContaining(lines, "\"Museum\""), 1u);
    const auto traces = debug.lines();
    EXPECT_TRUE(std::any_of(traces.begin(), traces.end(),
        [](const std::u16string& l) { return l.find(u"NO_MEMORY_IN_CACHE") != std::u16string::npos; }));
}

// A text style whose face cannot be made (the folder of faces lacks the
// monospaced ones, and no stand-in face is found): its labels are left out at once, every time, and the
// font is reported once; labels of the regular font are placed as before.
TEST_F(LabelLayerTest, AFontThatCannotBeMadeIsReportedOnceAndItsLabelsLeftOut)
{
    const testsupport::FontSettingsKeeper keep;
    const std::string& faces = keep.folder();
    testsupport::TempDeviceRoot scratch;
    const std::filesystem::path partial = std::filesystem::path(scratch.path()) / "faces";
    std::filesystem::create_directories(partial);
    for (const char* file : { "DejaVuSans.ttf", "DejaVuSans-Bold.ttf" })
        std::filesystem::create_symlink(std::filesystem::path(faces) / file, partial / file);
    platform::ui::setFontFolder(partial.string());
    // No stand-in face either: the monospaced font cannot be made.
    platform::ui::setFallbackFontFiles({});
    platform::ui::setFontMatcher(nullptr);

    TextStyleRecord style;
    style.font.lfHeight = -14;
    std::copy_n(u"DejaVu Sans Mono", 17, style.font.lfFaceName);
    testsupport::DebugCapture debug;
    // Under the fixture's virtual clock: a paint that pauses to retry the
    // font is caught at its first pause.
    const bool noPause = ui.clock().runsWithoutTimedWait([&] {
        for (int i = 0; i < 50; ++i) {
            const POINT at { (i % 5) * 48 + 20, (i / 5) * 30 + 15 };
            EXPECT_FALSE(layer->addPointLabel({ at.x - 10, at.y }, { at.x + 10, at.y },
                u"Kiosk " + std::u16string(1, char16_t(u'A' + i)), 500, &style, 0, 0xFFFFFF));
        }
        const POINT street[] = { { 10, 300 }, { 200, 300 } };
        EXPECT_TRUE(layer->addLineLabel(street, 2, u"Ring", 1500));
        layer->drawAll(dc, true);
    });
    EXPECT_TRUE(noPause) << "the labels waited for the font";
    ASSERT_EQ(layer->labels().size(), 1u);
    EXPECT_EQ(layer->labels().begin()->text, u"Ring");
    const auto traces = debug.lines();
    EXPECT_EQ(
        std::count_if(traces.begin(), traces.end(),
            [](const std::u16string& l) { return l.find(u"\"DejaVu Sans Mono\"") != std::u16string::npos; }),
        1);
    EXPECT_FALSE(debug.contains(u"NO_MEMORY_IN_CACHE"));
}

// Two place names whose turned boxes touch at a corner, in either order:
// the second is refused, so no two placed boxes ever cross.
TEST_F(LabelLayerTest, CrossingBoxesAreRefusedWhicheverComesFirst)
{
    struct Name {
        const char16_t* text;
        POINT centre;
    };
    const Name haselhof { u"Haselhof", { -1, 320 } };
    const Name hauenreuth { u"Hauenreuth", { 23, 306 } };
    for (const auto& [first, second] :
        { std::pair { haselhof, hauenreuth }, std::pair { hauenreuth, haselhof } }) {
        SCOPED_TRACE(first.centre.x);
        layer->clear();
        const auto add = [&](const Name& n) {
            return layer->addPointLabel({ n.centre.x - 24, n.centre.y + 14 },
                { n.centre.x + 24, n.centre.y - 14 }, n.text, 1050, nullptr, 0, 0xFFFFFF);
        };
        ASSERT_TRUE(add(first));
        EXPECT_FALSE(add(second));
        EXPECT_EQ(layer->labels().size(), 1u);
    }
}

TEST_F(LabelLayerTest, NoMoreThanTwoHundredLabels)
{
    for (int i = 0; i < 210; ++i) {
        const POINT at { (i % 20) * 400, (i / 20) * 100 };
        const bool placed = layer->addPointLabel({ at.x - 10, at.y }, { at.x + 10, at.y },
            u"P" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)),
            500, nullptr, 0, 0);
        EXPECT_EQ(placed, i < 200) << i;
    }
    EXPECT_EQ(layer->labels().size(), 200u);
    layer->clear();
    EXPECT_TRUE(layer->labels().empty());
}

} // namespace
