/*
 * Two threads repeatedly open, seek in and read different entries of one mounted archive, and each
 * read is compared with the known bytes. Mismatches go into a shared atomic counter, checked after
 * both threads have joined.
 */
#include "platform/modules/cesfs.h"

#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/lasterror.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/sourcedir.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <zip.h>

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

TEST(CeSfsThreads, TwoThreadsReadOneArchiveThroughTheirOwnHandles)
{
    testsupport::TempDeviceRoot root;
    std::string data;
    for (int i = 0; i < 50000; ++i)
        data.push_back(static_cast<char>(i % 251));
    testsupport::SfsWriter w;
    w.add("a.bin", data);
    // The reversed data makes the entries differ, so bytes delivered to the wrong handle are
    // noticed.
    w.add("b.bin", std::string(data.rbegin(), data.rend()));
    std::string bytes;
    ASSERT_TRUE(w.build(bytes));
    ASSERT_TRUE(root.writeFile(u"\\t\\c.sfs", bytes));
    ASSERT_EQ(SFS_Mount(u"\\t\\c.sfs", u"\\t", GENERIC_READ, 1, 0), 1u);

    std::atomic<int> failures { 0 };
    auto reader = [&](const char16_t* path, std::string expected) {
        for (int round = 0; round < 20; ++round) {
            HANDLE h
                = SFS_CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                ++failures;
                return;
            }
            // Each round starts 977 bytes further on and steps by 9001. In round 5 the last
            // position is 4885 + 5 * 9001 = 49890, where a short read of 110 bytes must match the
            // equally shortened substr.
            for (DWORD pos = (round * 977) % 40000; pos < 50000; pos += 9001) {
                char buffer[1000];
                DWORD got = 0;
                SFS_SetFilePointer(h, static_cast<LONG>(pos), nullptr, FILE_BEGIN);
                if (!SFS_ReadFile(h, buffer, sizeof buffer, &got, nullptr)
                    || std::string(buffer, got) != expected.substr(pos, sizeof buffer))
                    ++failures;
            }
            SFS_CloseHandle(h);
        }
    };
    std::thread one(reader, u"\\t\\a.bin", data);
    std::thread two(reader, u"\\t\\b.bin", std::string(data.rbegin(), data.rend()));
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    // There is no fixture here, so the test resets the module itself, after the threads have ended
    // and before the device root goes.
    platform::cesfs::resetForTests();
}

} // namespace
