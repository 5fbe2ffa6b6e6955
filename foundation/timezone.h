// Time zones of the device registry (HKEY_LOCAL_MACHINE "Time Zones", read
// only) as entries of the time-zone list, and the local time as seconds
// since 1970.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <string>

// The fields of the "TimeZone" preference section. The shell's section
// object derives from it.
struct TimeZoneRecord {
    LONG Bias = 0; // minutes: UTC = local time + Bias
    LONG StandardBias = 0;
    LONG DaylightBias = 0;
    SYSTEMTIME StandardDate {};
    SYSTEMTIME DaylightDate {};
    std::u16string StandardName;
    std::u16string DaylightName;
    std::u16string DisplayName;
    bool UseDaylight = false;
};

// The registry's 44-byte "TZI" value, decoded.
struct TimeZoneInfo {
    LONG Bias = 0;
    LONG StandardBias = 0;
    LONG DaylightBias = 0;
    SYSTEMTIME StandardDate {};
    SYSTEMTIME DaylightDate {};
};

class TimeZoneEntry {
public:
    // Size of the registry value "TZI".
    static constexpr DWORD kTziSize = 44;

    TimeZoneEntry() = default;
    TimeZoneEntry(const TimeZoneEntry&) = default;
    TimeZoneEntry& operator=(const TimeZoneEntry&) = default;
    virtual ~TimeZoneEntry() = default;

    // Reads the subkey of that index of "Time Zones": 0 on success; 1 when a
    // key cannot be opened or a value is missing, of another type or size, or
    // empty; 2 when there is no subkey of that index; 3 when the enumeration
    // fails otherwise or gives an empty name. A failure may leave the entry
    // partly filled; a missing "Display" leaves displayName empty.
    [[nodiscard]] int readFromRegistry(DWORD index);

    // The names are compared only where both entries have them; the "TZI"
    // records must be equal.
    bool operator==(const TimeZoneEntry& other) const;
    // The order of the program-wide sort mode:
    //   1  keyName (ordinal);
    //   2  daylightName (ordinal), for entries that have a keyName;
    //   3  displayName from its first ")" on (ordinal);
    //   4  StandardDate, as bytes;  5  DaylightDate, as bytes;
    //   any other mode: the UTC offset of the display text ("(GMT-03:30)").
    // In modes 1 to 3 entries without the compared text come first, ordered
    // by Bias among themselves.
    bool operator<(const TimeZoneEntry& other) const;

    static void setSortMode(std::int32_t mode);
    static std::int32_t getSortMode();
    // Back to mode 0.
    static void resetSortModeForTests();

    // Takes the names, biases and dates of the record.
    void assignFromPrefs(const TimeZoneRecord& record);
    // A fresh record with the names, biases and dates; UseDaylight stays clear.
    TimeZoneRecord toPrefs() const;

    LONG getBias() const { return tzi.Bias; }
    std::u16string getDisplayName() const { return displayName; }

    // The offset from UTC in hours of a display text "(GMT+hh:mm) ...":
    // -3.5 for "(GMT-03:30)", 0 for "(GMT)" and for a text without "(GMT".
    static float utcOffsetHours(const std::u16string& displayText);

    std::u16string daylightName; // value "Dlt"
    std::u16string keyName; // the subkey's name: the standard-time name
    std::u16string displayName; // value "Display"
    TimeZoneInfo tzi; // value "TZI"
};

// Seconds from 1970-01-01 00:00:00 to the current local time; the low 32 bits
// also go to *low32 when it is given.
std::int64_t localTimeSeconds(DWORD* low32 = nullptr);
