// The route server over the grid town with stubbed position source, advice
// generators and traffic parts: a scripted drive through the recalculation
// policy, driveOver's blocking, the forwarding operations and their events,
// the traffic receiver, a server without engine, and the allocation failure
// of the factory.
#include "onboard/server/onboardserver.h"

#include "tests/foundation/allocfail.h"
#include "tests/onboard/serverfixture.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using onboardtest::EventRecorder;
using onboardtest::GridDevice;
using onboardtest::positionOn;
using Answer = testsupport::StubAdvisor::Answer;
using Events = std::vector<std::string>;

struct Cancelling final : IRouteProgress {
    bool isCancelled() override { return true; }
    void setProgress(std::int32_t) override { }
};

class OnboardServerTest : public ::testing::Test {
protected:
    testsupport::VirtualClock clock { 100000 };
    GridDevice device;
    testsupport::StubOnboardFactories stubs;
    OnBoardserver* server = nullptr;
    OnboardServerPtr handle;
    EventRecorder events;

    void SetUp() override
    {
        ASSERT_TRUE(device.ok());
        server = new OnBoardserver(device.engine(), DatasetsPtr(), stubs.factories());
        handle = zeb::adopt<OnboardServerPtr>(static_cast<Onboard::IOnboardServer*>(server));
        ASSERT_TRUE(handle);
        events.attach(*server);
    }
    void TearDown() override
    {
        if (handle)
            events.detach(*handle);
        handle = OnboardServerPtr();
    }

    RouteCalcResult drive(IRouteProgress* progress = nullptr)
    {
        PositionRecord start;
        const FloatPoint from = GridDevice::at(2.5, 1);
        start.Longitude = from.x;
        start.Latitude = from.y;
        start.PositionTolerance = 0;
        // Heading north along column 1: a position keeps a heading only when
        // it has one.
        start.Course = 0;
        start.CourseTolerance = 0;
        return server->calculateRoute(
            start, server->createRoutePointFromCoordinates(GridDevice::at(2, 12.7), -1), false, progress);
    }
    void setVehicleKind(std::int32_t kind)
    {
        RouteOptions options = *server->getRouteOptions();
        options.vehicleKind = kind;
        server->setRouteOptions(options);
    }
};

TEST_F(OnboardServerTest, ConstructionStartsThePositionSource)
{
    const auto calls = stubs.position->calls();
    EXPECT_EQ(calls.startLive, std::vector<std::uint8_t> { 0 });
    EXPECT_EQ(calls.startThread, 1);
    // The configuration cleared the route once.
    EXPECT_EQ(calls.routeStatuses, std::vector<std::int32_t> { 1 });
    EXPECT_EQ(server->reserved(), 0);
    EXPECT_TRUE(server->getRetrievalEngine());
    EXPECT_TRUE(server->getMapSearch());
    EXPECT_EQ(server->getTmcMessageManager().get(), static_cast<ITmcMessageManager*>(stubs.manager));
}

TEST_F(OnboardServerTest, ScriptedDrive)
{
    setVehicleKind(9);
    RouteCalcResult route = drive();
    ASSERT_EQ(route.status(), 8);
    // Guidance begins with the advice due at the start, asked for like an
    // on-route one.
    EXPECT_EQ(events.take(), (Events { "route 8", "advice" }));
    EXPECT_EQ(stubs.advices->requests, std::vector<bool> { false });
    EXPECT_EQ(stubs.position->calls().directionModes, std::vector<std::uint8_t> { 1 });
    EXPECT_EQ(stubs.advisors().size(), 1U);

    // A cancelled calculation: a new generator and the event, nothing else.
    // The search polls its progress only as time goes on.
    Cancelling cancel;
    clock.setReadStep(1000);
    EXPECT_EQ(drive(&cancel).status(), 0);
    clock.setReadStep(0);
    EXPECT_EQ(events.take(), Events { "route 0" });
    EXPECT_EQ(stubs.position->calls().directionModes.size(), 1U);
    EXPECT_EQ(stubs.advisors().size(), 2U);
    EXPECT_EQ(stubs.advisors().back().status, 0);

    // The first position on the route asks for advices at once.
    stubs.position->deliver(positionOn(route, 1));
    EXPECT_EQ(events.take(true), (Events { "advice", "position" }));

    // Against the route: a recalculation, which renews the tick.
    stubs.position->deliver(positionOn(route, 2, 0.5F, true));
    EXPECT_EQ(events.take(), (Events { "started 0", "route 8", "finished" }));
    EXPECT_EQ(server->lastRecalcTick(), DWORD(clock.nowMs()));
    route = events.lastRoute();
    ASSERT_EQ(route.status(), 8);

    // Off the route within the period: at once.
    clock.advance(10);
    stubs.position->deliver(positionOn(route, 1, 0.2F));
    EXPECT_EQ(events.take(), Events {});
    stubs.position->deliver(positionOn(route, 1, 0.3F, true));
    EXPECT_EQ(events.take(), (Events { "started 0", "route 8", "finished" }));
    route = events.lastRoute();
    ASSERT_EQ(route.status(), 8);

    // On the route: nothing up to 2000 ms after the recalculation, advices
    // after.
    clock.advance(2000);
    stubs.position->deliver(positionOn(route, 1, 0.2F));
    EXPECT_EQ(events.take(), Events {});
    clock.advance(1);
    stubs.position->deliver(positionOn(route, 1, 0.4F));
    EXPECT_EQ(events.take(), Events { "advice" });

    // Advices without a current one: a recalculation.
    stubs.advices->answers.push_back(Answer::WithoutCurrent);
    stubs.position->deliver(positionOn(route, 1, 0.6F));
    EXPECT_EQ(events.take(), (Events { "started 0", "route 8", "finished" }));
    // The on-route requests asked without the driver's flag.
    for (bool request : stubs.advices->requests)
        EXPECT_FALSE(request);
}

