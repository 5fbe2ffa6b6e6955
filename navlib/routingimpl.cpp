/*
 * Turns targets into route points, has the server calculate routes to them, and turns the advices
 * that come back into speech and events. startNavigation drives from the present position to the
 * first unreached target; an arrival, marked by an at sign in a sentence or reported by
 * onDestinationReached, ends in legReached, which marks the target, stops guidance and tells the
 * listeners. Starts and stops take turns on m_guidanceLock and carry a sequence number, so a stop
 * overtaken by a newer start does nothing. Settings, server, route and blocked elements have locks
 * of their own, held just long enough to copy or change them. Work that callers must not wait for
 * runs on short threads, which the destructor joins.
 */
#include "navlib/routingimpl.h"

#include "foundation/debugtrace.h"
#include "foundation/profile.h"
#include "navlib/igpsmanager.h"
#include "navlib/iprogresscallback.h"
#include "navlib/iroutemanager.h"
#include "navlib/isoundplayer.h"
#include "navlib/itarget.h"
#include "navlib/itmcmanager.h"
#include "platform/files/program.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/lasterror.h"
#include "positioning/nmeasimwriter.h"

#include <cstdio>
#include <new>

namespace {

// Statuses that blame the start resp. the destination of a calculation.
bool blamesStart(std::int32_t status)
{
    // This set and the next have no status in common. A status in neither leaves the caller's
    // failing target as it was.
    return status == 5 || status == 18 || status == 17 || status == 16 || status == 13 || status == 2;
}
bool blamesDestination(std::int32_t status)
{
    return status == 21 || status == 20 || status == 19 || status == 14 || status == 3;
}

// A route point handed to a caller that owns it: keeps the server's counted
// point alive and answers for it.
class HeldRoutePoint final : public IRoutePoint {
public:
    // The calls below go straight through m_point, so it must not be empty; handOut wraps only
    // points that exist.
    explicit HeldRoutePoint(RoutePointPtr point)
        : m_point(std::move(point))
    {
    }
    std::int32_t getKind() override { return m_point->getKind(); }
    std::int32_t getLink() override { return m_point->getLink(); }
    FloatPoint getPoint() override { return m_point->getPoint(); }
    const RoutePointCandidate* begin() override { return m_point->begin(); }
    const RoutePointCandidate* end() override { return m_point->end(); }
    std::size_t size() override { return m_point->size(); }

private:
    RoutePointPtr m_point;
};

IRoutePoint* handOut(const RoutePointPtr& point)
{
    // Null means either that there was no point or that the wrapper could not be allocated.
    // Otherwise the caller owns the result.
    return point ? new (std::nothrow) HeldRoutePoint(point) : nullptr;
}

std::u16string cutAtFirstAt(std::u16string sentence, bool& cut)
{
    // The at sign ends the part that belongs to this leg: "Turn left@Then right" gives "Turn left"
    // with cut set. A sentence that starts with the sign comes back empty, but still with cut set.
    const std::size_t at = sentence.find(u'@');
    cut = at != std::u16string::npos;
    if (cut)
        sentence.resize(at);
    return sentence;
}

ElementSpeedRef speedRef(const BlockedElement& element)
{
    ElementSpeedRef ref;
    ref.id = element.id;
    return ref;
}

// Entry i is i + 8, wrapped at 16, which makes the table its own inverse. That is why
// setSpeedProfile and getSpeedProfile can both use it the same way round.
constexpr std::int32_t kRoadClassOfSpeed[16] = { 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7 };

} // namespace

RoutingImpl::RoutingImpl(std::u16string iniPath)
    : m_iniPath(std::move(iniPath))
{
    // These values stand until the ini file or a setter replaces them. Seen through
    // kRoadClassOfSpeed, the speeds 35, 25 and 30 appear at profile positions 14, 15 and 4.
    m_routeOptions.routeMode = 2;
    m_routeOptions.mixedWeight = 0.1F;
    m_routeOptions.speedOverrides[6] = 35;
    m_routeOptions.speedOverrides[7] = 25;
    m_routeOptions.speedOverrides[12] = 30;
    // Type 2 is used when the file names none. If the type read equals the one already held,
    // setRouteType returns early and the weight set above stays in force.
    setRouteType(ProfileReadInt(m_section.c_str(), u"routetype", m_iniPath.c_str(), 2));
    std::u16string text;
    ProfileReadString(text, m_section.c_str(), u"factors", m_iniPath.c_str(), u"");
    RouteFactorRecord row;
    // Text that does not parse leaves the default factors alone and hasRouteFactors unaffected.
    if (row.parse(text))
        setRouteFactors(row);
    DebugTrace(u"Constructor RoutingImpl\n");
}

RoutingImpl::~RoutingImpl()
{
    {
        std::lock_guard<std::mutex> guard(m_threadsLock);
        m_closing = true;
    }
    // The short threads use this object's members and events, so they must have ended before
    // anything is taken down. The settings are written afterwards, in the form the constructor
    // reads.
    joinShortThreads();
    RouteFactorRecord row;
    getRouteFactors(row);
    (void)ProfileWriteInt(m_section.c_str(), u"routetype", getRouteType(), m_iniPath.c_str());
    (void)ProfileWriteString(m_section.c_str(), u"factors", row.format().c_str(), m_iniPath.c_str());
    DebugTrace(u"Destructor RoutingImpl\n");
}

