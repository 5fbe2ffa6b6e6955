// The OpenStreetMap import: its rules one by one, the hand-written town end to
// end through mapgen, damaged input, and the two real extracts of the shared
// data against osmium-tool's own counts.
#include "foundation/geometry.h"
#include "mapdata/engine/datasettables.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/coordinates.h"
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "platform/text/wtext.h"
#include "roadnet/crossinghandle.h"
#include "roadnet/roadnetwork.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "tools/mapgen/generator.h"
#include "tools/osmimport/osmimport.h"
#include "tools/osmimport/rules.h"

#include "testsupport/maps/osmmapset.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(TREKKO_SOURCE_DIR) + "/tests/tools/data/osm/";
const std::string kShared = std::string(TREKKO_SHARED_DATA) + "/osm/";

std::string importBytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs a command line; its standard output, and its exit status in `status`.
std::string run(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The description's lines that begin with a prefix.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The points of interest of a data folder as the navigation core's search in
// the whole country lists them: each name with the town it is listed in.
std::multimap<std::string, std::string> poiTowns(const std::string& dataFolder, const std::string& country)
{
    int status = 0;
    const std::string found = run(
        std::string(NAVCLI_PATH) + " --data " + dataFolder + " search pois --country " + country, status);
    EXPECT_EQ(status, 0);
    std::multimap<std::string, std::string> towns;
    std::istringstream in(found);
    for (std::string line; std::getline(in, line);) {
        // element id, name, distance, town
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab - from));
            if (tab == std::string::npos) {
                break;
            }
            from = tab + 1;
        }
        if (fields.size() == 4) {
            towns.emplace(fields[1], fields[3]);
        } else {
            ADD_FAILURE() << "navcli: " << line;
        }
    }
    return towns;
}

// The rows of a navcli search in a data folder, split at tabs; none when it
// finds nothing.
std::vector<std::vector<std::string>> navcliRows(const std::string& dataFolder, const std::string& search)
{
    int status = 0;
    const std::string found
        = run(std::string(NAVCLI_PATH) + " --data " + dataFolder + " search " + search, status);
    EXPECT_LE(status, 1) << search;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(found);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string>& fields = rows.emplace_back();
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) {
            fields.push_back(field);
        }
        // A last empty field leaves no text behind its tab.
        if (!line.empty() && line.back() == '\t') {
            fields.emplace_back();
        }
    }
    return rows;
}

// The quoted texts of a description line in their order, escapes undone.
std::vector<std::string> quotedTexts(const std::string& line)
{
    std::vector<std::string> texts;
    for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1)) {
        std::string& text = texts.emplace_back();
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] == '\\' && at + 1 < line.size()) {
                ++at;
            }
            text.push_back(line[at]);
        }
    }
    return texts;
}

// The value of a description line's `city "NAME"`, empty when it has none.
std::string cityOfLine(const std::string& line)
{
    const std::size_t at = line.find(" city \"");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + 7;
    return line.substr(from, line.find('"', from) - from);
}

// For every kind: read = written + the dropped counts.
void expectBalanced(const osmimport::ImportResult& r)
{
    for (const std::string kind : { "roads", "housenumbers", "interpolations", "pois", "restrictions" }) {
        std::uint64_t dropped = 0;
        for (const osmimport::ReportLine& line : r.report) {
            if (line.key.rfind(kind + "\tdropped\t", 0) == 0) {
                dropped += line.count;
            }
        }
        EXPECT_EQ(r.count(kind + "\tread"), r.count(kind + "\twritten") + dropped) << kind;
    }
}

TEST(OsmImportRules, ClassifiesRoadsAndTheirDirection)
{
    using osmimport::Tags;
    const struct {
        Tags tags;
        const char* roadClass; // "" when dropped
        const char* dropReason;
        int direction;
    } cases[] = {
        { { { "highway", "residential" } }, "residential", "", 0 },
        { { { "highway", "motorway_link" } }, "motorway_link", "", 0 },
        { { { "highway", "motorway" } }, "motorway", "", 1 },
        { { { "highway", "motorway" }, { "oneway", "no" } }, "motorway", "", 0 },
        { { { "highway", "primary" }, { "junction", "roundabout" } }, "primary", "", 1 },
        { { { "highway", "tertiary" }, { "junction", "circular" }, { "oneway", "no" } }, "tertiary", "", 0 },
        { { { "highway", "residential" }, { "oneway", "-1" } }, "residential", "", -1 },
        { { { "highway", "residential" }, { "oneway", "reverse" } }, "residential", "", -1 },
        { { { "highway", "residential" }, { "oneway", "true" } }, "residential", "", 1 },
        { { { "highway", "residential" }, { "oneway", "reversible" } }, "", "reversible", 0 },
        { { { "highway", "track" } }, "", "track", 0 },
        { { { "highway", "track" }, { "motor_vehicle", "destination" } }, "track", "", 0 },
        { { { "highway", "footway" } }, "", "not_for_cars", 0 },
        { { { "highway", "construction" } }, "", "not_for_cars", 0 },
        { { { "highway", "service" }, { "access", "private" } }, "", "no_access", 0 },
        // The most specific access tag wins.
        { { { "highway", "service" }, { "access", "no" }, { "motorcar", "yes" } }, "service", "", 0 },
        { { { "highway", "service" }, { "access", "yes" }, { "motor_vehicle", "no" } }, "", "no_access", 0 },
        { { { "highway", "pedestrian" }, { "area", "yes" } }, "", "not_for_cars", 0 },
        { { { "highway", "residential" }, { "area", "yes" } }, "", "area", 0 },
        { { { "highway", "service" }, { "route", "ferry" } }, "", "ferry", 0 },
    };
    for (const auto& c : cases) {
        const osmimport::RoadDecision d = osmimport::classifyRoad(c.tags);
        SCOPED_TRACE(
            c.tags[0].second + (c.tags.size() > 1 ? " " + c.tags[1].first + "=" + c.tags[1].second : ""));
        EXPECT_EQ(d.road, std::string(c.roadClass) != "");
        EXPECT_EQ(d.roadClass, c.roadClass);
        EXPECT_EQ(d.dropReason, c.dropReason);
        EXPECT_EQ(d.direction, c.direction);
    }
    EXPECT_TRUE(osmimport::classifyRoad(
        { { "highway", "primary" }, { "oneway", "yes" }, { "oneway:conditional", "no" } })
                    .conditionalOnewayIgnored);
}

