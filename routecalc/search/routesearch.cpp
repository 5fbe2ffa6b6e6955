// The driver of the route search: snapping, access zones, seeding of both
// phases, the retry with fewer levels and the reuse of a stored first phase.
#include "routecalc/calc/routeoptions.h"
#include "routecalc/search/routesearchengine.h"

#include "foundation/geometry.h"
#include "platform/kernel/clock.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr float kSnapRadius = 2000.0F;
constexpr float kWideSnapRadius = 5000.0F;
constexpr float kTopEntryRadius = 100000.0F;
// Limits how many access-restricted links collectZone follows, not how many crossings it visits.
constexpr int kZoneSteps = 100;
constexpr std::uint16_t kNoEntryLocator = 0xFFFF; // a page no record lies on

// A crossing key as the search's sets hold it: {page, offset} on level 0.
LinkRef levelZeroKey(const LinkRef& ref) { return { ref.page, ref.offset, -1, 0 }; }

std::uint32_t segmentFilter(std::int32_t link) { return link == -1 ? kNoSegment : std::uint32_t(link); }

// Snaps the point to a level-0 crossing that has the link (any crossing for
// link -1), within 2000 m and then 5000 m.
bool snapPoint(RoadNetwork& network, const RoutePointCandidate& candidate, LinkRef& key)
{
    for (const float radius : { kSnapRadius, kWideSnapRadius }) {
        CrossingState state;
        // With a link, the search point is the link's reference end, not the candidate's own
        // position. The crossing found is thus the end from which the candidate's offset is
        // measured, which the seeding costs rely on.
        state.point = candidate.link != -1 ? FloatPoint { candidate.refX, candidate.refY }
                                           : FloatPoint { candidate.x, candidate.y };
        state.requiredSegment = segmentFilter(candidate.link);
        state.radius = radius;
        state.level = 0;
        if (network.snapToCrossing(state)) {
            key = { state.crossing.page, state.crossing.offset, -1, 0 };
            return true;
        }
    }
    return false;
}

// Positions the iterator on the crossing's first link with the id.
bool findLink(CrossingHandle& crossing, std::int32_t linkId, std::uint32_t kind, LinkIterator& link)
{
    // On success the iterator stays on the link found, and callers go on reading direction, length
    // and far end from it.
    for (link.restart(crossing, 0, kind); link.isValid(); link.next()) {
        if (link.segmentId() == std::uint32_t(linkId))
            return true;
    }
    return false;
}

// Start and destination on one link: the destination lies ahead of the start
// when travelling away from (or towards) the start's reference end.
bool destinationAhead(const RoutePointCandidate& start, const RoutePointCandidate& destination, float length,
    bool awayFromStartRef)
{
    if (start.link == -1 || start.link != destination.link)
        return false;
    const float s = start.offset;
    const float t = destination.offset;
    // Each offset counts from its own candidate's reference end. Ends less than 5 m apart are
    // taken as the same end, so the offsets compare directly; equal offsets are ahead in neither
    // direction.
    if (geoDistance(FloatPoint { start.refX, start.refY }, destination.refX, destination.refY) < 5.0)
        return awayFromStartRef ? s < t : s > t;
    // The destination is measured from the opposite end here. On a link of 100 m with s = 30 and t
    // = 20, the destination lies 80 m from the start's end: 100 - 30 = 70 is more than 20, so it
    // is ahead when travelling away.
    return awayFromStartRef ? length - s > t : length - s < t;
}

// 6 means that nothing went wrong so far. A closure noted earlier (17 or 18) takes precedence over
// the general code the caller would otherwise return.
std::int32_t orPending(std::int32_t pending, std::int32_t otherwise)
{
    return pending == 6 ? otherwise : pending;
}

} // namespace

RouteSearchEnginePtr RouteSearchEngine::create()
{
    return zeb::adopt<RouteSearchEnginePtr>(new (std::nothrow) RouteSearchEngine);
}

float RouteSearchEngine::totalTimeHours()
{
    if (lastSearch.routeFound == 0)
        return -1.0F;
    // search empties routeElements, so a total asked for while the list is empty first has the
    // elements collected. totalDistance works the same way.
    if (routeElements.empty())
        getRouteElements(-1, 1);
    return routeTime;
}

float RouteSearchEngine::totalDistance()
{
    if (lastSearch.routeFound == 0)
        return -1.0F;
    if (routeElements.empty())
        getRouteElements(-1, 1);
    return routeLength;
}

