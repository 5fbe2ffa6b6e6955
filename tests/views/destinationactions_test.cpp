// The destination actions, through the address view's buttons and, for the
// differences of the point-of-interest views, through the helper itself.
#include "adressviews.h"

#include "controls/targetpopup.h"
#include "navlib/iroutemanager.h"
#include "views/destinationactions.h"

#include <gtest/gtest.h>

namespace {

// The route's points by street id, with their reached marks.
std::vector<std::pair<std::uint32_t, bool>> routePoints(IRouteManager& route)
{
    // Order counts as well as content, so comparing two of these lists checks where a point was
    // inserted and which marks changed. An entry without a target becomes kNoId and not reached
    // instead of being dropped, which keeps the positions.
    std::vector<std::pair<std::uint32_t, bool>> out;
    for (std::int32_t i = 0; i < route.getCount(); ++i) {
        zeb::IntfPtr<ITarget> t = route.getTarget(i);
        out.emplace_back(t ? t->getStreetId() : kNoId, t && t->isReached());
    }
    return out;
}

// Fills in country, city, street and house number, enough for the address view's own buttons to
// act on the target.
void completeTarget(FakeTarget& t)
{
    // The recent targets keep only targets with a country.
    t.setCountry(1);
    t.setCity(kCity, u"62701");
    t.setStreet(kMainSt1, u"");
    t.setHouseNumber(u"12", kNoId);
}

TEST(DestinationActions, StartNavigationByTargetPurpose)
{
    using Points = std::vector<std::pair<std::uint32_t, bool>>;
    // One row holds the route before the tap and everything expected after it: screen, route,
    // recent targets, routing calls and options context.
    struct Case {
        const char* name;
        std::int32_t purpose;
        Points before; // the route before: street ids and reached marks
        std::int32_t status; // of the route calculation
        ViewRole shown; // the screen shown afterwards
        Points after;
        std::size_t recentAdded;
        std::vector<std::string> routing; // calculation calls, stopGuidance
        std::int32_t optionsContext;
    };
    // The points a and b are on the route beforehand; t is the street of the current target, so
    // its place in the result shows where the tap inserted it.
    constexpr std::uint32_t a = kMillRd, b = kMainSt2, t = kMainSt1;
    // With a reached and b open, purpose 1 puts t behind b and marks b as reached, so t is the
    // next open point. Purpose 3 puts t between a and b and leaves b open, so t comes first and b
    // after it. Without an open point, purpose 1 puts t at the front and clears the other marks.
    const Case cases[] = {
        { "0: the route options", 0, { { a, true }, { b, false } }, 8, ViewRole::RouteOptions,
            { { a, true }, { b, false } }, 0, {}, 0 },
        { "1: behind the first open point", 1, { { a, true }, { b, false } }, 8, ViewRole::RouteManager,
            { { a, true }, { b, true }, { t, false } }, 1, {}, 5 },
        { "1: no open point: first, all open again", 1, { { a, true }, { b, true } }, 8,
            ViewRole::RouteManager, { { t, false }, { a, false }, { b, false } }, 1, {}, 5 },
        { "2: the home page", 2, { { a, false } }, 8, ViewRole::Preferences, { { a, false } }, 0, {}, 5 },
        { "3: in front of the first open point, guidance", 3, { { a, true }, { b, false } }, 8, ViewRole::Map,
            { { a, true }, { t, false }, { b, false } }, 1, { "calculateRouteList", "startNavigation" }, 1 },
        { "3: a failed calculation stops guidance, the point stays", 3, { { a, false } }, 17,
            ViewRole::Address, { { t, false }, { a, false } }, 1, { "calculateRouteList", "stopGuidance" },
            1 },
        { "9: nothing", 9, { { a, false } }, 8, ViewRole::Address, { { a, false } }, 0, {}, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressViews views;
        START_TOWN(views, false);
        completeTarget(*views.current());
        const zeb::IntfPtr<IRouteManager> route = views.doc()->getRouteManager();
        ASSERT_TRUE(route);
        for (const auto& point : c.before) {
            const std::uint32_t street = point.first;
            route->appendTarget(views.point([street](FakeTarget& p) {
                p.setCity(kCity, u"62701");
                p.setStreet(street, u"");
            }));
        }
        for (std::size_t i = 0; i < c.before.size(); ++i)
            route->getTarget(static_cast<std::int32_t>(i))->setReached(c.before[i].second);
        views.view()->onControlsEnabled();
        // Set after the captions, which store an unknown purpose back as 0.
        views.doc()->m_targetPurpose = c.purpose;
        // A marker that differs from the 0 and 1 the actions write. Rows that expect 5 say that
        // the context was not touched.
        views.doc()->m_optionsContext = 5;
        views.routing.calculationStatus = c.status;
        // Forgets the calls made while the program started and the route was built.
        views.routing.calls.clear();
        views.gps.fix = true;
        const std::size_t recent = views.recentCount();
        if (c.status != 8)
            views.answerMsgBox(IDOK);

        ASSERT_TRUE(views.tapButton(u"startnavi"));
        views.driver().runUntilIdle();
        EXPECT_TRUE(views.shown(c.shown));
        EXPECT_EQ(routePoints(*route), c.after);
        EXPECT_EQ(views.recentCount(), recent + c.recentAdded);
        // Keeps only the three calls the table speaks of, in their order; other routing calls may
        // happen without failing the case.
        std::vector<std::string> routing;
        for (const std::string& call : views.routing.calls)
            if (call == "calculateRouteList" || call == "startNavigation" || call == "stopGuidance")
                routing.push_back(call);
        EXPECT_EQ(routing, c.routing);
        EXPECT_EQ(views.doc()->m_optionsContext, c.optionsContext);
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(DestinationActions, ShowInMapAndSave)
{
    AddressViews views;
    START_TOWN(views, false);
    completeTarget(*views.current());
    views.view()->onControlsEnabled();

    bool asked = false;
    // Registered before the tap, because the dialog is modal and the tap doesn't get past it until
    // the handler ends it.
    views.driver().onModal(RUNTIME_CLASS(CRouteNameDialog), { [&] {
        asked = true;
        views.driver().endModal(IDCANCEL);
    } });
    ASSERT_TRUE(views.tapButton(u"save"));
    views.driver().runUntilIdle();
    EXPECT_TRUE(asked);

    const int waitCursors = testsupport::UiDriver::waitCursorCount();
    ASSERT_TRUE(views.tapButton(u"showinmap"));
    views.driver().runUntilIdle();
    EXPECT_TRUE(views.shown(ViewRole::Map));
    EXPECT_EQ(views.doc()->m_mapPurpose, 1);
    EXPECT_EQ(views.mapControl.shownKind, 6);
    // The map gets the current target object itself, and below it the document's own route
    // manager.
    EXPECT_EQ(views.mapControl.shownTarget.get(), views.current());
    EXPECT_EQ(views.mapControl.routeList.get(), views.doc()->getRouteManager().get());
    EXPECT_EQ(testsupport::UiDriver::waitCursorCount(), waitCursors);
    EXPECT_EQ(views.close(), 0);
}

// What the point-of-interest views pass: no completeness test or one of
// their own, map purpose 0, the recent target before the route options, a
// step before starting and their own purpose 4.
TEST(DestinationActions, OptionsCarryTheDifferencesOfOtherScreens)
{
    AddressViews views;
    START_TOWN(views, false);
    // Street and house number stay empty on purpose: without a completeness test in the options,
    // the actions must accept this target too.
    views.current()->setCountry(1);
    views.current()->setCity(kCity, u"62701");
    CAdressView& view = *views.view();
    const zeb::IntfPtr<ITarget> target = views.doc()->getCurrentTarget();

    // Records the callbacks in the order they run.
    std::vector<std::string> steps;
    DestinationOptions options;
    options.showMapWaitCursor = false;
    options.showMapPurpose = 0;
    options.recentTargetBeforeOptions = true;
    options.beforeStart = [&] { steps.push_back("before"); };
    options.purposeFour = [&] { steps.push_back("four"); };
    DestinationActions actions(view, options);

    const std::size_t recent = views.recentCount();
    views.doc()->m_targetPurpose = 0;
    actions.startNavigation(target);
    views.driver().runUntilIdle();
    EXPECT_TRUE(views.shown(ViewRole::RouteOptions));
    // The table above expects no recent target for purpose 0; the one added here comes from
    // recentTargetBeforeOptions.
    EXPECT_EQ(views.recentCount(), recent + 1);

    views.doc()->m_targetPurpose = 4;
    actions.startNavigation(target);
    // The first "before" belongs to the start with purpose 0, the second to this one, where it
    // runs ahead of the handler for purpose 4.
    EXPECT_EQ(steps, (std::vector<std::string> { "before", "before", "four" }));

    // Any value but 0, so that the 0 checked below must have been written by the action.
    views.doc()->m_mapPurpose = 7;
    actions.showInMap(target);
    views.driver().runUntilIdle();
    EXPECT_TRUE(views.shown(ViewRole::Map));
    EXPECT_EQ(views.doc()->m_mapPurpose, 0);

    // A completeness test that says no stops every action at the message.
    options.complete = [] { return false; };
    DestinationActions refusing(view, options);
    // The map is showing at this point. Returning to the address view lets the last check tell
    // that the refused actions switched no screen.
    views.frame()->switchToAdressView(true);
    views.driver().runUntilIdle();
    // The purpose is still 4, so a start that got past the completeness test would record steps
    // again. The list staying empty shows that the refusal comes before beforeStart.
    steps.clear();
    for (int i = 0; i < 3; ++i) {
        // Emptied on each pass, so that every action has to show the message itself and can't pass
        // on the text left by the one before.
        views.lastBoxText.clear();
        views.answerMsgBox(IDOK);
        if (i == 0)
            refusing.startNavigation(target);
        else if (i == 1)
            refusing.showInMap(target);
        else
            refusing.save(target);
        views.driver().runUntilIdle();
        EXPECT_EQ(views.lastBoxText, views.string(IDS_TARGET_INCOMPLETE)) << i;
    }
    EXPECT_TRUE(steps.empty());
    EXPECT_NE(views.view(), nullptr);
    EXPECT_EQ(views.close(), 0);
}

} // namespace
