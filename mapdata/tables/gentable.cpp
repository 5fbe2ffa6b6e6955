/*
 * Reads and checks the headers of both paged table formats and holds single column values in a
 * fixed buffer. Each reader takes the raw header bytes in one read, fills a local header, derives
 * the column offsets from the type codes, and loads the page index last, because its position
 * depends on the checked page size and page count. The caller's header is emptied first and filled
 * only on success. One size table drives record layout, key lengths and value copies, so a type of
 * size 0 is treated as having no value throughout.
 */
#include "mapdata/tables/gentable.h"

#include "foundation/byteio.h"
#include "mapdata/cache/cachebox.h"
#include "mapdata/tables/collation.h"
#include "mapdata/tables/fsrscramble.h"
#include "platform/text/codepage.h"

#include <algorithm>
#include <cstring>

namespace {

// Indexed by the FieldType code, so the order must follow the enum. The two 64-bit integers have
// codes 14 and 15, after the texts, which is why the sizes do not rise steadily.
constexpr std::uint32_t kTypeSizes[kFieldTypeCount]
    = { 1, 1, 2, 2, 4, 4, 4, 8, 8, 16, 32, 64, 128, 256, 8, 8 };
// One entry more than there are types: the last one serves every code outside the range.
constexpr const char* kTypeNames[kFieldTypeCount + 1]
    = { "Int8", "UInt8", "Int16", "UInt16", "Int32", "UInt32", "Float32", "Float64", "Text8", "Text16",
          "Text32", "Text64", "Text128", "Text256", "Int64", "UInt64", "Invalid" };

// Reads exactly count bytes at offset; false on a failed seek or a short read.
bool readAt(IRandomFile& file, std::uint64_t offset, void* buffer, std::uint32_t count)
{
    // The seek takes a signed 32-bit distance, so a larger offset would turn negative in the cast.
    if (offset > 0x7FFFFFFFu)
        return false;
    if (file.seek(LONG(offset), 0) != DWORD(offset))
        return false;
    // A count of 0 succeeds without touching the buffer, which may then be null, as for an empty
    // vector.
    return count == 0 || file.read(buffer, count) == count;
}

// Reads the page index of n entries at (n + 1) * pageSize. The file size is
// checked first so that a corrupted count never turns into a huge allocation.
gentable::HeaderError readPageIndex(IRandomFile& file, std::uint32_t pageCount, std::uint32_t pageSize,
    std::uint32_t entrySize, std::vector<std::uint8_t>& index)
{
    // Widened to 64 bits before multiplying, so large page counts cannot wrap. The extra 1 is the
    // header page: 3 data pages of 1024 bytes put the index at 4096.
    const std::uint64_t offset = (std::uint64_t(pageCount) + 1) * pageSize;
    const std::uint64_t length = std::uint64_t(pageCount) * entrySize;
    if (offset + length > file.size() || offset + length > 0x7FFFFFFFu)
        return gentable::HeaderError::IndexOutOfFile;
    // The check above bounds the length to 31 bits, so the narrowing cast in the read below loses
    // nothing.
    index.resize(std::size_t(length));
    if (!readAt(file, offset, index.data(), std::uint32_t(length)))
        return gentable::HeaderError::ShortIndex;
    return gentable::HeaderError::Ok;
}

} // namespace

std::uint32_t fieldTypeSize(FieldType type)
{
    const auto code = std::uint32_t(type);
    return code < kFieldTypeCount ? kTypeSizes[code] : 0;
}

const char* fieldTypeName(FieldType type)
{
    const auto code = std::uint32_t(type);
    return kTypeNames[code < kFieldTypeCount ? code : kFieldTypeCount];
}

ColumnSet::ColumnSet(const std::vector<FieldType>& types, std::uint32_t keyColumnCount)
    : m_keyColumnCount(keyColumnCount)
{
    m_columns.reserve(types.size());
    for (FieldType t : types)
        append(t);
}

