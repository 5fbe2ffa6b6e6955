/*
 * Fills one MapFilesBuilder with streets, points and an area element that set up particular cases,
 * then attaches dataset rows to them. Elements come first, since house numbers, areas, postal
 * codes and points of interest refer to them by id. Areas follow from the outermost inwards, since
 * an inner one needs its parent's number. Unrelated groups of streets sit at separate offsets from
 * one origin. write() only saves what the constructor prepared.
 */
#include "testsupport/mapdata/enginetownfixture.h"

#include "testsupport/mapdata/levellistwriter.h"

namespace testsupport {

namespace {

constexpr std::int32_t kTownX = 1000000;
constexpr std::int32_t kTownY = 5000000;

} // namespace

EngineTownFixture::EngineTownFixture(std::uint32_t searchLevel)
{
    MapFilesBuilder& b = m_builder;
    b.setDatasetFlag(2);
    b.setSearchLevel(searchLevel);
    // The defaults describe a flagged street of the usual class; the points pass attributes 0 to
    // stay unflagged.
    auto add = [&](char type, std::vector<IntPoint> points, std::vector<NamePiece> name,
                   std::uint16_t group = kStreetClass, std::uint8_t priority = kStreetPriority,
                   std::uint32_t attributes = 0x4000) {
        MapElementSpec e;
        e.type = type;
        e.points = std::move(points);
        e.name = std::move(name);
        e.group = group;
        e.priority = priority;
        e.attributes = attributes;
        return b.add(e);
    };
    auto line = [&](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                    const std::string& name, std::uint16_t group = kStreetClass,
                    std::uint32_t attributes = 0x4000) {
        return add('p', { { x1, y1 }, { x2, y2 } }, { { name, 1 } }, group, kStreetPriority, attributes);
    };

    // The three elements share exact joints at x + 100 and x + 200, and moving one end alone would
    // break the chain. The shape point at x + 50 is no joint.
    hauptstrasse[0] = add('p', { { kTownX, kTownY }, { kTownX + 50, kTownY }, { kTownX + 100, kTownY } },
        { { "HAUPTSTRASSE", 1 } });
    hauptstrasse[1] = line(kTownX + 100, kTownY, kTownX + 200, kTownY, "HAUPTSTRASSE");
    hauptstrasse[2] = line(kTownX + 200, kTownY, kTownX + 300, kTownY, "HAUPTSTRASSE");
    hauptstrasseNord = line(kTownX + 300, kTownY + 10, kTownX + 400, kTownY + 10, "HAUPTSTRASSE NORD");
    kreuzweg[0] = line(kTownX + 100, kTownY, kTownX + 100, kTownY + 100, "KREUZWEG");
    kreuzweg[1] = line(kTownX + 100, kTownY - 100, kTownX + 100, kTownY, "KREUZWEG");
    // Crosses at x + 150, halfway along the second element, where neither street has a point of
    // its own.
    querstrasse = line(kTownX + 150, kTownY - 50, kTownX + 150, kTownY + 50, "QUERSTRASSE");
    feldweg = line(kTownX + 300, kTownY, kTownX + 300, kTownY - 100, "FELDWEG", 1004);
    graben = line(kTownX, kTownY, kTownX, kTownY - 100, "GRABEN", 1091);

    markt = line(kTownX + 2000, kTownY, kTownX + 2100, kTownY, "MARKT/KIRCHGASSE~KIRCHG./SCHULWEG");
    schulweg = line(kTownX + 2100, kTownY, kTownX + 2200, kTownY, "SCHULWEG");
    marktPoint = add('t', { { kTownX + 2050, kTownY } }, { { "MARKT", 1 } }, 500, 1, 0);
    // The first point is repeated last to close the ring; the line below starts at its third
    // corner.
    stadtpark = add('y',
        { { kTownX + 3000, kTownY }, { kTownX + 3100, kTownY }, { kTownX + 3100, kTownY + 100 },
            { kTownX + 3000, kTownY } },
        { { "STADTPARK", 1 } });
    stadtparkLine = line(kTownX + 3100, kTownY + 100, kTownX + 3200, kTownY + 100, "STADTPARK");

    parallelweg[0] = line(kTownX + 4000, kTownY, kTownX + 4100, kTownY, "PARALLELWEG");
    parallelweg[1] = line(kTownX + 4000, kTownY + 99, kTownX + 4100, kTownY + 99, "PARALLELWEG");
    parallelweg[2] = line(kTownX + 4000, kTownY + 199, kTownX + 4100, kTownY + 199, "PARALLELWEG");

    rathaus = add('t', { { kTownX + 6000, kTownY } }, { { "RATHAUS", 1 }, { "TOWN HALL", 2 } }, 500,
        kStreetPriority, 0);

    for (std::size_t i = 0; i < lindenallee.size(); ++i) {
        // Element i runs from 100 * i to 100 * (i + 1), so neighbours share an end point. At 10000
        // units north of the origin the chain lies at 50.1 degrees.
        const auto x = kTownX + std::int32_t(i) * 100;
        lindenallee[i] = line(x, kTownY + 10000, x + 100, kTownY + 10000, "LINDENALLEE");
    }

    alteGasse
        = line(kTownX + 12000, kTownY, kTownX + 12100, kTownY, "ALTE GASSE/NEUE GASSE", kStreetClass, 0);
    neueGasse = line(kTownX + 12100, kTownY, kTownX + 12200, kTownY, "NEUE GASSE/ALTE GASSE");

    std::string many;
    // The bound is inclusive, giving 17 names, and only the first has no slash before it: N0/N1/N2
    // and so on to N16.
    for (int i = 0; i <= 16; ++i)
        many += (i ? "/N" : "N") + std::to_string(i);
    manyNames[0] = line(kTownX + 14000, kTownY, kTownX + 14100, kTownY, many);
    manyNames[1] = line(kTownX + 14100, kTownY, kTownX + 14200, kTownY, many);

    zwillingsweg[0] = line(kTownX + 16000, kTownY, kTownX + 16100, kTownY + 100, "ZWILLINGSWEG");
    zwillingsweg[1] = line(kTownX + 16000, kTownY, kTownX + 16100, kTownY + 100, "ZWILLINGSWEG");

    // The end points and kEndwegCount belong together: the rounding case depends on this exact
    // length, the square root of 442, about 21.02 units.
    endweg = line(kTownX + 20000, kTownY, kTownX + 20001, kTownY + 21, "ENDWEG");
    hauptstrasseOst = line(kTownX + 30000, kTownY, kTownX + 30100, kTownY, "HAUPTSTRASSE");

    DatasetFolderBuilder& d = b.datasets();
    // House numbers: side codes per record, one number per side and record.
    const std::uint32_t h0 = id(hauptstrasse[0]);
    // A range takes two records, one per end: side 1 gets 2 then 10, side 2 gets 1 then 9.
    d.addHouseNumbers(h0, 0, 12, 13, 2, 1);
    d.addHouseNumbers(h0, 1, 12, 13, 10, 9);
    const std::uint32_t h1 = id(hauptstrasse[1]);
    // A listing takes one record per number, and the unused side 2 is given code 0 and number 0.
    d.addHouseNumbers(h1, 0, 15, 0, 12, 0);
    d.addHouseNumbers(h1, 1, 15, 0, 16, 0);
    d.addHouseNumbers(h1, 2, 15, 0, 20, 0);
    d.addHouseNumbers(id(kreuzweg[0]), 0, 13, 0, 1, 0);
    d.addHouseNumbers(id(kreuzweg[0]), 1, 13, 0, 5, 0);
    d.addHouseNumbers(id(endweg), 0, 14, 0, 1, 0);
    d.addHouseNumbers(id(endweg), 1, 14, 0, kEndwegCount, 0);

    // Areas: the town with two districts of level 2 and three blocks of level 1.
    d.addCountry(1, 100, "LAND");
    // 0x101 is 257, the decimal name that the state's area carries below; the two must agree.
    d.addFederalState(0x101, 100, "STAAT");
    using Area = DatasetFolderBuilder::Area;
    auto area = [&](std::uint32_t level, const std::string& name, std::int32_t parent, const FloatBox& box,
                    std::vector<std::size_t> elements = {}) {
        Area a;
        a.level = level;
        a.name = name;
        a.parent = parent;
        a.box = box;
        for (std::size_t e : elements)
            a.elements.push_back(id(e));
        return d.addArea(a);
    };
    country = area(10, "1", -1, { 5, 45, 15, 55 });
    state = area(8, "257", std::int32_t(country), { 9, 49, 11, 51 });
    town = area(6, "STADT", std::int32_t(state), { 9.9f, 49.9f, 10.2f, 50.2f });
    nord = area(2, "NORD", std::int32_t(town), { 9.9f, 50.0f, 10.2f, 50.2f });
    sued = area(2, "SUED", std::int32_t(town), { 9.9f, 49.9f, 10.2f, 50.0f });
    blockN1 = area(
        1, "N1", std::int32_t(nord), { 10.0f, 50.05f, 10.1f, 50.2f }, { lindenallee[0], lindenallee[1] });
    blockN2 = area(
        1, "N2", std::int32_t(nord), { 10.1f, 50.05f, 10.2f, 50.2f }, { lindenallee[2], lindenallee[3] });
    // Membership follows the element lists, not the boxes: the fifth LINDENALLEE element is listed
    // here although it lies at 50.1 degrees, north of this box.
    blockS1 = area(1, "S1", std::int32_t(sued), { 10.0f, 49.9f, 10.2f, 50.0f },
        { lindenallee[4], alteGasse, neueGasse });
    // Index 3 is left out so that N2 holds one element with a postal code and one without.
    for (std::size_t i : { 0, 1, 2, 4 })
        d.addElementPostalCodes(id(lindenallee[i]), { "10115" });
    d.addElementPostalCodes(id(alteGasse), { "20000" });
    d.addElementPostalCodes(id(neueGasse), { "20000" });

    // This entry and the next carry the id of the same point, so one element is found under two
    // names.
    d.addGlobalPoi(kPoiCategory, 1, "RATHAUS", std::int32_t(id(rathaus)), 1);
    d.addGlobalPoi(kPoiCategory, 1, "TOWN HALL", std::int32_t(id(rathaus)), 102);
    d.addGlobalPoi(kPoiCategory, 1, "MARKT", std::int32_t(id(marktPoint)), 101);
}

bool EngineTownFixture::write(const std::string& hostFolder) const
{
    if (!m_builder.write(hostFolder, "town"))
        return false;
    LevelListWriter list;
    list.map(u"town.dat", u"style.stl", 100000000);
    return list.writeHost(hostFolder + "/town.lvl");
}

} // namespace testsupport
