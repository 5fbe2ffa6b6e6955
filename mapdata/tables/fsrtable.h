// Access to open fixed-record tables (.fsr) and their length-prefixed variant
// (.fsx): key lookups through the page index, cursors that walk the records
// in file order, and the comparators behind them.
//
// A table reads its header and page index once at open; data pages come
// through the block cache on demand. Cursors point into their cached page and
// hold it (and the file) while they stand on it. Lookups never fail loudly: a
// closed or empty table, a missing page or a key outside the table gives a
// cursor that is not valid.
//
// Tables take no lock of their own: their users serialise the calls. Copies
// of cursors may be used on other threads; the counted members are shared
// with interlocked counts. A cursor keeps its page and file, and may outlive
// its table, but not the block cache the table reads through (for a table
// with a cache of its own: not the table).
#pragma once

#include "foundation/refcntptr.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/cache/cachedfile.h"
#include "mapdata/tables/collation.h"
#include "mapdata/tables/gentable.h"

#include <cstdint>
#include <vector>

class RecordComparator;
using RecordComparatorPtr = zeb::RefCntPtr<RecordComparator, zeb::MTModel>;
using ColumnSetPtr = zeb::RefCntPtr<ColumnSet, zeb::MTModel>;

// Orders a key against a record (or a page-index entry) column by column. The
// spans may end anywhere: a column reaching past either span's end takes part
// only as far as both spans hold it (a text column over the bytes present in
// both, a number not at all), and the columns after it do not take part.
class RecordComparator {
public:
    enum class Mode { Exact, Prefix };

    // Over all columns, in the collation variant and mode given; empty when
    // there is no memory.
    [[nodiscard]] static RecordComparatorPtr create(const ColumnSet& columns, unsigned variant, Mode mode);
    // Tests only the name, with the folded contains test: the last key column
    // when it is a text, else the last column.
    [[nodiscard]] static RecordComparatorPtr createContains(const ColumnSet& columns);

    // The sign of key minus record; 0 when every compared column is equal.
    [[nodiscard]] int compare(ByteSpan key, ByteSpan record) const;

private:
    struct Entry {
        const FieldComparator* comparator;
        std::uint32_t offset;
        std::uint32_t size;
        bool text;
    };
    std::vector<Entry> m_entries;
    bool m_lastOnly = false;
    // A first column of text at offset 0 is weighed without the loop over
    // the columns when a key ends before the second column: its weights (null
    // when there is no such column), its size, the longest key it serves.
    const std::uint32_t* m_directWeights = nullptr;
    bool m_directPrefix = false;
    std::uint32_t m_directSize = 0;
    std::uint32_t m_directKeyLimit = 0;
};

// A counted copy of a lookup key.
class KeyCopy {
public:
    // Empty when there is no memory.
    [[nodiscard]] static zeb::RefCntPtr<KeyCopy, zeb::MTModel> create(ByteSpan key);
    ByteSpan span() const { return { m_bytes.data(), std::uint32_t(m_bytes.size()) }; }
    // Holds `key` in place of the bytes held so far, in the memory it has
    // when they fit. Only for a copy nobody else holds.
    void assign(ByteSpan key);

private:
    std::vector<std::uint8_t> m_bytes;
};
using KeyCopyPtr = zeb::RefCntPtr<KeyCopy, zeb::MTModel>;

// A range of data pages counted from 0 (file pages first + 1 to last + 1).
struct PageRange {
    std::uint32_t first;
    std::uint32_t last;
};

// The page index of a table: entry k holds the leading bytes of the first
// record of data page k + 1.
class PageIndex {
public:
    void assign(std::vector<std::uint8_t>&& bytes, std::uint32_t entrySize);
    void clear();
    std::uint32_t entryCount() const { return m_entrySize ? std::uint32_t(m_bytes.size() / m_entrySize) : 0; }
    std::uint32_t entrySize() const { return m_entrySize; }
    ByteSpan entry(std::uint32_t k) const
    {
        return { m_bytes.data() + std::size_t(k) * m_entrySize, m_entrySize };
    }

    // The pages that may hold the first record matching the key. When the
    // entries hold the whole key that is at most two pages. When they are
    // shorter than the key, every page whose entry ties with the key may hold
    // it, and the range runs from the page before the first tied entry through
    // the last tied one: only the records can tell these pages apart. False
    // for an empty index or a key below the first entry.
    [[nodiscard]] bool search(ByteSpan key, const RecordComparator& comparator, PageRange& range) const;

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_entrySize = 0;
};

