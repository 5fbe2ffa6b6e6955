// The map tool over a map written by the map fixture and its level list.
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using testsupport::MapElementSpec;
using testsupport::MapFilesBuilder;

class MapInfo : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    MapFilesBuilder builder;

    void SetUp() override
    {
        // Three lines near 10 degrees east, one far away; the second named.
        const std::vector<std::vector<IntPoint>> shapes = {
            { { 1000000, 5000000 }, { 1000100, 5000100 } },
            { { 1000200, 5000200 }, { 1000300, 5000200 }, { 1000300, 5000300 } },
            { { 1000400, 5000400 }, { 1000500, 5000500 } },
            { { 2000000, 5000000 }, { 2000100, 5000100 } },
        };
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

    int run(const std::string& args, std::string& out) const
    {
        const std::string outPath = root.path() + "/out.txt";
        const std::string command
            = std::string("'") + MAPINFO_PATH + "' " + args + " >'" + outPath + "' 2>/dev/null";
        const int status = std::system(command.c_str());
        std::ifstream in(outPath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        out = s.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string levelList() const
    {
        return std::string("'").append(root.hostPath(u"\\maps\\map.lvl")).append("'");
    }
};

TEST_F(MapInfo, BoxListsTheElementsInsideIt)
{
    std::string out;
    ASSERT_EQ(run(levelList() + " --box 9.9 49.9 10.0035 50.0035", out), 0);
    char line[64];
    std::snprintf(line, sizeof line, "0x%08X\tp\t1\t3\t11\tringstrasse\t", builder.idOf(1));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line, "0x%08X\t", builder.idOf(0));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line, "0x%08X\t", builder.idOf(2));
    EXPECT_EQ(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line, "0x%08X\t", builder.idOf(3));
    EXPECT_EQ(out.find(line), std::string::npos) << out;
    // An empty box: exit 1.
    EXPECT_EQ(run(levelList() + " --box 0 0 1 1", out), 1);
}

TEST_F(MapInfo, ElementShowsNamePointsAndAttributes)
{
    std::string out;
    // The base path (device form under --root) and a decimal id.
    ASSERT_EQ(
        run("--root '" + root.path() + "' '\\maps\\m' --element " + std::to_string(builder.idOf(1)), out), 0);
    EXPECT_NE(out.find("name\tringstrasse\n"), std::string::npos) << out;
    EXPECT_NE(out.find("attributes\t0x00001400\n"), std::string::npos) << out;
    EXPECT_NE(out.find("group\t11\n"), std::string::npos) << out;
    EXPECT_NE(out.find("points\t10.002,50.002\t10.003,50.002\t10.003,50.003\n"), std::string::npos) << out;
    EXPECT_EQ(run(levelList() + " --element 0x7777", out), 1);
    EXPECT_EQ(run(levelList() + " --element nope", out), 2);
    ASSERT_EQ(run(levelList(), out), 0);
    EXPECT_NE(out.find("names\t1\n"), std::string::npos) << out;
}

} // namespace
