// The style dump tool over files written by the style library writer.
#include "testsupport/mapdisplay/stylelibrarywriter.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/toolrun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each test gets a fresh temporary root, which holds the style files it writes and is also handed
// to the tool runner. A test first puts a file at path(name), then starts the tool on it through
// run() and judges the exit status and both output streams.
class StyleDump : public ::testing::Test {
protected:
    std::string path(const char* name) const
    {
        return (std::filesystem::path(m_root.path()) / name).string();
    }

    // Replaces whatever out and err held, so the same strings can serve several runs. The return
    // value is the tool's exit status: the tests expect 0 for a full dump, 1 for a file that does
    // not read and 2 for a file that is not there.
    int run(const std::string& file, std::string& out, std::string& err) const
    {
        testsupport::ToolRun r
            = testsupport::runTool(STYLEDUMP_PATH, std::vector<std::string> { file }, m_root.path());
        out = std::move(r.out);
        err = std::move(r.err);
        return r.status;
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(StyleDump, PrintsEveryRecord)
{
    testsupport::StyleLibraryWriter w(6);
    testsupport::LineStyleSpec line;
    // The head holds id, order, value, maximum scale and label scale. A stored label scale of 25
    // is printed as it stands, even beside a maximum of 0.
    line.head = { 1010, -2, 7, 0.0f, 25.0f };
    line.outerWidth = 7;
    line.outerColour = 0x404040;
    line.innerWidth = 5;
    line.innerColour = 0xEFEFEF;
    testsupport::IconStyleSpec icon;
    // The label scale of 0 is not printed as 0: the dump shows half the maximum, 40 / 2 = 20.
    icon.head = { 101, 0, 0, 40.0f, 0.0f };
    // The negative height makes a top-down bitmap; the dump prints the height as 10, without the
    // sign.
    icon.bitmap = testsupport::solidDib(12, -10, 0x808000);
    icon.mask = testsupport::packedDib(12, 10, 1, { 0, 0xFFFFFF });
    testsupport::TextStyleSpec text;
    text.head = { 101, 0, 0, 40.0f, 10.0f };
    text.faceName = std::u16string(u"Sans \u00e9");
    text.size = 9.5f;
    text.flags = 5;
    text.extra = 3;
    text.textColour = 0x0000FF;
    text.secondColour = 0xFFFFFF;
    testsupport::AreaStyleSpec area, plain;
    area.head = { 2000, 0, 0, 100.0f, 60.0f };
    area.colour = 0x00FF00;
    area.pattern = std::array<std::uint8_t, 8> { 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80 };
    // No pattern is set here, so the area's last column must be a dash instead of sixteen hex
    // digits.
    plain.head.id = 2001;
    plain.colour = 0x123456;
    w.line(line).icon(icon).text(text).area(area).area(plain).background(0xF2F2F2);
    ASSERT_TRUE(w.writeHost(path("style.stl")));

    std::string out, err;
    ASSERT_EQ(run(path("style.stl"), out, err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(out,
        "version\t6\n"
        "background\t0xF2F2F2\n"
        "line\tdefault\t65535\t0\t0\t0\t0\t1\t0x000000\t0\t0x000000\n"
        "line\t0\t1010\t-2\t7\t0\t25\t7\t0x404040\t5\t0xEFEFEF\n"
        "icon\tdefault\t65535\t0\t0\t0\t0\t-\t-\t-\t-\t-\t-\n"
        "icon\t0\t101\t0\t0\t40\t20\t12\t10\t4\t12\t10\t1\n"
        "text\tdefault\t65535\t0\t0\t0\t0\t\t0\t0\t0\t0x000000\t0xFFFFFF\n"
        "text\t0\t101\t0\t0\t40\t10\tSans \xC3\xA9\t9.5\t5\t3\t0x0000FF\t0xFFFFFF\n"
        "area\tdefault\t65535\t0\t0\t0\t0\t0x000000\t-\n"
        "area\t0\t2000\t0\t0\t100\t60\t0x00FF00\t0102040810204080\n"
        "area\t1\t2001\t0\t0\t0\t0\t0x123456\t-\n");
}

TEST_F(StyleDump, RefusesFilesThatDoNotRead)
{
    // Even an empty library has default records, so the 20 bytes kept for cut.stl end inside the
    // default line record, which runs from byte 4 to byte 30.
    const std::string whole = testsupport::StyleLibraryWriter(6).bytes();
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "magic7.stl", "RVS7" + whole.substr(4) },
        { "cut.stl", whole.substr(0, 20) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the tool opens the file.
        std::ofstream(path(c.name), std::ios::binary) << c.bytes;
        std::string out, err;
        EXPECT_EQ(run(path(c.name), out, err), 1);
        EXPECT_EQ(out, "");
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a prefix test. With the newline count below, it holds the tool to one line of
        // error text.
        EXPECT_EQ(err.rfind("styledump: ", 0), 0u);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    }
    std::string out, err;
    EXPECT_EQ(run(path("missing.stl"), out, err), 2);
}

} // namespace
