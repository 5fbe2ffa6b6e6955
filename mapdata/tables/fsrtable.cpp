#include "mapdata/tables/fsrtable.h"

#include "foundation/byteio.h"
#include "mapdata/cache/containerfile.h"
#include "mapdata/cache/damagedfile.h"
#include "mapdata/cache/memmappedfile.h"
#include "mapdata/cache/rawfile.h"
#include "mapdata/tables/fsrscramble.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

namespace {

// The open mode of every table file: read, shared for reading, existing, random access.
constexpr unsigned kTableAccess = 0, kTableShare = 1, kTableCreation = 2, kTableFlags = 2;

// Grows the cache so that one page always fits: its budget in whole
// kilobytes must reach the page size rounded up to whole kilobytes (a page
// under 1 KB still needs 1 KB).
void growCache(BlockCache& cache, std::uint32_t pageSize)
{
    const std::uint32_t needKB = (pageSize + 1023) / 1024;
    if (cache.lru().capacity() / 1024 < needKB)
        cache.setCapacityKB(needKB);
}

// Lets go of a table's claim on its data file.
void releaseFile(BlockCache& cache, CachedFileHandle& file)
{
    if (!file)
        return;
    cache.closeFile(file);
    file = CachedFileHandle();
}

// A data file serves a table only with the table's page size; a scrambled
// table needs pages in private buffers, never a mapped view.
bool usableFile(const CachedFileHandle& file, std::uint32_t pageSize, bool scrambled)
{
    if (file->pageSize() != pageSize)
        return false;
    return !scrambled || dynamic_cast<MemMappedFile*>(file.get()) == nullptr;
}

// What the two header kinds differ in, for the shared open below.
gentable::HeaderError readTableHeader(IRandomFile& file, FsrHeader& h)
{
    return gentable::readFsrHeader(file, h);
}
gentable::HeaderError readTableHeader(IRandomFile& file, FsxHeader& h)
{
    return gentable::readFsxHeader(file, h);
}
unsigned collationOf(const FsrHeader&) { return gentable::kFsrCollation; }
unsigned collationOf(const FsxHeader& h) { return h.collation; }
bool scrambledOf(const FsrHeader& h) { return h.scrambled; }
bool scrambledOf(const FsxHeader&) { return false; }

// Reads a header through a file object of the opener's kind: for "mapped"
// `plain`, opened so that its handle can go on to the mapping (the file is
// looked up and opened once), else a temporary file inside a container.
template <class Header>
TableOpenStatus readHeader(TableOpener opener, const WCHAR* path, Header& header, RawFile& plain)
{
    std::unique_ptr<IRandomFile> contained;
    IRandomFile* file = &plain;
    bool opened = false;
    if (opener == TableOpener::Mapped) {
        opened = plain.openForMapping(path, kTableShare);
    } else {
        contained = newContainerFile();
        file = contained.get();
        opened = file && file->open(path, kTableAccess, kTableShare, kTableCreation, kTableFlags);
    }
    if (!opened)
        return { TableOpenStatus::Reason::CannotOpenFile };
    const gentable::HeaderError e = readTableHeader(*file, header);
    if (e != gentable::HeaderError::Ok)
        return { TableOpenStatus::Reason::BadHeader, e };
    return {};
}

// What an open hands its table besides the header.
struct OpenedParts {
    ColumnSetPtr columns;
    RecordComparatorPtr exact;
    RecordComparatorPtr prefix;
    RecordComparatorPtr contains; // .fsr only
    CachedFileHandle file;
};

// The open of both table kinds: reads and checks the header, builds the
// columns and comparators, grows the cache to hold a page and opens the data
// pages through it. On failure nothing is left open in the cache.
template <class Header>
TableOpenStatus openTable(
    BlockCache* cache, const WCHAR* path, TableOpener opener, Header& h, OpenedParts& parts)
{
    using Reason = TableOpenStatus::Reason;
    if (!path || !*path)
        return { Reason::NoPath };
    if (!cache)
        return { Reason::NoMemory };
    RawFile plain;
    const TableOpenStatus read = readHeader(opener, path, h, plain);
    if (!read.ok())
        return read;

    parts.columns = zeb::adopt<ColumnSetPtr>(new (std::nothrow) ColumnSet(h.columns));
    if (!parts.columns)
        return { Reason::NoMemory };
    const unsigned variant = collationOf(h);
    parts.exact = RecordComparator::create(*parts.columns, variant, RecordComparator::Mode::Exact);
    parts.prefix = RecordComparator::create(*parts.columns, variant, RecordComparator::Mode::Prefix);
    if (!parts.exact || !parts.prefix)
        return { Reason::NoMemory };
    if constexpr (std::is_same_v<Header, FsrHeader>) {
        parts.contains = RecordComparator::createContains(*parts.columns);
        if (!parts.contains)
            return { Reason::NoMemory };
    }
    if (h.recordCount != 0)
        growCache(*cache, h.pageSize);

    // A scrambled file cannot be unscrambled inside a read-only mapped view:
    // opened "mapped", it is read into private page buffers instead.
    const bool scrambled = scrambledOf(h);
    CachedFileHandle& file = parts.file;
    if (opener == TableOpener::Cached) {
        cache->openCached(file, 0, path, kTableCreation, kTableAccess, kTableShare, h.pageSize);
    } else if (scrambled) {
        static_cast<void>(plain.close());
        cache->openBuffered(file, path, kTableShare, h.pageSize);
    } else {
        HANDLE handle = plain.release();
        cache->adoptMapped(file, path, handle, h.pageSize);
    }
    if (!file)
        return { Reason::CannotOpenData };
    if (!usableFile(file, h.pageSize, scrambled)) {
        releaseFile(*cache, file);
        return { Reason::CannotOpenData };
    }
    if (scrambled) {
        PageListenerPtr scrambler = zeb::adopt<PageListenerPtr>(new (std::nothrow) PageScrambler(h.pageSize));
        if (!scrambler) {
            releaseFile(*cache, file);
            return { Reason::NoMemory };
        }
        file->setListener(scrambler);
    }
    file->setPageCount(h.pageCount + 1);
    return {};
}

// The last page of a range whose first record compares below the key (or
// equal to it, with orEqual); the range's first page when none does. The
// range's first page is never loaded: its entry is below the key, or it is
// the table's first page. A page that cannot be loaded counts as above the
// key. firstRecord(p) gives the first record of data page p (from 0), empty
// when it cannot be read.
template <class FirstRecord>
std::uint32_t lastPageBelow(const PageRange& range, ByteSpan key, const RecordComparator& comparator,
    bool orEqual, FirstRecord firstRecord)
{
    std::uint32_t lo = range.first, hi = range.last;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo + 1) / 2;
        const ByteSpan record = firstRecord(mid);
        const int c = record.data ? comparator.compare(key, record) : -1;
        if (c > 0 || (orEqual && c == 0))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

} // namespace

