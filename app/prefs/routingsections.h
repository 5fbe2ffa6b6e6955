// Four small sections of "prefs.ini": the routing switch ("routing"), time
// and distance formats with the program's language number ("format"), the
// GPS receiver's port ("gps") and traffic-message reception ("tmc"). The
// document owns one of each; the TMC section is never attached, so it reads
// its defaults and drops its writes.
#pragma once

#include "app/prefs/prefssection.h"

#include <cstdint>
#include <string>

class RoutingSection : public PrefsSection {
public:
    RoutingSection();
    RoutingSection(const RoutingSection&) = default;

    using PrefsSection::assign;
    void load() override;
    void save() override;
    virtual RoutingSection& assign(const RoutingSection& other);
    virtual bool update(const RoutingSection& other);

    // "driveover": at an intermediate destination the map view goes on to the
    // next one without a tap.
    bool driveOver = true;
};

class FormatSection : public PrefsSection {
public:
    FormatSection();
    FormatSection(const FormatSection&) = default;

    using PrefsSection::assign;
    // Reads "24hours", then "meters".
    void load() override;
    // Writes "meters", then "24hours"; update the same.
    void save() override;
    // The name and the two switches; the language stays.
    virtual FormatSection& assign(const FormatSection& other);
    virtual bool update(const FormatSection& other);

    bool hours24 = true; // "24hours"
    bool meters = true; // "meters": false selects miles
    // The main program's language number, set by the document from
    // "NavLib.ini"; it has no key.
    std::int32_t language = 2;
};

class GpsSection : public PrefsSection {
public:
    GpsSection();
    GpsSection(const GpsSection&) = default;

    using PrefsSection::assign;
    // A stored receiver of 1 or 2 (2 is the load default) loads as 0.
    void load() override;
    // "comport", "baudrate", "receiver"; update the same.
    void save() override;
    virtual GpsSection& assign(const GpsSection& other);
    // Port, baud rate and receiver; the name is not compared.
    virtual bool operator==(const GpsSection& other) const;
    virtual bool update(const GpsSection& other);

    std::int32_t comPort = 1; // "comport"
    std::int32_t baudRate = 4800; // "baudrate"
    std::int32_t receiver = 0; // "receiver": the kind the GPS manager opens
};

class TmcSection : public PrefsSection {
public:
    TmcSection();
    TmcSection(const TmcSection&) = default;

    using PrefsSection::assign;
    // The three keys in member order.
    void load() override;
    void save() override;
    virtual TmcSection& assign(const TmcSection& other);
    virtual bool update(const TmcSection& other);

    bool tmcModeAuto = true; // "TMCModeAuto"
    bool freqSearchModeAuto = true; // "FreqSearchModeAuto"
    std::u16string keptStationName; // "KeptStationName"
};
