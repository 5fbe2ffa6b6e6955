/*
 * Checks box queries, name matching, the cursor search and the grouping of results against small
 * known inputs. The map tests each build a SearchMap, open it through the fixture and compare what
 * comes back with the ids the map gives its elements. A box query fills an iterator, while the
 * street and point-of-interest matchers fill a NameCandidates list; a search along elements leaves
 * its records in the search state of the database. Grouping needs no map: ListedSearch feeds
 * NamedMolecule objects to a ResultIterator. The iterators and the cursor search stand on their
 * first hit once made, so loops test isValid() before they call next().
 */
#include "tests/mapdata/searchfixture.h"
// The search side of a map database: the iterators of its box queries, the
// street-name and point-of-interest matchers, the point-of-interest cursor
// search, the result iterators and the search slots.
#include "mapdata/engine/elementiterators.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/moleculesearch.h"
#include "mapdata/engine/namematch.h"
#include "mapdata/engine/resultsets.h"

#include "platform/modules/cesfs.h"
#include "searchmap.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using RetrievalEngine::AreaElementIteratorHandle;
using RetrievalEngine::AreaRecordIteratorHandle;

// ---------------------------------------------------------------- element iterators

TEST_F(MapSearch, RecordIteratorWalksTheBoxOrOneGroupRange)
{
    SearchMap map;
    MapDatabase& m = open(map);
    const FloatBox box { 13.39f, 52.39f, 13.52f, 52.6f };
    AreaRecordIteratorHandle it;
    std::vector<std::uint32_t> all;
    // Bounds 0 and 0 switch the code range off. Read as a half-open range they would let nothing
    // through, yet here the count reaches the number of elements in the map.
    for (m.cursorInBox(it, box, 0, 0); it->isValid(); it->next())
        all.push_back(it->elementId());
    EXPECT_EQ(all.size(), map.builder.size());

    // [1000, 1091): the streets only, not the point (500) nor the corridor
    // (2000, 2001).
    std::vector<std::uint32_t> streets;
    for (m.cursorInBox(it, box, 1000, 1091); it->isValid(); it->next()) {
        streets.push_back(it->position());
        EXPECT_GE(it->recordCode(), 1000);
        EXPECT_LT(it->recordCode(), 1091);
    }
    // Compared without sorting, so the order of delivery is part of what is expected here.
    EXPECT_EQ(streets,
        (std::vector<std::uint32_t> { map.id(map.bahnhof1), map.id(map.bahnhof2), map.id(map.bergweg),
            map.id(map.zeroCookie), map.id(map.far), map.id(map.beside) }));

    // A point element answers its one point for every index.
    for (m.cursorInBox(it, box, 500, 501); it->isValid(); it->next()) {
        EXPECT_EQ(it->kind(), 0);
        EXPECT_EQ(it->pointCount(), 1u);
        FloatPoint p {};
        for (std::uint32_t i : { 0u, 1u, 7u }) {
            it->pointAt(p, i);
            EXPECT_FLOAT_EQ(p.x, 13.403f);
            EXPECT_FLOAT_EQ(p.y, 52.503f);
        }
        FloatBox b {};
        it->box(b);
        EXPECT_FLOAT_EQ(b.lowerX, 13.403f);
        // A stored word of 0 unpacks to the class bits 2.
        std::uint32_t attributes = 1;
        // 0x400 is that 2 moved up by nine bits. The variable starts at 1 so that a result merely
        // echoing it would show.
        EXPECT_EQ(it->attributes(attributes), 0x400u);
    }
    // The loop above has run off the end. Another next() must refuse and must not bring the
    // iterator back to life.
    EXPECT_FALSE(it->next());
    EXPECT_FALSE(it->isValid());

    m.close();
    // On a closed database the query reports failure through its own result, so that result
    // matters as well as the iterator's isValid().
    EXPECT_FALSE(m.cursorInBox(it, box, 0, 0));
}

