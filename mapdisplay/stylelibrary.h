// The reader of style library files: for each element type a line style, an
// icon, a text style or an area style, with the scales at which the type is
// shown and labelled, and the map's background colour.
//
// File (little-endian): the magic "RVS1" to "RVS6" (the digit is the
// version); the line, icon and text collections; the background colour; the
// area collection. A collection is a default record, a 16-bit count and that
// many records. Every record starts with id (u16), order (i16), value (u16),
// from version 3 maxScale (float) and from version 5 labelScale (float):
//   line  outer width u16, outer colour u32, inner width u16, inner colour u32
//   icon  v6: length L u32 and L bytes of packed DIB; when L > 0 the mask as
//         length M u32 and M bytes. Below v6: a 40-byte bitmap header; when
//         its bit count is 0 nothing follows, else a 64-byte colour table, a
//         signed 16-bit pixel length P and P bytes, then the mask in the same
//         form.
//   text  name length n u16 and n + 1 bytes holding the start of the UTF-16
//         name (up to the first zero unit; an odd last byte is dropped); size
//         float; v1: bold u16, italic u16 (bit 0 each); v2-v6: a flag word
//         (bits 0-2 bold, italic, third flag; bits 3-7 and 8-10 two small
//         fields); a 16-bit value; text colour u32; v2-v6 second colour u32.
//   area  colour u32; from v4 a u32 flag and, when it is non-zero, 8 pattern
//         bytes (byte r is row r, bit c column c, set = white).
//
// Reading: every field must be read whole. A short read inside the first
// three collections fails `read`; the background colour and the area
// collection are read as far as the bytes go, a record cut short staying an
// empty record (id 0xFFFF) and a colour cut short staying 0xFFFFFF. Icon
// bitmaps are checked before they are kept: a bitmap that fails a check is
// dropped with its mask, a mask that fails is dropped alone, and reading goes
// on after their stored bytes.
//
// A StyleLibrary is a plain value used by one thread at a time.
#pragma once

#include "platform/ui/gdi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace byteio {
class ByteReader;
}

// A packed device-independent bitmap: the header, its colour table (or the
// three colour masks) and the pixel rows in one block. Either owns a copy or
// refers to a block it does not own.
class PackedDib {
public:
    PackedDib() = default;
    ~PackedDib() { release(); }
    PackedDib(const PackedDib&) = delete;
    PackedDib& operator=(const PackedDib&) = delete;

    // Checks a packed DIB (header size 40 to 124, width and height 1 to 1024,
    // 1 plane, 1/4/8/16/24/32 bits, a sane colour count, BI_RGB or 16/32-bit
    // BI_BITFIELDS, everything inside the bytes) and copies it; false, and
    // nothing kept, when a check fails or memory runs out.
    [[nodiscard]] bool adopt(const std::uint8_t* data, std::size_t size);
    // Refers to a block owned elsewhere (checked as for adopt).
    [[nodiscard]] bool refer(const std::uint8_t* data, std::size_t size);
    void release();
    // Header, colour table and rows of an owned DIB; 0 otherwise.
    std::size_t byteSize() const;
    // Releases, then refers to a referring source's block or copies an owning
    // source's.
    [[nodiscard]] bool assign(const PackedDib& source);

    bool empty() const { return !data(); }
    const std::uint8_t* data() const { return m_owned ? m_owned.get() : m_referred; }
    std::int32_t width() const { return m_width; }
    // The absolute height (a top-down DIB stores it negative).
    std::int32_t height() const { return m_height < 0 ? -m_height : m_height; }
    std::uint16_t bitCount() const { return m_bitCount; }
    // Colour-table entries: 0 above 8 bits, else colours used or 2^bits.
    std::uint32_t colourCount() const { return m_colours; }
    std::uint32_t stride() const
    {
        return ((std::uint32_t(m_bitCount) * std::uint32_t(m_width) + 31) / 32) * 4;
    }
    // The pixel rows.
    const std::uint8_t* bits() const;
    // A DIB section for the DC holding a copy of the rows; null without an
    // owned DIB or when the section cannot be made.
    HBITMAP createSection(HDC dc) const;

private:
    bool parse(const std::uint8_t* data, std::size_t size);
    std::size_t bitsOffset() const;
    std::size_t usedSize() const { return bitsOffset() + std::size_t(stride()) * std::size_t(height()); }

    std::unique_ptr<std::uint8_t[]> m_owned;
    const std::uint8_t* m_referred = nullptr;
    std::size_t m_size = 0;
    std::uint32_t m_headerSize = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::uint16_t m_bitCount = 0;
    std::uint32_t m_compression = 0;
    std::uint32_t m_colours = 0;
};

