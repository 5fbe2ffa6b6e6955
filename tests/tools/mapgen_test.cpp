// The map generator on small descriptions: what it refuses and where, and
// what a run leaves behind.
#include "tools/mapgen/description.h"
#include "tools/mapgen/generator.h"

#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdisplay/parkingdata.h"
#include "platform/text/codepage.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string kMapHead = "dataset \"t\"\ncountry 17 \"Deutschland\"\nstate 9 \"Bayern\"\n";
const std::string kTwoStreets
    = "street \"Ahornweg\" class residential : 10.10000 50.00000, 10.10200 50.00000\n"
      "street \"Birkenweg\" class residential : 10.10200 50.00000, 10.10200 50.00200\n";

// Every test gets a fresh fixture and so a root folder of its own. A test builds a description as
// text, has run() generate a data set from it below that root, and then judges the returned Result
// together with the files on disk.
class MapgenTest : public ::testing::Test {
protected:
    // The description is handed over in memory. "town.txt" is just the name the generator puts
    // before its error messages, so no such file has to exist. The output folder is taken relative
    // to the test's root.
    mapgen::Result run(const std::string& text, const std::string& out = "out", mapgen::Options options = {})
    {
        return mapgen::generateFromText(text, "town.txt", fs::path(m_root.path()) / out, options);
    }
    // Reads in binary mode so that line ends are not translated and the comparison is byte for
    // byte. A file that cannot be opened gives an empty string, not an error.
    std::string bytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Paths of the device that begin with a backslash resolve below this folder. That is how a
    // data set written to m_root/out is later loaded as \out\tmc or \out\maps.
    testsupport::TempDeviceRoot m_root;
};