TEST(OsmImportRules, RoundsHalfAwayFromZeroAndWritesFiveDecimals)
{
    const struct {
        std::int32_t fixed7;
        std::int32_t unit;
        const char* text;
    } cases[] = {
        { 0, 0, "0.00000" },
        { 49, 0, "0.00000" },
        { 50, 1, "0.00001" },
        { -50, -1, "-0.00001" },
        { -49, 0, "0.00000" },
        { 114999950, 1150000, "11.50000" },
        { -879500052, -8795001, "-87.95001" },
        { 1800000000, 18000000, "180.00000" },
        { -1800000000, -18000000, "-180.00000" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(osmimport::roundToUnit(c.fixed7), c.unit) << c.fixed7;
        EXPECT_EQ(osmimport::formatUnit(osmimport::roundToUnit(c.fixed7)), c.text) << c.fixed7;
    }
}

TEST(OsmImportRules, FitsNamesToTheCodePage)
{
    const struct {
        const char* utf8;
        unsigned codePage;
        std::u16string text;
        bool transliterated;
        bool removed;
    } cases[] = {
        { "Hauptstraße", 1252, u"Hauptstraße", false, false },
        { "Łąkowa", 1252, u"Lakowa", true, false },
        { "Łąkowa", 1250, u"Łąkowa", false, false },
        { "Am \xE2\x80\x9E"
          "Alten\xE2\x80\x9C Weg",
            1252, u"Am „Alten“ Weg", false, false },
        { "A\xE2\x80\x90"
          "B",
            1252, u"A-B", true, false }, // U+2010 hyphen
        { "Zürich", 1253, u"Zurich", true, false },
        { "Kyōto 京都", 1252, u"Kyoto ", true, true },
    };
    for (const auto& c : cases) {
        const osmimport::FittedName f = osmimport::fitName(c.utf8, c.codePage);
        EXPECT_EQ(f.text, c.text) << c.utf8;
        EXPECT_EQ(f.transliterated, c.transliterated) << c.utf8;
        EXPECT_EQ(f.removed, c.removed) << c.utf8;
    }
    EXPECT_EQ(osmimport::foldName(u"  Haupt   STRASSE "), u"haupt strasse");
    EXPECT_EQ(osmimport::foldName(u"Hauptstraße"), osmimport::foldName(u"hauptstraße "));
}

TEST(OsmImportRules, ParsesHouseNumberForms)
{
    using N = osmimport::HouseNumber;
    const struct {
        const char* text;
        bool ok;
        std::vector<N> numbers;
    } cases[] = {
        { "12", true, { { 12, 0 } } },
        { "12a", true, { { 12, 'A' } } },
        { "12 A", true, { { 12, 'A' } } },
        { "12-14", true, { { 12, 0 }, { 14, 0 } } },
        { "12;14", true, { { 12, 0 }, { 14, 0 } } },
        { "3,5,7", true, { { 3, 0 }, { 5, 0 }, { 7, 0 } } },
        { "12/1", false, {} },
        { "12½", false, {} },
        { "1a-3", false, {} },
        { "", false, {} },
        { "0", false, {} },
        { "a", false, {} },
        { "12ab", false, {} },
        { "1234567", false, {} },
        { "12-", false, {} },
    };
    for (const auto& c : cases) {
        std::vector<N> numbers;
        EXPECT_EQ(osmimport::parseHouseNumbers(c.text, numbers), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(numbers, c.numbers) << c.text;
        }
    }
}

TEST(OsmImportRules, ParsesBoxesNamesAndCategories)
{
    osmimport::Box box;
    ASSERT_TRUE(osmimport::parseBox("9.4,47.0,9.7,47.3", box));
    EXPECT_EQ(box.minX, 94000000);
    EXPECT_EQ(box.maxY, 473000000);
    ASSERT_TRUE(osmimport::parseBox("-88,32,-85.7,33.3", box));
    EXPECT_EQ(box.minX, -880000000);
    for (const char* bad : { "", "9.4,47.0,9.7", "9.7,47.0,9.4,47.3", "9.4,47.0,9.7,47.3,1", "181,0,182,1",
             "0,-91,1,0", "9.4,47.0,9.7,47.3x", "a,b,c,d" }) {
        EXPECT_FALSE(osmimport::parseBox(bad, box)) << bad;
    }
    for (const char* good : { "north-bayreuth", "li_2021", "A" }) {
        EXPECT_TRUE(osmimport::isPlainName(good)) << good;
    }
    for (const char* bad : { "", "..", "a/b", "a\\b", "../x", "a b", "a.b" }) {
        EXPECT_FALSE(osmimport::isPlainName(bad)) << bad;
    }
    EXPECT_EQ(osmimport::defaultName("/data/osm/north-bayreuth.osm.gz"), "north-bayreuth");
    EXPECT_EQ(osmimport::defaultName("x.osm.pbf"), "x");
    const struct {
        osmimport::Tags tags;
        const char* category;
        bool keptUnnamed;
    } pois[] = {
        { { { "amenity", "fuel" } }, "fuel", true },
        { { { "amenity", "parking" } }, "parking", true },
        { { { "amenity", "place_of_worship" } }, "church", false },
        { { { "shop", "bakery" } }, "shop", false },
        { { { "tourism", "camp_site" } }, "camp_site", false },
        { { { "amenity", "bench" } }, "", false },
        { { { "leisure", "park" } }, "", false },
    };
    for (const auto& p : pois) {
        const osmimport::PoiCategory c = osmimport::poiCategory(p.tags);
        EXPECT_EQ(c.category, p.category) << p.tags[0].second;
        EXPECT_EQ(c.keptUnnamed, p.keptUnnamed) << p.tags[0].second;
    }
}

// A generated map opened through the engine and its road network, with what
// the address and turn checks ask of them.
class EngineView {
public:
    // Opens \maps\NAME.lvl and \kwa\NAME.rd of the current device root.
    bool open(const std::string& name)
    {
        platform::cesfs::registerModule();
        m_handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
        if (!m_handle)
            return false;
        m_engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(m_handle.get());
        const std::u16string base(name.begin(), name.end());
        if (!m_engine->open(u"\\maps\\" + base + u".lvl"))
            return false;
        m_network = RoadNetwork::create((u"\\kwa\\" + base + u".rd").c_str(),
            EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(m_engine)));
        return bool(m_network);
    }
    ~EngineView()
    {
        m_network = {};
        if (m_engine)
            m_engine->close();
    }

    // The area cookie of the first city whose name is exactly `name`, 0 when none.
    std::uint32_t cityCookie(const std::u16string& name)
    {
        RetrievalEngine::CitySearchHandle search;
        m_engine->searchCities(search, name, 0, 0);
        for (bool more = search && search->isValid(); more; more = search->next()) {
            TableResult result;
            search->current(result);
            const auto* city = std::get_if<CityRecordPtr>(&result);
            if (city && *city && (*city)->name() == name)
                return std::uint32_t((*city)->areaCookie());
        }
        return 0;
    }

    // Every city of the city list with the name of its area (empty for a
    // city without one) and the postal code the list shows.
    struct ListedCity {
        std::u16string name;
        std::string town;
        std::uint32_t cookie = 0;
        std::string postalCode;
        std::uint32_t elementId = 0;
    };
    std::vector<ListedCity> cities()
    {
        std::vector<ListedCity> out;
        RetrievalEngine::CitySearchHandle search;
        m_engine->searchCities(search, u"", 0, 0);
        for (bool more = search && search->isValid(); more; more = search->next()) {
            TableResult result;
            search->current(result);
            const auto* city = std::get_if<CityRecordPtr>(&result);
            if (!city || !*city)
                continue;
            ListedCity& listed = out.emplace_back();
            listed.name = (*city)->name();
            listed.postalCode = platform::toUtf8((*city)->postalCode());
            listed.elementId = (*city)->elementId();
            if ((*city)->hasArea()) {
                listed.cookie = std::uint32_t((*city)->areaCookie());
                std::u16string town;
                listed.town = platform::toUtf8(m_engine->areaName(town, listed.cookie));
            }
        }
        return out;
    }

    // The streets of that name in an area, found by the street search.
    std::vector<RetrievalEngine::MoleculeHandle> streets(std::uint32_t cookie, const std::u16string& name)
    {
        std::vector<RetrievalEngine::MoleculeHandle> out;
        RetrievalEngine::MoleculeSearchHandle search;
        m_engine->searchInArea(search, cookie, name.c_str());
        for (bool more = search && search->isValid(); more; more = search->next()) {
            RetrievalEngine::MoleculeHandle m;
            if (search->current(m) && m && m->getMainName() == name)
                out.push_back(m);
        }
        return out;
    }
    RetrievalEngine::MoleculeHandle street(std::uint32_t cookie, const std::u16string& name)
    {
        std::vector<RetrievalEngine::MoleculeHandle> found = streets(cookie, name);
        return found.empty() ? RetrievalEngine::MoleculeHandle {} : found.front();
    }

    // The side (1 or 2) of an element that carries the number, 0 when neither does.
    int sideOf(std::uint32_t element, const HouseNumber& number)
    {
        RetrievalEngine::MapElementHandle e;
        HouseNumberInfo info;
        if (!m_engine->elementById(e, element) || !e->houseNumbers(info))
            return 0;
        HouseNumberInfo one = info;
        one.schemeSide2 = 0;
        one.side2.clear();
        HouseNumberPosition at;
        if (one.contains(number, at))
            return 1;
        HouseNumberInfo two = info;
        two.schemeSide1 = 0;
        two.side1.clear();
        return two.contains(number, at) ? 2 : 0;
    }

    std::vector<FloatPoint> shape(std::uint32_t element)
    {
        RetrievalEngine::MapElementHandle e;
        std::vector<FloatPoint> points;
        if (m_engine->elementById(e, element))
            (void)e->shapePoints(points);
        return points;
    }

    RetrievalEngine::RetrievalEngineImpl& engine() { return *m_engine; }
    RoadNetwork& network() { return *m_network; }

private:
    testsupport::ScopedFakeMapDisplay m_display;
    RetrievalEngine::RetrievalEngineHandle m_handle;
    RetrievalEngine::RetrievalEngineImpl* m_engine = nullptr;
    RoadNetworkPtr m_network;
};

class OsmImportTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot m_root;
    fs::path path(const std::string& name) const { return fs::path(m_root.path()) / name; }
};

// A roundabout drawn as three ways is written as roundabout streets with
// their names and numbers, and mapgen takes the ring; two roundabout ways
// that close no ring stay plain one-way streets.
TEST_F(OsmImportTest, RoundaboutRingOfThreeWays)
{
    const osmimport::ImportResult r = osmimport::importFile(kFixtures + "roundabout.osm", {});
    ASSERT_TRUE(r.ok) << r.error;
    const std::string& d = r.description;
    std::vector<std::string> ring;
    for (const std::string& line : linesStarting(d, "street ")) {
        if (line.find(" roundabout") != std::string::npos) {
            ring.push_back(line);
        }
    }
    ASSERT_EQ(ring.size(), 3u) << d;
    EXPECT_EQ(
        ring[0].rfind("street \"Kreisel\" id 1 number \"B 1\" class primary oneway roundabout :", 0), 0u)
        << ring[0];
    EXPECT_EQ(ring[1].rfind("street \"Kreisel\" id 2 class primary oneway roundabout :", 0), 0u) << ring[1];
    EXPECT_EQ(ring[2].rfind("street \"Marktkreisel\" id 3 class primary oneway roundabout :", 0), 0u)
        << ring[2];
    const std::vector<std::string> half = linesStarting(d, "street \"Halbkreis\"");
    ASSERT_EQ(half.size(), 2u);
    for (const std::string& line : half) {
        EXPECT_EQ(line.find(" roundabout"), std::string::npos) << line;
    }
    EXPECT_EQ(r.count("roundabouts\twritten"), 1u);
    EXPECT_EQ(r.count("roundabouts\tpieces_not_in_a_ring"), 2u);

    const mapgen::Result g = mapgen::generateFromText(d, "ring.txt", path("ring"), {});
    EXPECT_TRUE(g.ok) << g.error;
}

