/*
 * Turns the elements of a found route into a cursor that walks them and hands out shapes,
 * attribute words and the other roads at each junction. create copies the engine's list into a
 * shared store, and each move goes through arrive, which records the junction and has fillElement
 * and loadShape supply the element's shape and word. Arms are read only when getJunctionArms asks
 * for them, and the next valid arrival drops their shapes. getShape serves points from the route
 * elements up to the cursor, or else from the loaded arms.
 */
#include "routecalc/calc/calculatedroute.h"

#include "mapdata/storage/coordinates.h"
#include "routecalc/search/routesearchengine.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// A start point lies on its shape's first point within this many metres.
constexpr double kSameEndMetres = 5.0;
// The bits of an arm's own attribute word that stay when the map element's
// word replaces it: 0, 1, 2, 4, 6, 7 and 8.
constexpr std::uint32_t kArmOwnBits = 0x1D7U;

FloatPoint startOf(const RouteElement& e) { return { e.x, e.y }; }

// The result is the index of a segment's end point, held within 1 to size - 1 so that the point
// before it exists. The shape needs at least two points, which both callers check first.
std::size_t segmentIndex(const FloatPoint& p, const std::vector<FloatPoint>& shape)
{
    const std::size_t i = nearestSegmentIndex(p, shape);
    return std::min<std::size_t>(i == 0 ? 1 : i, shape.size() - 1);
}

// Drops the points before the nearest segment and starts the shape at p.
void cutAtStart(std::vector<FloatPoint>& shape, const FloatPoint& p)
{
    if (shape.size() < 2)
        return;
    const std::size_t i = segmentIndex(p, shape);
    // With five points and i = 3, points 0 and 1 go and point 2 becomes p, leaving p, 3, 4.
    shape.erase(shape.begin(), shape.begin() + std::ptrdiff_t(i - 1));
    shape.front() = p;
}

// Ends the shape at p on its nearest segment.
void cutAtEnd(std::vector<FloatPoint>& shape, const FloatPoint& p)
{
    if (shape.size() < 2)
        return;
    const std::size_t i = segmentIndex(p, shape);
    // With i = 3, point 3 becomes p and the later ones go, leaving 0, 1, 2, p.
    shape[i] = p;
    shape.resize(i + 1);
}

// Appends the points, leaving out each one equal to the one before it.
void appendWithoutRepeats(std::vector<FloatPoint>& out, const std::vector<FloatPoint>& shape)
{
    FloatPoint previous { -1.0F, -1.0F };
    for (const FloatPoint& p : shape) {
        if (!pointsEqual(p, previous))
            out.push_back(p);
        previous = p;
    }
}

// Returned by current when the cursor is off the route, so that callers get an element with link 0
// and not a null pointer.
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

} // namespace

RouteElementStore::RouteElementStore(RouteElementVector elements, FloatPoint destination)
    : m_elements(std::move(elements))
    , m_destination(destination)
    , m_filled(m_elements.size())
{
}

void RouteElementStore::fill(std::size_t index, std::vector<FloatPoint>&& shape, std::uint32_t attributes)
{
    ScopedLockGuard guard(m_lock);
    // Two cursors may have read the map for the same element; the later result is dropped here, so
    // a shape that others already read is never replaced. The flag is stored last with release
    // order, which pairs with the acquire in isFilled: whoever sees 1 also sees the shape and the
    // word.
    if (m_filled[index].load(std::memory_order_relaxed) != 0)
        return;
    m_elements[index].shape = std::move(shape);
    m_elements[index].attributes = attributes;
    m_filled[index].store(1, std::memory_order_release);
}

// Code bit 3 goes to bit 0, bits 5-7 to bits 2-4, bits 10-13 to bits 5-8 and bits 8-9 to bits
// 9-10; bit 1 is set when the low five bits of the code are 16 to 23. Bits 11 and up of the word
// are kept. Word 0 with code 0x530 gives 0x226.
std::uint32_t CalculatedRoute::withCodeBits(std::uint32_t word, std::uint16_t code)
{
    const std::uint32_t c = code;
    std::uint32_t bits = (c >> 3) & 1U;
    if ((c & 0x10U) != 0 && (c & 0x1FU) < 24)
        bits |= 1U << 1;
    bits |= ((c >> 5) & 7U) << 2;
    bits |= ((c >> 10) & 0xFU) << 5;
    bits |= ((c >> 8) & 3U) << 9;
    return (word & ~0x7FFU) | bits;
}

