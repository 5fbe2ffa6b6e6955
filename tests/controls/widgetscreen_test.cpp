// The six map-screen widgets over a striped stand-in for the map, with the
// demo device's skin and fonts: saved as a screenshot per orientation, then
// driven like the map view drives them: taps on the zoom bar, new values
// from a worker thread and a repaint.
#include "controls/skin.h"
#include "controls/unittexts.h"
#include "controls/widgets.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/gdi.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/controls/fakeschematicdrawer.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Diagonal stripes in a green and two road colours, like a map, painted
// once into a picture that the widgets take their backgrounds from.
class StripedMap : public CWnd {
public:
    // Has to run before the window is created, since a visible window draws this picture when it
    // erases its background.
    void paintPicture(int width, int height)
    {
        picture.fill(width, height, RGB(200, 224, 176));
        if (CDC* dc = picture.beginDraw()) {
            stripes(dc, RECT { 0, 0, width, height });
            picture.endDraw();
        }
    }
    CBlendBuffer picture;

protected:
    BOOL OnEraseBkgnd(CDC* dc) override { return picture.draw(dc, 0, 0); }

private:
    static void stripes(CDC* dc, const RECT& r)
    {
        // Each stripe rises at 45 degrees from x at the bottom to x + height at the top. Starting
        // at minus the height lets the first one end in the top left corner, so that corner is
        // covered too.
        for (int x = -r.bottom; x < r.right; x += 24) {
            // Roughly every third stripe is white. Integer division rounds toward zero, so with a
            // height of 320 both x = -8 and x = 16 give 0, and two white stripes lie side by side.
            CPen pen(PS_SOLID, 6, (x / 24) % 3 == 0 ? RGB(248, 248, 248) : RGB(232, 200, 120));
            CPen* old = dc->SelectObject(&pen);
            dc->MoveTo(x, r.bottom);
            dc->LineTo(x + r.bottom, 0);
            // The old pen goes back before this one leaves scope, because its destructor deletes
            // the GDI object and that must not still be selected.
            dc->SelectObject(old);
        }
    }
};

// Portrait and landscape places of the widgets.
const char* layoutText(bool landscape)
{
    // The section names have to match the names the widgets are constructed with. The zoom bar is
    // 18 by 151 in both layouts, so the same tap rows serve both orientations.
    if (landscape)
        return "[digit]\r\nx=4\r\ny=4\r\ncx=56\r\ncy=90\r\n"
               "[distance]\r\nx=64\r\ny=4\r\ncx=70\r\ncy=90\r\n"
               "[time]\r\nx=138\r\ny=4\r\ncx=80\r\ncy=90\r\n"
               "[junction]\r\nx=222\r\ny=4\r\ncx=70\r\ncy=90\r\n"
               "[zoom]\r\nx=298\r\ny=4\r\ncx=18\r\ncy=151\r\n"
               "[columns]\r\nx=4\r\ny=160\r\ncx=290\r\ncy=22\r\n"
               "[rows]\r\nx=4\r\ny=100\r\ncx=130\r\ncy=54\r\n"
               "[street]\r\nx=4\r\ny=214\r\ncx=290\r\ncy=22\r\n";
    return "[digit]\r\nx=4\r\ny=4\r\ncx=56\r\ncy=90\r\n"
           "[distance]\r\nx=64\r\ny=4\r\ncx=70\r\ncy=90\r\n"
           "[time]\r\nx=138\r\ny=4\r\ncx=76\r\ncy=90\r\n"
           "[junction]\r\nx=4\r\ny=100\r\ncx=120\r\ncy=90\r\n"
           "[zoom]\r\nx=218\r\ny=4\r\ncx=18\r\ncy=151\r\n"
           "[rows]\r\nx=130\r\ny=160\r\ncx=84\r\ncy=60\r\n"
           "[columns]\r\nx=4\r\ny=270\r\ncx=232\r\ncy=22\r\n"
           "[street]\r\nx=4\r\ny=296\r\ncx=232\r\ncy=20\r\n";
}