TEST_F(OsmImportTest, ImportsTheTownAndMapgenBuildsIt)
{
    const osmimport::ImportResult r = osmimport::importFile(kFixtures + "town.osm", {});
    ASSERT_TRUE(r.ok) << r.error;
    const std::string& d = r.description;
    // Two streets sharing a node: the main street is cut there, and so are the turns' pieces.
    EXPECT_EQ(linesStarting(d, "street \"Hauptstraße\"").size(), 2u);
    // The bridge's middle node rounds onto the street beneath and moves one unit away.
    EXPECT_EQ(r.count("nodes\tmoved"), 1u);
    EXPECT_NE(
        d.find("street \"Brückenweg\" id 4 class tertiary city \"Testdorf\" postal \"12345\" : 11.00150 "
               "49.99950, 11.00150 49.99999, 11.00150 50.00050"),
        std::string::npos);
    EXPECT_NE(d.find("street \"Einbahnweg\" id 5 class residential against"), std::string::npos);
    EXPECT_NE(d.find("street unnamed id 6 class primary oneway"), std::string::npos);
    // Names: transliterated, and a quote escaped.
    EXPECT_NE(d.find("street \"Lakowa\""), std::string::npos);
    EXPECT_NE(d.find("street \"Am \\\"Alten\\\" Weg\""), std::string::npos);
    // House numbers by piece and side, in their order along the piece; an interpolation as a range.
    EXPECT_NE(d.find("houses left list 1A right list 7 2 :"), std::string::npos);
    EXPECT_NE(d.find("houses left list 12 14 right list 3 5 :"), std::string::npos);
    EXPECT_NE(d.find("postal \"12346\" houses right even 2-10 :"), std::string::npos);
    // Points of interest: a named restaurant, an unnamed parking lot under its category's name.
    EXPECT_EQ(linesStarting(d, "poi ").size(), 2u);
    EXPECT_NE(
        d.find("poi \"parking\" category parking city \"Testdorf\" postal \"12346\" : 11.00060 50.00030"),
        std::string::npos);
    // Restrictions by street id: a forbidden turn, a mandatory one and a U-turn ban.
    EXPECT_EQ(linesStarting(d, "turn "),
        (std::vector<std::string> { "turn forbidden id 1 id 3 at 11.00100 50.00000",
            "turn only id 1 id 2 at 11.00100 50.00000", "turn forbidden id 3 id 3 at 11.00100 50.00000" }));
    // Cities: the complete boundary's box (10.999 49.999 11.004 50.004) united with that of its
    // addresses and their streets, which reach beyond it in the south-west; a place node's box;
    // postal areas from the addresses.
    EXPECT_NE(d.find("city \"Testdorf\" box 10.99860 49.99895 11.00400 50.00400 postal \"12345\" \"12346\""),
        std::string::npos);
    EXPECT_EQ(linesStarting(d, "city \"Neudorf\"").size(), 1u);
    EXPECT_EQ(linesStarting(d, "city \"Fehlstadt\"").size(), 0u);
    EXPECT_NE(d.find("# \u00a9 OpenStreetMap contributors, ODbL 1.0"), std::string::npos);

    const struct {
        const char* key;
        std::uint64_t count;
    } report[] = {
        { "roads\tread", 9 },
        { "roads\twritten", 7 },
        { "roads\tdropped\tno_access", 1 },
        { "roads\tdropped\tnot_for_cars", 1 },
        { "pieces\twritten", 8 },
        { "housenumbers\tread", 10 },
        { "housenumbers\twritten", 7 },
        { "housenumbers\tnumbers_written", 9 },
        { "housenumbers\tdropped\ttoo_far", 1 },
        { "housenumbers\tdropped\tplace_only", 1 },
        { "housenumbers\tdropped\tnumber_form", 1 },
        { "interpolations\twritten", 1 },
        { "pois\tread", 3 },
        { "pois\twritten", 2 },
        { "pois\tdropped\tnot_in_table", 1 },
        { "restrictions\tread", 5 },
        { "restrictions\twritten", 3 },
        { "restrictions\tdropped\tvia_way", 1 },
        { "restrictions\tdropped\tmissing_member", 1 },
        { "boundaries\tincomplete", 1 },
        { "names\ttransliterated", 1 },
    };
    for (const auto& line : report) {
        EXPECT_EQ(r.count(line.key), line.count) << line.key;
    }
    expectBalanced(r);

    const mapgen::Result g = mapgen::generateFromText(d, "town.txt", path("town"), {});
    ASSERT_TRUE(g.ok) << g.error;
    EXPECT_EQ(g.summary.rfind("streets 8,", 0), 0u) << g.summary;
    int status = 0;
    const std::string cities = run(
        std::string(MAPINFO_PATH) + " " + path("town/maps/town.lvl").string() + " --cities Test", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cities.rfind("Testdorf\t", 0), 0u) << cities;
}

// The town through the engine: the kept restrictions at their crossing, the
// house numbers on the piece and side the import chose, the street in its city.
TEST_F(OsmImportTest, TheTownAnswersThroughTheEngine)
{
    const osmimport::ImportResult r = osmimport::importFile(kFixtures + "town.osm", {});
    ASSERT_TRUE(r.ok) << r.error;
    const mapgen::Result g = mapgen::generateFromText(r.description, "town.txt", m_root.path(), {});
    ASSERT_TRUE(g.ok) << g.error;
    EngineView view;
    ASSERT_TRUE(view.open("town"));

    const std::uint32_t testdorf = view.cityCookie(u"Testdorf");
    ASSERT_NE(testdorf, 0u);
    const RetrievalEngine::MoleculeHandle haupt = view.street(testdorf, u"Hauptstraße");
    const RetrievalEngine::MoleculeHandle bahnhof = view.street(testdorf, u"Bahnhofstraße");
    ASSERT_TRUE(haupt && bahnhof);
    ASSERT_EQ(haupt->getElements().size(), 2u);

    // The pieces of Hauptstraße: west of the junction at node 2 and east of it.
    const FloatPoint junction = toDegrees(IntPoint { 1100100, 5000000 });
    std::uint32_t west = 0, east = 0;
    for (const std::uint32_t e : haupt->getElements()) {
        const std::vector<FloatPoint> points = view.shape(e);
        ASSERT_FALSE(points.empty());
        (pointsEqual(points.back(), junction) ? west : east) = e;
    }
    ASSERT_NE(west, 0u);
    ASSERT_NE(east, 0u);
    const std::uint32_t north = bahnhof->getElements().at(0);

    // Numbers on the piece and side of the description: side 1 left of the drawing, side 2 right.
    const struct {
        RetrievalEngine::MoleculeHandle street;
        HouseNumber number;
        std::uint32_t element;
        int side;
    } numbers[] = {
        { haupt, { 1, u'A' }, west, 1 },
        { haupt, { 7, 0 }, west, 2 },
        { haupt, { 2, 0 }, west, 2 },
        { haupt, { 12, 0 }, east, 1 },
        { haupt, { 14, 0 }, east, 1 },
        { haupt, { 5, 0 }, east, 2 },
        { bahnhof, { 6, 0 }, north, 2 },
    };
    for (const auto& n : numbers) {
        RetrievalEngine::MoleculePoint p;
        n.street->locateHouseNumber(p, n.number);
        EXPECT_EQ(p.elementId, n.element) << n.number.number;
        EXPECT_EQ(view.sideOf(p.elementId, n.number), n.side) << n.number.number;
    }

    // The junction at node 2: no left turn from the west piece into Bahnhofstraße, only
    // straight on from it, and no U-turn on Bahnhofstraße.
    FloatBox box { junction.x - 1e-5f, junction.y - 1e-5f, junction.x + 1e-5f, junction.y + 1e-5f };
    CrossingHandlePtr c = view.network().crossingsInBox(box, 0);
    ASSERT_TRUE(c && c->isValid());
    ASSERT_TRUE(pointsEqual(c->position(), junction));
    const CrossingRecord& record = c->cursor().record();
    ASSERT_EQ(linkCount(record), 3u);
    std::map<std::uint32_t, std::uint32_t> arm; // element -> link index
    for (std::uint32_t i = 0; i < 3; ++i)
        arm[segmentId(record, i)] = i;
    ASSERT_EQ(arm.size(), 3u);
    ASSERT_TRUE(arm.count(west) && arm.count(east) && arm.count(north));
    EXPECT_TRUE(c->isTurnForbidden(arm[west], arm[north]));
    EXPECT_FALSE(c->isTurnForbidden(arm[west], arm[east]));
    EXPECT_FALSE(c->isTurnForbidden(arm[north], arm[west]));
    EXPECT_FALSE(c->isTurnForbidden(arm[north], arm[east]));
    EXPECT_FALSE(c->isTurnForbidden(arm[east], arm[north]));
    EXPECT_TRUE(c->isTurnForbidden(arm[north], arm[north]));
    const CrossingAttributesPtr attributes = c->attributes();
    ASSERT_TRUE(attributes);
    std::set<std::pair<std::uint32_t, std::uint32_t>> mandatory; // (entry, exit)
    for (MandatoryListPtr list = attributes->listA(); list && list->hasMore(); list->next()) {
        MandatoryItem& item = list->item();
        EXPECT_EQ(item.vehicleClass(), 0u);
        ASSERT_EQ(item.nibbleCount(), 2u);
        mandatory.insert({ std::uint32_t(item.nibble(1)), std::uint32_t(item.nibble(0)) });
    }
    EXPECT_EQ(mandatory, (std::set<std::pair<std::uint32_t, std::uint32_t>> { { arm[west], arm[east] } }));
}

// A number given twice on one street of one city, once without the city: the
// later object is dropped as a duplicate and the description stays as it was.
TEST_F(OsmImportTest, DropsANumberRepeatedWithoutItsCity)
{
    std::string xml = importBytesOf(kFixtures + "town.osm");
    const std::size_t at = xml.find("  <node id=\"200\"");
    ASSERT_NE(at, std::string::npos);
    xml.insert(at,
        "  <node id=\"109\" lat=\"49.9999000\" lon=\"11.0008000\">\n"
        "    <tag k=\"addr:housenumber\" v=\"2\"/><tag k=\"addr:street\" v=\"Hauptstraße\"/>\n"
        "  </node>\n");
    writeBytes(path("twice.osm"), xml);
    const osmimport::ImportResult once = osmimport::importFile(kFixtures + "town.osm", {});
    const osmimport::ImportResult twice = osmimport::importFile(path("twice.osm").string(), {});
    ASSERT_TRUE(once.ok && twice.ok) << twice.error;
    EXPECT_EQ(twice.count("housenumbers\tread"), once.count("housenumbers\tread") + 1);
    EXPECT_EQ(twice.count("housenumbers\tdropped\tduplicate"), 1u);
    EXPECT_EQ(twice.count("housenumbers\tnumbers_written"), once.count("housenumbers\tnumbers_written"));
    EXPECT_EQ(linesStarting(twice.description, "street "), linesStarting(once.description, "street "));
    EXPECT_EQ(twice.addresses.size(), once.addresses.size());
    expectBalanced(twice);
}

