// The wave key list mkdevice keeps in its cache: what it writes reads back,
// and anything but a whole list is refused without touching the keys.
#include "tools/mkdevice/wavekeylist.h"

#include <gtest/gtest.h>

namespace {

using mkdevice::parseWaveKeyList;
using mkdevice::waveKeyListBytes;

TEST(WaveKeyList, WhatIsWrittenReadsBack)
{
    const std::set<std::string> keys = { "", "0 geschlossen", "1000", "A", "zwei" };
    const std::string bytes = waveKeyListBytes(keys);
    EXPECT_EQ(bytes, "wave keys 5\n\n0 geschlossen\n1000\nA\nzwei\n");
    std::set<std::string> read = { "already" };
    ASSERT_TRUE(parseWaveKeyList(bytes, read));
    read.erase("already");
    EXPECT_EQ(read, keys);

    std::set<std::string> none;
    ASSERT_TRUE(parseWaveKeyList(waveKeyListBytes({}), none));
    EXPECT_TRUE(none.empty());
    // A key no list can hold: nothing is written, so nothing is kept.
    EXPECT_EQ(waveKeyListBytes({ "a", "two\nlines" }), "");
}

TEST(WaveKeyList, AnythingButAWholeListIsRefused)
{
    const std::string whole = "wave keys 3\nA\nB\nC\n";
    std::vector<std::string> refused;
    for (std::size_t size = 0; size < whole.size(); ++size)
        refused.push_back(whole.substr(0, size)); // cut short anywhere
    for (const char* bytes : { "wave keys 4\nA\nB\nC\n", "wave keys 2\nA\nB\nC\n", "wave keys 3\nA\nC\nB\n",
             "wave keys 3\nA\nA\nB\n", "wave keys 03\nA\nB\nC\n", "wave keys -3\nA\nB\nC\n",
             "wave keys 3 \nA\nB\nC\n", "wave keys \nA\n", "wave keys 9999999999\n",
             "Wave keys 3\nA\nB\nC\n" })
        refused.push_back(bytes);
    for (const std::string& bytes : refused) {
        std::set<std::string> keys = { "kept" };
        EXPECT_FALSE(parseWaveKeyList(bytes, keys)) << bytes;
        EXPECT_EQ(keys, std::set<std::string>({ "kept" })) << bytes;
    }
}

} // namespace