// ---------------------------------------------------------------- comparators

RecordComparatorPtr RecordComparator::create(const ColumnSet& columns, unsigned variant, Mode mode)
{
    RecordComparatorPtr result = zeb::adopt<RecordComparatorPtr>(new (std::nothrow) RecordComparator);
    if (!result)
        return result;
    result->m_entries.reserve(columns.count());
    for (const ColumnDescriptor& c : columns.columns()) {
        const FieldType type = FieldType(c.type);
        const FieldComparator& cmp = mode == Mode::Exact ? collation::exactComparator(variant, type)
                                                         : collation::prefixComparator(variant, type);
        result->m_entries.push_back({ &cmp, c.offset, c.size, isTextType(type) });
    }
    const std::vector<ColumnDescriptor>& all = columns.columns();
    if (!all.empty() && all[0].offset == 0 && all[0].size != 0 && isTextType(FieldType(all[0].type))) {
        result->m_directWeights = collation::weights(variant);
        result->m_directPrefix = mode == Mode::Prefix;
        result->m_directSize = all[0].size;
        result->m_directKeyLimit = all.size() > 1 ? all[1].offset : 0xFFFFFFFFu;
    }
    return result;
}

RecordComparatorPtr RecordComparator::createContains(const ColumnSet& columns)
{
    RecordComparatorPtr result = zeb::adopt<RecordComparatorPtr>(new (std::nothrow) RecordComparator);
    if (!result)
        return result;
    result->m_lastOnly = true;
    if (columns.count() != 0) {
        // The name: the last key column when that is a text (a name table
        // may carry further columns after its name, such as the city
        // tables' area and type), else the last column.
        std::uint32_t at = columns.count() - 1;
        const std::uint32_t keys = columns.keyColumnCount();
        if (keys != 0 && keys <= columns.count() && isTextType(FieldType(columns[keys - 1].type)))
            at = keys - 1;
        const ColumnDescriptor& c = columns[at];
        result->m_entries.push_back({ &collation::containsComparator(), c.offset, c.size, true });
    }
    return result;
}

