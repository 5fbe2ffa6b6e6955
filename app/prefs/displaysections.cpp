/*
 * Holds the display preferences: backlight and skin, moving-map contents, route figures and the
 * trip log's start. In each section load reads the keys with a default for every one, save writes
 * them, assign copies the name and values in memory, and update compares key by key with an edited
 * copy. Not every field takes the whole path: some are read but never written, and others have no
 * key and travel through assign alone. A new field therefore needs a decision for each of the four
 * methods. The load defaults repeat the initial member values, so the two should be changed
 * together.
 */
#include "app/prefs/displaysections.h"

#include "platform/text/wtext.h"

namespace {

// Conversion stops at the first character that is no hexadecimal digit: "0000FF" gives 255, "12G"
// gives 18, and an empty text gives 0. Six digits reach at most 0xFFFFFF, which fits the signed
// result.
std::int32_t colourFrom(const std::u16string& text) { return wcstol(text.c_str(), nullptr, 16); }

} // namespace

// ---------------------------------------------------------------------------
// DisplaySection

DisplaySection::DisplaySection()
    : PrefsSection(u"Display")
    , lastSkin(u"Default")
{
}

// A section whose keys are missing ends up with the values it had when constructed. The brightness
// levels are taken as read, without a range check.
void DisplaySection::load()
{
    darken = getBool(u"darken", true);
    lastSkin = getString(u"lastskin", u"Default");
    brightnessDay = getInt(u"brightnessday", 8);
    brightnessNight = getInt(u"brightnessnight", 1);
}

void DisplaySection::save()
{
    setBool(u"darken", darken);
    setString(u"lastskin", lastSkin);
    setInt(u"brightnessday", brightnessDay);
    setInt(u"brightnessnight", brightnessNight);
}

// Copies the backlight fields with their readAtStart marks too, so a copy keeps the knowledge of
// which values the registry had.
DisplaySection& DisplaySection::assign(const DisplaySection& other)
{
    m_name = other.m_name;
    lastSkin = other.lastSkin;
    darken = other.darken;
    onOff = other.onOff;
    brightness = other.brightness;
    acBrightness = other.acBrightness;
    batteryTimeout = other.batteryTimeout;
    acTimeout = other.acTimeout;
    batteryTimeoutUnchecked = other.batteryTimeoutUnchecked;
    acTimeoutUnchecked = other.acTimeoutUnchecked;
    brightnessDay = other.brightnessDay;
    brightnessNight = other.brightnessNight;
    return *this;
}

// The backlight fields are left out: if only they differ, the result is false and this section
// keeps its own. Each call runs whatever the earlier ones returned, because |= does not stop at
// the first true.
bool DisplaySection::update(const DisplaySection& other)
{
    bool changed = false;
    changed |= updateBool(u"darken", darken, other.darken);
    changed |= updateString(u"lastskin", lastSkin, other.lastSkin);
    changed |= updateInt(u"brightnessday", brightnessDay, other.brightnessDay);
    changed |= updateInt(u"brightnessnight", brightnessNight, other.brightnessNight);
    return changed;
}

// ---------------------------------------------------------------------------
// MapviewSection

MapviewSection::MapviewSection()
    : PrefsSection(u"Mapview")
{
}

// The colours arrive as text and go through colourFrom. A missing key takes the default text and
// gives 255 for the two arrows, while a key with unusable text gives 0 instead of the default.
void MapviewSection::load()
{
    showCompassCard = getBool(u"ShowCompassCard", true);
    showStreetNames = getBool(u"ShowStreetNames", true);
    showPOIs = getBool(u"ShowPOIs", true);
    showToolbar = getBool(u"ShowToolbar", true);
    showRawGPS = getBool(u"ShowRawGPS", false);
    arrowMovingMap = colourFrom(getString(u"arrowMovingMap", u"0000FF"));
    arrowNavigation = colourFrom(getString(u"arrowNavigation", u"0000FF"));
    rawGPS = colourFrom(getString(u"rawGPS", u"00FF00"));
}

