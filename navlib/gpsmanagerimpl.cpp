/*
 * Turns each receiver record into the position the screens show and switches the input between
 * serial port, tuner and replay file. A record enters through update, which stores it raw, looks
 * up street and place names, works out the gradient, publishes the result and signals waitForFix.
 * m_GPSCritSec guards the raw records and the replay comparison, m_InfoLock the published
 * position, the server and the engine; the two are never held together here. Listeners are called
 * with a copy after the lock is left.
 */
#include "navlib/gpsmanagerimpl.h"

#include "foundation/debugtrace.h"
#include "foundation/geometry.h"
#include "foundation/profile.h"
#include "navlib/itmcmanager.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"

#include <cmath>

namespace {

constexpr const WCHAR* kIniName = u"spgps.ini";
constexpr const WCHAR* kDetection = u"SerialPort Detection";
constexpr const WCHAR* kDefaults = u"Defaults";
constexpr const WCHAR* kDefaultSection = u"SerialPort";
constexpr const WCHAR* kPortKey = u"Port";
constexpr const WCHAR* kBaudKey = u"Baud Rate";
constexpr std::uint32_t kNoPlace = 0xFFFFFFFFu;
constexpr std::uint32_t kPlace1Level = 2;
constexpr std::uint32_t kPlace2Level = 10;
constexpr float kTunerPace = 6.0f;

// The receiver's section of spgps.ini and the file's path.
struct SerialSettings {
    std::u16string file = resolveProgramPath(kIniName);
    std::u16string section;
    SerialSettings() { ProfileReadString(section, kDetection, kDefaults, file.c_str(), kDefaultSection); }
};

// A float truncated towards zero; values beyond the 32-bit range (and NaN)
// give `outside`, so that a wild receiver value cannot overflow the cast.
std::int32_t truncated(float value, std::int32_t outside)
{
    // Written as a negated range test because comparisons with NaN are false, so NaN also takes
    // this branch. The limit of 2.0e9 lies just inside the 32-bit maximum of 2147483647.
    if (!(value > -2.0e9f && value < 2.0e9f))
        return outside;
    return static_cast<std::int32_t>(value);
}

// The status the screens show for an HDOP: -2 no data, -1 no fix, every
// other value (the "not given" -3 too) a fix.
std::int32_t statusOf(float hdop)
{
    // The fraction is cut before the choice: 1.8 becomes 1 and counts as a fix, -1.0 becomes -1
    // and gives status 1.
    switch (truncated(hdop, 0)) {
    case -2:
        return 0;
    case -1:
        return 1;
    default:
        return 2;
    }
}

bool isSerialMode(std::int32_t mode) { return mode == 0 || mode == 3 || mode == 4; }
bool isTunerMode(std::int32_t mode) { return mode == 1 || mode == 2; }

} // namespace

GPSManagerImpl::GPSManagerImpl()
{
    m_Info.street = kNoStreet;
    // Auto-reset and initially unsignalled: one fix releases one wait, and the event then clears
    // itself. If creation fails the handle is null, which update and waitForFix both test.
    m_FixEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DebugTrace(u"Constructor GPSManagerImpl\n");
    const SerialSettings settings;
    m_Port = static_cast<std::int16_t>(
        ProfileReadInt(settings.section.c_str(), kPortKey, settings.file.c_str(), 1));
    m_BaudRate = ProfileReadInt(settings.section.c_str(), kBaudKey, settings.file.c_str(), 4800);
}

GPSManagerImpl::~GPSManagerImpl()
{
    DebugTrace(u"Destructor GPSManagerImpl\n");
    if (m_FixEvent)
        CloseHandle(m_FixEvent);
    m_FixEvent = nullptr;
}

OnboardServerPtr GPSManagerImpl::server()
{
    ScopedLockGuard guard(m_InfoLock);
    return m_Server;
}

GPSManagerImpl::Engine GPSManagerImpl::engine()
{
    ScopedLockGuard guard(m_InfoLock);
    return m_Engine;
}

