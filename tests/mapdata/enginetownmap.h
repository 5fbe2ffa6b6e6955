// The engine town (testsupport::EngineTownFixture) written into a temporary
// device root and opened as one map.
#pragma once

#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/geoelement.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/storage/sfslibrary.h"
#include "mapdata/storage/sfsregistry.h"
#include "platform/modules/cesfs.h"
#include "testsupport/mapdata/enginetownfixture.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

// Gives each test a newly written town map, opened through a block cache. The constructor
// registers cesfs and resets the element slots before it writes and opens the map. Its checks do
// not stop a test, so db may be null when the body runs.
class EngineTownMap : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::EngineTownFixture town;
    BlockCacheHandle cache;
    MapDatabasePtr db;

    EngineTownMap()
    {
        platform::cesfs::registerModule();
        GeoElement::resetForTests();
        EXPECT_TRUE(root.makeDir(u"\\maps"));
        EXPECT_TRUE(town.write(root.hostPath(u"\\maps")));
        cache = BlockCache::create(2048);
        db = MapDatabase::create(cache);
        EXPECT_TRUE(db && db->open(u"\\maps\\town.lvl"));
    }
    ~EngineTownMap() override
    {
        // The handles are dropped here because the members' own destruction would come only after
        // the slot check below.
        db = MapDatabasePtr();
        cache = BlockCacheHandle();
        resetSfsRegistryForTests();
        SfsLibrary::resetForTests();
        platform::cesfs::resetForTests();
        EXPECT_EQ(GeoElement::slotsInUseForTests(), 0u) << "every element dropped";
        GeoElement::resetForTests();
    }

    std::uint32_t id(std::size_t element) const { return town.id(element); }
};
