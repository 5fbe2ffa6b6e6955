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