void RouteSearchEngine::setRoadNetwork(const RoadNetworkPtr& network)
{
    if (network.get() != roadNetwork.get()) {
        // A level cursor reads the network it was made with.
        for (auto& cursor : levelCursors)
            cursor.reset();
        scratchCrossing = CrossingHandlePtr();
        scratchCrossingB = CrossingHandlePtr();
    }
    roadNetwork = network;
    // Set even when the same network is passed again: the stored first phase is not reused after
    // this call, because firstPhaseReusable requires empty to be 0.
    lastSearch.empty = 1;
}

// The leading :: in the body picks the free function; without it the call would name this member
// and recurse without end. The same holds for optionsFromSettings.
void RouteSearchEngine::settingsFromOptions(RouteCalcSettings& out, const RouteOptions& options)
{
    ::settingsFromOptions(out, options);
}

void RouteSearchEngine::optionsFromSettings(RouteOptions& out, const RouteCalcSettings& block)
{
    ::optionsFromSettings(out, block);
}

std::uint32_t RouteSearchEngine::iterationKind() const
{
    return isCarLike() ? 2 : std::uint32_t(settings.vehicleKind);
}

// The cost of part of a link, in metres per km/h. 500 m at 50 km/h cost 10 in fastest mode, 500 /
// 30 = 16.7 in shortest mode at any non-zero speed, and (0.7 / 50 + 0.3 / 30) * 500 = 12 in mixed
// mode with weight 0.3.
float RouteSearchEngine::pieceCost(float speed, float metres) const
{
    // A preference level of 0 can make the speed 0; this avoids the division by it.
    if (speed == 0.0F)
        return 0.0F;
    const float f = settings.modeFactor();
    // Counting at least one metre keeps a point lying exactly on a crossing from getting a free
    // seed.
    return ((1.0F - f) / speed + f * kShortestSpeedFactor) * std::max(metres, 1.0F);
}

// The codes run in two parallel groups, 24 to 26 for the start and 27 to 29 for the destination.
// Class 24 arrives here only with a direction code above 3, since the seeding accepts its code 0.
std::int32_t RouteSearchEngine::unusableLinkCode(LinkIterator& link, bool startSide)
{
    switch (link.flags() & 31) {
    case 24:
        return startSide ? 25 : 28;
    case 26:
    case 28:
        return startSide ? 26 : 29;
    default:
        return startSide ? 24 : 27;
    }
}

// --- tables ------------------------------------------------------------------

void RouteSearchEngine::notePagesUsed()
{
    // Keeps the peak per level over all attempts of a search. It has to run before tables are
    // reset or moved away, or their usage is missing from the statistics.
    for (int level = 0; level < 3; ++level)
        searchStats.pagesUsed[level] = std::max(searchStats.pagesUsed[level], nodeTables[level].pagesUsed());
}

// Prepares lists, tables and cursors for a fresh first phase. Without a network, or with one of no
// levels, only the open lists are emptied and the tables stay as they were.
void RouteSearchEngine::resetSearchTables()
{
    for (OpenListHeap& list : openLists)
        list.clear();
    const std::uint16_t levels = roadNetwork ? roadNetwork->levelCount() : 0;
    if (levels == 0)
        return;
    std::array<std::uint32_t, 3> crossings {};
    for (std::uint16_t level = 0; level < 3; ++level)
        crossings[level] = roadNetwork->crossingCount(level);
    std::array<std::uint32_t, 3> units { limitUnits[0], limitUnits[1], limitUnits[2] };
    // The units start from the current limits and are written back only on success, so a failed
    // calculation leaves the earlier limits in force.
    if (searchLimitUnits(levels, crossings, units)) {
        for (int level = 0; level < 3; ++level)
            limitUnits[level] = units[std::size_t(level)];
    }
    for (int level = 0; level < 3; ++level) {
        nodeTables[level].reset(limitUnits[level], crossings[std::size_t(level)]);
        // Cursors are made once and kept for later searches until the network changes. Each holds
        // a pointer to its node table, so the tables must stay at the same address as long as the
        // cursors live.
        if (!levelCursors[level])
            levelCursors[level].reset(new (std::nothrow) LevelCursor(roadNetwork, &nodeTables[level]));
        // The allocation does not throw, so a cursor can be null here; search tests for that as
        // well.
        if (levelCursors[level])
            levelCursors[level]->visitedSet().clear();
    }
    upperExit = 0;
}

