// Preference files: the input is "prefs.ini" (and, for the keypad section,
// "T9Values.ini"). Every section loads from it, saves, and is updated from an
// edited copy; a copy loaded again must see what was written. Before the
// flush another program rewrites the file, and the flush merges onto that:
// afterwards every section the program changed reads its edited value from
// the file, and every key of the other program's file that this program did
// not change reads the other program's value. For an input of odd length the
// first replace of the file is refused: the flush fails, the other program's
// file stays byte for byte with no temporary file left beside it, and the
// next flush writes the edits. Each line is also read as a time-zone date.
#include "fuzz/fuzzroot.h"

#include "app/prefs/devicesections.h"
#include "app/prefs/displaysections.h"
#include "app/prefs/generalsection.h"
#include "app/prefs/profilesections.h"
#include "app/prefs/routingsections.h"
#include "foundation/prefstore.h"
#include "platform/files/atomicfile.h"
#include "platform/text/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char16_t* kFile = u"\\fuzzprefs\\prefs.ini";
// Copies of what this program and the other one wrote, read on their own.
constexpr const char16_t* kMine = u"\\fuzzprefs\\mine.ini";
constexpr const char16_t* kTheirs = u"\\fuzzprefs\\theirs.ini";
constexpr std::u16string_view kAbsent = u"\x01absent";

// Loads the section, hands it back an edited copy and saves it; a copy loaded
// again must read what was written. Gives the check that a section loaded
// after the merge holds the edited value (true at once when the edit changed
// nothing, since then the other program's value stays).
template <class S, class Edit, class Same> std::function<bool()> exercise(S section, Edit edit, Same same)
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
    if (!changed)
        return [] { return true; };
    return [edited, same] {
        S merged(edited);
        merged.load();
        return same(merged, edited);
    };
}

