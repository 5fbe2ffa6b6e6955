/*
 * Serves hand-built routes through the calculated-route cursor interface. The factories end in
 * create(), which puts the records into a shared constant vector; a cursor adds only its own index
 * and a flag telling whether the junction arms were fetched at that index. Callers step with
 * next() and previous(), and both clear the flag. getShape() finds the shapes of arms only while
 * it is set, so getJunctionArms() has to come first at each position. junction() makes the records
 * of a two-element route whose roads leave at chosen measured turns.
 */
#include "testsupport/routecalc/routefixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

namespace testsupport {

namespace {

bool samePoint(const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; }

// Only neighbouring repeats are dropped: A A B A becomes A B A, so a shape may still return to an
// earlier point.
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
    // Static, so the pointer that current() hands out beside the route outlives the cursor.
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
    // Arms and their shapes stay empty, so getJunctionArms() yields two empty lists all along such
    // a route.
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
    // Links count from 1, because link 0 marks the empty element. An empty polyline still gets an
    // element, of length 0 at (0, 0), which keeps link n on the nth polyline.
    for (const std::vector<FloatPoint>& polyline : polylines) {
        const FloatPoint start = polyline.empty() ? FloatPoint { 0.0F, 0.0F } : polyline.front();
        RouteElement e(++link, polylineMetres(polyline), 0, start, speedKmh);
        e.shape = polyline;
        elements.push_back(std::move(e));
    }
    return fromElements(std::move(elements));
}

namespace {

// The junction analysis's angle constants: 3.142857 in place of pi.
constexpr double kDegToRad = 3.142857 / 180.0;
// Slightly smaller than the true factor: due north comes out as 89.96 degrees and is cut to 89.
constexpr double kRadToDeg = 180.0 / 3.142857;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegree = 111320.0;

// For each measured heading 1 to 360, the geometric direction (radians
// counter-clockwise from east) in the middle of the widest run of directions
// that measure as it (near north and south one heading is measured on both
// sides of the axis); NaN for a heading never measured.
const std::array<double, 361>& headingMiddles()
{
    static const std::array<double, 361> middles = [] {
        std::array<double, 361> mid {};
        std::array<double, 361> width {};
        mid.fill(NAN);
        // From south round to south: east and west lie inside the range.
        constexpr int kSteps = 720000;
        // The half step keeps the samples off the axes themselves, where the sine or cosine would
        // change sign.
        auto directionOf = [](int i) { return -kPi / 2 + 2 * kPi * (i + 0.5) / kSteps; };
        std::int32_t runHeading = -1;
        int runStart = 0;
        for (int i = 0; i <= kSteps; ++i) {
            // The extra step past the end yields -1, which differs from the last heading and so
            // closes the last run.
            const std::int32_t h = i < kSteps
                ? RouteFixture::measuredHeading(std::cos(directionOf(i)), std::sin(directionOf(i)))
                : -1;
            if (h == runHeading)
                continue;
            if (runHeading >= 1 && runHeading <= 360) {
                const double w = directionOf(i - 1) - directionOf(runStart);
                // A heading met in two runs keeps the wider one; averaging both would give a
                // direction between them that may measure differently.
                if (std::isnan(mid[std::size_t(runHeading)]) || w > width[std::size_t(runHeading)]) {
                    width[std::size_t(runHeading)] = w;
                    mid[std::size_t(runHeading)] = (directionOf(i - 1) + directionOf(runStart)) / 2;
                }
            }
            runHeading = h;
            runStart = i;
        }
        return mid;
    }();
    return middles;
}

} // namespace

// The arcsine gives the angle above or below the east-west axis but not the side, which the
// arccosine settles. North-east gives s = 44 and c = 44, so the result is 44; north-west gives s =
// 44 and c = 134, so it is 180 - 44 = 136. The vector must not have zero length, as both quotients
// divide by it.
std::int32_t RouteFixture::measuredHeading(double dx, double dy)
{
    const double len = std::sqrt(dx * dx + dy * dy);
    const std::int32_t s = std::int32_t(std::asin(dy / len) * kRadToDeg);
    const std::int32_t s1 = s < 1 ? s + 360 : s;
    const std::int32_t c = std::int32_t(std::acos(dx / len) * kRadToDeg);
    // c is the same above and below the axis, hence the comparison with both c and 360 - c. The
    // tests against 356 catch the wrap at east, where s1 is 360 and c is 0.
    if (std::abs(s1 - c) < 4 || std::abs(s1 - c) > 356 || std::abs(s1 - (360 - c)) < 4
        || std::abs(s1 - (360 - c)) > 356)
        return s1;
    return 180 - s;
}

// The records are built aside and replace `out` only once each road has a direction, so on false
// `out` is untouched and `fault`, if given, holds the turn that could not be placed.
bool RouteFixture::junction(const JunctionRoad& target, const std::vector<JunctionRoad>& arms,
    std::vector<RouteFixtureElement>& out, std::int32_t* fault, FloatPoint at)
{
    // The incoming road heads east, which measures 360: a road that turns
    // by T leaves with the heading 360 - T.
    auto endOf = [&](const JunctionRoad& road, FloatPoint& end) {
        // The measure gives -179 to 180: a U-turn reads 180.
        if (road.turn <= -180 || road.turn > 180)
            return false;
        // Turn 45 gives 315 and turn -45 gives 405, brought back to 45. With the range check
        // above, the index stays within 1 to 360.
        std::int32_t heading = 360 - road.turn;
        if (heading > 360)
            heading -= 360;
        const double phi = headingMiddles()[std::size_t(heading)];
        // Some turns have no direction: s never passes 89 either way, so headings 90 and 270 are
        // not measured, and turns of -90 and 90 are refused.
        if (std::isnan(phi))
            return false;
        const double d = road.metres / kMetresPerDegree;
        const double y = double(at.y) + d * std::sin(phi);
        // A degree of longitude shrinks with the cosine of the latitude, so the eastward part is
        // stretched to match: about twofold at 60 degrees north.
        end = FloatPoint { float(double(at.x) + d * std::cos(phi) / std::cos(y * kDegToRad)), float(y) };
        return true;
    };
    std::vector<RouteFixtureElement> made(2);
    FloatPoint end {};
    if (!endOf(target, end)) {
        if (fault)
            *fault = target.turn;
        return false;
    }
    const FloatPoint from { at.x - float(100.0 / kMetresPerDegree / std::cos(double(at.y) * kDegToRad)),
        at.y };
    made[0].element = RouteElement(1, 100.0, 0, from, 50.0);
    made[0].element.shape = { from, at };
    made[1].element = RouteElement(2, target.metres, 0, at, 50.0);
    made[1].element.attributes = target.attributes;
    made[1].element.shape = { at, end };
    // Arms start at the same point as element 2, and getShape() tells them apart by link alone, so
    // their numbers must stay clear of 1 and 2.
    std::int32_t link = 101;
    for (const JunctionRoad& road : arms) {
        if (!endOf(road, end)) {
            if (fault)
                *fault = road.turn;
            return false;
        }
        JunctionArm arm;
        arm.x = at.x;
        arm.y = at.y;
        arm.link = link++;
        arm.length = std::int32_t(road.metres);
        // Seconds at 50 km/h, cut to whole ones: 100 m takes 7.2 and is stored as 7.
        arm.time = std::int32_t(road.metres / 50.0 * 3.6);
        arm.attributes = road.attributes;
        (road.listB ? made[1].armsB : made[1].armsA).push_back(arm);
        (road.listB ? made[1].armShapesB : made[1].armShapesA).push_back({ at, end });
    }
    out = std::move(made);
    return true;
}

RouteCursorPtr RouteFixture::longRoute(std::int32_t count, std::int32_t arms)
{
    constexpr float kStep = 0.00135F; // about 100 m of longitude at 48 degrees north
    std::vector<RouteFixtureElement> records;
    records.reserve(std::size_t(count > 0 ? count : 0));
    // Route links run from 1 to `count`, so arms stay distinct from them for counts below a
    // million.
    std::int32_t armLink = 1000000;
    for (std::int32_t i = 0; i < count; ++i) {
        const FloatPoint start { 8.0F + kStep * float(i), 48.0F };
        const FloatPoint end { start.x + kStep, start.y };
        RouteFixtureElement record;
        record.element = RouteElement(i + 1, 100.0, 0, start, 50.0);
        record.element.shape = { start, end };
        for (std::int32_t a = 0; i > 0 && a < arms; ++a) {
            const float side = a % 2 == 0 ? 1.0F : -1.0F;
            // Arms alternate north and south, and each pair ends a tenth of a step further east:
            // arms 0 and 1 at the start's longitude, arms 2 and 3 at 0.1 step.
            const FloatPoint armEnd { start.x + kStep * 0.1F * float(a / 2), start.y + side * 0.0009F };
            JunctionArm arm;
            arm.x = start.x;
            arm.y = start.y;
            arm.link = armLink++;
            arm.length = 100;
            arm.time = 7;
            record.armsA.push_back(arm);
            record.armShapesA.push_back({ start, armEnd });
        }
        records.push_back(std::move(record));
    }
    return create(std::move(records));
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
    // The index may reach the size, one past the last element, and stops there, so previous() then
    // returns to the last element. At the front it likewise stops at -1.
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
    // The first element has no junction before it, and a predecessor with link 0 counts as none.
    // The lists are then returned empty and the flag is left as it was.
    if (!isValid() || m_index == 0 || (*m_elements)[std::size_t(m_index) - 1].element.link == 0)
        return;
    const RouteFixtureElement& here = (*m_elements)[std::size_t(m_index)];
    armsA = here.armsA;
    armsB = here.armsB;
    m_armsLoaded = true;
}

// Looks only at elements up to the current one, so roads ahead are not found. Start points are
// compared exactly: the key must carry the very coordinates of the element or arm.
bool RouteFixture::getShape(const RouteShapeKey& key, std::vector<FloatPoint>& points)
{
    points.clear();
    const FloatPoint start { key.x, key.y };
    if (!m_elements || m_elements->empty() || m_index < 0)
        return false;
    const Elements& elements = *m_elements;
    // Past the end the index is held to the last element, so the shapes of the route can still be
    // fetched there.
    const std::size_t last = std::min(std::size_t(m_index), elements.size() - 1);
    // Runs backwards, so of several elements with the same link and start the latest wins. The
    // decrement sits in the test, which lets the unsigned counter reach 0 without wrapping inside
    // the body.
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
              // An arm and its shape share an index, so the two lists must be filled in step; an
              // arm without a shape is not found.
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
    // Shares the records but starts again at the first element, with the arms to be fetched anew.
    return adoptCursor(new (std::nothrow) RouteFixture(m_elements, 0, false));
}

RouteCursorPtr RouteFixture::cloneAtPosition()
{
    // Takes the flag along with the index, so the copy can get arm shapes at once; later steps of
    // either cursor do not move the other.
    return adoptCursor(new (std::nothrow) RouteFixture(m_elements, m_index, m_armsLoaded));
}

} // namespace testsupport
