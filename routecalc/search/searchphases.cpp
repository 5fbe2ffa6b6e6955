// The expansion of the route search: settling crossings, relaxing their
// links, promotion to the higher network levels, the level-0 search of short
// routes, the top-level search and the connection of the two directions.
//
// Direction 0 runs backwards from the destination (the first phase),
// direction 1 forwards from the start (the final phase). Settling marks a
// table entry with kStartSide forwards and kDestinationSide backwards;
// kHadNode marks only where a phase entered a level (seeds and promotions),
// so the walks of the route assembly stop there.
#include "routecalc/search/routesearchengine.h"

#include "foundation/geometry.h"
#include "platform/kernel/clock.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace {

constexpr std::uint32_t kProgressIntervalMs = 200;
constexpr std::uint32_t kMeetingWindowMs = 100;
constexpr std::int32_t kBackwardCap = 5000;
constexpr std::int32_t kBackwardAfterTarget = 100;
constexpr std::int32_t kForwardFollowUp = 25;
constexpr double kAreaRadius = 10000.0;
// The distance weight up to which a route mode searches over the levels.
constexpr float kLevelsWeight = 0.2F;
// The search kept on level 0 reaches this many times the straight distance
// from the start, and may fill its table's pages to this share.
constexpr double kLevelZeroReach = 1.2;
constexpr double kLevelZeroFill = 0.5;

std::uint8_t ownMark(std::uint32_t direction)
{
    return direction == 1 ? NodeEntry::kStartSide : NodeEntry::kDestinationSide;
}

std::uint8_t otherMark(std::uint32_t direction)
{
    return direction == 1 ? NodeEntry::kDestinationSide : NodeEntry::kStartSide;
}

// The cost an entry holds: the settled cost, or the open node's.
float phaseEntryValue(const NodeEntry& entry)
{
    if (entry.holdsCost())
        return entry.value.cost;
    if (const SearchNode* node = entry.node())
        return node->cost;
    return 0.0F;
}

// The table is about to refuse pages. One whose limit is at least its page
// count (a small level) never does: it is never nearly full, else a small
// top level would end its searches as soon as they touch the start's area.
bool nearlyFull(const SearchNodeTable& table)
{
    return table.pageLimit() < table.pageCount() && table.pagesUsed() + 1 >= table.pageLimit();
}

LinkRef zoneKey(const LinkRef& ref) { return { ref.page, ref.offset, -1, 0 }; }

// The index of the iterator's link as its own crossing numbers it, read at
// the far crossing; 31 when the far crossing does not lead back.
std::uint8_t ownIndex(RoadNetwork& network, LinkIterator& link, CrossingHandlePtr& scratch)
{
    const LinkRef far = link.targetRef();
    if (!scratch)
        scratch = network.crossingAt(far);
    else
        scratch->moveTo(far);
    if (!scratch || !scratch->isValid())
        return NodeEntry::kNoLink;
    LinkIterator back;
    back.restart(*scratch, int(link.reverseIndex()), 0);
    if (!back.isValid() || back.reverseIndex() > 30)
        return NodeEntry::kNoLink;
    return std::uint8_t(back.reverseIndex());
}

} // namespace

std::int32_t RouteSearchEngine::levelsForDistance(float metres)
{
    const std::uint16_t levels = roadNetwork ? roadNetwork->levelCount() : 0;
    if (metres < 5000.0F || levels < 2)
        return 0;
    if (metres < 40000.0F)
        return 1;
    if (metres < 80000.0F && settings.speedTable[0] == 10)
        return 1;
    return levels > 2 ? 2 : 1;
}

std::int32_t RouteSearchEngine::searchLevels(float metres)
{
    return levelZeroByMode != 0 ? 0 : levelsForDistance(metres);
}

bool RouteSearchEngine::levelZeroForMode(float metres)
{
    // Up to this weight a road's cost still follows its speed closely (a
    // road of 120 km/h costs at most 40 % of one of 30 km/h), and the upper
    // levels hold the cheap roads as they do for the fastest route.
    if (settings.modeFactor() <= kLevelsWeight || !roadNetwork)
        return false;
    if (levelsForDistance(metres) == 0)
        return true;
    // Level 0's table holds pageLimit pages of kPageEntries crossings. The
    // final phase settles about every crossing within the route's cost of
    // the start, a disc somewhat wider than the straight distance, and its
    // entries spread over more pages than they fill.
    const std::uint16_t levels = roadNetwork->levelCount();
    std::array<std::uint32_t, 3> crossings {};
    for (std::uint16_t level = 0; level < 3; ++level)
        crossings[level] = roadNetwork->crossingCount(level);
    std::array<std::uint32_t, 3> units {};
    if (!searchLimitUnits(levels, crossings, units))
        return true;
    const double capacity = double(std::max<std::uint32_t>(units[0] / 4, 1)) * SearchNodeTable::kPageEntries;
    if (double(crossings[0]) <= capacity * kLevelZeroFill)
        return true;
    const FloatBox box = roadNetwork->levelBox(0);
    const double width = geoDistance(FloatPoint { box.lowerX, box.lowerY }, box.upperX, box.lowerY);
    const double height = geoDistance(FloatPoint { box.lowerX, box.lowerY }, box.lowerX, box.upperY);
    const double area = std::max(width, 1000.0) * std::max(height, 1000.0); // square metres
    const double radius = kLevelZeroReach * double(metres);
    const double expected = double(crossings[0]) / area * std::numbers::pi * radius * radius;
    return expected <= capacity * kLevelZeroFill;
}

