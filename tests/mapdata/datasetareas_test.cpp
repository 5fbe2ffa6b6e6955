// Areas and cities of a map's dataset tables, through the map database: the
// area trees and "map.aid" of the newer folder layout, "EAreaI.fsr" and
// "EAreaP.fsr" of the older one, the city searches and the streets of an area.
#include "mapdata/engine/citysearch.h"
#include "mapdata/engine/mapdatabase.h"

#include "platform/modules/cesfs.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "townmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Layout = testsupport::DatasetFolderBuilder::Layout;
using RetrievalEngine::MapElementHandle;

bool sameBox(const FloatBox& a, const FloatBox& b)
{
    return a.lowerX == b.lowerX && a.lowerY == b.lowerY && a.upperX == b.upperX && a.upperY == b.upperY;
}

// Every city an iterator yields, in order.
std::vector<CityRecordPtr> cities(const TableResultIteratorPtr& it)
{
    std::vector<CityRecordPtr> out;
    for (bool more = it && it->isValid(); more; more = it->next()) {
        TableResult result;
        it->current(result);
        const CityRecordPtr* city = std::get_if<CityRecordPtr>(&result);
        if (city && *city)
            out.push_back(*city);
    }
    return out;
}

std::vector<std::u16string> names(const TableResultIteratorPtr& it)
{
    std::vector<std::u16string> out;
    for (const CityRecordPtr& c : cities(it))
        out.push_back(c->name());
    return out;
}

class DatasetAreas : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::MessageBoxCapture boxes;
    BlockCacheHandle cache = BlockCache::create(2048);
    MapDatabasePtr db;

    DatasetAreas()
    {
        platform::cesfs::registerModule();
        GeoElement::resetForTests();
        EXPECT_TRUE(root.makeDir(u"\\maps"));
    }
    ~DatasetAreas() override
    {
        db = MapDatabasePtr();
        cache = BlockCacheHandle();
        resetSfsRegistryForTests();
        SfsLibrary::resetForTests();
        platform::cesfs::resetForTests();
        GeoElement::resetForTests();
    }

    MapDatabase& open(TownMap& town)
    {
        EXPECT_TRUE(town.builder.write(root.hostPath(u"\\maps"), "m"));
        db = MapDatabase::create(cache);
        EXPECT_TRUE(db->open(u"\\maps\\m"));
        EXPECT_TRUE(db->hasDatasetTables());
        return *db;
    }
    std::vector<std::u16string> search(
        const std::u16string& prefix, std::uint32_t country, std::uint32_t state)
    {
        RetrievalEngine::CitySearchHandle h;
        return names(db->searchCities(h, prefix, country, state));
    }
};

TEST_F(DatasetAreas, CitySearchesByNameCountryAndState)
{
    TownMap town;
    MapDatabase& map = open(town);
    const std::vector<std::u16string> ber { u"Berlin", u"Bernau" };
    EXPECT_EQ(search(u"BER", 0, 0), ber);
    EXPECT_EQ(search(u"ber", 1, 0), ber);
    EXPECT_EQ(search(u"BER", 1, 0x101), ber);
    EXPECT_EQ(search(u"", 1, 0x101), (std::vector<std::u16string> { u"Berlin", u"Bernau", u"Potsdam" }));
    EXPECT_TRUE(search(u"BER", 2, 0).empty());
    EXPECT_TRUE(search(u"BER", 1, 0x102).empty());

    // The first search option brings the names that only contain the text.
    EXPECT_EQ(search(u"NAU", 0, 0), (std::vector<std::u16string> { u"Bernau" }));
    SearchFilter filter;
    filter.laterMatches = 0;
    map.setSearchFilter(filter);
    EXPECT_TRUE(search(u"NAU", 0, 0).empty());

    RetrievalEngine::CitySearchHandle h;
    const std::vector<CityRecordPtr> found = cities(map.searchCities(h, u"BERL", 0, 0));
    ASSERT_EQ(found.size(), 1u);
    const CityRecord& berlin = *found[0];
    EXPECT_EQ(berlin.elementId(), town.id(town.berlinCentre));
    EXPECT_EQ(berlin.type(), 100);
    EXPECT_EQ(berlin.secondName(), u"Berlin"); // the element's name
    EXPECT_TRUE(sameBox(berlin.box(), TownMap::box(13.3f, 52.45f, 13.5f, 52.6f)));
    EXPECT_FALSE(berlin.hasArea()); // the centre point lies in no area
}

