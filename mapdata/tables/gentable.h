// Fixed-record table files (.fsr) and their length-prefixed variant (.fsx):
// column types, the column set built from a header, and the header readers.
//
// Both formats are sequences of pageSize-byte pages: page 0 holds the header,
// pages 1..N the records, and the page index (N entries of indexEntrySize
// bytes, entry k = the leading bytes of the first record of page k + 1)
// follows at (N + 1) * pageSize.
#pragma once

#include "mapdata/cache/irandomfile.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// Column type codes as they stand in the files.
enum class FieldType : std::uint32_t {
    Int8 = 0,
    UInt8 = 1,
    Int16 = 2,
    UInt16 = 3,
    Int32 = 4,
    UInt32 = 5,
    Float32 = 6,
    Float64 = 7,
    Text8 = 8,
    Text16 = 9,
    Text32 = 10,
    Text64 = 11,
    Text128 = 12,
    Text256 = 13,
    Int64 = 14,
    UInt64 = 15,
    Invalid = 16, // marks a field value without a value; never in a file
};

inline constexpr std::uint32_t kFieldTypeCount = 16;

// Size in bytes of a column of the type; 0 for Invalid or an unknown code.
std::uint32_t fieldTypeSize(FieldType type);
inline bool isTextType(FieldType type) { return type >= FieldType::Text8 && type <= FieldType::Text256; }
// The type's name as the dump tool prints it ("UInt32", "Text64", ...).
const char* fieldTypeName(FieldType type);

struct ByteSpan;

// One column's value, or a key built by a caller: numbers in their first 1,
// 2, 4 or 8 bytes in the column's own encoding, texts as 8-bit code-page text.
// Texts never run past their column's size, and a terminator byte after the
// 256-byte buffer keeps even a full Text256 value NUL-terminated.
class FieldValue {
public:
    static constexpr std::uint32_t kBufferSize = 256;

    FieldValue() { clear(); }

    // The column's value from its bytes (at least the type's size of them);
    // a type above 15 gives an Invalid value.
    static FieldValue fromColumn(const std::uint8_t* column, FieldType type);

    FieldType type() const { return m_type; }
    // Sets the type without touching the bytes; a code above 15 means Invalid.
    void setType(FieldType type)
    {
        m_type = std::uint32_t(type) < kFieldTypeCount ? type : FieldType::Invalid;
    }
    std::uint8_t* data() { return m_data.data(); }
    const std::uint8_t* data() const { return m_data.data(); }
    // The text up to its NUL or the column's size.
    std::string_view text() const;

    // For a text type: the string in the code page, cut to the column's size
    // (a text that fills the column has no NUL in it). Any other type becomes
    // Invalid.
    void setText(std::u16string_view text);
    // The key bytes of the value: the type's size (8 for Text8 too); {null, 0}
    // when Invalid.
    // (ByteSpan is complete in mapdata/tables/collation.h.)
    ByteSpan keySpan() const;
    // Copies the other value's bytes as this value's type: a number by its
    // size, a text up to its NUL within this type's size. A type above 15
    // becomes Invalid.
    void assign(const FieldValue& other);

private:
    void clear();

    std::array<std::uint8_t, kBufferSize + 1> m_data; // the last byte stays 0
    FieldType m_type = FieldType::Invalid;
};

struct ColumnDescriptor {
    std::uint32_t type; // FieldType code
    std::uint32_t size;
    std::uint32_t offset; // byte offset inside a record
};

// The ordered column descriptors of a table, with the number of leading key columns.
class ColumnSet {
public:
    ColumnSet() = default;
    // Builds descriptors with offsets accumulated from 0; the types must be valid codes.
    ColumnSet(const std::vector<FieldType>& types, std::uint32_t keyColumnCount);

    std::uint32_t count() const { return std::uint32_t(m_columns.size()); }
    const ColumnDescriptor& operator[](std::uint32_t i) const { return m_columns[i]; }
    const std::vector<ColumnDescriptor>& columns() const { return m_columns; }
    std::uint32_t keyColumnCount() const { return m_keyColumnCount; }
    // Bytes covered by all columns.
    std::uint32_t recordBytes() const;
    // Bytes covered by the key columns.
    std::uint32_t keyBytes() const;

