// The routing facade: route type, speed profile and factors kept in the
// route options handed to the route server before every calculation;
// navigation to the targets of a route manager, multi-target routes, the
// simulated drive, the driving instructions, blocking parts of a route, and
// the speaking of every new advice of the route server.
//
// Threads: the user-interface thread calls the operations; the route
// server's position thread delivers new advices, new routes and the
// recalculation signals; the TMC manager recalculates on its own thread.
// Short threads stop guidance, ask for advices and announce the end of a
// leg; they are tracked and joined in the destructor before the ini file is
// written.
//
// Locks, outermost first:
//   - m_guidanceLock: a whole start (calculation included), a recalculation
//     and the stop of guidance run under it, so a stop that was asked for
//     before a later start never drops that start's route. Taken before the
//     route server's lock; never taken by a handler of the server's signals.
//   - the route server's own lock (inside its calls);
//   - m_SpeakerCritSec: every queueing on the sound player (a new advice is
//     spoken under it, inside the server's lock);
//   - m_routeLock: the current route and the remembered route list, innermost;
//     never held while calling the route server or emitting.
// Targets and the route manager guard their own routes and reached marks.
#pragma once

#include "foundation/critsec.h"
#include "guidance/advisor.h"
#include "navlib/irouting.h"
#include "onboard/server/ionboardserver.h"
#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routeoptions.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RoutingImpl final : public IRouting {
public:
    // Seams for the tests; the defaults are guidance's CreateAdvisor and
    // positioning's NmeaSimulationWriter (0 on success).
    using AdvisorFactory = std::function<AdvisorPtr(const EngineIntfPtr& engine, const RouteCalcResult& route,
        const char16_t* location, SpeechOptions options)>;
    using SimulationWriter = std::function<int(const std::u16string& file, std::vector<RouteCursorPtr> legs)>;

    explicit RoutingImpl(std::u16string iniPath);
    ~RoutingImpl() override;
    RoutingImpl(const RoutingImpl&) = delete;
    RoutingImpl& operator=(const RoutingImpl&) = delete;

    void setRouteType(std::int32_t type) override;
    std::int32_t getRouteType() override;
    void setSpeedProfile(const SpeedProfileRecord& profile) override;
    void getSpeedProfile(SpeedProfileRecord& out) override;
    void setRouteFactors(const RouteFactorRecord& factors) override;
    void getRouteFactors(RouteFactorRecord& out) override;
    void setRouteFactor(std::int32_t index, float value) override;
    float getRouteFactor(std::int32_t index) override;
    bool hasRouteFactors() override;
    std::int32_t startNavigation(
        const RouteList& list, zeb::IntfPtr<ITarget>& failing, IProgressCallback* progress) override;
    std::int32_t calculateRouteList(
        const RouteList& list, zeb::IntfPtr<ITarget>& failing, IProgressCallback* progress) override;
    bool startSimulation(const RouteList& list, std::int32_t limit, IProgressCallback* progress) override;
    SimulationRefusal simulationRefusal() override { return m_simulationRefusal.load(); }
    void getRouteDescription(const RouteList& list, std::vector<RouteDescriptionRecord>& out) override;
    void getCurrentRouteDescription(std::vector<RouteDescriptionRecord>& out) override;
    void blockRouteSection(RouteDescriptionRecord& first, RouteDescriptionRecord& second) override;
    void unblockAll() override;
    std::int32_t driveOver(std::int32_t distance, IProgressCallback* progress, std::int32_t flag,
        std::vector<BlockedElement>& out) override;
    bool isNavigating() override;
    void stopGuidance() override;
    void stopSpeaker() override;
    void requestAdvices() override;
    void stopSimulation() override;

    void recalculateRoute(IProgressCallback* progress) override;
    IRoutePoint* makeRoutePoint(ITarget& target) override;
    IRoutePoint* makeCoordinatePoint(float x, float y) override;
    void setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& server) override;
    void setSoundPlayer(ISoundPlayer* player) override;
    void setGPSManager(IGPSManager* manager) override;
    void setTMCManager(ITMCManager* manager) override;
    void setAdviceLanguageCode(std::int32_t code) override;
    void setVoiceKind(std::int32_t kind) override;
    void setVoiceFlag(std::uint8_t flag) override;
    void OnNewAdvice(IAdviceList* advices) override;
    void onRouteChanged(const RouteCalcResult& route) override;
    void onRecalculationStarted(std::int32_t value) override;
    void onRecalculationFinished() override;
    void onDestinationReached() override;

    // Cuts the text before its first "/U", then before its first "~".
    static void cutNameMarkers(std::u16string& text);

    // The counted forms of makeRoutePoint and makeCoordinatePoint.
    RoutePointPtr routePointFor(ITarget& target);
    RoutePointPtr coordinatePoint(float x, float y);

    void setAdvisorFactory(AdvisorFactory factory) { m_advisorFactory = std::move(factory); }
    void setSimulationWriter(SimulationWriter writer) { m_simulationWriter = std::move(writer); }

    // Read by the tests and the core.
    RouteOptions routeOptions();
    RouteCalcResult currentRoute();
    std::u16string lastSentence();
    bool isSimulating() { return m_simulating.load(); }
    std::vector<BlockedElement> blockedElements();
    // Waits for the short threads started so far.
    void joinShortThreads();

