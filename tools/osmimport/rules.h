// The import's rules that need no file: classification and direction of a
// road, rounding of locations, names and their code page, house-number forms
// and the tables of points of interest. Kept apart so that tests check them
// one by one.
#pragma once

#include "tools/osmimport/osmdata.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace osmimport {

// How a way with a highway tag is taken: as a street of a class, or dropped for a reason.
struct RoadDecision {
    bool road = false;
    std::string roadClass; // the row of the class table, such as "motorway_link"
    std::string dropReason;
    int direction = 0; // 0 both ways, 1 along the drawing, -1 against it
    bool conditionalOnewayIgnored = false;
    bool roundabout = false; // junction=roundabout
};
RoadDecision classifyRoad(const Tags& tags);

// 1e-7 degree to 1e-5 degree, half away from zero, in integers only.
std::int32_t roundToUnit(std::int32_t fixed7);
// A value in 1e-5 degree with five decimals ("-87.95001").
std::string formatUnit(std::int32_t unit);

// A name made to fit the code page. Characters it lacks are transliterated
// (a Latin letter with a diacritic gives its base letter, typographic
// punctuation its plain form); whatever still does not fit is removed.
struct FittedName {
    std::u16string text;
    bool transliterated = false;
    bool removed = false;
};
FittedName fitName(std::string_view utf8, unsigned codePage);

// The name folded for comparison: lower case, runs of blanks as one space, no blanks at the ends.
std::u16string foldName(std::u16string_view name);

// One house number: 12 or 12 with the letter 'A'.
struct HouseNumber {
    std::uint32_t number = 0;
    char letter = 0; // 'A'..'Z', or 0
    bool operator==(const HouseNumber&) const = default;
};
// Parses "12", "12a", "12 A", "12-14", "12;14", "12,14". Other forms give false.
bool parseHouseNumbers(std::string_view text, std::vector<HouseNumber>& numbers);

// The category of a point of interest by its tags ("" when it is none of the table),
// and whether an object of it without a name is kept.
struct PoiCategory {
    std::string category;
    bool keptUnnamed = false;
};
PoiCategory poiCategory(const Tags& tags);

// The kind of area (mapgen's `area` kinds) of a closed way's or a
// multipolygon's tags, "" for none.
std::string areaKind(const Tags& tags);
// The kind of waterway ("river" or "stream"), "" for none.
std::string waterwayKind(const Tags& tags);

} // namespace osmimport