// Table of descriptions with the exact message each must give. The whole text is compared, so
// changing the wording or the line count of an error in the generator means changing it here too.
TEST_F(MapgenTest, RefusesABrokenDescriptionWithItsLine)
{
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        { kMapHead + "street \"A\" class residential : 10.1x 50.0, 10.2 50.0\n",
            "town.txt:4: bad coordinate \"10.1x\" (decimal degrees, at most five decimals)" },
        { kMapHead + "street \"A\" class residential : 10.123456 50.0, 10.2 50.0\n",
            "town.txt:4: bad coordinate \"10.123456\" (decimal degrees, at most five decimals)" },
        { kMapHead + kTwoStreets + "turn forbidden \"Ahornweg\" \"Zederweg\" at 10.10200 50.00000\n",
            "town.txt:6: unknown street \"Zederweg\" in a turn" },
        { kMapHead + kTwoStreets + "turn forbidden \"Ahornweg\" \"Birkenweg\" at 10.10000 50.00000\n",
            "town.txt:6: 10.10000 50.00000 is no junction of \"Ahornweg\" and \"Birkenweg\"" },
        { kMapHead + "\n# one point\nstreet \"A\" class residential : 10.1 50.0\n",
            "town.txt:6: a street needs at least two points" },
        { kMapHead + "street \"Łódź\" class residential : 10.1 50.0, 10.2 50.0\n",
            "town.txt:4: \"Łódź\" cannot be written in code page 1252" },
        { kMapHead + "street \"A\" class residential direction 4 : 10.1 50.0, 10.2 50.0\n",
            "town.txt:4: direction code \"4\": only 1, 2 and 3 are allowed" },
        { kMapHead + "street \"A\" class lane : 10.1 50.0, 10.2 50.0\n",
            "town.txt:4: unknown road class \"lane\"" },
        { kMapHead + "street \"A\" class residential houses left odd 2-9 : 10.1 50.0, 10.2 50.0\n",
            "town.txt:4: an odd range has odd ends" },
        { kMapHead + "street \"A\" class residential : 10.1 50.0, 10.1 50.0\n",
            "town.txt:4: a street repeats a point" },
        { kMapHead + kTwoStreets + "turn only \"Birkenweg\" \"Ahornweg\" at 10.10200 50.00000\n", "" },
        { "country 17 \"Deutschland\"\n", "town.txt:1: the description must begin with \"dataset\"" },
        { kMapHead + "street \"A\" class residential : 10.1 50.0, 10.2 50.0 # ok\nstreet \"B \\q\"\n",
            "town.txt:5: unknown escape in a quoted text (only \\\" and \\\\)" },
        { kMapHead, "town.txt: no streets" },
        { kMapHead
                + "street \"A\" class residential houses left list 1 3 : 10.1 50.0, 10.2 50.0\nhousenumbers "
                  "index\n",
            "town.txt:4: a house-number list needs the house-number table (\"housenumbers table\")" },
        { kMapHead + kTwoStreets + "parking 7 carpark 1 : id 5\n",
            "town.txt:6: unknown street id 5 in a car park" },
        { kMapHead
                + "street \"A\" class residential id 5 : 10.1 50.0, 10.2 50.0\nparking 7 carpark 1 : id 5 "
                  "50-50\n",
            "town.txt:5: bad part \"50-50\" (FROM-TO in percent, 0 <= FROM < TO <= 100)" },
        { kMapHead
                + "street \"A\" class residential id 5 : 10.1 50.0, 10.2 50.0\nparking 7 carpark 1 : id 5 "
                  "0-101\n",
            "town.txt:5: bad part \"0-101\" (FROM-TO in percent, 0 <= FROM < TO <= 100)" },
        { kMapHead
                + "street \"A\" class residential id 5 : 10.1 50.0, 10.2 50.0\nparking 7 carpark 1 : id 5\n"
                  "parking 8 carpark 1 : id 5\n",
            "town.txt:6: car park 1 given twice" },
        { kMapHead + "street \"A\" class residential id 5 : 10.1 50.0, 10.2 50.0\nparking 7 carpark 1 id 5\n",
            "town.txt:5: expected \":\"" },
    };
    // Each case writes to a numbered folder of its own, so a folder found after a refusal can only
    // come from that case.
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = "out" + std::to_string(n++);
        const mapgen::Result r = run(c.text, out);
        EXPECT_EQ(r.ok, c.error.empty()) << c.text;
        // A fault in the description must be reported as refused and not merely as not ok.
        // WritesOnlyIntoAMissingOrEmptyFolder shows the other kind of failure, where refused stays
        // false.
        EXPECT_EQ(r.refused, !c.error.empty()) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        // A refused description leaves nothing behind.
        EXPECT_EQ(fs::exists(fs::path(m_root.path()) / out), r.ok) << c.text;
    }
    // Only the data set's folder is left in the parent.
    std::size_t entries = 0;
    // Looks at the root itself, so that a working folder left beside the output folder would be
    // noticed as well. One case of the table is accepted, the eleventh, and therefore out10 is the
    // one entry expected. Adding another accepted case raises this number.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_root.path()))
        ++entries;
    EXPECT_EQ(entries, 1U);
}

