/*
 * Checks how the device's sections turn ini text into values and back: volume, bird's-eye view,
 * hardware keys, keypad groups and time zone. Most tests write a small file, load a section from
 * it through loadDeviceSection and compare the values, with emphasis on what happens to missing,
 * malformed and out-of-range entries. Where saving matters, the section is saved or updated and
 * the flushed file is read back. Loading resets the shared store each time, so a section loaded
 * earlier keeps its values but no longer matches the file.
 */
#include "app/prefs/devicesections.h"
#include "tests/app/prefsfixture.h"

#include "platform/device/sound.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using DeviceSectionsTest = PrefsFileTest;

// Resets the store before the file is replaced, so that load reads the new text and not entries
// kept from the previous case. The section stays attached to kPrefs, so a later save or update
// goes to that file.
template <class S>
void loadDeviceSection(testsupport::TempDeviceRoot& root, const std::string& file, S& section)
{
    PrefStore::resetForTests();
    ASSERT_TRUE(root.writeFile(kPrefs, file));
    section.attach(kPrefs);
    section.load();
}

TEST(DeviceSectionConstruction, ValuesBeforeTheFirstLoad)
{
    const VolumeSection volume;
    EXPECT_EQ(volume.volume, 50);
    EXPECT_EQ(volume.savedSystemVolume, 100);
    const BirdviewSection birdview;
    EXPECT_EQ(birdview.z, 10);
    EXPECT_EQ(birdview.d, 70);
    EXPECT_EQ(birdview.res, 0.65F);
    EXPECT_EQ(birdview.angle, 65);

    const T9ValuesSection t9;
    EXPECT_EQ(t9.name(), u"StandardT9Values");
    EXPECT_EQ(t9.groups[0], u" ");
    EXPECT_EQ(T9ValuesSection(u"GermanT9Values").name(), u"GermanT9Values");
}

TEST_F(DeviceSectionsTest, TheSavedSystemVolumeIsTheLouderChannel)
{
    // The output volume outlives the test, so it is read first and put back at the end.
    DWORD previous = 0;
    ASSERT_EQ(waveOutGetVolume(nullptr, &previous), MMSYSERR_NOERROR);
    // The larger of the two 16-bit gains counts, as a whole percentage of 0xFFFF with the fraction
    // dropped: 0x7FFF is just under half and gives 49, 0x8000 just over and gives 50.
    const struct {
        DWORD gains; // right channel in the high word
        std::int32_t percent;
    } cases[] = { { 0xFFFF8000, 100 }, { 0x00008000, 50 }, { 0x7FFF0000, 49 }, { 0, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gains);
        // Set before the section is loaded, because the saved system volume comes from the device
        // and not from the file, which names only volume=70.
        ASSERT_EQ(waveOutSetVolume(nullptr, c.gains), MMSYSERR_NOERROR);
        VolumeSection volume;
        loadDeviceSection(root, "[volume]\nvolume=70\n", volume);
        EXPECT_EQ(volume.savedSystemVolume, c.percent);
        EXPECT_EQ(volume.volume, 70);
    }
    ASSERT_EQ(waveOutSetVolume(nullptr, previous), MMSYSERR_NOERROR);
}