// Columns are packed without padding, each starting where the previous one ends. UInt32, Text16,
// Int16 get offsets 0, 4 and 20, and the record takes 22 bytes.
void ColumnSet::append(FieldType type)
{
    const std::uint32_t offset = m_columns.empty() ? 0 : m_columns.back().offset + m_columns.back().size;
    m_columns.push_back({ std::uint32_t(type), fieldTypeSize(type), offset });
}

// The end of the last column equals the sum of all sizes. It can be less than the record size
// given in a file header.
std::uint32_t ColumnSet::recordBytes() const
{
    return m_columns.empty() ? 0 : m_columns.back().offset + m_columns.back().size;
}

std::uint32_t ColumnSet::keyBytes() const
{
    // A key count above the column count is held at the column count. For UInt32, Text16, Int16
    // with two key columns the result is 20 bytes.
    const std::uint32_t n = m_keyColumnCount < count() ? m_keyColumnCount : count();
    return n == 0 ? 0 : m_columns[n - 1].offset + m_columns[n - 1].size;
}

void ColumnSet::clear()
{
    m_columns.clear();
    m_keyColumnCount = 0;
}

namespace gentable {

const char* headerErrorText(HeaderError error)
{
    switch (error) {
    case HeaderError::Ok:
        return "ok";
    case HeaderError::ShortHeader:
        return "file too short for its header";
    case HeaderError::BadMagic:
        return "wrong magic number";
    case HeaderError::OldVersion:
        return "version too old";
    case HeaderError::BadFieldType:
        return "unknown column type";
    case HeaderError::TooManyColumns:
        return "more columns than the header holds";
    case HeaderError::BadKeyColumnCount:
        return "more key columns than columns";
    case HeaderError::ZeroPageSize:
        return "page size 0";
    case HeaderError::BadRecordSize:
        return "record size 0 or larger than the page size";
    case HeaderError::ColumnsBeyondRecord:
        return "columns larger than the record size";
    case HeaderError::BadIndexEntrySize:
        return "index entry size 0 or too large";
    case HeaderError::BadCollation:
        return "unknown collation variant";
    case HeaderError::IndexOutOfFile:
        return "page index lies beyond the end of the file";
    case HeaderError::ShortIndex:
        return "page index cannot be read";
    }
    return "unknown error";
}

// Records do not cross pages, so the per-page count is rounded down and the page count up. With
// 1024-byte pages and 100-byte records, 10 fit per page, and 25 records need (25 + 9) / 10 = 3
// pages. The sum is 64-bit because a record count near the 32-bit limit would wrap.
std::uint32_t fsrPageCount(std::uint32_t recordCount, std::uint32_t pageSize, std::uint32_t recordSize)
{
    if (recordSize == 0 || pageSize < recordSize)
        return 0;
    const std::uint32_t perPage = pageSize / recordSize;
    return std::uint32_t((std::uint64_t(recordCount) + perPage - 1) / perPage);
}

HeaderError readFsrHeader(IRandomFile& file, FsrHeader& header)
{
    header = FsrHeader();
    std::uint8_t raw[kFsrHeaderSize];
    if (!readAt(file, 0, raw, sizeof raw))
        return HeaderError::ShortHeader;

    byteio::ByteReader in(raw, sizeof raw);
    // The magic number stands at byte 2, not at the start.
    in.skip(2);
    if (in.u32() != kFsrMagic)
        return HeaderError::BadMagic;
    FsrHeader h;
    h.version = in.u32();
    if (h.version < kFsrMinVersion)
        return HeaderError::OldVersion;
    h.pageSize = in.u16();
    h.recordSize = in.u16();
    h.indexEntrySize = in.u16();
    h.recordCount = in.u32();
    // Jumps over the bytes between the record count, which ends at 20, and the column count at 26.
    // The type codes then follow directly at 30.
    in.seek(26);
    const std::uint32_t columnCount = in.u16();
    const std::uint32_t keyColumnCount = in.u16();
    // Keeps the type codes in front of the scramble flag: 259 codes of 2 bytes starting at 30 end
    // exactly at 548. It must come before the loop that reads them.
    if (columnCount > kFsrMaxColumns)
        return HeaderError::TooManyColumns;
    if (keyColumnCount > columnCount)
        return HeaderError::BadKeyColumnCount;
    for (std::uint32_t i = 0; i < columnCount; ++i) {
        const std::uint32_t type = in.u16();
        // An unknown code would get size 0 and let the next column share its offset, so it is
        // refused before being appended.
        if (type >= kFieldTypeCount)
            return HeaderError::BadFieldType;
        h.columns.append(FieldType(type));
    }
    h.columns.setKeyColumnCount(keyColumnCount);
    // Files of earlier versions keep the default of not scrambled, and their bytes at this offset
    // are ignored.
    if (h.version >= kFsrScrambleVersion) {
        in.seek(kFsrScrambleFlagOffset);
        h.scrambled = in.u16() != 0;
    }

    if (h.pageSize == 0)
        return HeaderError::ZeroPageSize;
    if (h.recordSize == 0 || h.recordSize > h.pageSize)
        return HeaderError::BadRecordSize;
    // A record may have spare bytes after its last column, but no column may reach past the
    // record.
    if (h.columns.recordBytes() > h.recordSize)
        return HeaderError::ColumnsBeyondRecord;
    // An index entry repeats the leading bytes of a record, so it cannot be longer than one.
    if (h.indexEntrySize == 0 || h.indexEntrySize > h.recordSize)
        return HeaderError::BadIndexEntrySize;

    // The checks above guarantee a nonzero divisor and a result of at least 1.
    h.recordsPerPage = h.pageSize / h.recordSize;
    h.pageCount = fsrPageCount(h.recordCount, h.pageSize, h.recordSize);
    if (h.recordCount != 0) {
        const HeaderError e = readPageIndex(file, h.pageCount, h.pageSize, h.indexEntrySize, h.pageIndex);
        if (e != HeaderError::Ok)
            return e;
        // Works in place on the whole index as one block, so it has to wait until every entry has
        // been read.
        if (h.scrambled)
            fsrscramble::scrambleBlock(h.pageIndex.data(), h.pageIndex.size(), fsrscramble::kIndexSeed);
    }
    header = std::move(h);
    return HeaderError::Ok;
}

// Follows the same steps as the .fsr reader, but there is no fixed record size here: the page
// count comes from the file instead of being computed, and the index read checks it against the
// file size.
HeaderError readFsxHeader(IRandomFile& file, FsxHeader& header)
{
    header = FsxHeader();
    std::uint8_t raw[kFsxHeaderSize];
    if (!readAt(file, 0, raw, sizeof raw))
        return HeaderError::ShortHeader;

    byteio::ByteReader in(raw, sizeof raw);
    if (in.u32() != kFsxMagic)
        return HeaderError::BadMagic;
    FsxHeader h;
    h.version = in.u32();
    if (h.version < kFsxMinVersion)
        return HeaderError::OldVersion;
    h.pageSize = in.u16();
    h.indexEntrySize = in.u16();
    h.pageCount = in.u32();
    h.recordCount = in.u32();
    const std::uint32_t columnCount = in.u16();
    // The codes start at byte 22, so 64 of them end at 150, just where the collation field begins.
    if (columnCount > kFsxMaxColumns)
        return HeaderError::TooManyColumns;
    for (std::uint32_t i = 0; i < columnCount; ++i) {
        const std::uint32_t type = in.u16();
        if (type >= kFieldTypeCount)
            return HeaderError::BadFieldType;
        h.columns.append(FieldType(type));
    }
    h.columns.setKeyColumnCount(columnCount);
    in.seek(kFsxCollationOffset);
    h.collation = in.u16();

    if (h.pageSize == 0)
        return HeaderError::ZeroPageSize;
    // Without a record size, the page is the upper limit for an index entry.
    if (h.indexEntrySize == 0 || h.indexEntrySize > h.pageSize)
        return HeaderError::BadIndexEntrySize;
    if (h.collation >= kCollationVariants)
        return HeaderError::BadCollation;

    if (h.recordCount != 0) {
        const HeaderError e = readPageIndex(file, h.pageCount, h.pageSize, h.indexEntrySize, h.pageIndex);
        if (e != HeaderError::Ok)
            return e;
    }
    header = std::move(h);
    return HeaderError::Ok;
}

} // namespace gentable