// Swaps the two bits of each pair in bits 12 to 23, flips bit 28 and exchanges the values 1 and 3
// in bits 9 and 10, where 0 and 2 stay. 0x1200 becomes 0x10002600, and a second call brings 0x1200
// back.
std::uint32_t CalculatedRoute::turnDirectionBits(std::uint32_t word)
{
    const std::uint32_t even = word & 0x00555000U;
    const std::uint32_t odd = word & 0x00AAA000U;
    word = (word & ~0x00FFF000U) | (even << 1) | (odd >> 1);
    word ^= 1U << 28;
    std::uint32_t direction = (word >> 9) & 3U;
    if (direction == 1)
        direction = 3;
    else if (direction == 3)
        direction = 1;
    return (word & ~(3U << 9)) | (direction << 9);
}

void CalculatedRoute::extendStart(RouteElementVector& elements, RetrievalEngine::EngineBase* map)
{
    if (elements.size() < 2 || !map)
        return;
    RetrievalEngine::MapElementHandle element;
    map->elementById(element, std::uint32_t(elements[0].link));
    std::vector<FloatPoint> shape;
    if (!element || !element->shapePoints(shape))
        return;
    const RouteElement& second = elements[1];
    const double d1 = geoDistance(shape.front(), second.x, second.y);
    const double d2 = geoDistance(shape.back(), second.x, second.y);
    if (!(d1 < kSameEndMetres || d2 < kSameEndMetres))
        return;
    if (d1 < d2)
        std::reverse(shape.begin(), shape.end());
    const std::int32_t whole = std::int32_t(remainingPolylineDistance(shape.front(), shape));
    const RouteElement original = elements[0];
    // Both new elements take over the start element's time per unit of length. On a 500 m link
    // with a start element of 200 m and 20 s, the way out becomes 300 m and 30 s and the way back
    // 500 m and 50 s, so the route grows by twice the way out. A zero length gives a pace of 0 and
    // avoids dividing by zero.
    const double pace = original.length != 0 ? double(original.time) / double(original.length) : 0.0;
    RouteElement ahead = original;
    ahead.length = whole - original.length;
    ahead.time = std::int32_t(double(ahead.length) * pace);
    RouteElement& back = elements[0];
    back.x = shape.front().x;
    back.y = shape.front().y;
    back.length = whole;
    back.time = std::int32_t(double(whole) * pace);
    elements.insert(elements.begin(), ahead);
}

RouteCursorPtr CalculatedRoute::create(
    RouteSearchEngine& engine, const EngineIntfPtr& mapAccess, std::int32_t vehicleKind, bool turnsBack)
{
    const RouteElementVector* found = engine.getRouteElements(-1, 1);
    RouteElementVector elements = found ? *found : RouteElementVector();
    for (RouteElement& e : elements) {
        e.shape.clear();
        e.attributes = 0;
    }
    // This has to happen before the store is made, since the store sizes its flags by the number
    // of elements.
    if (turnsBack)
        extendStart(elements, mapAccess.get());
    const RoutePointCandidate& destination = engine.lastSearch.lastDestination;
    const auto store = zeb::adopt<RouteElementStorePtr>(
        new (std::nothrow) RouteElementStore(std::move(elements), { destination.x, destination.y }));
    if (!store)
        return {};
    return zeb::adopt<RouteCursorPtr>(static_cast<ICalculatedRoute*>(
        new (std::nothrow) CalculatedRoute(store, mapAccess, engine.getRoadNetwork(), vehicleKind)));
}

CalculatedRoute::CalculatedRoute(const RouteElementStorePtr& store, const EngineIntfPtr& mapAccess,
    const RoadNetworkPtr& network, std::int32_t vehicleKind)
    : m_store(store)
    , m_mapAccess(mapAccess)
    , m_network(network)
    , m_vehicleKind(vehicleKind)
{
    arrive(true);
}

