// The battery poller's reading of the power status and its interval.
#include "foundation/batterypoller.h"

#include <gtest/gtest.h>

namespace {

using Reading = BatteryPoller::PowerReading;

TEST(BatteryPoller, ClassifiesMainsAndLevel)
{
    struct Case {
        BYTE ac;
        BYTE percent;
        Reading expected;
    };
    const Case cases[] = {
        // On battery: the level class by percent; no reading keeps it.
        { 0, 0, { 2, 5 } },
        { 0, 20, { 2, 4 } },
        { 0, 50, { 2, 3 } },
        { 0, 100, { 2, 2 } },
        { 0, 255, { 2, 1 } },
        // On mains: full at 100 and with no reading, else charging.
        { 1, 0, { 4, 5 } },
        { 1, 20, { 4, 4 } },
        { 1, 50, { 4, 3 } },
        { 1, 100, { 3, 2 } },
        { 1, 255, { 3, 1 } },
        // An unknown AC status keeps the state.
        { 255, 0, { 1, 5 } },
        { 7, 50, { 1, 3 } },
        { 255, 255, { 1, 1 } },
        // The class edges.
        { 0, 1, { 2, 4 } },
        { 0, 33, { 2, 4 } },
        { 0, 34, { 2, 3 } },
        { 0, 66, { 2, 3 } },
        { 0, 67, { 2, 2 } },
        { 0, 101, { 2, 1 } },
    };
    for (const Case& c : cases) {
        SYSTEM_POWER_STATUS_EX status {};
        status.ACLineStatus = c.ac;
        status.BatteryLifePercent = c.percent;
        EXPECT_EQ(BatteryPoller::classify(status, Reading {}), c.expected)
            << "AC " << int(c.ac) << ", " << int(c.percent) << " %";
    }
    // A device without a battery is on mains, not full: its own state.
    SYSTEM_POWER_STATUS_EX noBattery {};
    noBattery.ACLineStatus = AC_LINE_ONLINE;
    noBattery.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
    noBattery.BatteryLifePercent = 255;
    EXPECT_EQ(BatteryPoller::classify(noBattery, Reading {}), (Reading { 5, 1 }));
    // What is not read keeps the previous reading.
    SYSTEM_POWER_STATUS_EX unknown {};
    unknown.ACLineStatus = 255;
    unknown.BatteryLifePercent = 255;
    EXPECT_EQ(BatteryPoller::classify(unknown, Reading { 4, 3 }), (Reading { 4, 3 }));
}

TEST(BatteryPoller, RefusesTheAllOnesInterval)
{
    BatteryPoller poller(5000);
    EXPECT_EQ(poller.getInterval(), 5000u);
    EXPECT_EQ(poller.setInterval(0xFFFFFFFFu), 0);
    EXPECT_EQ(poller.getInterval(), 5000u);
    EXPECT_EQ(poller.setInterval(1000), 1);
    EXPECT_EQ(poller.getInterval(), 1000u);
    EXPECT_FALSE(poller.start(HWND()));
    EXPECT_EQ(poller.threadId(), 0u);
}

} // namespace
