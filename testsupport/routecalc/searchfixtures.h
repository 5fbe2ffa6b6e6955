// Fixtures of the route search's tests: a progress callback that records what
// it is told, and search candidates placed on the links of a road graph.
#pragma once

#include "routecalc/search/searchrecords.h"
#include "testsupport/roadnet/roadgraph.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// Records every percentage; isCancelled answers true from poll `cancelAt`
// on (counted from 1; 0: never).
class FakeRouteProgress final : public IRouteProgress {
public:
    explicit FakeRouteProgress(std::uint32_t cancelAt = 0)
        : m_cancelAt(cancelAt)
    {
    }
    virtual ~FakeRouteProgress() = default;

    bool isCancelled() override
    {
        ++polls;
        return m_cancelAt != 0 && polls >= m_cancelAt;
    }
    void setProgress(std::int32_t percent) override { percentages.push_back(percent); }

    std::vector<std::int32_t> percentages;
    std::uint32_t polls = 0;

private:
    std::uint32_t m_cancelAt;
};

// The candidate of the point `offset` metres along the graph's link with the
// segment: with `towardsFar` measured from the link's first crossing (which
// is then the reference point), otherwise from its second. A candidate with
// link -1 when the graph has no such link.
RoutePointCandidate candidateOnLink(
    const RoadGraph& graph, std::uint32_t segmentId, float offset, bool towardsFar);

// A point not on a link: {x, y, x, y, -1, 0}.
RoutePointCandidate candidateAtPoint(float x, float y);

} // namespace testsupport
