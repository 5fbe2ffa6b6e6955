// The program, layout and configuration folders.
#include "app/shellservices.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/sourcedir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using testsupport::ShellFixture;
using testsupport::ShellScreen;

// Each row registers a different resource text and asks for the folder again. A dash selects the
// program folder, an existing folder comes back without a message, and a missing one is still
// returned but raises one message box.
TEST(ShellFolders, ConfigurationFolderFromString65008)
{
    struct Case {
        const char16_t* resource;
        const char16_t* expected; // null: the program folder
        bool box;
    };
    // The result ends in exactly one backslash: "\Nowhere" gains one, while "\Nowhere\" keeps the
    // one it has.
    const Case cases[] = {
        { u"-", nullptr, false },
        { u"\\My Flash Disk", u"\\My Flash Disk\\", false },
        { u"\\My Flash Disk\\", u"\\My Flash Disk\\", false },
        { u"\\Nowhere", u"\\Nowhere\\", true },
        { u"\\Nowhere\\", u"\\Nowhere\\", true },
    };
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resource, c.resource + std::u16string_view(c.resource).size()));
        registerTrekkoStrings(c.resource);
        // One fixture serves all rows, so boxes left from an earlier row would be counted in this
        // one.
        shell.boxes().clear();
        EXPECT_EQ(getConfigFolder(), c.expected ? std::u16string(c.expected) : shell.programFolder());
        const auto boxes = shell.boxes().calls();
        // This has to stop the test on a mismatch, since boxes[0] is read below.
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].text,
                u"The UCF-Path does not exist. Correct the Path or set the ressource to \"-\".");
            EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
        }
    }
}

TEST(ShellFolders, TheDefaultIsTheDemoDevicesConfigurationFolder)
{
    // The manifest's CONFIG folder variable is the one the program asks for.
    std::ifstream manifest(testsupport::sourceDir() + "/data/device/manifest.txt");
    std::string line, config;
    // The prefix "folder CONFIG " is 14 characters long, so substr(14) leaves just the path. If
    // several lines match, the last one counts.
    while (std::getline(manifest, line))
        if (line.rfind("folder CONFIG ", 0) == 0)
            config = line.substr(14);
    EXPECT_EQ(std::u16string(config.begin(), config.end()), kDefaultConfigFolder);
    // The program's device path is the manifest's "program trekko".
    EXPECT_EQ(testsupport::DemoDevice::instance().programPath("trekko"), kTrekkoProgramPath);
}

TEST(ShellFolders, ProgramAndLayoutFolders)
{
    struct Case {
        ShellScreen screen;
        bool landscapeFolder;
        const char16_t* layout;
    };
    // The landscape layout needs both a landscape screen and its folder; without the folder the
    // plain "Layout\" is used.
    const Case cases[] = {
        { ShellScreen::Portrait, true, u"Layout\\" },
        { ShellScreen::Landscape, true, u"LayoutLandscape\\" },
        { ShellScreen::Landscape, false, u"Layout\\" },
    };
    // Every row gets its own fixture, because removing the folder changes the device's files.
    for (const Case& c : cases) {
        ShellFixture shell(c.screen);
        ASSERT_TRUE(shell.ok()) << shell.error();
        if (!c.landscapeFolder)
            std::filesystem::remove_all(
                shell.root().root().hostPath(shell.programFolder() + u"LayoutLandscape"));
        isLandscape();
        EXPECT_EQ(landscapeFlag(), c.screen == ShellScreen::Landscape);
        EXPECT_EQ(getProgramFolder(), u"\\Programme\\Quorvel\\Pathvane4\\");
        EXPECT_EQ(getLayoutFolder(), shell.programFolder() + c.layout);
    }
}

} // namespace
