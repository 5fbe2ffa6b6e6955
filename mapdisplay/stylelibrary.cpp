/*
 * Reads a style file from memory or disk into four collections of records: lines, icons, texts and
 * areas, with a background colour before the areas. StyleLibrary checks the signature and passes
 * one reader through the collections in file order; each reads a default record, a count and its
 * records through the readRecord overload for its type. Records carry no length of their own, so a
 * failed one leaves no known place to go on from. Icon bitmaps are checked and held by PackedDib,
 * and lookups by id fall back to the default record.
 */
#include "mapdisplay/stylelibrary.h"

#include "mapdata/cache/rawfile.h"
#include "platform/files/byteio.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The byte limit is checked before memory is requested for an icon. The side limit keeps size
// arithmetic small: 1024 by 1024 pixels at 32 bits take 4 MiB.
constexpr std::size_t kMaxIconBytes = 1u << 20;
constexpr std::int32_t kMaxIconSide = 1024;

} // namespace

// ---------------------------------------------------------------- PackedDib

bool PackedDib::parse(const std::uint8_t* data, std::size_t size)
{
    // Checks the header and fills the fields but keeps no pointer; adopt and refer decide
    // afterwards how the bytes are held.
    if (!data || size < 40) {
        return false;
    }
    byteio::ByteReader in(data, size);
    const std::uint32_t headerSize = in.u32();
    const std::int32_t width = in.i32();
    const std::int32_t height = in.i32();
    const std::uint16_t planes = in.u16();
    const std::uint16_t bitCount = in.u16();
    const std::uint32_t compression = in.u32();
    // Passes over the image size and the two resolutions to reach the colour count at offset 32.
    in.skip(12);
    const std::uint32_t used = in.u32();
    if (!in.ok() || headerSize < 40 || headerSize > 124 || headerSize > size) {
        return false;
    }
    // A negative height marks a bitmap stored from the top row down, so only zero and sizes beyond
    // the limit are refused.
    if (width < 1 || width > kMaxIconSide || height == 0 || height < -kMaxIconSide || height > kMaxIconSide) {
        return false;
    }
    if (planes != 1) {
        return false;
    }
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return false;
    }
    if (compression == BI_BITFIELDS) {
        if (bitCount != 16 && bitCount != 32) {
            return false;
        }
    } else if (compression != BI_RGB) {
        return false;
    }
    if (used > 256 || (bitCount <= 8 && used > (1u << bitCount))) {
        return false;
    }
    m_headerSize = headerSize;
    m_width = width;
    m_height = height;
    m_bitCount = bitCount;
    m_compression = compression;
    // A count of 0 means the full table: 16 colours at 4 bits, 256 at 8 bits.
    m_colours = bitCount > 8 ? 0 : (used ? used : (1u << bitCount));
    // The size is worked out from the fields just set, so they have to be filled before this test
    // and are taken back when the block is too short.
    if (usedSize() > size) {
        m_width = m_height = 0;
        m_bitCount = 0;
        m_colours = 0;
        return false;
    }
    m_size = usedSize();
    return true;
}

// Copies only the bytes the bitmap needs and drops any after them. The data must not lie in this
// object's own block, which is freed before the data is parsed.
bool PackedDib::adopt(const std::uint8_t* data, std::size_t size)
{
    release();
    if (!parse(data, size)) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[m_size]);
    if (!copy) {
        release();
        return false;
    }
    std::memcpy(copy.get(), data, m_size);
    m_owned = std::move(copy);
    return true;
}

// Keeps only the pointer, so the caller's bytes must outlive this object or its next release.
bool PackedDib::refer(const std::uint8_t* data, std::size_t size)
{
    release();
    if (!parse(data, size)) {
        return false;
    }
    m_referred = data;
    return true;
}

void PackedDib::release()
{
    m_owned.reset();
    m_referred = nullptr;
    m_size = 0;
    m_headerSize = 0;
    m_width = m_height = 0;
    m_bitCount = 0;
    m_compression = 0;
    m_colours = 0;
}

// Counts memory held by this object, hence 0 for a bitmap that is merely referred to.
std::size_t PackedDib::byteSize() const { return m_owned ? usedSize() : 0; }

