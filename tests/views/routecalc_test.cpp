// The route calculation start of the view base on the fake routing: the speed
// profile by route type, the wait for a fix, the failure messages with and
// without the failing route point, the guidance start and a nested call
// from the progress popup's message pump.
#include "testviews.h"
#include "views/mapview.h"

#include "controls/langstring.h"
#include "controls/progressdlg.h"
#include "navlib/iprogresscallback.h"
#include "platform/text/wprintf.h"
#include "routecalc/calc/routeoptions.h"
#include "testsupport/navlib/faketarget.h"

#include <gtest/gtest.h>

#include "testsupport/platform/postedwork.h"

#include <functional>
#include <string>

using testsupport::UiDriver;

namespace {

// Each test scripts the fake routing, GPS and popup answers, calls StartRouteCalculation on the
// view `a`, and then checks the returned status together with the traces the call left: the last
// box text, the recorded routing calls, the map control and the document. Popups and boxes open
// inside that call, so their answers have to be queued before it. A run that goes through returns
// 8, a failed one returns the routing's own status, and a cancelled or nested one returns 0. This
// macro starts the program and drains its messages before a test touches the view; the tests end
// by expecting `close()` to give 0.
#define START_VIEWS(views)                                                                                   \
    ASSERT_TRUE((views).ok()) << (views).error();                                                            \
    ASSERT_TRUE((views).start());                                                                            \
    (views).driver().runUntilIdle();                                                                         \
    ASSERT_NE((views).a(), nullptr)

// `fill` runs while the target is still a plain FakeTarget, because its fields can't be set
// through the ITarget pointer that is returned. That pointer takes over the new object, so callers
// delete nothing.
zeb::IntfPtr<ITarget> makePoint(const std::function<void(FakeTarget&)>& fill)
{
    auto* target = new FakeTarget;
    fill(*target);
    return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(target));
}

using testsupport::PostedWork;

// Compares only the name and the speeds. The three-iterator std::equal is enough because both
// arrays have the same type and so the same length.
bool sameProfile(const SpeedProfileRecord& a, const SpeedProfileRecord& b)
{
    return a.name == b.name && std::equal(std::begin(a.speeds), std::end(a.speeds), std::begin(b.speeds));
}

