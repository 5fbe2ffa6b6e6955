/*
 * Checks the text line of a stored target and its exchange with a target, without a map: each
 * StoredTarget here is built on a null core. parseLine fills a record from a line and formatLine
 * writes it back, fromTarget fills it from a PlainTarget, and isSame, compareStored and
 * compareTarget judge two places against each other. The two tables start each row from fresh
 * records; where a test fills one record twice, the second result also shows that old values do
 * not survive.
 */
#include "navlib/storedtarget.h"

#include "plaintarget.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Every field of the record, for comparing two records in one assertion.
std::vector<std::u16string> fieldsOf(const StoredTarget& t)
{
    // Numbers are compared as text with the six decimals of std::to_string: 49 becomes 49.000000,
    // and floats that differ only beyond the sixth decimal count as equal.
    auto number = [](double v) {
        std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    };
    return { t.m_Name, t.m_Info, number(t.m_CountryCode), number(t.m_StateId), t.m_CityCode, t.m_CityName,
        t.m_StreetPostalCode, t.m_StreetName, t.m_HouseNumberText, t.m_CrossingPostalCode, t.m_CrossingName,
        t.m_ObjectPostalCode, t.m_ObjectName, number(t.m_Longitude), number(t.m_Latitude),
        t.m_StreetGroupName, number(t.m_ObjectKind) };
}

// Cuts each code unit to one char for readable failure output, so it suits ASCII text only, which
// is all the lines passed to it hold.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

struct LineCase {
    const char* what;
    std::u16string line;
    std::function<void(StoredTarget&)> expected; // applied to a reset record
    std::u16string writtenBack; // empty: the line itself
};

// 8.5 and 49.25 are exact in binary, so they pass through text and back without rounding.
void address12a(StoredTarget& t)
{
    t.m_Name = u"Home";
    t.m_CountryCode = 49;
    t.m_CityCode = u"K1";
    t.m_CityName = u"Kelpstadt";
    t.m_StreetPostalCode = u"12345";
    t.m_StreetName = u"Hauptstrasse";
    t.m_HouseNumberText = u"12a";
    t.m_Longitude = 8.5f;
    t.m_Latitude = 49.25f;
}

