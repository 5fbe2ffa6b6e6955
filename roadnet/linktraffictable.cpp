/*
 * Records which traffic items lie on which links and finds the slowest one for a link and
 * direction. build() has to run before add(), which otherwise finds no level and returns false.
 * Entries go into a sorted multimap per page, so slowest() and remove() look only at the entries
 * of one key, while removeAll() and entriesOf() walk the whole table. Both counts of a level
 * change with each insertion and erasure.
 */
#include "roadnet/linktraffictable.h"

#include <new>

namespace {

std::uint32_t keyOf(std::uint16_t offset, std::uint32_t link)
{
    // Offset 3 and link 5 give 197. The mask keeps a link within its offset's 64 keys, so it
    // cannot run into those of the next offset.
    return std::uint32_t(offset) * 64 + (link & 63);
}

} // namespace

void LinkTrafficTable::build(const std::uint32_t* pageCounts, std::uint16_t levels)
{
    m_levels.clear();
    m_levels.resize(levels);
    for (std::uint16_t i = 0; i < levels; ++i)
        m_levels[i].pages.resize(pageCounts[i]);
}

void LinkTrafficTable::clear() { m_levels.clear(); }

// Null means either a place outside the table or a page to which nothing has been added yet.
const LinkTrafficTable::PageEntries* LinkTrafficTable::pageOf(std::uint16_t level, std::uint16_t page) const
{
    if (level >= m_levels.size() || page >= m_levels[level].pages.size())
        return nullptr;
    return m_levels[level].pages[page].get();
}

bool LinkTrafficTable::add(std::uint16_t level, std::uint16_t page, std::uint16_t offset, std::uint32_t link,
    std::uint32_t direction, const TrafficItemPtr& item)
{
    if (!item || level >= m_levels.size() || page >= m_levels[level].pages.size())
        return false;
    Level& l = m_levels[level];
    std::unique_ptr<PageEntries>& slot = l.pages[page];
    if (!slot) {
        slot.reset(new (std::nothrow) PageEntries);
        if (!slot)
            return false;
    }
    // The same item may be added twice under one key; that makes two entries, and remove() takes
    // off one per call.
    slot->emplace(keyOf(offset, link), Entry { direction & 3, item });
    ++l.count;
    ++l.lookupCount;
    return true;
}

bool LinkTrafficTable::remove(std::uint16_t level, std::uint16_t page, std::uint16_t offset,
    std::uint32_t link, const TrafficItem* item)
{
    if (level >= m_levels.size() || page >= m_levels[level].pages.size())
        return false;
    Level& l = m_levels[level];
    PageEntries* entries = l.pages[page].get();
    if (!entries)
        return false;
    const auto range = entries->equal_range(keyOf(offset, link));
    for (auto it = range.first; it != range.second; ++it) {
        if (item && it->second.item.get() != item)
            continue;
        entries->erase(it);
        --l.count;
        --l.lookupCount;
        return true;
    }
    return false;
}

std::size_t LinkTrafficTable::removeAll(const TrafficItem* item)
{
    std::size_t erased = 0;
    for (Level& l : m_levels) {
        for (std::unique_ptr<PageEntries>& entries : l.pages) {
            if (!entries)
                continue;
            for (auto it = entries->begin(); it != entries->end();) {
                if (it->second.item.get() != item) {
                    ++it;
                    continue;
                }
                // The erased iterator may not be advanced, so the walk goes on from the one
                // erase() returns.
                it = entries->erase(it);
                --l.count;
                --l.lookupCount;
                ++erased;
            }
        }
    }
    return erased;
}

// The returned pointer carries no reference of its own and lasts only as long as something else
// holds the item.
TrafficItem* LinkTrafficTable::slowest(std::uint16_t level, std::uint16_t page, std::uint16_t offset,
    std::uint32_t link, std::uint32_t direction) const
{
    if (level >= m_levels.size() || m_levels[level].lookupCount == 0)
        return nullptr;
    const PageEntries* entries = pageOf(level, page);
    if (!entries)
        return nullptr;
    TrafficItem* best = nullptr;
    const auto range = entries->equal_range(keyOf(offset, link));
    for (auto it = range.first; it != range.second; ++it) {
        const std::uint32_t d = it->second.direction;
        // Only opposite one-way directions exclude each other; 0 on either side matches all.
        if ((direction == 1 && d == 2) || (direction == 2 && d == 1))
            continue;
        TrafficItem* item = it->second.item.get();
        // The strict comparison keeps the earlier entry: of speeds 30, 20, 20 the first 20 is
        // returned.
        if (!best || item->speedValue() < best->speedValue())
            best = item;
    }
    return best;
}

std::size_t LinkTrafficTable::entriesOf(const TrafficItem* item) const
{
    std::size_t found = 0;
    for (const Level& l : m_levels)
        for (const std::unique_ptr<PageEntries>& entries : l.pages) {
            if (!entries)
                continue;
            for (const auto& [key, entry] : *entries)
                found += entry.item.get() == item ? 1 : 0;
        }
    return found;
}