// Towns whose boxes overlap: Bstadt's box lies inside Aberg's, Cdorf fills a
// hole of Aberg's outline, and two place nodes stand outside both. A point of
// interest is in the town its own address names, else in the municipality
// whose outline holds it, else at the nearest place node within its radius;
// a street piece without addresses likewise. A place that owns no named
// street (Cdorf, Dorfweiler) leads to the town of the nearest street, and its
// points of interest are listed in that town. The search lists each in its town.
TEST_F(OsmImportTest, PlacesAreInTheirOwnTown)
{
    const osmimport::ImportResult r = osmimport::importFile(kFixtures + "towns.osm", {});
    ASSERT_TRUE(r.ok) << r.error;
    const std::string& d = r.description;
    const struct {
        const char* name;
        const char* town;
    } places[] = {
        { "Am Hang", "Aberg" }, // in Bstadt's box, on Aberg's side of the border
        { "Gipfel", "Bstadt" }, { "Post Bstadt", "Bstadt" }, // its addr:city, although it stands in Aberg
        { "Irrtum", "Aberg" }, // its addr:city names no town
        { "Enklave", "Aberg" }, // in the hole of Aberg's outline: Cdorf, which has no street
        { "Weilerwirt", "Aberg" }, // nearer Dorfweiler, a hamlet without a street of its own
        { "Einsam", "" }, // far from every town
    };
    for (const auto& p : places) {
        const std::vector<std::string> lines = linesStarting(d, std::string("poi \"") + p.name + "\"");
        ASSERT_EQ(lines.size(), 1u) << p.name;
        EXPECT_EQ(cityOfLine(lines[0]), p.town) << lines[0];
    }
    EXPECT_EQ(linesStarting(d, "poi \"Post Bstadt\" category post_office city \"Bstadt\" postal \"22222\" : ")
                  .size(),
        1u)
        << d;
    const std::vector<std::string> haupt = linesStarting(d, "street \"Hauptstraße\"");
    ASSERT_EQ(haupt.size(), 1u);
    EXPECT_EQ(cityOfLine(haupt[0]), "Aberg") << haupt[0];
    // An outline whose ways close no ring still gives its municipality a box.
    EXPECT_EQ(r.count("boundaries\twritten"), 4u);
    EXPECT_EQ(r.count("boundaries\tnot_assembled"), 1u);
    EXPECT_EQ(linesStarting(d, "city \"Offen\"").size(), 1u);

    const mapgen::Result g = mapgen::generateFromText(d, "towns.txt", path("towns"), {});
    ASSERT_TRUE(g.ok) << g.error;
    const std::multimap<std::string, std::string> towns = poiTowns(path("towns").string(), "1");
    for (const auto& p : places) {
        if (*p.town) {
            ASSERT_EQ(towns.count(p.name), 1u) << p.name;
            EXPECT_EQ(towns.find(p.name)->second, p.town) << p.name;
        }
    }
}

// Where postal boxes overlap, a street takes the code of its own addresses,
// else one of its town's; each code lists its own town first; a hamlet that
// owns no street leads to the streets of the town around it and lies at its
// node; a name's own "/" keeps it one name.
TEST_F(OsmImportTest, PostalCodesAndPlacesLeadToTheirTowns)
{
    const osmimport::ImportResult r = osmimport::importFile(kFixtures + "postal.osm", {});
    ASSERT_TRUE(r.ok) << r.error;
    const std::string& d = r.description;
    const std::vector<std::string> dorf = linesStarting(d, "street \"Dorfstraße\"");
    ASSERT_EQ(dorf.size(), 2u) << d;
    for (const std::string& line : linesStarting(d, "street \"")) {
        const bool bhausen = line.rfind("street \"Bergstraße\"", 0) == 0;
        EXPECT_NE(
            line.find(bhausen ? " city \"Bhausen\" postal \"22222\"" : " city \"Adorf\" postal \"11111\""),
            std::string::npos)
            << line;
    }
    EXPECT_EQ(linesStarting(d, "poi \"Tiefgarage SAL - Lindaplatz\" category parking").size(), 1u) << d;

    const mapgen::Result g = mapgen::generateFromText(d, "postal.txt", path("postal"), {});
    ASSERT_TRUE(g.ok) << g.error;
    const std::string folder = path("postal").string();
    for (const auto& [code, town] : { std::pair { "11111", "Adorf" }, std::pair { "22222", "Bhausen" } }) {
        const std::vector<std::vector<std::string>> rows
            = navcliRows(folder, std::string("postal --country 1 ") + code);
        ASSERT_FALSE(rows.empty()) << code;
        ASSERT_EQ(rows[0].size(), 5u);
        EXPECT_EQ(rows[0][2], town) << code;
        EXPECT_EQ(rows[0][3], code);
    }
    const std::vector<std::vector<std::string>> pois
        = navcliRows(folder, "pois --country 1 \"Tiefgarage SAL / Lindaplatz\"");
    ASSERT_EQ(pois.size(), 1u);

    platform::setDeviceRoot(folder);
    EngineView view;
    ASSERT_TRUE(view.open("postal"));
    const std::uint32_t adorf = view.cityCookie(u"Adorf");
    ASSERT_NE(adorf, 0u);
    ASSERT_NE(adorf, 0xFFFFFFFFu);
    EXPECT_EQ(view.cityCookie(u"Cweiler"), adorf);
    EXPECT_TRUE(view.street(adorf, u"Dorfstraße"));
    const std::vector<std::vector<std::string>> cweiler = navcliRows(folder, "cities Cweiler");
    ASSERT_EQ(cweiler.size(), 1u);
    const std::vector<FloatPoint> at = view.shape(static_cast<std::uint32_t>(std::stoul(cweiler[0][0])));
    ASSERT_EQ(at.size(), 1u);
    EXPECT_NEAR(at[0].x, 11.0055, 1e-5);
    EXPECT_NEAR(at[0].y, 50.0005, 1e-5);
}

TEST_F(OsmImportTest, KeepsOnlyTheRunsInsideTheBox)
{
    osmimport::Options options;
    ASSERT_TRUE(osmimport::parseBox("10.99,49.99,11.005,50.001", options.box));
    options.hasBox = true;
    const osmimport::ImportResult r = osmimport::importFile(kFixtures + "box.osm", options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(linesStarting(r.description, "street \"Ringstraße\"").size(), 2u);
    EXPECT_EQ(linesStarting(r.description, "street \"Außen\"").size(), 0u);
    EXPECT_EQ(r.count("roads\tread"), 1u); // the way outside is not read at all
    EXPECT_NE(r.description.find("# box 10.99000,49.99000,11.00500,50.00100"), std::string::npos);
}

TEST_F(OsmImportTest, GivesIdenticalBytesTwice)
{
    const osmimport::ImportResult a = osmimport::importFile(kFixtures + "town.osm", {});
    const osmimport::ImportResult b = osmimport::importFile(kFixtures + "town.osm", {});
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.reportText(), b.reportText());
}

TEST_F(OsmImportTest, RefusesDamagedInputWithAStatus)
{
    const std::string xml = importBytesOf(kFixtures + "town.osm");
    ASSERT_GT(xml.size(), 1000u);
    int status = 0;
    // A gzip and a PBF copy, written by the compressor and by osmium-tool (libosmium's writer).
    writeBytes(path("town.osm"), xml);
    run("gzip -c " + path("town.osm").string() + " > " + path("full.osm.gz").string(), status);
    ASSERT_EQ(status, 0);
    run(std::string(OSMIUM_PATH) + " cat -O -o " + path("full.osm.pbf").string() + " "
            + path("town.osm").string() + " 2>&1",
        status);
    ASSERT_EQ(status, 0);
    const std::string gz = importBytesOf(path("full.osm.gz"));
    const std::string pbf = importBytesOf(path("full.osm.pbf"));
    ASSERT_TRUE(osmimport::importFile(path("full.osm.pbf").string(), {}).ok);
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        { "cut.osm", xml.substr(0, xml.size() / 2) },
        { "cut.osm.gz", gz.substr(0, gz.size() / 2) },
        { "cut.osm.pbf", pbf.substr(0, pbf.size() / 2) },
        { "empty.osm.pbf", "" },
        { "garbage.osm.pbf", std::string(64, '\xff') },
        // A blob header holding its data size but no type.
        { "untyped.osm.pbf", std::string("\0\0\0\x02\x18\x01x", 7) },
        { "garbage.osm", "<osm><node id=\"x\" lat=\"1000\"" },
    };
    for (const auto& c : damaged) {
        writeBytes(path(c.name), c.bytes);
        const osmimport::ImportResult r = osmimport::importFile(path(c.name).string(), {});
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
        EXPECT_FALSE(osmimport::countFile(path(c.name).string()).ok) << c.name;
    }
    // The command: status 1 and one line naming the input; 2 for usage errors.
    const std::string cut = path("cut.osm.gz").string();
    const std::string err
        = run(std::string(OSMIMPORT_PATH) + " " + cut + " " + path("o.txt").string() + " 2>&1", status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.rfind("osmimport: " + cut + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists(path("o.txt")));
    run(std::string(OSMIMPORT_PATH) + " " + cut + " 2>/dev/null", status);
    EXPECT_EQ(status, 2);
    run(std::string(OSMIMPORT_PATH) + " town.osm o.txt --name ../x 2>/dev/null", status);
    EXPECT_EQ(status, 2);
    run(std::string(OSMIMPORT_PATH) + " town.osm o.txt --bbox 1,2,3 2>/dev/null", status);
    EXPECT_EQ(status, 2);
}

