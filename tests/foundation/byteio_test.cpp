/*
 * Checks the byte reader and writer on small buffers that can be followed by hand: values are
 * little-endian at any offset, a failed read sticks, and a patch may land beyond the written end.
 */
#include "foundation/byteio.h"

#include <gtest/gtest.h>

TEST(ByteIo, ReaderIsLittleEndianUnalignedAndBounded)
{
    const std::uint8_t bytes[] = { 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x80 };
    byteio::ByteReader in(bytes, sizeof bytes);
    EXPECT_EQ(in.u8(), 0xFF);
    EXPECT_EQ(in.u16(), 0x0201);
    EXPECT_EQ(in.u24(), 0x050403u);
    EXPECT_EQ(in.u32(), 0x80080706u);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);

    // A read past the end yields 0 and leaves the reader failed, also for
    // later reads that would fit after a seek.
    EXPECT_EQ(in.u8(), 0);
    EXPECT_FALSE(in.ok());
    in.seek(0);
    EXPECT_EQ(in.u8(), 0);
    EXPECT_FALSE(in.ok());

    // The last two bytes, 08 80, have the top bit set, so the value must come out negative.
    byteio::ByteReader signedIn(bytes + 8, 2);
    EXPECT_EQ(signedIn.i16(), std::int16_t(0x8008));
    byteio::ByteReader wide(bytes + 2, 8);
    EXPECT_EQ(wide.u64(), 0x8008070605040302ull);
    byteio::ByteReader shortRead(bytes, 3);
    std::uint8_t out[4] = { 9, 9, 9, 9 };
    EXPECT_FALSE(shortRead.bytes(out, 4));
    EXPECT_EQ(out[0], 9);
    shortRead.skip(100);
    EXPECT_FALSE(shortRead.ok());
}

TEST(ByteIo, WriterAppendsAndPatches)
{
    std::vector<std::uint8_t> out;
    byteio::ByteWriter w(out);
    w.u16(0x0102);
    w.i32(-2);
    w.u64(0x1122334455667788ull);
    // Only 14 bytes are written by now, so patching at 20 grows the buffer to 24, and byte 14 in
    // the gap must read 0.
    w.putU32(20, 0xA1B2C3D4);
    ASSERT_EQ(out.size(), 24u);
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(byteio::loadU32(out.data() + 2), 0xFFFFFFFEu);
    EXPECT_EQ(byteio::loadU64(out.data() + 6), 0x1122334455667788ull);
    EXPECT_EQ(out[14], 0);
    EXPECT_EQ(out[20], 0xD4);
}