// A coordinate is degrees times 100000, kept as an integer so that no rounding enters. Missing
// decimals count as zeros: "10.1" is 10 * 100000 + 10000 = 1010000.
TEST_F(MapgenTest, CoordinatesAreReadAsIntegersOfOneHundredThousandthDegree)
{
    // "-0.00001" must give -1: the whole part is zero, so the sign has to be kept apart from it. A
    // point needs digits on both sides, and a plus sign, an exponent, a sixth decimal or an empty
    // text is refused.
    const struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        { "10.12345", true, 1012345 },
        { "10.1", true, 1010000 },
        { "10", true, 1000000 },
        { "-0.00001", true, -1 },
        { "-179.99999", true, -17999999 },
        { "0.000001", false, 0 },
        { "1e3", false, 0 },
        { "10.", false, 0 },
        { ".5", false, 0 },
        { "", false, 0 },
        { "1000.0", false, 0 },
        { "+1.0", false, 0 },
    };
    for (const auto& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(mapgen::parseCoordinate(c.text, value), c.ok) << c.text;
        // The value is compared for accepted texts only. The 0 in the refused rows is a filler and
        // says nothing about what the parser leaves in the variable.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Generates the same text twice into two folders, with the sfs option off and on, and compares the
// results file by file. Anything that varies between runs, such as a time stamp or an unstable
// order, would show up here.
TEST_F(MapgenTest, TheSameDescriptionGivesTheSameBytes)
{
    // City, postal area, turn and point of interest are all present so that more than the street
    // data takes part in the comparison. The umlauts bring in names outside ASCII.
    const std::string text = kMapHead
        + "city \"Mühlbach\" box 10.09 49.99 10.11 50.01 postal \"91001\"\n"
          "postal \"91001\" box 10.09 49.99 10.11 50.01\n"
        + kTwoStreets + "turn only \"Ahornweg\" \"Birkenweg\" at 10.10200 50.00000\n"
        + "poi \"Bäckerei\" category shop : 10.10100 50.00010\n";
    for (const bool sfs : { false, true }) {
        mapgen::Options options;
        options.sfs = sfs;
        const mapgen::Result a = run(text, sfs ? "a-sfs" : "a", options);
        const mapgen::Result b = run(text, sfs ? "b-sfs" : "b", options);
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_TRUE(b.ok) << b.error;
        EXPECT_EQ(a.summary, b.summary);
        // Has to be an ASSERT, because the loop below indexes b.files with the bounds of a.files.
        ASSERT_EQ(a.files.size(), b.files.size());
        for (std::size_t i = 0; i < a.files.size(); ++i) {
            // The order of the file list is part of the promise too: entry i must name the same
            // file in both runs.
            EXPECT_EQ(a.files[i].relativePath, b.files[i].relativePath);
            const fs::path pa = fs::path(m_root.path()) / (sfs ? "a-sfs" : "a") / a.files[i].relativePath;
            const fs::path pb = fs::path(m_root.path()) / (sfs ? "b-sfs" : "b") / b.files[i].relativePath;
            EXPECT_EQ(bytes(pa), bytes(pb)) << a.files[i].relativePath;
            // The size the generator reports must be the one on disk. file_size() throws for a
            // missing file, so two files that could not be read do not pass as equal empty
            // strings.
            EXPECT_EQ(fs::file_size(pa), a.files[i].size);
        }
        // Both folders must exist with either value of sfs, even though this description has no
        // car parks to put into tmc.
        EXPECT_TRUE(fs::is_directory(fs::path(m_root.path()) / (sfs ? "a-sfs" : "a") / "db"));
        EXPECT_TRUE(fs::is_directory(fs::path(m_root.path()) / (sfs ? "a-sfs" : "a") / "tmc"));
    }
}

// Runs twice into one folder: the first run finds it empty and may fill it, the second finds it
// filled and must refuse.
TEST_F(MapgenTest, WritesOnlyIntoAMissingOrEmptyFolder)
{
    const std::string text = kMapHead + kTwoStreets;
    fs::create_directory(fs::path(m_root.path()) / "empty");
    EXPECT_TRUE(run(text, "empty").ok);
    const mapgen::Result again = run(text, "empty");
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.refused);
    EXPECT_NE(again.error.find("exists and is not an empty folder"), std::string::npos) << again.error;
    // The refused second run must leave the files of the first in place. The file is called t.lvl
    // after the name in the dataset statement of kMapHead.
    EXPECT_TRUE(fs::exists(fs::path(m_root.path()) / "empty" / "maps" / "t.lvl"));

    // A description that cannot be read is an error, not a refusal; a folder
    // named as the description is not read.
    const mapgen::Result missing = mapgen::generateFromFile(
        fs::path(m_root.path()) / "none.txt", fs::path(m_root.path()) / "x", mapgen::Options {});
    EXPECT_FALSE(missing.ok);
    // refused tells the two failures apart: false here, because the description was never read,
    // and true above, where the generator declined to write.
    EXPECT_FALSE(missing.refused);
    EXPECT_EQ(missing.error, (fs::path(m_root.path()) / "none.txt").string() + ": no such file");
    const mapgen::Result folder = mapgen::generateFromFile(
        fs::path(m_root.path()) / "empty", fs::path(m_root.path()) / "y", mapgen::Options {});
    EXPECT_FALSE(folder.ok);
    EXPECT_FALSE(folder.refused);
    EXPECT_EQ(folder.error, (fs::path(m_root.path()) / "empty").string() + ": is a folder");
}

