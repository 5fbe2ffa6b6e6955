#include "tests/mapdata/layersearchfixture.h"
// The street searches of the engine facade over the engine town (table
// search) with a named layer of a few points and one street: the layer's
// matching names merged into the base result.
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/geoelement.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/sfslibrary.h"
#include "mapdata/storage/sfsregistry.h"
#include "platform/modules/cesfs.h"
#include "testsupport/mapdata/enginelayerfixture.h"
#include "testsupport/mapdata/enginetownfixture.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdata/levellistwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace RetrievalEngine;

std::vector<std::u16string> namesOf(const std::vector<Found>& found)
{
    std::vector<std::u16string> names;
    for (const Found& f : found)
        names.push_back(f.name);
    return names;
}

TEST_F(LayerSearch, AFilterThatMatchesNoCandidateGivesExactlyTheBaseResult)
{
    const std::vector<Found> before = inBox(*engine, kNearBox, u"KREUZ");
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(engine->addLayer(u"\\maps\\layer.lvl"));
    for (const char16_t* filter : { u"KREUZ", u"QUER", u"ZZZ" }) {
        const std::vector<Found> merged = inBox(*engine, kNearBox, filter);
        const std::vector<Found> base = inBox(engine->baseList(), kNearBox, filter);
        ASSERT_EQ(merged.size(), base.size());
        for (std::size_t i = 0; i < base.size(); ++i)
            EXPECT_EQ(merged[i].id, base[i].id) << i;
    }
}

TEST_F(LayerSearch, LayerNamesAreMergedByNameWithTheLayersNumberInTheirIds)
{
    // A first layer takes number 0 and goes again: the town's layer keeps 1.
    ASSERT_TRUE(
        testsupport::LevelListWriter().map(u"layer.dat", u"style.stl", 50).write(root, u"\\maps\\other.lvl"));
    ASSERT_TRUE(engine->addLayer(u"\\maps\\other.lvl"));
    ASSERT_TRUE(engine->addLayer(u"\\maps\\layer.lvl"));
    engine->removeLayer(u"\\maps\\other.lvl");

    const std::vector<Found> found = inBox(*engine, kNearBox, u"HAUPT");
    EXPECT_EQ(namesOf(found),
        (std::vector<std::u16string> {
            u"Hauptbahnhof", u"HAUPTSTRASSE", u"HAUPTSTRASSE NORD", u"Hauptwache" }));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].id, RetrievalEngineImpl::layerId(1, layer.id(layer.hauptbahnhof)));
    EXPECT_EQ(found[0].id & 0xF8000000u, 0x18000000u);
    EXPECT_FALSE(RetrievalEngineImpl::isLayerId(found[1].id));
    EXPECT_EQ(found[1].id, town.id(town.hauptstrasse[0]));
    EXPECT_EQ(found[3].id, RetrievalEngineImpl::layerId(1, layer.id(layer.hauptwache)));
    // The id leads back to the layer's element.
    MapElementHandle element;
    ASSERT_TRUE(engine->elementById(element, found[3].id));
    EXPECT_EQ(element->name(), u"Hauptwache");
}

TEST_F(LayerSearch, CandidatesOfTheFirstGroupComeOnceAndNamesMatchFolded)
{
    ASSERT_TRUE(engine->addLayer(u"\\maps\\layer.lvl"));
    struct Case {
        const char16_t* filter;
        std::vector<std::u16string> layerNames;
    };
    const Case cases[] = {
        // Begins with HOF and holds it again: in the first group only; the
        // names holding HOF further on follow, by name.
        { u"HOF", { u"Hofladen Am Hof", u"Hauptbahnhof", u"Müllers Hof" } },
        { u"MUELLER", { u"Müllers Hof" } },
        { u"GARTEN", { u"Gartenstrasse" } },
        { u"STRASSE", { u"Gartenstrasse" } },
    };
    for (const Case& c : cases) {
        const std::vector<Found> found = inBox(*engine, kNearBox, c.filter);
        EXPECT_EQ(layerNames(found), c.layerNames) << std::string(c.filter, c.filter + 3);
    }
    // Without distances a candidate goes before the first base street that
    // comes after it by name.
    const std::vector<std::u16string> names = namesOf(inBox(*engine, kNearBox, u"STRASSE"));
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], u"Gartenstrasse");
    EXPECT_EQ(names[1], u"HAUPTSTRASSE");
}

TEST_F(LayerSearch, WithDistancesTheNearerComesFirst)
{
    ASSERT_TRUE(engine->addLayer(u"\\maps\\layer.lvl"));
    SearchFilter filter = *engine->searchFilter();
    filter.distanceForLowTypes = 1;
    engine->setSearchFilter(filter);
    // Around the chain's end: HAUPTWACHE lies 36 m away, nearer than any
    // street; HAUPTBAHNHOF 107 m, further than both streets.
    MoleculeSearchHandle search;
    engine->searchAroundPoint(search, { 10.003f, 50.0002f }, 300, u"HAUPT");
    EXPECT_EQ(namesOf(drain(search)),
        (std::vector<std::u16string> {
            u"Hauptwache", u"HAUPTSTRASSE", u"HAUPTSTRASSE NORD", u"Hauptbahnhof" }));
}