void RouteSearchEngine::clearOpenList(std::int32_t level)
{
    OpenListHeap& list = openLists[level];
    for (std::uint32_t slot = 1; slot <= list.count(); ++slot) {
        const SearchNode* node = list.at(slot);
        if (!node)
            continue;
        NodeEntry* entry = nodeTables[level].entry(node->crossingId, node->slot);
        if (entry != SearchNodeTable::fullEntry() && entry->node() == node)
            entry->held = NodeEntry::Held::Nothing;
    }
    list.clear();
}

bool RouteSearchEngine::reportProgress()
{
    if (!progress)
        return true;
    const std::uint32_t now = GetTickCount();
    if (now - lastReportTick <= kProgressIntervalMs)
        return true;
    if (progress->isCancelled())
        return false;
    // Start and destination crossings may coincide (estimate 0), and a zero
    // speed makes the estimate infinite: no percentage from those.
    if (estimatedCost > 0.0F && std::isfinite(estimatedCost)) {
        const float quotient = currentCost / estimatedCost * 100.0F;
        if (std::isfinite(quotient)) {
            const std::int32_t p = std::int32_t(std::clamp(quotient, 0.0F, 97.0F));
            if (p > lastProgress) {
                lastProgress = p;
                progress->setProgress(std::min(p, 97));
            }
        }
    }
    lastReportTick = now;
    return true;
}

std::int32_t RouteSearchEngine::settleNode(std::uint32_t direction, std::int32_t level)
{
    SearchNode* node = openLists[level].pop();
    currentCost = node->cost;
    destinationCrossing->moveTo(node->key);
    const std::uint32_t id = node->crossingId;
    currentSlot = node->slot;
    delete node;
    currentEntry = nodeTables[level].entry(id, currentSlot);
    if (currentEntry == SearchNodeTable::fullEntry())
        return 10;
    ++searchStats.settled[level];
    currentEntry->flags |= ownMark(direction);
    currentEntry->setCost(currentCost);
    // An entry per entry link is met by the other direction only when it
    // leaves by the link this one came in by: no meeting there.
    if ((currentEntry->flags & otherMark(direction)) != 0 && currentSlot == NodeEntry::kNoLink) {
        meetingKey = destinationCrossing->ref();
        meetingSlot = NodeEntry::kNoLink;
        meetingTick = GetTickCount();
        meetingFound = 1;
    }
    return 7;
}

std::uint32_t RouteSearchEngine::startSideKind(std::int32_t level)
{
    if (level == 0 && !startZone.empty() && startZone.count(zoneKey(destinationCrossing->ref())) != 0)
        return 2;
    return std::uint32_t(settings.vehicleKind);
}

bool RouteSearchEngine::turnAllowed(
    CrossingHandle& crossing, std::uint8_t entryIndex, std::uint8_t exitIndex, std::uint32_t kind)
{
    if (entryIndex == NodeEntry::kNoLink || exitIndex == NodeEntry::kNoLink)
        return true;
    LinkIterator exit;
    exit.restart(crossing, exitIndex, 0);
    if (!exit.isValid())
        return false;
    const std::uint32_t exitId = exit.segmentId();
    LinkIterator usable;
    for (usable.restartSearch(crossing, true, entryIndex, kind, nullptr); usable.isValid(); usable.next()) {
        if (usable.segmentId() == exitId)
            return true;
    }
    return false;
}

