// Header readers of .fsr and .fsx tables, checked on bytes laid out by hand
// from the format description (not by the table writer).
#include "foundation/byteio.h"
#include "mapdata/tables/fsrscramble.h"
#include "mapdata/tables/gentable.h"
#include "testsupport/mapdata/memoryfile.h"

#include <gtest/gtest.h>

#include <functional>

using gentable::HeaderError;
using HeaderMemoryFile = testsupport::MemoryFile;

namespace {

// Builds .fsr and .fsx images byte by byte in memory and runs the header readers and the
// scrambling functions against known numbers. exampleFsr and exampleFsx lay down a valid image;
// tests hand it to a MemoryFile as it is, or after changing a field or the length, and compare the
// header fields or the HeaderError that comes back. The last test leaves files aside and scrambles
// a ten-byte block. Stored numbers are little-endian, and the two put helpers write into bytes
// that must already exist, since they do not grow the vector.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// The example table: columns UInt32, Text64, UInt16 (70 bytes), 4096-byte pages,
// 117 records; page index entries of 4 bytes, entry k = 0xA0 + k repeated.
std::vector<std::uint8_t> exampleFsr(std::uint32_t version = 9021996, std::uint32_t records = 117)
{
    // A page of 4096 bytes holds 58 whole records of 70 bytes, so 117 records take 58 + 58 + 1,
    // that is three pages. This holds for 117 only: another non-zero count would need its own page
    // number here.
    const std::uint32_t pages = records ? 3 : 0;
    // The header takes a page of its own, then come the data pages and the index: 4 * 4096 + 3 * 4
    // = 16396 bytes. Without records the image is just the 550 header bytes.
    std::vector<std::uint8_t> b(records ? (pages + 1) * 4096 + pages * 4 : 550, 0);
    put32(b, 2, 0x012BB329);
    put32(b, 6, version);
    put16(b, 10, 4096);
    put16(b, 12, 70);
    put16(b, 14, 4);
    put32(b, 16, records);
    // Column count, key column count, then one type code per column from offset 30. The widths 4 +
    // 64 + 2 add up to the record size of 70.
    put16(b, 26, 3);
    put16(b, 28, 2);
    put16(b, 30, 5);
    put16(b, 32, 11);
    put16(b, 34, 3);
    for (std::uint32_t k = 0; k < pages; ++k)
        for (int j = 0; j < 4; ++j)
            b[4 * 4096 + 4 * k + j] = std::uint8_t(0xA0 + k);
    return b;
}

std::vector<std::uint8_t> exampleFsx(std::uint32_t records = 5)
{
    // Columns UInt16, Text16; 256-byte pages; 2 data pages; 6-byte index entries.
    std::vector<std::uint8_t> b(3 * 256 + 2 * 6, 0);
    put32(b, 0, 0x012CC174);
    put32(b, 4, 4022002);
    put16(b, 8, 256);
    put16(b, 10, 6);
    // The page count is stored in this format, whereas an .fsr reader has to derive it from the
    // record count. It stays 2 even when records is 0.
    put32(b, 12, 2);
    put32(b, 16, records);
    put16(b, 20, 2);
    put16(b, 22, 3);
    put16(b, 24, 9);
    put16(b, 150, 2);
    for (int j = 0; j < 12; ++j)
        b[3 * 256 + j] = std::uint8_t(0x10 + j);
    return b;
}

} // namespace