private:
    using ServerPtr = zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>;

    ServerPtr server();
    RouteList routeList();
    void setCurrentRoute(const RouteCalcResult& route);
    void startShortThread(std::function<void()> work);
    void stopThread(std::uint64_t sequence);
    // The end of a leg reached: the first unreached target is marked, the
    // guidance stops and the intermediate or final destination is announced.
    void legReached();
    void privateRequestAdvices();
    void warnPedestrianZone(const RoutePointPtr& point);
    std::u16string programFolder();

    std::u16string m_iniPath;
    std::u16string m_section { u"routing" };
    ISoundPlayer* m_soundPlayer = nullptr;
    ServerPtr m_server;
    IGPSManager* m_gpsManager = nullptr;
    ITMCManager* m_tmcManager = nullptr;
    std::mutex m_setupLock; // the server pointer

    std::mutex m_routeLock;
    RouteCalcResult m_currentRoute { 1 };
    RouteList m_routeList;

    std::atomic<bool> m_navigating { false };
    std::atomic<bool> m_simulating { false };
    std::atomic<SimulationRefusal> m_simulationRefusal { SimulationRefusal::None };
    // Counts the legs reached, so that a drive whose guidance ended while it
    // was started (its first advice was the arrival) is told apart.
    std::atomic<std::uint64_t> m_legsReached { 0 };
    std::u16string m_lastSentence; // under m_SpeakerCritSec
    CritSec m_SpeakerCritSec;

    std::mutex m_optionsLock;
    RouteOptions m_routeOptions { 1, 1 };
    std::int32_t m_routeType = 2;
    bool m_factorsSet = false;

    std::mutex m_blockedLock;
    std::vector<BlockedElement> m_blocked;

    std::atomic<std::int32_t> m_adviceLanguageCode { 0 };
    std::atomic<std::int32_t> m_voiceKind { 0 };
    std::atomic<std::uint8_t> m_voiceFlag { 0 };

    CritSec m_guidanceLock;
    std::atomic<std::uint64_t> m_guidanceSequence { 0 };

    std::mutex m_threadsLock;
    std::vector<std::thread> m_threads;
    bool m_closing = false;

    AdvisorFactory m_advisorFactory;
    SimulationWriter m_simulationWriter;
};

// The target's text for the progress popup and traces: city, the second city
// text in brackets, then the most specific part the target holds.
std::u16string formatTargetDescription(ITarget& target);
