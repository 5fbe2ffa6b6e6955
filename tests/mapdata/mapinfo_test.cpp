// The map tool over a map written by the map fixture and its level list.
#include "testsupport/mapdata/enginelayerfixture.h"
#include "testsupport/mapdata/enginetownfixture.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdata/levellistwriter.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/toolrun.h"
#include "townmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>

namespace {

using testsupport::MapElementSpec;
using testsupport::MapFilesBuilder;

// Fixture for the runs of the tool over a small hand-made map. SetUp writes the map files and the
// list map.lvl into a device root of its own, run() starts the tool on them, and the tests judge
// its exit status and printed text. Ids are taken from the builder, so no test depends on how ids
// are numbered.
class MapInfo : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    // Keeps the added elements after the files are written. builder.idOf(i) gives the id of
    // shapes[i] in the list below, so the order of that list matters to the tests.
    MapFilesBuilder builder;

    // A fatal failure here keeps the test body from running, so the tests may take the map and its
    // level list as present.
    void SetUp() override
    {
        // Three lines near 10 degrees east, one far away; the second named.
        // The last one's latitudes lie 9 m apart and agree in their first
        // six digits.
        const std::vector<std::vector<IntPoint>> shapes = {
            { { 1000000, 5000000 }, { 1000100, 5000100 } },
            { { 1000200, 5000200 }, { 1000300, 5000200 }, { 1000300, 5000300 } },
            { { 1000400, 5000400 }, { 1000500, 5000500 } },
            { { 2000000, 5000000 }, { 2000100, 5000100 } },
            { { 849989, 4949995 }, { 850138, 4950003 } },
        };
        // The group follows the index: shapes[1] gets 10 + 1 = 11, the number that the box and
        // element tests look for. The priority is the same for all, and one element has a name,
        // which is why the summary must count one.
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            MapElementSpec e;
            e.points = shapes[i];
            e.group = std::uint16_t(10 + i);
            e.priority = 3;
            if (i == 1) {
                e.name = { { "ringstrasse", 1 } };
                e.attributes = 0x8000; // unpacks to 0x1000 | 0x400
            }
            builder.add(e);
        }
        builder.setLevelList("map.lvl", { "", "1000 a.iso" });
        ASSERT_TRUE(root.makeDir(u"\\maps"));
        ASSERT_TRUE(builder.write(root.hostPath(u"\\maps"), "m"));
    }

    // Runs the tool with args as a piece of shell text, so a caller must quote paths itself. The
    // former content of out is replaced, which lets a test use one string for all its runs. The
    // exit statuses seen below are 0 for an answer, 1 for nothing found or a file that is refused,
    // and 2 for arguments the tool cannot use.
    int run(const std::string& args, std::string& out) const
    {
        testsupport::ToolRun run = testsupport::runToolWithShellArgs(MAPINFO_PATH, args, root.path());
        out = std::move(run.out);
        return run.status;
    }
    std::string levelList() const { return testsupport::shellQuoted(root.hostPath(u"\\maps\\map.lvl")); }
};

// The box runs from 9.9, 49.9 to 10.0035, 50.0035, longitude before latitude. Element 1 ends at
// 10.003, 50.003 and is inside; element 2 starts at 10.004, 50.004, just past the corner, and
// element 3 lies at 20 degrees east.
TEST_F(MapInfo, BoxListsTheElementsInsideIt)
{
    std::string out;
    ASSERT_EQ(run(levelList() + " --box 9.9 49.9 10.0035 50.0035", out), 0);
    char line[64];
    // The expected row holds the id, then among its columns the priority 3, the group 11 and the
    // name. With 8 hex digits the text takes 32 characters, well within the buffer.
    std::snprintf(line, sizeof line, "0x%08X\tp\t1\t3\t11\tringstrasse\t", builder.idOf(1));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line, "0x%08X\t", builder.idOf(0));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // For an element that must be absent the id and its tab are enough: no row may start that way,
    // whatever its other columns would hold.
    std::snprintf(line, sizeof line, "0x%08X\t", builder.idOf(2));
    EXPECT_EQ(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line, "0x%08X\t", builder.idOf(3));
    EXPECT_EQ(out.find(line), std::string::npos) << out;
    // An empty box: exit 1.
    EXPECT_EQ(run(levelList() + " --box 0 0 1 1", out), 1);
}

