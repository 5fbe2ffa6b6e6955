// Areas, waterways and the background raster of a map description.
#include "tools/mapgen/generator.h"
#include "tools/mapgen/model.h"

#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/mapdatabase.h"
#include "platform/files/byteio.h"
#include "platform/text/codepage.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "tools/mapgen/description.h"
#include "tools/stylegen/styleset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

namespace fs = std::filesystem;

const std::string kHead = "dataset \"t\"\ncountry 17 \"Deutschland\"\nstate 9 \"Bayern\"\n"
                          "city \"Au\" box 10.09000 49.99000 10.11000 50.01000 postal \"91001\"\n"
                          "postal \"91001\" box 10.09000 49.99000 10.11000 50.01000\n";
// Two streets meeting at 10.10200 50.00000; the river passes through the
// middle point of Ahornweg and through the junction.
const std::string kStreets
    = "street \"Ahornweg\" class residential : 10.10000 50.00000, 10.10100 50.00000, 10.10200 50.00000\n"
      "street \"Birkenweg\" class residential : 10.10200 50.00000, 10.10200 50.00200\n";
const std::string kSurfaces = "area park \"Stadtpark\" : 10.10000 50.00100, 10.10100 50.00100, 10.10100 "
                              "50.00200, 10.10000 50.00200, 10.10000 50.00100\n"
                              "area forest : 10.09500 50.00100, 10.09800 50.00100, 10.09800 50.00300\n"
                              "waterway river \"Au\" : 10.10100 49.99900, 10.10100 50.00000, 10.10200 "
                              "50.00000, 10.10300 50.00100\n"
                              "waterway stream : 10.09000 50.00000, 10.09500 50.00000\n"
                              "raster land : 9.90000 49.80000, 10.30000 49.80000, 10.30000 50.20000, 9.90000 "
                              "50.20000\n"
                              "raster water : 10.20000 49.90000, 10.25000 49.90000, 10.25000 49.95000\n";

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MapgenAreasTest : public ::testing::Test {
protected:
    mapgen::Result run(const std::string& text, const std::string& out, bool sfs = false)
    {
        mapgen::Options options;
        options.sfs = sfs;
        return mapgen::generateFromText(text, "town.txt", fs::path(m_root.path()) / out, options);
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(MapgenAreasTest, RefusesBrokenAreaWaterwayAndRasterStatements)
{
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        { "area lake : 10.1 50.0, 10.2 50.0, 10.2 50.1\n", "town.txt:8: unknown kind of area \"lake\"" },
        { "waterway canal : 10.1 50.0, 10.2 50.0\n", "town.txt:8: unknown kind of waterway \"canal\"" },
        { "area water : 10.1 50.0, 10.2 50.0, 10.1 50.0\n",
            "town.txt:8: an area needs at least three different points" },
        { "area water \"See\" : 10.1 50.0, 10.2 50.0, 10.2 50.0, 10.1 50.1\n",
            "town.txt:8: an area repeats a point" },
        { "waterway river : 10.1 50.0\n", "town.txt:8: a waterway needs at least two points" },
        { "waterway river \"Ach\" 10.1 50.0, 10.2 50.0\n", "town.txt:8: expected \":\" and the points" },
        { "raster sea : 10.1 50.0, 10.2 50.0, 10.2 50.1\n",
            "town.txt:8: a raster polygon is \"land\" or \"water\"" },
        { "raster land : 10.1 50.0, 10.2 50.0\n",
            "town.txt:8: a raster polygon needs at least three different points" },
        { "area park \"Łazienki\" : 10.1 50.0, 10.2 50.0, 10.2 50.1\n",
            "town.txt:8: \"Łazienki\" cannot be written in code page 1252" },
    };
    int n = 0;
    for (const auto& c : cases) {
        const mapgen::Result r = run(kHead + kStreets + c.line, "bad" + std::to_string(n++));
        EXPECT_FALSE(r.ok) << c.line;
        EXPECT_EQ(r.error, c.error) << c.line;
    }
}

TEST_F(MapgenAreasTest, AreasAndWaterwaysAreElementsBelowTheStreetsAndNeverStreets)
{
    const mapgen::Result plain = run(kHead + kStreets, "plain");
    const mapgen::Result r = run(kHead + kStreets + kSurfaces, "out");
    ASSERT_TRUE(plain.ok) << plain.error;
    ASSERT_TRUE(r.ok) << r.error;
    // The waterway shares points with both streets but cuts neither and adds
    // no crossing or link: the road network is the same.
    const auto roadNetwork = [&](const char* out) {
        std::string all;
        for (const char* name : { "level0.net", "level1.net", "level0.sep" })
            all += fileBytes(fs::path(m_root.path()) / out / "kwa" / name);
        return all;
    };
    EXPECT_EQ(roadNetwork("plain"), roadNetwork("out"));
    EXPECT_NE(r.summary.find(
                  "streets 2, elements 6, points of interest 0, areas 2, waterways 2, raster polygons 2, "
                  "level 0: crossings 3 links"),
        std::string::npos)
        << r.summary;

    BlockCacheHandle cache = BlockCache::create(64);
    MapDatabasePtr db = MapDatabase::create(cache);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->open(u"\\out\\maps\\t"));
    const testsupport::MapFilesBuilder ids;
    const struct {
        std::size_t index;
        std::uint16_t group;
        std::uint8_t level;
        std::u16string name;
        std::uint32_t points;
    } expected[] = {
        { 0, 1060, 6, u"Ahornweg", 3 },
        { 1, 1060, 6, u"Birkenweg", 2 },
        { 2, 2030, 3, u"Stadtpark", 4 }, // the closing point is not stored twice
        { 3, 2040, 3, u"", 3 },
        { 4, 2110, 5, u"Au", 4 },
        { 5, 2120, 5, u"", 2 },
    };
    for (const auto& x : expected) {
        SCOPED_TRACE(x.index);
        RetrievalEngine::MapElementHandle e;
        ASSERT_TRUE(db->elementById(e, ids.idOf(x.index)));
        EXPECT_EQ(e->groupNumber(), x.group);
        EXPECT_EQ(e->priority(), x.level);
        EXPECT_EQ(e->name(), x.name);
        EXPECT_EQ(e->pointCount(), x.points);
        // Areas are of the area kind; only streets carry the street flag
        // (unpacked bit 27).
        EXPECT_EQ(e->kind(), x.group == 2030 || x.group == 2040 ? 2 : 1);
        EXPECT_EQ((e->attributeWord() >> 27) & 1u, x.level == 6 ? 1u : 0u);
    }
    db->close();
}

