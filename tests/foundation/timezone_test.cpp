/*
 * Tests time zone entries against a seeded registry: a zone is written as a TimeZoneSeed, read
 * back by index through readFromRegistry, and its fields and result code are compared. Further
 * tests build entries in memory to check equality, the orderings behind operator<, the offset
 * taken from a display text and the round trip through the preference record. The sort mode is
 * static state shared by all entries, so setting it affects later sorts until the fixture resets
 * it. The last test reads local time from a virtual clock.
 */
#include "foundation/timezone.h"

#include "platform/kernel/handles.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "testsupport/foundation/timezoneseed.h"
#include "testsupport/platform/registryseed.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::SeedForm;
using testsupport::TimeZoneSeed;

// Builds a changeover rule as Windows time zone data stores it, not a calendar date: with wYear
// left 0, wDay is the week of the month in which the weekday falls, and 5 means the last one. So
// date(11, 0, 1, 2) is the first Sunday of November at 02:00.
SYSTEMTIME date(WORD month, WORD dayOfWeek, WORD day, WORD hour)
{
    SYSTEMTIME t {};
    t.wMonth = month;
    t.wDayOfWeek = dayOfWeek;
    t.wDay = day;
    t.wHour = hour;
    return t;
}

// Windows defines UTC as local time plus bias, so zones west of Greenwich have positive values:
// 210 minutes is 3.5 hours behind, and in summer 210 - 60 = 150.
TimeZoneSeed newfoundland()
{
    TimeZoneSeed zone;
    zone.key = u"Newfoundland Standard Time";
    zone.display = u"(GMT-03:30) Newfoundland";
    zone.daylight = u"Newfoundland Daylight Time";
    zone.bias = 210;
    zone.standardBias = 0;
    zone.daylightBias = -60;
    zone.standardDate = date(11, 0, 1, 2);
    zone.daylightDate = date(3, 0, 2, 2);
    return zone;
}

TimeZoneEntry entry(const char16_t* key, const char16_t* daylight, const char16_t* display, LONG bias = 0)
{
    TimeZoneEntry e;
    e.keyName = key;
    e.daylightName = daylight;
    e.displayName = display;
    e.tzi.Bias = bias;
    return e;
}

// readFromRegistry, checking that it closes every key it opened.
int readZone(TimeZoneEntry& e, DWORD index)
{
    const std::size_t handles = platform::handles::count();
    int result = e.readFromRegistry(index);
    EXPECT_EQ(platform::handles::count(), handles) << "a key stayed open, result " << result;
    return result;
}

class TimeZones : public ::testing::Test {
protected:
    // The mode outlives the test that set it; without the reset, the test of the default ordering
    // would depend on which test ran before.
    void TearDown() override { TimeZoneEntry::resetSortModeForTests(); }

    testsupport::TempDeviceRoot root;
};

TEST_F(TimeZones, ReadsEntriesFromTheRegistry)
{
    TimeZoneEntry e;
    EXPECT_EQ(readZone(e, 0), 1); // no "Time Zones" key

    ASSERT_TRUE(testsupport::seedTimeZone(newfoundland()));
    TimeZoneSeed gmt;
    gmt.key = u"GMT Standard Time";
    gmt.display = u"(GMT) Dublin, Edinburgh, Lisbon, London";
    gmt.daylight = u"GMT Daylight Time";
    gmt.bias = 0;
    gmt.daylightBias = -60;
    ASSERT_TRUE(testsupport::seedTimeZone(gmt));

    std::vector<std::u16string> keys;
    for (DWORD index = 0; index < 2; ++index) {
        ASSERT_EQ(readZone(e, index), 0) << index;
        keys.push_back(e.keyName);
        if (e.keyName != u"Newfoundland Standard Time")
            continue;
        EXPECT_EQ(e.getDisplayName(), u"(GMT-03:30) Newfoundland");
        EXPECT_EQ(e.daylightName, u"Newfoundland Daylight Time");
        EXPECT_EQ(e.getBias(), 210);
        EXPECT_EQ(e.tzi.StandardBias, 0);
        EXPECT_EQ(e.tzi.DaylightBias, -60);
        // This entry has no names, so the comparison skips them and covers the biases and both
        // dates alone.
        TimeZoneEntry expected;
        expected.tzi.StandardDate = date(11, 0, 1, 2);
        expected.tzi.DaylightDate = date(3, 0, 2, 2);
        expected.tzi.Bias = 210;
        expected.tzi.DaylightBias = -60;
        EXPECT_TRUE(e == expected);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::u16string> { u"GMT Standard Time", u"Newfoundland Standard Time" }));

    // Two zones occupy indexes 0 and 1, so 2 is the first past the end. Code 2 lets a caller end
    // its loop, while 1 stands for a zone or parent key that could not be read.
    EXPECT_EQ(readZone(e, 2), 2);
    EXPECT_EQ(readZone(e, 100), 2);
}

