// The map view over the fake map control: which controls the control update
// shows, enables, checks and where it puts them; the information bar's
// shift; the map window from the layout and the black strip beside it; the
// signals connected while the view is active; the backgrounds handed out
// after a map paint.
#include "testmapview.h"

#include "app/trekkodoc.h"
#include "controls/resolution.h"
#include "controls/sharedcontrols.h"
#include "controls/skin.h"
#include "controls/viewskin.h"
#include "navlib/iroutemanager.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

using testsupport::ShellScreen;
using testsupport::UiDriver;

namespace {

// The control update test looks up every key here for every row, so a control the row doesn't name
// must be hidden. A key left out of this list is not checked at all.
const char* const kDecided[]
    = { "auto", "birdview", "pan", "north", "center", "zoomin", "zoomout", "zoomwin", "route", "info", "menu",
          "distance", "to", "from", "schematic", "schematic2", "nextinfo", "routeinfo", "infobar" };

// Splits on white space, so the joined strings of the table may hold any number of blanks; a
// repeated word counts once and an empty text gives an empty set.
std::set<std::string> words(const char* text)
{
    std::istringstream in(text);
    std::set<std::string> out;
    // The extraction itself is the loop condition: it fails at the end of the text, before an
    // empty word could be stored.
    for (std::string w; in >> w;)
        out.insert(w);
    return out;
}

// Replaces the destinations instead of adding to them, so each row of the table starts from
// exactly `count`, whatever the row before it left.
void setTargets(MapViews& views, int count)
{
    zeb::IntfPtr<IRouteManager> list = views.doc()->getRouteManager();
    // A fatal assertion leaves only this helper; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(list);
    list->clear();
    for (int i = 0; i < count; ++i)
        list->appendTarget(views.makeTarget());
}

// Each row is written into the fakes, the document and the view, then one direct call of
// onControlsEnabled() is judged by the windows it leaves. The view is reused from row to row, so a
// control must be hidden again as reliably as it is shown.
TEST(MapView, ControlUpdateDecidesVisibilityEnablingChecksAndTheMenuPlace)
{
    struct Row {
        // Goes into the trace, so a failure names the row as well as the screen.
        const char* name;
        // Written to the document's m_mapPurpose. The two rows with 1 expect the automatic and
        // route buttons to be disabled, the rows with 0 expect the automatic button enabled.
        int purpose;
        bool autoMode, perspective, navigating;
        int targets;
        // `timer` stands for the running full display, `next` and `whole` for the two route info
        // settings. `route` is the map control's flag, which the route button's enabling follows
        // while the purpose is 0.
        bool timer, next, whole, route;
        // Keys from kDecided, separated by blanks; what is not named is expected to be hidden.
        std::string visible;
        bool autoEnabled, routeEnabled;
        const char16_t* caption; // of the next-destination panel, when shown
    };
    // The buttons for working on the map by hand. Perspective leaves only "auto" and "birdview" of
    // them, and automatic mode with purpose 0 leaves none.
    const char* const planButtons = "auto birdview pan north center zoomin zoomout zoomwin route";
    const std::string plan(planButtons);
    const std::string panels = "distance to from schematic schematic2";
    const std::string guideAll = plan + " info menu " + panels + " infobar";
    // The rows differ in few inputs so that each rule can be read off a pair. With both settings
    // off and three destinations neither info panel shows; with the timer running as well, both
    // do. With one destination the timer brings up "nextinfo" alone, as there is no further route
    // to sum up.
    const std::vector<Row> rows = {
        { "browsing", 0, false, false, false, 1, false, true, true, true, (plan + " menu infobar"), true,
            true, nullptr },
        { "browsing in perspective", 0, false, true, false, 1, false, true, true, false,
            "auto birdview menu infobar", true, false, nullptr },
        { "browsing in automatic mode", 0, true, false, false, 3, false, true, true, true, "menu infobar",
            true, true, nullptr },
        { "a place in perspective", 1, false, true, false, 1, false, true, true, true,
            "auto birdview menu infobar", false, false, nullptr },
        { "a place while guiding", 1, true, false, true, 3, false, true, true, true,
            (plan + " info menu infobar"), false, false, nullptr },
        { "guiding to one destination", 0, true, false, true, 1, false, true, true, true,
            ("info menu " + panels + " nextinfo infobar"), true, true, u"GH" },
        { "guiding over several", 0, true, false, true, 3, false, true, true, true,
            ("info menu " + panels + " nextinfo routeinfo infobar"), true, true, u"IJ" },
        { "route info switched off", 0, true, false, true, 3, false, false, false, true,
            ("info menu " + panels + " infobar"), true, true, nullptr },
        { "route info off, full display running", 0, true, false, true, 3, true, false, false, true,
            ("info menu " + panels + " nextinfo routeinfo infobar"), true, true, u"IJ" },
        { "one destination, full display running", 0, true, false, true, 1, true, false, false, true,
            ("info menu " + panels + " nextinfo infobar"), true, true, u"GH" },
        { "only the whole route wanted, one destination", 0, true, false, true, 1, false, false, true, true,
            ("info menu " + panels + " infobar"), true, true, nullptr },
        { "guiding, browsing the map", 0, false, false, true, 3, false, true, true, false, guideAll, true,
            false, nullptr },
    };
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        MapViews views(screen);
        SCOPED_TRACE(views.screenName());
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        // Drives the inputs the table has no columns for: following, north up and drag mode vary
        // with the row's number.
        int index = 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            views.doc()->m_mapPurpose = row.purpose;
            views.mapControl.navigationMode = row.autoMode ? 1 : 0;
            views.mapControl.perspective = row.perspective ? 1 : 0;
            views.mapControl.route = row.route;
            // Row 0 gets following off, north up on and drag mode 1; row 3 gets following on,
            // north up off and drag mode 1 again. The differing periods of 2 and 3 keep the pan
            // check from simply moving along with the other two.
            views.mapControl.followPosition = index % 2 ? 1 : 0;
            views.mapControl.northUpBrowsing = index % 2 ? 0 : 1;
            views.mapControl.dragMode = index % 3 == 0 ? 1 : 2;
            views.routing.navigating = row.navigating;
            setTargets(views, row.targets);
            // Set directly, so the state of a running full display is tested without waiting for a
            // real timer.
            view->m_infoTimerRunning = row.timer;
            RouteInfoSection& info = views.doc()->routeInfo();
            // One setting of each group carries the row's flag and its neighbours are off, so a
            // panel can't be shown on account of another setting.
            info.showNextEta = row.next;
            info.showNextDuration = false;
            info.showNextDistance = false;
            info.showCompEta = false;
            info.showCompDuration = false;
            info.showCompDistance = row.whole;
            // Has to follow all the assignments above, since the checks below compare the controls
            // with exactly that state.
            view->onControlsEnabled();
            ++index;

            const std::set<std::string> expected = words(row.visible.c_str());
            for (const char* key : kDecided) {
                CWnd* control = view->control(key);
                ASSERT_NE(control, nullptr) << key;
                // Compares both ways: a control shown without being named fails just as a named
                // one that is hidden.
                EXPECT_EQ(UiDriver::visible(control->m_hWnd), expected.count(key) == 1) << key;
            }
            EXPECT_EQ(UiDriver::enabled(view->m_auto.m_hWnd), row.autoEnabled);
            EXPECT_EQ(UiDriver::enabled(view->m_route.m_hWnd), row.routeEnabled);
            // Rows without a caption are those where the panel is hidden. The others expect a
            // different text for one destination (GH) than for several (IJ).
            if (row.caption) {
                EXPECT_EQ(view->m_nextInfo.caption(), row.caption);
            }

            EXPECT_EQ(view->m_auto.GetCheck(), row.autoMode ? 1 : 0);
            EXPECT_EQ(view->m_birdview.GetCheck(), row.perspective ? 1 : 0);
            EXPECT_EQ(view->m_center.GetCheck(), views.mapControl.followPosition);
            // Asks the fake for the resulting orientation and not for northUpBrowsing, the
            // browsing setting written above.
            EXPECT_EQ(view->m_north.GetCheck(), views.mapControl.isNorthUp());
            EXPECT_EQ(view->m_pan.GetCheck(), views.mapControl.dragMode == 1 ? 1 : 0);
            // Guidance alone picks the place: the row "a place while guiding" has purpose 1 and
            // still expects the smaller menu place.
            EXPECT_TRUE(sameRect(
                placeOf(view->m_menu), (row.navigating ? view->m_menuPlace : view->m_largeMenuPlace).rect()));
            // The update asks for every control to be redrawn, whichever of them changed.
            EXPECT_EQ(view->m_redrawFlags, 0xFF);
        }
        EXPECT_EQ(views.close(), 0);
    }
}

