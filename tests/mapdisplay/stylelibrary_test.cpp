/*
 * Feeds style library files, as byte buffers in memory, to StyleLibrary::read and checks the
 * records that come out. The layout under test is a four-byte magic whose last character is the
 * version, then lines, icons and texts, the background colour, and areas; each collection is a
 * default record, a 16-bit count and that many records. Two tests spell the bytes out by hand, so
 * that the reader is checked without the writer; most others take the writer's bytes and cut or
 * patch them at computed offsets. Those offsets are sums of field sizes and must follow a change
 * of the layout. The last test leaves files aside and checks which PackedDib objects own their
 * bytes.
 */
#include "mapdisplay/stylelibrary.h"

#include "platform/files/byteio.h"
#include "testsupport/mapdisplay/stylelibrarywriter.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::StyleLibraryWriter;
using Bytes = std::vector<std::uint8_t>;

// Several tests pass a temporary string and look records up after it is gone, so what they check
// in the library must not depend on this buffer.
bool readBytes(StyleLibrary& lib, const std::string& bytes)
{
    return lib.read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool readBytes(StyleLibrary& lib, const Bytes& bytes) { return lib.read(bytes.data(), bytes.size()); }

// Copies the float's four bytes into an integer, since reading them through a cast pointer would
// break the aliasing rules. The value goes out as its bit pattern, not rounded to a whole number.
void putFloat(byteio::ByteWriter& w, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    w.u32(bits);
}

class StyleLibraryTest : public ::testing::Test {
protected:
    testsupport::UiFixture ui;
};

// One record of each kind, assembled by hand in the version 5 layout (the
// common part with both scales, a flag word and a second colour).
TEST_F(StyleLibraryTest, ReadsHandAssembledVersion5Records)
{
    Bytes b;
    byteio::ByteWriter w(b);
    // From here the order of the calls is the file format: a field left out or written with
    // another width shifts all that follows it.
    w.bytes("RVS5", 4);
    // Lines: default (id 1), one record.
    w.u16(1);
    // After the id come order, value, maximum scale and label scale: 14 bytes for the common part
    // in this version. The line's own fields follow, as outer width and colour, then inner width
    // and colour.
    w.i16(0);
    w.u16(0);
    putFloat(w, 0);
    putFloat(w, 0);
    w.u16(1);
    w.u32(0x111111);
    w.u16(0);
    w.u32(0);
    w.u16(1);
    w.u16(1040);
    w.i16(-3);
    w.u16(9);
    putFloat(w, 100.0f);
    putFloat(w, 0.0f);
    w.u16(7);
    w.u32(0x404040);
    w.u16(5);
    w.u32(0xFFFFFF);
    // Icons: default without a bitmap (bit count 0), no records.
    w.u16(2);
    w.i16(0);
    w.u16(0);
    putFloat(w, 0);
    putFloat(w, 0);
    // These versions store a 40-byte bitmap header in place of a length. With a bit count of 0 the
    // icon record ends with the header: no colours or pixels follow.
    w.zeros(40);
    w.u16(0);
    // Texts: default, one record named "Ab" (n = 4, five bytes).
    w.u16(3);
    w.i16(0);
    w.u16(0);
    putFloat(w, 0);
    putFloat(w, 0);
    // An empty name still has the single byte that follows the name, so the default text writes it
    // too.
    w.u16(0);
    w.u8(0);
    putFloat(w, 0);
    w.u16(0);
    w.u16(0);
    w.u32(0);
    w.u32(0);
    w.u16(1);
    w.u16(103);
    w.i16(0);
    w.u16(0);
    putFloat(w, 50.0f);
    putFloat(w, 20.0f);
    w.u16(4);
    w.u16(u'A');
    w.u16(u'b');
    // Stands after the two characters and is not part of the name. It is nonzero so that a reader
    // taking it for text would not come out with "Ab".
    w.u8(0x7A);
    putFloat(w, 9.5f);
    // The word is 0x0300 + 0x88 + 0x05 = 0x038D. Taken apart again, bits 0 to 2 give flags 5, bits
    // 3 to 7 give 0x11 for field5, and bits 8 to 10 give 3 for field3.
    w.u16(0x0300 | (0x11 << 3) | 0x5); // 3-bit 3, 5-bit 0x11, bold and third flag
    w.u16(42);
    w.u32(0x0000FF);
    w.u32(0x00FF00);
    w.u32(0xABCDEF); // background
    // Areas: default, one record with a pattern.
    w.u16(4);
    w.i16(0);
    w.u16(0);
    putFloat(w, 0);
    putFloat(w, 0);
    w.u32(0x123456);
    // With the flag at 0 the record ends here. The record below sets it to 1 and so has eight
    // pattern bytes after it.
    w.u32(0);
    w.u16(1);
    w.u16(2000);
    w.i16(0);
    w.u16(0);
    putFloat(w, 0);
    putFloat(w, 0);
    w.u32(0x00FF00);
    w.u32(1);
    const std::uint8_t pattern[8] = { 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80 };
    w.bytes(pattern, 8);

    StyleLibrary lib;
    ASSERT_TRUE(readBytes(lib, b));
    EXPECT_EQ(lib.version(), 5);
    EXPECT_EQ(lib.background(), 0xABCDEFu);
    const LineStyleEntry& line = lib.lines().findById(1040);
    EXPECT_EQ(line.order, -3);
    EXPECT_EQ(line.value, 9);
    EXPECT_FLOAT_EQ(line.maxScale, 100.0f);
    EXPECT_FLOAT_EQ(line.labelScale, 50.0f); // stored 0: half the maximum
    EXPECT_EQ(line.outerWidth, 7);
    EXPECT_EQ(line.outerColour, 0x404040u);
    EXPECT_EQ(line.innerWidth, 5);
    EXPECT_EQ(lib.icons().count(), 0u);
    EXPECT_TRUE(lib.icons().defaultRecord().bitmap.empty());
    const TextStyleEntry& text = lib.texts().findById(103);
    EXPECT_EQ(text.faceName, u"Ab");
    EXPECT_FLOAT_EQ(text.size, 9.5f);
    EXPECT_EQ(text.flags, 5);
    EXPECT_EQ(text.field5, 0x11);
    EXPECT_EQ(text.field3, 3);
    EXPECT_EQ(text.extra, 42);
    EXPECT_EQ(text.secondColour, 0x00FF00u);
    const AreaStyleEntry& area = lib.areas().findById(2000);
    EXPECT_TRUE(area.hasPattern);
    EXPECT_EQ(area.pattern[3], 0x08);
    // Reading a pattern also makes its bitmap, so the entry is ready for use without a further
    // call.
    EXPECT_NE(area.patternBitmap, nullptr);
    EXPECT_EQ(lib.areas().defaultRecord().colour, 0x123456u);
}

// Versions 1 and 3 in hand-assembled bytes: the shorter common part, the two
// 16-bit flags of version 1 and its missing second colour and area flag.
TEST_F(StyleLibraryTest, ReadsHandAssembledOldLayouts)
{
    for (int version : { 1, 3 }) {
        SCOPED_TRACE(version);
        Bytes b;
        byteio::ByteWriter w(b);
        w.bytes("RVS", 3);
        w.u8(std::uint8_t('0' + version));
        // Writes the common part as far as the version has it: 6 bytes in version 1 and 10 in
        // version 3, which stores the maximum scale but no label scale.
        auto head = [&](std::uint16_t id, float maxScale) {
            w.u16(id);
            w.i16(0);
            w.u16(0);
            if (version >= 3)
                putFloat(w, maxScale);
        };
        head(0xFFFF, 0);
        w.u16(1);
        w.u32(1);
        w.u16(0);
        w.u32(0);
        w.u16(0);
        head(0xFFFF, 0);
        w.zeros(40);
        w.u16(0);
        head(0xFFFF, 0);
        w.u16(0);
        w.u8(0);
        putFloat(w, 0); // default text
        // Version 1 gives two flags a 16-bit field each, where version 3 has one word of bits. The
        // record further down writes 0 then 1 in the first form and 2 in the second; both must
        // read as flags 2, so the second field becomes bit 1.
        if (version == 1) {
            w.u16(0);
            w.u16(0);
        } else {
            w.u16(0);
        }
        w.u16(0);
        w.u32(0);
        if (version >= 2)
            w.u32(0);
        w.u16(1);
        head(10, 40.0f);
        w.u16(2);
        w.u16(u'X');
        w.u8(0);
        putFloat(w, 8.0f);
        if (version == 1) {
            w.u16(0);
            w.u16(1);
        } else {
            w.u16(2);
        }
        w.u16(0);
        w.u32(0x0000FF);
        if (version >= 2)
            w.u32(0x00FF00);
        w.u32(0x010203);
        head(0xFFFF, 0);
        w.u32(0x445566);
        if (version >= 4)
            w.u32(0);
        w.u16(0);

        StyleLibrary lib;
        ASSERT_TRUE(readBytes(lib, b));
        const TextStyleEntry& t = lib.texts().findById(10);
        EXPECT_EQ(t.faceName, u"X");
        EXPECT_EQ(t.flags, 2); // italic
        // A text without a stored second colour gets white, not black or the text colour.
        EXPECT_EQ(t.secondColour, version == 1 ? 0xFFFFFFu : 0x00FF00u);
        EXPECT_FLOAT_EQ(t.maxScale, version == 1 ? 0.0f : 40.0f);
        // Version 3 stores 40 and no label scale, so the reader derives 40 / 2 = 20. Version 1
        // stores neither, and both stay 0.
        EXPECT_FLOAT_EQ(t.labelScale, version == 1 ? 0.0f : 20.0f);
        EXPECT_EQ(lib.background(), 0x010203u);
        EXPECT_EQ(lib.areas().defaultRecord().colour, 0x445566u);
    }
}

// Takes a file that is otherwise whole and swaps its magic, so a refusal can come from the magic
// alone. The digits 7 and 0 lie just outside the versions, "RVT6" has a wrong letter, and "rvs6"
// shows that case counts.
TEST_F(StyleLibraryTest, RefusesMagicsOutsideTheSixVersions)
{
    const std::string good = StyleLibraryWriter(6).bytes();
    for (const char* magic : { "RVS7", "RVS0", "RVT6", "rvs6", "RV" }) {
        SCOPED_TRACE(magic);
        std::string bytes = good;
        // For "RV" the first four bytes give way to two, and the resize below then drops the rest,
        // which leaves a file of two bytes that ends inside the magic.
        bytes.replace(0, 4, magic, std::strlen(magic) < 4 ? std::strlen(magic) : 4);
        if (std::strlen(magic) < 4)
            bytes.resize(std::strlen(magic));
        StyleLibrary lib;
        EXPECT_FALSE(readBytes(lib, bytes));
    }
}

// The scales by version, written by the writer: none below 3, labelScale
// from maxScale below 5, both from 5.
TEST_F(StyleLibraryTest, ScalesByVersion)
{
    struct Case {
        int version;
        float maxScale;
        float labelScale;
    } cases[] = { { 1, 0, 0 }, { 2, 0, 0 }, { 3, 80, 40 }, { 4, 80, 40 }, { 5, 80, 30 }, { 6, 80, 30 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        testsupport::LineStyleSpec line;
        // Each version gets the same 80 and 30, and the writer stores what its layout has room
        // for. In version 4 the 30 is not stored, so the label scale reads as 80 / 2 = 40; in
        // version 5 it reads as 30.
        line.head = { 1020, 0, 0, 80.0f, 30.0f };
        StyleLibrary lib;
        ASSERT_TRUE(readBytes(lib, StyleLibraryWriter(c.version).line(line).bytes()));
        EXPECT_EQ(lib.version(), c.version);
        EXPECT_FLOAT_EQ(lib.lines().findById(1020).maxScale, c.maxScale);
        EXPECT_FLOAT_EQ(lib.lines().findById(1020).labelScale, c.labelScale);
    }
}

// The records go in as 1050, 1040, 1050, so lookup must cope with ids that are neither sorted nor
// unique. Of two records with one id, the later in the file is found.
TEST_F(StyleLibraryTest, LaterRecordWinsAndEmptyCollectionsGiveTheDefault)
{
    testsupport::LineStyleSpec def, first, second, other;
    def.outerColour = 0x0A0A0A;
    first.head.id = 1050;
    first.outerColour = 1;
    second.head.id = 1050;
    second.outerColour = 2;
    other.head.id = 1040;
    StyleLibrary lib;
    ASSERT_TRUE(
        readBytes(lib, StyleLibraryWriter().defaultLine(def).line(first).line(other).line(second).bytes()));
    EXPECT_EQ(lib.lines().findById(1050).outerColour, 2u);
    EXPECT_EQ(lib.lines().findById(1045).outerColour, 0x0A0A0Au); // a gap in the ids
    EXPECT_EQ(lib.lines().findById(7).outerColour, 0x0A0A0Au);
    // This id does not fit the 16 bits an id has in the file, yet the lookup takes it and answers
    // with the default.
    EXPECT_EQ(lib.lines().findById(70000).outerColour, 0x0A0A0Au);
    // Compares addresses: an empty collection hands out its own default record, not a copy. 0xFFFF
    // is among the ids because the default record itself has it.
    for (std::uint32_t id : { 0u, 1050u, 0xFFFFu, 0xFFFFFFFFu })
        EXPECT_EQ(&lib.areas().findById(id), &lib.areas().defaultRecord());
}

// A file cut anywhere: inside the first three collections the read fails;
// later, the background and the area records read as far as the bytes go.
TEST_F(StyleLibraryTest, TruncatedFiles)
{
    testsupport::LineStyleSpec line;
    line.head.id = 1010;
    testsupport::IconStyleSpec icon;
    icon.head.id = 101;
    icon.bitmap = testsupport::solidDib(4, 4, 0x112233);
    testsupport::TextStyleSpec text;
    text.head.id = 101;
    text.faceName = std::u16string(u"Sans");
    testsupport::AreaStyleSpec a1, a2;
    a1.head.id = 2000;
    a1.colour = 0x010101;
    a2.head.id = 2001;
    a2.colour = 0x020202;
    // Setting the pattern, even to zeros, adds its eight bytes to the record, which makes it 30
    // bytes long against 22 for the first area.
    a2.pattern = std::array<std::uint8_t, 8> {};
    const std::string whole = StyleLibraryWriter(6)
                                  .line(line)
                                  .icon(icon)
                                  .text(text)
                                  .background(0x123456)
                                  .area(a1)
                                  .area(a2)
                                  .bytes();
    const std::string noAreas = StyleLibraryWriter(6).line(line).icon(icon).text(text).bytes();
    // The end of the text collection: the writer's file without areas, less
    // the background and the empty area collection (default record and count).
    const std::size_t textsEnd = noAreas.size() - 4 - (6 + 8 + 4 + 4) - 2;
    // The common part with both scales, the colour and the pattern flag make 22 bytes for an area
    // without a pattern.
    const std::size_t areaRecord = 6 + 8 + 4 + 4;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        StyleLibrary lib;
        const bool ok = readBytes(lib, whole.substr(0, cut));
        // A file that ends exactly after the texts is accepted. Each shorter one is refused, the
        // empty file at cut 0 included.
        EXPECT_EQ(ok, cut >= textsEnd);
        if (!ok)
            continue;
        // The background counts only when all four of its bytes are there; with fewer, it stays
        // white.
        EXPECT_EQ(lib.background(), cut >= textsEnd + 4 ? 0x123456u : 0xFFFFFFu);
        // Counted from the end of the texts: background 4, default area 22, count 2, first area
        // 22, so 50 bytes. One byte less and the lookup of 2000 gives the default area, whose
        // colour is 0.
        const std::size_t firstAreaEnd = textsEnd + 4 + areaRecord + 2 + areaRecord;
        EXPECT_EQ(lib.areas().findById(2000).colour, cut >= firstAreaEnd ? 0x010101u : 0u);
        // The second area record is whole only in the whole file.
        EXPECT_EQ(lib.areas().findById(2001).id, 0xFFFF);
    }
    StyleLibrary lib;
    ASSERT_TRUE(readBytes(lib, whole));
    EXPECT_EQ(lib.areas().findById(2001).colour, 0x020202u);
}

// Icons whose bitmap or mask fail the checks: a bad bitmap drops both, a bad
// mask drops only the mask, and the next record still reads.
TEST_F(StyleLibraryTest, IconChecks)
{
    const Bytes good = testsupport::solidDib(8, 8, 0x00FF00);
    // Overwrites part of the bitmap header with a value, low byte first as the header stores it.
    // The offsets used are those of BITMAPINFOHEADER: size 0, width 4, height 8, planes 12, bit
    // count 14, compression 16, colours used 32. Planes and bit count are 16-bit fields and need
    // width 2, or the patch would run into the field behind them.
    auto patched = [&](std::size_t at, std::uint32_t value, int width = 4) {
        Bytes b = good;
        for (int i = 0; i < width; ++i)
            b[at + i] = std::uint8_t(value >> (8 * i));
        return b;
    };
    // Each entry spoils one thing in a bitmap that passes otherwise. INT_MIN has a place of its
    // own because its sign cannot be turned in 32 bits, so a check that negates the height first
    // would overflow. Seventeen colours is one more than 4 bits can index, and "rows cut" is a
    // single byte short.
    struct Case {
        const char* what;
        Bytes dib;
    } bad[] = {
        { "header size 39", patched(0, 39) },
        { "header size 125", patched(0, 125) },
        { "width 0", patched(4, 0) },
        { "width 1025", patched(4, 1025) },
        { "height 0", patched(8, 0) },
        { "height -1025", patched(8, std::uint32_t(-1025)) },
        { "height INT_MIN", patched(8, 0x80000000u) },
        { "2 planes", patched(12, 2, 2) },
        { "bit count 3", patched(14, 3, 2) },
        { "colours used 17 at 4 bits", patched(32, 17) },
        { "compressed", patched(16, 1) },
        { "bitfields at 4 bits", patched(16, 3) },
        { "rows cut", Bytes(good.begin(), good.end() - 1) },
        { "header only", Bytes(good.begin(), good.begin() + 40) },
    };
    // A valid icon behind the two spoiled ones: it is found only if the reader steps over their
    // data by the stored lengths and stays in line with the records.
    testsupport::IconStyleSpec next;
    next.head.id = 200;
    next.bitmap = good;
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        testsupport::IconStyleSpec badBitmap, badMask;
        badBitmap.head.id = 100;
        badBitmap.bitmap = c.dib;
        // This mask is valid in itself. It must still be dropped, since a mask is of no use
        // without its bitmap.
        badBitmap.mask = testsupport::packedDib(8, 8, 1, { 0, 0xFFFFFF });
        badMask.head.id = 150;
        badMask.bitmap = good;
        badMask.mask = c.dib;
        StyleLibrary lib;
        ASSERT_TRUE(readBytes(lib, StyleLibraryWriter(6).icon(badBitmap).icon(badMask).icon(next).bytes()));
        EXPECT_TRUE(lib.icons().findById(100).bitmap.empty());
        EXPECT_TRUE(lib.icons().findById(100).mask.empty());
        EXPECT_EQ(lib.icons().findById(150).bitmap.width(), 8);
        EXPECT_TRUE(lib.icons().findById(150).mask.empty());
        EXPECT_EQ(lib.icons().findById(200).bitmap.width(), 8);
    }
    // Top-down bitmaps of every bit count pass, and keep their sizes.
    for (std::uint16_t bits : { 1, 4, 8, 16, 24, 32 }) {
        testsupport::IconStyleSpec icon;
        icon.head.id = 5;
        icon.bitmap = testsupport::packedDib(3, -2, bits,
            bits <= 8 ? std::vector<std::uint32_t> { 0, 0xFFFFFF } : std::vector<std::uint32_t> {});
        StyleLibrary lib;
        ASSERT_TRUE(readBytes(lib, StyleLibraryWriter(6).icon(icon).bytes()));
        const PackedDib& dib = lib.icons().findById(5).bitmap;
        EXPECT_EQ(dib.height(), 2) << bits;
        EXPECT_EQ(dib.bitCount(), bits);
        // Height must be 2 here, not -2, for the size to come out. In 24 bits a row of three
        // pixels is 9 bytes, padded to 12 as DIB rows are, so without a colour table the size is
        // 40 + 2 * 12 = 64.
        EXPECT_EQ(dib.byteSize(), 40 + 4 * dib.colourCount() + 2 * dib.stride());
    }
}

