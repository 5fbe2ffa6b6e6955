// The route server behind Onboard::IOnboardServer (see ionboardserver.h for
// the policy and the rules for handlers).
//
// Construction wires the parts in a fixed order: the position source's
// position event to onPosition; the route state's on-route event to
// onOnRoute, then to the traffic checker (so the server's handler runs
// first), its off-route event to recalculate; the message manager's events to
// the traffic checker, the checker's notifications to the two re-emitting
// handlers; the configuration's change event to applyConfiguration. Then the
// configuration is applied once and the position source started.
//
// Teardown stops the threads that call into the server first (the traffic
// receiver's worker, then the position source, disconnected before it is
// released), then releases the parts in reverse order.
//
// The parts are made through four creation functions, the real factories by
// default; the tests hand in stubs through the second constructor.
#pragma once

#include "foundation/critsec.h"
#include "foundation/threads.h"
#include "guidance/advisor.h"
#include "onboard/server/ionboardserver.h"
#include "onboard/server/routestate.h"
#include "onboard/server/trafficonroute.h"
#include "positioning/positionsource.h"

#include <functional>

struct OnboardFactories {
    std::function<PositionSourcePtr(const zeb::IntfPtr<RetrievalEngine::IAreaQuery>&)> positionSource
        = CreatePositionSource;
    std::function<AdvisorPtr(const EngineIntfPtr&, const RouteCalcResult&, const char16_t*, SpeechOptions)>
        advisor = CreateAdvisor;
    std::function<TmcMessageManagerPtr()> messageManager = CreateTmcMessageManager;
    std::function<TmcSourcePtr()> tmcSource = CreateTmcSource;
};

class OnBoardserver final : public Onboard::IOnboardServer {
public:
    // On-route events closer than this to the last recalculation ask for
    // nothing.
    static constexpr DWORD kAdvicePeriodMs = 2000;
    // How near the destination a vehicle on the route's last element has
    // arrived, when no advice tells it (metres).
    static constexpr double kArrivalMetres = 30.0;
    // The speed percentage driveOver gives the elements ahead.
    static constexpr std::uint8_t kBlockedPercent = 5;

    OnBoardserver(const RetrievalEngineIntfPtr& engine, const DatasetsPtr& datasets);
    // For the tests: the parts come from `factories`.
    OnBoardserver(
        const RetrievalEngineIntfPtr& engine, const DatasetsPtr& datasets, OnboardFactories factories);
    ~OnBoardserver() override;

    ConnectionList& connectionList() { return m_connections; }

    std::int32_t reserved() override { return 0; }
    RouteCalcResult calculateRoute(const PositionRecord& start, RoutePointPtr destination, bool recalculation,
        IRouteProgress* progress) override;
    std::vector<RouteCalcResult> calculateLegs(
        std::vector<RoutePointPtr> points, IRouteProgress* progress) override;
    RouteCalcResult calculateLeg(RoutePointPtr from, RoutePointPtr to, IRouteProgress* progress) override;
    RoutePointPtr createRoutePointFromElement(
        RetrievalEngine::MoleculeHandle street, const HouseNumber& number) override;
    RoutePointPtr createRoutePointFromElements(RetrievalEngine::AreaElementIteratorHandle elements) override;
    RoutePointPtr createRoutePointFromCoordinates(
        const FloatPoint& point, const std::int32_t& element) override;
    RoutePointPtr createRoutePointFromElementId(const std::int32_t& element) override;
    void setRouteOptions(const RouteOptions& options) override;
    RouteOptions* getRouteOptions() override;
    bool setElementSpeedCap(const std::vector<ElementSpeedRef>& references, std::uint8_t value) override;
    bool setElementSpeedPercent(const std::vector<ElementSpeedRef>& references, std::uint8_t value) override;
    bool clearElementSpeed(const std::vector<ElementSpeedRef>& references) override;
    std::uint32_t getElementAttributes(std::int32_t element) override;
    zeb::IntfPtr<RetrievalEngine::IMapSearch> getMapSearch() override;
    RetrievalEngineIntfPtr getRetrievalEngine() override { return m_engine; }
    TmcMessageManagerPtr getTmcMessageManager() override { return m_messageManager; }
    AdviceListPtr RequestAdvices() override;
    DataSetListPtr getDatasets() override { return m_config.getDataSets(); }
    StreamGpsReceiver::Ptr getStreamReceiver() override;
    void stopStreamReceiver() override;
    TmcSourcePtr getTMCReceiver() override;
    bool detectDevice(std::int16_t port) override;
    void driveOver(std::int32_t distance, IRouteProgress* progress, bool recalculate) override;
    std::int32_t getLanguage() override { return m_config.getLanguage(); }
    void setSpeechOptions(const SpeechOptions& options) override;
    void stopNavigation() override;
    void setTmcMode(std::int32_t mode) override;
    void applyTmcMessage(std::uint32_t id) override;
    void withdrawTmcMessage(std::uint32_t id) override;
    std::vector<ElementSpeedRef> getBlockedElements() override;

    // Handlers.
    void onPosition(PositionRecord* position);
    void onOnRoute(const RoutePosition& event);
    void recalculate();
    void applyConfiguration();
    void onTmcMessageOnRoute(std::uint32_t id);
    void onTmcMessageOffRoute(std::uint32_t id);
    void onTmcRawMessage(const TmcRawMessage* raw);

    // For tests.
    CritSec& recalcLock() { return m_recalcLock; }
    DWORD lastRecalcTick() const { return m_lastRecalcTick; }

private:
    RouteCalcResult installRoute(const PositionRecord& start, const RoutePointPtr& destination,
        bool recalculation, IRouteProgress* progress);
    // Metres still ahead of the matched point on the matched element.
    std::int32_t distanceAheadOnElement(const PositionRecord& position);
    // Whether the vehicle stands on the route's last element, near its
    // destination.
    bool atDestination(const RoutePosition& event);
    // Clears the route of the route state, the checker and the position
    // source and drops the advisor; under the recalculation lock.
    void clearRoute();
    PositionRecord lastPosition();

    ConnectionList m_connections;
    CritSec m_recalcLock;
    RetrievalEngineIntfPtr m_engine;
    RouteCalculationPtr m_calculation;
    TmcMessageManagerPtr m_messageManager;
    TmcSourcePtr m_tmcReceiver;
    WorkerThread m_worker;
    RouteStatePtr m_routeState;
    std::vector<ElementSpeedRef> m_blocked;
    TrafficOnRoutePtr m_traffic;
    AdvisorPtr m_advisor;
    SpeechOptions m_speechOptions;
    ServerConfig m_config;
    PositionSourcePtr m_positionSource;
    DWORD m_lastRecalcTick = 0;
    // A recalculation has ended here: only then does the advice period run.
    // Before the first one there is no period to wait out, whatever the
    // tick count, so the first positions of a drive are advised at once.
    bool m_recalculated = false;
    bool m_arrived = false; // DestinationReached fired for the current route

    OnboardFactories m_factories;
};