std::int32_t RouteSearchEngine::relaxLinks(std::uint32_t direction, std::int32_t level, bool checkMeeting)
{
    LevelCursor* cursor = levelCursors[level].get();
    const LinkRef here = destinationCrossing->ref();
    if (cursor)
        cursor->setKey(here, currentSlot);
    const std::uint8_t entryLink = currentEntry->linkIndex();
    LinkIterator& links = *destinationLinksA;
    links.restartSearch(*destinationCrossing, direction == 1, entryLink, iterationKind(), cursor);
    if (settings.routeMode == 2 && entryLink != NodeEntry::kNoLink) {
        destinationCrossingB->moveTo(here);
        destinationLinksB->restart(*destinationCrossingB, entryLink, 0);
    }
    const RoutePointCandidate& start = lastSearch.startCandidate;
    // A second arrival at a crossing without turn rules (see below) may
    // only go on by the link its crossing's own entry came in by: every
    // other way on is open to the own entry, which is no dearer.
    std::uint8_t onlyExit = NodeEntry::kNoLink;
    const bool rulesHere
        = destinationCrossing->isValid() && hasTurnRules(destinationCrossing->cursor().record());
    if (rulesHere)
        rulesNearby = 1;
    if (currentSlot != NodeEntry::kNoLink && destinationCrossing->isValid() && !rulesHere) {
        const std::int32_t id = destinationCrossing->crossingId();
        onlyExit = id < 0 ? NodeEntry::kNoLink : nodeTables[level].peek(std::uint32_t(id)).linkIndex();
        if (onlyExit == NodeEntry::kNoLink)
            return 7;
    }
    for (; links.isValid(); links.next()) {
        if (onlyExit != NodeEntry::kNoLink && links.index() != onlyExit)
            continue;
        const float c = linkCost(links, direction);
        if (c == kImpassable || links.classValue() == 2)
            continue;
        // At a crossing with turn rules the far entry is the one for the
        // link the crossing is entered by.
        bool turnRules = false;
        const std::uint32_t farId = links.targetIdWithRules(turnRules);
        const std::uint8_t farIndex = std::uint8_t(std::min<std::uint32_t>(links.reverseIndex(), 31));
        std::uint8_t farSlot = turnRules && farIndex <= 15 ? farIndex : NodeEntry::kNoLink;
        rulesNearby = rulesNearby != 0 || turnRules ? 1 : 0;
        NodeEntry* far = nodeTables[level].entry(farId, farSlot);
        if (far == SearchNodeTable::fullEntry())
            return 10;
        ++searchStats.relaxed[level];
        // A crossing without turn rules has one entry, reached by its
        // cheapest link and left by any other: the way back out by that
        // link, which a detour round a forbidden turn may need (out along a
        // road, round a loop and back the same way), is no U-turn for an
        // arrival by another link. Near turn rules such a later, dearer
        // arrival keeps an entry of its own, for that one way on; where
        // there is no room for it the arrival is dropped, as without rules.
        bool second = false;
        if (!turnRules && rulesNearby != 0 && farIndex <= 15 && far->linkIndex() != NodeEntry::kNoLink
            && far->linkIndex() != farIndex) {
            const SearchNode* open = far->node();
            const bool settled = (far->flags & ownMark(direction)) != 0;
            if (settled || (open && open->cost <= currentCost + c)) {
                if (settled && checkMeeting)
                    meetAlongLink(links, level, c);
                NodeEntry* entry = nodeTables[level].entry(farId, farIndex);
                if (entry == SearchNodeTable::fullEntry())
                    continue;
                far = entry;
                farSlot = farIndex;
                second = true;
            }
        }
        if ((far->flags & ownMark(direction)) != 0) {
            if (checkMeeting && !second)
                meetAlongLink(links, level, c);
            continue;
        }
        // The final phase of a search kept on level 0 away from turn rules
        // ends by the cost the first phase reached (levelZeroSearch), which
        // holds only when every link into the first phase's crossings is
        // met as it is relaxed, not once its far crossing is settled here.
        if (checkMeeting && levelZeroByMode != 0 && rulesNearby == 0)
            meetAlongLink(links, level, c);
        const bool otherSide = (far->flags & otherMark(direction)) != 0;
        if (topLevel != 0 && otherSide)
            return 9;
        float n = currentCost + c;
        if (topLevel == 0 && otherSide && start.link != -1) {
            const LinkRef farKey = links.targetRef();
            const auto target = std::find_if(startTargets.begin(), startTargets.end(),
                [&](const LinkRef& t) { return t.page == farKey.page && t.offset == farKey.offset; });
            if (target != startTargets.end()) {
                const LinkRef fullKey { farKey.page, farKey.offset, -1, std::uint16_t(level) };
                if (!scratchCrossing)
                    scratchCrossing = roadNetwork->crossingAt(fullKey);
                else
                    scratchCrossing->moveTo(fullKey);
                const bool forbidden = scratchCrossing && scratchCrossing->isValid()
                    && scratchCrossing->isTurnForbidden(std::uint32_t(target->spare), links.reverseIndex());
                if (!forbidden) {
                    n += startPieceCost(fullKey, std::uint32_t(target->spare));
                } else if (farSlot == NodeEntry::kNoLink) {
                    continue;
                } else {
                    // The start cannot turn into this link here, but a route
                    // passing the crossing by another link may: the entry for
                    // this link is an ordinary crossing, not the start. (Left
                    // out, every way through the crossing by this link is
                    // lost, and the phase ends as if it had reached the start.)
                    far->flags = std::uint8_t(far->flags & ~NodeEntry::kStartSide);
                }
            }
        }
        if (far->held == NodeEntry::Held::Nothing) {
            SearchNode* node = new (std::nothrow) SearchNode;
            if (!node)
                return 10;
            const LinkRef farKey = links.targetRef();
            node->key = { farKey.page, farKey.offset, -1, std::uint16_t(level) };
            node->crossingId = farId;
            node->slot = farSlot;
            node->cost = n;
            node->self = node;
            if (!openLists[level].push(node)) {
                delete node;
                return 10;
            }
            far->setLinkIndex(farIndex);
            far->parentSlot = currentSlot;
            far->setNode(node);
            searchStats.largestOpenList[level]
                = std::max(searchStats.largestOpenList[level], openLists[level].count());
        } else if (SearchNode* node = far->node(); node && node->cost > n) {
            node->cost = n;
            far->setLinkIndex(farIndex);
            far->parentSlot = currentSlot;
            // A seed on level 0 reached for less over the links than by its
            // own piece (the far end of the destination link, a detour
            // shorter than the link back to a destination near its other
            // end) is no longer where the phase's way begins: the walks of
            // the assembly go on through it, to the seed the cost came from.
            if (level == 0)
                far->flags = std::uint8_t(far->flags & ~NodeEntry::kHadNode);
            openLists[level].siftUp(node->heapPosition);
        }
    }
    return 7;
}