// --- Settings ---------------------------------------------------------------

void RoutingImpl::setRouteType(std::int32_t type)
{
    {
        std::lock_guard<std::mutex> guard(m_optionsLock);
        // Setting the same type again changes nothing and fires nothing.
        if (type == m_routeType)
            return;
        m_routeType = type;
        switch (type) {
        // Types 1, 2 and 4 give the same vehicle and weight. Type 3 differs from them by its
        // weight alone, types 5 and 6 by their vehicle kind.
        case 1:
        case 2:
        case 4:
            m_routeOptions.vehicleKind = 1;
            m_routeOptions.mixedWeight = 0.1F;
            break;
        case 3:
            m_routeOptions.vehicleKind = 1;
            m_routeOptions.mixedWeight = 0.8F;
            break;
        case 5:
            m_routeOptions.vehicleKind = 9;
            m_routeOptions.mixedWeight = 0.1F;
            break;
        case 6:
            m_routeOptions.vehicleKind = 12;
            m_routeOptions.mixedWeight = 0.1F;
            break;
        // A type outside 1 to 6 is remembered and reported by getRouteType, but vehicle and weight
        // keep the values of the type before.
        default:
            break;
        }
    }
    // The event is fired after the lock is released: m_optionsLock is not recursive, and a
    // listener that calls getRouteType would otherwise block for good.
    settingsChanged.fire();
}

std::int32_t RoutingImpl::getRouteType()
{
    std::lock_guard<std::mutex> guard(m_optionsLock);
    return m_routeType;
}

void RoutingImpl::setSpeedProfile(const SpeedProfileRecord& profile)
{
    std::lock_guard<std::mutex> guard(m_optionsLock);
    for (int i = 0; i < SpeedProfileRecord::kSpeeds; ++i) {
        // Speeds are squeezed into 16 bits instead of being cut off: -5 becomes 0 and 70000
        // becomes 65535. Position 0 goes to override 8. The server gets the values with the
        // options that startNavigation and calculateRouteList pass it.
        const std::int32_t speed = profile.speeds[i];
        m_routeOptions.speedOverrides[kRoadClassOfSpeed[i]]
            = static_cast<std::uint16_t>(speed < 0 ? 0 : (speed > 0xFFFF ? 0xFFFF : speed));
    }
}

void RoutingImpl::getSpeedProfile(SpeedProfileRecord& out)
{
    std::lock_guard<std::mutex> guard(m_optionsLock);
    // The options keep no profile name, so none can be given back.
    out.name.clear();
    for (int i = 0; i < SpeedProfileRecord::kSpeeds; ++i)
        out.speeds[i] = m_routeOptions.speedOverrides[kRoadClassOfSpeed[i]];
}

void RoutingImpl::setRouteFactors(const RouteFactorRecord& factors)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_optionsLock);
        // The mark is set even if the factors equal those in force: it says that factors were
        // given, not that they differ.
        m_factorsSet = true;
        for (int i = 0; i < RouteFactorRecord::kFactors; ++i) {
            if (factors.factors[i] != m_routeOptions.routeFactors[i]) {
                m_routeOptions.routeFactors[i] = factors.factors[i];
                changed = true;
            }
        }
    }
    // However many factors changed, listeners hear of it once, and not at all if the record
    // matched.
    if (changed)
        settingsChanged.fire();
}

void RoutingImpl::getRouteFactors(RouteFactorRecord& out)
{
    std::lock_guard<std::mutex> guard(m_optionsLock);
    out.name = u"temp";
    for (int i = 0; i < RouteFactorRecord::kFactors; ++i)
        out.factors[i] = m_routeOptions.routeFactors[i];
}

void RoutingImpl::setRouteFactor(std::int32_t index, float value)
{
    if (index < 0 || index >= RouteFactorRecord::kFactors)
        return;
    {
        std::lock_guard<std::mutex> guard(m_optionsLock);
        // An equal value returns without an event. An index outside the table was already ignored
        // above.
        if (m_routeOptions.routeFactors[index] == value)
            return;
        m_routeOptions.routeFactors[index] = value;
    }
    settingsChanged.fire();
}

float RoutingImpl::getRouteFactor(std::int32_t index)
{
    // An index outside the table gives 0, which cannot be told from a stored factor of 0.
    if (index < 0 || index >= RouteFactorRecord::kFactors)
        return 0.0F;
    std::lock_guard<std::mutex> guard(m_optionsLock);
    return m_routeOptions.routeFactors[index];
}

bool RoutingImpl::hasRouteFactors()
{
    std::lock_guard<std::mutex> guard(m_optionsLock);
    return m_factorsSet;
}

RouteOptions RoutingImpl::routeOptions()
{
    std::lock_guard<std::mutex> guard(m_optionsLock);
    // The caller gets a copy, so a calculation works with one consistent set even if a setter runs
    // meanwhile.
    return m_routeOptions;
}

// --- Set-up by the core -------------------------------------------------------

