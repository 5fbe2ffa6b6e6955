// The route manager screen: the summaries around the selection, the taps and
// steps, the reconciling with the route's progress, the texts of a point and
// of the header, moving and deleting points, and the commands that hand over
// to other screens.
#include "routemanagerviews.h"

#include "controls/langstring.h"
#include "controls/unittexts.h"
#include "navlib/targetimpl.h"
#include "testsupport/app/stubviews.h"
#include "testsupport/platform/gdirecorder.h"
#include "views/mainmenuview.h"
#include "views/mapview.h"
#include "views/resource.h"
#include "views/routeoptionsview.h"
#include "views/targetview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using testsupport::StubShellView;
using testsupport::UiDriver;

namespace {

// Narrows a summary key for the trace output. Each unit is cast to char, which keeps the text
// right only for ASCII keys such as "top1". The pointer must be non-null and end in a zero unit,
// since the loop stops there.
std::string routeKeyText(const char16_t* key)
{
    std::string text;
    for (; *key; ++key)
        text += static_cast<char>(*key);
    return text;
}

// Finds out which screen a command led to by asking for the active view by class, one class after
// another. The four real screens are tried first; a stub standing in for another screen reports
// its own role. RouteManager is also the answer when none of these classes matches, so that result
// alone doesn't prove that the route manager is showing.
ViewRole routeShownRole(testsupport::ViewFixture& views)
{
    if (views.activeView<CMapView>())
        return ViewRole::Map;
    if (views.activeView<CTargetView>())
        return ViewRole::Target;
    if (views.activeView<CMainMenuView>())
        return ViewRole::MainMenu;
    if (views.activeView<CRouteOptionsView>())
        return ViewRole::RouteOptions;
    const auto* stub = views.activeView<StubShellView>();
    return stub ? stub->role() : ViewRole::RouteManager;
}

// Checks the five summaries as a window onto the route around the selection, then the taps that
// move this window. With selection s, top1 and top2 stand for the points s-2 and s-1, center for
// s, and bottom1 and bottom2 for s+1 and s+2. Where no such point exists the summary is empty and
// disabled.
TEST(RouteManagerView, ThreePointsWithTheSecondSelected)
{
    RouteManagerViews views;
    // The macro declares `view` and contains ASSERT checks, which return from the enclosing
    // function on failure. It therefore needs a void function, and one use per scope for the same
    // name.
    OPEN_ROUTE_MANAGER(views, view);
    views.seedThree();
    // The points went straight into the route manager while the screen was already open, so the
    // screen is hidden and shown again to take them up.
    views.reactivate(*view);
    EXPECT_EQ(view->selected(), 0);
    // From selection 0, bottom1 is the next point, so the tap selects index 1.
    ASSERT_TRUE(views.tap(*view, u"bottom1"));
    views.driver().runUntilIdle();
    ASSERT_EQ(view->selected(), 1);

    // Expected contents for selection 1 of three points. The numbers are one-based: index 0 shows
    // as "1" in top2 and index 2 as "3" in bottom1. top1 would be index -1 and bottom2 index 3, so
    // both are blank.
    const struct {
        const char16_t* key;
        const char16_t* number;
        const char16_t* firstLine;
        bool enabled;
    } shown[] = {
        { u"top1", u"", u"", false },
        { u"top2", u"1", u"Mühlenau, Hauptstraße 1", true },
        { u"center", u"2", u"Mühlenau, Bahnhofstraße 2", true },
        { u"bottom1", u"3", u"Mühlenau, Mühlenstraße 3", true },
        { u"bottom2", u"", u"", false },
    };
    for (const auto& s : shown) {
        SCOPED_TRACE(routeKeyText(s.key));
        CRouteSummaryButton* button = view->summary(s.key);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->numberText(), s.number);
        EXPECT_EQ(button->firstLine(), s.firstLine);
        EXPECT_EQ(views.enabled(*view, s.key), s.enabled);
    }
    CRouteSummaryButton& center = *view->summary(u"center");
    EXPECT_EQ(center.addressText(), u"74101 Mühlenau\r\nBahnhofstraße 2");
    // seedThree gave index 1 a leg of 2500 metres and 420 seconds, and 420 / 60 is the 7 minutes
    // expected below.
    EXPECT_EQ(center.distanceText(), CRouteSummaryButton::legDistanceText(2500));
    EXPECT_EQ(center.durationText(), u"00h 07'");
    // Of the eleven keys enabledButtons looks at, only loadroute is absent, because this test
    // writes no route file.
    EXPECT_EQ(views.enabledButtons(*view),
        u"newtarget showmap saveroute calcroute startnavi deletetarget scrollup scrolldown moveup movedown");