// Puts eight widget windows, of six classes, on one map window and runs once per screen size; the
// test body then works on widgets already filled with values.
class WidgetScreen : public testing::TestWithParam<testsupport::ControlsScreenSize> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok()) << fixture.error();
        const testsupport::ControlsScreen& screen = fixture.screen();
        // Written before the loop below, in which each widget reads its rectangle from this file.
        ASSERT_TRUE(fixture.root().writeFile(u"\\Layout\\mapwidgets.ini", layoutText(screen.landscape())));
        map.paintPicture(screen.width(), screen.height());
        ASSERT_TRUE(map.CreateEx(0, nullptr, u"Map", WS_POPUP | WS_VISIBLE, 0, 0, screen.width(),
            screen.height(), HWND(), HMENU()));
        CSkin& skin = fixture.skin();
        CSkinWidget* all[] = { &digit, &distance, &time, &block, &rows, &street, &junction, &zoom };
        int id = 40;
        junction.setDrawer(zeb::IntfPtr<ISchematicViewDrawer>(&drawer));
        for (CSkinWidget* widget : all) {
            ASSERT_TRUE(widget->Create(nullptr, u"", WS_VISIBLE, RECT {}, &map, id++));
            widget->loadLayout(u"\\Layout\\mapwidgets.ini");
            widget->applySkin(&skin);
            widget->setAlpha(skin.mapElemAlpha);
        }
        digit.setValue(45);
        // A value of 0 makes this widget show value2 as a distance text, here "850m", where digit
        // shows a bar for 45.
        distance.setValue(0);
        distance.setValue2(850);
        distance.arrow = true;
        time.showClock = true;
        time.showDuration = true;
        time.showDistance = true;
        time.setFont(skin.normalBoldFont());
        time.setSecondFont(skin.smallFont());
        time.setText(u"Ankunft");
        time.setDistance(12400);
        time.setTime(5400);
        for (CTextBlockWidget* b : { &block, &rows }) {
            b->setFont(skin.smallBoldFont());
            b->setSecondFont(skin.symbolsTinyFont());
            b->setSymbolText(1, u"C");
            b->setValueText(1, u"200m");
            b->setSymbolText(2, u"K");
            b->setValueText(2, u"N");
            b->setValueText(3, u"48 km/h");
        }
        // Both text blocks get the same cells; only the layout mode and the rectangle set them
        // apart.
        rows.layoutMode = 1;
        street.setFont(skin.normalBoldFont());
        street.setCaption(u"Hauptstrasse");
        zoom.setMapControl(zeb::IntfPtr<IMapControl>(&mapControl), 15);
        zoom.setLevel(3, false);
        driver.runUntilIdle();
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp failed, possibly before the window was
        // created.
        if (map.m_hWnd)
            map.DestroyWindow();
    }

    // All widgets capture their backgrounds within one beginDraw and endDraw pair, and only then
    // are they invalidated, so each paints over a fresh background.
    void repaint()
    {
        CSkinWidget* all[] = { &digit, &distance, &time, &block, &rows, &street, &junction, &zoom };
        CDC* dc = map.picture.beginDraw();
        for (CSkinWidget* widget : all)
            widget->captureBackground(dc);
        map.picture.endDraw();
        for (CSkinWidget* widget : all)
            widget->Invalidate();
        driver.runUntilIdle();
    }

    // Screen pixels of a rectangle in the text colour of the skin.
    int textPixels(const RECT& r)
    {
        const COLORREF text = fixture.skin().mapElemText;
        // Cuts the skin colour to what a 5-6-5 screen gives back, so 255 becomes 248 in red and
        // blue and 252 in green. The match is exact, so blended edge pixels of the glyphs do not
        // count.
        const COLORREF seen = RGB(GetRValue(text) & 0xF8, GetGValue(text) & 0xFC, GetBValue(text) & 0xF8);
        HDC screen = GetDC(HWND());
        int count = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                count += GetPixel(screen, x, y) == seen ? 1 : 0;
        ReleaseDC(HWND(), screen);
        return count;
    }

    testsupport::ControlsFixture fixture { GetParam() };
    testsupport::UiDriver driver { fixture.ui() };
    StripedMap map;
    // The drawer and the map control are declared before the widgets that point to them, so they
    // are destroyed after them.
    testsupport::FakeSchematicDrawer drawer;
    FakeMapControl mapControl;
    CDigitWidget digit { u"digit" };
    CDigitWidget distance { u"distance" };
    CTimeDistanceWidget time { u"time" };
    CTextBlockWidget block { u"columns" };
    CTextBlockWidget rows { u"rows" };
    CTextLineWidget street { u"street" };
    CBitmapWidget junction { u"junction", false };
    CZoomBarWidget zoom { u"zoom" };
};

TEST_P(WidgetScreen, ShowsTheWidgetsAndFollowsTapsAndNewValues)
{
    repaint();
    // This is the distance section's rectangle, 64 + 70 by 4 + 90, which is the same in both
    // orientations.
    EXPECT_GT(textPixels(RECT { 64, 4, 134, 94 }), 0); // "850m" and its arrow
    EXPECT_FALSE(fixture.screenshot("widgets").empty());

    // The zoom bar: 150 rows of 15 segments, 10 rows each.
    struct Tap {
        int y;
        double scale;
    } taps[] = { { 25, 1600 }, { 95, 12 }, { 149, 0.55 } };
    // Taken from the window, because the bar's x differs between the layouts.
    const RECT zoomRect = testsupport::UiDriver::windowRect(zoom.m_hWnd);
    for (const Tap& tap : taps) {
        driver.tap(zoomRect.left + 8, zoomRect.top + tap.y);
        driver.runUntilIdle();
        EXPECT_EQ(mapControl.scale, tap.scale) << tap.y;
    }

    // New values from a notification thread; the bar turns into a distance.
    const RECT digitRect = testsupport::UiDriver::windowRect(digit.m_hWnd);
    // The inset of 4 keeps the frame out of the count.
    const RECT upper { digitRect.left + 4, digitRect.top + 4, digitRect.right - 4, digitRect.top + 50 };
    // No text colour may be here while the bar shows 45; otherwise the count after the change
    // would prove nothing.
    EXPECT_EQ(textPixels(upper), 0);
    std::thread worker([&] {
        digit.setValue(0);
        digit.setValue2(120);
        street.setCaption(u"Am Markt");
        time.setDistance(900);
    });
    // Joined before the repaint, so this checks that values set on another thread arrive, not what
    // happens during a race.
    worker.join();
    repaint();
    EXPECT_GT(textPixels(upper), 0);
    std::u16string expected;
    // The expected text comes from the formatter itself, so the check does not fix the unit or the
    // notation.
    formatDistanceShort(expected, 900);
    EXPECT_EQ(time.distanceText(), expected);
    const RECT streetRect = testsupport::UiDriver::windowRect(street.m_hWnd);
    EXPECT_GT(textPixels(streetRect), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WidgetScreen,
    testing::Values(testsupport::ControlsScreenSize::Portrait, testsupport::ControlsScreenSize::Landscape),
    [](const testing::TestParamInfo<testsupport::ControlsScreenSize>& info) {
        // The returned text becomes part of the test name, where googletest accepts only letters,
        // digits and underscores.
        return info.param == testsupport::ControlsScreenSize::Portrait ? std::string("Portrait")
                                                                       : std::string("Landscape");
    });

} // namespace
