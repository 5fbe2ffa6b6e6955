/*
 * Turns a TimeZoneSeed into a subkey of the device registry, so that a test can present regular
 * and odd time zone entries. seedTimeZone makes the key first, then the binary value, then the two
 * texts, and stops at the first write that is refused; what was written before stays.
 */
#include "testsupport/foundation/timezoneseed.h"

#include "foundation/byteio.h"
#include "testsupport/platform/registryseed.h"

namespace testsupport {
namespace {

constexpr std::u16string_view kZones = u"Time Zones";

void writeDate(byteio::ByteWriter& writer, const SYSTEMTIME& t)
{
    // The order is that of the SYSTEMTIME members, day of week before day. Eight fields of two
    // bytes make 16 bytes, so three biases and two dates give 3 * 4 + 2 * 16 = 44.
    for (WORD field :
        { t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds })
        writer.u16(field);
}

bool seedText(const std::u16string& key, std::u16string_view name, const std::u16string& text, SeedForm form)
{
    switch (form) {
    case SeedForm::Normal:
        return seedRegistryString(HKEY_LOCAL_MACHINE, key, name, text);
    case SeedForm::OtherType:
        return seedRegistryMultiString(HKEY_LOCAL_MACHINE, key, name, { text });
    case SeedForm::Missing:
        break;
    }
    // A value left out on purpose counts as success, so the caller goes on to the next one.
    return true;
}

} // namespace

std::vector<std::uint8_t> timeZoneInfoBytes(const TimeZoneSeed& zone)
{
    std::vector<std::uint8_t> bytes;
    byteio::ByteWriter writer(bytes);
    writer.i32(zone.bias);
    writer.i32(zone.standardBias);
    writer.i32(zone.daylightBias);
    writeDate(writer, zone.standardDate);
    writeDate(writer, zone.daylightDate);
    return bytes;
}

bool seedTimeZone(const TimeZoneSeed& zone)
{
    const std::u16string key = std::u16string(kZones) + u"\\" + zone.key;
    if (!seedRegistryKey(HKEY_LOCAL_MACHINE, key))
        return false;
    bool ok = true;
    switch (zone.tziForm) {
    case SeedForm::Normal:
        ok = seedRegistryBinary(HKEY_LOCAL_MACHINE, key, u"TZI", timeZoneInfoBytes(zone));
        break;
    case SeedForm::OtherType:
        ok = seedRegistryDword(HKEY_LOCAL_MACHINE, key, u"TZI", static_cast<DWORD>(zone.bias));
        break;
    case SeedForm::Missing:
        break;
    }
    return ok && seedText(key, u"Display", zone.display, zone.displayForm)
        && seedText(key, u"Dlt", zone.daylight, zone.daylightForm);
}

} // namespace testsupport