// The steps build on each other: the places without the bar are recorded first, then the bar is
// switched on, left alone, switched off and on again, each time compared with that record.
TEST(MapView, TheInformationBarMovesThePanelsInPortraitOnly)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        MapViews views(screen);
        SCOPED_TRACE(views.screenName());
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        views.routing.navigating = true;
        views.mapControl.navigationMode = 1;
        MapviewSection& prefs = views.doc()->mapview();
        // These five are moved by an offset. The two street panels are not among them, because
        // they have separate places in the layout for the state with the bar.
        const std::array<CWnd*, 5> shifted { &view->m_distanceView, &view->m_schematicView,
            &view->m_secondSchematicView, &view->m_nextInfo, &view->m_routeInfo };

        prefs.showToolbar = false;
        view->onControlsEnabled();
        EXPECT_FALSE(view->m_infoBarShown);
        EXPECT_FALSE(UiDriver::visible(view->m_infoBar.m_hWnd));
        EXPECT_TRUE(sameRect(placeOf(view->m_fromStreet), view->m_fromNaviPlace.rect()));
        EXPECT_TRUE(sameRect(placeOf(view->m_toStreet), view->m_toPlace.rect()));
        // The reference for all later comparisons, taken while the bar is hidden.
        std::array<RECT, 5> low {};
        for (std::size_t i = 0; i < shifted.size(); ++i)
            low[i] = placeOf(*shifted[i]);

        prefs.showToolbar = true;
        view->onControlsEnabled();
        EXPECT_TRUE(view->m_infoBarShown);
        EXPECT_TRUE(UiDriver::visible(view->m_infoBar.m_hWnd));
        EXPECT_TRUE(sameRect(placeOf(view->m_fromStreet), view->m_fromNaviBarPlace.rect()));
        EXPECT_TRUE(sameRect(placeOf(view->m_toStreet), view->m_toBarPlace.rect()));
        // The bar is 24 high in portrait: the panels go up by 24 - 2.
        const int up = views.landscape() ? 0 : 22;
        for (std::size_t i = 0; i < shifted.size(); ++i) {
            const RECT r = placeOf(*shifted[i]);
            // Screen coordinates grow downwards, so moving up subtracts: in portrait a panel
            // recorded at top 200 must now be at 178, in landscape still at 200.
            EXPECT_EQ(r.top, low[i].top - up) << i;
            EXPECT_EQ(r.left, low[i].left) << i;
        }
        // Nothing moves again while the setting and the bar agree.
        view->onControlsEnabled();
        // A second update must not add the shift again; a panel moved twice would stand 44 above
        // its recorded place in portrait.
        EXPECT_EQ(placeOf(view->m_distanceView).top, low[0].top - up);

        // The bar and guidance go off together. The five panels must return to their recorded
        // rectangles exactly, size included, while the street panel changes to its place for
        // browsing.
        prefs.showToolbar = false;
        views.routing.navigating = false;
        view->onControlsEnabled();
        for (std::size_t i = 0; i < shifted.size(); ++i)
            EXPECT_TRUE(sameRect(placeOf(*shifted[i]), low[i])) << i;
        EXPECT_TRUE(sameRect(placeOf(view->m_fromStreet), view->m_fromPlace.rect()));
        prefs.showToolbar = true;
        view->onControlsEnabled();
        // With guidance off the bar selects a fourth place for this panel: guidance and bar each
        // have a say, which gives two times two places.
        EXPECT_TRUE(sameRect(placeOf(view->m_fromStreet), view->m_fromBarPlace.rect()));
        EXPECT_EQ(views.close(), 0);
    }
}