TEST(TimeZoneRegistry, BrokenValuesGiveOne)
{
    // The display name shows how far the reading went: a broken "TZI" ends it
    // before the texts, a broken "Display" leaves the name empty.
    const std::u16string full = u"(GMT-03:30) Newfoundland";
    struct Case {
        const char* what;
        // Alters the seed before it is written; null where the damage is done afterwards with raw
        // bytes.
        void (*change)(TimeZoneSeed&);
        bool shortTzi; // seed a TZI of 40 bytes over the normal one
        std::u16string display;
    };
    const Case cases[] = {
        { "TZI missing", [](TimeZoneSeed& z) { z.tziForm = SeedForm::Missing; }, false, u"old" },
        { "TZI of another type", [](TimeZoneSeed& z) { z.tziForm = SeedForm::OtherType; }, false, u"old" },
        { "TZI of 40 bytes", nullptr, true, u"old" },
        { "Display missing", [](TimeZoneSeed& z) { z.displayForm = SeedForm::Missing; }, false, u"" },
        { "Display of another type", [](TimeZoneSeed& z) { z.displayForm = SeedForm::OtherType; }, false,
            u"" },
        { "Display empty", [](TimeZoneSeed& z) { z.display.clear(); }, false, u"" },
        { "Dlt missing", [](TimeZoneSeed& z) { z.daylightForm = SeedForm::Missing; }, false, full },
        { "Dlt of another type", [](TimeZoneSeed& z) { z.daylightForm = SeedForm::OtherType; }, false, full },
        { "Dlt empty", [](TimeZoneSeed& z) { z.daylight.clear(); }, false, full },
    };
    for (const Case& c : cases) {
        testsupport::TempDeviceRoot root;
        TimeZoneSeed zone = newfoundland();
        if (c.change)
            c.change(zone);
        ASSERT_TRUE(testsupport::seedTimeZone(zone)) << c.what;
        if (c.shortTzi) {
            // A valid record has 44 bytes: three 4-byte biases and two 16-byte SYSTEMTIME values.
            // This must follow seedTimeZone, which writes the normal TZI that is replaced here.
            std::vector<std::uint8_t> bytes = testsupport::timeZoneInfoBytes(zone);
            bytes.resize(40);
            ASSERT_TRUE(testsupport::seedRegistryBinary(
                HKEY_LOCAL_MACHINE, u"Time Zones\\Newfoundland Standard Time", u"TZI", bytes));
        }
        TimeZoneEntry e;
        // A marker that survives only if the read stops before it touches the display name.
        e.displayName = u"old";
        EXPECT_EQ(readZone(e, 0), 1) << c.what;
        // The key name is set even when the values fail, so after a 1 the entry is partly filled.
        EXPECT_EQ(e.keyName, u"Newfoundland Standard Time") << c.what;
        EXPECT_EQ(e.displayName, c.display) << c.what;
    }

    // A TZI longer than 44 bytes is refused as well.
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(testsupport::seedTimeZone(newfoundland()));
    std::vector<std::uint8_t> bytes = testsupport::timeZoneInfoBytes(newfoundland());
    bytes.resize(48);
    ASSERT_TRUE(testsupport::seedRegistryBinary(
        HKEY_LOCAL_MACHINE, u"Time Zones\\Newfoundland Standard Time", u"TZI", bytes));
    TimeZoneEntry e;
    EXPECT_EQ(readZone(e, 0), 1);
}

// An empty name matches any other, so equality is not transitive: an entry without names and with
// bias 60 equals both the K and the K2 entry, which differ from each other.
TEST_F(TimeZones, EqualityComparesOnlyTheNamesBothHave)
{
    const TimeZoneEntry full = entry(u"K", u"D", u"(GMT) X", 60);
    struct Case {
        TimeZoneEntry other;
        bool equal;
    };
    TimeZoneEntry otherDate = full;
    otherDate.tzi.DaylightDate.wHour = 3;
    TimeZoneEntry otherBias = full;
    otherBias.tzi.StandardBias = 1;
    const Case cases[] = {
        { entry(u"K", u"", u"(GMT) X", 60), true },
        { entry(u"", u"", u"", 60), true },
        { entry(u"K", u"d", u"(GMT) X", 60), false },
        { entry(u"K2", u"D", u"(GMT) X", 60), false },
        { entry(u"K", u"D", u"(GMT) X", 0), false },
        { otherDate, false },
        { otherBias, false },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(full == cases[i].other, cases[i].equal) << i;
        EXPECT_EQ(cases[i].other == full, cases[i].equal) << i;
    }
    TimeZoneEntry copy(full);
    TimeZoneEntry assigned;
    assigned = full;
    EXPECT_TRUE(copy == full && assigned == full);
    // Equality ignores empty names, so a copy that lost its key would still pass the check above;
    // the name is checked by itself.
    EXPECT_EQ(assigned.keyName, u"K");
}

