/*
 * Builds navigation targets over a test map and checks which parts of an address each setter
 * fills, keeps or clears. The fixtures open the map before a test body runs, and a target looks up
 * names, ids and points through the map's core. Tests set the levels from country down to
 * position, because a setter such as setCity clears what lies below it, and then read the result
 * back through the has and get methods. The street check leaves its steps only in the debug trace,
 * so those tests capture the trace around the one call they examine.
 */
#include "navlib/targetimpl.h"

#include "navlib/searchlock.h"
#include "testsupport/navlib/navmapfixture.h"
#include "testsupport/platform/debugcapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// gtest makes a new fixture object for each test, so no target state or map carries over. A failed
// ASSERT in SetUp skips the test body, which keeps tests from running on a map that did not open.
class Target : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(map.open()) << map.error(); }
    void TearDown() override { resetNavSearchLockForTests(); }

    // A target on a street of Mühlhausen.
    void onStreet(TargetImpl& target, const std::u16string& street)
    {
        // The city must come first: setCity clears the street, so the other order would leave
        // hasStreet() false.
        target.setCity(map.cityId(u"Mühlhausen"), u"");
        target.setStreet(map.streetId(u"Mühlhausen", street), u"");
        ASSERT_TRUE(target.hasStreet());
    }

    // As a fixture member the map outlives the targets in the test bodies, which hold a pointer to
    // its core.
    NavMapFixture map;
};

TEST_F(Target, ConstructorAndDestructorTrace)
{
    // The capture starts before the target exists and ends after it, and the inner block ends the
    // target's life in between. Otherwise one of the two traces would fall outside the capture.
    testsupport::DebugCapture capture;
    {
        TargetImpl target(&map.core);
        EXPECT_TRUE(capture.contains(u"Constructor TargetImpl\n"));
    }
    EXPECT_TRUE(capture.contains(u"Destructor TargetImpl\n"));
}

TEST_F(Target, SetCountryZeroClearsEverything)
{
    TargetImpl target(&map.core);
    target.setCity(map.cityId(u"Mühlhausen"), u"MH");
    target.setName(u"Home");
    // Zero means no country. It clears the levels below and the name as well, while a real code
    // such as 17 also drops the name but leaves the country set.
    target.setCountry(0);
    EXPECT_FALSE(target.hasCountry());
    EXPECT_FALSE(target.hasCity());
    EXPECT_FALSE(target.hasName());
    EXPECT_EQ(target.getCountryCode(), 0);
    EXPECT_EQ(target.getCityElementId(), NavMapFixture::kNone);
    FloatPoint p {};
    EXPECT_FALSE(target.getPosition(p));

    // The target stays usable after the clearing: the code alone is enough to get the country's
    // name from the map.
    target.setCountry(17);
    EXPECT_TRUE(target.hasCountry());
    EXPECT_EQ(target.getCountryCode(), 17);
    EXPECT_EQ(target.getCountryName(), u"Deutschland");
}

TEST_F(Target, SetCityFillsTheCountryFromTheCityElement)
{
    TargetImpl target(&map.core);
    const std::uint32_t city = map.cityId(u"Mühlhausen");
    ASSERT_NE(city, NavMapFixture::kNone);
    // No country is set beforehand, so the 17 read below can only come from the city element. The
    // text passed in becomes city code 0 and does not replace the name, which comes from the map.
    target.setCity(city, u"Text");
    EXPECT_TRUE(target.hasCity());
    EXPECT_EQ(target.getCityName(), u"Mühlhausen");
    EXPECT_EQ(target.getCountryCode(), 17);
    EXPECT_EQ(target.getCityElementId(), city);
    EXPECT_NE(target.getCityAreaId(), NavMapFixture::kNone);
    EXPECT_EQ(target.getCityCode(0), u"Text");
    EXPECT_NE(target.getCityCode(1), u"Text");
    FloatPoint p {};
    EXPECT_TRUE(target.getPosition(p));
    // x is the longitude in degrees and y the latitude; the city's box starts at about 10.1.
    EXPECT_GT(p.x, 10.0f);

    // kNone removes the city together with the code text stored for it.
    target.setCity(NavMapFixture::kNone, u"");
    EXPECT_FALSE(target.hasCity());
    EXPECT_TRUE(target.getCityCode(0).empty());
}

