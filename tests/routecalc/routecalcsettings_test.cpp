// The settings block of the route search: the speed table, the speed of a
// code with and without preference, the conversions from and to route
// options, and the byte-for-byte identity the search's reuse relies on.
#include "routecalc/search/routecalcsettings.h"

#include "routecalc/calc/routeoptions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(RouteCalcSettings, SpeedTableEntries)
{
    const RouteCalcSettings s;
    EXPECT_EQ(s.magic, 0x15061999U);
    struct Case {
        int index;
        int speed;
    };
    const Case cases[] = {
        { 0, 120 }, // class 0
        { 64, 90 }, // class 0, bit 6: 120 x 0.75
        { 65, 75 }, // class 1, bit 6: 100 x 0.75
        { 32, 120 }, // bit 5 plays no part
        { 2048, 120 }, // nor does bit 11
        { 1 | 64 | 128, 60 }, // bits 6 and 7: the smaller factor, 100 x 0.6
        { 3 | 1024, 51 }, // class 3, bit 10: 85 x 0.6 = 51
        { 2 | 256, 71 }, // class 2, bit 8: 95 x 0.75 = 71.25, truncated
        { 20, 10 }, // classes 16 to 31 at 10 km/h
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.speedTable[c.index], c.speed) << "index " << c.index;
}

TEST(RouteCalcSettings, ZeroClassSpeedAndTheFloor)
{
    RouteCalcSettings s;
    s.classSpeed[5] = 0.0F;
    s.attributeFactor[0] = 1.5F; // above 1.0: no effect
    s.buildSpeedTable();
    EXPECT_EQ(s.speedTable[5], 0);
    EXPECT_EQ(s.speedTable[5 | 64], 1); // from index 64 on at least 1
    EXPECT_EQ(s.speedTable[64], 120);
    EXPECT_FLOAT_EQ(s.speedForCode(5, false), 10.0F);
    s.vehicleKind = 12;
    EXPECT_FLOAT_EQ(s.speedForCode(5, false), 0.0F);
    EXPECT_FLOAT_EQ(s.speedForCode(5 | 64, false), 1.0F);
}

TEST(RouteCalcSettings, BuildingCopiesTheBitElevenFactor)
{
    RouteCalcSettings s;
    EXPECT_FLOAT_EQ(s.attributeFactor[5], 1.0F);
    s.preferenceFactor[18] = 0.4F;
    s.buildSpeedTable();
    EXPECT_FLOAT_EQ(s.attributeFactor[5], 0.4F);
    EXPECT_EQ(s.speedTable[2048], 120); // still not in the table
}

TEST(RouteCalcSettings, ModeFactors)
{
    RouteCalcSettings s;
    EXPECT_FLOAT_EQ(s.modeFactor(), 0.0F);
    s.routeMode = 0;
    EXPECT_FLOAT_EQ(s.modeFactor(), 1.0F);
    s.routeMode = 2;
    EXPECT_FLOAT_EQ(s.modeFactor(), 0.3F);
    s.setMixedWeight(0.8F);
    EXPECT_FLOAT_EQ(s.mixedWeight(), 0.8F);
    EXPECT_FLOAT_EQ(s.modeFactor(), 0.8F);
    s.routeMode = 7;
    EXPECT_FLOAT_EQ(s.modeFactor(), 0.0F);
}