TEST(StoredTarget, LineTable)
{
    // A full line has 15 fields: name, info, country, state, city code, city, postal code, street
    // or object name, house number, two for the crossing, longitude, latitude, object kind, street
    // group. A 13-field line lacks the state and the street group and is written back with "-" for
    // both. Field 14 decides where fields 7 and 8 go: with kind 4, 54321 and Stadtmuseum fill the
    // object pair, with "-" they would fill the street pair.
    const std::vector<LineCase> cases = {
        { "preference default (13 fields)", u"-|-|-|-|-|-|-|-|-|-|-|-|-|", [](StoredTarget&) {},
            u"-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|" },
        { "reset record", u"-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|", [](StoredTarget&) {}, u"" },
        { "house number and street group",
            u"Home|-|49|3|K1|Kelpstadt|12345|Hauptstrasse|12a|-|-|8.50000|49.25000|-|Hauptstrasse|",
            [](StoredTarget& t) {
                address12a(t);
                t.m_StateId = 3;
                t.m_StreetGroupName = u"Hauptstrasse";
            },
            u"" },
        { "same values as an older 13-field line",
            u"Home|-|49|K1|Kelpstadt|12345|Hauptstrasse|12a|-|-|8.50000|49.25000|-|\r\n", address12a,
            u"Home|-|49|-|K1|Kelpstadt|12345|Hauptstrasse|12a|-|-|8.50000|49.25000|-|-|" },
        { "latitude missing clears the longitude too", u"-|-|-|-|-|-|-|-|-|-|-|8.5|-|-|-|",
            [](StoredTarget&) {}, u"-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|" },
        { "longitude missing keeps the latitude", u"-|-|-|-|-|-|-|-|-|-|-|-|49.5|-|-|",
            [](StoredTarget& t) { t.m_Latitude = 49.5f; }, u"-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|" },
        { "blanks around texts, CR LF inside one", u"  Name  |X   |-|-|-|Two\r\nWords|-|-|-|-|-|-|-|-|\t \t|",
            [](StoredTarget& t) {
                // The two characters of the CR LF become one blank. The last field, made of blanks
                // only, still counts as a field; it is read as empty and written as "-".
                t.m_Name = u"Name";
                t.m_Info = u"X";
                t.m_CityName = u"Two Words";
            },
            u"Name|X|-|-|-|Two Words|-|-|-|-|-|-|-|-|-|" },
        { "an empty field moves the later ones forward", u"A||B|7|-|C|-|-|-|-|-|-|-|-|-|\n",
            [](StoredTarget& t) {
                // An empty field is skipped, not read as an empty text: in A||B|7|-|C| the B
                // becomes the info, 7 the country, "-" the state and C the city code. A missing
                // text therefore has to be written as "-".
                t.m_Name = u"A";
                t.m_Info = u"B";
                t.m_CountryCode = 7;
                t.m_CityCode = u"C";
            },
            u"A|B|7|-|C|-|-|-|-|-|-|-|-|-|-|" },
        { "object target", u"Museum|-|49|-|-|Kelpstadt|54321|Stadtmuseum|-|-|-|8.10000|49.10000|4|-|",
            [](StoredTarget& t) {
                t.m_Name = u"Museum";
                t.m_CountryCode = 49;
                t.m_CityName = u"Kelpstadt";
                t.m_ObjectPostalCode = u"54321";
                t.m_ObjectName = u"Stadtmuseum";
                t.m_ObjectKind = 4;
                t.m_Longitude = 8.1f;
                t.m_Latitude = 49.1f;
            },
            u"" },
        { "largest state id", u"-|-|-|65535|-|-|-|-|-|-|-|-|-|-|-|",
            [](StoredTarget& t) { t.m_StateId = 65535; }, u"" },
        { "state id above 16 bits keeps its low bits", u"-|-|-|65537|-|-|-|-|-|-|-|-|-|-|-|",
            [](StoredTarget& t) { t.m_StateId = 1; }, u"-|-|-|1|-|-|-|-|-|-|-|-|-|-|-|" },
        { "no numbers read as 0", u"-|-|abc|x|-|-|-|-|-|-|-|y|z|-|-|", [](StoredTarget&) {},
            u"-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoredTarget read(nullptr);
        ASSERT_TRUE(read.parseLine(c.line));
        StoredTarget expected(nullptr);
        c.expected(expected);
        EXPECT_EQ(fieldsOf(read), fieldsOf(expected));
        // The line written can differ from the one read. A lone latitude of 49.5 stays in the
        // record, yet both coordinates are written as "-"; a state of 65537 comes back as 1, which
        // is 65537 - 65536.
        EXPECT_EQ(narrow(read.formatLine()), narrow(c.writtenBack.empty() ? c.line : c.writtenBack));
    }
}

TEST(StoredTarget, ShortLinesAreRefusedAndLeaveTheRecord)
{
    for (const char16_t* line :
        { u"", u"no separators at all", u"a|b|c|", u"|||||||||||||||", u"a||b||c||d|" }) {
        SCOPED_TRACE(narrow(line));
        StoredTarget t(nullptr);
        // A reset record would hold neither value, so finding both afterwards rules out a parse
        // that resets first and refuses later.
        t.m_Name = u"Kept";
        t.m_Latitude = 1;
        EXPECT_FALSE(t.parseLine(line));
        EXPECT_EQ(t.m_Name, u"Kept");
        EXPECT_EQ(t.m_Latitude, 1);
    }
    StoredTarget t(nullptr);
    EXPECT_FALSE(t.parseLine(static_cast<const char16_t*>(nullptr)));
}

TEST(StoredTarget, TextsLongerThanACaptionAreCut)
{
    // A 30,000-digit house number, as a second start may hand it over.
    const std::u16string digits(30000, u'7');
    StoredTarget t(nullptr);
    ASSERT_TRUE(t.parseLine(
        u"Name|-|49|-|-|" + std::u16string(300, u'c') + u"|12345|Street|" + digits + u"|-|-|8.5|49.5|-|-|"));
    // Each text keeps its first 255 characters. The cut is made per field, so Street, which lies
    // between the two long fields, still lands in its place.
    EXPECT_EQ(t.m_HouseNumberText, std::u16string(255, u'7'));
    EXPECT_EQ(t.m_CityName, std::u16string(255, u'c'));
    EXPECT_EQ(t.m_StreetName, u"Street");
    EXPECT_EQ(t.m_Name, u"Name");
}

TEST(StoredTarget, ResetAndFormatOfTheEmptyRecord)
{
    StoredTarget t(nullptr);
    address12a(t);
    t.m_ObjectKind = 3;
    t.reset();
    EXPECT_EQ(t.m_ObjectKind, -1);
    EXPECT_EQ(narrow(t.formatLine()), "-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|");
    std::u16string out;
    t.writeLine(out);
    EXPECT_EQ(narrow(out), "-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|\n");
}

TEST(StoredTarget, SeparatorsAndLineBreaksInTextsDoNotShiftFields)
{
    StoredTarget t(nullptr);
    t.m_Name = u"A|B";
    t.m_Info = u"first\r\nsecond\nthird\rfourth";
    t.m_CountryCode = 49;
    t.m_CityName = u"K|";
    t.m_StreetName = u"|";
    t.m_StreetGroupName = u"G";
    t.m_Longitude = 8.5f;
    t.m_Latitude = 49.5f;
    std::u16string line = t.formatLine();
    // Each of the 15 fields ends with one separator. The three inside the name, city and street
    // would make it 18 if they were written as they are.
    EXPECT_EQ(std::count(line.begin(), line.end(), u'|'), 15);
    EXPECT_EQ(line.find(u'\n'), std::u16string::npos);
    EXPECT_EQ(line.find(u'\r'), std::u16string::npos);

    StoredTarget back(nullptr);
    ASSERT_TRUE(back.parseLine(line));
    // The replacement cannot be undone by reading: a separator comes back as the broken bar
    // U+00A6, and CR LF, LF or CR as one blank.
    EXPECT_EQ(back.m_Name, u"A\u00A6B");
    EXPECT_EQ(back.m_Info, u"first second third fourth");
    EXPECT_EQ(back.m_CountryCode, 49);
    EXPECT_EQ(back.m_CityName, u"K\u00A6");
    EXPECT_EQ(back.m_StreetName, u"\u00A6");
    EXPECT_EQ(back.m_StreetGroupName, u"G");
    EXPECT_EQ(back.m_Longitude, 8.5f);
    EXPECT_EQ(back.m_Latitude, 49.5f);
}

TEST(StoredTarget, StreetLineReadOverAnObjectRecordSelectsTheStreetPair)
{
    // After the first line the record holds kind 4 and the object pair. The second has to clear
    // the kind, because street and object share fields 7 and 8 and only one pair can be written.
    StoredTarget t(nullptr);
    ASSERT_TRUE(t.parseLine(u"Museum|-|49|-|-|Kelpstadt|54321|Stadtmuseum|-|-|-|-|-|4|-|"));
    ASSERT_TRUE(t.parseLine(u"Home|-|49|-|-|Kelpstadt|12345|Hauptstrasse|-|-|-|-|-|-|-|"));
    EXPECT_EQ(t.m_ObjectKind, -1);
    EXPECT_EQ(narrow(t.formatLine()), "Home|-|49|-|-|Kelpstadt|12345|Hauptstrasse|-|-|-|-|-|-|-|");
}

// Matches address12a() plus an info, a state and a street group. givenCityCode differs from
// cityCode, so a record that took "typed" instead of K1 would fail the comparison.
PlainTarget addressTarget()
{
    PlainTarget t;
    t.name_ = u"Home";
    t.info_ = u"Note";
    t.country = 49;
    t.state = 3;
    t.city = u"Kelpstadt";
    t.cityCode = u"K1";
    t.givenCityCode = u"typed";
    t.street = u"Hauptstrasse";
    t.postalCode = u"12345";
    t.houseNumber = u"12a";
    t.streetGroup = u"Hauptstrasse";
    t.position = { 8.5f, 49.25f };
    t.positionSet = true;
    return t;
}

TEST(StoredTarget, FromTarget)
{
    StoredTarget s(nullptr);
    PlainTarget target = addressTarget();
    ASSERT_TRUE(s.fromTarget(target));
    StoredTarget expected(nullptr);
    address12a(expected);
    expected.m_Info = u"Note";
    expected.m_StateId = 3;
    expected.m_StreetGroupName = u"Hauptstrasse";
    EXPECT_EQ(fieldsOf(s), fieldsOf(expected));

    // A house number and a crossing are never both stored.
    target.crossing = u"Querweg";
    ASSERT_TRUE(s.fromTarget(target));
    EXPECT_EQ(s.m_HouseNumberText, u"12a");
    EXPECT_TRUE(s.m_CrossingName.empty());

    // At a crossing the postal code is the crossing street's.
    target.houseNumber.clear();
    target.postalCode = u"99999";
    ASSERT_TRUE(s.fromTarget(target));
    EXPECT_EQ(s.m_CrossingName, u"Querweg");
    EXPECT_EQ(s.m_StreetPostalCode, u"99999");
    EXPECT_TRUE(s.m_HouseNumberText.empty());
    EXPECT_TRUE(s.m_CrossingPostalCode.empty());

    PlainTarget object;
    object.country = 49;
    object.city = u"Kelpstadt";
    object.object = u"Stadtmuseum";
    object.objectKind = 4;
    object.postalCode = u"54321";
    ASSERT_TRUE(s.fromTarget(object));
    EXPECT_EQ(s.m_ObjectName, u"Stadtmuseum");
    EXPECT_EQ(s.m_ObjectPostalCode, u"54321");
    EXPECT_EQ(s.m_ObjectKind, 4);
    // The record held 8.5 from the address before; a target without a position has to clear it.
    EXPECT_EQ(s.m_Longitude, 0);
}

TEST(StoredTarget, FromTargetWithoutCountry)
{
    StoredTarget s(nullptr);
    PlainTarget target = addressTarget();
    target.countrySet = false;
    EXPECT_FALSE(s.fromTarget(target));
    EXPECT_EQ(narrow(s.formatLine()), "-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|");

    target.countrySet = true;
    target.country = 0;
    // The two failures leave different records: without a country the record is blank, while a
    // country of 0 leaves name, info and state filled and the city and street empty. The return
    // value has to be checked before the record is used.
    EXPECT_FALSE(s.fromTarget(target));
    EXPECT_EQ(s.m_Name, u"Home");
    EXPECT_EQ(s.m_Info, u"Note");
    EXPECT_EQ(s.m_StateId, 3);
    EXPECT_TRUE(s.m_CityName.empty());
    EXPECT_TRUE(s.m_StreetName.empty());
}

TEST(StoredTarget, ToTargetWithoutCoreEmptiesTheTarget)
{
    StoredTarget s(nullptr);
    PlainTarget target = addressTarget();
    // The target goes in filled, so a caller loses its old contents even when nothing can be
    // looked up.
    EXPECT_EQ(s.toTarget(zeb::IntfPtr<ITarget>(&target), false, false), kResolveNothing);
    EXPECT_EQ(target.country, 0);
    EXPECT_TRUE(target.name_.empty());
}

// A stored record built from the line, and the target a record of it makes
// (the target has a position only when the record has one).
struct CompareCase {
    const char* what;
    std::u16string mine;
    std::u16string other;
    bool same;
    // What compareStored answers: 3 for equal records, 2 for two places that share only the name,
    // 1 for a difference it counts. It does not follow from same: street groups G and H are not
    // the same, yet compare as 3, and a street missing in other is still the same, yet compares as
    // 1.
    std::int32_t compared;
};

PlainTarget targetOf(const StoredTarget& s)
{
    PlainTarget t;
    t.name_ = s.m_Name;
    t.country = s.m_CountryCode;
    t.state = s.m_StateId;
    t.city = s.m_CityName;
    t.street = s.m_StreetName;
    t.houseNumber = s.m_HouseNumberText;
    t.crossing = s.m_CrossingName;
    t.object = s.m_ObjectName;
    t.streetGroup = s.m_StreetGroupName;
    // A coordinate of 0 counts as missing, just as "-" is read as 0.
    t.positionSet = s.m_Longitude != 0 && s.m_Latitude != 0;
    t.position = { s.m_Longitude, s.m_Latitude };
    return t;
}

TEST(StoredTarget, Comparisons)
{
    // Rows built on base differ from it in at most one field, so a verdict can be traced to that
    // field. Direction matters: a city missing in other compares as 3, one missing in mine as 1.
    const std::u16string base = u"-|-|49|3|-|Kelpstadt|-|Hauptstrasse|12a|-|-|8.5|49.5|-|G|";
    const std::vector<CompareCase> cases = {
        { "equal", base, base, true, 3 },
        { "same name, different countries", u"Fav|-|49|-|-|A|-|-|-|-|-|1|1|-|-|",
            u"Fav|-|33|-|-|B|-|-|-|-|-|2|2|-|-|", true, 2 },
        { "different countries", base, u"-|-|33|3|-|Kelpstadt|-|Hauptstrasse|12a|-|-|8.5|49.5|-|G|", false,
            1 },
        { "country 0 matches any", base, u"-|-|-|3|-|Kelpstadt|-|Hauptstrasse|12a|-|-|8.5|49.5|-|G|", true,
            3 },
        { "different states", base, u"-|-|49|4|-|Kelpstadt|-|Hauptstrasse|12a|-|-|8.5|49.5|-|G|", false, 1 },
        { "other has no city", base, u"-|-|49|3|-|-|-|Hauptstrasse|12a|-|-|8.5|49.5|-|G|", false, 3 },
        { "mine has no city", u"-|-|49|3|-|-|-|Hauptstrasse|12a|-|-|8.5|49.5|-|G|", base, false, 1 },
        { "different streets", base, u"-|-|49|3|-|Kelpstadt|-|Ringweg|12a|-|-|8.5|49.5|-|G|", false, 1 },
        { "other lacks the street", base, u"-|-|49|3|-|Kelpstadt|-|-|12a|-|-|8.5|49.5|-|G|", true, 1 },
        { "other lacks the house number", base, u"-|-|49|3|-|Kelpstadt|-|Hauptstrasse|-|-|-|8.5|49.5|-|G|",
            true, 1 },
        { "other has a crossing", base, u"-|-|49|3|-|Kelpstadt|-|Hauptstrasse|12a|-|Quer|8.5|49.5|-|G|", true,
            1 },
        { "different objects", u"-|-|49|-|-|K|-|Museum|-|-|-|1|1|4|-|", u"-|-|49|-|-|K|-|Zoo|-|-|-|1|1|4|-|",
            false, 1 },
        { "different positions", base, u"-|-|49|3|-|Kelpstadt|-|Hauptstrasse|12a|-|-|8.6|49.5|-|G|", false,
            1 },
        { "no positions on either", u"-|-|49|-|-|K|-|S|-|-|-|-|-|-|-|", u"-|-|49|-|-|K|-|S|-|-|-|-|-|-|-|",
            true, 3 },
        { "street groups differ", base, u"-|-|49|3|-|Kelpstadt|-|Hauptstrasse|12a|-|-|8.5|49.5|-|H|", false,
            3 },
        { "texts compared exactly", base, u"-|-|49|3|-|kelpstadt|-|Hauptstrasse|12a|-|-|8.5|49.5|-|G|", false,
            1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoredTarget mine(nullptr);
        StoredTarget other(nullptr);
        ASSERT_TRUE(mine.parseLine(c.mine));
        ASSERT_TRUE(other.parseLine(c.other));
        EXPECT_EQ(mine.isSame(other), c.same);
        EXPECT_EQ(mine.compareStored(zeb::IntfPtr<IStoredTarget>(&other)), c.compared);
        PlainTarget target = targetOf(other);
        bool noPosition = !target.positionSet;
        // compareTarget is stricter in one case: a 3 drops to 1 when the target has a city but no
        // position. In this table that changes only the row without positions on either side.
        std::int32_t expectedWithTarget
            = c.compared == 3 && noPosition && !other.m_CityName.empty() ? 1 : c.compared;
        EXPECT_EQ(mine.compareTarget(zeb::IntfPtr<ITarget>(&target)), expectedWithTarget);
    }
}

} // namespace