TEST_F(Target, SetStreetWithTheStreetsOwnNameWritesNoTrace)
{
    TargetImpl target(&map.core);
    target.setCity(map.cityId(u"Mühlhausen"), u"");
    // Capturing starts after setCity, so only traces of setStreet can decide the result.
    testsupport::DebugCapture capture;
    target.setStreet(map.streetId(u"Mühlhausen", u"Hauptstraße"), u"Hauptstraße");
    EXPECT_TRUE(target.hasStreet());
    EXPECT_FALSE(capture.contains(u"Streetname mismatch"));
}

TEST_F(Target, StreetCheckKeepsTheStreetWhenNoElementNameMatches)
{
    TargetImpl target(&map.core);
    target.setCity(map.cityId(u"Mühlhausen"), u"");
    const std::uint32_t id = map.streetId(u"Mühlhausen", u"Hauptstraße");
    testsupport::DebugCapture capture;
    // The abbreviation differs from the map's name, which starts the check. It traces the
    // mismatch, then the element names in lower case, then the failed search. The id passed in
    // wins over the text: the street stays set.
    target.setStreet(id, u"Hauptstr.");
    EXPECT_TRUE(capture.contains(u"Streetname mismatch! Target name 'Hauptstraße', wanted name 'Hauptstr.'"));
    EXPECT_TRUE(capture.contains(u"hauptstraße\n"));
    EXPECT_TRUE(capture.contains(u"Could not find streetPtr for Hauptstr. \n"));
    EXPECT_EQ(target.getStreetId(), id);
}

TEST_F(Target, HouseNumbers)
{
    TargetImpl target(&map.core);
    onStreet(target, u"Lindenallee");
    const std::uint32_t street = target.getStreetId();
    // The second argument names the street the number belongs to; passing the current one leaves
    // the street as it is.
    target.setHouseNumber(u"12a", street);
    EXPECT_TRUE(target.hasHouseNumber());
    EXPECT_EQ(target.getHouseNumberText(), u"12a");
    EXPECT_EQ(target.getStreetId(), street);

    // A text without a number is not stored, and it also removes the 12a set before instead of
    // leaving it in place.
    target.setHouseNumber(u"abc", street);
    EXPECT_FALSE(target.hasHouseNumber());
    EXPECT_TRUE(target.getHouseNumberText().empty());
}

TEST_F(Target, SetPositionNearTheAddressIsNotMoved)
{
    TargetImpl target(&map.core);
    onStreet(target, u"Lindenallee");
    FloatPoint address {};
    ASSERT_TRUE(target.getPosition(address));
    // 10 m and 20 m north: 1 degree of latitude is about 111 km.
    target.setPosition(address.x, address.y + 10.0f / 111133.0f);
    // 10 m are about 0.00009 degrees. A float near 50 has steps of about 0.000004 degrees, so the
    // offset survives the rounding. Within this distance the target still counts as being at its
    // address, and getPosition returns the address point, not the point just set.
    EXPECT_FALSE(target.isPositionMoved());
    FloatPoint p {};
    ASSERT_TRUE(target.getPosition(p));
    EXPECT_EQ(p.x, address.x);
    EXPECT_EQ(p.y, address.y);

    // 20 m are about 0.00018 degrees, which lies beyond the limit. Now the point set by the caller
    // replaces the address point.
    const FloatPoint moved { address.x, address.y + 20.0f / 111133.0f };
    target.setPosition(moved.x, moved.y);
    EXPECT_TRUE(target.isPositionMoved());
    ASSERT_TRUE(target.getPosition(p));
    EXPECT_EQ(p.x, moved.x);
    EXPECT_EQ(p.y, moved.y);
}

TEST_F(Target, APositionWithoutAddressCountsAsMoved)
{
    TargetImpl target(&map.core);
    // With no address there is nothing to measure a distance from. 8.5 and 50.25 are exact in
    // binary, so the reads can be compared without a tolerance.
    target.setPosition(8.5f, 50.25f);
    EXPECT_TRUE(target.isPositionMoved());
    FloatPoint p {};
    ASSERT_TRUE(target.getPosition(p));
    EXPECT_EQ(p.x, 8.5f);
    EXPECT_EQ(target.getCoordinateText(), u"8.5000 / 50.2500");
    // A longitude of zero means no position, even with a valid latitude, and it removes the
    // earlier one.
    target.setPosition(0.0f, 50.25f);
    EXPECT_FALSE(target.hasPosition());
    EXPECT_TRUE(target.getCoordinateText().empty());
}

