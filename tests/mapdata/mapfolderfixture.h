// A device root with a map folder "\maps", a block cache, and a container
// mounted at that folder for the read-through openers.
#pragma once

#include "mapdata/cache/blockcache.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/modules/cesfs.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class MapFolderTest : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    testsupport::TempDeviceRoot root;
    testsupport::MessageBoxCapture boxes;
    SfsMountTable mounts;
    BlockCacheHandle cache = BlockCache::create(4096);

    MapFolderTest()
    {
        platform::cesfs::registerModule();
        EXPECT_TRUE(root.makeDir(u"\\maps"));
    }
    ~MapFolderTest() override
    {
        cache = BlockCacheHandle(); // its container files close while the module is bound
        SfsLibrary::close(mounts);
        platform::cesfs::registerModule();
        SfsLibrary::resetForTests();
        platform::cesfs::resetForTests();
    }

    static std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

    // Writes \maps\<name>.
    void put(const std::u16string& name, const Bytes& bytes)
    {
        ASSERT_TRUE(root.writeFile(u"\\maps\\" + name, str(bytes)));
    }
    std::u16string path(const std::u16string& name) const { return u"\\maps\\" + name; }

    // \maps\maps.sfs holding the entries, mounted at \maps.
    void mountContainer(std::initializer_list<std::pair<const char*, Bytes>> entries)
    {
        testsupport::SfsWriter w;
        for (const auto& [name, bytes] : entries)
            w.add(name, str(bytes));
        std::string data;
        ASSERT_TRUE(w.build(data));
        ASSERT_TRUE(root.writeFile(u"\\maps\\maps.sfs", data));
        ASSERT_TRUE(SfsLibrary::open(mounts, u"\\maps\\maps.sfs"));
    }
};