TEST_F(DatasetAreas, CountryRowNamesARecordOfTheSortedNameTable)
{
    TownMap town;
    auto& d = town.datasets();
    // Twenty cities given out of order (after the town's BERLIN and BERNAU
    // in the sorted table); the country row names record 17.
    for (int i = 19; i >= 0; --i) {
        char name[8];
        std::snprintf(name, sizeof name, "CITY%02d", i);
        d.addCity(name, -1, 200);
    }
    d.addCountryCity(7, "X", 17);
    open(town);
    EXPECT_EQ(search(u"X", 7, 0), (std::vector<std::u16string> { u"City15" }));
}

TEST_F(DatasetAreas, AreaTreesAnswerNamesLevelsBoxesAndParents)
{
    TownMap town;
    MapDatabase& map = open(town);
    const std::uint32_t country = town.cookie(town.country);
    const std::uint32_t state = town.cookie(town.state);
    const std::uint32_t mitte = town.cookie(town.mitte);
    const std::uint32_t named = town.datasets().namedAreaCookie(town.berlin);
    ASSERT_EQ(named & 1, 1u);

    std::u16string name;
    EXPECT_EQ(map.areaName(name, country), u"Germany"); // the native name: no names of language 0
    EXPECT_EQ(map.areaName(name, state), u"Brandenburg");
    EXPECT_EQ(map.areaName(name, mitte), u"MITTE");
    EXPECT_EQ(map.areaName(name, named), u"BERLIN");
    EXPECT_EQ(map.areaName(name, 0xFFFFFFFF), u"");
    EXPECT_EQ(map.tables().areaLevel(state), 8);
    EXPECT_EQ(map.tables().areaLevel(named), 20);
    EXPECT_EQ(map.tables().areaLevel(0xFFFFFFFE), -1);

    FloatBox box {};
    EXPECT_TRUE(sameBox(map.areaBox(box, mitte), TownMap::box(13.35f, 52.5f, 13.42f, 52.54f)));
    EXPECT_TRUE(map.areaBox(box, 0xFFFFFFFF).isEmpty());
    CountryInfoPtr c;
    ASSERT_TRUE(map.countryByCode(c, 1, 0));
    EXPECT_EQ(c->areaCookie(), std::int32_t(country));
    EXPECT_TRUE(sameBox(c->box(), TownMap::box(5, 47, 15, 55)));
    FederalStateInfoPtr s;
    ASSERT_TRUE(map.federalStateByCode(s, 0x101, 0));
    EXPECT_TRUE(sameBox(s->box(), TownMap::box(12.9f, 52.3f, 13.7f, 52.8f)));

    // Level 20 is the named area holding the area (through "map.aid").
    EXPECT_EQ(map.parentArea(mitte, 8), state);
    EXPECT_EQ(map.parentArea(mitte, 10), country);
    EXPECT_EQ(map.parentArea(mitte, 20), named);
    EXPECT_EQ(map.parentArea(named, 8), state); // through the link into the entity tree
    EXPECT_EQ(map.parentArea(country, 8), 0xFFFFFFFFu); // a country lies above its states
    EXPECT_EQ(map.parentArea(town.cookie(town.potsdam), 20), 0xFFFFFFFFu);

    // The element's slots: its area of a level and its state's code.
    MapElementHandle e;
    ASSERT_TRUE(map.elementById(e, town.id(town.hauptstrasse)));
    EXPECT_EQ(e->areaCookie(0xFFFFFFFF), mitte);
    EXPECT_EQ(e->areaCookie(8), state);
    EXPECT_EQ(e->federalStateCode(), 0x101);
    ASSERT_TRUE(map.elementById(e, town.id(town.berlinCentre)));
    EXPECT_EQ(e->federalStateCode(), 0);
    EXPECT_EQ(map.federalStateCode(town.id(town.ring)), 0x101);
}

