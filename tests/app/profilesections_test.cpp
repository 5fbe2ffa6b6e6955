/*
 * Loads the speed-profile and route-factor sections from short ini texts and checks which row
 * counts as active, how the text of a row becomes numbers, and which keys go back to the file. The
 * tests attach and load a section over prefs.ini, then read rows from the object; where writing
 * matters they flush the store and compare the entries on disk. The store is program-wide, so a
 * reset comes before the file is rewritten.
 */
#include "app/prefs/profilesections.h"
#include "tests/app/prefsfixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ProfileSectionsTest = PrefsFileTest;

// What a test sets on the section beforehand survives unless load overwrites it; usFlag and the
// prefilled speeds below rely on this.
template <class S>
void loadProfileSection(testsupport::TempDeviceRoot& root, const std::string& file, S& section)
{
    PrefStore::resetForTests();
    // A failed ASSERT leaves just this helper; the calling test would go on with a section that
    // was not loaded.
    ASSERT_TRUE(root.writeFile(kPrefs, file));
    section.attach(kPrefs);
    section.load();
}

TEST_F(ProfileSectionsTest, ActiveRowsAndTheirFallbackToRowOne)
{
    // Rows count from 0, so profile 4 is LKW. Profile 40 and preference -1 fall back to row one,
    // while profile 9 and preference 17 are accepted and give blank, invalid rows.
    const struct {
        const char* file;
        const char16_t* profile;
        const char16_t* preference;
    } cases[] = {
        { "", u"PKW normal", u"Standard" }, // the defaults: active preference 18 is no row
        { "[speedprofile]\nactive profile=4\n[preference]\nactive preference=6\n", u"LKW", u"BicycleRoad" },
        { "[speedprofile]\nactive profile=40\n[preference]\nactive preference=-1\n", u"PKW normal",
            u"Standard" },
        { "[speedprofile]\nactive profile=9\n[preference]\nactive preference=17\n", u"",
            u"" }, // rows never read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SpeedProfileSection profiles;
        loadProfileSection(root, c.file, profiles);
        // Attached by hand: the helper would reset the store and rewrite the file under the first
        // section.
        PreferenceSection preferences;
        preferences.attach(kPrefs);
        preferences.load();

        SpeedProfileRecord profile;
        profiles.getActiveProfile(profile);
        EXPECT_EQ(profile.name, c.profile);
        EXPECT_EQ(profile.valid, *c.profile != u'\0');
        RouteFactorRecord factors;
        preferences.getActivePreference(factors);
        EXPECT_EQ(factors.name, c.preference);
        EXPECT_EQ(factors.valid, *c.preference != u'\0');
    }

    SpeedProfileSection profiles;
    SpeedProfileRecord row;
    profiles.getProfile(-1, row);
    EXPECT_FALSE(row.valid);
    // Nothing was loaded here, so row one gets a name by hand; index 17 falls back to it, as 40
    // did above.
    profiles.normal[1].name = u"one";
    profiles.getProfile(17, row);
    EXPECT_EQ(row.name, u"one");
}

TEST_F(ProfileSectionsTest, TheUsFlagTakesTheUsRowsButNotTheirActiveProfile)
{
    SpeedProfileSection profiles;
    profiles.usFlag = true;
    loadProfileSection(root,
        "[speedprofile_us]\nactive profile=2\nstandard=US normal|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16\n"
        "[speedprofile]\nactive profile=1\n",
        profiles);
    EXPECT_EQ(profiles.activeProfile, 1);
    EXPECT_EQ(profiles.name(), u"speedprofile");
    SpeedProfileRecord row;
    profiles.getActiveProfile(row);
    EXPECT_EQ(row.name, u"US normal");
    EXPECT_EQ(row.speeds[15], 16);
    profiles.getProfile(0, row);
    EXPECT_EQ(row.name, u"PKW ruhig");
    // Both sets of rows stay in memory and the flag is looked at when a row is asked for, so no
    // new load is needed.
    profiles.usFlag = false;
    profiles.getActiveProfile(row);
    EXPECT_EQ(row.name, u"PKW normal");

    // update writes "active profile" to the normal section and leaves the
    // name on the US one while the flag is set.
    profiles.usFlag = true;
    SpeedProfileSection edited(profiles);
    edited.activeProfile = 3;
    EXPECT_TRUE(profiles.update(edited));
    EXPECT_EQ(profiles.name(), u"speedprofile_us");
    const std::string file = flushed();
    EXPECT_EQ(testsupport::iniEntries(file, "speedprofile"),
        (std::vector<testsupport::IniEntry> { { "active profile", "3" } }));
    EXPECT_EQ(
        testsupport::iniEntries(file, "speedprofile_us")[0], testsupport::IniEntry("active profile", "2"));
}

