// The one-argument distance and speed texts follow the program-wide unit
// flags, and the window system's reset clears the flags.
#include "controls/unittexts.h"
#include "foundation/unitformat.h"
#include "platform/ui/winuser.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

namespace {

struct UnitCase {
    bool imperial;
    bool us;
    std::int32_t metres;
    const char16_t* shortText;
    std::int32_t kmh;
    const char16_t* speedText;
};

TEST(UnitTexts, FollowTheFlags)
{
    testsupport::UiFixture ui(240, 320);
    const UnitCase cases[] = {
        { false, false, 100000, u"100km", 50, u"50 km/h" },
        { true, false, 96560, u"60mls", 100, u"62 mph" },
        { true, true, 96560, u"60mls", -5, u"- mph" },
        { false, true, 100000, u"100km", -1, u"- km/h" },
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "imperial " << c.imperial << " us " << c.us);
        setUnitFlags(c.imperial, c.us);
        EXPECT_EQ(isImperial(), c.imperial);
        EXPECT_EQ(isUs(), c.us);
        std::u16string text = u"old";
        formatDistanceShort(text, c.metres);
        EXPECT_EQ(text, c.shortText);
        formatSpeed(text, c.kmh);
        EXPECT_EQ(text, c.speedText);
        // The US flag picks feet over yards for the short imperial part.
        EXPECT_EQ(formatDistanceLong(1700), formatDistanceLong(DistanceUnits { c.imperial, c.us }, 1700));
    }
    EXPECT_NE(formatDistanceLong(DistanceUnits { true, true }, 1700),
        formatDistanceLong(DistanceUnits { true, false }, 1700));
}

TEST(UnitTexts, ResetClearsTheFlags)
{
    testsupport::UiFixture ui(240, 320);
    setUnitFlags(true, true);
    platform::ui::resetForTests();
    EXPECT_FALSE(isImperial());
    EXPECT_FALSE(isUs());
}

} // namespace
