// The crawler collects the elements of one street: from a start element and a
// name it walks to every element that carries the same name (as one of its
// alternatives), has the start's priority byte and lies within 99 units
// (1e-5 degree) of an element already found. Neighbours are found through the
// spatial index, never by scanning the map.
//
// Made on the stack by a molecule's element list, or owned by a molecule
// search that hands it the set of elements it has delivered already; every
// element a crawl takes is added to that set.
//
// The crawler takes no lock of its own; every map read holds the map lock
// for its own run, and it passes no gate, so its caller may stand inside the
// map's query side.
#pragma once

#include "mapdata/storage/coordinates.h"

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

class MapDatabase;

class RteCrawler {
public:
    // The name position of a name that an element's text cannot be read for.
    static constexpr std::int32_t kUnreadable = -2;
    // The first name position that a molecule id cannot carry.
    static constexpr std::int32_t kFirstUncarriedPosition = 16;

    struct WorkItem {
        std::uint32_t element;
        std::int32_t namePosition;
        IntBox box;
    };
    using WorkStack = std::deque<WorkItem>;

    // `seenSet` may be null (a crawl of its own, not part of a search).
    RteCrawler(MapDatabase* database, std::set<std::uint32_t>* seenSet);

    // Fills `out` with the ids of the street of `element` under `name`, in
    // ascending order. An element that is no line stands alone. Unless
    // unrestricted, `searchKind` narrows the walk: 1 the same area of level 2,
    // 2 the same postal code, 3 the same postal code and area (by the start's
    // area level). False for an empty name (out untouched), an id without an
    // element, or an element that does not carry the name.
    bool crawl(std::uint32_t element, const std::u16string& name, std::vector<std::uint32_t>& out,
        bool unrestricted, std::uint32_t searchKind);
    // The same with the map's search kind.
    bool crawl(std::uint32_t element, const std::u16string& name, std::vector<std::uint32_t>& out,
        bool unrestricted);

    // The position of `name` among the element's alternatives (a secondary
    // form counts as its alternative); -1 when the element does not carry it
    // (exact, case-sensitive match), kUnreadable when its name cannot be read.
    std::int32_t nameIndex(std::uint32_t element, const std::u16string& name);
    // The same for a name text as the names file gives it in full.
    static std::int32_t namePosition(const std::u16string& text, const std::u16string& name);

    // Walks from the item at the back of the stack until the stack is empty.
    void walk(WorkStack& stack, std::uint8_t priority, bool unrestricted, std::uint32_t searchKind);

    // Adds an element to a search's set; a position the molecule id cannot
    // carry is reported in a message box first.
    static void seenInsert(std::set<std::uint32_t>& seen, std::uint32_t element, std::int32_t namePosition);

private:
    std::int32_t positionAtOffset(std::uint32_t nameOffset, const std::u16string& name);

    MapDatabase* m_database;
    std::set<std::uint32_t>* m_seenSet;
    std::set<std::uint32_t> m_visited;
    std::uint8_t m_priority = 0;
    std::u16string m_name;
};