// Keeps the source's kind of holding: a referred block is shared, an owned one is copied, and an
// empty source leaves this empty and still succeeds. Without the self test, release would destroy
// the source.
bool PackedDib::assign(const PackedDib& source)
{
    if (&source == this) {
        return true;
    }
    release();
    if (source.m_referred) {
        return refer(source.m_referred, source.m_size);
    }
    if (source.m_owned) {
        return adopt(source.m_owned.get(), source.m_size);
    }
    return true;
}

std::size_t PackedDib::bitsOffset() const
{
    // Three colour masks follow a 40-byte header; longer headers hold them.
    if (m_compression == BI_BITFIELDS) {
        return m_headerSize < 52 ? 52 : m_headerSize;
    }
    // A 40-byte header with 16 colours puts the pixels at offset 104.
    return m_headerSize + 4 * std::size_t(m_colours);
}

const std::uint8_t* PackedDib::bits() const
{
    const std::uint8_t* block = data();
    return block ? block + bitsOffset() : nullptr;
}

HBITMAP PackedDib::createSection(HDC dc) const
{
    // Only an owned block can become a section; a referred one gives null. The caller must delete
    // the returned bitmap.
    if (!m_owned) {
        return nullptr;
    }
    // A BITMAPINFO with room for 256 colours (or the three masks).
    alignas(BITMAPINFO) std::uint8_t infoBytes[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] {};
    auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes);
    byteio::ByteReader in(m_owned.get(), m_size);
    BITMAPINFOHEADER& h = info->bmiHeader;
    // The copy is always given a 40-byte header, whatever length is stored, because the colours or
    // masks are placed directly behind it.
    h.biSize = 40;
    in.skip(4);
    h.biWidth = in.i32();
    h.biHeight = in.i32();
    h.biPlanes = in.u16();
    h.biBitCount = in.u16();
    h.biCompression = in.u32();
    h.biSizeImage = in.u32();
    h.biXPelsPerMeter = in.i32();
    h.biYPelsPerMeter = in.i32();
    h.biClrUsed = in.u32();
    h.biClrImportant = in.u32();
    const std::size_t tableBytes = m_compression == BI_BITFIELDS ? 12 : 4 * std::size_t(m_colours);
    // Masks start at offset 40 whether they follow a short header or lie inside a longer one,
    // while a colour table follows the whole header. With a 124-byte header and 256 colours, 1024
    // bytes are copied from offset 124, just filling the room.
    const std::size_t tableAt = m_compression == BI_BITFIELDS ? 40 : m_headerSize;
    std::memcpy(infoBytes + sizeof(BITMAPINFOHEADER), m_owned.get() + tableAt, tableBytes);
    void* pixels = nullptr;
    HBITMAP section = CreateDIBSection(dc, info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!section) {
        return nullptr;
    }
    if (pixels) {
        std::memcpy(pixels, bits(), std::size_t(stride()) * std::size_t(height()));
    }
    return section;
}

// ------------------------------------------------------------- the records

AreaStyleEntry::~AreaStyleEntry()
{
    if (patternBitmap) {
        DeleteObject(patternBitmap);
    }
}

