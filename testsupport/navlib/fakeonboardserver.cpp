/*
 * Plays an onboard server for tests: the interface calls are logged and answered mostly from
 * fields a test fills in. Route calculations use up queued results first and then fall back to a
 * fixed one. m_lock guards the logs, the result queue when it is drawn from, and the data sets'
 * active flags; it is not recursive, so log must be called before a method takes it. The TMC path
 * does real work: the first request for the receiver creates a source and starts a worker, and
 * decoded messages go to the message manager.
 */
#include "testsupport/navlib/fakeonboardserver.h"

#include "testsupport/positioning/nmeawriter.h"

#include <new>

namespace {
const float kNoBox[4] = { 0, 0, 0, 0 };
// Narrows each 16-bit unit to a char, so ASCII names come through unchanged in the log but others
// do not.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
} // namespace

// The server is held as a plain pointer and must outlive the entry's use, since isActive and
// activate lock its mutex.
FakeDataSetEntry::FakeDataSetEntry(std::u16string name, bool active, FakeOnboardServer* server)
    : DataSetEntry(std::move(name), kNoBox, nullptr)
    , m_server(server)
    , m_active(active)
{
}

bool FakeDataSetEntry::isActive()
{
    std::lock_guard<std::mutex> guard(m_server->m_lock);
    return m_active;
}

bool FakeDataSetEntry::activate()
{
    // Logged before the guard below, because log takes the same mutex and would deadlock under it.
    m_server->log("activate " + narrow(getName()));
    std::lock_guard<std::mutex> guard(m_server->m_lock);
    // One pass sets this entry and clears the others: with A active, activating B leaves only B.
    // Holding the lock throughout keeps activeDataSet from seeing a half-done switch. The cast
    // requires every entry in the list to be a FakeDataSetEntry.
    for (const DataSetEntryPtr& entry : *m_server->dataSets)
        static_cast<FakeDataSetEntry*>(entry.get())->m_active = entry.get() == this;
    return true;
}

FakeOnboardServer::Made FakeOnboardServer::make()
{
    Made made;
    made.fake = new (std::nothrow) FakeOnboardServer;
    // fake is a plain pointer to the object that server refers to; it gives access to the test
    // members and is valid only while the object lives.
    made.server = zeb::adopt<OnboardServerPtr>(static_cast<Onboard::IOnboardServer*>(made.fake));
    if (!made.server)
        made.fake = nullptr;
    return made;
}

// The returned pointer is for the test's use; the list holds the entry. Adding an active entry
// does not clear the others, so activeDataSet reports the first active one in list order.
FakeDataSetEntry* FakeOnboardServer::addDataSet(std::u16string name, bool active)
{
    auto* entry = new (std::nothrow) FakeDataSetEntry(std::move(name), active, this);
    dataSets->push_back(zeb::adopt<DataSetEntryPtr>(static_cast<DataSetEntry*>(entry)));
    return entry;
}

std::u16string FakeOnboardServer::activeDataSet()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const DataSetEntryPtr& entry : *dataSets) {
        if (static_cast<FakeDataSetEntry*>(entry.get())->m_active)
            return entry->getName();
    }
    return {};
}

void FakeOnboardServer::log(std::string call)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(std::move(call));
}

std::vector<std::string> FakeOnboardServer::calls() const
{
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // logging.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

std::vector<SpeechOptions> FakeOnboardServer::speechOptions() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_speechOptions;
}

bool FakeOnboardServer::called(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const std::string& call : m_calls) {
        // Compares the whole entry, arguments included: "setTmcMode 2" is found, but "setTmcMode"
        // alone does not match it.
        if (call == name)
            return true;
    }
    return false;
}

// Recorded speed calls are kept; only the call log and the speech options are emptied.
void FakeOnboardServer::clearCalls()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
    m_speechOptions.clear();
}

// The fire methods hand their value straight to the signal. They log nothing and do not change the
// stored answers.
void FakeOnboardServer::fireRoute(const RouteCalcResult& route) { NewRoute.fire(route); }
void FakeOnboardServer::fireAdvice(const AdviceListPtr& list) { NewAdvice.fire(list); }
void FakeOnboardServer::firePosition(const PositionRecord& position) { NewPosition.fire(position); }
void FakeOnboardServer::fireRecalcStarted(std::int32_t value) { RecalcStarted.fire(value); }
void FakeOnboardServer::fireRecalcFinished() { RecalcFinished.fire(); }
void FakeOnboardServer::fireTmcOnRoute(std::uint32_t id) { TmcMessageOnRoute.fire(id); }
void FakeOnboardServer::fireTmcOffRoute(std::uint32_t id) { TmcMessageOffRoute.fire(id); }

std::int32_t FakeOnboardServer::reserved()
{
    log("reserved");
    return 0;
}