StreamGpsReceiver::Ptr GPSManagerImpl::streamReceiver()
{
    OnboardServerPtr s = server();
    return s ? s->getStreamReceiver() : StreamGpsReceiver::Ptr();
}

void GPSManagerImpl::setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& next)
{
    // Fetched before the lock is taken, so that no call into the server runs under m_InfoLock. A
    // null server leaves the engine empty too.
    Engine e = next ? next->getRetrievalEngine() : Engine();
    // The old server and engine are let go after the lock is left.
    OnboardServerPtr oldServer;
    Engine oldEngine;
    {
        ScopedLockGuard guard(m_InfoLock);
        oldServer = m_Server;
        oldEngine = m_Engine;
        m_Server = next;
        m_Engine = e;
    }
}

// Null is allowed; setMode and startReplay test the pointer before each use.
void GPSManagerImpl::setTMCManager(ITMCManager* manager) { m_TMCManager = manager; }

void GPSManagerImpl::getPositionInfo(GpsPositionInfo& out)
{
    ScopedLockGuard guard(m_InfoLock);
    out = m_Info;
}

// Callers must have left m_InfoLock and pass their own copy, so a listener that changes it does
// not touch m_Info.
void GPSManagerImpl::emitPosition(GpsPositionInfo& copy) { positionChanged.fire(copy); }

// With clear set, the whole position is reset before the status goes in; without it, the last
// place, speed and names stay and only the status changes.
void GPSManagerImpl::setStatusAndEmit(std::int32_t status, bool clear)
{
    GpsPositionInfo copy;
    {
        ScopedLockGuard guard(m_InfoLock);
        if (clear)
            m_Info = GpsPositionInfo();
        m_Info.status = status;
        copy = m_Info;
    }
    emitPosition(copy);
}

// Fills the street and up to two area names, leaving info untouched when there is no link, engine
// or element. engine() hands out its own reference, so the lookups run without the lock even if
// the server is replaced meanwhile.
void GPSManagerImpl::streetNames(std::int32_t streetId, GpsPositionInfo& info)
{
    if (streetId == gpsmarkers::noLink)
        return;
    Engine e = engine();
    if (!e)
        return;
    RetrievalEngine::MapElementHandle element;
    e->elementById(element, static_cast<std::uint32_t>(streetId));
    if (!element)
        return;
    // The name is cut at the first "/U" or "~", whichever comes earlier: "Ring~A/UB" becomes
    // "Ring".
    std::u16string name = element->name();
    const std::size_t alternative = name.find(u"/U");
    if (alternative != std::u16string::npos)
        name.resize(alternative);
    const std::size_t tilde = name.find(u'~');
    if (tilde != std::u16string::npos)
        name.resize(tilde);
    info.street = std::move(name);
    const std::uint32_t place1 = element->areaCookie(kPlace1Level);
    if (place1 != kNoPlace)
        e->areaName(info.place1, place1);
    const std::uint32_t place2 = element->areaCookie(kPlace2Level);
    if (place2 != kNoPlace)
        e->areaName(info.place2, place2);
}

// Compares the record with a reference point at least 50 units of geoDistance back, and runs under
// m_InfoLock, held by update. Records without data are skipped.
void GPSManagerImpl::updateGradient(const PositionRecord& record)
{
    if (truncated(record.HDOP, 0) == -2)
        return;
    const float x = record.matchedPoint.x;
    const float y = record.matchedPoint.y;
    // A zero x stands for "no reference yet", so the first record with data only sets the
    // reference.
    if (m_RefX == 0.0f) {
        m_RefAltitude = truncated(record.Altitude, 0);
        m_RefX = x;
        m_RefY = y;
        return;
    }
    const double d = geoDistance(FloatPoint { m_RefX, m_RefY }, x, y);
    const double dh = static_cast<double>(record.Altitude) - static_cast<double>(m_RefAltitude);
    // The reference stays put until the distance is reached, so short steps add up instead of
    // being lost. A NaN distance is turned away here as well.
    if (!(d >= 50.0))
        return;
    m_RefAltitude = truncated(record.Altitude, 0);
    m_RefX = x;
    m_RefY = y;
    // A rise of 10 over 200 gives 10 / 200 * 100 = 5 percent. Changes below 0.4 count as level.
    // For distances over 500 or height jumps over 100 the previous gradient is kept, though the
    // reference has already moved on.
    if (std::fabs(dh) < 0.4) {
        m_Gradient = 0;
    } else if (d <= 500.0 && std::fabs(dh) <= 100.0) {
        const double g = dh / d * 100.0;
        if (g > -100.0 && g < 100.0)
            m_Gradient = static_cast<std::int32_t>(g);
    }
}

