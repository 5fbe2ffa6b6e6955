// The record decoders and the expansion of packed pages, on bytes laid out by
// hand.
#include "roadnet/crossingrecord.h"

#include "foundation/byteio.h"
#include "testsupport/roadnet/roadlevelwriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, so the buffers are little-endian on any host. The helpers below build
// on this order.
void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// The low half goes first: 0x02000123 becomes the bytes 23 01 00 02, which puts the byte with link
// count and part flags at offset 3.
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, std::uint16_t(v));
    put16(b, std::uint16_t(v >> 16));
}
// Writes a link in its full 8-byte form, so link i of an unpacked record starts at 4 + 8 * i. The
// 6-byte relative links of packed pages have no page word and are written with put16 instead.
void putLink(Bytes& b, std::uint16_t page, std::uint16_t offset, std::uint16_t wordA, std::uint16_t wordB)
{
    put16(b, page);
    put16(b, offset);
    put16(b, wordA);
    put16(b, wordB);
}

// The size handed over is what is left of the buffer after offset, and the decoders check their
// reads against it. The offset must not exceed the buffer's size, or the subtraction wraps to a
// huge length.
CrossingRecord view(const Bytes& b, std::uint32_t offset = 0)
{
    return { b.data() + offset, std::uint32_t(b.size() - offset) };
}

TEST(CrossingRecord, TwoLinksWithoutOptionalParts)
{
    Bytes b;
    // The low 24 bits are the id and the low nibble of the top byte is the link count. The flag
    // bits above it are clear, so no optional part follows the links.
    put32(b, 0x02000123);
    putLink(b, 5, 40, 0x8003, 0);
    putLink(b, 6, 0, 10, std::uint16_t(26 << 7));
    put32(b, 1111);
    put32(b, 2222);
    const CrossingRecord r = view(b);
    EXPECT_EQ(crossingId(r), 0x123U);
    EXPECT_EQ(linkCount(r), 2U);
    // 4 bytes of header, 2 * 8 of links and 2 * 4 of segment ids make 28. The record end of 20
    // lies before the segment ids, not after them.
    EXPECT_EQ(recordSize(r), 28U);
    EXPECT_EQ(recordEnd(r), 20U);
    EXPECT_EQ(segmentId(r, 0), 1111U);
    EXPECT_EQ(segmentId(r, 1), 2222U);
    EXPECT_EQ(linkLength(r, 0), 15U); // bit 15 of word A is not part of the length
    // Lengths are stored in steps of five: a word A of 10 decodes to 50, as the 3 above does to
    // 15.
    EXPECT_EQ(linkLength(r, 1), 50U);
    // The stored type 26 is reported as 24, while WordBFields shows 25 passing unchanged. The
    // mapping happens on reading.
    EXPECT_EQ(roadType(r, 1), 24U);
    EXPECT_EQ(linkTarget(r, 0), (PagePosition { 5, 40 }));
    EXPECT_TRUE(recordFits(r));
    // The page memory keeps its 26.
    EXPECT_EQ((byteio::loadU16(b.data() + 18) >> 7) & 0x1F, 26);
}

TEST(CrossingRecord, WordBFields)
{
    Bytes b;
    put32(b, 0x01000000);
    // From bit 0 upwards: two bits of direction, one flag, four bits of reverse index, five of
    // road type, one extra flag and three of extra code. Each value differs from its neighbours,
    // so a wrong shift or mask shows.
    const std::uint16_t wordB = 3 | (1 << 2) | (9 << 3) | (25 << 7) | (1 << 12) | (5 << 13);
    putLink(b, 0, 0, 0, wordB);
    put32(b, 0);
    const CrossingRecord r = view(b);
    EXPECT_EQ(directionCode(r, 0), 3U);
    EXPECT_TRUE(linkFlag(r, 0));
    EXPECT_EQ(reverseIndex(r, 0), 9U);
    EXPECT_EQ(roadType(r, 0), 25U);
    EXPECT_TRUE(extraFlag(r, 0));
    EXPECT_EQ(extraCode(r, 0), 5U);
}

