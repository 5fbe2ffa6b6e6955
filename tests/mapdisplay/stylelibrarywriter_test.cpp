// The style library writer against bytes assembled by hand, one record of
// each kind in the layouts of versions 2, 4 and 6.
#include "testsupport/mapdisplay/stylelibrarywriter.h"

#include "platform/files/byteio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the float's bit pattern unchanged into a 32-bit integer, so 9.0f goes out as 0x41100000;
// a plain conversion to an integer would write 9 instead.
void putWriterFloat(byteio::ByteWriter& w, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    w.u32(bits);
}

TEST(StyleLibraryWriter, MatchesHandAssembledBytes)
{
    // A 1-bit 2 x 1 DIB: header, two colours, one padded row.
    const std::vector<std::uint8_t> dib = testsupport::packedDib(2, 1, 1, { 0x000000, 0xFFFFFF }, { 0x80 });
    // The 40-byte header, two 4-byte colours and one row padded to 4 bytes make 52. A wrong size
    // must stop the test here, as the older icon layout below reads the DIB at fixed offsets.
    ASSERT_EQ(dib.size(), 40u + 8u + 4u);
    // Version 2 has none of the optional parts, 4 adds the first float of the head and the area
    // pattern, and 6 adds the second float and bitmaps preceded by their size.
    for (int version : { 2, 4, 6 }) {
        SCOPED_TRACE(version);
        testsupport::LineStyleSpec line;
        line.head = { 1010, -1, 2, 40.0f, 10.0f };
        line.outerWidth = 7;
        line.outerColour = 0x102030;
        line.innerWidth = 5;
        line.innerColour = 0x405060;
        testsupport::IconStyleSpec icon;
        icon.head = { 101, 0, 0, 40.0f, 10.0f };
        icon.bitmap = dib;
        testsupport::TextStyleSpec text;
        text.head = { 101, 0, 0, 40.0f, 10.0f };
        text.faceName = std::u16string(u"Ab");
        text.size = 9.0f;
        text.flags = 3;
        text.extra = 4;
        text.textColour = 0x0000FF;
        text.secondColour = 0x00FF00;
        testsupport::AreaStyleSpec area;
        area.head = { 2000, 0, 0, 40.0f, 10.0f };
        area.colour = 0x00AA00;
        area.pattern = std::array<std::uint8_t, 8> { 1, 2, 3, 4, 5, 6, 7, 8 };
        const std::string written = testsupport::StyleLibraryWriter(version)
                                        .line(line)
                                        .icon(icon)
                                        .text(text)
                                        .area(area)
                                        .background(0xABCDEF)
                                        .bytes();

        std::vector<std::uint8_t> b;
        byteio::ByteWriter w(b);
        // A head takes 6 bytes in version 2, 10 in version 4 and 14 in version 6. The id 0xFFFF
        // marks a section's default, whose floats are zero.
        auto head = [&](std::uint16_t id, std::int16_t order, std::uint16_t value) {
            w.u16(id);
            w.i16(order);
            w.u16(value);
            if (version >= 3)
                putWriterFloat(w, id == 0xFFFF ? 0.0f : 40.0f);
            if (version >= 5)
                putWriterFloat(w, id == 0xFFFF ? 0.0f : 10.0f);
        };
        w.bytes("RVS", 3);
        w.u8(std::uint8_t('0' + version));
        // Lines: the empty default (width 1), one record.
        head(0xFFFF, 0, 0);
        w.u16(1);
        w.u32(0);
        w.u16(0);
        w.u32(0);
        // The count leaves out the default written before it.
        w.u16(1);
        head(1010, -1, 2);
        w.u16(7);
        w.u32(0x102030);
        w.u16(5);
        w.u32(0x405060);
        // Icons: the default without a bitmap, one record without a mask.
        head(0xFFFF, 0, 0);
        // No bitmap is a zero size from version 6, and a zeroed 40-byte header before that.
        if (version >= 6)
            w.u32(0);
        else
            w.zeros(40);
        w.u16(1);
        head(101, 0, 0);
        if (version >= 6) {
            w.u32(std::uint32_t(dib.size()));
            w.bytes(dib.data(), dib.size());
            w.u32(0);
        } else {
            w.bytes(dib.data(), 40);
            w.bytes(dib.data() + 40, 8);
            // Pads the 8 bytes of colours to a fixed table of 64.
            w.zeros(56);
            w.i16(4);
            // The top bit is the left pixel, so 0x80 gives colour 1, then colour 0.
            w.u8(0x80);
            w.zeros(3);
            w.zeros(40); // a mask header of bit count 0
        }
        // Texts: "Ab" as length 4 and five bytes.
        head(0xFFFF, 0, 0);
        w.u16(0);
        w.u8(0);
        putWriterFloat(w, 0.0f);
        w.u16(0);
        w.u16(0);
        w.u32(0);
        w.u32(0xFFFFFF);
        w.u16(1);
        head(101, 0, 0);
        // The length counts bytes, two for each UTF-16 unit, and leaves out the closing zero byte,
        // which the default's empty name has too.
        w.u16(4);
        w.u16(u'A');
        w.u16(u'b');
        w.u8(0);
        putWriterFloat(w, 9.0f);
        w.u16(3);
        w.u16(4);
        w.u32(0x0000FF);
        w.u32(0x00FF00);
        // The background stands between texts and areas without a head, though the writer was
        // given it last.
        w.u32(0xABCDEF);
        // Areas: the pattern flag and bytes from version 4.
        head(0xFFFF, 0, 0);
        w.u32(0);
        if (version >= 4)
            w.u32(0);
        w.u16(1);
        head(2000, 0, 0);
        w.u32(0x00AA00);
        // Version 2 drops the pattern even though the spec sets one.
        if (version >= 4) {
            w.u32(1);
            const std::uint8_t pattern[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
            w.bytes(pattern, 8);
        }
        EXPECT_EQ(written, std::string(b.begin(), b.end()));
    }
}

} // namespace