TEST_F(LayerSearch, EverySearchLooksIntoTheLayersWithinItsOwnPlace)
{
    ASSERT_TRUE(engine->addLayer(u"\\maps\\layer.lvl"));
    const std::uint32_t townCookie = town.datasets().areaCookie(town.town);
    const std::uint32_t blockCookie = town.datasets().areaCookie(town.blockN1);
    struct Case {
        const char* what;
        std::function<void(MoleculeSearchHandle&)> search;
        std::vector<std::u16string> layerNames;
    };
    const Case cases[] = {
        { "area", [&](MoleculeSearchHandle& s) { engine->searchInArea(s, townCookie, u"HAUPTB"); },
            { u"Hauptbahnhof" } },
        // Block N1 lies north of the points.
        { "other area", [&](MoleculeSearchHandle& s) { engine->searchInArea(s, blockCookie, u"HAUPTB"); },
            {} },
        { "postal area",
            [&](MoleculeSearchHandle& s) {
                engine->searchPostalArea(s, 10115, 0xFFFFFFFF, 0xFFFFFFFF, u"HAUPTB");
            },
            {} },
        { "point",
            [&](MoleculeSearchHandle& s) {
                engine->searchAroundPoint(s, { 10.0015f, 50.0f }, 100, u"HAUPTB");
            },
            { u"Hauptbahnhof" } },
        { "far point",
            [&](MoleculeSearchHandle& s) {
                engine->searchAroundPoint(s, { 10.0035f, 50.0f }, 100, u"HAUPTB");
            },
            {} },
        { "box", [&](MoleculeSearchHandle& s) { engine->searchInBox(s, kNearBox, u"HAUPTB"); },
            { u"Hauptbahnhof" } },
    };
    for (const Case& c : cases) {
        MoleculeSearchHandle search;
        c.search(search);
        EXPECT_EQ(layerNames(drain(search)), c.layerNames) << c.what;
    }
}

TEST_F(LayerSearch, AlongElementsTheBaseAndTheLayersBothSeeTheElements)
{
    ASSERT_TRUE(engine->addLayer(u"\\maps\\layer.lvl"));
    // The chain's second element: HAUPTBAHNHOF lies 22 m beside it,
    // HAUPTWACHE 150 units beyond its end.
    const FloatBox second { 10.0012f, 49.99999f, 10.0018f, 50.00001f };
    AreaElementIteratorHandle elements;
    ASSERT_TRUE(engine->elementsInBox(elements, second, 0, 0));
    MoleculeSearchHandle search;
    engine->searchAlongElement(search, elements, 50, u"HAUPT");
    const std::vector<std::u16string> names = namesOf(drain(search));
    EXPECT_NE(std::find(names.begin(), names.end(), u"HAUPTSTRASSE"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), u"Hauptbahnhof"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), u"Hauptwache"), names.end());
    // A radius below 1 searches nothing, with or without layers.
    ASSERT_TRUE(engine->elementsInBox(elements, second, 0, 0));
    engine->searchAlongElement(search, elements, 0, u"HAUPT");
    EXPECT_FALSE(search);
}

TEST_F(LayerSearch, KeptCandidatesServeOnlyTheSearchTheyWereCollectedFor)
{
    ASSERT_TRUE(engine->addLayer(u"\\maps\\layer.lvl"));
    MoleculeSearchHandle pending;
    engine->searchInBox(pending, kNearBox, u"HAUPT");
    ASSERT_TRUE(pending && pending->isValid());
    // A layer that goes and comes back clears the kept candidates: a search
    // of the zero box finds nothing there, not the last box's names.
    engine->removeLayer(u"\\maps\\layer.lvl");
    ASSERT_TRUE(engine->addLayer(u"\\maps\\layer.lvl"));
    EXPECT_TRUE(layerNames(inBox(*engine, { 0.0f, 0.0f, 0.0f, 0.0f }, u"HAUPT")).empty());
    // The search made before stands on a candidate; once its layer is gone
    // the rest of the search passes over that layer's names.
    engine->removeAllLayers();
    ASSERT_TRUE(pending->next());
    EXPECT_EQ(
        namesOf(drain(pending)), (std::vector<std::u16string> { u"HAUPTSTRASSE", u"HAUPTSTRASSE NORD" }));

    // The same box along another polyline is another search.
    ASSERT_TRUE(engine->addLayer(u"\\maps\\layer.lvl"));
    layersearch::SearchCache cache;
    const std::vector<layersearch::LayerSource> layers { { 0, engine->layerDatabase(0) } };
    SearchArea along(toIntBox(kNearBox), SearchFilter());
    along.radius = 30;
    along.shapePoints = { { 10.0f, 50.0f }, { 10.004f, 50.0f } };
    const std::size_t straight = cache.candidates(along, layers).size();
    EXPECT_EQ(cache.candidates(along, layers).size(), straight);
    EXPECT_EQ(cache.refillsForTests(), 1u);
    along.shapePoints = { { 10.0f, 50.0f }, { 10.0f, 50.0004f } };
    EXPECT_LT(cache.candidates(along, layers).size(), straight);
    EXPECT_EQ(cache.refillsForTests(), 2u);
}

} // namespace
