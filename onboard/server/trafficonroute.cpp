/*
 * Keeps copies of the traffic messages, works out which of them touch the route still ahead, and
 * lays or lifts their speed restrictions in the route calculation. A manager event becomes a
 * record, enters m_known, may be laid and noted in m_applied by the mode's rule, and is then
 * tested against the cursor and box. setRoute and onRouteCursor replace the route that this test
 * uses, and checkRoute repeats it over the known messages. State changes under the locks first and
 * the notifications follow, so a handler finds the new state in place.
 */
#include "onboard/server/trafficonroute.h"

#include "foundation/routeref.h"

#include <array>
#include <bit>

namespace {

// The three 32-bit values of a traffic element reference as a crossing key
// (all -1: none).
LinkRef crossingKeyOf(const std::int32_t values[3])
{
    // The first value packs two halves: 0x00020001 gives page 1 and offset 2. With all values -1,
    // each 16-bit field becomes 0xFFFF and spare stays -1.
    LinkRef key;
    const auto first = std::uint32_t(values[0]);
    key.page = std::uint16_t(first & 0xFFFF);
    key.offset = std::uint16_t(first >> 16);
    key.spare = values[1];
    key.level = std::uint16_t(std::uint32_t(values[2]) & 0xFFFF);
    return key;
}

} // namespace

TrafficMessageRecord TrafficMessageRecord::of(TmcMessage& message)
{
    TrafficMessageRecord record;
    // This id is the key of m_known, m_applied and m_onRoute, so two messages that yield the same
    // id count as one here.
    record.id = message.locationAndEvent();
    record.apply = message.isBlocking();
    const FloatBox& box = message.boundingBox();
    record.box[0] = box.lowerX;
    record.box[1] = box.lowerY;
    record.box[2] = box.upperX;
    record.box[3] = box.upperY;
    const std::vector<TmcLinkRef>& links = message.links();
    record.references.reserve(links.size());
    for (const TmcLinkRef& link : links) {
        ElementSpeedRef reference;
        reference.id = link.element;
        reference.crossingKey = crossingKeyOf(link.values);
        record.references.push_back(reference);
    }
    const TmcClassNameRecordPtr& event = message.classNameHolder().classNameRecord();
    // Without an event record the speed fields keep their zeros. applyLocked tests hasEvent,
    // because a speed of 0 would otherwise be laid as a cap of 0.
    if (event) {
        record.hasEvent = true;
        record.speed = std::int16_t(event->marker);
        record.lower = event->first;
        record.upper = event->second;
    }
    return record;
}

std::uint8_t TrafficMessageRecord::speedValue() const
{
    if (speed < 0) {
        // Bounds 40 and 60 give a span of 20 and a value of 50; 40 and 45 give 42, as the halving
        // rounds down. With reversed bounds 60 and 40 the span wraps to 65516, half of it plus 60
        // is 32818, and the low byte is again 50.
        const auto span = std::uint16_t(upper - lower);
        return std::uint8_t(std::uint16_t(lower + span / 2));
    }
    return speed > 255 ? std::uint8_t(255) : std::uint8_t(speed);
}

// x and y are compared as raw float bits, since a numeric conversion would drop their fractions.
// Only the reference's id takes part, not its crossing key.
bool elementMatches(const RouteElement& element, const ElementSpeedRef& reference)
{
    // The six words of the element record the match was made for.
    const std::array<std::uint32_t, 6> words = { std::bit_cast<std::uint32_t>(element.x),
        std::bit_cast<std::uint32_t>(element.y), std::uint32_t(element.link), std::uint32_t(element.length),
        std::uint32_t(element.time), element.attributes };
    return elementRecordMatches(std::span<const std::uint32_t, 6>(words), reference.id);
}

TrafficOnRoute::TrafficOnRoute(const RouteCalculationPtr& calculation, const TmcMessageManagerPtr& manager)
    : m_calculation(calculation)
    , m_manager(manager)
{
    if (m_manager) {
        m_manager->messageAdded.connect(this, &TrafficOnRoute::managerAdded);
        m_manager->messageRemoved.connect(this, &TrafficOnRoute::managerRemoved);
        m_manager->messageReplaced.connect(this, &TrafficOnRoute::managerReplaced);
    }
}

TrafficOnRoute::~TrafficOnRoute() { disconnectManager(); }

// Must be called without the message lock: the handlers take it, so waiting here for a running
// handler while holding it would never end.
void TrafficOnRoute::disconnectManager()
{
    if (m_manager) {
        // Each waits for an emission running on another thread.
        m_manager->messageAdded.disconnect(this);
        m_manager->messageRemoved.disconnect(this);
        m_manager->messageReplaced.disconnect(this);
    }
}

