// The model of a map description: what the parser reads (description.cpp)
// and the composer turns into elements and networks (compose.cpp).
#pragma once

#include "mapdata/storage/coordinates.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mapgen {

// One row of the road-class table.
struct RoadClass {
    const char* name;
    std::uint16_t group; // the element's group number
    std::uint32_t roadType; // the links' road type (speed-table class)
    std::uint8_t priority; // the index record's priority byte (the display level)
    std::uint8_t level; // the highest network level its streets belong to (0, 1 or 2)
};
// The class of that name, or null.
const RoadClass* roadClassNamed(std::string_view name);
// Every row of the table.
std::span<const RoadClass> roadClasses();

// One row of the point-of-interest category table.
// The priority byte of points of interest: above the streets.
constexpr std::uint8_t kPoiLevel = 7;

struct PoiCategory {
    const char* name;
    std::uint16_t code; // the point element's group and the GlobalPois code
};
const PoiCategory* poiCategoryNamed(std::string_view name);
std::span<const PoiCategory> poiCategories();

// One row of the table of areas or of waterways: the element's group and
// the level (priority byte) it is drawn on, below the streets' level 6.
struct SurfaceKind {
    const char* name;
    std::uint16_t code;
    std::uint8_t level;
};
// Areas ("y" elements): land use, green, water.
const SurfaceKind* areaKindNamed(std::string_view name);
std::span<const SurfaceKind> areaKinds();
// Waterways: lines that are never streets.
const SurfaceKind* waterwayKindNamed(std::string_view name);
std::span<const SurfaceKind> waterwayKinds();

struct HouseNumberValue {
    std::uint32_t number = 0;
    char letter = 0; // upper case; 0 for none
};

struct HouseSide {
    enum class Form { None, Odd, Even, All, List };
    Form form = Form::None;
    std::uint32_t from = 0; // a range's first number
    std::uint32_t to = 0; // its last
    std::vector<HouseNumberValue> list;
};

// Direction codes of the road network.
constexpr std::uint32_t kBothWays = 2;
constexpr std::uint32_t kAlongDrawing = 1;
constexpr std::uint32_t kAgainstDrawing = 3;

struct Street {
    int line = 0;
    std::string name; // UTF-8; empty for an unnamed street
    std::uint32_t id = 0; // the street's own id for turn statements; 0 for none
    std::string city; // the city that holds its elements, overriding the box rule; empty for none
    std::string postal; // likewise its postal code
    std::vector<std::string> alternatives;
    const RoadClass* roadClass = nullptr;
    std::uint32_t direction = kBothWays;
    HouseSide left; // side 1
    HouseSide right; // side 2
    std::vector<IntPoint> points;
    // Guidance attributes (tools/mapgen/attributes.cpp maps them to bits).
    std::vector<std::string> numbers; // route numbers, stored as name pieces after "/"
    bool roundabout = false;
    bool ramp = false;
    bool connecting = false;
    bool link = false;
    bool priority = false;
    bool placeName = false;
};

struct City {
    int line = 0;
    std::string name;
    IntBox box {};
    std::vector<std::string> postalCodes;
};

struct PostalArea {
    int line = 0;
    std::string code;
    IntBox box {};
};

struct Poi {
    int line = 0;
    std::string name;
    const PoiCategory* category = nullptr;
    std::uint16_t subcode = 0;
    std::string city; // its own city and postal code, overriding the box rule; empty for none
    std::string postal;
    IntPoint point {};
    // A place element (group 920 to 923) instead of a point of interest:
    // no category and no row in the point-of-interest table.
    std::uint16_t placeType = 0;
};

struct Turn {
    int line = 0;
    bool mandatory = false; // false: a forbidden turn
    std::string from;
    std::string to;
    std::uint32_t fromId = 0; // streets named by id instead (0: by name)
    std::uint32_t toId = 0;
    IntPoint at {};
};

// A signpost at a junction: on FROM's element at the junction, pointing to
// TO's element there.
struct Signpost {
    int line = 0;
    std::string from;
    std::string to;
    std::uint32_t fromId = 0;
    std::uint32_t toId = 0;
    IntPoint at {};
    std::string code;
    std::string text;
};

// A fork: FROM arrives at the junction and the other streets there branch.
struct Fork {
    int line = 0;
    std::string from;
    std::uint32_t fromId = 0;
    IntPoint at {};
};

// An area or a waterway: a polygon (its ring without the closing point) or a
// polyline.
struct Surface {
    int line = 0;
    std::string name; // UTF-8; empty for an unnamed one
    const SurfaceKind* kind = nullptr;
    std::vector<IntPoint> points;
};

// A polygon of the background raster.
struct RasterPolygon {
    int line = 0;
    bool water = false; // false: land
    std::vector<IntPoint> points; // the ring without the closing point
};

// A car park of the traffic tables: its parking id (several car parks may
// share one), its car-park key, and the streets that belong to it, each of
// their elements with the part from..to in percent of its length.
struct CarParkStreet {
    std::uint32_t streetId = 0;
    std::uint8_t from = 0;
    std::uint8_t to = 100;
};

struct CarPark {
    int line = 0;
    std::uint32_t id = 0;
    std::uint32_t key = 0;
    std::vector<CarParkStreet> streets;
};

struct Description {
    std::string name;
    std::uint32_t codePage = 1252;
    std::uint16_t countryCode = 0;
    std::string countryName;
    std::uint16_t stateCode = 0;
    std::string stateName;
    bool houseNumberIndex = false; // false: the house-number table
    bool packed = false;
    std::vector<City> cities;
    std::vector<PostalArea> postalAreas;
    std::vector<Street> streets;
    std::vector<Poi> pois;
    std::vector<Turn> turns;
    std::vector<Signpost> signposts;
    std::vector<Fork> forks;
    std::vector<Surface> areas;
    std::vector<Surface> waterways;
    std::vector<RasterPolygon> raster;
    std::vector<CarPark> carParks;
    // The style description, relative to this one; empty for the built-in
    // default set.
    std::string style;
    int styleLine = 0;
};

// A failure with the description line it concerns (0: none).
struct Failure {
    int line = 0;
    std::string message;
    // The output could not be written or the description not read: no fault
    // of the description itself.
    bool io = false;
    // The errno of a write that failed (EFBIG, ENOSPC, ...); 0 when none.
    int error = 0;
};

// Whether the box holds the point, edges included.
inline bool boxHolds(const IntBox& box, const IntPoint& p)
{
    return p.x >= box.lowerX && p.x <= box.upperX && p.y >= box.lowerY && p.y <= box.upperY;
}

} // namespace mapgen