namespace {

// Each reader fills the record only when all of its fields were read whole.
bool readBase(byteio::ByteReader& in, int version, StyleRecordBase& out)
{
    StyleRecordBase r;
    r.id = in.u16();
    r.order = in.i16();
    r.value = in.u16();
    // Below these versions the fields take no bytes in the file and keep their initial values.
    // Reading them for the wrong version would shift everything after them.
    if (version >= 3) {
        std::uint32_t bits = in.u32();
        std::memcpy(&r.maxScale, &bits, 4);
    }
    if (version >= 5) {
        std::uint32_t bits = in.u32();
        std::memcpy(&r.labelScale, &bits, 4);
    }
    if (!in.ok()) {
        return false;
    }
    // A zero label scale is replaced by half the maximum scale, so 5000 gives 2500.
    if (r.labelScale == 0.0f) {
        r.labelScale = r.maxScale * 0.5f;
    }
    out = r;
    return true;
}

float readStyleFloat(byteio::ByteReader& in)
{
    const std::uint32_t bits = in.u32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

bool readRecord(byteio::ByteReader& in, int version, LineStyleEntry& out)
{
    LineStyleEntry r;
    if (!readBase(in, version, r)) {
        return false;
    }
    r.outerWidth = in.u16();
    r.outerColour = in.u32();
    r.innerWidth = in.u16();
    r.innerColour = in.u32();
    if (!in.ok()) {
        return false;
    }
    out = r;
    return true;
}

// A version 6 bitmap: a 32-bit length and that many bytes. False when the
// length runs past the file or the icon limit; `dib` is kept only when the
// bytes pass its checks. `present` tells whether the length was non-zero.
bool readPackedBitmap(byteio::ByteReader& in, PackedDib& dib, bool& present)
{
    const std::uint32_t length = in.u32();
    if (!in.ok() || length > in.remaining() || length > kMaxIconBytes) {
        return false;
    }
    present = length != 0;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length ? length : 1]);
    if (!bytes || !in.bytes(bytes.get(), length)) {
        return false;
    }
    // A bitmap that fails the checks does not fail the record: its length is known, so the reader
    // already stands at the next field.
    if (present && !dib.adopt(bytes.get(), length)) {
        dib.release();
    }
    return true;
}

// A bitmap below version 6: a header, and unless its bit count is 0 a
// 16-entry colour table, a signed pixel length and the pixels.
bool readOldBitmap(byteio::ByteReader& in, PackedDib& dib, bool& present)
{
    std::uint8_t header[40];
    std::uint8_t table[64];
    if (!in.bytes(header, sizeof header)) {
        return false;
    }
    const std::uint16_t bitCount = byteio::loadU16(header + 14);
    present = bitCount != 0;
    if (!present) {
        return true;
    }
    // The file holds all 64 table bytes even when the header calls for fewer, as with the 2
    // colours of a 1-bit image.
    if (!in.bytes(table, sizeof table)) {
        return false;
    }
    // The signed length allows at most 32767 bytes of pixels.
    const std::int16_t pixelLength = in.i16();
    if (!in.ok() || pixelLength < 0 || std::size_t(pixelLength) > in.remaining()) {
        return false;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pixelLength));
    if (!in.bytes(pixels.data(), pixels.size())) {
        return false;
    }
    // Assemble header, the colours the header calls for and the pixels; a
    // header asking for more than the 16 stored colours is not assembled.
    const std::uint32_t used = byteio::loadU32(header + 32);
    // A 4-bit header with count 0 needs 16 colours and fits the stored table; an 8-bit one with
    // count 0 needs 256 and leaves the bitmap empty. Its bytes have been consumed by then, so
    // reading can continue.
    const std::uint32_t colours = bitCount > 8 ? 0 : (used ? used : (1u << bitCount));
    if (colours > 16 || byteio::loadU32(header) != 40) {
        return true;
    }
    std::vector<std::uint8_t> block(40 + 4 * colours + pixels.size());
    std::memcpy(block.data(), header, 40);
    std::memcpy(block.data() + 40, table, 4 * colours);
    if (!pixels.empty()) {
        std::memcpy(block.data() + 40 + 4 * colours, pixels.data(), pixels.size());
    }
    if (!dib.adopt(block.data(), block.size())) {
        dib.release();
    }
    return true;
}

bool readRecord(byteio::ByteReader& in, int version, IconStyleEntry& out)
{
    StyleRecordBase base;
    if (!readBase(in, version, base)) {
        return false;
    }
    // The base is stored before the bitmaps are read, so it stays in the record even if one of
    // them fails.
    static_cast<StyleRecordBase&>(out) = base;
    out.bitmap.release();
    out.mask.release();
    auto readOne = version >= 6 ? readPackedBitmap : readOldBitmap;
    bool present = false;
    if (!readOne(in, out.bitmap, present)) {
        out.bitmap.release();
        return false;
    }
    // An absent icon has no mask field after it, so trying to read one would consume the next
    // record.
    if (!present) {
        return true;
    }
    bool maskPresent = false;
    if (!readOne(in, out.mask, maskPresent)) {
        out.bitmap.release();
        out.mask.release();
        return false;
    }
    // The mask is read even when the icon was refused, to get past its bytes, and is then dropped
    // because it has nothing to mask.
    if (out.bitmap.empty()) {
        out.mask.release();
    }
    return true;
}

