/*
 * Builds its map elements in the constructor and writes files only on request. The index returned
 * by the builder is kept in a public member, which id() turns into the element's id. Positions are
 * offsets from one origin, kX and kY.
 */
#include "testsupport/mapdata/enginelayerfixture.h"

#include "testsupport/mapdata/levellistwriter.h"

namespace testsupport {

namespace {

constexpr std::int32_t kX = 1000000;
constexpr std::int32_t kY = 5000000;

} // namespace

EngineLayerFixture::EngineLayerFixture()
{
    auto point = [&](std::int32_t x, const std::string& name) {
        MapElementSpec e;
        e.type = 't';
        e.points = { { kX + x, kY + 20 } };
        e.name = { { name, 1 } };
        e.group = kPointClass;
        e.priority = 1;
        return m_builder.add(e);
    };
    hauptbahnhof = point(150, "HAUPTBAHNHOF");
    hauptwache = point(350, "HAUPTWACHE");
    // \xDC is the single Latin-1 byte for U umlaut, so this name is not UTF-8.
    muellersHof = point(250, "M\xDCLLERS HOF");
    hofladen = point(50, "HOFLADEN AM HOF");
    MapElementSpec street;
    street.type = 'p';
    street.points = { { kX + 50, kY + 50 }, { kX + 150, kY + 50 } };
    street.name = { { "GARTENSTRASSE", 1 } };
    street.group = 1010;
    street.priority = 3;
    street.attributes = 0x4000;
    gartenstrasse = m_builder.add(street);
}

bool EngineLayerFixture::write(const std::string& hostFolder) const
{
    // The level list is written only once the map files are, and it refers to them by the base
    // name "layer".
    if (!m_builder.write(hostFolder, "layer"))
        return false;
    LevelListWriter list;
    list.map(u"layer.dat", u"style.stl", 100000000);
    return list.writeHost(hostFolder + "/layer.lvl");
}

} // namespace testsupport
