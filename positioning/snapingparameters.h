// The map matcher's thresholds and the one-fix history it can keep in an ini
// file. The running system uses the defaults; the ini operations exist for
// tuning on the device.
#pragma once

#include "platform/wintypes.h"
#include "positionrecords/positionrecords.h"

#include <cstdint>

struct SnapingParameters {
    std::int32_t AreaSize = 400; // metres across the square searched around a fix
    std::int32_t MaxTryMapDataLoad = 3; // areas tried: AreaSize x 1, x 2, ...
    std::int32_t NumberMapSegmentCheck = 15; // nearest map segments tried per fix
    std::int32_t NumberRouteSegmentCheck = 3; // nearest route segments per map segment
    std::int32_t MaxCourseDiff = 45; // degrees
    std::int32_t MaxDistRouteToStreet = 10; // metres
    std::int32_t MaxDistToNonDigitized = 70; // metres
    std::int32_t NumberNonDigitized = 3;
    std::int32_t TolDistQuality = 15; // metres
    std::int32_t MinGpsSpeed = 3; // unit of the fix's Speed
    std::int32_t MaxValidGpsHdop = 51;
    std::uint8_t ReCalcSpeed = 0;
    std::uint8_t GenStatForAltStreets = 0;
};

// The fix position 0/0 and its like: the longitude truncated is a multiple
// of 360 and the latitude truncated a multiple of 90.
bool isEmptyPosition(float longitude, float latitude);

// Fills `params` from section "Snaping" of `file`: a missing key gives its
// default, a value below the key's limit is replaced by the default, and a
// flag is set only by the value 1.
void readSnapingParameters(SnapingParameters& params, const WCHAR* file);

// Writes the fix into section "GPS_HISTORY" of `file`, one key per field,
// unless its position is empty. Write failures are not reported.
void writeGpsHistory(const GpsFix& fix, const WCHAR* file);

// The fix held in section "GPS_HISTORY" of `file`, each missing key 0.
GpsFix readGpsHistory(const WCHAR* file);