// A device whose tick count is still below the advice period (just
// switched on, or a virtual clock that starts at 0): before any
// recalculation there is no period to wait out, so the first positions on
// the route are advised at once and a manoeuvre near the start is not
// passed in silence.
TEST(OnboardServerStart, FirstPositionsAreAdvisedWithoutAPause)
{
    testsupport::VirtualClock clock(0);
    GridDevice device;
    ASSERT_TRUE(device.ok());
    testsupport::StubOnboardFactories stubs;
    auto* server = new OnBoardserver(device.engine(), DatasetsPtr(), stubs.factories());
    OnboardServerPtr handle = zeb::adopt<OnboardServerPtr>(static_cast<Onboard::IOnboardServer*>(server));
    ASSERT_TRUE(handle);
    EventRecorder events;
    events.attach(*server);
    PositionRecord start;
    start.Longitude = GridDevice::at(2.5, 1).x;
    start.Latitude = GridDevice::at(2.5, 1).y;
    start.Course = 0;
    const RouteCalcResult route = server->calculateRoute(
        start, server->createRoutePointFromCoordinates(GridDevice::at(2, 12.7), -1), false, nullptr);
    ASSERT_EQ(route.status(), 8);
    events.take();
    for (const std::uint64_t at : { 100, 600, 1500 }) {
        clock.advance(at - clock.nowMs());
        stubs.position->deliver(positionOn(route, 1, 0.1F + float(at) / 2000.0F));
        EXPECT_EQ(events.take(true), (Events { "advice", "position" })) << at;
    }
    // After a recalculation the period holds again.
    stubs.position->deliver(positionOn(route, 2, 0.5F, true));
    EXPECT_EQ(events.take(), (Events { "started 0", "route 8", "finished" }));
    const RouteCalcResult again = events.lastRoute();
    ASSERT_EQ(again.status(), 8);
    clock.advance(1000);
    stubs.position->deliver(positionOn(again, 1, 0.3F));
    EXPECT_EQ(events.take(), Events {});
    events.detach(*handle);
}

// A position that comes in while the route is installed moves the route
// state on to a later element before the start is advised; the advice due at
// the start is still asked for on the route's first element, so a manoeuvre
// right after the start is not skipped.
TEST_F(OnboardServerTest, TheStartIsAdvisedOnTheFirstElement)
{
    struct Mover {
        ConnectionList& connectionList() { return connections; }
        void route(const RouteCalcResult& result)
        {
            if (moved || result.status() != 8)
                return;
            moved = true;
            first = result.route()->clone()->current()->link;
            later = positionOn(result, 2);
            position->deliver(later);
        }
        testsupport::StubPositionSource* position = nullptr;
        bool moved = false;
        std::int32_t first = -1;
        PositionRecord later;
        ConnectionList connections;
    } mover;
    mover.position = stubs.position;
    server->NewRoute.connect(&mover, &Mover::route);
    const RouteCalcResult route = drive();
    server->NewRoute.disconnect(&mover);
    ASSERT_EQ(route.status(), 8);
    ASSERT_TRUE(mover.moved);
    ASSERT_NE(mover.first, mover.later.linkId);
    // The position's own advice, then the one due at the start.
    EXPECT_EQ(events.take(), (Events { "route 8", "advice", "advice" }));
    EXPECT_EQ(stubs.advices->links, (std::vector<std::int32_t> { mover.later.linkId, mover.first }));
}

