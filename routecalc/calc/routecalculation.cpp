/*
 * Runs route searches between points and keeps the speed restrictions laid on the road network.
 * calculate starts from a position and may search twice, while calculateLeg joins two given points
 * with an engine of its own; both end in runSearch, which turns the engine's code into a status,
 * checks that the elements join up and packs route and totals into a result. Both need a network
 * opened by openRouteData. m_lock covers the searches and the changes to the network's traffic, so
 * neither runs into the other. m_influences remembers the restrictions and carries them over to a
 * newly opened network.
 */
#include "routecalc/calc/routecalculation.h"

#include "routecalc/calc/calculatedroute.h"
#include "routecalc/calc/routepoint.h"

#include "foundation/debugtrace.h"

#include <cmath>
#include <new>
#include <utility>

namespace {

// The bits of an element's attribute word that the road network's link
// flags replace: 0-4, 6-8, 29 and 30.
constexpr std::uint32_t kLinkFlagBits = 0x1FU | 0x1C0U | (1U << 29) | (1U << 30);

// Engine result code of a found route.
constexpr std::int32_t kCodeFound = 6;

bool hasCandidates(const RoutePointPtr& point) { return point && point->size() != 0; }

} // namespace

RouteCalculationPtr RouteCalculation::create(const EngineIntfPtr& mapAccess)
{
    return zeb::adopt<RouteCalculationPtr>(new (std::nothrow) RouteCalculation(mapAccess));
}

RouteCalculation::RouteCalculation(const EngineIntfPtr& mapAccess)
    : m_mapAccess(mapAccess)
{
}

RouteCalculation::~RouteCalculation() = default;

// Several codes can share a status; 24 to 26 and 27 to 29 are mapped by offset, so code 28 gives
// 20. Codes not listed, such as 1 or 7, count as no route.
std::int32_t RouteCalculation::statusForCode(std::int32_t code)
{
    switch (code) {
    case 0:
        return 0;
    case 2:
    case 21:
        return 2;
    case 3:
    case 22:
        return 3;
    case 4:
    case 12:
        return 4;
    case 5:
    case 30:
        return 5;
    case 8:
    case 9:
        return 6;
    case 10:
    case 11:
        return 7;
    case 6:
        return 8;
    case 17:
        return 9;
    case 18:
        return 10;
    case 33:
        return 11;
    case 34:
        return 12;
    case 19:
        return 13;
    case 20:
        return 14;
    case 23:
        return 15;
    case 24:
    case 25:
    case 26:
        return 16 + (code - 24);
    case 27:
    case 28:
    case 29:
        return 19 + (code - 27);
    case 31:
        return 22;
    case 32:
        return 23;
    default:
        return kNoRoute;
    }
}

// Follows the elements as a chain of crossings, with findLinkTarget giving the crossing that each
// link leads to. For a start link A followed by B at crossing 1 and C at crossing 2, A must be a
// link of crossing 1, and B taken from crossing 1 must end at crossing 2. The first break is
// traced and ends the check.
bool RouteCalculation::routeConnects(RoadNetwork& network, const RouteElementVector& elements,
    const RoutePointCandidate& start, const RoutePointCandidate& destination)
{
    const auto broken = [](std::size_t index, const WCHAR* why) {
        DebugTrace(u"Route check: element %d %s; the route is dropped.\n", int(index), why);
        return false;
    };
    const std::size_t count = elements.size();
    if (count == 0)
        return broken(0, u"missing");
    if (start.link != -1 && elements.front().link != start.link)
        return broken(0, u"is not the start link");
    if (destination.link != -1 && elements.back().link != destination.link)
        return broken(count - 1, u"is not the destination link");
    LinkRef reached;
    for (std::size_t i = 0; i < count; ++i) {
        const RouteElement& element = elements[i];
        // An end off any link keeps the placeholder of its crossing.
        const bool pointEnd = element.link == -1
            && ((i == 0 && start.link == -1) || (i + 1 == count && destination.link == -1));
        if (pointEnd) {
            // With reached empty, the next element is not compared with this one, which has no
            // crossing of its own.
            reached = LinkRef {};
            continue;
        }
        if (element.link == -1)
            return broken(i, u"has no link");
        // The start's element leaves from inside the start link.
        if (i == 0)
            continue;
        const LinkRef& at = element.crossing;
        if (at.isEmpty())
            return broken(i, u"has no crossing");
        // Page and offset alone identify the crossing; a difference in the other fields does not
        // break the chain.
        if (!reached.isEmpty() && (reached.page != at.page || reached.offset != at.offset))
            return broken(i, u"does not leave the crossing its predecessor reached");
        // The first element's link ends here too: the start link.
        if (i == 1 && start.link != -1 && network.findLinkTarget(at, std::uint32_t(start.link)).isEmpty())
            return broken(i, u"does not leave the start link's crossing");
        reached = network.findLinkTarget(at, std::uint32_t(element.link));
        if (reached.isEmpty())
            return broken(i, u"is not a link of its crossing");
    }
    return true;
}

