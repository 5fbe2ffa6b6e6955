// The last sections: the speech volume ("volume"), the perspective view
// ("birdview"), the radio mute ("radiomute"), the stored time zone
// ("TimeZone"), the hardware keys ("HardwareKeys", owned by the main frame)
// and the keypad's letter groups (a section of "T9Values.ini" in the program
// folder, named after the language). The others live in "prefs.ini".
#pragma once

#include "app/prefs/prefssection.h"
#include "foundation/critsec.h"
#include "foundation/timezone.h"
#include "platform/wintypes.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

class VolumeSection : public PrefsSection {
public:
    VolumeSection();
    VolumeSection(const VolumeSection&) = default;

    using PrefsSection::assign;
    // Takes the wave-out volume of the device as the saved system volume
    // (the louder channel, in whole percent; unchanged when the device gives
    // none) and reads "volume".
    void load() override;
    // "volume" only; update the same.
    void save() override;
    // The name and both values.
    virtual VolumeSection& assign(const VolumeSection& other);
    virtual bool update(const VolumeSection& other);

    // The device's volume found at load, in percent, restored at close; never
    // stored.
    std::int32_t savedSystemVolume = 100;
    std::int32_t volume = 50; // "volume": the program's own, in percent
};

class BirdviewSection : public PrefsSection {
public:
    BirdviewSection();
    BirdviewSection(const BirdviewSection&) = default;

    using PrefsSection::assign;
    // Reads "angle", "Z", "D", "res"; an angle outside 1 to 84, which the
    // perspective refuses, reads as 65.
    void load() override;
    // Writes "angle", "res", "Z", "D"; update the same.
    void save() override;
    virtual BirdviewSection& assign(const BirdviewSection& other);
    virtual bool update(const BirdviewSection& other);

    std::int32_t z = 10; // "Z"
    std::int32_t d = 70; // "D"
    float res = 0.65F; // "res"
    std::int32_t angle = 65; // "angle"
};

class RadioMuteSection : public PrefsSection {
public:
    RadioMuteSection();
    RadioMuteSection(const RadioMuteSection&) = default;

    using PrefsSection::assign;
    void load() override;
    void save() override;
    virtual RadioMuteSection& assign(const RadioMuteSection& other);
    virtual bool update(const RadioMuteSection& other);

    bool radioMute = false; // "radiomute"
};

// The time zone the driver chose, as the fields of a registry time zone.
// Unlike the other sections it is read off the user-interface thread: the
// GPS indicator sets the device clock with the stored bias on the position
// thread while the time-zone page may be writing the section. So the record
// is private and every access, load, save, assign and update included, takes
// the section's own lock. Nothing else is called under it but the store,
// whose lock is innermost.
//
// Dates are written as their eight 16-bit fields (year, month, day of week,
// day, hour, minute, second, milliseconds) in decimal, joined by "|".
class TimeZoneSection : public PrefsSection, private TimeZoneRecord {
public:
    TimeZoneSection();
    // The fields are copied under the other's lock; the copy has a lock of
    // its own.
    TimeZoneSection(const TimeZoneSection& other);

    using PrefsSection::assign;
    // "bias", "daylightbias", "standardbias", "daylightname",
    // "standardname", "display", "daylightdate", "standarddate",
    // "usedaylight": the same order for load, save and update.
    void load() override;
    void save() override;
    virtual TimeZoneSection& assign(const TimeZoneSection& other);
    virtual bool update(const TimeZoneSection& other);

    // A copy of the fields, and their replacement (no key is written).
    TimeZoneRecord record() const;
    void setRecord(const TimeZoneRecord& record);

    // True when a name is set or a bias is not 0; the dates and the daylight
    // switch do not count.
    bool isSet() const;
    // (bias, plus the daylight bias when daylight time is used) × 60, also
    // stored into out.
    std::int32_t getBiasSeconds(std::int32_t& out) const;

    static std::u16string formatDate(const SYSTEMTIME& date);
    // False, with the whole date zero, when the text holds fewer than eight
    // fields. Each field converts as _wtol does and keeps its low 16 bits.
    static bool parseDate(std::u16string_view text, SYSTEMTIME& date);

private:
    mutable CritSec m_lock;
};

// Virtual-key codes of the thirteen key operations, by operation name.
class HardwareKeysSection : public PrefsSection {
public:
    // Ordered as plain UTF-16 texts: "Back" comes first, "ZoomOut" last.
    using KeyMap = std::map<std::u16string, std::int32_t>;

    HardwareKeysSection();
    HardwareKeysSection(const HardwareKeysSection&) = default;

    using PrefsSection::assign;
    // Each entry in map order; a missing key or -1 keeps the code.
    void load() override;
    // Every entry in map order.
    void save() override;
    virtual HardwareKeysSection& assign(const HardwareKeysSection& other);
    // Walks both maps together in map order and takes every code that differs.
    virtual bool update(const HardwareKeysSection& other);

    KeyMap keys;
};

// The letter groups of keys 1 to 9 ("ONE" … "NINE"): the characters that
// repeated presses of a key step through. The file writes a blank as "*",
// which load turns back into a blank; save writes blanks as they are.
class T9ValuesSection : public PrefsSection {
public:
    static constexpr int kKeys = 9;
    // A group is shown as its key's caption; load cuts longer ones to this.
    static constexpr std::size_t kMaxGroupChars = 255;

    // Named "StandardT9Values".
    T9ValuesSection();
    // Named after a language: "GermanT9Values", ….
    explicit T9ValuesSection(std::u16string_view name);
    T9ValuesSection(const T9ValuesSection&) = default;

    using PrefsSection::assign;
    void load() override;
    void save() override;
    virtual T9ValuesSection& assign(const T9ValuesSection& other);
    virtual bool update(const T9ValuesSection& other);

    // The value with every "*" replaced by a blank.
    static std::u16string unescapeBlanks(std::u16string_view text);

    // groups[0] is key 1. A key present with an empty value gives an empty group.
    std::array<std::u16string, kKeys> groups;
};
