/*
 * Keeps four independent groups of settings, each of which follows the same cycle: load reads the
 * keys with their defaults, save writes them, and update takes over and writes what differs in
 * another object. assign copies the name and the stored values but not the file path, so each
 * object keeps writing to its own file. The GPS section is the one that alters a value on loading.
 */
#include "app/prefs/routingsections.h"

// ---------------------------------------------------------------------------
// RoutingSection

RoutingSection::RoutingSection()
    : PrefsSection(u"routing")
{
}

void RoutingSection::load() { driveOver = getBool(u"driveover", true); }

void RoutingSection::save() { setBool(u"driveover", driveOver); }

RoutingSection& RoutingSection::assign(const RoutingSection& other)
{
    m_name = other.m_name;
    driveOver = other.driveOver;
    return *this;
}

bool RoutingSection::update(const RoutingSection& other)
{
    return updateBool(u"driveover", driveOver, other.driveOver);
}

// ---------------------------------------------------------------------------
// FormatSection

FormatSection::FormatSection()
    : PrefsSection(u"format")
{
}

void FormatSection::load()
{
    hours24 = getBool(u"24hours", true);
    meters = getBool(u"meters", true);
}

void FormatSection::save()
{
    setBool(u"meters", meters);
    setBool(u"24hours", hours24);
}

// A copy made with the copy constructor does carry the language along, unlike one filled through
// assign.
FormatSection& FormatSection::assign(const FormatSection& other)
{
    m_name = other.m_name;
    hours24 = other.hours24;
    meters = other.meters;
    return *this;
}

bool FormatSection::update(const FormatSection& other)
{
    // Both helpers have to run whatever the first returns, since each also writes its own key;
    // hence |= and not ||.
    bool changed = false;
    changed |= updateBool(u"meters", meters, other.meters);
    changed |= updateBool(u"24hours", hours24, other.hours24);
    return changed;
}

// ---------------------------------------------------------------------------
// GpsSection

GpsSection::GpsSection()
    : PrefsSection(u"gps")
{
}

void GpsSection::load()
{
    comPort = getInt(u"comport", 1);
    baudRate = getInt(u"baudrate", 4800);
    receiver = getInt(u"receiver", 2);
    // Folds two receiver numbers into 0 in memory only. With no stored key the default 2 becomes
    // 0, while a stored 3 stays 3. The file keeps its old number until save runs or update brings
    // a different receiver; comparing 0 with 0 in update writes nothing.
    if (receiver == 1 || receiver == 2)
        receiver = 0;
}

void GpsSection::save()
{
    setInt(u"comport", comPort);
    setInt(u"baudrate", baudRate);
    setInt(u"receiver", receiver);
}

GpsSection& GpsSection::assign(const GpsSection& other)
{
    m_name = other.m_name;
    comPort = other.comPort;
    baudRate = other.baudRate;
    receiver = other.receiver;
    return *this;
}

// Looks at the same three values as update, so update returns true exactly when this comparison
// was false beforehand. The file path plays no part either.
bool GpsSection::operator==(const GpsSection& other) const
{
    return comPort == other.comPort && baudRate == other.baudRate && receiver == other.receiver;
}

bool GpsSection::update(const GpsSection& other)
{
    bool changed = false;
    changed |= updateInt(u"comport", comPort, other.comPort);
    changed |= updateInt(u"baudrate", baudRate, other.baudRate);
    changed |= updateInt(u"receiver", receiver, other.receiver);
    return changed;
}

// ---------------------------------------------------------------------------
// TmcSection

TmcSection::TmcSection()
    : PrefsSection(u"tmc")
{
}

void TmcSection::load()
{
    tmcModeAuto = getBool(u"TMCModeAuto", true);
    freqSearchModeAuto = getBool(u"FreqSearchModeAuto", true);
    keptStationName = getString(u"KeptStationName", u"");
}

void TmcSection::save()
{
    setBool(u"TMCModeAuto", tmcModeAuto);
    setBool(u"FreqSearchModeAuto", freqSearchModeAuto);
    setString(u"KeptStationName", keptStationName);
}

TmcSection& TmcSection::assign(const TmcSection& other)
{
    m_name = other.m_name;
    tmcModeAuto = other.tmcModeAuto;
    freqSearchModeAuto = other.freqSearchModeAuto;
    keptStationName = other.keptStationName;
    return *this;
}

// The result tells that a value in memory changed, not that it reached a file: on a section
// without a file the members still take the new values and true is returned.
bool TmcSection::update(const TmcSection& other)
{
    bool changed = false;
    changed |= updateBool(u"TMCModeAuto", tmcModeAuto, other.tmcModeAuto);
    changed |= updateBool(u"FreqSearchModeAuto", freqSearchModeAuto, other.freqSearchModeAuto);
    changed |= updateString(u"KeptStationName", keptStationName, other.keptStationName);
    return changed;
}
