// The fixtures that layersearch_test.cpp and layersearch_threads_test.cpp share.
#pragma once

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

// Own copies of id and name, so results can be compared after the search and its molecules are
// gone.
struct Found {
    std::uint32_t id;
    std::u16string name;
};

// The constructor writes the town, the layer and the style file under one root but opens only the
// town. Each test adds the layer itself, so it can look at the base result first.
class LayerSearch : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::EngineTownFixture town { 15 };
    testsupport::EngineLayerFixture layer;
    testsupport::ScopedFakeMapDisplay display;
    BlockCacheHandle cache;
    RetrievalEngineHandle handle;
    // Doesn't own: it points to the object that handle keeps, so it must not be used once handle
    // is reset.
    RetrievalEngineImpl* engine = nullptr;

    // Near the town's first HAUPTSTRASSE.
    static constexpr FloatBox kNearBox { 9.9999f, 49.9999f, 10.005f, 50.0005f };

    LayerSearch()
    {
        platform::cesfs::registerModule();
        GeoElement::resetForTests();
        EXPECT_TRUE(root.makeDir(u"\\maps"));
        EXPECT_TRUE(town.write(root.hostPath(u"\\maps")));
        EXPECT_TRUE(layer.write(root.hostPath(u"\\maps")));
        EXPECT_TRUE(root.writeFile(u"\\maps\\style.stl", testsupport::fakeStyleBytes()));
        cache = BlockCache::create(2048);
        handle = RetrievalEngineImpl::create(cache);
        EXPECT_TRUE(handle);
        engine = static_cast<RetrievalEngineImpl*>(handle.get());
        EXPECT_TRUE(engine->open(u"\\maps\\town.lvl"));
    }
    ~LayerSearch() override
    {
        // The engine goes first, then its cache, then the registries. The slot count below means
        // something only after the engine has let go of its elements, and it must be read before
        // the reset that follows it.
        handle = RetrievalEngineHandle();
        cache = BlockCacheHandle();
        resetSfsRegistryForTests();
        SfsLibrary::resetForTests();
        platform::cesfs::resetForTests();
        EXPECT_EQ(GeoElement::slotsInUseForTests(), 0u) << "every element dropped";
        GeoElement::resetForTests();
    }

    static std::vector<Found> drain(const MoleculeSearchHandle& search)
    {
        std::vector<Found> found;
        // A valid search already stands on a result, so next comes after the read. An empty or
        // invalid search gives an empty list, and one that has already moved on gives only the
        // rest.
        for (bool more = search && search->isValid(); more; more = search->next()) {
            MoleculeHandle molecule;
            if (search->current(molecule))
                found.push_back({ molecule->getId(), molecule->getName() });
        }
        return found;
    }
    // Takes the interface, so the same call serves the engine with its layers and its baseList
    // without them.
    std::vector<Found> inBox(IMapSearch& on, const FloatBox& box, const char16_t* filter)
    {
        MoleculeSearchHandle search;
        on.searchInBox(search, box, filter);
        return drain(search);
    }
    static std::vector<std::u16string> layerNames(const std::vector<Found>& found)
    {
        std::vector<std::u16string> names;
        for (const Found& f : found)
            if (RetrievalEngineImpl::isLayerId(f.id))
                names.push_back(f.name);
        return names;
    }
};

} // namespace