// Puts a crossing into the open list of its level and links it with its table entry. Returns 6 on
// success and 10 on any failure; callers may use entry only after a 6.
std::int32_t RouteSearchEngine::seedNode(
    CrossingHandle& crossing, float cost, std::uint8_t linkIndex, NodeEntry*& entry)
{
    const std::uint16_t level = crossing.level();
    const std::int32_t id = crossing.crossingId();
    if (level >= 3 || id < 0)
        return 10;
    entry = nodeTables[level].entry(std::uint32_t(id));
    // A full table hands out a shared marker entry, which must not be written to.
    if (entry == SearchNodeTable::fullEntry())
        return 10;
    SearchNode* node = new (std::nothrow) SearchNode;
    if (!node)
        return 10;
    node->key = crossing.ref();
    node->crossingId = std::uint32_t(id);
    node->cost = cost;
    node->self = node;
    // Until the push succeeds the node belongs to this function, hence the delete on failure. The
    // table entry is changed only afterwards, so it never points to a deleted node.
    if (!openLists[level].push(node)) {
        delete node;
        return 10;
    }
    entry->flags |= NodeEntry::kHadNode;
    // kNoLink means the search starts on the crossing itself, with no link it was entered by.
    if (linkIndex != NodeEntry::kNoLink)
        entry->setLinkIndex(linkIndex);
    entry->setNode(node);
    return 6;
}

// --- access zones --------------------------------------------------------------

void RouteSearchEngine::collectZone(CrossingKeySet& zone, CrossingHandle& crossing, std::int32_t)
{
    zone.clear();
    if (!roadNetwork)
        return;
    // Keys are reduced to page and offset, so that a crossing reached over different links is one
    // and the same set element.
    CrossingKeySet open { levelZeroKey(crossing.ref()) };
    CrossingKeySet done;
    int steps = 0;
    // The limit is tested between crossings only; the links of the crossing in hand can still
    // carry steps past 100.
    while (!open.empty() && steps < kZoneSteps) {
        // Has to be a copy: current is erased from open further down, and a reference into the set
        // would dangle while it is still in use.
        const LinkRef current = *open.begin();
        const CrossingHandlePtr handle = roadNetwork->crossingAt(current);
        if (!handle || !handle->isValid()) {
            // A crossing that cannot be read counts as done, so that another link leading to it
            // does not open it again.
            done.insert(current);
            open.erase(current);
            continue;
        }
        LinkIterator link;
        for (link.restart(*handle, 0, 2); link.isValid(); link.next()) {
            if (link.directionCode() == 0)
                continue;
            const LinkRef far = levelZeroKey(link.targetRef());
            if (done.count(far) != 0)
                continue;
            // A link that differs for access is followed and its far crossing queued. The first
            // link that does not differ makes this crossing the edge of the zone: it still belongs
            // to the zone, but its remaining links are not looked at.
            if (differsForAccess(*handle, std::int32_t(link.segmentId()))) {
                open.insert(far);
                zone.insert(current);
                ++steps;
            } else {
                open.erase(current);
                zone.insert(current);
                done.insert(current);
                break;
            }
        }
        done.insert(current);
        open.erase(current);
    }
}

// --- seeding -------------------------------------------------------------------

void RouteSearchEngine::findTopEntry(
    CrossingHandle& startCrossing, CrossingHandle* startFar, const RoutePointCandidate& start)
{
    // Nothing of an earlier search stays: without an entry the destination
    // area is never touched.
    lastSearch.topEntryLocator = kNoEntryLocator;
    CrossingState state;
    state.point = startCrossing.position();
    state.radius = kTopEntryRadius;
    // The level is unsigned, so a negative topLevel has to be raised to 0 before the conversion.
    state.level = std::uint16_t(std::max(topLevel, 0));
    if (topLevel <= 0) {
        state.requiredSegment = segmentFilter(start.link);
    } else {
        // The start crossing's counterpart up the levels, else the far one's.
        const auto climb = [&](CrossingHandle* from) -> CrossingHandlePtr {
            // startFar is null when the start has no link, so there is no second crossing to climb
            // from.
            if (!from)
                return {};
            CrossingHandlePtr up = roadNetwork->upperCrossing(*from);
            if (up && topLevel >= 2)
                up = roadNetwork->upperCrossing(*up);
            return up;
        };
        CrossingHandlePtr up = climb(&startCrossing);
        if (!up)
            up = climb(startFar);
        // A start away from the top level's roads (on neither end of its
        // link) takes the top level's crossing nearest to it.
        state.requiredSegment = kNoSegment;
        if (up && up->linkCount() != 0) {
            LinkIterator link;
            // On level 1 the last link of the crossing is the one to snap to, on level 2 the
            // first.
            link.restart(*up, topLevel == 1 ? int(up->linkCount()) - 1 : 0, 0);
            if (link.isValid())
                state.requiredSegment = link.segmentId();
        }
    }
    // Only the page of the snapped crossing is kept as the entry, and the position stored is that
    // of the start crossing. If nothing lies within the radius, the entry stays at
    // kNoEntryLocator.
    if (roadNetwork->snapToCrossing(state)) {
        const FloatPoint position = startCrossing.position();
        lastSearch.startPosition[0] = position.x;
        lastSearch.startPosition[1] = position.y;
        lastSearch.topEntryLocator = state.crossing.page;
    }
}

