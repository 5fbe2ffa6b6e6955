/*
 * Ties the position source, the route calculation, the route state, the traffic checker and the
 * advice generator together. A position enters through onPosition and goes to the route state,
 * whose signals lead to onOnRoute, which asks for advices, or to recalculate. New routes pass
 * through installRoute, which hands one result to the parts that follow the route. The
 * recalculation lock guards the replacement of the route, the generator and the list of blocked
 * elements; installRoute and clearRoute do not take it themselves and rely on their callers.
 * Collaborators may be absent, so calls test for them and fall back to empty results.
 */
#include "onboard/server/onboardserver.h"

#include "foundation/debugtrace.h"
#include "foundation/geometry.h"
#include "foundation/profile.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/handles.h"

#include <new>
#include <span>
#include <utility>

namespace {

// The comparison is exact, so it finds a point only when its coordinates were taken over
// unchanged; a rounded or recomputed point does not match.
bool samePoint(const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; }

// Combined by OR with a link id in driveOver, so it occupies the top bit of the reference and the
// id must leave that bit free.
constexpr std::uint32_t kEitherDirection = 0x80000000U;

} // namespace

OnBoardserver::OnBoardserver(const RetrievalEngineIntfPtr& engine, const DatasetsPtr& datasets)
    : OnBoardserver(engine, datasets, OnboardFactories())
{
}

// The parts are made first, then connected, then given their data, and the position source starts
// last. Without an engine only the configuration handler is connected; route calculation and
// positioning then answer with empty values.
OnBoardserver::OnBoardserver(
    const RetrievalEngineIntfPtr& engine, const DatasetsPtr& datasets, OnboardFactories factories)
    : m_engine(engine)
    , m_config(datasets)
    , m_factories(std::move(factories))
{
    if (m_engine) {
        if (m_factories.positionSource) {
            m_positionSource
                = m_factories.positionSource(zeb::IntfPtr<RetrievalEngine::IAreaQuery>(m_engine));
        }
        m_calculation = RouteCalculation::create(EngineIntfPtr(m_engine));
        if (m_factories.messageManager) {
            m_messageManager = m_factories.messageManager();
        }
        if (m_positionSource) {
            m_positionSource->positionSignal.connect(this, &OnBoardserver::onPosition);
        }
        m_routeState = zeb::adopt<RouteStatePtr>(new (std::nothrow) RouteState());
        if (m_routeState) {
            m_routeState->OnRoute.connect(this, &OnBoardserver::onOnRoute);
            m_routeState->OffRoute.connect(this, &OnBoardserver::recalculate);
        }
        // Made after the calculation and the message manager because it takes both as they are at
        // this moment.
        m_traffic = zeb::adopt<TrafficOnRoutePtr>(
            new (std::nothrow) TrafficOnRoute(m_calculation, m_messageManager));
        if (m_traffic) {
            if (m_routeState) {
                // This connection belongs to the traffic checker and not to the server, which is
                // why the destructor removes it with a disconnect of its own.
                m_routeState->OnRoute.connect(m_traffic.get(), &TrafficOnRoute::onRoutePosition);
            }
            m_traffic->MessageOnRoute.connect(this, &OnBoardserver::onTmcMessageOnRoute);
            m_traffic->MessageOffRoute.connect(this, &OnBoardserver::onTmcMessageOffRoute);
        }
    }
    m_config.changeEvent().connect(this, &OnBoardserver::applyConfiguration);
    if (!m_engine) {
        return;
    }
    // Loads the data for the first time; later changes arrive through the event connected above.
    applyConfiguration();
    const int autoLog = ProfileReadInt(u"GPS", u"AutoLog", m_config.getConfigFile().c_str(), 0);
    // Once the thread runs, positions can reach onPosition, so the connections and the data must
    // be in place before this. Any non-zero AutoLog value is passed on as 1.
    if (m_positionSource) {
        m_positionSource->startLive(autoLog != 0 ? 1 : 0);
        m_positionSource->startThread();
    }
}