std::size_t openDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// libosmium's .pbf parser closes its file only when it parsed to the end; every
// damaged file used to leave one descriptor open until opening failed. The
// count must not move at all, so a few hundred files show a leak as well as
// thousands would (each read starts three threads: 45 ms on a loaded machine).
TEST_F(OsmImportTest, DamagedPbfFilesLeaveNoDescriptorOpen)
{
    int status = 0;
    run(std::string(OSMIUM_PATH) + " cat -O -o " + path("town.osm.pbf").string() + " " + kFixtures
            + "town.osm 2>&1",
        status);
    ASSERT_EQ(status, 0);
    const std::string pbf = importBytesOf(path("town.osm.pbf"));
    ASSERT_GT(pbf.size(), 200u);
    const std::string damagedPath = path("damaged.osm.pbf").string();
    const std::size_t before = openDescriptors();
    int refused = 0;
    const std::size_t files = 300;
    for (std::size_t i = 0; i < files; ++i) {
        // Cut short past the header, or one byte of a blob changed.
        std::string bytes = pbf;
        if (i % 2 == 0) {
            bytes.resize(100 + i * (pbf.size() - 100) / files);
        } else {
            bytes[100 + (i * 7919) % (pbf.size() - 100)] ^= char(1 << (i % 8));
        }
        writeBytes(damagedPath, bytes);
        const bool ok
            = i % 4 < 2 ? osmimport::importFile(damagedPath, {}).ok : osmimport::countFile(damagedPath).ok;
        refused += ok ? 0 : 1;
    }
    EXPECT_GT(refused, int(files / 2));
    EXPECT_EQ(openDescriptors(), before);
}

// Every option value the command refuses is named on the first line, before
// the usage, with status 2; an input that cannot be opened is an error too.
TEST_F(OsmImportTest, TheCommandNamesEachRefusedValue)
{
    writeBytes(path("town.osm"), importBytesOf(kFixtures + "town.osm"));
    const std::string in = path("town.osm").string();
    const struct {
        std::string args;
        std::string line;
    } cases[] = {
        { "--country Deutschland=CODE", "osmimport: --country: CODE is not a number" },
        { "--country Deutschland=62", "osmimport: --country: 62 is not a number from 1 to 61" },
        { "--country Deutschland=0", "osmimport: --country: 0 is not a number from 1 to 61" },
        { "--country Deutschland", "osmimport: --country: Deutschland is not NAME=CODE" },
        { "--country =17", "osmimport: --country: =17 is not NAME=CODE" },
        { "--state Bayern=256", "osmimport: --state: 256 is not a number from 1 to 255" },
        { "--state Bayern=-1", "osmimport: --state: -1 is not a number" },
        { "--bbox 1,2,3", "osmimport: --bbox: 1,2,3 is not MINLON,MINLAT,MAXLON,MAXLAT in degrees" },
        { "--name ../x", "osmimport: --name: ../x is not a plain name (letters, digits, - and _)" },
        { "--codepage 1251", "osmimport: --codepage: 1251 is not 1250, 1252, 1253, 1254 or 1256" },
        { "--codepage +1252", "osmimport: --codepage: +1252 is not 1250, 1252, 1253, 1254 or 1256" },
        { "--name a --name b", "osmimport: --name: given twice" },
        { "--report", "osmimport: --report: needs a value" },
        { "--fast", "osmimport: unknown option --fast" },
        { "extra", "osmimport: unexpected argument extra" },
    };
    for (const auto& c : cases) {
        int status = 0;
        const std::string err = run(std::string(OSMIMPORT_PATH) + " " + in + " " + path("o.txt").string()
                + " " + c.args + " 2>&1 >/dev/null",
            status);
        EXPECT_EQ(status, 2) << c.args;
        EXPECT_EQ(err.substr(0, err.find('\n')), c.line) << c.args;
        EXPECT_NE(err.find("\nusage: osmimport"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(path("o.txt"))) << c.args;
    }
    // The range's ends are taken.
    for (const char* country : { "Deutschland=1", "Liechtenstein=61" }) {
        int status = 0;
        run(std::string(OSMIMPORT_PATH) + " " + in + " " + path("o.txt").string() + " --country " + country
                + " --report " + path("r.txt").string() + " 2>&1",
            status);
        EXPECT_EQ(status, 0) << country;
    }
    int status = 0;
    const std::string err = run(std::string(OSMIMPORT_PATH) + " " + path("none.osm").string() + " "
            + path("o2.txt").string() + " 2>&1",
        status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "osmimport: " + path("none.osm").string() + ": no such file\n");
}

// What the import needs of mapgen: street ids, unnamed streets, a street's own
// city and postal code, U-turn bans; and what it refuses of them.
TEST_F(OsmImportTest, MapgenTakesTheImportStatements)
{
    const std::string head = "dataset \"x\"\ncountry 1 \"Unknown\"\nstate 1 \"Unknown\"\n"
                             "city \"Nord\" box 10.00000 50.00000 10.01000 50.01000\n"
                             "city \"Sued\" box 10.00000 49.99000 10.01000 50.01000\n"
                             "postal \"111\" box 10.00000 49.99000 10.01000 50.01000\n";
    const std::string streets
        = "street \"A\" id 7 class residential : 10.00100 50.00100, 10.00200 50.00100\n"
          "street \"A\" id 8 class residential city \"Sued\" postal \"111\" : 10.00200 "
          "50.00100, 10.00300 50.00100\n"
          "street unnamed id 9 class living_street : 10.00200 50.00100, 10.00200 50.00200\n";
    const mapgen::Result ok = mapgen::generateFromText(head + streets
            + "turn only id 7 id 8 at 10.00200 50.00100\n"
              "turn forbidden id 9 id 9 at 10.00200 50.00100\n",
        "x.txt", path("ok"), {});
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.summary.rfind("streets 3, elements 3,", 0), 0u) << ok.summary;
    // The street's own city wins over the first box that holds its first point.
    int status = 0;
    const std::string sud
        = run(std::string(MAPINFO_PATH) + " " + path("ok/maps/x.lvl").string() + " --cities S", status);
    const std::string nord
        = run(std::string(MAPINFO_PATH) + " " + path("ok/maps/x.lvl").string() + " --cities N", status);
    // Its fourth column is the city's first element: Sued has one only through the override.
    EXPECT_EQ(sud.rfind("Sued\tSued\t", 0), 0u) << sud;
    EXPECT_EQ(sud.find("\t0x00000000\t"), std::string::npos) << sud;
    EXPECT_EQ(nord.rfind("Nord\tNord\t", 0), 0u) << nord;

    const struct {
        std::string text;
        std::string error;
    } refused[] = {
        { head + streets + "turn only id 7 id 6 at 10.00200 50.00100\n",
            "x.txt:10: unknown street id 6 in a turn" },
        { head + streets + "street \"B\" id 7 class residential : 10.00500 50.00500, 10.00600 50.00500\n",
            "x.txt:10: street id 7 given twice" },
        { head + "street \"B\" id 0 class residential : 10.00500 50.00500, 10.00600 50.00500\n",
            "x.txt:7: a street id of 0 is reserved" },
        { head + "street \"B\" city \"West\" class residential : 10.00500 50.00500, 10.00600 50.00500\n",
            "x.txt:7: no city \"West\"" },
        { head + "street \"B\" postal \"9\" class residential : 10.00500 50.00500, 10.00600 50.00500\n",
            "x.txt:7: no postal area \"9\"" },
        { head + streets + "poi \"P\" category restaurant city \"West\" : 10.00500 50.00500\n",
            "x.txt:10: no city \"West\"" },
        { head + streets + "poi \"P\" category restaurant postal \"9\" : 10.00500 50.00500\n",
            "x.txt:10: no postal area \"9\"" },
    };
    int n = 0;
    for (const auto& c : refused) {
        const mapgen::Result r
            = mapgen::generateFromText(c.text, "x.txt", path("r" + std::to_string(n++)), {});
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_EQ(r.error, c.error);
    }
}

// A point of interest's own city decides; without one, the smallest city box
// that holds it, not the first of the description.
TEST_F(OsmImportTest, MapgenPutsAPointInItsOwnCityElseTheSmallestBox)
{
    const std::string text
        = "dataset \"x\"\ncountry 1 \"Unknown\"\nstate 1 \"Unknown\"\n"
          "city \"Gross\" box 10.00000 50.00000 10.02000 50.02000\n"
          "city \"Klein\" box 10.00500 50.00500 10.01000 50.01000\n"
          "postal \"111\" box 10.00000 50.00000 10.02000 50.02000\n"
          "street \"A\" class residential : 10.00100 50.00100, 10.00200 50.00100\n"
          "poi \"Eins\" category restaurant : 10.00700 50.00700\n"
          "poi \"Zwei\" category restaurant city \"Gross\" postal \"111\" : 10.00700 50.00700\n"
          "poi \"Drei\" category restaurant : 10.01500 50.01500\n";
    const mapgen::Result g = mapgen::generateFromText(text, "x.txt", path("x"), {});
    ASSERT_TRUE(g.ok) << g.error;
    const std::multimap<std::string, std::string> towns = poiTowns(path("x").string(), "1");
    EXPECT_EQ(towns,
        (std::multimap<std::string, std::string> {
            { "Drei", "Gross" }, { "Eins", "Klein" }, { "Zwei", "Gross" } }));
}