TEST_F(Target, RouteDistanceAndTimeOnlyForAFoundRoute)
{
    TargetImpl target(&map.core);
    EXPECT_EQ(target.getRouteDistance(), -1);
    EXPECT_EQ(target.getRouteTime(), -1);
    // The failed result carries a value of 500 to show that the route's state decides, not the
    // number: the distance stays -1.
    RouteCalcResult failed(3);
    failed.value1 = 500;
    target.setRoute(failed);
    EXPECT_EQ(target.getRouteDistance(), -1);
    // The time comes first and the distance second, so 60 is read back as the time and 1234 as the
    // distance.
    target.setRoute(RouteCalcResult::ok(60, 1234, {}, RouteCalcResult::kRouteFound, {}, {}));
    EXPECT_EQ(target.getRouteDistance(), 1234);
    EXPECT_EQ(target.getRouteTime(), 60);
    target.setReached(true);
    EXPECT_TRUE(target.isReached());
    target.resetRoute();
    EXPECT_EQ(target.getRouteDistance(), -1);
    // reset() also clears the reached flag. What resetRoute() does to the flag is not checked
    // here.
    target.reset();
    EXPECT_FALSE(target.isReached());
}

// Which parts of a full target each setter keeps.
TEST_F(Target, EachSetterKeepsTheLevelsAboveIt)
{
    // One bit per part, so a whole target fits in one number and a single comparison also catches
    // parts that should have gone. A failure prints the sum: country, state and city give 4 + 8 +
    // 16 = 28.
    enum : unsigned {
        Name = 1,
        Info = 2,
        Country = 4,
        State = 8,
        City = 16,
        Group = 32,
        Street = 64,
        Crossing = 128,
        House = 256,
        Object = 512,
        Position = 1024,
    };
    const std::uint32_t city = map.cityId(u"Mühlhausen");
    const std::uint32_t street = map.streetId(u"Mühlhausen", u"Lindenallee");
    const std::uint32_t crossing = map.streetId(u"Mühlhausen", u"Kirchgasse");
    ASSERT_NE(street, NavMapFixture::kNone);
    ASSERT_NE(crossing, NavMapFixture::kNone);
    // apply runs one setter on a full target; kept is the exact set of bits that must remain, with
    // the part just set included.
    struct Case {
        const char* setter;
        std::function<void(TargetImpl&)> apply;
        unsigned kept;
    };
    // The state's full code: country * 256 + state.
    constexpr std::uint16_t kState = 17 * 256 + 9;
    // The three levels above a street, which the setters from setCity downwards keep.
    const unsigned above = Country | State | City;
    // The lambdas take the ids by reference, which holds because the table is used only while
    // those locals live. For setStreet the expected sum is 28 + 32 + 64 = 124: name, info, house
    // number and position are gone. A house number set with kNone keeps the current street, and an
    // object replaces the street but keeps its group.
    const std::vector<Case> cases {
        { "setCountry", [](TargetImpl& t) { t.setCountry(17); }, Country },
        // The state the target lies in keeps its place; another one (this
        // map has none) clears the state and everything below it.
        { "setFederalState, its own", [](TargetImpl& t) { t.setFederalState(kState); },
            Name | Info | above | Group | Street | House | Position },
        { "setFederalState, another", [](TargetImpl& t) { t.setFederalState(kState + 1); }, Country },
        { "setCity", [&](TargetImpl& t) { t.setCity(city, u""); }, above },
        { "setStreetName", [](TargetImpl& t) { t.setStreetName(u"Lindenallee"); },
            Name | Info | above | Group },
        { "setStreet", [&](TargetImpl& t) { t.setStreet(street, u""); }, above | Group | Street },
        { "setCrossing", [&](TargetImpl& t) { t.setCrossing(crossing); }, above | Group | Street | Crossing },
        { "setHouseNumber", [](TargetImpl& t) { t.setHouseNumber(u"7", NavMapFixture::kNone); },
            above | Group | Street | House | Position },
        { "setObject", [&](TargetImpl& t) { t.setObject(crossing); }, above | Group | Object },
        { "setPosition", [](TargetImpl& t) { t.setPosition(10.105f, 50.0076f); },
            above | Group | Street | House | Position },
        { "setName", [](TargetImpl& t) { t.setName(u"N"); },
            Name | Info | above | Group | Street | House | Position },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setter);
        // A new target for each row, so that what one setter clears cannot affect the next row.
        TargetImpl target(&map.core);
        // The order matters. Each level is set after those above it, and name and info come last
        // because setCity, setStreet, setHouseNumber and setPosition clear them. In another order
        // the target would not be full when the setter under test runs.
        target.setCountry(17);
        target.setFederalState(kState);
        target.setCity(city, u"MH");
        target.setStreetName(u"Lindenallee");
        target.setStreet(street, u"");
        target.setHouseNumber(u"5", NavMapFixture::kNone);
        target.setPosition(10.1041f, 50.0076f);
        target.setName(u"Home");
        target.setInfo(u"Info");
        c.apply(target);
        unsigned kept = 0;
        // The cast gives both branches of the conditional the type unsigned, as Name alone is an
        // enum value.
        kept |= target.hasName() ? unsigned(Name) : 0u;
        kept |= target.hasInfo() ? unsigned(Info) : 0u;
        kept |= target.hasCountry() ? unsigned(Country) : 0u;
        kept |= target.hasFederalState() ? unsigned(State) : 0u;
        kept |= target.hasCity() ? unsigned(City) : 0u;
        kept |= target.hasStreetGroup() ? unsigned(Group) : 0u;
        kept |= target.hasStreet() ? unsigned(Street) : 0u;
        kept |= target.hasCrossing() ? unsigned(Crossing) : 0u;
        kept |= target.hasHouseNumber() ? unsigned(House) : 0u;
        kept |= target.hasObject() ? unsigned(Object) : 0u;
        kept |= target.hasPosition() ? unsigned(Position) : 0u;
        EXPECT_EQ(kept, c.kept);
    }
}

