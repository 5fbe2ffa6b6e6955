/*
 * Makes search candidates by hand, either interpolated along a graph link or standing at a free
 * point, so that a search can be tested without matching coordinates to roads first.
 */
#include "testsupport/routecalc/searchfixtures.h"

namespace testsupport {

RoutePointCandidate candidateOnLink(
    const RoadGraph& graph, std::uint32_t segmentId, float offset, bool towardsFar)
{
    RoutePointCandidate candidate;
    for (const RoadGraphLink& link : graph.links) {
        if (link.segmentId != segmentId)
            continue;
        // `a` is the end the offset counts from: 50 m on a 200 m link lies a quarter of the way
        // from `a` to `b`, whichever crossing that is.
        const FloatPoint a = graph.crossings[towardsFar ? link.from : link.to].position;
        const FloatPoint b = graph.crossings[towardsFar ? link.to : link.from].position;
        // A link of length 0 puts the point at `a` instead of dividing by zero.
        const float share = link.lengthMetres == 0 ? 0.0F : offset / float(link.lengthMetres);
        candidate.x = a.x + (b.x - a.x) * share;
        candidate.y = a.y + (b.y - a.y) * share;
        candidate.refX = a.x;
        candidate.refY = a.y;
        candidate.link = std::int32_t(segmentId);
        candidate.offset = offset;
        return candidate;
    }
    return candidate;
}

RoutePointCandidate candidateAtPoint(float x, float y)
{
    RoutePointCandidate candidate;
    candidate.x = x;
    candidate.y = y;
    candidate.refX = x;
    candidate.refY = y;
    candidate.link = -1;
    candidate.offset = 0.0F;
    return candidate;
}

} // namespace testsupport