// Car parks go into the three parking tables of the tmc folder, and every
// data set carries the sign icons of the built-in names.
TEST_F(MapgenTest, CarParksAndSignsGoIntoTheTrafficFolder)
{
    // Birkenweg has three points, and Zedernweg begins at its middle one, so the checks below
    // expect two elements for Birkenweg and one for Ahornweg. The car parks are given as 20, 10,
    // 5, deliberately not in numeric order, which lets the checks tell statement order from sorted
    // order.
    const std::string text = kMapHead
        + "street \"Ahornweg\" class residential id 1 : 10.10000 50.00000, 10.10200 50.00000\n"
          "street \"Birkenweg\" class residential id 2 : 10.10200 50.00000, 10.10200 50.00200, 10.10400 "
          "50.00200\n"
          "street \"Zedernweg\" class residential : 10.10200 50.00200, 10.10200 50.00400\n"
          "parking 7 carpark 20 : id 2 25-75\n"
          "parking 7 carpark 10 : id 1, id 2\n"
          "parking 9 carpark 5 : id 1 0-50\n";
    for (const bool sfs : { false, true }) {
        mapgen::Options options;
        options.sfs = sfs;
        const std::string out = sfs ? "parks-sfs" : "parks";
        const mapgen::Result r = run(text, out, options);
        ASSERT_TRUE(r.ok) << r.error;
        const fs::path tmc = fs::path(m_root.path()) / out / "tmc";
        // "BM" are the first two bytes of a Windows bitmap file. No sign is mentioned in the
        // description, so the three icons must come with the data set by themselves.
        for (const char* name : { "Traffic", "Closures", "Roadworks" })
            EXPECT_EQ(bytes(tmc / "signs" / name).substr(0, 2), "BM") << name;

        ParkingData data;
        // Loads through the device path and the program's own reader, so this checks that
        // ParkingData understands what the generator wrote, and not only that files exist.
        ASSERT_TRUE(data.load(u"\\" + platform::fromUtf8(out) + u"\\tmc"));
        // The list keeps the order of the statements, 20 before 10. The number 8, which no
        // statement uses, gives an empty list.
        EXPECT_EQ(data.carParksFor(7), (std::vector<std::uint32_t> { 20, 10 }));
        EXPECT_EQ(data.carParksFor(9), (std::vector<std::uint32_t> { 5 }));
        EXPECT_TRUE(data.carParksFor(8).empty());
        // Street keys from 1 in statement order, found by the car-park key.
        auto streetKey = [&](std::uint32_t key) {
            // The record's first four bytes hold the street key with the lowest byte first: the
            // bytes 1, 0, 0, 0 read as key 1.
            const ParkingData::CarParkRecord record = data.carParkRecord(key);
            return std::uint32_t(record[0] | record[1] << 8 | record[2] << 16 | record[3] << 24);
        };
        EXPECT_EQ(streetKey(20), 1u);
        EXPECT_EQ(streetKey(10), 2u);
        EXPECT_EQ(streetKey(5), 3u);
        // There is no car park 11, and its record reads as key 0. As keys start at 1, 0 can stand
        // for "not found".
        EXPECT_EQ(streetKey(11), 0u);
        // Birkenweg's two elements with their part; Ahornweg's one whole.
        const auto first = data.streetRows(1);
        // Car park 20 names id 2 with the part 25-75. The statement becomes one row per element of
        // the street, and each row repeats the same part.
        ASSERT_EQ(first.size(), 2u);
        EXPECT_NE(first[0].reference, first[1].reference);
        for (const auto& row : first) {
            EXPECT_EQ(row.from, 25);
            EXPECT_EQ(row.to, 75);
        }
        const auto second = data.streetRows(2);
        // Car park 10 lists id 1 and then id 2: one element and two elements make three rows, in
        // the order listed. Without a part the row covers the whole element, 0 to 100.
        ASSERT_EQ(second.size(), 3u);
        EXPECT_EQ(second[0].from, 0);
        EXPECT_EQ(second[0].to, 100);
        // Row 1 is Birkenweg's first element again, so it must carry the same reference as in the
        // rows of car park 20.
        EXPECT_EQ(second[1].reference, first[0].reference);
        const auto third = data.streetRows(3);
        ASSERT_EQ(third.size(), 1u);
        EXPECT_EQ(third[0].reference, second[0].reference);
        EXPECT_EQ(third[0].to, 50);
    }
}

