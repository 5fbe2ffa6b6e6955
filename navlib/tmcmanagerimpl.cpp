/*
 * Turns events from the on-board server, the message manager and the receiver driver into a
 * message store and into state, station and route-report events of its own. setOnboardServer
 * connects the handlers, and saveLastKnown disconnects them, writes the last station to the ini
 * file and releases the objects. On-route and off-route notices are collected and reported
 * together by one delayed job. m_lock guards the shared fields and is released before events are
 * fired. m_announceLock spans a whole announcement and is taken before m_lock, not inside it.
 */
#include "navlib/tmcmanagerimpl.h"

#include "foundation/debugtrace.h"
#include "foundation/profile.h"
#include "navlib/irouting.h"
#include "navlib/isoundplayer.h"
#include "onboard/server/ionboardserver.h"
#include "platform/files/fileapi.h"
#include "platform/files/shell.h"
#include "platform/kernel/clock.h"
#include "positioning/gpsprotocol.h"
#include "positioning/streamgpsreceiver.h"

#include <cwctype>
#include <utility>

namespace {

constexpr const WCHAR* kSection = u"TMC";
// Upper case because startSimulation appends it to an upper-cased folder and compares the result
// with an upper-cased path.
constexpr const WCHAR* kSimulationName = u"\\SIMULATE.RDS";

// Converts each UTF-16 unit on its own, so the length does not change. It serves to compare paths
// without regard to case.
std::u16string upper(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
    return out;
}

bool endsWith(const std::u16string& text, std::u16string_view tail)
{
    // The size test must come first: with a shorter text the subtraction would wrap around. The
    // comparison is case-sensitive, so callers pass upper-cased text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TMCManagerImpl::TMCManagerImpl(const std::u16string& iniPath)
    : m_iniPath(iniPath)
{
    const WCHAR* file = m_iniPath.c_str();
    m_autoLog = ProfileReadInt(u"GPS", u"AutoLog", file, 0) != 0;
    // Both values are starting points until a station is received: connect opens the driver with
    // the frequency, and stationRequest uses the PI code. saveLastKnown writes them back under the
    // same keys.
    m_frequency = ProfileReadInt(kSection, u"LastKnownFreq", file, 876);
    m_piCode = ProfileReadInt(kSection, u"LastKnownPiCode", file, -1);
    DebugTrace(u"Constructor TMCManagerImpl\n");
}

TMCManagerImpl::~TMCManagerImpl()
{
    DebugTrace(u"Destructor TMCManagerImpl\n");
    // Normally done by saveLastKnown; without it no handler may outlive us.
    disconnectAll();
}

// ---- wiring ---------------------------------------------------------------

void TMCManagerImpl::setOnboardServer(const ServerPtr& server)
{
    // Must run while the members still point to the old objects, because the handlers are
    // disconnected through them. It also disconnects the routing, which is not reconnected here,
    // so the server has to be set before the routing.
    disconnectAll();
    m_server = server;
    m_manager = TmcMessageManagerPtr();
    m_source = TmcSourcePtr();
    if (m_server) {
        m_manager = m_server->getTmcMessageManager();
        m_source = m_server->getTMCReceiver();
    }
    m_driver = GetTmcReceiverDriver();
    // Wiring is all or nothing: if one of the three is absent, no handler is connected and m_wired
    // stays false.
    if (!m_manager || !m_source || !m_driver)
        return;

    m_source->statusChanged.connect(this, &TMCManagerImpl::onStatusChanged);
    m_source->receptionChanged.connect(this, &TMCManagerImpl::onReceptionChanged);
    m_manager->messageAdded.connect(this, &TMCManagerImpl::onMessageAdded);
    m_manager->messageRemoved.connect(this, &TMCManagerImpl::onMessageRemoved);
    m_manager->messageReplaced.connect(this, &TMCManagerImpl::onMessageReplaced);
    m_driver->receptionLost.connect(this, &TMCManagerImpl::onReceptionLost);
    m_driver->stationChanged.connect(this, &TMCManagerImpl::onStationChanged);
    m_driver->frequencyChanged.connect(this, &TMCManagerImpl::onFrequencyChanged);
    m_server->TmcMessageOnRoute.connect(this, &TMCManagerImpl::onMessageOnRoute);
    m_server->TmcMessageOffRoute.connect(this, &TMCManagerImpl::onMessageOffRoute);
    // Set only after all ten connections exist. disconnectAll relies on it to use the four
    // pointers without checking them.
    m_wired = true;
}

void TMCManagerImpl::setSoundPlayer(ISoundPlayer* player)
{
    {
        // This lock must be released before the wait below. announce holds m_announceLock while it
        // asks for m_lock, so waiting with m_lock held would deadlock.
        ScopedLockGuard guard(m_lock);
        m_soundPlayer = player;
    }
    // A running announcement may still use the previous player.
    ScopedLockGuard waitForAnnouncement(m_announceLock);
}

void TMCManagerImpl::setRouting(IRouting* routing)
{
    IRouting* previous = nullptr;
    {
        // Only the pointers are swapped under the lock. The signals are handled afterwards,
        // because a disconnect can wait for a handler running on another thread.
        ScopedLockGuard guard(m_lock);
        previous = m_routing;
        m_routing = routing;
    }
    // Setting the same routing again must not connect the handler a second time.
    if (previous == routing)
        return;
    if (previous)
        previous->navigationStateChanged.disconnect(this);
    if (routing)
        routing->navigationStateChanged.connect(this, &TMCManagerImpl::onNavigationStateChanged);
}

void TMCManagerImpl::disconnectAll()
{
    IRouting* routing = nullptr;
    {
        ScopedLockGuard guard(m_lock);
        routing = m_routing;
    }
    // The routing is connected by setRouting independently of the server, so it is disconnected
    // even when m_wired is false.
    if (routing)
        routing->navigationStateChanged.disconnect(this);
    if (!m_wired)
        return;
    // Makes a second call, such as the destructor's after saveLastKnown, stop at the check above
    // instead of using released pointers.
    m_wired = false;
    m_source->statusChanged.disconnect(this);
    m_source->receptionChanged.disconnect(this);
    m_manager->messageAdded.disconnect(this);
    m_manager->messageRemoved.disconnect(this);
    m_manager->messageReplaced.disconnect(this);
    m_driver->receptionLost.disconnect(this);
    m_driver->stationChanged.disconnect(this);
    m_driver->frequencyChanged.disconnect(this);
    m_server->TmcMessageOnRoute.disconnect(this);
    m_server->TmcMessageOffRoute.disconnect(this);
}

void TMCManagerImpl::saveLastKnown()
{
    // Every connection goes first, with no lock of ours held: a handler
    // running on another thread finishes before its disconnect returns.
    disconnectAll();

    std::int32_t frequency = 0;
    std::int32_t piCode = 0;
    {
        ScopedLockGuard guard(m_lock);
        frequency = m_frequency;
        piCode = m_piCode;
        // Without a routing, on-route and off-route notices are ignored. Without a player, a job
        // that is still queued fires its report but does not speak.
        m_routing = nullptr;
        m_soundPlayer = nullptr;
    }
    const WCHAR* file = m_iniPath.c_str();
    if (!ProfileWriteInt(kSection, u"LastKnownFreq", frequency, file))
        DebugTrace(u"TMCManagerImpl: cannot write LastKnownFreq\n");
    if (!ProfileWriteInt(kSection, u"LastKnownPiCode", piCode, file))
        DebugTrace(u"TMCManagerImpl: cannot write LastKnownPiCode\n");

    // An announcement that took the player before it was released ends here.
    {
        ScopedLockGuard waitForAnnouncement(m_announceLock);
    }
    // Released last, because disconnectAll needs these pointers. From here on, the operations that
    // check them do nothing until a server is set again.
    m_manager = TmcMessageManagerPtr();
    m_source = TmcSourcePtr();
    m_driver = PooledSharedPtr<TmcReceiverDriver>();
    m_server = ServerPtr();
}

// ---- state ------------------------------------------------------------------

void TMCManagerImpl::setState(std::int32_t state)
{
    TmcState changed;
    {
        ScopedLockGuard guard(m_lock);
        const auto count = static_cast<std::int32_t>(m_store.size());
        // A changed message count is enough to fire: state 2 with 3 messages followed by state 2
        // with 4 is a change. The same state with the same count stays silent.
        if (m_state.state == state && m_state.messageCount == count)
            return;
        m_state.state = state;
        m_state.messageCount = count;
        // Handlers get this snapshot after the lock is released, so they may call getState from
        // inside the event.
        changed = m_state;
    }
    stateChanged.fire(&changed);
}

void TMCManagerImpl::emitStationInfo()
{
    TmcStationInfo info;
    {
        // Callers must have released m_lock before coming here; the event is fired from a copy
        // once the lock is free again.
        ScopedLockGuard guard(m_lock);
        info.frequency = m_frequency;
        info.rdsHealth = m_rdsHealth;
        info.name = m_stationName;
    }
    stationInfoChanged.fire(info);
}

void TMCManagerImpl::onStatusChanged(int status)
{
    // Status 0 leads to the state the message handlers set, 1 and 5 to the one connect sets after
    // a successful open, and the rest to the one disconnect sets.
    if (status == 0)
        setState(2);
    else if (status == 1 || status == 5)
        setState(1);
    else
        setState(0);
}

void TMCManagerImpl::onReceptionChanged(const TmcHealth& health)
{
    {
        ScopedLockGuard guard(m_lock);
        m_rdsHealth = health.rds;
    }
    emitStationInfo();
}

void TMCManagerImpl::onMessageAdded(const TmcMessagePtr& message)
{
    // The store has to change before setState, which reads the store's size to decide whether
    // there is something to report. The state becomes 2 even for a null message.
    if (message)
        m_store.addMessage(*message);
    setState(2);
}

void TMCManagerImpl::onMessageRemoved(const TmcMessagePtr& message)
{
    if (message)
        m_store.removeMessage(*message);
    // The state stays 2 even when the last message goes; the lower count is what triggers the
    // event.
    setState(2);
}

void TMCManagerImpl::onMessageReplaced(const TmcMessageReplacement& replacement)
{
    // A replacement needs both messages; if either is null, the store stays unchanged.
    if (replacement.oldMessage && replacement.newMessage)
        m_store.replaceMessage(*replacement.oldMessage, *replacement.newMessage);
    setState(2);
}

// Stored messages are kept; only the state drops, and the event still carries their count.
void TMCManagerImpl::onReceptionLost() { setState(0); }

void TMCManagerImpl::onStationChanged(const TmcStation& station)
{
    // The driver is asked before the facade lock is taken.
    const int tmcHealth = m_driver ? m_driver->getTmcHealth() : 0;
    // Without a driver the health values fall back to 0 and -1, so the PI code below is not
    // updated.
    const int rdsHealth = m_driver ? m_driver->getRdsHealth() : -1;
    {
        ScopedLockGuard guard(m_lock);
        m_frequency = station.frequency;
        // The PI code is remembered only at TMC health 2, so a find-PI request returns to the last
        // station that reached it, not merely to the last one tuned.
        if (tmcHealth == 2)
            m_piCode = station.pi;
        m_rdsHealth = rdsHealth;
        m_stationName = station.name;
    }
    emitStationInfo();
}

void TMCManagerImpl::onFrequencyChanged(int frequency)
{
    const int rdsHealth = m_driver ? m_driver->getRdsHealth() : -1;
    {
        ScopedLockGuard guard(m_lock);
        m_frequency = frequency;
        m_rdsHealth = rdsHealth;
        // The name belonged to the previous frequency, so it is emptied until onStationChanged
        // brings a new one. The PI code is kept.
        m_stationName.clear();
    }
    emitStationInfo();
}

void TMCManagerImpl::onNavigationStateChanged(bool navigating)
{
    if (!navigating)
        m_store.clear();
}

// ---- announcements ------------------------------------------------------------

void TMCManagerImpl::onMessageOnRoute(std::uint32_t key)
{
    ScopedLockGuard guard(m_lock);
    if (!m_routing)
        return;
    // The key waits here until announce collects it; a key reported twice before then counts once.
    m_reportedKeys.insert(key);
    scheduleLocked(1);
}

void TMCManagerImpl::onMessageOffRoute(std::uint32_t key)
{
    ScopedLockGuard guard(m_lock);
    if (!m_routing)
        return;
    // Two messages with one location-and-event value share a summary, which
    // goes with the first of them: the server may still report the other.
    const std::optional<TmcMessageSummary> summary = m_store.findSummary(key);
    if (!summary)
        return;
    // In mode 2 a message counts when its state is 0, the value avoidMessage sets; in mode 1 when
    // it is blocking. In any other mode nothing is added. The summary is copied now because the
    // message may have left the store by the time announce runs.
    if ((m_onRouteMode == 2 && summary->state == 0) || (m_onRouteMode == 1 && summary->isBlocking))
        m_affectedMessages.push_back(*summary);
    // Entries from earlier notices count too, so a message that was not added can still push the
    // pending report back.
    if (!m_affectedMessages.empty())
        scheduleLocked(0);
}

// Each notice restarts the delay, so a burst gives one report. With a delay of 60 s, notices at 0,
// 20 and 50 s are reported together at 110 s. The caller must hold m_lock, which guards the job id
// and the job count.
void TMCManagerImpl::scheduleLocked(BYTE flag)
{
    // The scheduler only changes its heap and wakes its thread, so this is
    // safe under the facade lock while announce waits for it.
    if (m_pendingJob != 0 && m_scheduler.rescheduleJob(m_pendingJob, kAnnounceDelayMs))
        return;
    // None pending, or the pending one has left the heap and is about to run:
    // a new job announces what comes after it.
    m_pendingJob = m_scheduler.addJob(this, kAnnounceDelayMs, &TMCManagerImpl::announce, flag);
    // Only a job that was really queued may be counted. announce takes one off per run, so a count
    // too high would make it return without reporting. If queuing failed, the collected notices
    // wait for the next one.
    if (m_pendingJob != 0)
        ++m_jobsQueued;
}

void TMCManagerImpl::announce(BYTE)
{
    // Held to the end, so setSoundPlayer and saveLastKnown can wait until the player is no longer
    // used here.
    ScopedLockGuard announcing(m_announceLock);
    std::vector<TmcMessageSummary> messages;
    std::vector<std::uint8_t> flags;
    ISoundPlayer* player = nullptr;
    bool speak = false;
    {
        ScopedLockGuard guard(m_lock);
        // A job queued after this one was taken out of the heap announces
        // everything 60 s after the last notification.
        if (--m_jobsQueued > 0)
            return;
        // Only the last queued job gets here. If a notice arrives while job A waits for the lock,
        // rescheduling fails and job B raises the count to 2. A lowers it to 1 and returns with
        // the notices untouched; B lowers it to 0 and reports them all.
        m_pendingJob = 0;
        m_report.clear();
        const std::vector<std::uint32_t> keys(m_reportedKeys.begin(), m_reportedKeys.end());
        // The on-route keys are handled first, and the off-route summaries are added behind them
        // with flag 1.
        m_store.markOnRoute(keys, m_report);
        for (const TmcMessageSummary& summary : m_affectedMessages)
            m_report.push_back(TmcOnRouteEntry { summary, 1 });
        player = m_soundPlayer;
        // Must be worked out before the keys are cleared below. A report made up only of off-route
        // messages is not spoken.
        speak = m_onRouteMode == 2 && !m_reportedKeys.empty() && player;
        messages.reserve(m_report.size());
        flags.reserve(m_report.size());
        for (const TmcOnRouteEntry& entry : m_report) {
            messages.push_back(entry.summary);
            flags.push_back(static_cast<std::uint8_t>(entry.flag));
        }
        // Emptied under the same lock that read them, so a notice arriving from now on goes into
        // the next report and none is lost.
        m_reportedKeys.clear();
        m_affectedMessages.clear();
    }
    if (speak) {
        player->clear();
        player->say(u"[TMCOnRoute]");
    }
    TmcRouteReport report;
    // The report points to the local vectors, so a handler that needs the data after the event
    // must copy it.
    report.messages = &messages;
    report.flags = &flags;
    for (std::uint8_t f : flags)
        report.flag = report.flag || f != 0;
    routeTrafficReport.fire(report);
}

// ---- operations ----------------------------------------------------------------

void TMCManagerImpl::getMessages(std::vector<TmcMessageSummary>& out) { out = m_store.getSortedList(); }

// The server is told only while navigating; otherwise the mode is kept, and applyOnRouteMode
// passes it on later. The server is called without m_lock, because its route events end in
// handlers that take that lock.
void TMCManagerImpl::setOnRouteMode(std::int32_t mode)
{
    IRouting* routing = nullptr;
    {
        ScopedLockGuard guard(m_lock);
        m_onRouteMode = mode;
        routing = m_routing;
    }
    if (routing && routing->isNavigating() && m_server)
        m_server->setTmcMode(mode);
    m_store.setOnRouteMode(mode);
}

std::int32_t TMCManagerImpl::getOnRouteMode()
{
    ScopedLockGuard guard(m_lock);
    return m_onRouteMode;
}

void TMCManagerImpl::avoidMessage(std::uint32_t key)
{
    // The store changes before the server is called, so an off-route notice that follows already
    // finds state 0 and counts in mode 2.
    m_store.setMessageState(key, 0);
    if (m_server)
        m_server->applyTmcMessage(key);
}

void TMCManagerImpl::ignoreMessage(std::uint32_t key)
{
    // State 1 keeps the message out of the off-route report in mode 2.
    m_store.setMessageState(key, 1);
    if (m_server)
        m_server->withdrawTmcMessage(key);
}

void TMCManagerImpl::recalculateForTraffic(IProgressCallback* progress)
{
    IRouting* routing = nullptr;
    ISoundPlayer* player = nullptr;
    {
        ScopedLockGuard guard(m_lock);
        routing = m_routing;
        player = m_soundPlayer;
    }
    // Nothing is spoken or recalculated unless a route is being navigated.
    if (!routing || !routing->isNavigating())
        return;
    if (player) {
        player->clear();
        player->say(u"[TrafficJamCollideWithRoute]");
    }
    routing->recalculateRoute(progress);
}

void TMCManagerImpl::getState(TmcState& out)
{
    ScopedLockGuard guard(m_lock);
    out = m_state;
}

void TMCManagerImpl::getStation(std::int32_t& frequency, std::int32_t& rdsHealth, std::u16string& name)
{
    ScopedLockGuard guard(m_lock);
    frequency = m_frequency;
    rdsHealth = m_rdsHealth;
    name = m_stationName;
}

bool TMCManagerImpl::stationRequest(std::int32_t mode, bool autoSearch, std::int32_t value)
{
    if (!m_source)
        return false;
    // In this mode the caller's value is replaced by the remembered PI code.
    if (mode == TmcStationSearch::kFindPiMode) {
        ScopedLockGuard guard(m_lock);
        value = m_piCode;
    }
    return m_source->stationRequest(mode, autoSearch, value);
}

void TMCManagerImpl::startSimulation(const char16_t* path)
{
    if (!m_source || !path)
        return;
    const std::u16string upperPath = upper(path);
    // A file with another ending is opened by the source directly. One ending in RDS is copied to
    // a fixed name in the personal folder and then run through the driver as port 0.
    if (!endsWith(upperPath, u"RDS")) {
        m_source->openFile(path);
        m_simulation = true;
        return;
    }
    WCHAR folder[MAX_PATH] = {};
    if (SHGetSpecialFolderPath(nullptr, folder, CSIDL_PERSONAL, TRUE)) {
        const std::u16string target = upper(folder) + kSimulationName;
        // When the chosen file already is the fixed one, there is nothing to copy and the driver
        // need not be closed first.
        if (target != upperPath) {
            // The driver may still have the previous simulation file open, which could block
            // overwriting it.
            if (m_driver)
                m_driver->close();
            if (!CopyFileW(path, target.c_str(), FALSE))
                DebugTrace(u"TMCManagerImpl: cannot copy the simulation file\n");
        }
    }
    if (m_server) {
        if (StreamGpsReceiver::Ptr receiver = m_server->getStreamReceiver()) {
            receiver->setRate(6.0f);
            receiver->useTunerModule();
        }
    }
    connect(0);
    m_simulation = true;
}

std::int32_t TMCManagerImpl::getComPort()
{
    DebugTrace(u"Not yet implemented!, TMCManagerImpl::getComPort()\n");
    return -1;
}

bool TMCManagerImpl::isSimulation() { return m_simulation; }

bool TMCManagerImpl::connect(std::int32_t port)
{
    if (!m_driver || !m_source)
        return false;
    // Closes an earlier connection first. This sets state 0, so listeners can see 0 before the new
    // state.
    disconnect();
    std::int32_t frequency = 0;
    {
        ScopedLockGuard guard(m_lock);
        frequency = m_frequency;
    }
    const bool ok = m_driver->open(port & 0xFFFF, 38400, m_autoLog, frequency);
    if (ok) {
        // Port 0 stands for the simulation file, which is how startSimulation calls this method.
        m_simulation = port == 0;
        if (m_autoLog && m_server) {
            if (StreamGpsReceiver::Ptr receiver = m_server->getStreamReceiver()) {
                // The raw log is named after the time in UTC, and is opened only when AutoLog is
                // set and the port was opened.
                SYSTEMTIME now {};
                GetSystemTime(&now);
                receiver->openRawLog(gpsLogName(now).c_str());
            }
        }
    }
    setState(ok ? 1 : 0);
    m_source->setRate(1.0f);
    m_source->useDriver(true);
    return ok;
}

void TMCManagerImpl::disconnect()
{
    if (m_driver && m_source) {
        m_driver->close();
        // The source is detached only after the driver has closed, so it does not keep a handle
        // that is no longer valid.
        m_source->attachHandle(INVALID_HANDLE_VALUE);
    }
    setState(0);
}

void TMCManagerImpl::resetOnRouteState()
{
    // m_onRouteMode is left alone: only the server is set to mode 0, and applyOnRouteMode can
    // restore the chosen mode.
    m_store.clear();
    if (m_server)
        m_server->setTmcMode(0);
}

void TMCManagerImpl::applyOnRouteMode()
{
    IRouting* routing = nullptr;
    std::int32_t mode = 0;
    {
        ScopedLockGuard guard(m_lock);
        routing = m_routing;
        mode = m_onRouteMode;
    }
    // Outside navigation the server is not told, the same condition as in setOnRouteMode.
    if (routing && routing->isNavigating() && m_server)
        m_server->setTmcMode(mode);
}
