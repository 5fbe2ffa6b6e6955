/*
 * Moves the device-related preferences between typed fields and stored keys, one class per
 * section. load fills the fields from the store and falls back to a default, save writes them
 * back, assign copies the name and fields without writing a key, and update goes through another
 * section key by key and reports whether anything differed. The name stays as it was in update. A
 * key's text has to be the same in load, save and update, or a value would be written where it is
 * not read again. The time zone alone adds a lock, and takes another section's data as one
 * complete copy of its record.
 */
#include "app/prefs/devicesections.h"

#include "platform/device/sound.h"
#include "platform/text/wprintf.h"
#include "platform/text/wtext.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// VolumeSection

VolumeSection::VolumeSection()
    : PrefsSection(u"volume")
{
}

void VolumeSection::load()
{
    DWORD gains = 0;
    if (waveOutGetVolume(nullptr, &gains) == MMSYSERR_NOERROR) {
        // waveOutGetVolume packs two 16-bit channel levels into one DWORD, the left one in the low
        // word. Taking the larger keeps a one-sided balance from reading as quiet: 0x40008000
        // gives 0x8000, and 32768 * 100 / 65535 is 50 with the fraction dropped. The product is at
        // most 6553500, so it fits a DWORD.
        const DWORD louder = std::max(gains & 0xFFFFU, gains >> 16);
        savedSystemVolume = static_cast<std::int32_t>(louder * 100U / 0xFFFFU);
    }
    volume = getInt(u"volume", 50);
}

void VolumeSection::save() { setInt(u"volume", volume); }

VolumeSection& VolumeSection::assign(const VolumeSection& other)
{
    m_name = other.m_name;
    savedSystemVolume = other.savedSystemVolume;
    volume = other.volume;
    return *this;
}

// savedSystemVolume takes no part: a difference in it alone is neither taken over nor reported.
bool VolumeSection::update(const VolumeSection& other) { return updateInt(u"volume", volume, other.volume); }

// ---------------------------------------------------------------------------
// BirdviewSection

BirdviewSection::BirdviewSection()
    : PrefsSection(u"birdview")
{
}

void BirdviewSection::load()
{
    // The perspective takes a tilt strictly between 0 and 85 degrees and
    // stays flat for any other: such an angle reads as the default.
    angle = getInt(u"angle", 65);
    // Both bounds are inclusive: 1 and 84 are kept, while 0 and 85 become 65. The other three
    // values are used as read.
    if (angle < 1 || angle > 84)
        angle = 65;
    z = getInt(u"Z", 10);
    d = getInt(u"D", 70);
    res = getFloat(u"res", 0.65F);
}

void BirdviewSection::save()
{
    setInt(u"angle", angle);
    setFloat(u"res", res);
    setInt(u"Z", z);
    setInt(u"D", d);
}

BirdviewSection& BirdviewSection::assign(const BirdviewSection& other)
{
    m_name = other.m_name;
    z = other.z;
    d = other.d;
    res = other.res;
    angle = other.angle;
    return *this;
}

// The results are joined with |= because || would skip the remaining calls after the first
// difference and leave the later keys unhandled.
bool BirdviewSection::update(const BirdviewSection& other)
{
    bool changed = false;
    changed |= updateInt(u"angle", angle, other.angle);
    changed |= updateFloat(u"res", res, other.res);
    changed |= updateInt(u"Z", z, other.z);
    changed |= updateInt(u"D", d, other.d);
    return changed;
}

// ---------------------------------------------------------------------------
// RadioMuteSection

RadioMuteSection::RadioMuteSection()
    : PrefsSection(u"radiomute")
{
}

void RadioMuteSection::load() { radioMute = getBool(u"radiomute", false); }

void RadioMuteSection::save() { setBool(u"radiomute", radioMute); }

RadioMuteSection& RadioMuteSection::assign(const RadioMuteSection& other)
{
    m_name = other.m_name;
    radioMute = other.radioMute;
    return *this;
}

bool RadioMuteSection::update(const RadioMuteSection& other)
{
    return updateBool(u"radiomute", radioMute, other.radioMute);
}

// ---------------------------------------------------------------------------
// TimeZoneSection

