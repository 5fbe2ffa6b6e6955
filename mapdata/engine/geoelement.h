// The geometry of one map element, decoded from its 16-byte index record and
// its coordinate block in a page of the map's element data. The type letter at
// record byte 11 picks the class:
//   "l" to "o"  GeoSegment   two end points, orientation = letter & 3
//   "p"         GeoPolyline  a point list
//   "t"         GeoPoint     one point
//   "y"         GeoArea      a point list, never hit by a pick
// Any other letter has no geometry.
//
// Coordinate blocks (little-endian): a point is x and y as 24-bit values. A
// point list or segment starts with a 16-bit head (bits 0-1: delta width w in
// bytes, bits 2-15: point count n), then the start point as two 24-bit values,
// then n - 1 pairs of w-byte deltas whose bit 0 is the sign (1 = negative)
// and whose other bits the magnitude. A segment always has one delta pair.
//
// Elements live in a program-wide pool of 100 slots so that scans never touch
// the heap. A handle keeps its slot; the last drop (on any thread) frees it
// without running a destructor. The record and data pointers point into the
// map's index and data pages, which the caller keeps loaded.
#pragma once

#include "mapdata/engine/enginehandles.h"
#include "mapdata/storage/coordinates.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class GeoElement;

namespace geo {

inline constexpr std::size_t kPoolSlots = 100;
inline constexpr std::size_t kRecordSize = 16;
inline constexpr std::size_t kPointBlockSize = 6;
inline constexpr std::size_t kListHeadSize = 8;

// How 24-bit coordinates are read: in mode 1, x is the value minus 2^24 and y
// the value unsigned; in every other mode both are sign-extended from bit 23.
inline constexpr std::uint32_t kWesternMode = 1;

zeb::RefCntRep<GeoElement, zeb::MTModel>* slotOf(GeoElement* element);

} // namespace geo

using GeoElementHandle = RetrievalEngine::SharedPoolHandle<GeoElement, geo::slotOf>;

// The element kind of a type letter: 0 point ("t"), 2 area ("y", "z"), 1 line
// (everything else).
int elementKind(std::uint8_t letter);

class GeoElement {
public:
    // Builds the element of `record` from the coordinate block at `data`, of
    // which `dataBytes` bytes are valid (the rest of the loaded page). The
    // coordinate mode is that of the element's own map. Takes the map lock.
    // Null for a letter without geometry, a block that does not fit in
    // `dataBytes`, or a full pool.
    [[nodiscard]] static GeoElementHandle create(const std::uint8_t* record, const std::uint8_t* data,
        std::size_t dataBytes, std::uint32_t coordinateMode);
    // Whether the coordinate block of an element of type `letter` at `data`
    // lies within `dataBytes`; false for a letter without geometry.
    static bool blockFits(std::uint8_t letter, const std::uint8_t* data, std::size_t dataBytes);
    // Whether elements of type `letter` have a coordinate block.
    static bool hasBlock(std::uint8_t letter);
    // The box the element `create` would build has, read from the block
    // without building it (no pool slot is taken); false where `create`
    // would give no element for want of geometry or a fitting block.
    static bool boxOfBlock(const std::uint8_t* record, const std::uint8_t* data, std::size_t dataBytes,
        std::uint32_t coordinateMode, IntBox& box);

    // Empties the pool: every slot free, the cursor before the first slot.
    // Handles still held must not be used or dropped afterwards.
    static void resetForTests();
    // Slots in use.
    static std::size_t slotsInUseForTests();
    // The slot an element lives in.
    static std::size_t slotIndexForTests(const GeoElement& element) { return element.m_slot; }

    virtual ~GeoElement() = default;
    GeoElement(const GeoElement&) = delete;
    GeoElement& operator=(const GeoElement&) = delete;

