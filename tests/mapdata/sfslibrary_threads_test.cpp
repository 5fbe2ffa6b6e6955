/*
 * Runs two clients at the same time, each on its own thread with its own SfsMountTable, through 40
 * rounds of mounting, checking and unmounting. One test lets them share a folder, so their claims
 * overlap at changing moments; the other keeps the folders apart. Threads only count failures in a
 * shared atomic, which is compared with 0 after both have been joined. At the end no container may
 * be left mounted.
 */
#include "mapdata/storage/sfslibrary.h"

#include "mapdata/storage/sfsfile.h"
#include "mapdata/storage/sfsstreamfile.h"
#include "platform/kernel/handlelist.h"
#include "platform/modules/cesfs.h"
#include "platform/modules/modules.h"
#include "platform/text/codepage.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace pm = platform::modules;

// Each round may find the folder claimed by the other client or not mounted at all, so both the
// first mount and the last unmount race with the other thread.
TEST(SfsThreads, TwoClientsMountAndUnmountOneFolderAtOnce)
{
    testsupport::TempDeviceRoot root;
    platform::cesfs::registerModule();
    for (const char* name : { "a", "b" }) {
        testsupport::SfsWriter w;
        w.add(std::string(name) + ".txt", name);
        std::string data;
        ASSERT_TRUE(w.build(data));
        ASSERT_TRUE(root.writeFile(u"\\shared\\" + platform::toWide(name) + u".sfs", data));
    }
    std::atomic<int> failures { 0 };
    auto client = [&](const char16_t* container, const char16_t* file, std::string expected) {
        SfsMountTable table;
        for (int i = 0; i < 40; ++i) {
            if (!SfsLibrary::open(table, container) || !SfsLibrary::isAvailable(table, container)) {
                ++failures;
                continue;
            }
            // Whatever the other client does meanwhile, this one's container stays.
            for (int read = 0; read < 3; ++read) {
                SfsFile f;
                char bytes[4] = {};
                // The buffer has room for 4 bytes but the file holds one, so the read must return
                // exactly 1. The file is opened anew each time to look the mount up again.
                if (!f.open(file, 0, 1, 2, 2) || f.read(bytes, 4) != 1 || std::string(bytes, 1) != expected)
                    ++failures;
            }
            if (!SfsLibrary::unmountUnused(table))
                ++failures;
        }
    };
    std::thread one(client, u"\\shared\\a.sfs", u"\\shared\\a.txt", "a");
    std::thread two(client, u"\\shared\\b.sfs", u"\\shared\\b.txt", "b");
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(platform::cesfs::mountCount(), 0u);
    // These tests have no fixture, so they reset the library themselves, after the mount count has
    // been checked.
    SfsLibrary::resetForTests();
}

// Both containers are called c.sfs, so only the folder tells them apart. The loads and unloads of
// one client must not disturb the mounts of the other.
TEST(SfsThreads, TwoClientsMountAndUnmountDifferentFoldersAtOnce)
{
    testsupport::TempDeviceRoot root;
    platform::cesfs::registerModule();
    for (const char16_t* path : { u"\\one\\c.sfs", u"\\two\\c.sfs" }) {
        testsupport::SfsWriter w;
        w.add("x.txt", "x");
        std::string data;
        ASSERT_TRUE(w.build(data));
        ASSERT_TRUE(root.writeFile(path, data));
    }
    std::atomic<int> failures { 0 };
    auto client = [&](const char16_t* container) {
        SfsMountTable table;
        for (int i = 0; i < 40; ++i) {
            // The chain stops at the first step that fails, so a round adds at most one failure.
            if (!SfsLibrary::open(table, container) || !SfsLibrary::isAvailable(table, u"")
                || !SfsLibrary::isAvailable(table, container) || !SfsLibrary::unmountUnused(table))
                ++failures;
        }
    };
    std::thread one(client, u"\\one\\c.sfs");
    std::thread two(client, u"\\two\\c.sfs");
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(platform::cesfs::mountCount(), 0u);
    SfsLibrary::resetForTests();
}

} // namespace
