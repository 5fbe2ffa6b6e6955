/*
 * Drives RoutingImpl through its public calls and checks what reaches the fakes around it: status
 * codes, reached marks, spoken sentences, server calls and the replay state. A typical test adds
 * targets, gives the server a route point, scripts routeResult and then starts navigation or a
 * simulation. Status 8 stands for a found route, 3 for a failed calculation and 1 for a start
 * refused before any calculation. Ending a leg or repeating advices goes on in short threads, so
 * tests call joinShortThreads before they look at those effects.
 */
#include "tests/navlib/routingfixture.h"

#include "foundation/profile.h"
#include "platform/kernel/lasterror.h"
#include "positioning/gpsprotocol.h"
#include "positioning/nmeasimwriter.h"
#include "testsupport/mapdata/fakeroadarea.h"
#include "testsupport/navlib/fakeprogresscallback.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/positioning/nmearun.h"
#include "testsupport/positioning/nmeawriter.h"
#include "testsupport/routecalc/routefixture.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(RoutingImpl, RouteTypeTable)
{
    RoutingFixture f;
    int signals = 0;
    struct Counter : SignalReceiver {
        int* n;
        void on() { ++*n; }
    } counter;
    counter.n = &signals;
    f.routing->settingsChanged.connect(&counter, &Counter::on);
    struct Case {
        std::int32_t type;
        std::int32_t kind;
        float weight;
        int signals;
    };
    // The last column is a running total, not a count per case: setting type 2 on a fresh object
    // signals nothing, and the four changes after it add one each. Types 5 and 7 share kind 9, and
    // types 2 and 3 share kind 1 and differ in the weight, so the type cannot be told from the
    // kind.
    const Case cases[]
        = { { 2, 1, 0.1F, 0 }, { 3, 1, 0.8F, 1 }, { 5, 9, 0.1F, 2 }, { 7, 9, 0.1F, 3 }, { 6, 12, 0.1F, 4 } };
    for (const Case& c : cases) {
        f.routing->setRouteType(c.type);
        const RouteOptions options = f.routing->routeOptions();
        EXPECT_EQ(f.routing->getRouteType(), c.type);
        EXPECT_EQ(options.vehicleKind, c.kind) << c.type;
        EXPECT_FLOAT_EQ(options.mixedWeight, c.weight) << c.type;
        EXPECT_EQ(signals, c.signals) << c.type;
    }
    // The counter is declared after the fixture and so is destroyed before it; it must be off the
    // signal by then.
    f.routing->settingsChanged.disconnect(&counter);
}

TEST(RoutingImpl, OptionsFactorsAndSpeedProfile)
{
    RoutingFixture f;
    const RouteOptions options = f.routing->routeOptions();
    EXPECT_EQ(options.routeMode, 2);
    EXPECT_EQ(options.speedOverrides[6], 35);
    EXPECT_EQ(options.speedOverrides[7], 25);
    EXPECT_EQ(options.speedOverrides[12], 30);
    EXPECT_EQ(f.routing->getRouteFactor(19), 0.0F);
    f.routing->setRouteFactor(19, 3.0F);
    f.routing->setRouteFactor(18, 2.5F);
    EXPECT_EQ(f.routing->getRouteFactor(18), 2.5F);

    SpeedProfileRecord profile;
    for (int i = 0; i < 16; ++i)
        profile.speeds[i] = i + 1;
    f.routing->setSpeedProfile(profile);
    const RouteOptions set = f.routing->routeOptions();
    // The profile is stored rotated by eight places: speeds[i] lands in speedOverrides[(i + 8) %
    // 16]. So speeds[0] = 1 goes to index 8, speeds[7] = 8 to 15, speeds[8] = 9 to 0 and
    // speeds[15] = 16 to 7, where the fresh object had 25.
    EXPECT_EQ(set.speedOverrides[8], 1);
    EXPECT_EQ(set.speedOverrides[15], 8);
    EXPECT_EQ(set.speedOverrides[0], 9);
    EXPECT_EQ(set.speedOverrides[7], 16);
    SpeedProfileRecord back;
    f.routing->getSpeedProfile(back);
    // Reading back undoes the rotation, so the caller sees its own order again.
    EXPECT_EQ(back.speeds[15], 16);
}

