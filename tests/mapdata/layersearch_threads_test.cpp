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

// Two threads search names of two different layers at once, each with its
// own box, so that the layers' candidates are collected again and again.
class LayerSearchThreads : public LayerSearch { };

TEST_F(LayerSearchThreads, TwoSearchesOfDifferentLayersAtOnce)
{
    testsupport::MapFilesBuilder second;
    testsupport::MapElementSpec point;
    point.type = 't';
    point.points = { { 1000250, 5000040 } };
    point.name = { { "ZOLLHAUS", 1 } };
    point.group = 500;
    second.add(point);
    ASSERT_TRUE(second.write(root.hostPath(u"\\maps"), "second"));
    ASSERT_TRUE(testsupport::LevelListWriter()
                    .map(u"second.dat", u"style.stl", 50)
                    .write(root, u"\\maps\\second.lvl"));
    ASSERT_TRUE(engine->addLayer(u"\\maps\\layer.lvl"));
    ASSERT_TRUE(engine->addLayer(u"\\maps\\second.lvl"));

    auto run = [&](const FloatBox& box, const char16_t* filter, std::uint32_t expectedId) {
        for (int round = 0; round < 40; ++round) {
            const std::vector<Found> found = inBox(*engine, box, filter);
            ASSERT_EQ(found.size(), 1u) << round;
            EXPECT_EQ(found[0].id, expectedId) << round;
        }
    };
    const std::uint32_t bahnhof = RetrievalEngineImpl::layerId(0, layer.id(layer.hauptbahnhof));
    const std::uint32_t zollhaus = RetrievalEngineImpl::layerId(1, second.idOf(0));
    std::thread a([&] { run(kNearBox, u"HAUPTB", bahnhof); });
    std::thread b([&] { run({ 10.0f, 49.9999f, 10.004f, 50.0006f }, u"ZOLL", zollhaus); });
    a.join();
    b.join();
}

} // namespace
