/*
 * Prices road links for the route search and packs their attribute codes. A link's flags become a
 * table speed, traffic and access rules adjust it, and travelCost turns speed and length into a
 * cost in which kImpassable marks a link that cannot be used. Besides the arguments, linkCost
 * reads destinationCrossing, currentEntry and destinationLinksB, so these must describe the
 * crossing being expanded before it is called. The packed codes take a separate path:
 * packAttributeCode writes the form that speedOfPackedCode reads back into a table index.
 */
#include "routecalc/search/routesearchengine.h"

#include "foundation/geometry.h"

#include <algorithm>

RouteSearchEngine::RouteSearchEngine()
{
    routeElements.reserve(1024);
    workElements[1].reserve(512);
    workElements[2].reserve(64);
    startTargets.reserve(4);
    lastSearch.phaseElements.reserve(1024);
}

RouteSearchEngine::~RouteSearchEngine() = default;

float RouteSearchEngine::linkSpeed(LinkIterator& link, bool forward, bool weighted)
{
    const float v = settings.speedForCode(link.flags(), weighted);
    if (!weighted)
        return v;
    const TrafficItem* item = trafficFor(link, forward ? 1 : 2);
    if (!item)
        return v;
    if (item->isCap())
        return std::min(v, float(item->speedValue()));
    // The value is a percentage here: 50 on a road of 80 km/h gives 40.
    return (float(item->speedValue()) * v) * 0.01F;
}

float RouteSearchEngine::linkCost(LinkIterator& link, std::uint32_t direction)
{
    const std::uint32_t code = link.flags();
    float s = settings.speedForCode(code, true);
    const std::int32_t kind = settings.vehicleKind;
    // Links whose one-way rules differ for local access count as driven at
    // walking pace from a crossing with attribute lists.
    if (kind != 2 && kind != 3 && kind != 4 && kind != 9 && kind != 12 && destinationCrossing
        && destinationCrossing->hasAttributes()
        && differsForAccess(*destinationCrossing, std::int32_t(link.segmentId())))
        s = 1.0F;
    // Tested before the zero check, so such a link stays usable at 0.5 even when its table speed
    // is 0. It also overrides the walking pace set above.
    if ((code & 31) == 24 && kind != 12 && (code & 0x800) == 0 && settings.preferenceFactor[18] == 1.0F)
        s = 0.5F;
    else if (s == 0.0F)
        return kImpassable;
    if (const TrafficItem* item = trafficFor(link, direction == 1 ? 1 : 2)) {
        const std::uint32_t v = item->speedValue();
        // Zero closes the link whether it is a cap or a percentage, and must be caught here
        // because travelCost divides by the speed.
        if (v == 0)
            return kImpassable;
        s = item->isCap() ? float(v) : float(v) * s * 0.01F;
    }
    // The mixed mode prices a turn by the link entered in driving order: the
    // entry link of the crossing when the search runs backwards.
    if (direction != 1 && settings.routeMode == 2 && currentEntry
        && currentEntry->linkIndex() != NodeEntry::kNoLink && destinationLinksB)
        return travelCost(destinationLinksB->flags(), link.length(), s);
    return travelCost(code, link.length(), s);
}

float RouteSearchEngine::travelCost(std::uint32_t code, std::uint32_t length, float speed) const
{
    const float f = settings.modeFactor();
    // Metres over km/h gives thousandths of an hour: with f = 0, 1000 m at 50 km/h costs 20, or 72
    // seconds. The speed must not be 0. The 0.2 added below is then 0.72 seconds per link,
    // whatever its length.
    const float cost = ((1.0F - f) / speed + f * kShortestSpeedFactor) * float(length);
    if (code < 16)
        return float(double(cost) + double(1.0F - f) * 0.2);
    return cost;
}

float RouteSearchEngine::startPieceCost(const LinkRef& farKey, std::uint32_t linkIndex)
{
    const RoutePointCandidate& start = lastSearch.startCandidate;
    if (start.link == -1)
        return 0.0F;
    if (!roadNetwork)
        return kImpassable;
    const CrossingHandlePtr crossing = roadNetwork->crossingAt(farKey);
    if (!crossing)
        return kImpassable;
    const LinkIteratorPtr link = roadNetwork->makeLinkIterator(*crossing, int(linkIndex), 0);
    if (!link || !link->isValid())
        return kImpassable;
    const CrossingHandlePtr far = roadNetwork->crossingAt(link->targetRef());
    if (!far)
        return kImpassable;
    const float nearDistance = float(geoDistance(crossing->position(), start.refX, start.refY));
    const float farDistance = float(geoDistance(far->position(), start.refX, start.refY));
    // The offset counts from the link end nearer the reference point. On a 300 m link with offset
    // 100, the crossing at that end gets 100 m and the other one 200 m.
    const float piece = nearDistance < farDistance ? start.offset : float(link->length()) - start.offset;
    return settings.costPerMetre(settings.speedForCode(link->flags(), true)) * piece;
}

bool RouteSearchEngine::linkClosed(LinkIterator& link, std::uint32_t trafficDirection)
{
    // A link the vehicle cannot use anyway is not reported as closed by traffic.
    if (settings.speedForCode(link.flags(), true) == 0.0F)
        return false;
    const TrafficItem* item = trafficFor(link, trafficDirection);
    return item && item->blocks();
}

float RouteSearchEngine::speedOfPackedCode(const RouteCalcSettings& settings, std::uint16_t packed)
{
    const std::uint32_t low = packed & 0xFF;
    const std::uint32_t high = packed >> 8;
    std::uint32_t index = low;
    // Low five bits of 16 to 23 use the low byte alone as index. Otherwise 0x0805 becomes 0x105,
    // and the index can reach 0xFFF, which speedTable must cover.
    if ((low & 0x10) == 0 || (low & 31) > 23) {
        if ((high & 0x08) != 0)
            index |= 0x100;
        if ((high & 0x10) != 0)
            index |= 0x200;
        if ((high & 0x20) != 0)
            index |= 0x400;
        if ((high & 0x40) != 0)
            index |= 0x800;
    }
    return float(settings.speedTable[index]);
}

std::uint16_t RouteSearchEngine::packAttributeCode(std::uint32_t code)
{
    const std::uint32_t high = ((code >> 8) & 0x0F) << 3;
    return std::uint16_t((code & 0xFF) | (high << 8));
}

std::uint16_t RouteSearchEngine::linkAttributeCode(LinkIterator& link)
{
    // Packing leaves the two lowest bits of the high byte clear for the direction: code 0x105 with
    // direction 3 gives 0x0B05.
    return std::uint16_t(packAttributeCode(link.flags()) | ((link.directionCode() & 3) << 8));
}

bool RouteSearchEngine::isCarLike() const
{
    switch (settings.vehicleKind) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
        return true;
    default:
        return false;
    }
}

bool RouteSearchEngine::differsForAccess(CrossingHandle& crossing, std::int32_t linkId)
{
    const auto codeFor = [&](std::uint32_t kind) -> std::uint32_t {
        LinkIterator link;
        for (link.restart(crossing, 0, kind); link.isValid(); link.next()) {
            // Links are matched by segment id, not by position, as the two kinds are walked
            // separately.
            if (linkId == -1 || link.segmentId() == std::uint32_t(linkId))
                return link.directionCode();
        }
        return 0;
    };
    return codeFor(1) != codeFor(2);
}