// n = 3 with a turn list of 4 entries, an attribute block of w = 2 and an
// upper-level reference.
Bytes allPartsRecord()
{
    Bytes b;
    // The top nibble 0xE sets the flags of all three optional parts, and the 3 below it is the
    // link count.
    put32(b, 0xE3000007);
    for (std::uint16_t i = 0; i < 3; ++i)
        putLink(b, i, std::uint16_t(i * 4), 1, 0);
    // The first byte counts the entries. Each 4-byte word starts with a byte that holds no entry,
    // so three entries fit into a word and the fourth, 0x02, comes after the zero that opens the
    // second word.
    b.insert(b.end(), { 4, 0x21, 0x13, 0x30, 0, 0x02, 0, 0 });
    put32(b, 2 | (1 << 12)); // w = 2, list A of one word
    put32(b, 0xAAAA);
    put32(b, 0xBBBB);
    // The upper-level reference, page then offset, sits between the attribute block and the
    // segment ids, so its presence moves the ids by 4 bytes.
    put16(b, 9);
    put16(b, 300);
    put32(b, 71);
    put32(b, 72);
    put32(b, 73);
    return b;
}

TEST(CrossingRecord, AllOptionalParts)
{
    const Bytes b = allPartsRecord();
    ASSERT_EQ(b.size(), 64U);
    const CrossingRecord r = view(b);
    // The links end at 4 + 3 * 8 = 28, two turn words bring the attribute block to 36, and its
    // header plus w = 2 words end at 48. The reference and three segment ids then fill up to 64.
    EXPECT_EQ(turnListWords(r), 2U);
    EXPECT_EQ(attributeBlock(r), 36U);
    EXPECT_EQ(recordEnd(r), 48U);
    EXPECT_EQ(recordSize(r), 64U);
    EXPECT_EQ(upperReference(r), (PagePosition { 9, 300 }));
    EXPECT_EQ(segmentId(r, 0), 71U);
    EXPECT_EQ(segmentId(r, 2), 73U);
    EXPECT_TRUE(recordFits(r));
}

TEST(CrossingRecord, EncoderWritesTheSameBytes)
{
    testsupport::RecordContent content;
    content.id = 7;
    for (std::uint16_t i = 0; i < 3; ++i)
        content.links.push_back({ { i, std::uint16_t(i * 4) }, 1, 0, 71U + i });
    content.turnEntries = { 0x21, 0x13, 0x30, 0x02 };
    content.attributeA = { 0xAAAA, 0xBBBB };
    content.upperReference = PagePosition { 9, 300 };
    Bytes expected = allPartsRecord();
    // The hand-made block names one word of list A and leaves the second
    // unassigned; the encoder counts both.
    expected[37] = 0x20;
    // Byte 37 is the second byte of the attribute header at 36. Its high nibble counts the words
    // of list A, hence the change from 0x10 to 0x20.
    EXPECT_EQ(testsupport::encodeRecord(content), expected);
}

