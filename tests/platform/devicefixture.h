// The fixtures that device_test.cpp and device_threads_test.cpp share.
#pragma once

#include "platform/device/device.h"

#include "platform/kernel/lasterror.h"
#include "platform/kernel/waits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// Filled by readDetail from one message; a false return leaves it as it was. An unmount arrives
// with attached 0.
struct Detail {
    GUID cls;
    DWORD attached;
    std::u16string name;
};

// Reads one DEVDETAIL message from the queue.
bool readDetail(HANDLE queue, DWORD timeout, Detail& out)
{
    BYTE buffer[584];
    DWORD read = 0, flags = 0;
    if (!ReadMsgQueue(queue, buffer, sizeof buffer, &read, timeout, &flags))
        return false;
    EXPECT_GE(read, kDevDetailHeaderSize + 2);
    // memcpy needs no alignment of the byte buffer. Bytes 16 to 19 are skipped.
    std::memcpy(&out.cls, buffer, 16);
    std::memcpy(&out.attached, buffer + 20, 4);
    std::int32_t cbName = 0;
    std::memcpy(&cbName, buffer + 24, 4);
    EXPECT_EQ(read, kDevDetailHeaderSize + cbName);
    // cbName counts bytes with the terminating null: the 13 characters of "\Storage Card" give 28,
    // and 28 / 2 - 1 = 13.
    out.name.assign(reinterpret_cast<const char16_t*>(buffer + kDevDetailHeaderSize), cbName / 2 - 1);
    return true;
}

HANDLE makeQueue()
{
    // Zero sets no limit on the number of messages; TRUE opens the reading end.
    MSGQUEUEOPTIONS options { sizeof(MSGQUEUEOPTIONS), 0, 0, 4096, TRUE };
    return CreateMsgQueue(nullptr, &options);
}

} // namespace
