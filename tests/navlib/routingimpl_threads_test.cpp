#include "tests/navlib/routingfixture.h"

#include "navlib/isoundplayer.h"
#include "testsupport/platform/debugcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A gate a fake's hook waits at until the test opens it; the test can wait
// until something has arrived at it.
class Gate {
public:
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return m_open; });
    }
    void waitForArrival()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_arrived; });
    }
    void open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_open = false;
};

RouteCalcResult routeOf(std::int32_t distance)
{
    return RouteCalcResult::ok(distance / 10, distance, RouteCursorPtr(), RouteCalcResult::kRouteFound,
        RoutePointPtr(), RoutePointPtr());
}

// Counts the ends of legs and lets a test wait for the next one.
struct LegEnds : SignalReceiver {
    std::mutex lock;
    std::condition_variable changed;
    int between = 0;
    int last = 0;
    void onBetween()
    {
        std::lock_guard<std::mutex> guard(lock);
        ++between;
        changed.notify_all();
    }
    void onLast()
    {
        std::lock_guard<std::mutex> guard(lock);
        ++last;
        changed.notify_all();
    }
    void waitForBetween(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return between >= n; });
    }
};

// Hands the route server's new advices to routing, as the core does.
struct AdviceForward : SignalReceiver {
    RoutingImpl* routing = nullptr;
    void on(const AdviceListPtr& advices) { routing->OnNewAdvice(advices.get()); }
};

} // namespace

// A stop still waiting for its turn when the next start (the next leg) comes
// must not drop that start's route. The stop is held behind a recalculation
// on the TMC thread, and the start queues behind it too; whichever of the two
// goes first, navigation ends up on the new route.
TEST(RoutingImplThreads, LateStopKeepsALaterStart)
{
    for (int round = 0; round < 8; ++round) {
        RoutingFixture f;
        f.coordinateTarget();
        f.givePoint();
        f.server.fake->results = { routeOf(1000), routeOf(2000) };
        f.server.fake->routeResult = routeOf(3000); // the later start
        zeb::IntfPtr<ITarget> failing;
        ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);

        Gate recalculation;
        int calls = 0;
        f.server.fake->onCalculateRoute = [&] {
            if (++calls == 1)
                recalculation.arriveAndWait();
        };
        std::thread tmc([&] { f.routing->recalculateRoute(nullptr); });
        recalculation.waitForArrival();
        f.routing->stopGuidance(); // its thread waits behind the recalculation
        std::int32_t started = 0;
        std::thread ui([&] { started = f.routing->startNavigation(f.routeList(), failing, nullptr); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        recalculation.open();
        tmc.join();
        ui.join();
        f.routing->joinShortThreads();
        f.server.fake->onCalculateRoute = nullptr;

        EXPECT_EQ(started, 8) << round;
        EXPECT_TRUE(f.routing->isNavigating()) << round;
        EXPECT_EQ(f.routing->currentRoute().distance(), 3000) << round;
    }
}

// A stop asked for while a start is calculating ends that start.
TEST(RoutingImplThreads, StopDuringTheCalculationWins)
{
    RoutingFixture f;
    f.coordinateTarget();
    f.givePoint();
    f.server.fake->routeResult = routeOf(1000);
    Gate calculation;
    f.server.fake->onCalculateRoute = [&] { calculation.arriveAndWait(); };
    zeb::IntfPtr<ITarget> failing;
    std::thread ui([&] { (void)f.routing->startNavigation(f.routeList(), failing, nullptr); });
    calculation.waitForArrival();
    f.routing->stopGuidance();
    calculation.open();
    ui.join();
    f.routing->joinShortThreads();
    f.server.fake->onCalculateRoute = nullptr;
    EXPECT_FALSE(f.routing->isNavigating());
    EXPECT_TRUE(f.server.fake->called("stopNavigation"));
}

// Two legs driven by advices the route server fires on its position thread;
// the next leg is started from the user-interface thread when the first ends.
TEST(RoutingImplThreads, Drive)
{
    RoutingFixture f;
    f.coordinateTarget();
    f.coordinateTarget();
    f.givePoint();
    f.server.fake->routeResult = routeOf(500);
    LegEnds ends;
    f.routing->intermediateDestinationReached.connect(&ends, &LegEnds::onBetween);
    f.routing->destinationReached.connect(&ends, &LegEnds::onLast);
    AdviceForward forward;
    forward.routing = f.routing.get();
    f.server.fake->NewAdvice.connect(&forward, &AdviceForward::on);

    zeb::IntfPtr<ITarget> failing;
    ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);
    std::thread position([&] {
        for (const char16_t* text : { u"[Go]", u"", u"[Left]", u"[Arrive] @ [Then] [Right]" })
            f.server.fake->fireAdvice(sentences({ text }));
    });
    ends.waitForBetween(1);
    position.join();
    EXPECT_EQ(f.list.marks(), (std::vector<bool> { true, false }));
    ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);
    f.routing->joinShortThreads();
    EXPECT_TRUE(f.routing->isNavigating());

    std::thread second([&] {
        for (const char16_t* text : { u"[Right]", u"[Destination]@" })
            f.server.fake->fireAdvice(sentences({ text }));
    });
    second.join();
    f.routing->joinShortThreads();
    f.server.fake->NewAdvice.disconnect(&forward);

    EXPECT_EQ(f.player.said,
        (std::vector<std::u16string> { u"[Go]", u"[Left]", u"[Arrive] ", u"[Right]", u"[Destination]" }));
    EXPECT_EQ(ends.between, 1);
    EXPECT_EQ(ends.last, 1);
    EXPECT_EQ(f.list.marks(), (std::vector<bool> { false, false }));
    EXPECT_FALSE(f.routing->isNavigating());
    f.routing->intermediateDestinationReached.disconnect(&ends);
    f.routing->destinationReached.disconnect(&ends);
}