TEST_F(OnboardServerTest, RequestAdvicesAnswersForThePosition)
{
    EXPECT_FALSE(server->RequestAdvices()); // no route
    const RouteCalcResult route = drive();
    ASSERT_EQ(route.status(), 8);
    stubs.position->setLastPosition(PositionRecord()); // unmatched
    EXPECT_FALSE(server->RequestAdvices());
    stubs.position->setLastPosition(positionOn(route, 1));
    EXPECT_TRUE(server->RequestAdvices());
    EXPECT_EQ(stubs.advices->requests, (std::vector<bool> { false, true }));
    EXPECT_EQ(events.take(), (Events { "route 8", "advice" })); // none of its own
}

TEST_F(OnboardServerTest, LegsLeaveTheCurrentRoute)
{
    const RouteCalcResult route = drive();
    ASSERT_EQ(route.status(), 8);
    events.take();
    const auto before = stubs.position->calls().routeStatuses;
    const std::size_t advisors = stubs.advisors().size();

    const RoutePointPtr a = server->createRoutePointFromCoordinates(GridDevice::at(5, 3), -1);
    const RoutePointPtr b = server->createRoutePointFromCoordinates(GridDevice::at(6, 6), -1);
    const RoutePointPtr c = server->createRoutePointFromCoordinates(GridDevice::at(4, 9), -1);
    EXPECT_EQ(server->calculateLeg(a, b, nullptr).status(), 8);
    EXPECT_EQ(events.take(), Events { "route 8" });
    const std::vector<RouteCalcResult> legs = server->calculateLegs({ a, b, c }, nullptr);
    ASSERT_EQ(legs.size(), 2U);
    EXPECT_EQ(events.take(), (Events { "route 8", "route 8" }));
    EXPECT_TRUE(server->calculateLegs({ a }, nullptr).empty());
    EXPECT_EQ(events.take(), Events {});

    EXPECT_EQ(stubs.position->calls().routeStatuses, before);
    EXPECT_EQ(stubs.advisors().size(), advisors);
    stubs.position->setLastPosition(positionOn(route, 1));
    EXPECT_TRUE(server->RequestAdvices());
}

TEST_F(OnboardServerTest, SpeechOptionsTakeEffectWithTheNextRoute)
{
    ASSERT_EQ(drive().status(), 8);
    SpeechOptions options;
    options.languageCode = 7;
    options.footFlag = true;
    server->setSpeechOptions(options);
    EXPECT_EQ(stubs.advisors().size(), 1U);
    EXPECT_EQ(stubs.advisors().back().options.languageCode, 0U);
    ASSERT_EQ(drive().status(), 8);
    EXPECT_EQ(stubs.advisors().back().options.languageCode, 7U);
    EXPECT_TRUE(stubs.advisors().back().options.footFlag);
}

TEST_F(OnboardServerTest, StopNavigationTwice)
{
    ASSERT_EQ(drive().status(), 8);
    server->setTmcMode(1);
    server->stopNavigation();
    const auto once = stubs.position->calls();
    EXPECT_EQ(once.routeStatuses.back(), 1);
    EXPECT_EQ(once.directionModes.back(), 1);
    stubs.position->setLastPosition(positionOn(events.lastRoute(), 1));
    EXPECT_FALSE(server->RequestAdvices());
    server->stopNavigation();
    EXPECT_FALSE(server->RequestAdvices());
    EXPECT_EQ(events.take(), (Events { "route 8", "advice" }));
}

TEST_F(OnboardServerTest, TmcReceiverMadeOnce)
{
    const TmcSourcePtr first = server->getTMCReceiver();
    const TmcSourcePtr second = server->getTMCReceiver();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    ASSERT_EQ(stubs.tmcSources.size(), 1U);
    // The worker runs the source until the server goes.
    ASSERT_TRUE(stubs.tmcSources[0]->waitUntilRunning());
    EXPECT_EQ(stubs.tmcSources[0]->runs(), 1);
}

