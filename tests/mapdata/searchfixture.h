// The fixtures that search_test.cpp and search_threads_test.cpp share.
#pragma once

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

class MapSearch : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::MessageBoxCapture boxes;
    BlockCacheHandle cache = BlockCache::create(2048);
    MapDatabasePtr db;

    MapSearch()
    {
        platform::cesfs::registerModule();
        GeoElement::resetForTests();
        EXPECT_TRUE(root.makeDir(u"\\maps"));
    }
    // The body lets go of the database before the cache it was created with, and of both before
    // the resets, so no reference held by the fixture outlives the state being reset. The device
    // root, as the first member, is destroyed last.
    ~MapSearch() override
    {
        db = MapDatabasePtr();
        cache = BlockCacheHandle();
        resetSfsRegistryForTests();
        SfsLibrary::resetForTests();
        platform::cesfs::resetForTests();
        GeoElement::resetForTests();
    }

    // Writes the map's files with the base name "s" and opens them through the same base path,
    // without an extension. The reference is to the object db holds, and a second call replaces
    // db, so fetch it anew after that.
    MapDatabase& open(const SearchMap& map)
    {
        EXPECT_TRUE(map.builder.write(root.hostPath(u"\\maps"), "s"));
        db = MapDatabase::create(cache);
        EXPECT_TRUE(db->open(u"\\maps\\s"));
        return *db;
    }

    // Keeps the order and any duplicates of the records.
    static std::vector<std::uint32_t> keys(const NameCandidates& c)
    {
        std::vector<std::uint32_t> out;
        for (const NameRecord& r : c.records)
            out.push_back(r.key);
        return out;
    }
    static bool holds(const std::vector<std::uint32_t>& list, std::uint32_t id)
    {
        return std::find(list.begin(), list.end(), id) != list.end();
    }
};

} // namespace