bool RouteCalculation::wantsSecondPass(
    std::int32_t status, std::int32_t seconds, std::int32_t previousRemaining)
{
    if (status == kCancelled || status == kSamePoint)
        return false;
    if (status != kFound)
        return true;
    // A found route is searched again when it takes clearly longer than the time left before: with
    // 4000 s left above 4300 s, with 1800 s above 2040 s, with 600 s above 780 s. A negative
    // previous time leaves nothing to compare with. The 64-bit values keep the additions from
    // overflowing.
    const std::int64_t p = previousRemaining;
    const std::int64_t n = seconds;
    if (p >= 3600)
        return n > p + 300;
    if (p >= 1800)
        return n > p + 240;
    if (p >= 0)
        return n > p + 180;
    return false;
}

RouteCalcSettings RouteCalculation::settingsFor(const RouteOptions& options)
{
    // Every run starts from the defaults, so an override of 0 always means
    // the class's built-in speed and a request routes the same whatever ran
    // before it.
    RouteCalcSettings settings;
    settingsFromOptions(settings, options);
    for (int i = 0; i < RouteCalcSettings::kPreferenceSlots; ++i)
        settings.preferenceFactor[i] = options.routeFactors[i];
    settings.buildSpeedTable();
    return settings;
}

bool RouteCalculation::openRouteData(const WCHAR* path)
{
    // calculate gives an engine its network only when it creates one, so the old engine has to go
    // for the new network to be used.
    m_engine = {};
    RoadNetworkPtr network = RoadNetwork::create(path, m_mapAccess);
    ScopedLockGuard guard(m_lock);
    m_network = std::move(network);
    // When opening fails, the influences stay listed and are laid on the next network that opens.
    if (!m_network)
        return false;
    // Closures and slow-downs set before the switch hold on the new network
    // too; one it refuses leaves the list, so that setting it again tries
    // anew.
    for (auto it = m_influences.begin(); it != m_influences.end();) {
        const TrafficLocation location = locationOf(*it);
        if (m_network->attachTraffic(location)) {
            ++it;
        } else {
            (void)m_network->detachTraffic(location);
            it = m_influences.erase(it);
        }
    }
    return true;
}

std::int32_t RouteCalculation::engineSearch(RouteSearchEngine& engine, const RoutePointCandidate& start,
    const RoutePointCandidate& destination, const RouteSearchRequest& request)
{
    return engine.search(start, destination, request);
}

RouteCalcResult RouteCalculation::runSearch(const RouteSearchEnginePtr& engine, const RoutePointPtr& start,
    const RoutePointPtr& destination, const RoutePointCandidate& target, RouteSearchRequest request,
    IRouteProgress* progress)
{
    const RouteCalcSettings settings = settingsFor(m_options);
    // The option replaces whatever the caller put into its request; request is a copy, so the
    // caller's own stays as it was.
    request.trafficEnabled = m_options.searchFlag;
    engine->setSettings(settings);
    engine->setProgress(progress);

    // Held to the end of the function, so the route is also built and checked under it; the
    // store's lock, taken while create fills the first element, nests inside.
    ScopedLockGuard guard(m_lock);
    const RoutePointCandidate& from = *start->begin();
    const std::int32_t code = engineSearch(*engine, from, target, request);
    engine->setProgress(nullptr);
    const std::int32_t status = statusForCode(code);
    if (progress)
        progress->setProgress(98);
    // Only a found route has a route and totals; start and destination the
    // same point (status 5) has neither.
    if (code != kCodeFound)
        return RouteCalcResult::failure(status, start, destination);

    const RouteElementVector* elements = engine->getRouteElements(-1, 1);
    // Worked out on the engine's own list before create runs. create adds the extra element to its
    // copy only, so routeConnects below still checks the list as the search found it.
    const bool turnsBack = start->getKind() == 3 && elements && elements->size() > 2
        && (*elements)[1].x == from.refX && (*elements)[1].y == from.refY;
    const RouteCursorPtr route
        = CalculatedRoute::create(*engine, m_mapAccess, settings.vehicleKind, turnsBack);
    if (!route)
        return RouteCalcResult::failure(kOutOfMemory, start, destination);
    // A route that does not hang together cannot be driven or guided: it
    // is no route, whatever the search said.
    const RoadNetworkPtr network = engine->getRoadNetwork();
    if (!elements || !network || !routeConnects(*network, *elements, from, target))
        return RouteCalcResult::failure(kNoRoute, start, destination);
    if (progress)
        progress->setProgress(100);
    std::int64_t distance = std::int64_t(engine->totalDistance());
    std::int64_t time = std::llround(double(engine->totalTimeHours()) * 3600.0);
    // The engine's totals do not include the way to the far end and back: with 300 m out, a 200 m
    // start element makes 200 + 2 * 300 = 800 m, the sum of the 300 m and 500 m elements that
    // extendStart makes.
    if (turnsBack) {
        const RouteElement* first = route->current();
        distance += 2 * std::int64_t(first->length);
        time += 2 * std::int64_t(first->time);
    }
    return RouteCalcResult::ok(std::int32_t(time), std::int32_t(distance), route, status, start, destination);
}