void TrafficOnRoute::managerAdded(const TmcMessagePtr& message)
{
    if (message) {
        onMessageAdded(TrafficMessageRecord::of(*message));
    }
}

void TrafficOnRoute::managerRemoved(const TmcMessagePtr& message)
{
    if (message) {
        onMessageRemoved(TrafficMessageRecord::of(*message));
    }
}

void TrafficOnRoute::managerReplaced(const TmcMessageReplacement& replacement)
{
    if (replacement.oldMessage && replacement.newMessage) {
        onMessageReplaced(TrafficMessageRecord::of(*replacement.oldMessage),
            TrafficMessageRecord::of(*replacement.newMessage));
    } else if (replacement.newMessage) {
        onMessageAdded(TrafficMessageRecord::of(*replacement.newMessage));
    }
}

bool TrafficOnRoute::routeValid() { return m_cursor && m_cursor->isValid(); }

bool TrafficOnRoute::liesOnRoute(const TrafficMessageRecord& message)
{
    // The intervals are closed, so boxes that only touch overlap. A message box ending at x 9
    // fails against a route box starting at 9.5, and the walk is saved.
    const bool overlaps = message.box[0] <= m_box[2] && message.box[2] >= m_box[0]
        && message.box[1] <= m_box[3] && message.box[3] >= m_box[1];
    if (!overlaps || message.references.empty()) {
        return false;
    }
    // Walks a copy, because next() on m_cursor itself would lose the vehicle's place. The copy
    // starts there, so elements already passed are not tested.
    const RouteCursorPtr walk = m_cursor->cloneAtPosition();
    if (!walk) {
        return false;
    }
    for (bool on = walk->isValid(); on; on = walk->next()) {
        const RouteElement* element = walk->current();
        if (!element) {
            continue;
        }
        for (const ElementSpeedRef& reference : message.references) {
            if (elementMatches(*element, reference)) {
                return true;
            }
        }
    }
    return false;
}

void TrafficOnRoute::setRoute(const RouteCalcResult& result, bool announce)
{
    {
        ScopedLockGuard route(m_routeLock);
        m_cursor = result.route() ? result.route()->clone() : RouteCursorPtr();
        if (result.status() != RouteCalcResult::kRouteFound || !routeValid()) {
            m_box[0] = m_box[1] = m_box[2] = m_box[3] = 0.0F;
            return;
        }
        const FloatPoint start = result.start() ? result.start()->getPoint() : FloatPoint { 0.0F, 0.0F };
        const FloatPoint end
            = result.destination() ? result.destination()->getPoint() : FloatPoint { 0.0F, 0.0F };
        // The two corners are only seeds and need not be in order. Start x 10 and end x 5 with
        // elements at 9 and 6 give the range 6 to 9.
        m_box[0] = start.x;
        m_box[1] = start.y;
        m_box[2] = end.x;
        m_box[3] = end.y;
        const RouteCursorPtr walk = m_cursor->cloneAtPosition();
        for (bool on = walk && walk->isValid(); on; on = walk->next()) {
            const RouteElement* element = walk->current();
            if (!element) {
                continue;
            }
            m_box[0] = std::min(m_box[0], element->x);
            m_box[1] = std::min(m_box[1], element->y);
            m_box[2] = std::max(m_box[2], element->x);
            m_box[3] = std::max(m_box[3], element->y);
        }
    }
    // Runs after the route lock is left, because checkRoute takes the message lock first and
    // nesting that here would reverse the lock order.
    checkRoute(announce);
}

void TrafficOnRoute::checkRoute(bool announce)
{
    bool started = false;
    std::uint32_t last = 0;
    // Each round makes at most one announcement. With ids 3, 5 and 9 known and the last two on the
    // route, round one stops at 5, round two resumes above 5 and stops at 9, and round three finds
    // nothing and returns. Without announce, one round adds them all.
    for (;;) {
        std::uint32_t found = 0;
        bool announceOne = false;
        {
            ScopedLockGuard messages(m_messageLock);
            ScopedLockGuard route(m_routeLock);
            ScopedLockGuard onRoute(m_onRouteLock);
            if (m_mode.load() == kModeOff || !routeValid()) {
                return;
            }
            // The known messages may have changed while the locks were left
            // for a notification: go on above the last id handled.
            auto it = started ? m_known.upper_bound(last) : m_known.begin();
            for (; it != m_known.end(); ++it) {
                if (m_onRoute.count(it->first) || !liesOnRoute(it->second)) {
                    continue;
                }
                // Entered before the notification, so a check running meanwhile on another thread
                // finds the id present and does not announce it again.
                m_onRoute.insert(it->first);
                if (announce) {
                    found = it->first;
                    announceOne = true;
                    break;
                }
            }
        }
        if (!announceOne) {
            return;
        }
        MessageOnRoute.fire(found);
        started = true;
        last = found;
    }
}

