#include "mapdisplay/roadshields.h"

#include <gtest/gtest.h>

namespace {

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(RoadShields, NumbersFromSecondNames)
{
    struct Case {
        std::u16string_view name;
        std::uint16_t key;
        std::uint32_t roadClass;
        const char* text;
        std::uint32_t foundClass;
    } cases[] = {
        { u"A7/E45", 17, 1010, "A7", 1010 },
        { u"B27/B3", 17, 1020, "B3/B27", 1020 }, // collected from the end
        { u"E35/A12/E31", 26, 1020, "A12", 1020 }, // empty prefix: the "E" rule
        { u"E35", 26, 1020, "", 1020 },
        { u"/E35", 26, 1030, "", 1030 },
        { u"US-1/I-95 N", 49, 1010, "95", 1010 }, // suffix dropped, digits only
        { u"US-1", 10, 1010, "", 1020 }, // "Us" does not match "US"
        { u"Us-1 NE", 10, 1010, "1", 1020 }, // second attempt finds the class 1020 number
        { u"A7/E45", 99, 1010, "A7", 1010 }, // unknown key: key 17
        { u"A7 NE", 17, 1010, "A7", 1010 },
        { u"A7 North", 17, 1010, "A7 North", 1010 }, // the last blank is not among the last three
        { u"A7 NW", 17, 1010, "A7", 1010 },
        { u"A7/E4", 17, 1040, "A7", 1040 }, // other classes: no prefix, the text up to "/E"
        { u"A", 17, 1010, "", 1010 }, // nothing after the prefix
        { u"AXYZ7", 17, 1010, "", 1010 }, // no digit among the three after it
        { u"A12B", 17, 1010, "A12B", 1010 },
        { u"", 17, 1010, "", 1010 },
        { u" N", 17, 1010, "", 1010 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(std::u16string(c.name)));
        const RoadNumberText r = roadNumberText(c.name, c.key, c.roadClass);
        EXPECT_EQ(narrow(r.text), c.text);
        EXPECT_EQ(r.roadClass, c.foundClass);
    }
}

TEST(RoadShields, PrefixesAndColoursByKeyAndClass)
{
    struct Case {
        std::uint16_t key;
        std::uint32_t roadClass;
        std::u16string_view prefix;
        COLORREF fill;
        COLORREF line;
    } cases[] = {
        { 17, 1010, u"A", RGB(0, 0, 255), RGB(255, 255, 255) },
        { 17, 1020, u"B", RGB(255, 200, 0), RGB(0, 0, 0) },
        { 17, 1030, u"B", RGB(255, 200, 0), RGB(0, 0, 0) },
        { 48, 1020, u"A", RGB(0, 255, 0), RGB(255, 200, 0) },
        { 45, 1020, u"", RGB(0, 0, 255), RGB(255, 255, 255) },
        { 2, 1030, u"Cg", RGB(0, 255, 0), RGB(255, 255, 255) },
        { 20, 1010, u"", RGB(0, 0, 0), RGB(0, 0, 0) },
        { 49, 1020, u"Us", RGB(255, 255, 255), RGB(0, 0, 0) },
        { 1234, 1020, u"B", RGB(255, 200, 0), RGB(0, 0, 0) },
        { 17, 1040, u"", 0, 0 },
        { 17, 0, u"", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.roadClass);
        EXPECT_EQ(shieldPrefix(c.key, c.roadClass), c.prefix);
        const ShieldColours colours = shieldColours(c.key, c.roadClass);
        EXPECT_EQ(colours.fill, c.fill);
        EXPECT_EQ(colours.line, c.line);
    }
    resetRoadShieldTable();
    EXPECT_EQ(shieldPrefix(36, 1020), u"Ip");
}

} // namespace