TEST(RoutingImpl, FactorsAndTypeGoThroughTheIni)
{
    // No fixture here, since the ini has to hold its values before the first RoutingImpl is built.
    testsupport::TempDeviceRoot root;
    const std::u16string ini = u"\\Windows\\NavLib.ini";
    ASSERT_TRUE(root.makeDir(u"\\Windows"));
    // 18 values: all or nothing.
    ASSERT_NE(
        ProfileWriteString(u"routing", u"factors", u"x|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2", ini.c_str()), 0);
    {
        // The scope destroys the first object before the second is built, so the second can take
        // its values from nowhere but the ini.
        RoutingImpl routing(ini);
        // The leading x is not a number, and that one bad entry makes the whole list count as
        // absent. Factor 0 then reads as the default 1.
        EXPECT_FALSE(routing.hasRouteFactors());
        EXPECT_EQ(routing.getRouteFactor(0), 1.0F);
        routing.setRouteType(3);
        routing.setRouteFactor(4, 0.5F);
    }
    RoutingImpl again(ini);
    EXPECT_EQ(again.getRouteType(), 3);
    EXPECT_TRUE(again.hasRouteFactors());
    EXPECT_EQ(again.getRouteFactor(4), 0.5F);
}

// Three ways to be refused with 1 before the server is asked for a route: no GPS fix, a target
// without a route point, and a next target without a position.
TEST(RoutingImpl, StartNavigationRefusals)
{
    RoutingFixture f;
    zeb::IntfPtr<ITarget> failing;
    f.coordinateTarget();
    f.gps.fix = false;
    EXPECT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 1);
    f.gps.fix = true;
    // The target gives no route point: nothing is calculated.
    EXPECT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 1);
    EXPECT_FALSE(f.server.fake->called("calculateRoute"));
    FakeTarget& empty = f.list.add();
    (void)empty;
    // With the first target marked as reached, the start goes for the second one, which has no
    // position. The route point given next therefore does not help it.
    f.list.reached[0] = true;
    f.givePoint();
    EXPECT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 1);
    EXPECT_FALSE(f.server.fake->called("calculateRoute"));
}

// A failed start returns the server's status and names the target it could not reach. A successful
// one leaves that pointer empty and stores the route in the target.
TEST(RoutingImpl, StartNavigationFindsRouteOrBlamesDestination)
{
    RoutingFixture f;
    FakeTarget& target = f.coordinateTarget();
    f.givePoint();
    FakeProgressCallback progress;
    zeb::IntfPtr<ITarget> failing;
    f.server.fake->routeResult = RouteCalcResult(3);
    EXPECT_EQ(f.routing->startNavigation(f.routeList(), failing, &progress), 3);
    EXPECT_EQ(failing.get(), static_cast<ITarget*>(&target));
    EXPECT_FALSE(f.routing->isNavigating());
    f.server.fake->routeResult = RouteCalcResult(8);
    // A fresh pointer, as the first one still holds the target blamed by the failed start.
    zeb::IntfPtr<ITarget> none;
    EXPECT_EQ(f.routing->startNavigation(f.routeList(), none, &progress), 8);
    EXPECT_TRUE(f.routing->isNavigating());
    EXPECT_FALSE(none);
    EXPECT_EQ(progress.partCount, 1);
    // Begins with status 0, so the 8 expected below can only have come from the target.
    RouteCalcResult kept(0);
    target.getRoute(kept);
    EXPECT_EQ(kept.status(), 8);
}

TEST(RoutingImpl, TwoLegListWhoseSecondLegFails)
{
    RoutingFixture f;
    f.coordinateTarget();
    f.coordinateTarget();
    FakeTarget& last = f.coordinateTarget();
    f.givePoint();
    f.server.fake->legResult = RouteCalcResult(3);
    zeb::IntfPtr<ITarget> failing;
    // The status scripted for the legs comes back as the result, and the blame falls on the last
    // of the three targets, where the second leg between them ends.
    EXPECT_EQ(f.routing->calculateRouteList(f.routeList(), failing, nullptr), 3);
    EXPECT_EQ(failing.get(), static_cast<ITarget*>(&last));
}

