// Driver-assistance records decoded from byte buffers and from a written table.
#include "mapdata/engine/driverassist.h"

#include "foundation/byteio.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A record: id, flags, bit-field word, then the blocks given.
Bytes recordOf(std::uint32_t flags, std::uint32_t word, const Bytes& blocks = {})
{
    // The buffer has 12 zero bytes plus the blocks, so the first block lands at byte 12, right
    // behind the three header words. The id is fixed at 77; a test that needs another one
    // overwrites the first four bytes afterwards.
    Bytes r(12 + blocks.size(), 0);
    byteio::storeU32(r.data(), 77);
    byteio::storeU32(r.data() + 4, flags);
    byteio::storeU32(r.data() + 8, word);
    std::copy(blocks.begin(), blocks.end(), r.begin() + 12);
    return r;
}

// Appends the low byte first, so 0x0102 becomes 02 01.
void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// Goes through put16 with the low half first, which keeps the whole word little-endian: 0x01020304
// becomes 04 03 02 01.
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, std::uint16_t(v));
    put16(b, std::uint16_t(v >> 16));
}

// A text entry with head word h, stored length L and the text bytes.
Bytes textEntry(std::uint32_t h, std::uint32_t length, const Bytes& text)
{
    // The length is written as given and not compared with text.size(), so a test can declare more
    // bytes than it supplies. An entry takes 8 bytes plus its text, without padding.
    Bytes e;
    put32(e, h);
    put32(e, length);
    e.insert(e.end(), text.begin(), text.end());
    return e;
}

// Puts a 16-bit byte count in front of the payload. The count is a separate argument so that it
// can disagree with the payload size, which the bounds tests depend on.
Bytes block(const Bytes& payload, std::uint16_t count)
{
    Bytes b;
    put16(b, count);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

std::vector<AdasTextEntry> texts(const DriverAssistRecord& r)
{
    RetrievalEngine::LocalHandle<TextEntryIterator> it;
    r.textEntries(it);
    std::vector<AdasTextEntry> out;
    EXPECT_TRUE(it);
    // EXPECT_TRUE only records a failure and carries on, so the loop tests the iterator again
    // before using it. The limit of 100 entries ends the loop even if next() keeps returning true.
    for (bool ok = it && it->isValid(); ok && out.size() < 100; ok = it->next())
        out.push_back(it->current());
    return out;
}

// Flags of 0 switch off the bit fields as well as the blocks, so a word with all bits set must
// still read as zeros. The head and sign lists start with one entry each, which shows that the
// calls clear them.
TEST(DriverAssist, FlagsZeroGivesZerosAndEmptyLists)
{
    const Bytes r = recordOf(0, 0xFFFFFFFFu);
    DriverAssistRecord rec(r.data(), std::uint32_t(r.size()), { 5 | (3 << 16) });
    EXPECT_EQ(rec.bits0to9() + rec.bits10to13() + rec.bits14to15() + rec.bits16to18(), 0u);
    EXPECT_FALSE(rec.hasBits20to27());
    EXPECT_EQ(rec.bits20to27(), 0);
    std::vector<AdasHeadEntry> head { { 1, true, 1 } };
    rec.headEntries(head);
    EXPECT_TRUE(head.empty());
    std::vector<AdasSignEntry> signs { { true, 1, 1 } };
    rec.signEntries(signs);
    EXPECT_TRUE(signs.empty());
    EXPECT_TRUE(texts(rec).empty());
}

// Bits 20 to 27 count only when bit 19 is set, and are read with 100 subtracted: 255 gives 155, 3
// gives -97 and 100 gives 0. The same 100 without bit 19 also reads as 0, so hasBits20to27 is what
// tells the two apart.
TEST(DriverAssist, BitFields)
{
    struct Case {
        std::uint32_t word;
        std::uint32_t b0, b10, b14, b16;
        bool has;
        std::int32_t b20;
    };
    const Case cases[] = {
        { 0x3FFu, 0x3FF, 0, 0, 0, false, 0 },
        { 0xFu << 10 | 2u << 14 | 5u << 16, 0, 15, 2, 5, false, 0 },
        { 1u << 19 | 100u << 20, 0, 0, 0, 0, true, 0 },
        { 100u << 20, 0, 0, 0, 0, false, 0 },
        { 1u << 19 | 255u << 20, 0, 0, 0, 0, true, 155 },
        { 1u << 19 | 3u << 20, 0, 0, 0, 0, true, -97 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const Bytes r = recordOf(1, c.word);
        DriverAssistRecord rec(r.data(), std::uint32_t(r.size()), {});
        EXPECT_EQ(rec.bits0to9(), c.b0);
        EXPECT_EQ(rec.bits10to13(), c.b10);
        EXPECT_EQ(rec.bits14to15(), c.b14);
        EXPECT_EQ(rec.bits16to18(), c.b16);
        EXPECT_EQ(rec.hasBits20to27(), c.has);
        EXPECT_EQ(rec.bits20to27(), c.b20);
    }
}

TEST(DriverAssist, HeadEntry)
{
    // The first code is the smaller number as a whole, because its high half 7 is below 9, even
    // though its low half 40 is above 12. signCode is the low half of the chosen code.
    const AdasSignCodes codes = { 40 | (7 << 16), 12 | (9 << 16) };
    // Bits 30 and 31 are set next to the kind, so reading 2 shows that they are masked out of it.
    const Bytes withCode = recordOf(1, 2u << 28 | 1u << 30 | 1u << 31);
    std::vector<AdasHeadEntry> head;
    DriverAssistRecord(withCode.data(), std::uint32_t(withCode.size()), codes).headEntries(head);
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].kind, 2u);
    EXPECT_TRUE(head[0].flag);
    EXPECT_EQ(head[0].signCode, 40) << "the smallest entry";
    // The list is reused, so a size of 1 also shows that the old entry is replaced. Without codes
    // to choose from, signCode is 0.
    DriverAssistRecord(withCode.data(), std::uint32_t(withCode.size()), {}).headEntries(head);
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].signCode, 0);
    // Bits 30 and 31 are clear, so signCode stays 0 although codes has entries.
    const Bytes noCode = recordOf(1, 1u << 28);
    DriverAssistRecord(noCode.data(), std::uint32_t(noCode.size()), codes).headEntries(head);
    ASSERT_EQ(head.size(), 1u);
    EXPECT_FALSE(head[0].flag);
    EXPECT_EQ(head[0].signCode, 0);
}