TEST_F(DatasetAreas, ContainedAreasFromBothTrees)
{
    TownMap town;
    MapDatabase& map = open(town);
    const std::uint32_t berlin = town.cookie(town.berlin);
    const std::uint32_t named = town.datasets().namedAreaCookie(town.berlin);
    auto sorted = [](std::vector<std::uint32_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // An entity area: its districts, its named area (a "down" pair) and,
    // through that one's "up" pair, itself again.
    std::vector<std::uint32_t> ids;
    ASSERT_TRUE(map.areaElementIds(berlin, ids));
    EXPECT_EQ(ids, sorted({ town.cookie(town.mitte), town.cookie(town.pankow), named, berlin }));
    // A named area: the entity area it holds and that one's children.
    ids.clear();
    ASSERT_TRUE(map.areaElementIds(named, ids));
    EXPECT_EQ(ids, sorted({ town.cookie(town.mitte), town.cookie(town.pankow), berlin }));
    // The state: its cities, and through the city that has a named area that
    // area and the city's children.
    ids.clear();
    ASSERT_TRUE(map.areaElementIds(town.cookie(town.state), ids));
    EXPECT_EQ(ids,
        sorted({ berlin, town.cookie(town.bernau), town.cookie(town.potsdam), named, town.cookie(town.mitte),
            town.cookie(town.pankow) }));
    ids.clear();
    EXPECT_FALSE(map.areaElementIds(town.cookie(town.mitte), ids));
    EXPECT_FALSE(map.areaElementIds(0xFFFFFFFE, ids));
}

TEST_F(DatasetAreas, StreetsOfAnArea)
{
    TownMap town;
    MapDatabase& map = open(town);
    // Both districts and the city's own street (a named point counts too:
    // DORF, group 5); the path (no street), the park (an area element) and
    // BERNAU's street inside the box are left out.
    RetrievalEngine::AreaStreetSet streets;
    EXPECT_EQ(map.collectAreaStreets(streets, town.cookie(town.berlin)),
        (RetrievalEngine::AreaStreetSet { 5, 11, 12, 13 }));
    EXPECT_EQ(
        map.collectAreaStreets(streets, town.cookie(town.mitte)), (RetrievalEngine::AreaStreetSet { 11 }));
    EXPECT_TRUE(map.collectAreaStreets(streets, 0xFFFFFFFF).empty());
}

TEST_F(DatasetAreas, CitiesOfAnAreaAndOfAnElement)
{
    TownMap town;
    MapDatabase& map = open(town);
    RetrievalEngine::CitySearchHandle h;
    const std::vector<std::u16string> all { u"Berlin", u"Bernau", u"Potsdam" };
    EXPECT_EQ(names(map.citiesOfArea(h, town.cookie(town.state))), all);
    EXPECT_EQ(names(map.citiesOfArea(h, town.cookie(town.country))), all);
    // Any other area: the point elements of groups 1 to 30 in its box.
    std::vector<std::u16string> inBox = names(map.citiesOfArea(h, town.cookie(town.potsdam)));
    std::sort(inBox.begin(), inBox.end());
    EXPECT_EQ(inBox, (std::vector<std::u16string> { u"G1", u"G30", u"Potsdam" }));
    EXPECT_FALSE(map.citiesOfArea(h, 0xFFFFFFFF));

    RetrievalEngine::CityRecordHandle city;
    // Bit 0 clear: the element's own box.
    ASSERT_TRUE(map.cityOfElement(city, town.id(town.berlinCentre), 0));
    EXPECT_EQ(city->name(), u"Berlin");
    EXPECT_FLOAT_EQ(city->box().lowerX, 13.4f);
    EXPECT_FLOAT_EQ(city->box().upperY, 52.52f);
    EXPECT_FALSE(city->hasArea());
    // Bit 0 set: the box of its area.
    ASSERT_TRUE(map.cityOfElement(city, town.id(town.village), 0));
    EXPECT_EQ(city->areaCookie(), std::int32_t(town.cookie(town.pankow)));
    EXPECT_TRUE(sameBox(city->box(), TownMap::box(13.43f, 52.55f, 13.48f, 52.59f)));
    // Bit 0 set without an area, a line, an unknown id: none.
    EXPECT_FALSE(map.cityOfElement(city, town.id(town.lonely), 0));
    EXPECT_FALSE(map.cityOfElement(city, town.id(town.hauptstrasse), 0));
    EXPECT_FALSE(map.cityOfElement(city, 0, 0));
}

TEST_F(DatasetAreas, OlderLayoutAreasAndCities)
{
    TownMap town(Layout::Old);
    auto& d = town.datasets();
    // A city that is its own area: no area cookie, the element's box.
    d.addAllCity("BERGEN", std::int32_t(town.id(town.lonely)), std::int32_t(town.id(town.lonely)), 100);
    MapDatabase& map = open(town);
    ASSERT_TRUE(map.tables().oldLayout());
    EXPECT_EQ(search(u"BER", 0, 0), (std::vector<std::u16string> { u"Bergen", u"Berlin", u"Bernau" }));
    EXPECT_EQ(search(u"P", 1, 0), (std::vector<std::u16string> { u"Potsdam" }));

    RetrievalEngine::CitySearchHandle h;
    const std::vector<CityRecordPtr> found = cities(map.searchCities(h, u"BER", 0, 0));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->areaCookie(), -1);
    EXPECT_EQ(found[0]->elementId(), town.id(town.lonely));
    EXPECT_FLOAT_EQ(found[0]->box().lowerX, 13.46f);
    EXPECT_EQ(found[1]->areaCookie(), std::int32_t(town.cookie(town.berlin)));
    EXPECT_TRUE(sameBox(found[1]->box(), TownMap::box(13.3f, 52.45f, 13.5f, 52.6f)));

    const std::uint32_t mitte = town.cookie(town.mitte);
    EXPECT_EQ(map.parentArea(mitte, 8), town.cookie(town.state));
    EXPECT_EQ(map.parentArea(mitte, 10), town.cookie(town.country));
    EXPECT_EQ(map.parentArea(mitte, 4), mitte); // of the wanted level: itself
    EXPECT_EQ(map.parentArea(99, 8), 0xFFFFFFFFu); // missing
    std::u16string name;
    EXPECT_EQ(map.areaName(name, town.cookie(town.country)), u"Germany");
    EXPECT_TRUE(sameBox(map.tables().countryBox(1), TownMap::box(5, 47, 15, 55)));
    std::vector<std::uint32_t> ids;
    ASSERT_TRUE(map.areaElementIds(town.cookie(town.berlin), ids));
    EXPECT_EQ(ids, (std::vector<std::uint32_t> { mitte, town.cookie(town.pankow) }));
    RetrievalEngine::AreaStreetSet streets;
    EXPECT_EQ(map.collectAreaStreets(streets, town.cookie(town.berlin)),
        (RetrievalEngine::AreaStreetSet { 5, 11, 12, 13 }));
}

