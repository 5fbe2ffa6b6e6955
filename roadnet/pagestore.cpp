/*
 * Opens a road-network level and serves its crossing records and crossing positions by page and
 * offset. The base store reads pages on demand through one or two caches under a lock, while its
 * two derived stores hold the whole files, one in heap buffers and one in file mappings. In each,
 * open resets the shared fields, gets at the level and positions, and loads the index unless told
 * to skip it. The whole-file stores check the level during open, the cached one checks a page when
 * it is first read. Positions come from the positions file or, failing that, are worked out from
 * the engine's street shapes.
 */
#include "roadnet/pagestore.h"

#include "foundation/byteio.h"
#include "foundation/filestream.h"
#include "foundation/heap.h"
#include "mapdata/storage/sfsstreamfile.h"
#include "platform/files/mapping.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstring>
#include <new>
#include <vector>

namespace {

float loadFloat(const std::uint8_t* p) { return std::bit_cast<float>(byteio::loadU32(p)); }

// An open stream file on `path`, or null.
IFileStream* openStream(const std::u16string& path, bool sfs)
{
    IFileStream* file = createFile(path.c_str(), 0, sfs);
    // createFile can hand back an object whose file did not open. Deleting it here lets callers
    // test for null alone.
    if (file && !file->isOpen()) {
        delete file;
        file = nullptr;
    }
    return file;
}

// Compares the end points in both directions, because two segments between the same crossings may
// be digitised opposite ways. Neither list may be empty, as front and back are read unchecked.
bool joinsSameEnds(const std::vector<FloatPoint>& a, const std::vector<FloatPoint>& b)
{
    const FloatPoint& a0 = a.front();
    const FloatPoint& a1 = a.back();
    const FloatPoint& b0 = b.front();
    const FloatPoint& b1 = b.back();
    return (pointsEqual(a0, b0) && pointsEqual(a1, b1)) || (pointsEqual(a0, b1) && pointsEqual(a1, b0));
}

} // namespace

std::u16string positionsFileName(const std::u16string& levelFile)
{
    // Only the last extension is replaced: "a.b.dat" gives "a.b.sep", and a name without a dot
    // just gets ".sep" added.
    const std::size_t dot = levelFile.rfind(u'.');
    return (dot == std::u16string::npos ? levelFile : levelFile.substr(0, dot)) + u".sep";
}

// Entries of 12 bytes never straddle a page, so the bytes left over at a page's end are skipped.
// With 4096-byte pages 341 entries fit: id 1000 is entry 318 of page 2, at 8192 + 3816 = 12008.
// The page size must be at least 12, or the division is by zero.
std::uint64_t positionsEntryAddress(std::uint32_t id, std::uint32_t pageSize)
{
    const std::uint32_t perPage = pageSize / 12;
    return std::uint64_t(id / perPage) * pageSize + std::uint64_t(id % perPage) * 12;
}

std::uint64_t positionsFileSize(std::uint32_t crossingCount, std::uint32_t pageSize)
{
    // Ids run from 0 to the count less one, so the address of the first unused id is where the
    // entries end.
    return positionsEntryAddress(crossingCount, pageSize);
}

// Stands for "no position known". The value is finite, so callers have to compare with it rather
// than test for infinity or NaN.
FloatPoint defaultCrossingPoint() { return { FLT_MAX, FLT_MAX }; }

// Remembers and reports the damaged file. The result is false in every case, so that a check can
// fail with a single return statement.
bool LockedPageStore::damaged(const std::u16string& file)
{
    m_damage = file;
    noteDamagedFile(file);
    return false;
}