OnBoardserver::~OnBoardserver()
{
    // The threads that call into the server end first.
    m_worker.stop();
    if (m_tmcReceiver) {
        m_tmcReceiver->messageDecoded.disconnect(this);
    }
    if (m_positionSource) {
        // Waits for a position being delivered; a source that someone else
        // still holds then reaches nothing of the server.
        m_positionSource->positionSignal.disconnect(this);
        m_positionSource = PositionSourcePtr();
    }
    // onOnRoute uses the generator while a position is delivered, so it is dropped only after the
    // position source has been disconnected.
    m_advisor = AdvisorPtr();
    if (m_routeState) {
        m_routeState->OnRoute.disconnect(this);
        m_routeState->OffRoute.disconnect(this);
        if (m_traffic) {
            m_routeState->OnRoute.disconnect(m_traffic.get());
        }
    }
    if (m_traffic) {
        m_traffic->MessageOnRoute.disconnect(this);
        m_traffic->MessageOffRoute.disconnect(this);
    }
    // The rest goes in reverse order of declaration.
}

PositionRecord OnBoardserver::lastPosition()
{
    PositionRecord position;
    if (m_positionSource) {
        m_positionSource->lastPosition(position);
    }
    return position;
}

// Shared by calculateRoute, driveOver and recalculate, which hold the recalculation lock during
// the call. It measures what is left of the old route, calculates, replaces the generator,
// distributes the result and then fires NewRoute whatever the outcome.
RouteCalcResult OnBoardserver::installRoute(const PositionRecord& start, const RoutePointPtr& destination,
    bool recalculation, IRouteProgress* progress)
{
    // -1 tells the calculation that there is no valid current route. Otherwise the times are added
    // from the cursor's element, counted whole, to the end: on the second of three elements with
    // times 40, 20 and 10 the sum is 30.
    std::int32_t remaining = -1;
    const RouteCursorPtr cursor = m_routeState ? m_routeState->getCursor() : RouteCursorPtr();
    if (cursor && cursor->isValid()) {
        remaining = 0;
        for (bool valid = true; valid; valid = cursor->next()) {
            remaining += cursor->current()->time;
        }
    }
    RouteCalcResult result(RouteCalculation::kNoRoute);
    if (m_calculation) {
        result = m_calculation->calculate(start, destination, recalculation ? 1 : 0, progress, remaining);
    }
    const std::u16string& location
        = m_config.getAdvisorConfigPath(m_speechOptions.beepFlag, m_speechOptions.footFlag);
    // Every result gets a new generator, a cancelled one included.
    m_arrived = false;
    m_advisor = m_factories.advisor
        ? m_factories.advisor(EngineIntfPtr(m_engine), result, location.c_str(), m_speechOptions)
        : AdvisorPtr();
    // Only a cancelled calculation keeps the old route. A failed one is installed just like a
    // found one, so that the route state, the traffic checker and the position source work on the
    // same result.
    if (result.status() != RouteCalculation::kCancelled) {
        if (m_routeState) {
            m_routeState->setRoute(result);
        }
        if (m_traffic) {
            m_traffic->setRoute(result, recalculation);
        }
        if (m_positionSource) {
            m_positionSource->setRoute(result);
        }
    }
    // Fired last, so that a handler finds the new result already installed.
    NewRoute.fire(result);
    return result;
}

// The lock is held from the installation to the first advice, so no recalculation can exchange the
// generator or the route in between.
RouteCalcResult OnBoardserver::calculateRoute(
    const PositionRecord& start, RoutePointPtr destination, bool recalculation, IRouteProgress* progress)
{
    ScopedLockGuard lock(m_recalcLock);
    RouteCalcResult result = installRoute(start, destination, recalculation, progress);
    if (result.status() != RouteCalculation::kCancelled && m_positionSource && m_calculation) {
        const std::int32_t kind = m_calculation->getOptions()->vehicleKind;
        m_positionSource->setDirectionMode(kind == 9 || kind == 12 ? 1 : 0);
    }
    // Guidance begins with the advice due at the start, whatever its
    // distance: a manoeuvre right after the start would otherwise be passed
    // before the first position on the route asks for it. The start stands
    // on the route's first element; the route state may already have
    // followed positions that came in meanwhile, which would pair the start
    // with a later element and skip what lies between.
    if (result.status() == RouteCalcResult::kRouteFound && m_advisor && result.route()) {
        const RouteCursorPtr cursor = result.route()->clone();
        PositionRecord at = start;
        // A start that is not matched to a link has no usable matched point; its raw coordinates
        // stand in, with the longitude as x and the latitude as y.
        if (at.linkId == -1)
            at.matchedPoint = FloatPoint { start.Longitude, start.Latitude };
        AdviceListPtr advices = cursor ? m_advisor->getAdvices(at, cursor, false) : AdviceListPtr();
        if (advices && advices->hasCurrent())
            NewAdvice.fire(advices);
    }
    return result;
}

