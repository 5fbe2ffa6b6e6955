// Value records and constants shared by the navigation core and the screens:
// program languages, voice kinds, the GPS position shown to the user and the
// column titles of the trip log.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Voice kinds: the guidance unit and the travel mode.
inline constexpr std::int32_t kVoiceMetric = 0;
inline constexpr std::int32_t kVoiceImperial = 1;
inline constexpr std::int32_t kVoiceMetricOnFoot = 4;
inline constexpr std::int32_t kVoiceImperialOnFoot = 5;

// The route server's status of a calculation that found a route.
inline constexpr std::int32_t kRouteFound = 8;

// A program language number as the sound player and the advice generator know
// it: the sound folder's word and the advice language code.
struct LanguageName {
    const char16_t* word;
    std::int32_t code;
};

// Every number without a row of its own is German (code 0).
LanguageName languageName(std::int32_t number);

// A box in degrees: lower longitude, lower latitude, upper longitude, upper
// latitude; a point lies in it when lower <= value < upper on both axes.
struct GeoBox {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The position as the screens show it.
struct GpsPositionInfo {
    std::int32_t status = 0; // 0 no GPS data, 1 no fix, 2 fix
    float x = 0; // longitude of the matched position, degrees
    float y = 0; // latitude, degrees
    std::int32_t satellites = 0;
    std::uint32_t time = 0; // the fix's UTC time field
    float hdop = 0; // -1 no fix, -2 no data, -3 not given
    std::int32_t altitude = 0; // metres
    std::int32_t gradient = 0; // percent
    std::int32_t speed = 0;
    std::int32_t heading = 0;
    std::u16string street; // the street the position is matched to
    std::u16string place1; // the street's enclosing area of level 2
    std::u16string place2; // the street's enclosing area of level 10
    // The fix comes from a replayed file (a simulated drive, a GPS log), not
    // from a receiver: its time is the file's, not the present's.
    bool replayed = false;
    // The run of the receiver's input the fix comes from (GpsFix::Run): a
    // replay started afresh or moved is a new run, and the way from the last
    // fix of one run to the first of the next was not driven.
    std::uint32_t run = 0;
};

// The trip log's column titles and row labels. An empty title leaves its
// column out of the file.
struct TripLogColumns {
    std::array<std::u16string, 19> texts { u"Points", u"Start", u"Intermediate point", u"End", u"Comments",
        u"Milage", u"Purpose", u"City", u"Street", u"Date", u"Time", u"Duration (section)",
        u"Duration (total)", u"Distance (section)", u"Distance (total)", u"Average speed", u"Max. speed",
        u"Lon", u"Lat" };
};