// Dorf's first street lies in the small postal area 111, which Dorf does not
// name; Fern is Dorf's own although it stands in Nachbar's box, and Nah,
// Nachbar's, stands between Dorf's box and Fern. Each town's search lists
// exactly its own places, and the city list shows a code the city names.
TEST_F(OsmImportTest, MapgenListsATownsOwnPlacesAndItsOwnPostalCode)
{
    const std::string text = "dataset \"x\"\ncountry 1 \"Unknown\"\nstate 1 \"Unknown\"\n"
                             "city \"Dorf\" box 10.00000 50.00000 10.01000 50.01000 postal \"222\"\n"
                             "city \"Nachbar\" box 10.02000 50.00000 10.03000 50.01000 postal \"333\"\n"
                             "postal \"111\" box 10.00000 50.00000 10.00300 50.00300\n"
                             "postal \"222\" box 10.00000 50.00000 10.01000 50.01000\n"
                             "postal \"333\" box 10.02000 50.00000 10.03000 50.01000\n"
                             "street \"A\" class residential : 10.00100 50.00100, 10.00200 50.00100\n"
                             "street \"B\" class residential : 10.00500 50.00500, 10.00600 50.00500\n"
                             "poi \"Fern\" category restaurant city \"Dorf\" : 10.02500 50.00500\n"
                             "poi \"Nah\" category restaurant : 10.02400 50.00500\n"
                             "poi \"Mitte\" category restaurant : 10.00800 50.00800\n";
    const mapgen::Result g = mapgen::generateFromText(text, "x.txt", path("x"), {});
    ASSERT_TRUE(g.ok) << g.error;
    const struct {
        const char* name;
        const char* postal;
        std::set<std::string> places;
    } towns[] = {
        { "Dorf", "222", { "Fern", "Mitte" } },
        { "Nachbar", "333", { "Nah" } },
    };
    for (const auto& t : towns) {
        const std::vector<std::vector<std::string>> cities
            = navcliRows(path("x").string(), std::string("cities --country 1 ") + t.name);
        ASSERT_EQ(cities.size(), 1u) << t.name;
        ASSERT_EQ(cities[0].size(), 5u) << t.name;
        EXPECT_EQ(cities[0][3], t.postal) << t.name;
        std::set<std::string> places;
        for (const std::vector<std::string>& row :
            navcliRows(path("x").string(), "pois --city " + cities[0][1])) {
            ASSERT_EQ(row.size(), 4u);
            places.insert(row[1]);
        }
        EXPECT_EQ(places, t.places) << t.name;
    }
}

// The shared extracts: skipped, with the path, when they are missing.
#define REQUIRE_SHARED(file)                                                                                 \
    if (!fs::exists(kShared + file)) {                                                                       \
        GTEST_SKIP() << "no shared data at " << kShared + file;                                              \
    }

// osmium-tool's count of what a tag filter keeps, referenced objects omitted.
std::uint64_t osmiumCount(const std::string& input, const std::string& filters, const std::string& then = "")
{
    std::string command
        = std::string(OSMIUM_PATH) + " tags-filter --omit-referenced -f opl -o - " + input + " " + filters;
    if (!then.empty()) {
        command += " | " + std::string(OSMIUM_PATH) + " tags-filter --omit-referenced -F opl -f opl -o - - "
            + then;
    }
    int status = 0;
    const std::string out = run(command + " 2>/dev/null", status);
    EXPECT_EQ(status, 0) << command;
    return static_cast<std::uint64_t>(std::count(out.begin(), out.end(), '\n'));
}

class OsmImportRealData : public ::testing::TestWithParam<const char*> { };

TEST_P(OsmImportRealData, CountsEqualOsmiumToolsCounts)
{
    REQUIRE_SHARED(GetParam());
    const std::string input = kShared + GetParam();
    const osmimport::CountResult c = osmimport::countFile(input);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.counts.highwayWays, osmiumCount(input, "w/highway"));
    EXPECT_EQ(c.counts.namedHighwayWays, osmiumCount(input, "w/highway", "w/name"));
    EXPECT_EQ(c.counts.housenumberObjects, osmiumCount(input, "nw/addr:housenumber"));
    EXPECT_EQ(c.counts.poiObjects, osmiumCount(input, "nw/amenity nw/shop nw/tourism nw/leisure"));
    EXPECT_EQ(c.counts.restrictionRelations, osmiumCount(input, "r/type=restriction"));
    EXPECT_EQ(c.counts.interpolationWays, osmiumCount(input, "w/addr:interpolation"));
    int status = 0;
    const std::string printed = run(std::string(OSMIMPORT_PATH) + " --count " + input, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, osmimport::formatCounts(c.counts));
}

INSTANTIATE_TEST_SUITE_P(Extracts, OsmImportRealData,
    ::testing::Values("north-bayreuth.osm.gz", "liechtenstein-apidb-test-data.osm.pbf"));