bool FakeOnboardServer::nextResult(RouteCalcResult& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // On an empty queue out is left untouched and the caller falls back to its fixed answer.
    // Otherwise results leave in the order they were queued.
    if (results.empty())
        return false;
    out = results.front();
    results.erase(results.begin());
    return true;
}

void FakeOnboardServer::recordSpeed(std::string kind, const std::vector<ElementSpeedRef>& references)
{
    // Built before the lock is taken, so only the append runs under it.
    SpeedCall call { std::move(kind), {} };
    for (const ElementSpeedRef& reference : references)
        call.elements.push_back(reference.element());
    std::lock_guard<std::mutex> guard(m_lock);
    m_speedCalls.push_back(std::move(call));
}

std::vector<FakeOnboardServer::SpeedCall> FakeOnboardServer::speedCalls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_speedCalls;
}

RouteCalcResult FakeOnboardServer::calculateRoute(const PositionRecord&, RoutePointPtr, bool, IRouteProgress*)
{
    log("calculateRoute");
    // Runs after logging and with the lock free, so the hook may read the log or queue a result
    // that this very call then returns.
    if (onCalculateRoute)
        onCalculateRoute();
    RouteCalcResult result(0);
    // With two results queued, the first two calls take them and the third gets routeResult.
    return nextResult(result) ? result : routeResult;
}

std::vector<RouteCalcResult> FakeOnboardServer::calculateLegs(std::vector<RoutePointPtr>, IRouteProgress*)
{
    log("calculateLegs");
    // Hands back the whole list each time and does not draw on the queue.
    return legResults;
}

RouteCalcResult FakeOnboardServer::calculateLeg(RoutePointPtr, RoutePointPtr, IRouteProgress*)
{
    log("calculateLeg");
    RouteCalcResult result(0);
    // Draws on the same queue as calculateRoute, so a test mixing the two must queue results in
    // the order of the calls.
    return nextResult(result) ? result : legResult;
}

// The four methods that create route points ignore their input and answer with routePoint, so a
// test changes that field to vary the outcome.
RoutePointPtr FakeOnboardServer::createRoutePointFromElement(
    RetrievalEngine::MoleculeHandle, const HouseNumber&)
{
    log("createRoutePointFromElement");
    return routePoint;
}

RoutePointPtr FakeOnboardServer::createRoutePointFromElements(RetrievalEngine::AreaElementIteratorHandle)
{
    log("createRoutePointFromElements");
    return routePoint;
}

RoutePointPtr FakeOnboardServer::createRoutePointFromCoordinates(const FloatPoint&, const std::int32_t&)
{
    log("createRoutePointFromCoordinates");
    return routePoint;
}

RoutePointPtr FakeOnboardServer::createRoutePointFromElementId(const std::int32_t&)
{
    log("createRoutePointFromElementId");
    return routePoint;
}

void FakeOnboardServer::setRouteOptions(const RouteOptions& options)
{
    log("setRouteOptions");
    m_routeOptions = options;
}

RouteOptions* FakeOnboardServer::getRouteOptions()
{
    log("getRouteOptions");
    // Null until setRouteOptions has been called. After that the pointer leads into the fake's own
    // copy, so changes a caller makes through it persist.
    return m_routeOptions ? &*m_routeOptions : nullptr;
}

bool FakeOnboardServer::setElementSpeedCap(const std::vector<ElementSpeedRef>& references, std::uint8_t)
{
    log("setElementSpeedCap");
    // Keeps the elements for speedCalls; the cap value itself is not recorded.
    recordSpeed("cap", references);
    return true;
}

bool FakeOnboardServer::setElementSpeedPercent(const std::vector<ElementSpeedRef>&, std::uint8_t)
{
    // Appears in the call log only; speedCalls gets no record of it.
    log("setElementSpeedPercent");
    return true;
}

bool FakeOnboardServer::clearElementSpeed(const std::vector<ElementSpeedRef>& references)
{
    log("clearElementSpeed");
    recordSpeed("clear", references);
    return true;
}

std::uint32_t FakeOnboardServer::getElementAttributes(std::int32_t)
{
    log("getElementAttributes");
    return elementAttributes;
}

zeb::IntfPtr<RetrievalEngine::IMapSearch> FakeOnboardServer::getMapSearch()
{
    log("getMapSearch");
    // Made from the same engine that getRetrievalEngine returns, so a test sets one object for
    // both.
    return zeb::IntfPtr<RetrievalEngine::IMapSearch>(engine);
}

zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> FakeOnboardServer::getRetrievalEngine()
{
    log("getRetrievalEngine");
    return engine;
}

TmcMessageManagerPtr FakeOnboardServer::getTmcMessageManager()
{
    log("getTmcMessageManager");
    // Created on first request unless a test has already set one; later calls return the same
    // manager.
    if (!tmcMessageManager)
        tmcMessageManager = CreateTmcMessageManager();
    return tmcMessageManager;
}

