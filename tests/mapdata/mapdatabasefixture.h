// The fixtures that mapdatabase_test.cpp and mapdatabase_threads_test.cpp share.
#pragma once

#include "mapdata/engine/mapdatabase.h"

#include "mapdata/engine/maplock.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using RetrievalEngine::MapElementHandle;
using testsupport::MapElementSpec;
using testsupport::MapFilesBuilder;

MapElementSpec line(std::vector<IntPoint> points, std::uint32_t attributes = 0, std::string name = {})
{
    MapElementSpec e;
    e.type = 'p';
    e.points = std::move(points);
    e.attributes = attributes;
    if (!name.empty())
        e.name = { { name, 1 } };
    return e;
}

// A device root with \maps, the container module and a block cache; the
// maps a test opens are closed before the cache and the module go.
class MapDatabaseTest : public ::testing::Test, public SignalReceiver {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::MessageBoxCapture boxes;
    BlockCacheHandle cache;
    std::vector<MapDatabasePtr> maps;
    int openedCount = 0;
    int closedCount = 0;

    MapDatabaseTest()
    {
        platform::cesfs::registerModule();
        GeoElement::resetForTests();
        resetProgramCoordinateModeForTests();
        EXPECT_TRUE(root.makeDir(u"\\maps"));
        cache = BlockCache::create(2048);
    }
    ~MapDatabaseTest() override
    {
        for (MapDatabasePtr& m : maps) {
            m->opened().disconnect(this);
            m->closed().disconnect(this);
        }
        maps.clear();
        cache = BlockCacheHandle();
        resetSfsRegistryForTests();
        SfsLibrary::resetForTests();
        platform::cesfs::resetForTests();
        EXPECT_EQ(GeoElement::slotsInUseForTests(), 0u) << "every element dropped";
        GeoElement::resetForTests();
    }

    void onOpened() { ++openedCount; }
    void onClosed() { ++closedCount; }

    MapDatabase& newMap()
    {
        maps.push_back(MapDatabase::create(cache));
        EXPECT_TRUE(maps.back());
        maps.back()->opened().connect(this, &MapDatabaseTest::onOpened);
        maps.back()->closed().connect(this, &MapDatabaseTest::onClosed);
        return *maps.back();
    }

    std::string host(const std::u16string& devicePath) const { return root.hostPath(devicePath); }

    // Whether the data file of a map is still held by someone else.
    bool dataFileHeld(const std::u16string& path)
    {
        CachedFileHandle f;
        cache->openMapped(f, 0, path.c_str(), 2, 0, 1, 8192);
        if (!f)
            return false;
        EXPECT_TRUE(cache->closeFile(f));
        return cache->closeFile(f); // true only while another opener remains
    }
};

} // namespace