void RoutingImpl::setOnboardServer(const ServerPtr& server)
{
    std::lock_guard<std::mutex> guard(m_setupLock);
    m_server = server;
}
// These three are plain pointers, stored without a lock and not deleted here. The core must set
// them before routes or advices start to flow, and keep the objects alive until the destructor has
// joined the short threads.
void RoutingImpl::setSoundPlayer(ISoundPlayer* player) { m_soundPlayer = player; }
void RoutingImpl::setGPSManager(IGPSManager* manager) { m_gpsManager = manager; }
void RoutingImpl::setTMCManager(ITMCManager* manager) { m_tmcManager = manager; }
void RoutingImpl::setAdviceLanguageCode(std::int32_t code) { m_adviceLanguageCode = code; }
void RoutingImpl::setVoiceKind(std::int32_t kind) { m_voiceKind = kind; }
void RoutingImpl::setVoiceFlag(std::uint8_t flag) { m_voiceFlag = flag; }

RoutingImpl::ServerPtr RoutingImpl::server()
{
    std::lock_guard<std::mutex> guard(m_setupLock);
    // Callers take this copy once and work with it to the end, so a server set in the meantime
    // cannot replace theirs halfway through.
    return m_server;
}

IRouting::RouteList RoutingImpl::routeList()
{
    std::lock_guard<std::mutex> guard(m_routeLock);
    return m_routeList;
}

void RoutingImpl::setCurrentRoute(const RouteCalcResult& route)
{
    std::lock_guard<std::mutex> guard(m_routeLock);
    m_currentRoute = route;
}

RouteCalcResult RoutingImpl::currentRoute()
{
    std::lock_guard<std::mutex> guard(m_routeLock);
    return m_currentRoute;
}

std::u16string RoutingImpl::lastSentence()
{
    // The sentence is guarded by the speaker's lock because OnNewAdvice writes it in the same step
    // as it speaks.
    ScopedLockGuard guard(m_SpeakerCritSec);
    return m_lastSentence;
}

std::vector<BlockedElement> RoutingImpl::blockedElements()
{
    std::lock_guard<std::mutex> guard(m_blockedLock);
    return m_blocked;
}

bool RoutingImpl::isNavigating() { return m_navigating.load(); }

// --- Route points -------------------------------------------------------------

RoutePointPtr RoutingImpl::coordinatePoint(float x, float y)
{
    const ServerPtr s = server();
    if (!s)
        return RoutePointPtr();
    // A link of -1 leaves the point without a given link; the crossing branch of routePointFor is
    // the one that passes a real one.
    const std::int32_t noLink = -1;
    return s->createRoutePointFromCoordinates(FloatPoint { x, y }, noLink);
}

RoutePointPtr RoutingImpl::routePointFor(ITarget& target)
{
    const ServerPtr s = server();
    if (!s)
        return RoutePointPtr();
    FloatPoint position { 0.0F, 0.0F };
    // A zero in either coordinate counts as having no position.
    const bool hasCoordinates = target.getPosition(position) && position.x != 0.0F && position.y != 0.0F;
    const bool pureCoordinates = hasCoordinates && !target.hasCity() && !target.hasStreet()
        && !target.hasObject() && !target.hasCrossing() && !target.hasHouseNumber();
    // A target that is nothing but a position needs no lookup in the map data, so it is settled
    // before the search is fetched.
    if (pureCoordinates)
        return coordinatePoint(position.x, position.y);

    const zeb::IntfPtr<RetrievalEngine::IMapSearch> search = s->getMapSearch();
    // The handle comes back empty when there is no search or the id finds nothing. The branches
    // below turn that into an empty route point.
    auto molecule = [&](std::uint32_t id) {
        RetrievalEngine::MoleculeHandle handle;
        if (search)
            search->moleculeById(handle, id, 0);
        return handle;
    };
    // From here the first detail that is present decides: object, house number, crossing, street,
    // then city. If its lookup fails the answer is empty, with no fallback to a coarser detail.
    if (target.hasObject()) {
        RetrievalEngine::MoleculeHandle object = molecule(target.getObjectId());
        return object ? s->createRoutePointFromElement(object, HouseNumber()) : RoutePointPtr();
    }
    // This has to be asked before the plain street below, which would pass an empty number and
    // lose the house.
    if (target.hasHouseNumber()) {
        RetrievalEngine::MoleculeHandle street = molecule(target.getStreetId());
        HouseNumber number;
        const std::u16string text = target.getHouseNumberText();
        number.parse(text.c_str());
        return street ? s->createRoutePointFromElement(street, number) : RoutePointPtr();
    }
    if (target.hasCrossing()) {
        RetrievalEngine::MoleculeHandle street = molecule(target.getStreetId());
        if (!street)
            return RoutePointPtr();
        RetrievalEngine::MoleculePoint meeting;
        // The street supplies the meeting point with the crossing street, and the element found
        // there is passed as the link, so the point is tied to that element and not to coordinates
        // alone.
        street->getCrossingPoint(meeting, target.getCrossingId());
        const std::int32_t link = static_cast<std::int32_t>(meeting.elementId);
        return s->createRoutePointFromCoordinates(FloatPoint { meeting.x, meeting.y }, link);
    }
    if (target.hasStreet()) {
        RetrievalEngine::MoleculeHandle street = molecule(target.getStreetId());
        return street ? s->createRoutePointFromElement(street, HouseNumber()) : RoutePointPtr();
    }
    if (target.hasCity()) {
        // A city is named by its element id alone, so no handle is looked up for it.
        const std::int32_t city = static_cast<std::int32_t>(target.getCityElementId());
        return s->createRoutePointFromElementId(city);
    }
    if (hasCoordinates)
        return coordinatePoint(position.x, position.y);
    return RoutePointPtr();
}

