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
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdata/levellistwriter.h"
#include "testsupport/platform/openwatch.h"
#include "townmap.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

using namespace RetrievalEngine;

} // namespace

namespace {

// The layer table changes while other threads query and paint through the
// engine: the queries and the paint never see a layer's list freed under
// them.
class EngineLayerThreads : public EngineFacadeTest { };

TEST_F(EngineLayerThreads, LayersComeAndGoUnderQueriesAndPaints)
{
    // The town and the layers' map.
    const FloatBox kEverything { 9.9f, 49.9f, 15.0f, 53.0f };
    RetrievalEngineHandle handle = RetrievalEngineImpl::create(cache);
    ASSERT_TRUE(handle);
    auto& engine = static_cast<RetrievalEngineImpl&>(*handle);
    ASSERT_TRUE(engine.open(u"\\maps\\set.lvl"));
    display.painter.setDuringPaint([](MapPaintPass& pass, PaintCallbacks* callbacks) {
        std::uint32_t filter = 0;
        if (callbacks)
            callbacks->onPaintLevel(pass, 0x300FFu, filter);
    });
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    for (int q = 0; q < 2; ++q) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                engine.viewHook(1, 2);
                BlockCacheHandle blocks;
                EXPECT_TRUE(engine.blockCache(blocks));
                (void)engine.layerNumbers();
                // The merged cursors walk on while their layers go.
                AreaRecordIteratorHandle records;
                for (engine.cursorInBox(records, kEverything, 0, 0); records->isValid(); records->next())
                    (void)records->pointCount();
                AreaElementIteratorHandle elements;
                for (engine.elementsInBox(elements, kEverything, 0, 0); elements->isValid();
                     elements->next()) {
                    MapElementHandle element;
                    if (elements->current(element))
                        (void)element->name();
                }
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop.load()) {
            MapPaintPass pass;
            engine.paint(&pass, 800, nullptr);
        }
    });
    for (int round = 0; round < 20; ++round) {
        // The first path is often in the table already.
        (void)engine.addLayer(layerPath(round % 5));
        EXPECT_TRUE(engine.addLayer(layerPath((round + 2) % 5)));
        engine.removeLayer(layerPath(round % 5));
        if (round % 4 == 3)
            engine.removeAllLayers();
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
    display.painter.setDuringPaint({});
    EXPECT_LE(engine.layerNumbers().size(), 4u);
}

} // namespace

namespace {

// Threads whose first queries of a freshly opened map set come at once: the
// dataset tables open once, and every query gets its answer. The opens of
// one table's file are counted: those of one thread's first queries, and
// none for its next ones.
class MapListThreads : public MapListTest { };

TEST_F(MapListThreads, FirstQueriesOpenTheTablesOnce)
{
    testsupport::OpenWatch tableOpens(
        root.hostPath(u"\\maps"), "Countries.fsr", testsupport::OpenWatch::Kind::File);
    ASSERT_TRUE(tableOpens.watching());
    MapListPtr list = makeList();
    const auto answered = [&] {
        std::vector<CountryInfoPtr> countries;
        std::u16string name;
        return !list->queryCountries(countries, 0).empty()
            && list->areaName(name, town.cookie(town.berlin)) == u"BERLIN";
    };
    ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
    EXPECT_EQ(tableOpens.take(), 0) << "opened with the map";
    ASSERT_TRUE(answered());
    const int once = tableOpens.take();
    ASSERT_GT(once, 0);
    ASSERT_TRUE(answered());
    EXPECT_EQ(tableOpens.take(), 0) << "opened again by the next queries";
    list->close();

    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(list->open(u"\\maps\\set.lvl"));
        std::atomic<int> empty { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                if (!answered())
                    ++empty;
            });
        }
        go = true;
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(empty.load(), 0) << "round " << round;
        EXPECT_EQ(tableOpens.take(), once) << "round " << round;
        list->close();
    }
}

} // namespace