// The part every style record starts with.
struct StyleRecordBase {
    std::uint16_t id = 0xFFFF;
    std::int16_t order = 0;
    std::uint16_t value = 0xFFFF;
    // Shown while this is greater than the scale; 0 = always.
    float maxScale = 0.0f;
    // Detailed drawing and labels below it; maxScale / 2 when stored as 0.
    float labelScale = 0.0f;
};

struct LineStyleEntry : StyleRecordBase {
    std::uint16_t outerWidth = 0;
    std::uint32_t outerColour = 0;
    // 0: a single line.
    std::uint16_t innerWidth = 0;
    std::uint32_t innerColour = 0;
};

struct IconStyleEntry : StyleRecordBase {
    PackedDib bitmap;
    // Set bits are opaque.
    PackedDib mask;
};

struct TextStyleEntry : StyleRecordBase {
    std::u16string faceName;
    float size = 0.0f;
    // Bit 0 bold, bit 1 italic, bit 2 the third flag.
    std::uint16_t flags = 0;
    std::uint16_t extra = 0;
    std::uint32_t textColour = 0;
    std::uint32_t secondColour = 0xFFFFFF;
    std::uint8_t field3 = 0;
    std::uint8_t field5 = 0;
};

struct AreaStyleEntry : StyleRecordBase {
    AreaStyleEntry() = default;
    ~AreaStyleEntry();
    AreaStyleEntry(const AreaStyleEntry&) = delete;
    AreaStyleEntry& operator=(const AreaStyleEntry&) = delete;

    std::uint32_t colour = 0;
    bool hasPattern = false;
    // Row r in byte r, column c in bit c; set = white.
    std::array<std::uint8_t, 8> pattern {};
    // The pattern as an 8 x 8 monochrome bitmap; null without a pattern.
    HBITMAP patternBitmap = nullptr;
};

// One collection of a style library: a default record, the records in file
// order and an index from id to position.
template <class Record> class StyleCollection {
public:
    std::size_t count() const { return m_records.size(); }
    const Record& entryAt(std::size_t position) const { return *m_records[position]; }
    const Record& defaultRecord() const { return m_default; }
    // The record of an id (the later of two with one id); the default record
    // when the id has none.
    const Record& findById(std::uint32_t id) const;
    // Smallest id and index length (0 and 0xFFFFFFFF for an empty collection).
    std::uint32_t smallestId() const { return m_smallest; }
    std::size_t indexLength() const { return m_index.size(); }

    // Reads the collection; false when a field could not be read whole (the
    // records read so far stay, later ones stay empty).
    bool read(byteio::ByteReader& in, int version);
    void rebuildIndex();

private:
    Record m_default;
    std::vector<std::unique_ptr<Record>> m_records;
    std::vector<std::uint32_t> m_index;
    std::uint32_t m_smallest = 0xFFFFFFFF;
};

class StyleLibrary {
public:
    // Larger files are refused by load.
    static constexpr std::size_t maxFileSize = 64u << 20;

    StyleLibrary();
    virtual ~StyleLibrary() = default;
    StyleLibrary(const StyleLibrary&) = delete;
    StyleLibrary& operator=(const StyleLibrary&) = delete;

    // Empty collections, background 0xFFFFFF, version 0.
    virtual void reset();
    // Parses a whole file; false for a wrong magic or a short read in the
    // first three collections.
    [[nodiscard]] virtual bool read(const std::uint8_t* data, std::size_t size);
    // Reads the file at a device path; false when it cannot be opened or read
    // whole, is larger than maxFileSize, or does not parse.
    [[nodiscard]] bool load(const std::u16string& path);

    int version() const { return m_version; }
    std::uint32_t background() const { return m_background; }
    const StyleCollection<LineStyleEntry>& lines() const { return *m_lines; }
    const StyleCollection<IconStyleEntry>& icons() const { return *m_icons; }
    const StyleCollection<TextStyleEntry>& texts() const { return *m_texts; }
    const StyleCollection<AreaStyleEntry>& areas() const { return *m_areas; }

private:
    std::unique_ptr<StyleCollection<LineStyleEntry>> m_lines;
    std::unique_ptr<StyleCollection<IconStyleEntry>> m_icons;
    std::unique_ptr<StyleCollection<TextStyleEntry>> m_texts;
    std::unique_ptr<StyleCollection<AreaStyleEntry>> m_areas;
    std::uint32_t m_background = 0xFFFFFF;
    int m_version = 0;
};
