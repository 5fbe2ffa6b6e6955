// The route server's locks and teardown across threads: an advice request
// waiting for a recalculation, and the last reference released while the
// position source and the traffic message manager fire from their threads.
#include "onboard/server/onboardserver.h"

#include "tests/onboard/serverfixture.h"
#include "testsupport/platform/debugcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using onboardtest::GridDevice;
using onboardtest::positionOn;

// The first test spins until kBusy is captured and compares both lines exactly, so these texts
// must match the server's output to the character.
constexpr const char16_t* kBusy = u"OnBoardserver::RequestAdvices - recalc_cs is busy...\n";
constexpr const char16_t* kLocked = u"OnBoardserver::RequestAdvices - recalc_cs successfully locked.\n";

// Holds the recalculation inside its RecalcStarted handler until released.
struct Gate {
    ConnectionList& connectionList() { return connections; }
    // Runs on the thread that fires the event and blocks it there. It reports its arrival before
    // waiting, and the wait gives up the mutex so that waitInside() and release() can take it.
    void started(const std::int32_t&)
    {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        wake.notify_all();
        // The flag stays set after release(), so a release that comes first is not lost and later
        // recalculations pass straight through.
        wake.wait(lock, [this] { return open; });
    }
    void waitInside()
    {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return inside; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        // Both kinds of waiter share one condition variable, so notify_one could wake the wrong
        // one.
        wake.notify_all();
    }
    std::mutex mutex;
    std::condition_variable wake;
    bool inside = false;
    bool open = false;
    ConnectionList connections;
};

PositionRecord startAt(FloatPoint p)
{
    PositionRecord start;
    start.Longitude = p.x;
    start.Latitude = p.y;
    start.PositionTolerance = 0;
    return start;
}

TEST(OnboardServerThreads, RequestAdvicesWaitsForARecalculation)
{
    testsupport::VirtualClock clock { 100000 };
    GridDevice device;
    ASSERT_TRUE(device.ok());
    testsupport::StubOnboardFactories stubs;
    OnboardServerPtr server = zeb::adopt<OnboardServerPtr>(static_cast<Onboard::IOnboardServer*>(
        new OnBoardserver(device.engine(), DatasetsPtr(), stubs.factories())));
    ASSERT_TRUE(server);
    const RouteCalcResult route = server->calculateRoute(startAt(GridDevice::at(2.5, 1)),
        server->createRoutePointFromCoordinates(GridDevice::at(2, 12.7), -1), false, nullptr);
    ASSERT_EQ(route.status(), 8);

    Gate gate;
    server->RecalcStarted.connect(&gate, &Gate::started);
    // Starts after the route is calculated, so that the captured lines come from the two threads
    // below.
    testsupport::DebugCapture capture;
    // The position thread: off the route, so it recalculates.
    std::thread position([&] { stubs.position->deliver(positionOn(route, 1, 0.5F, true)); });
    // Without this the request could get the lock first, and the busy line awaited below would
    // never appear.
    gate.waitInside();

    std::atomic<bool> answered { false };
    std::thread request([&] {
        server->RequestAdvices();
        answered = true;
    });
    while (!capture.contains(kBusy))
        std::this_thread::yield();
    // Not a race: the gate is still closed, so the request cannot get past the lock before
    // release().
    EXPECT_FALSE(capture.contains(kLocked));
    EXPECT_FALSE(answered);
    gate.release();
    position.join();
    request.join();
    EXPECT_TRUE(answered);
    // Read after both joins, when no thread can add a line any more.
    const std::vector<std::u16string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], kBusy);
    EXPECT_EQ(lines[1], kLocked);
    // The gate is declared after the server and destroyed before it, so the event must let go of
    // it first.
    server->RecalcStarted.disconnect(&gate);
}

// Nothing is expected after the release; the test passes when teardown neither hangs nor crashes.
TEST(OnboardServerThreads, ReleasedWhilePartsFire)
{
    testsupport::VirtualClock clock { 100000 };
    GridDevice device;
    ASSERT_TRUE(device.ok());
    testsupport::StubOnboardFactories stubs;
    OnboardServerPtr server = zeb::adopt<OnboardServerPtr>(static_cast<Onboard::IOnboardServer*>(
        new OnBoardserver(device.engine(), DatasetsPtr(), stubs.factories())));
    ASSERT_TRUE(server);
    const RouteCalcResult route = server->calculateRoute(startAt(GridDevice::at(2.5, 1)),
        server->createRoutePointFromCoordinates(GridDevice::at(2, 12.7), -1), false, nullptr);
    ASSERT_EQ(route.status(), 8);
    server->setTmcMode(1);
    ASSERT_TRUE(server->getTMCReceiver());

    const testsupport::TmcMessageMaker maker(
        device.root(), { { 1, { std::uint32_t(route.route()->current()->link) } } });
    ASSERT_TRUE(maker.ok());
    // References held past the server's end, because the position thread goes on calling deliver()
    // and drain() is called last.
    const PositionSourcePtr source = stubs.positionHandle;
    const TmcMessageManagerPtr manager = stubs.managerHandle;
    for (int i = 0; i < 50; ++i) {
        stubs.manager->add(maker.make(1, 401));
        stubs.manager->remove(testsupport::TmcMessageMaker::idOf(1, 401));
    }
    std::atomic<bool> stop { false };
    std::atomic<int> delivered { 0 };
    std::thread position([&] {
        for (int i = 0; !stop; ++i) {
            // Cycles through elements 1 to 3 and fractions 0.1 to 0.7, with every fifth position
            // off the route to force a recalculation. For i = 4 that is element 2 at 0.5, off the
            // route.
            stubs.position->deliver(positionOn(route, 1 + i % 3, 0.1F + float(i % 7) / 10, i % 5 == 4));
            ++delivered;
        }
    });
    // Counted after deliver() returns, so three calls are complete and the thread is surely
    // running when the server is released.
    while (delivered < 3)
        std::this_thread::yield();
    server = OnboardServerPtr();
    // Set after the release has returned, so that positions keep arriving during the whole
    // teardown; setting it earlier would leave nothing to test.
    stop = true;
    position.join();
    stubs.manager->drain();
}

} // namespace
