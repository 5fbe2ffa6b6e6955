/*
 * Four threads each write ten integer keys into one section of a shared ini file, and the main
 * thread reads all forty back after the joins. An update lost to another thread shows up as the
 * default -1.
 */
#include "foundation/profile.h"

#include "platform/files/files.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ProfileThreads, ConcurrentWritesLoseNothing)
{
    testsupport::TempDeviceRoot root;
    constexpr int kThreads = 4;
    constexpr int kKeys = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int k = 0; k < kKeys; ++k) {
                // Name and value are unique to each pair: t = 2, k = 3 writes 203 under "kc3".
                const std::u16string key { u'k', char16_t(u'a' + t), char16_t(u'0' + k) };
                EXPECT_EQ(ProfileWriteInt(u"S", key.c_str(), t * 100 + k, u"\\shared.ini"), 1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            const std::u16string key { u'k', char16_t(u'a' + t), char16_t(u'0' + k) };
            EXPECT_EQ(ProfileReadInt(u"S", key.c_str(), u"\\shared.ini", -1), t * 100 + k);
        }
    }
}

} // namespace