// ---------------------------------------------------------------- field values

void FieldValue::clear()
{
    m_data.fill(0);
    m_type = FieldType::Invalid;
}

// A null column or a type of size 0 gives an Invalid value. Nothing is converted; the bytes keep
// the column's encoding.
FieldValue FieldValue::fromColumn(const std::uint8_t* column, FieldType type)
{
    FieldValue v;
    const std::uint32_t size = fieldTypeSize(type);
    if (size == 0 || !column)
        return v;
    v.m_type = type;
    // Copying stops at the NUL, so leftover bytes behind it in the record do not get into the key.
    // A Text8 holding "ab", NUL and five stray bytes becomes "ab" and six zeros.
    if (isTextType(type)) {
        const void* nul = std::memchr(column, 0, size);
        const std::size_t n = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - column) : size;
        std::memcpy(v.m_data.data(), column, n);
    } else {
        std::memcpy(v.m_data.data(), column, size);
    }
    return v;
}

std::string_view FieldValue::text() const
{
    // Size 0 for other types makes the result an empty view. The view points into this value's
    // buffer, so it must not outlive it.
    const std::uint32_t size = isTextType(m_type) ? fieldTypeSize(m_type) : 0;
    const char* p = reinterpret_cast<const char*>(m_data.data());
    const void* nul = std::memchr(p, 0, size);
    return std::string_view(p, nul ? std::size_t(static_cast<const char*>(nul) - p) : size);
}

