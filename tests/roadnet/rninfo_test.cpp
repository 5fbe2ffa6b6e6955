// The road-network tool over a small two-level grid.
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/toolrun.h"
#include "testsupport/roadnet/gridnetwork.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::GridNetwork;

// getline drops the newline and adds no empty entry after the last one, so "a\nb\n" gives two
// entries and the count equals the lines printed. Empty output gives an empty vector.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// An empty field between two tabs is kept, but one after the final tab is lost: "a\t\tb" gives
// three fields, "a\t" gives one.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        out.push_back(f);
    return out;
}

// Six decimals keep the value within half a millionth of a degree, about 0.06 m, so a point handed
// to the tool still lands on its crossing.
std::string degrees(float v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6f", double(v));
    return buffer;
}

class RnInfo : public ::testing::Test {
protected:
    // Step 2 over 5 × 5 crossings puts rows and columns 0, 2 and 4 on level 1: 9 crossings joined
    // by 12 links of two segments each. Link ids start at 1000.
    RnInfo()
    {
        m_grid.rows = 5;
        m_grid.columns = 5;
        m_grid.upperStep = 2;
        m_grid.optimizationStart = 1000;
    }

    std::string path(const char* name) const
    {
        return (std::filesystem::path(m_root.path()) / name).string();
    }

    // Both strings are replaced on every call, so a message checked afterwards belongs to the last
    // run. The tool is given the test's own root.
    int run(std::initializer_list<std::string> args, std::string& out, std::string& err) const
    {
        testsupport::ToolRun run
            = testsupport::runTool(RNINFO_PATH, std::vector<std::string>(args), m_root.path());
        out = std::move(run.out);
        err = std::move(run.err);
        return run.status;
    }

    testsupport::TempDeviceRoot m_root;
    GridNetwork m_grid;
};

TEST_F(RnInfo, LevelsSnapAndBox)
{
    // The second pass writes the same grid as a container into the same root. Apart from the store
    // name in field 1, the expectations stay the same.
    for (bool container : { false, true }) {
        m_grid.inContainer = container;
        m_grid.sfs = container ? 1 : 0;
        GridNetwork::Written written;
        ASSERT_TRUE(m_grid.write(m_root.path(), written));
        std::string out, err;

        ASSERT_EQ(run({ written.profile }, out, err), 0) << err;
        const auto all = lines(out);
        ASSERT_EQ(all.size(), 4U) << out;
        const auto level0 = fields(all[0]);
        // The size is asserted before any field is indexed, since indexing past the end of a
        // vector is undefined.
        ASSERT_EQ(level0.size(), 12U) << all[0];
        EXPECT_EQ(level0[0], "0");
        EXPECT_EQ(level0[1], container ? "sep" : "mapped");
        EXPECT_EQ(level0[2], "4096");
        EXPECT_EQ(level0[4], "25");
        EXPECT_EQ(level0[5], "separated");
        EXPECT_EQ(level0[7], "none");
        EXPECT_EQ(fields(all[1])[4], "9");
        EXPECT_EQ(fields(all[1])[7], "1000");
        EXPECT_EQ(
            all[2], "linkToSegments\topen\t" + std::to_string(12 * 3)); // 12 links of 2 segments, closed
        // Three rows and three columns on level 1 cover four segments each, so 24 segments lie
        // under a link, one entry apiece and no closing entry.
        EXPECT_EQ(all[3], "segmentToLinks\topen\t24");

        // The inner crossing (2, 2) at distance 0 with its four links.
        const FloatPoint at = m_grid.point(2, 2);
        ASSERT_EQ(run({ written.profile, "--snap", degrees(at.x), degrees(at.y) }, out, err), 0) << err;
        const auto snapped = lines(out);
        ASSERT_EQ(snapped.size(), 5U) << out;
        const auto crossing = fields(snapped[0]);
        ASSERT_EQ(crossing.size(), 6U);
        const PagePosition where = written.levels[0].where[m_grid.crossing(2, 2)];
        EXPECT_EQ(crossing[0], std::to_string(where.page));
        EXPECT_EQ(crossing[1], std::to_string(where.offset));
        EXPECT_EQ(crossing[2], std::to_string(written.levels[0].ids[m_grid.crossing(2, 2)]));
        EXPECT_EQ(crossing[5], "0");
        std::vector<std::string> segments;
        for (std::size_t i = 1; i < snapped.size(); ++i) {
            const auto link = fields(snapped[i]);
            ASSERT_EQ(link.size(), 7U) << snapped[i];
            EXPECT_EQ(link[0], std::to_string(i - 1));
            EXPECT_EQ(link[2], "100");
            EXPECT_EQ(link[3], "2");
            EXPECT_EQ(link[4], "3");
            segments.push_back(link[1]);
        }
        // The order of links in a record is not part of the check, so both lists are sorted, as
        // text, before they are compared.
        std::sort(segments.begin(), segments.end());
        // Segment (r, c) runs east or north from crossing (r, c), so the roads to the west and
        // south carry the numbers (2, 1) and (1, 2).
        std::vector<std::string> expected { std::to_string(m_grid.horizontalSegment(2, 1)),
            std::to_string(m_grid.horizontalSegment(2, 2)), std::to_string(m_grid.verticalSegment(1, 2)),
            std::to_string(m_grid.verticalSegment(2, 2)) };
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(segments, expected);

        // A 3 × 3 block: rows and columns 1 to 3.
        const FloatPoint low = m_grid.point(1, 1);
        const FloatPoint high = m_grid.point(3, 3);
        // 0.0001 degree is at most about 11 m: enough to absorb the rounding to six decimals, too
        // little to reach the next crossing 100 m away.
        ASSERT_EQ(run({ written.profile, "--box", degrees(low.x - 0.0001F), degrees(low.y - 0.0001F),
                          degrees(high.x + 0.0001F), degrees(high.y + 0.0001F) },
                      out, err),
            0)
            << err;
        const auto boxed = lines(out);
        ASSERT_EQ(boxed.size(), 10U) << out;
        EXPECT_EQ(boxed.back(), "9");
        EXPECT_EQ(fields(boxed[0]).size(), 6U);

        // Level 1 holds (2, 2) too.
        ASSERT_EQ(
            run({ written.profile, "--level", "1", "--snap", degrees(at.x), degrees(at.y) }, out, err), 0);
        EXPECT_EQ(lines(out).size(), 5U);
    }
}