TEST(CrossingRecord, ForbiddenTurns)
{
    const Bytes bytes = allPartsRecord();
    const CrossingRecord r = view(bytes);
    struct Case {
        std::uint32_t entry, exit;
        bool forbidden;
    };
    // A turn entry holds the entry link in its low nibble and the exit link in its high one: 0x21
    // forbids 1 to 2 but leaves 2 to 1 free.
    const Case cases[] = {
        { 1, 2, true },
        { 3, 1, true },
        { 2, 2, true }, // turning back on the same link
        { 2, 1, false },
        { 0, 3, true }, // 0x30, the third entry of the first word
        { 2, 0, true }, // 0x02, the fourth entry, in the second word
        { 15, 2, false },
        { 1, 15, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isTurnForbidden(r, c.entry, c.exit), c.forbidden) << c.entry << "->" << c.exit;

    Bytes plain;
    // Without a turn list, turning back on the same link is still forbidden and other turns are
    // free.
    put32(plain, 0x03000000);
    EXPECT_TRUE(isTurnForbidden(view(plain), 2, 2));
    EXPECT_FALSE(isTurnForbidden(view(plain), 1, 2));
}

TEST(CrossingRecord, AttributeHeader)
{
    const std::uint32_t word = 22 | (0 << 8) | (1 << 12) | (3 << 16) | (2 << 20) | (1U << 28);
    const AttributeHeader h = decodeAttributeHeader(word);
    EXPECT_EQ(h.w, 22U);
    EXPECT_EQ(h.d, 0U);
    EXPECT_EQ(h.a, 1U);
    // The count of list B is split: 3 in bits 16 to 19, plus bit 28 worth 16, gives 19.
    EXPECT_EQ(h.b, 19U);
    EXPECT_EQ(h.c, 2U);
    // List starts are counted in words from the header word, each being the previous start plus
    // the previous count: 1, 1 + 1 = 2, 2 + 19 = 21, 21 + 2 = 23. The counts add up to w = 22, so
    // the empty list D starts right at the block's end.
    EXPECT_EQ(h.listA, 1U);
    EXPECT_EQ(h.listB, 2U);
    EXPECT_EQ(h.listC, 21U);
    EXPECT_EQ(h.listD, 23U);
}

TEST(CrossingRecord, CorruptCountsStayInsideThePage)
{
    // Fifteen links announced in a 28-byte span.
    Bytes b;
    // Fifteen links alone would need 4 + 15 * 8 = 124 bytes. Reads past the span must yield zero
    // or false, and the walk must go on at the next page.
    put32(b, 0xEF000001);
    b.resize(28, 0xFF);
    const CrossingRecord r = view(b);
    EXPECT_FALSE(recordFits(r));
    EXPECT_EQ(segmentId(r, 14), 0U);
    EXPECT_EQ(linkLength(r, 14), 0U);
    EXPECT_FALSE(isTurnForbidden(r, 1, 2));
    EXPECT_EQ(nextRecord(r, { 3, 0 }, 4096), (PagePosition { 4, 0 }));

    // Attribute lists longer than the block.
    Bytes a;
    put32(a, 0x81000000);
    putLink(a, 0, 0, 0, 0);
    // w is 1 but list A claims 2 words. The record size follows w and matches the 24 bytes, so the
    // size alone would not reveal the error; recordFits has to compare the lists too.
    put32(a, 1 | (2 << 12));
    put32(a, 0);
    put32(a, 0);
    EXPECT_EQ(recordSize(view(a)), 24U);
    EXPECT_FALSE(recordFits(view(a)));
}

TEST(CrossingRecord, NextRecordInFileOrder)
{
    Bytes page;
    put32(page, 0x01000001);
    putLink(page, 0, 0, 0, 0);
    put32(page, 0);
    put32(page, 0x01000002);
    putLink(page, 0, 0, 0, 0);
    put32(page, 0);
    // The top byte is zero, so the terminator reads as a header without links.
    put32(page, 0xCDCDCDCD & 0x00FFFFFF); // terminator
    page.resize(64, 0);
    EXPECT_EQ(nextRecord(view(page), { 2, 0 }, 64), (PagePosition { 2, 16 }));
    EXPECT_EQ(nextRecord(view(page, 16), { 2, 16 }, 64), (PagePosition { 3, 0 }));
    // Fewer than 4 bytes after the record end the page.
    Bytes tight(page.begin(), page.begin() + 16);
    // The page size given is 20 but the view holds 16 bytes, so a header at offset 16 would lie
    // outside it.
    EXPECT_EQ(nextRecord(view(tight), { 2, 0 }, 20), (PagePosition { 3, 0 }));
}

// A packed page: the first record with full header and eight 8-byte links
// (100 bytes), then a record with relative 6-byte links.
TEST(ExpandPage, RelativeTargets)
{
    constexpr std::uint32_t kPageSize = 4096;
    Bytes page;
    put32(page, 0x08000010);
    for (int i = 0; i < 8; ++i)
        putLink(page, 1, std::uint16_t(i), 2, 0);
    for (int i = 0; i < 8; ++i)
        put32(page, 500 + i);
    ASSERT_EQ(page.size(), 100U);
    page.push_back(0x12); // two links, relative
    // A relative link starts with a signed byte distance in place of page and offset, followed by
    // words A and B.
    put16(page, std::uint16_t(std::int16_t(-120)));
    put16(page, 7);
    put16(page, 0x0101);
    put16(page, 200);
    put16(page, 8);
    put16(page, 0);
    put32(page, 900);
    put32(page, 901);
    page.resize(kPageSize, 0);

    // Expansion works in place: the second record grows from 21 to 28 bytes, so its end moves from
    // 121 to 128.
    ASSERT_TRUE(expandPage(page.data(), 7, kPageSize));
    const CrossingRecord first = view(page);
    EXPECT_EQ(recordSize(first), 100U);
    EXPECT_EQ(segmentId(first, 7), 507U);
    ASSERT_EQ(nextRecord(first, { 7, 0 }, kPageSize), (PagePosition { 7, 100 }));
    const CrossingRecord second = view(page, 100);
    // The one-byte packed header carries no id; the record gets its predecessor's id plus one,
    // 0x10 + 1.
    EXPECT_EQ(crossingId(second), 0x11U);
    EXPECT_EQ(linkCount(second), 2U);
    // Distances count from the start of the record that holds the link: 100 - 120 = -20 falls into
    // page 6 at 4096 - 20 = 4076, and 100 + 200 = 300 stays in page 7.
    EXPECT_EQ(linkTarget(second, 0), (PagePosition { 6, 4076 }));
    EXPECT_EQ(linkLength(second, 0), 35U);
    EXPECT_EQ(linkWordB(second, 0), 0x0101);
    EXPECT_EQ(linkTarget(second, 1), (PagePosition { 7, 300 }));
    EXPECT_EQ(segmentId(second, 1), 901U);
    // The terminator after it.
    const Bytes terminator { 0xCD, 0xCD, 0xCD, 0x00 };
    EXPECT_EQ(Bytes(page.begin() + 128, page.begin() + 132), terminator);
    EXPECT_EQ(nextRecord(second, { 7, 100 }, kPageSize), (PagePosition { 8, 0 }));
}

TEST(ExpandPage, TargetBeforeTheFileStart)
{
    Bytes page;
    // A first record keeps its 4-byte header even when its links are relative, which the 0x10 bit
    // of the top byte marks.
    put32(page, 0x11000000);
    put16(page, std::uint16_t(std::int16_t(-200)));
    put16(page, 1);
    put16(page, 0);
    put32(page, 42);
    page.resize(64, 0);
    ASSERT_TRUE(expandPage(page.data(), 0, 64));
    // Page 0 has no predecessor, so the distance of -200 yields page 0xFFFF, and the rest of the
    // record still decodes.
    EXPECT_EQ(linkTarget(view(page), 0).page, 0xFFFF);
    EXPECT_EQ(segmentId(view(page), 0), 42U);
}

TEST(ExpandPage, LastRecordThatNoLongerFitsEndsThePage)
{
    Bytes page;
    put32(page, 0x02000005);
    putLink(page, 0, 0, 1, 0);
    putLink(page, 0, 0, 1, 0);
    put32(page, 1);
    put32(page, 2);
    page.push_back(0x13); // three relative links: 31 bytes packed, 40 expanded
    for (int i = 0; i < 3; ++i) {
        put16(page, 0);
        put16(page, 1);
        put16(page, 0);
    }
    for (int i = 0; i < 3; ++i)
        put32(page, 77);
    ASSERT_EQ(page.size(), 59U);
    page.resize(64, 0);
    // The second record would end at 28 + 40 = 68, beyond the 64-byte page. It is dropped and a
    // terminator takes its place at 28, yet the expansion still succeeds.
    ASSERT_TRUE(expandPage(page.data(), 2, 64));
    const Bytes terminator { 0xCD, 0xCD, 0xCD, 0x00 };
    EXPECT_EQ(Bytes(page.begin() + 28, page.begin() + 32), terminator);
    EXPECT_EQ(nextRecord(view(page), { 2, 0 }, 64), (PagePosition { 3, 0 }));
}

TEST(ExpandPage, FullPageHasNoTerminator)
{
    Bytes page;
    put32(page, 0x02000005);
    putLink(page, 1, 2, 3, 4);
    putLink(page, 5, 6, 7, 8);
    put32(page, 10);
    put32(page, 11);
    // Two links with the relative bit clear: they are in the full 8-byte form, and expansion keeps
    // their page and offset as they are.
    page.push_back(0x02);
    putLink(page, 9, 10, 11, 12);
    putLink(page, 13, 14, 15, 16);
    put32(page, 20);
    put32(page, 21);
    page.resize(56, 0);
    // The packed 25 bytes grow to 28, so the second record ends exactly at 56 and leaves no room
    // for a terminator. The walk must then stop at the page size.
    ASSERT_TRUE(expandPage(page.data(), 0, 56));
    const CrossingRecord second = view(page, 28);
    EXPECT_EQ(crossingId(second), 6U);
    EXPECT_EQ(linkTarget(second, 1), (PagePosition { 13, 14 }));
    EXPECT_EQ(segmentId(second, 1), 21U);
    EXPECT_TRUE(recordFits(second));
    EXPECT_EQ(nextRecord(second, { 0, 28 }, 56), (PagePosition { 1, 0 }));
}

} // namespace
