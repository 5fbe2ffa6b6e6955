#include "foundation/prefstore.h"
#include "tests/foundation/prefstorefixture.h"

#include "foundation/profile.h"
#include "platform/files/files.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(PrefStoreThreads, AFlushAndAProfileWriteInOneSecondKeepTheirOwnContent)
{
    testsupport::TempDeviceRoot root;
    testsupport::VirtualClock clock; // the time stands still: every write falls in one second
    ASSERT_TRUE(root.writeFile(u"\\conf\\prefs.ini", "[A]\r\nk=0\r\n"));
    ASSERT_TRUE(root.writeFile(u"\\conf\\other.ini", "[B]\r\nk=0\r\n"));
    PrefStore store;
    ASSERT_TRUE(store.open(u"\\conf\\prefs.ini"));

    constexpr int kRounds = 20;
    for (int round = 1; round <= kRounds; ++round) {
        store.writeInt(u"\\conf\\prefs.ini", u"A", u"k", round);
        bool flushed = false;
        int written = 0;
        std::thread flusher([&] { flushed = store.flushAll(); });
        std::thread profile([&] { written = ProfileWriteInt(u"B", u"k", -round, u"\\conf\\other.ini"); });
        flusher.join();
        profile.join();
        ASSERT_TRUE(flushed);
        ASSERT_EQ(written, 1);
    }
    EXPECT_EQ(root.readFile(u"\\conf\\prefs.ini"), "[A]\r\nk = " + std::to_string(kRounds) + "\r\n");
    EXPECT_EQ(root.readFile(u"\\conf\\other.ini"), "[B]\r\nk=-" + std::to_string(kRounds) + "\r\n");
    EXPECT_EQ(names(root.hostPath(u"\\conf")).size(), 2u);
}

} // namespace