TEST_F(RnInfo, NothingFoundAndErrors)
{
    GridNetwork::Written written;
    ASSERT_TRUE(m_grid.write(m_root.path(), written));
    std::string out, err;
    // 5 km north of the grid.
    const FloatPoint far = m_grid.point(54, 0);
    // Row 54 is 50 rows of 100 m beyond the last row, 4, so 5000 m against a limit of 2000.
    // Finding nothing is reported on standard output with status 1.
    EXPECT_EQ(run({ written.profile, "--snap", degrees(far.x), degrees(far.y) }, out, err), 1);
    EXPECT_EQ(out, "no crossing within 2000 m\n");

    // A profile that cannot be opened is an error; one that was read and
    // refused exits 1.
    const std::string missing = path("missing.rd");
    EXPECT_EQ(run({ missing }, out, err), 2);
    EXPECT_EQ(err, "rninfo: " + missing + ": no such file\n");
    EXPECT_FALSE(std::filesystem::exists(missing));

    // The temporary stream is closed at the end of the statement, so the text is written out
    // before the tool reads it.
    std::ofstream(path("bad.rd")) << "[General]\r\nMaps=1\r\n";
    EXPECT_EQ(run({ path("bad.rd") }, out, err), 1);
    EXPECT_EQ(err, "rninfo: " + path("bad.rd") + ": cannot open road network\n");

    EXPECT_EQ(run({ written.profile, "--snap", "x", "1" }, out, err), 2);
    EXPECT_EQ(err.substr(0, err.find('\n')), "rninfo: --snap: bad value \"x 1\"");
    EXPECT_EQ(run({}, out, err), 2);
    EXPECT_EQ(run({ "--help" }, out, err), 0);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(out.rfind("usage: rninfo", 0), 0U);
}

// A damaged network is refused with one line naming the damaged file, exit
// status 1. Rows: the file, the damage (a byte written at an offset, or the
// file cut to half or emptied). The levels are mapped (a level read into
// memory or through the page cache comes from a container, and is checked
// by the same code).
TEST_F(RnInfo, ADamagedNetworkIsRefusedNamingTheFile)
{
    struct Row {
        const char* file;
        const char* damage;
        long at; // the byte written, or -1 half the file, -2 emptied
        unsigned char value;
    };
    const Row rows[] = {
        { "level0.net", "a record's link count and flags", 3, 0xFF },
        { "level0.net", "a link's far page", 5, 0xFF },
        { "level0.net", "a crossing id", 2, 0x7F },
        { "level0.net", "half the file", -1, 0 },
        { "level0.idx", "emptied", -2, 0 },
        { "level0.idx", "a leaf beyond the level", 3, 0x7F },
        { "level0.sep", "a position's exponent", 3, 0x7F },
        { "level1.net", "a record's link count and flags", 3, 0xFF },
        { "level1.sep", "a position's exponent", 7, 0x7F },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + ": " + row.damage);
        GridNetwork::Written written;
        // Writing the grid anew undoes the damage of the previous row. The run before the damage
        // must succeed, so the later refusal comes from the changed file.
        ASSERT_TRUE(m_grid.write(m_root.path(), written));
        std::string out, err;
        ASSERT_EQ(run({ written.profile }, out, err), 0) << err;
        const std::string file = path(row.file);
        const auto size = std::filesystem::file_size(file);
        if (row.at == -1) {
            std::filesystem::resize_file(file, size / 2);
        } else if (row.at == -2) {
            std::filesystem::resize_file(file, 0);
        } else {
            // The offset must lie inside the file, so that the byte replaces an existing one and
            // does not lengthen the file.
            ASSERT_LT(std::uintmax_t(row.at), size);
            // Opening for reading and writing keeps the contents; output alone would truncate the
            // file. The stream closes at the end of the block, before the tool runs again.
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(row.at);
            f.put(char(row.value));
        }
        EXPECT_EQ(run({ written.profile }, out, err), 1);
        EXPECT_EQ(err, "rninfo: " + written.profile + ": damaged road network: \\" + row.file + "\n");
    }
}

} // namespace
