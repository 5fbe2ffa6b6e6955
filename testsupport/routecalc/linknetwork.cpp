/*
 * Writes one in-memory level to disk, opens it as a road network, and derives crossing keys, link
 * iterators and traffic locations for it. The helpers name a crossing by its index in the level's
 * `where` table, which gives the page and offset that crossing was written at. The network and the
 * keys must therefore come from the same WrittenLevel.
 */
#include "testsupport/routecalc/linknetwork.h"

#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/roadnet/roadprofilewriter.h"

#include <filesystem>

namespace testsupport {

RoadNetworkPtr openLinkNetwork(const std::string& hostFolder, const WrittenLevel& level,
    bool additionalAttributes, const std::string& name)
{
    const std::filesystem::path folder(hostFolder);
    if (!writeHostFile((folder / (name + ".net")).string(), level.level)
        || !writeHostFile((folder / (name + ".idx")).string(), level.index)
        || !writeHostFile((folder / (name + ".sep")).string(), level.positions))
        return {};
    RoadProfileWriter profile;
    profile.additionalAttributes = additionalAttributes ? 1 : 0;
    profile.levels.push_back(ProfileLevel::of(level, name + ".net", name + ".idx", 1024, true));
    if (!profile.write((folder / (name + ".rd")).string()))
        return {};
    // Each char is widened by itself, so the name has to be plain ASCII; "links" becomes
    // "\links.rd".
    const std::string device = "\\" + name + ".rd";
    return RoadNetwork::create(std::u16string(device.begin(), device.end()).c_str(), {});
}

LinkRef crossingKey(const WrittenLevel& level, std::uint32_t crossing)
{
    return { level.where[crossing].page, level.where[crossing].offset, -1, 0 };
}

LinkIteratorPtr linkWithSegment(RoadNetwork& network, CrossingHandle& crossing, std::uint32_t segment)
{
    LinkIteratorPtr it = network.makeLinkIterator(crossing, 0, 0);
    while (it->isValid() && it->segmentId() != segment)
        it->next();
    return it;
}

TrafficLocation trafficAt(const WrittenLevel& level, std::uint32_t crossing, std::uint32_t segment,
    std::uint8_t value, std::uint32_t direction)
{
    TrafficPoint point;
    point.segmentId = segment;
    // The page goes above the low 16 bits and the offset into them: page 2, offset 40 gives
    // 131112.
    point.crossingKeys = { std::uint32_t(level.where[crossing].page) * 65536 + level.where[crossing].offset,
        std::uint32_t(kNoLinkOnLevel), std::uint32_t(kNoLinkOnLevel) };
    TrafficLocation location;
    location.points = { point };
    location.item = zeb::adopt<TrafficItemPtr>(new (std::nothrow) TrafficItem { value });
    location.direction = direction;
    return location;
}

} // namespace testsupport