TEST(FsrHeader, ReadsTheExampleTable)
{
    HeaderMemoryFile file(exampleFsr());
    FsrHeader h;
    ASSERT_EQ(gentable::readFsrHeader(file, h), HeaderError::Ok);
    EXPECT_EQ(h.version, 9021996u);
    EXPECT_EQ(h.pageSize, 4096u);
    EXPECT_EQ(h.recordSize, 70u);
    EXPECT_EQ(h.indexEntrySize, 4u);
    EXPECT_EQ(h.recordCount, 117u);
    // 4096 / 70 is 58.5, and a record does not run over into the next page.
    EXPECT_EQ(h.recordsPerPage, 58u);
    EXPECT_EQ(h.pageCount, 3u);
    EXPECT_FALSE(h.scrambled);
    ASSERT_EQ(h.columns.count(), 3u);
    EXPECT_EQ(h.columns.keyColumnCount(), 2u);
    // Each offset is the sum of the widths before it: 0, then 4, then 4 + 64 = 68.
    const std::uint32_t types[] = { 5, 11, 3 }, sizes[] = { 4, 64, 2 }, offsets[] = { 0, 4, 68 };
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(h.columns[i].type, types[i]);
        EXPECT_EQ(h.columns[i].size, sizes[i]);
        EXPECT_EQ(h.columns[i].offset, offsets[i]);
    }
    // The index lies at (3 + 1) * 4096.
    const std::vector<std::uint8_t> index
        = { 0xA0, 0xA0, 0xA0, 0xA0, 0xA1, 0xA1, 0xA1, 0xA1, 0xA2, 0xA2, 0xA2, 0xA2 };
    EXPECT_EQ(h.pageIndex, index);
}

TEST(FsrHeader, EmptyTableReadsNoIndex)
{
    HeaderMemoryFile file(exampleFsr(9021996, 0));
    FsrHeader h;
    ASSERT_EQ(gentable::readFsrHeader(file, h), HeaderError::Ok);
    EXPECT_EQ(h.recordCount, 0u);
    EXPECT_EQ(h.pageCount, 0u);
    EXPECT_TRUE(h.pageIndex.empty());
    // The single read is the header; with no pages there is no second read for an index, which
    // would lie outside this 550-byte image.
    EXPECT_EQ(file.reads(), 1u);
}

TEST(FsrHeader, ScrambleFlagCountsFromVersion9021997)
{
    for (std::uint32_t version : { 9021996u, 9021997u }) {
        std::vector<std::uint8_t> bytes = exampleFsr(version);
        // The flag is the last two bytes of the 550-byte header. It is set for both versions, so
        // that the older one shows it being ignored.
        put16(bytes, 548, 1);
        HeaderMemoryFile file(bytes);
        FsrHeader h;
        ASSERT_EQ(gentable::readFsrHeader(file, h), HeaderError::Ok) << version;
        EXPECT_EQ(h.scrambled, version == 9021997u);
        ASSERT_EQ(h.pageIndex.size(), 12u);
        // A scrambled index is handed out unscrambled: XOR with the generator's
        // words, computed here from the format's constants.
        std::uint32_t state = fsrscramble::kIndexSeed;
        for (std::size_t w = 0; w < 3; ++w) {
            // The state is stepped before it is used, so even the first word is combined with a
            // generated value and not with the seed itself. The arithmetic relies on unsigned
            // 32-bit wrapping.
            state = state * fsrscramble::kMultiplier + fsrscramble::kAddend;
            // Repeats one byte four times, for example 0xA1A1A1A1 for w = 1, which is index entry
            // 1 of the example table read as a word.
            const std::uint32_t stored = 0x01010101u * (0xA0 + w);
            const std::uint32_t expected = h.scrambled ? stored ^ state : stored;
            EXPECT_EQ(byteio::loadU32(h.pageIndex.data() + 4 * w), expected);
        }
    }
}

