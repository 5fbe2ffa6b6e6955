/*
 * Tests a list of map levels from its text lines up to the engine that puts extra layers over it.
 * A level list written into the test's device root is opened into levels, each with a map and its
 * styles; queries then go to the first map, while painting and picking choose a level by scale.
 * The engine adds layers, tags their ids with a layer number and joins their records to those of
 * the base map. The fake display records style loads and paints, and the event counters record
 * opening and closing, so a test that counts has to clear them or note their state first. Expected
 * values come from the map builders or from asking the maps directly.
 */
#include "tests/mapdata/maplistfixture.h"
// The map list over a written map set: a town with its dataset tables as the
// first level and two plain maps above it, their style files and style
// tables; and the engine facade over it.
#include "mapdata/engine/elementiterators.h"
#include "mapdata/engine/layerelement.h"
#include "mapdata/engine/maplist.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/levellist.h"
#include "mapfolderfixture.h"
#include "platform/files/fileapi.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdata/levellistwriter.h"
#include "townmap.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace RetrievalEngine;

// Compares the bit patterns, so a negative zero does not pass as zero. Copying the four
// coordinates into an array first keeps the check independent of how FloatBox is laid out.
bool isZeroMapBox(const FloatBox& box)
{
    const float words[] = { box.lowerX, box.lowerY, box.upperX, box.upperY };
    const std::uint32_t zero[4] = {};
    return std::memcmp(words, zero, sizeof zero) == 0;
}

// A box with no zero in it. Used as an out argument it reveals a slot that leaves its argument as
// it was.
const FloatBox kSomeMapBox { 1.0f, 2.0f, 3.0f, 4.0f };

// A pick box of 0.0002 degrees around a point given in 1e-5 degrees.
FloatBox pickAt(IntPoint p)
{
    // For kCross this gives 10.0005 and 50.00052, and so a box from 10.0004 to 10.0006 and from
    // 50.00042 to 50.00062.
    const float x = float(p.x) / 100000.0f;
    const float y = float(p.y) / 100000.0f;
    return { x - 0.0001f, y - 0.0001f, x + 0.0001f, y + 0.0001f };
}

// Off the lines' diagonal, so that both lines cross the box's edges.
constexpr IntPoint kCross { 1000050, 5000052 };

// Follows one set through open, the choice by scale, the style paths, the style tables and close.
// Database pointers are compared and not names, so the list must hand out the very maps that its
// levels own.
TEST_F(MapListTest, OpensEveryLevelAndChoosesTheLevelByScale)
{
    MapListPtr list = makeList();
    ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
    EXPECT_TRUE(list->isOpen());
    EXPECT_EQ(list->levels().m_levels.size(), 3u);
    // After an open the current level is the last one, index 2 of three.
    EXPECT_EQ(list->levels().m_current, 2u);

    struct Case {
        float scale;
        std::size_t level;
    };
    // A limit is the highest scale its level serves: 5 still picks level 0 and 5.5 already level
    // 1. Above the last limit of 500 the last level goes on serving, so 800 picks level 2.
    for (const Case c :
        { Case { 0, 0 }, { 3, 0 }, { 5, 0 }, { 5.5f, 1 }, { 50, 1 }, { 500, 2 }, { 800, 2 } }) {
        // Starts at a value that no level has, so a call that does not write the limit would show.
        float limit = -1.0f;
        MapDatabase* map = list->databaseForScale(c.scale, &limit);
        EXPECT_EQ(map, list->levels().m_levels[c.level]->m_database.get()) << c.scale;
        EXPECT_EQ(limit, list->levels().m_levels[c.level]->m_scaleLimit) << c.scale;
    }
    // The limit may be left out with a null pointer. The base name carries no file extension.
    EXPECT_EQ(list->databaseForScale(3, nullptr)->baseName(), u"\\maps\\t");

    // Four fields name an alternative style; three use the style for both.
    EXPECT_EQ(list->stylePathForScale(3, false), u"\\maps\\day.stl");
    EXPECT_EQ(list->stylePathForScale(3, true), u"\\maps\\night.stl");
    EXPECT_EQ(list->stylePathForScale(50, true), u"\\maps\\day.stl");
    EXPECT_EQ(list->stylePathForScale(800, false), u"\\maps\\top.stl");
    // Opening loads one style file for each of the three levels. The alternative of the first
    // level is known by path but not loaded yet.
    ASSERT_EQ(display.styles.loads().size(), 3u);
    EXPECT_EQ(display.styles.loads()[2].path, u"\\maps\\top.stl");

    // The style tables up to the first empty line; an entry that did not
    // load stays, empty.
    std::vector<std::pair<float, bool>> tables;
    // Collects scale and presence together, so one comparison covers the order, the scales and
    // which tables were loaded.
    for (const IsoStyleList::Entry& e : list->isoStyles().entries())
        tables.emplace_back(e.scale, bool(e.table));
    const std::vector<std::pair<float, bool>> expected { { 1000.0f, true }, { 5000.0f, false },
        { 9000.0f, false } };
    EXPECT_EQ(tables, expected);

    // The first open already fires closed once, because open closes whatever was there before it
    // reads.
    EXPECT_EQ(events.m_opened, 1);
    EXPECT_EQ(events.m_closed, 1);
    list->close();
    EXPECT_FALSE(list->isOpen());
    EXPECT_TRUE(list->isoStyles().entries().empty());
    // With the levels gone there is no map to choose, not even for a scale that worked before.
    EXPECT_EQ(list->databaseForScale(3, nullptr), nullptr);
    EXPECT_EQ(events.m_closed, 2);
    EXPECT_EQ(events.m_opened, 1);
}

// A repeated open of the same text succeeds without loading and without events. Paths are compared
// as written, with no folding of case.
TEST_F(MapListTest, TheSamePathTwiceReadsTheListOnce)
{
    MapListPtr list = makeList();
    ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
    ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
    EXPECT_EQ(display.styles.loads().size(), 3u);
    EXPECT_EQ(events.m_opened, 1);
    EXPECT_EQ(events.m_closed, 1);
    // Another spelling of the same file is another path: it closes and reads.
    ASSERT_TRUE(list->open(u"\\MAPS\\set.lvl"));
    EXPECT_EQ(display.styles.loads().size(), 6u);
    EXPECT_EQ(events.m_opened, 2);
    EXPECT_EQ(events.m_closed, 2);
}

// The copies have the content of a good list, so the name alone decides. The extension must be
// .lvl, in either case, and it must be the last one. none.lvl passes that test and fails because
// there is no such file.
TEST_F(MapListTest, ExtensionAndUnreadableLists)
{
    ASSERT_TRUE(root.writeFile(u"\\maps\\set.lvl.bak", *root.readFile(u"\\maps\\set.lvl")));
    ASSERT_TRUE(root.writeFile(u"\\maps\\set", *root.readFile(u"\\maps\\set.lvl")));
    struct Case {
        const char16_t* path;
        bool opens;
    };
    for (const Case c : { Case { u"\\maps\\set.LVL", true }, { u"\\maps\\set.lvl.bak", false },
             { u"\\maps\\set", false }, { u"\\maps\\none.lvl", false } }) {
        MapListPtr list = makeList();
        // Reset after the list is made and before the open, so that the counts belong to this
        // open.
        events.reset();
        EXPECT_EQ(list->open(c.path), c.opens) << std::string(c.path, c.path + 20);
        EXPECT_EQ(list->isOpen(), c.opens);
        // A failed open still closed first, and fires nothing more.
        EXPECT_EQ(events.m_closed, 1);
        EXPECT_EQ(events.m_opened, c.opens ? 1 : 0);
        // One pair of counters serves all rounds, so each list lets go of them before the next one
        // is made.
        list->closed().disconnect(&events);
        list->opened().disconnect(&events);
    }
}