    // Taps from a selection; a tap on an empty summary changes nothing.
    const struct {
        // The tapped key adds its offset to `from`: top1 -2, top2 -1, center 0, bottom1 +1,
        // bottom2 +2. From 2, top1 gives 0. From 1 it would give -1, which is no point, so the
        // selection stays 1.
        int from;
        const char16_t* key;
        int to;
    } taps[] = {
        { 2, u"top1", 0 },
        { 1, u"top1", 1 },
        { 1, u"top2", 0 },
        { 0, u"top2", 0 },
        { 0, u"bottom2", 2 },
        { 1, u"bottom2", 1 },
        { 1, u"bottom1", 2 },
        { 2, u"bottom1", 2 },
        { 1, u"center", 1 },
    };
    for (const auto& t : taps) {
        SCOPED_TRACE(testing::Message() << t.from << " " << routeKeyText(t.key));
        RouteManagerViews::select(*view, t.from);
        // Confirms the starting point first, so that a failed step isn't mistaken for a wrong
        // reaction to the tap.
        ASSERT_EQ(view->selected(), t.from);
        ASSERT_TRUE(views.tap(*view, t.key));
        views.driver().runUntilIdle();
        EXPECT_EQ(view->selected(), t.to);
    }
    EXPECT_EQ(views.close(), 0);
}

