// The display sections of "prefs.ini": the skin and backlight levels
// ("Display"), what the moving map shows and in which colours ("Mapview"),
// the figures of the route information panel ("RouteInfo") and the trip
// log's start ("driverlog"). The document owns, attaches and loads one of
// each; the preference pages edit copies and hand them back with update.
#pragma once

#include "app/prefs/prefssection.h"

#include <cstdint>
#include <string>

// A backlight value the document takes from the registry at start and puts
// back at close. readAtStart tells whether the registry had it.
template <class T> struct BacklightField {
    T value {};
    bool readAtStart = false;

    bool operator==(const BacklightField&) const = default;
};

class DisplaySection : public PrefsSection {
public:
    DisplaySection();
    DisplaySection(const DisplaySection&) = default;

    using PrefsSection::assign;
    // "darken", "lastskin", "brightnessday", "brightnessnight", in that order
    // for load, save and update alike.
    void load() override;
    void save() override;
    // The name and every value, the backlight fields included.
    virtual DisplaySection& assign(const DisplaySection& other);
    virtual bool update(const DisplaySection& other);

    std::u16string lastSkin; // "lastskin": the skin in use, a subfolder of the skin path
    bool darken = true; // "darken": night and day colours also set the backlight
    // The backlight values of the registry ("ControlPanel\Backlight"): they
    // have no keys and are used by the document only; load and save leave them.
    BacklightField<bool> onOff; // "OnOff"
    BacklightField<std::int32_t> brightness; // "Brightness"
    BacklightField<std::int32_t> acBrightness; // "ACBrightness"
    BacklightField<std::int32_t> batteryTimeout; // "BatteryTimeout"
    BacklightField<std::int32_t> acTimeout; // "ACTimeout"
    BacklightField<bool> batteryTimeoutUnchecked; // "BatteryTimeoutUnchecked"
    BacklightField<bool> acTimeoutUnchecked; // "ACTimeoutUnchecked"
    std::int32_t brightnessDay = 8; // "brightnessday": the level on battery power
    std::int32_t brightnessNight = 1; // "brightnessnight": the level on external power
};

class MapviewSection : public PrefsSection {
public:
    MapviewSection();
    MapviewSection(const MapviewSection&) = default;

    using PrefsSection::assign;
    // All eight keys. Colours are hexadecimal texts ("0000FF"), read as
    // numbers; a text that is no hexadecimal number reads as 0.
    void load() override;
    // The four switches only: the raw-GPS switch and the colours are read
    // from the file and never written.
    void save() override;
    // The name and all eight values.
    virtual MapviewSection& assign(const MapviewSection& other);
    // The four switches only.
    virtual bool update(const MapviewSection& other);

    bool showToolbar = true; // "ShowToolbar"
    bool showCompassCard = true; // "ShowCompassCard": kept in the file only
    bool showStreetNames = true; // "ShowStreetNames"
    bool showPOIs = true; // "ShowPOIs"
    bool showRawGPS = false; // "ShowRawGPS"
    std::int32_t arrowNavigation = 0x0000FF; // "arrowNavigation"
    std::int32_t arrowMovingMap = 0x0000FF; // "arrowMovingMap"
    std::int32_t rawGPS = 0x00FF00; // "rawGPS": the colour of the raw position
};

class RouteInfoSection : public PrefsSection {
public:
    RouteInfoSection();
    RouteInfoSection(const RouteInfoSection&) = default;

    using PrefsSection::assign;
    // The six keys in member order.
    void load() override;
    void save() override;
    virtual RouteInfoSection& assign(const RouteInfoSection& other);
    virtual bool update(const RouteInfoSection& other);

    // The whole route.
    bool showCompDistance = false; // "showcompdistance"
    bool showCompDuration = false; // "showcompduration"
    bool showCompEta = true; // "showcompeta"
    // The next stage.
    bool showNextDistance = false; // "shownextdistance"
    bool showNextDuration = false; // "shownextduration"
    bool showNextEta = true; // "shownexteta"
};

class DriverLogSection : public PrefsSection {
public:
    DriverLogSection();
    DriverLogSection(const DriverLogSection&) = default;

    using PrefsSection::assign;
    void load() override;
    void save() override;
    virtual DriverLogSection& assign(const DriverLogSection& other);
    virtual bool update(const DriverLogSection& other);

    bool autostart = false; // "autostart": the document starts the trip log by itself
};