IRoutePoint* RoutingImpl::makeRoutePoint(ITarget& target) { return handOut(routePointFor(target)); }
IRoutePoint* RoutingImpl::makeCoordinatePoint(float x, float y) { return handOut(coordinatePoint(x, y)); }

// --- Navigation ---------------------------------------------------------------

std::int32_t RoutingImpl::startNavigation(
    const RouteList& list, zeb::IntfPtr<ITarget>& failing, IProgressCallback* progress)
{
    // Each refusal before the calculation returns 1 and leaves failing untouched, so the caller
    // can tell it from a status that blames a target.
    if (!list)
        return 1;
    zeb::IntfPtr<ITarget> destination;
    const bool found = list->getFirstUnreached(destination) && destination;
    // The manager is tested before it is asked for a fix, as it may not have been set. Without a
    // fix there is no place to start from.
    if (!m_gpsManager || !m_gpsManager->hasFix() || list->getCount() < 1 || !found)
        return 1;
    const ServerPtr s = server();
    if (!s)
        return 1;

    // Held until this function returns, so a stop thread has to wait until the calculation is over
    // and then decides by the sequence number.
    ScopedLockGuard guidance(m_guidanceLock);
    // Stops asked for before this point are voided by a route found below;
    // a stop asked for during the calculation still ends it.
    std::uint64_t sequence = m_guidanceSequence.load();
    {
        // The list is kept because legReached, recalculateRoute and onRouteChanged look up the
        // first unreached target in it later.
        std::lock_guard<std::mutex> guard(m_routeLock);
        m_routeList = list;
    }
    s->setRouteOptions(routeOptions());
    PositionRecord position {};
    m_gpsManager->getLastData(position);
    const RoutePointPtr point = routePointFor(*destination);
    if (!point)
        return 1; // nothing to calculate to
    if (progress) {
        progress->setPartCount(1);
        progress->setCurrentPart(1);
        progress->setRouteText(formatTargetDescription(*destination).c_str(), nullptr);
        progress->setProgress(0);
    }
    if (m_tmcManager)
        m_tmcManager->resetOnRouteState();
    const RouteCalcResult route = s->calculateRoute(position, point, false, progress);
    setCurrentRoute(route);
    // The result is stored whatever its status, so the target also shows that a calculation
    // failed.
    destination->setRoute(route);
    const std::int32_t status = route.status();
    // Say the number is 4 on entry. A stop still waiting with 4 is voided when it moves to 5 here.
    // A stop asked for during the calculation has already made it 5, so the exchange fails, and
    // that stop finds its own number once the lock is free and ends the drive.
    if (status == RouteCalcResult::kRouteFound) {
        (void)m_guidanceSequence.compare_exchange_strong(sequence, sequence + 1);
        m_navigating = true;
        // Listeners run with m_guidanceLock still held, so they must not wait for a stop to
        // finish: the stop needs that lock.
        navigationStateChanged.fire(true);
        const std::int32_t type = getRouteType();
        if (m_tmcManager && type == 1)
            m_tmcManager->applyOnRouteMode();
        // Types 4, 5 and 6 go without the pedestrian zone warning.
        if (type < 4 || type > 6)
            warnPedestrianZone(point);
    } else if (blamesDestination(status) || status == 5) {
        // Status 5 is one of those that blame the start, but the start here is the vehicle's
        // position and not a target. The destination is therefore the only target that can be
        // named.
        failing = destination;
    }
    // Fired for a failed calculation as well, since the current route has been replaced either
    // way.
    routeUpdated.fire();
    return status;
}

std::int32_t RoutingImpl::calculateRouteList(
    const RouteList& list, zeb::IntfPtr<ITarget>& failing, IProgressCallback* progress)
{
    if (!list)
        return 1;
    const std::int32_t count = list->getCount();
    const ServerPtr s = server();
    // A leg needs two targets, so a shorter list is refused.
    if (count < 2 || !s)
        return 1;
    s->setRouteOptions(routeOptions());
    std::int32_t status = RouteCalcResult::kRouteFound;
    if (progress)
        progress->setPartCount(count - 1);
    // Leg i runs from target i to target i + 1 and is stored in its destination: four targets give
    // three legs, and the first target receives none.
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        zeb::IntfPtr<ITarget> start = list->getTarget(i);
        zeb::IntfPtr<ITarget> destination = list->getTarget(i + 1);
        if (!start || !destination)
            return 1;
        const RoutePointPtr from = routePointFor(*start);
        const RoutePointPtr to = routePointFor(*destination);
        if (!from || !to)
            return 1;
        if (progress) {
            progress->setCurrentPart(i + 1);
            progress->setRouteText(
                formatTargetDescription(*start).c_str(), formatTargetDescription(*destination).c_str());
            progress->setProgress(0);
        }
        const RouteCalcResult leg = s->calculateLeg(from, to, progress);
        destination->setRoute(leg);
        // A failed leg does not end the loop, so the legs behind it are still calculated. If the
        // first and third legs fail, the status returned is that of the third.
        if (leg.status() != RouteCalcResult::kRouteFound) {
            status = leg.status();
            if (blamesStart(status))
                failing = start;
            else if (blamesDestination(status))
                failing = destination;
        }
    }
    routeUpdated.fire();
    return status;
}