// The colour at a point of the view's client area after an erase over white.
COLORREF afterErase(TestMapView& view, int x, int y)
{
    const HDC dc = ::GetDC(view.m_hWnd);
    RECT client {};
    ::GetClientRect(view.m_hWnd, &client);
    // White under the erase makes the result readable: a point the erase leaves alone is not
    // black, so black can only come from the erase itself.
    const HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(dc, &client, white);
    ::DeleteObject(white);
    // SendMessage returns after the handler has run, so the pixel can be read straight away from
    // the same device context.
    const LRESULT erased = ::SendMessageW(view.m_hWnd, WM_ERASEBKGND, platform::mfc::toParam(dc), 0);
    // A non-zero answer tells Windows that the background has been dealt with and needs no default
    // erase.
    EXPECT_EQ(erased, 1);
    const COLORREF colour = ::GetPixel(dc, x, y);
    ::ReleaseDC(view.m_hWnd, dc);
    return colour;
}

bool isBlack(COLORREF c) { return c == RGB(0, 0, 0); }

// Three layouts in turn, each with its own application: landscape with a map section, landscape
// without one, and portrait. They need separate scopes because the layout is in place before the
// view is shown.
TEST(MapView, TheMapWindowComesFromTheLayoutWithABlackStripBesideIt)
{
    {
        MapViews views(ShellScreen::Landscape);
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        const RECT map = views.mapControl.windowRect;
        EXPECT_TRUE(sameRect(map, RECT { 0, 0, 240, 240 }));
        // Starts at column 240, the first one right of the map, as the right edge of a RECT is
        // exclusive. The far edges lie one beyond the 320 by 240 screen.
        EXPECT_TRUE(sameRect(view->m_outsideArea, RECT { 240, 0, 321, 241 }));
        // Columns 240 and 239 are neighbours on either side of the border, so a strip one pixel
        // too wide or too narrow is noticed.
        EXPECT_TRUE(isBlack(afterErase(*view, 240, 100)));
        EXPECT_TRUE(isBlack(afterErase(*view, 319, 239)));
        EXPECT_FALSE(isBlack(afterErase(*view, 239, 100)));
        // The position is held in the middle of the map, a third up from
        // the bottom.
        EXPECT_EQ(views.mapControl.anchorX, 120);
        // 240 / 3 * 2 - 8 is 152, which leaves 88 of the 240 lines below the position.
        EXPECT_EQ(views.mapControl.anchorY, 240 / 3 * 2 - 8);
        EXPECT_EQ(views.close(), 0);
    }
    {
        MapViews views(ShellScreen::Landscape);
        ASSERT_TRUE(views.ok()) << views.error();
        // The landscape file without its "map" section.
        const std::u16string file = views.programFolder() + u"LayoutLandscape\\mapviewlt.ini";
        // An unreadable file becomes an empty text, which the search for the section then turns
        // into a failure.
        std::string text = views.root().root().readFile(file).value_or("");
        const std::size_t at = text.find("[map]");
        ASSERT_NE(at, std::string::npos);
        // Removes everything up to the next section's bracket. Were this the last section, find()
        // would give npos and the count would reach to the end of the text.
        text.erase(at, text.find('[', at + 1) - at);
        // Must come before showMap(), so that the view is laid out from the changed file.
        ASSERT_TRUE(views.root().root().writeFile(file, text));
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        // Without the section the map takes the whole screen, so the area outside is empty and
        // nothing is blackened.
        EXPECT_TRUE(sameRect(views.mapControl.windowRect, RECT { 0, 0, 320, 240 }));
        EXPECT_TRUE(sameRect(view->m_outsideArea, RECT { 0, 0, 0, 0 }));
        EXPECT_FALSE(isBlack(afterErase(*view, 300, 230)));
        EXPECT_EQ(views.mapControl.anchorX, 160);
        EXPECT_EQ(views.close(), 0);
    }
    {
        MapViews views(ShellScreen::Portrait);
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(sameRect(views.mapControl.windowRect, RECT { 0, 0, 240, 320 }));
        EXPECT_TRUE(sameRect(view->m_outsideArea, RECT { 0, 0, 0, 0 }));
        // Integer division comes first: 320 / 3 is 106, doubled 212, less 8 gives 204.
        EXPECT_EQ(views.mapControl.anchorY, 320 / 3 * 2 - 8);
        EXPECT_TRUE(view->m_infoPanelsOverlap);
        EXPECT_EQ(views.close(), 0);
    }
}

