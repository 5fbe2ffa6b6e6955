// The route assembly: turns the marks the search phases left in the node
// tables into the route's elements from the start point to the destination
// point, with upper-level links expanded into street segments, and keeps the
// destination side for the next search towards the same destination.
#include "routecalc/search/routesearchengine.h"

#include "foundation/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint16_t kPlaceholderCode = 0xFFFF;
constexpr std::size_t kMaxLevelChanges = 3;

// An element of `length` metres at `speed` km/h; a speed that gives no
// finite time (0 km/h) gives time 0 instead of an undefined conversion.
RouteElement makeElement(std::int32_t link, double length, std::uint16_t code, FloatPoint at, double speed)
{
    const double seconds = length / speed * 3.6;
    if (!(speed > 0.0) || !std::isfinite(seconds)
        || seconds >= double(std::numeric_limits<std::int32_t>::max())) {
        RouteElement element(link, length, code, at, 1.0);
        element.time = 0;
        return element;
    }
    return RouteElement(link, length, code, at, speed);
}

RouteElement placeholder(double length, FloatPoint at)
{
    return makeElement(-1, length, kPlaceholderCode, at, 1.0);
}

float entryValue(const NodeEntry& entry)
{
    if (entry.holdsCost())
        return entry.value.cost;
    if (const SearchNode* node = entry.node())
        return node->cost;
    return 0.0F;
}

std::int32_t truncated(double metres) { return std::int32_t(std::max(std::trunc(metres), 1.0)); }

} // namespace

bool RouteSearchEngine::findTransition(const CrossingKeyMap& map, LinkRef& key)
{
    const auto found = map.find(key);
    if (found == map.end())
        return false;
    key = found->second;
    return true;
}

RouteElement RouteSearchEngine::startLinkElement(FloatPoint point)
{
    const RoutePointCandidate& start = lastSearch.startCandidate;
    const RoutePointCandidate& destination = lastSearch.lastDestination;
    CrossingState state;
    state.point = point;
    state.requiredSegment = start.link == -1 ? kNoSegment : std::uint32_t(start.link);
    state.radius = 5000.0F;
    state.level = 0;
    CrossingHandlePtr crossing;
    if (roadNetwork && roadNetwork->snapToCrossing(state))
        crossing = roadNetwork->crossingAt({ state.crossing.page, state.crossing.offset, -1, 0 });
    LinkIterator link;
    bool found = false;
    if (crossing && crossing->isValid()) {
        for (link.restart(*crossing, 0, 0); link.isValid(); link.next()) {
            if (link.segmentId() == std::uint32_t(start.link)) {
                found = true;
                break;
            }
        }
    }
    if (!found)
        return makeElement(start.link, double(start.offset), 0, point, 1.0);
    float speed = linkSpeed(link, false, false);
    if (speed == 0.0F)
        speed = linkSpeed(link, true, false);
    const double length = double(link.length());
    double piece = point.x == start.refX && point.y == start.refY ? double(start.offset)
                                                                  : length - double(start.offset);
    if (lastSearch.destinationAhead != 0) {
        if (geoDistance(FloatPoint { start.refX, start.refY }, destination.refX, destination.refY) < 5.0)
            piece = std::fabs(double(destination.offset) - double(start.offset));
        else
            piece = std::fabs(length - double(start.offset) - double(destination.offset));
    }
    return makeElement(
        start.link, std::max(piece, 1.0), linkAttributeCode(link), { start.x, start.y }, double(speed));
}

double RouteSearchEngine::elementSeconds(const RouteElement& element) const
{
    if (element.attributeCode == kPlaceholderCode || element.length <= 0)
        return double(element.time);
    float speed = speedOfPackedCode(settings, element.attributeCode);
    if (settings.vehicleKind != 12)
        speed = std::max(speed, 10.0F);
    const double seconds = double(element.length) / double(speed) * 3.6;
    if (!(speed > 0.0F) || !std::isfinite(seconds))
        return double(element.time);
    return seconds;
}

