// The grid cache: an entry holds what a fresh write gives, other parameters
// give another entry, and no staging folder stays behind.
#include "testsupport/roadnet/gridnetworkcache.h"

#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using testsupport::GridNetwork;
using testsupport::GridNetworkCache;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are stored. A file that cannot be opened reads as an empty
// string, so a missing cache file shows up as a difference from any file with content.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(GridNetworkCache, EntryHoldsTheFilesOfAFreshWrite)
{
    GridNetwork grid;
    grid.rows = 13;
    grid.columns = 11;
    grid.upperStep = 2;
    grid.topStep = 2;
    grid.tiers = true;
    grid.jitterMetres = 10.0;
    grid.jitterSeed = 3;
    const std::string profile = GridNetworkCache::get(grid);
    ASSERT_FALSE(profile.empty());
    // Asking again with the same parameters must lead to the same entry.
    EXPECT_EQ(GridNetworkCache::get(grid), profile);

    testsupport::TempDeviceRoot root;
    GridNetwork::Written written;
    ASSERT_TRUE(grid.write(root.path(), written));
    std::size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(root.path())) {
        // get() returns the path of the profile, and the other files of the entry lie beside it
        // under the names a plain write gives them.
        const fs::path cached = fs::path(profile).parent_path() / e.path().filename();
        // The registry file is not part of the grid, so it is neither compared nor counted.
        if (e.path().filename() == "registry.reg" || !e.is_regular_file())
            continue;
        ++files;
        EXPECT_EQ(readAll(cached), readAll(e.path())) << e.path().filename();
    }
    EXPECT_EQ(files, 12U); // profile, three levels of three files, two link tables

    // Looks through the whole cache folder, so a staging folder left by another grid would fail
    // here too.
    for (const fs::directory_entry& e : fs::directory_iterator(GridNetworkCache::folder()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Changes one parameter at a time and expects another key text. A parameter missing from the key
// would let two different grids share one entry. A new parameter needs its own case here.
TEST(GridNetworkCache, EveryParameterTakesPartInTheKey)
{
    const GridNetwork base;
    const std::string key = GridNetworkCache::keyText(base);
    struct Case {
        const char* name;
        void (*change)(GridNetwork&);
    };
    const Case cases[] = {
        { "rows", [](GridNetwork& g) { g.rows = 4; } },
        { "spacing", [](GridNetwork& g) { g.spacingMetres = 100.5; } },
        { "westward rows", [](GridNetwork& g) { g.westwardRows = { 1 }; } },
        { "southward columns", [](GridNetwork& g) { g.southwardColumns = { 1 }; } },
        { "closed", [](GridNetwork& g) { g.closedSegments = { 2 }; } },
        { "top step", [](GridNetwork& g) { g.topStep = 2; } },
        { "top start", [](GridNetwork& g) { g.topOptimizationStart = 5000; } },
        { "tier types", [](GridNetwork& g) { g.tierRoadTypes[0] = 7; } },
        { "jitter seed", [](GridNetwork& g) { g.jitterSeed = 1; } },
        { "packed", [](GridNetwork& g) { g.packed = true; } },
        { "in container", [](GridNetwork& g) { g.inContainer = true; } },
    };
    for (const Case& c : cases) {
        // Starts from a fresh copy, so each difference comes from a single change.
        GridNetwork g = base;
        c.change(g);
        EXPECT_NE(GridNetworkCache::keyText(g), key) << c.name;
    }
    // A refused grid has no entry.
    GridNetwork refused;
    // Gives the grid a level 1, to which the start set next applies. The refusal is reported as an
    // empty path.
    refused.upperStep = 2;
    refused.optimizationStart = 4;
    EXPECT_EQ(GridNetworkCache::get(refused), "");
}

} // namespace