TEST(DriverAssist, SignEntriesAreBoundedByTheirBlockAndTheRecord)
{
    Bytes entries;
    // An entry takes 8 bytes: a word with the flag in bit 0 and the value above it, a code word,
    // and four bytes that are zero here. 7 << 1 | 1 is 15, read back as value 7 with the flag set.
    put16(entries, 7 << 1 | 1);
    put16(entries, 12);
    put32(entries, 0);
    put16(entries, 3 << 1);
    put16(entries, 99);
    put32(entries, 0);
    // A code is found by its low half and gives its high half as the enumeration: 12 gives 4,
    // while 99 matches neither.
    const AdasSignCodes codes = { 12 | (4 << 16), 13 | (-1 * (1 << 16)) };

    const Bytes r = recordOf(4, 0, block(entries, 16));
    std::vector<AdasSignEntry> signs;
    DriverAssistRecord(r.data(), std::uint32_t(r.size()), codes).signEntries(signs);
    ASSERT_EQ(signs.size(), 2u);
    EXPECT_TRUE(signs[0].flag);
    EXPECT_EQ(signs[0].value, 7u);
    EXPECT_EQ(signs[0].enumeration, 4);
    EXPECT_FALSE(signs[1].flag);
    EXPECT_EQ(signs[1].value, 3u);
    EXPECT_EQ(signs[1].enumeration, -1) << "a code missing from the set";

    const Bytes oversized = recordOf(4, 0, block(entries, 0xFFFF));
    DriverAssistRecord(oversized.data(), std::uint32_t(oversized.size()), codes).signEntries(signs);
    EXPECT_EQ(signs.size(), 2u) << "the record ends the block";
    // 15 bytes hold one entry of 8 with 7 left over, and the partial entry is dropped.
    const Bytes shortCount = recordOf(4, 0, block(entries, 15));
    DriverAssistRecord(shortCount.data(), std::uint32_t(shortCount.size()), codes).signEntries(signs);
    EXPECT_EQ(signs.size(), 1u) << "the count ends the block";
    // The full record is 12 + 2 + 16 = 30 bytes. Cut to 27, it ends inside the second entry, which
    // starts at byte 22.
    const Bytes cut(r.begin(), r.end() - 3);
    DriverAssistRecord(cut.data(), std::uint32_t(cut.size()), codes).signEntries(signs);
    EXPECT_EQ(signs.size(), 1u);

    // After a text block the sign block starts at byte 132.
    Bytes afterText(120, 0); // an empty text block at byte 12, then padding
    // The count of 8 covers just the first of the two entries. Flags of 6 below announce a text
    // block and a sign block together.
    Bytes signBlock = block(entries, 8);
    afterText.insert(afterText.end(), signBlock.begin(), signBlock.end());
    const Bytes both = recordOf(6, 0, afterText);
    DriverAssistRecord(both.data(), std::uint32_t(both.size()), codes).signEntries(signs);
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(signs[0].value, 7u);
}