// Prepares the first phase, which runs backwards from the destination: the usable ends of the
// start link are marked as targets, and the usable ends of the destination link become seeds with
// the cost of the remaining piece. Returns 6 when both sides have at least one end, otherwise the
// code saying which side failed and why.
std::int32_t RouteSearchEngine::seedSearch(CrossingHandle& startCrossing, const RoutePointCandidate& start,
    CrossingHandle& destinationCrossing, const RoutePointCandidate& destination,
    const RouteSearchRequest& request)
{
    resetSearchTables();
    if (!roadNetwork)
        return 10;
    std::int32_t pending = 6;
    const std::uint32_t kind = iterationKind();
    // Limits the index to the three tables there are, whatever level the crossing reports.
    SearchNodeTable& table = nodeTables[std::min<std::uint16_t>(startCrossing.level(), 2)];
    CrossingHandlePtr startFar;

    // Start targets: the crossings that end the first phase.
    const auto mark = [&](CrossingHandle& crossing, std::uint8_t linkIndex, bool withTarget) -> bool {
        const std::int32_t id = crossing.crossingId();
        // A crossing without a valid number is treated like a full table, so both cases fail
        // through the one test below.
        NodeEntry* entry = id < 0 ? SearchNodeTable::fullEntry() : table.entry(std::uint32_t(id));
        if (entry == SearchNodeTable::fullEntry())
            return false;
        entry->flags |= NodeEntry::kStartSide;
        // The crossing's entries per entry link carry the mark too.
        entry->seedMarks |= NodeEntry::kStartSide;
        if (withTarget) {
            const LinkRef key = crossing.ref();
            startTargets.push_back({ key.page, key.offset, std::int32_t(linkIndex), crossing.level() });
        }
        return true;
    };
    if (start.link == -1) {
        if (!mark(startCrossing, NodeEntry::kNoLink, false))
            return 10;
    } else {
        LinkIterator link;
        if (!findLink(startCrossing, start.link, kind, link))
            return 33;
        lastSearch.startLinkCode = linkAttributeCode(link);
        lastSearch.startLinkLength = float(link.length());
        startFar = roadNetwork->crossingAt(link.targetRef());
        if (!startFar || !startFar->isValid())
            return 10;
        // Keeping the heading allows only the way to the far end. If that crossing has no other
        // link, the only way on would be to turn round.
        if (request.keepHeading != 0 && startFar->linkCount() == 1)
            return 23;
        // Seen from the crossing the iterator stands on, code 1 allows driving only away from it
        // and 3 only towards it. Code 2, and code 0 on class 24, pass both tests below and count
        // as open both ways.
        const std::uint32_t d = link.directionCode();
        const std::uint32_t roadClass = link.flags() & 31;
        if (d > 3 || (d == 0 && roadClass != 24))
            return unusableLinkCode(link, true);
        bool marked = false;
        if (d != 3) {
            if (linkClosed(link, 1)) {
                pending = 17;
            } else if (const std::uint32_t r = link.classValue(); r == 0 || r == 1) {
                // The restriction value works like the direction: 0 is free, 1 allows only away
                // from the crossing, 2 only towards it. The target is entered at the far end, so
                // it takes the index the link has there.
                if (!mark(*startFar, std::uint8_t(link.reverseIndex()), true))
                    return 10;
                marked = true;
            }
            // A link that is one-way away from the start crossing has no second end to try, so
            // this is final: 17 if closed, 31 if restricted.
            if (d == 1 && !marked)
                return orPending(pending, 31);
        }
        // A one-way start link is not driven back to the start crossing: the
        // final phase does not start there, so neither may the first phase
        // end there (it would stop before it reached the real start).
        if (d != 1 && request.keepHeading == 0) {
            if (const std::uint32_t r = link.classValue(); r == 0 || r == 2) {
                // A closure here only sets the pending code. If the far end was marked before, the
                // start remains usable and the code is dropped.
                if (linkClosed(link, 2)) {
                    pending = 17;
                } else {
                    if (!mark(startCrossing, link.index(), true))
                        return 10;
                    marked = true;
                }
            } else if (!marked) {
                return orPending(pending, 31);
            }
        }
        if (!marked)
            return orPending(pending, 33);
    }

    // Destination seeds: the crossings the first phase starts from.
    NodeEntry* entry = nullptr;
    if (destination.link == -1) {
        // A destination without a link lies on the crossing itself, so nothing is left to drive
        // and the seed costs 0.
        if (seedNode(destinationCrossing, 0.0F, NodeEntry::kNoLink, entry) != 6)
            return 10;
    } else {
        LinkIterator link;
        if (!findLink(destinationCrossing, destination.link, kind, link))
            return 34;
        lastSearch.destinationLinkCode = linkAttributeCode(link);
        const float length = float(link.length());
        lastSearch.destinationLinkLength = length;
        const CrossingHandlePtr far = roadNetwork->crossingAt(link.targetRef());
        if (!far || !far->isValid())
            return 10;
        // The same road seen from its far end. Closure and speed depend on direction, so arriving
        // from there must be judged with this iterator and not with link.
        LinkIterator farLink;
        farLink.restart(*far, int(link.reverseIndex()), kind);
        const std::uint32_t d = link.directionCode();
        const std::uint32_t roadClass = link.flags() & 31;
        if (d > 3 || (d == 0 && roadClass != 24))
            return unusableLinkCode(link, false);
        // Is the destination crossing the start's reference end?
        const bool sameRef
            = geoDistance(FloatPoint { start.refX, start.refY }, destination.refX, destination.refY) < 5.0;
        // The restriction reads as seen from the destination crossing (1 only
        // away from it, 2 only towards it): arriving from the far end drives
        // towards the destination crossing, arriving from its own end away.
        bool seeded = false;
        if (d != 1) {
            if (const std::uint32_t r = link.classValue(); r == 0 || r == 2) {
                if (linkClosed(farLink, 1)) {
                    pending = 18;
                } else {
                    // The offset counts from the destination crossing, so the far end pays for the
                    // rest. With a length of 400 m and an offset of 100 m, the far seed covers 300
                    // m and the near seed 100 m.
                    const float cost = pieceCost(linkSpeed(farLink, true, true), length - destination.offset);
                    if (seedNode(*far, cost, std::uint8_t(link.reverseIndex()), entry) != 6)
                        return 10;
                    // Arriving from the far end: towards the destination crossing.
                    if (d == 3 && destinationAhead(start, destination, length, !sameRef))
                        entry->flags |= NodeEntry::kStartSide;
                    seeded = true;
                }
            }
            if (d == 3 && !seeded)
                return orPending(pending, 32);
        }
        if (d != 3) {
            if (linkClosed(link, 1)) {
                pending = 18;
            } else if (const std::uint32_t r = link.classValue(); r == 0 || r == 1) {
                const float cost = pieceCost(linkSpeed(link, true, true), destination.offset);
                if (seedNode(destinationCrossing, cost, link.index(), entry) != 6)
                    return 10;
                // Start and destination share a one-way link and the destination comes first in
                // driving direction. The seed itself gets the start mark, so the first phase can
                // end on it. The d == 3 case above is the mirror image.
                if (d == 1 && destinationAhead(start, destination, length, sameRef))
                    entry->flags |= NodeEntry::kStartSide;
                seeded = true;
            } else if (!seeded) {
                return orPending(pending, 32);
            }
        }
        if (!seeded)
            return orPending(pending, 34);
    }

    const FloatPoint destinationPosition = destinationCrossing.position();
    const float d0
        = float(geoDistance(startCrossing.position(), destinationPosition.x, destinationPosition.y));
    // -1 lets the distance choose the levels; a retry sets a fixed number instead. This must come
    // before findTopEntry, which snaps on topLevel.
    topLevel = retryLevels != -1 ? retryLevels : searchLevels(d0);
    findTopEntry(startCrossing, startFar.get(), start);
    return 6;
}