// Writes the same house numbers in each of the two storage forms and reads them back through the
// engine. The values read must not depend on the form.
TEST_F(MapgenTest, HouseNumbersGoToTheTableOrTheIndexFiles)
{
    for (const char* source : { "table", "index" }) {
        const std::string text = kMapHead + "housenumbers " + source
            + "\nstreet \"Ahornweg\" class residential houses left odd 1-9 right even 2-4 : 10.10000 "
              "50.00000, "
              "10.10200 50.00000\n";
        const std::string out = std::string("hn-") + source;
        const mapgen::Result r = run(text, out);
        ASSERT_TRUE(r.ok) << r.error;
        // The first letter of source tells the cases apart, 'i' for index and 't' for table. Each
        // check also demands that the file of the other form is absent.
        EXPECT_EQ(fs::exists(fs::path(m_root.path()) / out / "maps" / "Hn1Byte.dcr"), source[0] == 'i');
        EXPECT_EQ(fs::exists(fs::path(m_root.path()) / out / "maps" / "HouseNumbers.fsr"), source[0] == 't');

        BlockCacheHandle cache = BlockCache::create(64);
        MapDatabasePtr db = MapDatabase::create(cache);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->open((u"\\" + platform::fromUtf8(out) + u"\\maps\\t").c_str()));
        {
            // The element handle lives in this inner block so that it is released before the
            // database is closed below.
            RetrievalEngine::MapElementHandle e;
            // The description has a single street with two points, so its element is the first
            // one. The test builder supplies the id that belongs to index 0.
            ASSERT_TRUE(db->elementById(e, testsupport::MapFilesBuilder().idOf(0)));
            HouseNumberInfo info;
            ASSERT_TRUE(e->houseNumbers(info)) << source;
            // Side 1 is the left side, given as odd, and side 2 the right, given as even. The two
            // schemes must differ accordingly.
            EXPECT_EQ(info.schemeSide1, 13U);
            EXPECT_EQ(info.schemeSide2, 12U);
            // A range is kept as its two ends: 1-9 gives the entries 1 and 9, and the numbers
            // between them are not listed.
            ASSERT_EQ(info.side1.size(), 2U);
            EXPECT_EQ(info.side1[0].number, 1U);
            EXPECT_EQ(info.side1[1].number, 9U);
            ASSERT_EQ(info.side2.size(), 2U);
            EXPECT_EQ(info.side2[1].number, 4U);
            HouseNumberPosition position;
            // 7 is not stored but lies in the odd range 1-9. Its index counts the numbers of the
            // range from zero: 1, 3, 5, 7 puts it at 3.
            EXPECT_TRUE(info.contains(HouseNumber(7, 0), position));
            EXPECT_EQ(position.index, 3U);
        }
        db->close();
    }
}