TEST_F(MapSearch, ElementIteratorHandsOutEachElement)
{
    SearchMap map;
    MapDatabase& m = open(map);
    AreaElementIteratorHandle it;
    RetrievalEngine::MapElementHandle element;
    std::vector<std::u16string> names;
    // This box ends at 13.41, so the streets further east drop out although their codes lie in the
    // same range.
    for (m.elementsInBox(it, { 13.39f, 52.49f, 13.41f, 52.52f }, 1000, 1091); it->isValid(); it->next()) {
        ASSERT_TRUE(it->current(element));
        names.push_back(element->name());
    }
    // The two elements named Bahnhofstrasse stay separate: this iterator works by element and
    // merges nothing by name.
    EXPECT_EQ(names,
        (std::vector<std::u16string> { u"Bahnhofstrasse", u"Bahnhofstrasse", u"Bergweg", u"Nullweg" }));
    EXPECT_FALSE(it->current(element));
    EXPECT_FALSE(it->next());
}

// ---------------------------------------------------------------- matchers

TEST_F(MapSearch, StreetMatcherTakesTheStreetsOfTheAreaCookies)
{
    SearchMap map;
    MapDatabase& m = open(map);
    // Integer boxes count in 1/100000 of the float units, so 13.39 becomes 1339000 and 52.49
    // becomes 5249000. areaIds is still empty here, which means no restriction by cookie.
    SearchArea area({ 1339000, 5249000, 1341000, 5252000 }, m.searchFilterCopy());
    NameCandidates out;
    namematch::matchStreetName(m, out, area);
    // Every street of the box; a named point passes the street test too.
    EXPECT_EQ(keys(out),
        (std::vector<std::uint32_t> { map.id(map.bahnhof1), map.id(map.bahnhof2), map.id(map.bergweg),
            map.id(map.zeroCookie), map.id(map.poiPoint) }));
    EXPECT_EQ(out.lowestId, map.id(map.bahnhof1));
    EXPECT_EQ(out.highestId, map.id(map.poiPoint));
    EXPECT_EQ(out.records[0].type, 1010);
    // Candidates carry the name in upper case, whereas the element itself answers
    // "Bahnhofstrasse".
    EXPECT_EQ(out.records[0].name, u"BAHNHOFSTRASSE");
    EXPECT_FLOAT_EQ(out.records[0].position.x, 13.4005f);

    // Cookie 0 is not in the list: its element stays out, also as the first
    // one tested (nothing is remembered before the first lookup).
    area.areaIds = { 5 };
    // The same list is passed to each call without being cleared. The expected keys hold the new
    // matches only, so the matcher has to start the list afresh.
    namematch::matchStreetName(m, out, area);
    EXPECT_EQ(keys(out), (std::vector<std::uint32_t> { map.id(map.bahnhof1), map.id(map.bahnhof2) }));
    area.areaIds = { 6 };
    namematch::matchStreetName(m, out, area);
    EXPECT_EQ(keys(out), (std::vector<std::uint32_t> { map.id(map.bergweg) }));
    // A stored cookie 0 names no area, so no list holds it.
    area.areaIds = { 0, 6 };
    namematch::matchStreetName(m, out, area);
    EXPECT_EQ(keys(out), (std::vector<std::uint32_t> { map.id(map.bergweg) }));

    // Around the box centre.
    area.areaIds.clear();
    // The centre of the box set below is (1340000, 5250000), and the radius is measured from
    // there. The cookie list had to be emptied first, or it would go on limiting the hits.
    area.pointSearch = 1;
    area.radius = 60;
    area.box = { 1339900, 5249900, 1340100, 5250100 };
    namematch::matchStreetName(m, out, area);
    EXPECT_EQ(keys(out), (std::vector<std::uint32_t> { map.id(map.bahnhof1) }));
    EXPECT_EQ(out.pointSearch, 1);
    EXPECT_EQ(out.poiSearch, 0);

    // The second text: the element's whole name in upper case.
    area.pointSearch = 0;
    // The wide box returns together with pointSearch 0, so that the second text alone narrows the
    // result from five elements to one.
    area.box = { 1339000, 5249000, 1341000, 5252000 };
    area.secondText = u"Bergweg";
    namematch::matchStreetName(m, out, area);
    EXPECT_EQ(keys(out), (std::vector<std::uint32_t> { map.id(map.bergweg) }));
}

