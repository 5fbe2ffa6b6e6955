/*
 * Builds two kinds of sorted table file in memory, one with records of a fixed size and one with
 * records of varying length, and writes them to disk. Rows are encoded column by column, checked
 * and stored in the order they were added. Only bytes() sorts them, through pointers, and lays out
 * a header page, the record pages and an index with one entry per page. Settings are checked there
 * too: a combination that can't be laid out yields an empty vector, which the write methods turn
 * into false. Since bytes() changes nothing, more rows may be added and the file built again.
 */
#include "testsupport/mapdata/fsrwriter.h"

#include "foundation/byteio.h"
#include "mapdata/tables/collation.h"
#include "mapdata/tables/fsrscramble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace testsupport {

namespace {

using Record = std::vector<std::uint8_t>;

// Writes one value at out, where the caller must have made sure of col.size bytes. They must be
// zero beforehand, because a short text fills only its own length. Text columns take strings
// alone, integer columns integers alone, and float columns take either kind of number.
bool encodeValue(const ColumnDescriptor& col, const FieldInit& value, std::uint8_t* out)
{
    const FieldType type = FieldType(col.type);
    if (isTextType(type)) {
        const std::string* text = std::get_if<std::string>(&value);
        // A text exactly as long as the column fits, with no terminator; "abc" in a column of 5
        // leaves two zero bytes behind it.
        if (!text || text->size() > col.size)
            return false;
        std::memcpy(out, text->data(), text->size());
        return true;
    }
    if (std::holds_alternative<std::string>(value))
        return false;
    if (type == FieldType::Float32 || type == FieldType::Float64) {
        const double v = std::holds_alternative<double>(value) ? std::get<double>(value)
                                                               : double(std::get<std::int64_t>(value));
        if (type == FieldType::Float32) {
            const float f = float(v);
            std::memcpy(out, &f, 4);
        } else {
            std::memcpy(out, &v, 8);
        }
        return true;
    }
    // A double for an integer column is refused, not rounded.
    if (!std::holds_alternative<std::int64_t>(value))
        return false;
    const std::uint64_t v = std::uint64_t(std::get<std::int64_t>(value));
    // Lowest byte first, cut to the column's width: 0x1234 in two bytes becomes 34 12, and 0x12345
    // becomes 45 23 with the top digit lost. Negative values keep their two's complement bytes, so
    // -1 gives FF throughout.
    for (std::uint32_t i = 0; i < col.size; ++i)
        out[i] = std::uint8_t(v >> (8 * i));
    return true;
}

// True when a float column that the record reaches holds NaN.
bool holdsNaN(const ColumnSet& columns, const Record& record)
{
    for (const ColumnDescriptor& col : columns.columns()) {
        // Stopping here relies on the columns lying in ascending offset order. Callers refuse NaN
        // because it has no place in an ordering, and the sort needs a consistent one.
        if (col.offset + col.size > record.size())
            break;
        if (FieldType(col.type) == FieldType::Float32) {
            float f;
            std::memcpy(&f, record.data() + col.offset, 4);
            if (std::isnan(f))
                return true;
        } else if (FieldType(col.type) == FieldType::Float64) {
            double d;
            std::memcpy(&d, record.data() + col.offset, 8);
            if (std::isnan(d))
                return true;
        }
    }
    return false;
}

// Orders two records column by column with the exact comparators of a variant.
// A comparison stops at the first column that either record does not reach;
// a text column cut by a record's end compares over the bytes both hold.
int compareRecords(const ColumnSet& columns, unsigned variant, const Record& a, const Record& b)
{
    for (const ColumnDescriptor& col : columns.columns()) {
        const std::size_t shorter = std::min(a.size(), b.size());
        if (col.offset >= shorter)
            return 0;
        const std::uint32_t present = std::uint32_t(std::min<std::size_t>(col.size, shorter - col.offset));
        const FieldType type = FieldType(col.type);
        // Part of a number says nothing about its value, so the two records count as equal from
        // here on.
        if (present < col.size && !isTextType(type))
            return 0;
        const int c = collation::exactComparator(variant, type)
                          .compare({ a.data() + col.offset, present }, { b.data() + col.offset, present });
        if (c != 0)
            return c;
    }
    return 0;
}

// The result points into records and is valid only until that vector changes. The sort is stable,
// so records that compare equal keep the order they were added in.
std::vector<const Record*> sorted(
    const ColumnSet& columns, unsigned variant, const std::vector<Record>& records)
{
    std::vector<const Record*> order;
    order.reserve(records.size());
    for (const Record& r : records)
        order.push_back(&r);
    std::stable_sort(order.begin(), order.end(),
        [&](const Record* a, const Record* b) { return compareRecords(columns, variant, *a, *b) < 0; });
    return order;
}

// Needed before any sort, as the comparators are picked by column type.
bool validTypes(const ColumnSet& columns)
{
    for (const ColumnDescriptor& col : columns.columns())
        if (col.type >= kFieldTypeCount)
            return false;
    return true;
}

} // namespace

