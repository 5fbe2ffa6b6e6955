/*
 * Stores the search's entries per crossing in pages taken on first touch, recycles those pages
 * between tables, and walks a found path backwards. reset() sizes a table and has to come before
 * entry(), which takes pages and blocks as needed; peek() reads the same storage and never
 * allocates. An entry's block number points into the table's block list, so pages and blocks are
 * released and handed over together. LevelCursor reads through peek() alone, following each
 * entry's link and parent slot from crossing to crossing.
 */
#include "routecalc/search/searchnodetable.h"

#include "foundation/critsec.h"
#include "foundation/heap.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

std::atomic<int> pageFailures { 0 };

// Pages freed by a table wait here for the next one, up to 8 MB: a search
// takes and frees its pages at every search, and the heap, which gives
// memory back once its top grows free, would otherwise commit and clear
// them again each time. Linked through their first bytes; guarded by the
// search's page lock.
constexpr std::uint32_t kSparePageLimit = 1024;
struct SparePage {
    SparePage* next;
};
SparePage* sparePages = nullptr;
std::uint32_t sparePageCount = 0;

NodeEntry* allocatePage()
{
    int pending = pageFailures.load();
    while (pending > 0) {
        // A failed exchange reloads `pending`, so the loop tests the fresh value and concurrent
        // callers cannot take the count below zero.
        if (pageFailures.compare_exchange_weak(pending, pending - 1))
            return nullptr;
    }
    void* block;
    {
        ScopedLockGuard lock(RouteSearchBlockPool::instance().lock());
        if (sparePages) {
            block = sparePages;
            sparePages = sparePages->next;
            --sparePageCount;
        } else {
            block = heapMalloc(sizeof(NodeEntry) * SearchNodeTable::kPageEntries);
        }
    }
    if (!block)
        return nullptr;
    NodeEntry* page = static_cast<NodeEntry*>(block);
    // A recycled page still holds its list link and old entries, and a heap block holds no entries
    // yet, so each entry is constructed anew, outside the lock.
    for (std::uint32_t i = 0; i < SearchNodeTable::kPageEntries; ++i)
        new (page + i) NodeEntry();
    return page;
}

void freePage(NodeEntry* page)
{
    ScopedLockGuard lock(RouteSearchBlockPool::instance().lock());
    // An entry takes 16 bytes, so a page is 512 * 16 = 8192 bytes and 1024 spare pages make the 8
    // MB.
    if (sparePageCount < kSparePageLimit) {
        static_assert(sizeof(NodeEntry) * SearchNodeTable::kPageEntries >= sizeof(SparePage));
        // The initializer reads the old head before the assignment replaces it. The link
        // overwrites the page's first entry, so no entry pointer into the page may be used from
        // here on.
        sparePages = new (page) SparePage { sparePages };
        ++sparePageCount;
        return;
    }
    heapFree(page);
}

} // namespace

SearchNodeTable::~SearchNodeTable() { clear(); }

NodeEntry* SearchNodeTable::fullEntry()
{
    // Callers recognise it by address: its contents equal those of an untouched entry, so reading
    // its fields cannot tell the two apart.
    static NodeEntry full;
    return &full;
}

void SearchNodeTable::failNextPageAllocations(int count) { pageFailures.store(count); }

void SearchNodeTable::freePages()
{
    // The block numbers live in the pages' entries, so the blocks go with them. The page array
    // stays, all null, which lets reset() reuse it.
    m_blocks.clear();
    for (std::uint32_t i = 0; i < m_pageCount; ++i) {
        if (m_pages[i]) {
            freePage(m_pages[i]);
            m_pages[i] = nullptr;
        }
    }
}

void SearchNodeTable::reset(std::uint32_t limitUnits, std::uint32_t crossings)
{
    freePages();
    // The freed array, zeroed, is kept for a level of the same page count.
    if (m_pages) {
        delete[] m_spare;
        m_spare = m_pages;
        m_spareCount = m_pageCount;
        m_pages = nullptr;
    }
    m_pageCount = 0;
    m_pagesUsed = 0;
    m_crossingCount = crossings;
    // 384 units give 96 pages; 0 to 3 units would give none and are raised to 1.
    m_pageLimit = limitUnits / 4 == 0 ? 1 : limitUnits / 4;
    if (crossings == 0)
        return;
    // 1000 crossings give 1000 / 512 + 1 = 2 pages, covering ids 0 to 1023.
    const std::uint32_t count = crossings / kPageEntries + 1;
    if (m_spare && m_spareCount == count) {
        m_pages = m_spare;
        m_spare = nullptr;
        m_spareCount = 0;
    } else {
        m_pages = new (std::nothrow) NodeEntry*[count]();
    }
    // Without an array every lookup answers the full entry.
    m_pageCount = m_pages ? count : 0;
}

NodeEntry* SearchNodeTable::entry(std::uint32_t crossingId)
{
    // Id 1300 lies in page 2 at entry 276.
    const std::uint32_t page = crossingId / kPageEntries;
    if (page >= m_pageCount)
        return fullEntry();
    NodeEntry* entries = m_pages[page];
    if (!entries) {
        // The count stops at one past the limit: with a limit of 96, the 97th request raises it to
        // 97 and is refused, and later ones return here.
        if (m_pagesUsed > m_pageLimit)
            return fullEntry();
        if (++m_pagesUsed > m_pageLimit)
            return fullEntry();
        entries = allocatePage();
        if (!entries)
            return fullEntry();
        m_pages[page] = entries;
    }
    return entries + crossingId % kPageEntries;
}

