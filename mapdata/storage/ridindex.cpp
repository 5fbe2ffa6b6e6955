/*
 * Reads the tree index of a map through three layers. The page view checks an entry count against
 * the bytes present before any entry is decoded, the walk steers from page to page with a stack of
 * page numbers and entry indices, and the index object checks the header, keeps root, version and
 * page count, and hands them to walks and record lookups. An id is turned into page and slot by
 * arithmetic, so a lookup loads one leaf without descending the tree. The page count taken at
 * opening bounds each walk.
 */
#include "mapdata/storage/ridindex.h"

#include "foundation/byteio.h"

#include <algorithm>

using byteio::loadU16;
using byteio::loadU32;

namespace {

// The open argument indices: as the element data file, or read-only shared.
constexpr unsigned kRidCreation = 2;
constexpr unsigned kDataAccess = 0;
constexpr unsigned kDataShare = 1;
constexpr unsigned kPlainAccess = 2;
constexpr unsigned kPlainShare = 0;

// Coordinates are signed, so the stored word 0xFFFFFFFF reads as -1.
std::int32_t loadI32(const std::uint8_t* p) { return std::int32_t(loadU32(p)); }

} // namespace

rid::RecordPosition rid::recordPosition(std::uint32_t version, std::uint32_t id)
{
    // In version 3, id 1000 is page 7, slot 104 (7 * 128 + 104). In version 2, id 0x3005 is page
    // 3, slot 5.
    if (version > 2)
        return { id >> 7, id & 127u };
    return { id >> 12, id & 0xFFFu };
}

// ---------------------------------------------------------------- RidPage

bool RidPage::load(const CachedFileHandle& file, std::uint32_t page)
{
    if (!file) {
        m_cursor.reset();
        return false;
    }
    // The cursor is rebuilt only for another file; within the same file it is moved to the new
    // page.
    if (m_cursor.file().get() != file.get())
        m_cursor = PageCursor(file, page);
    if (!m_cursor.seek(page, false) || m_cursor.validBytes() < rid::kEntriesOffset) {
        m_cursor.reset();
        return false;
    }
    return true;
}

// False for an unloaded page too, and every kind byte other than the leaf's counts as inner, so a
// false result alone does not prove an inner page.
bool RidPage::isLeaf() const { return loaded() && m_cursor.data()[0] == rid::kLeafKind; }

std::uint32_t RidPage::entryCount() const
{
    if (!loaded())
        return 0;
    const std::uint32_t count = loadU16(m_cursor.data() + 4);
    const bool leaf = isLeaf();
    const std::uint32_t capacity = leaf ? rid::kMaxLeafRecords : rid::kMaxInnerEntries;
    const std::uint32_t size = leaf ? rid::kLeafRecordSize : rid::kInnerEntrySize;
    const std::uint32_t valid = std::min(m_cursor.validBytes(), rid::kPageSize);
    // One entry too many voids the whole page instead of trimming it. A leaf with 100 bytes inside
    // the file may claim 5 records (8 + 5 * 16 = 88), but a claim of 6 needs 104 and gives 0. A
    // full leaf of 127 ends at byte 2040.
    if (count > capacity || rid::kEntriesOffset + count * size > valid)
        return 0;
    return count;
}

bool RidPage::innerEntry(std::uint32_t i, IntBox& box, std::uint32_t& child) const
{
    // An unloaded page passes the leaf test but has an entry count of 0, so it is refused here as
    // well.
    if (isLeaf() || i >= entryCount())
        return false;
    const std::uint8_t* p = m_cursor.data() + rid::kEntriesOffset + i * rid::kInnerEntrySize;
    box = { loadI32(p), loadI32(p + 4), loadI32(p + 8), loadI32(p + 12) };
    child = loadU32(p + 16);
    return true;
}

bool RidPage::leafRecord(std::uint32_t slot, RidRecord& record) const
{
    if (!isLeaf() || slot >= entryCount())
        return false;
    const std::uint8_t* p = m_cursor.data() + rid::kEntriesOffset + slot * rid::kLeafRecordSize;
    record.attributes = loadU32(p);
    record.dataOffset = loadU32(p + 4);
    record.group = loadU16(p + 8);
    record.priority = p[10];
    record.type = p[11];
    record.nameOffset = loadU32(p + 12);
    return true;
}

// ---------------------------------------------------------------- RidAreaWalk

