#include "testsupport/mapdata/enginetownfixture.h"

#include "testsupport/mapdata/levellistwriter.h"

namespace testsupport {

namespace {

constexpr std::int32_t kX = 1000000;
constexpr std::int32_t kY = 5000000;

} // namespace

EngineTownFixture::EngineTownFixture(std::uint32_t searchLevel)
{
    MapFilesBuilder& b = m_builder;
    b.setDatasetFlag(2);
    b.setSearchLevel(searchLevel);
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

    hauptstrasse[0] = add('p', { { kX, kY }, { kX + 50, kY }, { kX + 100, kY } }, { { "HAUPTSTRASSE", 1 } });
    hauptstrasse[1] = line(kX + 100, kY, kX + 200, kY, "HAUPTSTRASSE");
    hauptstrasse[2] = line(kX + 200, kY, kX + 300, kY, "HAUPTSTRASSE");
    hauptstrasseNord = line(kX + 300, kY + 10, kX + 400, kY + 10, "HAUPTSTRASSE NORD");
    kreuzweg[0] = line(kX + 100, kY, kX + 100, kY + 100, "KREUZWEG");
    kreuzweg[1] = line(kX + 100, kY - 100, kX + 100, kY, "KREUZWEG");
    querstrasse = line(kX + 150, kY - 50, kX + 150, kY + 50, "QUERSTRASSE");
    feldweg = line(kX + 300, kY, kX + 300, kY - 100, "FELDWEG", 1004);
    graben = line(kX, kY, kX, kY - 100, "GRABEN", 1091);

    markt = line(kX + 2000, kY, kX + 2100, kY, "MARKT/KIRCHGASSE~KIRCHG./SCHULWEG");
    schulweg = line(kX + 2100, kY, kX + 2200, kY, "SCHULWEG");
    marktPoint = add('t', { { kX + 2050, kY } }, { { "MARKT", 1 } }, 500, 1, 0);
    stadtpark = add('y', { { kX + 3000, kY }, { kX + 3100, kY }, { kX + 3100, kY + 100 }, { kX + 3000, kY } },
        { { "STADTPARK", 1 } });
    stadtparkLine = line(kX + 3100, kY + 100, kX + 3200, kY + 100, "STADTPARK");

    parallelweg[0] = line(kX + 4000, kY, kX + 4100, kY, "PARALLELWEG");
    parallelweg[1] = line(kX + 4000, kY + 99, kX + 4100, kY + 99, "PARALLELWEG");
    parallelweg[2] = line(kX + 4000, kY + 199, kX + 4100, kY + 199, "PARALLELWEG");

    rathaus
        = add('t', { { kX + 6000, kY } }, { { "RATHAUS", 1 }, { "TOWN HALL", 2 } }, 500, kStreetPriority, 0);

    for (std::size_t i = 0; i < lindenallee.size(); ++i) {
        const auto x = kX + std::int32_t(i) * 100;
        lindenallee[i] = line(x, kY + 10000, x + 100, kY + 10000, "LINDENALLEE");
    }

    alteGasse = line(kX + 12000, kY, kX + 12100, kY, "ALTE GASSE/NEUE GASSE", kStreetClass, 0);
    neueGasse = line(kX + 12100, kY, kX + 12200, kY, "NEUE GASSE/ALTE GASSE");

    std::string many;
    for (int i = 0; i <= 16; ++i)
        many += (i ? "/N" : "N") + std::to_string(i);
    manyNames[0] = line(kX + 14000, kY, kX + 14100, kY, many);
    manyNames[1] = line(kX + 14100, kY, kX + 14200, kY, many);

    zwillingsweg[0] = line(kX + 16000, kY, kX + 16100, kY + 100, "ZWILLINGSWEG");
    zwillingsweg[1] = line(kX + 16000, kY, kX + 16100, kY + 100, "ZWILLINGSWEG");

    endweg = line(kX + 20000, kY, kX + 20001, kY + 21, "ENDWEG");
    hauptstrasseOst = line(kX + 30000, kY, kX + 30100, kY, "HAUPTSTRASSE");

    DatasetFolderBuilder& d = b.datasets();
    // House numbers: side codes per record, one number per side and record.
    const std::uint32_t h0 = id(hauptstrasse[0]);
    d.addHouseNumbers(h0, 0, 12, 13, 2, 1);
    d.addHouseNumbers(h0, 1, 12, 13, 10, 9);
    const std::uint32_t h1 = id(hauptstrasse[1]);
    d.addHouseNumbers(h1, 0, 15, 0, 12, 0);
    d.addHouseNumbers(h1, 1, 15, 0, 16, 0);
    d.addHouseNumbers(h1, 2, 15, 0, 20, 0);
    d.addHouseNumbers(id(kreuzweg[0]), 0, 13, 0, 1, 0);
    d.addHouseNumbers(id(kreuzweg[0]), 1, 13, 0, 5, 0);
    d.addHouseNumbers(id(endweg), 0, 14, 0, 1, 0);
    d.addHouseNumbers(id(endweg), 1, 14, 0, kEndwegCount, 0);

    // Areas: the town with two districts of level 2 and three blocks of level 1.
    d.addCountry(1, 100, "LAND");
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
    blockS1 = area(1, "S1", std::int32_t(sued), { 10.0f, 49.9f, 10.2f, 50.0f },
        { lindenallee[4], alteGasse, neueGasse });
    for (std::size_t i : { 0, 1, 2, 4 })
        d.addElementPostalCodes(id(lindenallee[i]), { "10115" });
    d.addElementPostalCodes(id(alteGasse), { "20000" });
    d.addElementPostalCodes(id(neueGasse), { "20000" });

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
