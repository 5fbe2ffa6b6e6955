// Every section class over one table: what save writes after a load from a
// file without the section (the load defaults, in the class's key order),
// and what update writes for one changed value.
#include "app/prefs/devicesections.h"
#include "app/prefs/displaysections.h"
#include "app/prefs/generalsection.h"
#include "app/prefs/profilesections.h"
#include "app/prefs/routingsections.h"
#include "tests/app/prefsfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<testsupport::IniEntry>;

// One ini section as it should stand on disk. The entries are compared as a whole vector, so a
// wrong order or an extra key fails just as a wrong value does.
struct SectionFile {
    const char* section;
    Entries entries;
};

// The order is that of the row indexes, from slow at 0 to walk at 6, and also the order in which
// save writes the keys. The list serves the normal and the US section alike, so it leaves out
// "active profile", which save writes to the normal one alone.
const Entries kSpeedRows = {
    { "slow", "PKW ruhig|90|40|27|22|18|13|9|7|108|100|89|77|63|50|27|18" },
    { "standard", "PKW normal|105|45|35|30|25|15|10|8|120|100|92|81|71|55|30|20" },
    { "fast", "PKW sportlich|110|50|33|28|22|18|12|9|130|110|98|88|77|61|33|22" },
    { "motorcycle", "Motorrad|80|60|40|25|20|15|10|10|20|50|80|100|80|70|40|30" },
    { "truck", "LKW|80|30|25|20|15|10|10|5|80|75|60|30|25|20|15|10" },
    { "bicycle", "Fahrrad|15|15|15|15|15|15|15|15|15|15|15|15|15|15|15|15" },
    { "walk", "Fu\xDFg\xE4nger|5|5|5|5|5|5|5|5|5|5|5|5|5|5|5|5" }, // code page 1252
};

