// The road network over a corrupt level: the input is a level file of
// 128-byte pages, also its positions and index file, under a profile that
// opens it mapped and through the page cache. Every crossing of the box walk
// is expanded: each link's fields under every transport mode, the move along
// it, the upper crossing; then snaps and a route expansion.
#include "fuzz/fuzzroot.h"

#include "platform/modules/cesfs.h"
#include "roadnet/roadnetwork.h"

#include <string>

namespace {

constexpr std::uint32_t kPageSize = 128;

void exercise(RoadNetwork& network)
{
    std::uint32_t visited = 0;
    const FloatBox all { 0.0F, 0.0F, 100.0F, 100.0F };
    for (CrossingHandlePtr h = network.crossingsInBox(all, 0); h && h->isValid() && visited < 2000;
         h->next()) {
        ++visited;
        static_cast<void>(h->position());
        static_cast<void>(h->positionsWord());
        static_cast<void>(h->isTurnForbidden(0, 1));
        static_cast<void>(network.upperCrossing(*h));
        LinkIteratorPtr link = network.makeLinkIterator(*h, 0, 0);
        for (; link && link->isValid(); link->next()) {
            for (std::uint32_t mode = 0; mode < 16; ++mode) {
                link->restart(*h, link->index(), mode);
                static_cast<void>(link->directionCode());
                static_cast<void>(link->classValue());
            }
            static_cast<void>(link->flags() + link->classFlags() + link->length() + link->segmentId());
            static_cast<void>(link->targetId() + link->reverseIndex() + link->indexWord());
            static_cast<void>(link->isOptimized() || link->inChain());
            CrossingHandlePtr there = network.crossingAt(h->ref());
            if (there) {
                there->moveAlong(*link);
                static_cast<void>(there->crossingId());
            }
        }
    }
    CrossingState state;
    for (float at : { 0.0F, 1.0F, 50.0F }) {
        state.reset();
        state.point = { at, at };
        state.radius = 2000.0F;
        static_cast<void>(network.snapToCrossing(state));
    }
    RouteElementVector route(2);
    route[0].link = 3;
    route[0].crossing = { 0, 0, -1, 0 };
    route[1].link = 10;
    static_cast<void>(network.expandRoute(route));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 0xFFFF * kPageSize)
        return 0;
    platform::cesfs::registerModule();
    if (!fuzz::writeDeviceFile(u"\\net\\fuzz.lvl", data, size)
        || !fuzz::writeDeviceFile(u"\\net\\fuzz.sep", data, size)
        || !fuzz::writeDeviceFile(u"\\net\\fuzz.idx", data, size))
        return 0;
    const std::uint32_t pages = std::uint32_t((size + kPageSize - 1) / kPageSize);
    for (int sfs : { 0, 1 }) {
        const std::string profile = "[General]\r\nMaps=1\r\nFormat=0\r\nSfs=" + std::to_string(sfs)
            + "\r\n[Map 0]\r\nName=fuzz.lvl\r\nIndex=fuzz.idx\r\nPage "
              "Size=128\r\nCrossings=1\r\nSeparated=1\r\n"
              "Last page="
            + std::to_string(pages - 1)
            + "\r\nLast offset=0\r\nx1=0\r\ny1=0\r\nx2=100\r\ny2=100\r\nOptimization start=10\r\n";
        if (!fuzz::writeDeviceFile(
                u"\\net\\fuzz.rd", reinterpret_cast<const std::uint8_t*>(profile.data()), profile.size()))
            return 0;
        if (const RoadNetworkPtr network = RoadNetwork::create(u"\\net\\fuzz.rd", EngineIntfPtr()))
            exercise(*network);
    }
    return 0;
}
