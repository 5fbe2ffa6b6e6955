/*
 * Checks how Datasets accepts, stores and reloads a map data folder, how findDataFolders picks
 * such folders out of a tree, and when the folder dialogs appear. Each test builds its folders
 * under a temporary device root, and the ini file at kIni carries the chosen paths from one
 * Datasets object to the next. Dialogs are scripted: a test queues the answer first, makes the
 * call, and then inspects the recorded calls.
 */
#include "navlib/datasetsimpl.h"

#include "foundation/profile.h"
#include "platform/mfc/commdlg.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr const char16_t* kIni = u"\\Program\\NavLib.ini";

// Reads the ini directly, so a test sees what was really stored and not what a Datasets object
// holds in memory.
std::u16string read(const char16_t* section, const char16_t* key)
{
    std::u16string value;
    ProfileReadString(value, section, key, kIni, u"");
    return value;
}

class DatasetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The queued answers and recorded calls are kept outside the fixture, so they are cleared
        // before and after each test.
        platform::clearOpenFileCalls();
        // kIni lies in this folder, so it has to exist before a test stores anything.
        ASSERT_TRUE(root.makeDir(u"\\Program"));
    }
    void TearDown() override { platform::clearOpenFileCalls(); }
    // Each entry of subs brings its own leading backslash, because it is appended to base as it
    // stands.
    void folders(const std::u16string& base, std::initializer_list<const char16_t*> subs)
    {
        for (const char16_t* sub : subs)
            ASSERT_TRUE(root.makeDir(base + sub));
    }
    testsupport::TempDeviceRoot root;
};

TEST_F(DatasetsTest, ValidFolderIsStoredWithoutItsSeparatorAndDerivesItsPaths)
{
    folders(u"\\Card\\Europe", { u"\\kwa", u"\\db", u"\\maps", u"\\tmc" });
    ASSERT_TRUE(root.writeFile(u"\\Card\\Europe\\kwa\\europe.rd", "x"));
    ASSERT_TRUE(root.writeFile(u"\\Card\\Europe\\maps\\europe.lvl", "x"));
    Datasets sets(kIni);
    EXPECT_TRUE(sets.setDataFolder(u"\\Card\\Europe\\"));
    EXPECT_EQ(std::u16string(sets.getDataFolder()), u"\\Card\\Europe");
    EXPECT_EQ(read(u"DB", u"FileName"), u"\\Card\\Europe");
    // The file names come from what lies in the folders: the .rd file in \kwa and the .lvl file in
    // \maps.
    EXPECT_EQ(std::u16string(sets.getRoadNetworkFile()), u"\\Card\\Europe\\kwa\\europe.rd");
    EXPECT_EQ(std::u16string(sets.getMapListFile()), u"\\Card\\Europe\\maps\\europe.lvl");
    EXPECT_EQ(std::u16string(sets.getDbFolder()), u"\\Card\\Europe\\db");
    EXPECT_EQ(std::u16string(sets.getTmcFolder()), u"\\Card\\Europe\\tmc");
    EXPECT_EQ(std::u16string(sets.getIniFile()), kIni);
    EXPECT_EQ(std::u16string(sets.getRootFolder()), u"\\C\\");
    EXPECT_TRUE(sets.isValid());

    // A new object finds the stored folder again.
    Datasets again(kIni);
    EXPECT_EQ(std::u16string(again.getDataFolder()), u"\\Card\\Europe");

    // A folder without \kwa empties the data folder and keeps the derived paths.
    folders(u"\\Card\\Empty", { u"\\maps" });
    EXPECT_FALSE(sets.setDataFolder(u"\\Card\\Empty"));
    EXPECT_EQ(std::u16string(sets.getDataFolder()), u"");
    EXPECT_EQ(std::u16string(sets.getDbFolder()), u"\\Card\\Europe\\db");
    EXPECT_FALSE(sets.isValid());
    // A refused folder is not written to the ini, which still names the last accepted one.
    EXPECT_EQ(read(u"DB", u"FileName"), u"\\Card\\Europe");
    EXPECT_FALSE(sets.setDataFolder(u""));
    EXPECT_FALSE(sets.setDataFolder(nullptr));
}

TEST_F(DatasetsTest, MapsAndKwaWithoutDbAreAcceptedButNotValid)
{
    folders(u"\\Card\\Half", { u"\\kwa", u"\\maps" });
    Datasets sets(kIni);
    EXPECT_TRUE(sets.setDataFolder(u"\\Card\\Half"));
    // Being accepted asks for less than being valid: \kwa and \maps are enough for the first but
    // not for the second.
    EXPECT_FALSE(sets.isValid());
    // No road-network file in \kwa.
    EXPECT_EQ(std::u16string(sets.getRoadNetworkFile()), u"");
    EXPECT_EQ(std::u16string(sets.getMapListFile()), u"");
}