TEST_F(MapgenAreasTest, TheRasterIsNamedInTheLevelListFromFifteenMetresPerPixel)
{
    for (const bool sfs : { false, true }) {
        SCOPED_TRACE(sfs);
        const std::string out = sfs ? "sfs" : "plain";
        const mapgen::Result r = run(kHead + kStreets + kSurfaces, out, sfs);
        ASSERT_TRUE(r.ok) << r.error;
        const fs::path maps = fs::path(m_root.path()) / out / "maps";
        const std::string list = fileBytes(maps / "t.lvl");
        // The map lines end at the first raster line.
        EXPECT_EQ(list, "t.dat default-day.rvs 100000000 default-night.rvs\r\n15 t.iso\r\n");
        if (sfs) {
            // In the container, where the map list reads it (the pictures' test compares both forms).
            EXPECT_FALSE(fs::exists(maps / "t.iso"));
            continue;
        }
        const std::string raster = fileBytes(maps / "t.iso");
        ASSERT_GE(raster.size(), 36u);
        EXPECT_EQ(byteio::loadU32(reinterpret_cast<const std::uint8_t*>(raster.data())), 0x22112000u);
        // The box is that of the land and water polygons.
        float box[4];
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t bits
                = byteio::loadU32(reinterpret_cast<const std::uint8_t*>(raster.data()) + 4 + 4 * i);
            std::memcpy(&box[i], &bits, 4);
        }
        EXPECT_FLOAT_EQ(box[0], 9.9f);
        EXPECT_FLOAT_EQ(box[1], 49.8f);
        EXPECT_FLOAT_EQ(box[2], 10.3f);
        EXPECT_FLOAT_EQ(box[3], 50.2f);
    }
    // Without raster statements the level list names the map alone.
    ASSERT_TRUE(run(kHead + kStreets, "none").ok);
    EXPECT_EQ(fileBytes(fs::path(m_root.path()) / "none" / "maps" / "t.lvl"),
        "t.dat default-day.rvs 100000000 default-night.rvs\r\n");
    EXPECT_FALSE(fs::exists(fs::path(m_root.path()) / "none" / "maps" / "t.iso"));
}

