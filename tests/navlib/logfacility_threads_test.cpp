/*
 * Stress test of connecting and disconnecting a log facility's signals on one thread while another
 * thread feeds it positions and repeatedly starts a log.
 */
#include "navlib/logfacilityimpl.h"

#include "testsupport/platform/tempdeviceroot.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

class Listener : public SignalReceiver {
public:
    // Atomic because the slots can run on the positions thread while the test's thread owns the
    // listener.
    std::atomic<int> calls { 0 };
    void onFix(bool) { ++calls; }
    void onEvent() { ++calls; }
};

TEST(LogFacilityThreads, ReceiversComeAndGoWhilePositionsArrive)
{
    testsupport::TempDeviceRoot root;
    LogFacilityImpl log;
    std::atomic<bool> stop { false };
    // Positions alternate between fix and no fix, while logging and while not.
    std::thread positions([&log, &stop] {
        GpsPositionInfo p;
        p.speed = 10;
        for (int i = 0; !stop.load(); ++i) {
            p.status = (i % 2) ? 2 : 1;
            p.x = float(10 + i * 1e-4);
            p.y = 48;
            log.onPosition(p);
            // True at i = 1, 51, 101 and so on, which are odd, so each start follows a position
            // with status 2.
            if (i % 50 == 1)
                log.startLog(u"\\t.xls", u"", u"", u"", 0, true);
        }
    });
    Listener listener;
    for (int i = 0; i < 2000; ++i) {
        log.fixStateChanged.connect(&listener, &Listener::onFix);
        log.logResumed.connect(&listener, &Listener::onEvent);
        log.logSuspended.connect(&listener, &Listener::onEvent);
        std::this_thread::yield();
        log.fixStateChanged.disconnect(&listener);
        log.logResumed.disconnect(&listener);
        log.logSuspended.disconnect(&listener);
    }
    // The feeding loop has no other end, so the join would wait for ever without this.
    stop = true;
    positions.join();
    // How many calls land while connected depends on scheduling, so one is enough.
    EXPECT_GT(listener.calls.load(), 0);
}

} // namespace