// A set opens with all its levels or with none: a failure in the second map line also drops the
// first level, which had been read already. The number of style loads shows how far the reading
// got.
TEST_F(MapListTest, AMapOrStyleThatFailsDropsTheLevelsReadBefore)
{
    // 59 characters and the extension .stl make 63, the longest name a field takes; with .stlx it
    // is 64.
    const std::u16string longName(59, u'x');
    ASSERT_TRUE(root.writeFile(u"\\maps\\" + longName + u".stl", testsupport::fakeStyleBytes()));
    struct Case {
        const char* what;
        LevelListWriter list;
        bool opens;
        std::size_t loads;
    };
    // A map is opened before its style: with a missing map the second style is not asked for and
    // one load is counted, while a style that is refused counts as the second load. In the last
    // case a style table line stands before the map line, so the map line is not read as a level.
    Case cases[] = {
        { "bad style", LevelListWriter().map(u"t.dat", u"day.stl", 5).map(u"m.dat", u"bad.stl", 50), false,
            2 },
        { "missing map", LevelListWriter().map(u"t.dat", u"day.stl", 5).map(u"x.dat", u"day.stl", 50), false,
            1 },
        // Name fields of up to 63 characters; a longer one makes the line
        // unreadable.
        { "63 characters", LevelListWriter().map(u"t.dat", longName + u".stl", 5), true, 1 },
        { "64 characters",
            LevelListWriter().map(u"t.dat", u"day.stl", 5).map(u"m.dat", longName + u".stlx", 50), false, 1 },
        { "no map lines", LevelListWriter().iso(1000, u"a.iso").map(u"t.dat", u"day.stl", 5), true, 0 },
    };
    for (Case& c : cases) {
        display.styles.clearLoads();
        ASSERT_TRUE(c.list.write(root, u"\\maps\\case.lvl"));
        MapListPtr list = makeList();
        events.reset();
        EXPECT_EQ(list->open(u"\\maps\\case.lvl"), c.opens) << c.what;
        EXPECT_EQ(display.styles.loads().size(), c.loads) << c.what;
        EXPECT_EQ(events.m_opened, c.opens ? 1 : 0) << c.what;
        // A list without map lines is the odd case: open succeeds and fires opened, and yet isOpen
        // stays false because there is no level.
        const bool hasLevels = c.opens && std::string(c.what) != "no map lines";
        EXPECT_EQ(list->isOpen(), hasLevels) << c.what;
        EXPECT_EQ(list->levels().m_levels.empty(), !hasLevels) << c.what;
        list->closed().disconnect(&events);
        list->opened().disconnect(&events);
    }
}

// Every forwarded slot of a list with no open set, called with its out
// argument filled beforehand: the empty value. Run on a new list, on a list
// whose level list names no map and on a closed list.
TEST_F(MapListTest, EveryForwardedSlotAnswersItsEmptyValueWhileClosed)
{
    // A level list with a style table and no map. Opening it succeeds, but the slots must answer
    // as if nothing were open.
    ASSERT_TRUE(LevelListWriter().iso(1000, u"a.iso").write(root, u"\\maps\\empty.lvl"));
    MapListPtr fresh = makeList();
    MapListPtr empty = makeList();
    ASSERT_TRUE(empty->open(u"\\maps\\empty.lvl"));
    MapListPtr closed = makeList();
    ASSERT_TRUE(closed->open(u"\\maps\\set.lvl"));
    closed->close();

    // The table of cases is built anew for each list, as its functions hold references to the list
    // of the current round.
    for (MapList* list : { fresh.get(), empty.get(), closed.get() }) {
        MapList& e = *list;
        // One call of a slot together with the check of its answer. The function returns true when
        // the answer is the empty one, and the name is printed when it is not.
        struct Case {
            const char* slot;
            std::function<bool()> closed;
        };
        const Case cases[] = {
            { "listElementTypes",
                [&] {
                    ElementTypeListPtr h;
                    return e.listElementTypes(h).isEmpty();
                } },
            { "collectAreaStreets",
                [&] {
                    // The set goes in with one entry and must come back empty, so the slot has to
                    // clear its argument even when it has no map to ask.
                    AreaStreetSet s { 7 };
                    return e.collectAreaStreets(s, 5).empty();
                } },
            { "poiSubcodes",
                [&] {
                    PoiSubcodeSet s { 3 };
                    return e.poiSubcodes(s, 0).empty();
                } },
            { "hasCountryCookies", [&] { return !e.hasCountryCookies(); } },
            { "queryCountries",
                [&] {
                    std::vector<CountryInfoPtr> v(1);
                    return e.queryCountries(v, 0).empty();
                } },
            { "queryFederalStates",
                [&] {
                    std::vector<FederalStateInfoPtr> v(2);
                    return e.queryFederalStates(v, 1, 0).empty();
                } },
            { "queryPostalCodes",
                [&] {
                    PostalCodeCursorPtr h;
                    return e.queryPostalCodes(h, u"12", 0).isEmpty();
                } },
            { "countryByCode",
                [&] {
                    // The handle already owns an object here. The slot must let go of it, since a
                    // caller could otherwise take the old country for the answer.
                    CountryInfoPtr h = zeb::adopt<CountryInfoPtr>(
                        new (std::nothrow) CountryInfo(nullptr, u"A", u"A", 1, 2));
                    return e.countryByCode(h, 1, 0).isEmpty();
                } },
            { "federalStateByCode",
                [&] {
                    FederalStateInfoPtr h;
                    return e.federalStateByCode(h, 0x101, 0).isEmpty();
                } },
            { "parentArea", [&] { return e.parentArea(5, 8) == 0xFFFFFFFF; } },
            { "areaBox",
                [&] {
                    FloatBox b = kSomeMapBox;
                    return isZeroMapBox(e.areaBox(b, 5));
                } },
            { "areaElementIds",
                [&] {
                    // This slot reports failure through its return value; the list of ids must
                    // stay empty as well.
                    std::vector<std::uint32_t> ids;
                    return !e.areaElementIds(5, ids) && ids.empty();
                } },
            { "hasDatasetTables", [&] { return !e.hasDatasetTables(); } },
            { "hasNames", [&] { return !e.hasNames(); } },
            { "hasHouseNumbers", [&] { return !e.hasHouseNumbers(); } },
            { "isOpen", [&] { return !e.isOpen(); } },
            { "boundingBox",
                [&] {
                    FloatBox b = kSomeMapBox;
                    return isZeroMapBox(e.boundingBox(b));
                } },
            { "elementById",
                [&] {
                    MapElementHandle h;
                    return e.elementById(h, town.id(0)).isEmpty();
                } },
            { "resetSearchState",
                [&] {
                    // There is no result to look at: the case passes when the call returns.
                    e.resetSearchState();
                    return true;
                } },
            { "paint",
                [&] {
                    // Besides the result 0, the painter must not have been called at all.
                    MapPaintPass pass;
                    return e.paint(&pass, 1.0f, nullptr) == 0 && display.painter.paints().empty();
                } },
            { "elementAt",
                [&] {
                    MapElementHandle h;
                    return e.elementAt(h, pickAt(kCross), 1.0f).isEmpty();
                } },
            { "databaseForScale",
                [&] {
                    // The limit keeps the -1 it had: without a level this out argument is not
                    // written, unlike the boxes and texts of the other slots.
                    float limit = -1.0f;
                    return e.databaseForScale(0.0f, &limit) == nullptr && limit == -1.0f;
                } },
            { "stylePathForScale", [&] { return e.stylePathForScale(1.0f, true).empty(); } },
            { "selectStyles", [&] { return !e.selectStyles(1.0f, 1); } },
            { "drawContextQuery",
                [&] {
                    return e.drawContextQuery({ { 1.0f, 1.0f }, { 2.0f, 2.0f } }, 3) == 0;
                } },
            { "areaName",
                [&] {
                    std::u16string t = u"x";
                    return e.areaName(t, 5).empty();
                } },
            { "typeName",
                [&] {
                    std::u16string t = u"x";
                    return e.typeName(t, 1000).empty();
                } },
            { "setSearchFilter and searchFilter",
                [&] {
                    // A filter set without a map is not kept. The list then answers with its own
                    // default filter, compared by address and by value; a type limit of -1 there
                    // stands beside an empty set of types.
                    SearchFilter narrow;
                    narrow.typeLow = 100;
                    e.setSearchFilter(narrow);
                    const SearchFilter* f = e.searchFilter();
                    return f == &e.defaultSearchFilter() && f->typeLow == -1 && f->typeHigh == -1
                        && f->types.empty() && f->laterMatches == 1 && f->distanceForLowTypes == 0
                        && f->initial == 1 && f->gatherElements == 0 && f->keepSearchKind == 0
                        && f->refuseFlagged == 0;
                } },
            { "isMapOpen", [&] { return !e.isMapOpen(); } },
            { "moleculeById",
                [&] {
                    MoleculeHandle h;
                    return e.moleculeById(h, 1, 0).isEmpty();
                } },
            { "moleculeByKey",
                [&] {
                    MoleculeHandle h;
                    return e.moleculeByKey(h, 1, u"Main St", 0).isEmpty();
                } },
            { "searchAlongElement",
                [&] {
                    MoleculeSearchHandle h;
                    return e.searchAlongElement(h, {}, 100, nullptr).isEmpty();
                } },
            { "searchPostalArea",
                [&] {
                    MoleculeSearchHandle h;
                    return e.searchPostalArea(h, 1, 2, 0xFFFFFFFF, u"A").isEmpty();
                } },
            { "searchInArea",
                [&] {
                    MoleculeSearchHandle h;
                    return e.searchInArea(h, 5, nullptr).isEmpty();
                } },
            { "searchAroundPoint",
                [&] {
                    MoleculeSearchHandle h;
                    return e.searchAroundPoint(h, { 1.0f, 2.0f }, 100, nullptr).isEmpty();
                } },
            { "searchInBox",
                [&] {
                    MoleculeSearchHandle h;
                    return e.searchInBox(h, kSomeMapBox, nullptr).isEmpty();
                } },
            { "searchPois",
                [&] {
                    MoleculeSearchHandle h;
                    return e.searchPois(h, u"Inn", 7).isEmpty();
                } },
            { "citiesOfArea",
                [&] {
                    CitySearchHandle h;
                    return e.citiesOfArea(h, town.cookie(town.berlin)).isEmpty();
                } },
            { "searchCities",
                [&] {
                    CitySearchHandle h;
                    return e.searchCities(h, u"BER", 0, 0).isEmpty();
                } },
            { "cityOfElement",
                [&] {
                    CityRecordHandle h = zeb::adopt<CityRecordHandle>(
                        new (std::nothrow) CityRecord(u"A", u"A", 1, 2, -1, u"", kSomeMapBox));
                    return e.cityOfElement(h, town.id(town.berlinCentre), 0).isEmpty();
                } },
            { "cursorInBox",
                [&] {
                    AreaRecordIteratorHandle h;
                    return e.cursorInBox(h, kSomeMapBox, 0, 0).isEmpty();
                } },
            { "elementsInBox",
                [&] {
                    AreaElementIteratorHandle h;
                    return e.elementsInBox(h, kSomeMapBox, 1000, 1091).isEmpty();
                } },
            { "nameGroupInPostalArea",
                [&] {
                    NameGroupHandle h;
                    return e.nameGroupInPostalArea(h, u"A", 1, 2, 3).isEmpty();
                } },
            { "nameGroupInArea",
                [&] {
                    NameGroupHandle h;
                    return e.nameGroupInArea(h, u"A", 5).isEmpty();
                } },
            { "resultsInPostalArea",
                [&] {
                    ResultIteratorHandle h;
                    return e.resultsInPostalArea(h, 1, 2, 3, nullptr).isEmpty();
                } },
            { "resultsInArea",
                [&] {
                    ResultIteratorHandle h;
                    return e.resultsInArea(h, 5, nullptr).isEmpty();
                } },
        };
        // Uses EXPECT, so one slot that fails does not hide the slots after it.
        for (const Case& c : cases)
            EXPECT_TRUE(c.closed()) << c.slot;
        // The list's own cache, open or not.
        BlockCacheHandle h;
        EXPECT_EQ(e.blockCache(h).get(), cache.get());
    }
}