// Every map set carries the style files stylegen makes of the built-in
// description, or of the one its description names beside itself.
TEST_F(MapgenAreasTest, EveryMapSetCarriesTheStyleFilesOfItsStyleDescription)
{
    const std::string authored = fileBytes(fs::path(TREKKO_SOURCE_DIR) / "data" / "styles" / "default.txt");
    ASSERT_FALSE(authored.empty());
    EXPECT_EQ(mapgen::defaultStyleText(), authored);
    stylegen::StyleSet expected;
    std::vector<std::string> errors;
    ASSERT_TRUE(stylegen::buildStyleSet(authored, "default.txt", expected, errors));
    for (const bool sfs : { false, true }) {
        const std::string out = sfs ? "sfs" : "plain";
        const mapgen::Result r = run(kHead + kStreets, out, sfs);
        ASSERT_TRUE(r.ok) << r.error;
        const fs::path maps = fs::path(m_root.path()) / out / "maps";
        EXPECT_EQ(fileBytes(maps / "default-day.rvs"), expected.dayBytes) << out;
        EXPECT_EQ(fileBytes(maps / "default-night.rvs"), expected.nightBytes) << out;
        EXPECT_FALSE(fs::exists(maps / "style.stl"));
    }

    // A description of its own, named relative to the map description.
    const fs::path folder = fs::path(m_root.path()) / "source";
    fs::create_directories(folder / "styles");
    std::string own = authored;
    own.replace(own.find("styleset default"), 16, "styleset own");
    std::ofstream(folder / "styles" / "own.txt", std::ios::binary) << own;
    std::ofstream(folder / "town.txt", std::ios::binary) << kHead << "style \"styles/own.txt\"\n" << kStreets;
    EXPECT_EQ(mapgen::styleDescriptionOf(folder / "town.txt"), folder / "styles/own.txt");
    const mapgen::Result r
        = mapgen::generateFromFile(folder / "town.txt", fs::path(m_root.path()) / "own", mapgen::Options {});
    ASSERT_TRUE(r.ok) << r.error;
    const fs::path maps = fs::path(m_root.path()) / "own" / "maps";
    EXPECT_EQ(fileBytes(maps / "t.lvl"), "t.dat own-day.rvs 100000000 own-night.rvs\r\n");
    EXPECT_EQ(fileBytes(maps / "own-night.rvs").size(), expected.nightBytes.size());

    // A style description that is missing or refused fails the run and
    // leaves nothing behind; the message names the style statement's line.
    struct Case {
        const char* style; // the file's text, or null for none
        const char* message;
        bool refused;
    };
    const Case cases[] = {
        { nullptr, "town.txt:6: style description ", false },
        { "styleset bad\nfrobnicate 1\n", "town.txt:6: ", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove(folder / "styles" / "own.txt");
        if (c.style)
            std::ofstream(folder / "styles" / "own.txt", std::ios::binary) << c.style;
        const fs::path target = fs::path(m_root.path()) / (c.style ? "bad" : "missing");
        const mapgen::Result failed
            = mapgen::generateFromFile(folder / "town.txt", target, mapgen::Options {});
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.refused, c.refused);
        EXPECT_NE(failed.error.find(c.message), std::string::npos) << failed.error;
        EXPECT_NE(failed.error.find("own.txt"), std::string::npos) << failed.error;
        EXPECT_FALSE(fs::exists(target));
    }
    // A second style statement is refused.
    EXPECT_FALSE(run(kHead + "style \"a.txt\"\nstyle \"b.txt\"\n" + kStreets, "twice").ok);
}