void RouteSearchEngine::meetAlongLink(LinkIterator& link, std::int32_t level, float cost)
{
    if (level > 1)
        return;
    const std::uint32_t farId = link.targetId();
    const SearchNodeTable& table = lastSearch.tables[level];
    const std::uint8_t farIndex = std::uint8_t(std::min<std::uint32_t>(link.reverseIndex(), 31));
    // The far crossing's own entry, then those per entry link.
    const int slots = table.hasBlock(farId) ? 16 : 0;
    for (int i = -1; i < slots; ++i) {
        const std::uint8_t slot = i < 0 ? NodeEntry::kNoLink : std::uint8_t(i);
        const NodeEntry stored = table.peek(farId, slot);
        if ((stored.flags & NodeEntry::kDestinationSide) == 0 || farIndex == stored.linkIndex())
            continue;
        if ((stored.flags & NodeEntry::kHadNode) != 0)
            meetingSeen = 1;
        const float t = phaseEntryValue(*currentEntry) + phaseEntryValue(stored) + cost;
        if (!(t <= bestMeetingCost))
            continue;
        const std::uint32_t kind = startSideKind(level);
        const LinkRef farRef = link.targetRef();
        const LinkRef farKey { farRef.page, farRef.offset, -1, std::uint16_t(level) };
        if (!scratchCrossing)
            scratchCrossing = roadNetwork->crossingAt(farKey);
        else
            scratchCrossing->moveTo(farKey);
        if (!scratchCrossing || !scratchCrossing->isValid())
            return;
        LinkIterator entering;
        entering.restart(*scratchCrossing, farIndex, 0);
        if (entering.isValid() && entering.inChain() && stored.linkIndex() != NodeEntry::kNoLink) {
            LinkIterator leaving;
            leaving.restart(*scratchCrossing, stored.linkIndex(), 0);
            if (leaving.isValid() && leaving.inChain())
                continue;
        }
        if (!turnAllowed(*scratchCrossing, farIndex, stored.linkIndex(), kind))
            continue;
        bestMeetingCost = t;
        meetingKey = destinationCrossing->ref();
        meetingSlot = currentSlot;
        meetingStoredSlot = slot;
        meetingLink = std::int32_t(link.segmentId());
        ++meetingCount;
        meetingLinkRecord.farKey = farKey;
        meetingLinkRecord.element = RouteElement(std::int32_t(link.segmentId()), double(link.length()),
            linkAttributeCode(link), destinationCrossing->position(), double(linkSpeed(link, true, false)));
    }
}