// Landscape: the information bar stands in the strip beside the map, where
// the screen still holds what was shown before (the route manager's
// buttons, say). None of that shows through it: its pixels are the same
// whatever the screen held under it.
TEST(MapView, TheInformationBarBesideTheMapShowsNothingOfAnEarlierScreen)
{
    MapViews views(ShellScreen::Landscape);
    // Set before the view is shown, so the bar is there from the start and the check below finds
    // it visible.
    ASSERT_TRUE(views.setPref("Mapview", "ShowToolbar", "1"));
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(UiDriver::visible(view->m_infoBar.m_hWnd));
    // An opaque bar would hide the old screen anyway and the comparison would prove nothing.
    ASSERT_TRUE(view->m_infoBar.translucent());
    const RECT bar = UiDriver::windowRect(view->m_infoBar.m_hWnd);
    std::vector<std::vector<COLORREF>> seen;
    // The two colours differ fully in red, green and blue, so even a faint share of the old screen
    // would change the pixels.
    for (const COLORREF before : { RGB(255, 0, 255), RGB(0, 255, 0) }) {
        // The device context of the whole screen, because `bar` is in screen coordinates and the
        // paint has to lie under the bar, outside any window's own drawing.
        const HDC screen = ::GetDC(nullptr);
        const HBRUSH brush = ::CreateSolidBrush(before);
        ::FillRect(screen, &bar, brush);
        ::DeleteObject(brush);
        ::ReleaseDC(nullptr, screen);
        views.paintMap(*view);
        std::vector<COLORREF> pixels;
        for (int y = bar.top; y < bar.bottom; ++y)
            for (int x = bar.left; x < bar.right; ++x)
                pixels.push_back(UiDriver::pixel(x, y));
        seen.push_back(pixels);
    }
    // Both runs read the bar row by row in the same order, so equal vectors mean equal pixels at
    // equal places.
    EXPECT_TRUE(seen[0] == seen[1]);
    EXPECT_EQ(views.close(), 0);
}

