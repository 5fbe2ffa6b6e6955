// The candidates of the name searches: the street-name matcher collects one
// name record per word of every street name in a search area, the
// point-of-interest matcher one per record of the map's global
// point-of-interest table. The molecule searches then group the records
// (those whose name begins with the name filter, and those that hold it
// further on), give them distances and deliver them in one total order.
//
// The matchers read map files under the map lock and write only the
// candidate list they are given; they take no other lock.
#pragma once

#include "foundation/geometry.h"
#include "mapdata/engine/searchfilter.h"
#include "mapdata/storage/coordinates.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class MapDatabase;

// One word of an element's name (a street), or one point of interest.
struct NameRecord {
    std::u16string name;
    std::uint32_t key = 0xFFFFFFFF; // the element id
    std::uint16_t type = 0; // the element's 16-bit type, or the record's class
    std::uint16_t alternative = 0; // the word's number among the name's words
    std::uint8_t firstFlag = 0; // the word follows a "/"
    std::uint8_t secondFlag = 0; // the word follows a "\" (a point of interest: language below 100)
    FloatPoint position { 0.0f, 0.0f }; // the centre of the element's box
    float distance = -1.0f; // metres; -1 when not computed
    std::int16_t language = 0;
};

// What a matcher fills: the records and the search they were made for.
struct NameCandidates {
    IntBox box {};
    std::vector<NameRecord> records;
    // The lowest and the highest element id entered (0xFFFFFFFF and 0 when
    // none).
    std::uint32_t lowestId = 0xFFFFFFFF;
    std::uint32_t highestId = 0;
    std::uint8_t pointSearch = 0;
    // Set by the point-of-interest matcher, cleared by the street matcher.
    std::uint8_t poiSearch = 0;
    std::uint16_t code = 0;

    void clear();
};

namespace namematch {

// The street test of the index record's 16 bytes (the map's own, reused).
bool acceptSearchElement(const std::uint8_t* record);

// Appends one record per word of `name` to `out`, each a copy of
// `prototype` with its text, word number and flags. A leading "/" marks the
// first word as following a slash, a "\" as following a backslash, a "~" as
// an alternative form introduced by "\~". Words are cut at "/", "\" and "~".
// With `alternativeForms` clear, the main words and the forms introduced by
// "\~" are taken; with it set, only the alternative forms. Raises the id
// bounds of `out` to cover the record's key.
void splitNameForms(
    bool alternativeForms, const std::u16string& name, const NameRecord& prototype, NameCandidates& out);

// The number of points per chunk of a route search of that radius.
std::size_t chunkPoints(std::int32_t radius);
// The chunks of a route of `count` points: {first point, number of points};
// consecutive chunks share a point.
std::vector<std::pair<std::size_t, std::size_t>> routeChunks(std::size_t count, std::int32_t radius);
// The box of the points, widened on all four sides by the radius.
IntBox chunkBox(const FloatPoint* points, std::size_t count, std::int32_t radius);

FloatPoint scalePoint(const FloatPoint& p, float factor);

// Rebuilds `out` from the street elements of the area of `map`: the box (or
// the chunks along the area's polyline), the radius around the box centre
// with the point-search flag, the area cookies of the id list and the second
// text. Stores the box and the point-search flag and clears the
// point-of-interest flag.
void matchStreetName(MapDatabase& map, NameCandidates& out, const SearchArea& area);

// Rebuilds `out` from the records of the map's global point-of-interest
// table whose element lies in the country of `code` (every record for code
// 0). Stores the box, the point-of-interest flag and the code.
void collectPoiCandidates(MapDatabase& map, NameCandidates& out, const IntBox& box, std::uint16_t code);

// The 8-bit name of a point-of-interest record: the bytes from byte 4 up to
// a zero byte or byte 68, converted with the device's code page.
std::u16string poiRecordName(const std::uint8_t* record, std::size_t size);

// ---- grouping and delivery order

// Does `name` begin with `filter`? Characters below U+0100 are compared
// through the collation's folding table, the others after upper-casing; an
// "E" after "A", "O" or "U" and an "S" after "S" may be left out on either
// side (MUELLER matches Müller, STRASSE Straße).
bool foldedStartsWith(const std::u16string& name, const std::u16string& filter);
// Does `name` hold `filter` at a position after the first?
bool foldedContainsLater(const std::u16string& name, const std::u16string& filter);

// The filter test of a name record: its type passes the filter, and a
// record with the second flag is refused when the filter says so.
bool passesFilter(const NameRecord& record, const SearchFilter& filter);
// Gives the record of a type below 1000 its distance in metres when the
// filter asks for distances: from the polyline of two or more points, else
// from `centre`.
void giveDistance(NameRecord& record, const SearchFilter& filter, const FloatPoint& centre,
    const std::vector<FloatPoint>& polyline);

// The delivery order: records with a distance before those without, then by
// distance, then records whose first flag is clear, then by name in
// collation order, then by key. A strict weak order.
bool deliveredBefore(const NameRecord& a, const NameRecord& b);

// The two groups of a name search over `records`, each sorted in delivery
// order: the records that pass the filter and begin with the name filter,
// and (when the filter asks for later matches) those that hold it further
// on. With the filter's distance option, records of a type below 1000 get
// the distance from the box centre, or from the polyline of two or more
// points.
void buildGroups(const std::vector<NameRecord>& records, const SearchFilter& filter,
    const std::u16string& nameFilter, const IntBox& box, const std::vector<FloatPoint>& polyline,
    std::vector<NameRecord>& firstGroup, std::vector<NameRecord>& secondGroup);

} // namespace namematch