// Columns without a value stay zero; more values than columns is an error. After a failure the
// record may be half filled, so callers drop it.
bool encodeRecord(const ColumnSet& columns, const std::vector<FieldInit>& values, std::uint32_t size,
    std::vector<std::uint8_t>& record)
{
    record.assign(size, 0);
    if (values.size() > columns.count())
        return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ColumnDescriptor& col = columns[std::uint32_t(i)];
        if (col.offset + col.size > size || !encodeValue(col, values[i], record.data() + col.offset))
            return false;
    }
    return true;
}

bool writeHostFile(const std::string& hostPath, const std::vector<std::uint8_t>& bytes)
{
    // Tested before the file is opened, because opening with "wb" would already have emptied an
    // existing one.
    if (bytes.empty())
        return false;
    std::FILE* f = std::fopen(hostPath.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; its own failure
    // counts as well, since buffered data may only reach the disk then.
    return std::fclose(f) == 0 && ok;
}

// --- .fsr ------------------------------------------------------------------------

FsrWriter::FsrWriter(const std::vector<FieldType>& types, std::uint32_t keyColumnCount)
    : m_columns(types, keyColumnCount)
{
}

bool FsrWriter::add(const std::vector<FieldInit>& values)
{
    Record record;
    if (!encodeRecord(m_columns, values, m_columns.recordBytes(), record))
        return false;
    return addRaw(record);
}

// Accepts records shorter than the columns and fills them up with zeros, which can't introduce a
// NaN. Bytes beyond the columns are kept as long as the record stays within recordSize().
bool FsrWriter::addRaw(const std::vector<std::uint8_t>& record)
{
    if (record.size() > recordSize() || holdsNaN(m_columns, record))
        return false;
    m_records.push_back(record);
    if (record.size() < m_columns.recordBytes())
        m_records.back().resize(m_columns.recordBytes(), 0);
    return true;
}

// Turns the sorted order around: entry i tells where the record added as number i lands in the
// full column order. Keys added as 30, 10, 20 give 2, 0, 1.
std::vector<std::uint32_t> FsrWriter::positions() const
{
    const std::vector<const Record*> order = sorted(m_columns, gentable::kFsrCollation, m_records);
    std::vector<std::uint32_t> out(m_records.size());
    for (std::size_t n = 0; n < order.size(); ++n)
        out[std::size_t(order[n] - m_records.data())] = std::uint32_t(n);
    // The pointer difference above recovers each record's index, which works because the pointers
    // lead into m_records itself.
    return out;
}

std::vector<std::uint8_t> FsrWriter::bytes() const
{
    using namespace gentable;
    const std::uint32_t recSize = recordSize();
    // An explicit size wins, then the width of the key columns; without key columns the entry is
    // the whole record. It is cut from the start of a record, so it may not exceed the record
    // size.
    const std::uint32_t entrySize
        = m_indexEntrySize ? m_indexEntrySize : (m_columns.keyBytes() ? m_columns.keyBytes() : recSize);
    const bool flagged = m_version >= kFsrScrambleVersion;
    // Beyond the format's limits this protects the arithmetic below: a record size of 0 would
    // divide by zero, one larger than the page would give 0 records per page, and a page size
    // above 0xFFFF would not fit its 16-bit header field.
    if (!validTypes(m_columns) || m_columns.count() > kFsrMaxColumns
        || m_columns.keyColumnCount() > m_columns.count() || m_pageSize > 0xFFFF || recSize == 0
        || recSize > m_pageSize || recSize < m_columns.recordBytes() || entrySize == 0 || entrySize > recSize
        || m_version < kFsrMinVersion || (m_scrambled && !flagged)
        || kFsrColumnsOffset + 2 * m_columns.count() > m_pageSize || (flagged && m_pageSize < kFsrHeaderSize))
        return {};

    // Records don't cross pages: a page of 4096 bytes takes 40 records of 100 and leaves 96 bytes
    // zero.
    const std::uint32_t perPage = m_pageSize / recSize;
    const std::uint32_t pages = fsrPageCount(recordCount(), m_pageSize, recSize);
    const std::vector<const Record*> order = m_keyOrderOnly ? sortedByKeyColumns(m_columns, m_records)
                                                            : sorted(m_columns, kFsrCollation, m_records);

    std::vector<std::uint8_t> out;
    byteio::ByteWriter w(out);
    // The fields follow one another without gaps, so their order fixes their offsets: the page
    // size lands at byte 10, the record count at 16 and the first column type at 30.
    w.u16(0);
    w.u32(kFsrMagic);
    w.u32(m_version);
    w.u16(std::uint16_t(m_pageSize));
    w.u16(std::uint16_t(recSize));
    w.u16(std::uint16_t(entrySize));
    w.u32(recordCount());
    w.zeros(6);
    w.u16(std::uint16_t(m_columns.count()));
    w.u16(std::uint16_t(m_columns.keyColumnCount()));
    for (const ColumnDescriptor& col : m_columns.columns())
        w.u16(std::uint16_t(col.type));
    // Older versions have no such flag, which is why a scrambled table with an older version is
    // refused above.
    if (flagged)
        w.putU16(kFsrScrambleFlagOffset, m_scrambled ? 1 : 0);
    // Page 0 is the header page; a page smaller than the header is overlapped by
    // page 1, which only the columns beyond the page (refused above) would notice.
    out.resize(m_pageSize, 0);

    std::vector<std::uint8_t> index;
    index.reserve(std::size_t(pages) * entrySize);
    // Counts from 1 because page 0 is the header; the same number seeds the page's scrambling.
    for (std::uint32_t p = 1; p <= pages; ++p) {
        const std::size_t start = out.size();
        const std::size_t first = std::size_t(p - 1) * perPage;
        // The last page may be partly filled: with 40 per page and 90 records, page 3 runs from 80
        // to 90.
        const std::size_t end = std::min<std::size_t>(first + perPage, order.size());
        for (std::size_t i = first; i < end; ++i) {
            out.insert(out.end(), order[i]->begin(), order[i]->end());
            out.resize(out.size() + recSize - order[i]->size(), 0); // padding after the columns
        }
        out.resize(start + m_pageSize, 0);
        // Has to happen before the page is scrambled: the index holds the plain start of each
        // page's first record and is scrambled later as one block with its own seed.
        index.insert(index.end(), out.begin() + std::ptrdiff_t(start),
            out.begin() + std::ptrdiff_t(start + entrySize));
        if (m_scrambled)
            fsrscramble::scrambleBlock(out.data() + start, m_pageSize, fsrscramble::pageSeed(p));
    }
    if (m_scrambled)
        fsrscramble::scrambleBlock(index.data(), index.size(), fsrscramble::kIndexSeed);
    out.insert(out.end(), index.begin(), index.end());
    if (out.size() < kFsrHeaderSize)
        out.resize(kFsrHeaderSize, 0);
    return out;
}

std::uint32_t FsrWriter::longestRecord() const
{
    std::size_t longest = 0;
    for (const Record& r : m_records)
        longest = std::max(longest, r.size());
    return std::uint32_t(longest);
}

bool FsrWriter::write(const std::string& hostPath) const { return writeHostFile(hostPath, bytes()); }

// --- .fsx ------------------------------------------------------------------------

FsxWriter::FsxWriter(const std::vector<FieldType>& types)
    : m_columns(types, std::uint32_t(types.size()))
{
}

// The record ends with the last value given. With columns of 4, 8 and 4 bytes, two values make a
// record of 12. An empty list is refused first, as there would be no last column to measure.
bool FsxWriter::add(const std::vector<FieldInit>& values)
{
    if (values.empty() || values.size() > m_columns.count())
        return false;
    const ColumnDescriptor& last = m_columns[std::uint32_t(values.size() - 1)];
    Record record;
    if (!encodeRecord(m_columns, values, last.offset + last.size, record))
        return false;
    return addRaw(record);
}

// Stores the record at its own length, without padding; it may even end inside a column, which the
// comparison allows for.
bool FsxWriter::addRaw(const std::vector<std::uint8_t>& record)
{
    if (record.empty() || record.size() > m_columns.recordBytes() || holdsNaN(m_columns, record))
        return false;
    m_records.push_back(record);
    return true;
}

std::vector<std::uint8_t> FsxWriter::bytes() const
{
    using namespace gentable;
    const std::uint32_t entrySize = m_indexEntrySize ? m_indexEntrySize : m_columns.recordBytes();
    if (!validTypes(m_columns) || m_columns.count() > kFsxMaxColumns || m_pageSize > 0xFFFF
        || m_pageSize < kFsxHeaderSize || entrySize == 0 || entrySize > m_pageSize
        || m_collation >= kCollationVariants || m_version < kFsxMinVersion)
        return {};
    for (const Record& r : m_records)
        if (r.size() + 4 > m_pageSize) // its length word, its data and the closing length word
            return {};

    const std::vector<const Record*> order = sorted(m_columns, m_collation, m_records);

    // Pack the records: each page ends with a length word 0 and holds at least one record.
    std::vector<std::vector<std::uint8_t>> pages;
    // Runs parallel to pages: entry n is the first record of page n and later supplies its index
    // entry.
    std::vector<const Record*> firsts;
    for (const Record* r : order) {
        // Counts the length word, the data and the closing word. With pages of 512 and records of
        // 100, each takes 102: the fifth still fits, since 408 + 104 is 512, and the sixth opens a
        // new page.
        if (pages.empty() || pages.back().size() + 2 + r->size() + 2 > m_pageSize) {
            pages.emplace_back();
            firsts.push_back(r);
        }
        byteio::ByteWriter w(pages.back());
        w.u16(std::uint16_t(r->size()));
        w.bytes(r->data(), r->size());
    }

    std::vector<std::uint8_t> out;
    byteio::ByteWriter w(out);
    w.u32(kFsxMagic);
    w.u32(m_version);
    w.u16(std::uint16_t(m_pageSize));
    w.u16(std::uint16_t(entrySize));
    w.u32(std::uint32_t(pages.size()));
    // Unlike the fixed-size format, a reader can't derive the page count from the record count, so
    // the header carries both.
    w.u32(recordCount());
    w.u16(std::uint16_t(m_columns.count()));
    for (const ColumnDescriptor& col : m_columns.columns())
        w.u16(std::uint16_t(col.type));
    w.putU16(kFsxCollationOffset, std::uint16_t(m_collation));
    out.resize(m_pageSize, 0);
    for (const std::vector<std::uint8_t>& page : pages) {
        const std::size_t start = out.size();
        out.insert(out.end(), page.begin(), page.end());
        out.resize(start + m_pageSize, 0); // the zero length word and the unused rest
    }
    for (const Record* first : firsts) {
        const std::size_t start = out.size();
        // A first record shorter than the entry is copied whole and filled with zeros below, so
        // that all entries are equally wide: 10 bytes in an entry of 16 get 6 zeros.
        out.insert(
            out.end(), first->begin(), first->begin() + std::min<std::size_t>(entrySize, first->size()));
        out.resize(start + entrySize, 0);
    }
    return out;
}

bool FsxWriter::write(const std::string& hostPath) const { return writeHostFile(hostPath, bytes()); }

} // namespace testsupport