bool readRecord(byteio::ByteReader& in, int version, TextStyleEntry& out)
{
    TextStyleEntry r;
    if (!readBase(in, version, r)) {
        return false;
    }
    const std::uint16_t n = in.u16();
    // The name takes one byte more than its stated length. With n = 10, 11 bytes are read, giving
    // at most five 16-bit units, low byte first; the odd last byte is ignored.
    const std::size_t nameBytes = std::size_t(n) + 1;
    if (!in.ok() || nameBytes > in.remaining()) {
        return false;
    }
    std::vector<std::uint8_t> raw(nameBytes);
    in.bytes(raw.data(), nameBytes);
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        const char16_t unit = char16_t(raw[i] | (raw[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        r.faceName.push_back(unit);
    }
    r.size = readStyleFloat(in);
    // Version 1 stores bold and italic as two words, joined here into bits 0 and 1. Later versions
    // pack three values into one word: 0x0213 gives flags 3, field5 2 and field3 2.
    if (version == 1) {
        const std::uint16_t bold = in.u16();
        const std::uint16_t italic = in.u16();
        r.flags = std::uint16_t((bold & 1) | ((italic & 1) << 1));
    } else {
        const std::uint16_t word = in.u16();
        r.flags = word & 7;
        r.field5 = std::uint8_t((word >> 3) & 0x1F);
        r.field3 = std::uint8_t((word >> 8) & 7);
    }
    r.extra = in.u16();
    r.textColour = in.u32();
    if (version >= 2) {
        r.secondColour = in.u32();
    }
    if (!in.ok()) {
        return false;
    }
    out = std::move(r);
    return true;
}

// Bit 0 of a row byte is the leftmost pixel, the reverse of the order in GDI bitmap data, so the
// pixels are set one by one: 0x01 whitens only the left column. The caller owns the result.
HBITMAP makePatternBitmap(const std::array<std::uint8_t, 8>& pattern)
{
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, nullptr);
    if (!bitmap) {
        return nullptr;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(bitmap);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            SetPixel(dc, column, row, (pattern[row] >> column) & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        }
    }
    // The bitmap has to leave the device context before it can be selected elsewhere or deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

bool readRecord(byteio::ByteReader& in, int version, AreaStyleEntry& out)
{
    StyleRecordBase base;
    if (!readBase(in, version, base)) {
        return false;
    }
    const std::uint32_t colour = in.u32();
    std::uint32_t flag = 0;
    std::array<std::uint8_t, 8> pattern {};
    if (version >= 4) {
        flag = in.u32();
        // The eight pattern bytes are in the file only when the flag is non-zero.
        if (flag) {
            in.bytes(pattern.data(), pattern.size());
        }
    }
    if (!in.ok()) {
        return false;
    }
    static_cast<StyleRecordBase&>(out) = base;
    out.colour = colour;
    out.hasPattern = flag != 0;
    out.pattern = pattern;
    // The default record is read into again on a second read, so a bitmap from before is deleted
    // here. If the new one cannot be made, the handle stays null although hasPattern is set.
    if (out.patternBitmap) {
        DeleteObject(out.patternBitmap);
        out.patternBitmap = nullptr;
    }
    if (out.hasPattern) {
        out.patternBitmap = makePatternBitmap(pattern);
    }
    return true;
}

} // namespace

// --------------------------------------------------------- StyleCollection

template <class Record> const Record& StyleCollection<Record>::findById(std::uint32_t id) const
{
    // An id below the smallest wraps to a huge offset and so fails the range test: with smallest
    // 100, id 98 gives 4294967294. Gaps hold 0xFFFFFFFF, which the position test turns away in the
    // same manner.
    const std::uint32_t offset = id - m_smallest;
    if (offset < m_index.size()) {
        const std::uint32_t position = m_index[offset];
        if (position < m_records.size()) {
            return *m_records[position];
        }
    }
    return m_default;
}

template <class Record> bool StyleCollection<Record>::read(byteio::ByteReader& in, int version)
{
    m_records.clear();
    m_index.clear();
    m_smallest = 0xFFFFFFFF;
    bool ok = readRecord(in, version, m_default);
    const std::uint16_t count = in.u16();
    ok = ok && in.ok();
    if (!in.ok()) {
        rebuildIndex();
        return false;
    }
    m_records.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::unique_ptr<Record> record(new (std::nothrow) Record);
        if (!record) {
            ok = false;
            break;
        }
        // After the first failure nothing more is read, but the remaining records are still added
        // with their initial values, so the count holds unless memory runs out.
        if (ok && !readRecord(in, version, *record)) {
            ok = false;
        }
        m_records.push_back(std::move(record));
    }
    rebuildIndex();
    return ok;
}