TEST_F(MapSearch, RouteSearchFindsTheStreetBesideAMiddleChunk)
{
    SearchMap map;
    MapDatabase& m = open(map);
    // Guards the premise of the test: with fewer than three chunks there would be no middle one,
    // and the checks below would prove less than they seem to.
    ASSERT_EQ(namematch::routeChunks(map.route.size(), 100).size(), 3u);
    // The box reaches 10000 units further south than in the test before, to take in the route. It
    // also holds the street in question, so the distance to the route decides and not the box.
    SearchArea area({ 1339000, 5239000, 1341000, 5252000 }, m.searchFilterCopy());
    area.radius = 100;
    area.shapePoints = map.route;
    NameCandidates out;
    namematch::matchStreetName(m, out, area);
    // The street 50 m east; the streets of the route's end lie within 100 m
    // of it too, each entered once although two chunks meet them.
    EXPECT_TRUE(holds(keys(out), map.id(map.beside)));
    std::vector<std::uint32_t> found = keys(out);
    // adjacent_find sees only neighbouring duplicates, hence the sort.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
    // At 50 m the street lies outside a radius of 30, so the same route must now miss it.
    area.radius = 30;
    namematch::matchStreetName(m, out, area);
    EXPECT_FALSE(holds(keys(out), map.id(map.beside)));
}

TEST_F(MapSearch, CorridorOfAnLShapedElementChainCoversTheBend)
{
    SearchMap map;
    MapDatabase& m = open(map);
    AreaElementIteratorHandle corridor;
    // The upper bound is exclusive: 2002 takes in the codes 2000 and 2001, the two arms of the
    // bend.
    m.elementsInBox(corridor, { 13.49f, 52.48f, 13.52f, 52.51f }, 2000, 2002);
    RetrievalEngine::MoleculeSearchHandle search;
    m.searchAlongElement(search, corridor, 200, nullptr);
    // This refers to the database's own state, not to a copy. It is read without its lock because
    // a single thread is at work here; with several threads searching, the lock has to be held
    // while reading.
    SearchState& state = m.searchState();
    // The box holds every corridor point and the radius around them.
    EXPECT_LT(state.box.lowerX, 1350000);
    EXPECT_LT(state.box.lowerY, 5249000);
    EXPECT_GT(state.box.upperX, 1351000);
    EXPECT_GT(state.box.upperY, 5250000);
    std::vector<std::uint32_t> found;
    for (const NameRecord& r : state.records)
        found.push_back(r.key);
    // The corridor elements do not turn up among their own results.
    EXPECT_EQ(found, (std::vector<std::uint32_t> { map.id(map.far) }));

    AreaElementIteratorHandle none;
    EXPECT_FALSE(m.searchAlongElement(search, none, 200, nullptr));
    // A fresh iterator, so that the refusal below comes from the radius 0 and not from an iterator
    // the first search has already used.
    m.elementsInBox(corridor, { 13.49f, 52.48f, 13.52f, 52.51f }, 2000, 2002);
    EXPECT_FALSE(m.searchAlongElement(search, corridor, 0, nullptr));
}

TEST_F(MapSearch, PoiMatcherReadsBoundedNamesAndFiltersByCountry)
{
    SearchMap map;
    MapDatabase& m = open(map);
    NameCandidates out;
    // Country 0 means no restriction. The map's own country gives the same three records further
    // down, and the unknown country 99 gives none.
    namematch::collectPoiCandidates(m, out, {}, 0);
    ASSERT_EQ(out.records.size(), 3u);
    EXPECT_EQ(out.poiSearch, 1);
    // A type 1 record of the language has to exist, since the found position is dereferenced at
    // once. The result is a copy and so outlives the refilling of the list below.
    auto byLanguage = [&](std::int16_t language) {
        return *std::find_if(out.records.begin(), out.records.end(),
            [&](const NameRecord& r) { return r.language == language && r.type == 1; });
    };
    const NameRecord point = byLanguage(1);
    EXPECT_EQ(point.name, u"BAHNHOF");
    EXPECT_EQ(point.key, map.id(map.poiPoint));
    // The flag is 1 for language 1 and 0 for language 101.
    EXPECT_EQ(point.secondFlag, 1);
    EXPECT_FLOAT_EQ(point.position.x, 13.403f);
    const NameRecord street = byLanguage(101);
    EXPECT_EQ(street.secondFlag, 0);
    // The same x as the first Bahnhofstrasse element has in the street matcher: this entry takes
    // its position from a street and not from a point.
    EXPECT_FLOAT_EQ(street.position.x, 13.4005f);
    // The name that fills its 64 bytes ends there.
    const std::u16string full(map.longName.begin(), map.longName.end());
    EXPECT_TRUE(std::any_of(
        out.records.begin(), out.records.end(), [&](const NameRecord& r) { return r.name == full; }));

    namematch::collectPoiCandidates(m, out, {}, SearchMap::kCountry);
    EXPECT_EQ(out.records.size(), 3u);
    EXPECT_EQ(out.code, SearchMap::kCountry);
    namematch::collectPoiCandidates(m, out, {}, 99);
    EXPECT_TRUE(out.records.empty());

    // A record cut inside its name.
    std::uint8_t record[40] = { 0 };
    // The name begins at byte 4 and no zero follows it, so only the size passed in can end the
    // reading: 40 - 4 = 36 characters.
    std::fill(record + 4, record + 40, std::uint8_t('X'));
    EXPECT_EQ(namematch::poiRecordName(record, sizeof record), std::u16string(36, u'X'));
}