TEST_F(MapgenTest, GridArgumentsThatMakeNoGridAreRefused)
{
    using mapgen::GridFault;
    // Value means that an argument is there but out of range or unreadable, Usage that the command
    // line itself is malformed. The second row takes the smallest values allowed: 2 rows, a
    // spacing of 0.00001, the corner -180 -90 and steps of 1. In the row with origin 179.5 the far
    // corner is what fails: 60 points have 59 gaps, so 179.5 + 59 * 0.02 = 180.68 and 50 + 59 *
    // 0.0135 = 50.7965.
    const struct {
        std::vector<std::string> args;
        GridFault fault;
        std::string message;
    } cases[] = {
        { { "--grid", "60", "60", "0.02", "0.0135", "out" }, GridFault::None, "" },
        { { "--grid", "2", "3", "0.00001", "1", "--origin", "-180", "-90", "--tiers", "1", "1",
              "--oneway-every", "1", "--sfs", "out" },
            GridFault::None, "" },
        { { "--grid", "1", "60", "0.02", "0.0135", "out" }, GridFault::Value,
            "ROWS 1: a grid has 2 to 1000 rows and columns" },
        { { "--grid", "60", "1001", "0.02", "0.0135", "out" }, GridFault::Value,
            "COLS 1001: a grid has 2 to 1000 rows and columns" },
        { { "--grid", "6x", "60", "0.02", "0.0135", "out" }, GridFault::Value,
            "ROWS 6x: a grid has 2 to 1000 rows and columns" },
        { { "--grid", "60", "60", "0", "0.0135", "out" }, GridFault::Value,
            "DLON 0: a spacing must be above 0" },
        { { "--grid", "60", "60", "-0.02", "0.0135", "out" }, GridFault::Value,
            "DLON -0.02: a spacing must be above 0" },
        { { "--grid", "60", "60", "0.02", "0.013501", "out" }, GridFault::Value,
            "DLAT 0.013501: not a number of degrees with at most five decimals" },
        { { "--grid", "60", "60", "0.02", "0.0135", "--tiers", "0", "4", "out" }, GridFault::Value,
            "--tiers 0: a tier step is 1 to 1000" },
        { { "--grid", "60", "60", "0.02", "0.0135", "--tiers", "4", "0", "out" }, GridFault::Value,
            "--tiers 0: a tier step is 1 to 1000" },
        { { "--grid", "60", "60", "0.02", "0.0135", "--oneway-every", "0", "out" }, GridFault::Value,
            "--oneway-every 0: N is 1 to 1000" },
        { { "--grid", "60", "60", "0.02", "0.0135", "--origin", "179.5", "50", "out" }, GridFault::Value,
            "grid point 180.68000 50.79650: outside the coordinate range" },
        { { "--grid", "60", "60", "0.02", "0.0135", "--origin", "11", "-90.00001", "out" }, GridFault::Value,
            "grid point 11.00000 -90.00001: outside the coordinate range" },
        { { "--grid", "60", "60", "0.02", "0.0135", "--origin", "11.000001", "50", "out" }, GridFault::Value,
            "--origin 11.000001: not a number of degrees with at most five decimals" },
        { { "--grid", "60", "60", "0.02" }, GridFault::Usage, "--grid needs ROWS COLS DLON DLAT" },
        { { "--grid", "60", "60", "0.02", "0.0135" }, GridFault::Usage, "missing OUTDIR" },
        { { "--grid", "60", "60", "0.02", "0.0135", "a", "b" }, GridFault::Usage, "unexpected argument b" },
        { { "--grid", "60", "60", "0.02", "0.0135", "--tiers", "4" }, GridFault::Usage, "--tiers needs K M" },
        { { "--grid", "60", "60", "0.02", "0.0135", "--fast", "out" }, GridFault::Usage,
            "unknown option --fast" },
        { { "--grid", "60", "60", "0.02", "0.0135", "--oneway-every", "2", "--oneway-every", "3", "out" },
            GridFault::Usage, "--oneway-every given twice" },
    };
    for (const auto& c : cases) {
        // The arguments are joined for the trace only, so that a failing row can be recognised.
        // The parser gets the list as it is.
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        mapgen::GridCommand command;
        std::string message;
        EXPECT_EQ(mapgen::parseGridCommand(c.args, command, message), c.fault);
        // Command and message are new for each row, and a command line that parses must leave the
        // message empty.
        EXPECT_EQ(message, c.message);
    }
    // The defaults, and spacings read as integers of 1e-5 degree.
    mapgen::GridCommand command;
    std::string message;
    ASSERT_EQ(mapgen::parseGridCommand(
                  { "--grid", "60", "50", "0.02", "0.0135", "--sfs", "out" }, command, message),
        GridFault::None);
    // Rows and columns differ here so that a swap of the two would be seen.
    EXPECT_EQ(command.shape.rows, 60U);
    EXPECT_EQ(command.shape.columns, 50U);
    // 0.02 degree becomes 2000 and 0.0135 becomes 1350, the same integer form that
    // parseCoordinate() gives.
    EXPECT_EQ(command.shape.dlon, 2000);
    EXPECT_EQ(command.shape.dlat, 1350);
    EXPECT_EQ(command.shape.originX, 1100000);
    EXPECT_EQ(command.shape.originY, 5000000);
    EXPECT_EQ(command.shape.tierK, 4U);
    EXPECT_EQ(command.shape.tierM, 4U);
    // 0 is what stands here when the option was left out. It cannot be asked for, since
    // --oneway-every accepts 1 to 1000 only.
    EXPECT_EQ(command.shape.onewayEvery, 0U);
    EXPECT_TRUE(command.options.sfs);
    EXPECT_EQ(command.outDir, "out");
}

