// The molecule searches over the engine town: the area search of a map of
// search level 0, the table search of the same town at level 15, the
// point-of-interest searches, and the name groups of the result sets.
#include "mapdata/engine/moleculesearch.h"

#include "enginetownmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using RetrievalEngine::MoleculeHandle;
using RetrievalEngine::MoleculeSearchHandle;
using Found = std::vector<std::pair<std::u16string, std::size_t>>;

// Every molecule of a search: its name and its number of elements.
Found found(RetrievalEngine::IMoleculeSearch* search)
{
    Found out;
    MoleculeHandle m;
    for (bool more = search && search->isValid(); more; more = search->next()) {
        search->current(m);
        EXPECT_TRUE(m);
        if (m)
            out.emplace_back(m->getName(), m->getElements().size());
    }
    EXPECT_FALSE(search && search->current(m));
    return out;
}

std::size_t count(const Found& list, const std::u16string& name)
{
    std::size_t n = 0;
    for (const auto& [text, elements] : list)
        n += text == name;
    return n;
}

class MoleculeSearches : public EngineTownMap {
protected:
    testsupport::EngineTownFixture tableTown { 15 };
    MapDatabasePtr table;
    // The town's streets near the HAUPTSTRASSE chain, MARKT, STADTPARK and
    // RATHAUS, and the second HAUPTSTRASSE.
    const FloatBox west { 9.999f, 49.998f, 10.065f, 50.003f };
    const FloatBox wide { 9.999f, 49.998f, 10.31f, 50.003f };

    MoleculeSearches()
    {
        EXPECT_TRUE(root.makeDir(u"\\table"));
        EXPECT_TRUE(tableTown.write(root.hostPath(u"\\table")));
        table = MapDatabase::create(cache);
        EXPECT_TRUE(table && table->open(u"\\table\\town.lvl"));
    }
    ~MoleculeSearches() override { table = MapDatabasePtr(); }

    SearchArea areaOf(MapDatabase& map, const FloatBox& box, const std::u16string& nameFilter)
    {
        SearchArea area(toIntBox(box), map.searchFilterCopy());
        area.nameFilter = nameFilter;
        return area;
    }
};

TEST_F(MoleculeSearches, AreaSearchMakesOneStreetPerConnectedGroupAndName)
{
    ASSERT_LT(db->searchLevel(), 15u);
    MoleculeSearchHandle search;
    // The name filter does not narrow an area search.
    const Found all = found(db->searchInBox(search, west, u"ZZZ").get());
    // The chain of three elements is one street.
    EXPECT_EQ(count(all, u"HAUPTSTRASSE"), 1u);
    EXPECT_TRUE(
        std::find(all.begin(), all.end(), std::make_pair(std::u16string(u"HAUPTSTRASSE"), std::size_t(3)))
        != all.end());
    // The first element of the walk makes a molecule too.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().first, u"HAUPTSTRASSE");
    // A line with three alternatives is one street under its first name; the
    // later names of an element already delivered are dropped.
    EXPECT_EQ(count(all, u"MARKT"), 2u); // the line and the point
    EXPECT_EQ(count(all, u"KIRCHGASSE"), 0u);
    EXPECT_EQ(count(all, u"SCHULWEG"), 1u);
    // A point with two names gives two molecules: its crawl marks nothing.
    EXPECT_EQ(count(all, u"RATHAUS"), 1u);
    EXPECT_EQ(count(all, u"TOWN HALL"), 1u);
    EXPECT_EQ(count(all, u"KREUZWEG"), 1u);
}