FakeOnboardServer::~FakeOnboardServer()
{
    // The feed is a member pointing back at this object, so the worker is stopped and the signal
    // disconnected before the members are destroyed.
    m_tmcWorker.stop();
    if (tmcSource)
        tmcSource->messageDecoded.disconnect(&m_tmcFeed);
}

void FakeOnboardServer::TmcFeed::onDecoded(const TmcRawMessage* raw)
{
    // Messages decoded before a manager exists are dropped; the feed does not create one.
    if (raw && server->tmcMessageManager)
        server->tmcMessageManager->processMessage(*raw);
}

AdviceListPtr FakeOnboardServer::RequestAdvices()
{
    log("RequestAdvices");
    return advices;
}

DataSetListPtr FakeOnboardServer::getDatasets()
{
    log("getDatasets");
    return dataSets;
}

StreamGpsReceiver::Ptr FakeOnboardServer::getStreamReceiver()
{
    log("getStreamReceiver");
    return streamReceiver;
}

void FakeOnboardServer::stopStreamReceiver() { log("stopStreamReceiver"); }

bool FakeOnboardServer::useStreamReceiver(std::u16string_view nmeaFile)
{
    // A protocol file of its own, so that a test's spgps.ini stays as written.
    const std::u16string ini = u"\\fakeserver-spgps.ini";
    testsupport::NmeaWriter nmea;
    // Two fixes one second apart. NMEA writes degrees and minutes together: 4807.038,N is 48
    // degrees 7.038 minutes, about 48.1173 degrees north.
    nmea.sentence("GPGGA,120000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
        .sentence("GPGGA,120001,4807.040,N,01131.002,E,1,08,0.9,545.6,M,46.9,M,,");
    // If the first write fails the second is not tried, and either failure leaves streamReceiver
    // as it was.
    if (!testsupport::writeDeviceFile(ini, testsupport::shippedSpgpsIni())
        || !testsupport::writeDeviceFile(nmeaFile, nmea.bytes()))
        return false;
    // Only the ini path is passed on, so nmeaFile matters only if the ini leads the receiver to
    // it.
    streamReceiver = StreamGpsReceiver::create(ini.c_str());
    return bool(streamReceiver);
}

TmcSourcePtr FakeOnboardServer::getTMCReceiver()
{
    log("getTMCReceiver");
    // Later calls return the existing source and start no second worker.
    if (!tmcSource) {
        tmcSource = CreateTmcSource();
        if (tmcSource) {
            m_tmcFeed.server = this;
            // Connected before the worker starts, so the first decoded message already finds the
            // feed.
            tmcSource->messageDecoded.connect(&m_tmcFeed, &TmcFeed::onDecoded);
            if (m_tmcWorker.setTaskIfIdle(TmcSourceTask::create(tmcSource))) {
                HANDLE thread = m_tmcWorker.start();
                // Closing the handle does not end the thread; the destructor stops the worker.
                if (thread)
                    CloseHandle(thread);
            }
        }
    }
    return tmcSource;
}

bool FakeOnboardServer::detectDevice(std::int16_t port)
{
    log("detectDevice " + std::to_string(port));
    return detectAnswer;
}

void FakeOnboardServer::driveOver(std::int32_t distance, IRouteProgress*, bool recalculate)
{
    // The entry reads "driveOver 250" or "driveOver 250 recalculate", which is the exact text
    // called has to be given.
    log("driveOver " + std::to_string(distance) + (recalculate ? " recalculate" : ""));
}

std::int32_t FakeOnboardServer::getLanguage()
{
    log("getLanguage");
    return language;
}

void FakeOnboardServer::setSpeechOptions(const SpeechOptions& options)
{
    log("setSpeechOptions");
    std::lock_guard<std::mutex> guard(m_lock);
    // Appended rather than replaced, so a test sees each set of options in order.
    m_speechOptions.push_back(options);
}

void FakeOnboardServer::stopNavigation()
{
    log("stopNavigation");
    // Runs after the entry is logged and with the lock free, so the hook can already find
    // "stopNavigation" in the log.
    if (onStopNavigation)
        onStopNavigation();
}
void FakeOnboardServer::setTmcMode(std::int32_t mode) { log("setTmcMode " + std::to_string(mode)); }
void FakeOnboardServer::applyTmcMessage(std::uint32_t id) { log("applyTmcMessage " + std::to_string(id)); }
void FakeOnboardServer::withdrawTmcMessage(std::uint32_t id)
{
    log("withdrawTmcMessage " + std::to_string(id));
}

std::vector<ElementSpeedRef> FakeOnboardServer::getBlockedElements()
{
    log("getBlockedElements");
    // Set by the test alone; setElementSpeedCap and clearElementSpeed do not change it.
    return blockedElements;
}
