// The route search's per-level tables with one entry per crossing, the search
// node of the open lists, and the level cursor that walks from a crossing
// back along the links stored in a table.
//
// A crossing that carries turn rules (a forbidden-turn list or an attribute
// block) may hold one entry per entry link besides its own: the search's
// state there is the crossing together with the link it came in by, so a
// route may pass such a crossing more than once, each time by another link,
// as the only way round a forbidden turn may ask. These entries live in a
// block of 16 taken when the first of them is asked for; the crossing's own
// entry (slot 31) serves seeds, promotions and every crossing without rules,
// so a network without rules searches as before. Each entry names the slot
// of the entry it was reached from (`parentSlot`), and a walk back follows
// those slots.
//
// A table is indexed directly by the 24-bit crossing id; pages of 512 entries
// are taken from the program heap (under the search's page lock) only for
// the id ranges the search touches, up to a limit per level. A lookup that
// would exceed the limit, or finds no memory, answers the shared full entry,
// on which the search ends with exhausted search memory.
//
// The entry's value: the open-list node while the crossing is open, its
// final cost once it is settled. On this 64-bit host a node pointer does not
// fit the 32-bit word the design gives the value, so the entry holds a union
// of the two and says by its `held` state which one it holds; a value is
// never judged by testing it for zero.
#pragma once

#include "roadnet/linkiterator.h"
#include "roadnet/roadnetwork.h"
#include "roadnet/routerecords.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// An open-list node: a crossing reached by the search and its cost so far.
struct SearchNode {
    LinkRef key; // the crossing key
    std::uint32_t crossingId = 0; // index into the level's table
    float cost = 0.0F; // from the origin of the search direction; the open-list key
    std::uint32_t heapPosition = 0; // slot in the open list, kept by the list
    // The node's table entry at its crossing: an entry link (0-15) at a
    // crossing with turn rules, 31 for the crossing's own entry.
    std::uint8_t slot = 31;
    // The embedded count of a node taken out of the open list.
    std::int32_t refCount = 0;
    SearchNode* self = nullptr;
};

struct NodeEntry {
    enum class Held : std::uint8_t { Nothing, Node, Cost };

    static constexpr std::uint8_t kStartSide = 0x01; // a start target, or settled from the start
    static constexpr std::uint8_t kDestinationSide = 0x02; // settled from the destination
    static constexpr std::uint8_t kHadNode = 0x04; // has had an open-list node
    static constexpr std::uint8_t kNoLink = 31;

    // Bits 0-2 as above; bits 3-7 the index of the link through which the
    // crossing was reached (31: none).
    std::uint8_t flags = 0xF8;
    Held held = Held::Nothing;
    // The slot of the entry this one was reached from, at the crossing at
    // the other end of its entry link (31: that crossing's own entry).
    std::uint8_t parentSlot = kNoLink;
    // Start-side and destination-side marks of the seeding (own entry
    // only): an entry of the crossing's block starts with them.
    std::uint8_t seedMarks = 0;
    // The crossing's block of entries per entry link, plus 1 (own entry
    // only; 0: none).
    std::uint32_t block = 0;
    union {
        SearchNode* node;
        float cost;
    } value { nullptr };

    std::uint8_t linkIndex() const { return std::uint8_t(flags >> 3); }
    void setLinkIndex(std::uint8_t index) { flags = std::uint8_t((flags & 7) | (index << 3)); }
    bool holdsNode() const { return held == Held::Node; }
    bool holdsCost() const { return held == Held::Cost; }
    SearchNode* node() const { return held == Held::Node ? value.node : nullptr; }
    void setNode(SearchNode* node)
    {
        held = Held::Node;
        value.node = node;
    }
    // The crossing is settled: the node goes (its owner frees it) and the cost stays.
    void setCost(float cost)
    {
        held = Held::Cost;
        value.cost = cost;
    }
};

class SearchNodeTable {
public:
    static constexpr std::uint32_t kPageEntries = 512;

    SearchNodeTable() = default;
    ~SearchNodeTable();
    SearchNodeTable(const SearchNodeTable&) = delete;
    SearchNodeTable& operator=(const SearchNodeTable&) = delete;

