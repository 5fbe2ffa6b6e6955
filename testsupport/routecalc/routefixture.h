// A route made by hand, behind the route cursor interface: positioning,
// guidance and the route overlay are tested on it without a route search.
// It behaves as a cursor over a calculated route does: the static empty
// element off the route, shapes looked up backwards from the position with
// repeated points left out, junction arms from the second element on, and
// clones that share the elements.
#pragma once

#include "foundation/geometry.h"
#include "roadnet/routerecords.h"
#include "routecalc/calc/routecursor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport {

// One element of the route, its shape in `element.shape`, and the other roads
// of the junction at its start in the road network's two lists, each arm with
// its shape (armShapesA[i] belongs to armsA[i]; a missing shape is empty).
struct RouteFixtureElement {
    RouteElement element;
    std::vector<JunctionArm> armsA;
    std::vector<JunctionArm> armsB;
    std::vector<std::vector<FloatPoint>> armShapesA;
    std::vector<std::vector<FloatPoint>> armShapesB;
};

// One road of a junction laid out by RouteFixture::junction: its turn in
// whole degrees as the junction analysis measures it (positive to the right),
// its length in metres, its attribute word, and whether the road network
// lists it in arms B instead of arms A.
struct JunctionRoad {
    std::int32_t turn = 0;
    double metres = 100.0;
    std::uint32_t attributes = 0;
    bool listB = false;
};

class RouteFixture final : public ICalculatedRoute {
public:
    // A cursor at the first element; empty when memory runs out.
    static RouteCursorPtr create(std::vector<RouteFixtureElement> elements);
    static RouteCursorPtr fromElements(RouteElementVector elements);
    // One element per polyline, links 1, 2, …: its start the polyline's first
    // point, its shape the polyline, its length the sum of geoDistance over
    // the polyline (truncated) and its time that length driven at speedKmh.
    static RouteCursorPtr fromPolylines(
        const std::vector<std::vector<FloatPoint>>& polylines, double speedKmh);
    // A junction at `at` for the junction analysis: element 1 (link 1) comes
    // in heading east, `target` is element 2 (link 2) leaving the junction,
    // and `arms` are the other roads there (links 101, 102, … in their order),
    // each a straight two-point shape. Turns are measured as the analysis
    // does, whose degree is slightly larger than a geometric one (a right
    // angle reads 89): each road is laid in the middle of its degree in that
    // measure. False, with the first turn it cannot lay out in `fault`, when
    // the measure never gives that turn from an eastbound road: -92 to -90
    // and 90 to 92 (no road turns -90 or 90), and -180 (a U-turn reads 180).
    static bool junction(const JunctionRoad& target, const std::vector<JunctionRoad>& arms,
        std::vector<RouteFixtureElement>& out, std::int32_t* fault = nullptr,
        FloatPoint at = FloatPoint { 8.0F, 48.0F });
    // The heading of a vector (east and north in degrees of longitude scaled
    // by the cosine, and of latitude) as the junction analysis measures it:
    // whole degrees counter-clockwise from east, 1 to 360.
    static std::int32_t measuredHeading(double dx, double dy);

    // A long route for benchmarks: `count` elements of about 100 m heading
    // east from (8.0, 48.0) with links 1, 2, …, each with its two-point
    // shape; every junction from the second element on has `arms` arms in
    // list A (links from 1000000 up, 100 m long, alternately north and
    // south of the route, each with its shape) and none in list B.
    static RouteCursorPtr longRoute(std::int32_t count, std::int32_t arms);

    bool next() override;
    const RouteElement* current() override;
    bool isValid() override;
    void getJunctionArms(std::vector<JunctionArm>& armsA, std::vector<JunctionArm>& armsB) override;
    bool getShape(const RouteShapeKey& key, std::vector<FloatPoint>& points) override;
    RouteCursorPtr clone() override;
    RouteCursorPtr cloneAtPosition() override;
    bool previous() override;

    // The position: -1 before the first element, the element count past the last.
    std::int32_t index() const { return m_index; }

    // The metres of a polyline as fromPolylines measures them.
    static double polylineMetres(const std::vector<FloatPoint>& polyline);

private:
    using Elements = std::vector<RouteFixtureElement>;
    RouteFixture(std::shared_ptr<const Elements> elements, std::int32_t index, bool armsLoaded);

    std::shared_ptr<const Elements> m_elements;
    std::int32_t m_index = 0;
    // The arms of the current position were handed out: only then does
    // getShape find their shapes, as after a real cursor loaded them.
    bool m_armsLoaded = false;
};

} // namespace testsupport