TEST(FsrHeader, RejectsBrokenHeaders)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> corrupt;
        HeaderError expected;
    };
    // Each entry spoils one property of the valid table. The record size of 70 no longer fits a
    // page of 69, and an index entry of 71 is wider than the record. Type 4 is wider than the two
    // bytes left after 4 + 64. The header has room for (548 - 30) / 2 = 259 type codes, so 260 is
    // one too many. A record count of 0xFFFFFFFF puts the index far behind the end of the file.
    const Case cases[] = {
        { "short header", [](auto& b) { b.resize(549); }, HeaderError::ShortHeader },
        { "magic", [](auto& b) { put32(b, 2, 0x012BB328); }, HeaderError::BadMagic },
        { "old version", [](auto& b) { put32(b, 6, 9021995); }, HeaderError::OldVersion },
        { "type 16", [](auto& b) { put16(b, 34, 16); }, HeaderError::BadFieldType },
        { "page size 0", [](auto& b) { put16(b, 10, 0); }, HeaderError::ZeroPageSize },
        { "record size 0", [](auto& b) { put16(b, 12, 0); }, HeaderError::BadRecordSize },
        { "record beyond page", [](auto& b) { put16(b, 10, 69); }, HeaderError::BadRecordSize },
        { "columns beyond record", [](auto& b) { put16(b, 34, 4); }, HeaderError::ColumnsBeyondRecord },
        { "260 columns", [](auto& b) { put16(b, 26, 260); }, HeaderError::TooManyColumns },
        { "key columns", [](auto& b) { put16(b, 28, 4); }, HeaderError::BadKeyColumnCount },
        { "index entry 0", [](auto& b) { put16(b, 14, 0); }, HeaderError::BadIndexEntrySize },
        { "index entry beyond record", [](auto& b) { put16(b, 14, 71); }, HeaderError::BadIndexEntrySize },
        { "index cut short", [](auto& b) { b.resize(b.size() - 1); }, HeaderError::IndexOutOfFile },
        { "huge record count", [](auto& b) { put32(b, 16, 0xFFFFFFFF); }, HeaderError::IndexOutOfFile },
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = exampleFsr();
        c.corrupt(bytes);
        HeaderMemoryFile file(bytes);
        FsrHeader h;
        // A value that is not zero beforehand proves that the reader resets the header on an error
        // instead of leaving old contents in it.
        h.recordCount = 99;
        EXPECT_EQ(gentable::readFsrHeader(file, h), c.expected) << c.name;
        EXPECT_EQ(h.recordCount, 0u) << c.name;
        EXPECT_EQ(h.columns.count(), 0u) << c.name;
    }
}

TEST(FsrHeader, AcceptsLimitValues)
{
    // 259 one-byte columns fill the header area exactly; the record is as wide as the page.
    std::vector<std::uint8_t> b(550, 0);
    put32(b, 2, 0x012BB329);
    put32(b, 6, 9021997);
    put16(b, 10, 259);
    put16(b, 12, 259);
    put16(b, 14, 259);
    put16(b, 26, 259);
    put16(b, 28, 259);
    // The codes end at 30 + 2 * 259 = 548, exactly where the scramble flag starts, so the flag
    // stays 0 although the version would honour it.
    for (int i = 0; i < 259; ++i)
        put16(b, 30 + 2 * i, 1);
    HeaderMemoryFile file(b);
    FsrHeader h;
    ASSERT_EQ(gentable::readFsrHeader(file, h), HeaderError::Ok);
    EXPECT_EQ(h.columns.count(), 259u);
    EXPECT_EQ(h.columns[258].offset, 258u);
    EXPECT_FALSE(h.scrambled);
}

TEST(FsxHeader, ReadsHeaderAndIndex)
{
    HeaderMemoryFile file(exampleFsx());
    FsxHeader h;
    ASSERT_EQ(gentable::readFsxHeader(file, h), HeaderError::Ok);
    EXPECT_EQ(h.version, 4022002u);
    EXPECT_EQ(h.pageSize, 256u);
    EXPECT_EQ(h.indexEntrySize, 6u);
    EXPECT_EQ(h.pageCount, 2u);
    EXPECT_EQ(h.recordCount, 5u);
    EXPECT_EQ(h.collation, 2u);
    ASSERT_EQ(h.columns.count(), 2u);
    // The image holds no key column count of its own; both columns of the index table count as key
    // columns.
    EXPECT_EQ(h.columns.keyColumnCount(), 2u);
    EXPECT_EQ(h.columns[1].type, 9u);
    EXPECT_EQ(h.columns[1].offset, 2u);
    ASSERT_EQ(h.pageIndex.size(), 12u);
    EXPECT_EQ(h.pageIndex[0], 0x10);
    EXPECT_EQ(h.pageIndex[11], 0x1B);

    // Reads into the header that already holds an index. The page count is still 2 here, so it is
    // the record count of 0 that must leave the index empty.
    HeaderMemoryFile empty(exampleFsx(0));
    ASSERT_EQ(gentable::readFsxHeader(empty, h), HeaderError::Ok);
    EXPECT_TRUE(h.pageIndex.empty());
}