    void append(FieldType type);
    void setKeyColumnCount(std::uint32_t n) { m_keyColumnCount = n; }
    void clear();

private:
    std::vector<ColumnDescriptor> m_columns;
    std::uint32_t m_keyColumnCount = 0;
};

namespace gentable {

inline constexpr std::uint32_t kFsrMagic = 0x012BB329u;
inline constexpr std::uint32_t kFsrMinVersion = 9021996u;
inline constexpr std::uint32_t kFsrScrambleVersion = 9021997u; // first version with the scramble flag
inline constexpr std::uint32_t kFsrHeaderSize = 550;
inline constexpr std::uint32_t kFsrColumnsOffset = 30;
inline constexpr std::uint32_t kFsrScrambleFlagOffset = 548;
inline constexpr std::uint32_t kFsrMaxColumns = (kFsrScrambleFlagOffset - kFsrColumnsOffset) / 2; // 259

inline constexpr std::uint32_t kFsxMagic = 0x012CC174u;
inline constexpr std::uint32_t kFsxMinVersion = 4022002u;
inline constexpr std::uint32_t kFsxHeaderSize = 152;
inline constexpr std::uint32_t kFsxColumnsOffset = 22;
inline constexpr std::uint32_t kFsxCollationOffset = 150;
inline constexpr std::uint32_t kFsxMaxColumns = 64;

inline constexpr std::uint32_t kCollationVariants = 6;
inline constexpr std::uint32_t kFsrCollation = 5; // .fsr keys always use variant 5

// Why a header was rejected; Ok when it was accepted.
enum class HeaderError {
    Ok,
    ShortHeader,
    BadMagic,
    OldVersion,
    BadFieldType,
    TooManyColumns,
    BadKeyColumnCount,
    ZeroPageSize,
    BadRecordSize,
    ColumnsBeyondRecord,
    BadIndexEntrySize,
    BadCollation,
    IndexOutOfFile,
    ShortIndex,
};

// One line of text naming the reason, for tools and logs.
const char* headerErrorText(HeaderError error);

} // namespace gentable

// A .fsr header as read, with the table's column set and its unscrambled page index.
struct FsrHeader {
    std::uint32_t version = 0;
    std::uint32_t pageSize = 0;
    std::uint32_t recordSize = 0;
    std::uint32_t indexEntrySize = 0;
    std::uint32_t recordCount = 0;
    bool scrambled = false;
    std::uint32_t recordsPerPage = 0; // R = pageSize / recordSize
    std::uint32_t pageCount = 0; // N data pages
    ColumnSet columns;
    std::vector<std::uint8_t> pageIndex; // N * indexEntrySize bytes; empty when recordCount is 0
};

// A .fsx header as read, with the table's column set and its page index.
struct FsxHeader {
    std::uint32_t version = 0;
    std::uint32_t pageSize = 0;
    std::uint32_t indexEntrySize = 0;
    std::uint32_t pageCount = 0;
    std::uint32_t recordCount = 0;
    std::uint32_t collation = 0;
    ColumnSet columns; // every column counts as a key column
    std::vector<std::uint8_t> pageIndex;
};

namespace gentable {

// Read a table header from the start of an open file, check it, build its
// column set and load (and, for a scrambled .fsr, unscramble) the page index.
// On failure the header is left empty and the reason is returned.
[[nodiscard]] HeaderError readFsrHeader(IRandomFile& file, FsrHeader& header);
[[nodiscard]] HeaderError readFsxHeader(IRandomFile& file, FsxHeader& header);

// Shows the box of a column number beyond a table's column count: the table
// unit's path in the tree, captioned with the line of that check.
inline constexpr int kColumnNumberBoxLine = 102;
void showColumnNumberBox();

// The number of data pages of a .fsr table: ceil(recordCount / (pageSize / recordSize)).
std::uint32_t fsrPageCount(std::uint32_t recordCount, std::uint32_t pageSize, std::uint32_t recordSize);

} // namespace gentable