// A map's dataset tables open at their first use, not at the map's open (a
// map set opened for a route reads none of them); a close and a new open
// leave them closed again until a query asks.
TEST_F(MapListTest, DatasetTablesOpenAtTheirFirstUse)
{
    // An open table keeps its file open, so that no one may open it alone.
    const auto held = [] {
        // Asks for the file with no sharing, which fails while another handle to it is open. A
        // missing file would fail too, so the check below, before any list exists, also proves
        // that the table is there.
        HANDLE h = CreateFileW(u"\\maps\\Countries.fsr", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return true;
        // The probe must not stay open, or it would itself keep the list from opening the table.
        CloseHandle(h);
        return false;
    };
    ASSERT_FALSE(held());
    MapListPtr list = makeList();
    // The second round uses the same list again and shows that a close brings back the state
    // before the first query.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
        // The list knows that there are tables without opening them; the next check proves that
        // this question did not touch the file.
        EXPECT_TRUE(list->hasDatasetTables());
        EXPECT_FALSE(held()) << "opened with the map";
        std::vector<CountryInfoPtr> countries;
        EXPECT_FALSE(list->queryCountries(countries, 0).empty());
        EXPECT_TRUE(held()) << "not opened by the query";
        list->close();
        EXPECT_FALSE(held()) << "left open by the close";
    }
}

// Puts the same questions to the list and to its first map and expects equal answers. Names and
// boxes of the town are checked as well, since two empty answers would also be equal.
TEST_F(MapListTest, QueriesGoToTheFirstLevelsMap)
{
    MapListPtr list = makeList();
    ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
    // Scale 0 always falls to the first level. The list owns this map, so the reference is good
    // only while the set stays open.
    MapDatabase& first = *list->databaseForScale(0, nullptr);

    EXPECT_TRUE(list->hasDatasetTables());
    EXPECT_TRUE(list->hasNames());
    EXPECT_TRUE(list->isMapOpen());
    FloatBox ours, theirs;
    list->boundingBox(ours);
    first.boundingBox(theirs);
    EXPECT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0);

    MapElementHandle element;
    ASSERT_FALSE(list->elementById(element, town.id(town.hauptstrasse)).isEmpty());
    EXPECT_EQ(element->name(), u"Hauptstrasse");

    std::vector<CountryInfoPtr> countries;
    // Both calls fill the same vector. The sizes agree only if a call replaces the old content
    // instead of adding to it.
    EXPECT_EQ(list->queryCountries(countries, 0).size(), first.queryCountries(countries, 0).size());
    EXPECT_FALSE(countries.empty());
    std::u16string name;
    EXPECT_EQ(list->areaName(name, town.cookie(town.berlin)), u"BERLIN");
    FloatBox box;
    EXPECT_FALSE(isZeroMapBox(list->areaBox(box, town.cookie(town.berlin))));
    EXPECT_EQ(list->parentArea(town.cookie(town.mitte), 6), first.parentArea(town.cookie(town.mitte), 6));
    CitySearchHandle cities;
    EXPECT_FALSE(list->searchCities(cities, u"BER", 0, 0).isEmpty());
    CityRecordHandle city;
    EXPECT_EQ(list->cityOfElement(city, town.id(town.hauptstrasse), 0).isEmpty(),
        first.cityOfElement(city, town.id(town.hauptstrasse), 0).isEmpty());

    // The filter is the first map's.
    SearchFilter narrow;
    // The limits are set through the list and read back from the map. The equal address shows that
    // the list hands out the map's own filter and not a copy.
    narrow.typeLow = 100;
    narrow.typeHigh = 200;
    list->setSearchFilter(narrow);
    EXPECT_EQ(list->searchFilter(), first.searchFilter());
    EXPECT_EQ(first.searchFilter()->typeLow, 100);
    list->resetSearchState();
}

// Picking searches the level for the scale but answers with an element of the first map. How a hit
// is carried over depends on the first map: with dataset tables it is taken from the hit's record
// word, without them from its position, as the next test shows.
TEST_F(MapListTest, ElementAtKeepsTheLastHitOfTheHighestPriority)
{
    MapListPtr list = makeList();
    ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
    MapElementHandle hit;

    // The top and middle maps have no tables, the base map has: the first
    // record word of the kept hit names the element there. The top map's
    // words are 0: nothing.
    EXPECT_TRUE(list->elementAt(hit, pickAt(kCross), 800).isEmpty());

    // Middle level: two hits of equal priority, the later one wins; its
    // first record word is an element id of the base map.
    ASSERT_FALSE(list->elementAt(hit, pickAt(kCross), 50).isEmpty());
    EXPECT_EQ(hit->id(), town.id(town.gartenweg));
    // Only the first line under the box.
    ASSERT_FALSE(list->elementAt(hit, pickAt({ 1000010, 5000012 }), 50).isEmpty());
    EXPECT_EQ(hit->id(), town.id(town.hauptstrasse));
    // Nothing under the box.
    EXPECT_TRUE(list->elementAt(hit, pickAt({ 1100000, 5100000 }), 50).isEmpty());
    // The base level answers from its own map.
    const IntPoint start = town.builder.element(town.hauptstrasse).points[0];
    // 500 units along the line and 2 units off its diagonal. The box reaches 10 units to each
    // side, so the line still passes through it.
    ASSERT_FALSE(list->elementAt(hit, pickAt({ start.x + 500, start.y + 502 }), 3).isEmpty());
    EXPECT_EQ(hit->id(), town.id(town.hauptstrasse));
}