TEST(RoutingImpl, NameMarkersAndTargetDescription)
{
    // The text is cut at whichever marker comes first, slash or tilde: the first name ends at its
    // slash although a tilde follows, the second at its tilde although a slash follows. A name
    // without a marker is unchanged.
    const std::pair<std::u16string, std::u16string> cases[] = {
        { u"Main St/Umain~x", u"Main St" },
        { u"Main~St/U", u"Main" },
        { u"Plain", u"Plain" },
    };
    for (const auto& [text, cut] : cases) {
        std::u16string t = text;
        RoutingImpl::cutNameMarkers(t);
        EXPECT_EQ(t, cut);
    }
    FakeTarget target;
    target.cityName = u"Bayreuth";
    target.cityText = u"95444";
    target.cityId = 1;
    target.streetName = u"Maxstr.";
    target.streetId = 2;
    target.houseNumberText = u"12";
    EXPECT_EQ(formatTargetDescription(target), u"Bayreuth (95444)\nMaxstr. 12");
}

TEST(RoutingImpl, NewAdviceSpeaksUpToTheAtSign)
{
    struct Case {
        std::u16string sentence;
        std::u16string said; // empty: nothing said
        bool legEnds;
    };
    // The at sign ends the leg, and what stands before it is still spoken, with its trailing
    // space: "[A] @ [B]" says "[A] ". With the sign in front nothing is left to say, yet the leg
    // ends all the same.
    const Case cases[] = {
        { u"[A] [B]", u"[A] [B]", false },
        { u"[A] @ [B]", u"[A] ", true },
        { u"@[A]", u"", true },
    };
    for (const Case& c : cases) {
        RoutingFixture f;
        // Two targets make the first leg an intermediate one, so its mark stays set after the
        // arrival. With a single target the arrival would clear the marks, and the check of
        // marks()[0] would fail.
        f.coordinateTarget();
        f.coordinateTarget();
        f.givePoint();
        f.server.fake->routeResult = RouteCalcResult(8);
        zeb::IntfPtr<ITarget> failing;
        ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);
        f.routing->OnNewAdvice(sentences({ c.sentence }).get());
        // The end of a leg is carried out on short threads; without this wait the mark, the
        // navigation state and the server call could be read too early.
        f.routing->joinShortThreads();
        EXPECT_EQ(f.player.said.empty() ? std::u16string() : f.player.said.back(), c.said) << int(&c - cases);
        EXPECT_EQ(f.list.marks()[0], c.legEnds) << int(&c - cases);
        EXPECT_EQ(f.routing->isNavigating(), !c.legEnds) << int(&c - cases);
        EXPECT_EQ(f.server.fake->called("stopNavigation"), c.legEnds);
        if (!c.legEnds) {
            EXPECT_EQ(f.routing->lastSentence(), c.said);
        }
    }
}

TEST(RoutingImpl, LastLegReachedSignalsAndClearsMarks)
{
    RoutingFixture f;
    f.coordinateTarget();
    f.givePoint();
    f.server.fake->routeResult = RouteCalcResult(8);
    zeb::IntfPtr<ITarget> failing;
    ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);
    struct Ends : SignalReceiver {
        // Atomic, because the signals may be emitted on one of routing's threads and not on the
        // test's.
        std::atomic<int> last { 0 }, between { 0 };
        void onLast() { ++last; }
        void onBetween() { ++between; }
    } ends;
    f.routing->destinationReached.connect(&ends, &Ends::onLast);
    f.routing->intermediateDestinationReached.connect(&ends, &Ends::onBetween);
    f.routing->OnNewAdvice(sentences({ u"[Arrive]@" }).get());
    f.routing->joinShortThreads();
    EXPECT_EQ(ends.last.load(), 1);
    EXPECT_EQ(ends.between.load(), 0);
    // The arrival at the last target resets the whole list, so the mark reads false here, whereas
    // the end of an intermediate leg leaves it true.
    EXPECT_EQ(f.list.marks(), std::vector<bool> { false });
    f.routing->destinationReached.disconnect(&ends);
    f.routing->intermediateDestinationReached.disconnect(&ends);
}

