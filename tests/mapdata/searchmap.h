// A small map for the name searches, near 13.4 degrees east, 52.4 to 52.6
// north: streets of class 1010 (two of them named BAHNHOFSTRASSE and meeting
// end to end), a point of interest, street elements with the area cookies
// 5, 6 and 0, an L-shaped corridor of classes 2000 and 2001, a street 50 m
// east of a north-south line of 100 points, and the global point-of-interest
// table. The search level is 15 (the table search) unless set lower.
#pragma once

#include "testsupport/mapdata/mapfilesbuilder.h"

#include <cstdint>
#include <string>
#include <vector>

struct SearchMap {
    testsupport::MapFilesBuilder builder;
    std::size_t bahnhof1, bahnhof2, bergweg, zeroCookie, poiPoint, cornerA, cornerB, beside, far;
    // 100 points from (13.4, 52.40) north in steps of 0.001 degree.
    std::vector<FloatPoint> route;
    static constexpr std::uint16_t kPoiCode = 7;
    static constexpr std::uint16_t kCountry = 3;
    // The name of the point of interest that fills all 64 bytes.
    const std::string longName = std::string(60, 'Q').append("LONG");

    explicit SearchMap(std::uint32_t searchLevel = 15)
    {
        auto street = [&](std::vector<IntPoint> points, const std::string& name, std::uint16_t group,
                          char marker = 0) {
            testsupport::MapElementSpec e;
            e.type = 'p';
            e.points = std::move(points);
            if (!name.empty())
                e.name = { { name, 1 } };
            e.nameMarker = marker;
            e.group = group;
            e.attributes = 0x4000;
            return builder.add(e);
        };
        builder.setDatasetFlag(2);
        builder.setSearchLevel(searchLevel);
        bahnhof1 = street({ { 1340000, 5250000 }, { 1340100, 5250000 } }, "BAHNHOFSTRASSE", 1010);
        bahnhof2 = street({ { 1340100, 5250000 }, { 1340200, 5250000 } }, "BAHNHOFSTRASSE", 1010);
        bergweg = street({ { 1340000, 5250500 }, { 1340100, 5250500 } }, "BERGWEG", 1020);
        zeroCookie = street({ { 1340000, 5251000 }, { 1340100, 5251000 } }, "NULLWEG", 1030);
        testsupport::MapElementSpec point;
        point.type = 't';
        point.points = { { 1340300, 5250300 } };
        point.name = { { "BAHNHOF", 1 } };
        point.group = 500;
        poiPoint = builder.add(point);
        // The corridor runs west, then south.
        cornerA = street({ { 1351000, 5250000 }, { 1350000, 5250000 } }, "", 2000);
        cornerB = street({ { 1350000, 5250000 }, { 1350000, 5249000 } }, "", 2001);
        // Beyond the corridor's first point to the east, within 200 m of it.
        far = street({ { 1351100, 5250000 }, { 1351150, 5250000 } }, "OSTWEG", 1010);
        for (int i = 0; i < 100; ++i)
            route.push_back({ 13.4f, 52.4f + 0.001f * float(i) });
        // 50 m east of the route's middle chunk.
        beside = street({ { 1340074, 5243750 }, { 1340074, 5243760 } }, "SEITENWEG", 1010);

        auto& d = builder.datasets();
        d.addAreaCookies(builder.idOf(bahnhof1), { 5 });
        d.addAreaCookies(builder.idOf(bahnhof2), { 5 });
        d.addAreaCookies(builder.idOf(bergweg), { 6 });
        d.addAreaCookies(builder.idOf(zeroCookie), { 0 });
        d.addCountryCookie(0, 0);
        d.addCountryCookie(builder.idOf(builder.size() - 1), kCountry);
        d.addGlobalPoi(kPoiCode, 1, "BAHNHOF", std::int32_t(builder.idOf(poiPoint)), 1);
        d.addGlobalPoi(kPoiCode, 1, "BAHNHOF", std::int32_t(builder.idOf(bahnhof1)), 101);
        d.addGlobalPoi(kPoiCode, 2, longName, std::int32_t(builder.idOf(poiPoint)), 101);
    }

    std::uint32_t id(std::size_t element) const { return builder.idOf(element); }
};
