// The table writers' output, read back through the header readers.
#include "foundation/byteio.h"
#include "mapdata/tables/fsrscramble.h"
#include "mapdata/tables/gentable.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/mapdata/memoryfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using gentable::HeaderError;
using testsupport::FsrWriter;
using testsupport::FsxWriter;
using testsupport::MemoryFile;

namespace {

const std::vector<FieldType> kExampleColumns = { FieldType::UInt32, FieldType::Text64, FieldType::UInt16 };

// 117 records "NAME000".."NAME116" added in reverse, so the writer has to sort them.
FsrWriter exampleWriter()
{
    FsrWriter w(kExampleColumns, 2);
    for (int i = 116; i >= 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "NAME%03d", i);
        EXPECT_TRUE(w.add({ std::int64_t(7), std::string(name), std::int64_t(i) }));
    }
    return w;
}

std::string textAt(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at));
}

} // namespace

TEST(FsrWriter, WritesTheExampleLayout)
{
    const std::vector<std::uint8_t> bytes = exampleWriter().bytes();
    ASSERT_EQ(bytes.size(), 4u * 4096 + 3 * 68);
    MemoryFile file(bytes);
    FsrHeader h;
    ASSERT_EQ(gentable::readFsrHeader(file, h), HeaderError::Ok);
    EXPECT_EQ(h.recordSize, 70u);
    EXPECT_EQ(h.indexEntrySize, 68u); // the two key columns
    EXPECT_EQ(h.pageCount, 3u);
    EXPECT_FALSE(h.scrambled);

    // 58 records per page, sorted; the last page holds one record, then zeros.
    EXPECT_EQ(textAt(bytes, 4096 + 4), "NAME000");
    EXPECT_EQ(textAt(bytes, 4096 + 57 * 70 + 4), "NAME057");
    EXPECT_EQ(bytes[4096 + 58 * 70], 0);
    EXPECT_EQ(textAt(bytes, 2 * 4096 + 4), "NAME058");
    EXPECT_EQ(textAt(bytes, 3 * 4096 + 4), "NAME116");
    EXPECT_EQ(byteio::loadU16(bytes.data() + 3 * 4096 + 68), 116);
    for (std::size_t i = 3 * 4096 + 70; i < 4 * 4096; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    // Index entry k is the start of page k + 1's first record.
    for (std::uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(0, std::memcmp(h.pageIndex.data() + 68 * k, bytes.data() + (k + 1) * 4096, 68)) << k;
}

TEST(FsrWriter, ScrambledTableReadsBackUnscrambled)
{
    FsrWriter plain = exampleWriter();
    FsrWriter scrambled = exampleWriter();
    scrambled.setScrambled(true);
    const std::vector<std::uint8_t> p = plain.bytes(), s = scrambled.bytes();
    ASSERT_EQ(p.size(), s.size());

    MemoryFile plainFile(p), scrambledFile(s);
    FsrHeader hp, hs;
    ASSERT_EQ(gentable::readFsrHeader(plainFile, hp), HeaderError::Ok);
    ASSERT_EQ(gentable::readFsrHeader(scrambledFile, hs), HeaderError::Ok);
    EXPECT_TRUE(hs.scrambled);
    EXPECT_EQ(hs.pageIndex, hp.pageIndex);

    // Page 0 stays plain apart from the flag; each data page unscrambles with seed p - 1.
    EXPECT_EQ(0, std::memcmp(p.data(), s.data(), 548));
    for (std::uint32_t page = 1; page <= 3; ++page) {
        std::vector<std::uint8_t> data(s.begin() + page * 4096, s.begin() + (page + 1) * 4096);
        EXPECT_NE(0, std::memcmp(data.data(), p.data() + page * 4096, 4096));
        fsrscramble::scrambleBlock(data.data(), data.size(), page - 1);
        EXPECT_EQ(0, std::memcmp(data.data(), p.data() + page * 4096, 4096)) << page;
    }
}

TEST(FsrWriter, SortsStablyUnderTheTableCollation)
{
    FsrWriter w({ FieldType::Text16, FieldType::UInt8 }, 1);
    w.setPageSize(1024);
    ASSERT_TRUE(w.add({ std::string("M\xFCller"), std::int64_t(1) }));
    ASSERT_TRUE(w.add({ std::string("BAD"), std::int64_t(2) }));
    ASSERT_TRUE(w.add({ std::string("M\xDCLLER"), std::int64_t(1) }));
    ASSERT_TRUE(w.add({ std::string("\xC4RGER"), std::int64_t(4) }));
    ASSERT_TRUE(w.add({ std::string("ARZT"), std::int64_t(5) }));
    ASSERT_TRUE(w.add({ std::string("m\xFCller"), std::int64_t(0) }));
    const std::vector<std::uint8_t> b = w.bytes();
    const char* expected[] = { "ARZT", "\xC4RGER", "BAD", "m\xFCller", "M\xFCller", "M\xDCLLER" };
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(textAt(b, 1024 + 17 * i), expected[i]) << i;
}

TEST(FsrWriter, PaddingLimitsAndRefusals)
{
    FsrWriter w({ FieldType::Float32, FieldType::Text8 }, 1);
    EXPECT_FALSE(w.add({ double(NAN), std::string("X") }));
    EXPECT_FALSE(w.add({ 1.0, std::string("NINECHARS") }));
    EXPECT_FALSE(w.add({ std::string("X") }));
    EXPECT_FALSE(w.add({ 1.5, std::string("A"), std::int64_t(3) }));
    EXPECT_TRUE(w.add({ 2.5, std::string("EIGHTCHR") }));
    EXPECT_TRUE(w.add({ std::int64_t(-1), std::string("A") }));
    EXPECT_EQ(w.recordCount(), 2u);

    // A record size beyond the columns leaves zero padding after each record.
    w.setRecordSize(16);
    w.setPageSize(550);
    std::vector<std::uint8_t> b = w.bytes();
    ASSERT_FALSE(b.empty());
    MemoryFile file(b);
    FsrHeader h;
    ASSERT_EQ(gentable::readFsrHeader(file, h), HeaderError::Ok);
    EXPECT_EQ(h.recordSize, 16u);
    EXPECT_EQ(h.indexEntrySize, 4u);
    float f;
    std::memcpy(&f, b.data() + 550, 4);
    EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(textAt(b, 550 + 16 + 4).substr(0, 8), "EIGHTCHR");

    // Settings that cannot make a valid file give no image.
    w.setRecordSize(11);
    EXPECT_TRUE(w.bytes().empty());
    w.setRecordSize(0);
    w.setIndexEntrySize(13);
    EXPECT_TRUE(w.bytes().empty());
    w.setIndexEntrySize(0);
    w.setPageSize(512); // the scramble flag would lie in page 1
    EXPECT_TRUE(w.bytes().empty());
    w.setVersion(9021996);
    EXPECT_FALSE(w.bytes().empty());
    w.setScrambled(true);
    EXPECT_TRUE(w.bytes().empty());
}

TEST(FsrWriter, SmallPagesAndEmptyTables)
{
    // Pages smaller than the header are valid without the scramble flag.
    FsrWriter w({ FieldType::UInt32 }, 1);
    w.setVersion(9021996);
    w.setPageSize(512);
    std::vector<std::uint8_t> empty = w.bytes();
    EXPECT_EQ(empty.size(), 550u);
    MemoryFile emptyFile(empty);
    FsrHeader h;
    ASSERT_EQ(gentable::readFsrHeader(emptyFile, h), HeaderError::Ok);
    EXPECT_EQ(h.recordCount, 0u);

    for (std::int64_t i = 0; i < 200; ++i)
        ASSERT_TRUE(w.add({ 1000 - i }));
    MemoryFile file(w.bytes());
    ASSERT_EQ(gentable::readFsrHeader(file, h), HeaderError::Ok);
    EXPECT_EQ(h.pageCount, 2u);
    EXPECT_EQ(byteio::loadU32(h.pageIndex.data() + 4), 801u + 128);
}

TEST(FsxWriter, PacksRecordsWithLengthWords)
{
    FsxWriter w({ FieldType::UInt16, FieldType::Text16, FieldType::Int32 });
    w.setPageSize(200);
    w.setCollation(0);
    w.setIndexEntrySize(10);
    // Ten full 22-byte records (24 bytes with the length word) and two short ones.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(w.add({ std::int64_t(1), std::string(1, char('j' - i)), std::int64_t(i) }));
    ASSERT_TRUE(w.add({ std::int64_t(1), std::string("B") }));
    ASSERT_TRUE(w.add({ std::int64_t(0) }));
    EXPECT_FALSE(w.addRaw({}));
    EXPECT_FALSE(w.add({ std::int64_t(0), std::string("TOO LONG FOR 16 B") }));

    const std::vector<std::uint8_t> b = w.bytes();
    MemoryFile file(b);
    FsxHeader h;
    ASSERT_EQ(gentable::readFsxHeader(file, h), HeaderError::Ok);
    EXPECT_EQ(h.recordCount, 12u);
    EXPECT_EQ(h.collation, 0u);
    ASSERT_EQ(h.pageCount, 2u);
    ASSERT_EQ(b.size(), 3u * 200 + 2 * 10);

    // Page 1: the 2-byte record of key 0 first, then "B" (variant 0: upper case before lower).
    const std::uint8_t* p1 = b.data() + 200;
    EXPECT_EQ(byteio::loadU16(p1), 2u);
    EXPECT_EQ(byteio::loadU16(p1 + 4), 18u);
    EXPECT_EQ(textAt(b, 200 + 4 + 2 + 2), "B");
    std::size_t at = 0, count = 0;
    while (byteio::loadU16(p1 + at) != 0) {
        at += 2 + byteio::loadU16(p1 + at);
        ++count;
    }
    EXPECT_EQ(count, 9u); // 4 + 20 + 7 * 24 + 2 <= 200, one more would not fit
    EXPECT_LE(at + 2, 200u);
    // Page 2 holds the rest, and index entry 1 is its first record's leading bytes.
    EXPECT_EQ(textAt(b, 400 + 2 + 2), "h");
    EXPECT_EQ(0, std::memcmp(h.pageIndex.data() + 10, b.data() + 402, 10));
    // The short first record is zero-padded in its index entry.
    const std::uint8_t entry0[10] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(0, std::memcmp(h.pageIndex.data(), entry0, 10));
}

TEST(FsxWriter, RefusesRecordsThatCannotFitAPage)
{
    FsxWriter w({ FieldType::Text256 });
    w.setPageSize(256);
    // A record's length word, its data and the closing length word must fit.
    ASSERT_TRUE(w.addRaw(std::vector<std::uint8_t>(252, 'A')));
    EXPECT_FALSE(w.bytes().empty());
    ASSERT_TRUE(w.addRaw(std::vector<std::uint8_t>(253, 'A')));
    EXPECT_TRUE(w.bytes().empty());
}