// Fires the same set of signals three times: with the map shown, after leaving it and after
// returning. The view counts what reaches it in `handled`, by name.
TEST(MapView, ActiveOnlySignalsReachTheViewExactlyWhileItIsShown)
{
    MapViews views;
    // Given to the fake before the map is shown; the text must turn up in the general settings
    // once the map is left.
    views.mapControl.viewRectText = u"7.000000|47.000000|8.000000|48.000000|";
    TestMapView* view = views.showMap();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(UiDriver::visible(SharedControls::back().m_hWnd));
    EXPECT_FALSE(UiDriver::visible(SharedControls::mainMenu().m_hWnd));
    EXPECT_TRUE(UiDriver::visible(SharedControls::gps().m_hWnd));
    EXPECT_TRUE(UiDriver::visible(SharedControls::batteryWindow().m_hWnd));

    // Fires thirteen signals once each, matching the seven names in activeOnly and the six in
    // permanent, so every count must be exactly 0 or 1.
    const auto fireAll = [&views] {
        HDC dc {};
        views.mapControl.afterPainted.fire(dc);
        MapMouseMessage message;
        views.mapControl.mapButtonDown.fire(message);
        views.mapControl.mapMouseMove.fire(message);
        views.mapControl.mapButtonUp.fire(message);
        double scale = 3.0;
        views.mapControl.scaleChanged.fire(scale);
        SharedControls::gps().statusDialogOpening.fire();
        SharedControls::gps().statusDialogClosed.fire();
        views.mapControl.settingsChanged.fire();
        const IAdvice* advice = nullptr;
        views.routing.newAdvice.fire(advice);
        bool guiding = true;
        views.routing.navigationStateChanged.fire(guiding);
        views.routing.intermediateDestinationReached.fire();
        GpsPositionInfo position;
        views.gps.positionChanged.fire(position);
        bool second = false;
        views.drawer.schematicChanged.fire(second);
    };
    // Tied to the view being on screen; these must fall silent when it is left.
    const char* const activeOnly[]
        = { "painted", "press", "move", "release", "scale", "gpsopen", "gpsclosed" };
    // Stay connected while another view is shown, so the map view keeps up with guidance, position
    // and settings in the background.
    const char* const permanent[] = { "controls", "advice", "guidance", "reached", "position", "schematic" };

    // Showing the view may already have run some handlers, so counting starts afresh before each
    // round.
    view->handled.clear();
    fireAll();
    for (const char* name : activeOnly)
        EXPECT_EQ(view->handled[name], 1) << name;
    for (const char* name : permanent)
        EXPECT_EQ(view->handled[name], 1) << name;

    views.frame()->switchToMainMenu();
    views.driver().runUntilIdle();
    // Leaving the map stores the visible area, as text and unchanged.
    EXPECT_EQ(views.doc()->general().lastVisibleArea, u"7.000000|47.000000|8.000000|48.000000|");
    view->handled.clear();
    fireAll();
    for (const char* name : activeOnly)
        EXPECT_EQ(view->handled[name], 0) << name;
    for (const char* name : permanent)
        EXPECT_EQ(view->handled[name], 1) << name;

    views.frame()->switchToMapView(true);
    views.driver().runUntilIdle();
    // The very same view object comes back, so its signals are connected a second time; one left
    // over from the first time would be counted twice below.
    ASSERT_EQ(views.activeView<TestMapView>(), view);
    view->handled.clear();
    fireAll();
    for (const char* name : activeOnly)
        EXPECT_EQ(view->handled[name], 1) << name;
    EXPECT_EQ(views.close(), 0);
}

