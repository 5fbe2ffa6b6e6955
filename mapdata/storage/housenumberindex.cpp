/*
 * Finds the house numbers of an element in up to three files of fixed-size records that differ in
 * the width of their values. An element id becomes a record number, which is the same in each
 * file; the files are tried from the narrowest on, and the first record with a non-zero scheme
 * byte is unpacked. Opening must succeed before a lookup can find anything. Pages come from the
 * shared block cache, while the file size noted at opening guards every record access.
 */
#include "mapdata/storage/housenumberindex.h"

#include "foundation/byteio.h"
#include "mapdata/storage/mapfileopen.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of one value in file f (0-based), and of a whole record.
std::uint32_t valueBytes(std::uint32_t f) { return f + 1; }
std::uint32_t recordBytes(std::uint32_t f) { return 1 + 4 * valueBytes(f); }

std::uint32_t readValue(byteio::ByteReader& reader, std::uint32_t bytes)
{
    switch (bytes) {
    case 1:
        return reader.u8();
    case 2:
        return reader.u16();
    default:
        return reader.u24();
    }
}

} // namespace

HouseNumberIndex::HouseNumberIndex(const BlockCacheHandle& cache)
    : m_cache(cache)
{
}

// The handles have to go back while m_cache is still alive; members are destroyed only after this
// body has run.
HouseNumberIndex::~HouseNumberIndex() { close(); }

const WCHAR* HouseNumberIndex::fileName(std::uint32_t file)
{
    static constexpr const WCHAR* kNames[kFiles] = { u"Hn1Byte.dcr", u"Hn2Byte.dcr", u"Hn3Byte.dcr" };
    return file < kFiles ? kNames[file] : u"";
}

bool HouseNumberIndex::recordNumber(std::uint32_t elementId, std::uint32_t& number)
{
    if (elementId < 128)
        return false;
    // The first record belongs to id 128 (128 - 1 - 127 = 0). Each further multiple of 128 takes
    // one more off, so id 300 gives 300 - 2 - 127 = 171. The check above keeps the subtraction
    // from wrapping.
    number = elementId - (elementId >> 7) - 127;
    return true;
}

bool HouseNumberIndex::open(const WCHAR* folder, TableOpener opener)
{
    close();
    if (!m_cache)
        return false;
    for (std::uint32_t f = 0; f < kFiles; ++f) {
        const std::u16string path = mapfile::joinPath(folder, fileName(f));
        File& file = m_files[f];
        file.file = mapfile::openPaged(*m_cache, path, opener, kPageSize);
        if (file.file) {
            // The size bounds every record; without it the file serves nothing.
            const std::unique_ptr<IRandomFile> whole = mapfile::openWhole(path.c_str(), opener);
            // This second opening serves only to learn the size and ends with the block. A size of
            // 0 makes recordOf refuse every record of the file.
            file.size = whole ? whole->size() : 0;
        }
        // A failure on the second file also gives back the first, so a failed open leaves nothing
        // claimed in the cache.
        if (!file.file && f < 2) {
            close();
            return false;
        }
    }
    m_hasThird = bool(m_files[2].file);
    return true;
}

void HouseNumberIndex::close()
{
    for (File& file : m_files) {
        if (m_cache)
            mapfile::release(*m_cache, file.file);
        file.file = CachedFileHandle();
        file.size = 0;
    }
    m_hasThird = false;
}

const std::uint8_t* HouseNumberIndex::recordOf(std::uint32_t f, std::uint32_t number, PageCursor& page)
{
    const File& file = m_files[f];
    const std::uint32_t size = recordBytes(f);
    // 64 bits are needed: a large record number times 13 bytes can pass the 32-bit range and would
    // wrap to a wrong record.
    const std::uint64_t start = std::uint64_t(number) * size;
    if (start + size > file.size)
        return nullptr;
    const std::uint32_t first = std::uint32_t(start / kPageSize);
    const std::uint32_t at = std::uint32_t(start % kPageSize);
    page = PageCursor(file.file, first);
    if (!page.data())
        return nullptr;
    // The last page of a file can be short, so the record must also fit in the bytes the page
    // really holds.
    if (at + size <= kPageSize)
        return at + size <= page.validBytes() ? page.data() + at : nullptr;

    // Across a page boundary: the head from this page, the rest from the next.
    const std::uint32_t head = kPageSize - at;
    if (page.validBytes() < kPageSize)
        return nullptr;
    // The head is copied before seek moves the cursor off this page. The returned pointer leads
    // into m_crossing and holds only until the next record that crosses a boundary.
    std::memcpy(m_crossing.data(), page.data() + at, head);
    if (!page.seek(first + 1, true) || page.validBytes() < size - head)
        return nullptr;
    std::memcpy(m_crossing.data() + head, page.data(), size - head);
    return m_crossing.data();
}

bool HouseNumberIndex::lookup(std::uint32_t elementId, HouseNumberInfo& info)
{
    if (!m_files[0].file || !m_files[1].file)
        return false;
    std::uint32_t number = 0;
    if (!recordNumber(elementId, number))
        return false;
    const std::uint32_t files = m_hasThird ? 3 : 2;
    for (std::uint32_t f = 0; f < files; ++f) {
        // The record pointer may lead into this cursor's page, so the cursor has to live until the
        // values have been read.
        PageCursor page;
        const std::uint8_t* record = recordOf(f, number, page);
        if (!record || record[0] == 0)
            continue;
        byteio::ByteReader reader(record, recordBytes(f));
        const std::uint8_t schemes = reader.u8();
        std::uint32_t values[4];
        for (std::uint32_t& value : values)
            value = readValue(reader, valueBytes(f));

        // Combined scheme 0 makes HouseNumberInfo::contains go by the two side codes taken from
        // the nibbles.
        info.scheme = 0;
        info.schemeSide1 = schemes & 0x0F;
        info.schemeSide2 = schemes >> 4;
        // One side with a code of 10 or more makes both sides count as spread: byte 0x2C gives
        // side codes 12 and 2, and distribution 1.
        info.distribution = (info.schemeSide1 >= 10 || info.schemeSide2 >= 10) ? 1 : 0;
        // A spread side keeps its range ends even when they are 0.
        const auto append = [&info](HouseNumberArray& side, std::uint32_t value) {
            if (info.distribution == 1 || value > 0)
                side.emplace_back(value, std::uint16_t(0));
        };
        append(info.side1, values[0]);
        append(info.side1, values[1]);
        append(info.side2, values[2]);
        append(info.side2, values[3]);
        return true;
    }
    return false;
}
