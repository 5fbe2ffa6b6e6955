// The traffic checker fed by a message manager that emits on its own thread
// and destroys messages right after their removal or replacement: copies
// outlive the messages, a checker can be destroyed while the manager emits,
// and modes, routes and messages change on three threads at once.
#include "onboard/server/trafficonroute.h"

#include "tests/onboard/routefakes.h"
#include "testsupport/onboard/tmcfakes.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using onboardtest::RecordingCalculation;
using onboardtest::routeOver;
using testsupport::FakeTmcMessageManager;
using testsupport::TmcMessageMaker;

class TrafficOnRouteThreads : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    // Locations 20 and 21 cover route elements, 30 an element off the route.
    TmcMessageMaker maker { root, { { 20, { 11 } }, { 21, { 12, 13 } }, { 30, { 99 } } } };
    RecordingCalculation* calc = new RecordingCalculation();
    RouteCalculationPtr calcPtr = zeb::adopt<RouteCalculationPtr>(static_cast<RouteCalculation*>(calc));
    FakeTmcMessageManager* fake = nullptr;
    TmcMessageManagerPtr manager = FakeTmcMessageManager::create(fake);

    static std::uint32_t id(std::uint16_t location, int event)
    {
        return TmcMessageMaker::idOf(location, event);
    }
};

TEST_F(TrafficOnRouteThreads, CopiesOutliveTheManagersMessages)
{
    ASSERT_TRUE(maker.ok());
    TmcMessagePtr closed = maker.make(20, 401);
    ASSERT_TRUE(closed && closed->isBlocking());
    ASSERT_FALSE(closed->links().empty());
    TrafficOnRoute checker(calcPtr, manager);
    checker.setRoute(routeOver({ 10, 11, 12, 13 }), false);
    checker.setTmcMode(1);
    fake->add(closed);
    closed = {};
    fake->add(maker.make(21, 1));
    fake->drain();
    EXPECT_EQ(checker.knownMessages(), (std::set<std::uint32_t> { id(20, 401), id(21, 1) }));
    EXPECT_EQ(checker.appliedMessages(), std::set<std::uint32_t> { id(20, 401) });
    // Without an engine the messages have no box: the route box test
    // leaves them off the route, the restrictions are laid all the same.
    EXPECT_EQ(calc->snapshot().size(), 1U);

    // The manager destroys the old message right after the replacement and
    // stores the new one only then; the checker lays the new one from its copy.
    fake->replace(id(20, 401), maker.make(21, 401));
    fake->drain();
    EXPECT_EQ(checker.appliedMessages(), std::set<std::uint32_t> { id(21, 401) });
    auto laid = calc->snapshot();
    ASSERT_EQ(laid.size(), 1U);
    EXPECT_EQ(laid.begin()->first.size(), 2U);
    // Removed and destroyed: withdrawn from the copy.
    fake->remove(id(21, 401));
    fake->drain();
    EXPECT_TRUE(calc->snapshot().empty());
    EXPECT_EQ(checker.knownMessages(), std::set<std::uint32_t> { id(21, 1) });
}

TEST_F(TrafficOnRouteThreads, DestroyedWhileTheManagerEmits)
{
    ASSERT_TRUE(maker.ok());
    for (int round = 0; round < 20; ++round) {
        auto* checker = new TrafficOnRoute(calcPtr, manager);
        checker->setTmcMode(1);
        for (int i = 0; i < 20; ++i) {
            fake->add(maker.make(std::uint16_t(20 + i % 2), i % 3 ? 1 : 401));
            fake->remove(id(std::uint16_t(20 + i % 2), i % 3 ? 1 : 401));
        }
        delete checker;
        fake->drain();
    }
}

TEST_F(TrafficOnRouteThreads, MessagesModesAndRoutesAtOnce)
{
    ASSERT_TRUE(maker.ok());
    TrafficOnRoute checker(calcPtr, manager);
    std::atomic<bool> done { false };
    std::thread modes([&] {
        for (int i = 0; !done; ++i) {
            checker.setTmcMode(i % 3);
            checker.applyTmcMessage(id(21, 401));
            checker.withdrawTmcMessage(id(20, 401));
            checker.onRouteMessages();
        }
    });
    std::thread routes([&] {
        for (int i = 0; !done; ++i) {
            checker.setRoute(i % 2 ? routeOver({ 10, 11, 12, 13 }) : routeOver({ 13, 12 }, true), true);
            checker.checkRoute(true);
        }
    });
    const std::uint16_t locations[] = { 20, 21, 30 };
    for (int i = 0; i < 300; ++i) {
        const std::uint16_t at = locations[i % 3];
        const int event = i % 2 ? 401 : 1;
        fake->add(maker.make(at, event));
        fake->replace(id(at, event), maker.make(at, event == 1 ? 401 : 1));
        fake->remove(id(at, event == 1 ? 401 : 1));
    }
    fake->drain();
    done = true;
    modes.join();
    routes.join();
    EXPECT_TRUE(checker.knownMessages().empty());
    checker.setTmcMode(0);
    EXPECT_TRUE(calc->snapshot().empty());
}

} // namespace
