// Crossing handles and the cursors behind them.
//
// A RecordCursor stands on one crossing record of a level: the record, its
// {page, offset} and the level's store. Positioning makes it valid only for a
// position before the level's end position; moves along links may also land
// on the end position itself (the store's record bounds make that safe).
// `next` walks the level in file order. Through a page cache the record's
// page may be reused by any later read of the store (another cursor, or a
// position derived from a neighbour); the cursor then fetches its record
// again on the next `record()`, so a record reference stays good only until
// the store reads another page.
//
// A BoxCursor walks the crossings of a box: the leaf pages of the spatial
// index that meet the box (or the whole level without an index), stopping at
// every crossing whose position lies in the box; with a required segment id
// it stops at the crossings that have a link with that segment instead.
//
// A CrossingHandle is what the route search holds: a level, the road network
// and one cursor, owned by the handle for its whole life (a move to another
// level reseats the same cursor, so a link iterator made on the handle keeps
// a valid cursor). Handles must not outlive their road network.
#pragma once

#include "foundation/geometry.h"
#include "foundation/refcntptr.h"
#include "mapdata/storage/coordinates.h"
#include "roadnet/crossingattributes.h"
#include "roadnet/crossingrecord.h"
#include "roadnet/pagestore.h"
#include "roadnet/routerecords.h"
#include "roadnet/spatialindex.h"

#include <cstdint>
#include <vector>

class LockedPageStore;
class LinkIterator;
class RoadNetwork;

namespace roadnet {

class RecordCursor {
public:
    explicit RecordCursor(LockedPageStore* store);
    virtual ~RecordCursor() = default;
    RecordCursor(const RecordCursor&) = delete;
    RecordCursor& operator=(const RecordCursor&) = delete;

    // Stands on the record at `position`: valid only before the end position
    // (or at it, with `endIncluded`) and when the store gives the record.
    bool positionAt(PagePosition position, bool endIncluded = false);
    // The next record in file order; invalid at or after the end position.
    virtual bool next();
    // Moves to another level's store; a box walk ends there.
    virtual void reseat(LockedPageStore* store);

    bool isValid() const { return !m_record.isNull(); }
    const CrossingRecord& record() const
    {
        if (!m_record.isNull() && m_store->pageReuses() != m_reuses)
            refetch();
        return m_record;
    }
    PagePosition position() const { return m_position; }
    LockedPageStore* store() const { return m_store; }
    // Where the current crossing lies (the default point without a record).
    FloatPoint crossingPosition() const;

protected:
    // Steps to the following record; false at the end of the level.
    bool stepRecord();
    // Fetches the record again after its page was reused.
    void refetch() const;
    void invalidate() { m_record = {}; }

    // The record is fetched again when its page may have been reused.
    mutable CrossingRecord m_record;
    mutable std::uint64_t m_reuses = 0;
    PagePosition m_position;
    LockedPageStore* m_store;
};

class BoxCursor final : public RecordCursor {
public:
    // Stands on the first crossing of the box on the store's level (invalid
    // when there is none). `requiredSegment` 0xFFFFFFFF: any crossing.
    BoxCursor(LockedPageStore* store, const FloatBox& box, std::uint32_t requiredSegment);

    bool next() override;
    void reseat(LockedPageStore* store) override;

private:
    enum class Verdict { Stop, Step, NextLeaf };
    // Enters leaf entry k: its first record, its end and box.
    bool enterLeaf(std::size_t k);
    Verdict judge();
    // Walks from the current record until one stops the cursor.
    bool settle();

    std::uint32_t m_required;
    std::vector<LeafPage> m_leaves;
    std::size_t m_leaf = 0;
    FloatBox m_query;
    IntBox m_queryInt;
    PagePosition m_leafEnd;
    FloatBox m_leafBox {};
    IntBox m_leafBoxInt {};
    bool m_insideLeaf = false;
    bool m_walking = false;
    bool m_indexed = false;
};

} // namespace roadnet

class CrossingHandle {
public:
    // Takes ownership of the cursor.
    CrossingHandle(RoadNetwork* network, std::uint16_t level, roadnet::RecordCursor* cursor);

    virtual ~CrossingHandle();
    virtual bool hasTurnList();
    // Word 2 of the crossing's positions-file entry, or 0xFFFFFFFF.
    virtual std::uint32_t positionsWord();
    virtual FloatPoint position();
    // Same level: the cursor moves (the end position included); another
    // level: the cursor is reseated on that level's store.
    virtual void moveTo(const LinkRef& ref);
    virtual void moveAlong(LinkIterator& link);
    virtual LinkRef ref();
    // The crossing id, or -1 without a record.
    virtual std::int32_t crossingId();
    virtual CrossingHandle& next();
    virtual bool isValid();
    virtual bool isTurnForbidden(std::uint32_t entryLink, std::uint32_t exitLink);
    // The crossing's attribute lists; empty without an attribute block.
    virtual CrossingAttributesPtr attributes();
    virtual std::uint32_t linkCount();
    virtual bool hasAttributes();
    virtual int reserved14();
    virtual int reserved15();
    virtual bool hasLinks();

    roadnet::RecordCursor& cursor() { return *m_cursor; }
    std::uint16_t level() const { return m_level; }

    CrossingHandle(const CrossingHandle&) = delete;
    CrossingHandle& operator=(const CrossingHandle&) = delete;

private:
    std::uint16_t m_level;
    RoadNetwork* m_network;
    roadnet::RecordCursor* m_cursor;
};

using CrossingHandlePtr = zeb::RefCntPtr<CrossingHandle, zeb::MTModel>;