// Prepares the second phase, which runs forward from the start. The start link is judged by the
// same rules as in seedSearch, but its ends now become seeds with costs instead of targets, and
// the codes match: 17, 23, 31 and 33.
std::int32_t RouteSearchEngine::seedFinalPhase(CrossingHandle& startCrossing,
    const RoutePointCandidate& start, const RoutePointCandidate& destination,
    const RouteSearchRequest& request)
{
    for (std::int32_t level = 0; level < 3; ++level)
        clearOpenList(level);
    if (!roadNetwork)
        return 10;
    const std::uint32_t crossings = roadNetwork->crossingCount(startCrossing.level());
    nodeTables[0].reset(limitUnits[0], crossings);
    // Levels below the top start empty, as firstPhase has moved their tables to lastSearch. With
    // levels in use, the top level's own table is left alone and still holds what the first phase
    // put there.
    if (topLevel == 2)
        nodeTables[1].reset(limitUnits[1], crossings);
    if (topLevel == 1)
        nodeTables[2].reset(0, crossings);
    upperExit = 0;
    finalSeedCost = 0.0F;

    NodeEntry* entry = nullptr;
    if (start.link == -1)
        return seedNode(startCrossing, 0.0F, NodeEntry::kNoLink, entry);

    LinkIterator link;
    if (!findLink(startCrossing, start.link, iterationKind(), link))
        return 33;
    lastSearch.startLinkCode = linkAttributeCode(link);
    const float length = float(link.length());
    lastSearch.startLinkLength = length;
    const CrossingHandlePtr far = roadNetwork->crossingAt(link.targetRef());
    if (!far || !far->isValid())
        return 10;
    if (request.keepHeading != 0 && far->linkCount() == 1)
        return 23;
    const std::uint32_t d = link.directionCode();
    if (d > 3 || (d == 0 && (link.flags() & 31) != 24))
        return unusableLinkCode(link, true);
    std::int32_t pending = 6;
    bool seeded = false;
    if (d != 3) {
        if (linkClosed(link, 1)) {
            pending = 17;
        } else if (const std::uint32_t r = link.classValue(); r == 0 || r == 1) {
            const float cost = pieceCost(linkSpeed(link, true, true), length - start.offset);
            if (seedNode(*far, cost, std::uint8_t(link.reverseIndex()), entry) != 6)
                return 10;
            // Holds the dearer of the two seeds when both ends are usable.
            finalSeedCost = std::max(finalSeedCost, cost);
            // Either direction may set the flag and neither clears it; search sets it to 0 once
            // before the phases.
            if (destinationAhead(start, destination, length, true))
                lastSearch.destinationAhead = 1;
            seeded = true;
        }
        if (d == 1 && !seeded)
            return orPending(pending, 31);
    }
    if (d != 1 && request.keepHeading == 0) {
        if (const std::uint32_t r = link.classValue(); r == 0 || r == 2) {
            if (linkClosed(link, 2)) {
                pending = 17;
            } else {
                // This piece is driven back towards the start crossing, against the iterator's
                // direction, hence false for the speed and the plain offset as the distance.
                const float cost = pieceCost(linkSpeed(link, false, true), start.offset);
                if (seedNode(startCrossing, cost, link.index(), entry) != 6)
                    return 10;
                finalSeedCost = std::max(finalSeedCost, cost);
                if (destinationAhead(start, destination, length, false))
                    lastSearch.destinationAhead = 1;
                seeded = true;
            }
        } else if (!seeded) {
            return orPending(pending, 31);
        }
    }
    return seeded ? 6 : orPending(pending, 33);
}