TEST_F(MapListTest, ElementAtWithoutTablesUsesThePositionInTheFirstMap)
{
    // Base and top without tables: the kept position names the element of
    // the base map; the higher priority wins over the later line.
    ASSERT_TRUE(LevelListWriter()
                    .map(u"m.dat", u"day.stl", 5)
                    .map(u"u.dat", u"top.stl", 50)
                    .write(root, u"\\maps\\plain.lvl"));
    MapListPtr list = makeList();
    ASSERT_TRUE(list->open(u"\\maps\\plain.lvl"));
    MapElementHandle hit;
    ASSERT_FALSE(list->elementAt(hit, pickAt(kCross), 50).isEmpty());
    EXPECT_EQ(hit->id(), top.idOf(0));
    // The priority read here is that of the element found in the base map, which need not be the
    // priority that won the pick.
    EXPECT_EQ(hit->priority(), 3); // the base map's element of that id
    // Scale 1 is below the limit of 5, so the base map is searched itself. Its lines are of equal
    // priority and the later one wins.
    ASSERT_FALSE(list->elementAt(hit, pickAt(kCross), 1).isEmpty());
    EXPECT_EQ(hit->id(), middle.idOf(1));

    // Without a registered cursor nothing is picked.
    registerMapDisplay({ &display.styles, &display.painter, nullptr });
    EXPECT_TRUE(list->elementAt(hit, pickAt(kCross), 50).isEmpty());
}

// The painter must get the map and the styles of the level for the scale, with the pass and the
// scale passed on unchanged, and its result must come back. A line query works with the pass of
// the last paint.
TEST_F(MapListTest, PaintDrawsTheLevelForTheScaleAndKeepsThePass)
{
    MapListPtr list = makeList();
    ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
    display.painter.setLineResult(7);
    // The painter would answer 7, but nothing has been painted and so no pass is kept: the list
    // answers 0 by itself.
    EXPECT_EQ(list->drawContextQuery({ { 1, 1 }, { 2, 2 } }, 1), 0);

    MapPaintPass pass;
    display.painter.setPaintResult(1);
    EXPECT_EQ(list->paint(&pass, 50, nullptr), 1);
    ASSERT_EQ(display.painter.paints().size(), 1u);
    const testsupport::FakeMapPainter::Paint& p = display.painter.paints()[0];
    EXPECT_EQ(p.map, list->databaseForScale(50, nullptr));
    EXPECT_EQ(p.styles, list->levels().m_levels[1]->m_styles.get());
    EXPECT_EQ(p.pass, &pass);
    EXPECT_EQ(p.scale, 50.0f);

    // The same query now reaches the painter, together with the pass that was painted last.
    EXPECT_EQ(list->drawContextQuery({ { 1, 1 }, { 2, 2 } }, 1), 7);
    EXPECT_EQ(display.painter.linePass(), &pass);

    // With no painter registered: 0.
    registerMapDisplay({ &display.styles, nullptr, &display.cursors });
    EXPECT_EQ(list->paint(&pass, 50, nullptr), 0);
    EXPECT_EQ(list->drawContextQuery({ { 1, 1 }, { 2, 2 } }, 1), 0);
}

// The whole value is stored as the wanted variant, while its low byte picks the file: 0x101 ends
// in 01 and loads night.stl, 0x100 ends in 00 and loads day.stl.
TEST_F(MapListTest, SelectStylesReloadsTheLevelsLibrary)
{
    MapListPtr list = makeList();
    ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
    display.styles.clearLoads();
    EXPECT_TRUE(list->selectStyles(3, 0x101));
    EXPECT_EQ(list->levels().m_altStyles, 0x101u);
    EXPECT_EQ(list->levels().m_levels[0]->m_altStyleSelected, 0x101u);
    // Only the low byte chooses the alternative.
    EXPECT_TRUE(list->selectStyles(3, 0x100));
    ASSERT_EQ(display.styles.loads().size(), 2u);
    EXPECT_EQ(display.styles.loads()[0].path, u"\\maps\\night.stl");
    EXPECT_EQ(display.styles.loads()[1].path, u"\\maps\\day.stl");

    // A library that does not load: false, the level keeps an empty one.
    ASSERT_TRUE(root.writeFile(u"\\maps\\night.stl", "XXXX"));
    // Kept for comparing addresses only. The level gives up this library during the switch below,
    // so the pointer must not be followed afterwards.
    IMapStyle* before = list->levels().m_levels[0]->m_styles.get();
    EXPECT_FALSE(list->selectStyles(3, 1));
    EXPECT_NE(list->levels().m_levels[0]->m_styles.get(), before);
    // The mark of the loaded variant stays at 0x100, as the switch to 1 failed.
    EXPECT_EQ(list->levels().m_levels[0]->m_altStyleSelected, 0x100u);
}

// A switch reloads one level and records the variant for the whole list. The other levels follow
// when they are painted, which saves loading styles for levels that are not shown.
TEST_F(MapListTest, PaintGivesThePainterTheLevelsStylesOfTheWantedVariant)
{
    MapListPtr list = makeList();
    ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
    ASSERT_TRUE(list->selectStyles(3, 1)); // the first level only
    display.styles.clearLoads();
    MapPaintPass pass;
    EXPECT_EQ(list->paint(&pass, 3, nullptr), 1);
    EXPECT_TRUE(display.styles.loads().empty()) << "the first level holds the variant already";
    EXPECT_EQ(list->paint(&pass, 50, nullptr), 1);
    ASSERT_EQ(display.styles.loads().size(), 1u) << "the second level is reloaded for the wanted variant";
    // The second level has no alternative file, but it is marked with the variant all the same, so
    // that further paints need not load again.
    EXPECT_EQ(list->levels().m_levels[1]->m_altStyleSelected, 1u);
    ASSERT_EQ(display.painter.paints().size(), 2u);
    EXPECT_EQ(display.painter.paints()[1].styles, list->levels().m_levels[1]->m_styles.get());
}

// With an empty registration the style object still exists but refuses each load, and since a
// level needs its style the set cannot open. The background then has the default 0xFFFFFF.
TEST_F(MapListTest, WithoutTheMapDisplayNoSetOpens)
{
    registerMapDisplay({});
    MapListPtr list = makeList();
    EXPECT_FALSE(list->open(u"\\maps\\set.lvl"));
    EXPECT_FALSE(list->isOpen());
    std::unique_ptr<IMapStyle> style(createMapStyle());
    ASSERT_TRUE(style);
    EXPECT_FALSE(style->load(u"\\maps\\day.stl"));
    EXPECT_EQ(style->backgroundColour(), 0xFFFFFFu);
}

TEST_F(MapListTest, DataRootIsThePathBeforeItsMapsFolder)
{
    struct Case {
        const char16_t* path;
        const char16_t* root;
    };
    for (const Case c : { Case { u"\\X\\maps\\set.lvl", u"\\X" }, { u"\\X\\Y\\maps\\maps.lvl", u"\\X\\Y" },
             { u"maps\\set.lvl", u"maps\\set.lvl" }, { u"\\X\\Maps\\set.lvl", u"\\X\\Maps\\set.lvl" },
             { u"\\X\\set", u"\\X\\set" } }) {
        MapListPtr list = MapList::createShared(cache);
        // None of these files need exist: the path is taken over even when the open fails, so its
        // result is dropped on purpose.
        static_cast<void>(list->open(c.path));
        EXPECT_EQ(list->dataRoot(), c.root);
    }
}

// Covers the line parsers without files. Fields are parted by spaces or tabs in any number,
// leading blanks are skipped and the line end is no part of a field.
TEST(LevelListLines, SplitIntoTheirFields)
{
    struct Case {
        const char16_t* line;
        bool ok;
        const char16_t* map;
        const char16_t* style;
        std::int32_t limit;
        const char16_t* alt;
    };
    // Reading the limit stops at the first character that is no digit, and the next field starts
    // right there: 12x gives the limit 12 and the alternative x. With no digits the limit is 0 and
    // the rest is ignored. A lone map name is accepted by the parser.
    const Case cases[] = {
        { u"a.dat s.stl 50 n.stl\r\n", true, u"a.dat", u"s.stl", 50, u"n.stl" },
        { u"a.dat\ts.stl   50\n", true, u"a.dat", u"s.stl", 50, u"" },
        { u"  a.dat s.stl -7", true, u"a.dat", u"s.stl", -7, u"" },
        // A limit that is no number ends the line: no alternative.
        { u"a.dat s.stl x n.stl", true, u"a.dat", u"s.stl", 0, u"" },
        { u"a.dat s.stl 12x n.stl", true, u"a.dat", u"s.stl", 12, u"x" },
        { u"a.dat", true, u"a.dat", u"", 0, u"" },
    };
    for (const Case& c : cases) {
        levellist::MapLine f;
        EXPECT_EQ(levellist::parseMapLine(c.line, f), c.ok);
        EXPECT_EQ(f.map, c.map);
        EXPECT_EQ(f.style, c.style);
        EXPECT_EQ(f.scaleLimit, c.limit);
        EXPECT_EQ(f.altStyle, c.alt);
    }
    // The bound of 63 characters holds for the map and for the alternative: two full names pass,
    // and one more character in either field makes the line fail.
    const std::u16string name63(63, u'n');
    levellist::MapLine f;
    EXPECT_TRUE(levellist::parseMapLine(std::u16string(name63).append(u" s 1 ").append(name63), f));
    EXPECT_FALSE(levellist::parseMapLine(name63 + u"n s 1", f));
    EXPECT_FALSE(levellist::parseMapLine(u"m s 1 " + name63 + u"n", f));

    std::int32_t scale = 0;
    std::u16string file;
    EXPECT_TRUE(levellist::parseIsoLine(u"1000 a.iso\r\n", scale, file));
    EXPECT_EQ(scale, 1000);
    EXPECT_EQ(file, u"a.iso");
    // A style table line needs both parts, a number in front and a file behind it.
    EXPECT_FALSE(levellist::parseIsoLine(u"x a.iso", scale, file));
    EXPECT_FALSE(levellist::parseIsoLine(u"1000\r\n", scale, file));
}