void RidAreaWalk::start(
    const CachedFileHandle& file, std::uint32_t rootPage, std::uint32_t filePages, const IntBox& box)
{
    m_file = file;
    m_box = box;
    m_filePages = filePages;
    m_entered = 0;
    m_depth = 0;
    m_leaf = RidPage();
    if (!m_file || rootPage == 0 || rootPage >= filePages)
        return;
    visit(rootPage);
}

bool RidAreaWalk::onPath(std::uint32_t page) const
{
    // The stack holds just the ancestors of the current position. A page reached again by another
    // branch is not caught here; the count of entered pages limits that.
    for (std::uint32_t d = 0; d < m_depth; ++d)
        if (m_stack[d].page == page)
            return true;
    return false;
}

bool RidAreaWalk::findEntry(
    const RidPage& page, std::uint32_t from, std::uint32_t& entry, std::uint32_t& child) const
{
    const std::uint32_t n = page.entryCount();
    for (std::uint32_t i = from; i < n; ++i) {
        IntBox box;
        std::uint32_t c = 0;
        if (!page.innerEntry(i, box, c) || !box.intersects(m_box))
            continue;
        // The page's own number is compared separately because a page being visited is pushed only
        // after this search succeeds. Page 0 is the header and never a child.
        if (c == 0 || c >= m_filePages || c == page.page() || onPath(c))
            continue;
        entry = i;
        child = c;
        return true;
    }
    return false;
}

bool RidAreaWalk::backUp(std::uint32_t& child)
{
    while (m_depth > 0) {
        Frame& top = m_stack[m_depth - 1];
        RidPage page;
        std::uint32_t entry = 0;
        // Frames keep numbers, not pages, so the parent is loaded again and searched from the
        // entry after the one last taken. A parent that fails to load or has no further match is
        // popped, and the search goes on one level up.
        if (page.load(m_file, top.page) && findEntry(page, top.entry + 1, entry, child)) {
            top.entry = entry;
            return true;
        }
        --m_depth;
    }
    return false;
}

void RidAreaWalk::visit(std::uint32_t pageNumber)
{
    m_leaf = RidPage();
    for (;;) {
        bool descend = false;
        std::uint32_t child = 0;
        // Every page of a sound tree is entered once; more entries than the
        // file has pages mean pages are shared or looped.
        if (m_entered < m_filePages) {
            // Counted before loading, so unreadable and empty pages use up the allowance too. The
            // count runs on across nextLeaf calls and is reset only by start.
            ++m_entered;
            RidPage page;
            if (page.load(m_file, pageNumber)) {
                if (page.isLeaf()) {
                    if (page.entryCount() > 0) {
                        m_leaf = page;
                        return;
                    }
                } else if (m_depth < rid::kMaxDepth) {
                    std::uint32_t entry = 0;
                    if (findEntry(page, 0, entry, child)) {
                        // Leaves are never pushed. The frame records which entry led down, which
                        // is where backing up resumes.
                        m_stack[m_depth++] = { pageNumber, entry };
                        descend = true;
                    }
                }
            }
        } else {
            // With the stack empty, backing up fails at once and the walk ends without a leaf.
            m_depth = 0; // the walk has read as much as a sound tree holds
        }
        if (!descend && !backUp(child))
            return;
        pageNumber = child;
    }
}

void RidAreaWalk::nextLeaf()
{
    std::uint32_t child = 0;
    // Cleared before backing up, so that valid() turns false when no entry is left.
    m_leaf = RidPage();
    if (backUp(child))
        visit(child);
}

// ---------------------------------------------------------------- RidIndex

RidIndex::RidIndex(const BlockCacheHandle& cache)
    : m_cache(cache)
{
}

RidIndex::~RidIndex() { close(); }

std::u16string RidIndex::fileName(std::u16string_view baseName)
{
    const std::size_t dot = baseName.rfind(u'.');
    if (dot != std::u16string_view::npos) {
        // The comparison is exact: "map.v2" becomes "map.v2.rid", and "map.Rid" becomes
        // "map.Rid.rid".
        const std::u16string_view ext = baseName.substr(dot + 1);
        if (ext == u"RID" || ext == u"rid")
            return std::u16string(baseName);
    }
    return std::u16string(baseName) + u".rid";
}

bool RidIndex::open(std::u16string_view baseName, bool dataMode) { return open(baseName, dataMode, true); }

bool RidIndex::openCached(std::u16string_view baseName, bool dataMode)
{
    return open(baseName, dataMode, false);
}

