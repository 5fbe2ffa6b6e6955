// The engine town as the map reads it back: names, classes, areas, postal
// codes and house numbers where the street tests expect them.
#include "enginetownmap.h"

#include <string>
#include <vector>

namespace {

using EngineTown = EngineTownMap;

// The same vector is passed to each readName call, so the drop from 3 names to 2 shows that old
// names are replaced. The names are checked by index, which makes their order part of the
// expectation.
TEST_F(EngineTown, ElementsCarryTheirNamesAndClasses)
{
    std::vector<NameAlternative> names;
    ASSERT_TRUE(db->readName(id(town.markt), names));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].text, u"MARKT");
    EXPECT_EQ(names[1].text, u"KIRCHGASSE");
    EXPECT_EQ(names[2].text, u"SCHULWEG");
    ASSERT_TRUE(db->readName(id(town.rathaus), names));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].language, 101u);
    EXPECT_EQ(names[1].language, 2u);
    ASSERT_TRUE(db->readName(id(town.manyNames[1]), names));
    EXPECT_EQ(names.size(), 17u);

    const ElementData feld = db->elementDataAt(id(town.feldweg));
    // Stops here if the element was not found, before its record is read.
    ASSERT_TRUE(feld.element);
    EXPECT_EQ(feld.record.group(), 1004);
    EXPECT_EQ(feld.record.record()[10], testsupport::EngineTownFixture::kStreetPriority);
}

// Elements 0 and 1 share one area and 2 and 3 another, yet both areas have the same parent at
// level 2. Element 4 lies under a different parent although its postal code is also 10115, so the
// code alone does not identify the area.
TEST_F(EngineTown, AreasAndPostalCodesOfTheLindenallee)
{
    std::vector<std::int32_t> areas;
    std::vector<std::u16string> codes;
    for (std::size_t e : town.lindenallee) {
        areas.push_back(db->lookupAttribute(id(e)));
        std::u16string code;
        // A failed lookup is stored as "-", which keeps the list in step with the elements; the
        // fourth has no code.
        codes.push_back(db->lookupShortText(id(e), code) ? code : u"-");
    }
    EXPECT_EQ(areas[0], areas[1]);
    EXPECT_NE(areas[1], areas[2]);
    EXPECT_EQ(areas[2], areas[3]);
    EXPECT_EQ(db->parentArea(std::uint32_t(areas[0]), 2), db->parentArea(std::uint32_t(areas[3]), 2));
    EXPECT_NE(db->parentArea(std::uint32_t(areas[0]), 2), db->parentArea(std::uint32_t(areas[4]), 2));
    EXPECT_EQ(db->tables().areaLevel(std::uint32_t(areas[0])), 1);
    EXPECT_EQ(codes, (std::vector<std::u16string> { u"10115", u"10115", u"10115", u"-", u"10115" }));
}

// Each lookup gets a fresh HouseNumberInfo, so nothing carries over from the element before. The
// second one lists three numbers on side 1, so a side is not limited to a first and a last number.
// The third has no house numbers, and the query returns false.
TEST_F(EngineTown, HouseNumbersOfTheHauptstrasse)
{
    HouseNumberInfo first;
    ASSERT_TRUE(db->queryDatasetTables(id(town.hauptstrasse[0]), first));
    EXPECT_EQ(first.schemeSide1, 12u);
    EXPECT_EQ(first.schemeSide2, 13u);
    EXPECT_EQ(first.side1, (HouseNumberArray { { 2, 0 }, { 10, 0 } }));
    EXPECT_EQ(first.side2, (HouseNumberArray { { 1, 0 }, { 9, 0 } }));
    HouseNumberInfo second;
    ASSERT_TRUE(db->queryDatasetTables(id(town.hauptstrasse[1]), second));
    EXPECT_EQ(second.schemeSide1, 15u);
    EXPECT_EQ(second.side1, (HouseNumberArray { { 12, 0 }, { 16, 0 }, { 20, 0 } }));
    HouseNumberInfo third;
    EXPECT_FALSE(db->queryDatasetTables(id(town.hauptstrasse[2]), third));
}

} // namespace
