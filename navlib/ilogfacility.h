// The trip log: records a drive as rows of a spreadsheet.
#pragma once

#include "foundation/signals.h"
#include "navlib/navrecords.h"

#include <cstdint>

class LogFacilitySignals {
public:
    // Fired from the position handler, on the route server's position thread.
    EventSource<bool, zeb::MTModel> fixStateChanged;
    EventSource<void, zeb::MTModel> logResumed;
    EventSource<void, zeb::MTModel> logSuspended;
    // A deferred start is due: a receiver sets the answer (preset 0) to 1 to start.
    EventSource<std::uint8_t&, zeb::MTModel> confirmStart;

protected:
    ~LogFacilitySignals() = default;
};

class ILogFacility : public LogFacilitySignals {
public:
    virtual ~ILogFacility() = default;
    virtual bool startLog(const char16_t* file, const char16_t* comment, const char16_t* mileage,
        const char16_t* purpose, std::int32_t startMode, bool addPoints)
        = 0;
    virtual bool addPoint(const char16_t* comment, const char16_t* mileage, const char16_t* purpose) = 0;
    virtual bool stopLog(const char16_t* comment, const char16_t* mileage, const char16_t* purpose) = 0;
    virtual bool setColumns(const TripLogColumns& columns) = 0;
    virtual bool isLogging() = 0;
    virtual bool hasFix() = 0;

    // Handlers and settings used by the core.
    virtual void onPosition(const GpsPositionInfo& position) = 0;
    virtual void onNavigationState(bool navigating) = 0;
    virtual void onIntermediateReached() = 0;
    virtual void onDestinationReached() = 0;
    virtual void setImperial(bool imperial) = 0;
};
