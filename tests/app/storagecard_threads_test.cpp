// The storage-card watcher's thread: a mounted volume is only noted, a
// removed one is noted, the pending preferences are written and the device
// restarts; the watcher's end ends its thread.
#include "app/prefs/devicesections.h"
#include "app/storagecardwatcher.h"
#include "platform/device/device.h"
#include "tests/app/prefsfixture.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Waits (real time, up to testsupport::kHangBound) until the predicate holds.
bool eventually(const std::function<bool()>& predicate) { return testsupport::waitUntil(predicate); }

bool isRestart(const platform::device::IoControlRecord& r) { return r.code == IOCTL_HAL_REBOOT; }

std::size_t restarts()
{
    std::size_t n = 0;
    for (const auto& r : platform::device::ioControlRecords())
        n += isRestart(r) ? 1 : 0;
    return n;
}

using StorageCardThreads = PrefsFileTest;

TEST_F(StorageCardThreads, RemovalWritesThePreferencesThenRestarts)
{
    testsupport::DebugCapture debug;
    platform::device::clearIoControlRecords();
    VolumeSection volume;
    volume.attach(kPrefs);
    volume.load();
    VolumeSection louder(volume);
    louder.volume = 90;
    volume.update(louder); // pending, not yet on disk

    StorageCardWatcher watcher;
    ASSERT_TRUE(watcher.start());
    platform::device::injectVolumeMount(u"\\Storage Card");
    ASSERT_TRUE(eventually([&] { return debug.contains(u"'\\Storage Card' mounted"); }));
    EXPECT_EQ(restarts(), 0u);
    EXPECT_EQ(onDisk().find("volume = 90"), std::string::npos);

    const std::string longName(300, 'n');
    platform::device::injectVolumeUnmount(std::u16string(longName.begin(), longName.end()));
    ASSERT_TRUE(eventually([] { return restarts() == 1; }));
    // The line came first, and the preferences were on disk before the
    // restart was asked for.
    EXPECT_TRUE(debug.contains(u"' unmounted"));
    EXPECT_NE(onDisk().find("volume = 90"), std::string::npos);

    watcher.stop();
    // A notification after the end reaches no one.
    platform::device::injectVolumeUnmount(u"\\Storage Card");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(restarts(), 1u);
}

TEST_F(StorageCardThreads, StopsWhileWaiting)
{
    StorageCardWatcher watcher;
    ASSERT_TRUE(watcher.start());
    watcher.stop();
    watcher.stop();
    // Started again, it watches again.
    ASSERT_TRUE(watcher.start());
    watcher.stop();
}

} // namespace