// Receivers come and go on the user-interface thread while the position
// thread and the stop thread emit every signal routing emits off it.
TEST(RoutingImplThreads, ReceiversConnectWhileSignalsFire)
{
    RoutingFixture f;
    f.coordinateTarget();
    f.givePoint();
    f.server.fake->routeResult = routeOf(500);
    zeb::IntfPtr<ITarget> failing;
    ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);

    struct Receiver : SignalReceiver {
        std::atomic<int> calls { 0 };
        void onState(bool) { ++calls; }
        void onAdvice(const IAdvice*) { ++calls; }
        void onStarted(std::int32_t) { ++calls; }
        void onVoid() { ++calls; }
    } receiver;
    std::atomic<bool> done { false };
    std::thread position([&] {
        const AdviceListPtr advice = sentences({ u"[Straight]" });
        for (int i = 0; i < 300; ++i) {
            f.routing->onRecalculationStarted(i);
            f.routing->onRouteChanged(routeOf(i));
            f.routing->onRecalculationFinished();
            f.routing->OnNewAdvice(advice.get());
            if (i % 50 == 49) {
                f.routing->stopGuidance();
                (void)f.routing->startNavigation(f.routeList(), failing, nullptr);
            }
        }
        done = true;
    });
    while (!done) {
        f.routing->navigationStateChanged.connect(&receiver, &Receiver::onState);
        f.routing->newAdvice.connect(&receiver, &Receiver::onAdvice);
        f.routing->recalculationStarted.connect(&receiver, &Receiver::onStarted);
        f.routing->recalculationFinished.connect(&receiver, &Receiver::onVoid);
        f.routing->routeUpdated.connect(&receiver, &Receiver::onVoid);
        std::this_thread::yield();
        f.routing->navigationStateChanged.disconnect(&receiver);
        f.routing->newAdvice.disconnect(&receiver);
        f.routing->recalculationStarted.disconnect(&receiver);
        f.routing->recalculationFinished.disconnect(&receiver);
        f.routing->routeUpdated.disconnect(&receiver);
    }
    position.join();
    f.routing->joinShortThreads();
    const int seen = receiver.calls.load();
    f.routing->OnNewAdvice(sentences({ u"[Again]" }).get());
    EXPECT_EQ(receiver.calls.load(), seen); // disconnected for good
}