TEST_F(MoleculeSearches, TableSearchCrawlsRunsOfOneName)
{
    ASSERT_GE(table->searchLevel(), 15u);
    MoleculeSearchHandle search;
    const Found haupt = found(table->searchInBox(search, wide, u"HAUPT").get());
    // The chain: crawled, its other records skipped; the second HAUPTSTRASSE
    // and HAUPTSTRASSE NORD uncrawled, their elements gathered on first use.
    EXPECT_EQ(haupt, (Found { { u"HAUPTSTRASSE", 3 }, { u"HAUPTSTRASSE", 1 }, { u"HAUPTSTRASSE NORD", 1 } }));

    // The result-set flag crawls nothing: every record is a molecule.
    TableMoleculeSearch noCrawl(table.get(), areaOf(*table, wide, u"HAUPTSTRASSE"), true);
    const Found uncrawled = found(&noCrawl);
    EXPECT_EQ(count(uncrawled, u"HAUPTSTRASSE"), 4u);

    // Names that hold the filter further on come after those that begin with it.
    const Found strasse = found(table->searchInBox(search, wide, u"QUER").get());
    EXPECT_EQ(strasse, (Found { { u"QUERSTRASSE", 1 } }));
    const Found later = found(table->searchInBox(search, west, u"STRASSE").get());
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.front().first, u"HAUPTSTRASSE");
    EXPECT_EQ(count(later, u"QUERSTRASSE"), 1u);

    SearchFilter filter = table->searchFilterCopy();
    filter.laterMatches = 0;
    table->setSearchFilter(filter);
    EXPECT_TRUE(found(table->searchInBox(search, west, u"STRASSE").get()).empty());
}

TEST_F(MoleculeSearches, TableSearchReusesTheCandidatesOfItsBox)
{
    MoleculeSearchHandle search;
    table->searchInBox(search, wide, u"H");
    SearchState& state = table->searchState();
    const NameRecord* records = state.records.data();
    const std::size_t size = state.records.size();
    // Another name filter over the same box reuses the candidates.
    table->searchInBox(search, wide, u"HAUPTSTRASSE N");
    EXPECT_EQ(state.records.data(), records);
    EXPECT_EQ(found(search.get()), (Found { { u"HAUPTSTRASSE NORD", 1 } }));
    // Another box refills them.
    table->searchInBox(search, west, u"H");
    EXPECT_NE(state.records.size(), size);
}

TEST_F(MoleculeSearches, PointsOfInterestByNameOrByKey)
{
    MoleculeSearchHandle search;
    // Category 0: every record, in delivery order.
    EXPECT_EQ(found(table->searchPois(search, u"", 0).get()),
        (Found { { u"MARKT", 1 }, { u"RATHAUS", 1 }, { u"TOWN HALL", 1 } }));
    EXPECT_EQ(found(table->searchPois(search, u"HALL", 0).get()), (Found { { u"TOWN HALL", 1 } }));
    // An unknown category gives no search.
    EXPECT_FALSE(table->searchPois(search, u"", 99));

    // One selected value of a known category: the cursor over the key.
    SearchFilter filter = table->searchFilterCopy();
    filter.initial = 0;
    filter.types = { 1 };
    table->setSearchFilter(filter);
    table->searchPois(search, u"RAT", testsupport::EngineTownFixture::kPoiCategory);
    ASSERT_TRUE(search);
    MoleculeHandle m;
    ASSERT_TRUE(search->current(m));
    EXPECT_EQ(m->getElements().size(), 1u);
    EXPECT_EQ(m->getElements()[0], tableTown.id(tableTown.rathaus));
    EXPECT_FALSE(search->next());
    // A value the category does not list gives no search.
    filter.types = { 5 };
    table->setSearchFilter(filter);
    EXPECT_FALSE(table->searchPois(search, u"RAT", testsupport::EngineTownFixture::kPoiCategory));
}

TEST_F(MoleculeSearches, NameGroupsOfAnArea)
{
    // NORD and the blocks it contains hold four LINDENALLEE elements.
    const std::uint32_t nord = tableTown.datasets().areaCookie(tableTown.nord);
    RetrievalEngine::ResultIteratorHandle it;
    table->resultsInArea(it, nord, u"LINDEN");
    ASSERT_TRUE(it);
    RetrievalEngine::NameGroupHandle group;
    ASSERT_TRUE(it->current(group));
    EXPECT_EQ(group->name(), u"LINDENALLEE");
    EXPECT_EQ(group->elementIds().size(), 4u);
    EXPECT_FALSE(it->next());
    EXPECT_FALSE(table->resultsInArea(it, nord, u"ZZZ"));

    table->nameGroupInArea(group, u"Lindenallee", nord);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->elementIds().size(), 4u);
    // The group leaves the map's filter gathering elements.
    EXPECT_EQ(table->searchFilterCopy().initial, 0);
    EXPECT_EQ(table->searchFilterCopy().gatherElements, 1);
    EXPECT_FALSE(table->nameGroupInArea(group, u"Lindenallee", 0xFFFFFFFF));
}

} // namespace
