// Traffic on the route: follows the messages the traffic message manager
// reports, tells which of them lie on the remaining route, and in the
// automatic and manual traffic modes lays their speed restrictions into the
// route calculation or takes them out again.
//
// The manager's handlers copy what the checker needs of each message into a
// TrafficMessageRecord when the event arrives; from then on the checker works
// only on its copies and never calls back into the manager, whose messages
// may be destroyed right after the event. The restrictions laid for a message
// are kept with it, so that withdrawing it clears exactly those elements.
//
// Threads: the message handlers run on the manager's threads, setRoute on the
// installing thread, the mode operations on the user-interface threads. Three
// locks, always taken in this order: message lock (known and applied
// messages, mode), route lock (cursor and box), on-route lock (on-route
// messages). The route calculation's own lock is taken inside them. The
// notifications are fired with none of them held, so their handlers may call
// back into the checker.
#pragma once

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "onboard/server/routestate.h"
#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routecalculation.h"
#include "routecalc/calc/routecursor.h"
#include "traffic/tmcmessagemanager.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

// What the checker keeps of one message.
struct TrafficMessageRecord {
    std::uint32_t id = 0;
    // The message reports a blocked road: applied in the automatic mode.
    bool apply = false;
    // x1, y1, x2, y2 in degrees.
    float box[4] = { 0.0F, 0.0F, 0.0F, 0.0F };
    std::vector<ElementSpeedRef> references;
    // The event record; without one nothing is laid.
    bool hasEvent = false;
    // Negative: the percentage between lower and upper applies.
    std::int16_t speed = 0;
    std::uint16_t lower = 0;
    std::uint16_t upper = 0;

    // The copy of a message as the manager hands it out.
    static TrafficMessageRecord of(TmcMessage& message);
    // The speed value laid for the record: the percentage
    // lower + (upper - lower) / 2 (16-bit unsigned) for a negative speed,
    // otherwise the speed as a cap (at most 255).
    std::uint8_t speedValue() const;
};

// Whether a route element is one of the reference's elements, driven in a
// direction its end selector admits.
bool elementMatches(const RouteElement& element, const ElementSpeedRef& reference);

class TrafficOnRoute {
public:
    static constexpr std::int32_t kModeOff = 0;
    static constexpr std::int32_t kModeAutomatic = 1;
    static constexpr std::int32_t kModeManual = 2;

    // Connects to the manager's message events (when there is a manager).
    TrafficOnRoute(const RouteCalculationPtr& calculation, const TmcMessageManagerPtr& manager);
    // Disconnects from the manager first, holding no lock, so that no event
    // reaches a checker being torn down.
    ~TrafficOnRoute();
    TrafficOnRoute(const TrafficOnRoute&) = delete;
    TrafficOnRoute& operator=(const TrafficOnRoute&) = delete;

    ConnectionList& connectionList() { return m_connections; }

    // A new route and its box, then checkRoute.
    void setRoute(const RouteCalcResult& result, bool announce);
    // Adds the known messages on the remaining route to the on-route ones;
    // with announce, fires MessageOnRoute for each one added.
    void checkRoute(bool announce);
    // The route state's cursor at the vehicle's element.
    void onRouteCursor(const RouteCursorPtr& cursor);
    // The route state's on-route event: takes its cursor.
    void onRoutePosition(const RoutePosition& event) { onRouteCursor(event.cursor); }

    // The message events, on copied records.
    void onMessageAdded(const TrafficMessageRecord& message);
    void onMessageRemoved(const TrafficMessageRecord& message);
    void onMessageReplaced(const TrafficMessageRecord& oldMessage, const TrafficMessageRecord& newMessage);

    // 0 off, 1 automatic, 2 manual.
    void setTmcMode(std::int32_t mode);
    std::int32_t tmcMode() const { return m_mode.load(); }
    // Manual mode only: lays or takes out one known message's restrictions.
    void applyTmcMessage(std::uint32_t id);
    void withdrawTmcMessage(std::uint32_t id);

    // Snapshots, for the server and for inspection.
    std::set<std::uint32_t> onRouteMessages();
    std::set<std::uint32_t> appliedMessages();
    std::set<std::uint32_t> knownMessages();

    EventSource<std::uint32_t, zeb::MTModel> MessageOnRoute;
    EventSource<std::uint32_t, zeb::MTModel> MessageOffRoute;

private:
    // The manager's handlers: copy, then hand on.
    void managerAdded(const TmcMessagePtr& message);
    void managerRemoved(const TmcMessagePtr& message);
    void managerReplaced(const TmcMessageReplacement& replacement);
    void disconnectManager();

    // With the message lock held.
    void applyLocked(const TrafficMessageRecord& message);
    void withdrawLocked(std::uint32_t id);
    // With the route lock held.
    bool liesOnRoute(const TrafficMessageRecord& message);
    bool routeValid();

    ConnectionList m_connections;
    CritSec m_routeLock;
    RouteCalculationPtr m_calculation;
    RouteCursorPtr m_cursor;
    TmcMessageManagerPtr m_manager;
    CritSec m_messageLock;
    std::map<std::uint32_t, TrafficMessageRecord> m_known;
    // Each applied message with the references its restrictions were laid on.
    std::map<std::uint32_t, std::vector<ElementSpeedRef>> m_applied;
    CritSec m_onRouteLock;
    std::set<std::uint32_t> m_onRoute;
    // Written under the message lock; read anywhere.
    std::atomic<std::int32_t> m_mode { kModeOff };
    float m_box[4] = { 0.0F, 0.0F, 0.0F, 0.0F };
};

using TrafficOnRoutePtr = zeb::RefCntPtr<TrafficOnRoute, STModel>;
