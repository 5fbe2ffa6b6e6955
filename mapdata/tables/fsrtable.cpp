#include "mapdata/tables/fsrtable.h"

#include "foundation/byteio.h"
#include "mapdata/cache/memmappedfile.h"
#include "mapdata/cache/rawfile.h"
#include "mapdata/storage/sfsfile.h"
#include "mapdata/tables/fsrscramble.h"

#include <algorithm>
#include <new>

namespace {

// The open mode of every table file: read, shared for reading, existing, random access.
constexpr unsigned kAccess = 0, kShare = 1, kCreation = 2, kFlags = 2;

template <class T> zeb::RefCntPtr<T, zeb::MTModel> counted(T* object)
{
    zeb::RefCntPtr<T, zeb::MTModel> handle(object);
    if (!handle)
        delete object;
    return handle;
}

// Reads a header through a temporary file object of the opener's kind.
template <class File, class Header, class Reader>
bool readHeader(const WCHAR* path, Header& header, Reader read)
{
    File file;
    if (!file.open(path, kAccess, kShare, kCreation, kFlags))
        return false;
    return read(file, header) == gentable::HeaderError::Ok;
}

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

} // namespace

// ---------------------------------------------------------------- comparators

RecordComparatorPtr RecordComparator::create(const ColumnSet& columns, unsigned variant, Mode mode)
{
    RecordComparatorPtr result = counted(new (std::nothrow) RecordComparator);
    if (!result)
        return result;
    result->m_entries.reserve(columns.count());
    for (const ColumnDescriptor& c : columns.columns()) {
        const FieldType type = FieldType(c.type);
        const FieldComparator& cmp = mode == Mode::Exact ? collation::exactComparator(variant, type)
                                                         : collation::prefixComparator(variant, type);
        result->m_entries.push_back({ &cmp, c.offset, c.size, isTextType(type) });
    }
    return result;
}

RecordComparatorPtr RecordComparator::createContains(const ColumnSet& columns)
{
    RecordComparatorPtr result = counted(new (std::nothrow) RecordComparator);
    if (!result)
        return result;
    result->m_lastOnly = true;
    if (columns.count() != 0) {
        const ColumnDescriptor& c = columns[columns.count() - 1];
        result->m_entries.push_back({ &collation::containsComparator(), c.offset, c.size, true });
    }
    return result;
}

