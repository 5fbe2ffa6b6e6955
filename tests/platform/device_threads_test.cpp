#include "platform/device/device.h"
#include "tests/platform/devicefixture.h"

#include "platform/kernel/lasterror.h"
#include "platform/kernel/waits.h"
#include "testsupport/platform/powersupply.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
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

// A FIFO (or any file that is not a regular one) in the supply folder is
// not read: reading it would wait for a writer for ever, and the battery's
// poll, and with it the program's end, with it.
TEST(DeviceThreads, PowerSupplyFilesThatAreNoRegularFilesAreNotRead)
{
    testsupport::TempDeviceRoot root;
    const std::string folder = root.path() + "/power";
    testsupport::writeMainsAndBattery(folder, true, 50, "Discharging");
    const std::string fifos[] = { folder + "/BAT0/capacity", folder + "/AC/online" };
    for (const std::string& fifo : fifos) {
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    }
    std::filesystem::remove(folder + "/BAT0/status");
    std::filesystem::create_directory(folder + "/BAT0/status");
    platform::device::setPowerSupplyFolder(folder);

    std::promise<SYSTEM_POWER_STATUS_EX> read;
    std::future<SYSTEM_POWER_STATUS_EX> result = read.get_future();
    std::thread poll([&] {
        SYSTEM_POWER_STATUS_EX st {};
        GetSystemPowerStatusEx(&st, FALSE);
        read.set_value(st);
    });
    const bool answered = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Free a reader that waits for a writer, FIFO after FIFO, so that the
    // test ends.
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        for (const std::string& fifo : fifos)
            if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close(fd);
    poll.join();
    ASSERT_TRUE(answered) << "the poll waited on a FIFO";
    const SYSTEM_POWER_STATUS_EX st = result.get();
    EXPECT_EQ(st.ACLineStatus, AC_LINE_UNKNOWN);
    EXPECT_EQ(st.BatteryLifePercent, BATTERY_PERCENTAGE_UNKNOWN);
    EXPECT_EQ(st.BatteryFlag, BATTERY_FLAG_UNKNOWN);
    platform::device::setPowerStatus(AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN);
}

} // namespace
