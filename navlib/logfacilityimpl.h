// The driver's trip log: rows appended as tab-separated text to a temporary
// file (the spreadsheet's path followed by ".tmp") while driving, turned
// into the spreadsheet when the trip is stopped. Each row's date and time
// are the device clock's; its durations and speeds are the time driven, from
// the tick count, so a clock set during the trip (from GPS time, or by hand)
// does not enter them.
//
// A row's place (city, street, longitude and latitude) is the last position
// that had a fix, whatever came after it (a lost fix carries no position);
// before any fix the row leaves longitude and latitude empty. The distance
// counts every move from one fix to the next, across a lost fix too, but
// not from one run of the receiver's input to the next (a replay started
// again or moved): the first fix of a new run is where counting resumes.
#pragma once

#include "foundation/critsec.h"
#include "foundation/signals.h"
#include "navlib/ilogfacility.h"
#include "navlib/xlswriter.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <string>

class LogFacilityImpl final : public ILogFacility {
public:
    LogFacilityImpl();
    ~LogFacilityImpl() override;
    LogFacilityImpl(const LogFacilityImpl&) = delete;
    LogFacilityImpl& operator=(const LogFacilityImpl&) = delete;

    bool startLog(const char16_t* file, const char16_t* comment, const char16_t* mileage,
        const char16_t* purpose, std::int32_t startMode, bool addPoints) override;
    bool addPoint(const char16_t* comment, const char16_t* mileage, const char16_t* purpose) override;
    bool stopLog(const char16_t* comment, const char16_t* mileage, const char16_t* purpose) override;
    bool setColumns(const TripLogColumns& columns) override;
    bool isLogging() override;
    bool hasFix() override;

    void onPosition(const GpsPositionInfo& position) override;
    void onNavigationState(bool navigating) override;
    void onIntermediateReached() override;
    void onDestinationReached() override;
    void setImperial(bool imperial) override;

    ConnectionList& connectionList() { return m_connections; }

    // Moves of at most this many metres from the last counted point are not
    // counted yet; the point stays until the vehicle has moved further.
    static constexpr double kMinimumMove = 1.5;

private:
    enum RowKind { StartRow = 0, IntermediateRow = 1, EndRow = 2 };

    void reset();
    bool writeRow(RowKind kind, const std::u16string& comment, const std::u16string& mileage,
        const std::u16string& purpose);
    bool beginLogging();
    bool writeSpreadsheet();
    void addReachedPoint();

    ConnectionList m_connections;
    std::int32_t m_startMode = -1;
    bool m_logging = false;
    bool m_navigating = false;
    bool m_suspended = false;
    CritSec m_lock;
    GpsPositionInfo m_lastPosition;
    // The last position with a fix, where every row is written (a
    // destination told after the fix has ended, as a simulated drive ends
    // there, too); status 0 before the first fix.
    GpsPositionInfo m_lastFix;
    // The last counted point and its input run; none before the trip's first
    // move.
    bool m_hasLastPoint = false;
    float m_lastX = 0;
    float m_lastY = 0;
    std::uint32_t m_lastRun = 0;
    double m_totalDistance = 0;
    double m_distanceAtLastRow = 0;
    std::int32_t m_maxSpeed = 0;
    std::u16string m_file;
    std::u16string m_comment;
    std::u16string m_mileage;
    std::u16string m_purpose;
    bool m_addPoints = true;
    // The tick count at the last row, and the time driven from the start
    // row to the last row (ms).
    DWORD m_lastRowTick = 0;
    std::uint64_t m_tripMs = 0;
    TripLogColumns m_columns;
    XlsWriter m_writer;
    bool m_imperial = false;
    bool m_tripImperial = false;
};
