#include "navlib/targetimpl.h"

#include "navlib/searchlock.h"
#include "testsupport/navlib/navmapfixture.h"
#include "testsupport/platform/debugcapture.h"

#include <gtest/gtest.h>

namespace {

class Target : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(map.open()) << map.error(); }
    void TearDown() override { resetNavSearchLockForTests(); }

    // A target on a street of Mühlhausen.
    void onStreet(TargetImpl& target, const std::u16string& street)
    {
        target.setCity(map.cityId(u"Mühlhausen"), u"");
        target.setStreet(map.streetId(u"Mühlhausen", street), u"");
        ASSERT_TRUE(target.hasStreet());
    }

    NavMapFixture map;
};

TEST_F(Target, ConstructorAndDestructorTrace)
{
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
    target.setCountry(0);
    EXPECT_FALSE(target.hasCountry());
    EXPECT_FALSE(target.hasCity());
    EXPECT_FALSE(target.hasName());
    EXPECT_EQ(target.getCountryCode(), 0);
    EXPECT_EQ(target.getCityElementId(), NavMapFixture::kNone);
    FloatPoint p {};
    EXPECT_FALSE(target.getPosition(p));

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
    EXPECT_GT(p.x, 10.0f);

    target.setCity(NavMapFixture::kNone, u"");
    EXPECT_FALSE(target.hasCity());
    EXPECT_TRUE(target.getCityCode(0).empty());
}

TEST_F(Target, SetStreetWithTheStreetsOwnNameWritesNoTrace)
{
    TargetImpl target(&map.core);
    target.setCity(map.cityId(u"Mühlhausen"), u"");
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
    target.setHouseNumber(u"12a", street);
    EXPECT_TRUE(target.hasHouseNumber());
    EXPECT_EQ(target.getHouseNumberText(), u"12a");
    EXPECT_EQ(target.getStreetId(), street);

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
    EXPECT_FALSE(target.isPositionMoved());
    FloatPoint p {};
    ASSERT_TRUE(target.getPosition(p));
    EXPECT_EQ(p.x, address.x);
    EXPECT_EQ(p.y, address.y);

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
    target.setPosition(8.5f, 50.25f);
    EXPECT_TRUE(target.isPositionMoved());
    FloatPoint p {};
    ASSERT_TRUE(target.getPosition(p));
    EXPECT_EQ(p.x, 8.5f);
    EXPECT_EQ(target.getCoordinateText(), u"8.5000 / 50.2500");
    target.setPosition(0.0f, 50.25f);
    EXPECT_FALSE(target.hasPosition());
    EXPECT_TRUE(target.getCoordinateText().empty());
}

TEST_F(Target, RouteDistanceAndTimeOnlyForAFoundRoute)
{
    TargetImpl target(&map.core);
    EXPECT_EQ(target.getRouteDistance(), -1);
    EXPECT_EQ(target.getRouteTime(), -1);
    RouteCalcResult failed(3);
    failed.value1 = 500;
    target.setRoute(failed);
    EXPECT_EQ(target.getRouteDistance(), -1);
    target.setRoute(RouteCalcResult::ok(60, 1234, {}, RouteCalcResult::kRouteFound, {}, {}));
    EXPECT_EQ(target.getRouteDistance(), 1234);
    EXPECT_EQ(target.getRouteTime(), 60);
    target.setReached(true);
    EXPECT_TRUE(target.isReached());
    target.resetRoute();
    EXPECT_EQ(target.getRouteDistance(), -1);
    target.reset();
    EXPECT_FALSE(target.isReached());
}

// A town of one-element streets: "Lindenallee" twice (two street molecules
// of one name), "Hauptstrasse" spelt with "ss", and a street whose second
// name holds a "~".
constexpr const char* kSmallTown = R"(dataset "small"
country 17 "Deutschland"
state 9 "Bayern"
city "Kleinstadt" box 10.10000 50.00000 10.14000 50.03000 postal "91001"
postal "91001" box 10.10000 50.00000 10.14000 50.03000
street "Hauptstrasse" class primary : 10.11000 50.01000, 10.12000 50.01000
street "Lindenallee" class residential : 10.11000 50.02000, 10.11500 50.02000
street "Lindenallee" class residential : 10.12500 50.02500, 10.13000 50.02500
street "Ringweg" alt "abc~Main Street" class residential : 10.12000 50.00500, 10.12000 50.01000
)";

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
    target.setStreetName(u"Hauptstrasse");
    EXPECT_EQ(target.getStreetGroupSize(), 1);
    EXPECT_TRUE(target.hasStreet());
    EXPECT_EQ(target.getStreetName(), u"Hauptstrasse");
    std::vector<std::uint32_t> ids;
    target.getStreetGroupIds(ids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(target.getStreetId(), ids.front());
    EXPECT_TRUE(target.mayHaveHouseNumbers());

    target.setStreetName(u"Lindenallee");
    EXPECT_TRUE(target.hasStreetGroup());
    EXPECT_EQ(target.getStreetGroupSize(), 2);
    EXPECT_EQ(target.getStreetGroupName(), u"Lindenallee");
    EXPECT_FALSE(target.hasStreet());
    target.getStreetGroupIds(ids);
    EXPECT_EQ(ids, map.streetIds(u"Kleinstadt", u"Lindenallee"));
}

} // namespace