// Covers both directions of the link between selection and progress: activating the screen moves
// the selection to the first unreached point, and stepping the selection rewrites which points
// count as reached.
TEST(RouteManagerView, TheSelectionFollowsTheRoutesProgress)
{
    RouteManagerViews views;
    OPEN_ROUTE_MANAGER(views, view);
    views.seedThree();
    // The first point was reached on the road.
    views.route()->setReachedBefore(1);
    // With one point reached, the first unreached index is 1. The activation picks it up, and the
    // centre shows it as number 2.
    views.reactivate(*view);
    EXPECT_EQ(view->selected(), 1);
    EXPECT_EQ(view->summary(u"center")->numberText(), u"2");

    // Moving the selection makes the route start there.
    ASSERT_TRUE(views.tapButton(u"scrolldown"));
    views.driver().runUntilIdle();
    EXPECT_EQ(view->selected(), 2);
    EXPECT_EQ(views.route()->getFirstUnreachedIndex(), 2);
    // Moving the start to index 2 also marks the skipped point at index 1 as reached, although
    // nobody drove there.
    EXPECT_TRUE(views.route()->getTarget(1)->isReached());
    // Back to the first point opens every point again.
    RouteManagerViews::select(*view, 0);
    EXPECT_EQ(views.route()->getFirstUnreachedIndex(), 0);
    // A point reached while the screen is away moves the selection on.
    views.route()->setReachedBefore(2);
    // The selection was 0 before this. Two points are now reached, so activation takes both the
    // selection and lastOpen to index 2.
    views.reactivate(*view);
    EXPECT_EQ(view->selected(), 2);
    EXPECT_EQ(view->lastOpen(), 2);
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteSummaryTexts, FirstLineAndAddressOfEachKindOfPoint)
{
    // Declared before the table, so it is destroyed after the pointer in the last row that refers
    // to it.
    TargetImpl position(nullptr);
    // The two values come out in the order given here, with four decimals: 8.515 and 49.51 read
    // "8.5150 / 49.5100".
    position.setPosition(8.515f, 49.51f);
    const struct {
        const char* name;
        zeb::IntfPtr<ITarget> point;
        // A point's own name takes the whole line. Otherwise it is the city, a comma and the
        // place. A city without a place has no comma, while a position without a city still starts
        // with one. The second street of a crossing is left out here.
        std::u16string firstLine;
        // Up to three lines: the own name if there is one, the postal code with the city, then the
        // street, object or position. A crossing puts its second street on a line of its own. With
        // an empty cityCode, cityText stands before the city name instead.
        std::u16string address;
    } cases[] = {
        { "named point", townPoint([](FakeTarget& t) {
             t.streetId = 10;
             t.streetName = u"Hauptstraße";
             t.houseNumberText = u"5";
             t.name = u"Zuhause";
         }),
            u"Zuhause", u"Zuhause\r\n74101 Mühlenau\r\nHauptstraße 5" },
        { "street and house number", streetPoint(u"Hauptstraße", u"5"), u"Mühlenau, Hauptstraße 5",
            u"74101 Mühlenau\r\nHauptstraße 5" },
        { "crossing", townPoint([](FakeTarget& t) {
             t.streetId = 10;
             t.streetName = u"Hauptstraße";
             t.crossingId = 11;
             t.crossingName = u"Bahnhofstraße";
         }),
            u"Mühlenau, Hauptstraße", u"74101 Mühlenau\r\nHauptstraße\r\nBahnhofstraße" },
        { "point of interest", townPoint([](FakeTarget& t) {
             t.objectId = 12;
             t.objectName = u"Rathaus";
         }),
            u"Mühlenau, Rathaus", u"74101 Mühlenau\r\nRathaus" },
        { "city given with its own code text", townPoint([](FakeTarget& t) {
             t.cityCode.clear();
             t.cityText = u"Mühlenau-Nord";
         }),
            u"Mühlenau", u"Mühlenau-Nord Mühlenau" },
        { "position", zeb::IntfPtr<ITarget>(&position), u", 8.5150 / 49.5100", u"8.5150 / 49.5100" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CRouteSummaryButton::firstLineOf(*c.point), c.firstLine);
        EXPECT_EQ(CRouteSummaryButton::addressOf(*c.point), c.address);
    }
}

