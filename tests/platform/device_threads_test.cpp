#include "platform/device/device.h"
#include "tests/platform/devicefixture.h"

#include "platform/kernel/lasterror.h"
#include "platform/kernel/waits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

TEST(DeviceThreads, ReaderWaitingWithoutTimeOutGetsTheUnmount)
{
    HANDLE queue = makeQueue();
    HANDLE notifications = RequestDeviceNotifications(&FATFS_MOUNT_GUID, queue, FALSE);
    ASSERT_TRUE(notifications);
    Detail d;
    bool ok = false;
    // As the storage-card watcher does: wait without time-out, then read without waiting.
    std::thread reader(
        [&] { ok = WaitForSingleObject(queue, INFINITE) == WAIT_OBJECT_0 && readDetail(queue, 0, d); });
    platform::device::injectVolumeUnmount(u"\\Storage Card");
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(d.attached, 0u);
    EXPECT_EQ(d.name, u"\\Storage Card");
    CloseHandle(notifications);

    // Closing the queue ends a read that waits on it.
    std::thread blocked([&] { ok = readDetail(queue, INFINITE, d); });
    CloseMsgQueue(queue);
    blocked.join();
    EXPECT_FALSE(ok);
}

} // namespace