namespace {

constexpr int kDateFields = 8;

// The order is that of the SYSTEMTIME members, with the day of the week before the day. dateFrom
// fills the structure by position and the stored text uses the same order, so the three must
// change together.
std::array<WORD, kDateFields> dateValues(const SYSTEMTIME& date)
{
    return { date.wYear, date.wMonth, date.wDayOfWeek, date.wDay, date.wHour, date.wMinute, date.wSecond,
        date.wMilliseconds };
}

SYSTEMTIME dateFrom(const std::array<WORD, kDateFields>& v)
{
    return { v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7] };
}

// SYSTEMTIME has no comparison of its own, so the arrays are compared, milliseconds included.
bool sameDate(const SYSTEMTIME& a, const SYSTEMTIME& b) { return dateValues(a) == dateValues(b); }

} // namespace

TimeZoneSection::TimeZoneSection()
    : PrefsSection(u"TimeZone")
{
}

TimeZoneSection::TimeZoneSection(const TimeZoneSection& other)
    : PrefsSection(other)
    , TimeZoneRecord(other.record())
{
}

// A date with month 3, day 5, hour 2 and zeros elsewhere becomes "0|3|0|5|2|0|0|0". When
// formatting fails the result is empty, which parseDate turns into a zero date.
std::u16string TimeZoneSection::formatDate(const SYSTEMTIME& date)
{
    const std::array<WORD, kDateFields> v = dateValues(date);
    // Eight values of up to five digits, seven bars and the terminator need 48 units; the 56 here
    // leave some room.
    WCHAR text[8 * 6 + 8];
    if (swprintf(text, std::size(text), u"%u|%u|%u|%u|%u|%u|%u|%u", unsigned(v[0]), unsigned(v[1]),
            unsigned(v[2]), unsigned(v[3]), unsigned(v[4]), unsigned(v[5]), unsigned(v[6]), unsigned(v[7]))
        < 0)
        return {};
    return text;
}

// Cuts the text at each "|" and collects the values in a separate array, so date never holds a
// half-read result. "1|2|3" fails at the third field, which has no bar after it. An empty field
// between two bars counts as 0, and anything after an eighth bar is ignored.
bool TimeZoneSection::parseDate(std::u16string_view text, SYSTEMTIME& date)
{
    std::array<WORD, kDateFields> field {};
    std::size_t pos = 0;
    for (int i = 0; i < kDateFields; ++i) {
        // Every field but the last needs its "|"; the last needs a character.
        if (pos >= text.size()) {
            date = {};
            return false;
        }
        const std::size_t bar = text.find(u'|', pos);
        if (bar == std::u16string_view::npos && i < kDateFields - 1) {
            date = {};
            return false;
        }
        // _wtol needs a terminated text, which a piece of a string_view is not, hence the copy.
        // Passing npos as the length takes the rest of the text.
        const std::u16string value(text.substr(pos, bar == std::u16string_view::npos ? bar : bar - pos));
        // Keeping the low 16 bits means 65537 reads as 1 and -1 as 65535.
        field[i] = static_cast<WORD>(static_cast<DWORD>(_wtol(value.c_str())) & 0xFFFFU);
        // Steps past the bar. For "1|2|3|4|5|6|7|" this leaves pos at the end of the text, so the
        // eighth field fails the size check above.
        pos = bar == std::u16string_view::npos ? text.size() : bar + 1;
    }
    date = dateFrom(field);
    return true;
}

// The lock is held across the whole read, so record() on another thread sees the old zone or the
// new one, never a mixture.
void TimeZoneSection::load()
{
    ScopedLockGuard guard(m_lock);
    Bias = getInt(u"bias", 0);
    DaylightBias = getInt(u"daylightbias", 0);
    StandardBias = getInt(u"standardbias", 0);
    DaylightName = getString(u"daylightname", u"");
    StandardName = getString(u"standardname", u"");
    DisplayName = getString(u"display", u"");
    // The result can be dropped because a missing or broken text already leaves the date zero.
    static_cast<void>(parseDate(getString(u"daylightdate", u""), DaylightDate));
    static_cast<void>(parseDate(getString(u"standarddate", u""), StandardDate));
    UseDaylight = getBool(u"usedaylight", false);
}

