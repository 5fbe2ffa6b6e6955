// A route server for the tests of the navigation core: data sets the test
// lists (each with its active flag; activate makes one the active one), the
// configured language, the speech options it is given, the engine it hands
// out, scripted results for route calculations, legs, route points, advices
// and driveOver, and a log of every call. Its seven events are fired by the
// test, from any thread, through the fire... helpers.
//
//   auto server = FakeOnboardServer::make();
//   server.fake->addDataSet(u"\\Storage Card\\Europe", true);
//   server.fake->fireRoute(RouteCalcResult(8));
//
// The call log, the speech options and the data-set flags have a lock of
// their own, so a test may read them while another thread fires events.
#pragma once

#include "onboard/server/ionboardserver.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FakeOnboardServer;

// A data set of the fake: its name and active flag; activate makes it the
// only active one.
class FakeDataSetEntry final : public DataSetEntry {
public:
    FakeDataSetEntry(std::u16string name, bool active, FakeOnboardServer* server);
    bool isActive() override;
    bool activate() override;

private:
    FakeOnboardServer* m_server;
    bool m_active;
    friend class FakeOnboardServer;
};

class FakeOnboardServer final : public Onboard::IOnboardServer {
public:
    struct Made {
        OnboardServerPtr server;
        FakeOnboardServer* fake = nullptr;
    };
    // A new fake in a counted pointer, and the fake itself.
    static Made make();

    // The data sets in server order; what getDatasets hands out.
    DataSetListPtr dataSets { new DataSetList };
    FakeDataSetEntry* addDataSet(std::u16string name, bool active);
    // The name of the active data set; empty when none.
    std::u16string activeDataSet();

    std::int32_t language = 2;
    RetrievalEngineIntfPtr engine;

    // Scripted answers.
    RouteCalcResult routeResult { 0 };
    std::vector<RouteCalcResult> legResults;
    RouteCalcResult legResult { 0 };
    RoutePointPtr routePoint;
    AdviceListPtr advices;
    std::vector<ElementSpeedRef> blockedElements;
    // Runs after stopNavigation is logged, outside the fake's lock.
    std::function<void()> onStopNavigation;
    std::uint32_t elementAttributes = 0;
    // Routing: statuses per calculation (calculateRoute and calculateLeg take
    // the next one while any is left, then routeResult resp. legResult); a
    // hook that runs inside calculateRoute, outside the fake's lock, so a test
    // can hold a calculation; and the element-speed recorder: the element ids
    // of every setElementSpeedCap ("cap") and clearElementSpeed ("clear").
    std::vector<RouteCalcResult> results;
    std::function<void()> onCalculateRoute;
    struct SpeedCall {
        std::string kind;
        std::vector<std::int32_t> elements;
    };
    std::vector<SpeedCall> speedCalls() const;

    // Positioning, for the GPS manager. getStreamReceiver hands out
    // streamReceiver (empty until useStreamReceiver makes a real one, not
    // running, over the shipped receiver protocols (in a file of its own), and writes a small NMEA
    // file of two fixes at `nmeaFile` for it to replay). detectDevice answers
    // detectAnswer; it logs "detectDevice <port>", stopStreamReceiver
    // "stopStreamReceiver".
    StreamGpsReceiver::Ptr streamReceiver;
    bool detectAnswer = false;
    bool useStreamReceiver(std::u16string_view nmeaFile);

    // What the test reads back (under the fake's lock).
    std::vector<std::string> calls() const;
    std::vector<SpeechOptions> speechOptions() const;
    bool called(const std::string& name) const;
    void clearCalls();

    // Fire the events as the server does.
    void fireRoute(const RouteCalcResult& route);
    void fireAdvice(const AdviceListPtr& list);
    void firePosition(const PositionRecord& position);
    void fireRecalcStarted(std::int32_t value);
    void fireRecalcFinished();
    void fireTmcOnRoute(std::uint32_t id);
    void fireTmcOffRoute(std::uint32_t id);

    // Traffic: the traffic library's real objects. getTmcMessageManager hands
    // out tmcMessageManager (made, unopened, on the first request when the
    // test set none); getTMCReceiver makes the TMC source on the first
    // request, starts it on the fake's worker thread and feeds its decoded
    // messages to the manager. setTmcMode, applyTmcMessage and
    // withdrawTmcMessage are recorded in the call log ("setTmcMode 2").
    TmcMessageManagerPtr tmcMessageManager;
    TmcSourcePtr tmcSource;
    ~FakeOnboardServer() override;

    std::int32_t reserved() override;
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
    zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> getRetrievalEngine() override;
    TmcMessageManagerPtr getTmcMessageManager() override;
    AdviceListPtr RequestAdvices() override;
    DataSetListPtr getDatasets() override;
    StreamGpsReceiver::Ptr getStreamReceiver() override;
    void stopStreamReceiver() override;
    TmcSourcePtr getTMCReceiver() override;
    bool detectDevice(std::int16_t port) override;
    void driveOver(std::int32_t distance, IRouteProgress* progress, bool recalculate) override;
    std::int32_t getLanguage() override;
    void setSpeechOptions(const SpeechOptions& options) override;
    void stopNavigation() override;
    void setTmcMode(std::int32_t mode) override;
    void applyTmcMessage(std::uint32_t id) override;
    void withdrawTmcMessage(std::uint32_t id) override;
    std::vector<ElementSpeedRef> getBlockedElements() override;

private:
    friend class FakeDataSetEntry;
    void log(std::string call);

    struct TmcFeed : SignalReceiver {
        FakeOnboardServer* server = nullptr;
        void onDecoded(const TmcRawMessage* raw);
    };
    TmcFeed m_tmcFeed;
    WorkerThread m_tmcWorker;

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<SpeechOptions> m_speechOptions;
    std::optional<RouteOptions> m_routeOptions;
    std::vector<SpeedCall> m_speedCalls;
    bool nextResult(RouteCalcResult& out);
    void recordSpeed(std::string kind, const std::vector<ElementSpeedRef>& references);
};