// Patches one stored bitmap length to values the reader must refuse outright; a bad length is
// worse than a bad bitmap, because the start of the next record is then unknown.
TEST_F(StyleLibraryTest, IconLengthsBeyondTheFileFailTheRead)
{
    testsupport::IconStyleSpec icon;
    icon.head.id = 100;
    icon.bitmap = testsupport::solidDib(8, 8, 0x00FF00);
    std::string bytes = StyleLibraryWriter(6).icon(icon).bytes();
    // The bitmap length follows the magic, the empty default line record and
    // its count, the empty default icon record (its length 0) and its count,
    // and the record's common part.
    const std::size_t lengthAt = 4 + (6 + 8 + 12) + 2 + (6 + 8 + 4) + 2 + (6 + 8);
    ASSERT_EQ(
        byteio::loadU32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + lengthAt), icon.bitmap.size());
    // The first length runs past the end of the file, and the second would wrap a 32-bit sum of
    // position and length.
    for (std::uint32_t length : { std::uint32_t(icon.bitmap.size() + 4096), 0xFFFFFFFFu, 0x100001u }) {
        std::string b = bytes;
        byteio::storeU32(reinterpret_cast<std::uint8_t*>(b.data()) + lengthAt, length);
        // For the length of 1 MiB and one byte the file is made long enough to hold the bitmap, so
        // the refusal must come from the size itself and not from running out of data.
        b.append(std::size_t(length == 0x100001u ? 0x100001u : 0), '\0');
        StyleLibrary lib;
        EXPECT_FALSE(readBytes(lib, b)) << length;
    }
}