// Works without the recalculation lock, as nothing is installed. The events begin only when the
// whole list has been calculated, and follow its order.
std::vector<RouteCalcResult> OnBoardserver::calculateLegs(
    std::vector<RoutePointPtr> points, IRouteProgress* progress)
{
    if (!m_calculation) {
        return {};
    }
    std::vector<RouteCalcResult> results = m_calculation->calculateLegs(points, progress);
    for (const RouteCalcResult& result : results) {
        NewRoute.fire(result);
    }
    return results;
}

RouteCalcResult OnBoardserver::calculateLeg(RoutePointPtr from, RoutePointPtr to, IRouteProgress* progress)
{
    if (!m_calculation) {
        return RouteCalcResult(RouteCalculation::kNoRoute);
    }
    RouteCalcResult result = m_calculation->calculateLeg(from, to, progress);
    NewRoute.fire(result);
    return result;
}

RoutePointPtr OnBoardserver::createRoutePointFromElement(
    RetrievalEngine::MoleculeHandle street, const HouseNumber& number)
{
    return m_calculation ? m_calculation->createRoutePointFromElement(street, number) : RoutePointPtr();
}

RoutePointPtr OnBoardserver::createRoutePointFromElements(RetrievalEngine::AreaElementIteratorHandle elements)
{
    return m_calculation ? m_calculation->createRoutePointFromElements(std::move(elements)) : RoutePointPtr();
}

RoutePointPtr OnBoardserver::createRoutePointFromCoordinates(
    const FloatPoint& point, const std::int32_t& element)
{
    return m_calculation ? m_calculation->createRoutePointFromCoordinates(point, element) : RoutePointPtr();
}

RoutePointPtr OnBoardserver::createRoutePointFromElementId(const std::int32_t& element)
{
    return m_calculation ? m_calculation->createRoutePointFromElementId(element) : RoutePointPtr();
}

void OnBoardserver::setRouteOptions(const RouteOptions& options)
{
    if (m_calculation) {
        m_calculation->setOptions(options);
    }
}

RouteOptions* OnBoardserver::getRouteOptions()
{
    return m_calculation ? m_calculation->getOptions() : nullptr;
}

bool OnBoardserver::setElementSpeedCap(const std::vector<ElementSpeedRef>& references, std::uint8_t value)
{
    return m_calculation && m_calculation->setElementSpeedCap(references, value);
}

bool OnBoardserver::setElementSpeedPercent(const std::vector<ElementSpeedRef>& references, std::uint8_t value)
{
    return m_calculation && m_calculation->setElementSpeedPercent(references, value);
}

bool OnBoardserver::clearElementSpeed(const std::vector<ElementSpeedRef>& references)
{
    return m_calculation && m_calculation->clearElementSpeed(references);
}

std::uint32_t OnBoardserver::getElementAttributes(std::int32_t element)
{
    return m_calculation ? m_calculation->getElementAttributes(element) : 0;
}

zeb::IntfPtr<RetrievalEngine::IMapSearch> OnBoardserver::getMapSearch()
{
    return zeb::IntfPtr<RetrievalEngine::IMapSearch>(m_engine);
}

