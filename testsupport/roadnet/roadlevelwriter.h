// Writes road-network levels for tests, benchmarks and the map generator: the
// level file (expanded or packed), its index file and its positions file.
// Crossings are laid out by a midpoint split of the level box (x first,
// alternating) down to leaves that fit one page; each leaf starts a page of
// its own, leaves in the order a box query lists them.
#pragma once

#include "foundation/geometry.h"
#include "mapdata/storage/coordinates.h"
#include "roadnet/crossingrecord.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

struct LevelCrossing {
    FloatPoint position {};
    std::optional<std::uint32_t> id; // default: layout order
    std::uint32_t positionsWord = 0; // word 2 of the positions entry
    std::vector<std::uint32_t> attributeA, attributeB, attributeC, attributeD; // raw words
    std::optional<PagePosition> upperReference;
    // Forbidden turns as {entry link, exit link}, both ids of this crossing's
    // own links (indices into RoadLevelWriter::links).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> forbiddenTurns;
};

struct LevelLink {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint32_t lengthMetres = 0;
    std::uint32_t directionCode = 0;
    std::uint32_t roadType = 0;
    bool bit2 = false;
    bool extraFlag = false;
    std::uint32_t extraCode = 0;
    std::uint32_t segmentId = 0;
    std::optional<std::uint32_t> reverseIndex; // default: from the link back
};

// One expanded crossing record, for tests at the byte level.
struct RecordLink {
    PagePosition target;
    std::uint16_t wordA = 0;
    std::uint16_t wordB = 0;
    std::uint32_t segmentId = 0;
};
struct RecordContent {
    std::uint32_t id = 0;
    std::vector<RecordLink> links;
    std::vector<std::uint8_t> turnEntries; // low nibble entry link, high nibble exit link
    std::vector<std::uint32_t> attributeA, attributeB, attributeC, attributeD;
    std::optional<PagePosition> upperReference;
};
std::vector<std::uint8_t> encodeRecord(const RecordContent& content);

enum class PositionsLayout { AtRecord, ById };

struct WrittenLevel {
    std::vector<std::uint8_t> level;
    std::vector<std::uint8_t> index;
    std::vector<std::uint8_t> positions;
    std::vector<PagePosition> where; // per crossing
    std::vector<std::uint32_t> ids; // per crossing
    // Per crossing, its link ids in record order.
    std::vector<std::vector<std::uint32_t>> order;
    PagePosition last; // "Last page", "Last offset" (just past the last record)
    std::uint32_t crossings = 0; // "Crossings"
    FloatBox box {};
};

// The rank that orders a crossing's links in its record: direction codes 1
// and a plain 0 first, then 2 and 0 on road type 24, then 3. Unless
// keepLinkOrder is set, write() sorts each crossing's links by rank, keeping
// the order given within a rank; a writer that wants a particular order
// (links that continue on a higher level first) sorts by it itself.
int linkRank(const LevelLink& link);

class RoadLevelWriter {
public:
    std::uint32_t pageSize = 4096;
    bool packed = false;
    bool keepLinkOrder = false; // links in the order given
    PositionsLayout positionsLayout = PositionsLayout::AtRecord;
    std::optional<FloatBox> box; // default: the crossings' box
    std::vector<LevelCrossing> crossings;
    std::vector<LevelLink> links;

    std::uint32_t addCrossing(float x, float y);
    std::uint32_t addLink(const LevelLink& link);
    // A two-way road: a link each way, the same segment id.
    void addRoad(std::uint32_t a, std::uint32_t b, std::uint32_t lengthMetres, std::uint32_t segmentId,
        std::uint32_t roadType = 3, std::uint32_t directionCode = 0);

    WrittenLevel write() const;
};

} // namespace testsupport