void RoutingImpl::recalculateRoute(IProgressCallback* progress)
{
    // A first look without the lock spares the wait when nothing is being driven. It is repeated
    // under the lock, where a stop can no longer come in between.
    if (!m_navigating)
        return;
    const RouteList list = routeList();
    const ServerPtr s = server();
    if (!list || list->getCount() < 1 || !s || !m_gpsManager)
        return;
    ScopedLockGuard guidance(m_guidanceLock);
    if (!m_navigating)
        return; // stopped while this waited
    zeb::IntfPtr<ITarget> destination;
    if (!list->getFirstUnreached(destination) || !destination)
        return; // every target reached: nothing to calculate to
    PositionRecord position {};
    m_gpsManager->getLastData(position);
    const RoutePointPtr point = routePointFor(*destination);
    if (!point)
        return;
    if (progress) {
        progress->setPartCount(1);
        progress->setCurrentPart(1);
        progress->setProgress(0);
    }
    // The result goes into the current route only. Storing a route in the target and firing
    // routeUpdated are the work of onRouteChanged.
    setCurrentRoute(s->calculateRoute(position, point, false, progress));
}

void RoutingImpl::onRouteChanged(const RouteCalcResult& route)
{
    // A route that arrives after guidance has ended is dropped, so it cannot overwrite what a
    // finished drive left in the targets.
    if (!m_navigating)
        return;
    const RouteList list = routeList();
    zeb::IntfPtr<ITarget> target;
    if (!list || !list->getFirstUnreached(target) || !target)
        return;
    setCurrentRoute(route);
    target->setRoute(route);
    routeUpdated.fire();
}

void RoutingImpl::onRecalculationStarted(std::int32_t value) { recalculationStarted.fire(value); }
void RoutingImpl::onRecalculationFinished() { recalculationFinished.fire(); }

// --- Simulation ---------------------------------------------------------------

std::u16string RoutingImpl::programFolder()
{
    WCHAR module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // On a path that is too long the call returns the buffer size, so the length is held to one
    // less. A failed call gives length 0 and, at the end, the folder "\".
    const std::u16string path(module, length < DWORD(MAX_PATH) ? length : DWORD(MAX_PATH - 1));
    const std::size_t cut = path.find_last_of(u"\\/");
    return (cut == std::u16string::npos ? std::u16string() : path.substr(0, cut)) + u"\\";
}

bool RoutingImpl::startSimulation(const RouteList& list, std::int32_t limit, IProgressCallback* progress)
{
    // Set in advance, so each early return below already carries the right reason and only the
    // other cases have to change it.
    m_simulationRefusal = SimulationRefusal::NoRoute;
    if (m_navigating || !list || list->getCount() < 1 || !m_gpsManager)
        return false;
    const std::int32_t total = list->getTotalDistance();
    // The total is -1 when no target has a route. A total equal to the limit is still accepted.
    if (total == -1 || total > limit)
        return false;
    std::vector<RouteCursorPtr> legs;
    for (std::int32_t i = 0; i < list->getCount(); ++i) {
        zeb::IntfPtr<ITarget> target = list->getTarget(i);
        if (!target)
            continue;
        RouteCalcResult route(0);
        target->getRoute(route);
        // Only calculated legs go into the drive; the first target of a list from
        // calculateRouteList has none and drops out here.
        if (route.status() == RouteCalcResult::kRouteFound)
            legs.push_back(route.route());
    }
    if (legs.empty())
        return false;
    const std::u16string file = programFolder() + u"SimTemp.gps";
    // The writer fails with the file layer's error when the file cannot be
    // written, and without one when the routes give no drive.
    SetLastError(ERROR_SUCCESS);
    // A writer that was set is used in place of NmeaSimulationWriter. The legs are moved into it
    // and must not be used after this.
    const int written = m_simulationWriter ? m_simulationWriter(file, std::move(legs))
                                           : NmeaSimulationWriter(file, std::move(legs)).write();
    if (written != 0) {
        // The error was cleared before the call, so a value found now comes from writing the file.
        // Without one the reason stays NoRoute.
        if (GetLastError() != ERROR_SUCCESS)
            m_simulationRefusal = SimulationRefusal::FileNotWritten;
        return false;
    }
    // The drive begins at the first target, so that one is marked as reached and startNavigation
    // below aims at the second. Without the clearing, marks from an earlier drive would move the
    // goal further on.
    list->clearReached();
    list->markFirstUnreachedReached();
    // A replay still running is ended before the new file is handed over.
    if (m_gpsManager->isReplaying())
        m_gpsManager->stopReplay();
    const bool fixed = m_gpsManager->waitForFix(file.c_str(), 10000);
    m_gpsManager->setReplaySpeed(2.0F);
    zeb::IntfPtr<ITarget> failing;
    // The count is taken before the start so that an arrival during it shows up: with 7 before and
    // 8 after, guidance has been stopped again and the simulation counts as failed, though a route
    // was found.
    const std::uint64_t legsBefore = m_legsReached.load();
    const bool found = startNavigation(list, failing, progress) == RouteCalcResult::kRouteFound;
    // A leg reached during the start (the route's first advice was the
    // arrival) has stopped its guidance already: the replay would go on
    // without route or guidance, and nothing would stop it.
    if (found && m_legsReached.load() == legsBefore) {
        m_simulating = true;
        m_simulationRefusal = SimulationRefusal::None;
        return true;
    }
    // Without a position from the replay, no route could start from it.
    if (!found && !fixed)
        m_simulationRefusal = SimulationRefusal::NoPosition;
    // The replay started above must not go on feeding positions.
    stopGuidance();
    // Called directly because m_simulating is not set on this path, and stopGuidance stops the
    // replay only when it is.
    stopSimulation();
    return false;
}