// New routes arrive on the position thread and recalculations on the TMC
// thread while the user-interface thread reads the route, the targets'
// distances and the description, and starts navigation again.
TEST(RoutingImplThreads, RoutesDeliveredWhileTargetsAreRead)
{
    RoutingFixture f;
    FakeTarget& target = f.coordinateTarget();
    f.givePoint();
    f.server.fake->routeResult = routeOf(100);
    f.routing->setAdvisorFactory([](const EngineIntfPtr&, const RouteCalcResult&, const char16_t*,
                                     SpeechOptions) { return AdvisorPtr(); });
    zeb::IntfPtr<ITarget> failing;
    ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    std::thread position([&] {
        for (int i = 1; reads < 300; ++i)
            f.routing->onRouteChanged(routeOf(i * 10));
        done = true;
    });
    std::thread tmc([&] {
        while (!done)
            f.routing->recalculateRoute(nullptr);
    });
    while (!done) {
        const std::int32_t current = f.routing->currentRoute().distance();
        EXPECT_EQ(current % 10, 0);
        RouteCalcResult kept(0);
        target.getRoute(kept);
        EXPECT_EQ(kept.distance() % 10, 0);
        std::vector<RouteDescriptionRecord> description;
        f.routing->getCurrentRouteDescription(description);
        if (++reads % 20 == 0)
            (void)f.routing->startNavigation(f.routeList(), failing, nullptr);
    }
    position.join();
    tmc.join();
    f.routing->joinShortThreads();
    EXPECT_TRUE(f.routing->isNavigating());
}

// A start that fails does not void a stop asked for before it.
TEST(RoutingImplThreads, FailedStartKeepsAPendingStop)
{
    RoutingFixture f;
    f.coordinateTarget();
    f.givePoint();
    f.server.fake->routeResult = routeOf(1000);
    zeb::IntfPtr<ITarget> failing;
    ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);
    Gate recalculation;
    f.server.fake->onCalculateRoute = [&] { recalculation.arriveAndWait(); };
    std::thread tmc([&] { f.routing->recalculateRoute(nullptr); });
    recalculation.waitForArrival();
    f.routing->stopGuidance();
    f.gps.fix = false;
    EXPECT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 1);
    recalculation.open();
    tmc.join();
    f.routing->joinShortThreads();
    f.server.fake->onCalculateRoute = nullptr;
    EXPECT_FALSE(f.routing->isNavigating());
    EXPECT_TRUE(f.server.fake->called("stopNavigation"));
}

// The object goes right after an advice that ends the last leg: its stop and
// announcing threads are still running (the stop is slowed down) and must be
// joined before anything they use is freed.
TEST(RoutingImplThreads, DestroyedRightAfterTheLastAdvice)
{
    RoutingFixture f;
    f.coordinateTarget();
    f.givePoint();
    f.server.fake->routeResult = routeOf(100);
    LegEnds ends;
    f.routing->destinationReached.connect(&ends, &LegEnds::onLast);
    zeb::IntfPtr<ITarget> failing;
    ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);
    f.server.fake->onStopNavigation = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    f.routing->OnNewAdvice(sentences({ u"[Arrive]@" }).get());
    f.routing.reset();
    f.server.fake->onStopNavigation = nullptr;
    EXPECT_TRUE(f.server.fake->called("stopNavigation"));
    EXPECT_EQ(ends.last, 1);
}

// While a sentence is being queued, a request for advices is dropped rather
// than waiting for the speaker.
TEST(RoutingImplThreads, RequestDroppedWhileTheSpeakerIsBusy)
{
    RoutingFixture f;
    f.coordinateTarget();
    f.givePoint();
    f.server.fake->routeResult = routeOf(100);
    zeb::IntfPtr<ITarget> failing;
    ASSERT_EQ(f.routing->startNavigation(f.routeList(), failing, nullptr), 8);
    struct SlowPlayer final : ISoundPlayer {
        Gate* gate = nullptr;
        bool init(std::int32_t, const char16_t*, const char16_t*) override { return true; }
        void say(const char16_t*) override { gate->arriveAndWait(); }
        void clear() override { }
        void stop() override { }
    } slow;
    Gate speaking;
    slow.gate = &speaking;
    f.routing->setSoundPlayer(&slow);
    f.server.fake->advices = sentences({ u"[Repeat]" });
    std::thread position([&] { f.routing->OnNewAdvice(sentences({ u"[Left]" }).get()); });
    speaking.waitForArrival();
    {
        testsupport::DebugCapture capture;
        f.routing->requestAdvices();
        EXPECT_TRUE(capture.contains(u"Skipping request - Speaker busy!\n"));
    }
    speaking.open();
    position.join();
    f.routing->joinShortThreads();
    EXPECT_FALSE(f.server.fake->called("RequestAdvices"));
    f.routing->setSoundPlayer(&f.player);
}