TEST(RouteCalculation, SpeedProfileFollowsTheRouteType)
{
    TestViews views;
    START_VIEWS(views);
    TestViewA& view = *views.a();
    views.doc()->speedProfile().activeProfile = 2;
    // Types 1 to 3 expect the active profile, set to 2 above. Types 4 to 6 expect a fixed row
    // whatever is active: type 4 gives 5, so the row is not simply the type's number.
    const struct {
        int type;
        int profile;
    } cases[] = { { 1, 2 }, { 2, 2 }, { 3, 2 }, { 4, 5 }, { 5, 5 }, { 6, 6 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        views.routing.routeType = c.type;
        EXPECT_EQ(view.StartRouteCalculation(false), 8);
        SpeedProfileRecord expected;
        views.doc()->speedProfile().getProfile(c.profile, expected);
        EXPECT_TRUE(sameProfile(views.routing.lastProfile, expected));
    }
    // Rows 2, 5 and 6 differ, so the table above tells them apart.
    SpeedProfileRecord two, five, six;
    views.doc()->speedProfile().getProfile(2, two);
    views.doc()->speedProfile().getProfile(5, five);
    views.doc()->speedProfile().getProfile(6, six);
    EXPECT_FALSE(sameProfile(two, five));
    EXPECT_FALSE(sameProfile(five, six));
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteCalculation, CancelledWaitForAFixGivesZeroQuietly)
{
    TestViews views;
    START_VIEWS(views);
    TestViewA& view = *views.a();
    // No fix here and `true` in the call below are what lead into the wait; the other tests pass
    // `false` or have a fix.
    views.gps.fix = false;
    views.answerPopup(IDD_PROGRESS_POPUP, IDCANCEL);
    // Emptied so that the two log texts checked below can only come from this call.
    views.debug().clear();
    EXPECT_EQ(view.StartRouteCalculation(true), 0);
    EXPECT_EQ(views.routing.calls.end(),
        std::find(views.routing.calls.begin(), views.routing.calls.end(), "startNavigation"));
    EXPECT_TRUE(views.boxes().calls().empty());
    EXPECT_TRUE(views.lastBoxText.empty());
    // Buttons and map pointer have to be usable again after the cancelled wait too, not just after
    // a finished calculation.
    EXPECT_TRUE(UiDriver::enabled(view.button(0).m_hWnd));
    EXPECT_TRUE(UiDriver::enabled(SharedControls::back().m_hWnd));
    EXPECT_FALSE(views.mapControl.pointerSuspended);
    EXPECT_TRUE(views.debug().contains(u"Starting Route Calculation..."));
    EXPECT_TRUE(views.debug().contains(u"Finished Route Calculation!"));
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteCalculation, FailuresNameTheirString)
{
    TestViews views;
    START_VIEWS(views);
    TestViewA& view = *views.a();
    // In the rows with two different strings, the one without a point is 5 higher: status 5 gives
    // 275 with a point and 280 without. Statuses 4 and 1 use 105 either way.
    const struct {
        int status;
        UINT withPoint, without;
    } cases[] = { { 2, 279, 284 }, { 3, 279, 284 }, { 5, 275, 280 }, { 13, 278, 283 }, { 14, 278, 283 },
        { 16, 277, 282 }, { 19, 277, 282 }, { 17, 276, 281 }, { 18, 276, 281 }, { 20, 276, 281 },
        { 21, 276, 281 }, { 4, 105, 105 }, { 1, 105, 105 } };
    for (const auto& c : cases) {
        // One view serves all 26 runs, so a button or pointer left locked by one failure would
        // show up here.
        for (const bool withPoint : { false, true }) {
            SCOPED_TRACE(std::to_string(c.status) + (withPoint ? " with point" : " without"));
            views.routing.calculationStatus = c.status;
            views.routing.failingTarget = withPoint ? makePoint([](FakeTarget& t) { t.name = u"Kirchweg"; })
                                                    : zeb::IntfPtr<ITarget>();
            // Cleared so that a text left from the run before can't pass for this one's.
            views.lastBoxText.clear();
            views.answerMsgBox(IDOK);
            EXPECT_EQ(view.StartRouteCalculation(false), c.status);
            const UINT id = withPoint ? c.withPoint : c.without;
            const std::u16string expected = withPoint
                ? platform::formatCheckedW(loadLanguageString(id, 128).c_str(), u"\r\nKirchweg\r\n")
                : loadLanguageString(id);
            // A string absent from the table could make both sides empty and the comparison below
            // meaningless.
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(views.lastBoxText, expected);
            EXPECT_TRUE(UiDriver::enabled(view.button(0).m_hWnd));
            EXPECT_FALSE(views.mapControl.pointerSuspended);
        }
    }
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteCalculation, FailurePointDescription)
{
    TestViews views;
    START_VIEWS(views);
    TestViewA& view = *views.a();
    const std::u16string none = loadLanguageString(46, 128);
    // The description opens with a line break and each known part ends with one: name, then street
    // and number, then place. With nothing known, string 46 follows the opening break and no break
    // comes after it.
    const struct {
        const char* name;
        std::function<void(FakeTarget&)> fill;
        std::u16string description;
    } cases[] = {
        { "nothing known", [](FakeTarget&) {}, u"\r\n" + none },
        { "name only", [](FakeTarget& t) { t.name = u"Home"; }, u"\r\nHome\r\n" },
        { "street with house number and place",
            [](FakeTarget& t) {
                t.streetId = 7;
                t.streetName = u"Lindenallee";
                t.houseNumberText = u"12a";
                t.cityId = 3;
                t.cityCode = u"12345";
                t.cityName = u"Felsdorf";
            },
            u"\r\nLindenallee 12a\r\n12345 Felsdorf\r\n" },
        { "name, street without number, place by its given text",
            [](FakeTarget& t) {
                t.name = u"Work";
                t.streetId = 7;
                t.streetName = u"Ring";
                t.cityId = 3;
                // The given text takes the place of the code, so "12345" is absent from the
                // expected line while the city name still follows.
                t.cityText = u"Felsdorf-Ost";
                t.cityCode = u"12345";
                t.cityName = u"Felsdorf";
            },
            u"\r\nWork\r\nRing\r\nFelsdorf-Ost Felsdorf\r\n" },
        { "point of interest without street",
            [](FakeTarget& t) {
                t.objectId = 9;
                t.objectName = u"Museum";
            },
            u"\r\nMuseum\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Status 17 with a point selects string 276, whose placeholder takes the description.
        views.routing.calculationStatus = 17;
        views.routing.failingTarget = makePoint(c.fill);
        views.answerMsgBox(IDOK);
        views.lastBoxText.clear();
        EXPECT_EQ(view.StartRouteCalculation(false), 17);
        const std::u16string format = loadLanguageString(276, 128);
        EXPECT_EQ(views.lastBoxText, platform::formatCheckedW(format.c_str(), c.description.c_str()));
    }
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteCalculation, AFormatFromTheTableNeverReadsMoreThanOneText)
{
    TestViews views;
    // Only `ok()` is checked at first, because the table has to be rewritten before START_VIEWS
    // starts the program.
    ASSERT_TRUE(views.ok()) << views.error();
    // String 279 of the table replaced by a text with conversions that do
    // not match the one text argument.
    const std::u16string table = views.programFolder() + u"langENG.lng";
    std::string text = views.root().root().readFile(table).value_or("");
    // The leading line break and the tab keep numbers such as 1279 or 2790 from matching. `at` is
    // the break itself, so the replacement starts at `at + 1` and stops before the next break, or
    // at the end of the text if none follows.
    const std::size_t at = text.find("\n279\t");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 1, text.find('\n', at + 1) - at - 1, "279\t%d %s %n");
    ASSERT_TRUE(views.root().root().writeFile(table, text));
    START_VIEWS(views);
    views.routing.calculationStatus = 2;
    views.routing.failingTarget = makePoint([](FakeTarget& t) { t.name = u"X"; });
    views.answerMsgBox(IDOK);
    EXPECT_EQ(views.a()->StartRouteCalculation(false), 2);
    // An unchecked printf would take a number and a write address from arguments that were never
    // passed. The text is expected unchanged, with "X" left out.
    EXPECT_EQ(views.lastBoxText, u"%d %s %n");
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteCalculation, GuidanceStartShowsTheMap)
{
    TestViews views;
    START_VIEWS(views);
    TestViewA& view = *views.a();
    views.gps.fix = true;
    // Set to a value other than 0 so that the check below proves the guidance start reset it.
    views.doc()->m_mapPurpose = 1;
    testsupport::stubViewLog().clear();
    EXPECT_EQ(view.StartRouteCalculation(true), 8);
    views.driver().runUntilIdle();
    EXPECT_EQ(views.mapControl.navigationMode, 1);
    ASSERT_TRUE(views.mapControl.routeList);
    // Compares addresses: the map must hold the document's own route manager, not an equal copy.
    EXPECT_EQ(views.mapControl.routeList.get(), views.doc()->getRouteManager().get());
    EXPECT_EQ(views.doc()->m_mapPurpose, 0);
    EXPECT_NE(views.activeView<CMapView>(), nullptr);
    EXPECT_TRUE(views.lastBoxText.empty());
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteCalculation, ANestedStartDuringACalculationDoesNothing)
{
    TestViews views;
    START_VIEWS(views);
    TestViewA& view = *views.a();
    PostedWork work;
    // Neither 0 nor 8, so the 0 expected below also proves that the posted call really ran.
    int nested = -1;
    views.routing.duringCalculation = [&](IProgressCallback* progress) {
        // Posted rather than called directly, so it runs when `checkCancel` dispatches messages,
        // with the outer calculation still on the stack.
        work.post([&] { nested = view.StartRouteCalculation(false); });
        // The popup's callback dispatches the pending messages.
        ASSERT_NE(progress, nullptr);
        progress->checkCancel();
    };
    EXPECT_EQ(view.StartRouteCalculation(false), 8);
    EXPECT_EQ(nested, 0);
    // The outer call still returns 8 and the routing was asked once, so the nested start neither
    // disturbed the running calculation nor queued another.
    EXPECT_EQ(std::count(views.routing.calls.begin(), views.routing.calls.end(), "calculateRouteList"), 1);
    EXPECT_FALSE(CProgressDlg::calculationRunning());
    EXPECT_EQ(views.close(), 0);
}

} // namespace
