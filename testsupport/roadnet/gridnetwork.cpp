#include "testsupport/roadnet/gridnetwork.h"

#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/sfswriter.h"

#include <cmath>
#include <filesystem>
#include <map>

namespace testsupport {

namespace {

// Metres per degree of latitude on the sphere the distances use.
constexpr double kMetresPerDegree = 6367444.0 * 3.14159265358979323846 / 180.0;

std::string bytesText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

FloatPoint GridNetwork::point(std::uint32_t row, std::uint32_t column) const
{
    const double dLat = spacingMetres / kMetresPerDegree;
    const double dLon = dLat / std::cos(double(origin.y) * 3.14159265358979323846 / 180.0);
    return { float(double(origin.x) + dLon * column), float(double(origin.y) + dLat * row) };
}

RoadLevelWriter GridNetwork::level0() const
{
    RoadLevelWriter w;
    w.pageSize = pageSize;
    w.packed = packed;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            const FloatPoint p = point(r, c);
            w.addCrossing(p.x, p.y);
        }
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> linkOf; // {crossing, segment}
    auto road = [&](std::uint32_t a, std::uint32_t b, std::uint32_t segment, bool oneWay) {
        LevelLink there;
        there.from = a;
        there.to = b;
        there.lengthMetres = roadLength();
        there.roadType = roadType;
        there.segmentId = segment;
        there.directionCode = closedSegments.count(segment) ? 0 : oneWay ? 1 : 2;
        LevelLink back = there;
        back.from = b;
        back.to = a;
        back.directionCode = closedSegments.count(segment) ? 0 : oneWay ? 3 : 2;
        linkOf[{ a, segment }] = w.addLink(there);
        linkOf[{ b, segment }] = w.addLink(back);
    };
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            if (c + 1 < columns)
                road(crossing(r, c), crossing(r, c + 1), horizontalSegment(r, c), oneWayRows.count(r) != 0);
            if (r + 1 < rows)
                road(crossing(r, c), crossing(r + 1, c), verticalSegment(r, c), false);
        }
    for (const GridTurn& turn : forbiddenTurns) {
        const auto entry = linkOf.find({ turn.crossing, turn.entrySegment });
        const auto exit = linkOf.find({ turn.crossing, turn.exitSegment });
        if (entry != linkOf.end() && exit != linkOf.end())
            w.crossings[turn.crossing].forbiddenTurns.emplace_back(entry->second, exit->second);
    }
    if (decoratedEvery != 0) {
        std::vector<std::vector<std::uint32_t>> from(w.crossings.size());
        for (std::uint32_t l = 0; l < w.links.size(); ++l)
            from[w.links[l].from].push_back(l);
        for (std::uint32_t c = 0; c < w.crossings.size(); c += decoratedEvery) {
            if (from[c].size() < 2)
                continue;
            LevelCrossing& x = w.crossings[c];
            x.forbiddenTurns.emplace_back(from[c][0], from[c][1]);
            // Items: count | class << 4 | k << 8 | nibble 0 << 12, nibbles 1 to
            // 4 in the high half; entries: link | value << 4 | class A << 6 |
            // last (bit 14).
            x.attributeA = { 1U | 5U << 4 | 2U << 8 | 1U << 12 | 0U << 16 };
            x.attributeB = { 1U | 0U << 4 | 3U << 8 | 2U << 12 | 0U << 16 | 1U << 20 };
            x.attributeC = { 0U | 0U << 4 | 7U << 6 | 0x4000U };
            x.attributeD = { 1U | 2U << 4 | 6U << 6 | 0x4000U };
        }
    }
    return w;
}

