// The signpost code files of a map folder.
#include "mapdata/storage/signpostcodes.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Feeds small text files to SignpostCodes through a temporary device root and checks what it makes
// of them. Lines hold a key, a tab and a value; the cookie lines become a map of code lists during
// open(), while a sign's enum is looked up one key at a time. Paths are matched without regard to
// case.
class SignpostCodesTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
};

TEST_F(SignpostCodesTest, CookieLines)
{
    ASSERT_TRUE(root.writeFile(
        u"\\maps\\de\\adas\\Cookie2Sign.txt", "7\t5\r\n8\t5|6|\r\n120\t4|17|33\n9 no tab\n121\t 40 | 41\n"));
    SignpostCodes codes;
    ASSERT_TRUE(codes.open(u"\\MAPS\\DE\\ADAS"));
    EXPECT_EQ(codes.folder(), u"\\Maps\\De\\Adas");
    using Codes = std::vector<std::uint16_t>;
    const auto& m = codes.cookieSigns();
    // Five lines give four entries: "9 no tab" has no separator and adds none.
    EXPECT_EQ(m.size(), 4u);
    EXPECT_EQ(m.at(7), Codes { 5 });
    EXPECT_EQ(m.at(8), (Codes { 5, 6, 0 })); // 0 after a trailing "|"
    EXPECT_EQ(m.at(120), (Codes { 4, 17, 33 }));
    EXPECT_EQ(m.at(121), (Codes { 40, 41 }));
}

TEST_F(SignpostCodesTest, MissingFilesAndEmptyFolder)
{
    SignpostCodes codes;
    EXPECT_FALSE(codes.open(u""));
    EXPECT_EQ(codes.folder(), u"");
    EXPECT_FALSE(codes.open(u"\\maps\\none"));
    EXPECT_EQ(codes.enumOf(5), -1);
    EXPECT_EQ(codes.loadSignEnums(), -1);
}

TEST_F(SignpostCodesTest, EnumsAreReadAgainOnEveryLookup)
{
    ASSERT_TRUE(root.writeFile(u"\\adas\\Cookie2Sign.txt", "1\t2\n"));
    ASSERT_TRUE(root.writeFile(u"\\adas\\Sign2Enum.txt", "5\t12\n70000\t3\n"));
    SignpostCodes codes;
    ASSERT_TRUE(codes.open(u"\\adas"));
    EXPECT_EQ(codes.enumOf(5), 12);
    // The key 70000 is cut to 16 bits when read, so it answers to 70000 - 65536 = 4464.
    EXPECT_EQ(codes.enumOf(70000 & 0xFFFF), 3);
    EXPECT_EQ(codes.enumOf(6), -1);

    ASSERT_TRUE(root.writeFile(u"\\adas\\Sign2Enum.txt", "5\t13\n6\t1\n"));
    EXPECT_EQ(codes.enumOf(5), 13);
    EXPECT_EQ(codes.enumOf(6), 1);

    // A file that cannot be opened leaves what the last load read.
    std::remove(root.hostPath(u"\\adas\\Sign2Enum.txt").c_str());
    EXPECT_EQ(codes.enumOf(6), 1);
}

} // namespace
