// The navigation program started on copies of the demo device whose files
// are damaged in ways a user or a desktop editor may leave them: a registry
// saved as UTF-16 or full of random bytes, a FIFO in place of the registry
// or of a font, an ini file padded up to the readers' bound or saved with a
// byte-order mark. Every start
// ends as the clean one does, nothing the files held is lost, and stderr
// names the file that was wrong.
#include "platform/text/codepage.h"
#include "testsupport/platform/toolrun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "trekkoroot.h"

namespace {

constexpr const char* kProgramFolder = "/Programme/Quorvel/Pathvane4";

// The program for three seconds, headless, with its debug lines on stderr;
// a start that hangs is ended after a minute (status 137).
testsupport::ToolRun runBriefly(const TrekkoRoot& root)
{
    const std::string scratch = root.path() + "/scratch";
    std::filesystem::create_directories(scratch);
    return testsupport::runTool("env",
        { "TREKKO_DEBUG=1", "timeout", "-s", "KILL", "60", TREKKO_EXECUTABLE, "--root", root.path(),
            "--backend", "headless", "--quit-after", "3000" },
        scratch);
}

std::string utf16WithMark(const std::string& utf8)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : platform::fromUtf8(utf8)) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

TEST(TrekkoDamagedFiles, ARegistryThatCannotBeReadIsNeitherLostNorAHold)
{
    const TrekkoRoot probe;
    ASSERT_EQ(probe.error(), "");
    const std::string shipped = readHostFile(probe.path() + "/registry.reg");
    const std::string zones = registrySection(
        probe.path() + "/registry.reg", "HKEY_LOCAL_MACHINE\\Time Zones\\Central Europe Standard Time");
    ASSERT_NE(zones, "");
    std::mt19937 random(163);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xFF);

    struct Case {
        const char* what;
        std::string bytes; // empty: a FIFO
        bool setAside; // the file is kept as registry.reg.unread
    };
    const Case cases[] = {
        { "UTF-16 with a byte-order mark", utf16WithMark(shipped), false },
        { "4 KB of random bytes", noise, true },
        { "a FIFO", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrekkoRoot root;
        ASSERT_EQ(root.error(), "");
        const std::string file = root.path() + "/registry.reg";
        std::filesystem::remove(file);
        if (c.bytes.empty())
            ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        else
            std::ofstream(file, std::ios::binary) << c.bytes;

        const testsupport::ToolRun run = runBriefly(root);
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.setAside) {
            EXPECT_NE(run.err.find("registry.reg could not be read whole"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("kept as registry.reg.unread"), std::string::npos) << run.err;
            struct stat kept { };
            ASSERT_EQ(::lstat((file + ".unread").c_str(), &kept), 0);
            if (!c.bytes.empty()) {
                EXPECT_EQ(readHostFile(file + ".unread"), c.bytes);
            }
        } else {
            // Every value stays: the time zones among them.
            EXPECT_EQ(
                registrySection(file, "HKEY_LOCAL_MACHINE\\Time Zones\\Central Europe Standard Time"), zones);
            EXPECT_FALSE(std::filesystem::exists(file + ".unread"));
        }
        // The program's own key is written as always.
        EXPECT_NE(readHostFile(file).find("[" + std::string(kBacklightKey) + "]\n"), std::string::npos);
    }
}

// A FIFO in place of a font the program adds at its start: the font is left
// out with a line, and the program starts and ends as usual, putting the
// backlight values back.
TEST(TrekkoDamagedFiles, AFontThatIsNoFileDoesNotHoldUpTheStart)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string seeded = root.backlight();
    const std::string font = root.path() + kProgramFolder + "/quorvel_gross.ttf";
    ASSERT_TRUE(std::filesystem::exists(font));
    std::filesystem::remove(font);
    ASSERT_EQ(::mkfifo(font.c_str(), 0644), 0);

    const testsupport::ToolRun run = runBriefly(root);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("quorvel_gross.ttf is no regular file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("symbol fonts quorvel_gross.ttf: not loaded"), std::string::npos) << run.err;
    EXPECT_EQ(root.backlight(), seeded);
}

// NavLib.ini padded with comments close to the 1 MiB bound: the program's
// own write would take it past, so it is not made, and the next start still
// reads every setting.
TEST(TrekkoDamagedFiles, AnIniFileIsNeverWrittenPastTheReadersBound)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string ini = root.path() + kProgramFolder + "/NavLib.ini";
    std::string padded = readHostFile(ini);
    ASSERT_NE(padded, "");
    while (padded.size() < 1048500)
        padded += "; padding padding padding padding padding padding padding padding padding\r\n";
    padded.resize(1048498);
    padded += "\r\n";
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << padded;

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const testsupport::ToolRun run = runBriefly(root);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_LE(std::filesystem::file_size(ini), 1048576u);
        EXPECT_EQ(run.err.find("larger than 1048576 bytes and is not read"), std::string::npos) << run.err;
    }
}

// The demo town's map container emptied (a card that filled up while it was
// copied): the program starts without the map and says which map it could
// not read.
TEST(TrekkoDamagedFiles, AMapThatCannotBeReadIsNamed)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string container = root.path() + "/Storage Card/demo-town/maps/maps.sfs";
    ASSERT_TRUE(std::filesystem::exists(container));
    std::filesystem::resize_file(container, 0);

    const testsupport::ToolRun run = runBriefly(root);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("trekko: the map \\Storage Card\\demo-town could not be read; Destination, Show "
                           "map and Route stay unavailable\n"),
        std::string::npos)
        << run.err;
}

// prefs.ini and NavLib.ini saved by a desktop editor with a UTF-8 byte-order
// mark before their first section: the program reads that section as it
// stands, so the user's settings stay and no second section with defaults
// is added.
TEST(TrekkoDamagedFiles, IniFilesWithAByteOrderMarkKeepTheirFirstSection)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string mark = "\xEF\xBB\xBF";
    const std::string prefsFile = root.path() + "/My Flash Disk/prefs.ini";
    std::string prefs = readHostFile(prefsFile);
    ASSERT_EQ(prefs.rfind("[Trekko]\r\n", 0), 0u);
    ASSERT_NE(prefs.find("\r\nusesippanel=0\r\n"), std::string::npos);
    std::ofstream(prefsFile, std::ios::binary | std::ios::trunc) << mark << prefs;
    // NavLib.ini beginning with its [Properties], English chosen.
    const std::string navLibFile = root.path() + kProgramFolder + "/NavLib.ini";
    std::string navLib = readHostFile(navLibFile);
    const std::size_t properties = navLib.find("[Properties]\r\nLanguage=1\r\n");
    ASSERT_NE(properties, std::string::npos);
    std::ofstream(navLibFile, std::ios::binary | std::ios::trunc) << mark << navLib.substr(properties);

    const testsupport::ToolRun run = runBriefly(root);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    prefs = readHostFile(prefsFile);
    EXPECT_EQ(count(prefs, "[Trekko]"), 1u) << prefs;
    EXPECT_NE(prefs.find("\r\nusesippanel = 0\r\n"), std::string::npos) << prefs;
    EXPECT_EQ(prefs.find("usesippanel = 1"), std::string::npos) << prefs;
    navLib = readHostFile(navLibFile);
    EXPECT_EQ(count(navLib, "[Properties]"), 1u) << navLib;
    EXPECT_NE(navLib.find("\r\nLanguage=1\r\n"), std::string::npos) << navLib;
}

} // namespace