// Each value is tried both as metres and as seconds. Negative values read like zero, with the
// short form "0h 0'".
TEST(RouteSummaryTexts, LegDistanceAndDuration)
{
    std::u16string zero, metres;
    formatDistanceShort(zero, 0);
    formatDistanceShort(metres, 1500);
    const struct {
        // As seconds, 34 reads as one minute instead of none, yet 86399 drops its last 59 seconds
        // and stays at 23h 59'. So a short time is lifted to one minute, but times are not rounded
        // up in general. From a day on a day part is added: 86400 + 3660 is 1 day, 1 hour and 1
        // minute.
        std::int32_t value;
        std::u16string distance;
        std::u16string duration;
    } cases[] = {
        { -1, zero, u"0h 0'" },
        { 0, zero, u"0h 0'" },
        { 34, CRouteSummaryButton::legDistanceText(34), u"00h 01'" },
        { 1500, metres, u"00h 25'" },
        { 86399, CRouteSummaryButton::legDistanceText(86399), u"23h 59'" },
        { 86400 + 3660, CRouteSummaryButton::legDistanceText(86400 + 3660), u"1d 01h 01'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CRouteSummaryButton::legDistanceText(c.value), c.distance);
        EXPECT_EQ(CRouteSummaryButton::legDurationText(c.value), c.duration);
    }

    // A point without a calculated leg shows 0 and "0h 0'" in the centre.
    RouteManagerViews views;
    OPEN_ROUTE_MANAGER(views, view);
    views.route()->appendTarget(streetPoint(u"Hauptstraße", u"1"));
    // The leg is set after the point is appended, because changing the list drops the legs. -1
    // stands for a leg without a result.
    views.setLeg(0, -1, -1);
    views.reactivate(*view);
    EXPECT_EQ(view->summary(u"center")->distanceText(), zero);
    EXPECT_EQ(view->summary(u"center")->durationText(), u"0h 0'");
    EXPECT_EQ(views.close(), 0);
}

// The map button's caption is a word, or the map glyph on a landscape
// screen, also after the texts are loaded again (a language change).
TEST(RouteManagerView, CaptionsOfTheWordButtonsInBothOrientations)
{
    for (const auto screen : { testsupport::ShellScreen::Portrait, testsupport::ShellScreen::Landscape }) {
        RouteManagerViews views(screen);
        SCOPED_TRACE(views.screenName());
        OPEN_ROUTE_MANAGER(views, view);
        const std::u16string map = views.landscape() ? u"n" : loadLanguageString(IDS_SHOW_MAP);
        // The first pass checks the captions as the screen opened, the second those left by the
        // loadTexts call at the end of the first.
        for (int load = 0; load < 2; ++load) {
            EXPECT_EQ(UiDriver::text(view->findButton(u"showmap")->m_hWnd), map);
            EXPECT_EQ(UiDriver::text(view->findButton(u"startnavi")->m_hWnd),
                loadLanguageString(IDS_START_NAVIGATION));
            EXPECT_EQ(UiDriver::text(view->findButton(u"calcroute")->m_hWnd), u"P");
            view->loadTexts(views.doc()->languageLibrary());
        }
        EXPECT_EQ(views.close(), 0);
    }
}

// The drawn texts of a summary: where each lands and with which format.
TEST(RouteSummaryTexts, DrawingPlacesNumberTextAndLeg)
{
    // On 480 x 640 every distance doubles with the screen.
    for (const auto& [screen, k] : { std::pair { testsupport::ShellScreen::Portrait, 1 },
             std::pair { testsupport::ShellScreen::Large, 2 } }) {
        RouteManagerViews views(screen);
        SCOPED_TRACE(views.screenName());
        OPEN_ROUTE_MANAGER(views, view);
        // The own names make the first lines short and known: the first point, in the centre,
        // reads "Home", and the second, in bottom1, reads "Work".
        views.route()->appendTarget(townPoint([](FakeTarget& t) { t.name = u"Home"; }));
        views.route()->appendTarget(townPoint([](FakeTarget& t) { t.name = u"Work"; }));
        views.setLeg(0, 1500, 600);
        views.reactivate(*view);

        // One painting DrawText call, as read back from the recorder's line.
        struct Drawn {
            std::string text;
            RECT rect;
            UINT format;
        };
        // The DrawText calls that paint (not the ones that measure).
        const auto draw = [](CRouteSummaryButton& button, const RECT& box) {
            // Draws into a memory DC instead of the button's window, so the recorder sees just the
            // calls of this one drawText. It must be attached before the drawing starts.
            CClientDC screenDc(nullptr);
            CDC memory;
            memory.CreateCompatibleDC(&screenDc);
            std::vector<Drawn> drawn;
            testsupport::GdiRecorder recorder(memory.m_hDC);
            // The box is const and used for both summaries, so drawText gets a copy.
            RECT rect = box;
            button.drawText(&memory, button.numberText(), rect, false, false);
            for (const std::string& line : recorder.lines()) {
                Drawn d {};
                char text[64] {};
                unsigned format = 0;
                // A line counts only if all six fields are read: the text, four edges and the
                // format. The text runs to the next quote, so line breaks inside it are kept; an
                // empty text or one above 63 characters does not match. Calls with DT_CALCRECT
                // only measure and are dropped.
                if (std::sscanf(line.c_str(), "DrawTextW \"%63[^\"]\" %d,%d,%d,%d format %u", text,
                        &d.rect.left, &d.rect.top, &d.rect.right, &d.rect.bottom, &format)
                        == 6
                    && !(format & DT_CALCRECT)) {
                    d.text = text;
                    d.format = format;
                    drawn.push_back(d);
                }
            }
            return drawn;
        };
        const RECT box { 0, 0, 240 * k, 66 * k };

        const std::vector<Drawn> plain = draw(*view->summary(u"bottom1"), box);
        // Stops the test here if the count differs, since the entries are indexed below.
        ASSERT_EQ(plain.size(), 2U);
        EXPECT_EQ(plain[0].text, "2");
        EXPECT_EQ(plain[0].rect.right, (240 - CRouteSummaryButton::kNumberRightGap) * k);
        EXPECT_EQ(plain[1].text, "Work");
        EXPECT_EQ(plain[1].rect.left, CRouteSummaryButton::kTextIndent * k);
        for (const Drawn& d : plain)
            EXPECT_EQ(d.format, UINT(DT_NOPREFIX | DT_SINGLELINE));

        const std::vector<Drawn> detailed = draw(*view->summary(u"center"), box);
        ASSERT_EQ(detailed.size(), 3U);
        // The number's bottom on the middle, the address word-wrapped past the
        // number, the leg right-aligned in the bottom-right corner, clear of
        // the edge.
        EXPECT_EQ(detailed[0].text, "1");
        // Half of the box height of 66 is 33, scaled by k.
        EXPECT_EQ(detailed[0].rect.bottom, 33 * k);
        EXPECT_LT(detailed[0].rect.top, 33 * k);
        EXPECT_EQ(detailed[1].text, "Home\r\n74101 Mühlenau");
        EXPECT_EQ(detailed[1].rect.left, CRouteSummaryButton::kTextIndent * k);
        EXPECT_EQ(detailed[1].format, UINT(DT_NOPREFIX | DT_WORDBREAK));
        // From the leg set above: 1500 metres are 1.5km, and 600 seconds are 10 minutes.
        EXPECT_EQ(detailed[2].text, "1.5km\r\n00h 10'");
        EXPECT_EQ(detailed[2].rect.right, (240 - CRouteSummaryButton::kLegRightGap) * k);
        EXPECT_EQ(detailed[2].rect.bottom, 66 * k);
        // The left edge lies right of the middle of the 240 wide box, so the leg's rectangle takes
        // less than half the width.
        EXPECT_GT(detailed[2].rect.left, 120 * k);
        EXPECT_EQ(detailed[2].format, UINT(DT_RIGHT | DT_WORDBREAK | DT_NOPREFIX));
        EXPECT_EQ(views.close(), 0);
    }
}

// Checks the header text first as a plain function of totals and words, then on the screen.
TEST(RouteManagerView, HeaderTotals)
{
    std::u16string distance;
    formatDistanceShort(distance, 12000);
    const std::u16string timed = u" Route: " + distance + u" Time";
    // A missing time is enough for "not calculated", even with a distance. Below a day the text
    // has hours and minutes: 3 h 5 min 59 s drops the seconds, but 34 s reads 1 min. From a day on
    // it has days and hours, rounded to the nearest hour with 30 minutes going up. The rounding
    // carries into the days: 1 day 23 h 45 min becomes 2 d 00 h.
    const struct {
        const char* name;
        std::int32_t metres;
        std::int32_t seconds;
        std::u16string text;
    } cases[] = {
        { "no legs", -1, -1, u" Route: not calculated" },
        { "no time", 12000, -1, u" Route: not calculated" },
        { "below a day", 12000, 3 * 3600 + 5 * 60 + 59, timed + u" 03 h 05 min" },
        { "under a minute reads one", 12000, 34, timed + u" 00 h 01 min" },
        { "a day and 2 h 40 rounds up", 12000, 86400 + 2 * 3600 + 40 * 60, timed + u" 1 d 03 h" },
        { "a day and 2 h 20 rounds down", 12000, 86400 + 2 * 3600 + 20 * 60, timed + u" 1 d 02 h" },
        { "half an hour rounds up", 12000, 86400 + 2 * 3600 + 30 * 60, timed + u" 1 d 03 h" },
        { "23 h 45 rounds to the day", 12000, 86400 + 23 * 3600 + 45 * 60, timed + u" 2 d 00 h" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            CRouteManagerView::headerText(c.metres, c.seconds, u"Route", u"Time", u"not calculated"), c.text);
    }

    // On the screen with the language's texts: a route without legs.
    RouteManagerViews views;
    OPEN_ROUTE_MANAGER(views, view);
    // No setLeg follows, so the route has no totals and the header falls back to the text for a
    // missing calculation.
    views.route()->appendTarget(streetPoint(u"Hauptstraße", u"1"));
    views.reactivate(*view);
    EXPECT_EQ(view->headerLabel().text(),
        u" " + loadLanguageString(IDS_ROUTE) + u": " + loadLanguageString(IDS_CALC_NO_DETAILS));
    EXPECT_TRUE(view->headerLabel().frame());
    EXPECT_EQ(views.close(), 0);
}

// Follows the order of the route and the selection through moves and deletions, down to an empty
// list.
TEST(RouteManagerView, MovesAndDeletesAtTheEnds)
{
    RouteManagerViews views;
    OPEN_ROUTE_MANAGER(views, view);
    views.seedThree();
    views.reactivate(*view);
    // Gives the route order as the first letters of the streets: Hauptstraße, Bahnhofstraße and
    // Mühlenstraße, as seeded, read "HBM".
    const auto streets = [&views] {
        std::u16string text;
        for (int i = 0; i < views.route()->getCount(); ++i)
            text += views.route()->getTarget(i)->getStreetName().substr(0, 1);
        return text;
    };

    // Up at the first point and down at the last change nothing.
    ASSERT_TRUE(views.tapButton(u"moveup"));
    views.driver().runUntilIdle();
    EXPECT_EQ(streets(), u"HBM");
    EXPECT_EQ(view->selected(), 0);
    RouteManagerViews::select(*view, 2);
    ASSERT_TRUE(views.tapButton(u"movedown"));
    views.driver().runUntilIdle();
    EXPECT_EQ(streets(), u"HBM");
    EXPECT_EQ(view->selected(), 2);

    // A move takes the selection with the point.
    ASSERT_TRUE(views.tapButton(u"moveup"));
    views.driver().runUntilIdle();
    EXPECT_EQ(streets(), u"HMB");
    EXPECT_EQ(view->selected(), 1);
    // The 3 is the house number, which travels with the point; its place in the route is now the
    // second.
    EXPECT_EQ(view->summary(u"center")->firstLine(), u"Mühlenau, Mühlenstraße 3");
    EXPECT_EQ(::GetFocus(), view->findButton(u"moveup")->m_hWnd);

    // Deleting the last point selects the one before it.
    RouteManagerViews::select(*view, 2);
    ASSERT_TRUE(views.tapButton(u"deletetarget"));
    views.driver().runUntilIdle();
    EXPECT_EQ(streets(), u"HM");
    EXPECT_EQ(view->selected(), 1);

    // Deleting the only point leaves selection 0 and the buttons disabled.
    views.route()->removeTargetAt(0);
    // The removal went past the screen, whose selection was still 1 with a single point left.
    // Showing it again brings the two together before the button is used.
    views.reactivate(*view);
    ASSERT_EQ(views.route()->getCount(), 1);
    ASSERT_TRUE(views.tapButton(u"deletetarget"));
    views.driver().runUntilIdle();
    EXPECT_EQ(views.route()->getCount(), 0);
    EXPECT_EQ(view->selected(), 0);
    // Adding a point is the one command left. Loading stays off too, as there are no route files.
    EXPECT_EQ(views.enabledButtons(*view), u"newtarget");
    EXPECT_FALSE(views.enabled(*view, u"center"));
    EXPECT_EQ(view->summary(u"center")->numberText(), u"");
    EXPECT_EQ(views.close(), 0);
}

// Walks through the commands in one program run, returning to the route manager after each. The
// later steps rely on the state left by the earlier ones.
TEST(RouteManagerView, CommandsHandOverToOtherScreens)
{
    RouteManagerViews views;
    OPEN_ROUTE_MANAGER(views, view);
    views.seedThree();
    views.reactivate(*view);

    // Guidance from the third point: the first two count as passed.
    RouteManagerViews::select(*view, 2);
    // Stepping to index 2 has already marked the first two points as reached. This opens them
    // again, so the progress checked below must come from startnavi itself.
    views.route()->setReachedBefore(0);
    ASSERT_TRUE(views.tapButton(u"startnavi"));
    views.driver().runUntilIdle();
    EXPECT_EQ(routeShownRole(views), ViewRole::RouteOptions);
    // Both startnavi and calcroute open the route options; m_optionsContext tells them apart, with
    // 1 here and 3 for calcroute below.
    EXPECT_EQ(views.doc()->m_optionsContext, 1);
    EXPECT_EQ(views.route()->getFirstUnreachedIndex(), 2);
    EXPECT_TRUE(views.route()->getTarget(1)->isReached());

    ASSERT_TRUE(views.frame()->switchToRouteManagerView(true));
    views.driver().runUntilIdle();
    // The frame shows the same view object again, so `view` stays usable for the rest of the test.
    ASSERT_EQ(views.activeView<CRouteManagerView>(), view);
    ASSERT_TRUE(views.tapButton(u"calcroute"));
    views.driver().runUntilIdle();
    EXPECT_EQ(routeShownRole(views), ViewRole::RouteOptions);
    EXPECT_EQ(views.doc()->m_optionsContext, 3);

    ASSERT_TRUE(views.frame()->switchToRouteManagerView(true));
    views.driver().runUntilIdle();
    // Kept to show that newtarget puts a different object in place, one without a city, rather
    // than reusing the current target.
    const zeb::IntfPtr<ITarget> before = views.doc()->getCurrentTarget();
    ASSERT_TRUE(views.tapButton(u"newtarget"));
    views.driver().runUntilIdle();
    EXPECT_EQ(routeShownRole(views), ViewRole::Target);
    EXPECT_EQ(views.doc()->m_targetPurpose, 1);
    ASSERT_TRUE(views.doc()->getCurrentTarget());
    EXPECT_NE(views.doc()->getCurrentTarget().get(), before.get());
    EXPECT_FALSE(views.doc()->getCurrentTarget()->hasCity());

    ASSERT_TRUE(views.frame()->switchToRouteManagerView(true));
    views.driver().runUntilIdle();
    // Drops the calls recorded so far, so showWholeRoute can only come from this tap.
    views.mapControl.calls.clear();
    ASSERT_TRUE(views.tapButton(u"showmap"));
    views.driver().runUntilIdle();
    EXPECT_EQ(routeShownRole(views), ViewRole::Map);
    // The map gets the document's own route object, not a copy.
    EXPECT_EQ(views.mapControl.routeList.get(), views.route().get());
    EXPECT_EQ(views.mapControl.navigationMode, 0);
    EXPECT_NE(std::find(views.mapControl.calls.begin(), views.mapControl.calls.end(), "showWholeRoute"),
        views.mapControl.calls.end());

    // Back goes to the map while a guidance runs.
    ASSERT_TRUE(views.frame()->switchToMainMenu());
    // The main menu was shown in between, so the map was not the screen just before this one. Back
    // reaching it is due to the running guidance.
    ASSERT_TRUE(views.frame()->switchToRouteManagerView(true));
    views.driver().runUntilIdle();
    // Set only once the screen is showing, so the state has to be looked up when Back is pressed.
    views.routing.navigating = true;
    ASSERT_TRUE(views.pressKey(u"Back"));
    views.driver().runUntilIdle();
    EXPECT_EQ(routeShownRole(views), ViewRole::Map);
    EXPECT_EQ(views.close(), 0);
}

} // namespace