void TrafficOnRoute::onRouteCursor(const RouteCursorPtr& cursor)
{
    // A null cursor makes routeValid false, so no message tests as on the route until another
    // cursor comes. m_box stays as setRoute computed it.
    RouteCursorPtr own = cursor ? cursor->cloneAtPosition() : RouteCursorPtr();
    ScopedLockGuard route(m_routeLock);
    m_cursor = own;
}

void TrafficOnRoute::applyLocked(const TrafficMessageRecord& message)
{
    // A failed emplace means the id is laid already, and it is not laid twice. The entry is made
    // even for a message without an event, which then counts as applied although no speed is set.
    if (!m_calculation || !m_applied.emplace(message.id, message.references).second) {
        return;
    }
    if (!message.hasEvent) {
        return;
    }
    if (message.speed < 0) {
        (void)m_calculation->setElementSpeedPercent(message.references, message.speedValue());
    } else {
        (void)m_calculation->setElementSpeedCap(message.references, message.speedValue());
    }
}

void TrafficOnRoute::withdrawLocked(std::uint32_t id)
{
    const auto it = m_applied.find(id);
    if (it == m_applied.end()) {
        return;
    }
    // The references come from m_applied, not m_known, whose record may have been replaced or
    // removed since. They are moved out first because the erase destroys the entry.
    const std::vector<ElementSpeedRef> references = std::move(it->second);
    m_applied.erase(it);
    if (m_calculation) {
        (void)m_calculation->clearElementSpeed(references);
    }
}

void TrafficOnRoute::onMessageAdded(const TrafficMessageRecord& message)
{
    {
        ScopedLockGuard messages(m_messageLock);
        if (!m_known.emplace(message.id, message).second) {
            return;
        }
        const std::int32_t mode = m_mode.load();
        // In the off mode the message is only remembered; the check in setTmcMode finds it when
        // that mode is left.
        if (mode == kModeOff || !m_calculation) {
            return;
        }
        if (mode == kModeAutomatic && message.apply) {
            applyLocked(message);
        }
    }
    bool added = false;
    {
        ScopedLockGuard route(m_routeLock);
        ScopedLockGuard onRoute(m_onRouteLock);
        if (routeValid() && liesOnRoute(message)) {
            // checkRoute may have entered the id since the message lock was left; insert then
            // reports false and no second notification goes out.
            added = m_onRoute.insert(message.id).second;
        }
    }
    if (added) {
        std::uint32_t id = message.id;
        MessageOnRoute.fire(id);
    }
}

void TrafficOnRoute::onMessageRemoved(const TrafficMessageRecord& message)
{
    {
        ScopedLockGuard messages(m_messageLock);
        const auto it = m_known.find(message.id);
        if (it == m_known.end()) {
            return;
        }
        const bool apply = it->second.apply;
        m_known.erase(it);
        const std::int32_t mode = m_mode.load();
        if (mode == kModeOff || !m_calculation) {
            return;
        }
        // In manual mode the restrictions stay laid until withdrawTmcMessage or switching off
        // lifts them.
        if (mode == kModeAutomatic && apply) {
            withdrawLocked(message.id);
        }
    }
    bool removed = false;
    {
        ScopedLockGuard onRoute(m_onRouteLock);
        removed = m_onRoute.erase(message.id) > 0;
    }
    if (removed) {
        std::uint32_t id = message.id;
        MessageOffRoute.fire(id);
    }
}