RouteCalcResult RouteCalculation::calculate(const PositionRecord& position, const RoutePointPtr& targets,
    std::uint8_t reuseSearch, IRouteProgress* progress, std::int32_t previousRemainingTime)
{
    if (!hasCandidates(targets))
        return RouteCalcResult::failure(kNoDestination, {}, targets);
    if (!m_engine) {
        m_engine = RouteSearchEngine::create();
        if (!m_engine)
            return RouteCalcResult::failure(kOutOfMemory, {}, targets);
        if (m_network)
            m_engine->setRoadNetwork(m_network);
    }
    if (!m_network)
        return RouteCalcResult::failure(kNoRouteData, {}, targets);
    const RoutePointPtr start = createRoutePointFromPositionRecord(position, m_mapAccess);
    if (!start)
        return RouteCalcResult::failure(kOutOfMemory, {}, targets);
    if (start->size() == 0)
        return RouteCalcResult::failure(kNoStart, start, targets);

    // The heading is kept only where the position says where it heads: a
    // street matched in the direction of travel, or a course.
    const bool hasFix = position.Longitude != 0.0F && position.Latitude != 0.0F;
    // A position with a fix and a matched link keeps its heading whatever its course tolerance;
    // one without a link needs a tolerance of 0.
    const bool heads = position.CourseTolerance == 0 || (hasFix && position.linkId != -1);
    RouteSearchRequest request;
    request.keepHeading = heads ? 1 : 0;
    request.reuseSearch = reuseSearch;
    request.reserved = 0;
    request.trafficEnabled = 1;
    // Holds the engine for both passes, whatever becomes of m_engine meanwhile.
    const RouteSearchEnginePtr engine = m_engine;
    RouteCalcResult result = runSearch(engine, start, targets, *targets->begin(), request, progress);
    if (!wantsSecondPass(result.status(), result.time(), previousRemainingTime))
        return result;

    // With 1000 s left before and a first route of 1300 s, the limit of 1180 s is passed and the
    // same search runs again without the heading. When both passes find a route the second one
    // stands, even if it is longer.
    request.keepHeading = 0;
    RouteCalcResult second = runSearch(engine, start, targets, *targets->begin(), request, progress);
    // A route the first pass found stays unless the second pass finds one
    // too or the user cancelled it.
    if (result.status() == kFound && second.status() != kFound && second.status() != kCancelled)
        return result;
    return second;
}

