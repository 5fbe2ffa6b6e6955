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