class OsmImportRealMaps : public OsmImportTest {
protected:
    // The set, imported and generated (or found in the build tree's cache); its report balances and
    // mapgen's summary agrees with the written counts.
    const testsupport::OsmMapSet* set(const testsupport::OsmMapSet::Source& source)
    {
        const testsupport::OsmMapSet& s = testsupport::OsmMapSet::get(source);
        EXPECT_TRUE(s.ok()) << s.message();
        if (!s.ok()) {
            return nullptr;
        }
        for (const std::string kind : { "roads", "housenumbers", "interpolations", "pois", "restrictions" }) {
            std::uint64_t dropped = 0;
            for (const auto& [key, count] : s.report()) {
                if (key.rfind(kind + "\tdropped\t", 0) == 0) {
                    dropped += count;
                }
            }
            EXPECT_EQ(s.count(kind + "\tread"), s.count(kind + "\twritten") + dropped) << kind;
        }
        EXPECT_GT(s.count("pieces\twritten"), 1000u);
        EXPECT_EQ(s.summary().rfind("streets " + std::to_string(s.count("pieces\twritten")) + ", ", 0), 0u)
            << s.summary();
        // Settlement points are mapgen's points too.
        EXPECT_NE(s.summary().find("points of interest "
                      + std::to_string(s.count("pois\twritten") + s.count("settlements\twritten")) + ","),
            std::string::npos)
            << s.summary();
        // Every city of the description is in the city tables the search reads.
        const std::vector<std::string> cities = linesStarting(importBytesOf(s.descriptionPath()), "city ");
        int status = 0;
        const std::string listed = run(
            std::string(MAPINFO_PATH) + " " + s.dataFolder() + "/maps/" + source.name + ".lvl --cities \"\"",
            status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(static_cast<std::size_t>(std::count(listed.begin(), listed.end(), '\n')), cities.size());
        return &s;
    }

    // The number of addresses the sample takes: 50, enough to show that
    // addresses are found across the map within the sanitizers' time;
    // TREKKO_ADDRESS_SAMPLE=N takes N (200 or more for a closer look).
    static std::size_t addressSampleSize()
    {
        const char* given = std::getenv("TREKKO_ADDRESS_SAMPLE");
        const long n = given ? std::strtol(given, nullptr, 10) : 0;
        return n > 0 ? static_cast<std::size_t>(n) : 50;
    }

    // A sample of the written house numbers, every k-th by object id (about
    // addressSampleSize()), found as a user would: the city by name, the street
    // in the city's area, the number on its street. Returns the distances in
    // metres between the engine's point and the object's position; each miss
    // fails the test.
    std::vector<double> findAddressSample(const testsupport::OsmMapSet& s, const std::string& name)
    {
        std::vector<double> distances;
        const std::vector<osmimport::WrittenAddress>& all = s.addresses();
        EXPECT_EQ(all.size(), s.count("housenumbers\tnumbers_written"));
        if (all.size() < 200) {
            ADD_FAILURE() << "only " << all.size() << " addresses";
            return distances;
        }
        platform::setDeviceRoot(s.dataFolder());
        EngineView view;
        if (!view.open(name)) {
            ADD_FAILURE() << "cannot open " << s.dataFolder();
            return distances;
        }
        // Visited city by city: the map keeps the street names of the last
        // place searched, so each city's names are collected once.
        const std::size_t step = std::max<std::size_t>(1, all.size() / addressSampleSize());
        std::vector<const osmimport::WrittenAddress*> sample;
        for (std::size_t i = 0; i < all.size(); i += step)
            sample.push_back(&all[i]);
        std::stable_sort(sample.begin(), sample.end(),
            [](const osmimport::WrittenAddress* l, const osmimport::WrittenAddress* r) {
                return l->city < r->city;
            });
        std::map<std::u16string, std::uint32_t> cookies;
        for (const osmimport::WrittenAddress* sampled : sample) {
            const osmimport::WrittenAddress& a = *sampled;
            const std::string what = std::string(1, a.osmType) + std::to_string(a.osmId);
            auto cookie = cookies.find(a.city);
            if (cookie == cookies.end())
                cookie = cookies.emplace(a.city, view.cityCookie(a.city)).first;
            if (cookie->second == 0) {
                ADD_FAILURE() << what << ": no city";
                continue;
            }
            const HouseNumber number(a.number, static_cast<std::uint16_t>(a.letter));
            bool found = false;
            for (const RetrievalEngine::MoleculeHandle& street : view.streets(cookie->second, a.street)) {
                RetrievalEngine::MoleculePoint p;
                street->locateHouseNumber(p, number);
                if (p.elementId == 0xFFFFFFFFu || view.sideOf(p.elementId, number) != a.side)
                    continue;
                distances.push_back(greatCircleDistance(p.x, p.y, a.lon, a.lat));
                found = true;
                break;
            }
            EXPECT_TRUE(found) << what << " " << a.number << (a.letter ? std::string(1, a.letter) : "")
                               << " side " << a.side;
        }
        std::sort(distances.begin(), distances.end());
        return distances;
    }

    static double percentile(const std::vector<double>& sorted, double q)
    {
        return sorted.empty() ? 0.0
                              : sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
    }

    // The navigation core's search in the whole map (navcli in the data
    // folder mode, every class) finds no fewer places than the set has
    // points of interest.
    void checkWholeMapPois(const testsupport::OsmMapSet& s, const std::string& country)
    {
        int status = 0;
        const std::string found = run(
            std::string(NAVCLI_PATH) + " --data " + s.dataFolder() + " search pois --country " + country,
            status);
        EXPECT_EQ(status, 0);
        EXPECT_GT(s.count("pois\twritten"), 0u);
        EXPECT_GE(
            static_cast<std::size_t>(std::count(found.begin(), found.end(), '\n')), s.count("pois\twritten"));
    }

    struct PlaceInTown {
        const char* name;
        const char* town;
    };

    // The points of interest town by town as the search lists them: each place
    // of the table (a name the extract has once, with its own addr:city) in
    // its town, no town holding more than half of all places, and the search
    // in `town` (ASCII) listing that town's places.
    void checkPoiTowns(const testsupport::OsmMapSet& s, const std::string& name, const std::string& country,
        std::initializer_list<PlaceInTown> table, const std::string& town)
    {
        const std::multimap<std::string, std::string> towns = poiTowns(s.dataFolder(), country);
        std::map<std::string, std::size_t> perTown;
        for (const auto& [place, in] : towns) {
            ++perTown[in];
        }
        for (const PlaceInTown& p : table) {
            EXPECT_EQ(towns.count(p.name), 1u) << p.name;
            for (auto [at, end] = towns.equal_range(p.name); at != end; ++at) {
                EXPECT_EQ(at->second, p.town) << p.name;
            }
        }
        std::string counts;
        for (const auto& [in, n] : perTown) {
            counts += (counts.empty() ? "" : ", ") + (in.empty() ? "(none)" : in) + " " + std::to_string(n);
            if (perTown.size() > 1) {
                EXPECT_LE(n * 2, towns.size()) << in;
            }
        }
        std::printf("%s: %zu places by town: %s\n", name.c_str(), towns.size(), counts.c_str());

        platform::setDeviceRoot(s.dataFolder());
        EngineView view;
        ASSERT_TRUE(view.open(name));
        const std::uint32_t cookie = view.cityCookie(std::u16string(town.begin(), town.end()));
        ASSERT_NE(cookie, 0u) << town;
        int status = 0;
        const std::string found = run(std::string(NAVCLI_PATH) + " --data " + s.dataFolder()
                + " search pois --city " + std::to_string(cookie),
            status);
        EXPECT_EQ(status, 0);
        EXPECT_GE(perTown[town], 5u) << town;
        EXPECT_EQ(static_cast<std::size_t>(std::count(found.begin(), found.end(), '\n')), perTown[town])
            << found;
    }

    // Every town's search lists exactly the places that the listing of the
    // whole country gives to that town, and every place with a town is in
    // one of them; every city to which the description gives postal codes
    // shows one of them in the city list.
    void checkTownsAndPostalCodes(
        const testsupport::OsmMapSet& s, const std::string& name, const std::string& country)
    {
        std::map<std::string, std::set<std::string>> placesOf;
        std::size_t placed = 0;
        for (const std::vector<std::string>& row : navcliRows(s.dataFolder(), "pois --country " + country)) {
            ASSERT_EQ(row.size(), 4u);
            if (!row[3].empty() && placesOf[row[3]].insert(row[0]).second) {
                ++placed;
            }
        }
        platform::setDeviceRoot(s.dataFolder());
        EngineView view;
        ASSERT_TRUE(view.open(name));
        const std::vector<EngineView::ListedCity> listed = view.cities();
        std::size_t towns = 0;
        std::size_t found = 0;
        std::set<std::uint32_t> searched;
        for (const EngineView::ListedCity& city : listed) {
            // A place that leads to its town's area is searched with the town.
            if (city.town.empty() || !searched.insert(city.cookie).second) {
                continue;
            }
            ++towns;
            std::set<std::string> places;
            for (const std::vector<std::string>& row :
                navcliRows(s.dataFolder(), "pois --city " + std::to_string(city.cookie))) {
                ASSERT_EQ(row.size(), 4u);
                places.insert(row[0]);
            }
            found += places.size();
            EXPECT_EQ(places, placesOf[city.town]) << city.town;
        }
        EXPECT_EQ(found, placed);

        std::size_t coded = 0;
        for (const std::string& line : linesStarting(importBytesOf(s.descriptionPath()), "city ")) {
            const std::vector<std::string> texts = quotedTexts(line);
            if (texts.size() < 2) {
                continue;
            }
            ++coded;
            const std::u16string city = platform::fromUtf8(texts[0]);
            bool shown = false;
            for (const EngineView::ListedCity& c : listed) {
                if (_wcsicmp(c.name.c_str(), city.c_str()) == 0) {
                    EXPECT_TRUE(std::find(texts.begin() + 1, texts.end(), c.postalCode) != texts.end())
                        << line << ": the list shows \"" << c.postalCode << "\"";
                    shown = true;
                }
            }
            EXPECT_TRUE(shown) << line;
        }
        std::printf("%s: the searches of %zu towns checked against the country's listing of %zu places in a "
                    "town; the postal codes of %zu cities checked\n",
            name.c_str(), towns, placed, coded);
    }

    // The objects of the raw extract that osmium-tool's filter keeps, each
    // with its tags (escapes undone) and, for a node, its location.
    struct RawObject {
        std::map<std::string, std::string> tags;
        double lon = 0;
        double lat = 0;
    };
    static std::vector<RawObject> rawObjects(const std::string& input, const std::string& filter)
    {
        int status = 0;
        const std::string opl
            = run("osmium tags-filter --omit-referenced -f opl -o - " + input + " " + filter, status);
        EXPECT_EQ(status, 0) << filter;
        auto unescape = [](const std::string& text) {
            std::string out;
            for (std::size_t i = 0; i < text.size(); ++i) {
                const std::size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
                if (end == std::string::npos) {
                    out += text[i];
                    continue;
                }
                std::u16string one;
                const unsigned long code = std::strtoul(text.substr(i + 1, end - i - 1).c_str(), nullptr, 16);
                if (code >= 0x10000) {
                    one += char16_t(0xD800 + ((code - 0x10000) >> 10));
                    one += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
                } else {
                    one += char16_t(code);
                }
                out += platform::toUtf8(one);
                i = end;
            }
            return out;
        };
        std::vector<RawObject> objects;
        std::istringstream in(opl);
        for (std::string line; std::getline(in, line);) {
            RawObject& o = objects.emplace_back();
            std::istringstream fields(line);
            for (std::string field; fields >> field;) {
                if (field[0] == 'x' || field[0] == 'y') {
                    (field[0] == 'x' ? o.lon : o.lat) = std::atof(field.c_str() + 1);
                } else if (field[0] == 'T') {
                    std::istringstream tags(field.substr(1));
                    for (std::string tag; std::getline(tags, tag, ',');) {
                        const std::size_t eq = tag.find('=');
                        if (eq != std::string::npos) {
                            o.tags[unescape(tag.substr(0, eq))] = unescape(tag.substr(eq + 1));
                        }
                    }
                }
            }
        }
        return objects;
    }

    static std::u16string folded(const std::string& text)
    {
        std::u16string wide = platform::fromUtf8(text);
        CharLowerW(wide.data());
        return wide;
    }

    // Every postal code that the city list shows leads to a place that the
    // list shows with it and to a town that the extract's own addresses with
    // that code name. Every place of the list leads to a street
    // of its town; one that is only a place node of the extract lies at it.
    void checkPostalCodesAndPlaces(const testsupport::OsmMapSet& s, const std::string& name,
        const std::string& country, const std::string& input)
    {
        std::map<std::string, std::set<std::u16string>> rawTowns;
        for (const RawObject& o : rawObjects(input, "nw/addr:postcode")) {
            if (o.tags.count("addr:city")) {
                rawTowns[o.tags.at("addr:postcode")].insert(folded(o.tags.at("addr:city")));
            }
        }
        std::map<std::u16string, std::vector<RawObject>> placeNodes;
        for (const RawObject& o : rawObjects(input, "n/place")) {
            if (o.tags.count("name")) {
                placeNodes[folded(o.tags.at("name"))].push_back(o);
            }
        }
        platform::setDeviceRoot(s.dataFolder());
        EngineView view;
        ASSERT_TRUE(view.open(name));
        const std::vector<EngineView::ListedCity> listed = view.cities();
        std::map<std::string, std::set<std::u16string>> shownWith;
        for (const EngineView::ListedCity& c : listed) {
            if (!c.postalCode.empty()) {
                shownWith[c.postalCode].insert(folded(platform::toUtf8(c.name)));
            }
        }
        for (const auto& [code, names] : shownWith) {
            const std::vector<std::vector<std::string>> rows
                = navcliRows(s.dataFolder(), "postal --country " + country + " " + code);
            ASSERT_FALSE(rows.empty()) << code;
            bool leads = false;
            bool carried = false;
            for (const std::vector<std::string>& row : rows) {
                ASSERT_EQ(row.size(), 5u) << code;
                leads = leads || names.count(folded(row[2]));
                carried = carried || rawTowns[code].count(folded(row[2]));
            }
            EXPECT_TRUE(leads) << code << " lists none of the places shown with it";
            EXPECT_TRUE(carried) << code << " lists no town whose addresses carry it";
        }
        // The first named street of each town of the description.
        std::map<std::u16string, std::u16string> streetOf;
        for (const std::string& line : linesStarting(importBytesOf(s.descriptionPath()), "street \"")) {
            streetOf.try_emplace(folded(cityOfLine(line)), platform::fromUtf8(quotedTexts(line)[0]));
        }
        std::size_t leading = 0;
        std::size_t atTheirNode = 0;
        for (const EngineView::ListedCity& c : listed) {
            const std::string what = platform::toUtf8(c.name);
            ASSERT_FALSE(c.town.empty()) << what << " has no area";
            auto street = streetOf.find(folded(c.town));
            ASSERT_NE(street, streetOf.end()) << what << " in " << c.town;
            RetrievalEngine::MoleculeSearchHandle search;
            view.engine().searchInArea(search, c.cookie, street->second.c_str());
            bool found = false;
            for (bool more = search && search->isValid(); more && !found; more = search->next()) {
                RetrievalEngine::MoleculeHandle m;
                found = search->current(m) && m
                    && _wcsicmp(m->getMainName().c_str(), street->second.c_str()) == 0;
            }
            EXPECT_TRUE(found) << what << ": no street " << platform::toUtf8(street->second) << " in "
                               << c.town;
            leading += found ? 1 : 0;
            // A place in another town's area: a target at it lies at its node.
            auto nodes = placeNodes.find(folded(what));
            if (folded(c.town) != folded(what) && nodes != placeNodes.end()) {
                const std::vector<FloatPoint> at = view.shape(c.elementId);
                ASSERT_EQ(at.size(), 1u) << what;
                double nearest = 1e9;
                for (const RawObject& node : nodes->second) {
                    nearest = std::min(nearest, greatCircleDistance(at[0].x, at[0].y, node.lon, node.lat));
                }
                EXPECT_LT(nearest, 2.0) << what;
                ++atTheirNode;
            }
        }
        std::printf(
            "%s: %zu postal codes of the city list checked; %zu of %zu listed places lead to streets, "
            "%zu of them places in another town's area at their own node\n",
            name.c_str(), shownWith.size(), leading, listed.size(), atTheirNode);
    }

    void checkAddressSample(const testsupport::OsmMapSet& s, const std::string& name)
    {
        const std::vector<double> d = findAddressSample(s, name);
        const std::size_t n = addressSampleSize();
        ASSERT_GE(d.size(), n - n / 20);
        const double median = percentile(d, 0.5);
        const double p95 = percentile(d, 0.95);
        std::printf("%s: %zu addresses found, median %.1f m, 95th percentile %.1f m\n", name.c_str(),
            d.size(), median, p95);
        // An address joins a piece within 200 m; the engine places a listed number
        // in its order along the element, so it may stand up to a short piece's
        // length away from its projection.
        EXPECT_LT(median, 100.0);
        EXPECT_LT(p95, 400.0);
    }
};

TEST_F(OsmImportRealMaps, NorthBayreuthGeneratesAndFindsBindlach)
{
    REQUIRE_SHARED("north-bayreuth.osm.gz");
    const testsupport::OsmMapSet* s
        = set({ "north-bayreuth.osm.gz", "", "north-bayreuth", "Deutschland=17", "Bayern=9" });
    ASSERT_TRUE(s);
    int status = 0;
    const std::string cities
        = run(std::string(MAPINFO_PATH) + " " + s->dataFolder() + "/maps/north-bayreuth.lvl --cities Bindl",
            status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cities.rfind("Bindlach\t", 0), 0u) << cities;
    checkWholeMapPois(*s, "17");
    checkPoiTowns(*s, "north-bayreuth", "17",
        { { "Hof Tembo", "Bindlach" }, { "Zum Bahnhof", "Bindlach" },
            { "Landgasthof Moreth", "Heinersreuth" }, { "REWE Getränkemarkt", "Heinersreuth" },
            { "Drossenfelder Bräuwerck", "Neudrossenfeld" }, { "Aral Autohof", "Neudrossenfeld" },
            { "Schnupp", "Neudrossenfeld" } },
        "Bindlach");
    checkTownsAndPostalCodes(*s, "north-bayreuth", "17");
    checkPostalCodesAndPlaces(*s, "north-bayreuth", "17", kShared + "north-bayreuth.osm.gz");
    checkAddressSample(*s, "north-bayreuth");
}

TEST_F(OsmImportRealMaps, LiechtensteinIsRefusedWithoutABoxAndImportsEitherPart)
{
    REQUIRE_SHARED("liechtenstein-apidb-test-data.osm.pbf");
    const osmimport::ImportResult whole
        = osmimport::importFile(kShared + "liechtenstein-apidb-test-data.osm.pbf", {});
    EXPECT_FALSE(whole.ok);
    EXPECT_NE(whole.error.find("clusters: -87,32,-86,33; 9,47,10,48;"), std::string::npos) << whole.error;
    EXPECT_NE(whole.error.find("--bbox"), std::string::npos);
    const testsupport::OsmMapSet* europe = set({ "liechtenstein-apidb-test-data.osm.pbf", "8.8,46.9,9.7,47.6",
        "liechtenstein", "Liechtenstein=26", "Liechtenstein=1" });
    ASSERT_TRUE(europe);
    // Dirty names stay: a search for Balzers finds "Balzers" and "Balzers (FL)".
    int status = 0;
    const std::string balzers = run(
        std::string(MAPINFO_PATH) + " " + europe->dataFolder() + "/maps/liechtenstein.lvl --cities Balzers",
        status);
    EXPECT_EQ(std::count(balzers.begin(), balzers.end(), '\n'), 2) << balzers;
    checkWholeMapPois(*europe, "26");
    checkPoiTowns(*europe, "liechtenstein", "26",
        { { "Post Vaduz", "Vaduz" }, { "Restaurant Engel", "Vaduz" }, { "Residence Hotel", "Vaduz" },
            { "Post Schaan", "Schaan" }, { "Restaurant Alte Eiche", "Triesen" }, { "Post Eschen", "Eschen" },
            { "Post Mauren", "Mauren" }, { "Restaurant Kainer", "Triesenberg" },
            { "Restaurant Riet", "Balzers" }, { "Post Ruggell", "Ruggell" } },
        "Vaduz");
    checkTownsAndPostalCodes(*europe, "liechtenstein", "26");
    checkPostalCodesAndPlaces(
        *europe, "liechtenstein", "26", kShared + "liechtenstein-apidb-test-data.osm.pbf");
    checkAddressSample(*europe, "liechtenstein");
    EXPECT_EQ(MapDatabase::mapRegionFlag(), 0u);
    // The Alabama part lies west of Greenwich: its map opens with the region flag set.
    const testsupport::OsmMapSet* alabama = set(
        { "liechtenstein-apidb-test-data.osm.pbf", "-88,32,-85.7,33.3", "alabama", "USA=49", "Alabama=1" });
    ASSERT_TRUE(alabama);
    platform::setDeviceRoot(alabama->dataFolder());
    EngineView view;
    ASSERT_TRUE(view.open("alabama"));
    EXPECT_EQ(MapDatabase::mapRegionFlag(), 1u);
    // The country by the system's own number: 49 is the USA.
    std::vector<CountryInfoPtr> countries;
    view.engine().queryCountries(countries, 0);
    ASSERT_EQ(countries.size(), 1u);
    EXPECT_EQ(countries.front()->code(), 49u);
}

} // namespace

