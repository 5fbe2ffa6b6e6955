// The objects of an OpenStreetMap file as the import keeps them: every node's
// location, and the tags and members of every way and relation. Locations stay
// in the reader's fixed-point units (1e-7 degree). No libosmium type appears
// here, so that code outside the reader's boundary never sees one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace osmimport {

using Tags = std::vector<std::pair<std::string, std::string>>;

// The value of key in tags, or nullptr.
const std::string* findTag(const Tags& tags, const char* key);

struct FixedPoint {
    std::int32_t x = 0; // longitude, 1e-7 degree
    std::int32_t y = 0; // latitude, 1e-7 degree
    bool operator==(const FixedPoint&) const = default;
};

struct OsmNode {
    std::int64_t id = 0;
    FixedPoint location;
    bool valid = true; // false: its location is out of range and it is treated as missing
    Tags tags;
};

struct OsmWay {
    std::int64_t id = 0;
    Tags tags;
    std::vector<std::int64_t> nodes;
};

struct OsmMember {
    char type = 'n'; // 'n', 'w' or 'r'
    std::int64_t ref = 0;
    std::string role;
};

struct OsmRelation {
    std::int64_t id = 0;
    Tags tags;
    std::vector<OsmMember> members;
};

struct OsmData {
    std::string replicationTimestamp; // the header's, or the newest object's
    std::unordered_map<std::int64_t, FixedPoint> locations; // every node with a valid location
    std::vector<OsmNode> taggedNodes; // nodes with tags, by id
    std::vector<OsmWay> ways; // by id
    std::vector<OsmRelation> relations; // by id
};

// One polygon of an outline: its outer ring and the inner rings inside it,
// each closed (its first point repeated at its end).
struct OutlinePolygon {
    std::vector<FixedPoint> outer;
    std::vector<std::vector<FixedPoint>> inners;
};

// The polygons of a relation's outline, assembled by libosmium's area
// assembler from the relation's member ways. False when a member way or a
// node of one is missing from the data, or the ways close no valid ring.
bool assembleOutline(const OsmData& data, const OsmRelation& relation, std::vector<OutlinePolygon>& polygons);

// Outcome of a step that can fail on its input.
struct Status {
    bool ok = true;
    std::string message;
};

// Reads a .osm, .osm.gz, .osm.bz2 or .osm.pbf file. Every error of the reader
// (a truncated or corrupt file, an unknown format) ends as a status whose
// message says what went wrong; nothing is thrown out of it.
Status readOsmFile(const std::string& path, OsmData& data);

} // namespace osmimport