TEST(RoutingImpl, RequestAdvices)
{
    RoutingFixture f;
    f.server.fake->advices = sentences({ u"[Left] @ [Next]" });
    f.routing->requestAdvices(); // not navigating
    f.routing->joinShortThreads();
    EXPECT_FALSE(f.server.fake->called("RequestAdvices"));

    f.coordinateTarget();
    f.givePoint();
    f.server.fake->routeResult = RouteCalcResult(8);
    zeb::IntfPtr<ITarget> failing;
    ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);
    // Something already queued, to show that a repeat discards it.
    f.player.say(u"[Old]");
    f.routing->requestAdvices();
    f.routing->joinShortThreads();
    // The repeat replaces the queue and stops before the at sign.
    EXPECT_EQ(f.player.queue, std::vector<std::u16string> { u"[Left] " });
    // An advice that comes by itself is appended to the queue, unlike the requested repeat above,
    // which replaced it.
    f.routing->OnNewAdvice(sentences({ u"[Right]" }).get());
    EXPECT_EQ(f.player.queue, (std::vector<std::u16string> { u"[Left] ", u"[Right]" }));
}

TEST(RoutingImpl, FailedSimulationStopsTheReplay)
{
    RoutingFixture f;
    // Both targets need a stored route, because the simulated drive is written from the routes
    // kept in the list.
    f.coordinateTarget().setRoute(RouteCalcResult(8));
    f.coordinateTarget().setRoute(RouteCalcResult(8));
    f.list.total = 100;
    f.givePoint();
    f.server.fake->routeResult = RouteCalcResult(3);
    std::u16string written;
    // Stands in for the real writer, so no file is produced; returning 0 reports success. The file
    // name is kept to check where the simulation would have been written.
    f.routing->setSimulationWriter([&](const std::u16string& file, std::vector<RouteCursorPtr>) {
        written = file;
        return 0;
    });
    EXPECT_FALSE(f.routing->startSimulation(f.routeList(), 1000, nullptr));
    EXPECT_NE(written.find(u"SimTemp.gps"), std::u16string::npos);
    EXPECT_FALSE(f.gps.replaying);
    EXPECT_FALSE(f.routing->isSimulating());

    f.server.fake->routeResult = RouteCalcResult(8);
    // Lets threads left over from the refused attempt finish, so that none of them can disturb the
    // second one.
    f.routing->joinShortThreads();
    EXPECT_TRUE(f.routing->startSimulation(f.routeList(), 1000, nullptr));
    EXPECT_TRUE(f.gps.replaying);
    EXPECT_FLOAT_EQ(f.gps.replaySpeed, 2.0F);
    EXPECT_TRUE(f.routing->isSimulating());
    // The simulated drive starts at the first target, which therefore counts as reached, and
    // guidance leads to the second.
    EXPECT_EQ(f.list.marks(), (std::vector<bool> { true, false }));
}

// A refused drive says why: no route, a GPS file the card cannot take, or
// a replay that gives no position.
TEST(RoutingImpl, ARefusedSimulationTellsItsCause)
{
    using Refusal = IRouting::SimulationRefusal;
    struct Case {
        const char* what;
        DWORD writeError; // 0: written
        bool fixArrives;
        std::int32_t routeStatus;
        Refusal refusal;
    };
    // The stages run in the order file, position, route, and the first to fail gives the cause.
    // The second case shows it: its route status is 3 as well, but with no position from the
    // replay the answer is NoPosition and not NoRoute.
    const Case cases[] = {
        { "a full card", ERROR_DISK_FULL, true, 8, Refusal::FileNotWritten },
        { "no position from the replay", 0, false, 3, Refusal::NoPosition },
        { "no route from the position", 0, true, 3, Refusal::NoRoute },
        { "started", 0, true, 8, Refusal::None },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoutingFixture f;
        f.coordinateTarget().setRoute(RouteCalcResult(8));
        f.coordinateTarget().setRoute(RouteCalcResult(8));
        f.list.total = 100;
        f.givePoint();
        f.gps.fixArrives = c.fixArrives;
        f.server.fake->routeResult = RouteCalcResult(c.routeStatus);
        f.routing->setSimulationWriter([&](const std::u16string&, std::vector<RouteCursorPtr>) {
            if (c.writeError == 0)
                return 0;
            // The error code is left as the thread's last error, as a failed Windows file call
            // would leave it, and the nonzero return reports the failure.
            SetLastError(c.writeError);
            return 1;
        });
        EXPECT_EQ(f.routing->startSimulation(f.routeList(), 1000, nullptr), c.refusal == Refusal::None);
        EXPECT_EQ(f.routing->simulationRefusal(), c.refusal);
        f.routing->stopSimulation();
        // Only the started case is still navigating here; its guidance has to be stopped before
        // the fixture of this round goes away.
        if (f.routing->isNavigating())
            f.routing->stopGuidance();
        f.routing->joinShortThreads();
    }
    // A list without a route is refused as such.
    RoutingFixture f;
    // The list has a total distance but no targets, so there is no leg to write and the refusal is
    // NoRoute.
    f.list.total = 100;
    EXPECT_FALSE(f.routing->startSimulation(f.routeList(), 1000, nullptr));
    EXPECT_EQ(f.routing->simulationRefusal(), Refusal::NoRoute);
}