void FieldValue::setText(std::u16string_view text)
{
    if (!isTextType(m_type)) {
        clear();
        return;
    }
    const std::string narrow = platform::toNarrow(text, CP_ACP);
    const std::size_t n = std::min<std::size_t>(narrow.size(), fieldTypeSize(m_type));
    // Clearing first leaves zeros behind a shorter text, which matters because the key span covers
    // the full size.
    m_data.fill(0);
    std::memcpy(m_data.data(), narrow.data(), n);
}

// The span borrows this value's buffer and, for a text, includes the zeros after it.
ByteSpan FieldValue::keySpan() const
{
    const std::uint32_t size = fieldTypeSize(m_type);
    if (size == 0)
        return { nullptr, 0 };
    return { m_data.data(), size };
}

// The target's type alone decides how many bytes are taken; the other value's type is not
// consulted. Assigning a Float32 to an Int32 therefore copies the bit pattern rather than
// converting the number.
void FieldValue::assign(const FieldValue& other)
{
    const FieldType type = m_type;
    const std::uint32_t size = fieldTypeSize(type);
    if (size == 0) {
        clear();
        return;
    }
    m_data.fill(0);
    if (isTextType(type)) {
        const void* nul = std::memchr(other.m_data.data(), 0, size);
        const std::size_t n
            = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - other.m_data.data()) : size;
        std::memcpy(m_data.data(), other.m_data.data(), n);
    } else {
        std::memcpy(m_data.data(), other.m_data.data(), size);
    }
}

// ---------------------------------------------------------------- column boxes

void gentable::showColumnNumberBox()
{
    // The table code reports a column number beyond the column count with
    // its own path and the line of that check.
    showSourceLineBox(__FILE__, kColumnNumberBoxLine);
}