// Walks the records of one page from offset 0, each record's size giving the start of the next.
// With `positions` given, it also expects two floats at the same offset as each record, which is
// one of the two layouts of a positions file. The caller must supply a full page of bytes for both
// pointers.
bool LockedPageStore::pageIntact(
    const std::uint8_t* page, std::uint32_t pageNumber, const std::uint8_t* positions) const
{
    // A degree around the level's box: every crossing lies in it.
    const FloatBox box { m_box.lowerX - 1.0F, m_box.lowerY - 1.0F, m_box.upperX + 1.0F, m_box.upperY + 1.0F };
    const bool lastPage = pageNumber == m_endPosition.page;
    std::uint64_t offset = 0;
    while (offset + 4 <= m_pageSize) {
        // The level ends at its end position; a link count of 0 ends a page.
        if (lastPage && offset >= m_endPosition.offset)
            break;
        const CrossingRecord record { page + offset, std::uint32_t(m_pageSize - offset) };
        const std::uint32_t links = linkCount(record);
        if (links == 0)
            break;
        // The fit is tested first, since the id and the links may only be read once the record is
        // known to end inside the page.
        if (!recordFits(record) || crossingId(record) >= m_crossingCount)
            return false;
        for (std::uint32_t link = 0; link < links; ++link) {
            const PagePosition far = linkTarget(record, link);
            // A link must lead to a place before the level's end, with room for the link count
            // there. If the level ends at page 5, offset 120, a target at page 5, offset 116
            // passes and one at offset 120 is refused.
            if (far.page > m_endPosition.page || far.offset + 4U > m_pageSize
                || (far.page == m_endPosition.page && far.offset >= m_endPosition.offset))
                return false;
        }
        if (positions) {
            const float x = loadFloat(positions + offset);
            const float y = loadFloat(positions + offset + 4);
            // Written as a negated "inside" test so that a NaN coordinate, for which every
            // comparison is false, is refused too.
            if (!(x >= box.lowerX && x <= box.upperX && y >= box.lowerY && y <= box.upperY))
                return false;
        }
        offset += recordSize(record);
    }
    return true;
}

