// The road network over a corrupt level: the input is a level file of
// 128-byte pages; after the marker "\n#part#\n" comes its index file, and
// after a second marker its positions file. Without an index part the level
// has no index; without a positions part the level's own bytes are its
// positions. An input that begins with "#packed#\n" holds a packed level
// (its pages expanded as they are read). The profile counts as many
// crossings as the positions hold entries, and names two fixed link tables
// (link to segments, segment to links) with links from 10 up optimised.
// The network opens under three profiles: one that maps the plain files,
// one that reads them from a container ("fuzz.sfs") into memory, and one
// that reads through the page cache a level from the container too large to
// be held in memory: the input's level followed by empty pages, past the
// cache budget of the smallest memory share. Every crossing of the box walk
// is expanded: each link's fields under every transport mode, the move along
// it, the upper crossing, the search iterators with a path and the attribute
// lists; traffic items are laid on its links, looked up and taken off; then
// the link tables' lookups, route expansions over plain and optimised links
// and (but for the page-cache profile) snaps, junction queries, crossing
// keys and the search for an open crossing.
#include "fuzz/fuzzroot.h"

#include "platform/modules/cesfs.h"
#include "roadnet/roadnetwork.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/roadnet/roadprofilewriter.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kPageSize = 128;
constexpr std::string_view kPartMarker = "\n#part#\n";
constexpr std::string_view kPackedMarker = "#packed#\n";
// The pages of the level read through the page cache: more than the
// smallest budget ("CacheMaxPercent=0": 1536 KB, a quarter of it for the
// level) lets a level be held in memory.
constexpr std::uint32_t kPagedLevelPages = 3080;
// The optimised links of the link tables and the segments each stands for.
const std::vector<testsupport::LinkChain> kChains
    = { { 10, { 1, 2, 3 } }, { 12, { 4, 5 } }, { 14, { 3, 6, 7, 8 } } };

// The input's parts; `positions` is the level itself when the input has no
// positions part.
struct LevelParts {
    std::string_view level;
    std::string_view index;
    std::string_view positions;
    bool hasIndex = false;
    bool packed = false;
};

