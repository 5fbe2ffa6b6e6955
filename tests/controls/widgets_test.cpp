// The map-screen widgets: the digit bar and its distance text, the time and
// distance texts, the text block's cells, the schematic picture with its key
// colour and the zoom bar's segments, taps and scales.
#include "controls/skin.h"
#include "controls/widgets.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"
#include "testsupport/controls/fakeschematicdrawer.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the map widgets by comparing screen pixels, computed geometry and formatted text with
// fixed expectations. The plain tests call static helpers and need no window. The fixture tests
// mostly create a widget under a blue parent, load its rectangle from a layout file in a temporary
// root and let the driver run until idle before reading anything back. Drawing tests go through
// repaint, which gives the widget its piece of a blue picture before invalidating it. Fakes for
// the map control and the schematic drawer keep what the widgets asked of them.
constexpr const char16_t* kWidgetLayout = u"\\Layout\\widgetslt.ini";

// 5-6-5 screen colours, so that what is read back equals what was drawn.
constexpr COLORREF kRed = RGB(248, 0, 0);
// Green has six bits on such a screen, so 252 survives unchanged; red and blue have five, hence
// 248.
constexpr COLORREF kGreen = RGB(0, 252, 0);
constexpr COLORREF kBlue = RGB(0, 0, 248);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A widget whose colours a test sets directly.
template <class W> class Coloured : public W {
public:
    template <class... A>
    explicit Coloured(A&&... args)
        : W(std::forward<A>(args)...)
    {
    }
    // Only assigns the fields, so a test that reads pixels has to repaint afterwards.
    void colours(COLORREF text, COLORREF second, COLORREF frame, COLORREF background)
    {
        // The base class depends on W, so its members are found only through this->.
        this->m_textColour = text;
        this->m_secondColour = second;
        this->m_frameColour = frame;
        this->m_backgroundColour = background;
    }
};

// Erases itself in the same blue that fills the fixture's picture, so blue inside a widget means
// the background came through.
class BlueParent : public CWnd {
protected:
    BOOL OnEraseBkgnd(CDC* dc) override
    {
        RECT r {};
        GetClientRect(&r);
        dc->FillSolidRect(&r, kBlue);
        // TRUE reports the background as erased, so no default erasing follows.
        return TRUE;
    }
};

struct WidgetsTest : testing::Test {
    WidgetsTest()
    {
        // EXPECT, because the fatal ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(root.writeFile(kWidgetLayout,
            "[zoom]\r\nx=200\r\ny=10\r\ncx=20\r\ncy=151\r\n"
            "[block]\r\nx=0\r\ny=200\r\ncx=240\r\ncy=24\r\n"
            "[junction]\r\nx=10\r\ny=10\r\ncx=102\r\ncy=80\r\n"));
        // The parent sits at 0,0, so a widget's layout coordinates are also its screen
        // coordinates, which the pixel checks and taps rely on.
        parent.CreateEx(0, nullptr, u"Parent", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, HWND(), HMENU());
        picture.fill(240, 320, kBlue);
    }
    // Runs before the members are destroyed, so the window goes while the UI fixture still exists.
    ~WidgetsTest() override { parent.DestroyWindow(); }

    // The window is created with an empty rectangle and gets its real one from the layout section.
    // A failed ASSERT here leaves only this helper, not the calling test.
    void place(CSkinWidget& widget, int id)
    {
        ASSERT_TRUE(widget.Create(nullptr, u"", WS_VISIBLE, RECT {}, &parent, id));
        widget.loadLayout(kWidgetLayout);
        driver.runUntilIdle();
    }
    // The map view's order: the widget takes its part of the parent's
    // picture, then repaints.
    void repaint(CSkinWidget& widget)
    {
        widget.captureBackground(picture.beginDraw());
        picture.endDraw();
        widget.Invalidate();
        driver.runUntilIdle();
    }
    // The skin colours the widgets take: text, second, frame, surface.
    static void skinColours(CSkin& skin, COLORREF text, COLORREF second, COLORREF frame, COLORREF surface)
    {
        skin.mapElemText = text;
        skin.mapbtnTextPressed = second;
        skin.mapElemBorder = frame;
        skin.mapElemSurface = surface;
    }
    // The DC of a null window covers the whole screen, so this reads the final result of parent
    // and widget together.
    static COLORREF screenPixel(int x, int y)
    {
        HDC screen = GetDC(HWND());
        const COLORREF c = GetPixel(screen, x, y);
        ReleaseDC(HWND(), screen);
        return c;
    }

    // Declared first, so it is constructed before the driver that refers to it and before the
    // window, and outlives both.
    testsupport::UiFixture ui;
    testsupport::TempDeviceRoot root;
    testsupport::UiDriver driver { ui };
    BlueParent parent;
    CBlendBuffer picture;
};

