/*
 * Loads the map matcher's thresholds from an ini file and stores or restores a single GPS fix
 * there. Thresholds are driven by a table that holds each key's field, default and lower limit,
 * and are read first and checked afterwards. The fix is written key by key, and only when its
 * position is not empty. Reading it back narrows the stored integers to the field widths of the
 * fix.
 */
#include "positioning/snapingparameters.h"

#include "foundation/profile.h"

#include <cmath>

namespace {

constexpr const WCHAR* kSnaping = u"Snaping";
constexpr const WCHAR* kHistory = u"GPS_HISTORY";

// One row per threshold. The defaults repeat the initialisers in the struct, so change both
// together.
struct SnapingKey {
    const WCHAR* key;
    std::int32_t SnapingParameters::*field;
    std::int32_t defaultValue;
    std::int32_t lowest;
};

constexpr SnapingKey kSnapingKeys[] = {
    { u"AreaSize", &SnapingParameters::AreaSize, 400, 10 },
    { u"MaxTryMapDataLoad", &SnapingParameters::MaxTryMapDataLoad, 3, 1 },
    { u"NumberMapSegmentCheck", &SnapingParameters::NumberMapSegmentCheck, 15, 1 },
    { u"NumberRouteSegmentCheck", &SnapingParameters::NumberRouteSegmentCheck, 3, 1 },
    { u"MaxCourseDiff", &SnapingParameters::MaxCourseDiff, 45, 0 },
    { u"MaxDistRouteToStreet", &SnapingParameters::MaxDistRouteToStreet, 10, 0 },
    { u"MaxDistToNonDigitized", &SnapingParameters::MaxDistToNonDigitized, 70, 0 },
    { u"NumberNonDigitized", &SnapingParameters::NumberNonDigitized, 3, 1 },
    { u"TolDistQuality", &SnapingParameters::TolDistQuality, 15, 0 },
    { u"MinGpsSpeed", &SnapingParameters::MinGpsSpeed, 3, 0 },
    { u"MaxValidGpsHdop", &SnapingParameters::MaxValidGpsHdop, 51, 0 },
};

// Keeps the low 16 bits and reads them as signed: -1 becomes 65535 and then -1 again, while 70000
// becomes 4464. Values outside the 16-bit range wrap instead of being clamped.
std::int16_t low16(int value)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

} // namespace

// The range tests are negated so that NaN, which fails every comparison, also counts as empty;
// they also keep the integer casts within range.
bool isEmptyPosition(float longitude, float latitude)
{
    // Positions beyond the int range are not positions at all; count them empty.
    if (!(std::fabs(longitude) < 2.0e9F) || !(std::fabs(latitude) < 2.0e9F))
        return true;
    // The casts cut towards zero, so 0.9/-0.5 becomes 0/0 and is empty, whereas 8.6/0.0 is kept
    // because 8 is no multiple of 360. Both coordinates must match.
    return static_cast<std::int32_t>(longitude) % 360 == 0 && static_cast<std::int32_t>(latitude) % 90 == 0;
}

void readSnapingParameters(SnapingParameters& params, const WCHAR* file)
{
    for (const SnapingKey& k : kSnapingKeys)
        params.*k.field = ProfileReadInt(kSnaping, k.key, file, k.defaultValue);
    params.ReCalcSpeed = ProfileReadInt(kSnaping, u"ReCalcSpeed", file, 0) == 1 ? 1 : 0;
    params.GenStatForAltStreets = ProfileReadInt(kSnaping, u"GenStatForAltStreets", file, 0) == 1 ? 1 : 0;
    // An AreaSize of 5 is below its limit of 10 and becomes 400, not 10; exactly 10 is kept. There
    // is no upper limit.
    for (const SnapingKey& k : kSnapingKeys) {
        if (params.*k.field < k.lowest)
            params.*k.field = k.defaultValue;
    }
}

void writeGpsHistory(const GpsFix& fix, const WCHAR* file)
{
    // Returning before the first write leaves an earlier stored fix untouched.
    if (isEmptyPosition(fix.Longitude, fix.Latitude))
        return;
    // Each write rewrites the file; a failed one leaves the rest to try.
    (void)ProfileWriteFloat(kHistory, u"Longitude", fix.Longitude, file);
    (void)ProfileWriteFloat(kHistory, u"Latitude", fix.Latitude, file);
    (void)ProfileWriteInt(kHistory, u"PositionTolerance", fix.PositionTolerance, file);
    (void)ProfileWriteFloat(kHistory, u"Altitude", fix.Altitude, file);
    (void)ProfileWriteInt(kHistory, u"MaxStatError", fix.MaxStatError, file);
    (void)ProfileWriteInt(kHistory, u"Satellites", fix.Satellites, file);
    (void)ProfileWriteInt(kHistory, u"Course", fix.Course, file);
    (void)ProfileWriteInt(kHistory, u"CourseTolerance", fix.CourseTolerance, file);
    (void)ProfileWriteInt(kHistory, u"Speed", fix.Speed, file);
    (void)ProfileWriteInt(kHistory, u"SpeedTolerance", fix.SpeedTolerance, file);
    (void)ProfileWriteFloat(kHistory, u"HDOP", fix.HDOP, file);
    (void)ProfileWriteInt(kHistory, u"TimeUTC", fix.TimeUTC, file);
    (void)ProfileWriteInt(kHistory, u"TickCount", static_cast<int>(fix.TickCount), file);
}

// With no stored history the result has position 0/0, which isEmptyPosition reports as empty, so
// callers can test for it that way.
GpsFix readGpsHistory(const WCHAR* file)
{
    GpsFix fix;
    fix.Longitude = ProfileReadFloat(kHistory, u"Longitude", file, 0.0F);
    fix.Latitude = ProfileReadFloat(kHistory, u"Latitude", file, 0.0F);
    fix.PositionTolerance = low16(ProfileReadInt(kHistory, u"PositionTolerance", file, 0));
    fix.Altitude = ProfileReadFloat(kHistory, u"Altitude", file, 0.0F);
    fix.MaxStatError = low16(ProfileReadInt(kHistory, u"MaxStatError", file, 0));
    fix.Satellites = low16(ProfileReadInt(kHistory, u"Satellites", file, 0));
    fix.Course = low16(ProfileReadInt(kHistory, u"Course", file, 0));
    fix.CourseTolerance = low16(ProfileReadInt(kHistory, u"CourseTolerance", file, 0));
    fix.Speed = low16(ProfileReadInt(kHistory, u"Speed", file, 0));
    fix.SpeedTolerance = low16(ProfileReadInt(kHistory, u"SpeedTolerance", file, 0));
    fix.HDOP = ProfileReadFloat(kHistory, u"HDOP", file, 0.0F);
    fix.TimeUTC = ProfileReadInt(kHistory, u"TimeUTC", file, 0);
    // Undoes the cast to int made when writing: a tick count of 3000000000 is passed on as
    // -1294967296 and converts back to the same unsigned value.
    fix.TickCount = static_cast<std::uint32_t>(ProfileReadInt(kHistory, u"TickCount", file, 0));
    return fix;
}
