// The road network over a corrupt level: the input is a level file of
// 128-byte pages; after the marker "\n#part#\n" comes its index file, and
// after a second marker its positions file. Without an index part the level
// has no index; without a positions part the level's own bytes are its
// positions. The profile counts as many crossings as the positions hold
// entries. The network opens under two profiles: one that maps the plain
// files, and one that reads them from a container ("fuzz.sfs", holding the
// level and its positions) into memory (a level too large for that, read
// through the page cache, is more than an input holds). Every crossing of
// the box walk is expanded: each link's fields under every transport mode,
// the move along it, the upper crossing, the search iterators with a path
// and the attribute lists; traffic items are laid on its links, looked up
// and taken off; then snaps, junction queries, the search for an open
// crossing and a route expansion.
#include "fuzz/fuzzroot.h"

#include "platform/modules/cesfs.h"
#include "roadnet/roadnetwork.h"
#include "testsupport/platform/sfswriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr std::uint32_t kPageSize = 128;
constexpr std::string_view kPartMarker = "\n#part#\n";

// The input's parts; `positions` is the level itself when the input has no
// positions part.
struct LevelParts {
    std::string_view level;
    std::string_view index;
    std::string_view positions;
    bool hasIndex = false;
};

LevelParts splitInput(const std::uint8_t* data, std::size_t size)
{
    LevelParts parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    // The part before the next marker (all that is left when there is none).
    const auto take = [&rest](bool& found) {
        const std::size_t at = rest.find(kPartMarker);
        found = at != std::string_view::npos;
        const std::string_view part = rest.substr(0, at);
        rest = found ? rest.substr(at + kPartMarker.size()) : std::string_view();
        return part;
    };
    bool hasPositions = false;
    parts.level = take(parts.hasIndex);
    parts.index = take(hasPositions);
    parts.positions = hasPositions ? rest : parts.level;
    return parts;
}

// The profile's crossing count: the entries the positions part holds whole,
// at least one.
std::uint32_t crossingCount(std::string_view positions)
{
    constexpr std::size_t kPerPage = kPageSize / 12;
    const std::size_t whole
        = positions.size() / kPageSize * kPerPage + std::min(kPerPage, positions.size() % kPageSize / 12);
    return std::uint32_t(std::max<std::size_t>(whole, 1));
}

bool writePart(std::u16string_view path, std::string_view bytes)
{
    return fuzz::writeDeviceFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The level's files: plain ones for the mapped profile, and the container
// the other profile reads the level and its positions from. False when they
// cannot be written.
bool writeLevel(const LevelParts& parts)
{
    if (!writePart(u"\\net\\fuzz.lvl", parts.level) || !writePart(u"\\net\\fuzz.sep", parts.positions))
        return false;
    if (parts.hasIndex) {
        if (!writePart(u"\\net\\fuzz.idx", parts.index))
            return false;
    } else {
        std::error_code error;
        std::filesystem::remove(fuzz::hostPath(u"\\net\\fuzz.idx"), error);
        if (error)
            return false;
    }
    testsupport::SfsWriter container;
    container.add("fuzz.lvl", parts.level);
    container.add("fuzz.sep", parts.positions);
    return container.write(fuzz::hostPath(u"\\net\\fuzz.sfs"));
}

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
    const LevelParts parts = splitInput(data, size);
    if (parts.level.empty() || parts.level.size() > 0xFFFF * kPageSize)
        return 0;
    platform::cesfs::registerModule();
    fuzz::useDeviceRoot();
    // The level ends where its part ends: on a whole page, that page's end.
    const std::uint32_t lastPage = std::uint32_t((parts.level.size() - 1) / kPageSize);
    const std::size_t lastOffset = parts.level.size() - std::size_t(lastPage) * kPageSize;
    for (int sfs : { 0, 1 }) {
        const std::string profile = "[General]\r\nMaps=1\r\nFormat=0\r\nSfs=" + std::to_string(sfs)
            + "\r\n[Map 0]\r\nName=fuzz.lvl\r\nIndex=fuzz.idx\r\nPage "
              "Size=128\r\nCrossings="
            + std::to_string(crossingCount(parts.positions)) + "\r\nSeparated=1\r\nLast page="
            + std::to_string(lastPage) + "\r\nLast offset=" + std::to_string(lastOffset)
            + "\r\nx1=0\r\ny1=0\r\nx2=100\r\ny2=100\r\nOptimization start=10\r\n";
        if ((sfs == 0 && !writeLevel(parts)) || !writePart(u"\\net\\fuzz.rd", profile)) {
            // Without its files no input would reach the network's open.
            std::fputs("roadnetwork_fuzz: the level's files cannot be written\n", stderr);
            std::abort();
        }
        if (const RoadNetworkPtr network = RoadNetwork::create(u"\\net\\fuzz.rd", EngineIntfPtr()))
            exercise(*network);
    }
    return 0;
}