TEST_F(MapSearch, PoiCursorSearchByKeyAndLanguage)
{
    SearchMap map;
    MapDatabase& m = open(map);
    auto count = [&](std::uint16_t value, const std::u16string& text) {
        PoiCursorSearch search(&m, SearchMap::kPoiCode, value, text);
        int n = 0;
        // The constructor already stands on the first match. Calling next() before counting would
        // lose it.
        for (bool more = search.isValid(); more; more = search.next())
            ++n;
        return n;
    };
    // The text works as a prefix: "BAHN" finds entries such as BAHNHOF. "BERG" finds none,
    // although the map has a street Bergweg, because streets as such are not searched here.
    EXPECT_EQ(count(1, u"BAHN"), 2);
    EXPECT_EQ(count(1, u"BERG"), 0);
    const std::u16string full(map.longName.begin(), map.longName.end());
    EXPECT_EQ(count(2, full), 1);
    // A longer text is cut at 64 bytes, and so still matches.
    EXPECT_EQ(count(2, full + u"MORE"), 1);

    // The sixth flag byte passes over the records of a language below 100.
    SearchFilter filter = m.searchFilterCopy();
    filter.refuseFlagged = 1;
    // The filter was changed in a copy, so it has no effect on searches until it is set back.
    m.setSearchFilter(filter);
    EXPECT_EQ(count(1, u"BAHN"), 1);

    // A character the code page lacks becomes "?", and the key has 68 bytes.
    const std::vector<std::uint8_t> key
        = PoiCursorSearch::makeKey(7, 1, u"A\u4E00" + std::u16string(80, u'B'));
    // Two bytes of code, two of value, each low byte first, then 64 of text. The text has 82
    // characters; after "A" and "?" there is room for 62 of the 80 B's, the last at byte 67.
    ASSERT_EQ(key.size(), 68u);
    EXPECT_EQ(key[0], 7);
    EXPECT_EQ(key[2], 1);
    EXPECT_EQ(key[4], 'A');
    EXPECT_EQ(key[5], '?');
    EXPECT_EQ(key[67], 'B');
}

// ---------------------------------------------------------------- result sets

// A molecule of a name and an id only.
class NamedMolecule final : public RetrievalEngine::IGeoMolecule {
public:
    NamedMolecule(std::uint32_t id, std::u16string name)
        : m_id(id)
        , m_name(std::move(name))
    {
    }
    std::uint32_t getId() override { return m_id; }
    std::u16string getName() override { return m_name; }
    std::u16string getMainName() override { return m_name; }
    std::u16string getMarkedName() override { return m_name; }
    std::uint16_t getNameKind() override { return 0; }
    const char16_t* getShortText() override { return u""; }
    std::u16string getClassText() override { return {}; }
    std::uint16_t getClassCode() override { return 0; }
    std::uint32_t getArea(std::uint32_t) override { return 0; }
    // Stays empty. The groups below still get their ids, so these come from getId() and not from
    // this list.
    const std::vector<std::uint32_t>& getElements() override { return m_elements; }
    std::vector<std::uint32_t>& getCrossingStreets(std::vector<std::uint32_t>& out) override { return out; }
    bool hasHouseNumbers() override { return false; }
    bool hasHouseNumber(const HouseNumber&) override { return false; }
    bool getHouseNumberRange(RetrievalEngine::HouseNumberRange&) override { return false; }
    bool getHouseNumbers(std::vector<std::u16string>&) override { return false; }
    RetrievalEngine::MoleculePoint& locateHouseNumber(
        RetrievalEngine::MoleculePoint& out, const HouseNumber&) override
    {
        // The caller's point goes back untouched, as this molecule has no house numbers to locate.
        return out;
    }
    RetrievalEngine::MoleculePoint& getCrossingPoint(
        RetrievalEngine::MoleculePoint& out, std::uint32_t) override
    {
        return out;
    }

private:
    std::uint32_t m_id;
    std::u16string m_name;
    std::vector<std::uint32_t> m_elements;
};