TEST_F(DatasetsTest, APathPastTheLimitIsRefused)
{
    // With its leading backslash the path has 251 characters. The folder is really created, so its
    // absence cannot be the reason for the refusal.
    const std::u16string longName(250, u'a');
    const std::u16string base = u"\\" + longName;
    ASSERT_TRUE(root.makeDir(base));
    Datasets sets(kIni);
    EXPECT_FALSE(sets.setDataFolder(base.c_str()));
    EXPECT_EQ(std::u16string(sets.getDataFolder()), u"");
}

TEST_F(DatasetsTest, FindDataFoldersListsTheRootFirst)
{
    folders(u"\\Card", { u"\\kwa", u"\\db", u"\\maps" });
    folders(u"\\Card\\Inner", { u"\\kwa", u"\\db", u"\\maps" });
    // The existing entry shows that results are appended and the caller's list is not cleared.
    std::vector<std::u16string> found { u"kept" };
    findDataFolders(u"\\Card\\", found);
    ASSERT_EQ(found.size(), 3u);
    // The trailing separator of the start folder is gone, and the folder inside it is reported
    // even though its parent is a data folder too.
    EXPECT_EQ(found[1], u"\\Card");
    EXPECT_EQ(found[2], u"\\Card\\Inner");
}

// The hidden folders of a data set's install (its copy while it is made,
// the folder it replaced on its way out) are no data sets; other hidden
// data folders, named alike or not, still are.
TEST_F(DatasetsTest, FindDataFoldersPassesTheFoldersOfAnInstallBy)
{
    // The first two names end in six characters after ".init-" or ".old-" and are passed over.
    // "a1B2c" has only five, so that folder counts as an ordinary hidden one.
    for (const char16_t* name : { u"\\Card\\.Town.init-a1B2c3", u"\\Card\\.Town.old-Z9y8X7",
             u"\\Card\\.Town.init-a1B2c", u"\\Card\\.hidden" })
        folders(name, { u"\\kwa", u"\\db", u"\\maps" });
    std::vector<std::u16string> found;
    findDataFolders(u"\\Card", found);
    // Sorted because the order of the search is not at issue here; capital T comes before small h.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::u16string> { u"\\Card\\.Town.init-a1B2c", u"\\Card\\.hidden" }));
}

TEST_F(DatasetsTest, SoundsFolderAsksOnlyWhenNoneIsStored)
{
    ASSERT_TRUE(root.makeDir(u"\\Sounds"));
    {
        Datasets sets(kIni);
        // The answer must be queued before getSoundsFolder opens the dialog.
        platform::queueOpenFileAnswer({ true, u"\\Sounds" });
        EXPECT_EQ(std::u16string(sets.getSoundsFolder()), u"\\Sounds");
        const std::vector<platform::OpenFileCall> calls = platform::openFileCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].title, u"Please select folder that contains \"SENTENCES.SRC\" file.");
        ASSERT_EQ(calls[0].filters.size(), 1u);
        EXPECT_EQ(calls[0].filters[0].first, u"All files");
        EXPECT_EQ(calls[0].filters[0].second, u"*.*");
        EXPECT_EQ(read(u"Sounds", u"Path"), u"\\Sounds");
    }
    // Forgets the first dialog, so the empty list checked below speaks for the second object
    // alone.
    platform::clearOpenFileCalls();
    Datasets stored(kIni);
    EXPECT_EQ(std::u16string(stored.getSoundsFolder()), u"\\Sounds");
    EXPECT_TRUE(platform::openFileCalls().empty());
}

TEST_F(DatasetsTest, BrowseDataFolder)
{
    folders(u"\\Card\\Europe", { u"\\kwa", u"\\db", u"\\maps" });
    Datasets sets(kIni);
    // A cancelled dialog makes browseDataFolder return false; the second answer is queued only
    // after that.
    platform::queueOpenFileAnswer({ false, u"" });
    EXPECT_FALSE(sets.browseDataFolder());
    platform::queueOpenFileAnswer({ true, u"\\Card\\Europe" });
    EXPECT_TRUE(sets.browseDataFolder());
    EXPECT_EQ(std::u16string(sets.getDataFolder()), u"\\Card\\Europe");
    const std::vector<platform::OpenFileCall> calls = platform::openFileCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].title, u"Please select folder that contains folders maps,kwa,db,tmc.");
    EXPECT_TRUE(createDatasets(kIni));
}

} // namespace