bool RouteSearchEngine::pathRefused(
    std::int32_t level, std::uint8_t pathLink, std::uint8_t pathSlot, std::uint32_t kind)
{
    const LinkRef here = destinationCrossing->ref();
    if (!scratchCrossingB)
        scratchCrossingB = roadNetwork->crossingAt(here);
    else
        scratchCrossingB->moveTo(here);
    if (!scratchCrossingB)
        return false;
    CrossingHandle& crossing = *scratchCrossingB;
    const SearchNodeTable& stored = lastSearch.tables[level];
    // Bounded by the level's entries: inconsistent marks cannot loop.
    const std::uint32_t steps = roadNetwork->crossingCount(std::uint16_t(level)) * 17;
    LinkIterator link;
    for (std::uint32_t step = 0; step <= steps && pathLink != NodeEntry::kNoLink; ++step) {
        if (!crossing.isValid())
            return false;
        link.restart(crossing, pathLink, 0);
        if (!link.isValid() || !link.inChain())
            return false;
        for (ManoeuvreCursor items(attributeList(crossing.cursor().record(), AttributeList::B));
             items.hasMore(); items.next()) {
            const ManoeuvreItem& item = items.item();
            const std::uint32_t itemClass = item.vehicleClass();
            if ((itemClass == 0 || itemClass == kind) && item.nibble(0) == std::int32_t(pathLink))
                return true;
        }
        const std::uint32_t farId = link.targetId();
        crossing.moveTo(link.targetRef());
        const NodeEntry entry = stored.peek(farId, pathSlot);
        pathLink = entry.linkIndex();
        pathSlot = entry.parentSlot;
        if ((entry.flags & NodeEntry::kHadNode) != 0)
            break;
    }
    return false;
}

void RouteSearchEngine::clearMeeting()
{
    meetingCount = 0;
    bestMeetingCost = kImpassable;
    meetingSeen = 0;
    meetingLink = -1;
    meetingSlot = NodeEntry::kNoLink;
    meetingStoredSlot = NodeEntry::kNoLink;
    turnRefused = 0;
    finalSettled = 0;
}

bool RouteSearchEngine::meetStoredEntries(std::int32_t level, std::uint32_t id, bool first)
{
    const std::uint8_t entryLink = currentEntry->linkIndex();
    // The first phase's entries here: the crossing's own, then those
    // per entry link.
    const SearchNodeTable* storedTable = level < 2 ? &lastSearch.tables[level] : nullptr;
    const int slots = storedTable && storedTable->hasBlock(id) ? 16 : 0;
    for (int i = -1; i < slots && storedTable; ++i) {
        const std::uint8_t slot = i < 0 ? NodeEntry::kNoLink : std::uint8_t(i);
        const NodeEntry stored = storedTable->peek(id, slot);
        if ((stored.flags & NodeEntry::kDestinationSide) == 0 || stored.linkIndex() == entryLink)
            continue;
        if ((stored.flags & NodeEntry::kHadNode) != 0) {
            meetingSeen = 1;
            // Start and destination links at one crossing: the turn
            // from the one into the other must be allowed.
            if (first
                && turnAllowed(*destinationCrossing, entryLink, stored.linkIndex(), startSideKind(level))) {
                meetingKey = destinationCrossing->ref();
                meetingSlot = currentSlot;
                meetingStoredSlot = slot;
                meetingLink = -1;
                ++meetingCount;
                return true;
            }
        }
        const float t = currentCost + phaseEntryValue(stored);
        if (t <= bestMeetingCost) {
            const std::uint32_t kind = startSideKind(level);
            bool refused = false;
            if (entryLink != NodeEntry::kNoLink && stored.linkIndex() != NodeEntry::kNoLink) {
                LinkIterator entering;
                entering.restart(*destinationCrossing, entryLink, 0);
                refused = entering.isValid() && entering.inChain()
                    && pathRefused(level, stored.linkIndex(), stored.parentSlot, kind);
            }
            if (!refused && turnAllowed(*destinationCrossing, entryLink, stored.linkIndex(), kind)) {
                bestMeetingCost = t;
                meetingLink = -1;
                meetingKey = destinationCrossing->ref();
                meetingSlot = currentSlot;
                meetingStoredSlot = slot;
                ++meetingCount;
            } else {
                turnRefused = 1;
            }
        }
    }
    return false;
}

