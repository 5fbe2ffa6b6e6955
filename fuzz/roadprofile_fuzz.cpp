// The road network's profile values and link tables: the input up to its
// first NUL byte is a profile, the rest a link table ("fuzz.fsr"). Beside
// them lies a valid two-level grid (5 × 5 crossings, every second one on
// level 1, optimized links from 1000) with its own profile "grid.rd" and
// link tables, so the profile decides which level files, page sizes, counts,
// boxes, optimization starts and tables are opened. Walks each level's
// crossings and links, translates link ids and segments through the tables,
// snaps and expands a route over optimized links.
#include "fuzz/fuzzroot.h"

#include "platform/modules/cesfs.h"
#include "roadnet/roadnetwork.h"
#include "testsupport/roadnet/gridnetwork.h"

#include <algorithm>
#include <filesystem>

namespace {

bool writeGrid()
{
    static bool written = false;
    if (written)
        return true;
    testsupport::GridNetwork grid;
    grid.rows = 5;
    grid.columns = 5;
    grid.upperStep = 2;
    grid.optimizationStart = 1000;
    grid.pageSize = 512;
    testsupport::GridNetwork::Written out;
    std::error_code error;
    std::filesystem::create_directories(fuzz::hostPath(u"\\net"), error);
    written = !error && grid.write(fuzz::hostPath(u"\\net"), out, "grid");
    return written;
}

void walk(RoadNetwork& network, std::uint16_t level, std::vector<std::uint32_t>& ids)
{
    const FloatBox box = network.levelBox(level);
    std::uint32_t visited = 0;
    for (CrossingHandlePtr h = network.crossingsInBox(box, level); h && h->isValid() && visited < 200;
         h->next(), ++visited) {
        static_cast<void>(h->position());
        static_cast<void>(network.upperCrossing(*h));
        LinkIteratorPtr link = network.makeLinkIterator(*h, 0, 0);
        for (std::uint32_t n = 0; link && link->isValid() && n < 16; link->next(), ++n) {
            ids.push_back(link->segmentId());
            static_cast<void>(link->length() + link->directionCode() + link->reverseIndex());
            static_cast<void>(link->isOptimized());
        }
    }
    CrossingState state;
    state.point = { box.lowerX, box.lowerY };
    state.radius = 2000.0F;
    state.level = level;
    static_cast<void>(network.snapToCrossing(state));
}

void exercise(RoadNetwork& network)
{
    std::vector<std::uint32_t> ids = { 0, 1, 999, 1000, 1001, 1002, 1005, 1006, 0xFFFFFFFE, 0xFFFFFFFF };
    for (std::uint16_t level = 0; level < network.levelCount(); ++level) {
        static_cast<void>(network.crossingCount(level));
        walk(network, level, ids);
    }
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < ids.size() && i < 400; ++i) {
        const std::uint32_t id = ids[i];
        static_cast<void>(network.isOptimized(id) + network.levelOfLink(id));
        static_cast<void>(network.linkSegments(out, id).size());
        static_cast<void>(network.linksOfSegment(out, id).size());
        static_cast<void>(network.firstSegmentOf(id) + network.containsSegment(3, id));
        std::int32_t key = 0;
        static_cast<void>(network.crossingKey(id, 0, key));
    }
    // From the south-west corner east over segment 1, then over the first optimized links.
    for (std::uint32_t link : { 1000U, 1001U, 1004U }) {
        RouteElementVector route(3);
        route[0].link = 1;
        route[0].length = 100;
        route[0].time = 10;
        route[0].crossing = { 0, 0, -1, 0 };
        route[1].link = std::int32_t(link);
        route[1].length = 200;
        route[1].time = 20;
        route[2].link = 2;
        static_cast<void>(network.expandRoute(route));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    platform::cesfs::registerModule();
    const std::uint8_t* nul = std::find(data, data + size, std::uint8_t(0));
    const std::size_t profileSize = std::size_t(nul - data);
    const std::size_t tableStart = std::min(size, profileSize + 1);
    fuzz::requireFixture(writeGrid(), "roadprofile_fuzz", "the grid network");
    fuzz::putDeviceFile(u"\\net\\fuzz.rd", data, profileSize);
    fuzz::putDeviceFile(u"\\net\\fuzz.fsr", data + tableStart, size - tableStart);
    if (const RoadNetworkPtr network = RoadNetwork::create(u"\\net\\fuzz.rd", EngineIntfPtr())) {
        fuzz::reachedOpen();
        exercise(*network);
    }
    return 0;
}
