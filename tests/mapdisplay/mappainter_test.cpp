#include "mapdisplay/mappainter.h"

#include <gtest/gtest.h>

namespace {

TEST(MapPainterTest, LevelKeyCarriesTheClassOfTheFirstTypeCode)
{
    struct Case {
        std::uint8_t level;
        std::uint16_t typeCode;
        std::uint32_t key;
    };
    const Case cases[] = {
        { 0, 0, 0x00000 },
        { 3, 999, 0x00003 },
        { 3, 1000, 0x10003 },
        { 6, 1999, 0x10006 },
        { 6, 2000, 0x20006 },
        { 255, 65535, 0x200FF },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapdisplay::levelKey(c.level, c.typeCode), c.key) << int(c.level) << " " << c.typeCode;
    EXPECT_NE(mapdisplay::levelKey(255, 65535), mapdisplay::kFinalLevelKey);
}

} // namespace