std::int32_t RouteSearchEngine::levelZeroSearch(std::uint32_t direction, std::int32_t level)
{
    OpenListHeap& list = openLists[level];
    if (list.isEmpty())
        return 1;
    clearMeeting();
    turnRulesSeen = 0;
    const bool forward = direction == 1;
    while (!list.isEmpty()) {
        SearchNode* node = list.pop();
        currentCost = node->cost;
        destinationCrossing->moveTo(node->key);
        const std::uint32_t id = node->crossingId;
        currentSlot = node->slot;
        delete node;
        currentEntry = nodeTables[level].entry(id, currentSlot);
        if (currentEntry == SearchNodeTable::fullEntry())
            return 10;
        ++searchStats.settled[level];
        currentEntry->flags |= ownMark(direction);
        currentEntry->setCost(currentCost);
        if (!forward) {
            lastSearch.firstPhaseReach = currentCost;
            if (destinationCrossing->isValid() && hasTurnRules(destinationCrossing->cursor().record()))
                turnRulesSeen = 1;
            ++meetingCount;
            if ((currentEntry->flags & NodeEntry::kStartSide) != 0)
                meetingSeen = 1;
            if ((meetingSeen != 0 && meetingCount > kBackwardAfterTarget) || meetingCount > kBackwardCap)
                return 6;
        } else {
            ++finalSettled;
            if (finalSettled == 1 && lastSearch.destinationAhead != 0) {
                meetingKey = destinationCrossing->ref();
                meetingSlot = currentSlot;
                meetingStoredSlot = NodeEntry::kNoLink;
                meetingLink = -1;
                ++meetingCount;
                return 6;
            }
            if (meetStoredEntries(level, id, finalSettled == 1))
                return 6;
            // Near turn rules a meeting found is the route only once no
            // later one can be cheaper: every crossing still to be settled
            // costs at least the current cost from the start. (Ending at the
            // first meeting with the destination's seeds, or 25 crossings
            // after the first meeting, lets a detour stand wherever the way
            // round a forbidden turn is not the first meeting.) Without
            // rules those two ends hold for the fastest route, whose
            // detours from them stay small. A search kept on level 0 for its
            // route mode is there for the optimum: its first phase may have
            // ended at its cap far from the start, and the first meeting
            // with the destination's seeds need not be the cheapest. Away
            // from turn rules it ends as a search from both ends may: a way
            // cheaper than the best meeting would have a crossing cheaper
            // than the current cost from the start (settled here) next to
            // one cheaper than the first phase's reach from the destination
            // (settled there), and relaxing the link between them met it;
            // once every seed of this phase is settled, nothing is missed.
            // The first phase reaches past the start, so this ends within a
            // few crossings of it instead of settling the whole disc round
            // the start that the full rule settles.
            if (levelZeroByMode != 0 && rulesNearby == 0) {
                if (meetingCount > 0 && currentCost > finalSeedCost
                    && currentCost + lastSearch.firstPhaseReach >= bestMeetingCost)
                    return 6;
            } else if (rulesNearby != 0 || levelZeroByMode != 0) {
                if (meetingCount > 0 && currentCost >= bestMeetingCost)
                    return 6;
            } else if (meetingCount > 0 && (meetingSeen != 0 || finalSettled > kForwardFollowUp)) {
                return 6;
            }
        }
        if (relaxLinks(direction, level, forward) == 10)
            return 10;
        if (!forward && !reportProgress())
            return 0;
    }
    // A forward search that saw the first phase's seed but could not turn
    // into it has no meeting to assemble a route from.
    if (forward)
        return meetingCount > 0 ? 6 : 1;
    // The first phase searched all it could reach without meeting the start.
    // Past a crossing with turn rules the final phase still tries: a way
    // round a forbidden turn may pass a crossing twice, which one phase's
    // table cannot hold (a crossing without turn rules has one entry), but
    // the two phases can: the final phase meets the first where a loop's two
    // halves join.
    return meetingSeen != 0 || turnRulesSeen != 0 ? 6 : 1;
}

std::uint8_t RouteSearchEngine::upperLinkIndex(
    CrossingHandle& crossing, std::uint8_t linkIndex, CrossingHandle& upper)
{
    if (linkIndex == NodeEntry::kNoLink)
        return NodeEntry::kNoLink;
    LinkIterator link;
    if (settings.preferenceFactor[18] == 1.0F) {
        for (link.restart(crossing, 0, 2); link.isValid(); link.next()) {
            if ((link.flags() & 0x800) != 0)
                return NodeEntry::kNoLink;
        }
    }
    LinkIterator lower;
    lower.restart(crossing, linkIndex, 0);
    if (!lower.isValid())
        return NodeEntry::kNoLink;
    const bool lowerOptimized = lower.isOptimized();
    const std::uint8_t lowerIndex = ownIndex(*roadNetwork, lower, scratchCrossingB);
    std::uint8_t result = NodeEntry::kNoLink;
    bool matched = false;
    for (link.restart(upper, 0, 0); link.isValid(); link.next()) {
        if (!link.isOptimized() || lowerOptimized) {
            if (link.flags() == lower.flags() && link.directionCode() == lower.directionCode()
                && link.length() == lower.length() && (!matched || link.segmentId() == lower.segmentId())) {
                result = ownIndex(*roadNetwork, link, scratchCrossingB);
                matched = true;
            }
        } else if (roadNetwork->containsSegment(lower.segmentId(), link.segmentId())) {
            const std::uint8_t index = ownIndex(*roadNetwork, link, scratchCrossingB);
            if (index == lowerIndex) {
                result = index;
                matched = true;
            }
        }
    }
    return result;
}

