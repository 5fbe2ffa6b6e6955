#include "tools/mapgen/model.h"

namespace mapgen {

namespace {

// The map display draws house numbers and street highlights on level 6 (the
// priority byte) only, and the crawler follows a street over elements of one
// priority: every street lies there.
constexpr std::uint8_t kStreetLevel = 6;

constexpr RoadClass kClasses[] = {
    { "motorway", 1010, 0, kStreetLevel, 2 },
    { "trunk", 1020, 1, kStreetLevel, 1 },
    { "primary", 1030, 2, kStreetLevel, 1 },
    { "secondary", 1040, 3, kStreetLevel, 1 },
    { "tertiary", 1050, 4, kStreetLevel, 0 },
    { "residential", 1060, 6, kStreetLevel, 0 },
    { "service", 1070, 7, kStreetLevel, 0 },
    { "pedestrian", 1080, 14, kStreetLevel, 0 },
    { "track", 1090, 15, kStreetLevel, 0 },
    // Rows the OpenStreetMap import needs; the rows above keep their values.
    // Streets are the groups 1005 to 1090 for the engine's street searches and
    // crossing streets, clear of the display's route and traffic styles (1001
    // to 1004) and of the groups above: a link lies at its road's group + 5.
    { "unclassified", 1056, 5, kStreetLevel, 0 },
    { "living_street", 1065, 13, kStreetLevel, 0 },
    { "road", 1066, 6, kStreetLevel, 0 },
    { "motorway_link", 1015, 8, kStreetLevel, 1 },
    { "trunk_link", 1025, 9, kStreetLevel, 1 },
    { "primary_link", 1035, 9, kStreetLevel, 1 },
    { "secondary_link", 1045, 10, kStreetLevel, 1 },
    { "tertiary_link", 1055, 11, kStreetLevel, 0 },
};

constexpr PoiCategory kCategories[] = {
    { "fuel", 101 },
    { "parking", 102 },
    { "restaurant", 103 },
    { "hotel", 104 },
    { "hospital", 105 },
    { "pharmacy", 106 },
    { "school", 107 },
    { "church", 108 },
    { "station", 109 },
    { "museum", 110 },
    { "police", 111 },
    { "shop", 112 },
    { "cafe", 113 },
    { "fast_food", 114 },
    { "pub", 115 },
    { "bank", 116 },
    { "post_office", 117 },
    { "attraction", 118 },
    { "camp_site", 119 },
};

// Drawn in ascending level: land use, then green over it, then water areas,
// then the waterways, all below the streets.
constexpr SurfaceKind kAreaKinds[] = {
    { "residential", 2010, 2 },
    { "industrial", 2020, 2 },
    { "park", 2030, 3 },
    { "forest", 2040, 3 },
    { "water", 2050, 4 },
};

constexpr SurfaceKind kWaterwayKinds[] = {
    { "river", 2110, 5 },
    { "stream", 2120, 5 },
};

const SurfaceKind* kindNamed(std::span<const SurfaceKind> kinds, std::string_view name)
{
    for (const SurfaceKind& k : kinds)
        if (name == k.name)
            return &k;
    return nullptr;
}

} // namespace

const SurfaceKind* areaKindNamed(std::string_view name) { return kindNamed(kAreaKinds, name); }
std::span<const SurfaceKind> areaKinds() { return kAreaKinds; }
const SurfaceKind* waterwayKindNamed(std::string_view name) { return kindNamed(kWaterwayKinds, name); }
std::span<const SurfaceKind> waterwayKinds() { return kWaterwayKinds; }

const RoadClass* roadClassNamed(std::string_view name)
{
    for (const RoadClass& c : kClasses)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::span<const RoadClass> roadClasses() { return kClasses; }

const PoiCategory* poiCategoryNamed(std::string_view name)
{
    for (const PoiCategory& c : kCategories)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::span<const PoiCategory> poiCategories() { return kCategories; }

} // namespace mapgen
