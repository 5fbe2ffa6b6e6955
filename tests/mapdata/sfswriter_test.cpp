/*
 * Checks the container files that SfsWriter builds, which are plain ZIP archives with stored
 * entries. The first tests compare fixed header offsets byte by byte, the next reads the result
 * back with libzip, and the last packs a real folder. Byte-identical output for the same entries
 * is part of the contract, so several tests compare whole archives.
 */
#include "testsupport/platform/sfswriter.h"

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Reads four bytes, lowest first: 50 4B 03 04 gives 0x04034B50. The casts to uint8_t matter where
// char is signed, as a byte like 0xCB would otherwise fill the upper bits with ones. The top byte
// is widened first to keep the shift by 24 out of an int's sign bit.
std::uint32_t u32(const std::string& b, std::size_t at)
{
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8
        | static_cast<std::uint8_t>(b[at + 2]) << 16
        | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(
        static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

TEST(SfsWriter, EmptyInputIsTheBareEndRecord)
{
    testsupport::SfsWriter w;
    std::string bytes;
    ASSERT_TRUE(w.build(bytes));
    // The end record has 22 bytes: the signature and 18 zeros for counts, sizes, offset and
    // comment length.
    EXPECT_EQ(bytes, std::string("PK\x05\x06", 4).append(18, '\0'));
}

TEST(SfsWriter, OneEntryHasTheExpectedHeaders)
{
    testsupport::SfsWriter w;
    w.add("a\\b.txt", "123456789");
    std::string b;
    ASSERT_TRUE(w.build(b));
    // Local header, name, data; central header, name; end record.
    ASSERT_EQ(b.size(), 30u + 7 + 9 + 46 + 7 + 22);
    EXPECT_EQ(u32(b, 0), 0x04034b50u);
    EXPECT_EQ(u16(b, 6), 0x0800u); // UTF-8 names
    EXPECT_EQ(u16(b, 8), 0u); // stored
    EXPECT_EQ(u16(b, 10), 0u); // 00:00
    EXPECT_EQ(u16(b, 12), 0x0021u); // 1980-01-01
    EXPECT_EQ(u32(b, 14), 0xCBF43926u); // CRC-32 of "123456789"
    EXPECT_EQ(u32(b, 18), 9u);
    EXPECT_EQ(u32(b, 22), 9u);
    EXPECT_EQ(b.substr(30, 7), "a/b.txt"); // "/" separators
    EXPECT_EQ(b.substr(37, 9), "123456789");
    // The central header follows the local part: 30 + 7 + 9 = 46. The end record then starts at 46
    // + 46 + 7 = 99.
    const std::size_t c = 46;
    EXPECT_EQ(u32(b, c), 0x02014b50u);
    EXPECT_EQ(u32(b, c + 16), 0xCBF43926u);
    EXPECT_EQ(u32(b, c + 42), 0u); // local header offset
    const std::size_t e = b.size() - 22;
    EXPECT_EQ(u32(b, e), 0x06054b50u);
    EXPECT_EQ(u16(b, e + 10), 1u);
    EXPECT_EQ(u32(b, e + 12), 46u + 7);
    EXPECT_EQ(u32(b, e + 16), c);
}

// The two writers get the same entries in different order and with different separators, so
// sorting and separator conversion must both happen before anything is written.
TEST(SfsWriter, EntriesComeSortedAndTheSameInputGivesTheSameBytes)
{
    testsupport::SfsWriter one, two;
    one.add("z.bin", "zz");
    one.add("m/\xC3\xA4.txt", "umlaut");
    one.add("a.bin", "");
    two.add("a.bin", "");
    two.add("z.bin", "zz");
    two.add("m\\\xC3\xA4.txt", "umlaut");
    std::string b1, b2;
    ASSERT_TRUE(one.build(b1));
    ASSERT_TRUE(two.build(b2));
    EXPECT_EQ(b1, b2);

    // An independent reader sees the entries in sorted order, stored, intact.
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with b1, which therefore has to outlive the archive.
    zip_source_t* source = zip_source_buffer_create(b1.data(), b1.size(), 0, &error);
    ASSERT_NE(source, nullptr);
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(zip, nullptr);
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(zip, i, 0, &st), 0);
        EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
        names.push_back(st.name);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "a.bin", "m/\xC3\xA4.txt", "z.bin" }));
    char text[16] = {};
    zip_file_t* f = zip_fopen(zip, "m/\xC3\xA4.txt", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, text, sizeof text), 6);
    EXPECT_STREQ(text, "umlaut");
    zip_fclose(f);
    zip_close(zip);
}

TEST(SfsWriter, AFolderIsPackedRecursivelyWithoutLinks)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("sfswriter_" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub" / "deeper");
    std::ofstream(dir / "top.txt") << "top";
    std::ofstream(dir / "sub" / "deeper" / "x.bin") << "xx";
    std::error_code ec;
    // With the error code nothing is thrown where links cannot be made. The count of 2 below holds
    // either way, as neither links nor directories become entries.
    fs::create_symlink("/etc/hostname", dir / "link", ec);
    testsupport::SfsWriter w;
    ASSERT_TRUE(w.addFolder(dir.string()));
    EXPECT_EQ(w.size(), 2u);
    testsupport::SfsWriter expected;
    expected.add("top.txt", "top");
    expected.add("sub/deeper/x.bin", "xx");
    std::string a, b;
    ASSERT_TRUE(w.build(a));
    ASSERT_TRUE(expected.build(b));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(w.addFolder((dir / "missing").string()));
    fs::remove_all(dir);
}

} // namespace
