// Preference files: the input is "prefs.ini" (and, for the keypad section,
// "T9Values.ini"). Every section loads from it, saves, and is updated from an
// edited copy; a copy loaded again must see what was written. Before the
// flush another program rewrites the file, and the flush merges onto that.
// Each line is also read as a time-zone date.
#include "fuzz/fuzzroot.h"

#include "app/prefs/devicesections.h"
#include "app/prefs/displaysections.h"
#include "app/prefs/generalsection.h"
#include "app/prefs/profilesections.h"
#include "app/prefs/routingsections.h"
#include "foundation/prefstore.h"
#include "platform/text/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr const char16_t* kFile = u"\\fuzzprefs\\prefs.ini";

// True when the edit changed a value.
template <class S, class Edit> bool exercise(S section, Edit edit)
{
    section.attach(kFile);
    section.load();
    S edited(section);
    edit(edited);
    const bool changed = section.update(edited);
    section.save();
    S reread(section);
    reread.load();
    if (reread.update(section))
        std::abort(); // a value that did not survive its own write
    return changed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        SYSTEMTIME date;
        if (TimeZoneSection::parseDate(platform::toWide(rest.substr(0, eol)), date)) {
            SYSTEMTIME again;
            if (!TimeZoneSection::parseDate(TimeZoneSection::formatDate(date), again)
                || TimeZoneSection::formatDate(again) != TimeZoneSection::formatDate(date))
                std::abort();
        }
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    }

    if (!fuzz::writeDeviceFile(kFile, data, size))
        return 0;
    const bool targetChanged
        = exercise(GeneralSection(), [](GeneralSection& s) { s.lastTarget = u"fuzz|target"; });
    exercise(DisplaySection(), [](DisplaySection& s) { s.brightnessDay += 1; });
    exercise(MapviewSection(), [](MapviewSection& s) { s.showPOIs = !s.showPOIs; });
    exercise(RouteInfoSection(), [](RouteInfoSection& s) { s.showNextEta = !s.showNextEta; });
    exercise(DriverLogSection(), [](DriverLogSection& s) { s.autostart = !s.autostart; });
    exercise(RoutingSection(), [](RoutingSection& s) { s.driveOver = !s.driveOver; });
    exercise(FormatSection(), [](FormatSection& s) { s.meters = !s.meters; });
    exercise(GpsSection(), [](GpsSection& s) { s.comPort = 7; });
    exercise(TmcSection(), [](TmcSection& s) { s.keptStationName = u"fuzz"; });
    exercise(AutoModeSection(), [](AutoModeSection& s) { s.lowZoom = u"0-1"; });
    exercise(SpeedProfileSection(), [](SpeedProfileSection& s) { s.activeProfile = 40; });
    exercise(PreferenceSection(), [](PreferenceSection& s) { s.activePreference = -1; });
    exercise(VolumeSection(), [](VolumeSection& s) { s.volume = 0; });
    exercise(BirdviewSection(), [](BirdviewSection& s) { s.res = 0.5F; });
    exercise(RadioMuteSection(), [](RadioMuteSection& s) { s.radioMute = !s.radioMute; });
    exercise(TimeZoneSection(), [](TimeZoneSection& s) {
        TimeZoneRecord r = s.record();
        r.UseDaylight = !r.UseDaylight;
        s.setRecord(r);
        std::int32_t seconds = 0;
        static_cast<void>(s.isSet());
        static_cast<void>(s.getBiasSeconds(seconds));
    });
    exercise(HardwareKeysSection(), [](HardwareKeysSection& s) { s.keys[u"Up"] = 1; });
    exercise(T9ValuesSection(u"GermanT9Values"), [](T9ValuesSection& s) { s.groups[0] = u"x"; });

    SpeedProfileSection profiles;
    profiles.attach(kFile);
    profiles.usFlag = true;
    profiles.load();
    SpeedProfileRecord profile;
    profiles.getActiveProfile(profile);
    PreferenceSection preferences;
    preferences.attach(kFile);
    preferences.load();
    RouteFactorRecord factors;
    preferences.getActivePreference(factors);

    // Another program rewrites the file before the flush (here: the input's
    // halves swapped). The flush merges the changes onto that file, and the
    // one change whose key is known reads back from it.
    const std::size_t half = size / 2;
    std::string other(reinterpret_cast<const char*>(data) + half, size - half);
    other.append(reinterpret_cast<const char*>(data), half);
    if (!fuzz::writeDeviceFile(kFile, reinterpret_cast<const std::uint8_t*>(other.data()), other.size()))
        std::abort();
    const bool flushed = PrefStore::instance().flushAll();
    PrefStore::resetForTests();
    if (flushed && targetChanged) {
        PrefStore& store = PrefStore::instance();
        if (store.open(kFile) && store.readString(kFile, u"Trekko", u"lasttarget", u"") != u"fuzz|target")
            std::abort(); // the program's change was lost in the merge
        PrefStore::resetForTests();
    }
    return 0;
}