// The lock keeps the generator and the route state's cursor belonging together while the advices
// are made. It is entered and left by hand, so a return added in between must leave it first.
AdviceListPtr OnBoardserver::RequestAdvices()
{
    m_recalcLock.enterTraced(u"OnBoardserver::RequestAdvices - recalc_cs is busy...\n");
    DebugTrace(u"%s", u"OnBoardserver::RequestAdvices - recalc_cs successfully locked.\n");
    AdviceListPtr advices;
    const PositionRecord position = lastPosition();
    if (m_advisor && position.linkId != -1) {
        advices = m_advisor->getAdvices(
            position, m_routeState ? m_routeState->getCursor() : RouteCursorPtr(), true);
    }
    m_recalcLock.leave();
    return advices;
}

StreamGpsReceiver::Ptr OnBoardserver::getStreamReceiver()
{
    StreamGpsReceiver::Ptr receiver;
    if (m_positionSource) {
        m_positionSource->streamReceiver(receiver);
    }
    return receiver;
}

void OnBoardserver::stopStreamReceiver()
{
    if (m_positionSource) {
        m_positionSource->stopReplay();
    }
}

// A source is kept once made; when the factory gives none, the next call tries again. Without a
// message manager the source still runs, but its messages are not connected to the server.
TmcSourcePtr OnBoardserver::getTMCReceiver()
{
    if (!m_tmcReceiver && m_factories.tmcSource) {
        m_tmcReceiver = m_factories.tmcSource();
        if (m_tmcReceiver) {
            if (m_worker.setTaskIfIdle(TmcSourceTask::create(m_tmcReceiver))) {
                HANDLE thread = m_worker.start();
                if (thread) {
                    // Closing the handle does not end the thread. It runs on until the destructor
                    // stops it through m_worker.
                    CloseHandle(thread);
                }
            }
            if (m_messageManager) {
                m_tmcReceiver->messageDecoded.connect(this, &OnBoardserver::onTmcRawMessage);
            }
        }
    }
    return m_tmcReceiver;
}

void OnBoardserver::onTmcRawMessage(const TmcRawMessage* raw)
{
    if (raw && m_messageManager) {
        m_messageManager->processMessage(*raw);
    }
}

bool OnBoardserver::detectDevice(std::int16_t port)
{
    return m_positionSource && m_positionSource->detectDevice(port);
}

// Gives the length still ahead on the current element, with the fraction cut off, or 0 when the
// element, its shape or the matched segment cannot be found.
std::int32_t OnBoardserver::distanceAheadOnElement(const PositionRecord& position)
{
    if (!m_engine || position.linkId == -1) {
        return 0;
    }
    RetrievalEngine::MapElementHandle element;
    m_engine->elementById(element, std::uint32_t(position.linkId));
    std::vector<FloatPoint> shape;
    if (!element || !element->shapePoints(shape) || shape.empty()) {
        return 0;
    }
    // The shape has one fixed order, while the vehicle may travel either way; the end of the
    // matched segment that is met first tells which. With shape A, B, C and a segment from B to C,
    // B is the start, so the rest of the shape lies ahead. From C to B, B is the segment's end,
    // travel runs against the order, and the part from A to the vehicle lies ahead.
    for (const FloatPoint& point : shape) {
        if (samePoint(point, position.segmentStart)) {
            return std::int32_t(
                remainingPolylineDistance(position.matchedPoint, std::span<const FloatPoint>(shape)));
        }
        if (samePoint(point, position.segmentEnd)) {
            return std::int32_t(
                travelledPolylineDistance(position.matchedPoint, std::span<const FloatPoint>(shape)));
        }
    }
    return 0;
}

