// The route state: the current route of the route server and, for every
// matched position, the decision whether the vehicle is still on it.
//
// The vehicle is on the route when its matched element is the element the
// state stands at or a later one carrying the same element id, and the
// matched segment's bearing lies within 5 degrees of the matched course. On
// the route the state moves its cursor to that element and fires OnRoute;
// off it, or with a failed route that still has a destination, it fires
// OffRoute. A position whose matched point equals the last one fires nothing.
//
// Threads: updatePosition runs on the position thread and fires the events
// there, with no lock of the state held; setRoute, getCursor and
// getDestination come from any thread under the route lock.
#pragma once

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "positionrecords/positionrecords.h"
#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routecursor.h"

// What OnRoute hands its handlers: a cursor standing at the vehicle's route
// element (the handler's own copy) and the position.
struct RoutePosition {
    RouteCursorPtr cursor;
    const PositionRecord& position;
};

class RouteState {
public:
    // Matched course and segment bearing closer than this: on the route.
    static constexpr double kMaxBearingDifference = 5.0;

    RouteState() = default;
    RouteState(const RouteState&) = delete;
    RouteState& operator=(const RouteState&) = delete;

    void updatePosition(const PositionRecord& position);
    // The result and a fresh cursor at its route's first element (empty
    // without a route).
    void setRoute(const RouteCalcResult& result);
    // A copy of the cursor at its element; empty without a route.
    RouteCursorPtr getCursor();
    RoutePointPtr getDestination();
    // A copy of the current result.
    RouteCalcResult getResult();

    EventSource<const RoutePosition&, zeb::MTModel> OnRoute;
    EventSource<void, zeb::MTModel> OffRoute;

private:
    // Whether the element at `walk` holds the position's segment with a
    // bearing close to its course; false also when it cannot decide.
    static bool onElement(ICalculatedRoute& walk, const PositionRecord& position);

    CritSec m_routeLock;
    RouteCalcResult m_result { 1 };
    RouteCursorPtr m_cursor;
    PositionRecord m_lastPosition;
};

using RouteStatePtr = zeb::RefCntPtr<RouteState, STModel>;