// Counts how often the engine asks for the text cache to be cleared. The context does nothing
// else.
class CountingContext : public MapDrawContext {
public:
    void clearTextCache() override { ++m_clears; }
    int m_clears = 0;
};

// A layer takes the lowest free number, and the table keeps the order of adding, so numbers and
// places part ways after a removal. Names are compared without regard to case, both for removing
// and for refusing a second entry.
TEST_F(EngineFacadeTest, TheLayerTableHandsOutNumbersAndRefusesWhatItCannotTake)
{
    RetrievalEngineHandle handle = RetrievalEngineImpl::create(cache);
    ASSERT_TRUE(handle);
    auto& engine = static_cast<RetrievalEngineImpl&>(*handle);
    ASSERT_TRUE(engine.open(u"\\maps\\set.lvl"));

    // A path that does not open takes no number.
    EXPECT_FALSE(engine.addLayer(u"\\maps\\none.lvl"));
    // There are four numbers, 0 to 3. The fifth layer is refused for want of a number, as the same
    // file is accepted once number 1 is free.
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(engine.addLayer(layerPath(n))) << n;
    EXPECT_EQ(engine.layerNumbers(), (std::vector<std::uint8_t> { 0, 1, 2, 3 }));
    EXPECT_FALSE(engine.addLayer(layerPath(4)));

    // A removed number is handed out again; entries keep the order added.
    engine.removeLayer(u"\\MAPS\\Layer1.LVL");
    EXPECT_EQ(engine.layerNumbers(), (std::vector<std::uint8_t> { 0, 2, 3 }));
    // A name that differs only in case is the same layer.
    EXPECT_FALSE(engine.addLayer(u"\\MAPS\\LAYER0.lvl"));
    // The new layer gets the freed number 1 but stands at the end of the list.
    EXPECT_TRUE(engine.addLayer(layerPath(4)));
    EXPECT_EQ(engine.layerNumbers(), (std::vector<std::uint8_t> { 0, 2, 3, 1 }));

    // Removing an unknown name changes nothing.
    engine.removeLayer(u"\\maps\\none.lvl");
    EXPECT_EQ(engine.layerNumbers().size(), 4u);

    engine.removeAllLayers();
    EXPECT_TRUE(engine.layerNumbers().empty());
    // With the table empty the numbers start at 0 again.
    EXPECT_TRUE(engine.addLayer(layerPath(3)));
    EXPECT_EQ(engine.layerNumbers(), (std::vector<std::uint8_t> { 0 }));
    // Layers stay open over close and open of the base set.
    engine.close();
    ASSERT_TRUE(engine.open(u"\\maps\\set.lvl"));
    EXPECT_EQ(engine.layerNumbers(), (std::vector<std::uint8_t> { 0 }));
}

// Texts of a removed layer could otherwise stay in the context of the last paint. The cache is
// cleared on each removal, even for a name that is not in the table, while adding a layer leaves
// it alone.
TEST_F(EngineFacadeTest, RemovingLayersClearsTheTextCacheOfTheLastPaint)
{
    RetrievalEngineHandle handle = RetrievalEngineImpl::create(cache);
    ASSERT_TRUE(handle);
    auto& engine = static_cast<RetrievalEngineImpl&>(*handle);
    ASSERT_TRUE(engine.open(u"\\maps\\set.lvl"));
    // Before any paint there is no context to clear.
    engine.removeLayer(layerPath(0));

    // The handle owns the context; the plain pointer is kept to read the counter.
    auto* context = new (std::nothrow) CountingContext;
    MapDrawContextHandle handleOfContext = zeb::adopt<MapDrawContextHandle>(context);
    MapPaintPass pass(handleOfContext);
    engine.paint(&pass, 800, nullptr);
    ASSERT_TRUE(engine.addLayer(layerPath(0)));
    EXPECT_EQ(context->m_clears, 0);
    engine.removeLayer(u"\\maps\\none.lvl");
    EXPECT_EQ(context->m_clears, 1);
    engine.removeLayer(layerPath(0));
    EXPECT_EQ(context->m_clears, 2);
    engine.removeAllLayers();
    EXPECT_EQ(context->m_clears, 3);
}

// The engine paints its layers from inside the base map's paint, at the notice with key 0x300FF.
// For this it hands the base painter a wrapper around the caller's callbacks, and it switches the
// background fill off so that the layers do not cover the base map.
TEST_F(EngineFacadeTest, LayersPaintAtTheFinalLevelNoticeWithoutFillingTheBackground)
{
    class Recorder : public PaintCallbacks {
    public:
        std::uint32_t onPaintBegin(MapPaintPass&) override { return 1; }
        std::uint32_t onPaintLevel(MapPaintPass&, std::uint32_t key, std::uint32_t&) override
        {
            m_keys.push_back(key);
            return 2;
        }
        std::vector<std::uint32_t> m_keys;
    };
    RetrievalEngineHandle handle = RetrievalEngineImpl::create(cache);
    ASSERT_TRUE(handle);
    auto& engine = static_cast<RetrievalEngineImpl&>(*handle);
    ASSERT_TRUE(engine.open(u"\\maps\\set.lvl"));
    ASSERT_TRUE(engine.addLayer(layerPath(0)));
    ASSERT_TRUE(engine.addLayer(layerPath(1)));

    // Each paint reports the level notices of one base paint through the
    // wrapper it was given; the layers' own paints get no callbacks.
    std::vector<std::uint32_t> begins;
    std::vector<std::uint32_t> answers;
    std::vector<bool> fills;
    // Stands in for a painter that gives its notices. The layers' paints run through this hook
    // again, nested in the final notice; they come without callbacks and return at once, which
    // ends the recursion.
    display.painter.setDuringPaint([&](MapPaintPass& pass, PaintCallbacks* callbacks) {
        if (!callbacks)
            return;
        begins.push_back(callbacks->onPaintBegin(pass));
        std::uint32_t filter = 0;
        // Other passes than the final one paint no layer.
        for (std::uint32_t key : { 0x30001u, 0x300FEu, 0x10000u, 0x300FFu }) {
            // The fill is read before each notice is given, so the fourth value still shows the
            // state before the layers were painted. The value read after the loop shows what the
            // final notice left behind.
            fills.push_back(pass.backgroundFill());
            answers.push_back(callbacks->onPaintLevel(pass, key, filter));
        }
        fills.push_back(pass.backgroundFill());
    });
    Recorder recorder;
    for (PaintCallbacks* inner :
        { static_cast<PaintCallbacks*>(nullptr), static_cast<PaintCallbacks*>(&recorder) }) {
        begins.clear();
        answers.clear();
        fills.clear();
        const std::size_t first = display.painter.paints().size();
        // A new pass for each round, because the first round leaves the background fill of its
        // pass switched off.
        MapPaintPass pass;
        EXPECT_EQ(engine.paint(&pass, 800, inner), 1);
        // One base paint and two layer paints.
        ASSERT_EQ(display.painter.paints().size(), first + 3);
        // The wrapper is there even if the caller gave no callbacks, since the engine itself needs
        // the notices.
        EXPECT_NE(display.painter.paints()[first].callbacks, nullptr);
        EXPECT_NE(display.painter.paints()[first].callbacks, inner);
        for (std::size_t i = first + 1; i < first + 3; ++i) {
            EXPECT_EQ(display.painter.paints()[i].pass, &pass);
            EXPECT_EQ(display.painter.paints()[i].callbacks, nullptr);
            EXPECT_NE(display.painter.paints()[i].map, display.painter.paints()[first].map);
        }
        // The level notices are always asked for; the inner answers pass.
        EXPECT_EQ(begins, (std::vector<std::uint32_t> { inner ? 5u : 4u }));
        EXPECT_EQ(answers, (std::vector<std::uint32_t>(4, inner ? 2u : 0u)));
        EXPECT_EQ(fills, (std::vector<bool> { true, true, true, true, false }));
    }
    EXPECT_EQ(recorder.m_keys, (std::vector<std::uint32_t> { 0x30001u, 0x300FEu, 0x10000u, 0x300FFu }));
    // The hook refers to variables of this test and must not outlive it.
    display.painter.setDuringPaint({});
}