std::int32_t RouteSearchEngine::promoteNode(std::uint32_t direction, std::int32_t level, std::int32_t upper)
{
    if (settleNode(direction, level) == 10)
        return 10;
    CrossingHandle& crossing = *destinationCrossing;
    // The final phase meets the first phase on level 0 too: where the first
    // phase climbed before it reached the crossing at which the best route
    // leaves the lower level (the destination's last stretch on roads of
    // level 0 only), meeting only on the upper level takes a detour. Once
    // the cost reached exceeds the cheapest such meeting, nothing later on
    // this level can be cheaper.
    if (direction == 1 && level == 0 && topLevel > 0) {
        const std::int32_t id = crossing.crossingId();
        if (id >= 0)
            meetStoredEntries(level, std::uint32_t(id), false);
        if (meetingCount > 0 && currentCost >= bestMeetingCost)
            return 15;
    }
    if (crossing.hasTurnList() || currentSlot != NodeEntry::kNoLink)
        return 7;
    const std::uint8_t entryLink = currentEntry->linkIndex();
    if (entryLink != NodeEntry::kNoLink) {
        LinkIterator link;
        link.restart(crossing, entryLink, 0);
        if (link.isValid() && link.inChain()) {
            int chained = 0;
            for (link.restart(crossing, 0, 0); link.isValid(); link.next())
                chained += link.inChain() ? 1 : 0;
            if (chained > 1)
                return 7;
        }
    }
    const CrossingHandlePtr up = roadNetwork->upperCrossing(crossing);
    if (!up || !up->isValid())
        return promotedAtLevel > 0 && nearlyFull(nodeTables[level]) ? 15 : 7;
    if (crossing.hasAttributes()) {
        const CrossingRecord& record = crossing.cursor().record();
        if (ManoeuvreCursor(attributeList(record, AttributeList::A)).hasMore()
            || ManoeuvreCursor(attributeList(record, AttributeList::B)).hasMore())
            return 7;
    }
    const std::int32_t upId = up->crossingId();
    NodeEntry* entry = upId < 0 ? SearchNodeTable::fullEntry() : nodeTables[upper].entry(std::uint32_t(upId));
    if (entry == SearchNodeTable::fullEntry())
        return 10;
    entry->flags |= ownMark(direction);
    const bool otherSide = (entry->flags & otherMark(direction)) != 0;
    std::uint8_t upIndex = NodeEntry::kNoLink;
    bool upIndexKnown = false;
    if (upperExit != 0) {
        if (!otherSide)
            return 7;
        if (entry->linkIndex() == NodeEntry::kNoLink) {
            const std::int32_t id = crossing.crossingId();
            const NodeEntry stored
                = id < 0 || level > 1 ? NodeEntry() : lastSearch.tables[level].peek(std::uint32_t(id));
            if (stored.linkIndex() == NodeEntry::kNoLink || stored.linkIndex() == entryLink)
                return 7;
        } else {
            upIndex = upperLinkIndex(crossing, entryLink, *up);
            upIndexKnown = true;
            if (upIndex == NodeEntry::kNoLink || upIndex == entry->linkIndex())
                return 7;
        }
    }
    SearchNode* node = new (std::nothrow) SearchNode;
    if (!node)
        return 10;
    const LinkRef upKey = up->ref();
    node->key = upKey;
    node->crossingId = std::uint32_t(upId);
    node->cost = currentCost;
    node->self = node;
    if (!otherSide)
        entry->setLinkIndex(upIndexKnown ? upIndex : upperLinkIndex(crossing, entryLink, *up));
    if (!openLists[upper].push(node)) {
        delete node;
        return 10;
    }
    if (upperExit == 0) {
        entry->setNode(node);
        entry->flags |= NodeEntry::kHadNode;
    }
    searchStats.largestOpenList[upper]
        = std::max(searchStats.largestOpenList[upper], openLists[upper].count());
    const LinkRef lowerKey = crossing.ref();
    CrossingKeyMap* maps = direction == 1 ? &searchSets[0] : &searchSets[2];
    maps[0].emplace(upKey, lowerKey);
    maps[1].emplace(lowerKey, upKey);
    ++promotedAtLevel;
    return shouldStop(direction, level, true) ? 15 : 7;
}