int RecordComparator::compare(ByteSpan key, ByteSpan record) const
{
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
    KeyCopyPtr result = counted(new (std::nothrow) KeyCopy);
    if (result && key.size != 0)
        result->m_bytes.assign(key.data, key.data + key.size);
    return result;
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
    if (k == 0) {
        range = { 0, 0 };
        return true;
    }
    const int c = comparator.compare(key, entry(k));
    if (k == n - 1 && c > 0)
        range = { k, k };
    else
        range = { k - 1, c == 0 ? k : k - 1 };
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
    pointAt(slot);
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

bool FsrTable::openMapped(const WCHAR* path) { return open(path, Opener::Mapped); }

bool FsrTable::openCached(const WCHAR* path) { return open(path, Opener::Cached); }

bool FsrTable::open(const WCHAR* path, Opener opener)
{
    close();
    if (!path || !*path || !m_cache)
        return false;
    FsrHeader h;
    const bool read = opener == Opener::Mapped ? readHeader<RawFile>(path, h, gentable::readFsrHeader)
                                               : readHeader<SfsFile>(path, h, gentable::readFsrHeader);
    if (!read)
        return false;

    ColumnSetPtr columns = counted(new (std::nothrow) ColumnSet(h.columns));
    if (!columns)
        return false;
    RecordComparatorPtr exact
        = RecordComparator::create(*columns, gentable::kFsrCollation, RecordComparator::Mode::Exact);
    RecordComparatorPtr prefix
        = RecordComparator::create(*columns, gentable::kFsrCollation, RecordComparator::Mode::Prefix);
    RecordComparatorPtr contains = RecordComparator::createContains(*columns);
    if (!exact || !prefix || !contains)
        return false;
    if (h.recordCount != 0)
        growCache(*m_cache, h.pageSize);

    // A scrambled file cannot be unscrambled inside a read-only mapped view:
    // opened "mapped", it is read into private page buffers instead.
    CachedFileHandle file;
    if (opener == Opener::Cached)
        m_cache->openCached(file, 0, path, kCreation, kAccess, kShare, h.pageSize);
    else if (h.scrambled)
        m_cache->openBuffered(file, path, kShare, h.pageSize);
    else
        m_cache->openMapped(file, 0, path, kCreation, kAccess, kShare, h.pageSize);
    if (!file)
        return false;
    if (!usableFile(file, h.pageSize, h.scrambled)) {
        releaseFile(*m_cache, file);
        return false;
    }
    if (h.scrambled) {
        PageListenerPtr scrambler = counted<PageListener>(new (std::nothrow) PageScrambler(h.pageSize));
        if (!scrambler) {
            releaseFile(*m_cache, file);
            return false;
        }
        file->setListener(scrambler);
    }
    file->setPageCount(h.pageCount + 1);

    m_recordSize = h.recordSize;
    m_pageSize = h.pageSize;
    m_recordCount = h.recordCount;
    m_scrambled = h.scrambled;
    m_columns = columns;
    m_exactCompare = exact;
    m_prefixCompare = prefix;
    m_containsCompare = contains;
    m_pageIndex.assign(std::move(h.pageIndex), h.indexEntrySize);
    m_file = file;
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
    releaseFile(*m_cache, m_file);
    m_recordSize = m_pageSize = m_recordCount = 0;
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
    cursor.place(m_file, i, m_recordSize, m_pageSize / m_recordSize, m_recordCount - 1, comparator);
    return cursor;
}

FsrCursorHolder FsrTable::holderAt(std::uint32_t i, const RecordComparatorPtr& comparator, ByteSpan key) const
{
    KeyCopyPtr copy = KeyCopy::create(key);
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

FsrCursorHolder FsrTable::find(ByteSpan key, bool prefix) const
{
    if (!m_file || m_recordCount == 0)
        return {};
    const RecordComparatorPtr& cmp = prefix ? m_prefixCompare : m_exactCompare;
    PageRange range;
    if (!m_pageIndex.search(key, *cmp, range))
        return {};
    const std::uint32_t perPage = m_pageSize / m_recordSize;
    PageCursor page(m_file, range.first + 1);
    for (std::uint32_t p = range.first; p <= range.last; ++p) {
        if (!page.seek(p + 1, false))
            return {};
        const std::uint32_t n = recordsIn(page);
        if (n == 0)
            continue;
        const std::uint32_t lo = searchPage(page, n, key, *cmp);
        if (cmp->compare(key, slot(page, lo)) == 0)
            return holderAt(lo + perPage * p, cmp, key);
    }
    return {};
}

FsrCursor FsrTable::seek(ByteSpan key, bool prefix) const
{
    if (!m_file || m_recordCount == 0)
        return {};
    const RecordComparatorPtr& cmp = prefix ? m_prefixCompare : m_exactCompare;
    PageRange range;
    if (!m_pageIndex.search(key, *cmp, range))
        return {};
    const PageCursor page(m_file, range.last + 1);
    const std::uint32_t n = recordsIn(page);
    if (n == 0)
        return {};
    const std::uint32_t lo = searchPage(page, n, key, *cmp);
    const std::uint32_t i = lo + (m_pageSize / m_recordSize) * range.last;
    const int c = cmp->compare(key, slot(page, lo));
    if (c < 0)
        return i == 0 ? FsrCursor() : cursorAt(i - 1, cmp);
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

bool FsxTable::openMapped(const WCHAR* path) { return open(path, true); }

bool FsxTable::openCached(const WCHAR* path) { return open(path, false); }

bool FsxTable::open(const WCHAR* path, bool mapped)
{
    close();
    if (!path || !*path || !m_cache)
        return false;
    FsxHeader h;
    const bool read = mapped ? readHeader<RawFile>(path, h, gentable::readFsxHeader)
                             : readHeader<SfsFile>(path, h, gentable::readFsxHeader);
    if (!read)
        return false;
    ColumnSetPtr columns = counted(new (std::nothrow) ColumnSet(h.columns));
    if (!columns)
        return false;
    RecordComparatorPtr exact
        = RecordComparator::create(*columns, h.collation, RecordComparator::Mode::Exact);
    RecordComparatorPtr prefix
        = RecordComparator::create(*columns, h.collation, RecordComparator::Mode::Prefix);
    if (!exact || !prefix)
        return false;
    if (h.recordCount != 0)
        growCache(*m_cache, h.pageSize);

    CachedFileHandle file;
    if (mapped)
        m_cache->openMapped(file, 0, path, kCreation, kAccess, kShare, h.pageSize);
    else
        m_cache->openCached(file, 0, path, kCreation, kAccess, kShare, h.pageSize);
    if (!file)
        return false;
    if (!usableFile(file, h.pageSize, false)) {
        releaseFile(*m_cache, file);
        return false;
    }
    file->setPageCount(h.pageCount + 1);

    m_pageSize = h.pageSize;
    m_pageCount = h.pageCount;
    m_recordCount = h.recordCount;
    m_columns = columns;
    m_exactCompare = exact;
    m_prefixCompare = prefix;
    m_pageIndex.assign(std::move(h.pageIndex), h.indexEntrySize);
    m_file = file;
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
    m_pageSize = m_pageCount = m_recordCount = 0;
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