// Delivers molecules of the given names, ids 1, 2, ...
class ListedSearch final : public RetrievalEngine::IMoleculeSearch {
public:
    explicit ListedSearch(std::vector<std::u16string> names)
        : m_names(std::move(names))
    {
    }
    // Steps first and then tests. With two names the first call gives 1 < 2, true, and the second
    // 2 < 2, false; the position only grows, so an ended search stays ended.
    bool next() override { return ++m_at < m_names.size(); }
    RetrievalEngine::MoleculeHandle& current(RetrievalEngine::MoleculeHandle& out) override
    {
        // Emptied first, so that past the end the caller holds nothing rather than the molecule of
        // the call before.
        out = {};
        if (isValid())
            out = zeb::adopt<RetrievalEngine::MoleculeHandle>(
                new NamedMolecule(std::uint32_t(m_at + 1), m_names[m_at]));
        return out;
    }
    bool isValid() override { return m_at < m_names.size(); }

private:
    std::vector<std::u16string> m_names;
    std::size_t m_at = 0;
};

std::vector<std::pair<std::u16string, std::vector<std::uint32_t>>> groups(std::vector<std::u16string> names)
{
    const auto source = zeb::adopt<RetrievalEngine::MoleculeSearchHandle>(new ListedSearch(std::move(names)));
    // No database is given: grouping needs only the names and ids that the source delivers.
    ResultIterator it(nullptr, source);
    std::vector<std::pair<std::u16string, std::vector<std::uint32_t>>> out;
    RetrievalEngine::NameGroupHandle group;
    for (bool more = it.isValid(); more; more = it.next()) {
        it.current(group);
        out.emplace_back(group->name(), group->elementIds());
    }
    EXPECT_FALSE(it.current(group));
    return out;
}

TEST(ResultIterator, ConsecutiveEqualNamesFormOneGroup)
{
    using Groups = std::vector<std::pair<std::u16string, std::vector<std::uint32_t>>>;
    // Only neighbours are compared. Ids 2 and 3 share a group, but id 4 opens a new one although
    // id 1 has the same name, so a source must deliver equal names side by side to have them
    // merged.
    EXPECT_EQ(groups({ u"A", u"B", u"B", u"A" }),
        (Groups { { u"A", { 1 } }, { u"B", { 2, 3 } }, { u"A", { 4 } } }));
    EXPECT_TRUE(groups({}).empty());

    NameGroup one(nullptr, u"A", 9, true);
    one.addElement(11);
    EXPECT_EQ(one.elementIds(), (std::vector<std::uint32_t> { 9, 11 }));
}

TEST(ResultValues, WideNamesAndBytes)
{
    // A null end means that the text runs to its closing zero.
    EXPECT_EQ(resultsets::toWideName("HAUPTSTRASSE", nullptr), u"Hauptstrasse");
    // The hex escape stops before X, which is no hex digit, so \xC4 is a single byte.
    const char text[] = "BAHNHOF\xC4XYZ";
    // Eight bytes are the seven letters and 0xC4, which is Ä in the Western code page and is then
    // lowered like the rest; XYZ lies beyond the end.
    EXPECT_EQ(resultsets::toWideName(text, text + 8), u"Bahnhofä");
    EXPECT_EQ(resultsets::toWideName(nullptr, nullptr), u"");
    const std::uint8_t a[] = { 1, 2, 3 };
    const std::uint8_t b[] = { 1, 2, 4 };
    // The one length serves both arrays, so the second must hold at least that many bytes. The
    // first two agree and the third differs.
    EXPECT_TRUE(resultsets::bytesEqual(a, 2, b));
    EXPECT_FALSE(resultsets::bytesEqual(a, 3, b));
}

} // namespace

namespace {

// ---------------------------------------------------------------- shared search state

} // namespace