// The five cases in their order: class 16, bit 5, bit 11, classes 0-15,
// classes 17-31; the level times the factor is formed first.
TEST(RouteCalcSettings, PreferenceCases)
{
    RouteCalcSettings s;
    s.preferenceIndex[3] = 1; // 1.3
    s.preferenceFactor[3] = 0.9F;
    s.preferenceIndex[16] = 2; // 0.25
    s.preferenceFactor[16] = 1.7F;
    s.preferenceIndex[17] = 5; // 0.5
    s.preferenceFactor[17] = 1.1F;
    s.preferenceFactor[18] = 0.7F;
    const float v = 77.0F;
    const float p3 = 1.3F * 0.9F;
    struct Case {
        std::uint32_t code;
        float expected;
    };
    const Case cases[] = {
        { 16, (0.25F * 1.7F) * v },
        { 16 | 0x20 | 0x800, (0.25F * 1.7F) * v }, // class 16 before the bits
        { 3 | 0x20, std::min(p3, 0.5F * 1.1F) * v },
        { 3 | 0x20 | 0x800, std::min(p3, 0.5F * 1.1F) * v }, // bit 5 before bit 11
        { 3 | 0x800, (1.3F * 0.7F) * v },
        { 3, p3 * v },
        { 19, 1.3F * v }, // class 19: the level of slot 3, without factor
        { 0, v },
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.applyPreference(c.code, v), c.expected) << "code " << c.code;
}

TEST(RouteCalcSettings, LevelZeroStopsEveryCodeOfItsSlot)
{
    RouteCalcSettings s;
    s.preferenceIndex[4] = 4;
    for (const std::uint32_t code : { 4U, 4U | 64U, 4U | 0x800U, 20U, 4U | 0x20U })
        EXPECT_EQ(s.speedForCode(code, true), 0.0F) << "code " << code;
    EXPECT_EQ(s.speedForCode(4, false), 75.0F);
    EXPECT_EQ(s.speedForCode(5, true), 65.0F);
}

TEST(RouteCalcSettings, EqualOptionsGiveIdenticalBlocks)
{
    RouteOptions options(2, 1);
    options.speedOverrides[6] = 35;
    options.speedOverrides[12] = 30;
    options.preferenceValues[3] = 2;
    options.searchValues[1] = 3;
    options.mixedWeight = 0.1F;
    options.routeFactors[4] = 0.2F; // not taken over
    RouteCalcSettings a;
    RouteCalcSettings b;
    settingsFromOptions(a, options);
    settingsFromOptions(b, options);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.routeMode, 2);
    EXPECT_FLOAT_EQ(a.classSpeed[6], 35.0F);
    EXPECT_EQ(a.speedTable[12], 30);
    EXPECT_EQ(a.preferenceIndex[3], 2);
    EXPECT_EQ(a.preferenceIndex[17], 3);
    EXPECT_FLOAT_EQ(a.presetValue[5], 0.25F);
    EXPECT_FLOAT_EQ(a.preferenceFactor[4], 1.0F);

    options.speedOverrides[0] = 110;
    settingsFromOptions(b, options);
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);

    RouteOptions back(0, 0);
    optionsFromSettings(back, a);
    EXPECT_EQ(back.routeMode, 2);
    EXPECT_EQ(back.vehicleKind, 1);
    EXPECT_FLOAT_EQ(back.mixedWeight, 0.1F);
    EXPECT_EQ(back.preferenceValues[3], 2);
    EXPECT_EQ(back.searchValues[1], 3);
    EXPECT_EQ(back.speedOverrides[6], 0);
    EXPECT_EQ(back.searchFlag, 1);
}

// An index outside the six levels would read past them: it takes level 0.
TEST(RouteCalcSettings, PreferenceIndexOutsideTheLevels)
{
    RouteOptions options(1, 1);
    options.preferenceValues[2] = 6;
    options.searchValues[0] = -1;
    RouteCalcSettings s;
    settingsFromOptions(s, options);
    EXPECT_EQ(s.preferenceIndex[2], 0);
    EXPECT_EQ(s.preferenceIndex[16], 0);
}

TEST(RouteOptions, Defaults)
{
    const RouteOptions o(1, 12);
    EXPECT_EQ(o.routeMode, 1);
    EXPECT_EQ(o.vehicleKind, 12);
    EXPECT_FLOAT_EQ(o.searchParameter, 0.25F);
    EXPECT_FLOAT_EQ(o.mixedWeight, 0.3F);
    EXPECT_EQ(o.searchFlag, 1);
    for (const float f : o.routeFactors)
        EXPECT_EQ(f, 1.0F);
    for (const auto v : o.speedOverrides)
        EXPECT_EQ(v, 0);
}

} // namespace