// Unscrambles every page a cached file loads, in place, with the page's seed.
// Only for files whose pages live in private buffers, never a mapped view.
class PageScrambler final : public PageListener {
public:
    explicit PageScrambler(std::uint32_t pageSize)
        : m_pageSize(pageSize)
    {
    }
    void blockLoaded(BYTE* data, CachedFile* file, std::uint32_t page) override;

private:
    std::uint32_t m_pageSize;
};

class FsrTable;

// A position on one record of a .fsr table, walking forward to the table's
// last record. Copies share the page.
class FsrCursor {
public:
    FsrCursor() = default;

    bool valid() const { return m_page.file() && m_current; }
    // The current record's bytes (recordSize of them); null at the end.
    const std::uint8_t* current() const { return m_current; }
    ByteSpan record() const { return { m_current, m_current ? m_recordSize : 0 }; }
    std::uint32_t index() const { return m_index; }
    std::uint32_t lastIndex() const { return m_lastIndex; }
    const RecordComparatorPtr& comparator() const { return m_comparator; }

    // Steps to the following record; ends after the last one, or when its page
    // cannot be loaded or does not hold it whole.
    void next();
    // Lets go of the page; the cursor is at its end.
    void end();

private:
    friend class FsrTable;
    // Places the cursor on record i of a table; false (and ended) when the
    // page cannot be loaded or does not hold the record.
    [[nodiscard]] bool place(const CachedFileHandle& file, std::uint32_t i, std::uint32_t recordSize,
        std::uint32_t perPage, std::uint32_t lastIndex, const RecordComparatorPtr& comparator);
    // The same on record i of the page the cursor's page cursor holds.
    [[nodiscard]] bool placeOnPage(std::uint32_t i, std::uint32_t recordSize, std::uint32_t perPage,
        std::uint32_t lastIndex, const RecordComparatorPtr& comparator);
    [[nodiscard]] bool pointAt(std::uint32_t slot);

    PageCursor m_page;
    const std::uint8_t* m_current = nullptr;
    std::uint32_t m_recordSize = 0;
    std::uint32_t m_index = 0;
    std::uint32_t m_lastIndex = 0;
    std::uint32_t m_perPage = 0;
    RecordComparatorPtr m_comparator;
};

// A cursor from a key lookup with its copy of the key: nextMatching stops at
// the first record that no longer matches.
class FsrCursorHolder {
public:
    FsrCursorHolder() = default;
    FsrCursorHolder(const FsrCursor& cursor, const KeyCopyPtr& key)
        : m_cursor(cursor)
        , m_key(key)
    {
    }
    FsrCursorHolder(const FsrCursorHolder&) = default;
    FsrCursorHolder& operator=(const FsrCursorHolder& other) { return copyAssign(*this, other); }

    // Copies the cursor with its page and comparator, and shares the key
    // copy; safe when both are the same holder.
    static FsrCursorHolder& copyAssign(FsrCursorHolder& destination, const FsrCursorHolder& source);

    bool valid() const { return m_cursor.valid(); }
    const FsrCursor& cursor() const { return m_cursor; }
    const std::uint8_t* current() const { return m_cursor.current(); }
    std::uint32_t index() const { return m_cursor.index(); }
    // The key; empty once the cursor has ended.
    ByteSpan key() const { return m_key ? m_key->span() : ByteSpan { nullptr, 0 }; }

    // Steps on; ends when the new record does not match the key.
    void nextMatching();
    // Steps to the following record whether it matches or not; the key stays.
    void nextAny() { m_cursor.next(); }

private:
    friend class FsrTable;

    FsrCursor m_cursor;
    KeyCopyPtr m_key;
};

// A holder with its table's columns, so that a column of the current record
// can be read by number.
class FsrQuery {
public:
    FsrQuery() = default;
    FsrQuery(const FsrCursorHolder& holder, const ColumnSetPtr& columns)
        : m_holder(holder)
        , m_columns(columns)
    {
    }

    bool valid() const { return m_holder.valid(); }
    FsrCursorHolder& holder() { return m_holder; }
    const FsrCursorHolder& holder() const { return m_holder; }
    const ColumnSetPtr& columns() const { return m_columns; }
    void nextMatching() { m_holder.nextMatching(); }