TEST(FsxHeader, RejectsBrokenHeaders)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> corrupt;
        HeaderError expected;
    };
    // The index entry is measured against the page here, 257 against 256, and not against a record
    // size. The huge page count is chosen for its index position: (0x00FFFFFF + 1) * 256 is
    // exactly 2^32, which 32-bit arithmetic would wrap to 0 and so take for a place inside the
    // file.
    const Case cases[] = {
        { "short header", [](auto& b) { b.resize(151); }, HeaderError::ShortHeader },
        { "fsr magic", [](auto& b) { put32(b, 0, 0x012BB329); }, HeaderError::BadMagic },
        { "old version", [](auto& b) { put32(b, 4, 4022001); }, HeaderError::OldVersion },
        { "type 17", [](auto& b) { put16(b, 24, 17); }, HeaderError::BadFieldType },
        { "65 columns", [](auto& b) { put16(b, 20, 65); }, HeaderError::TooManyColumns },
        { "page size 0", [](auto& b) { put16(b, 8, 0); }, HeaderError::ZeroPageSize },
        { "index entry 0", [](auto& b) { put16(b, 10, 0); }, HeaderError::BadIndexEntrySize },
        { "index entry beyond page", [](auto& b) { put16(b, 10, 257); }, HeaderError::BadIndexEntrySize },
        { "collation 6", [](auto& b) { put16(b, 150, 6); }, HeaderError::BadCollation },
        { "index cut short", [](auto& b) { b.resize(b.size() - 3); }, HeaderError::IndexOutOfFile },
        { "huge page count", [](auto& b) { put32(b, 12, 0x00FFFFFF); }, HeaderError::IndexOutOfFile },
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = exampleFsx();
        c.corrupt(bytes);
        HeaderMemoryFile file(bytes);
        FsxHeader h;
        EXPECT_EQ(gentable::readFsxHeader(file, h), c.expected) << c.name;
        EXPECT_EQ(h.columns.count(), 0u) << c.name;
    }
}

TEST(FsrScramble, MatchesTheGeneratorAndIsItsOwnInverse)
{
    // Ten bytes: two words and a tail of two, from seed 7 (the seed of data page 8).
    std::uint8_t block[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    // Works in 64 bits and reduces modulo 2^32 explicitly, so the expected words do not depend on
    // the 32-bit wrapping used by the code under test. The largest product plus addend still fits
    // 64 bits.
    const std::uint64_t m = fsrscramble::kMultiplier, a = fsrscramble::kAddend;
    const std::uint64_t s1 = (7 * m + a) % (1ull << 32);
    const std::uint64_t s2 = (s1 * m + a) % (1ull << 32);
    const std::uint32_t w1 = 0x04030201u ^ std::uint32_t(s1), w2 = 0x08070605u ^ std::uint32_t(s2);

    EXPECT_EQ(fsrscramble::pageSeed(8), 7u);
    fsrscramble::scrambleBlock(block, sizeof block, fsrscramble::pageSeed(8));
    EXPECT_EQ(byteio::loadU32(block), w1);
    EXPECT_EQ(byteio::loadU32(block + 4), w2);
    // The two bytes after the last whole word are left as they were.
    EXPECT_EQ(block[8], 9);
    EXPECT_EQ(block[9], 10);

    // XOR with the same sequence cancels out, so a second pass restores the block; the seed must
    // be the same in both passes.
    fsrscramble::scrambleBlock(block, sizeof block, 7);
    const std::uint8_t original[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    EXPECT_EQ(0, std::memcmp(block, original, 10));
}