// Holds the lock throughout, so that lifting, blocking and the optional recalculation form one
// step for other threads. A distance of 0 or less only lifts the previous blocking.
void OnBoardserver::driveOver(std::int32_t distance, IRouteProgress* progress, bool recalculate)
{
    ScopedLockGuard lock(m_recalcLock);
    // Must come before the list is cleared, since the list is what tells which elements were
    // slowed by the last call.
    clearElementSpeed(m_blocked);
    m_blocked.clear();
    if (distance > 0) {
        const PositionRecord position = lastPosition();
        std::int32_t covered = distanceAheadOnElement(position);
        const RouteCursorPtr cursor = m_routeState ? m_routeState->getCursor() : RouteCursorPtr();
        if (cursor) {
            // The current element is counted by what lies ahead on it.
            cursor->next();
            // An element is taken whole even when it reaches past the distance. With 500 wanted,
            // 120 left on the current element and 200, 300 and 100 following, the sum goes 120,
            // 320, 620, so two elements are blocked. The end of the route also stops the loop.
            while (cursor->isValid() && covered < distance) {
                const RouteElement* element = cursor->current();
                covered += element->length;
                m_blocked.push_back(
                    ElementSpeedRef { std::uint32_t(element->link) | kEitherDirection, LinkRef() });
                cursor->next();
            }
        }
        if (!m_blocked.empty()) {
            setElementSpeedPercent(m_blocked, kBlockedPercent);
        }
    }
    // Comes after the speeds were set, so that the calculation already sees the blocked elements.
    if (recalculate && m_routeState) {
        const PositionRecord position = lastPosition();
        installRoute(position, m_routeState->getDestination(), false, progress);
        // Fetched again because the installation may have replaced the route that the earlier
        // cursor belonged to.
        const RouteCursorPtr cursor = m_routeState->getCursor();
        if (cursor) {
            AdviceListPtr advices
                = m_advisor ? m_advisor->getAdvices(position, cursor, false) : AdviceListPtr();
            if (advices && advices->hasCurrent()) {
                NewAdvice.fire(advices);
            }
        }
    }
}

// Returns a copy made under the lock, because driveOver rebuilds the list under the same lock.
std::vector<ElementSpeedRef> OnBoardserver::getBlockedElements()
{
    ScopedLockGuard lock(m_recalcLock);
    return m_blocked;
}

void OnBoardserver::setSpeechOptions(const SpeechOptions& options) { m_speechOptions = options; }

// The caller holds the recalculation lock. The parts get an empty result in place of a route and
// the generator goes, so RequestAdvices answers empty until the next installation. NewRoute is not
// fired.
void OnBoardserver::clearRoute()
{
    const RouteCalcResult empty(RouteCalculation::kNoRoute);
    if (m_routeState) {
        m_routeState->setRoute(empty);
    }
    if (m_traffic) {
        m_traffic->setRoute(empty, false);
    }
    if (m_positionSource) {
        m_positionSource->setRoute(empty);
    }
    m_advisor = AdvisorPtr();
}

void OnBoardserver::stopNavigation()
{
    ScopedLockGuard lock(m_recalcLock);
    clearRoute();
    setTmcMode(TrafficOnRoute::kModeOff);
    if (m_positionSource) {
        // The next calculateRoute that is not cancelled sets this mode again from the vehicle
        // kind.
        m_positionSource->setDirectionMode(1);
    }
}

// Runs from the constructor and on each configuration change. The route is cleared first, as it
// was calculated on the data about to be replaced.
void OnBoardserver::applyConfiguration()
{
    ScopedLockGuard lock(m_recalcLock);
    clearRoute();
    if (!m_calculation) {
        return;
    }
    const std::u16string routeData = m_config.getRouteDataPath();
    // The steps depend on each other and the first failure ends the loading: if the route data
    // does not open, the engine is not closed; if the map does not open, the traffic messages are
    // not opened, since they work on the engine.
    if (!m_calculation->openRouteData(routeData.c_str()) || !m_engine) {
        return;
    }
    m_engine->close();
    if (!m_engine->open(m_config.getMapListPath())) {
        return;
    }
    if (m_messageManager) {
        // The manager answers whether it opened; the server goes on either way.
        (void)m_messageManager->open(m_config.getDataTmcFolder(), m_config.getProgramTmcFolder(),
            TmcEngineHolder(m_engine), std::uint32_t(m_config.getLanguage()));
    }
}

void OnBoardserver::setTmcMode(std::int32_t mode)
{
    if (m_traffic) {
        m_traffic->setTmcMode(mode);
    }
}

void OnBoardserver::applyTmcMessage(std::uint32_t id)
{
    if (m_traffic) {
        m_traffic->applyTmcMessage(id);
    }
}

void OnBoardserver::withdrawTmcMessage(std::uint32_t id)
{
    if (m_traffic) {
        m_traffic->withdrawTmcMessage(id);
    }
}