RoadLevelWriter GridNetwork::level1(std::vector<std::uint32_t>& upperOf, std::vector<LinkChain>& chains) const
{
    RoadLevelWriter w;
    w.pageSize = pageSize;
    w.packed = packed;
    upperOf.clear();
    chains.clear();
    if (upperStep == 0)
        return w;
    const std::uint32_t k = upperStep;
    std::vector<std::uint32_t> index(rows * columns, 0xFFFFFFFF);
    for (std::uint32_t r = 0; r < rows; r += k)
        for (std::uint32_t c = 0; c < columns; c += k) {
            const FloatPoint p = point(r, c);
            index[crossing(r, c)] = w.addCrossing(p.x, p.y);
            upperOf.push_back(crossing(r, c));
        }
    std::uint32_t nextId = optimizationStart & ~1U;
    auto link = [&](std::uint32_t a, std::uint32_t b, std::vector<std::uint32_t> segments) {
        const std::uint32_t id = nextId;
        nextId += 2;
        LevelLink there;
        there.from = index[a];
        there.to = index[b];
        there.lengthMetres = roadLength() * std::uint32_t(segments.size());
        there.roadType = 1;
        there.directionCode = 2;
        there.segmentId = id;
        LevelLink back = there;
        back.from = there.to;
        back.to = there.from;
        back.segmentId = id + 1;
        w.addLink(there);
        w.addLink(back);
        chains.push_back({ id, std::move(segments) });
    };
    for (std::uint32_t r = 0; r < rows; r += k)
        for (std::uint32_t c = 0; c < columns; c += k) {
            if (c + k < columns) {
                std::vector<std::uint32_t> segments;
                for (std::uint32_t j = 0; j < k; ++j)
                    segments.push_back(horizontalSegment(r, c + j));
                link(crossing(r, c), crossing(r, c + k), std::move(segments));
            }
            if (r + k < rows) {
                std::vector<std::uint32_t> segments;
                for (std::uint32_t j = 0; j < k; ++j)
                    segments.push_back(verticalSegment(r + j, c));
                link(crossing(r, c), crossing(r + k, c), std::move(segments));
            }
        }
    return w;
}

bool GridNetwork::write(const std::string& hostFolder, Written& out, const std::string& name) const
{
    namespace fs = std::filesystem;
    out = {};
    std::vector<std::uint32_t> upperOf;
    std::vector<LinkChain> chains;
    const RoadLevelWriter upper = level1(upperOf, chains);
    RoadLevelWriter lower = level0();
    if (upperStep != 0) {
        out.levels.resize(2);
        out.levels[1] = upper.write();
        for (std::uint32_t i = 0; i < upperOf.size(); ++i)
            lower.crossings[upperOf[i]].upperReference = out.levels[1].where[i];
    } else {
        out.levels.resize(1);
    }
    out.levels[0] = lower.write();
    out.chains = chains;
    out.upperOf = upperOf;

    // The files, by name.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    RoadProfileWriter profile;
    for (std::size_t i = 0; i < out.levels.size(); ++i) {
        const std::string base = "level" + std::to_string(i);
        files.emplace_back(base + ".net", out.levels[i].level);
        files.emplace_back(base + ".idx", out.levels[i].index);
        if (separated)
            files.emplace_back(base + ".sep", out.levels[i].positions);
        ProfileLevel level
            = ProfileLevel::of(out.levels[i], base + ".net", base + ".idx", pageSize, separated);
        if (i == 1)
            level.optimizationStart = optimizationStart & ~1U;
        profile.levels.push_back(level);
    }
    if (upperStep != 0) {
        files.emplace_back("o2s.fsr", RoadProfileWriter::linkToSegmentsTable(chains));
        files.emplace_back("s2o.fsr", RoadProfileWriter::segmentToLinksTable(chains));
        profile.linkToSegments = "o2s.fsr";
        profile.segmentToLinks = "s2o.fsr";
    }
    profile.sfs = sfs;
    profile.defrag = packed ? 1 : 0;
    profile.cacheMaxPercent = cacheMaxPercent;

    const fs::path folder(hostFolder);
    if (inContainer) {
        SfsWriter container;
        for (const auto& [file, bytes] : files)
            container.add(file, bytesText(bytes));
        if (!container.write((folder / (name + ".sfs")).string()))
            return false;
    } else {
        for (const auto& [file, bytes] : files) {
            if (!writeHostFile((folder / file).string(), bytes))
                return false;
        }
    }
    out.profile = (folder / (name + ".rd")).string();
    return profile.write(out.profile);
}

} // namespace testsupport