int RecordComparator::compare(ByteSpan key, ByteSpan record) const
{
    if (m_directWeights && key.size <= m_directKeyLimit) {
        // The loop below would weigh the first column and stop at the second,
        // which lies beyond the key.
        if (key.size == 0 || record.size == 0)
            return 0;
        const std::uint32_t n = std::min({ m_directSize, key.size, record.size });
        return m_directPrefix ? collation::compareText<true>(m_directWeights, key.data, record.data, n)
                              : collation::compareText<false>(m_directWeights, key.data, record.data, n);
    }
    std::size_t first = 0;
    if (m_lastOnly && !m_entries.empty())
        first = m_entries.size() - 1;
    for (std::size_t i = first; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        if (e.offset >= key.size || e.offset >= record.size)
            return 0;
        // Keys, index entries and .fsx records may end inside a column: a
        // text takes part with the bytes each span holds, a number only whole.
        const std::uint32_t keyBytes = std::min(e.size, key.size - e.offset);
        const std::uint32_t recordBytes = std::min(e.size, record.size - e.offset);
        if (!e.text && (keyBytes < e.size || recordBytes < e.size))
            return 0;
        const int c = e.comparator->compare(
            { key.data + e.offset, keyBytes }, { record.data + e.offset, recordBytes });
        if (c != 0)
            return c;
    }
    return 0;
}

KeyCopyPtr KeyCopy::create(ByteSpan key)
{
    KeyCopyPtr result = zeb::adopt<KeyCopyPtr>(new (std::nothrow) KeyCopy);
    if (result && key.size != 0)
        result->m_bytes.assign(key.data, key.data + key.size);
    return result;
}

void KeyCopy::assign(ByteSpan key)
{
    if (key.size == 0)
        m_bytes.clear();
    else
        m_bytes.assign(key.data, key.data + key.size);
}

// ---------------------------------------------------------------- page index

void PageIndex::assign(std::vector<std::uint8_t>&& bytes, std::uint32_t entrySize)
{
    m_bytes = std::move(bytes);
    m_entrySize = entrySize;
}

void PageIndex::clear()
{
    m_bytes = std::vector<std::uint8_t>();
    m_entrySize = 0;
}