// Puts one entry before a shared list and leaves that list untouched, so kSpeedRows can be used
// again for the US section.
Entries withFirst(testsupport::IniEntry first, const Entries& rest)
{
    Entries all { std::move(first) };
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// One class with what its save must produce. There is a list of files entries because one class
// may write more than one section, as the speed profiles do.
struct SaveCase {
    const char* name;
    // A factory rather than a finished object: the table is built before the loop resets the
    // store, and each section has to be made after that reset.
    std::function<std::unique_ptr<PrefsSection>()> make;
    std::vector<SectionFile> files;
};

// Hides the concrete class behind the base pointer, so that one loop can drive unrelated section
// classes. S needs a default constructor and PrefsSection as a base.
template <class S> std::function<std::unique_ptr<PrefsSection>()> maker()
{
    return [] { return std::make_unique<S>(); };
}

using SectionsTest = PrefsFileTest;

// Loading from a file without the section gives the load defaults, which need not be the
// constructor's values: the skin path is constructed with "Pathvane 4" but loaded, and so saved,
// as "Pathvane4". A default changed in load has to be changed in this table too.
TEST_F(SectionsTest, SaveWritesTheLoadDefaultsInTheKeyOrderOfEachClass)
{
    // The load default of both targets. A newly constructed GeneralSection has an empty home
    // target instead, so this text shows that load ran.
    const std::string noTarget = "-|-|-|-|-|-|-|-|-|-|-|-|-|";
    // The texts also fix the written forms: flags as 1 or 0, floats with six decimals (0.65 as
    // 0.650000), dates as eight numbers between bars. The preference case lists a single key
    // because its rows are not written.
    const SaveCase cases[] = {
        { "general", maker<GeneralSection>(),
            { { "Trekko",
                { { "hometarget", noTarget }, { "lasttarget", noTarget },
                    { "skinpath", "\\Programme\\Quorvel\\Pathvane4\\Skins" }, { "favoritespath", "" },
                    { "LastVisibleArea", "-|-|-|-|" }, { "HelpFile", "" }, { "usesippanel", "1" },
                    { "logspeechresult", "0" }, { "dvpmode", "0" }, { "mapactionstate", "0" },
                    { "NoticeForUpdate", "1" }, { "DisableObexIr", "1" } } } } },
        { "display", maker<DisplaySection>(),
            { { "Display",
                { { "darken", "1" }, { "lastskin", "Default" }, { "brightnessday", "8" },
                    { "brightnessnight", "1" } } } } },
        { "mapview", maker<MapviewSection>(),
            { { "Mapview",
                { { "ShowCompassCard", "1" }, { "ShowStreetNames", "1" }, { "ShowPOIs", "1" },
                    { "ShowToolbar", "1" } } } } },
        { "route info", maker<RouteInfoSection>(),
            { { "RouteInfo",
                { { "showcompdistance", "0" }, { "showcompduration", "0" }, { "showcompeta", "1" },
                    { "shownextdistance", "0" }, { "shownextduration", "0" }, { "shownexteta", "1" } } } } },
        { "driver's log", maker<DriverLogSection>(), { { "driverlog", { { "autostart", "0" } } } } },
        { "routing", maker<RoutingSection>(), { { "routing", { { "driveover", "1" } } } } },
        { "format", maker<FormatSection>(), { { "format", { { "meters", "1" }, { "24hours", "1" } } } } },
        { "gps", maker<GpsSection>(),
            { { "gps", { { "comport", "1" }, { "baudrate", "4800" }, { "receiver", "0" } } } } },
        { "tmc", maker<TmcSection>(),
            { { "tmc",
                { { "TMCModeAuto", "1" }, { "FreqSearchModeAuto", "1" }, { "KeptStationName", "" } } } } },
        { "auto mode", maker<AutoModeSection>(),
            { { "automode",
                { { "autozoom", "1" }, { "3dview", "0" }, { "north", "0" },
                    { "lowzoom", "0-0.1,20-0.3,65-0.8,90-1.5,120-2.3" },
                    { "medzoom", "0-0.2,20-0.4,65-1,90-2,120-4" },
                    { "highzoom", "0-0.3,20-0.8,65-2,90-4,120-8" } } } } },
        { "speed profile", maker<SpeedProfileSection>(),
            { { "speedprofile", withFirst({ "active profile", "1" }, kSpeedRows) },
                { "speedprofile_us", kSpeedRows } } },
        { "preference", maker<PreferenceSection>(), { { "preference", { { "active preference", "18" } } } } },
        { "volume", maker<VolumeSection>(), { { "volume", { { "volume", "50" } } } } },
        { "bird view", maker<BirdviewSection>(),
            { { "birdview", { { "angle", "65" }, { "res", "0.650000" }, { "Z", "10" }, { "D", "70" } } } } },
        { "radio mute", maker<RadioMuteSection>(), { { "radiomute", { { "radiomute", "0" } } } } },
        { "time zone", maker<TimeZoneSection>(),
            { { "TimeZone",
                { { "bias", "0" }, { "daylightbias", "0" }, { "standardbias", "0" }, { "daylightname", "" },
                    { "standardname", "" }, { "display", "" }, { "daylightdate", "0|0|0|0|0|0|0|0" },
                    { "standarddate", "0|0|0|0|0|0|0|0" }, { "usedaylight", "0" } } } } },
        { "hardware keys", maker<HardwareKeysSection>(),
            { { "HardwareKeys",
                { { "Back", "195" }, { "Destination", "196" }, { "Down", "40" }, { "Info", "198" },
                    { "Left", "37" }, { "Louder", "117" }, { "Quieter", "118" }, { "Return", "13" },
                    { "Right", "39" }, { "Settings", "197" }, { "Up", "38" }, { "ZoomIn", "193" },
                    { "ZoomOut", "194" } } } } },
        // The blank of key 1 is written as it is; the store reads values
        // without their leading blanks.
        { "T9", maker<T9ValuesSection>(),
            { { "StandardT9Values",
                { { "ONE", "1" }, { "TWO", "ABC2" }, { "THREE", "DEF3" }, { "FOUR", "GHI4" },
                    { "FIVE", "JKL5" }, { "SIX", "MNO6" }, { "SEVEN", "PQRS7" }, { "EIGHT", "TUV8" },
                    { "NINE", "WXYZ9" } } } } },
    };
    // Guards against a row lost from the table; a new section class needs a row here and a higher
    // number.
    ASSERT_EQ(std::size(cases), 18U);
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so what the store still holds from the previous case must go
        // before the file is replaced.
        PrefStore::resetForTests();
        // An unrelated section makes the file non-empty while the wanted section is still absent,
        // so save has to create it.
        ASSERT_TRUE(root.writeFile(kPrefs, "[Other]\nkey=1\n"));
        std::unique_ptr<PrefsSection> section = c.make();
        section->attach(kPrefs);
        // Without this step save would write the constructor's values and the table would not
        // match.
        section->load();
        section->save();
        // Flushed once, after save: until then the edits are in the store and the disk still shows
        // the old text. A class with two sections is then checked against the same text.
        const std::string file = flushed();
        for (const SectionFile& expected : c.files)
            EXPECT_EQ(testsupport::iniEntries(file, expected.section), expected.entries) << expected.section;
    }
}

// One edit and its expected trace on disk. An empty written list has a second meaning: update must
// also return false.
struct UpdateCase {
    const char* name;
    std::function<bool()> run; // loads a section, edits a copy and updates from it
    const char* section;
    Entries written;
};

// Turns an edit of one section class into a run without a type, so that different classes fit in
// one table. S is named at each use because it cannot be deduced from a lambda.
template <class S> std::function<bool()> updated(std::function<void(S&)> edit)
{
    // The edit is captured by copy, since the parameter is gone by the time the table's loop calls
    // the result.
    return [edit] {
        S section;
        section.attach(kPrefs);
        section.load();
        // The copy starts with the loaded values and takes the edit, while the original keeps the
        // old value. update compares the two, so editing the original instead would leave no
        // difference to find.
        S edited(section);
        edit(edited);
        // Kept before the second call, whose result is false in every case and would hide whether
        // the first one found a change.
        const bool changed = section.update(edited);
        // The first update also took the new value into section, so the same comparison now finds
        // nothing. If it wrote the key without taking the value, this would fail.
        EXPECT_FALSE(section.update(edited)); // nothing left to write
        return changed;
    };
}

