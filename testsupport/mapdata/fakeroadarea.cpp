/*
 * Answers element and street queries by walking plain vectors from front to back. A box query
 * collects pointers to the matching roads and gives them to an iterator, which wraps the road it
 * stands on in a new element object on each request. Elements, iterators and molecules refer to
 * the entries of m_roads and m_streets and copy none of them. Both vectors must therefore be
 * filled before the first query and neither grow, shrink nor go away while a handle from them is
 * in use.
 */
#include "testsupport/mapdata/fakeroadarea.h"

#include <new>
#include <utility>

namespace testsupport {

namespace {

// A view of one road: a field changed in the FakeRoad after the query shows through in elements
// already handed out.
class RoadElement final : public RetrievalEngine::IMapElement {
public:
    explicit RoadElement(const FakeRoad& road)
        : m_road(road)
    {
    }

    std::uint32_t id() override { return m_road.id; }
    std::uint8_t priority() override { return 0; }
    std::int32_t kind() override { return m_road.kind; }
    const std::u16string& name() override { return m_road.name; }
    FloatBox boundingBox() override
    {
        if (m_road.points.empty())
            return { 0.0F, 0.0F, 0.0F, 0.0F };
        // Starts from the first point, not from a zero box, which would pull the origin in. Points
        // (5,5) and (8,6) give x 5 to 8 and y 5 to 6.
        FloatBox box { m_road.points[0].x, m_road.points[0].y, m_road.points[0].x, m_road.points[0].y };
        for (const FloatPoint& p : m_road.points)
            box.unite({ p.x, p.y, p.x, p.y });
        return box;
    }
    std::uint32_t pointCount() override { return std::uint32_t(m_road.points.size()); }
    FloatPoint point(std::uint32_t index) override
    {
        // An index past the end answers a default point instead of reading outside the vector:
        // with three points, 2 is the last one and 3 gives the default.
        return index < m_road.points.size() ? m_road.points[index] : FloatPoint {};
    }
    // The cast keeps the low 16 bits, so a road's type should stay below 65536 to come back
    // unchanged.
    std::uint16_t groupNumber() override { return std::uint16_t(m_road.type); }
    std::uint32_t areaCookie(std::uint32_t) override { return 0xFFFFFFFF; }
    const std::u16string& postalCode() override { return m_empty; }
    bool nameAlternatives(std::vector<std::u16string>& out) override
    {
        // Assigned even when there are no names, so out is emptied along with the false result.
        // The prefix, signpost and shape point queries work the same way.
        out = m_road.names;
        return !out.empty();
    }
    bool namePrefixes(std::vector<std::u16string>& out) override
    {
        out = m_road.routeNumbers;
        return !out.empty();
    }
    std::uint32_t attributeWord() override { return m_road.attributes; }
    bool signposts(std::vector<SignpostEntry>& out) override
    {
        out = m_road.signposts;
        return !out.empty();
    }
    bool entryPoints(RetrievalEngine::EntryPointList&) override { return false; }
    bool shapePoints(std::vector<FloatPoint>& out) override
    {
        out = m_road.points;
        return !out.empty();
    }
    double length() override { return 0.0; }
    bool junctionCheck1(std::uint32_t) override { return false; }
    bool junctionCheck2(std::uint32_t) override { return false; }
    bool junctionCheck3(std::uint32_t) override { return false; }
    bool houseNumbers(HouseNumberInfo&) override { return false; }
    RetrievalEngine::DriverAssistHandle& adasData(RetrievalEngine::DriverAssistHandle& out) override
    {
        out = {};
        return out;
    }
    std::uint16_t countryCode() override { return m_road.country; }
    std::uint16_t federalStateCode() override { return 0; }

private:
    const FakeRoad& m_road;
    // postalCode returns a reference, so the empty string has to live as long as the element.
    std::u16string m_empty;
};

// Stands on the first road from the start, so a loop reads current before it calls next. With two
// roads, next answers true once and then false.
class RoadIterator final : public RetrievalEngine::AreaElementIterator {
public:
    explicit RoadIterator(std::vector<const FakeRoad*> roads)
        : m_roads(std::move(roads))
    {
    }
    bool next() override
    {
        // The index stops at the size, so calling next again at the end keeps answering false.
        if (m_index < m_roads.size())
            ++m_index;
        return isValid();
    }
    RetrievalEngine::MapElementHandle& current(RetrievalEngine::MapElementHandle& out) override
    {
        // Cleared first, so past the end the caller gets an empty handle and not the previous
        // element.
        out = {};
        if (isValid())
            out = zeb::adopt<RetrievalEngine::MapElementHandle>(
                new (std::nothrow) RoadElement(*m_roads[m_index]));
        return out;
    }
    bool isValid() override { return m_index < m_roads.size(); }

private:
    std::vector<const FakeRoad*> m_roads;
    std::size_t m_index = 0;
};

// A street of several elements, as moleculeByKey answers it.
class StreetMolecule final : public RetrievalEngine::IGeoMolecule {
public:
    explicit StreetMolecule(const FakeStreet& street)
        : m_street(street)
    {
    }
    // moleculeByKey builds a molecule only after finding the key among the ids, so the 0 for an
    // empty list is just a guard.
    std::uint32_t getId() override { return m_street.elementIds.empty() ? 0 : m_street.elementIds[0]; }
    std::u16string getName() override { return m_street.name; }
    std::u16string getMainName() override { return m_street.name; }
    std::u16string getMarkedName() override { return m_street.name; }
    std::uint16_t getNameKind() override { return 0; }
    const char16_t* getShortText() override { return u""; }
    std::u16string getClassText() override { return {}; }
    std::uint16_t getClassCode() override { return 0; }
    std::uint32_t getArea(std::uint32_t) override { return 0xFFFFFFFF; }
    const std::vector<std::uint32_t>& getElements() override { return m_street.elementIds; }
    std::vector<std::uint32_t>& getCrossingStreets(std::vector<std::uint32_t>& out) override
    {
        out.clear();
        return out;
    }
    bool hasHouseNumbers() override { return false; }
    bool hasHouseNumber(const HouseNumber&) override { return false; }
    bool getHouseNumberRange(RetrievalEngine::HouseNumberRange&) override { return false; }
    bool getHouseNumbers(std::vector<std::u16string>& out) override
    {
        out.clear();
        return false;
    }
    RetrievalEngine::MoleculePoint& locateHouseNumber(
        RetrievalEngine::MoleculePoint& out, const HouseNumber&) override
    {
        out = {};
        return out;
    }
    RetrievalEngine::MoleculePoint& getCrossingPoint(
        RetrievalEngine::MoleculePoint& out, std::uint32_t) override
    {
        out = {};
        return out;
    }

private:
    const FakeStreet& m_street;
};

// Two tests, the second coarser. Road (0,5) to (10,5) has no point in the box 4 to 6, yet its own
// box overlaps it, so it counts. A diagonal from (0,0) to (10,10) also counts for x 8 to 9, y 1 to
// 2, though the line passes by. Edges that merely touch count too.
bool meets(const FakeRoad& road, const FloatBox& box)
{
    for (const FloatPoint& p : road.points) {
        if (p.x >= box.lowerX && p.x <= box.upperX && p.y >= box.lowerY && p.y <= box.upperY)
            return true;
    }
    // Must come before points[0] is read; a road without points meets no box.
    if (road.points.empty())
        return false;
    // A segment may cross the box with both ends outside: test the points' box.
    FloatBox own { road.points[0].x, road.points[0].y, road.points[0].x, road.points[0].y };
    for (const FloatPoint& p : road.points)
        own.unite({ p.x, p.y, p.x, p.y });
    return own.lowerX <= box.upperX && own.upperX >= box.lowerX && own.lowerY <= box.upperY
        && own.upperY >= box.lowerY;
}

} // namespace

FakeRoadArea::AreaElementIteratorHandle& FakeRoadArea::elementsInBox(
    AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to)
{
    // Counts every call, also those that find nothing.
    ++m_queries;
    out = {};
    std::vector<const FakeRoad*> found;
    for (const FakeRoad& road : m_roads) {
        // The range applies only when from is below to: 1000 to 1002 admits types 1000 and 1001,
        // while 0 to 0 admits all.
        if (from < to && (road.type < from || road.type >= to))
            continue;
        if (meets(road, box))
            found.push_back(&road);
    }
    // With no match the handle stays empty, as in the base class, so callers test the handle
    // before the iterator.
    if (!found.empty())
        out = zeb::adopt<AreaElementIteratorHandle>(new (std::nothrow) RoadIterator(std::move(found)));
    return out;
}

FakeRoadArea::MapElementHandle& FakeRoadArea::elementById(MapElementHandle& out, std::uint32_t id)
{
    out = {};
    for (const FakeRoad& road : m_roads) {
        // The first road with the id wins; a later one with the same id can't be reached here.
        if (road.id == id) {
            out = zeb::adopt<MapElementHandle>(new (std::nothrow) RoadElement(road));
            break;
        }
    }
    return out;
}

FakeRoadArea::MoleculeHandle& FakeRoadArea::moleculeByKey(
    MoleculeHandle& out, std::uint32_t key, const std::u16string& name, std::uint32_t)
{
    out = {};
    for (const FakeStreet& street : m_streets) {
        // The name must match exactly, and the key then picks between streets that share it. The
        // language is not used.
        if (street.name != name)
            continue;
        for (const std::uint32_t id : street.elementIds) {
            if (id == key) {
                out = zeb::adopt<MoleculeHandle>(new (std::nothrow) StreetMolecule(street));
                return out;
            }
        }
    }
    return out;
}

} // namespace testsupport
