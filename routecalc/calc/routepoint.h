// Route points: the start or destination of a route search turned into
// candidate positions on the links of the road network, made from a matched
// position, a street with a house number, the elements of an iterator,
// coordinates or an element id.
//
// Kinds (the last candidate made decides): 0 no candidate; 1 snapped onto
// the given link; 2 the nearest link around the point was searched; 3 from a
// position record matched to a link; 4 the given element is a single point,
// the nearest link around it was searched; 5 and 6 a street without and with
// a house number.
#pragma once

#include "mapdata/engine/engineobjects.h"
#include "positionrecords/positionrecords.h"
#include "roadnet/mapenginelink.h"
#include "routecalc/calc/routecursor.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class RoutePoint final : public IRoutePoint {
public:
    // Keeps its own clone of the map access holder (may be empty).
    explicit RoutePoint(const EngineIntfPtr& mapAccess);
    ~RoutePoint() override = default;

    std::int32_t getKind() override { return m_kind; }
    std::int32_t getLink() override;
    FloatPoint getPoint() override;
    const RoutePointCandidate* begin() override { return m_candidates.data(); }
    const RoutePointCandidate* end() override { return m_candidates.data() + m_candidates.size(); }
    std::size_t size() override { return m_candidates.size(); }

    // The candidate for the point on the link (-1: none): snapped onto the
    // link's shape when it has two or more points, else the nearest link
    // around the point (or the element's single point) is searched.
    RoutePointCandidate candidateFor(FloatPoint point, std::int32_t link);
    // The candidate on the nearest link around the point; {P, P, -1, 0} when
    // there is none.
    RoutePointCandidate candidateNear(FloatPoint point);
    // The id of the nearest road element around the point, searched in boxes
    // of growing size inside the open maps; -1 for none.
    std::int32_t findNearestLink(FloatPoint point);
    // The point snapped onto the shape: the nearest point of its segments,
    // never an end of the shape (an end gives the point one metre along its
    // segment, or the segment's middle when it is shorter than 2 m). A
    // shape of one point gives {P, P, link, 0}.
    static RoutePointCandidate snapToShape(
        FloatPoint point, std::span<const FloatPoint> shape, std::int32_t link);

    // Builds the candidates; each answers through the point itself.
    void addFromPositionRecord(const PositionRecord& record);
    void addFromElement(RetrievalEngine::IGeoMolecule& street, const HouseNumber& number);
    void addFromElements(RetrievalEngine::AreaElementIterator& elements);
    void addFromCoordinates(FloatPoint point, std::int32_t link);
    void addFromElementId(std::int32_t id);

    const std::vector<RoutePointCandidate>& candidates() const { return m_candidates; }

    RoutePoint(const RoutePoint&) = delete;
    RoutePoint& operator=(const RoutePoint&) = delete;

private:
    // The element's shape points; false when the element or its shape cannot
    // be read.
    bool readShape(std::int32_t id, std::vector<FloatPoint>& shape);

    std::vector<RoutePointCandidate> m_candidates;
    std::int32_t m_kind = 0;
    EngineIntfPtr m_mapAccess;
};

// The route points of the route calculation's operations; each takes its own
// clone of the map access holder. Empty only when memory runs out.
RoutePointPtr createRoutePointFromPositionRecord(
    const PositionRecord& record, const EngineIntfPtr& mapAccess);
RoutePointPtr createRoutePointFromElement(
    const RetrievalEngine::MoleculeHandle& street, const HouseNumber& number, const EngineIntfPtr& mapAccess);
// Takes the iterator over; it is dropped at the end.
RoutePointPtr createRoutePointFromElements(
    RetrievalEngine::AreaElementIteratorHandle elements, const EngineIntfPtr& mapAccess);
RoutePointPtr createRoutePointFromCoordinates(
    FloatPoint point, std::int32_t link, const EngineIntfPtr& mapAccess);
RoutePointPtr createRoutePointFromElementId(std::int32_t id, const EngineIntfPtr& mapAccess);
