// The road network over a corrupt level: the input is a level file of
// 128-byte pages, also its positions and index file, under a profile that
// opens it mapped and through the page cache. Every crossing of the box walk
// is expanded: each link's fields under every transport mode, the move along
// it, the upper crossing, the search iterators with a path and the attribute
// lists; traffic items are laid on its links, looked up and taken off; then
// snaps, junction queries, the search for an open crossing and a route
// expansion.
#include "fuzz/fuzzroot.h"

#include "platform/modules/cesfs.h"
#include "roadnet/roadnetwork.h"

#include <string>

namespace {

constexpr std::uint32_t kPageSize = 128;

// A path of fixed entry links.
class Path final : public PathContext {
public:
    void stepBack() override { ++m_at; }
    bool isValid() override { return m_at < 3; }
    void moveToKey() override { m_at = 0; }
    std::uint16_t linkIndex() override { return std::uint16_t(m_at * 5 % 16); }
    ChainStore& visitedSet() override { return m_chains; }

private:
    std::uint32_t m_at = 0;
    ChainStore m_chains;
};

void searchAndLists(RoadNetwork& network, CrossingHandle& h)
{
    Path path;
    for (std::uint32_t mode : { 0U, 1U, 2U, 3U, 4U, 5U, 9U, 12U })
        for (bool forward : { true, false })
            for (std::uint8_t entry :
                { std::uint8_t(31), std::uint8_t(0), std::uint8_t(1), std::uint8_t(2) }) {
                LinkIteratorPtr it = network.makeSearchIterator(h, forward, entry, mode, &path);
                for (std::uint32_t n = 0; it && it->isValid() && n < 32; ++n, it->next())
                    static_cast<void>(it->segmentId());
            }
    if (CrossingAttributesPtr attributes = h.attributes()) {
        for (MandatoryListPtr a = attributes->listA(); a && a->hasMore(); a->next())
            static_cast<void>(a->item().nibble(a->item().nibbleCount()) + a->item().vehicleClass());
        for (RestrictedListPtr b = attributes->listB(); b && b->hasMore(); b->next())
            static_cast<void>(b->item().nibble(b->item().nibbleCount()) + b->item().notFor(4));
        for (ClassListPtr c = attributes->listC(); c && c->hasMore(); c->next())
            static_cast<void>(c->item().value() + c->item().linkIndex() + c->item().vehicleClass());
        for (ClassListPtr d = attributes->listD(); d && d->hasMore(); d->next())
            static_cast<void>(d->item().value());
    }
}

// Lays an item on the crossing's first link, looks its links up, takes it off.
void traffic(RoadNetwork& network, CrossingHandle& h, const TrafficItemPtr& item)
{
    LinkIteratorPtr link = network.makeLinkIterator(h, 0, 0);
    if (!link || !link->isValid())
        return;
    const LinkRef at = h.ref();
    TrafficLocation location;
    TrafficPoint point;
    point.segmentId = link->segmentId();
    point.crossingKeys[0] = std::uint32_t(at.page) * 65536 + at.offset;
    location.points = { point };
    location.item = item;
    location.direction = at.offset % 3;
    static_cast<void>(network.attachTraffic(location));
    for (; link->isValid(); link->next())
        static_cast<void>(network.trafficItem(*link, 1));
    static_cast<void>(network.detachTraffic(location));
}

void exercise(RoadNetwork& network)
{
    std::uint32_t visited = 0;
    const TrafficItemPtr item = zeb::adopt<TrafficItemPtr>(new (std::nothrow) TrafficItem { 0x80 });
    const FloatBox all { 0.0F, 0.0F, 100.0F, 100.0F };
    for (CrossingHandlePtr h = network.crossingsInBox(all, 0); h && h->isValid() && visited < 2000;
         h->next()) {
        ++visited;
        static_cast<void>(h->position());
        static_cast<void>(h->positionsWord());
        static_cast<void>(h->isTurnForbidden(0, 1));
        static_cast<void>(network.upperCrossing(*h));
        if (visited < 200) {
            searchAndLists(network, *h);
            traffic(network, *h, item);
        }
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
                if (visited < 200)
                    searchAndLists(network, *there);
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
    JunctionInfo junction;
    junction.previousLink = 3;
    junction.link = 10;
    static_cast<void>(network.sideStreets(junction, 1));
    JunctionArm arm;
    static_cast<void>(network.streetInfo({ 1.0F, 1.0F }, 3, arm));
    UnblockedCrossingRequest open;
    open.point = { 1.0F, 1.0F };
    open.near = open.point;
    static_cast<void>(network.unblockedCrossing(open));
    open.segmentId = 3;
    static_cast<void>(network.unblockedCrossing(open));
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