namespace {

// Each area tag, a multipolygon of two outer ways with a hole, an incomplete
// one, waterways and a road's ref: the description's lines and the report.
TEST(OsmImportAreas, AreasWaterwaysNumbersAndTheRaster)
{
    const osmimport::ImportResult r = osmimport::importFile(kFixtures + "areas.osm", {});
    ASSERT_TRUE(r.ok) << r.error;
    const auto lines = [&](const std::string& prefix) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = r.description.find("\n" + prefix, at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    EXPECT_EQ(lines("area water "), 3u); // natural=water, water=*, waterway=riverbank
    EXPECT_EQ(lines("area forest "), 3u); // landuse=forest, natural=wood, the multipolygon
    EXPECT_EQ(lines("area park "), 1u);
    EXPECT_EQ(lines("area residential "), 1u);
    EXPECT_EQ(lines("area industrial "), 2u); // industrial, commercial
    EXPECT_EQ(lines("waterway river "), 2u); // river, canal
    EXPECT_EQ(lines("waterway stream "), 1u);
    EXPECT_EQ(lines("raster land "), 1u);
    EXPECT_EQ(lines("raster water "), 3u);
    // The outer ring joined from two ways; the hole is dropped.
    EXPECT_NE(r.description.find("area forest \"Stadtwald\" : 11.00000 50.00300, 11.00400 50.00300, 11.00400 "
                                 "50.00700, 11.00000 50.00700\n"),
        std::string::npos);
    // The box of the data grown by half a degree.
    EXPECT_NE(r.description.find("raster land : 10.50000 49.50000, 11.51300 49.50000, 11.51300 50.51100, "
                                 "10.50000 50.51100\n"),
        std::string::npos);
    // Values of ref are numbers; the one mapgen cannot hold is not carried.
    EXPECT_NE(r.description.find("number \"B 4\" number \"St 2201\" class primary"), std::string::npos);
    EXPECT_EQ(r.count("ref\tnot_carried"), 1u);
    EXPECT_EQ(r.count("areas\tread"), 11u);
    EXPECT_EQ(r.count("areas\twritten"), 10u);
    EXPECT_EQ(r.count("areas\tinner_rings_dropped"), 1u);
    EXPECT_EQ(r.count("areas\tdropped\tincomplete_relation"), 1u);
    EXPECT_EQ(r.count("waterways\tread"), 3u);
    EXPECT_EQ(r.count("waterways\twritten"), 3u);

    // Only what reaches into the box is kept.
    osmimport::Options options;
    ASSERT_TRUE(osmimport::parseBox("10.999,49.999,11.002,50.0025", options.box));
    options.hasBox = true;
    const osmimport::ImportResult boxed = osmimport::importFile(kFixtures + "areas.osm", options);
    ASSERT_TRUE(boxed.ok) << boxed.error;
    EXPECT_EQ(boxed.count("areas\twritten"), 2u);
    EXPECT_EQ(boxed.count("areas\tdropped\toutside_box"), 8u);
    EXPECT_EQ(boxed.count("waterways\tdropped\toutside_box"), 3u);

    // mapgen takes the description.
    testsupport::TempDeviceRoot root;
    const mapgen::Result g = mapgen::generateFromText(r.description, "areas.txt", root.path(), {});
    EXPECT_TRUE(g.ok) << g.error;
}

} // namespace
