// Writers of fixed-record table files (.fsr) and their length-prefixed variant
// (.fsx), for tests and the map generator. Records are sorted as the readers
// expect them: stably, column by column, with the exact comparators of the
// table's collation variant (5 for .fsr, the header's for .fsx).
#pragma once

#include "mapdata/tables/gentable.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace testsupport {

// A value for one column: an integer (any integer type, also a float column),
// a floating-point value (float columns only) or 8-bit code-page text.
using FieldInit = std::variant<std::int64_t, double, std::string>;

// Lays out values column by column at the column offsets of a zeroed record of
// `size` bytes. Fewer values than columns leave the remaining columns zero.
// False when a value does not fit its column: a text longer than the column
// (a text may fill it without a NUL), text in a number column, a fraction in an
// integer column, or more values than columns.
bool encodeRecord(const ColumnSet& columns, const std::vector<FieldInit>& values, std::uint32_t size,
    std::vector<std::uint8_t>& record);

class FsrWriter {
public:
    FsrWriter(const std::vector<FieldType>& types, std::uint32_t keyColumnCount);

    void setPageSize(std::uint32_t bytes) { m_pageSize = bytes; }
    // Default: the sum of the column sizes; larger leaves padding after the last column.
    void setRecordSize(std::uint32_t bytes) { m_recordSize = bytes; }
    // Default: the size of the key columns (the record size when there are none).
    void setIndexEntrySize(std::uint32_t bytes) { m_indexEntrySize = bytes; }
    // 9021996 (no scramble flag) or 9021997.
    void setVersion(std::uint32_t version) { m_version = version; }
    void setScrambled(bool scrambled) { m_scrambled = scrambled; }
    // Sorts by the key columns alone: records with equal keys keep the order
    // in which they were added (default: sorted by every column).
    void setKeyOrderOnly(bool keyOnly) { m_keyOrderOnly = keyOnly; }

    // Adds a record; false (nothing added) when a value does not fit or a float is NaN.
    bool add(const std::vector<FieldInit>& values);
    // Adds a record given as its bytes (at most the record size, zero-padded);
    // false when it is too long or a float column holds NaN.
    bool addRaw(const std::vector<std::uint8_t>& record);

    const ColumnSet& columns() const { return m_columns; }
    std::uint32_t recordSize() const { return m_recordSize ? m_recordSize : m_columns.recordBytes(); }
    std::uint32_t recordCount() const { return std::uint32_t(m_records.size()); }
    // The record number each added record gets in the written (sorted) file,
    // in the order the records were added.
    std::vector<std::uint32_t> positions() const;

    // The file image; empty when the settings cannot make a valid file (page
    // smaller than a record or than the header's columns, an index entry
    // larger than a record, scrambling under version 9021996, ...).
    std::vector<std::uint8_t> bytes() const;
    // Writes the image to a host path; false on an invalid setting or a write error.
    bool write(const std::string& hostPath) const;

private:
    std::uint32_t longestRecord() const;

    ColumnSet m_columns;
    std::uint32_t m_pageSize = 4096;
    std::uint32_t m_recordSize = 0;
    std::uint32_t m_indexEntrySize = 0;
    std::uint32_t m_version = gentable::kFsrScrambleVersion;
    bool m_scrambled = false;
    bool m_keyOrderOnly = false;
    std::vector<std::vector<std::uint8_t>> m_records;
};

// The records in key order: stably by the key columns alone, with the exact
// comparators of the .fsr collation.
std::vector<const std::vector<std::uint8_t>*> sortedByKeyColumns(
    const ColumnSet& columns, const std::vector<std::vector<std::uint8_t>>& records);

class FsxWriter {
public:
    explicit FsxWriter(const std::vector<FieldType>& types);

    void setPageSize(std::uint32_t bytes) { m_pageSize = bytes; }
    // Default: the size of all columns (every .fsx column is a key column).
    void setIndexEntrySize(std::uint32_t bytes) { m_indexEntrySize = bytes; }
    void setCollation(std::uint32_t variant) { m_collation = variant; }
    void setVersion(std::uint32_t version) { m_version = version; }

    // Adds a record holding the given leading columns; its length ends after the last value.
    bool add(const std::vector<FieldInit>& values);
    // Adds a record of explicit length (1 byte up to the size of all columns).
    bool addRaw(const std::vector<std::uint8_t>& record);

    const ColumnSet& columns() const { return m_columns; }
    std::uint32_t recordCount() const { return std::uint32_t(m_records.size()); }

    // The file image; empty when a record does not fit in a page or a setting is invalid.
    std::vector<std::uint8_t> bytes() const;
    bool write(const std::string& hostPath) const;

private:
    ColumnSet m_columns;
    std::uint32_t m_pageSize = 4096;
    std::uint32_t m_indexEntrySize = 0;
    std::uint32_t m_collation = gentable::kFsrCollation;
    std::uint32_t m_version = gentable::kFsxMinVersion;
    std::vector<std::vector<std::uint8_t>> m_records;
};

// Writes bytes to a host path; false on failure.
bool writeHostFile(const std::string& hostPath, const std::vector<std::uint8_t>& bytes);

} // namespace testsupport