    virtual std::uint32_t recordWord() const;
    virtual std::uint16_t recordCode() const;
    virtual const IntBox* box() const;
    virtual const std::uint8_t* record() const;
    virtual bool hitTest(const IntBox& pick) const = 0;
    virtual std::uint32_t pointCount() const = 0;
    virtual IntPoint pointAt(std::uint32_t i) const = 0;
    // Copies the coordinate block to `buffer`, which holds at least its size;
    // returns the number of bytes.
    virtual std::size_t copyData(std::uint8_t* buffer) const = 0;
    virtual void points(std::vector<IntPoint>& out) const = 0;

protected:
    GeoElement(const std::uint8_t* record, const std::uint8_t* data, std::uint32_t mode)
        : m_record(record)
        , m_data(data)
        , m_mode(mode)
    {
    }

    const std::uint8_t* m_record;
    IntBox m_box {};
    const std::uint8_t* m_data;
    std::uint32_t m_mode;

private:
    friend struct GeoPool;
    std::size_t m_slot = 0;
};

class GeoPoint final : public GeoElement {
public:
    GeoPoint(const std::uint8_t* record, const std::uint8_t* data, std::uint32_t mode);
    bool hitTest(const IntBox& pick) const override;
    std::uint32_t pointCount() const override { return 1; }
    IntPoint pointAt(std::uint32_t i) const override;
    std::size_t copyData(std::uint8_t* buffer) const override;
    void points(std::vector<IntPoint>& out) const override;
};

class GeoSegment final : public GeoElement {
public:
    GeoSegment(const std::uint8_t* record, const std::uint8_t* data, std::uint32_t mode);
    bool hitTest(const IntBox& pick) const override;
    std::uint32_t pointCount() const override { return 2; }
    // 0: the first end point by orientation; anything else: the second.
    IntPoint pointAt(std::uint32_t i) const override;
    std::size_t copyData(std::uint8_t* buffer) const override;
    void points(std::vector<IntPoint>& out) const override;
};

// The common base of the point-list classes.
class GeoPointList : public GeoElement {
public:
    std::uint32_t pointCount() const override { return m_count; }
    // The start point plus deltas 1 to i; i beyond the last point gives the last.
    IntPoint pointAt(std::uint32_t i) const override;
    std::size_t copyData(std::uint8_t* buffer) const override;
    void points(std::vector<IntPoint>& out) const override;

protected:
    GeoPointList(const std::uint8_t* record, const std::uint8_t* data, std::uint32_t mode);

    std::uint32_t m_count;
    std::uint32_t m_width;
};

class GeoPolyline final : public GeoPointList {
public:
    GeoPolyline(const std::uint8_t* record, const std::uint8_t* data, std::uint32_t mode)
        : GeoPointList(record, data, mode)
    {
    }
    bool hitTest(const IntBox& pick) const override;
};

class GeoArea final : public GeoPointList {
public:
    GeoArea(const std::uint8_t* record, const std::uint8_t* data, std::uint32_t mode)
        : GeoPointList(record, data, mode)
    {
    }
    bool hitTest(const IntBox&) const override { return false; }
};

namespace geo {

// The sign (-1, 0, +1) of the turn from p over q to r, computed without overflow.
int orient(const IntPoint& p, const IntPoint& q, const IntPoint& r);
// True when (a, b) and (c, d) cross; collinear segments count as crossing, a
// segment touching the other with one end point only does not.
bool segmentsCross(const IntPoint& a, const IntPoint& b, const IntPoint& c, const IntPoint& d);
// The box test of the hit tests, per axis: a greater lower edge of `b` must
// lie below the upper edge of `a`, a smaller one must have its upper edge
// above the lower edge of `a`; equal lower edges pass.
bool boxesOverlap(const IntBox& a, const IntBox& b);
// The segment (a, b) hits the pick box when its own box passes the box test
// and it crosses one of the box's edges. A segment wholly inside the box
// touches no edge and is not hit.
bool segmentHits(const IntPoint& a, const IntPoint& b, const IntBox& pick);

} // namespace geo