// Checks the single-element output line by line. Each searched text runs to its newline, so a
// value with further digits or points behind it would not match.
TEST_F(MapInfo, ElementShowsNamePointsAndAttributes)
{
    std::string out;
    // The base path (device form under --root) and a decimal id.
    ASSERT_EQ(
        run("--root '" + root.path() + "' '\\maps\\m' --element " + std::to_string(builder.idOf(1)), out), 0);
    EXPECT_NE(out.find("name\tringstrasse\n"), std::string::npos) << out;
    EXPECT_NE(out.find("attributes\t0x00001400\n"), std::string::npos) << out;
    EXPECT_NE(out.find("group\t11\n"), std::string::npos) << out;
    // Points are stored in units of 1e-5 degrees and printed as degrees with five decimals: x
    // 1000200 becomes 10.00200.
    EXPECT_NE(
        out.find("points\t10.00200,50.00200\t10.00300,50.00200\t10.00300,50.00300\n"), std::string::npos)
        << out;
    // 0x7777 reads as a number but names no element, so the status is 1. The word in the next run
    // is no number at all, so the arguments are refused with 2.
    EXPECT_EQ(run(levelList() + " --element 0x7777", out), 1);
    EXPECT_EQ(run(levelList() + " --element nope", out), 2);
    // Without an option the tool prints a summary of the map, here with its count of names.
    ASSERT_EQ(run(levelList(), out), 0);
    EXPECT_NE(out.find("names\t1\n"), std::string::npos) << out;
}

// Five decimals must survive the printing. With six significant digits 49.50003 would come out as
// 49.5 and the small distance between the two latitudes of element 4 would be lost.
TEST_F(MapInfo, CoordinatesPrintAtTheMapsResolution)
{
    std::string out;
    ASSERT_EQ(run(levelList() + " --element " + std::to_string(builder.idOf(4)), out), 0);
    EXPECT_NE(out.find("points\t8.49989,49.49995\t8.50138,49.50003\n"), std::string::npos) << out;
    ASSERT_EQ(run(levelList() + " --box 8.4 49.4 8.6 49.6", out), 0);
    EXPECT_NE(out.find("\t8.49989,49.49995,8.50138,49.50003\n"), std::string::npos) << out;
    ASSERT_EQ(run(levelList(), out), 0);
    // The bounds join the extremes of different elements: west and south come from element 4, the
    // east end 20.00100 from element 3 and the north end 50.00500 from element 2. Position 0 makes
    // this the first line printed.
    EXPECT_EQ(out.find("bounds\t8.49989,49.49995,20.00100,50.00500\n"), 0u) << out;
}

// A town with the cities BERLIN (with two districts), BERNAU and POTSDAM.
class MapInfoTown : public MapInfo {
protected:
    // Holds its own builder, separate from the inherited one, along with the indices of its
    // elements and areas by which the tests ask for ids and cookies.
    TownMap town;

    // Replaces the inherited SetUp without calling it, so map.lvl is not written here. Tests of
    // this class must pass townList() and not levelList().
    void SetUp() override
    {
        town.builder.setLevelList("town.lvl");
        ASSERT_TRUE(root.makeDir(u"\\maps"));
        ASSERT_TRUE(town.builder.write(root.hostPath(u"\\maps"), "t"));
    }
    std::string townList() const { return testsupport::shellQuoted(root.hostPath(u"\\maps\\town.lvl")); }
    // Writes a number the way the tool prints ids and cookies: 0x and eight upper-case digits, ten
    // characters in all.
    static std::string hex(std::uint32_t v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", v);
        return text;
    }
};