TEST_F(MapgenTest, AGridTownHasItsClassesAndOneWayStreetsByIndex)
{
    // With both tier steps at 2, every second line is raised to secondary and every fourth (2 * 2)
    // to motorway. Of the rows 0 to 8, 0, 4 and 8 become motorways, 2 and 6 secondary, and the odd
    // ones stay residential. A onewayEvery of 1 makes all of those residential streets one-way.
    mapgen::GridShape shape;
    shape.rows = 9;
    shape.columns = 3;
    shape.dlon = 2000;
    shape.dlat = 1500;
    shape.tierK = 2;
    shape.tierM = 2;
    shape.onewayEvery = 1;
    const std::string text = mapgen::gridDescription(shape);
    // Highest tier first; residential rows alternate along and against.
    const std::vector<std::string> expected = {
        "street \"Zeile 0\" class motorway : 11.00000 50.00000, 11.02000 50.00000, 11.04000 50.00000",
        "street \"Zeile 4\" class motorway :",
        "street \"Zeile 8\" class motorway :",
        "street \"Spalte 0\" class motorway : 11.00000 50.00000, 11.00000 50.01500,",
        "street \"Zeile 2\" class secondary :",
        "street \"Zeile 6\" class secondary :",
        "street \"Spalte 2\" class secondary : 11.04000 50.00000,",
        "street \"Zeile 1\" class residential oneway :",
        "street \"Zeile 3\" class residential against :",
        "street \"Zeile 5\" class residential oneway :",
        "street \"Zeile 7\" class residential against :",
        "street \"Spalte 1\" class residential oneway :",
    };
    std::vector<std::string> streets;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("street ", 0) == 0)
            streets.push_back(line);
    // The number of streets is compared first, since the loop below uses the same index in both
    // lists. Other statements of the description were left out when collecting.
    ASSERT_EQ(streets.size(), expected.size()) << text;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(streets[i].substr(0, expected[i].size()), expected[i]) << i;
    // The box runs from the origin to the last grid point: 2 gaps of 0.02 give 11.04 and 8 gaps of
    // 0.015 give 50.12.
    EXPECT_NE(text.find("city \"Gitterstadt\" box 11.00000 50.00000 11.04000 50.12000\n"), std::string::npos);
}

TEST_F(MapgenTest, TheSameGridGivesTheSameBytes)
{
    // Row and column counts differ, and a one-way step of 3 brings one-way streets into the
    // comparison as well.
    mapgen::GridShape shape;
    shape.rows = 20;
    shape.columns = 17;
    shape.dlon = 2000;
    shape.dlat = 1350;
    shape.onewayEvery = 3;
    const fs::path one = fs::path(m_root.path()) / "one";
    const fs::path two = fs::path(m_root.path()) / "two";
    const mapgen::Result a = mapgen::generateGrid(shape, one, {});
    ASSERT_TRUE(a.ok) << a.error;
    const mapgen::Result b = mapgen::generateGrid(shape, two, {});
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(a.summary, b.summary);
    // The grid has to be large enough to yield a third road level. Without this check a smaller
    // shape could pass while leaving the upper level untested.
    EXPECT_NE(a.summary.find(", level 2: crossings "), std::string::npos) << a.summary;
    ASSERT_EQ(a.files.size(), b.files.size());
    // Notes whether the description is among the files the generator reports, which comparing the
    // two lists with each other would not show.
    bool description = false;
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        ASSERT_EQ(a.files[i].relativePath, b.files[i].relativePath);
        EXPECT_EQ(bytes(one / a.files[i].relativePath), bytes(two / b.files[i].relativePath))
            << a.files[i].relativePath;
        description |= a.files[i].relativePath == "grid.txt";
    }
    EXPECT_TRUE(description);
    // The data set carries the very text it was made from, unchanged.
    EXPECT_EQ(bytes(one / "grid.txt"), mapgen::gridDescription(shape));
    // A full folder is refused as for any description, and nothing is written.
    const mapgen::Result again = mapgen::generateGrid(shape, one, {});
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.refused);
}

} // namespace