// The map display keeps 1001 to 1004 for its route and traffic lines and
// leaves out type codes from 400 on its overview levels: no class, area or
// waterway may take those ids, and points of interest stay below 400.
TEST(MapgenTables, TypeCodesStayClearOfTheOverlaysAndTheOverviewFilter)
{
    for (const mapgen::RoadClass& c : mapgen::roadClasses()) {
        EXPECT_TRUE(c.group < 1001 || c.group > 1004) << c.name;
        EXPECT_GE(c.group, 1005) << c.name;
        EXPECT_LE(c.group, 1090) << c.name;
        EXPECT_EQ(c.priority, 6) << c.name;
    }
    for (const mapgen::PoiCategory& p : mapgen::poiCategories()) {
        EXPECT_GE(p.code, 101) << p.name;
        EXPECT_LT(p.code, 400) << p.name;
    }
    // Land use, then green, then water, then waterways, all below the streets.
    const auto levelOf = [](const char* name) {
        const mapgen::SurfaceKind* k = mapgen::areaKindNamed(name);
        return k ? int(k->level) : int(mapgen::waterwayKindNamed(name)->level);
    };
    EXPECT_EQ(levelOf("residential"), levelOf("industrial"));
    EXPECT_LT(levelOf("industrial"), levelOf("park"));
    EXPECT_EQ(levelOf("park"), levelOf("forest"));
    EXPECT_LT(levelOf("forest"), levelOf("water"));
    EXPECT_LT(levelOf("water"), levelOf("river"));
    EXPECT_EQ(levelOf("river"), levelOf("stream"));
    EXPECT_LT(levelOf("stream"), 6);
    for (const auto kinds : { mapgen::areaKinds(), mapgen::waterwayKinds() })
        for (const mapgen::SurfaceKind& k : kinds)
            EXPECT_GE(k.code, 2000) << k.name;
}

// The display town holds everything the map shows: an area of each kind,
// each waterway, the numbered classes with their numbers, a point of
// interest of every category, and land and water for the raster.
TEST(DisplayTown, HoldsEveryKindAndGeneratesInBothForms)
{
    const testsupport::GeneratedMapSet& set = testsupport::GeneratedMapSet::displayTown();
    ASSERT_TRUE(set.ok()) << set.error();
    mapgen::Description d;
    mapgen::Failure failure;
    ASSERT_TRUE(mapgen::parseDescription(
        fileBytes(fs::path(TREKKO_SOURCE_DIR) / "testsupport/maps/display-town.txt"), d, failure))
        << failure.message;
    std::set<std::string> kinds;
    for (const mapgen::Surface& a : d.areas)
        kinds.insert(a.kind->name);
    for (const mapgen::Surface& w : d.waterways)
        kinds.insert(w.kind->name);
    for (const auto table : { mapgen::areaKinds(), mapgen::waterwayKinds() })
        for (const mapgen::SurfaceKind& k : table)
            EXPECT_TRUE(kinds.count(k.name)) << k.name;
    std::set<std::uint16_t> numbered;
    for (const mapgen::Street& s : d.streets)
        if (!s.numbers.empty())
            numbered.insert(s.roadClass->group);
    EXPECT_EQ(numbered, (std::set<std::uint16_t> { 1010, 1020, 1030 }));
    std::set<std::string> categories;
    for (const mapgen::Poi& p : d.pois)
        if (p.category)
            categories.insert(p.category->name);
    EXPECT_EQ(categories.size(), mapgen::poiCategories().size());
    bool land = false, water = false;
    for (const mapgen::RasterPolygon& r : d.raster)
        (r.water ? water : land) = true;
    EXPECT_TRUE(land && water);
    // Beside the level list, or in the map container where the map list reads it then.
    EXPECT_TRUE(fs::exists(
        fs::path(set.folder(testsupport::GeneratedMapSet::Form::Plain)) / "maps" / "display-town.iso"));
    EXPECT_TRUE(fs::exists(
        fs::path(set.folder(testsupport::GeneratedMapSet::Form::Container)) / "maps" / "maps.sfs"));
}

} // namespace