TEST_F(TimeZones, TheOffsetOfADisplayText)
{
    struct Case {
        const char16_t* text;
        // The sign covers the minutes as well: -03:30 is -(3 + 30/60) = -3.5. It can't be taken
        // from the hour number, as -00:30 has hour 0 and still gives -0.5. Quarter hours are exact
        // in binary, so the floats can be compared for equality.
        float hours;
    };
    const Case cases[] = {
        { u"(GMT-03:30) Newfoundland", -3.5f },
        { u"(GMT-03:00) Brasilia", -3.0f },
        { u"(GMT) Dublin", 0.0f },
        { u"(GMT+05:30) Chennai", 5.5f },
        { u"(GMT+12:00) Auckland", 12.0f },
        { u"(GMT-00:30) Somewhere", -0.5f },
        { u"(GMT+00:45) Elsewhere", 0.75f },
        { u"(GMT-10) No minutes", -10.0f },
        { u"no offset", 0.0f },
        { u"", 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeZoneEntry::utcOffsetHours(c.text), c.hours) << platform::toUtf8(c.text);

    // The default mode sorts by that offset.
    std::vector<TimeZoneEntry> zones = {
        entry(u"A", u"", u"(GMT+01:00) A"),
        entry(u"B", u"", u"(GMT-03:00) B"),
        entry(u"C", u"", u"(GMT) C"),
        entry(u"D", u"", u"(GMT-03:30) D"),
        entry(u"E", u"", u"(GMT-00:30) E"),
    };
    // Offsets are -3.5 for D, -3 for B, -0.5 for E, 0 for C and 1 for A. All five biases are 0, so
    // the order comes from the text.
    std::sort(zones.begin(), zones.end());
    std::u16string order;
    for (const TimeZoneEntry& z : zones)
        order += z.keyName;
    EXPECT_EQ(order, u"DBECA");
}

// Keys of the entries after sorting in a mode.
std::u16string sortedKeys(std::vector<TimeZoneEntry> zones, std::int32_t mode)
{
    // The mode stays set after the return. The entries are taken by value, so the caller's vector
    // keeps its order between calls.
    TimeZoneEntry::setSortMode(mode);
    std::sort(zones.begin(), zones.end());
    std::u16string keys;
    for (const TimeZoneEntry& z : zones)
        keys += z.keyName.empty() ? std::u16string(u"-") : z.keyName;
    return keys;
}

TEST_F(TimeZones, SortModes)
{
    std::vector<TimeZoneEntry> zones = {
        entry(u"B", u"z", u"(GMT+02:00) a", 1),
        entry(u"C", u"x", u"(GMT-01:00) c", 2),
        entry(u"A", u"y", u"(GMT) b", 3),
    };
    // B and A share the month here and differ in the week, 5 against 4, while their daylight dates
    // differ only in the hour. The comparison thus has to go on past equal fields.
    zones[0].tzi.StandardDate = date(10, 0, 5, 3);
    zones[1].tzi.StandardDate = date(9, 0, 5, 3);
    zones[2].tzi.StandardDate = date(10, 0, 4, 3);
    zones[0].tzi.DaylightDate = date(3, 0, 5, 2);
    zones[1].tzi.DaylightDate = date(4, 0, 1, 2);
    zones[2].tzi.DaylightDate = date(3, 0, 5, 1);

    EXPECT_EQ(sortedKeys(zones, 1), u"ABC");
    EXPECT_EQ(sortedKeys(zones, 2), u"CAB");
    // Mode 3 compares the text behind the parenthesis: a, b, c. Whole texts would give ABC, since
    // ')' sorts before '+' and '+' before '-'.
    EXPECT_EQ(sortedKeys(zones, 3), u"BAC");
    EXPECT_EQ(sortedKeys(zones, 4), u"CAB");
    EXPECT_EQ(sortedKeys(zones, 5), u"ABC");
    EXPECT_EQ(sortedKeys(zones, 0), u"CAB");
    // The unknown mode 9 is stored unchanged and sorts by offset like mode 0.
    EXPECT_EQ(sortedKeys(zones, 9), u"CAB");
    EXPECT_EQ(TimeZoneEntry::getSortMode(), 9);
}

// std::sort has undefined behaviour unless operator< is a strict weak order. In mode 1, A (bias 9)
// precedes B (bias 5) by name; if the nameless entry with bias 6 were placed among them by bias,
// it would follow B and yet precede A.
TEST_F(TimeZones, MixedEntriesAreStrictlyOrderedInEveryMode)
{
    // Some entries lack the names or the display text that a mode compares,
    // and their biases fall between those of entries that have them, so
    // mixing the two criteria would give cycles (A < B by name, B < X and
    // X < A by bias).
    const std::vector<TimeZoneEntry> zones = {
        entry(u"B", u"b", u"(GMT+01:00) b", 5),
        entry(u"", u"", u"", 6),
        entry(u"A", u"c", u"(GMT-02:00) a", 9),
        entry(u"", u"a", u"(GMT+03:00) z", 0),
        entry(u"C", u"", u"no paren", 7),
        entry(u"", u"", u"(GMT) c", 3),
        entry(u"D", u"a", u"", 4),
    };
    for (std::int32_t mode = 0; mode <= 5; ++mode) {
        TimeZoneEntry::setSortMode(mode);
        for (const TimeZoneEntry& a : zones) {
            EXPECT_FALSE(a < a) << "mode " << mode;
            for (const TimeZoneEntry& b : zones) {
                for (const TimeZoneEntry& c : zones) {
                    if (a < b && b < c) {
                        EXPECT_TRUE(a < c) << "mode " << mode;
                    }
                    // Being unordered is transitive as well.
                    const bool ab = !(a < b) && !(b < a);
                    const bool bc = !(b < c) && !(c < b);
                    if (ab && bc) {
                        EXPECT_TRUE(!(a < c) && !(c < a)) << "mode " << mode;
                    }
                }
            }
        }
    }
    // Without the text, entries come first and in order of Bias.
    EXPECT_EQ(sortedKeys(zones, 1), u"---ABCD");
    TimeZoneEntry::setSortMode(1);
    // The three nameless entries all print as "-", so their order by bias, 0 then 3 then 6, needs
    // a check of its own.
    EXPECT_TRUE(zones[3] < zones[5] && zones[5] < zones[1]);
}

TEST_F(TimeZones, ConvertsToAndFromThePreferenceRecord)
{
    const TimeZoneRecord blank;
    EXPECT_EQ(blank.Bias, 0);
    EXPECT_EQ(blank.StandardDate.wMonth, 0);
    EXPECT_TRUE(blank.StandardName.empty() && blank.DaylightName.empty() && blank.DisplayName.empty());
    EXPECT_FALSE(blank.UseDaylight);

    TimeZoneRecord record;
    record.Bias = -60;
    record.StandardBias = 1;
    record.DaylightBias = -60;
    record.StandardDate = date(10, 0, 5, 3);
    record.DaylightDate = date(3, 0, 5, 2);
    record.StandardName = u"W. Europe Standard Time";
    record.DaylightName = u"W. Europe Daylight Time";
    record.DisplayName = u"(GMT+01:00) Berlin";
    record.UseDaylight = true;

    TimeZoneEntry e;
    e.assignFromPrefs(record);
    EXPECT_EQ(e.keyName, record.StandardName);
    EXPECT_EQ(e.daylightName, record.DaylightName);
    EXPECT_EQ(e.getDisplayName(), record.DisplayName);
    EXPECT_EQ(e.getBias(), -60);

    const TimeZoneRecord back = e.toPrefs();
    EXPECT_EQ(back.Bias, -60);
    EXPECT_EQ(back.StandardBias, 1);
    EXPECT_EQ(back.DaylightBias, -60);
    EXPECT_EQ(back.StandardDate.wMonth, 10);
    EXPECT_EQ(back.DaylightDate.wHour, 2);
    EXPECT_EQ(back.StandardName, record.StandardName);
    EXPECT_EQ(back.DaylightName, record.DaylightName);
    EXPECT_EQ(back.DisplayName, record.DisplayName);
    // The flag does not survive the round trip: it went in as true and comes back false, so a
    // caller that needs it has to keep it apart.
    EXPECT_FALSE(back.UseDaylight);
}

TEST(LocalTime, SecondsSince1970FollowTheVirtualClock)
{
    constexpr std::int64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t k1970 = 11644473600LL * kTicksPerSecond; // 1970-01-01 in 100 ns since 1601
    testsupport::VirtualClock clock(0, k1970 + 86400 * kTicksPerSecond);
    DWORD low = 0;
    EXPECT_EQ(localTimeSeconds(&low), 86400);
    EXPECT_EQ(low, 86400u);

    clock.advance(1500);
    // By now 86401.5 seconds have passed; the fraction is cut, not rounded up to 86402.
    EXPECT_EQ(localTimeSeconds(), 86401);
}

} // namespace