    // Column i of the current record, which must exist. A column number
    // beyond the count shows the table code's box and gives an Invalid value.
    [[nodiscard]] FieldValue field(std::uint32_t i) const;

    // The records of a table matching one value's key bytes.
    [[nodiscard]] static FsrQuery firstMatch(const FsrTable& table, const FieldValue& key, bool prefix);
    // The records matching one key made of the values' key bytes joined in
    // order, so that the first values constrain the leading columns.
    [[nodiscard]] static FsrQuery firstMatch(
        const FsrTable& table, const std::vector<FieldValue>& keys, bool prefix);

private:
    FsrCursorHolder m_holder;
    ColumnSetPtr m_columns;
};

// How a table reads its file: openMapped maps a plain file, openCached reads
// through the mounted containers too.
enum class TableOpener { Mapped, Cached };

// The outcome of a table's last open, kept so that a caller or a log can say
// why a table did not open.
struct TableOpenStatus {
    enum class Reason {
        Ok,
        NoPath, // an absent or empty name
        CannotOpenFile, // the file is missing or cannot be read
        BadHeader, // the header was rejected; `header` says why
        NoMemory,
        CannotOpenData, // the data pages cannot be opened through the block cache
    };
    Reason reason = Reason::Ok;
    gentable::HeaderError header = gentable::HeaderError::Ok;

    bool ok() const { return reason == Reason::Ok; }
    // One line naming the reason.
    const char* text() const;
};

// An open .fsr file.
class FsrTable {
public:
    // A closed table reading through the given cache.
    explicit FsrTable(const BlockCacheHandle& cache);
    // A closed table with a block cache of its own, created with 0 KB and
    // grown at open to hold at least one page.
    FsrTable();
    ~FsrTable();
    FsrTable(const FsrTable&) = delete;
    FsrTable& operator=(const FsrTable&) = delete;

    // Open the table by device path; opening again closes first. openMapped
    // reads a plain file memory-mapped (a scrambled one through private page
    // buffers, unscrambled as they load); openCached reads through the
    // mounted containers. False, and closed, on a missing file, a rejected
    // header or a data file that cannot be opened; lastOpenStatus says which.
    [[nodiscard]] bool openMapped(const WCHAR* path);
    [[nodiscard]] bool openCached(const WCHAR* path);
    void close();
    bool isOpen() const { return bool(m_file); }
    // Why the last open failed (Ok after a successful one).
    const TableOpenStatus& lastOpenStatus() const { return m_lastOpen; }

    std::uint32_t version() const { return m_version; }
    std::uint32_t recordSize() const { return m_recordSize; }
    std::uint32_t pageSize() const { return m_pageSize; }
    std::uint32_t indexEntrySize() const { return m_indexEntrySize; }
    std::uint32_t recordCount() const { return m_recordCount; }
    bool scrambled() const { return m_scrambled; }
    const ColumnSetPtr& columns() const { return m_columns; }
    const BlockCacheHandle& cache() const { return m_cache; }
    // N, the number of data pages.
    std::uint32_t pageCount() const;

    // A cursor on record i, with the exact comparator; empty for i at or
    // beyond the record count.
    [[nodiscard]] FsrCursor recordAt(std::uint32_t i) const;
    // The first record of the table that matches the key, with the run of
    // matching records after it.
    [[nodiscard]] FsrCursorHolder find(ByteSpan key, bool prefix) const;
    // For unique keys: the record equal to the key, or the greatest record
    // below it; empty below the first and above the last record.
    [[nodiscard]] FsrCursor seek(ByteSpan key, bool prefix) const;
    // The first record in [first, last] whose last column contains the key
    // text; last is held at the table's last record.
    [[nodiscard]] FsrCursorHolder findContaining(ByteSpan key, std::uint32_t first, std::uint32_t last) const;
    // True when the columns have exactly these types in this order.
    [[nodiscard]] bool matchesSchema(const FieldType* types, std::uint32_t count) const;

private:
    bool open(const WCHAR* path, TableOpener opener);
    // Records in data page p (1-based) that lie in the table and whole inside
    // the bytes the page cursor holds.
    std::uint32_t recordsIn(const PageCursor& page) const;
    // Binary search in a loaded page: the first slot not less than the key.
    std::uint32_t searchPage(
        const PageCursor& page, std::uint32_t n, ByteSpan key, const RecordComparator& comparator) const;
    ByteSpan slot(const PageCursor& page, std::uint32_t s) const
    {
        return { page.data() + std::size_t(s) * m_recordSize, m_recordSize };
    }
    // The last page of the range whose first record compares below the key
    // (or equal to it, with orEqual); the range's first page when none does.
    std::uint32_t pageOfKey(
        const PageRange& range, ByteSpan key, const RecordComparator& comparator, bool orEqual) const;
    FsrCursor cursorAt(std::uint32_t i, const RecordComparatorPtr& comparator) const;
    FsrCursorHolder holderAt(std::uint32_t i, const RecordComparatorPtr& comparator, ByteSpan key) const;
    // A copy of a lookup key: the copy of the last lookup again when no
    // holder shares it any more, else a new one; empty when there is no memory.
    KeyCopyPtr keyCopy(ByteSpan key) const;