bool RidIndex::open(std::u16string_view baseName, bool dataMode, bool mapped)
{
    close();
    if (!m_cache)
        return false;
    const std::u16string name = fileName(baseName);
    const unsigned access = dataMode ? kDataAccess : kPlainAccess;
    const unsigned share = dataMode ? kDataShare : kPlainShare;
    if (mapped)
        m_cache->openMapped(m_file, 0, name.c_str(), kRidCreation, access, share, rid::kPageSize);
    else
        m_cache->openCached(m_file, 0, name.c_str(), kRidCreation, access, share, rid::kPageSize);
    if (!m_file)
        return false;

    PageCursor header(m_file, 0);
    // The last field read below ends at byte 516, so this one length check covers all the header
    // reads that follow.
    if (!header.seek(0, false) || header.validBytes() < rid::kPageCountHighOffset + 2) {
        close();
        return false;
    }
    const std::uint8_t* h = header.data();
    const bool valid = h[0] == 'R' && h[1] == 'I' && h[2] == 'D' && h[3] == 'L'
        && loadU32(h + rid::kVersionOffset) <= rid::kMaxVersion
        && loadU32(h + rid::kPageSizeOffset) == rid::kPageSize;
    if (!valid) {
        header.reset();
        close();
        return false;
    }
    m_version = loadU32(h + rid::kVersionOffset);
    // The root number is split into two 16-bit halves stored far apart: high 1 and low 2 give page
    // 65538.
    m_rootPage = std::uint32_t(loadU16(h + rid::kRootHighOffset)) << 16 | loadU16(h + rid::kRootLowOffset);
    const std::uint32_t counted
        = std::uint32_t(loadU16(h + rid::kPageCountHighOffset)) << 16 | loadU16(h + rid::kPageCountLowOffset);
    header.reset();
    // The file counts its whole pages; a header that counts more makes a
    // short last page reachable, and no page beyond it.
    m_filePages = m_file->pageCount();
    // With 10 whole pages and a header that counts 12, the limit becomes 11, not 12. Walks use
    // this limit, and the file object is told the same number.
    if (counted > m_filePages) {
        m_filePages += 1;
        m_file->setPageCount(m_filePages);
    }
    return true;
}

void RidIndex::close()
{
    if (!m_file)
        return;
    m_cache->closeFile(m_file);
    m_file = CachedFileHandle();
    m_rootPage = 0;
    m_version = 0;
    m_filePages = 0;
}

std::uint32_t RidIndex::headerWord(std::uint32_t offset) const
{
    if (!m_file)
        return 0;
    PageCursor header(m_file, 0);
    // The length is checked for each word, and a word beyond the valid bytes reads as 0, the same
    // answer as a closed index.
    if (!header.seek(0, false) || header.validBytes() < offset + 4)
        return 0;
    return loadU32(header.data() + offset);
}

std::uint32_t RidIndex::version() const { return headerWord(rid::kVersionOffset); }
std::uint32_t RidIndex::coordinateMode() const { return headerWord(rid::kCoordinateModeOffset); }
std::uint32_t RidIndex::searchLevel() const { return headerWord(rid::kSearchLevelOffset); }
std::uint32_t RidIndex::datasetFlag() const { return headerWord(rid::kDatasetFlagOffset); }

bool RidIndex::boundingBox(IntBox& box) const
{
    RidPage root;
    if (!m_file || m_rootPage == 0 || !root.load(m_file, m_rootPage) || root.isLeaf())
        return false;
    const std::uint32_t n = root.entryCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        IntBox entry;
        std::uint32_t child = 0;
        if (!root.innerEntry(i, entry, child))
            return false;
        // The first entry replaces whatever the caller's box held; uniting with it would let old
        // contents widen the result.
        if (i == 0)
            box = entry;
        else
            box.unite(entry);
    }
    return n != 0;
}

bool RidIndex::record(std::uint32_t id, RidRecord& out) const
{
    if (!m_file || id == rid::kNoElement)
        return false;
    const rid::RecordPosition at = rid::recordPosition(m_version, id);
    RidPage page;
    // Page 0 is the header, so the lowest ids never name a record: below 128 in version 3, below
    // 4096 in earlier versions.
    return at.page != 0 && page.load(m_file, at.page) && page.leafRecord(at.slot, out);
}

RidAreaWalk RidIndex::walk(const IntBox& box) const
{
    RidAreaWalk w;
    // On a closed index the file handle is empty, and the walk returned has already ended.
    w.start(m_file, m_rootPage, m_filePages, box);
    return w;
}