// --- search --------------------------------------------------------------------

bool RouteSearchEngine::firstPhaseReusable(const RoutePointCandidate& destination, float d0) const
{
    // A new start may differ from the old one as long as its distance fits: after a search over 50
    // km, anything from 5 to 60 km. lastSearch.distance is written only when a first phase is
    // computed, so repeated reuse cannot widen the range step by step. Searches on level 0 alone
    // are never reused.
    return lastSearch.empty == 0 && topLevel != 0 && topLevel == lastSearch.levels
        && lastSearch.routeFound == 1 && std::memcmp(&settings, &lastSearch.settings, sizeof settings) == 0
        && sameCandidate(lastSearch.lastDestination, destination) && d0 <= 1.2F * lastSearch.distance
        && d0 >= 5000.0F;
}

std::int32_t RouteSearchEngine::firstPhase(const RoutePointCandidate& destination)
{
    for (CrossingKeyMap& set : searchSets)
        set.clear();
    std::int32_t result = 0;
    if (topLevel == 0) {
        result = levelZeroSearch(0, 0);
        clearOpenList(0);
    } else {
        result = upwardSearch(0, 0, 1, false);
        // 15 means the lower levels are done and the top level has to take over; any other result
        // ends the phase here, and nothing is stored for reuse.
        if (result != 15) {
            notePagesUsed();
            return result;
        }
        result = topLevelSearch(0, topLevel);
        // Finding nothing on the top level is not yet a missing route: 35 makes search try again
        // with one level fewer. On level 0 the 1 stays and becomes code 20.
        if (result == 1)
            result = 35;
    }
    notePagesUsed();
    // Only a completed phase is stored. The tables are moved, not copied, so nodeTables must be
    // reset before the next use, which seedFinalPhase does.
    if (result == 6) {
        lastSearch.empty = 0;
        lastSearch.settings = settings;
        lastSearch.levels = topLevel;
        lastSearch.lastDestination = destination;
        nodeTables[0].moveTo(lastSearch.tables[0]);
        if (topLevel == 2)
            nodeTables[1].moveTo(lastSearch.tables[1]);
    }
    return result;
}