    std::uint32_t m_version = 0;
    std::uint32_t m_recordSize = 0;
    std::uint32_t m_pageSize = 0;
    std::uint32_t m_indexEntrySize = 0;
    std::uint32_t m_recordCount = 0;
    bool m_scrambled = false;
    TableOpenStatus m_lastOpen;
    ColumnSetPtr m_columns;
    RecordComparatorPtr m_exactCompare;
    RecordComparatorPtr m_prefixCompare;
    RecordComparatorPtr m_containsCompare;
    PageIndex m_pageIndex;
    BlockCacheHandle m_cache;
    CachedFileHandle m_file;
    // The key copy of the last lookup, kept for the next one. The table's
    // users serialise its calls, so only holders on other threads share it.
    mutable KeyCopyPtr m_lastKey;
};

// A position on one record of a .fsx table, reached by the records' length
// words, with the comparator and key of its lookup.
class FsxCursor {
public:
    FsxCursor() = default;

    bool valid() const { return m_page.file() && m_current; }
    const std::uint8_t* current() const { return m_current; }
    std::uint32_t length() const { return m_length; }
    ByteSpan record() const { return { m_current, m_length }; }
    ByteSpan key() const { return m_key ? m_key->span() : ByteSpan { nullptr, 0 }; }

    // Steps to the following record, on the next page after a page's last.
    void next();
    // Steps on; ends when the new record does not match the key.
    void nextMatching();
    void end();

private:
    friend class FsxTable;
    // Places the cursor on the record whose length word is at `at` of the
    // current page; false (ended) when there is none there.
    [[nodiscard]] bool pointAt(std::uint32_t at);

    PageCursor m_page;
    const std::uint8_t* m_current = nullptr;
    std::uint32_t m_length = 0;
    RecordComparatorPtr m_comparator;
    KeyCopyPtr m_key;
};

// An open .fsx file.
class FsxTable {
public:
    explicit FsxTable(const BlockCacheHandle& cache);
    FsxTable();
    ~FsxTable();
    FsxTable(const FsxTable&) = delete;
    FsxTable& operator=(const FsxTable&) = delete;

    [[nodiscard]] bool openMapped(const WCHAR* path);
    [[nodiscard]] bool openCached(const WCHAR* path);
    void close();
    bool isOpen() const { return bool(m_file); }
    const TableOpenStatus& lastOpenStatus() const { return m_lastOpen; }

    std::uint32_t version() const { return m_version; }
    std::uint32_t pageSize() const { return m_pageSize; }
    std::uint32_t indexEntrySize() const { return m_indexEntrySize; }
    std::uint32_t pageCount() const { return m_pageCount; }
    std::uint32_t recordCount() const { return m_recordCount; }
    std::uint32_t collation() const { return m_collation; }
    const ColumnSetPtr& columns() const { return m_columns; }

    // The first record that matches the key (a key of length 0 matches
    // every record).
    [[nodiscard]] FsxCursor find(ByteSpan key, bool prefix) const;

private:
    bool open(const WCHAR* path, TableOpener opener);

    std::uint32_t m_version = 0;
    std::uint32_t m_pageSize = 0;
    std::uint32_t m_indexEntrySize = 0;
    std::uint32_t m_pageCount = 0;
    std::uint32_t m_recordCount = 0;
    std::uint32_t m_collation = 0;
    TableOpenStatus m_lastOpen;
    ColumnSetPtr m_columns;
    RecordComparatorPtr m_exactCompare;
    RecordComparatorPtr m_prefixCompare;
    PageIndex m_pageIndex;
    BlockCacheHandle m_cache;
    CachedFileHandle m_file;
};