void GPSManagerImpl::update(const PositionRecord& position)
{
    PositionRecord record = position;
    // A record that claims a fix at exactly 0/0 is turned into "no fix" before anything is stored,
    // so it neither becomes m_LastFix nor wakes a wait.
    if (record.HDOP >= 0.0f && record.Longitude == 0.0f && record.Latitude == 0.0f)
        record.HDOP = gpsmarkers::hdopNoFix;
    bool heldBack = false;
    {
        ScopedLockGuard guard(m_GPSCritSec);
        m_LastData = record;
        const bool fix = statusOf(record.HDOP) == 2;
        if (m_AwaitingReplayFix && fix) {
            // After waitForFix, a fix equal in time and place to the last one before the replay is
            // taken as left over. It is still shown but does not signal; the first differing fix
            // ends the comparison.
            heldBack = record.TimeUTC == m_BeforeReplay.TimeUTC
                && record.Longitude == m_BeforeReplay.Longitude && record.Latitude == m_BeforeReplay.Latitude;
            m_AwaitingReplayFix = heldBack;
        }
        if (fix)
            m_LastFix = record;
    }

    // The engine is asked without any of this object's locks held.
    GpsPositionInfo next;
    streetNames(record.streetId, next);
    next.speed = record.matchedSpeed;
    next.x = record.matchedPoint.x;
    next.y = record.matchedPoint.y;
    next.satellites = record.Satellites;
    next.time = static_cast<std::uint32_t>(record.TimeUTC);
    next.hdop = record.HDOP;
    next.altitude = truncated(record.Altitude, 0);
    // Counts the other way round from the course: 90 becomes 270, and 0 becomes 360.
    next.heading = 360 - record.matchedCourse;
    next.status = statusOf(record.HDOP);
    next.replayed = record.Replayed != 0;
    next.run = record.Run;

    GpsPositionInfo copy;
    {
        ScopedLockGuard guard(m_InfoLock);
        updateGradient(record);
        // The gradient is carried over from the member, since most of a position is built anew for
        // each record while the gradient changes only after enough distance.
        next.gradient = m_Gradient;
        m_Info = std::move(next);
        copy = m_Info;
    }
    emitPosition(copy);
    if (copy.status == 2 && !heldBack && m_FixEvent)
        SetEvent(m_FixEvent);
}

// Stores mode and port in every case, then sets up the input for serial (0, 3, 4) or tuner (1, 2)
// modes; other values change nothing further. The baud rate is taken over only in serial modes.
void GPSManagerImpl::setMode(std::int32_t mode, std::int32_t port, std::int32_t baudRate)
{
    m_Mode = mode;
    m_Port = static_cast<std::int16_t>(port);
    if (isSerialMode(mode)) {
        // stopReplay and setEnabled pass the stored rate back in, so they do not rewrite the ini.
        if (baudRate != m_BaudRate) {
            m_BaudRate = baudRate;
            const SerialSettings settings;
            if (!ProfileWriteInt(settings.section.c_str(), kBaudKey, baudRate, settings.file.c_str()))
                DebugTrace(u"GPSManagerImpl::setMode - cannot write the baud rate\n");
        }
        // The TMC manager is disconnected and the stream receiver stopped before the port is
        // probed. The outcome shows as status 1 (device found, no fix yet) or 0, on a cleared
        // position.
        if (m_TMCManager)
            m_TMCManager->disconnect();
        bool detected = false;
        if (OnboardServerPtr s = server()) {
            s->stopStreamReceiver();
            detected = s->detectDevice(m_Port);
        }
        setStatusAndEmit(detected ? 1 : 0, true);
    } else if (isTunerMode(mode)) {
        if (StreamGpsReceiver::Ptr receiver = streamReceiver()) {
            receiver->setRate(kTunerPace);
            receiver->useTunerModule();
        }
        if (m_TMCManager)
            (void)m_TMCManager->connect(m_Port);
    }
}

