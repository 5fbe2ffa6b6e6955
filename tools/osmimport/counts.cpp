// The whole-file counts, each what a tag filter that omits referenced objects keeps.
#include "tools/osmimport/osmdata.h"
#include "tools/osmimport/osmimport.h"

namespace osmimport {

namespace {

// Counts objects by tag over a whole extract, with no bounding box and no test of locations.
// countFile reads the file into an OsmData, passes once over its tagged nodes, ways and relations
// and fills a Counts, while a failed read returns early with the reader's message. formatCounts
// turns the totals into key, tab, number lines in a fixed order.
bool hasPoiKey(const Tags& tags)
{
    return findTag(tags, "amenity") || findTag(tags, "shop") || findTag(tags, "tourism")
        || findTag(tags, "leisure");
}

} // namespace

CountResult countFile(const std::string& path)
{
    CountResult result;
    OsmData data;
    const Status status = readOsmFile(path, data);
    if (!status.ok) {
        result.error = status.message;
        return result;
    }
    Counts& c = result.counts;
    for (const OsmNode& node : data.taggedNodes) {
        // One object may raise several counters: a node with both a house number and an amenity
        // adds one to each. Several of the four keys on one object still add one to poiObjects.
        c.housenumberObjects += findTag(node.tags, "addr:housenumber") ? 1 : 0;
        c.poiObjects += hasPoiKey(node.tags) ? 1 : 0;
    }
    for (const OsmWay& way : data.ways) {
        if (findTag(way.tags, "highway")) {
            ++c.highwayWays;
            c.namedHighwayWays += findTag(way.tags, "name") ? 1 : 0;
        }
        c.housenumberObjects += findTag(way.tags, "addr:housenumber") ? 1 : 0;
        c.poiObjects += hasPoiKey(way.tags) ? 1 : 0;
        c.interpolationWays += findTag(way.tags, "addr:interpolation") ? 1 : 0;
    }
    for (const OsmRelation& relation : data.relations) {
        const std::string* type = findTag(relation.tags, "type");
        c.restrictionRelations += (type && *type == "restriction") ? 1 : 0;
    }
    result.ok = true;
    return result;
}

std::string formatCounts(const Counts& c)
{
    std::string out;
    auto line = [&out](const char* key, std::uint64_t value) {
        out += key;
        out += '\t';
        out += std::to_string(value);
        out += '\n';
    };
    line("highway_ways", c.highwayWays);
    line("named_highway_ways", c.namedHighwayWays);
    line("housenumber_objects", c.housenumberObjects);
    line("poi_objects", c.poiObjects);
    line("restriction_relations", c.restrictionRelations);
    line("interpolation_ways", c.interpolationWays);
    return out;
}

} // namespace osmimport