void TimeZoneSection::save()
{
    ScopedLockGuard guard(m_lock);
    setInt(u"bias", Bias);
    setInt(u"daylightbias", DaylightBias);
    setInt(u"standardbias", StandardBias);
    setString(u"daylightname", DaylightName);
    setString(u"standardname", StandardName);
    setString(u"display", DisplayName);
    setString(u"daylightdate", formatDate(DaylightDate));
    setString(u"standarddate", formatDate(StandardDate));
    setBool(u"usedaylight", UseDaylight);
}

// Copying first and locking afterwards means two sections assigned to each other on two threads
// cannot block one another. A section assigned to itself has nothing to copy and returns at once.
TimeZoneSection& TimeZoneSection::assign(const TimeZoneSection& other)
{
    if (&other == this)
        return *this;
    // The other's lock is taken alone, never inside this one.
    const TimeZoneRecord theirs = other.record();
    ScopedLockGuard guard(m_lock);
    m_name = other.m_name;
    static_cast<TimeZoneRecord&>(*this) = theirs;
    return *this;
}

// Works on a copy of the other's record, so its values belong together even if the other section
// changes meanwhile.
bool TimeZoneSection::update(const TimeZoneSection& other)
{
    if (&other == this)
        return false;
    const TimeZoneRecord theirs = other.record();
    ScopedLockGuard guard(m_lock);
    bool changed = false;
    changed |= updateInt(u"bias", Bias, theirs.Bias);
    changed |= updateInt(u"daylightbias", DaylightBias, theirs.DaylightBias);
    changed |= updateInt(u"standardbias", StandardBias, theirs.StandardBias);
    changed |= updateString(u"daylightname", DaylightName, theirs.DaylightName);
    changed |= updateString(u"standardname", StandardName, theirs.StandardName);
    changed |= updateString(u"display", DisplayName, theirs.DisplayName);
    // The dates are stored as text but held as structures, so comparing, taking over and writing
    // are spelled out here. The field is set before it is formatted, so the key receives the new
    // date.
    if (!sameDate(DaylightDate, theirs.DaylightDate)) {
        DaylightDate = theirs.DaylightDate;
        setString(u"daylightdate", formatDate(DaylightDate));
        changed = true;
    }
    if (!sameDate(StandardDate, theirs.StandardDate)) {
        StandardDate = theirs.StandardDate;
        setString(u"standarddate", formatDate(StandardDate));
        changed = true;
    }
    changed |= updateBool(u"usedaylight", UseDaylight, theirs.UseDaylight);
    return changed;
}

// Returns by value, so the caller goes on with the fields after the lock is released. The copy
// constructor, assign and update rely on this.
TimeZoneRecord TimeZoneSection::record() const
{
    ScopedLockGuard guard(m_lock);
    return static_cast<const TimeZoneRecord&>(*this);
}

void TimeZoneSection::setRecord(const TimeZoneRecord& record)
{
    ScopedLockGuard guard(m_lock);
    static_cast<TimeZoneRecord&>(*this) = record;
}

// A zone with bias 0 still counts as set through its names.
bool TimeZoneSection::isSet() const
{
    ScopedLockGuard guard(m_lock);
    return !DisplayName.empty() || !DaylightName.empty() || !StandardName.empty() || Bias != 0
        || StandardBias != 0 || DaylightBias != 0;
}

// With Bias -60, DaylightBias -60 and daylight time in use, the sum is -120 minutes and the result
// -7200 seconds. StandardBias is not added. The sum is unsigned because signed overflow would be
// undefined.
std::int32_t TimeZoneSection::getBiasSeconds(std::int32_t& out) const
{
    ScopedLockGuard guard(m_lock);
    // Biases come from the file; the sum wraps rather than overflows.
    std::uint32_t minutes = static_cast<std::uint32_t>(Bias);
    if (UseDaylight)
        minutes += static_cast<std::uint32_t>(DaylightBias);
    out = static_cast<std::int32_t>(minutes * 60U);
    return out;
}

// ---------------------------------------------------------------------------
// HardwareKeysSection

HardwareKeysSection::HardwareKeysSection()
    : PrefsSection(u"HardwareKeys")
    , keys {
        { u"Up", 38 },
        { u"Down", 40 },
        { u"Left", 37 },
        { u"Right", 39 },
        { u"Return", 13 },
        { u"Back", 195 },
        { u"ZoomIn", 193 },
        { u"ZoomOut", 194 },
        { u"Settings", 197 },
        { u"Destination", 196 },
        { u"Quieter", 118 },
        { u"Louder", 117 },
        { u"Info", 198 },
    }
{
}

