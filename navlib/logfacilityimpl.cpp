#include "navlib/logfacilityimpl.h"

#include "foundation/debugtrace.h"
#include "foundation/geometry.h"
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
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

// How far back from its end the text file is read to find its last two
// lines; a whole row is a small part of it.
constexpr DWORD kTripTailBytes = 16384;

HANDLE openTripText(const std::u16string& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, HANDLE());
}

// Cuts the file back to `size` bytes.
bool truncateTripText(const std::u16string& path, DWORD size)
{
    const HANDLE file = openTripText(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = SetFilePointer(file, LONG(size), nullptr, FILE_BEGIN) == size && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

// The text file ends on a whole line before a trip is added to it. Every row
// is written with its line end, so a last line without one was cut while it
// was written (the program ended during the write, or the card had no room
// for the rest): it is dropped, and the rows before it stay. A line without
// a line end in the whole tail read is none of the program's rows; it is
// ended as it is.
bool endTripText(const std::u16string& path)
{
    const HANDLE file = openTripText(path);
    if (file == INVALID_HANDLE_VALUE)
        return true; // no text file yet
    bool ok = false;
    const DWORD size = GetFileSize(file, nullptr);
    if (size != INVALID_FILE_SIZE) {
        const DWORD from = size > kTripTailBytes ? size - kTripTailBytes : 0;
        std::string tail(size - from, '\0');
        DWORD got = 0;
        if (SetFilePointer(file, LONG(from), nullptr, FILE_BEGIN) == from
            && ReadFile(file, tail.data(), DWORD(tail.size()), &got, nullptr) && got == tail.size()) {
            const std::size_t lastEnd = tail.rfind('\n');
            if (tail.empty() || tail.back() == '\n') {
                ok = true;
            } else if (lastEnd != std::string::npos || from == 0) {
                const DWORD keep = lastEnd == std::string::npos ? 0 : from + DWORD(lastEnd + 1);
                ok = SetFilePointer(file, LONG(keep), nullptr, FILE_BEGIN) == keep && SetEndOfFile(file);
            } else {
                DWORD written = 0;
                ok = SetFilePointer(file, 0, nullptr, FILE_END) == size
                    && WriteFile(file, "\r\n", 2, &written, nullptr) && written == 2;
                if (!ok) {
                    SetFilePointer(file, LONG(size), nullptr, FILE_BEGIN);
                    SetEndOfFile(file);
                }
            }
        }
    }
    CloseHandle(file);
    return ok;
}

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
    // A trip starts on a line of its own; without one its rows would run on
    // from the last line in the file.
    if (kind == StartRow && !endTripText(temporary))
        return false;
    WFILE* f = _wfopen(temporary.c_str(), u"a+");
    if (!f)
        return false;
    // Where this row begins, so that a row the card had no room for is
    // taken away whole rather than left cut.
    long before = -1;
    if (platform::crt::fseek(f, 0, SEEK_END) == 0)
        before = platform::crt::ftell(f);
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
        line += u"\n";
    }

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
    // Every row ends its own line: a row without its line end was cut while
    // it was written.
    line += u"\n";
    bool ok = platform::crt::fputws(line.c_str(), f) >= 0;
    ok = platform::crt::fclose(f) == 0 && ok;
    if (!ok && before >= 0)
        truncateTripText(temporary, DWORD(before));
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
    const bool ended = writeRow(EndRow, orEmpty(comment), orEmpty(mileage), orEmpty(purpose));
    const bool made = writeSpreadsheet();
    logSuspended.fire();
    return ended && made;
}

// The spreadsheet with every trip so far is made beside the old one, put on
// the disk and renamed over it: until a new one is whole, the old one stays.
// What a write that was killed left beside it goes first.
bool LogFacilityImpl::writeSpreadsheet()
{
    const std::u16string fresh = m_file + u".new";
    std::string freshHost;
    std::string targetHost;
    const platform::PathStatus target = platform::mapDevicePath(m_file, targetHost);
    const bool targetMapped = target == platform::PathStatus::Ok || target == platform::PathStatus::NotFound;
    if (targetMapped)
        static_cast<void>(platform::removeLeftoverTemporaries(targetHost));
    DeleteFileW(fresh.c_str());
    if (m_writer.write(m_file + u".tmp", fresh) == 0) {
        DeleteFileW(fresh.c_str());
        return false;
    }
    const bool ok = targetMapped && platform::mapDevicePath(fresh, freshHost) == platform::PathStatus::Ok
        && platform::placeWrittenFile(freshHost, targetHost);
    if (!ok)
        DeleteFileW(fresh.c_str());
    return ok;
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