// Checks a level held in one piece, and its positions if given. `level` must already be expanded,
// with levelSize the bytes behind that pointer, whereas fileSize is the length of the file itself.
// A null `positions` skips the position checks, as when the engine supplies them.
bool LockedPageStore::levelIntact(const std::uint8_t* level, std::uint64_t levelSize, std::uint64_t fileSize,
    const std::uint8_t* positions, std::uint64_t positionsSize)
{
    // A packed level's pages are shorter in the file; an unpacked one holds
    // every page up to the last offset, and so does the positions file.
    const std::uint64_t needed = std::uint64_t(m_endPosition.page) * m_pageSize + m_endPosition.offset;
    if (!m_packed && fileSize < needed)
        return damaged(m_levelFile);
    // The layout is not known yet, so the file only has to reach the smaller of the two lengths
    // that the layouts would need.
    if (positions && positionsSize < std::min(needed, positionsFileSize(m_crossingCount, m_pageSize)))
        return damaged(positionsFileName(m_levelFile));
    // The positions lie at each crossing's own page and offset, or in
    // entries by crossing id: either layout must hold every crossing in the box.
    bool atRecords = positions != nullptr;
    for (std::uint32_t page = 0; page <= m_endPosition.page; ++page) {
        const std::uint64_t start = std::uint64_t(page) * m_pageSize;
        if (start + m_pageSize > levelSize || !pageIntact(level + start, page, nullptr))
            return damaged(m_levelFile);
        // The first page that fails rules this layout out for good. Later pages are then checked
        // for the level alone, and the entries by id are tried after the loop.
        if (atRecords)
            atRecords
                = start + m_pageSize <= positionsSize && pageIntact(level + start, page, positions + start);
    }
    if (positions && !atRecords) {
        const FloatBox box { m_box.lowerX - 1.0F, m_box.lowerY - 1.0F, m_box.upperX + 1.0F,
            m_box.upperY + 1.0F };
        for (std::uint32_t id = 0; id < m_crossingCount; ++id) {
            // The size check above asks only for the bytes up to the level's
            // last position; a larger crossing count reaches past them.
            const std::uint64_t at = positionsEntryAddress(id, m_pageSize);
            if (at + 8 > positionsSize)
                return damaged(positionsFileName(m_levelFile));
            const std::uint8_t* entry = positions + at;
            const float x = loadFloat(entry);
            const float y = loadFloat(entry + 4);
            if (!(x >= box.lowerX && x <= box.upperX && y >= box.lowerY && y <= box.upperY))
                return damaged(positionsFileName(m_levelFile));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------

LockedPageStore::LockedPageStore(EngineLinkPtr engineLink)
    : m_engineLink(std::move(engineLink))
{
}

LockedPageStore::~LockedPageStore() { closeCaches(); }

void LockedPageStore::closeCaches()
{
    for (PageCache** cache : { &m_levelCache, &m_positionsCache }) {
        if (*cache) {
            (*cache)->close();
            delete *cache;
            *cache = nullptr;
        }
    }
}

// Puts the store back to its unopened state before taking over the arguments, so nothing from an
// earlier level survives a failed open. False means the page size is too small to work with; the
// fields are set even then.
bool LockedPageStore::storeFields(const LevelOpenArgs& args)
{
    m_isOpen = false;
    m_positionsFromEngine = false;
    m_index.clear();
    m_endPosition = args.endPosition;
    m_crossingCount = args.crossingCount;
    m_levelFile = args.levelFile;
    m_indexFile = args.indexFile;
    m_pageSize = args.pageSize;
    m_box = args.box;
    m_separated = args.separated;
    m_sfs = args.sfs;
    m_additionalAttributes = args.additionalAttributes;
    m_packed = args.packed;
    m_damage.clear();
    // One byte for each page up to the end page: 0 not checked yet, 1 intact, 2 damaged.
    m_pageChecks.assign(std::size_t(m_endPosition.page) + 1, 0);
    return m_pageSize >= kMinPageSize;
}

bool LockedPageStore::loadIndex()
{
    m_index.clear();
    MemoryFile file;
    // A level without an index file still opens, with an empty index. Only an index that is there
    // but unusable makes the open fail.
    if (!openOnSearchPath(file, m_indexFile.c_str(), 0))
        return true;
    m_index.load(file);
    (void)file.close();
    if (m_index.isEmpty())
        return damaged(m_indexFile);
    // The root is held apart from the numbered nodes, so the loop makes one pass more than
    // nodeCount: with 3 nodes, k = 0 is the root and k = 1 to 3 are nodes 0 to 2. Both children of
    // each are checked, a leaf against the level's last page and an inner one against the node
    // count.
    for (std::size_t k = 0; k <= m_index.nodeCount(); ++k) {
        const IndexNode& node = k == 0 ? m_index.root() : *m_index.node(std::uint32_t(k - 1));
        for (const std::uint32_t word : { node.left, node.right }) {
            if (isLeafWord(word) ? leafPage(word) > m_endPosition.page
                                 : innerNumber(word) >= m_index.nodeCount()) {
                // The index is emptied before failing, so no search can follow the bad child.
                m_index.clear();
                return damaged(m_indexFile);
            }
        }
    }
    return true;
}

bool LockedPageStore::open(const LevelOpenArgs& args)
{
    closeCaches();
    if (!storeFields(args))
        return false;
    IFileStream* level = openStream(m_levelFile, m_sfs);
    if (!level)
        return false;
    // An unpacked level holds every page up to the last offset.
    const LONG fileSize = level->seek(0, FILE_END);
    if (!m_packed
        && (fileSize < 0
            || std::uint64_t(fileSize)
                < std::uint64_t(m_endPosition.page) * m_pageSize + m_endPosition.offset)) {
        delete level;
        return damaged(m_levelFile);
    }
    (void)level->seek(0, FILE_BEGIN);
    m_levelCache = new (std::nothrow) PageCache(m_pageSize, m_packed);
    if (!m_levelCache) {
        delete level;
        return false;
    }
    m_levelCache->setReadOnly(true);
    // From here the cache owns the stream, so later failures must not delete it.
    m_levelCache->attach(level);

    if (m_separated) {
        // A positions file is preferred. Without one the engine's dataset tables must be able to
        // supply the shapes, otherwise the level cannot be opened.
        if (IFileStream* positions = openStream(positionsFileName(m_levelFile), m_sfs)) {
            m_positionsCache = new (std::nothrow) PageCache(m_pageSize, false);
            if (!m_positionsCache) {
                delete positions;
                return false;
            }
            m_positionsCache->setReadOnly(true);
            m_positionsCache->attach(positions);
        } else if (m_engineLink && m_engineLink->hasDatasetTables()) {
            m_positionsFromEngine = true;
        } else {
            return false;
        }
    }
    if (!args.skipIndex && !loadIndex())
        return false;
    m_isOpen = true;
    return true;
}

// The record points into a cached page rather than owning a copy, so it holds good only until that
// page buffer is reused for another page. Callers that fetch a second record must first take what
// they need from this one.
CrossingRecord LockedPageStore::recordAt(PagePosition position)
{
    // The page bound also protects the index into m_pageChecks below, which has one entry per page
    // up to the end page.
    if (!m_levelCache || position.page > m_endPosition.page || position.offset + 4U > m_pageSize)
        return {};
    ScopedLockGuard guard(m_lock);
    CachePage* page = m_levelCache->getPage(position.page);
    // Each page is checked when first read; a damaged one gives no record.
    std::uint8_t& checked = m_pageChecks[position.page];
    // A page that could not be had stays at 0, so a later request tries it again. A damaged
    // verdict, in contrast, lasts until the next open.
    if (checked == 0 && page)
        checked = pageIntact(page->dataAt(0), position.page, nullptr) ? 1 : 2;
    if (checked == 2) {
        if (m_damage.empty())
            (void)damaged(m_levelFile);
        return {};
    }
    guard.release();
    if (!page)
        return {};
    const CrossingRecord record { page->dataAt(position.offset), m_pageSize - position.offset };
    return recordFits(record) ? record : CrossingRecord {};
}

// Serves the stores that hold the level in one piece. Besides the position, the whole page must
// lie within levelSize, which guards against a buffer or mapping that ends early.
CrossingRecord LockedPageStore::recordIn(
    const std::uint8_t* level, std::uint64_t levelSize, PagePosition position) const
{
    if (!level || position.page > m_endPosition.page || position.offset + 4U > m_pageSize)
        return {};
    const std::uint64_t pageStart = std::uint64_t(position.page) * m_pageSize;
    if (pageStart + m_pageSize > levelSize)
        return {};
    const CrossingRecord record { level + pageStart + position.offset, m_pageSize - position.offset };
    return recordFits(record) ? record : CrossingRecord {};
}

void LockedPageStore::setCacheSize(std::uint32_t kilobytes)
{
    auto pagesFor = [&](std::uint32_t kb) -> std::uint16_t {
        // Tests the total and not the share: with 1 KB in all the level's share rounds down to 0,
        // yet it still gets one page. Only a total of 0 gives no pages.
        if (kilobytes == 0)
            return 0;
        const std::uint64_t pages = std::uint64_t(kb) * 1024 / m_pageSize;
        return std::uint16_t(std::max<std::uint64_t>(pages, 1));
    };
    if (m_pageSize == 0)
        return;
    ScopedLockGuard guard(m_lock);
    if (m_positionsCache) {
        // Two thirds go to the level and the rest to the positions. With 1000 KB and 4096-byte
        // pages that is 666 KB or 166 pages, and 334 KB or 83 pages.
        const std::uint32_t levelKb = kilobytes * 2 / 3;
        if (m_levelCache)
            m_levelCache->shrinkTo(pagesFor(levelKb));
        m_positionsCache->shrinkTo(pagesFor(kilobytes - levelKb));
    } else if (m_levelCache) {
        m_levelCache->shrinkTo(pagesFor(kilobytes));
    }
}

const std::uint8_t* LockedPageStore::positionsBytes(std::uint64_t at, std::uint32_t count)
{
    if (!m_positionsCache || m_pageSize == 0)
        return nullptr;
    const std::uint64_t page = at / m_pageSize;
    const std::uint64_t offset = at % m_pageSize;
    // Neighbouring file pages sit in separate buffers, so a range that crosses a page end cannot
    // be returned as one pointer.
    if (page > 0xFFFF || offset + count > m_pageSize)
        return nullptr;
    ScopedLockGuard guard(m_lock);
    CachePage* cached = m_positionsCache->getPage(std::uint16_t(page));
    return cached ? cached->dataAt(std::uint16_t(offset)) : nullptr;
}

const std::uint8_t* LockedPageStore::positionsEntry(const CrossingRecord& record)
{
    if (!m_separated || m_positionsFromEngine || record.isNull())
        return nullptr;
    const std::uint32_t id = crossingId(record);
    const std::uint32_t perPage = m_pageSize / 12;
    // The cache addresses pages with 16 bits.
    const std::uint16_t page = std::uint16_t(id / perPage);
    const std::uint16_t offset = std::uint16_t((id % perPage) * 12);
    return positionsBytes(std::uint64_t(page) * m_pageSize + offset, 12);
}

// Reads the layout in which a crossing's position lies at the same page and offset as its record.
// `point` is left alone on failure.
bool LockedPageStore::readFloatsAt(PagePosition position, FloatPoint& point)
{
    const std::uint8_t* p = positionsBytes(std::uint64_t(position.page) * m_pageSize + position.offset, 8);
    if (!p)
        return false;
    point = { loadFloat(p), loadFloat(p + 4) };
    return true;
}

// Tries the positions file first, then the engine's street shapes, then gives up with the default
// point. Page 0xFFFF marks a position that is not known, which leaves only the street shapes.
FloatPoint LockedPageStore::crossingPosition(const CrossingRecord& record, PagePosition position)
{
    FloatPoint point;
    if (m_separated && position.page != 0xFFFF && readFloatsAt(position, point))
        return point;
    if (!record.isNull() && m_engineLink && m_engineLink->hasDatasetTables())
        return positionFromStreets(record);
    return defaultCrossingPoint();
}

// Finds which end of link 0's segment is this crossing. A second segment that meets it at one end
// settles this: if it hangs on this crossing the shared end is the answer, if it hangs on the
// neighbour the other end is.
FloatPoint LockedPageStore::positionFromStreets(const CrossingRecord& record)
{
    const std::uint32_t n = linkCount(record);
    if (n == 0)
        return defaultCrossingPoint();
    // Everything needed from this record is taken before the neighbour is
    // fetched: in a small cache the neighbour may take this record's page.
    struct Candidate {
        std::uint32_t segment;
        bool own;
    };
    std::vector<Candidate> candidates;
    const PagePosition target0 = linkTarget(record, 0);
    const std::uint32_t segment0 = segmentId(record, 0);
    for (std::uint32_t i = 1; i < n; ++i) {
        // Links to the same neighbour as link 0 are left out, since they would meet its segment at
        // both ends and settle nothing.
        if (!(linkTarget(record, i) == target0))
            candidates.push_back({ segmentId(record, i), true });
    }
    const std::uint32_t back = reverseIndex(record, 0);
    const CrossingRecord neighbour = recordAt(target0);
    // The neighbour's links serve as a fallback, for example at a dead end. Those leading back
    // here are skipped for the same reason.
    if (!neighbour.isNull() && back < linkCount(neighbour)) {
        const PagePosition backTarget = linkTarget(neighbour, back);
        for (std::uint32_t j = 0; j < linkCount(neighbour); ++j) {
            if (j != back && !(linkTarget(neighbour, j) == backTarget))
                candidates.push_back({ segmentId(neighbour, j), false });
        }
    }

    auto shapeOf = [&](std::uint32_t segment, std::vector<FloatPoint>& points) {
        points.clear();
        return m_engineLink->shapePoints(m_engineLink->mapSegmentId(segment), points);
    };
    std::vector<FloatPoint> a;
    std::vector<FloatPoint> b;
    const bool aRead = shapeOf(segment0, a);
    const bool bRead = !candidates.empty() && shapeOf(candidates[0].segment, b);
    if (!aRead || !bRead) {
        // With a single link and no second shape to compare, the two ends cannot be told apart,
        // and the first point is taken.
        if (n == 1 && aRead && !a.empty())
            return a.front();
        return defaultCrossingPoint();
    }
    if (a.size() < 2 || b.size() < 2)
        return { -1.0F, -1.0F };

    bool bOwn = candidates[0].own;
    // Segments can share both ends even when their link targets differ, so the next candidate that
    // does not is sought. If there is none the first is kept. A loop, whose own ends coincide, is
    // not worth the search.
    if (joinsSameEnds(a, b) && !pointsEqual(a.front(), a.back())) {
        std::vector<FloatPoint> other;
        for (std::size_t k = 1; k < candidates.size(); ++k) {
            if (shapeOf(candidates[k].segment, other) && other.size() >= 2 && !joinsSameEnds(a, other)) {
                b.swap(other);
                bOwn = candidates[k].own;
                break;
            }
        }
    }
    // Say the segment runs from P to Q and the other one touches P. If that one is this crossing's
    // own, the crossing is P; if it is the neighbour's, P is the neighbour and the crossing is Q.
    const bool atStart = pointsEqual(a.front(), b.front()) || pointsEqual(a.front(), b.back());
    if (atStart)
        return bOwn ? a.front() : a.back();
    return bOwn ? a.back() : a.front();
}

// ---------------------------------------------------------------------------

SepPageStore::SepPageStore(EngineLinkPtr engineLink)
    : LockedPageStore(std::move(engineLink))
{
}

SepPageStore::~SepPageStore() { release(); }

void SepPageStore::release()
{
    heapFree(m_levelData);
    heapFree(m_positionsData);
    m_levelData = nullptr;
    m_positionsData = nullptr;
    m_levelSize = 0;
    m_positionsSize = 0;
}

bool SepPageStore::open(const LevelOpenArgs& args)
{
    release();
    if (!storeFields(args))
        return false;
    IFileStream* level = openStream(m_levelFile, m_sfs);
    if (!level)
        return false;
    // Whole pages are allotted even where the file stops partway through the last one.
    m_levelSize = (std::uint64_t(m_endPosition.page) + 1) * m_pageSize;
    m_levelData = m_levelSize <= 0x7FFFFFFF ? static_cast<std::uint8_t*>(heapMalloc(m_levelSize)) : nullptr;
    if (!m_levelData) {
        m_levelSize = 0;
        delete level;
        return false;
    }
    // Bytes the file does not fill must read as zero, because a link count of 0 ends the walk
    // through a page.
    std::memset(m_levelData, 0, m_levelSize);
    const LONG fileSize = level->seek(0, FILE_END);
    bool ok = fileSize >= 0 && level->seek(0, FILE_BEGIN) == 0;
    ok = ok && level->read(m_levelData, DWORD(std::min<std::uint64_t>(m_levelSize, std::uint64_t(fileSize))));
    (void)level->close();
    delete level;
    if (m_packed) {
        for (std::uint32_t page = 0; page <= m_endPosition.page; ++page) {
            if (!expandPage(m_levelData + std::uint64_t(page) * m_pageSize, page, m_pageSize))
                ok = false;
        }
    }

    if (m_separated) {
        if (IFileStream* positions = openStream(positionsFileName(m_levelFile), m_sfs)) {
            const LONG size = positions->seek(0, FILE_END);
            bool read = size > 0 && positions->seek(0, FILE_BEGIN) == 0;
            if (read) {
                m_positionsData = static_cast<std::uint8_t*>(heapMalloc(std::size_t(size)));
                read = m_positionsData && positions->read(m_positionsData, DWORD(size));
                m_positionsSize = m_positionsData ? std::uint64_t(size) : 0;
            }
            ok = ok && read;
            (void)positions->close();
            delete positions;
        } else if (m_engineLink && m_engineLink->hasDatasetTables()) {
            m_positionsFromEngine = true;
        } else {
            return false;
        }
    }
    if (ok
        && !levelIntact(m_levelData, m_levelSize, std::uint64_t(fileSize), m_positionsData, m_positionsSize))
        return false;
    if (!args.skipIndex && !loadIndex())
        return false;
    m_isOpen = true;
    return ok;
}

CrossingRecord SepPageStore::recordAt(PagePosition position)
{
    return recordIn(m_levelData, m_levelSize, position);
}

// The file lies in one block, so a range may cross a page end here. The pointer stays valid until
// the store is released or opened again, and no lock is taken.
const std::uint8_t* SepPageStore::positionsBytes(std::uint64_t at, std::uint32_t count)
{
    if (!m_positionsData || at + count > m_positionsSize)
        return nullptr;
    return m_positionsData + at;
}

const std::uint8_t* SepPageStore::positionsEntry(const CrossingRecord& record)
{
    if (!m_separated || m_positionsFromEngine || record.isNull())
        return nullptr;
    return positionsBytes(positionsEntryAddress(crossingId(record), m_pageSize), 12);
}

// ---------------------------------------------------------------------------

MappedPageStore::MappedPageStore(EngineLinkPtr engineLink)
    : LockedPageStore(std::move(engineLink))
{
}

MappedPageStore::~MappedPageStore() { release(); }

// Opens the file only; mapView makes the mapping and the view. unmap copes with either failure
// value left in the handle.
bool MappedPageStore::mapFile(const std::u16string& path, MappedFile& mapped)
{
    mapped = {};
    mapped.file = CreateFileForMappingW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_FLAG_RANDOM_ACCESS, nullptr);
    return mapped.file != INVALID_HANDLE_VALUE && mapped.file != nullptr;
}

// The view goes before the handles. Clearing the struct at the end makes a second call do nothing,
// which open relies on when it unmaps the positions and then releases everything.
void MappedPageStore::unmap(MappedFile& mapped)
{
    if (mapped.view)
        UnmapViewOfFile(mapped.view);
    if (mapped.mapping != INVALID_HANDLE_VALUE && mapped.mapping != nullptr)
        CloseHandle(mapped.mapping); // closes the file handle with it
    else if (mapped.file != INVALID_HANDLE_VALUE && mapped.file != nullptr)
        CloseHandle(mapped.file);
    mapped = {};
}

namespace {

// Maps the whole of an opened file read-only; false when it cannot be mapped
// (an empty file never can).
template <class M> bool mapView(M& mapped)
{
    // On failure the handles made so far stay in `mapped`, and the caller has to unmap it.
    const DWORD size = GetFileSize(mapped.file, nullptr);
    if (size == 0 || size == 0xFFFFFFFF)
        return false;
    mapped.mapping = CreateFileMappingW(mapped.file, nullptr, PAGE_READONLY, 0, size, nullptr);
    if (mapped.mapping == nullptr || mapped.mapping == INVALID_HANDLE_VALUE)
        return false;
    mapped.view = static_cast<const std::uint8_t*>(MapViewOfFile(mapped.mapping, FILE_MAP_READ, 0, 0, size));
    if (!mapped.view)
        return false;
    mapped.size = size;
    return true;
}

} // namespace

void MappedPageStore::release()
{
    unmap(m_level);
    unmap(m_positions);
    heapFree(m_expanded);
    m_expanded = nullptr;
}

bool MappedPageStore::open(const LevelOpenArgs& args)
{
    release();
    if (!storeFields(args))
        return false;
    if (m_separated) {
        if (!mapFile(positionsFileName(m_levelFile), m_positions)) {
            m_positions = {};
            if (!m_engineLink || !m_engineLink->hasDatasetTables())
                return false;
            m_positionsFromEngine = true;
        } else if (!mapView(m_positions)) {
            unmap(m_positions);
            release();
            return damaged(positionsFileName(m_levelFile));
        }
    }
    if (!args.skipIndex && !loadIndex()) {
        release();
        return false;
    }
    if (!mapFile(m_levelFile, m_level)) {
        release();
        return false;
    }
    if (!mapView(m_level)) {
        release();
        return damaged(m_levelFile);
    }
    const std::uint64_t fileSize = m_level.size;
    if (m_packed) {
        // Expanded into memory of its own: the mapping is read-only.
        const std::uint64_t pages
            = std::min<std::uint64_t>(m_level.size / m_pageSize, m_endPosition.page + 1ULL);
        const std::uint64_t size = pages * m_pageSize;
        m_expanded = size ? static_cast<std::uint8_t*>(heapMalloc(size)) : nullptr;
        if (!m_expanded) {
            release();
            return false;
        }
        std::memcpy(m_expanded, m_level.view, size);
        for (std::uint64_t page = 0; page < pages; ++page) {
            if (!expandPage(m_expanded + page * m_pageSize, std::uint32_t(page), m_pageSize)) {
                release();
                return false;
            }
        }
        // From now on the size describes the expanded copy, which is what recordAt reads and
        // bounds itself by.
        m_level.size = size;
    }
    if (!levelIntact(m_expanded ? m_expanded : m_level.view, m_level.size, fileSize, m_positions.view,
            m_positions.size)) {
        release();
        return false;
    }
    m_isOpen = true;
    return true;
}

CrossingRecord MappedPageStore::recordAt(PagePosition position)
{
    return recordIn(m_expanded ? m_expanded : m_level.view, m_level.size, position);
}

const std::uint8_t* MappedPageStore::positionsBytes(std::uint64_t at, std::uint32_t count)
{
    if (!m_positions.view || at + count > m_positions.size)
        return nullptr;
    return m_positions.view + at;
}

const std::uint8_t* MappedPageStore::positionsEntry(const CrossingRecord& record)
{
    if (!m_separated || m_positionsFromEngine || record.isNull())
        return nullptr;
    return positionsBytes(positionsEntryAddress(crossingId(record), m_pageSize), 12);
}