// A drive whose first advice is already the arrival (its route starts at
// the destination) ends its guidance while it starts: it is refused, and
// its replay does not go on without route or guidance.
TEST(RoutingImpl, SimulationThatArrivesWhileStartingIsRefused)
{
    RoutingFixture f;
    f.coordinateTarget().setRoute(RouteCalcResult(8));
    f.coordinateTarget().setRoute(RouteCalcResult(8));
    f.list.total = 100;
    f.givePoint();
    f.server.fake->routeResult = RouteCalcResult(8);
    f.routing->setSimulationWriter([](const std::u16string&, std::vector<RouteCursorPtr>) { return 0; });
    // The route server gives the advice due at the start from inside the
    // calculation.
    f.server.fake->onCalculateRoute = [&f] { f.routing->OnNewAdvice(sentences({ u"[Arrive]@" }).get()); };
    EXPECT_FALSE(f.routing->startSimulation(f.routeList(), 1000, nullptr));
    f.routing->joinShortThreads();
    EXPECT_FALSE(f.routing->isNavigating());
    EXPECT_FALSE(f.routing->isSimulating());
    EXPECT_FALSE(f.gps.replaying);

    // A drive whose first advice is an ordinary one goes on.
    f.server.fake->onCalculateRoute = [&f] { f.routing->OnNewAdvice(sentences({ u"[Left]" }).get()); };
    EXPECT_TRUE(f.routing->startSimulation(f.routeList(), 1000, nullptr));
    f.routing->joinShortThreads();
    EXPECT_TRUE(f.routing->isNavigating());
    EXPECT_TRUE(f.routing->isSimulating());
    EXPECT_TRUE(f.gps.replaying);
    // Cleared first, so that no further calculation can feed an advice into routing while it is
    // being stopped.
    f.server.fake->onCalculateRoute = nullptr;
    f.routing->stopGuidance();
    f.routing->joinShortThreads();
}