TEST(DigitWidget, BarGeometryFillsOneSegmentPerTenUnits)
{
    struct Case {
        int value;
        int s, rest, fillTop;
    } cases[] = {
        { 45, 10, 8, 52 }, // four segments above the bottom block
        { 100, 10, 8, 2 }, // past 99: the whole inner rectangle
        { 5, 10, 8, 92 }, // no segment above the bottom block
        { 99, 10, 8, 2 },
    };
    const RECT inner { 2, 2, 38, 98 };
    for (const Case& c : cases) {
        // The bottom block starts at 92 and each full ten raises the fill by s = 10. For 45 that
        // is 92 - 4 * 10 = 52; for 99 it is 92 - 90 = 2, the inner top, so 99 and 100 fill alike.
        const CDigitWidget::Bar bar = CDigitWidget::barGeometry(inner, 2, c.value);
        EXPECT_EQ(bar.s, c.s) << c.value;
        EXPECT_EQ(bar.rest, c.rest) << c.value;
        EXPECT_EQ(bar.fillTop, c.fillTop) << c.value;
    }
}

TEST(DigitWidget, DistanceTextSplitsAfterTheLastDigit)
{
    struct Case {
        const char16_t* text;
        const char16_t* number;
        const char16_t* unit;
    } cases[] = {
        { u"850m", u"850", u"m" },
        { u"1.5km", u"1.5", u"km" },
        { u"60mls", u"60", u"mls" },
        { u"m", u"", u"m" },
        { u"", u"", u"" },
    };
    for (const Case& c : cases) {
        std::u16string number;
        std::u16string unit;
        // Splitting after the last digit keeps the point of "1.5km" in the number. Without a digit
        // the number is empty and the whole text is the unit.
        CDigitWidget::splitNumber(c.text, number, unit);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(unit, c.unit);
    }
}

TEST_F(WidgetsTest, TimeTextsCountAllHoursAndFollowTheClock)
{
    // The virtual clock starts at 12:00 local time; 23:00 is 11 hours on.
    ui.clock().advance(11ull * 3600 * 1000);
    // The arrival is 23:00 plus the seconds, wrapped at midnight: 91800 s are 25h30, giving 48:30,
    // shown as 0:30. The 34 s case rounds the duration up to a minute but leaves the clock at
    // 23:00.
    struct Case {
        int seconds;
        const char16_t* duration;
        const char16_t* clock24;
        const char16_t* clock12;
    } cases[] = {
        { 5400, u"1h30'", u"0:30", u"12:30 am" },
        { 91800, u"25h30'", u"0:30", u"12:30 am" }, // more than a day: full hours
        { 48600, u"13h30'", u"12:30", u"12:30 pm" }, { 52200 + 300, u"14h35'", u"13:35", u"1:35 pm" },
        { 0, u"0h00'", u"23:00", u"11:00 pm" },
        { 34, u"0h01'", u"23:00", u"11:00 pm" }, // under a minute: one
    };
    CTimeDistanceWidget widget(u"time");
    for (const Case& c : cases) {
        widget.twelveHours = false;
        // setTime has to clear this flag itself, which the check after the call confirms.
        widget.force = true;
        widget.setTime(c.seconds);
        EXPECT_FALSE(widget.force);
        EXPECT_EQ(widget.durationText(), c.duration) << c.seconds;
        EXPECT_EQ(widget.clockText(), c.clock24) << c.seconds;
        widget.twelveHours = true;
        widget.setTime(c.seconds);
        EXPECT_EQ(widget.clockText(), c.clock12) << c.seconds;
    }
    // The same remaining time again still moves the arrival clock on.
    widget.twelveHours = false;
    widget.setTime(5400);
    // One minute on, the same 5400 s lead from 23:01 to 0:31 instead of 0:30.
    ui.clock().advance(60 * 1000);
    widget.setTime(5400);
    EXPECT_EQ(widget.clockText(), u"0:31");
}