// The layers are asked first, and a refusal stops the switch before the base map is touched. The
// first switch, before the file is spoilt, shows that the base alone would accept one.
TEST_F(EngineFacadeTest, AStyleSwitchThatALayerRefusesLeavesTheBaseAlone)
{
    RetrievalEngineHandle handle = RetrievalEngineImpl::create(cache);
    ASSERT_TRUE(handle);
    auto& engine = static_cast<RetrievalEngineImpl&>(*handle);
    ASSERT_TRUE(engine.open(u"\\maps\\set.lvl"));
    EXPECT_TRUE(engine.selectStyles(800, 0));
    // A layer whose style file has gone bad refuses the switch.
    ASSERT_TRUE(engine.addLayer(layerPath(0)));
    EXPECT_TRUE(root.writeFile(u"\\maps\\day.stl", "XXXX0000"));
    // Forgets the loads of the set-up, so that the count below belongs to the refused switch.
    display.styles.clearLoads();
    EXPECT_FALSE(engine.selectStyles(1, 0));
    // Only the layer's library was asked for.
    EXPECT_EQ(display.styles.loads().size(), 1u);
}

// The engine holds a pointer to the first map of the base list. It has to be set on a successful
// open and be null before it, after a close and after an open that fails, as the map belongs to
// the list.
TEST_F(EngineFacadeTest, OpenAndCloseKeepTheFirstMap)
{
    RetrievalEngineHandle handle = RetrievalEngineImpl::create(cache);
    ASSERT_TRUE(handle);
    auto& engine = static_cast<RetrievalEngineImpl&>(*handle);
    EXPECT_EQ(engine.firstDatabase(), nullptr);
    EXPECT_FALSE(engine.hasHouseNumbers());

    ASSERT_TRUE(engine.open(u"\\maps\\set.lvl"));
    EXPECT_NE(engine.firstDatabase(), nullptr);
    EXPECT_EQ(engine.firstDatabase(), engine.baseList().databaseForScale(0, nullptr));
    EXPECT_TRUE(engine.isOpen());
    // The base list's isMapOpen stands for the house numbers.
    EXPECT_TRUE(engine.hasHouseNumbers());
    EXPECT_FALSE(engine.baseList().hasHouseNumbers());
    CitySearchHandle cities;
    EXPECT_FALSE(engine.searchCities(cities, u"BER", 0, 0).isEmpty());
    MoleculeSearchHandle molecules;
    // Without points there is nothing to search along, so the handle stays empty even with an open
    // set.
    EXPECT_TRUE(engine.searchAlongElement(molecules, {}, 100, nullptr).isEmpty());
    BlockCacheHandle blocks;
    EXPECT_EQ(engine.blockCache(blocks).get(), cache.get());

    engine.close();
    EXPECT_EQ(engine.firstDatabase(), nullptr);
    EXPECT_FALSE(engine.isOpen());
    EXPECT_FALSE(engine.open(u"\\maps\\none.lvl"));
    EXPECT_EQ(engine.firstDatabase(), nullptr);
}

// The engine keeps a counted handle to the draw context and not a pointer to the pass, so the
// context outlives both the pass and the caller's own handle.
TEST_F(EngineFacadeTest, PaintKeepsTheDrawContextOfThePass)
{
    class Context : public MapDrawContext {
    public:
        void clearTextCache() override { }
    };
    RetrievalEngineHandle handle = RetrievalEngineImpl::createWithOwnCache(1024);
    ASSERT_TRUE(handle);
    auto& engine = static_cast<RetrievalEngineImpl&>(*handle);
    ASSERT_TRUE(engine.open(u"\\maps\\set.lvl"));
    BlockCacheHandle blocks;
    // An engine made this way has a block cache of its own, apart from the one shared by the
    // fixture.
    EXPECT_NE(engine.blockCache(blocks).get(), cache.get());

    MapDrawContextHandle context = zeb::adopt<MapDrawContextHandle>(new (std::nothrow) Context);
    {
        MapPaintPass pass(context);
        PaintCallbacks callbacks;
        EXPECT_EQ(engine.paint(&pass, 800, &callbacks), 1);
        ASSERT_EQ(display.painter.paints().size(), 1u);
        EXPECT_EQ(display.painter.paints()[0].map, engine.databaseForScale(800, nullptr));
    }
    EXPECT_EQ(engine.viewContext().get(), context.get());
    // The test gives up its handle. If the engine had kept a plain pointer the context would be
    // destroyed at this point.
    context = MapDrawContextHandle();
    EXPECT_TRUE(engine.viewContext());
    engine.close();
}

} // namespace

