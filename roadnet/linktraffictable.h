// The traffic items laid on the links of a road network, per level and page.
//
// Each level has one slot per page of its level file; a slot's map is made
// when the first entry of that page arrives. An entry is keyed by the
// crossing record's offset in the page and a link index of that crossing,
// ordered by offset, then index; entries with equal keys keep the order in
// which they were added. Each entry holds its direction (0 both, 1 and 2 one
// each) and a counted reference to its item, so an item stays readable for
// as long as an entry names it, whatever its maker does with its own
// references. A level or page outside the table is refused.
//
// The table has no lock of its own: the route server changes it and the
// route search reads it on the same thread, under the server's lock.
#pragma once

#include "roadnet/routerecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Swaps the one-way directions 1 and 2; other values stay.
inline std::uint32_t flipDirection(std::uint32_t d) { return d == 1 ? 2 : d == 2 ? 1 : d; }

class LinkTrafficTable {
public:
    struct Entry {
        std::uint32_t direction = 0;
        TrafficItemPtr item;
    };
    // Offset in the page × 64 + link index.
    using PageEntries = std::multimap<std::uint32_t, Entry>;

    // One level per page count, each with that many empty slots.
    void build(const std::uint32_t* pageCounts, std::uint16_t levels);
    void clear();

    // False for a level or page outside the table or an empty item.
    [[nodiscard]] bool add(std::uint16_t level, std::uint16_t page, std::uint16_t offset, std::uint32_t link,
        std::uint32_t direction, const TrafficItemPtr& item);
    // Erases the first entry of the key whose item is the given one (any
    // entry with a null item); false when none matched.
    bool remove(std::uint16_t level, std::uint16_t page, std::uint16_t offset, std::uint32_t link,
        const TrafficItem* item);
    // Erases every entry of the item on every level; the number erased.
    std::size_t removeAll(const TrafficItem* item);
    // The slowest item of the key that the direction does not exclude
    // (entries of direction 2 are skipped for 1, of 1 for 2), the first one on
    // equal speeds; null when none.
    TrafficItem* slowest(std::uint16_t level, std::uint16_t page, std::uint16_t offset, std::uint32_t link,
        std::uint32_t direction) const;

    std::uint16_t levels() const { return std::uint16_t(m_levels.size()); }
    // Entries of the level (0 for a level outside the table).
    std::uint32_t count(std::uint16_t level) const
    {
        return level < m_levels.size() ? m_levels[level].count : 0;
    }
    // Entries of the item on every level.
    std::size_t entriesOf(const TrafficItem* item) const;

private:
    struct Level {
        std::vector<std::unique_ptr<PageEntries>> pages;
        std::uint32_t count = 0;
        // The count the lookups test; changes with `count`.
        std::uint32_t lookupCount = 0;
    };
    const PageEntries* pageOf(std::uint16_t level, std::uint16_t page) const;

    std::vector<Level> m_levels;
};