// -1 serves as the mark for "nothing stored", so it cannot be used as a key code. On a repeated
// load, a missing key keeps the current code, not the constructor's.
void HardwareKeysSection::load()
{
    for (auto& [name, code] : keys) {
        const std::int32_t stored = getInt(name, -1);
        if (stored != -1)
            code = stored;
    }
}

void HardwareKeysSection::save()
{
    for (const auto& [name, code] : keys)
        setInt(name, code);
}

HardwareKeysSection& HardwareKeysSection::assign(const HardwareKeysSection& other)
{
    m_name = other.m_name;
    keys = other.keys;
    return *this;
}

// An entry found in only one map is passed over, so update neither adds nor removes operations.
// With "Back" and "Down" here and only "Down" there, "Back" is skipped and the two "Down" codes
// are compared. This depends on both maps sharing the same sort order.
bool HardwareKeysSection::update(const HardwareKeysSection& other)
{
    bool changed = false;
    auto mine = keys.begin();
    auto theirs = other.keys.begin();
    while (mine != keys.end() && theirs != other.keys.end()) {
        if (mine->first < theirs->first) {
            ++mine;
        } else if (theirs->first < mine->first) {
            ++theirs;
        } else {
            changed |= updateInt(mine->first, mine->second, theirs->second);
            ++mine;
            ++theirs;
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------
// T9ValuesSection

namespace {

// Separates the group a new section starts with from the one load uses for a missing key. They
// differ for "ONE" only: a single blank at first, a blank and "1" after load.
struct T9Key {
    std::u16string_view key;
    std::u16string_view constructed;
    std::u16string_view loadDefault;
};

// Row i belongs to groups[i], so the rows must stay in key order.
constexpr T9Key kT9Keys[T9ValuesSection::kKeys] = {
    { u"ONE", u" ", u" 1" },
    { u"TWO", u"ABC2", u"ABC2" },
    { u"THREE", u"DEF3", u"DEF3" },
    { u"FOUR", u"GHI4", u"GHI4" },
    { u"FIVE", u"JKL5", u"JKL5" },
    { u"SIX", u"MNO6", u"MNO6" },
    { u"SEVEN", u"PQRS7", u"PQRS7" },
    { u"EIGHT", u"TUV8", u"TUV8" },
    { u"NINE", u"WXYZ9", u"WXYZ9" },
};

} // namespace

T9ValuesSection::T9ValuesSection()
    : T9ValuesSection(u"StandardT9Values")
{
}

T9ValuesSection::T9ValuesSection(std::u16string_view name)
    : PrefsSection(name)
{
    for (int i = 0; i < kKeys; ++i)
        groups[i] = kT9Keys[i].constructed;
}

// Replaces one character by one, so the length stays the same. A group that has been loaded can
// therefore not contain a "*".
std::u16string T9ValuesSection::unescapeBlanks(std::u16string_view text)
{
    std::u16string result(text);
    std::replace(result.begin(), result.end(), u'*', u' ');
    return result;
}

// The cut comes before the blanks are restored, which gives the same result in either order.
// substr leaves shorter texts whole, empty ones included.
void T9ValuesSection::load()
{
    for (int i = 0; i < kKeys; ++i)
        groups[i]
            = unescapeBlanks(getString(kT9Keys[i].key, kT9Keys[i].loadDefault).substr(0, kMaxGroupChars));
}

void T9ValuesSection::save()
{
    for (int i = 0; i < kKeys; ++i)
        setString(kT9Keys[i].key, groups[i]);
}

T9ValuesSection& T9ValuesSection::assign(const T9ValuesSection& other)
{
    m_name = other.m_name;
    groups = other.groups;
    return *this;
}

// Groups are matched by position, even between sections of different languages.
bool T9ValuesSection::update(const T9ValuesSection& other)
{
    bool changed = false;
    for (int i = 0; i < kKeys; ++i)
        changed |= updateString(kT9Keys[i].key, groups[i], other.groups[i]);
    return changed;
}