NodeEntry* SearchNodeTable::entry(std::uint32_t crossingId, std::uint8_t slot)
{
    NodeEntry* own = entry(crossingId);
    // The full entry is shared by all tables, so it must not be given a block number.
    if (slot > 15 || own == fullEntry())
        return own;
    if (own->block == 0) {
        // The blocks take at most the bytes of the limit's pages (32 blocks
        // a page), and at least 32 pages' worth.
        if (m_blocks.size() >= std::size_t(std::max<std::uint32_t>(m_pageLimit, 32)) * 32)
            return fullEntry();
        std::unique_ptr<std::array<NodeEntry, 16>> block(new (std::nothrow) std::array<NodeEntry, 16>());
        if (!block)
            return fullEntry();
        // The marks touch only the low bits, so the link index stays 31 (0xF8 with mark 0x01
        // becomes 0xF9). They are copied once, when the block is made.
        for (NodeEntry& e : *block)
            e.flags = std::uint8_t(e.flags | own->seedMarks);
        m_blocks.push_back(std::move(block));
        // The size after the push is the index plus 1: the first block is stored as 1 and read at
        // index 0.
        own->block = std::uint32_t(m_blocks.size());
    }
    // Each block is its own allocation, so this pointer stays valid when the vector grows.
    return &(*m_blocks[own->block - 1])[slot];
}

NodeEntry SearchNodeTable::peek(std::uint32_t crossingId, std::uint8_t slot) const
{
    const NodeEntry own = peek(crossingId);
    if (slot > 15 || own.block == 0 || own.block > m_blocks.size())
        return own;
    return (*m_blocks[own.block - 1])[slot];
}

NodeEntry SearchNodeTable::peek(std::uint32_t crossingId) const
{
    const std::uint32_t page = crossingId / kPageEntries;
    if (page >= m_pageCount || !m_pages[page])
        return NodeEntry();
    return m_pages[page][crossingId % kPageEntries];
}

void SearchNodeTable::clear()
{
    freePages();
    delete[] m_pages;
    delete[] m_spare;
    m_pages = nullptr;
    m_spare = nullptr;
    m_spareCount = 0;
    m_pageCount = 0;
    m_crossingCount = 0;
    m_pageLimit = 0;
    m_pagesUsed = 0;
}

void SearchNodeTable::moveTo(SearchNodeTable& target)
{
    // Clearing the target would otherwise free the very pages to be handed over.
    if (&target == this)
        return;
    target.clear();
    target.m_pages = m_pages;
    target.m_spare = m_spare;
    target.m_spareCount = m_spareCount;
    target.m_pageCount = m_pageCount;
    target.m_crossingCount = m_crossingCount;
    target.m_pageLimit = m_pageLimit;
    target.m_pagesUsed = m_pagesUsed;
    target.m_blocks = std::move(m_blocks);
    m_blocks.clear();
    // The target owns the arrays now; left set, they would be freed a second time by this table's
    // destructor.
    m_pages = nullptr;
    m_spare = nullptr;
    m_spareCount = 0;
    m_pageCount = 0;
    m_crossingCount = 0;
    m_pageLimit = 0;
    m_pagesUsed = 0;
}

bool searchLimitUnits(
    std::uint32_t levels, const std::array<std::uint32_t, 3>& crossings, std::array<std::uint32_t, 3>& units)
{
    switch (levels) {
    case 1:
        // Used as reset()'s limit, crossings / 64 units are about crossings / 256 pages, never
        // fewer than the level's page count, so the limit refuses no page there.
        units = { crossings[0] / 64, 0, 0 };
        return true;
    case 2:
        units = { 384, crossings[1] / 64, 0 };
        return true;
    case 3:
        units = { 384, 512, crossings[2] / 64 };
        return true;
    default:
        return false;
    }
}

LevelCursor::LevelCursor(const RoadNetworkPtr& network, SearchNodeTable* table)
    : m_table(table)
    , m_network(network)
{
}

LevelCursor::~LevelCursor() = default;

void LevelCursor::reload(std::uint8_t slot)
{
    const std::int32_t id = m_crossing->crossingId();
    // A negative id gets a fresh entry, whose link index 31 makes isValid() false and ends the
    // walk.
    m_entry = id < 0 ? NodeEntry() : m_table->peek(std::uint32_t(id), slot);
}

void LevelCursor::stepBack()
{
    if (!m_crossing)
        return;
    const int index = m_entry.linkIndex();
    if (!m_links)
        m_links = m_network->makeLinkIterator(*m_crossing, index, 0);
    else
        m_links->restart(*m_crossing, index, 0);
    if (!m_links || !m_links->isValid())
        return;
    // Read before reload() replaces m_entry: the slot belongs to the crossing being entered, but
    // only the entry being left knows it.
    const std::uint8_t parent = m_entry.parentSlot;
    m_crossing->moveTo(m_links->targetRef());
    reload(parent);
}

bool LevelCursor::isValid() { return !m_key.isEmpty() && m_entry.linkIndex() <= 15; }

void LevelCursor::moveToKey()
{
    if (m_key.isEmpty())
        return;
    if (!m_crossing) {
        m_crossing = m_network->crossingAt(m_key);
        if (!m_crossing)
            return;
    } else {
        m_crossing->moveTo(m_key);
    }
    // setKey() only stores key and slot; until this runs, m_entry still describes the previous
    // crossing.
    reload(m_slot);
}

std::uint16_t LevelCursor::linkIndex() { return m_entry.linkIndex(); }

PathContext::ChainStore& LevelCursor::visitedSet() { return m_visited; }