void TrafficOnRoute::onMessageReplaced(
    const TrafficMessageRecord& oldMessage, const TrafficMessageRecord& newMessage)
{
    bool oldApply = false;
    {
        ScopedLockGuard messages(m_messageLock);
        const auto it = m_known.find(oldMessage.id);
        if (it == m_known.end()) {
            // onMessageAdded takes the locks itself and may fire, so this one is given up first.
            messages.release();
            onMessageAdded(newMessage);
            return;
        }
        oldApply = it->second.apply;
        m_known.erase(it);
        m_known.insert_or_assign(newMessage.id, newMessage);
        const std::int32_t mode = m_mode.load();
        if (mode == kModeOff || !m_calculation) {
            return;
        }
        // The old restrictions leave their elements before the new message
        // is laid by the mode's rule.
        const bool wasApplied = m_applied.count(oldMessage.id) > 0;
        // Has to come before applyLocked: with an unchanged id, the old entry in m_applied would
        // make it skip the new message. wasApplied is read earlier because this call erases that
        // entry.
        withdrawLocked(oldMessage.id);
        if ((mode == kModeAutomatic && newMessage.apply) || (mode == kModeManual && wasApplied)) {
            applyLocked(newMessage);
        }
    }
    bool wasOn = false;
    bool isOn = false;
    {
        ScopedLockGuard route(m_routeLock);
        ScopedLockGuard onRoute(m_onRouteLock);
        wasOn = m_onRoute.erase(oldMessage.id) > 0;
        if (routeValid() && liesOnRoute(newMessage)) {
            isOn = true;
            m_onRoute.insert(newMessage.id);
        }
    }
    const bool sameId = oldMessage.id == newMessage.id;
    // Besides leaving the route or changing its id, a message that stops being a blocking one in
    // automatic mode is reported off. With the same id, still on the route and the flag unchanged,
    // neither notification fires.
    if (wasOn && (!isOn || !sameId || (m_mode.load() == kModeAutomatic && oldApply && !newMessage.apply))) {
        std::uint32_t id = oldMessage.id;
        MessageOffRoute.fire(id);
    }
    if (isOn && (!wasOn || !sameId || (m_mode.load() == kModeAutomatic && !oldApply && newMessage.apply))) {
        std::uint32_t id = newMessage.id;
        MessageOnRoute.fire(id);
    }
}

void TrafficOnRoute::setTmcMode(std::int32_t mode)
{
    {
        // Held on its own, since keeping it while taking the message lock below would reverse the
        // lock order.
        ScopedLockGuard onRoute(m_onRouteLock);
        m_onRoute.clear();
    }
    std::int32_t previous = kModeOff;
    {
        ScopedLockGuard messages(m_messageLock);
        previous = m_mode.load();
        if (mode == previous) {
            return;
        }
        // Entering automatic lays the blocking messages and lifts what was laid by hand for
        // others. Any other change lifts what the known messages had laid, so manual mode starts
        // with none of them applied.
        const bool enteringAutomatic = previous != kModeAutomatic && mode == kModeAutomatic;
        for (const auto& [id, message] : m_known) {
            if (message.apply) {
                if (enteringAutomatic) {
                    applyLocked(message);
                } else {
                    withdrawLocked(id);
                }
            } else if (m_applied.count(id)) {
                withdrawLocked(id);
            }
        }
        if (mode == kModeOff) {
            // Also what was laid for messages the manager has removed since.
            while (!m_applied.empty()) {
                withdrawLocked(m_applied.begin()->first);
            }
        }
        m_mode.store(mode);
    }
    // Messages that arrived in the off mode were not tested against the route, so leaving it tests
    // and announces them.
    if (previous == kModeOff) {
        checkRoute(true);
    }
}

void TrafficOnRoute::applyTmcMessage(std::uint32_t id)
{
    ScopedLockGuard messages(m_messageLock);
    if (!m_calculation || m_mode.load() != kModeManual) {
        return;
    }
    const auto it = m_known.find(id);
    if (it != m_known.end()) {
        applyLocked(it->second);
    }
}

void TrafficOnRoute::withdrawTmcMessage(std::uint32_t id)
{
    ScopedLockGuard messages(m_messageLock);
    if (!m_calculation || m_mode.load() != kModeManual) {
        return;
    }
    // Looks the id up in m_applied, so the restrictions of a message the manager has since removed
    // can still be lifted.
    withdrawLocked(id);
}

std::set<std::uint32_t> TrafficOnRoute::onRouteMessages()
{
    ScopedLockGuard onRoute(m_onRouteLock);
    return m_onRoute;
}

std::set<std::uint32_t> TrafficOnRoute::appliedMessages()
{
    ScopedLockGuard messages(m_messageLock);
    std::set<std::uint32_t> ids;
    for (const auto& entry : m_applied) {
        ids.insert(entry.first);
    }
    return ids;
}

std::set<std::uint32_t> TrafficOnRoute::knownMessages()
{
    ScopedLockGuard messages(m_messageLock);
    std::set<std::uint32_t> ids;
    for (const auto& entry : m_known) {
        ids.insert(entry.first);
    }
    return ids;
}
