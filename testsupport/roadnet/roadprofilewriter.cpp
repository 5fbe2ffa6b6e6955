/*
 * Formats the profile text of a road network and builds the two tables that relate higher-level
 * links to segments. ProfileLevel::of carries the figures over from a written level, text() lays
 * out the general keys and then a section per level in the order of levels, and write() stores
 * those same bytes. The tables are built independently of the text, so the caller stores them and
 * sets their names itself.
 */
#include "testsupport/roadnet/roadprofilewriter.h"

#include "testsupport/mapdata/fsrwriter.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport {

std::string plainDecimal(float value)
{
    char buffer[512];
    // Tries one more decimal at a time until the text converts back to the same float, so 0.5
    // gives "0.5" and 3 gives "3.0". Even the smallest float has significant digits well before
    // the 60th decimal, and the buffer has room for the largest.
    for (int digits = 1; digits <= 60; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*f", digits, double(value));
        if (float(std::strtod(buffer, nullptr)) == value)
            return buffer;
    }
    // A NaN ends up here, since it does not compare equal to itself.
    return buffer;
}

// WrittenLevel does not hold the page size or the separated flag, so the caller must pass the
// values the level was written with. optimizationStart stays unset.
ProfileLevel ProfileLevel::of(
    const WrittenLevel& level, std::string name, std::string index, std::uint32_t pageSize, bool separated)
{
    ProfileLevel p;
    p.name = std::move(name);
    p.index = std::move(index);
    p.pageSize = pageSize;
    p.crossings = level.crossings;
    p.separated = separated;
    p.last = level.last;
    p.box = level.box;
    return p;
}

std::string RoadProfileWriter::text() const
{
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\r\n"; };
    auto number = [&](const char* key, std::optional<long long> value) {
        if (value)
            line(std::string(key) + "=" + std::to_string(*value));
    };
    auto string = [&](const char* key, const std::optional<std::string>& value) {
        if (value)
            line(std::string(key) + "=" + *value);
    };
    line("[General]");
    number("Maps", maps ? std::optional<long long>(*maps) : std::optional<long long>(levels.size()));
    number("Format", format);
    number("Additional street attributes", additionalAttributes);
    number("Sfs", sfs);
    string("O2SFsr", linkToSegments);
    string("S2OFsr", segmentToLinks);
    number("DeFrag", defrag);
    // The section heading depends on its only key, so no empty section is written.
    if (cacheMaxPercent) {
        line("[Preferences]");
        number("CacheMaxPercent", cacheMaxPercent);
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const ProfileLevel& level = levels[i];
        line("[Map " + std::to_string(i) + "]");
        line("Name=" + level.name);
        line("Index=" + level.index);
        number("Page Size", level.pageSize);
        number("Crossings", level.crossings);
        number("Separated", level.separated ? 1 : 0);
        number("Last page", level.last.page);
        number("Last offset", level.last.offset);
        line("x1=" + plainDecimal(level.box.lowerX));
        line("y1=" + plainDecimal(level.box.lowerY));
        line("x2=" + plainDecimal(level.box.upperX));
        line("y2=" + plainDecimal(level.box.upperY));
        number("Optimization start", level.optimizationStart);
    }
    return out;
}

bool RoadProfileWriter::write(const std::string& hostPath) const
{
    const std::string bytes = text();
    return writeHostFile(hostPath, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<std::uint8_t> RoadProfileWriter::linkToSegmentsTable(const std::vector<LinkChain>& chains)
{
    FsrWriter table({ FieldType::UInt32, FieldType::UInt32 }, 1);
    // Sorting by the segment as well would move each closing zero row ahead of its link's
    // segments.
    table.setKeyOrderOnly(true);
    for (const LinkChain& chain : chains) {
        // Clears the lowest bit, so 6 and 7 both become link 6.
        const std::int64_t link = chain.linkId & ~1U;
        for (std::uint32_t segment : chain.segments)
            table.add({ link, std::int64_t(segment) });
        table.add({ link, std::int64_t(0) });
    }
    return table.bytes();
}

// Has no closing rows, so a chain without segments adds nothing here.
std::vector<std::uint8_t> RoadProfileWriter::segmentToLinksTable(const std::vector<LinkChain>& chains)
{
    FsrWriter table({ FieldType::UInt32, FieldType::UInt32 }, 1);
    for (const LinkChain& chain : chains) {
        for (std::uint32_t segment : chain.segments)
            table.add({ std::int64_t(segment), std::int64_t(chain.linkId & ~1U) });
    }
    return table.bytes();
}

} // namespace testsupport