// Since showRawGPS and the colours are not written here, changing them in memory has no effect on
// the next load.
void MapviewSection::save()
{
    setBool(u"ShowCompassCard", showCompassCard);
    setBool(u"ShowStreetNames", showStreetNames);
    setBool(u"ShowPOIs", showPOIs);
    setBool(u"ShowToolbar", showToolbar);
}

// Takes the read-only values as well, which update does not, so a copy made this way matches in
// every field.
MapviewSection& MapviewSection::assign(const MapviewSection& other)
{
    m_name = other.m_name;
    showToolbar = other.showToolbar;
    showCompassCard = other.showCompassCard;
    showStreetNames = other.showStreetNames;
    showPOIs = other.showPOIs;
    showRawGPS = other.showRawGPS;
    arrowNavigation = other.arrowNavigation;
    arrowMovingMap = other.arrowMovingMap;
    rawGPS = other.rawGPS;
    return *this;
}

// A differing colour or raw-GPS switch is neither taken over nor reported. Those values reach
// another section through assign or its own load.
bool MapviewSection::update(const MapviewSection& other)
{
    bool changed = false;
    changed |= updateBool(u"ShowCompassCard", showCompassCard, other.showCompassCard);
    changed |= updateBool(u"ShowStreetNames", showStreetNames, other.showStreetNames);
    changed |= updateBool(u"ShowPOIs", showPOIs, other.showPOIs);
    changed |= updateBool(u"ShowToolbar", showToolbar, other.showToolbar);
    return changed;
}

// ---------------------------------------------------------------------------
// RouteInfoSection

RouteInfoSection::RouteInfoSection()
    : PrefsSection(u"RouteInfo")
{
}

// Without stored keys only the two arrival-time switches are on, one for the whole route and one
// for the next stage.
void RouteInfoSection::load()
{
    showCompDistance = getBool(u"showcompdistance", false);
    showCompDuration = getBool(u"showcompduration", false);
    showCompEta = getBool(u"showcompeta", true);
    showNextDistance = getBool(u"shownextdistance", false);
    showNextDuration = getBool(u"shownextduration", false);
    showNextEta = getBool(u"shownexteta", true);
}

void RouteInfoSection::save()
{
    setBool(u"showcompdistance", showCompDistance);
    setBool(u"showcompduration", showCompDuration);
    setBool(u"showcompeta", showCompEta);
    setBool(u"shownextdistance", showNextDistance);
    setBool(u"shownextduration", showNextDuration);
    setBool(u"shownexteta", showNextEta);
}

RouteInfoSection& RouteInfoSection::assign(const RouteInfoSection& other)
{
    m_name = other.m_name;
    showCompDistance = other.showCompDistance;
    showCompDuration = other.showCompDuration;
    showCompEta = other.showCompEta;
    showNextDistance = other.showNextDistance;
    showNextDuration = other.showNextDuration;
    showNextEta = other.showNextEta;
    return *this;
}

// The six switches are independent, so several may change in one call; the result tells only that
// at least one did.
bool RouteInfoSection::update(const RouteInfoSection& other)
{
    bool changed = false;
    changed |= updateBool(u"showcompdistance", showCompDistance, other.showCompDistance);
    changed |= updateBool(u"showcompduration", showCompDuration, other.showCompDuration);
    changed |= updateBool(u"showcompeta", showCompEta, other.showCompEta);
    changed |= updateBool(u"shownextdistance", showNextDistance, other.showNextDistance);
    changed |= updateBool(u"shownextduration", showNextDuration, other.showNextDuration);
    changed |= updateBool(u"shownexteta", showNextEta, other.showNextEta);
    return changed;
}

// ---------------------------------------------------------------------------
// DriverLogSection

DriverLogSection::DriverLogSection()
    : PrefsSection(u"driverlog")
{
}

void DriverLogSection::load() { autostart = getBool(u"autostart", false); }

void DriverLogSection::save() { setBool(u"autostart", autostart); }

DriverLogSection& DriverLogSection::assign(const DriverLogSection& other)
{
    m_name = other.m_name;
    autostart = other.autostart;
    return *this;
}

// With a single key, the helper's answer is the answer for the whole section.
bool DriverLogSection::update(const DriverLogSection& other)
{
    return updateBool(u"autostart", autostart, other.autostart);
}