std::int32_t GPSManagerImpl::getPort() { return m_Port; }
std::int32_t GPSManagerImpl::getBaudRate() { return m_BaudRate; }
bool GPSManagerImpl::isReplaying() { return m_Replaying; }
bool GPSManagerImpl::isEnabled() { return m_Enabled; }

void GPSManagerImpl::startReplay(const char16_t* path)
{
    if (m_TMCManager)
        m_TMCManager->disconnect();
    // An empty path opens nothing: the receiver is left without input.
    if (StreamGpsReceiver::Ptr receiver = streamReceiver())
        receiver->openFile(path ? path : u"");
    m_Replaying = true;
}

void GPSManagerImpl::stopReplay()
{
    // Running the stored mode again brings the live input back in place of the file.
    setMode(m_Mode, m_Port, m_BaudRate);
    m_Replaying = false;
}

void GPSManagerImpl::setEnabled(bool enabled)
{
    if (enabled && !m_Enabled) {
        setMode(m_Mode, m_Port, m_BaudRate);
        m_Enabled = true;
    } else if (!enabled && m_Enabled) {
        // An empty replay cuts off the input. startReplay also marks a replay as running, so the
        // flag must be cleared again afterwards.
        startReplay(u"");
        m_Enabled = false;
        setStatusAndEmit(0, false);
        m_Replaying = false;
    }
}

void GPSManagerImpl::setReplaySpeed(float factor)
{
    if (StreamGpsReceiver::Ptr receiver = streamReceiver())
        receiver->setRate(factor);
}

float GPSManagerImpl::getReplaySpeed()
{
    StreamGpsReceiver::Ptr receiver = streamReceiver();
    return receiver ? receiver->rate() : 0.0f;
}

void GPSManagerImpl::setReplayPosition(std::int32_t offset)
{
    if (StreamGpsReceiver::Ptr receiver = streamReceiver())
        receiver->seek(offset);
}

std::int32_t GPSManagerImpl::getReplayPosition()
{
    StreamGpsReceiver::Ptr receiver = streamReceiver();
    // -1 stands for "no receiver".
    return receiver ? receiver->tell() : -1;
}

bool GPSManagerImpl::hasFix()
{
    ScopedLockGuard guard(m_InfoLock);
    return m_Info.status == 2;
}

void GPSManagerImpl::getLastData(PositionRecord& out)
{
    m_GPSCritSec.enterTraced(u"GPSManagerImpl::getLastData - m_GPSCritSec is busy...\n");
    out = m_LastData;
    m_GPSCritSec.leave();
}

bool GPSManagerImpl::waitForFix(const char16_t* path, std::uint32_t timeoutMs)
{
    if (!m_FixEvent)
        return false;
    // Drops a signal left by an earlier fix, which would otherwise end the wait at once.
    ResetEvent(m_FixEvent);
    {
        ScopedLockGuard guard(m_GPSCritSec);
        // The comparison must be armed before the replay starts, or a quick first record would be
        // judged without it.
        m_BeforeReplay = m_LastFix;
        m_AwaitingReplayFix = true;
    }
    startReplay(path);
    // False on timeout; the replay is not stopped and goes on until the caller ends it.
    return WaitForSingleObject(m_FixEvent, timeoutMs) == WAIT_OBJECT_0;
}
