// A small map with its areas: country 1 with state 0x101 holding the cities
// BERLIN (a named area too, with the districts MITTE and PANKOW), BERNAU and
// POTSDAM; each city has a named centre point, the districts and cities hold
// streets, a path that is no street, a park (an area element) and, inside
// BERLIN's box, a street of BERNAU.
#pragma once

#include "testsupport/mapdata/mapfilesbuilder.h"

#include <cstdint>
#include <string>
#include <vector>

// Builds a small data set in its constructor, so that a test can name places by member instead of
// searching for them. Elements go into the builder first, because the areas store element ids that
// builder.idOf() gives for elements already added; areas are then added from the country
// downwards, since each one refers to its parent by index. The members hold indexes, not stored
// numbers: id() turns an element index into its id and cookie() an area index into its cookie.
// Element points are in 1e-5 degrees, area boxes in degrees.
struct TownMap {
    using Layout = testsupport::DatasetFolderBuilder::Layout;

    testsupport::MapFilesBuilder builder;
    // Elements.
    std::size_t berlinCentre, bernauCentre, potsdamCentre, hauptstrasse, gartenweg, ring, path, park,
        bernauStreet, village, lonely;
    std::vector<std::size_t> potsdamPoints; // groups 0, 1, 30, 31 in POTSDAM's box
    // Areas.
    std::size_t country, state, berlin, mitte, pankow, bernau, potsdam;

    static FloatBox box(float x1, float y1, float x2, float y2) { return { x1, y1, x2, y2 }; }

    explicit TownMap(Layout layout = Layout::New, std::uint32_t areaIndexLayout = 1)
    {
        auto point
            = [&](IntPoint p, const std::string& name, std::uint16_t group, std::uint32_t attributes = 0) {
                  testsupport::MapElementSpec e;
                  e.type = 't';
                  e.points = { p };
                  e.name = { { name, 1 } };
                  e.group = group;
                  e.attributes = attributes;
                  return builder.add(e);
              };
        auto line = [&](char type, std::vector<IntPoint> points, std::uint16_t group,
                        std::uint32_t attributes, const std::string& name = {}) {
            testsupport::MapElementSpec e;
            e.type = type;
            e.points = std::move(points);
            // A line without a name keeps an empty name list instead of one blank entry; path is
            // built this way.
            if (!name.empty())
                e.name = { { name, 1 } };
            e.group = group;
            e.attributes = attributes;
            return builder.add(e);
        };
        builder.setDatasetFlag(2);
        berlinCentre = point({ 1340000, 5252000 }, "BERLIN", 2);
        bernauCentre = point({ 1358000, 5268000 }, "BERNAU", 3);
        potsdamCentre = point({ 1305000, 5239000 }, "POTSDAM", 4);
        hauptstrasse = line('p', { { 1338000, 5251000 }, { 1339000, 5252000 } }, 11, 0x4000, "HAUPTSTRASSE");
        gartenweg = line('p', { { 1444000, 5256000 }, { 1445000, 5257000 } }, 12, 0x4000, "GARTENWEG");
        ring = line('p', { { 1332000, 5247000 }, { 1333000, 5248000 } }, 13, 0x4000, "RING");
        path = line('p', { { 1336000, 5251000 }, { 1337000, 5252000 } }, 14, 0);
        // The outline is closed: the fourth point repeats the first.
        park = line('y',
            { { 1336000, 5253000 }, { 1337000, 5253000 }, { 1337000, 5253500 }, { 1336000, 5253000 } }, 15,
            0x4000, "PARK");
        bernauStreet
            = line('p', { { 1345000, 5247000 }, { 1346000, 5248000 } }, 16, 0x4000, "BAHNHOFSTRASSE");
        // Bit 0 of the stored word: the city's box is its area's.
        village = point({ 1346000, 5257000 }, "DORF", 5, 1);
        // No area lists this element, unlike village, which PANKOW lists. The points in
        // potsdamPoints are not listed either.
        lonely = point({ 1346000, 5258000 }, "EINOEDE", 6, 1);
        for (std::uint16_t g : { 0, 1, 30, 31 })
            potsdamPoints.push_back(
                point({ 1301000 + g * 10, 5238000 }, std::string(1, 'G').append(std::to_string(g)), g));

        auto& d = builder.datasets(layout);
        d.setAreaIndexLayout(areaIndexLayout);
        d.addCountry(1, 100, "GERMANY");
        d.addFederalState(0x101, 100, "BRANDENBURG");
        using Area = testsupport::DatasetFolderBuilder::Area;
        auto area
            = [&](std::uint32_t level, const std::string& name, std::size_t parent, const FloatBox& b,
                  std::vector<std::size_t> elements = {}, std::int64_t centre = -1, bool named = false) {
                  Area a;
                  a.level = level;
                  a.name = name;
                  // Turns the internal marker for "no parent" into the -1 that the builder's
                  // signed field takes; other values are indexes returned by earlier calls.
                  a.parent = parent == kNone ? -1 : std::int32_t(parent);
                  a.box = b;
                  for (std::size_t e : elements)
                      a.elements.push_back(builder.idOf(e));
                  // The centre is signed so that -1 can mean "none" while element index 0 stays
                  // usable. Only areas with a centre get an element id and a city type.
                  if (centre >= 0) {
                      a.elementId = builder.idOf(std::size_t(centre));
                      a.cityType = 100;
                  }
                  a.named = named;
                  return d.addArea(a);
              };
        country = area(10, "1", kNone, box(5, 47, 15, 55));
        // The name is the state's code in decimal: 0x101 = 257, as the country above is named "1".
        state = area(8, "257", country, box(12.9f, 52.3f, 13.7f, 52.8f));
        // The box and the centre use different units: 1340000, 5252000 is 13.40, 52.52 degrees,
        // inside this box.
        berlin = area(
            6, "BERLIN", state, box(13.3f, 52.45f, 13.5f, 52.6f), { ring }, std::int64_t(berlinCentre), true);
        mitte = area(4, "MITTE", berlin, box(13.35f, 52.5f, 13.42f, 52.54f), { hauptstrasse, path, park });
        pankow = area(4, "PANKOW", berlin, box(13.43f, 52.55f, 13.48f, 52.59f), { gartenweg, village });
        bernau = area(6, "BERNAU", state, box(13.55f, 52.66f, 13.62f, 52.7f), { bernauStreet },
            std::int64_t(bernauCentre));
        potsdam
            = area(6, "POTSDAM", state, box(13.0f, 52.35f, 13.1f, 52.42f), {}, std::int64_t(potsdamCentre));
    }

    testsupport::DatasetFolderBuilder& datasets() { return builder.datasets(); }
    std::uint32_t id(std::size_t element) const { return builder.idOf(element); }
    // Not const, because it goes through datasets(), which hands out a modifiable builder.
    std::uint32_t cookie(std::size_t area) { return datasets().areaCookie(area); }

private:
    // The largest std::size_t, which no real index reaches. It may stand after the constructor
    // because member function bodies see the whole class.
    static constexpr std::size_t kNone = std::size_t(-1);
};