TEST_F(WidgetsTest, TimeWidgetMeasuresOneSampleLinePerShownLinePlusTheCaption)
{
    CTimeDistanceWidget widget(u"time");
    widget.showClock = false;
    widget.showDistance = false;
    widget.showDuration = false;
    // With no line shown the height is 0, so the caption alone takes no room.
    EXPECT_EQ(widget.measure(), 0);
    widget.showDistance = true;
    const int one = widget.measure();
    widget.showClock = true;
    const int two = widget.measure();
    // Both heights contain the caption once, so the difference is one line. Three lines plus
    // caption are then one + 2 * line.
    const int line = two - one;
    EXPECT_GT(line, 2);
    widget.showDuration = true;
    EXPECT_EQ(widget.measure(), one + 2 * line);
    // What is left over is the caption's height.
    EXPECT_GT(one - line, 0);
}

TEST_F(WidgetsTest, TextBlockValueStartsAtTheCellIndentWithoutASymbol)
{
    Coloured<CTextBlockWidget> block(u"block");
    place(block, 21);
    block.colours(kBlack, kBlack, kRed, kGreen);
    block.setFrame(false, 2);
    block.setValueText(1, u"WWW");
    block.setSymbolText(1, u"");
    repaint(block);
    // Cell 1's line at x 0, its text at the indent: nothing dark before it.
    const int indent = block.cellIndent(1);
    EXPECT_EQ(indent, 18);
    const int y0 = 200;
    int firstDark = -1;
    // Scans column by column from the left, starting at 1 to skip the cell line at 0. The inner
    // break leaves only the column; the firstDark test in the loop condition ends the search.
    for (int x = 1; x < 100 && firstDark < 0; ++x)
        for (int y = y0 + 2; y < y0 + 22; ++y)
            if (screenPixel(x, y) == kBlack) {
                firstDark = x;
                break;
            }
    EXPECT_GE(firstDark, indent);
    // Allows a few pixels for the blank margin at the left of the glyph.
    EXPECT_LE(firstDark, indent + 3);
    EXPECT_EQ(screenPixel(0, y0 + 10), kRed);
    EXPECT_EQ(screenPixel(108, y0 + 10), kRed);
    EXPECT_EQ(screenPixel(132, y0 + 10), kRed);
}

TEST_F(WidgetsTest, TextBlockLineHeightIsCachedUntilTheSymbolChanges)
{
    CTextBlockWidget block(u"block");
    place(block, 22);
    block.setSymbol1(u"X");
    const int small = block.lineHeight();
    EXPECT_GT(small, 0);
    LOGFONTW large {};
    // A negative height asks for a character height of 40 pixels rather than a cell height.
    large.lfHeight = -40;
    HFONT font = CreateFontIndirectW(&large);
    block.setSecondFont(font);
    const int big = block.lineHeight();
    EXPECT_GT(big, small);
    block.setSymbolText(2, u"Y"); // another cell keeps the cache
    EXPECT_EQ(block.lineHeight(), big);
    // The test owns the font, so the block is taken off it before DeleteObject. The new symbol
    // then has the height measured again, back at the first value.
    block.setSecondFont(HFONT());
    block.setSymbol1(u"Z");
    EXPECT_EQ(block.lineHeight(), small);
    DeleteObject(font);
}

TEST_F(WidgetsTest, SchematicPictureLetsTheMapShowThroughItsGrey)
{
    testsupport::FakeSchematicDrawer drawer;
    Coloured<CBitmapWidget> widget(u"junction", false);
    // The drawer is set before the window is placed, so the size from the layout can reach it
    // during place.
    widget.setDrawer(zeb::IntfPtr<ISchematicViewDrawer>(&drawer));
    // With alpha 0 the green background must not appear; a green pixel in the corner would fail
    // the blue check below.
    widget.setAlpha(0.0f);
    widget.colours(kBlack, kBlack, kRed, kGreen);
    place(widget, 23);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(drawer.mainSizes().empty());
    const RECT size = drawer.mainSizes().back();
    EXPECT_EQ(size.right, 102);
    EXPECT_EQ(size.bottom, 80);
    EXPECT_TRUE(drawer.secondarySizes().empty());
    repaint(widget);
    EXPECT_GT(drawer.paints(), 0);
    // Inside the frame: the grey corner shows the parent's blue, the road its own colour.
    EXPECT_EQ(screenPixel(10 + 4, 10 + 4), kBlue);
    EXPECT_EQ(screenPixel(10 + 51 - 8, 10 + 70), RGB(64, 64, 64));
    EXPECT_EQ(screenPixel(10, 10), kRed);

    testsupport::FakeSchematicDrawer second;
    CBitmapWidget other(u"junction", true);
    other.setDrawer(zeb::IntfPtr<ISchematicViewDrawer>(&second));
    place(other, 24);
    EXPECT_TRUE(second.mainSizes().empty());
    // The true flag sends the size to the secondary view only, and exactly once.
    EXPECT_EQ(second.secondarySizes().size(), 1u);
}