// Below version 6: a negative pixel length fails the read; a header asking
// for more than the 16 stored colours gets no bitmap and reading goes on.
TEST_F(StyleLibraryTest, OldIconForms)
{
    testsupport::IconStyleSpec icon, next;
    icon.head.id = 100;
    icon.bitmap = testsupport::solidDib(8, 8, 0x00FF00);
    next.head.id = 101;
    next.bitmap = testsupport::solidDib(2, 2, 0x0000FF);
    StyleLibrary lib;
    ASSERT_TRUE(readBytes(lib, StyleLibraryWriter(5).icon(icon).icon(next).bytes()));
    EXPECT_EQ(lib.icons().findById(100).bitmap.width(), 8);
    // The old form stores 16 colours whatever the bitmap uses; the two that this one uses are what
    // the DIB reports.
    EXPECT_EQ(lib.icons().findById(100).bitmap.colourCount(), 2u);
    EXPECT_TRUE(lib.icons().findById(100).mask.empty());
    EXPECT_EQ(lib.icons().findById(101).bitmap.width(), 2);

    // 8 bits and 256 colours: the writer stores 16 of them.
    testsupport::IconStyleSpec wide = icon;
    wide.bitmap = testsupport::packedDib(4, 4, 8, std::vector<std::uint32_t>(256, 0x808080));
    // Reads into the library that already holds the icons from above. Icon 100 had a bitmap then
    // and has none now, so a second read replaces the earlier records.
    ASSERT_TRUE(readBytes(lib, StyleLibraryWriter(5).icon(wide).icon(next).bytes()));
    EXPECT_TRUE(lib.icons().findById(100).bitmap.empty());
    EXPECT_EQ(lib.icons().findById(101).bitmap.width(), 2);

    std::string bytes = StyleLibraryWriter(5).icon(icon).bytes();
    // This comes to 206: the record's 14-byte common part, 40-byte header and 16 colours of 4
    // bytes lie before the length. The 0x8000 written there is -32768 as a signed 16-bit number.
    const std::size_t pixelLengthAt = 4 + (6 + 8 + 12) + 2 + (6 + 8 + 40) + 2 + (6 + 8 + 40 + 64);
    byteio::storeU16(reinterpret_cast<std::uint8_t*>(bytes.data()) + pixelLengthAt, 0x8000);
    EXPECT_FALSE(readBytes(lib, bytes));
}