std::int32_t RouteSearchEngine::walkLevel(RouteElementVector& out, LinkRef& key, const SearchNodeTable& table,
    bool forward, const LinkIdSet* joinSet, std::uint8_t slot)
{
    if (!roadNetwork)
        return 0;
    CrossingHandlePtr here = roadNetwork->crossingAt(key);
    if (!here || !here->isValid() || here->crossingId() < 0)
        return 0;
    const std::uint16_t level = here->level();
    NodeEntry entry = table.peek(std::uint32_t(here->crossingId()), slot);
    // A walk that begins where its phase entered the level ends at once: at
    // a seed on level 0 (the start's, or backwards the destination's: a
    // meeting at, or a level change from, the destination's crossing) with
    // the placeholder that the fix-ups turn into the start or destination
    // link; on an upper level without one.
    if ((entry.flags & NodeEntry::kHadNode) != 0) {
        if (forward || topLevel == 0 || level == 0)
            out.push_back(placeholder(1.0, here->position()));
        return 1;
    }
    if (entry.linkIndex() == NodeEntry::kNoLink)
        return 0;
    LinkIterator link;
    link.restart(*here, entry.linkIndex(), 0);
    if (!link.isValid())
        return 0;
    CrossingHandlePtr before = roadNetwork->crossingAt(link.targetRef());
    LinkIterator seenFromBefore;
    // A walk takes at most as many steps as its level has entries: one per
    // crossing, and 16 more at a crossing with turn rules.
    const std::uint32_t steps = roadNetwork->crossingCount(level) * 17;
    for (std::uint32_t step = 0;; ++step) {
        if (step > steps || !before || !before->isValid())
            return 0;
        CrossingHandle& from = forward ? *before : *here;
        std::int32_t linkId = std::int32_t(link.segmentId());
        if (forward) {
            seenFromBefore.restart(*before, int(link.reverseIndex()), 0);
            if (!seenFromBefore.isValid())
                return 0;
            linkId = std::int32_t(seenFromBefore.segmentId());
        }
        if (topLevel > 0 && joinSet && joinSet->count(linkId) != 0) {
            const RouteElementVector& side = lastSearch.phaseElements;
            const auto first = std::find_if(
                side.begin(), side.end(), [&](const RouteElement& e) { return e.link == linkId; });
            for (auto it = first; it != side.end(); ++it) {
                out.push_back(*it);
                routeLength += float(it->length);
                const float speed = speedOfPackedCode(settings, it->attributeCode);
                if (speed > 0.0F)
                    routeTime += float(it->length) / speed * 0.001F;
            }
            return 2;
        }
        const std::uint32_t length = link.length();
        RouteElement element = makeElement(linkId, double(length), linkAttributeCode(link), from.position(),
            double(linkSpeed(link, !forward, false)));
        if (level == 0)
            element.crossing = from.ref();
        out.push_back(std::move(element));
        routeLength += float(length);
        const float tableSpeed = float(settings.speedTable[link.flags() & (RouteCalcSettings::kCodes - 1)]);
        if (tableSpeed > 0.0F)
            routeTime += float(length) / tableSpeed * 0.001F;

        const std::uint32_t beforeId = link.targetId();
        entry = table.peek(beforeId, entry.parentSlot);
        here->moveTo(before->ref());
        if ((entry.flags & NodeEntry::kHadNode) != 0)
            break;
        link.restart(*here, entry.linkIndex(), 0);
        if (!link.isValid())
            return 0;
        before->moveTo(link.targetRef());
    }
    key = here->ref();
    const float value = entryValue(entry);
    if (key.level == 0 && value > 0.001F) {
        // The piece leaves from the seed's crossing: backwards the
        // destination's piece, which begins where the last link ended.
        // (Where two links join the same two crossings, the crossing the
        // last link left from has the destination link too, and naming it
        // made the route turn back along the wrong one of the two.)
        RouteElement seed = placeholder(double(value), here->position());
        seed.crossing = key;
        out.push_back(std::move(seed));
    }
    return 1;
}