// The file starts empty and load adds nothing to it, so whatever the section holds after the flush
// came from update. Setting baudRate to 9600 must leave baudrate as the sole entry, without
// comport or receiver beside it.
TEST_F(SectionsTest, UpdateWritesTheOneChangedKeyAndNothingForKeysItDoesNotCover)
{
    const UpdateCase cases[] = {
        { "general", updated<GeneralSection>([](GeneralSection& s) { s.noticeForUpdate = false; }), "Trekko",
            { { "NoticeForUpdate", "0" } } },
        { "display", updated<DisplaySection>([](DisplaySection& s) { s.brightnessNight = 3; }), "Display",
            { { "brightnessnight", "3" } } },
        { "mapview", updated<MapviewSection>([](MapviewSection& s) { s.showPOIs = false; }), "Mapview",
            { { "ShowPOIs", "0" } } },
        { "mapview raw GPS", updated<MapviewSection>([](MapviewSection& s) { s.showRawGPS = true; }),
            "Mapview", {} },
        { "mapview colour", updated<MapviewSection>([](MapviewSection& s) { s.rawGPS = 0xFF; }), "Mapview",
            {} },
        { "route info", updated<RouteInfoSection>([](RouteInfoSection& s) { s.showNextEta = false; }),
            "RouteInfo", { { "shownexteta", "0" } } },
        { "driver's log", updated<DriverLogSection>([](DriverLogSection& s) { s.autostart = true; }),
            "driverlog", { { "autostart", "1" } } },
        { "routing", updated<RoutingSection>([](RoutingSection& s) { s.driveOver = false; }), "routing",
            { { "driveover", "0" } } },
        { "format", updated<FormatSection>([](FormatSection& s) { s.hours24 = false; }), "format",
            { { "24hours", "0" } } },
        { "gps", updated<GpsSection>([](GpsSection& s) { s.baudRate = 9600; }), "gps",
            { { "baudrate", "9600" } } },
        { "tmc", updated<TmcSection>([](TmcSection& s) { s.keptStationName = u"SWR3"; }), "tmc",
            { { "KeptStationName", "SWR3" } } },
        { "auto mode", updated<AutoModeSection>([](AutoModeSection& s) { s.medZoom = u"0-1"; }), "automode",
            { { "medzoom", "0-1" } } },
        { "speed profile", updated<SpeedProfileSection>([](SpeedProfileSection& s) { s.activeProfile = 4; }),
            "speedprofile", { { "active profile", "4" } } },
        { "speed-profile row",
            updated<SpeedProfileSection>([](SpeedProfileSection& s) { s.normal[1].speeds[0] = 130; }),
            "speedprofile", {} },
        { "preference", updated<PreferenceSection>([](PreferenceSection& s) { s.activePreference = 5; }),
            "preference", { { "active preference", "5" } } },
        { "route-factor row",
            updated<PreferenceSection>([](PreferenceSection& s) { s.rows[1].factors[0] = 2.0F; }),
            "preference", {} },
        { "volume", updated<VolumeSection>([](VolumeSection& s) { s.volume = 80; }), "volume",
            { { "volume", "80" } } },
        { "volume of the system", updated<VolumeSection>([](VolumeSection& s) { s.savedSystemVolume = 7; }),
            "volume", {} },
        { "bird view", updated<BirdviewSection>([](BirdviewSection& s) { s.res = 0.8F; }), "birdview",
            { { "res", "0.800000" } } },
        { "radio mute", updated<RadioMuteSection>([](RadioMuteSection& s) { s.radioMute = true; }),
            "radiomute", { { "radiomute", "1" } } },
        { "time zone", updated<TimeZoneSection>([](TimeZoneSection& s) {
             // The edit is made on a copy of the record, so it has no effect until setRecord hands
             // it back.
             TimeZoneRecord r = s.record();
             // A date is one value in the file, with the month second. Changing this one field
             // therefore rewrites the whole text, as 0|10|0|0|0|0|0|0.
             r.StandardDate.wMonth = 10;
             s.setRecord(r);
         }),
            "TimeZone", { { "standarddate", "0|10|0|0|0|0|0|0" } } },
        { "hardware keys", updated<HardwareKeysSection>([](HardwareKeysSection& s) { s.keys[u"Info"] = 9; }),
            "HardwareKeys", { { "Info", "9" } } },
        { "T9", updated<T9ValuesSection>([](T9ValuesSection& s) { s.groups[6] = u"PQRS\u00DF7"; }),
            "StandardT9Values",
            { { "SEVEN",
                "PQRS\xDF"
                "7" } } },
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's entries, which would otherwise still be in the store under the
        // same path.
        PrefStore::resetForTests();
        ASSERT_TRUE(root.writeFile(kPrefs, ""));
        // The return value must agree with the disk: true when a key is expected, false when the
        // list is empty.
        EXPECT_EQ(c.run(), !c.written.empty());
        // A section that was never written reads as an empty list, which is what the uncovered
        // members expect.
        EXPECT_EQ(testsupport::iniEntries(flushed(), c.section), c.written);
    }
}

} // namespace
