/*
 * Turns a grid's parameters into a text, hashes that text into a folder name, and writes the grid
 * there only if its profile is not found. keyText() feeds hashOf(), and get() builds the entry's
 * path from the result. The file system is the only record of what exists, so a later run finds
 * the entries of an earlier one.
 */
#include "testsupport/roadnet/gridnetworkcache.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits.
std::uint64_t hashOf(const std::string& bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Each value ends in a comma, so {1, 12} gives "1,12," and {11, 2}, held sorted in a set, gives
// "2,11,"; an empty set gives an empty text.
template <typename Set> std::string listOf(const Set& values)
{
    std::string text;
    for (const auto& v : values)
        text += std::to_string(v) + ",";
    return text;
}

// Hexadecimal floating point loses no bits, so spacings that differ only in their last digit still
// get different keys.
std::string exact(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

} // namespace

std::string GridNetworkCache::folder() { return TREKKO_GRID_CACHE_DIR; }

// A parameter added to GridNetwork must be added here too, or grids differing only in it would
// share one entry. Renaming or reordering the parts changes every hash, so existing entries are no
// longer found.
std::string GridNetworkCache::keyText(const GridNetwork& g)
{
    std::string text = "version " + std::to_string(kWriterVersion);
    auto add
        = [&](const char* name, const std::string& value) { text += std::string("|") + name + "=" + value; };
    add("rows", std::to_string(g.rows));
    add("columns", std::to_string(g.columns));
    add("spacing", exact(g.spacingMetres));
    add("origin", exact(g.origin.x) + "," + exact(g.origin.y));
    add("eastRows", listOf(g.oneWayRows));
    add("westRows", listOf(g.westwardRows));
    add("northColumns", listOf(g.oneWayColumns));
    add("southColumns", listOf(g.southwardColumns));
    add("closed", listOf(g.closedSegments));
    // Turns keep their vector order, so the same turns listed differently make another key.
    std::string turns;
    for (const GridTurn& t : g.forbiddenTurns)
        turns += std::to_string(t.crossing) + ":" + std::to_string(t.entrySegment) + ":"
            + std::to_string(t.exitSegment) + ",";
    add("turns", turns);
    add("decorated", std::to_string(g.decoratedEvery));
    add("upperStep", std::to_string(g.upperStep));
    add("topStep", std::to_string(g.topStep));
    add("start", std::to_string(g.optimizationStart));
    add("topStart", std::to_string(g.topOptimizationStart));
    add("tiers", std::to_string(g.tiers) + ":" + listOf(g.tierRoadTypes));
    add("jitter", exact(g.jitterMetres) + ":" + std::to_string(g.jitterSeed));
    add("pageSize", std::to_string(g.pageSize));
    add("packed", std::to_string(g.packed));
    add("separated", std::to_string(g.separated));
    add("sfs", std::to_string(g.sfs));
    add("inContainer", std::to_string(g.inContainer));
    add("cache", g.cacheMaxPercent ? std::to_string(*g.cacheMaxPercent) : "-");
    add("roadType", std::to_string(g.roadType));
    return text;
}

std::string GridNetworkCache::get(const GridNetwork& grid)
{
    // The staging name differs only by process id, so threads of one process must take turns.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hashOf(keyText(grid))));
    const fs::path cache(folder());
    const fs::path entry = cache / (std::string("grid-") + hex);
    const fs::path profile = entry / "grid.rd";
    std::error_code error;
    // The profile appears under this path only through the rename below, after write() has
    // succeeded.
    if (fs::is_regular_file(profile, error))
        return profile.string();
    fs::create_directories(cache, error);
    const fs::path staging = cache / (std::string("grid-") + hex + ".tmp" + std::to_string(::getpid()));
    // Clears leftovers of an earlier process with the same id; create_directories returns false
    // for a folder that already exists.
    fs::remove_all(staging, error);
    if (!fs::create_directories(staging, error))
        return {};
    {
        GridNetwork::Written written;
        if (!grid.write(staging.string(), written)) {
            fs::remove_all(staging, error);
            return {};
        }
    }
    // Another program may have finished the same entry first; then its entry stays.
    fs::rename(staging, entry, error);
    // Renaming onto a non-empty folder fails, so this copy goes and the check below finds the
    // other program's profile.
    if (error)
        fs::remove_all(staging, error);
    return fs::is_regular_file(profile, error) ? profile.string() : std::string();
}

} // namespace testsupport