TEST_F(DeviceSectionsTest, BirdviewAnglesThePerspectiveRefusesReadAsTheDefault)
{
    // Angles from 1 to 84 are taken as they are. 0, 85 and anything outside, as well as text that
    // is no number, give 65, the same as a missing line.
    const struct {
        const char* line; // the section's angle line, none when empty
        std::int32_t angle;
    } cases[] = { { "angle=0\n", 65 }, { "angle=85\n", 65 }, { "angle=90\n", 65 }, { "angle=-3\n", 65 },
        { "angle=junk\n", 65 }, { "angle=1\n", 1 }, { "angle=84\n", 84 }, { "angle=40\n", 40 }, { "", 65 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        BirdviewSection birdview;
        // 30 is neither the default nor the answer of any case, so a load that left the old value
        // standing would be noticed.
        birdview.angle = 30;
        loadDeviceSection(root, std::string("[birdview]\n") + c.line + "Z=12\n", birdview);
        EXPECT_EQ(birdview.angle, c.angle);
        // A refused angle does not keep the entries after it from loading.
        EXPECT_EQ(birdview.z, 12);
    }
}

TEST_F(DeviceSectionsTest, HardwareKeysKeepTheirDefaultForMinusOne)
{
    HardwareKeysSection keys;
    // Three ways to leave the defaults alone: -1 keeps 38 for Up, a text that is no number keeps
    // 198 for Info, and the unknown Spare is not taken in, so the table stays at thirteen keys.
    loadDeviceSection(root, "[HardwareKeys]\nUp=-1\nDown=13\nInfo=x\nSpare=5\n", keys);
    EXPECT_EQ(keys.keys.at(u"Up"), 38);
    EXPECT_EQ(keys.keys.at(u"Down"), 13); // any other number, whatever key it names
    EXPECT_EQ(keys.keys.at(u"Info"), 198);
    EXPECT_EQ(keys.keys.size(), 13U);

    HardwareKeysSection edited(keys);
    edited.keys[u"Back"] = 27;
    edited.keys[u"Spare"] = 5; // not one of ours: skipped by the side-by-side walk
    // update takes over values for names the table already has, so Back changes while the set of
    // keys stays the same.
    EXPECT_TRUE(keys.update(edited));
    EXPECT_EQ(keys.keys.at(u"Back"), 27);
    EXPECT_EQ(keys.keys.count(u"Spare"), 0U);
}

TEST_F(DeviceSectionsTest, T9GroupsTurnStarsIntoBlanksOnLoadOnly)
{
    T9ValuesSection t9;
    loadDeviceSection(root, "[StandardT9Values]\nONE=*1\nTWO=A*B*C\nTHREE=\nFOUR=**\n", t9);
    EXPECT_EQ(t9.groups[0], u" 1");
    EXPECT_EQ(t9.groups[1], u"A B C");
    EXPECT_EQ(t9.groups[2], u""); // present but empty
    EXPECT_EQ(t9.groups[3], u"  ");
    // FIVE is not in the file and keeps its default, unlike THREE, whose empty entry replaces it.
    EXPECT_EQ(t9.groups[4], u"JKL5");
    EXPECT_EQ(T9ValuesSection::unescapeBlanks(u"*x*"), u" x ");

    // A group is a key's caption: one longer than a caption holds is cut.
    // (A million characters: the file stays within the ini files' 1 MiB.)
    T9ValuesSection longGroups;
    // The cut falls at 255 characters. THREE has 255 letters and a star, 256 in all, so the star
    // is cut off and no blank is left at the end.
    loadDeviceSection(root,
        "[StandardT9Values]\nTWO=" + std::string(1000000, 'A') + "\nTHREE=" + std::string(255, 'D') + "*\n",
        longGroups);
    EXPECT_EQ(longGroups.groups[1], std::u16string(255, u'A'));
    EXPECT_EQ(longGroups.groups[2], std::u16string(255, u'D'));

    // The file now holds the long groups, while t9 still has the values of its own load and writes
    // those over them.
    t9.save();
    const std::string file = flushed();
    // Two blanks follow the equals sign: one belongs to the separator, the other is the first
    // character of the group.
    EXPECT_NE(file.find("ONE =  1\r\n"), std::string::npos) << file; // the blank itself
    EXPECT_NE(file.find("TWO = A B C\r\n"), std::string::npos) << file;

    T9ValuesSection keypad(u"GermanT9Values");
    // Assigning takes the section name along with the groups, so the German keypad ends up named
    // as the standard one.
    keypad.assign(t9);
    EXPECT_EQ(keypad.name(), u"StandardT9Values");
    EXPECT_EQ(keypad.groups[1], u"A B C");
}

TEST(TimeZoneDates, ParseAndFormat)
{
    // A date is eight numbers split by bars, in the order of SYSTEMTIME's fields. An empty or
    // non-numeric field counts as 0, fields after the eighth are ignored, and each number keeps
    // its low 16 bits: 70000 becomes 4464 and -1 becomes 65535.
    const struct {
        const char16_t* text;
        bool ok;
        SYSTEMTIME date;
    } cases[] = {
        { u"0|3|0|5|2|0|0|0", true, { 0, 3, 0, 5, 2, 0, 0, 0 } },
        { u"2024|10|0|5|3|0|0|0", true, { 2024, 10, 0, 5, 3, 0, 0, 0 } },
        { u"70000|-1|x|4|5|6|7|8|9", true, { 70000 & 0xFFFF, 0xFFFF, 0, 4, 5, 6, 7, 8 } }, // low 16 bits
        { u"1||3|4|5|6|7|8", true, { 1, 0, 3, 4, 5, 6, 7, 8 } },
        { u"", false, {} },
        { u"1|2|3|4|5|6|7|", false, {} }, // ends before the eighth field
        { u"1|2|3|4|5|6|7", false, {} }, // seven fields
        { u"1|2|3", false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        // Filled with nines so that leftovers show: a refused text must leave every field at zero,
        // not at its old value.
        SYSTEMTIME date { 9, 9, 9, 9, 9, 9, 9, 9 };
        EXPECT_EQ(TimeZoneSection::parseDate(c.text, date), c.ok);
        EXPECT_EQ(TimeZoneSection::formatDate(date), TimeZoneSection::formatDate(c.date));
    }
    // Year 0 marks a yearly rule: month 3, weekday 0, fifth occurrence, hour 2, that is the last
    // Sunday in March at two o'clock.
    EXPECT_EQ(TimeZoneSection::formatDate({ 0, 3, 0, 5, 2, 0, 0, 0 }), u"0|3|0|5|2|0|0|0");
    EXPECT_EQ(
        TimeZoneSection::formatDate({ 65535, 12, 6, 31, 23, 59, 59, 999 }), u"65535|12|6|31|23|59|59|999");
}

TEST_F(DeviceSectionsTest, TimeZoneIsSetAndItsBias)
{
    // A display name or one of the biases makes the zone set; the daylight flag and date alone do
    // not. The result is in seconds: bias -60 gives -3600, and with usedaylight the daylight bias
    // is added, (-60 - 60) * 60 = -7200. The standard bias of -30 changes nothing in either case.
    const struct {
        const char* file;
        bool set;
        std::int32_t seconds;
    } cases[] = {
        { "", false, 0 },
        { "usedaylight=1\ndaylightdate=0|3|0|5|2|0|0|0\n", false, 0 }, // neither counts
        { "display=(GMT+01:00) Berlin\n", true, 0 },
        { "bias=-60\ndaylightbias=-60\nstandardbias=-30\n", true, -3600 }, // no daylight time
        { "bias=-60\ndaylightbias=-60\nstandardbias=-30\nusedaylight=1\n", true, -7200 },
        { "standardbias=15\n", true, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TimeZoneSection zone;
        loadDeviceSection(root, std::string("[TimeZone]\n") + c.file, zone);
        EXPECT_EQ(zone.isSet(), c.set);
        // Starts at 1 so that the cases with a result of 0 show that the value is really written.
        std::int32_t out = 1;
        EXPECT_EQ(zone.getBiasSeconds(out), c.seconds);
        EXPECT_EQ(out, c.seconds);
    }
}

TEST_F(DeviceSectionsTest, TimeZoneRecordGoesThroughTheSection)
{
    TimeZoneSection zone;
    // The file holds the umlaut as the single byte E4; it becomes U+00E4 on loading and the same
    // byte again when written.
    loadDeviceSection(root,
        "[TimeZone]\nbias=-60\ndaylightdate=0|3|0|5|2|0|0|0\nstandardname=Mitteleurop\xE4ische Zeit\n", zone);
    TimeZoneRecord r = zone.record();
    EXPECT_EQ(r.Bias, -60);
    EXPECT_EQ(r.DaylightDate.wMonth, 3);
    EXPECT_EQ(r.StandardName, u"Mitteleurop\u00E4ische Zeit");

    TimeZoneEntry entry;
    entry.assignFromPrefs(r);
    // The record goes into an entry and back before it is changed, so a field lost on the way
    // would show up in the file below.
    TimeZoneRecord back = entry.toPrefs();
    back.UseDaylight = true;
    zone.setRecord(back);
    const TimeZoneSection copy(zone);
    EXPECT_TRUE(copy.record().UseDaylight);

    // A fresh section loads the unchanged file, so update finds just the daylight flag different
    // and adds that key; biases the file never named are not written out.
    TimeZoneSection saved;
    saved.attach(kPrefs);
    saved.load();
    EXPECT_TRUE(saved.update(copy));
    EXPECT_EQ(testsupport::iniEntries(flushed(), "TimeZone"),
        (std::vector<testsupport::IniEntry> { { "bias", "-60" }, { "daylightdate", "0|3|0|5|2|0|0|0" },
            { "standardname", "Mitteleurop\xE4ische Zeit" }, { "usedaylight", "1" } }));
}

} // namespace
