// The table dump over the map's location-to-element table of layout 2 as the
// table-set writer makes it (also run as its own CTest case).
#include "tmcfixture.h"

#include "testsupport/platform/toolrun.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(TmcFsrDump, CookieLayout2HasSevenTypedColumns)
{
    testsupport::TempDeviceRoot root;
    testsupport::TmcTableSetWriter w = tmctest::tableSet();
    w.cookieLayout = 2;
    // The writer hands over the table's bytes in memory, so this one table can be dumped without
    // writing a whole set.
    const std::vector<std::uint8_t> table = w.table("Loc2Cookie.fsr");
    ASSERT_FALSE(table.empty());
    const std::string path = root.path() + "/Loc2Cookie.fsr";
    {
        // The inner block ends the stream's life, so the bytes are flushed and the file is closed
        // before the tool opens it.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
        ASSERT_TRUE(file.good());
    }
    const testsupport::ToolRun run
        = testsupport::runTool(FSRDUMP_PATH, std::vector<std::string> { path }, root.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream in(run.out);
    std::string columns, line;
    // Only lines that start with "# column " are kept, each cut at " size=", so the test pins the
    // number, order and types of the columns but not their sizes.
    while (std::getline(in, line))
        if (line.rfind("# column ", 0) == 0)
            columns += line.substr(0, line.find(" size=")) + "\n";
    EXPECT_EQ(columns,
        "# column 0 Int32\n# column 1 Int32\n# column 2 Int16\n# column 3 UInt32\n"
        "# column 4 UInt32\n# column 5 UInt32\n# column 6 Int16\n");
}

} // namespace