bool RouteSearchEngine::shouldStop(std::uint32_t, std::int32_t level, bool upward)
{
    const bool full = nearlyFull(nodeTables[level]);
    if (upward) {
        if (full)
            return promotedAtLevel > 0;
        const float* corridor = lastSearch.corridor;
        const std::int32_t l = std::min(level, 1);
        return float(relaxedAtLevel) > corridor[2 + l]
            && (promotedAtLevel > 200 || (currentCost > corridor[l] && promotedAtLevel > 30));
    }
    if (lastSearch.areaPending != 0 && destinationCrossing->ref().page == lastSearch.topEntryLocator) {
        lastSearch.areaCost = currentCost;
        const FloatPoint here = destinationCrossing->position();
        if (geoDistance(here, lastSearch.startPosition[0], lastSearch.startPosition[1]) < kAreaRadius) {
            if (currentCost < 250.0F)
                lastSearch.areaCost = 250.0F;
            else if (currentCost > 2000.0F)
                areaFactor = 1.03F;
            else if (currentCost > 1000.0F)
                areaFactor = 1.05F;
            lastSearch.areaPending = 0;
        }
    }
    if (!openLists[level].isEmpty()) {
        if (!full)
            return lastSearch.areaPending == 0 && currentCost > areaFactor * lastSearch.areaCost;
        return lastSearch.areaPending == 0;
    }
    return lastSearch.areaCost >= 0.0F;
}

std::int32_t RouteSearchEngine::topLevelSearch(std::uint32_t direction, std::int32_t level)
{
    while (!openLists[level].isEmpty()) {
        const std::int32_t settled = settleNode(direction, level);
        if (shouldStop(direction, level, false))
            return 6;
        if (meetingFound != 0 && GetTickCount() - meetingTick > kMeetingWindowMs)
            return 6;
        if (settled != 7 || relaxLinks(direction, level, false) == 10)
            return 10;
        if (!reportProgress())
            return 0;
    }
    return 1;
}

std::int32_t RouteSearchEngine::upwardSearch(
    std::uint32_t direction, std::int32_t level, std::int32_t nextLevel, bool endsAtTop)
{
    std::int32_t l = level;
    std::int32_t k = nextLevel;
    if (openLists[l].isEmpty())
        return 1;
    promotedAtLevel = 0;
    upperExit = endsAtTop && k == topLevel ? 1 : 0;
    // Moves up one level; true once the top level is passed.
    const auto moveUp = [&]() {
        clearOpenList(l);
        l = k;
        ++k;
        promotedAtLevel = 0;
        relaxedAtLevel = 0;
        upperExit = endsAtTop && k == topLevel ? 1 : 0;
        return k > topLevel;
    };
    for (;;) {
        const std::int32_t r = promoteNode(direction, l, k);
        if (r == 7) {
            const std::int32_t relaxed = relaxLinks(direction, l, false);
            if (relaxed == 10)
                return 10;
            ++relaxedAtLevel;
            if (relaxed == 9)
                return 9;
        } else if (r == 15 && moveUp()) {
            return 15;
        }
        if (openLists[l].isEmpty()) {
            // A level searched to its end before its stop rule held hands on
            // what it promoted; only with nothing promoted is there no way on.
            if (k > topLevel || openLists[k].isEmpty())
                return 1;
            if (moveUp())
                return 15;
        }
        if (!reportProgress())
            return 0;
    }
}

bool RouteSearchEngine::connectAtTopLevel(std::uint32_t direction, std::int32_t level)
{
    OpenListHeap& list = openLists[level];
    // A meeting the final phase found on a lower level stands unless the
    // top level offers a cheaper one.
    float best = meetingCount > 0 ? bestMeetingCost : kImpassable;
    bool found = meetingCount > 0;
    while (!list.isEmpty()) {
        SearchNode* node = list.pop();
        const float cost = node->cost;
        const LinkRef key = node->key;
        const std::uint8_t slot = node->slot;
        NodeEntry* entry = nodeTables[level].entry(node->crossingId, slot);
        delete node;
        if (entry == SearchNodeTable::fullEntry()) {
            clearOpenList(level);
            return false;
        }
        if ((entry->flags & otherMark(direction)) == 0 || slot != NodeEntry::kNoLink)
            continue;
        const float t = cost + phaseEntryValue(*entry);
        if (t < best) {
            best = t;
            meetingKey = key;
            meetingSlot = NodeEntry::kNoLink;
            meetingStoredSlot = NodeEntry::kNoLink;
            meetingLink = -1;
            found = true;
        }
    }
    return found;
}