bool PageIndex::search(ByteSpan key, const RecordComparator& comparator, PageRange& range) const
{
    const std::uint32_t n = entryCount();
    if (n == 0 || comparator.compare(key, entry(0)) < 0)
        return false;
    std::uint32_t lo = 0, hi = n - 1;
    while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        if (comparator.compare(key, entry(mid)) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const std::uint32_t k = lo;
    const int c = comparator.compare(key, entry(k));
    if (k == n - 1 && c > 0) {
        range = { k, k };
        return true;
    }
    range = { k == 0 ? 0 : k - 1, c == 0 ? k : k - 1 };
    // An entry that holds the whole key ties only with a record that matches
    // it, so the first match lies on page k - 1 or k. Entries shorter than
    // the key tie with records that may differ after the entry's end: the
    // first match may lie on any page through the last tied entry.
    if (c == 0 && key.size > m_entrySize) {
        std::uint32_t last = n - 1;
        while (range.last < last) {
            const std::uint32_t mid = range.last + (last - range.last + 1) / 2;
            if (comparator.compare(key, entry(mid)) == 0)
                range.last = mid;
            else
                last = mid - 1;
        }
    }
    return true;
}

void PageScrambler::blockLoaded(BYTE* data, CachedFile* file, std::uint32_t page)
{
    if (!data || page == 0)
        return; // page 0 is the header page, which is never scrambled page-wise
    const std::uint32_t size = std::min(m_pageSize, file ? file->pageSize() : 0u);
    fsrscramble::scrambleBlock(data, size, fsrscramble::pageSeed(page));
}

// ---------------------------------------------------------------- .fsr cursors

bool FsrCursor::place(const CachedFileHandle& file, std::uint32_t i, std::uint32_t recordSize,
    std::uint32_t perPage, std::uint32_t lastIndex, const RecordComparatorPtr& comparator)
{
    m_page = PageCursor(file, i / perPage + 1);
    m_recordSize = recordSize;
    m_index = i;
    m_lastIndex = lastIndex;
    m_perPage = perPage;
    m_comparator = comparator;
    return pointAt(i % perPage);
}

bool FsrCursor::placeOnPage(std::uint32_t i, std::uint32_t recordSize, std::uint32_t perPage,
    std::uint32_t lastIndex, const RecordComparatorPtr& comparator)
{
    m_recordSize = recordSize;
    m_index = i;
    m_lastIndex = lastIndex;
    m_perPage = perPage;
    m_comparator = comparator;
    return pointAt(i % perPage);
}

bool FsrCursor::pointAt(std::uint32_t slot)
{
    // A record counts only when the page holds it whole: a short page of a
    // truncated file gives fewer records, never bytes beyond it.
    const std::uint64_t recordEnd = (std::uint64_t(slot) + 1) * m_recordSize;
    if (!m_page.data() || recordEnd > m_page.validBytes()) {
        end();
        return false;
    }
    m_current = m_page.data() + std::size_t(slot) * m_recordSize;
    return true;
}

void FsrCursor::end()
{
    m_page = PageCursor();
    m_current = nullptr;
    m_comparator = RecordComparatorPtr();
}

void FsrCursor::next()
{
    if (!valid())
        return;
    if (m_index >= m_lastIndex) {
        end();
        return;
    }
    ++m_index;
    const std::uint32_t slot = m_index % m_perPage;
    if (slot == 0 && !m_page.seek(m_page.page() + 1, false)) {
        end();
        return;
    }
    (void)pointAt(slot); // ends the cursor when the page does not hold the record
}

FsrCursorHolder& FsrCursorHolder::copyAssign(FsrCursorHolder& destination, const FsrCursorHolder& source)
{
    // Both members guard against self-assignment and count the new
    // reference before they release the old one.
    destination.m_cursor = source.m_cursor;
    destination.m_key = source.m_key;
    return destination;
}

void FsrCursorHolder::nextMatching()
{
    m_cursor.next();
    if (m_cursor.valid()) {
        const RecordComparatorPtr& cmp = m_cursor.comparator();
        if (cmp && cmp->compare(key(), m_cursor.record()) == 0)
            return;
        m_cursor.end();
    }
    m_key = KeyCopyPtr();
}

// ---------------------------------------------------------------- .fsr tables

FsrTable::FsrTable(const BlockCacheHandle& cache)
    : m_cache(cache)
{
}

FsrTable::FsrTable()
    : m_cache(BlockCache::create(0))
{
}

FsrTable::~FsrTable() { close(); }

bool FsrTable::openMapped(const WCHAR* path) { return open(path, TableOpener::Mapped); }

bool FsrTable::openCached(const WCHAR* path) { return open(path, TableOpener::Cached); }

bool FsrTable::open(const WCHAR* path, TableOpener opener)
{
    close();
    FsrHeader h;
    OpenedParts parts;
    m_lastOpen = openTable(m_cache.get(), path, opener, h, parts);
    if (!m_lastOpen.ok())
        return false;
    m_version = h.version;
    m_recordSize = h.recordSize;
    m_pageSize = h.pageSize;
    m_indexEntrySize = h.indexEntrySize;
    m_recordCount = h.recordCount;
    m_scrambled = h.scrambled;
    m_columns = parts.columns;
    m_exactCompare = parts.exact;
    m_prefixCompare = parts.prefix;
    m_containsCompare = parts.contains;
    m_pageIndex.assign(std::move(h.pageIndex), h.indexEntrySize);
    m_file = parts.file;
    return true;
}

void FsrTable::close()
{
    if (!m_file)
        return;
    m_columns = ColumnSetPtr();
    m_exactCompare = RecordComparatorPtr();
    m_prefixCompare = RecordComparatorPtr();
    m_containsCompare = RecordComparatorPtr();
    m_pageIndex.clear();
    m_lastKey = KeyCopyPtr();
    releaseFile(*m_cache, m_file);
    m_version = m_recordSize = m_pageSize = m_indexEntrySize = m_recordCount = 0;
    m_scrambled = false;
}

std::uint32_t FsrTable::pageCount() const
{
    return m_file ? gentable::fsrPageCount(m_recordCount, m_pageSize, m_recordSize) : 0;
}

std::uint32_t FsrTable::recordsIn(const PageCursor& page) const
{
    const std::uint32_t perPage = m_pageSize / m_recordSize;
    const std::uint32_t p = page.page(); // 1-based
    const std::uint32_t pages = pageCount();
    if (!page.data() || p == 0 || p > pages)
        return 0;
    const std::uint32_t n = p < pages ? perPage : (m_recordCount - 1) % perPage + 1;
    return std::min(n, page.validBytes() / m_recordSize);
}

std::uint32_t FsrTable::searchPage(
    const PageCursor& page, std::uint32_t n, ByteSpan key, const RecordComparator& comparator) const
{
    std::uint32_t lo = 0, hi = n - 1;
    while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        // The records of a page are rarely in the processor's cache: ask for
        // both records the next step may weigh while this one is weighed.
        __builtin_prefetch(page.data() + std::size_t((lo + mid) / 2) * m_recordSize);
        __builtin_prefetch(page.data() + std::size_t((mid + 1 + hi) / 2) * m_recordSize);
        if (comparator.compare(key, slot(page, mid)) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

FsrCursor FsrTable::cursorAt(std::uint32_t i, const RecordComparatorPtr& comparator) const
{
    FsrCursor cursor;
    if (!cursor.place(m_file, i, m_recordSize, m_pageSize / m_recordSize, m_recordCount - 1, comparator))
        return {};
    return cursor;
}

KeyCopyPtr FsrTable::keyCopy(ByteSpan key) const
{
    // A count of 1 is the table's own reference: no holder can share the
    // copy again, and the acquire load sees every holder's reads of it done.
    if (m_lastKey
        && std::atomic_ref<std::int32_t>(m_lastKey.getRep()->count).load(std::memory_order_acquire) == 1) {
        m_lastKey->assign(key);
        return m_lastKey;
    }
    m_lastKey = KeyCopy::create(key);
    return m_lastKey;
}

FsrCursorHolder FsrTable::holderAt(std::uint32_t i, const RecordComparatorPtr& comparator, ByteSpan key) const
{
    KeyCopyPtr copy = keyCopy(key);
    if (!copy)
        return {};
    FsrCursor cursor = cursorAt(i, comparator);
    if (!cursor.valid())
        return {};
    return FsrCursorHolder(cursor, copy);
}

FsrCursor FsrTable::recordAt(std::uint32_t i) const
{
    if (!m_file || i >= m_recordCount)
        return {};
    return cursorAt(i, m_exactCompare);
}

std::uint32_t FsrTable::pageOfKey(
    const PageRange& range, ByteSpan key, const RecordComparator& comparator, bool orEqual) const
{
    PageCursor page(m_file, range.first + 1);
    return lastPageBelow(range, key, comparator, orEqual, [&](std::uint32_t p) -> ByteSpan {
        if (!page.seek(p + 1, false) || recordsIn(page) == 0)
            return { nullptr, 0 };
        return slot(page, 0);
    });
}

FsrCursorHolder FsrTable::find(ByteSpan key, bool prefix) const
{
    // One holder is searched in and returned on every path, so that it is
    // never copied.
    FsrCursorHolder holder;
    if (!m_file || m_recordCount == 0)
        return holder;
    const RecordComparatorPtr& cmp = prefix ? m_prefixCompare : m_exactCompare;
    PageRange range;
    if (!m_pageIndex.search(key, *cmp, range))
        return holder;
    // Over more than two pages, the records narrow the range to the page
    // where the records below the key end and the one after it.
    if (range.last - range.first > 1) {
        range.first = pageOfKey(range, key, *cmp, false);
        range.last = std::min(range.last, range.first + 1);
    }
    const std::uint32_t perPage = m_pageSize / m_recordSize;
    FsrCursor& cursor = holder.m_cursor;
    PageCursor& page = cursor.m_page;
    page.reopen(m_file, range.first + 1);
    for (std::uint32_t p = range.first; p <= range.last; ++p) {
        if (!page.seek(p + 1, false))
            break;
        const std::uint32_t n = recordsIn(page);
        if (n == 0)
            continue;
        const std::uint32_t lo = searchPage(page, n, key, *cmp);
        const int c = cmp->compare(key, slot(page, lo));
        if (c < 0 && lo == 0 && p == range.first && p != 0) {
            // The range's first page begins above the key, though the index
            // or the pages' first records put it below (see seek): a damaged
            // table.
            noteDamagedFile(m_file->path());
            break;
        }
        if (c != 0)
            continue;
        holder.m_key = keyCopy(key);
        if (holder.m_key
            && cursor.placeOnPage(lo + perPage * p, m_recordSize, perPage, m_recordCount - 1, cmp))
            return holder;
        break;
    }
    cursor = FsrCursor();
    holder.m_key = KeyCopyPtr();
    return holder;
}

FsrCursor FsrTable::seek(ByteSpan key, bool prefix) const
{
    if (!m_file || m_recordCount == 0)
        return {};
    const RecordComparatorPtr& cmp = prefix ? m_prefixCompare : m_exactCompare;
    PageRange range;
    if (!m_pageIndex.search(key, *cmp, range))
        return {};
    // The page that holds the key or the greatest record below it: the last
    // one that starts at or below the key.
    const std::uint32_t p = range.first == range.last ? range.first : pageOfKey(range, key, *cmp, true);
    const PageCursor page(m_file, p + 1);
    const std::uint32_t n = recordsIn(page);
    if (n == 0)
        return {};
    const std::uint32_t lo = searchPage(page, n, key, *cmp);
    const std::uint32_t i = lo + (m_pageSize / m_recordSize) * p;
    const int c = cmp->compare(key, slot(page, lo));
    if (c < 0) {
        if (lo != 0)
            return cursorAt(i - 1, cmp);
        if (i == 0)
            return {};
        // Only the table's first page may begin above the key: the index put
        // any other page's first record below it, or the search over the
        // pages' first records found it at or below. A first record above it
        // means the index is out of order or disagrees with its pages: the
        // table is damaged, and the page before is not read on its word.
        noteDamagedFile(m_file->path());
        return {};
    }
    if (c > 0 && i == m_recordCount - 1)
        return {};
    return cursorAt(i, cmp);
}

FsrCursorHolder FsrTable::findContaining(ByteSpan key, std::uint32_t first, std::uint32_t last) const
{
    if (!m_file || m_recordCount == 0)
        return {};
    last = std::min(last, m_recordCount - 1);
    if (first > last)
        return {};
    const std::uint32_t perPage = m_pageSize / m_recordSize;
    PageCursor page(m_file, first / perPage + 1);
    for (std::uint32_t i = first; i <= last;) {
        const std::uint32_t p = i / perPage;
        if (!page.seek(p + 1, false))
            return {};
        const std::uint32_t n = recordsIn(page);
        for (std::uint32_t s = i % perPage; s < n && perPage * p + s <= last; ++s)
            if (m_containsCompare->compare(key, slot(page, s)) == 0)
                return holderAt(perPage * p + s, m_containsCompare, key);
        if (perPage * p + perPage - 1 >= last)
            break;
        i = perPage * (p + 1);
    }
    return {};
}

bool FsrTable::matchesSchema(const FieldType* types, std::uint32_t count) const
{
    if (!m_columns || m_columns->count() != count)
        return false;
    for (std::uint32_t j = 0; j < count; ++j)
        if ((*m_columns)[j].type != std::uint32_t(types[j]))
            return false;
    return true;
}

// ---------------------------------------------------------------- .fsx

bool FsxCursor::pointAt(std::uint32_t at)
{
    // Records end at a length 0, and at a length word or record that would
    // run past the page or the bytes of the file.
    const std::uint32_t limit = m_page.validBytes();
    const BYTE* data = m_page.data();
    if (!data || std::uint64_t(at) + 2 > limit)
        return false;
    const std::uint32_t length = byteio::loadU16(data + at);
    if (length == 0 || std::uint64_t(at) + 2 + length > limit)
        return false;
    m_current = data + at + 2;
    m_length = length;
    return true;
}

void FsxCursor::end()
{
    m_page = PageCursor();
    m_current = nullptr;
    m_length = 0;
    m_comparator = RecordComparatorPtr();
    m_key = KeyCopyPtr();
}

void FsxCursor::next()
{
    if (!valid())
        return;
    const std::uint32_t at = std::uint32_t(m_current - m_page.data()) + m_length;
    if (pointAt(at))
        return;
    if (!m_page.seek(m_page.page() + 1, false) || !pointAt(0))
        end();
}

void FsxCursor::nextMatching()
{
    next();
    if (valid() && !(m_comparator && m_comparator->compare(key(), record()) == 0))
        end();
}

FsxTable::FsxTable(const BlockCacheHandle& cache)
    : m_cache(cache)
{
}

FsxTable::FsxTable()
    : m_cache(BlockCache::create(0))
{
}

FsxTable::~FsxTable() { close(); }

bool FsxTable::openMapped(const WCHAR* path) { return open(path, TableOpener::Mapped); }

bool FsxTable::openCached(const WCHAR* path) { return open(path, TableOpener::Cached); }

bool FsxTable::open(const WCHAR* path, TableOpener opener)
{
    close();
    FsxHeader h;
    OpenedParts parts;
    m_lastOpen = openTable(m_cache.get(), path, opener, h, parts);
    if (!m_lastOpen.ok())
        return false;
    m_version = h.version;
    m_pageSize = h.pageSize;
    m_indexEntrySize = h.indexEntrySize;
    m_pageCount = h.pageCount;
    m_recordCount = h.recordCount;
    m_collation = h.collation;
    m_columns = parts.columns;
    m_exactCompare = parts.exact;
    m_prefixCompare = parts.prefix;
    m_pageIndex.assign(std::move(h.pageIndex), h.indexEntrySize);
    m_file = parts.file;
    return true;
}

void FsxTable::close()
{
    if (!m_file)
        return;
    m_columns = ColumnSetPtr();
    m_exactCompare = RecordComparatorPtr();
    m_prefixCompare = RecordComparatorPtr();
    m_pageIndex.clear();
    releaseFile(*m_cache, m_file);
    m_version = m_pageSize = m_indexEntrySize = m_pageCount = m_recordCount = m_collation = 0;
}

FsxCursor FsxTable::find(ByteSpan key, bool prefix) const
{
    if (!m_file || m_recordCount == 0)
        return {};
    const RecordComparatorPtr& cmp = prefix ? m_prefixCompare : m_exactCompare;
    PageRange range;
    if (!m_pageIndex.search(key, *cmp, range))
        return {};
    FsxCursor cursor;
    cursor.m_page = PageCursor(m_file, range.first + 1);
    if (range.last - range.first > 1) {
        range.first = lastPageBelow(range, key, *cmp, false, [&](std::uint32_t p) -> ByteSpan {
            if (!cursor.m_page.seek(p + 1, false) || !cursor.pointAt(0))
                return { nullptr, 0 };
            return cursor.record();
        });
        range.last = std::min(range.last, range.first + 1);
    }
    for (std::uint32_t p = range.first; p <= range.last; ++p) {
        if (!cursor.m_page.seek(p + 1, false))
            return {};
        for (std::uint32_t at = 0; cursor.pointAt(at); at += 2 + cursor.m_length) {
            if (cmp->compare(key, cursor.record()) != 0)
                continue;
            cursor.m_key = KeyCopy::create(key);
            if (!cursor.m_key)
                return {};
            cursor.m_comparator = cmp;
            return cursor;
        }
    }
    return {};
}

const char* TableOpenStatus::text() const
{
    switch (reason) {
    case Reason::Ok:
        return "ok";
    case Reason::NoPath:
        return "no file name";
    case Reason::CannotOpenFile:
        return "cannot open the file";
    case Reason::BadHeader:
        return gentable::headerErrorText(header);
    case Reason::NoMemory:
        return "out of memory";
    case Reason::CannotOpenData:
        return "cannot open the data pages";
    }
    return "unknown error";
}

// ---------------------------------------------------------------- queries

FieldValue FsrQuery::field(std::uint32_t i) const
{
    if (!m_columns || i >= m_columns->count()) {
        gentable::showColumnNumberBox();
        return FieldValue();
    }
    const ColumnDescriptor& c = (*m_columns)[i];
    const std::uint8_t* record = m_holder.current();
    if (!record)
        return FieldValue();
    return FieldValue::fromColumn(record + c.offset, FieldType(c.type));
}

FsrQuery FsrQuery::firstMatch(const FsrTable& table, const FieldValue& key, bool prefix)
{
    return FsrQuery(table.find(key.keySpan(), prefix), table.columns());
}

FsrQuery FsrQuery::firstMatch(const FsrTable& table, const std::vector<FieldValue>& keys, bool prefix)
{
    std::vector<std::uint8_t> joined;
    for (const FieldValue& v : keys) {
        const ByteSpan s = v.keySpan();
        if (s.data)
            joined.insert(joined.end(), s.data, s.data + s.size);
    }
    return FsrQuery(table.find({ joined.data(), std::uint32_t(joined.size()) }, prefix), table.columns());
}
