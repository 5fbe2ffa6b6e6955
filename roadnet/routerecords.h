// The small records that the road network and the route search exchange: the
// reference to a crossing record, the elements of a calculated route, the
// junction request with its arms, the search's path behind an iterator, the
// shared traffic byte and the search's program-wide page lock.
#pragma once

#include "foundation/critsec.h"
#include "foundation/geometry.h"
#include "foundation/refcntptr.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// A reference to a crossing record: {page, offset} in the level file, a spare
// word and the level. Page 65535 means no crossing; the default value is the
// empty reference (all three words set). A link entry stores only {page,
// offset}, and `assign` copies only those.
struct LinkRef {
    std::uint16_t page = 0xFFFF;
    std::uint16_t offset = 0xFFFF;
    std::int32_t spare = -1;
    std::uint16_t level = 0xFFFF;

    void assign(const LinkRef& other)
    {
        page = other.page;
        offset = other.offset;
    }
    bool isEmpty() const { return page == 0xFFFF; }

    friend bool operator==(const LinkRef&, const LinkRef&) = default;
};

// An empty reference with level 0, as new route elements and junction
// requests carry it.
inline LinkRef emptyLinkRefLevel0()
{
    LinkRef ref;
    ref.level = 0;
    return ref;
}

// One element of a calculated route, from junction to junction.
struct RouteElement {
    float x = 0.0F;
    float y = 0.0F;
    std::int32_t link = -1;
    std::int32_t length = 0;
    std::int32_t time = 0; // seconds
    std::uint32_t attributes = 0;
    std::vector<FloatPoint> shape;
    std::uint16_t attributeCode = 0;
    LinkRef crossing = emptyLinkRefLevel0();

    RouteElement() = default;
    // An element of `length` metres driven at `speed` km/h from `start`:
    // time = trunc(length / speed × 3.6), no attributes, no shape, no crossing.
    RouteElement(std::int32_t linkId, double lengthMetres, std::uint16_t code, FloatPoint start, double speed)
        : x(start.x)
        , y(start.y)
        , link(linkId)
        , length(std::int32_t(lengthMetres))
        , time(std::int32_t(lengthMetres / speed * 3.6))
        , attributeCode(code)
    {
    }
};

using RouteElementVector = std::vector<RouteElement>;

// Another road at a junction.
struct JunctionArm {
    float x = 0.0F;
    float y = 0.0F;
    std::int32_t link = 0;
    std::int32_t length = 0;
    std::int32_t time = 0;
    std::uint32_t attributes = 0;
};

// The junction at the start of a route element, and the road network's
// answer: the other links of the junction split into two lists.
struct JunctionInfo {
    float x = 0.0F;
    float y = 0.0F;
    LinkRef crossing = emptyLinkRefLevel0();
    std::int32_t previousLink = 0;
    std::int32_t link = 0;
    LinkRef outCrossing = emptyLinkRefLevel0();
    std::vector<JunctionArm> armsA;
    std::vector<JunctionArm> armsB;
};

// The route search's path behind a search iterator: the entry links of the
// crossing being expanded and of the crossings passed before it, most recent
// first, and the store of restricted chains that the road network fills.
class PathContext {
public:
    // {target page, target offset} of a chain.
    using ChainKey = std::pair<std::uint16_t, std::uint16_t>;
    // Equal keys keep their insertion order.
    using ChainStore = std::multimap<ChainKey, std::vector<std::uint16_t>>;

    // Moves to the next older entry link.
    virtual void stepBack() = 0;
    virtual bool isValid() = 0;
    // Moves back to the most recent entry link.
    virtual void moveToKey() = 0;
    virtual std::uint16_t linkIndex() = 0;
    virtual ChainStore& visitedSet() = 0;
    virtual ~PathContext() = default;
};

// The traffic byte shared between the route calculation and the road network:
// bits 0-6 doubled are the speed value (0 closes the link), bit 7 marks a
// speed cap in km/h (clear: a percentage of the normal speed).
struct TrafficItem {
    std::uint8_t value = 0;

    std::uint32_t speedValue() const { return std::uint32_t(value & 0x7F) * 2; }
    bool blocks() const { return (value & 0x7F) == 0; }
    bool isCap() const { return (value & 0x80) != 0; }
};

using TrafficItemPtr = zeb::RefCntPtr<TrafficItem, zeb::MTModel>;

// The route search's program-wide word and page lock, under which its node
// tables take pages from the program heap.
class RouteSearchBlockPool {
public:
    static RouteSearchBlockPool& instance();
    // Sets the word back to 0.
    static void resetForTests();

    std::uint32_t word() const { return m_word; }
    void setWord(std::uint32_t word) { m_word = word; }
    CritSec& lock() { return m_lock; }

private:
    RouteSearchBlockPool() = default;

    std::uint32_t m_word = 0;
    CritSec m_lock;
};