LevelParts splitInput(const std::uint8_t* data, std::size_t size)
{
    LevelParts parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    parts.packed = rest.substr(0, kPackedMarker.size()) == kPackedMarker;
    if (parts.packed)
        rest.remove_prefix(kPackedMarker.size());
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

// The link tables (link to segments, segment to links), as plain files for
// the mapped profile, written once; the container holds them too.
struct LinkTables {
    std::string linkToSegments;
    std::string segmentToLinks;
};

const LinkTables& linkTables()
{
    static const LinkTables tables = [] {
        const std::vector<std::uint8_t> o2s = testsupport::RoadProfileWriter::linkToSegmentsTable(kChains);
        const std::vector<std::uint8_t> s2o = testsupport::RoadProfileWriter::segmentToLinksTable(kChains);
        fuzz::requireFixture(!o2s.empty() && !s2o.empty(), "roadnetwork_fuzz", "the link tables");
        LinkTables made { std::string(o2s.begin(), o2s.end()), std::string(s2o.begin(), s2o.end()) };
        fuzz::putDeviceFile(u"\\net\\o2s.fsr", made.linkToSegments);
        fuzz::putDeviceFile(u"\\net\\s2o.fsr", made.segmentToLinks);
        return made;
    }();
    return tables;
}

// The level's files: plain ones for the mapped profile, and the container
// the others read everything from.
void writeLevel(const LevelParts& parts)
{
    fuzz::putDeviceFile(u"\\net\\fuzz.lvl", parts.level);
    fuzz::putDeviceFile(u"\\net\\fuzz.sep", parts.positions);
    if (parts.hasIndex) {
        fuzz::putDeviceFile(u"\\net\\fuzz.idx", parts.index);
    } else {
        std::error_code error;
        std::filesystem::remove(fuzz::hostPath(u"\\net\\fuzz.idx"), error);
        fuzz::requireFixture(!error, "roadnetwork_fuzz", "the index (removed)");
    }
    std::string paged(parts.level);
    paged.resize(std::size_t(kPagedLevelPages) * kPageSize, '\0');
    testsupport::SfsWriter container;
    container.add("fuzz.lvl", parts.level);
    container.add("fuzz.sep", parts.positions);
    container.add("paged.lvl", paged);
    container.add("paged.sep", parts.positions);
    container.add("o2s.fsr", linkTables().linkToSegments);
    container.add("s2o.fsr", linkTables().segmentToLinks);
    fuzz::requireFixture(
        container.write(fuzz::hostPath(u"\\net\\fuzz.sfs")), "roadnetwork_fuzz", "the level's container");
}

// The profile of one way of reading the level.
std::string profileText(const LevelParts& parts, int sfs, bool paged)
{
    // The level ends where its part ends: on a whole page, that page's end.
    std::uint32_t lastPage = std::uint32_t((parts.level.size() - 1) / kPageSize);
    std::size_t lastOffset = parts.level.size() - std::size_t(lastPage) * kPageSize;
    if (paged) {
        lastPage = kPagedLevelPages - 1;
        lastOffset = kPageSize;
    }
    return "[General]\r\nMaps=1\r\nFormat=0\r\nSfs=" + std::to_string(sfs)
        + "\r\nO2SFsr=o2s.fsr\r\nS2OFsr=s2o.fsr\r\nDeFrag=" + (parts.packed ? "1" : "0")
        + "\r\n[Preferences]\r\nCacheMaxPercent=0\r\n[Map 0]\r\nName=" + (paged ? "paged.lvl" : "fuzz.lvl")
        + "\r\nIndex=fuzz.idx\r\nPage Size=128\r\nCrossings=" + std::to_string(crossingCount(parts.positions))
        + "\r\nSeparated=1\r\nLast page=" + std::to_string(lastPage) + "\r\nLast offset="
        + std::to_string(lastOffset) + "\r\nx1=0\r\ny1=0\r\nx2=100\r\ny2=100\r\nOptimization start=10\r\n";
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

// `searches`: also the snaps, junction queries, open-crossing searches and
// crossing keys, which scan the whole level (left out for the level read
// through the page cache, whose pages past the input's are empty, so the
// fuzzer keeps its pace; the other profiles run them on the same level).
void exercise(RoadNetwork& network, bool searches)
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
    // The link tables: every chain's links both ways, a link of none, and
    // the segments they stand for.
    std::vector<std::uint32_t> found;
    for (std::uint32_t id : { 3U, 9U, 10U, 11U, 12U, 13U, 14U, 15U, 16U, 0xFFFFFFFEU, 0xFFFFFFFFU }) {
        static_cast<void>(network.linkSegments(found, id).size() + network.linksOfSegment(found, id).size());
        static_cast<void>(
            network.firstSegmentOf(id) + network.containsSegment(3, id) + network.levelOfLink(id));
    }
    // Routes from a plain link onto optimised ones (each way, and one the
    // tables do not know), and back onto plain links.
    for (std::int32_t link : { 10, 11, 12, 15, 16 }) {
        RouteElementVector route(4);
        route[0].link = 3;
        route[0].crossing = { 0, 0, -1, 0 };
        route[1].link = link;
        route[1].length = 200;
        route[1].time = link % 2 == 0 ? 20 : 0;
        route[2].link = 14;
        route[3].link = 4;
        static_cast<void>(network.expandRoute(route));
    }
    if (!searches)
        return;
    for (std::uint32_t id : { 3U, 10U, 11U }) {
        std::int32_t key = 0;
        static_cast<void>(network.crossingKey(id, 0, key));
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const LevelParts parts = splitInput(data, size);
    if (parts.level.empty() || parts.level.size() > std::size_t(kPagedLevelPages) * kPageSize)
        return 0;
    platform::cesfs::registerModule();
    fuzz::useDeviceRoot();
    writeLevel(parts);
    bool opened = false;
    for (const auto& [sfs, paged] : { std::pair(0, false), std::pair(1, false), std::pair(1, true) }) {
        fuzz::putDeviceFile(u"\\net\\fuzz.rd", profileText(parts, sfs, paged));
        if (const RoadNetworkPtr network = RoadNetwork::create(u"\\net\\fuzz.rd", EngineIntfPtr())) {
            opened = true;
            exercise(*network, !paged);
        }
    }
    if (opened)
        fuzz::reachedOpen();
    return 0;
}
