/*
 * Serialises style records into a library image whose field set depends on the version. The
 * setters only store copies; bytes() walks the collections in file order, and for each record an
 * overload of putRecord writes the common head and then the fields of its kind. The DIB helpers
 * build bitmaps that can be handed to an icon record. As the format has no field tags, the order
 * of the writes is the layout.
 */
#include "testsupport/mapdisplay/stylelibrarywriter.h"

#include "platform/files/byteio.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <cstring>

namespace testsupport {

namespace {

using Bytes = std::vector<std::uint8_t>;

void putStyleFloat(byteio::ByteWriter& w, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    w.u32(bits);
}

// The first three fields are in all versions; version 3 adds maxScale and version 5 labelScale, so
// a head takes 6, 10 or 14 bytes.
void putHead(byteio::ByteWriter& w, int version, const StyleRecordHead& h)
{
    w.u16(h.id);
    w.i16(h.order);
    w.u16(h.value);
    if (version >= 3)
        putStyleFloat(w, h.maxScale);
    if (version >= 5)
        putStyleFloat(w, h.labelScale);
}

void putRecord(byteio::ByteWriter& w, int version, const LineStyleSpec& s)
{
    putHead(w, version, s.head);
    w.u16(s.outerWidth);
    w.u32(s.outerColour);
    w.u16(s.innerWidth);
    w.u32(s.innerColour);
}

// Below version 6: header, 16-entry table, pixel length and pixels; a DIB
// with no bytes is a header of bit count 0.
void putOldDib(byteio::ByteWriter& w, const Bytes& dib)
{
    // Too short to hold a header, so it is written as no bitmap.
    if (dib.size() < 40) {
        w.zeros(40);
        return;
    }
    w.bytes(dib.data(), 40);
    const std::uint16_t bitCount = byteio::loadU16(dib.data() + 14);
    const std::uint32_t used = byteio::loadU32(dib.data() + 32);
    // Above 8 bits there is no table to skip. Otherwise the header's used count holds, and 0 there
    // means the full table for the depth: 16 entries for 4 bits.
    const std::uint32_t colours = bitCount > 8 ? 0 : (used ? used : (1u << bitCount));
    const std::size_t tableBytes
        = std::min<std::size_t>(4 * std::min<std::uint32_t>(colours, 16), dib.size() - 40);
    // The stored table has a fixed 64 bytes. With 2 colours, 8 bytes are copied and the other 56
    // stay zero.
    Bytes table(64, 0);
    std::memcpy(table.data(), dib.data() + 40, tableBytes);
    w.bytes(table.data(), table.size());
    // The pixels follow the table as the DIB has it, not as it was stored: with 2 colours they
    // begin at byte 48.
    const std::size_t pixelsAt = 40 + 4 * std::size_t(colours);
    const std::size_t pixels = dib.size() > pixelsAt ? dib.size() - pixelsAt : 0;
    w.i16(std::int16_t(pixels));
    if (pixels)
        w.bytes(dib.data() + pixelsAt, pixels);
}

void putRecord(byteio::ByteWriter& w, int version, const IconStyleSpec& s)
{
    putHead(w, version, s.head);
    if (version >= 6) {
        w.u32(std::uint32_t(s.bitmap.size()));
        w.bytes(s.bitmap.data(), s.bitmap.size());
        // A mask is written only behind a bitmap; for an icon without one, the mask is dropped,
        // here and in the older layout below.
        if (!s.bitmap.empty()) {
            w.u32(std::uint32_t(s.mask.size()));
            w.bytes(s.mask.data(), s.mask.size());
        }
        return;
    }
    putOldDib(w, s.bitmap);
    if (!s.bitmap.empty())
        putOldDib(w, s.mask);
}

void putRecord(byteio::ByteWriter& w, int version, const TextStyleSpec& s)
{
    putHead(w, version, s.head);
    // The length counts bytes, not characters: a name of 5 characters is stored with 10.
    const std::size_t n = 2 * s.faceName.size();
    w.u16(std::uint16_t(n));
    for (char16_t c : s.faceName)
        w.u16(std::uint16_t(c));
    w.u8(0);
    putStyleFloat(w, s.size);
    // Version 1 keeps bold and italic in a word each, so flags 2 become 0 and 1; later versions
    // keep three bits in one word.
    if (version == 1) {
        w.u16(s.flags & 1);
        w.u16((s.flags >> 1) & 1);
    } else {
        w.u16(s.flags & 7);
    }
    w.u16(s.extra);
    w.u32(s.textColour);
    if (version >= 2)
        w.u32(s.secondColour);
}

void putRecord(byteio::ByteWriter& w, int version, const AreaStyleSpec& s)
{
    putHead(w, version, s.head);
    w.u32(s.colour);
    if (version >= 4) {
        w.u32(s.pattern ? 1 : 0);
        if (s.pattern)
            w.bytes(s.pattern->data(), 8);
    }
}

// The default record comes first and is not part of the count, so an empty collection still holds
// one record and a zero.
template <class Record>
void putCollection(byteio::ByteWriter& w, int version, const Record& def, const std::vector<Record>& records)
{
    putRecord(w, version, def);
    w.u16(std::uint16_t(records.size()));
    for (const Record& s : records)
        putRecord(w, version, s);
}

} // namespace

std::vector<std::uint8_t> packedDib(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
    const std::vector<std::uint32_t>& colours, const std::vector<std::uint8_t>& rows)
{
    Bytes out;
    byteio::ByteWriter w(out);
    w.u32(40);
    w.i32(width);
    w.i32(height);
    w.u16(1);
    w.u16(bitCount);
    w.u32(0); // BI_RGB
    w.u32(0);
    w.i32(0);
    w.i32(0);
    w.u32(std::uint32_t(colours.size()));
    w.u32(0);
    for (std::uint32_t c : colours) {
        // RGBQUAD: blue, green, red, reserved.
        w.u8(std::uint8_t(c >> 16));
        w.u8(std::uint8_t(c >> 8));
        w.u8(std::uint8_t(c));
        w.u8(0);
    }
    // DIB rows are padded to whole 32-bit words: 10 pixels of 4 bits are 40 bits, which take 2
    // words or 8 bytes.
    const std::size_t stride = ((std::size_t(bitCount) * std::size_t(width) + 31) / 32) * 4;
    // A negative height marks a top-down DIB; the pixel size needs its absolute value.
    const std::size_t size = stride * std::size_t(height < 0 ? -height : height);
    Bytes pixels(rows);
    // Brings the pixels to exactly the size the header implies: missing ones become 0, surplus
    // ones are cut off.
    pixels.resize(size, 0);
    w.bytes(pixels.data(), pixels.size());
    return out;
}

std::vector<std::uint8_t> solidDib(std::int32_t width, std::int32_t height, std::uint32_t colour)
{
    // No rows are passed, so each pixel becomes index 0, which is `colour`. The white entry 1 is
    // not used by any pixel.
    return packedDib(width, height, 4, { colour, 0xFFFFFF });
}

StyleLibraryWriter& StyleLibraryWriter::defaultLine(const LineStyleSpec& s)
{
    m_defaultLine = s;
    return *this;
}
StyleLibraryWriter& StyleLibraryWriter::line(const LineStyleSpec& s)
{
    m_lines.push_back(s);
    return *this;
}
StyleLibraryWriter& StyleLibraryWriter::defaultIcon(const IconStyleSpec& s)
{
    m_defaultIcon = s;
    return *this;
}
StyleLibraryWriter& StyleLibraryWriter::icon(const IconStyleSpec& s)
{
    m_icons.push_back(s);
    return *this;
}
StyleLibraryWriter& StyleLibraryWriter::defaultText(const TextStyleSpec& s)
{
    m_defaultText = s;
    return *this;
}
StyleLibraryWriter& StyleLibraryWriter::text(const TextStyleSpec& s)
{
    m_texts.push_back(s);
    return *this;
}
StyleLibraryWriter& StyleLibraryWriter::defaultArea(const AreaStyleSpec& s)
{
    m_defaultArea = s;
    return *this;
}
StyleLibraryWriter& StyleLibraryWriter::area(const AreaStyleSpec& s)
{
    m_areas.push_back(s);
    return *this;
}
StyleLibraryWriter& StyleLibraryWriter::background(std::uint32_t colour)
{
    m_background = colour;
    return *this;
}

std::string StyleLibraryWriter::bytes() const
{
    Bytes out;
    byteio::ByteWriter w(out);
    w.bytes("RVS", 3);
    // The version is stored as a digit character, so version 6 starts the file with RVS6.
    w.u8(std::uint8_t('0' + m_version));
    putCollection(w, m_version, m_defaultLine, m_lines);
    putCollection(w, m_version, m_defaultIcon, m_icons);
    putCollection(w, m_version, m_defaultText, m_texts);
    // The background colour stands between the text and the area collections, with no count or
    // head of its own.
    w.u32(m_background);
    putCollection(w, m_version, m_defaultArea, m_areas);
    return std::string(out.begin(), out.end());
}

bool StyleLibraryWriter::writeHost(const std::string& hostPath) const
{
    const std::string b = bytes();
    return writeHostFile(hostPath, Bytes(b.begin(), b.end()));
}

bool StyleLibraryWriter::write(const TempDeviceRoot& root, std::u16string_view devicePath) const
{
    return root.writeFile(devicePath, bytes());
}

} // namespace testsupport