TEST_F(ProfileSectionsTest, RowsAreParsedAndSavedInTheirPlainForm)
{
    SpeedProfileSection profiles;
    for (std::int32_t& speed : profiles.normal[0].speeds)
        speed = 99;
    loadProfileSection(root,
        "[speedprofile]\n"
        "slow=Kurz|1|2|3|4|5|6|7|8|9|10\n" // ten speeds
        "fast=Schnell|0110| 050|+33|28||22|18|12|9|130|110|98|88|77|61|33|22\n",
        profiles);
    const SpeedProfileRecord& shortRow = profiles.normal[0];
    // Ten speeds instead of sixteen leave the row invalid although its name was taken, so a caller
    // must check valid and not the name.
    EXPECT_FALSE(shortRow.valid);
    EXPECT_EQ(shortRow.name, u"Kurz");
    EXPECT_EQ(shortRow.speeds[9], 10);
    EXPECT_EQ(shortRow.speeds[10], 99); // the rest keep what they held
    EXPECT_TRUE(profiles.normal[2].valid);

    profiles.save();
    const std::vector<testsupport::IniEntry> saved = testsupport::iniEntries(flushed(), "speedprofile");
    // The active index and seven rows. The short row is written too, filled up with its 99s, and
    // numbers lose their extras: 0110 becomes 110, 050 becomes 50 (not octal 40) and +33 becomes
    // 33.
    ASSERT_EQ(saved.size(), 8U);
    // Keys the file had keep their places.
    EXPECT_EQ(saved[0], testsupport::IniEntry("slow", "Kurz|1|2|3|4|5|6|7|8|9|10|99|99|99|99|99|99"));
    EXPECT_EQ(
        saved[1], testsupport::IniEntry("fast", "Schnell|110|50|33|28|22|18|12|9|130|110|98|88|77|61|33|22"));
}

TEST_F(ProfileSectionsTest, RouteFactorRowsAreReadOnly)
{
    PreferenceSection preferences;
    loadProfileSection(root,
        "[preference]\nactive preference=1\ntruck=Truck|2|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1\n",
        preferences);
    EXPECT_EQ(preferences.rows[4].factors[0], 2.0F);
    EXPECT_EQ(preferences.rows[5].name, u"Bicycle");
    EXPECT_EQ(preferences.rows[6].factors[18], 10.0F);
    EXPECT_EQ(preferences.rows[8].factors[0], 1.0F); // unkeyed rows keep their 1.0 factors
    EXPECT_FALSE(preferences.rows[8].valid);

    PreferenceSection copy;
    copy.assign(preferences);
    EXPECT_EQ(copy.rows[4].factors[0], 2.0F);
    EXPECT_EQ(copy.activePreference, 1);

    // Writing the rows would add keys for the built-in ones, such as Bicycle; the section keeps
    // just the two keys it had.
    preferences.save();
    EXPECT_EQ(testsupport::iniEntries(flushed(), "preference"),
        (std::vector<testsupport::IniEntry> {
            { "active preference", "1" }, { "truck", "Truck|2|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1" } }));
}

} // namespace