    // Frees every page; a limit of limitUnits / 4 pages (at least 1) and room
    // for the crossings of a level. Both counts are 32 bits, so a level of
    // millions of crossings keeps its whole limit.
    void reset(std::uint32_t limitUnits, std::uint32_t crossings);
    // The crossing's entry, or fullEntry() when its page is out of range,
    // over the limit or cannot be allocated.
    NodeEntry* entry(std::uint32_t crossingId);
    // The entry as stored, without allocating: a fresh entry when its page
    // is not allocated.
    NodeEntry peek(std::uint32_t crossingId) const;
    // The crossing's entry for the slot: its own entry for slot 31, else the
    // one for that entry link in its block, the block taken when missing
    // (fullEntry() when it cannot be had).
    NodeEntry* entry(std::uint32_t crossingId, std::uint8_t slot);
    // As stored, without allocating: for slot 31 or a crossing without a
    // block its own entry, else the block's (fresh when none).
    NodeEntry peek(std::uint32_t crossingId, std::uint8_t slot) const;
    // The crossing has a block of entries per entry link.
    bool hasBlock(std::uint32_t crossingId) const { return peek(crossingId).block != 0; }
    std::uint32_t blockCount() const { return std::uint32_t(m_blocks.size()); }
    // Frees every page and both page arrays; the table is empty.
    void clear();
    // Hands the pages, arrays, counts and limit to the target (whose own are
    // freed) and leaves this table empty.
    void moveTo(SearchNodeTable& target);

    // The shared entry that answers a lookup the table cannot serve; nothing
    // is ever stored in it.
    static NodeEntry* fullEntry();

    std::uint32_t pageCount() const { return m_pageCount; }
    std::uint32_t crossingCount() const { return m_crossingCount; }
    std::uint32_t pageLimit() const { return m_pageLimit; }
    std::uint32_t pagesUsed() const { return m_pagesUsed; }

    // Tests: the next `count` page allocations of any table fail.
    static void failNextPageAllocations(int count);

private:
    void freePages();

    NodeEntry** m_pages = nullptr;
    NodeEntry** m_spare = nullptr; // a zeroed page array kept for the next reset
    std::uint32_t m_spareCount = 0;
    std::uint32_t m_pageCount = 0;
    std::uint32_t m_crossingCount = 0;
    std::uint32_t m_pageLimit = 0;
    std::uint32_t m_pagesUsed = 0;
    // The blocks of entries per entry link: at most 32 (a page's bytes) per
    // page of the limit, at least 1024; they do not count as pages used.
    std::vector<std::unique_ptr<std::array<NodeEntry, 16>>> m_blocks;
};

// The limit units of levels 0, 1 and 2 for a network of `levels` levels with
// the given crossing counts: the top level gets its crossings / 64, the
// levels below 384 and 512. False, with the units left as they are, for a
// network of no level or more than three.
bool searchLimitUnits(
    std::uint32_t levels, const std::array<std::uint32_t, 3>& crossings, std::array<std::uint32_t, 3>& units);

// The search path behind a search iterator on one level: from the crossing
// named by the key back along the entry links stored in the level's table.
class LevelCursor final : public PathContext {
public:
    LevelCursor(const RoadNetworkPtr& network, SearchNodeTable* table);
    ~LevelCursor() override;

    // Moves to the crossing at the other end of the current crossing's entry
    // link, when that link exists.
    void stepBack() override;
    // A key is set and the current entry has an entry link.
    bool isValid() override;
    // Moves to the crossing of the key.
    void moveToKey() override;
    std::uint16_t linkIndex() override;
    ChainStore& visitedSet() override;

    // The crossing to start from and the slot of its entry; an empty
    // reference (page 65535) for none.
    void setKey(const LinkRef& key, std::uint8_t slot = NodeEntry::kNoLink)
    {
        m_key = key;
        m_slot = slot;
    }
    const LinkRef& key() const { return m_key; }
    // The current crossing (null before the first move).
    CrossingHandle* crossing() const { return m_crossing.get(); }

private:
    void reload(std::uint8_t slot);

    NodeEntry m_entry;
    std::uint8_t m_slot = NodeEntry::kNoLink;
    SearchNodeTable* m_table;
    RoadNetworkPtr m_network;
    CrossingHandlePtr m_crossing;
    LinkRef m_key;
    LinkIteratorPtr m_links;
    ChainStore m_visited;
};