namespace {

// An element of a layer answers with an id that carries its layer's number and takes area and
// postal code from the base element under its first point. The second half checks lifetimes:
// numbers stay with their layers, and elements already handed out go on reading the maps they came
// from.
TEST_F(EngineFacadeTest, LayerIdsFindTheirLayerAndBorrowTheBaseElementsPlace)
{
    // A layer whose first element starts on the base map's HAUPTSTRASSE.
    MapFilesBuilder near;
    near.add(segment({ 1338000, 5251000 }, { 1338010, 5251010 }, 3));
    ASSERT_TRUE(near.write(root.hostPath(u"\\maps"), "n"));
    ASSERT_TRUE(LevelListWriter().map(u"n.dat", u"day.stl", 50).write(root, u"\\maps\\near.lvl"));

    RetrievalEngineHandle handle = RetrievalEngineImpl::create(cache);
    ASSERT_TRUE(handle);
    auto& engine = static_cast<RetrievalEngineImpl&>(*handle);
    ASSERT_TRUE(engine.open(u"\\maps\\set.lvl"));
    ASSERT_TRUE(engine.addLayer(layerPath(0)));
    ASSERT_TRUE(engine.addLayer(u"\\maps\\near.lvl"));

    // The number goes into the top four bits and bit 27 marks the id: 1 shifted by 28 is
    // 0x10000000, with the mark 0x18000000 and with element 5 it is 0x18000005. All ones has bit
    // 27 set too but means no id, so it must not count as a layer's.
    EXPECT_EQ(RetrievalEngineImpl::layerId(1, 5), 0x18000005u);
    EXPECT_FALSE(RetrievalEngineImpl::isLayerId(0xFFFFFFFFu));
    const std::uint32_t nearId = near.idOf(0);
    const std::uint32_t tagged = RetrievalEngineImpl::layerId(1, nearId);
    MapElementHandle element;
    ASSERT_TRUE(engine.elementById(element, tagged));
    EXPECT_EQ(element->id(), tagged);
    // The place comes from the base element at the first point.
    auto& layerElement = dynamic_cast<LayerElement&>(*element);
    const std::uint32_t base = town.id(town.hauptstrasse);
    EXPECT_EQ(layerElement.matchingBaseElement(), base);
    EXPECT_EQ(element->areaCookie(0xFFFFFFFFu), std::uint32_t(engine.firstDatabase()->lookupAttribute(base)));
    std::u16string code;
    (void)engine.firstDatabase()->lookupShortText(base, code);
    EXPECT_EQ(element->postalCode(), code);
    EXPECT_EQ(element->attributeWord(), 0u);

    // The same id as a molecule.
    MoleculeHandle molecule;
    ASSERT_TRUE(engine.moleculeById(molecule, tagged, 0));
    EXPECT_EQ(molecule->getId(), tagged);
    // The layer's molecule consists of the one element, named by the tagged id that can be looked
    // up in the engine again.
    EXPECT_EQ(molecule->getElements(), (std::vector<std::uint32_t> { tagged }));
    MoleculeHandle byKey;
    ASSERT_TRUE(engine.moleculeByKey(byKey, tagged, u"", 0));
    EXPECT_EQ(byKey->getId(), tagged);

    // A number without a layer gives nothing; the number stays valid when
    // another layer goes.
    MapElementHandle none;
    // The numbers 2 and 3 are free at this point, so ids that carry them find neither an element
    // nor a molecule.
    EXPECT_FALSE(engine.elementById(none, RetrievalEngineImpl::layerId(2, nearId)));
    MoleculeHandle noMolecule;
    EXPECT_FALSE(engine.moleculeById(noMolecule, RetrievalEngineImpl::layerId(3, nearId), 0));
    engine.removeLayer(layerPath(0));
    MapElementHandle again;
    ASSERT_TRUE(engine.elementById(again, tagged));
    EXPECT_EQ(again->id(), tagged);

    // The middle map's layer element lies far from every base element.
    MapElementHandle far;
    ASSERT_TRUE(engine.addLayer(layerPath(0)));
    // With no base element at its first point there is no place to borrow: the cookies are all
    // ones, the codes 0 and the postal code empty.
    ASSERT_TRUE(engine.elementById(far, RetrievalEngineImpl::layerId(0, middle.idOf(0))));
    EXPECT_EQ(far->areaCookie(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(far->areaCookie(10), 0xFFFFFFFFu);
    EXPECT_EQ(far->countryCode(), 0u);
    EXPECT_EQ(far->federalStateCode(), 0u);
    EXPECT_TRUE(far->postalCode().empty());

    // Elements handed out keep their layer's maps: they answer as before
    // once every layer is gone and another layer holds their number.
    const std::u16string name = element->name();
    // These values are read while the layer is still in the table, to be compared once it is gone.
    const FloatPoint first = element->point(0);
    const std::uint16_t nameKind = molecule->getNameKind();
    std::vector<FloatPoint> shape;
    ASSERT_TRUE(element->shapePoints(shape));
    engine.removeAllLayers();
    // These two layers get the numbers 0 and 1, so the number in the older element's id now stands
    // for another layer. An element that looked its map up by number would answer from there.
    ASSERT_TRUE(engine.addLayer(layerPath(1)));
    ASSERT_TRUE(engine.addLayer(layerPath(2)));
    EXPECT_EQ(element->name(), name);
    EXPECT_EQ(element->point(0).x, first.x);
    std::vector<FloatPoint> shapeAfter;
    ASSERT_TRUE(element->shapePoints(shapeAfter));
    EXPECT_EQ(shapeAfter.size(), shape.size());
    EXPECT_EQ(molecule->getNameKind(), nameKind);
    EXPECT_EQ(molecule->getMainName(), name);
    EXPECT_EQ(far->pointCount(), 2u);
}

// The same point has lines in the base map's level for scale 30, yet the answer must be the
// layer's element: the id is marked as a layer's, and its top four bits hold the layer number 0.
TEST_F(EngineFacadeTest, PickingAsksTheLayersFirst)
{
    RetrievalEngineHandle handle = RetrievalEngineImpl::create(cache);
    ASSERT_TRUE(handle);
    auto& engine = static_cast<RetrievalEngineImpl&>(*handle);
    ASSERT_TRUE(engine.open(u"\\maps\\set.lvl"));
    MapElementHandle base;
    engine.elementAt(base, pickAt(kCross), 30);
    ASSERT_TRUE(engine.addLayer(layerPath(0)));
    MapElementHandle hit;
    ASSERT_TRUE(engine.elementAt(hit, pickAt(kCross), 30));
    EXPECT_TRUE(RetrievalEngineImpl::isLayerId(hit->id()));
    EXPECT_EQ(hit->id() >> 28, 0u);
}

} // namespace

namespace {

// A record of a box cursor as the caller sees it.
struct CursorRow {
    std::uint32_t id = 0;
    std::uint16_t group = 0;
    std::uint8_t priority = 0;
    std::array<float, 4> box {};
    std::uint32_t points = 0;
    std::array<float, 2> first {};
    // Compares all fields, the floats exactly. Both sides read the same stored records, so no
    // tolerance is needed.
    bool operator==(const CursorRow&) const = default;
};

// Collects the rest of a cursor into rows. The handle is a copy but the cursor is shared, so the
// caller's cursor stands at its end afterwards. An empty handle gives no rows. A tagNumber other
// than 0xFF turns the ids of a single layer's cursor into the form that the merged cursor shows.
std::vector<CursorRow> rowsOf(AreaRecordIteratorHandle it, std::uint8_t tagNumber = 0xFF)
{
    std::vector<CursorRow> rows;
    for (; it && it->isValid(); it->next()) {
        CursorRow r;
        r.id = tagNumber == 0xFF ? it->position() : RetrievalEngineImpl::layerId(tagNumber, it->position());
        // The two calls must name the same record at each step.
        EXPECT_EQ(it->elementId(), it->position());
        r.group = it->recordCode();
        r.priority = it->priority();
        FloatBox b {};
        it->box(b);
        r.box = { b.lowerX, b.lowerY, b.upperX, b.upperY };
        r.points = it->pointCount();
        FloatPoint p {};
        it->pointAt(p, 0);
        r.first = { p.x, p.y };
        rows.push_back(r);
    }
    return rows;
}

// Beside the middle map's layers: a layer of one line on the base map's
// HAUPTSTRASSE, of group 40.
class MergedCursorTest : public EngineFacadeTest {
protected:
    // Stays a member so that its files and element data are ready before each test; the engine and
    // its layers are added by the tests themselves.
    MapFilesBuilder near;
    RetrievalEngineHandle handle;

    // Uses EXPECT because the ASSERT macros return from the function they stand in and cannot be
    // used in a constructor. The tests therefore check the handle before they call engine().
    MergedCursorTest()
    {
        MapElementSpec line = segment({ 1338000, 5251000 }, { 1338010, 5251010 }, 3);
        line.group = 40;
        near.add(line);
        EXPECT_TRUE(near.write(root.hostPath(u"\\maps"), "n"));
        EXPECT_TRUE(LevelListWriter().map(u"n.dat", u"day.stl", 50).write(root, u"\\maps\\near.lvl"));
        handle = RetrievalEngineImpl::create(cache);
    }
    RetrievalEngineImpl& engine() { return static_cast<RetrievalEngineImpl&>(*handle); }
};

// The expected rows are put together from the base cursor and from each layer's own cursor, then
// compared with the merged one. Further down, the ids and cursors taken here must stay valid while
// layers come and go.
TEST_F(MergedCursorTest, BoxCursorsJoinTheBaseAndEveryLayerTaggedWithItsNumber)
{
    ASSERT_TRUE(handle);
    RetrievalEngineImpl& e = engine();
    ASSERT_TRUE(e.open(u"\\maps\\set.lvl"));
    // Numbers 1, 2, 0 in list order: the first layer's number went to the
    // last one added.
    ASSERT_TRUE(e.addLayer(layerPath(0)));
    ASSERT_TRUE(e.addLayer(layerPath(1)));
    ASSERT_TRUE(e.addLayer(u"\\maps\\near.lvl"));
    e.removeLayer(layerPath(0));
    ASSERT_TRUE(e.addLayer(layerPath(2)));
    ASSERT_EQ(e.layerNumbers(), (std::vector<std::uint8_t> { 1, 2, 0 }));

    // Wide enough for the lines near 10, 50 as well as for the town near 13.4, 52.5.
    const FloatBox everything { 9.9f, 49.9f, 15.0f, 53.0f };
    const FloatBox crossing = pickAt(kCross);
    struct Case {
        const char* name;
        FloatBox box;
        std::uint32_t from, to;
        bool base; // the base map has records there
        std::vector<std::size_t> layerRows; // per layer, in list order
    };
    // The layer counts follow the list order 1, 2, 0, so the middle one belongs to the near layer.
    // The range 40 to 41 keeps just its line of group 40, while 0 and 0 set no limit on the group.
    // The small box in the last case touches the town alone.
    const Case cases[] = {
        { "base, then each layer", everything, 0, 0, true, { 2, 1, 2 } },
        { "no base record", crossing, 0, 0, false, { 2, 0, 2 } },
        { "a group range", everything, 40, 41, false, { 0, 1, 0 } },
        { "no layer record", { 13.0f, 52.35f, 13.1f, 52.42f }, 0, 0, true, { 0, 0, 0 } },
    };
    const std::uint8_t numbers[] = { 1, 2, 0 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaRecordIteratorHandle base;
        // Starts with the untagged base rows; the layers' rows are added behind them in list
        // order, which is not the order of their numbers.
        std::vector<CursorRow> expected = rowsOf(e.baseList().cursorInBox(base, c.box, c.from, c.to));
        EXPECT_EQ(expected.empty(), !c.base);
        for (std::size_t i = 0; i < 3; ++i) {
            AreaRecordIteratorHandle own;
            const std::vector<CursorRow> rows
                = rowsOf(e.layerDatabase(numbers[i])->cursorInBox(own, c.box, c.from, c.to), numbers[i]);
            EXPECT_EQ(rows.size(), c.layerRows[i]) << i;
            expected.insert(expected.end(), rows.begin(), rows.end());
        }
        AreaRecordIteratorHandle merged;
        e.cursorInBox(merged, c.box, c.from, c.to);
        // Without a layer record the base cursor itself comes back.
        const bool noLayerRecord = c.layerRows == std::vector<std::size_t>(3, 0);
        // The type tells whether the engine built a joined cursor. With nothing from the layers it
        // can hand on the base map's cursor as it is.
        EXPECT_EQ(dynamic_cast<BoxRecordIterator*>(merged.get()) != nullptr, noLayerRecord);
        const std::vector<CursorRow> rows = rowsOf(merged);
        EXPECT_EQ(rows, expected);
        // Past the end the cursor stays there.
        EXPECT_FALSE(merged->next());
        EXPECT_EQ(merged->position(), 0xFFFFFFFFu);

        // Every id finds its element again, the layer's own one for a tagged id.
        for (const CursorRow& row : rows) {
            // Feeds each id back into the engine. Position and group must match the row, so an id
            // tagged with the number of another layer would be noticed.
            MapElementHandle element;
            ASSERT_TRUE(e.elementById(element, row.id)) << row.id;
            EXPECT_EQ(element->id(), row.id);
            EXPECT_EQ(element->point(0).x, row.first[0]);
            EXPECT_EQ(element->point(0).y, row.first[1]);
            EXPECT_EQ(element->groupNumber(), row.group);
        }

        // The element form walks the same ids, layer elements wrapped.
        AreaElementIteratorHandle elements;
        std::vector<std::uint32_t> ids;
        for (e.elementsInBox(elements, c.box, c.from, c.to); elements && elements->isValid();
             elements->next()) {
            MapElementHandle element;
            ASSERT_TRUE(elements->current(element));
            ids.push_back(element->id());
            // A LayerElement is expected exactly for the ids that are marked as a layer's; base
            // elements come without the wrapper.
            EXPECT_EQ(dynamic_cast<LayerElement*>(element.get()) != nullptr,
                RetrievalEngineImpl::isLayerId(element->id()));
        }
        std::vector<std::uint32_t> rowIds;
        for (const CursorRow& row : rows)
            rowIds.push_back(row.id);
        EXPECT_EQ(ids, rowIds);
    }

    // An id taken earlier still finds its element after a layer before its
    // own was removed and another added.
    AreaRecordIteratorHandle earlier;
    const std::vector<CursorRow> nearRows = rowsOf(e.cursorInBox(earlier, everything, 40, 41));
    ASSERT_EQ(nearRows.size(), 1u);
    // Number 1 stood before the near layer in the list. Its removal moves the near layer to the
    // front, but the number 2 in its ids stays. The layer added next takes number 1 at the end.
    e.removeLayer(layerPath(1));
    ASSERT_TRUE(e.addLayer(layerPath(3)));
    ASSERT_EQ(e.layerNumbers(), (std::vector<std::uint8_t> { 2, 0, 1 }));
    MapElementHandle again;
    ASSERT_TRUE(e.elementById(again, nearRows[0].id));
    EXPECT_EQ(again->id(), nearRows[0].id);
    EXPECT_EQ(again->point(0).x, nearRows[0].first[0]);
    EXPECT_EQ(again->groupNumber(), 40u);
    EXPECT_EQ(rowsOf(e.cursorInBox(earlier, everything, 40, 41)), nearRows);

    // A cursor keeps its layers' maps: removing the layers under it changes
    // nothing.
    AreaRecordIteratorHandle kept;
    const std::vector<CursorRow> before = rowsOf(e.cursorInBox(kept, everything, 0, 0));
    // The cursor was used up by collecting the rows, so a new one is opened for the part after the
    // removal.
    e.cursorInBox(kept, everything, 0, 0);
    AreaElementIteratorHandle keptElements;
    e.elementsInBox(keptElements, everything, 0, 0);
    e.removeAllLayers();
    EXPECT_EQ(rowsOf(kept), before);
    // Gives up the record cursor, so that from here on the element cursor alone has to keep the
    // maps alive.
    kept = AreaRecordIteratorHandle();
    std::size_t walked = 0;
    for (; keptElements->isValid(); keptElements->next(), ++walked) {
        MapElementHandle element;
        ASSERT_TRUE(keptElements->current(element));
        EXPECT_EQ(element->id(), before[walked].id);
        // Reads names from the map file of an element whose layer is gone. What comes back does
        // not matter, the call has to work.
        std::vector<std::u16string> names;
        (void)element->nameAlternatives(names);
    }
    EXPECT_EQ(walked, before.size());

    // A closed base set merges nothing.
    ASSERT_TRUE(e.addLayer(layerPath(0)));
    // A layer is open but the base set is not, and this is enough for both cursors to come back
    // empty, although the layer has records in the box.
    e.close();
    AreaRecordIteratorHandle closed;
    EXPECT_FALSE(e.cursorInBox(closed, crossing, 0, 0));
    AreaElementIteratorHandle closedElements;
    EXPECT_FALSE(e.elementsInBox(closedElements, crossing, 0, 0));
}

// A layer element adds its group to an area when it is a street or a named point and lies on a
// base element of that area. The lines below cover each reason for counting or leaving out, with a
// group number of its own where possible.
TEST_F(MergedCursorTest, TheLayersStreetsOfAnAreaJoinTheBaseMapsGroupNumbers)
{
    // A layer over BERLIN: its streets lie on base elements of MITTE and of
    // BERNAU, or on none.
    MapFilesBuilder streets;
    // Adds one element to the layer. The type p is used for lines and t for points; the attribute
    // 0x4000 is what makes a line count as a street here.
    auto add = [&](char type, std::vector<IntPoint> points, std::uint16_t group, std::uint32_t attributes,
                   const std::string& name = {}) {
        MapElementSpec e;
        e.type = type;
        e.points = std::move(points);
        e.group = group;
        e.attributes = attributes;
        if (!name.empty())
            e.name = { { name, 1 } };
        streets.add(e);
    };
    add('p', { { 1338400, 5251400 }, { 1338600, 5251600 } }, 40, 0x4000); // on HAUPTSTRASSE
    // The base map reports group 11 for BERLIN already. The result is a set, so the layer must not
    // make it appear twice.
    add('p', { { 1338700, 5251700 }, { 1338800, 5251800 } }, 11, 0x4000); // HAUPTSTRASSE's own group
    add('t', { { 1338300, 5251300 } }, 41, 0, "KIOSK"); // a named point counts
    add('p', { { 1338400, 5251500 }, { 1338500, 5251600 } }, 42, 0); // no street
    add('t', { { 1338500, 5251500 } }, 45, 0); // a point without a name
    add('p', { { 1345400, 5247400 }, { 1345600, 5247600 } }, 43, 0x4000); // on BERNAU's street
    // This line has the street attribute but no base element at its place, so group 44 is missing
    // even from the state's result.
    add('p', { { 1349000, 5259000 }, { 1349100, 5259100 } }, 44, 0x4000); // on no base element
    ASSERT_TRUE(streets.write(root.hostPath(u"\\maps"), "s"));
    ASSERT_TRUE(LevelListWriter().map(u"s.dat", u"day.stl", 50).write(root, u"\\maps\\streets.lvl"));

    ASSERT_TRUE(handle);
    RetrievalEngineImpl& e = engine();
    ASSERT_TRUE(e.open(u"\\maps\\set.lvl"));
    ASSERT_TRUE(e.addLayer(layerPath(0))); // far from the town: adds nothing
    ASSERT_TRUE(e.addLayer(u"\\maps\\streets.lvl"));

    AreaStreetSet base;
    EXPECT_EQ(
        e.baseList().collectAreaStreets(base, town.cookie(town.berlin)), (AreaStreetSet { 5, 11, 12, 13 }));
    struct Case {
        const char* name;
        std::uint32_t cookie;
        AreaStreetSet added;
    };
    // The element on BERNAU's street counts for the state, which contains both cities, but not for
    // BERLIN or MITTE. For the cookie of all ones, which stands for no area, the layer adds
    // nothing.
    const Case cases[] = {
        { "a city: its districts' streets", town.cookie(town.berlin), { 40, 41 } },
        { "a district", town.cookie(town.mitte), { 40, 41 } },
        { "the state: BERNAU's street too", town.cookie(town.state), { 40, 41, 43 } },
        { "no area", 0xFFFFFFFFu, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaStreetSet expected;
        e.baseList().collectAreaStreets(expected, c.cookie);
        expected.insert(c.added.begin(), c.added.end());
        // The entry 999 must be gone afterwards: the answer replaces the content of the set.
        AreaStreetSet found { 999 };
        EXPECT_EQ(e.collectAreaStreets(found, c.cookie), expected);
    }

    // Without layers, and with the base set closed, only the base map answers.
    e.removeAllLayers();
    AreaStreetSet alone;
    EXPECT_EQ(e.collectAreaStreets(alone, town.cookie(town.berlin)), base);
    ASSERT_TRUE(e.addLayer(u"\\maps\\streets.lvl"));
    // With the base set closed there is no base element to place the layer's streets by, so the
    // set, still filled from the call before, must come back empty.
    e.close();
    EXPECT_TRUE(e.collectAreaStreets(alone, town.cookie(town.berlin)).empty());
}

} // namespace