void RoutingImpl::stopSimulation()
{
    if (m_gpsManager)
        m_gpsManager->stopReplay();
    m_simulating = false;
}

// --- Route description and blocking ---------------------------------------------

void RoutingImpl::cutNameMarkers(std::u16string& text)
{
    // Both marks are looked for one after the other, so the earlier one wins in the end:
    // "Main~B/Ux" is first cut to "Main~B" and then to "Main". A text with neither stays whole.
    const std::size_t u = text.find(u"/U");
    if (u != std::u16string::npos)
        text.resize(u);
    const std::size_t tilde = text.find(u'~');
    if (tilde != std::u16string::npos)
        text.resize(tilde);
}

void RoutingImpl::getRouteDescription(const RouteList& list, std::vector<RouteDescriptionRecord>& out)
{
    if (!list)
        return;
    const ServerPtr s = server();
    // The engine is fetched once for all legs and is empty when there is no server.
    const EngineIntfPtr engine = s ? EngineIntfPtr(s->getRetrievalEngine()) : EngineIntfPtr();
    const std::u16string location = programFolder() + u"ConfigFiles\\Advisor.SFS";
    // The settings are read once, so all legs are described in the same language and voice even if
    // they change meanwhile.
    SpeechOptions options;
    options.mode = 3;
    options.languageCode = static_cast<std::uint32_t>(m_adviceLanguageCode.load());
    options.guidanceKind = static_cast<std::uint32_t>(m_voiceKind.load());
    for (std::int32_t i = 0; i < list->getCount(); ++i) {
        zeb::IntfPtr<ITarget> target = list->getTarget(i);
        if (!target)
            continue;
        RouteCalcResult route(0);
        target->getRoute(route);
        if (route.status() != RouteCalcResult::kRouteFound)
            continue;
        // A factory that was set takes the place of CreateAdvisor. Each leg gets an advisor of its
        // own, and one that cannot be made costs only that leg's lines.
        const AdvisorPtr advisor = m_advisorFactory
            ? m_advisorFactory(engine, route, location.c_str(), options)
            : CreateAdvisor(engine, route, location.c_str(), options);
        if (!advisor)
            continue;
        const AdviceListPtr advices = advisor->nextAdvice();
        std::int32_t distance = 0;
        while (advices && advices->hasCurrent()) {
            const AdvicePtr advice = advices->current();
            if (!advice)
                break;
            // The distances are added up from the start of the leg: manoeuvres after 200 and a
            // further 300 are listed at 200 and 500. The next leg begins at 0 again.
            distance += static_cast<std::int32_t>(advice->getDistanceToManoeuvre());
            RouteDescriptionRecord record;
            record.firstText = advice->getFromStreet();
            record.secondText = advice->getToStreet();
            cutNameMarkers(record.firstText);
            cutNameMarkers(record.secondText);
            record.distance = distance;
            record.displayText = advice->getDisplayText();
            record.value = advice->getManoeuvreCode();
            record.cursor = advice->getRoutePosition();
            // An at sign marks the last line of the leg. The text behind it is cut off, the record
            // is kept, and the loop ends so that lines of the next leg are not listed twice.
            const std::size_t at = record.displayText.rfind(u'@');
            if (at != std::u16string::npos) {
                record.displayText.resize(at);
                out.push_back(std::move(record));
                break;
            }
            out.push_back(std::move(record));
            if (!advices->next())
                break;
        }
    }
}

void RoutingImpl::getCurrentRouteDescription(std::vector<RouteDescriptionRecord>& out)
{
    getRouteDescription(routeList(), out);
}