TEST_F(OnboardServerTest, BlockingAheadOfTheVehicle)
{
    const RouteCalcResult route = drive();
    ASSERT_EQ(route.status(), 8);
    RouteCursorPtr walk = route.route()->clone();
    std::vector<RouteElement> elements;
    for (bool valid = walk->isValid(); valid; valid = walk->next())
        elements.push_back(*walk->current());
    ASSERT_GE(elements.size(), 4U);
    auto id = [&](std::size_t i) { return std::uint32_t(elements[i].link) | 0x80000000U; };
    auto ids = [](const std::vector<ElementSpeedRef>& refs) {
        std::vector<std::uint32_t> out;
        for (const ElementSpeedRef& r : refs) {
            out.push_back(r.id);
            EXPECT_TRUE(r.crossingKey.isEmpty());
        }
        return out;
    };

    // The vehicle on the first element at a point that is no shape point's
    // segment: blocking starts with the second element and runs until the
    // distance is covered.
    PositionRecord nowhere = positionOn(route, 0);
    nowhere.segmentStart = { 0.0F, 0.0F };
    nowhere.segmentEnd = { 0.0F, 0.0F };
    stubs.position->deliver(nowhere);
    events.take();
    server->driveOver(elements[1].length + 1, nullptr, false);
    EXPECT_EQ(ids(server->getBlockedElements()), (std::vector<std::uint32_t> { id(1), id(2) }));

    // Distance 0: the blocking is lifted, nothing else.
    server->driveOver(0, nullptr, false);
    EXPECT_TRUE(server->getBlockedElements().empty());
    EXPECT_EQ(events.take(), Events {});

    // Less than what is ahead on the matched element: nothing.
    stubs.position->setLastPosition(positionOn(route, 0, 0.1F));
    server->driveOver(1, nullptr, false);
    EXPECT_TRUE(server->getBlockedElements().empty());

    // With recalculation the new route avoids the blocked elements.
    stubs.position->setLastPosition(nowhere);
    server->driveOver(elements[1].length, nullptr, true);
    const std::vector<std::uint32_t> blocked = ids(server->getBlockedElements());
    ASSERT_EQ(blocked, std::vector<std::uint32_t> { id(1) });
    const Events after = events.take();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "route 8");
    const RouteCalcResult detour = events.lastRoute();
    ASSERT_EQ(detour.status(), 8);
    RouteCursorPtr detourWalk = detour.route()->clone();
    for (bool valid = detourWalk->isValid(); valid; valid = detourWalk->next())
        EXPECT_NE(detourWalk->current()->link, elements[1].link);
}

TEST(OnboardServerWithout, EngineAnswersEmpty)
{
    // A root of its own: the server keeps its settings there.
    testsupport::TempDeviceRoot root;
    testsupport::StubOnboardFactories stubs;
    OnboardServerPtr server = zeb::adopt<OnboardServerPtr>(static_cast<Onboard::IOnboardServer*>(
        new OnBoardserver(RetrievalEngineIntfPtr(), DatasetsPtr(), stubs.factories())));
    ASSERT_TRUE(server);
    EXPECT_EQ(stubs.position, nullptr);
    EXPECT_FALSE(server->getRetrievalEngine());
    EXPECT_FALSE(server->getMapSearch());
    EXPECT_FALSE(server->getTmcMessageManager());
    EXPECT_EQ(server->getRouteOptions(), nullptr);
    EXPECT_FALSE(server->createRoutePointFromElementId(1));
    EXPECT_NE(server->calculateRoute(PositionRecord(), RoutePointPtr(), false, nullptr).status(), 8);
    EXPECT_FALSE(server->RequestAdvices());
    EXPECT_FALSE(server->getStreamReceiver());
    EXPECT_FALSE(server->detectDevice(1));
    EXPECT_EQ(server->getElementAttributes(1), 0U);
    server->driveOver(100, nullptr, true);
    server->stopNavigation();
    EXPECT_TRUE(server->getBlockedElements().empty());
}

TEST(OnboardServerWithout, CountBlockGivesEmptyPointer)
{
    testsupport::VirtualClock clock { 100000 };
    GridDevice device;
    ASSERT_TRUE(device.ok());
    // The server is made; its count block is not. The server goes again,
    // and with it its threads.
    auto* server = new (std::nothrow) OnBoardserver(device.engine(), DatasetsPtr());
    ASSERT_NE(server, nullptr);
    allocfail::failNextNothrowNew();
    const OnboardServerPtr handle
        = zeb::adopt<OnboardServerPtr>(static_cast<Onboard::IOnboardServer*>(server));
    EXPECT_FALSE(handle);
}

} // namespace
