#include "tools/mapgen/model.h"

namespace mapgen {

namespace {

constexpr RoadClass kClasses[] = {
    { "motorway", 1010, 0, 90, true },
    { "trunk", 1020, 1, 80, true },
    { "primary", 1030, 2, 70, true },
    { "secondary", 1040, 3, 60, true },
    { "tertiary", 1050, 4, 50, false },
    { "residential", 1060, 6, 40, false },
    { "service", 1070, 7, 30, false },
    { "pedestrian", 1080, 14, 20, false },
    { "track", 1090, 15, 10, false },
    // Rows the OpenStreetMap import needs; the rows above keep their values.
    { "unclassified", 1100, 5, 45, false },
    { "living_street", 1110, 13, 35, false },
    { "road", 1120, 6, 40, false },
    { "motorway_link", 1130, 8, 85, true },
    { "trunk_link", 1140, 9, 75, true },
    { "primary_link", 1150, 9, 65, true },
    { "secondary_link", 1160, 10, 55, true },
    { "tertiary_link", 1170, 11, 45, false },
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

} // namespace

const RoadClass* roadClassNamed(std::string_view name)
{
    for (const RoadClass& c : kClasses)
        if (name == c.name)
            return &c;
    return nullptr;
}

const PoiCategory* poiCategoryNamed(std::string_view name)
{
    for (const PoiCategory& c : kCategories)
        if (name == c.name)
            return &c;
    return nullptr;
}

} // namespace mapgen