void RoutingImpl::blockRouteSection(RouteDescriptionRecord& first, RouteDescriptionRecord& second)
{
    // The second cursor must be valid because its link is read at once. The first may run out
    // during the walk, which is tested on each step.
    if (!first.cursor || !second.cursor || !second.cursor->isValid())
        return;
    const std::int32_t last = second.cursor->current()->link;
    std::vector<BlockedElement> walked;
    bool met = false;
    // The walk starts behind the first item and stops at the second, so neither link is blocked:
    // on links 10, 11, 12, 13 it collects 11 and 12. It moves the first record's own cursor, which
    // does not return to its place.
    first.cursor->next();
    while (first.cursor->isValid()) {
        const std::int32_t id = first.cursor->current()->link;
        if (id == last) {
            met = true;
            break;
        }
        BlockedElement element;
        // The top bit is set on each id, so link 5 is kept as 0x80000005. driveOver builds its ids
        // the same way.
        element.id = static_cast<std::uint32_t>(id) | 0x80000000u;
        walked.push_back(element);
        first.cursor->next();
    }
    std::vector<ElementSpeedRef> all;
    {
        std::lock_guard<std::mutex> guard(m_blockedLock);
        // A walk that never met the second item ran past the section.
        if (met)
            m_blocked.insert(m_blocked.end(), walked.begin(), walked.end());
        // The list sent holds the sections blocked earlier as well as this one. It is copied out
        // so that the server is called after the lock is released.
        for (const BlockedElement& element : m_blocked)
            all.push_back(speedRef(element));
    }
    const ServerPtr s = server();
    if (!all.empty() && s)
        s->setElementSpeedCap(all, 0);
}

void RoutingImpl::unblockAll()
{
    std::vector<ElementSpeedRef> all;
    {
        std::lock_guard<std::mutex> guard(m_blockedLock);
        // Copying and emptying share one lock, so a section blocked in between cannot vanish from
        // the list without being passed to the server.
        for (const BlockedElement& element : m_blocked)
            all.push_back(speedRef(element));
        m_blocked.clear();
    }
    const ServerPtr s = server();
    if (s)
        s->clearElementSpeed(all);
}

std::int32_t RoutingImpl::driveOver(
    std::int32_t distance, IProgressCallback* progress, std::int32_t flag, std::vector<BlockedElement>& out)
{
    const ServerPtr s = server();
    if (!s)
        return 1;
    if (progress) {
        progress->setPartCount(1);
        progress->setCurrentPart(1);
    }
    s->driveOver(distance, progress, flag != 0);
    // The elements are appended to the caller's list and not added to m_blocked, so unblockAll
    // does not know of them. The result is 0 whenever there was a server to ask.
    for (const ElementSpeedRef& ref : s->getBlockedElements()) {
        BlockedElement element;
        element.id = static_cast<std::uint32_t>(ref.element()) | 0x80000000u;
        out.push_back(element);
    }
    return 0;
}

// --- Speaking -------------------------------------------------------------------

void RoutingImpl::startShortThread(std::function<void()> work)
{
    // The threads are kept instead of detached, because they use this object and the destructor
    // has to be able to wait for them.
    std::lock_guard<std::mutex> guard(m_threadsLock);
    // Threads that have ended are joined here, so the list stays short.
    m_threads.emplace_back(std::move(work));
}

void RoutingImpl::joinShortThreads()
{
    // A thread being joined may start another, so the rounds go on until one finds the list empty.
    // The threads are taken out first and joined without the lock, which startShortThread needs. A
    // short thread must not call this, as it would wait for itself.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> guard(m_threadsLock);
            threads.swap(m_threads);
        }
        if (threads.empty())
            return;
        for (std::thread& thread : threads)
            thread.join();
    }
}

void RoutingImpl::OnNewAdvice(IAdviceList* advices)
{
    if (!advices || !advices->hasCurrent())
        return;
    m_SpeakerCritSec.enterTraced(u"RoutingImpl::OnNewAdvice - m_SpeakerCritSec is busy...\n");
    const AdvicePtr advice = advices->current();
    bool cut = false;
    if (advice) {
        // A missing sentence is treated as an empty one: nothing is spoken and the last sentence
        // stays.
        const char16_t* text = advice->getSentence();
        const std::u16string sentence = cutAtFirstAt(text ? text : u"", cut);
        if (!sentence.empty()) {
            if (m_soundPlayer)
                m_soundPlayer->say(sentence.c_str());
            // The sentence is kept even without a sound player, so lastSentence works on a silent
            // set-up too.
            m_lastSentence = sentence;
        }
    }
    m_SpeakerCritSec.leave();
    // Fired after the speaker's lock is left, so a listener may call lastSentence or stopSpeaker
    // from another thread and wait for it. It also comes before the arrival below, so the advice
    // is known first.
    newAdvice.fire(advice.get());
    if (cut)
        legReached();
}

void RoutingImpl::onDestinationReached() { legReached(); }

void RoutingImpl::legReached()
{
    // Counted before anything else, so startSimulation can see that an arrival came in while it
    // was still starting.
    m_legsReached.fetch_add(1);
    const RouteList list = routeList();
    // The mark has to be set before the next target is looked up below, or the one just reached
    // would be found again.
    if (list)
        list->markFirstUnreachedReached();
    // This only asks for the stop; a thread carries it out once m_guidanceLock is free. An arrival
    // during startNavigation therefore does not block on the lock that call holds.
    stopGuidance();
    zeb::IntfPtr<ITarget> next;
    // A target still open makes this an intermediate stop. With three targets and the first
    // marked, reaching the second leaves the third, so the intermediate event is fired.
    if (list && list->getFirstUnreached(next) && next) {
        startShortThread([this] { intermediateDestinationReached.fire(); });
    } else {
        startShortThread([this] { destinationReached.fire(); });
        // After the last target all marks are taken away, so the same list can be driven again
        // from its start.
        if (list)
            list->clearReached();
    }
}