RouteCalcResult RouteCalculation::calculateLeg(
    const RoutePointPtr& from, const RoutePointPtr& to, IRouteProgress* progress)
{
    if (!hasCandidates(from))
        return RouteCalcResult::failure(kNoStart, from, to);
    if (!hasCandidates(to))
        return RouteCalcResult::failure(kNoDestination, from, to);
    const RouteSearchEnginePtr engine = RouteSearchEngine::create();
    if (!engine)
        return RouteCalcResult::failure(kOutOfMemory, from, to);
    if (!m_network)
        return RouteCalcResult::failure(kNoRouteData, from, to);
    engine->setRoadNetwork(m_network);

    RouteSearchRequest request;
    request.keepHeading = 0;
    request.reuseSearch = 1;
    request.reserved = 0;
    request.trafficEnabled = 1;
    if (to->size() == 1)
        return runSearch(engine, from, to, *to->begin(), request, progress);

    // The nearest reachable candidate, found by searches with the engine's
    // default settings; the first of equal distances wins. They read the
    // road network's traffic table, so they run under the lock as well.
    const RoutePointCandidate* best = nullptr;
    {
        // Released at the end of this block, before runSearch takes the lock itself.
        ScopedLockGuard guard(m_lock);
        float bestDistance = float(0xFFFFFFFFU);
        for (const RoutePointCandidate* c = to->begin(); c != to->end(); ++c) {
            if (engineSearch(*engine, *from->begin(), *c, request) != kCodeFound)
                continue;
            const float distance = engine->totalDistance();
            if (distance < bestDistance) {
                // The fraction is cut off, so after a candidate at 1200.7 one at 1200.3 does not
                // beat the 1200 kept here.
                bestDistance = float(std::uint32_t(distance));
                best = c;
            }
        }
    }
    if (!best)
        return RouteCalcResult::failure(kNoRoute, from, to);
    // The winner is searched once more, because the runs above used neither the caller's options
    // nor its progress object, and the engine last searched to the last candidate, which need not
    // be the best.
    return runSearch(engine, from, to, *best, request, progress);
}

// Gives one result for each neighbouring pair, so n points give n - 1 results and fewer than two
// give none. A failed leg keeps its place in the list and the rest still run; progress starts over
// with each leg.
std::vector<RouteCalcResult> RouteCalculation::calculateLegs(
    const std::vector<RoutePointPtr>& points, IRouteProgress* progress)
{
    std::vector<RouteCalcResult> results;
    for (std::size_t i = 1; i < points.size(); ++i)
        results.push_back(calculateLeg(points[i - 1], points[i], progress));
    return results;
}

RoutePointPtr RouteCalculation::createRoutePointFromElement(
    const RetrievalEngine::MoleculeHandle& street, const HouseNumber& number)
{
    // The leading :: is needed: inside the class the plain name finds this member and not the free
    // function that also takes the map.
    return ::createRoutePointFromElement(street, number, m_mapAccess);
}

RoutePointPtr RouteCalculation::createRoutePointFromElements(
    RetrievalEngine::AreaElementIteratorHandle elements)
{
    return ::createRoutePointFromElements(std::move(elements), m_mapAccess);
}

RoutePointPtr RouteCalculation::createRoutePointFromCoordinates(FloatPoint point, std::int32_t element)
{
    return ::createRoutePointFromCoordinates(point, element, m_mapAccess);
}

RoutePointPtr RouteCalculation::createRoutePointFromElementId(std::int32_t element)
{
    return ::createRoutePointFromElementId(element, m_mapAccess);
}

std::uint32_t RouteCalculation::getElementAttributes(std::int32_t element)
{
    if (!m_mapAccess)
        return 0;
    RetrievalEngine::MapElementHandle handle;
    m_mapAccess->elementById(handle, std::uint32_t(element));
    if (!handle)
        return 0;
    std::uint32_t word = handle->attributeWord();
    const RoadNetworkPtr network = m_network;
    if (!network || handle->kind() != 1)
        return word;
    // Asked at the element's first shape point: a link's flags belong to
    // the link that leaves it there.
    std::vector<FloatPoint> shape;
    JunctionArm info;
    // If the network does not know the link at that point, the map's word goes out unchanged.
    // Otherwise a map word of 0xE3F and link flags of 0x140 give 0xF60: bit 5 and bits 9 to 11
    // still come from the map.
    if (handle->shapePoints(shape) && !shape.empty()
        && network->streetInfo(shape.front(), std::uint32_t(element), info))
        word = (word & ~kLinkFlagBits) | (info.attributes & kLinkFlagBits);
    return word;
}

// References whose element or shape cannot be read are left out; the call fails only without a map
// or when no piece remains. Selectors 1 and 2 place a piece at the first shape point, others at
// the last. The flag is one value for the whole list and stays 0 only if each kept reference has
// selector 2.
bool RouteCalculation::buildPieces(
    const std::vector<ElementSpeedRef>& references, std::vector<InfluencePiece>& pieces, std::int32_t& flag)
{
    flag = 0;
    pieces.clear();
    if (!m_mapAccess)
        return false;
    std::vector<FloatPoint> shape;
    for (const ElementSpeedRef& reference : references) {
        RetrievalEngine::MapElementHandle handle;
        m_mapAccess->elementById(handle, std::uint32_t(reference.element()));
        shape.clear();
        if (!handle || !handle->shapePoints(shape) || shape.empty())
            continue;
        const std::uint32_t selector = reference.endSelector();
        const FloatPoint at = selector == 1 || selector == 2 ? shape.front() : shape.back();
        pieces.push_back({ reference.element(), at.x, at.y, reference.crossingKey });
        if (selector != 2)
            flag = 1;
    }
    return !pieces.empty();
}

