#include "testsupport/routecalc/routefixture.h"

#include <algorithm>
#include <new>
#include <utility>

namespace testsupport {

namespace {

bool samePoint(const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; }

void appendWithoutRepeats(std::vector<FloatPoint>& out, const std::vector<FloatPoint>& shape)
{
    FloatPoint previous { -1.0F, -1.0F };
    for (const FloatPoint& p : shape) {
        if (!samePoint(p, previous))
            out.push_back(p);
        previous = p;
    }
}

const RouteElement& emptyElement()
{
    static const RouteElement empty = [] {
        RouteElement e;
        e.link = 0;
        e.crossing = LinkRef { 0, 0, 0, 0 };
        return e;
    }();
    return empty;
}

RouteCursorPtr adoptCursor(RouteFixture* cursor)
{
    return zeb::adopt<RouteCursorPtr>(static_cast<ICalculatedRoute*>(cursor));
}

} // namespace

RouteFixture::RouteFixture(std::shared_ptr<const Elements> elements, std::int32_t index, bool armsLoaded)
    : m_elements(std::move(elements))
    , m_index(index)
    , m_armsLoaded(armsLoaded)
{
}

RouteCursorPtr RouteFixture::create(std::vector<RouteFixtureElement> elements)
{
    auto shared = std::make_shared<const Elements>(std::move(elements));
    return adoptCursor(new (std::nothrow) RouteFixture(std::move(shared), 0, false));
}

RouteCursorPtr RouteFixture::fromElements(RouteElementVector elements)
{
    std::vector<RouteFixtureElement> records;
    records.reserve(elements.size());
    for (RouteElement& e : elements)
        records.push_back(RouteFixtureElement { std::move(e), {}, {}, {}, {} });
    return create(std::move(records));
}

double RouteFixture::polylineMetres(const std::vector<FloatPoint>& polyline)
{
    double metres = 0.0;
    for (std::size_t i = 1; i < polyline.size(); ++i)
        metres += geoDistance(polyline[i - 1], polyline[i].x, polyline[i].y);
    return metres;
}

RouteCursorPtr RouteFixture::fromPolylines(
    const std::vector<std::vector<FloatPoint>>& polylines, double speedKmh)
{
    RouteElementVector elements;
    std::int32_t link = 0;
    for (const std::vector<FloatPoint>& polyline : polylines) {
        const FloatPoint start = polyline.empty() ? FloatPoint { 0.0F, 0.0F } : polyline.front();
        RouteElement e(++link, polylineMetres(polyline), 0, start, speedKmh);
        e.shape = polyline;
        elements.push_back(std::move(e));
    }
    return fromElements(std::move(elements));
}

bool RouteFixture::isValid()
{
    return m_elements && m_index >= 0 && std::size_t(m_index) < m_elements->size();
}

const RouteElement* RouteFixture::current()
{
    return isValid() ? &(*m_elements)[std::size_t(m_index)].element : &emptyElement();
}

bool RouteFixture::next()
{
    if (m_elements && std::size_t(m_index + 1) <= m_elements->size())
        ++m_index;
    m_armsLoaded = false;
    return isValid();
}

bool RouteFixture::previous()
{
    if (m_index >= 0)
        --m_index;
    m_armsLoaded = false;
    return isValid();
}

void RouteFixture::getJunctionArms(std::vector<JunctionArm>& armsA, std::vector<JunctionArm>& armsB)
{
    armsA.clear();
    armsB.clear();
    if (!isValid() || m_index == 0 || (*m_elements)[std::size_t(m_index) - 1].element.link == 0)
        return;
    const RouteFixtureElement& here = (*m_elements)[std::size_t(m_index)];
    armsA = here.armsA;
    armsB = here.armsB;
    m_armsLoaded = true;
}

bool RouteFixture::getShape(const RouteShapeKey& key, std::vector<FloatPoint>& points)
{
    points.clear();
    const FloatPoint start { key.x, key.y };
    if (!m_elements || m_elements->empty() || m_index < 0)
        return false;
    const Elements& elements = *m_elements;
    const std::size_t last = std::min(std::size_t(m_index), elements.size() - 1);
    for (std::size_t i = last + 1; i-- > 0;) {
        const RouteElement& e = elements[i].element;
        if (e.link == key.link && samePoint({ e.x, e.y }, start)) {
            appendWithoutRepeats(points, e.shape);
            return true;
        }
    }
    if (!m_armsLoaded || !isValid())
        return false;
    const RouteFixtureElement& here = elements[std::size_t(m_index)];
    const auto search
        = [&](const std::vector<JunctionArm>& arms, const std::vector<std::vector<FloatPoint>>& shapes) {
              for (std::size_t i = 0; i < arms.size() && i < shapes.size(); ++i) {
                  if (arms[i].link == key.link && samePoint({ arms[i].x, arms[i].y }, start)) {
                      appendWithoutRepeats(points, shapes[i]);
                      return true;
                  }
              }
              return false;
          };
    return search(here.armsA, here.armShapesA) || search(here.armsB, here.armShapesB);
}

RouteCursorPtr RouteFixture::clone()
{
    return adoptCursor(new (std::nothrow) RouteFixture(m_elements, 0, false));
}

RouteCursorPtr RouteFixture::cloneAtPosition()
{
    return adoptCursor(new (std::nothrow) RouteFixture(m_elements, m_index, m_armsLoaded));
}

} // namespace testsupport