TEST_F(DatasetAreas, OlderAreaTableOfLayoutZeroHoldsNoLevelsOrBoxes)
{
    TownMap town(Layout::Old, 0);
    MapDatabase& map = open(town);
    ASSERT_EQ(map.tables().areaIndexLayout(), 0u);
    const std::uint32_t mitte = town.cookie(town.mitte);
    std::u16string name;
    EXPECT_EQ(map.areaName(name, mitte), u"MITTE");
    EXPECT_EQ(map.tables().areaLevel(mitte), -1);
    // Every level is -1: the walk climbs until a record is missing.
    EXPECT_EQ(map.parentArea(mitte, 8), 0xFFFFFFFFu);
    FloatBox box {};
    EXPECT_TRUE(map.areaBox(box, mitte).isEmpty());
    EXPECT_TRUE(map.tables().countryBox(1).isEmpty());
}

TEST_F(DatasetAreas, ParentsThatNameEachOtherEndTheWalk)
{
    TownMap town(Layout::Old);
    FloatBox box { 1, 1, 2, 2 };
    town.datasets().addAreaRecord(500, 501, "A", 4, box);
    town.datasets().addAreaRecord(501, 500, "B", 4, box);
    MapDatabase& map = open(town);
    EXPECT_EQ(map.parentArea(500, 8), 0xFFFFFFFFu);
    EXPECT_EQ(map.tables().areaIndexAncestor(501, 8), -1);
}

TEST_F(DatasetAreas, DriverAssistanceOfAnElementWithAndWithoutSignCodes)
{
    for (bool withCodes : { false, true }) {
        SCOPED_TRACE(withCodes);
        TownMap town;
        const std::uint32_t id = town.id(town.hauptstrasse);
        if (withCodes)
            town.datasets().setSignpostFiles(std::to_string(id) + "\t31|40\n", "31\t6\n");
        // Flags 4: a sign block at byte 12 with two entries (codes 31 and 40).
        testsupport::FsxWriter w(
            { FieldType::UInt32, FieldType::UInt32, FieldType::UInt32, FieldType::Text256 });
        ASSERT_TRUE(w.addRaw({ std::uint8_t(id), std::uint8_t(id >> 8), std::uint8_t(id >> 16),
            std::uint8_t(id >> 24), 4, 0, 0, 0, 0, 0, 0, 0, 16, 0, //
            3 << 1, 0, 31, 0, 0, 0, 0, 0, //
            1 << 1, 0, 40, 0, 0, 0, 0, 0 }));
        ASSERT_TRUE(w.write(root.hostPath(u"\\maps\\ADAS.fsx")));
        MapDatabase& map = open(town);
        MapElementHandle e;
        ASSERT_TRUE(map.elementById(e, id));
        RetrievalEngine::DriverAssistHandle adas;
        ASSERT_TRUE(e->adasData(adas));
        std::vector<AdasSignEntry> signs;
        adas->signEntries(signs);
        ASSERT_EQ(signs.size(), 2u);
        EXPECT_EQ(signs[0].enumeration, withCodes ? 6 : -1);
        EXPECT_EQ(signs[1].enumeration, -1);
        ASSERT_TRUE(map.elementById(e, town.id(town.ring)));
        EXPECT_FALSE(e->adasData(adas));
        db->close();
    }
}

} // namespace
