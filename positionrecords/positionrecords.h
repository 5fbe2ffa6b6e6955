// The vehicle's position as it travels through the system: a GPS fix as a
// receiver's protocol parser reads it, and the same fix followed by what the
// map matcher made of it. Both are plain values, copied field by field.
//
// Every field a receiver may fail to deliver has a marker meaning "none";
// readers rely on them:
// - PositionTolerance, CourseTolerance, SpeedTolerance: 0 when the receiver's
//   protocol provides the value, -1 when not (the value then carries nothing
//   new);
// - Altitude -5000: no altitude; Satellites -1: no satellites field;
// - HDOP -3: the protocol has no HDOP field, or its text is no number of 0 or
//   more; -1: the receiver reported no fix (quality 0, or coordinates that
//   are no position), whatever HDOP it sent; -2: no data at all (the no-data
//   fix); 0 or more is the receiver's own HDOP;
// - TimeUTC 0: the protocol has no time field;
// - Replayed 0: the fix comes from a receiver (serial or the tuner module's
//   stream); 1: from a replayed file (a simulated drive, a GPS log), whose
//   times are the file's, not the present's;
// - Run: which run of its receiver's input the fix comes from. A receiver
//   that can start its input afresh somewhere else (a replayed file opened,
//   rewound or moved in) begins a new run then, so two fixes of different
//   runs are no move of the vehicle from one to the other; a receiver that
//   only follows the vehicle keeps 0;
// - linkId and streetId -1: not on a street.
#pragma once

#include "foundation/geometry.h"

#include <cstdint>

namespace gpsmarkers {
inline constexpr float noAltitude = -5000.0f;
inline constexpr float hdopUnset = -3.0f;
inline constexpr float hdopNoData = -2.0f;
inline constexpr float hdopNoFix = -1.0f;
inline constexpr std::int32_t noLink = -1;
} // namespace gpsmarkers

struct GpsFix {
    float Longitude = 0; // degrees, east positive
    float Latitude = 0; // degrees, north positive
    std::int16_t PositionTolerance = -1; // 0: both coordinates provided
    float Altitude = gpsmarkers::noAltitude;
    std::int16_t MaxStatError = -1; // not measured
    std::int16_t Satellites = -1; // satellites in use
    std::int16_t Course = 0; // course over ground, whole degrees
    std::int16_t CourseTolerance = -1; // 0: the course is provided
    std::int16_t Speed = 0; // in the unit of the protocol's scaling
    std::int16_t SpeedTolerance = -1; // 0: the speed is provided
    float HDOP = gpsmarkers::hdopUnset;
    std::int32_t TimeUTC = 0; // seconds since 1970 (UTC time of day on the local date)
    std::uint32_t TickCount = 0; // tick at which the data arrived, ms
    std::uint8_t Replayed = 0; // 1: read from a replayed file, not from a receiver
    std::uint32_t Run = 0; // the run of the receiver's input the fix belongs to
};

struct PositionRecord : GpsFix {
    FloatPoint matchedPoint { 0, 0 }; // the matched position, or the raw fix position
    FloatPoint segmentStart { 0, 0 }; // first point of the matched segment, in the direction of travel
    FloatPoint segmentEnd { 0, 0 }; // second point of that segment
    std::int32_t linkId = gpsmarkers::noLink; // matched street's element id
    std::int32_t streetId = gpsmarkers::noLink; // street id for name look-ups
    std::int16_t matchedCourse = 0; // course along the matched street, degrees
    std::int16_t matchedSpeed = 0; // in the unit of Speed
    std::uint8_t onStreet = 0; // 1: matchedPoint lies on a street segment
};
