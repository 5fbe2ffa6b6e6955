// Writes the ".rd" profile of a road network and its two link tables, for
// tests, tools and benchmarks.
//
// The profile: [General] Maps, Format, Additional street attributes, Sfs,
// O2SFsr, S2OFsr, DeFrag; [Preferences] CacheMaxPercent; one [Map i] per
// level with the values RoadLevelWriter returns. The box is written as plain
// decimals (never an exponent) with the fewest digits that read back as the
// same float. A key whose value is not set is left out.
//
// The link tables: linkToSegments rows (even link id, segment id) in travel
// order, each link closed by (link id, 0), sorted by the link id alone so the
// rows of one link keep their order; segmentToLinks rows (segment id, link
// id) sorted by both columns.
#pragma once

#include "mapdata/storage/coordinates.h"
#include "roadnet/crossingrecord.h"
#include "testsupport/roadnet/roadlevelwriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProfileLevel {
    std::string name; // level file as written into the profile
    std::string index; // index file
    std::optional<std::uint32_t> pageSize = 4096;
    std::uint32_t crossings = 0;
    bool separated = false;
    PagePosition last;
    FloatBox box {};
    std::optional<std::uint32_t> optimizationStart;

    // The values of a written level.
    static ProfileLevel of(const WrittenLevel& level, std::string name, std::string index,
        std::uint32_t pageSize, bool separated);
};

// One link of a higher level: an even id and its segments in travel order.
struct LinkChain {
    std::uint32_t linkId = 0;
    std::vector<std::uint32_t> segments;
};

class RoadProfileWriter {
public:
    std::optional<int> maps; // default: the number of levels
    std::optional<int> format = 0;
    std::optional<int> additionalAttributes;
    std::optional<int> sfs;
    std::optional<int> defrag;
    std::optional<int> cacheMaxPercent;
    std::optional<std::string> linkToSegments; // "O2SFsr"
    std::optional<std::string> segmentToLinks; // "S2OFsr"
    std::vector<ProfileLevel> levels;

    // The profile's text, CR LF lines.
    std::string text() const;
    bool write(const std::string& hostPath) const;

    static std::vector<std::uint8_t> linkToSegmentsTable(const std::vector<LinkChain>& chains);
    static std::vector<std::uint8_t> segmentToLinksTable(const std::vector<LinkChain>& chains);
};

// The shortest plain decimal that reads back as the same float.
std::string plainDecimal(float value);

} // namespace testsupport
