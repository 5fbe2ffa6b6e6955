// The records a route search takes: the candidate positions of its start and
// destination, the request that says how to search, and the progress
// callback of the user interface.
#pragma once

#include <cstdint>
#include <limits>

// A point of a route on a link: the point, the first shape point of its link
// in the candidate's orientation, the link id (-1: not on a link) and the
// metres along the link from that reference point. A candidate without a
// usable link has the point itself as its reference point and offset 0.
struct RoutePointCandidate {
    float x = std::numeric_limits<float>::max();
    float y = std::numeric_limits<float>::max();
    float refX = std::numeric_limits<float>::max();
    float refY = std::numeric_limits<float>::max();
    std::int32_t link = -1;
    float offset = 0.0F;
};

// Every field equal, floats compared as floats.
inline bool sameCandidate(const RoutePointCandidate& a, const RoutePointCandidate& b)
{
    return a.x == b.x && a.y == b.y && a.refX == b.refX && a.refY == b.refY && a.link == b.link
        && a.offset == b.offset;
}

// How one search runs.
struct RouteSearchRequest {
    // Keep the heading at the start: neither start backwards on the start
    // link nor turn there, and fail on a dead end ahead.
    std::uint8_t keepHeading = 0;
    // The engine may continue from the first phase of its previous search.
    std::uint8_t reuseSearch = 0;
    std::int32_t reserved = 0;
    // Traffic bytes of the road network count.
    std::uint8_t trafficEnabled = 0;
};

// The progress callback of the user interface. The search polls isCancelled
// and reports percentages; the progress popups add slots of their own after
// these two, which the search never calls.
class IRouteProgress {
public:
    virtual bool isCancelled() = 0;
    virtual void setProgress(std::int32_t percent) = 0;

protected:
    ~IRouteProgress() = default;
};
