/*
 * Reads time zones from the registry, orders and compares them, converts them to and from
 * preference records, and tells the local time in seconds. readFromRegistry fills an entry by
 * index and returns 2 past the last subkey; the comparisons work on the names and the binary
 * record it fills. operator< picks its key by a sort mode that all entries share, so a list sorted
 * under one mode is not ordered for another. The default order takes the offset from the display
 * text and not from Bias.
 */
#include "foundation/timezone.h"

#include "foundation/byteio.h"
#include "foundation/regkeyholder.h"
#include "platform/kernel/clock.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

#include <atomic>
#include <cstring>

namespace {

constinit std::atomic<std::int32_t> g_sortMode { 0 };

constexpr DWORD kNameChars = 512;

SYSTEMTIME readDate(byteio::ByteReader& reader)
{
    SYSTEMTIME t;
    t.wYear = reader.u16();
    t.wMonth = reader.u16();
    t.wDayOfWeek = reader.u16();
    t.wDay = reader.u16();
    t.wHour = reader.u16();
    t.wMinute = reader.u16();
    t.wSecond = reader.u16();
    t.wMilliseconds = reader.u16();
    return t;
}

// A REG_SZ value that is present and not empty.
bool readText(HKEY key, const WCHAR* name, std::u16string& text)
{
    WCHAR buffer[kNameChars];
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS
        || type != REG_SZ)
        return false;
    // size counts bytes and the stored string need not end in a null, so the search for its end is
    // bounded by the characters read.
    std::size_t length = wcsnlen(buffer, size / sizeof(WCHAR));
    if (length == 0)
        return false;
    text.assign(buffer, length);
    return true;
}

// The 16 bytes of a date as the registry stores them.
void dateBytes(const SYSTEMTIME& t, std::uint8_t (&bytes)[16])
{
    const WORD fields[8]
        = { t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds };
    for (int i = 0; i < 8; ++i)
        byteio::storeU16(bytes + 2 * i, fields[i]);
}

int compareDates(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    // The bytes compare in field order, and wDayOfWeek stands before wDay: in the same year and
    // month, day of week 0 with day 5 sorts before day of week 1 with day 1.
    std::uint8_t x[16];
    std::uint8_t y[16];
    dateBytes(a, x);
    dateBytes(b, y);
    return std::memcmp(x, y, sizeof x);
}

bool sameDate(const SYSTEMTIME& a, const SYSTEMTIME& b) { return compareDates(a, b) == 0; }

// The display text from its first ")" on; empty without one.
std::u16string_view tailOf(const std::u16string& text)
{
    // The view includes the bracket, "(GMT+01:00) Berlin" giving ") Berlin", so an empty result
    // can only mean that there is none. It points into text, which must outlive it.
    std::size_t close = text.find(u')');
    return close == std::u16string::npos ? std::u16string_view() : std::u16string_view(text).substr(close);
}

// Order of modes 1 to 3: entries that have the text compare by it, those
// without by Bias, and those without come first. This keeps the order strict
// and weak when only some entries have the text.
bool lessWithText(bool aHas, bool bHas, std::u16string_view a, std::u16string_view b, LONG aBias, LONG bBias)
{
    if (aHas && bHas)
        return a < b;
    if (!aHas && !bHas)
        return aBias < bBias;
    return !aHas;
}

} // namespace

int TimeZoneEntry::readFromRegistry(DWORD index)
{
    RegKeyHolder zones;
    if (RegOpenKeyExW(
            HKEY_LOCAL_MACHINE, u"Time Zones", 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, zones.out())
        != ERROR_SUCCESS)
        return 1;

    WCHAR name[kNameChars];
    DWORD nameLength = kNameChars;
    LONG rc = RegEnumKeyExW(zones.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS)
        return 2;
    if (rc != ERROR_SUCCESS || nameLength == 0 || nameLength >= kNameChars)
        return 3;
    name[nameLength] = 0;

    RegKeyHolder zone;
    if (RegOpenKeyExW(zones.get(), name, 0, KEY_QUERY_VALUE, zone.out()) != ERROR_SUCCESS)
        return 1;
    keyName.assign(name, nameLength);

    std::uint8_t bytes[kTziSize];
    DWORD type = 0;
    DWORD size = sizeof bytes;
    // The 44 bytes are three 4-byte biases and two 16-byte dates, which the reads below take in
    // stored order; the size check keeps them within the data.
    if (RegQueryValueExW(zone.get(), u"TZI", nullptr, &type, bytes, &size) != ERROR_SUCCESS
        || type != REG_BINARY || size != kTziSize)
        return 1;
    byteio::ByteReader reader(bytes, size);
    tzi.Bias = reader.i32();
    tzi.StandardBias = reader.i32();
    tzi.DaylightBias = reader.i32();
    tzi.StandardDate = readDate(reader);
    tzi.DaylightDate = readDate(reader);

    displayName.clear();
    // Both values are read before the results are combined, so a missing "Display" does not keep
    // "Dlt" from being read. When "Dlt" is missing, daylightName keeps its earlier text.
    const bool haveDisplay = readText(zone.get(), u"Display", displayName);
    const bool haveDaylight = readText(zone.get(), u"Dlt", daylightName);
    return haveDisplay && haveDaylight ? 0 : 1;
}