void OnBoardserver::onPosition(PositionRecord* position)
{
    if (!position) {
        return;
    }
    // The route state comes before the event, so that a NewPosition handler finds it already
    // updated.
    if (m_routeState) {
        m_routeState->updatePosition(*position);
    }
    NewPosition.fire(*position);
}

// True when the cursor stands on the route's last element and the vehicle is within kArrivalMetres
// of the destination's first candidate point.
bool OnBoardserver::atDestination(const RoutePosition& event)
{
    const RouteCursorPtr last = event.cursor ? event.cursor->cloneAtPosition() : RouteCursorPtr();
    if (!last || !last->isValid())
        return false;
    // One step beyond the last element makes the copy invalid. On the fourth of five elements the
    // step reaches the fifth, which is still valid, so the vehicle has not arrived. The event's
    // own cursor is not moved.
    last->next();
    if (last->isValid())
        return false;
    const RoutePointPtr destination = m_routeState ? m_routeState->getDestination() : RoutePointPtr();
    if (!destination || destination->size() == 0)
        return false;
    const RoutePointCandidate& point = *destination->begin();
    return geoDistance(event.position.matchedPoint, point.x, point.y) <= kArrivalMetres;
}

// Decides for each on-route position between arrival, waiting, firing an advice and recalculating.
// A missing generator counts as having no current advice and so leads to a recalculation.
void OnBoardserver::onOnRoute(const RoutePosition& event)
{
    ScopedLockGuard lock(m_recalcLock);
    if (m_advisor && !m_advisor->hasConfiguration()) {
        // No advice can come, so none is waited for and none is missed: the
        // route is followed as it is, and its end is found here.
        if (!m_arrived && atDestination(event)) {
            // Set before the event and reset by installRoute, which limits the event to once per
            // installed route.
            m_arrived = true;
            DestinationReached.fire();
        }
        return;
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000200 it is 0x300, or 768 ms. The period counts from the last recalculation and not
    // from the last advice, so once it is over each position asks. m_recalculated lets the first
    // positions through while no tick has been stored.
    if (m_recalculated && DWORD(GetTickCount() - m_lastRecalcTick) <= kAdvicePeriodMs) {
        return;
    }
    AdviceListPtr advices
        = m_advisor ? m_advisor->getAdvices(event.position, event.cursor, false) : AdviceListPtr();
    if (advices && advices->hasCurrent()) {
        NewAdvice.fire(advices);
        return;
    }
    // Another thread may run between the lock's release and the
    // recalculation taking it again.
    lock.release();
    recalculate();
}

// Handles OffRoute and is the fallback of onOnRoute. RecalcStarted and RecalcFinished enclose the
// installation whatever its result.
void OnBoardserver::recalculate()
{
    ScopedLockGuard lock(m_recalcLock);
    const std::int32_t started = 0;
    RecalcStarted.fire(started);
    const RoutePointPtr destination = m_routeState ? m_routeState->getDestination() : RoutePointPtr();
    installRoute(lastPosition(), destination, true, nullptr);
    RecalcFinished.fire();
    // Taken after the calculation, so that a long one does not use up the waiting period of
    // onOnRoute.
    m_lastRecalcTick = GetTickCount();
    m_recalculated = true;
}

void OnBoardserver::onTmcMessageOnRoute(std::uint32_t id) { TmcMessageOnRoute.fire(id); }

void OnBoardserver::onTmcMessageOffRoute(std::uint32_t id) { TmcMessageOffRoute.fire(id); }

OnboardServerPtr CreateIOnboardServer(const RetrievalEngineIntfPtr& engine, const DatasetsPtr& datasets)
{
    // The holder keeps an interface pointer; deleting through it reaches this class because the
    // interface's destructor is virtual.
    auto* server = new (std::nothrow) OnBoardserver(engine, datasets);
    if (!server) {
        return OnboardServerPtr();
    }
    // When the count block cannot be made, the server goes again; its
    // destructor stops the threads it started.
    return zeb::adopt<OnboardServerPtr>(static_cast<Onboard::IOnboardServer*>(server));
}

OnboardServerPtr CreateIOnboardServer(const RetrievalEngineIntfPtr& engine)
{
    return CreateIOnboardServer(engine, DatasetsPtr());
}