// Goes through the city search, the area tree and the view of a single area. The searches show
// that a plain text must match from the start of the name: BER finds two cities, NAU none, and
// with --alternatives, a country and a state NAU finds Bernau.
TEST_F(MapInfoTown, CitiesAreasAndStreets)
{
    std::string out;
    ASSERT_EQ(run(townList() + " --cities BER", out), 0);
    EXPECT_EQ(out.find("Berlin\tBerlin\t" + hex(town.id(town.berlinCentre))
                  + "\t-\t-\t13.30000,52.45000,13.50000,52.60000\t100\n"),
        0u)
        << out;
    EXPECT_NE(out.find("\nBernau\tBernau\t"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_EQ(run(townList() + " --cities NAU", out), 1) << out;
    ASSERT_EQ(run(townList() + " --cities NAU --country 1 --state 257 --alternatives", out), 0);
    EXPECT_EQ(out.find("Bernau\t"), 0u) << out;
    // A state number alone is no request, so the arguments are refused.
    EXPECT_EQ(run(townList() + " --state 257", out), 2);

    // The tree: the country, its state, the cities and the districts.
    ASSERT_EQ(run(townList() + " --areas", out), 0);
    EXPECT_EQ(
        out.find(hex(town.cookie(town.country)) + "\t10\tGermany\t5.00000,47.00000,15.00000,55.00000\n"), 0u)
        << out;
    // The indent shows the depth, two spaces a step: state 2, city 4, district 6. The newline in
    // front of the spaces pins the exact number, since a deeper line would have more spaces after
    // it.
    EXPECT_NE(out.find("\n  " + hex(town.cookie(town.state)) + "\t8\tBrandenburg\t"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n    " + hex(town.cookie(town.berlin)) + "\t6\tBERLIN\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\n      " + hex(town.cookie(town.pankow)) + "\t4\tPANKOW\t"), std::string::npos)
        << out;
    // One country, one state, three cities and the two districts of BERLIN make seven lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;

    // One city: its districts (and its named area) inside, its streets' groups.
    ASSERT_EQ(run(townList() + " --areas " + hex(town.cookie(town.berlin)), out), 0);
    EXPECT_NE(
        out.find("name\tBERLIN\nlevel\t6\nbox\t13.30000,52.45000,13.50000,52.60000\n"), std::string::npos)
        << out;
    // The numbers after "in" are area levels: 8 is the state and 10 the country, the same levels
    // that the tree prints beside them.
    EXPECT_NE(out.find("in8\t" + hex(town.cookie(town.state)) + "\nin10\t" + hex(town.cookie(town.country))),
        std::string::npos)
        << out;
    std::vector<std::uint32_t> inside = { town.cookie(town.mitte), town.cookie(town.pankow),
        town.datasets().namedAreaCookie(town.berlin), town.cookie(town.berlin) };
    // The tool lists the cookies in ascending order, which need not be the order in which they are
    // named above.
    std::sort(inside.begin(), inside.end());
    std::string contains = "contains";
    for (std::uint32_t c : inside)
        contains += "\t" + hex(c);
    EXPECT_NE(out.find(contains + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("streets\t5\t11\t12\t13\n"), std::string::npos) << out;
    EXPECT_EQ(run(townList() + " --areas 0x7777", out), 1);
}

// A set of three levels over the same map written three times.
class MapInfoLevels : public MapInfo {
protected:
    // The inherited SetUp must come first, because it makes the folder and fills the builder that
    // the two further writes use. A fatal failure inside it returns from that function alone, so
    // this one would still go on.
    void SetUp() override
    {
        MapInfo::SetUp();
        ASSERT_TRUE(builder.write(root.hostPath(u"\\maps"), "n"));
        ASSERT_TRUE(builder.write(root.hostPath(u"\\maps"), "o"));
        for (const char16_t* style : { u"\\maps\\day.stl", u"\\maps\\night.stl" })
            ASSERT_TRUE(root.writeFile(style, testsupport::fakeStyleBytes()));
        // The length must be given: the data starts with a zero byte, at which a plain string
        // literal would end.
        ASSERT_TRUE(root.writeFile(u"\\maps\\a.iso", std::string("\x00\x20\x11\x22", 4)));
        // b.iso is named here but not written, so that one style table stays empty. The second and
        // third map lines name no alternative style.
        ASSERT_TRUE(testsupport::LevelListWriter()
                        .map(u"m.dat", u"day.stl", 5, u"night.stl")
                        .map(u"n.dat", u"day.stl", 50)
                        .map(u"o.dat", u"night.stl", 500)
                        .iso(1000, u"a.iso")
                        .iso(8000, u"b.iso")
                        .write(root, u"\\maps\\set.lvl"));
    }
    // Under --root the paths print in their device form.
    std::string set() const { return "--root '" + root.path() + "' '\\maps\\set.lvl'"; }
};

// Compares the whole output and not parts of it, so the order of the levels and of the style
// tables counts too. A level without an alternative prints its one style in both columns.
TEST_F(MapInfoLevels, LevelsAndTheLevelForAScale)
{
    std::string out;
    ASSERT_EQ(run(set() + " --levels", out), 0);
    EXPECT_EQ(out,
        "\\maps\\m\t\\maps\\day.stl\t\\maps\\night.stl\t5\n"
        "\\maps\\n\t\\maps\\day.stl\t\\maps\\day.stl\t50\n"
        "\\maps\\o\t\\maps\\night.stl\t\\maps\\night.stl\t500\n"
        "1000\t\\maps\\a.iso\tloaded\n"
        "8000\t\\maps\\b.iso\tempty\n");
    struct Case {
        const char* scale;
        const char* line;
    };
    // A level serves scales up to and including its limit: 3 is within 5, and 50 still belongs to
    // the level with limit 50. 800 lies above every limit and falls to the last level.
    for (const Case c :
        { Case { "3", "0\t\\maps\\m\n" }, { "50", "1\t\\maps\\n\n" }, { "800", "2\t\\maps\\o\n" } }) {
        ASSERT_EQ(run(set() + " --scale " + c.scale, out), 0);
        EXPECT_EQ(out, c.line) << c.scale;
    }
    EXPECT_EQ(run(set() + " --scale x", out), 2);
    // Two requests in one call are refused.
    EXPECT_EQ(run(set() + " --levels --box 0 0 1 1", out), 2);
    // night.stl is the main style of the third level, so once its content is spoilt the set as a
    // whole no longer opens.
    ASSERT_TRUE(root.writeFile(u"\\maps\\night.stl", "XXXX"));
    EXPECT_EQ(run(set() + " --levels", out), 1);
}

} // namespace

namespace {

// The street search of the engine town (table search) in district NORD.
TEST_F(MapInfo, SearchPrintsMoleculesAndNameGroups)
{
    testsupport::EngineTownFixture town(15);
    ASSERT_TRUE(root.makeDir(u"\\town"));
    ASSERT_TRUE(town.write(root.hostPath(u"\\town")));
    const std::string list = testsupport::shellQuoted(root.hostPath(u"\\town\\town.lvl"));
    // The area is given by its cookie in decimal, as ids are in other tests; the tool reads hex as
    // well.
    const std::string nord = std::to_string(town.datasets().areaCookie(town.nord));

    std::string out;
    ASSERT_EQ(run(list + " --search LINDEN --area " + nord, out), 0);
    // The four elements of NORD form one street, crawled from the first.
    char line[64];
    std::snprintf(line, sizeof line, "0x%08X\tLINDENALLEE\t", town.id(town.lindenallee[0]));
    EXPECT_EQ(out.find(line), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

    ASSERT_EQ(run(list + " --search LINDEN --area " + nord + " --groups", out), 0);
    std::string ids;
    for (std::size_t i = 0; i < 4; ++i) {
        // Joins the ids with commas in the order of the fixture. The first one gets no separator
        // in front, so the result can be matched together with the count 4 before it.
        std::snprintf(line, sizeof line, "%s0x%08X", i ? "," : "", town.id(town.lindenallee[i]));
        ids += line;
    }
    EXPECT_EQ(out.substr(0, out.find('\t')), "LINDENALLEE") << out;
    EXPECT_NE(out.find("\t4\t" + ids + "\n"), std::string::npos) << out;

    // A box and a point; nothing found exits 1; a search needs a place.
    ASSERT_EQ(run(list + " --search HAUPT --box 9.999 49.998 10.31 50.003 --max 2", out), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_EQ(run(list + " --search QUER --around 10.0015 50.0 200", out), 0);
    EXPECT_NE(out.find("\tQUERSTRASSE\t1\n"), std::string::npos) << out;
    EXPECT_EQ(run(list + " --search ZZZ --area " + nord, out), 1);
    EXPECT_EQ(run(list + " --search HAUPT", out), 2);
    // Here a place is given, yet a postal search cannot be combined with --groups and is refused
    // like a missing place.
    EXPECT_EQ(run(list + " --search HAUPT --postal 1 --groups", out), 2);
}

// The engine town with a named layer: the layer's names merged into the
// search, its elements in the box and its ids as molecules.
TEST_F(MapInfo, LayersAreMergedIntoSearchBoxAndMolecule)
{
    testsupport::EngineTownFixture town(15);
    testsupport::EngineLayerFixture layer;
    ASSERT_TRUE(root.makeDir(u"\\town"));
    ASSERT_TRUE(town.write(root.hostPath(u"\\town")));
    ASSERT_TRUE(layer.write(root.hostPath(u"\\town")));
    ASSERT_TRUE(root.writeFile(u"\\town\\style.stl", testsupport::fakeStyleBytes()));
    const std::string base = testsupport::shellQuoted(root.hostPath(u"\\town\\town.lvl"));
    // The layer path is put in single quotes by hand because it becomes part of the shell text.
    const std::string withLayer = base + " --layer '" + root.hostPath(u"\\town\\layer.lvl") + "'";
    auto hex = [](std::uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", v);
        return std::string(text);
    };
    // A layer's element ids are marked with bit 27 and carry the layer's number in the top four
    // bits. The only layer has the number 0, so setting the mark is enough here.
    const std::uint32_t bahnhof = 0x8000000u | layer.id(layer.hauptbahnhof);
    const std::uint32_t wache = 0x8000000u | layer.id(layer.hauptwache);

    std::string out;
    // The run without the layer shows that the base map does not know this name, so the row in the
    // next run can only come from the layer.
    ASSERT_EQ(run(base + " --search HAUPT --box 9.9999 49.9999 10.005 50.0005", out), 0);
    EXPECT_EQ(out.find("\tHauptbahnhof\t"), std::string::npos) << out;
    // The merged rows are sorted by name regardless of case: bahnhof, strasse and wache follow
    // each other after HAUPT, although the base map writes its names in capitals.
    ASSERT_EQ(run(withLayer + " --search HAUPT --box 9.9999 49.9999 10.005 50.0005", out), 0);
    EXPECT_EQ(out,
        hex(bahnhof) + "\tHauptbahnhof\t1\n" + hex(town.id(town.hauptstrasse[0])) + "\tHAUPTSTRASSE\t3\n"
            + hex(town.id(town.hauptstrasseNord)) + "\tHAUPTSTRASSE NORD\t1\n" + hex(wache)
            + "\tHauptwache\t1\n");

    // The box lists the layer's elements after the base map's (QUERSTRASSE).
    ASSERT_EQ(run(withLayer + " --box 10.0014 50.0001 10.0016 50.0003", out), 0);
    EXPECT_EQ(out.find(hex(town.id(town.querstrasse)) + "\t"), 0u) << out;
    EXPECT_NE(out.find("\n" + hex(bahnhof) + "\tt\t"), std::string::npos) << out;
    ASSERT_EQ(run(withLayer + " --molecule " + hex(wache), out), 0);
    EXPECT_NE(out.find("molecule\t" + hex(wache) + "\nname\tHauptwache\n"), std::string::npos) << out;
    EXPECT_NE(out.find("elements\t" + hex(wache) + "\n"), std::string::npos) << out;

    // A layer that is read and refused exits 1; one that is missing, or lies
    // outside the map's folder, 2.
    const std::string refused = root.hostPath(u"\\town\\bad.lvl");
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the tool reads it.
    std::ofstream(refused) << "x\r\n";
    EXPECT_EQ(run(base + " --layer '" + refused + "' --search HAUPT --area 1", out), 1);
    EXPECT_EQ(
        run(base + " --layer '" + root.hostPath(u"\\town\\none.lvl") + "' --search HAUPT --area 1", out), 2);
    EXPECT_EQ(run(base + " --layer '" + root.path() + "/../x.lvl' --search HAUPT --area 1", out), 2);
}

// Fixture for the street output over the engine town. It does not derive from MapInfo, and its
// run() puts the level list in front by itself, so the tests pass just the options.
class MapInfoMolecule : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::EngineTownFixture town;

    void SetUp() override
    {
        ASSERT_TRUE(root.makeDir(u"\\maps"));
        ASSERT_TRUE(town.write(root.hostPath(u"\\maps")));
    }
    int run(const std::string& args, std::string& out) const
    {
        testsupport::ToolRun run = testsupport::runToolWithShellArgs(MAPINFO_PATH,
            testsupport::shellQuoted(root.hostPath(u"\\maps\\town.lvl")) + " " + args, root.path());
        out = std::move(run.out);
        return run.status;
    }
    std::string hex(std::uint32_t v) const
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", v);
        return text;
    }
};

// Asks for a street by the id of its first element and expects all its elements in the fixture's
// order, separated by spaces. The house numbers are sorted as text, so 10, 12 and 16 stand before
// 2.
TEST_F(MapInfoMolecule, PrintsTheStreet)
{
    const std::uint32_t first = town.id(town.hauptstrasse[0]);
    std::string out;
    ASSERT_EQ(run("--molecule " + std::to_string(first), out), 0);
    std::string elements;
    // The separator depends on whether the text is still empty, so the list neither starts nor
    // ends with a space.
    for (std::size_t e : town.hauptstrasse)
        elements += (elements.empty() ? "" : " ") + hex(town.id(e));
    EXPECT_NE(out.find("molecule\t" + hex(first) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("name\tHAUPTSTRASSE\nmainName\tHAUPTSTRASSE\nclass\t1010\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("elements\t" + elements + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("crossings\t0x"), std::string::npos) << out;
    EXPECT_NE(out.find("houseNumbers\t1 10 12 16 2 20 3 4 5 6 7 8 9\n"), std::string::npos) << out;

    // The second name of MARKT, in hex.
    ASSERT_EQ(run("--molecule " + hex(town.id(town.markt) | 1u << 28), out), 0);
    EXPECT_NE(out.find("name\tKIRCHGASSE\nmainName\tMARKT\n"), std::string::npos) << out;
    EXPECT_NE(out.find("houseNumbers\t\n"), std::string::npos) << out;

    // 0 can be read as an id but has no street; x cannot be read.
    EXPECT_EQ(run("--molecule 0", out), 1);
    EXPECT_EQ(run("--molecule x", out), 2);
}

} // namespace
