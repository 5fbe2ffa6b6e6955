/*
 * Races a worker thread that keeps firing messageAdded against an overlay that leaves the manager,
 * once through disconnectMessages and once through destruction. Both tests wait for a first
 * completed fire before the overlay leaves, so it leaves while the worker is emitting, and they
 * repeat this for 20 rounds because thread timing differs between runs. The manager is created
 * outside the loop, so its event outlives each overlay. The worker is joined before the locals it
 * uses by reference go out of scope.
 */
#include "mapdisplay/trafficoverlay.h"
#include "mapwindowfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A manager that only fires its signals.
class SignalOnlyManager final : public ITmcMessageManager {
public:
    bool open(const std::u16string&, const std::u16string&, const TmcEngineHolder&, std::uint32_t) override
    {
        return false;
    }
    bool openWith(const std::u16string&, const std::u16string&, const BlockCacheHandle&) override
    {
        return false;
    }
    void close() override { }
    bool processMessage(const TmcRawMessage&) override { return false; }
    void announceAll() override { }
    void refreshAll() override { }
    TmcMessagePtr findByLocationAndEvent(std::uint32_t) override { return {}; }
};

// Outlives the overlay: counts the handler runs that start after the
// disconnect returned.
struct HandlerLog {
    std::atomic<bool> disconnected { false };
    std::atomic<int> calls { 0 };
    std::atomic<int> late { 0 };
};

class WatchedOverlay final : public TrafficOverlay {
public:
    explicit WatchedOverlay(HandlerLog& log)
        : m_log(log)
    {
    }
    void onMessageAdded(const TmcMessagePtr& message) override
    {
        // Tested on entry, before the yield: a run that began before the disconnect and is still
        // going when it returns must not count as late.
        if (m_log.disconnected)
            ++m_log.late;
        ++m_log.calls;
        // Long enough for the disconnect to meet a running handler.
        std::this_thread::yield();
        TrafficOverlay::onMessageAdded(message);
    }

private:
    HandlerLog& m_log;
};

class TrafficOverlayThreads : public maptest::MapWindowFixture { };

} // namespace

TEST_F(TrafficOverlayThreads, NoHandlerRunsAfterDisconnectWhileAWorkerEmits)
{
    const TmcMessageManagerPtr manager(new SignalOnlyManager());
    for (int round = 0; round < 20; ++round) {
        HandlerLog log;
        auto overlay = std::make_unique<WatchedOverlay>(log);
        overlay->connectMessages(manager);
        std::atomic<bool> stop { false };
        std::atomic<bool> started { false };
        std::thread worker([&] {
            TmcMessagePtr none;
            while (!stop) {
                manager->messageAdded.fire(none);
                // Set only after fire has returned. The overlay was connected before the thread
                // started, so by then its handler has run and calls cannot be 0.
                started = true;
            }
        });
        while (!started)
            std::this_thread::yield();
        overlay->disconnectMessages(manager);
        // Raised after disconnectMessages has returned, so a handler that sees it must have
        // started too late.
        log.disconnected = true;
        overlay.reset();
        // The worker keeps firing into the event the overlay left.
        for (int i = 0; i < 100; ++i)
            std::this_thread::yield();
        stop = true;
        worker.join();
        EXPECT_GT(log.calls.load(), 0);
        EXPECT_EQ(log.late.load(), 0) << "round " << round;
    }
}

// A handler running after the destructor would touch a freed overlay, which
// the address sanitizer reports.
TEST_F(TrafficOverlayThreads, DestructionDisconnectsFromTheManagerFirst)
{
    const TmcMessageManagerPtr manager(new SignalOnlyManager());
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> stop { false };
        std::atomic<int> fired { 0 };
        TrafficOverlayPtr overlay = CreateTrafficOverlay();
        ASSERT_TRUE(overlay);
        overlay->connectMessages(manager);
        std::thread worker([&] {
            TmcMessagePtr none;
            while (!stop) {
                manager->messageAdded.fire(none);
                ++fired;
            }
        });
        while (fired == 0)
            std::this_thread::yield();
        overlay = {};
        const int before = fired;
        // The worker counts a fire after it returns, so one under way at the read may be among
        // these ten. If before is 7, the wait ends at 17, and at least nine of those fires began
        // with the overlay gone.
        while (fired < before + 10)
            std::this_thread::yield();
        stop = true;
        worker.join();
    }
}