// Blocking walks the first record's cursor up to the second record's item.
// Records in the wrong order (or of another route) block nothing, but the
// first cursor still moves, as the walk leaves it.
TEST(RoutingImpl, BlockRouteSection)
{
    RoutingFixture f;
    // Builds a fresh route of five elements with links 10 to 14 and steps forward index times, so
    // index 3 stands on link 13.
    auto cursorAt = [](std::size_t index) {
        std::vector<testsupport::RouteFixtureElement> elements(5);
        for (std::size_t i = 0; i < elements.size(); ++i)
            elements[i].element.link = std::int32_t(10 + i);
        RouteCursorPtr cursor = testsupport::RouteFixture::create(elements);
        for (std::size_t i = 0; i < index; ++i)
            cursor->next();
        return cursor;
    };
    RouteDescriptionRecord later, earlier;
    later.cursor = cursorAt(3);
    earlier.cursor = cursorAt(0);
    f.routing->blockRouteSection(later, earlier);
    EXPECT_TRUE(f.routing->blockedElements().empty());
    // Starting on link 13, the walk never meets link 10 and runs off the end of the route. That
    // leaves the cursor invalid, with nothing blocked and no speed call sent.
    EXPECT_FALSE(later.cursor->isValid());
    EXPECT_TRUE(f.server.fake->speedCalls().empty());

    RouteDescriptionRecord first, second;
    first.cursor = cursorAt(0);
    second.cursor = cursorAt(3);
    f.routing->blockRouteSection(first, second);
    const std::vector<BlockedElement> blocked = f.routing->blockedElements();
    // Both ends are left out: from link 10 to link 13, only 11 and 12 are blocked. The cursor of
    // the first record comes to rest on 13.
    ASSERT_EQ(blocked.size(), 2U);
    // Blocked ids carry the link with the top bit set, while the speed calls further down use the
    // plain link numbers.
    EXPECT_EQ(blocked[0].id, 0x80000000u | 11);
    EXPECT_EQ(blocked[1].id, 0x80000000u | 12);
    EXPECT_EQ(blocked[1].a, -1);
    EXPECT_EQ(first.cursor->current()->link, 13);
    f.routing->unblockAll();
    EXPECT_TRUE(f.routing->blockedElements().empty());
    // The server sees one cap call when the section is blocked and one clear call from unblockAll,
    // with the same links, so no cap is left behind.
    const auto calls = f.server.fake->speedCalls();
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0].kind, "cap");
    EXPECT_EQ(calls[0].elements, (std::vector<std::int32_t> { 11, 12 }));
    EXPECT_EQ(calls[1].kind, "clear");
    EXPECT_EQ(calls[1].elements, (std::vector<std::int32_t> { 11, 12 }));
}

// The simulated drive end to end: the file written in the program folder
// replays, through the receiver's NMEA parser, into one fix per element end,
// from the first leg's start to the last leg's end in route order.
TEST(RoutingImpl, SimulationFileReplaysTheLegsInOrder)
{
    // The writer keeps its previous point in static state that outlives a single drive. It is
    // reset here and again at the end, so that neither an earlier nor a later test is affected.
    NmeaSimulationWriter::resetPreviousPointForTests();
    RoutingFixture f;
    ASSERT_TRUE(f.root.writeFile(u"\\spgps.ini", std::string(testsupport::shippedSpgpsIni())));
    // Leg 1 runs east over three elements, leg 2 north over two.
    const std::vector<FloatPoint> first { { 11.5F, 48.1F }, { 11.501F, 48.1F }, { 11.502F, 48.1F },
        { 11.503F, 48.1F } };
    const std::vector<FloatPoint> second { { 11.503F, 48.1F }, { 11.503F, 48.101F }, { 11.503F, 48.102F } };
    // Turns each pair of neighbouring points into an element, so n points give n - 1: three
    // elements for the first leg and two for the second.
    const auto leg = [](const std::vector<FloatPoint>& points) {
        std::vector<std::vector<FloatPoint>> elements;
        for (std::size_t i = 1; i < points.size(); ++i)
            elements.push_back({ points[i - 1], points[i] });
        return RouteCalcResult::ok(30, 200, testsupport::RouteFixture::fromPolylines(elements, 50.0), 8,
            RoutePointPtr(), RoutePointPtr());
    };
    f.coordinateTarget().setRoute(leg(first));
    f.coordinateTarget().setRoute(leg(second));
    f.list.total = 400;
    f.givePoint();
    f.server.fake->routeResult = RouteCalcResult(8);
    // No simulation writer is set in this test, so the real one runs and its file can be read back
    // from the folder of the ini.
    ASSERT_TRUE(f.routing->startSimulation(f.routeList(), 1000, nullptr));

    const std::string file = f.root.readFile(u"\\Windows\\SimTemp.gps").value_or("");
    GpsFixData parser;
    parser.loadProtocol(u"\\spgps.ini", u"NMEA");
    const testsupport::NmeaRun run = testsupport::runNmea(parser, file, 32);
    ASSERT_GE(run.fixes.size(), 5u) << file;
    // Every fix lies on the route, each no earlier along it than the one
    // before; every element end is passed, in route order.
    const auto along = [&](const GpsFix& fix) {
        if (std::fabs(fix.Latitude - 48.1F) < 1e-5 && fix.Longitude <= 11.503F + 1e-5)
            return double(fix.Longitude - 11.5F);
        if (std::fabs(fix.Longitude - 11.503F) < 1e-5)
            return 0.003 + double(fix.Latitude - 48.1F);
        return -1.0;
    };
    // The start of each leg is skipped: the first is no element end, and the second is the corner
    // that already closes the first leg. Three ends and two ends make five.
    std::vector<FloatPoint> ends(first.begin() + 1, first.end());
    ends.insert(ends.end(), second.begin() + 1, second.end());
    std::size_t passed = 0;
    double before = 0.0;
    for (std::size_t i = 0; i < run.fixes.size(); ++i) {
        const GpsFix& fix = run.fixes[i];
        SCOPED_TRACE(i);
        ASSERT_GE(along(fix), before - 1e-6) << fix.Longitude << ", " << fix.Latitude;
        before = along(fix);
        // The fixes are one second apart, and the first is at second 1 of the day; the remainder
        // drops the date.
        EXPECT_EQ(fix.TimeUTC % 86400, std::int32_t(i + 1));
        // Only the next expected end is compared, so the count reaches five only if the ends are
        // passed in route order. The size check keeps the index in range once the last one has
        // been passed.
        if (passed < ends.size() && std::fabs(fix.Longitude - ends[passed].x) < 1e-5
            && std::fabs(fix.Latitude - ends[passed].y) < 1e-5)
            ++passed;
    }
    EXPECT_EQ(passed, ends.size());
    EXPECT_LE(along(run.fixes.front()), 0.001 + 1e-5); // on the first element
    EXPECT_NEAR(run.fixes.back().Longitude, 11.503F, 1e-5);
    EXPECT_NEAR(run.fixes.back().Latitude, 48.102F, 1e-5);
    f.routing->stopGuidance();
    f.routing->stopSimulation();
    NmeaSimulationWriter::resetPreviousPointForTests();
}