TEST(ZoomBar, GeometryOfFifteenSegments)
{
    const CZoomBarWidget::Geometry g = CZoomBarWidget::geometry(150, 15);
    // Fifteen segments of 9 rows take 135 of 150; the 15 left give one row to each. The step is
    // therefore 10, and level 3 spans 30 to 40.
    EXPECT_EQ(g.h, 9);
    EXPECT_EQ(g.rest, 15);
    EXPECT_EQ(g.d, 1);
    int top = 0;
    int bottom = 0;
    CZoomBarWidget::levelSpan(g, 3, 1, 150, top, bottom);
    EXPECT_EQ(top, 30);
    EXPECT_EQ(bottom, 40);
    CZoomBarWidget::levelSpan(g, 14, 1, 150, top, bottom);
    EXPECT_EQ(bottom, 150);
    const CZoomBarWidget::Geometry none = CZoomBarWidget::geometry(150, 0);
    // Zero segments must give height 0 instead of a division by zero.
    EXPECT_EQ(none.h, 0);
}

TEST_F(WidgetsTest, ZoomBarTapsSetTheScaleOfTheirSegment)
{
    FakeMapControl map;
    Coloured<CZoomBarWidget> bar(u"zoom");
    place(bar, 25);
    CSkin skin;
    skinColours(skin, kBlack, kRed, kBlack, kGreen);
    bar.applySkin(&skin);
    bar.setMapControl(zeb::IntfPtr<IMapControl>(&map), 15);
    bar.setLevel(3, false);
    // -1.0 is the fake's untouched value: with false, setLevel moves the bar without setting a
    // scale.
    EXPECT_EQ(map.scale, -1.0);
    repaint(bar);
    EXPECT_EQ(bar.segmentHeight(), 9);
    // Level 3 filled from 30 to 40, its neighbours not.
    EXPECT_EQ(screenPixel(200 + 5, 10 + 33), kRed);
    EXPECT_EQ(screenPixel(200 + 5, 10 + 25), kGreen);
    EXPECT_EQ(screenPixel(200 + 5, 10 + 45), kGreen);

    struct Tap {
        int y;
        double scale;
    } taps[] = { { 95, 12 }, { 149, 0.55 }, { 0, 6400 }, { 25, 1600 } };
    // With a step of 10 rows, y 95 falls in segment 9 (scale 12), 25 in segment 2 (1600) and 149
    // in segment 14, the last.
    for (const Tap& tap : taps) {
        driver.tap(200 + 10, 10 + tap.y);
        driver.runUntilIdle();
        EXPECT_EQ(map.scale, tap.scale) << tap.y;
    }
    bar.setLevel(9, true);
    EXPECT_EQ(map.scale, 12);
    bar.setLevel(20, true); // past the table: its last scale
    EXPECT_EQ(map.scale, 0.55);
}

TEST_F(WidgetsTest, ZoomBarWithoutSegmentsOrMapControlDrawsItsFrameAndIgnoresTaps)
{
    FakeMapControl map;
    Coloured<CZoomBarWidget> bar(u"zoom");
    place(bar, 26);
    CSkin skin;
    skinColours(skin, kBlack, kRed, kBlack, kGreen);
    bar.applySkin(&skin);
    // Never given a map control: painting and tapping must not fail.
    repaint(bar);
    EXPECT_EQ(screenPixel(200, 10 + 50), kBlack);
    EXPECT_EQ(screenPixel(200 + 5, 10 + 5), kGreen);
    driver.tap(205, 60);
    driver.runUntilIdle();

    // A map control but no segments.
    bar.setMapControl(zeb::IntfPtr<IMapControl>(&map), 0);
    repaint(bar);
    driver.tap(205, 60);
    driver.runUntilIdle();
    EXPECT_EQ(map.scale, -1.0);

    // Segments but no map control.
    bar.setMapControl(zeb::IntfPtr<IMapControl>(), 15);
    repaint(bar);
    driver.tap(205, 60);
    driver.runUntilIdle();

    // Frame width plus segment height not positive.
    bar.setFrame(false, 0);
    // 200 segments do not fit into the bar's 151 rows, so each gets height 0 and a tap has no
    // segment to find.
    bar.setMapControl(zeb::IntfPtr<IMapControl>(&map), 200);
    repaint(bar);
    EXPECT_EQ(bar.segmentHeight(), 0);
    driver.tap(205, 60);
    driver.runUntilIdle();
    EXPECT_EQ(map.scale, -1.0);
}

} // namespace