template <class Record> void StyleCollection<Record>::rebuildIndex()
{
    std::uint32_t smallest = 0xFFFFFFFF;
    std::uint32_t largest = 0;
    for (const auto& record : m_records) {
        smallest = std::min<std::uint32_t>(smallest, record->id);
        largest = std::max<std::uint32_t>(largest, record->id);
    }
    m_index.clear();
    m_smallest = smallest;
    if (m_records.empty()) {
        return;
    }
    // Ids 10 and 12 give three slots: 0, unused, 1. Ids come from 16-bit fields, so a file can
    // cause at most 65536 slots. Of records sharing an id, the last is found.
    m_index.assign(largest - smallest + 1, 0xFFFFFFFF);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        m_index[m_records[i]->id - smallest] = std::uint32_t(i);
    }
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here. A further record type needs its own readRecord and a line here.
template class StyleCollection<LineStyleEntry>;
template class StyleCollection<IconStyleEntry>;
template class StyleCollection<TextStyleEntry>;
template class StyleCollection<AreaStyleEntry>;

// ------------------------------------------------------------ StyleLibrary

StyleLibrary::StyleLibrary() { reset(); }

// The collections are replaced, not emptied, so references to records from an earlier lookup end
// here.
void StyleLibrary::reset()
{
    m_lines = std::make_unique<StyleCollection<LineStyleEntry>>();
    m_icons = std::make_unique<StyleCollection<IconStyleEntry>>();
    m_texts = std::make_unique<StyleCollection<TextStyleEntry>>();
    m_areas = std::make_unique<StyleCollection<AreaStyleEntry>>();
    m_background = 0xFFFFFF;
    m_version = 0;
}

bool StyleLibrary::read(const std::uint8_t* data, std::size_t size)
{
    reset();
    // Null data becomes a length of 0, which makes the signature read fail.
    byteio::ByteReader in(data, data ? size : 0);
    std::uint8_t magic[4] = {};
    if (!in.bytes(magic, 4) || magic[0] != 'R' || magic[1] != 'V' || magic[2] != 'S' || magic[3] < '1'
        || magic[3] > '6') {
        return false;
    }
    m_version = magic[3] - '0';
    // Each collection starts where the one before ended, so the first failure stops the chain.
    // What was read until then stays in the library although false is returned.
    if (!m_lines->read(in, m_version) || !m_icons->read(in, m_version) || !m_texts->read(in, m_version)) {
        return false;
    }
    // From here on the file may end early: without a colour the background stays white, and a
    // failure in the areas does not change the result.
    const std::uint32_t background = in.u32();
    if (in.ok()) {
        m_background = background;
    }
    (void)m_areas->read(in, m_version);
    return true;
}

// A failure to open, size or fully read the file leaves the present styles untouched. Once the
// bytes are handed to read they are discarded, even if that fails.
bool StyleLibrary::load(const std::u16string& path)
{
    RawFile file;
    if (!file.open(path.c_str(), 0, 0, 2, 0)) {
        return false;
    }
    const DWORD size = file.size();
    // 0xFFFFFFFF is how a failed size query shows, so it is refused along with files over the
    // limit.
    if (size == 0xFFFFFFFF || size > maxFileSize) {
        (void)file.close();
        return false;
    }
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size ? size : 1]);
    if (!bytes) {
        (void)file.close();
        return false;
    }
    const DWORD got = size ? file.read(bytes.get(), size) : 0;
    (void)file.close();
    if (got != size) {
        return false;
    }
    return read(bytes.get(), size);
}
