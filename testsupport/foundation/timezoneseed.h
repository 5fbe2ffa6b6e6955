// Seeding the time zones of the device registry: subkeys of
// HKEY_LOCAL_MACHINE "Time Zones" with their values "TZI", "Display" and "Dlt".
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// How a value is seeded: as the system writes it, left out, or with another
// type ("TZI" as a REG_DWORD, the texts as REG_MULTI_SZ).
enum class SeedForm { Normal, Missing, OtherType };

struct TimeZoneSeed {
    std::u16string key; // the subkey: the standard-time name
    std::u16string display; // "Display"
    std::u16string daylight; // "Dlt"
    LONG bias = 0;
    LONG standardBias = 0;
    LONG daylightBias = 0;
    SYSTEMTIME standardDate {};
    SYSTEMTIME daylightDate {};
    SeedForm tziForm = SeedForm::Normal;
    SeedForm displayForm = SeedForm::Normal;
    SeedForm daylightForm = SeedForm::Normal;
};

// The 44 bytes of the "TZI" value: three int32 biases, then the two dates
// (eight uint16 each), little-endian.
std::vector<std::uint8_t> timeZoneInfoBytes(const TimeZoneSeed& zone);

// Creates the subkey with its values; false when the registry refused one.
bool seedTimeZone(const TimeZoneSeed& zone);

} // namespace testsupport
