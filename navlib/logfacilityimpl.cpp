#include "navlib/logfacilityimpl.h"

#include "foundation/debugtrace.h"
#include "foundation/geometry.h"
#include "platform/files/fileapi.h"
#include "platform/files/wstdio.h"
#include "platform/kernel/clock.h"
#include "platform/text/wprintf.h"

namespace {

enum Column {
    Points = 0,
    StartLabel = 1,
    Comments = 4,
    Milage,
    Purpose,
    City,
    Street,
    Date,
    Time,
    DurationSection,
    DurationTotal,
    DistanceSection,
    DistanceTotal,
    AverageSpeed,
    MaxSpeed,
    Lon,
    Lat,
};

constexpr double kMilesPerMetre = 0.000621399998664856;
constexpr double kMphPerKmh = 0.6214;

constexpr std::uint64_t kMsPerSecond = 1000;
constexpr std::uint64_t kSecondsPerDay = 86400;

// Hours, minutes and seconds of a time span; whole days fall away, as on a
// clock face.
std::u16string duration(std::uint64_t ms)
{
    const std::uint64_t seconds = ms / kMsPerSecond % kSecondsPerDay;
    return platform::formatW(
        u"%.2d:%.2d:%.2d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

std::u16string decimalComma(double value)
{
    std::u16string text = platform::formatW(u"%.2f", value);
    for (char16_t& c : text) {
        if (c == u'.')
            c = u',';
    }
    return text;
}

std::u16string orEmpty(const char16_t* p) { return p ? std::u16string(p) : std::u16string(); }

} // namespace

LogFacilityImpl::LogFacilityImpl()
{
    reset();
    DebugTrace(u"Constructor LogFacilityImpl\n");
}

LogFacilityImpl::~LogFacilityImpl() { DebugTrace(u"Destructor LogFacilityImpl\n"); }

void LogFacilityImpl::reset()
{
    m_hasLastPoint = false;
    m_lastX = 0;
    m_lastY = 0;
    m_totalDistance = 0;
    m_distanceAtLastRow = 0;
    m_maxSpeed = 0;
    m_lastRowTick = 0;
    m_tripMs = 0;
    m_file.clear();
    m_comment.clear();
    m_mileage.clear();
    m_purpose.clear();
    m_logging = false;
    m_suspended = false;
    m_addPoints = true;
}

bool LogFacilityImpl::writeRow(
    RowKind kind, const std::u16string& comment, const std::u16string& mileage, const std::u16string& purpose)
{
    const std::u16string temporary = m_file + u".tmp";
    WFILE* f = _wfopen(temporary.c_str(), u"a+");
    if (!f)
        return false;
    const auto& titles = m_columns.texts;
    std::u16string line;
    if (kind == StartRow) {
        m_tripImperial = m_imperial;
        for (int i : { int(Points), int(Comments), int(Milage), int(Purpose), int(City), int(Street),
                 int(Date), int(Time), int(DurationSection), int(DurationTotal), int(DistanceSection),
                 int(DistanceTotal), int(AverageSpeed), int(MaxSpeed), int(Lon), int(Lat) }) {
            if (!titles[i].empty())
                line += titles[i] + (i == Lat ? u"" : u"\t");
        }
    }
    line += u"\n";

    // The row's date and time are the clock's as it stands; the durations
    // are the time driven, from the tick count, which no setting of the
    // clock moves. Its differences are taken in 32 bits, so they hold across
    // its wrap.
    SYSTEMTIME local {};
    GetLocalTime(&local);
    const DWORD tick = GetTickCount();
    if (kind == StartRow) {
        m_lastRowTick = tick;
        m_tripMs = 0;
        m_totalDistance = 0;
        m_distanceAtLastRow = 0;
    }
    const std::uint64_t sectionMs = DWORD(tick - m_lastRowTick);
    m_tripMs += sectionMs;
    const std::u16string sectionTime = duration(sectionMs);
    const std::u16string totalTime = duration(m_tripMs);
    const double sectionSeconds = double(sectionMs / kMsPerSecond);
    const double sectionMetres = m_totalDistance - m_distanceAtLastRow;
    const double totalMetres = m_totalDistance;
    m_distanceAtLastRow = m_totalDistance;
    m_lastRowTick = tick;
    const double distanceFactor = m_tripImperial ? kMilesPerMetre : 0.001;

    auto column = [&line, &titles](int index, const std::u16string& value) {
        if (!titles[index].empty())
            line += value + (index == Lat ? u"" : u"\t");
    };
    column(Points, titles[StartLabel + int(kind)]);
    column(Comments, comment);
    column(Milage, mileage);
    column(Purpose, purpose);
    const bool placeKnown = m_lastFix.status == 2;
    column(City, m_lastFix.place1);
    column(Street, m_lastFix.street);
    column(Date, platform::formatW(u"%.2d.%.2d.%.4d", int(local.wDay), int(local.wMonth), int(local.wYear)));
    column(
        Time, platform::formatW(u"%.2d:%.2d:%.2d", int(local.wHour), int(local.wMinute), int(local.wSecond)));
    column(DurationSection, sectionTime);
    column(DurationTotal, totalTime);
    column(DistanceSection, decimalComma(sectionMetres * distanceFactor));
    column(DistanceTotal, decimalComma(totalMetres * distanceFactor));
    if (!titles[AverageSpeed].empty()) {
        // The maximum is kept in km/h, so it is compared with the average in km/h.
        double kmh = sectionSeconds > 0 && sectionMetres > 0 ? sectionMetres / sectionSeconds * 3.6 : 0;
        column(AverageSpeed, decimalComma(m_tripImperial ? kmh * kMphPerKmh : kmh));
        if (std::int32_t(kmh) > m_maxSpeed)
            m_maxSpeed = std::int32_t(kmh);
    }
    if (!titles[MaxSpeed].empty()) {
        int shown = m_tripImperial ? int(m_maxSpeed * kMphPerKmh) : int(m_maxSpeed);
        line += platform::formatW(u"%d\t", shown);
        m_maxSpeed = 0;
    }
    column(Lon, placeKnown ? platform::formatW(u"%.5f", double(m_lastFix.x)) : std::u16string());
    column(Lat, placeKnown ? platform::formatW(u"%.5f", double(m_lastFix.y)) : std::u16string());
    if (kind == EndRow)
        line += u"\n";
    bool ok = platform::crt::fputws(line.c_str(), f) >= 0;
    ok = platform::crt::fclose(f) == 0 && ok;
    return ok;
}

bool LogFacilityImpl::beginLogging()
{
    std::uint8_t answer = 0;
    confirmStart.fire(answer);
    if (answer == 0) {
        m_startMode = 0;
        return false;
    }
    return writeRow(StartRow, m_comment, m_mileage, m_purpose);
}

bool LogFacilityImpl::startLog(const char16_t* file, const char16_t* comment, const char16_t* mileage,
    const char16_t* purpose, std::int32_t startMode, bool addPoints)
{
    ScopedLockGuard guard(m_lock);
    if (m_logging)
        return false;
    if (startMode == 0 && m_lastPosition.status != 2)
        return false;
    reset();
    m_file = orEmpty(file);
    m_comment = orEmpty(comment);
    m_mileage = orEmpty(mileage);
    m_purpose = orEmpty(purpose);
    m_startMode = startMode;
    m_addPoints = addPoints;
    if (startMode == 0)
        m_logging = writeRow(StartRow, m_comment, m_mileage, m_purpose);
    else if (startMode == 1 && m_lastPosition.status == 2)
        m_logging = beginLogging();
    else if (startMode == 2 && m_navigating)
        m_logging = beginLogging();
    if (m_logging)
        logResumed.fire();
    return m_logging;
}

bool LogFacilityImpl::addPoint(const char16_t* comment, const char16_t* mileage, const char16_t* purpose)
{
    ScopedLockGuard guard(m_lock);
    if (!m_logging || m_suspended)
        return false;
    return writeRow(IntermediateRow, orEmpty(comment), orEmpty(mileage), orEmpty(purpose));
}

bool LogFacilityImpl::stopLog(const char16_t* comment, const char16_t* mileage, const char16_t* purpose)
{
    ScopedLockGuard guard(m_lock);
    if (!m_logging)
        return false;
    m_startMode = -1;
    m_logging = false;
    writeRow(EndRow, orEmpty(comment), orEmpty(mileage), orEmpty(purpose));
    DeleteFileW(m_file.c_str());
    int result = m_writer.write(m_file + u".tmp", m_file);
    logSuspended.fire();
    return result != 0;
}

bool LogFacilityImpl::setColumns(const TripLogColumns& columns)
{
    ScopedLockGuard guard(m_lock);
    if (m_logging)
        return false;
    m_columns = columns;
    return true;
}

bool LogFacilityImpl::isLogging()
{
    ScopedLockGuard guard(m_lock);
    return m_logging;
}

bool LogFacilityImpl::hasFix()
{
    ScopedLockGuard guard(m_lock);
    return m_lastPosition.status == 2;
}

void LogFacilityImpl::onPosition(const GpsPositionInfo& position)
{
    ScopedLockGuard guard(m_lock);
    if (position.status == 2)
        m_lastFix = position;
    if (m_logging) {
        if (position.status != 2) {
            bool was = m_suspended;
            m_suspended = true;
            if (!was)
                logSuspended.fire();
            m_lastPosition = position;
            return;
        }
        bool was = m_suspended;
        m_suspended = false;
        if (was)
            logResumed.fire();
        if (position.speed >= 2) {
            if (!m_hasLastPoint || position.run != m_lastRun) {
                // The trip's first move, or the first fix of a new run of
                // the input: the way here was not driven.
                m_hasLastPoint = true;
                m_lastX = position.x;
                m_lastY = position.y;
                m_lastRun = position.run;
            } else if (position.x != m_lastX || position.y != m_lastY) {
                double d = greatCircleDistance(m_lastX, m_lastY, position.x, position.y);
                // Small moves wait until they add up to a real one.
                if (d > kMinimumMove) {
                    m_totalDistance += d;
                    m_lastX = position.x;
                    m_lastY = position.y;
                }
            }
        }
        if (position.speed > m_maxSpeed)
            m_maxSpeed = position.speed;
        m_lastPosition = position;
        return;
    }
    if (position.status == 2 && m_startMode == 1) {
        m_lastPosition = position;
        m_logging = beginLogging();
        if (m_logging) {
            logResumed.fire();
        } else {
            const bool fix = true;
            fixStateChanged.fire(fix);
        }
        return;
    }
    if (position.status != m_lastPosition.status) {
        const bool fix = position.status == 2;
        fixStateChanged.fire(fix);
    }
    m_lastPosition = position;
}

void LogFacilityImpl::onNavigationState(bool navigating)
{
    ScopedLockGuard guard(m_lock);
    m_navigating = navigating;
    if (!m_logging && navigating && m_startMode == 2 && m_lastPosition.status == 2) {
        m_logging = beginLogging();
        if (m_logging)
            logResumed.fire();
    }
}

void LogFacilityImpl::onIntermediateReached()
{
    ScopedLockGuard guard(m_lock);
    addReachedPoint();
}

void LogFacilityImpl::onDestinationReached()
{
    ScopedLockGuard guard(m_lock);
    addReachedPoint();
}

// A destination is told on a thread of its own, which may run after the fix
// that reached it has ended (the simulated drive ends there): its row is
// still written, at the last fixed position, rather than lost.
void LogFacilityImpl::addReachedPoint()
{
    if (!m_addPoints || !m_logging)
        return;
    writeRow(IntermediateRow, u"", u"", u"");
}

void LogFacilityImpl::setImperial(bool imperial)
{
    ScopedLockGuard guard(m_lock);
    m_imperial = imperial;
}