bool TimeZoneEntry::operator==(const TimeZoneEntry& other) const
{
    // An empty name matches any other, so equality is not transitive: an entry without names can
    // equal two entries whose names differ.
    auto sameName
        = [](const std::u16string& a, const std::u16string& b) { return a.empty() || b.empty() || a == b; };
    return sameName(daylightName, other.daylightName) && sameName(keyName, other.keyName)
        && sameName(displayName, other.displayName) && tzi.Bias == other.tzi.Bias
        && tzi.StandardBias == other.tzi.StandardBias && tzi.DaylightBias == other.tzi.DaylightBias
        && sameDate(tzi.StandardDate, other.tzi.StandardDate)
        && sameDate(tzi.DaylightDate, other.tzi.DaylightDate);
}

bool TimeZoneEntry::operator<(const TimeZoneEntry& other) const
{
    // The mode is loaded anew for each comparison; if it changes while a sort runs, the sort sees
    // two orders at once.
    switch (getSortMode()) {
    case 1:
        return lessWithText(
            !keyName.empty(), !other.keyName.empty(), keyName, other.keyName, tzi.Bias, other.tzi.Bias);
    case 2:
        // Presence is judged by keyName, though daylightName is compared: an entry with a keyName
        // but no daylightName compares as an empty text and comes first among those with a
        // keyName.
        return lessWithText(!keyName.empty(), !other.keyName.empty(), daylightName, other.daylightName,
            tzi.Bias, other.tzi.Bias);
    case 3: {
        std::u16string_view a = tailOf(displayName);
        std::u16string_view b = tailOf(other.displayName);
        return lessWithText(!a.empty(), !b.empty(), a, b, tzi.Bias, other.tzi.Bias);
    }
    case 4:
        return compareDates(tzi.StandardDate, other.tzi.StandardDate) < 0;
    case 5:
        return compareDates(tzi.DaylightDate, other.tzi.DaylightDate) < 0;
    default:
        return utcOffsetHours(displayName) < utcOffsetHours(other.displayName);
    }
}

void TimeZoneEntry::setSortMode(std::int32_t mode) { g_sortMode.store(mode, std::memory_order_relaxed); }

std::int32_t TimeZoneEntry::getSortMode() { return g_sortMode.load(std::memory_order_relaxed); }

void TimeZoneEntry::resetSortModeForTests() { setSortMode(0); }

void TimeZoneEntry::assignFromPrefs(const TimeZoneRecord& record)
{
    daylightName = record.DaylightName;
    // The record's StandardName is the subkey name here. UseDaylight has no field in the entry, so
    // a trip through assignFromPrefs and toPrefs clears it.
    keyName = record.StandardName;
    displayName = record.DisplayName;
    tzi.Bias = record.Bias;
    tzi.StandardBias = record.StandardBias;
    tzi.DaylightBias = record.DaylightBias;
    tzi.StandardDate = record.StandardDate;
    tzi.DaylightDate = record.DaylightDate;
}

TimeZoneRecord TimeZoneEntry::toPrefs() const
{
    TimeZoneRecord record;
    record.DaylightName = daylightName;
    record.StandardName = keyName;
    record.DisplayName = displayName;
    record.Bias = tzi.Bias;
    record.StandardBias = tzi.StandardBias;
    record.DaylightBias = tzi.DaylightBias;
    record.StandardDate = tzi.StandardDate;
    record.DaylightDate = tzi.DaylightDate;
    return record;
}

float TimeZoneEntry::utcOffsetHours(const std::u16string& displayText)
{
    std::size_t start = displayText.find(u"(GMT");
    if (start == std::u16string::npos)
        return 0.0f;
    start += 4;
    std::size_t end = displayText.find(u')', start);
    if (end == std::u16string::npos)
        end = displayText.size();
    std::u16string offset = displayText.substr(start, end - start);
    std::size_t colon = offset.find(u':');
    // For "(GMT-03:30)" offset is "-03:30": the minutes become "30" and offset shrinks to "-03",
    // giving 3 + 30 / 60 = 3.5 and then -3.5. Without a colon the minutes text is empty and counts
    // as 0.
    std::u16string minutesText = colon == std::u16string::npos ? std::u16string() : offset.substr(colon + 1);
    if (colon != std::u16string::npos)
        offset.resize(colon);

    // The sign stands before the hours and holds for the minutes too, also
    // when the hours are 0 ("-00:30").
    std::size_t first = 0;
    while (first < offset.size() && iswspace(offset[first]))
        ++first;
    const bool negative = first < offset.size() && offset[first] == u'-';
    const LONG hours = _wtol(offset.c_str());
    const LONG minutes = _wtol(minutesText.c_str());
    // Widened to 64 bits before negation, as the lowest LONG has no positive counterpart in 32
    // bits.
    const float magnitude = static_cast<float>(hours < 0 ? -static_cast<std::int64_t>(hours) : hours)
        + static_cast<float>(minutes < 0 ? -static_cast<std::int64_t>(minutes) : minutes) / 60.0f;
    return negative ? -magnitude : magnitude;
}

std::int64_t localTimeSeconds(DWORD* low32)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME epoch {};
    epoch.wYear = 1970;
    epoch.wMonth = 1;
    epoch.wDay = 1;
    FILETIME nowFile {};
    FILETIME epochFile {};
    SystemTimeToFileTime(&now, &nowFile);
    SystemTimeToFileTime(&epoch, &epochFile);
    auto value = [](const FILETIME& f) {
        return static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    // File times count 100 ns units, 10,000,000 to a second, and the subtraction removes their
    // 1601 origin: a local clock at midnight of 2 January 1970 gives 86400. Because the clock is
    // local, the result shifts with the zone and daylight setting.
    const std::int64_t seconds = (value(nowFile) - value(epochFile)) / 10000000;
    if (low32)
        *low32 = static_cast<DWORD>(static_cast<std::uint64_t>(seconds));
    return seconds;
}