// The cursor can rest one step outside either end, at -1 or at size; it is invalid there but can
// step back in.
bool CalculatedRoute::isValid() { return m_store && m_index >= 0 && std::size_t(m_index) < m_store->size(); }

const RouteElement* CalculatedRoute::current()
{
    return isValid() ? &m_store->elements()[std::size_t(m_index)] : &emptyElement();
}

bool CalculatedRoute::next()
{
    if (m_store && std::size_t(m_index + 1) <= m_store->size())
        ++m_index;
    return arrive(true);
}

bool CalculatedRoute::previous()
{
    if (m_index >= 0)
        --m_index;
    return arrive(false);
}

RetrievalEngine::MapElementHandle CalculatedRoute::mapElement(std::int32_t link) const
{
    RetrievalEngine::MapElementHandle element;
    if (m_mapAccess && link != 0 && link != -1)
        m_mapAccess->elementById(element, std::uint32_t(link));
    return element;
}

bool CalculatedRoute::arrive(bool forward)
{
    const bool armsWereLoaded = m_armsLoaded;
    m_armsLoaded = false;
    if (!isValid())
        return false;
    const RouteElementVector& elements = m_store->elements();
    const std::size_t i = std::size_t(m_index);
    const RouteElement& e = elements[i];
    m_junction.x = e.x;
    m_junction.y = e.y;
    m_junction.previousLink = i > 0 ? elements[i - 1].link : 0;
    m_junction.link = e.link;
    m_junction.crossing = e.crossing;
    if (forward && armsWereLoaded)
        m_junction.crossing.spare = e.link;
    fillElement(i);
    // The arm lists in m_junction stay as they were, but with no shapes beside them getShape
    // cannot match them, and the cleared m_armsLoaded makes the next request read them anew.
    m_armShapesA.clear();
    m_armShapesB.clear();
    return true;
}

void CalculatedRoute::fillElement(std::size_t index)
{
    if (m_store->isFilled(index))
        return;
    const RouteElement& e = m_store->elements()[index];
    // The map is read with no lock held; only the result is published under
    // the store's lock.
    const RetrievalEngine::MapElementHandle element = mapElement(e.link);
    // The code bits must go in before loadShape, which may change bits 9 and 10 when it reverses
    // the shape. Its result is ignored: an element without a readable shape is published with an
    // empty one and not tried again.
    std::uint32_t attributes = withCodeBits(element ? element->attributeWord() : 0, e.attributeCode);
    std::vector<FloatPoint> shape;
    (void)loadShape({ e.x, e.y, e.link }, attributes, shape, element.get());
    m_store->fill(index, std::move(shape), attributes);
}

bool CalculatedRoute::loadShape(const RouteShapeKey& key, std::uint32_t& attributes,
    std::vector<FloatPoint>& shape, RetrievalEngine::IMapElement* element) const
{
    shape.clear();
    if (!element || key.link == 0 || !element->shapePoints(shape)) {
        shape.clear();
        return false;
    }
    const RouteElementVector& elements = m_store->elements();
    const RouteElement& first = elements.front();
    const FloatPoint start { key.x, key.y };
    bool reversed = false;
    const auto reverse = [&] {
        std::reverse(shape.begin(), shape.end());
        reversed = !reversed;
    };
    // The first element may start anywhere along its link, so the end nearer to its start does not
    // tell the direction of travel; the next element or the destination does.
    if (key.link == first.link && pointsEqual(start, startOf(first))) {
        if (elements.size() == 1) {
            const FloatPoint destination = m_store->destination();
            // The destination must lie ahead of the start: with 100 m of shape left from the start
            // and 300 m from the destination, the points run the wrong way and are reversed.
            if (remainingPolylineDistance(start, shape) < remainingPolylineDistance(destination, shape))
                reverse();
            cutAtStart(shape, start);
            cutAtEnd(shape, destination);
        } else {
            const FloatPoint next = startOf(elements[1]);
            if (geoDistance(shape.front(), next.x, next.y) < geoDistance(shape.back(), next.x, next.y))
                reverse();
            cutAtStart(shape, start);
        }
    } else {
        if (geoDistance(start, shape.back().x, shape.back().y)
            < geoDistance(start, shape.front().x, shape.front().y))
            reverse();
        if (key.link == elements.back().link)
            cutAtEnd(shape, m_store->destination());
    }
    if (reversed)
        attributes = turnDirectionBits(attributes);
    return geoDistance(start, shape.front().x, shape.front().y) <= kSameEndMetres;
}