// Snaps both points, computes or reuses the first phase from the destination, then runs the final
// phase from the start. 6 means a route was found; other values say why not. The lock is held
// throughout, as all phases share the engine's tables, lists and lastSearch.
std::int32_t RouteSearchEngine::search(const RoutePointCandidate& start,
    const RoutePointCandidate& destination, const RouteSearchRequest& request)
{
    ScopedLockGuard guard(searchLock);
    // Returns before anything is changed, so the previous route and its totals stay available.
    if (sameCandidate(start, destination))
        return 30;
    trafficEnabled = request.trafficEnabled;
    routeElements.clear();
    startTargets.clear();
    if (progress)
        progress->setProgress(1);

    LinkRef startKey;
    if (!roadNetwork || !snapPoint(*roadNetwork, start, startKey)) {
        // Makes the totals return -1 and also rules out reuse of the stored first phase by the
        // next search.
        lastSearch.routeFound = 0;
        return 21;
    }
    const CrossingHandlePtr startCrossing = roadNetwork->crossingAt(startKey);
    if (!startCrossing || !startCrossing->isValid())
        return 10;
    lastSearch.startKey = startKey;
    startZone.clear();
    if (isCarLike() && differsForAccess(*startCrossing, start.link))
        collectZone(startZone, *startCrossing, start.link);

    LinkRef destinationKey;
    // The same destination link keeps the crossing found last time, without a new snap. -1 stands
    // for no link and must not count as a match between two different points.
    if (destination.link != -1 && destination.link == lastSearch.lastDestination.link
        && !lastSearch.destinationKey.isEmpty()) {
        destinationKey = lastSearch.destinationKey;
    } else if (!snapPoint(*roadNetwork, destination, destinationKey)) {
        lastSearch.routeFound = 0;
        return 22;
    }
    // Two handles on one crossing, each with its own link iterator below, so that one can move
    // without disturbing the other.
    destinationCrossing = roadNetwork->crossingAt(destinationKey);
    destinationCrossingB = roadNetwork->crossingAt(destinationKey);
    if (!destinationCrossing || !destinationCrossing->isValid() || !destinationCrossingB)
        return 10;
    lastSearch.destinationKey = destinationKey;
    destinationLinksA = roadNetwork->makeLinkIterator(*destinationCrossing, 0, 0);
    destinationZone.clear();
    if (isCarLike() && differsForAccess(*destinationCrossing, destination.link))
        collectZone(destinationZone, *destinationCrossing, destination.link);
    destinationLinksB = roadNetwork->makeLinkIterator(*destinationCrossingB, 0, 0);
    if (!destinationLinksA || !destinationLinksB)
        return 10;

    const FloatPoint destinationPosition = destinationCrossing->position();
    const float d0
        = float(geoDistance(startCrossing->position(), destinationPosition.x, destinationPosition.y));
    const float f = settings.modeFactor();
    // Straight distance plus a quarter, at the speed of class 2. With the default 95 km/h in
    // fastest mode, 9500 m give 100 * 1.25 = 125.
    estimatedCost = ((1.0F - f) / settings.speedForCode(2, true) + f * kShortestSpeedFactor) * d0 * 1.25F;

    lastProgress = 1;
    lastReportTick = GetTickCount();
    searchStats = RouteSearchStats {};
    lastSearch.areaCost = -1.0F;
    lastSearch.areaPending = 1;
    rulesNearby = 0;
    lastSearch.startCandidate = start;
    retryLevels = -1;
    lastSearch.destinationAhead = 0;
    relaxedAtLevel = 0;
    levelZeroByMode = levelZeroForMode(d0) ? 1 : 0;
    // Needed already here, because firstPhaseReusable compares it with the stored levels before
    // seedSearch has run.
    topLevel = searchLevels(d0);
    // A route of those modes that level 0 cannot hold may still be found
    // over the levels.
    const bool climbs = levelsForDistance(d0) > 0;
    meetingFound = 0;
    workElements[0].clear();
    for (auto& cursor : levelCursors) {
        if (cursor)
            cursor->visitedSet().clear();
    }

    std::int32_t result = 0;
    // The inner loop repeats seeding and first phase until one holds; the outer loop starts both
    // phases over when the final phase runs out of memory on level 0.
    for (;;) {
        bool reused = false;
        for (;;) {
            if (request.reuseSearch == 0 || !firstPhaseReusable(destination, d0)) {
                // Marked empty before any work, so an early return or a failed phase leaves
                // nothing that a later search would take for a finished first phase.
                lastSearch.empty = 1;
                lastSearch.tables[0].clear();
                lastSearch.tables[1].clear();
                lastSearch.progressAtPhaseEnd = 0;
                lastSearch.distance = d0;
                lastSearch.previousMeetingKey = LinkRef {};
                lastSearch.phaseElements.clear();
                static constexpr float kCorridors[4][4] = {
                    { 150.0F, 600.0F, 500.0F, 500.0F },
                    { 120.0F, 600.0F, 300.0F, 300.0F },
                    { 100.0F, 400.0F, 200.0F, 200.0F },
                    { 120.0F, 400.0F, 300.0F, 300.0F },
                };
                // Values outside 0 to 2 take the last row.
                const std::int32_t corridorClass = settings.corridorClass;
                const float* corridor
                    = kCorridors[corridorClass >= 0 && corridorClass <= 2 ? corridorClass : 3];
                std::copy(corridor, corridor + 4, lastSearch.corridor);
                lastSearch.routeFound = 0;
                // The phases move the destination handle as they settle
                // crossings: a retry seeds from the destination again.
                destinationCrossing->moveTo(destinationKey);
                const std::int32_t seeded
                    = seedSearch(*startCrossing, start, *destinationCrossing, destination, request);
                if (seeded != 6)
                    return seeded;
            }
            lastSearch.lastDestination = destination;
            searchSets[0].clear();
            searchSets[1].clear();
            // The block above sets empty to 1, so a 0 here means it was skipped and the stored
            // phase can serve as it is.
            if (lastSearch.empty == 0) {
                reused = true;
                break;
            }
            const std::int32_t phase = firstPhase(destination);
            if (phase == 9 || phase == 35) {
                resetSearchTables();
                retryLevels = topLevel - 1;
                // From level 2 the retries go to 1 and then 0. After level 0 the count would be
                // -1, which seedSearch reads as a free choice by distance, so the loop has to stop
                // here.
                if (retryLevels < 0)
                    return 35;
                continue;
            }
            if (phase == 10 && levelZeroByMode != 0 && climbs) {
                // Level 0 alone needs more search memory than its estimate
                // said: over the levels after all.
                notePagesUsed();
                // Clearing this also limits the fallback to one per search, since both places that
                // use it test the flag first.
                levelZeroByMode = 0;
                resetSearchTables();
                retryLevels = -1;
                continue;
            }
            lastSearch.progressAtPhaseEnd = lastProgress;
            if (phase == 1)
                return 20;
            // These leave unchanged. Only a 10 from the search of the final phase is turned into
            // 19 at the end.
            if (phase == 0 || phase == 10)
                return phase;
            break;
        }
        searchStats.reused = reused ? 1 : 0;
        if (reused && progress) {
            // A reused phase takes no time, so progress jumps to where that phase ended, at most
            // 80, which leaves room for the final phase.
            lastProgress = std::min(lastSearch.progressAtPhaseEnd, 80);
            progress->setProgress(lastProgress);
        }

        const CrossingHandlePtr finalStart = roadNetwork->crossingAt(lastSearch.startKey);
        if (!finalStart || !finalStart->isValid())
            return 10;
        result = seedFinalPhase(*finalStart, start, destination, request);
        if (result != 6)
            return result;
        if (topLevel <= 0) {
            result = levelZeroSearch(1, 0);
        } else {
            // The meeting count tested below must come from this final phase alone, not from an
            // earlier attempt.
            clearMeeting();
            result = upwardSearch(1, 0, 1, true);
            if (result == 15)
                result = connectAtTopLevel(1, topLevel) ? 6 : 20;
            else if (result == 1 && meetingCount > 0)
                result = 6; // met on level 0, with nothing to meet on the top level
        }
        if (result == 10 && levelZeroByMode != 0 && climbs) {
            // As above, found in the final phase: both phases anew over the levels.
            notePagesUsed();
            levelZeroByMode = 0;
            resetSearchTables();
            retryLevels = -1;
            continue;
        }
        break;
    }
    notePagesUsed();
    if (result == 1)
        result = 20;
    else if (result == 10)
        result = 19;
    if (progress)
        progress->setProgress(100);
    // Enables the totals and, together with lastSearch.empty being 0, the reuse of this first
    // phase by the next search.
    if (result == 6)
        lastSearch.routeFound = 1;
    return result;
}
