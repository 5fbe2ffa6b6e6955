// The table dump over the map's location-to-element table of layout 2 as the
// table-set writer makes it (also run as its own CTest case).
#include "tmcfixture.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

TEST(TmcFsrDump, CookieLayout2HasSevenTypedColumns)
{
    testsupport::TempDeviceRoot root;
    testsupport::TmcTableSetWriter w = tmctest::tableSet();
    w.cookieLayout = 2;
    const std::vector<std::uint8_t> table = w.table("Loc2Cookie.fsr");
    ASSERT_FALSE(table.empty());
    const std::string path = root.path() + "/Loc2Cookie.fsr", outPath = root.path() + "/out.txt";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
        ASSERT_TRUE(file.good());
    }
    const std::string command = std::string("'") + FSRDUMP_PATH + "' '" + path + "' >'" + outPath + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(outPath);
    std::string columns, line;
    while (std::getline(in, line))
        if (line.rfind("# column ", 0) == 0)
            columns += line.substr(0, line.find(" size=")) + "\n";
    EXPECT_EQ(columns,
        "# column 0 Int32\n# column 1 Int32\n# column 2 Int16\n# column 3 UInt32\n"
        "# column 4 UInt32\n# column 5 UInt32\n# column 6 Int16\n");
}

} // namespace