void CalculatedRoute::loadArms()
{
    m_junction.armsA.clear();
    m_junction.armsB.clear();
    m_armShapesA.clear();
    m_armShapesB.clear();
    if (m_network)
        (void)m_network->sideStreets(m_junction, std::uint32_t(m_vehicleKind));
    const auto load = [this](std::vector<JunctionArm>& arms, std::vector<std::vector<FloatPoint>>& shapes) {
        for (JunctionArm& arm : arms) {
            const std::uint32_t own = arm.attributes;
            const RetrievalEngine::MapElementHandle element = mapElement(arm.link);
            // With 0x0FF as the arm's own word and 0xF28 from the map the result is 0xEFF. The
            // merge comes before loadShape, which may turn the word.
            arm.attributes = ((element ? element->attributeWord() : 0) & ~kArmOwnBits) | (own & kArmOwnBits);
            // Each arm gets a shape, empty when it cannot be read, which keeps the two lists in
            // step for getShape.
            shapes.emplace_back();
            (void)loadShape({ arm.x, arm.y, arm.link }, arm.attributes, shapes.back(), element.get());
        }
    };
    load(m_junction.armsA, m_armShapesA);
    load(m_junction.armsB, m_armShapesB);
    m_armsLoaded = true;
}

void CalculatedRoute::getJunctionArms(std::vector<JunctionArm>& armsA, std::vector<JunctionArm>& armsB)
{
    armsA.clear();
    armsB.clear();
    if (!isValid() || m_junction.previousLink == 0)
        return;
    if (!m_armsLoaded)
        loadArms();
    armsA = m_junction.armsA;
    armsB = m_junction.armsB;
}

bool CalculatedRoute::getShape(const RouteShapeKey& key, std::vector<FloatPoint>& points)
{
    points.clear();
    const FloatPoint start { key.x, key.y };
    if (m_store && m_index >= 0 && m_store->size() > 0) {
        const RouteElementVector& elements = m_store->elements();
        // Runs backwards from the cursor, so that of two elements with the same link and point the
        // one driven last wins; elements ahead of the cursor are not offered. A cursor past the
        // end starts at the last element.
        for (std::size_t i = std::min<std::size_t>(std::size_t(m_index), elements.size() - 1) + 1; i-- > 0;) {
            const RouteElement& e = elements[i];
            if (e.link != key.link || !pointsEqual(startOf(e), start))
                continue;
            fillElement(i);
            appendWithoutRepeats(points, e.shape);
            return true;
        }
    }
    const auto search
        = [&](const std::vector<JunctionArm>& arms, const std::vector<std::vector<FloatPoint>>& shapes) {
              for (std::size_t i = 0; i < arms.size() && i < shapes.size(); ++i) {
                  if (arms[i].link == key.link && pointsEqual({ arms[i].x, arms[i].y }, start)) {
                      appendWithoutRepeats(points, shapes[i]);
                      return true;
                  }
              }
              return false;
          };
    return search(m_junction.armsA, m_armShapesA) || search(m_junction.armsB, m_armShapesB);
}

RouteCursorPtr CalculatedRoute::clone()
{
    return zeb::adopt<RouteCursorPtr>(static_cast<ICalculatedRoute*>(
        new (std::nothrow) CalculatedRoute(m_store, m_mapAccess, m_network, m_vehicleKind)));
}

RouteCursorPtr CalculatedRoute::cloneAtPosition()
{
    // Position, junction and loaded arms are copied, where clone starts over at the first element.
    // Both share the store, so an element filled through one cursor serves the others.
    return zeb::adopt<RouteCursorPtr>(
        static_cast<ICalculatedRoute*>(new (std::nothrow) CalculatedRoute(*this)));
}