TEST(DriverAssist, TextEntries)
{
    // The head word splits into bits 0 to 1, bits 2 to 11 and the bits from 12 up. The stored
    // length of 5 includes the final zero, leaving four characters. Bytes widen with their sign,
    // so 0xE9 becomes 0xFFE9.
    Bytes payload = textEntry(3 | 0x155 << 2 | 5 << 12, 5, { 'A', 0xE9, 'b', 'c', 0 });
    const Bytes second = textEntry(0, 0, {});
    payload.insert(payload.end(), second.begin(), second.end());
    const Bytes r = recordOf(2, 0, block(payload, std::uint16_t(payload.size())));
    const std::vector<AdasTextEntry> out = texts(DriverAssistRecord(r.data(), std::uint32_t(r.size()), {}));
    ASSERT_EQ(out.size(), 2u) << "the second entry starts 13 bytes after the first";
    EXPECT_EQ(out[0].low, 3u);
    EXPECT_EQ(out[0].middle, 0x155u);
    EXPECT_EQ(out[0].high, 5u);
    EXPECT_EQ(out[0].text, (std::u16string { u'A', char16_t(0xFFE9), u'b', u'c' }));
    EXPECT_TRUE(out[1].text.empty());
}

TEST(DriverAssist, TextEntriesThatDoNotFitEndTheList)
{
    Bytes payload = textEntry(0, 2, { 'x', 0 });
    // The entry claims far more text than the two bytes behind it, so the list must stop after the
    // first entry and not step by that length.
    const Bytes huge = textEntry(0, 0x7FFFFFF0u, { 'y', 'y' });
    payload.insert(payload.end(), huge.begin(), huge.end());
    const Bytes r = recordOf(2, 0, block(payload, std::uint16_t(payload.size())));
    std::vector<AdasTextEntry> out = texts(DriverAssistRecord(r.data(), std::uint32_t(r.size()), {}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, u"x");

    // A length whose low 16 bits are negative or 1 gives an empty text.
    for (std::uint32_t length : { 1u, 0x8000u }) {
        // The text bytes really are present, so the entry fits and is still listed; only its text
        // is empty. Length 1 leaves nothing once the last byte is dropped, and 0x8000 is -32768 as
        // a signed 16-bit number.
        Bytes text(length, 'z');
        const Bytes one = recordOf(2, 0, block(textEntry(0, length, text), std::uint16_t(8 + length)));
        out = texts(DriverAssistRecord(one.data(), std::uint32_t(one.size()), {}));
        ASSERT_EQ(out.size(), 1u) << length;
        EXPECT_TRUE(out[0].text.empty());
    }
    // A block count past the record.
    const Bytes cut = recordOf(2, 0, block(textEntry(0, 4, { 'a', 'b' }), 200));
    // The entry declares 4 text bytes but the record ends after 2, so the larger block count must
    // not let it through.
    EXPECT_TRUE(texts(DriverAssistRecord(cut.data(), std::uint32_t(cut.size()), {})).empty());
    // The flag announces a text block, but the record stops after its header, before even a count.
    const Bytes noRoom = recordOf(2, 0);
    EXPECT_TRUE(texts(DriverAssistRecord(noRoom.data(), std::uint32_t(noRoom.size()), {})).empty());
}

TEST(DriverAssist, RecordReadThroughAWrittenTable)
{
    testsupport::TempDeviceRoot root;
    // The three integer columns match the 12 header bytes, and the text column takes the block
    // behind them.
    testsupport::FsxWriter w({ FieldType::UInt32, FieldType::UInt32, FieldType::UInt32, FieldType::Text256 });
    Bytes entries;
    put16(entries, 9 << 1);
    put16(entries, 31);
    put32(entries, 0);
    for (std::uint32_t id : { 5u, 77u, 90u }) {
        // Only row 77 has flags, so reading a neighbouring row by mistake would give zeros and an
        // empty list.
        Bytes r = recordOf(id == 77 ? 5 : 0, 1u << 19 | 130u << 20, block(entries, 8));
        byteio::storeU32(r.data(), id);
        ASSERT_TRUE(w.addRaw(r));
    }
    ASSERT_TRUE(w.write(root.hostPath(u"\\ADAS.fsx")));
    BlockCacheHandle cache = BlockCache::create(16);
    FsxTable table(cache);
    ASSERT_TRUE(table.openMapped(u"\\ADAS.fsx"));
    Bytes key(4);
    byteio::storeU32(key.data(), 77);
    const FsxCursor query = table.find({ key.data(), 4 }, false);
    ASSERT_TRUE(query.valid());
    // The record is built while the table is open and read after close(), so its bytes must stay
    // readable without the table. 130 in bits 20 to 27 reads as 30.
    DriverAssistRecord record(query, { 31 | (6 << 16) });
    table.close();
    EXPECT_EQ(record.bits20to27(), 30);
    std::vector<AdasSignEntry> signs;
    record.signEntries(signs);
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(signs[0].value, 9u);
    EXPECT_EQ(signs[0].enumeration, 6);
}

} // namespace