// getPosition takes the first level that gives a point, and every setter
// drops the cached one.
TEST_F(Target, PositionComesFromTheLowestLevelAndEverySetterDropsTheCache)
{
    TargetImpl target(&map.core);
    FloatPoint p {};
    // An empty target has no level that gives a point, so the call reports false.
    EXPECT_FALSE(target.getPosition(p));
    target.setCity(map.cityId(u"Mühlhausen"), u"");
    ASSERT_TRUE(target.getPosition(p));
    EXPECT_NEAR(p.x, 10.100f, 1e-4f); // the city's element starts in the south-west corner
    EXPECT_NEAR(p.y, 50.000f, 1e-4f);

    target.setStreet(map.streetId(u"Mühlhausen", u"Lindenallee"), u"");
    ASSERT_TRUE(target.getPosition(p));
    // The tolerance of 1e-4 degrees is about 11 m of latitude, far less than the 0.0075 degrees
    // between the city's corner and this street.
    EXPECT_NEAR(p.y, 50.0075f, 1e-4f);
    const FloatPoint street = p;

    target.setHouseNumber(u"2", NavMapFixture::kNone);
    ASSERT_TRUE(target.getPosition(p));
    // The house lies along the street, so its latitude gets a wider tolerance. The differing x
    // shows that the street's point was not served again from the cache.
    EXPECT_NEAR(p.y, 50.0075f, 1e-3f);
    EXPECT_NE(p.x, street.x);

    // Setting the crossing removes the house number, so the point now comes from where the two
    // streets meet.
    target.setCrossing(map.streetId(u"Mühlhausen", u"Kirchgasse"));
    ASSERT_TRUE(target.getPosition(p));
    EXPECT_NEAR(p.x, 10.104f, 1e-4f);
    EXPECT_NEAR(p.y, 50.0075f, 1e-4f);

    // The object replaces street and crossing, so its own element gives the point.
    target.setObject(map.streetId(u"Mühlhausen", u"Ahornstraße"));
    ASSERT_TRUE(target.getPosition(p));
    EXPECT_NEAR(p.x, 10.102f, 1e-4f);

    // A stored position that is not moved comes last; a moved one first.
    target.setPosition(10.1025f, 50.0076f);
    // The object lies at about 10.102, some 0.0005 degrees to the west. At latitude 50 that is
    // about 36 m, more than the 20 m that count as moved in the test above.
    EXPECT_TRUE(target.isPositionMoved());
    ASSERT_TRUE(target.getPosition(p));
    EXPECT_EQ(p.x, 10.1025f);
    EXPECT_EQ(p.y, 50.0076f);
    // A name changes nothing about the place: the moved position must come back after the cache is
    // dropped.
    target.setName(u"Named");
    ASSERT_TRUE(target.getPosition(p));
    EXPECT_EQ(p.x, 10.1025f);
}