// Covers the two ways a PackedDib can hold its bytes, as an owner and as a view of memory held
// elsewhere, and how assign() carries each over.
TEST_F(StyleLibraryTest, PackedDibAssignAndBits)
{
    const Bytes dib = testsupport::packedDib(2, 2, 16, {});
    Bytes fields = dib;
    byteio::storeU32(fields.data() + 16, BI_BITFIELDS);
    // Three 32-bit masks, low byte first: 0xF800, 0x07E0 and 0x001F, the 5-6-5 split of a 16-bit
    // pixel. They sit between header and pixels, so the pixels start at 40 + 12 = 52.
    const std::uint8_t masks[12] = { 0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0 };
    fields.insert(fields.begin() + 40, masks, masks + 12);
    PackedDib owner;
    ASSERT_TRUE(owner.adopt(fields.data(), fields.size()));
    EXPECT_EQ(owner.bits(), owner.data() + 52);
    PackedDib copy;
    ASSERT_TRUE(copy.assign(owner));
    // Assigning from an owner duplicates the bytes, so the two can be released separately.
    EXPECT_NE(copy.data(), owner.data());
    EXPECT_EQ(copy.byteSize(), owner.byteSize());
    PackedDib view, viewCopy;
    ASSERT_TRUE(view.refer(dib.data(), dib.size()));
    // A view reports a size of 0 although it has data, so byteSize() does not tell whether a DIB
    // is empty.
    EXPECT_EQ(view.byteSize(), 0u);
    ASSERT_TRUE(viewCopy.assign(view));
    // Assigning from a view copies the pointer alone; the buffer must outlive the view and its
    // copy.
    EXPECT_EQ(viewCopy.data(), dib.data());
    EXPECT_EQ(viewCopy.createSection(nullptr), nullptr); // only an owned DIB makes a section
    HBITMAP section = copy.createSection(nullptr);
    EXPECT_NE(section, nullptr);
    // The section handle belongs to the caller, and releasing the DIB is a separate step.
    DeleteObject(section);
    copy.release();
    EXPECT_TRUE(copy.empty());
}

} // namespace
