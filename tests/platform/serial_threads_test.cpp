#include "platform/device/serial.h"

#include "platform/files/fileapi.h"
#include "platform/kernel/lasterror.h"
#include "testsupport/platform/fakeserialport.h"
#include "testsupport/platform/ptyport.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

struct Outcome {
    BOOL ok;
    DWORD error;
    DWORD done;
};

// A read that waits for 64 bytes without a time-out, on a thread.
std::future<Outcome> blockedRead(HANDLE h)
{
    return std::async(std::launch::async, [h] {
        char buffer[64];
        DWORD done = 77;
        SetLastError(0);
        BOOL ok = ReadFile(h, buffer, sizeof buffer, &done, nullptr);
        return Outcome { ok, GetLastError(), done };
    });
}

// Ends a blocked read on a fake port and on a pseudo-terminal: PURGE_RXABORT
// completes it with the bytes so far, CloseHandle fails it with
// ERROR_OPERATION_ABORTED, both at once.
TEST(SerialThreads, BlockedReadsEnd)
{
    testsupport::TempDeviceRoot root;
    testsupport::FakeSerialPort fake(1);
    testsupport::PtyPort pty(2);
    ASSERT_TRUE(pty.ok());
    for (const char16_t* name : { u"COM1:", u"COM2:" }) {
        HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        COMMTIMEOUTS none {};
        ASSERT_TRUE(SetCommTimeouts(h, &none));

        std::future<Outcome> read = blockedRead(h);
        EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        ASSERT_TRUE(PurgeComm(h, PURGE_RXABORT));
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        Outcome o = read.get();
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.done, 0u);

        read = blockedRead(h);
        EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        ASSERT_TRUE(CloseHandle(h));
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        o = read.get();
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, ERROR_OPERATION_ABORTED);
        // The port is free again once the read has let go of it.
        h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(h));
    }
}

} // namespace