// A town of one-element streets: "Lindenallee" twice (two street molecules
// of one name) and "Hauptstrasse" spelt with "ss".
constexpr const char* kSmallTown = R"(dataset "small"
country 17 "Deutschland"
state 9 "Bayern"
city "Kleinstadt" box 10.10000 50.00000 10.14000 50.03000 postal "91001"
postal "91001" box 10.10000 50.00000 10.14000 50.03000
street "Hauptstrasse" class primary : 10.11000 50.01000, 10.12000 50.01000
street "Lindenallee" class residential : 10.11000 50.02000, 10.11500 50.02000
street "Lindenallee" class residential : 10.12500 50.02500, 10.13000 50.02500
)";

// Same life cycle as the other fixture, but the map is made from the description above, so the
// number of streets per name is known.
class SmallTown : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(map.openDescribed(kSmallTown, "small")) << map.error(); }
    void TearDown() override { resetNavSearchLockForTests(); }

    NavMapFixture map;
};

TEST_F(SmallTown, StreetNameHeldOnceSetsTheStreetHeldTwiceOnlyTheGroup)
{
    TargetImpl target(&map.core);
    target.setCity(map.cityId(u"Kleinstadt"), u"");
    ASSERT_TRUE(target.hasCity());
    // A name held by one street leaves no choice, so the street is set along with its group of
    // one.
    target.setStreetName(u"Hauptstrasse");
    EXPECT_EQ(target.getStreetGroupSize(), 1);
    EXPECT_TRUE(target.hasStreet());
    EXPECT_EQ(target.getStreetName(), u"Hauptstrasse");
    std::vector<std::uint32_t> ids;
    target.getStreetGroupIds(ids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(target.getStreetId(), ids.front());
    EXPECT_TRUE(target.mayHaveHouseNumbers());

    // Two streets share this name, so only the group is set. The street chosen by the previous
    // call must not remain.
    target.setStreetName(u"Lindenallee");
    EXPECT_TRUE(target.hasStreetGroup());
    EXPECT_EQ(target.getStreetGroupSize(), 2);
    EXPECT_EQ(target.getStreetGroupName(), u"Lindenallee");
    EXPECT_FALSE(target.hasStreet());
    // ids still holds the entry from the first call. The comparison passes only if the call
    // replaces the contents instead of adding to them.
    target.getStreetGroupIds(ids);
    EXPECT_EQ(ids, map.streetIds(u"Kleinstadt", u"Lindenallee"));
}

// The street check compares each element name in lower case; without a
// match the street stays.
TEST_F(SmallTown, StreetCheckComparesElementNamesInLowerCase)
{
    const std::uint32_t hauptstrasse = map.streetId(u"Kleinstadt", u"Hauptstrasse");
    ASSERT_NE(hauptstrasse, NavMapFixture::kNone);
    // wanted is the text passed to setStreet, traced the lower-case element name expected in the
    // trace, and found whether the search ends in a match.
    struct Case {
        std::uint32_t street;
        const char16_t* wanted;
        const char16_t* traced;
        bool found;
    };
    // Both texts differ from the map's spelling, so both start the check. In lower case only the
    // second equals the element name: HAUPTSTRASSE becomes hauptstrasse, while the abbreviation
    // stays shorter.
    const Case cases[] {
        { hauptstrasse, u"Hauptstr.", u"hauptstrasse\n", false },
        { hauptstrasse, u"HAUPTSTRASSE", u"hauptstrasse\n", true },
    };
    for (const Case& c : cases) {
        // Copying each char16_t into a char works because these names are plain ASCII.
        SCOPED_TRACE(std::string(c.wanted, c.wanted + std::char_traits<char16_t>::length(c.wanted)));
        TargetImpl target(&map.core);
        target.setCity(map.cityId(u"Kleinstadt"), u"");
        testsupport::DebugCapture capture;
        target.setStreet(c.street, c.wanted);
        EXPECT_TRUE(capture.contains(u"Streetname mismatch!"));
        EXPECT_TRUE(capture.contains(c.traced));
        EXPECT_EQ(capture.contains(u"Found '"), c.found);
        EXPECT_EQ(capture.contains(u"Could not find streetPtr for "), !c.found);
        ASSERT_TRUE(target.hasStreet());
        // After a match only the presence of a street is checked, not its id.
        if (!c.found) {
            EXPECT_EQ(target.getStreetId(), c.street);
        }
    }
}

} // namespace
