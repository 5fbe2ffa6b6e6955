// The server configuration waiting for a storage card whose data show late
// (its folder is there, its data sets not yet): the data sets are searched
// on a helper thread while the test moves the virtual clock on, one scan
// wait at a time. A device without the card's folder is not waited for
// (serverconfig_test.cpp).
#include "onboard/server/serverconfig.h"

#include "testsupport/onboard/fakedatasets.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(ServerConfigThreads, StorageCardMountedLateIsFoundByTheSixthScan)
{
    testsupport::TempDeviceRoot root;
    testsupport::VirtualClock clock;
    ASSERT_TRUE(root.writeFile(u"\\Nav.ini", "[Properties]\r\n"));
    ASSERT_TRUE(root.makeDir(u"\\Storage Card"));
    ServerConfig config(testsupport::FakeDatasets::create(u"\\Nav.ini", u"\\Storage Card"));
    std::u16string found;
    std::atomic<bool> done { false };
    std::thread search([&] {
        found = config.getRouteDataPath();
        done = true;
    });
    // Five scans find nothing and wait; the card's data set is there five
    // seconds after the start.
    for (int wait = 1; wait <= 5; ++wait) {
        ASSERT_TRUE(clock.waitForTimedWaiters(1)) << wait;
        EXPECT_FALSE(done) << wait;
        if (wait == 5) {
            ASSERT_TRUE(root.makeDir(u"\\Storage Card\\town\\db"));
            ASSERT_TRUE(root.makeDir(u"\\Storage Card\\town\\maps"));
            ASSERT_TRUE(root.writeFile(u"\\Storage Card\\town\\kwa\\town.rd", "[Map 0]\r\n"));
        }
        clock.advance(ServerConfig::kScanWaitMs);
    }
    testsupport::waitUntil([&] { return done.load(); });
    // A search still waiting is let go before the failure is reported.
    for (int i = 0; i < ServerConfig::kMaxScans && !done; ++i) {
        if (clock.waitForTimedWaiters(1))
            clock.advance(ServerConfig::kScanWaitMs);
    }
    search.join();
    EXPECT_EQ(clock.nowMs(), 5000U);
    EXPECT_EQ(found, u"\\Storage Card\\town\\kwa\\town.rd");
    ASSERT_EQ(config.getDataSets()->size(), 1U);
}

} // namespace