// The section and key of every entry of an ini text, as the store splits
// them: a line beginning with "[" names a section up to its "]"; an entry
// is split at its first "=", its key trimmed of spaces and tabs.
std::vector<std::pair<std::u16string, std::u16string>> entriesOf(std::string_view text)
{
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    std::u16string section;
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::u16string line = platform::toWide(text.substr(0, eol));
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line[0] == u'[') {
            const std::size_t close = line.find(u']');
            inSection = close != std::u16string::npos;
            section = inSection ? line.substr(1, close - 1) : std::u16string();
            continue;
        }
        const std::size_t equals = line.find(u'=');
        if (!inSection || equals == std::u16string::npos)
            continue;
        const std::size_t first = line.find_first_not_of(u" \t");
        const std::size_t last = line.find_last_not_of(u" \t", equals - 1);
        if (first < equals && last != std::u16string::npos && last >= first)
            entries.emplace_back(section, line.substr(first, last - first + 1));
    }
    return entries;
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

    fuzz::putDeviceFile(kFile, data, size);
    fuzz::putDeviceFile(kMine, data, size);
    std::vector<std::function<bool()>> edits;
    edits.push_back(exercise(
        GeneralSection(), [](GeneralSection& s) { s.lastTarget = u"fuzz|target"; },
        [](const GeneralSection& a, const GeneralSection& b) { return a.lastTarget == b.lastTarget; }));
    edits.push_back(exercise(
        DisplaySection(), [](DisplaySection& s) { s.brightnessDay += 1; },
        [](const DisplaySection& a, const DisplaySection& b) { return a.brightnessDay == b.brightnessDay; }));
    edits.push_back(exercise(
        MapviewSection(), [](MapviewSection& s) { s.showPOIs = !s.showPOIs; },
        [](const MapviewSection& a, const MapviewSection& b) { return a.showPOIs == b.showPOIs; }));
    edits.push_back(exercise(
        RouteInfoSection(), [](RouteInfoSection& s) { s.showNextEta = !s.showNextEta; },
        [](const RouteInfoSection& a, const RouteInfoSection& b) { return a.showNextEta == b.showNextEta; }));
    edits.push_back(exercise(
        DriverLogSection(), [](DriverLogSection& s) { s.autostart = !s.autostart; },
        [](const DriverLogSection& a, const DriverLogSection& b) { return a.autostart == b.autostart; }));
    edits.push_back(exercise(
        RoutingSection(), [](RoutingSection& s) { s.driveOver = !s.driveOver; },
        [](const RoutingSection& a, const RoutingSection& b) { return a.driveOver == b.driveOver; }));
    edits.push_back(exercise(
        FormatSection(), [](FormatSection& s) { s.meters = !s.meters; },
        [](const FormatSection& a, const FormatSection& b) { return a.meters == b.meters; }));
    edits.push_back(exercise(
        GpsSection(), [](GpsSection& s) { s.comPort = 7; },
        [](const GpsSection& a, const GpsSection& b) { return a.comPort == b.comPort; }));
    edits.push_back(exercise(
        TmcSection(), [](TmcSection& s) { s.keptStationName = u"fuzz"; },
        [](const TmcSection& a, const TmcSection& b) { return a.keptStationName == b.keptStationName; }));
    edits.push_back(exercise(
        AutoModeSection(), [](AutoModeSection& s) { s.lowZoom = u"0-1"; },
        [](const AutoModeSection& a, const AutoModeSection& b) { return a.lowZoom == b.lowZoom; }));
    edits.push_back(exercise(
        SpeedProfileSection(), [](SpeedProfileSection& s) { s.activeProfile = 40; },
        [](const SpeedProfileSection& a, const SpeedProfileSection& b) {
            return a.activeProfile == b.activeProfile;
        }));
    edits.push_back(exercise(
        PreferenceSection(), [](PreferenceSection& s) { s.activePreference = -1; },
        [](const PreferenceSection& a, const PreferenceSection& b) {
            return a.activePreference == b.activePreference;
        }));
    edits.push_back(exercise(
        VolumeSection(), [](VolumeSection& s) { s.volume = 0; },
        [](const VolumeSection& a, const VolumeSection& b) { return a.volume == b.volume; }));
    edits.push_back(exercise(
        BirdviewSection(), [](BirdviewSection& s) { s.res = 0.5F; },
        [](const BirdviewSection& a, const BirdviewSection& b) { return a.res == b.res; }));
    edits.push_back(exercise(
        RadioMuteSection(), [](RadioMuteSection& s) { s.radioMute = !s.radioMute; },
        [](const RadioMuteSection& a, const RadioMuteSection& b) { return a.radioMute == b.radioMute; }));
    edits.push_back(exercise(
        TimeZoneSection(),
        [](TimeZoneSection& s) {
            TimeZoneRecord r = s.record();
            r.UseDaylight = !r.UseDaylight;
            s.setRecord(r);
            std::int32_t seconds = 0;
            static_cast<void>(s.isSet());
            static_cast<void>(s.getBiasSeconds(seconds));
        },
        [](const TimeZoneSection& a, const TimeZoneSection& b) {
            return a.record().UseDaylight == b.record().UseDaylight;
        }));
    edits.push_back(exercise(
        HardwareKeysSection(), [](HardwareKeysSection& s) { s.keys[u"Up"] = 1; },
        [](const HardwareKeysSection& a, const HardwareKeysSection&) {
            const auto up = a.keys.find(u"Up");
            return up != a.keys.end() && up->second == 1;
        }));
    edits.push_back(exercise(
        T9ValuesSection(u"GermanT9Values"), [](T9ValuesSection& s) { s.groups[0] = u"x"; },
        [](const T9ValuesSection& a, const T9ValuesSection& b) { return a.groups[0] == b.groups[0]; }));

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
    // halves swapped). The flush merges the changes onto that file.
    const std::size_t half = size / 2;
    std::string theirs(reinterpret_cast<const char*>(data) + half, size - half);
    theirs.append(reinterpret_cast<const char*>(data), half);
    fuzz::putDeviceFile(kTheirs, theirs);
    fuzz::putDeviceFile(kFile, theirs);
    PrefStore& store = PrefStore::instance();
    // What the other program wrote, and whether this one changed it: a key
    // this program reads as the file it loaded had it is no change of its own.
    struct Kept {
        std::u16string section;
        std::u16string key;
        std::u16string value;
    };
    std::vector<Kept> kept;
    {
        PrefStore copies;
        if (!copies.open(kMine) || !copies.open(kTheirs))
            std::abort();
        for (const auto& [section, key] : entriesOf(theirs)) {
            if (store.readString(kFile, section, key, kAbsent)
                == copies.readString(kMine, section, key, kAbsent))
                kept.push_back({ section, key, copies.readString(kTheirs, section, key, kAbsent) });
        }
    }
    bool flushed;
    if (size % 2 == 1) {
        constexpr DWORD kRefusals[] = { ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL };
        platform::failNextReplaces(1, kRefusals[size % 3]);
        flushed = store.flushAll();
        platform::failNextReplaces(0); // a flush with nothing to write replaces nothing
        if (!flushed) {
            std::string onDisk;
            if (!fuzz::readDeviceFile(kFile, onDisk) || onDisk != theirs)
                std::abort(); // a refused write changed the file
            std::error_code error;
            for (const auto& entry :
                std::filesystem::directory_iterator(fuzz::hostPath(u"\\fuzzprefs"), error))
                if (entry.path().filename().string().rfind(".prefs.ini.", 0) == 0)
                    std::abort(); // a refused write left its temporary file
            flushed = store.flushAll();
            if (!flushed)
                std::abort(); // the edits did not wait for the next flush
        }
    } else {
        flushed = store.flushAll();
    }
    PrefStore::resetForTests();
    if (flushed) {
        fuzz::reachedOpen();
        if (!store.open(kFile))
            std::abort();
        for (const std::function<bool()>& check : edits)
            if (!check())
                std::abort(); // the program's change was lost in the merge
        for (const Kept& k : kept)
            if (store.readString(kFile, k.section, k.key, kAbsent) != k.value)
                std::abort(); // the other program's value was lost in the merge
        PrefStore::resetForTests();
    }
    return 0;
}