void RoutingImpl::requestAdvices()
{
    if (!m_navigating)
        return;
    if (m_SpeakerCritSec.count.load(std::memory_order_relaxed) != 0) {
        DebugTrace(u"Skipping request - Speaker busy!\n");
        return;
    }
    // The server is asked on a short thread, so the caller does not wait for its answer.
    startShortThread([this] { privateRequestAdvices(); });
}

void RoutingImpl::privateRequestAdvices()
{
    DebugTrace(u"RequestAdvices() - querying OnboardServer\n");
    const ServerPtr s = server();
    const AdviceListPtr advices = s ? s->RequestAdvices() : AdviceListPtr();
    // Unlike OnNewAdvice, this repeats advice on request: it changes neither the last sentence nor
    // the reached marks and fires no event, even if the sentence holds an at sign.
    if (advices && advices->hasCurrent()) {
        const AdvicePtr advice = advices->current();
        const char16_t* text = advice ? advice->getSentence() : nullptr;
        bool cut = false;
        // What follows the at sign belongs to the next leg: never spoken.
        const std::u16string sentence = cutAtFirstAt(text ? text : u"", cut);
        if (!sentence.empty()) {
            DebugTrace(u"privateRequestAdvices() - stopping speaker\n");
            m_SpeakerCritSec.enterTraced(
                u"RoutingImpl::privateRequestAdvices - m_SpeakerCritSec is busy...\n");
            if (m_soundPlayer)
                m_soundPlayer->clear();
            DebugTrace(u"RequestAdvices() - trigger speaker.\n");
            if (m_soundPlayer)
                m_soundPlayer->say(sentence.c_str());
            m_SpeakerCritSec.leave();
        }
    }
    DebugTrace(u"RequestAdvices() - finished.\n");
}

void RoutingImpl::stopGuidance()
{
    // fetch_add gives the old number, so one is added to get this stop's own: 4 before makes it 5.
    // The function returns before guidance has ended, and m_navigating stays true until the thread
    // has run.
    const std::uint64_t sequence = m_guidanceSequence.fetch_add(1) + 1;
    startShortThread([this, sequence] { stopThread(sequence); });
    if (m_simulating)
        stopSimulation();
}

void RoutingImpl::stopThread(std::uint64_t sequence)
{
    ScopedLockGuard guidance(m_guidanceLock);
    // A start after this stop was asked for keeps its route.
    if (m_guidanceSequence.load() != sequence)
        return;
    const ServerPtr s = server();
    if (s)
        s->stopNavigation();
    m_navigating = false;
    {
        ScopedLockGuard speaker(m_SpeakerCritSec);
        // Cleared so that lastSentence does not return an advice of the finished drive.
        m_lastSentence.clear();
    }
    navigationStateChanged.fire(false);
}

void RoutingImpl::stopSpeaker()
{
    m_SpeakerCritSec.enterTraced(u"RoutingImpl::stopSpeaker - m_SpeakerCritSec is busy...\n");
    // Takes the same lock as the speaking methods, so it cannot fall between another thread's
    // clear and say.
    if (m_soundPlayer)
        m_soundPlayer->clear();
    m_SpeakerCritSec.leave();
}

void RoutingImpl::warnPedestrianZone(const RoutePointPtr& point)
{
    const ServerPtr s = server();
    if (!point || !s)
        return;
    const zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> engine = s->getRetrievalEngine();
    if (!engine)
        return;
    RetrievalEngine::MapElementHandle element;
    // The element is looked up by the link of the destination's route point. No engine or no such
    // element simply means no warning.
    engine->elementById(element, static_cast<std::uint32_t>(point->getLink()));
    if (!element)
        return;
    const std::int32_t kind = element->kind();
    if (kind != 1005 && kind != 1007)
        return;
    // Taken while startNavigation holds m_guidanceLock. stopThread takes the two locks in the same
    // order, guidance before speaker; the reverse order anywhere could leave two threads waiting
    // for each other.
    m_SpeakerCritSec.enterTraced(u"RoutingImpl::startNavigation - m_SpeakerCritSec is busy...\n");
    if (m_soundPlayer)
        m_soundPlayer->say(m_voiceFlag ? u"[Beep] [Attention] [DestinationInPedestrianZone]"
                                       : u"[Attention] [DestinationInPedestrianZone]");
    m_SpeakerCritSec.leave();
}

// --- Texts ------------------------------------------------------------------------

std::u16string formatTargetDescription(ITarget& target)
{
    // City and code fill the first line and the most telling detail the second, such as "Town
    // (12)" above "High Street 5". A crossing wins over a street, and a house number is shown only
    // together with its street. If no detail is known the second line stays empty.
    std::u16string text = target.getCityName();
    text += u" (";
    text += target.getCityCode(0);
    text += u")\n";
    if (target.hasCrossing()) {
        text += target.getCrossingName();
    } else if (target.hasStreet()) {
        text += target.getStreetName();
        if (target.hasHouseNumber()) {
            text += u" ";
            text += target.getHouseNumberText();
        }
    } else if (target.hasObject()) {
        text += target.getObjectName();
    } else if (target.hasPosition()) {
        text += target.getCoordinateText();
    }
    return text;
}