// A match needs the same flag and the same pieces in the same order; crossing keys are not
// compared. Exact comparison of coordinates works because both sides come from the map's shape
// points. The pointer holds only until m_influences changes, so callers keep m_lock while they use
// it.
TrafficInfluence* RouteCalculation::findInfluence(
    const std::vector<InfluencePiece>& pieces, std::int32_t flag)
{
    for (TrafficInfluence& influence : m_influences) {
        if (influence.selectorFlag != flag || influence.pieces.size() != pieces.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < pieces.size() && same; ++i) {
            const InfluencePiece& a = influence.pieces[i];
            const InfluencePiece& b = pieces[i];
            same = a.element == b.element && a.x == b.x && a.y == b.y;
        }
        if (same)
            return &influence;
    }
    return nullptr;
}

// Built afresh from the kept record each time, so that attaching, detaching and moving to another
// network name the same points and the same item.
TrafficLocation RouteCalculation::locationOf(const TrafficInfluence& influence)
{
    TrafficLocation location;
    location.points.reserve(influence.pieces.size());
    for (const InfluencePiece& piece : influence.pieces) {
        TrafficPoint point;
        point.segmentId = std::uint32_t(piece.element);
        point.x = piece.x;
        point.y = piece.y;
        // Page 3 and offset 40 give 3 * 65536 + 40 = 196648; an empty key leaves the point's
        // default in place.
        if (!piece.crossingKey.isEmpty())
            point.crossingKeys[0] = std::uint32_t(piece.crossingKey.page) * 65536U + piece.crossingKey.offset;
        location.points.push_back(point);
    }
    location.item = influence.influence;
    location.direction = std::uint32_t(influence.selectorFlag);
    return location;
}

bool RouteCalculation::setElementSpeed(const std::vector<ElementSpeedRef>& references, std::uint8_t byte)
{
    if (!m_network)
        return false;
    std::vector<InfluencePiece> pieces;
    std::int32_t flag = 0;
    if (!buildPieces(references, pieces, flag))
        return false;
    ScopedLockGuard guard(m_lock);
    if (TrafficInfluence* kept = findInfluence(pieces, flag)) {
        // The location attached earlier carries this same item, so the value changes in place and
        // nothing is attached again.
        kept->influence->value = byte;
        return true;
    }
    TrafficItemPtr item = zeb::adopt<TrafficItemPtr>(new (std::nothrow) TrafficItem);
    if (!item)
        return false;
    item->value = byte;
    m_influences.push_back({ std::move(pieces), std::move(item), flag });
    const TrafficLocation location = locationOf(m_influences.back());
    if (m_network->attachTraffic(location))
        return true;
    // Whatever part was laid comes off again; nothing is kept that does not
    // lie on the network.
    (void)m_network->detachTraffic(location);
    m_influences.pop_back();
    return false;
}

// Cap and percentage differ only in the byte that trafficByte makes. Both find the same record for
// the same references, so the later call overwrites the earlier value, whichever sort it was.
bool RouteCalculation::setElementSpeedCap(const std::vector<ElementSpeedRef>& references, std::uint8_t value)
{
    return setElementSpeed(references, trafficByte(value, true));
}

bool RouteCalculation::setElementSpeedPercent(
    const std::vector<ElementSpeedRef>& references, std::uint8_t value)
{
    return setElementSpeed(references, trafficByte(value, false));
}

bool RouteCalculation::clearElementSpeed(const std::vector<ElementSpeedRef>& references)
{
    if (!m_network)
        return false;
    std::vector<InfluencePiece> pieces;
    std::int32_t flag = 0;
    if (!buildPieces(references, pieces, flag))
        return false;
    ScopedLockGuard guard(m_lock);
    // The record is detached before it is erased, as locationOf reads it; references that match no
    // record change nothing.
    if (TrafficInfluence* kept = findInfluence(pieces, flag)) {
        (void)m_network->detachTraffic(locationOf(*kept));
        m_influences.erase(m_influences.begin() + (kept - m_influences.data()));
    }
    return false;
}
