// An advice and an advice list made by hand, for the readers of advices (the
// junction views, the routing facade) without an advice generator: the
// pictograms, the follow-up flag, the junction point and the route position
// are whatever the test sets, and so are the texts, the distances, the times
// to the destination, the bar value and the manoeuvre code; the time to the
// manoeuvre is 0.
#pragma once

#include "foundation/geometry.h"
#include "guidance/advicelist.h"
#include "routecalc/calc/routecursor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class FakeAdvice final : public IAdvice {
public:
    // An advice in a counted pointer; empty when memory runs out.
    static AdvicePtr create(std::vector<JunctionPictogram> pictograms, bool followUp = false,
        FloatPoint junctionPoint = FloatPoint { 0.0F, 0.0F }, RouteCursorPtr position = RouteCursorPtr());

    // A route cursor standing on one element of the given link (a
    // RouteFixture), for the route position of an advice.
    static RouteCursorPtr positionAtLink(std::int32_t link);

    const char16_t* getFromStreet() override { return fromStreet.c_str(); }
    const char16_t* getToStreet() override { return toStreet.c_str(); }
    std::uint32_t getDistanceToManoeuvre() override { return distance; }
    std::uint32_t getTimeToManoeuvre() override { return 0; }
    std::int32_t getManoeuvreCode() override { return manoeuvreCode; }
    std::uint32_t getDistanceToDestination() override { return distanceToDestination; }
    std::uint32_t getTimeToDestination() override { return timeToDestination; }
    const char16_t* getDisplayText() override { return displayText.c_str(); }
    const char16_t* getSentence() override { return sentence.c_str(); }
    FloatPoint getJunctionPoint() override { return junctionPoint; }
    const char16_t* getElementText() override { return u""; }
    const char16_t* getPlaceName() override { return u""; }
    RouteCursorPtr getRoutePosition() override { return position; }
    std::int16_t getProgressPercent() override { return progressPercent; }
    std::uint8_t hasFollowingManoeuvre() override { return followUp ? 1 : 0; }
    std::uint8_t isRightHandTraffic() override { return 1; }
    JunctionPictogramListPtr getPictograms() override { return pictograms; }

    JunctionPictogramListPtr pictograms;
    bool followUp = false;
    FloatPoint junctionPoint { 0.0F, 0.0F };
    RouteCursorPtr position;
    // What the routing facade reads; empty and 0 (code -1) unless set.
    std::u16string sentence, fromStreet, toStreet, displayText;
    std::uint32_t distance = 0;
    std::int32_t manoeuvreCode = -1;
    // The way to the next destination (metres, seconds) and the bar value.
    std::uint32_t distanceToDestination = 0;
    std::uint32_t timeToDestination = 0;
    std::int16_t progressPercent = 0;
};

// A list over given advices, its cursor at the first (none when empty).
class FakeAdviceList final : public IAdviceList {
public:
    static AdviceListPtr create(std::vector<AdvicePtr> advices, std::size_t index = 0);

    bool next() override;
    AdvicePtr current() override;
    bool hasCurrent() override { return m_index < m_advices.size(); }
    AdviceListPtr clone() override { return create(m_advices, m_index); }

private:
    std::vector<AdvicePtr> m_advices;
    std::size_t m_index = 0;
};

} // namespace testsupport