bool RouteSearchEngine::assembleRoute(RouteElementVector& out)
{
    RouteElementVector& a = workElements[0];
    RouteElementVector& b = workElements[1];
    const auto storedTable = [&](const LinkRef& key) -> const SearchNodeTable* {
        return key.level < 2 ? &lastSearch.tables[key.level] : nullptr;
    };
    const auto ownTable = [&](const LinkRef& key) -> const SearchNodeTable* {
        return key.level < 3 ? &nodeTables[key.level] : nullptr;
    };
    LinkRef k = meetingKey;
    if (topLevel > 0) {
        // The start side, down the forward level changes: at most one per level.
        for (std::size_t change = 0; change < kMaxLevelChanges && findTransition(searchSets[0], k);
             ++change) {
            a.clear();
            const SearchNodeTable* table = ownTable(k);
            if (!table)
                break;
            walkLevel(a, k, *table, true, nullptr);
            for (RouteElement& element : a)
                out.insert(out.begin(), std::move(element));
        }
    }
    const float t0 = routeTime;
    const float l0 = routeLength;
    if (meetingKey == lastSearch.previousMeetingKey && meetingStoredSlot == lastSearch.previousMeetingSlot) {
        out.insert(out.end(), lastSearch.phaseElements.begin(), lastSearch.phaseElements.end());
        routeTime += lastSearch.sideTime;
        routeLength += lastSearch.sideLength;
        return !out.empty();
    }
    a.clear();
    k = meetingKey;
    assemblyMap.clear();
    for (const RouteElement& element : lastSearch.phaseElements) {
        if (element.link != -1)
            assemblyMap.insert(element.link);
    }
    std::int32_t r = 0;
    // A meeting on level 0 (always without upper levels; with them where
    // the final phase met the first phase's level-0 entries): the start
    // side on level 0 up to it, then the first phase's level-0 path.
    if (topLevel == 0 || meetingKey.level == 0) {
        b.clear();
        if (const SearchNodeTable* table = ownTable(k))
            walkLevel(b, k, *table, true, nullptr, meetingSlot);
        for (RouteElement& element : b)
            a.insert(a.begin(), std::move(element));
        b.clear();
        if (meetingLink == -1) {
            k = meetingKey;
        } else {
            k = meetingLinkRecord.farKey;
            a.push_back(meetingLinkRecord.element);
        }
        if (const SearchNodeTable* table = storedTable(k))
            r = walkLevel(b, k, *table, false, &assemblyMap, meetingStoredSlot);
        a.insert(a.end(), b.begin(), b.end());
    } else if (const SearchNodeTable* table = ownTable(k)) {
        r = walkLevel(a, k, *table, false, &assemblyMap, meetingSlot);
    }
    if (r != 2 && topLevel > 0) {
        for (std::size_t change = 0; change < kMaxLevelChanges && findTransition(searchSets[2], k);
             ++change) {
            b.clear();
            const SearchNodeTable* table = storedTable(k);
            if (!table)
                break;
            r = walkLevel(b, k, *table, false, &assemblyMap);
            a.insert(a.end(), b.begin(), b.end());
            if (r == 2)
                break;
        }
    }
    lastSearch.previousMeetingKey = meetingKey;
    lastSearch.previousMeetingSlot = meetingStoredSlot;
    lastSearch.phaseElements = a;
    lastSearch.sideTime = routeTime - t0;
    lastSearch.sideLength = routeLength - l0;
    out.insert(out.end(), a.begin(), a.end());
    return !out.empty();
}

RouteElementVector* RouteSearchEngine::getRouteElements(std::int32_t, std::int32_t)
{
    if (lastSearch.routeFound == 0) {
        routeElements.clear();
        return &routeElements;
    }
    if (!routeElements.empty())
        return &routeElements;
    const RoutePointCandidate& start = lastSearch.startCandidate;
    const RoutePointCandidate& destination = lastSearch.lastDestination;
    if (lastSearch.destinationAhead != 0) {
        routeElements.push_back(startLinkElement({ start.refX, start.refY }));
    } else {
        routeTime = 0.0F;
        routeLength = 0.0F;
        assembleRoute(routeElements);
    }
    if (start.link != -1 && !routeElements.empty() && routeElements.front().link == -1) {
        routeElements.front().link = start.link;
        if (routeElements.size() > 1 && routeElements[1].link == start.link)
            routeElements.erase(routeElements.begin());
        const RouteElement reference = startLinkElement({ start.refX, start.refY });
        RouteElement& first = routeElements.front();
        first.attributeCode = reference.attributeCode;
        first.length = first.x == start.refX && first.y == start.refY
            ? truncated(double(start.offset))
            : truncated(double(lastSearch.startLinkLength) - double(start.offset));
        first.x = start.x;
        first.y = start.y;
        first.crossing = lastSearch.startKey;
    }
    if (destination.link != -1 && !routeElements.empty() && routeElements.back().link == -1) {
        if (destination.link == start.link && routeElements.size() < 3) {
            routeElements.pop_back();
        } else {
            RouteElement& last = routeElements.back();
            last.link = destination.link;
            last.attributeCode = lastSearch.destinationLinkCode;
            last.length = last.x == destination.refX && last.y == destination.refY
                ? truncated(double(destination.offset))
                : truncated(double(lastSearch.destinationLinkLength) - double(destination.offset));
        }
    }
    routeEnd = { destination.x, destination.y };
    if (roadNetwork && !roadNetwork->expandRoute(routeElements)) {
        // Links that could not be expanded stay as they were found.
    }
    // Each element's time is cut to whole seconds, and an imported street is
    // cut at every junction: the total sums the times before the cut, each
    // element's length at the speed of its code (as its own time was taken),
    // and is rounded once by the caller.
    double length = 0.0;
    double seconds = 0.0;
    for (const RouteElement& element : routeElements) {
        length += double(element.length);
        seconds += elementSeconds(element);
    }
    routeLength = float(length);
    routeTime = float(seconds * (1.0 / 3600.0));
    assemblyMap.clear();
    workElements[0].clear();
    workElements[1].clear();
    return &routeElements;
}