// One simulated map paint must leave every listed widget with a picture to blend over and every
// map button ready to draw; the second half then compares real pixels of one button.
TEST(MapView, AMapPaintHandsEveryTranslucentControlItsBackground)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        MapViews views(screen);
        SCOPED_TRACE(views.screenName());
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        // Bringing the frame to the front left only the "win" bit: ask for
        // every control again, as the control update does.
        view->m_redrawFlags = 0xFF;
        views.paintMap(*view);
        // The paint has used up the request for new backgrounds.
        EXPECT_FALSE(view->m_refreshControlBackgrounds);
        for (CSkinWidget* widget : std::array<CSkinWidget*, 9> { &view->m_distanceView, &view->m_nextInfo,
                 &view->m_routeInfo, &view->m_fromStreet, &view->m_toStreet, &view->m_infoBar,
                 &view->m_schematicView, &view->m_secondSchematicView, &view->m_zoomBar })
            EXPECT_TRUE(widget->blendBuffer().hasPicture())
                << std::string(widget->key().begin(), widget->key().end());
        for (const CMapView::MapButtonEntry& entry : CMapView::kButtons) {
            const CLinkedButton* button = view->findButton(entry.key);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->ready());
            // A button that is checked must be in check mode; an unchecked one may be either.
            EXPECT_EQ(button->GetCheck() == 0 || button->checkMode(), true);
        }
        // Beside the map in landscape, "info" and "menu" are opaque and
        // redrawn only when asked; the shared controls' bits are used up.
        EXPECT_EQ(view->m_redrawFlags & 0x0F, views.landscape() ? 0 : 0x03);
        EXPECT_EQ(view->m_menu.translucent(), !views.landscape());
        EXPECT_EQ(view->m_info.translucent(), !views.landscape());
        EXPECT_EQ(view->m_auto.checkMode(), true);
        EXPECT_EQ(view->m_route.checkMode(), false);
        EXPECT_EQ(UiDriver::text(view->m_menu.m_hWnd), views.landscape() ? u"A" : u"J");

        // The map shows through a checked or focused button as through a
        // plain one.
        CMapButton& pan = view->m_pan;
        const auto corner = [&pan] {
            // RDW_UPDATENOW paints before the call returns, so the pixel read next shows the
            // current state and not the previous one.
            pan.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            const HDC dc = ::GetDC(pan.m_hWnd);
            const COLORREF c = ::GetPixel(dc, 3, 3);
            ::ReleaseDC(pan.m_hWnd, dc);
            return c;
        };
        // The unchecked look is taken first as the reference. The check is still set when the
        // focus is added below, so the last comparison covers both together.
        pan.SetCheck(FALSE, TRUE);
        const COLORREF plain = corner();
        pan.SetCheck(TRUE, TRUE);
        EXPECT_EQ(corner(), plain);
        pan.SetFocus();
        EXPECT_EQ(corner(), plain);
        ASSERT_NE(viewSkin(), nullptr);
        // Rules out that the three readings agree merely because the corner is filled with the
        // pressed colour each time.
        EXPECT_NE(plain, viewSkin()->mapbtnSurfacePressed);
        EXPECT_EQ(views.close(), 0);
    }
}

} // namespace