// A found route to a destination on a pedestrian element (kinds 1005 and
// 1007) is warned of, with a beep first when the voice flag is set, except
// for the route types that go on foot or by bicycle (4 to 6).
TEST(RoutingImpl, PedestrianZoneWarning)
{
    struct Case {
        std::int32_t type;
        std::int32_t kind;
        std::uint8_t voice;
        const char16_t* said; // nullptr: nothing
    };
    // Type 7 is warned again, so the silent types are a closed range and not everything from 4
    // upwards. Kind 1006 lies between the two pedestrian kinds and stays silent. The voice flag
    // adds the beep but does not decide whether there is a warning.
    const Case cases[] = {
        { 1, 1005, 0, u"[Attention] [DestinationInPedestrianZone]" },
        { 1, 1007, 1, u"[Beep] [Attention] [DestinationInPedestrianZone]" },
        { 7, 1005, 1, u"[Beep] [Attention] [DestinationInPedestrianZone]" },
        { 1, 1006, 1, nullptr },
        { 4, 1005, 1, nullptr },
        { 6, 1007, 0, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind);
        testsupport::FakeRoadArea area; // outlives the fixture's server
        testsupport::FakeRoad road;
        road.id = 7; // the element of the fixture's route point
        road.kind = c.kind;
        area.m_roads.push_back(road);
        RoutingFixture f;
        f.server.fake->engine = RetrievalEngineIntfPtr(&area);
        f.coordinateTarget();
        f.givePoint();
        f.routing->setRouteType(c.type);
        f.routing->setVoiceFlag(c.voice);
        zeb::IntfPtr<ITarget> failing;
        // The failed start comes first on the same fixture, so the single sentence expected later
        // can only stem from the start that found a route.
        f.server.fake->routeResult = RouteCalcResult(3);
        EXPECT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 3);
        EXPECT_TRUE(f.player.said.empty()); // no route, no warning
        f.server.fake->routeResult = RouteCalcResult(8);
        EXPECT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);
        if (c.said)
            EXPECT_EQ(f.player.said, std::vector<std::u16string> { c.said });
        else
            EXPECT_TRUE(f.player.said.empty());
        f.routing->stopGuidance();
        f.routing->joinShortThreads();
    }
}
