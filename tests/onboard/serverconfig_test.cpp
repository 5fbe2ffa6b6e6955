// The server configuration in a device root: the configuration file from the
// data sets, the registry or the default, data folders found and chosen, the
// derived paths, the advisor path variants and the data-set selection.
#include "onboard/server/serverconfig.h"

#include "foundation/profile.h"
#include "platform/files/program.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/onboard/fakedatasets.h"
#include "testsupport/platform/registryseed.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using testsupport::FakeDatasets;
using testsupport::GeneratedMapSet;
using testsupport::TempDeviceRoot;

// A data folder with the three sub-folders and a profile with a box.
void makeDataFolder(const TempDeviceRoot& root, const std::u16string& folder)
{
    ASSERT_TRUE(root.makeDir(folder + u"\\db"));
    ASSERT_TRUE(root.makeDir(folder + u"\\maps"));
    ASSERT_TRUE(root.writeFile(folder + u"\\maps\\town.lvl", "x"));
    ASSERT_TRUE(root.writeFile(folder + u"\\kwa\\town.rd", "[Map 0]\r\nx1=10.5\r\ny1=49.25\r\nx2=11\r\n"));
}

struct ChangeCounter {
    ConnectionList& connectionList() { return connections; }
    void changed() { ++count; }
    int count = 0;
    ConnectionList connections;
};

TEST(DataFolders, FoundRootFirstNestedIncluded)
{
    TempDeviceRoot root;
    makeDataFolder(root, u"\\Card");
    makeDataFolder(root, u"\\Card\\a");
    makeDataFolder(root, u"\\Card\\a\\inner");
    ASSERT_TRUE(root.makeDir(u"\\Card\\nodb\\kwa"));
    ASSERT_TRUE(root.makeDir(u"\\Card\\nodb\\maps"));
    makeDataFolder(root, u"\\Card\\.hidden\\inside"); // not entered
    std::vector<std::u16string> found { u"kept" };
    findDataFolders(u"\\Card\\", found);
    EXPECT_EQ(found, (std::vector<std::u16string> { u"kept", u"\\Card", u"\\Card\\a", u"\\Card\\a\\inner" }));
    EXPECT_FALSE(isDataFolder(u"\\Card\\nodb"));
    EXPECT_TRUE(isDataFolder(u"\\Card\\a/"));
    // A path that no longer fits the path limit with a sub-folder is none.
    std::u16string deep = u"\\Card";
    while (deep.size() < 255)
        deep += u"\\abcdefghij";
    EXPECT_FALSE(isDataFolder(deep));
}

TEST(ServerConfiguration, ConfigFileAndLanguage)
{
    TempDeviceRoot root;
    // Data sets naming an ini without "Language": 2.
    ASSERT_TRUE(root.writeFile(u"\\Nav\\NavLib.ini", "[Other]\r\n"));
    ServerConfig fromSets(FakeDatasets::create(u"\\Nav\\NavLib.ini", u""));
    EXPECT_EQ(fromSets.getConfigFile(), u"\\Nav\\NavLib.ini");
    EXPECT_EQ(fromSets.getLanguage(), 2);
    // No data sets and no registry value: the default and 0.
    ServerConfig plain { DatasetsPtr() };
    EXPECT_EQ(plain.getConfigFile(), u"\\Windows\\Kelpo.ini");
    EXPECT_EQ(plain.getLanguage(), 0);
}

TEST(ServerConfiguration, RegistryValueWithoutTerminator)
{
    TempDeviceRoot root;
    ASSERT_TRUE(root.writeFile(u"\\My\\Conf.ini", "[Properties]\r\nLanguage=4\r\n"));
    // A text value whose bytes end without a zero character.
    const std::u16string text = u"\\My\\Conf.ini";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, ServerConfig::kRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, ServerConfig::kRegistryValue, 0, REG_SZ,
                  reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size() * 2)),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ServerConfig config { DatasetsPtr() };
    EXPECT_EQ(config.getConfigFile(), text);
    EXPECT_EQ(config.getLanguage(), 4);
    // A value of another type is not taken as text.
    const BYTE bytes[] = { 'A', 0, 'B', 0 };
    ASSERT_TRUE(testsupport::seedRegistryBinary(
        HKEY_LOCAL_MACHINE, ServerConfig::kRegistryKey, ServerConfig::kRegistryValue, bytes));
    ServerConfig binary { DatasetsPtr() };
    EXPECT_EQ(binary.getConfigFile(), u"\\Windows\\Kelpo.ini");
}

TEST(ServerConfiguration, LastUsedInOtherCaseAndSelection)
{
    TempDeviceRoot root;
    makeDataFolder(root, u"\\Card\\One");
    makeDataFolder(root, u"\\Card\\Two");
    ASSERT_TRUE(root.writeFile(u"\\Nav.ini", "[Properties]\r\nLast used database directory=\\CARD\\two\r\n"));
    auto* sets = new FakeDatasets(u"\\Nav.ini", u"\\Card");
    ServerConfig config(zeb::adopt<DatasetsPtr>(static_cast<IDatasets*>(sets)));
    ChangeCounter counter;
    config.changeEvent().connect(&counter, &ChangeCounter::changed);

    EXPECT_EQ(config.getRouteDataPath(), u"\\Card\\Two\\kwa\\town.rd");
    EXPECT_EQ(config.getMapListPath(), u"\\Card\\Two\\maps\\town.lvl");
    EXPECT_EQ(config.getDataTmcFolder(), u"\\Card\\Two\\tmc");
    std::u16string written;
    ProfileReadString(written, u"Properties", u"Last used database directory", u"\\Nav.ini", u"");
    EXPECT_EQ(written, u"\\Card\\Two");
    const DataSetListPtr sets2 = config.getDataSets();
    ASSERT_EQ(sets2->size(), 2U);
    const float* box = (*sets2)[0]->getBox();
    EXPECT_EQ(box[0], 10.5F);
    EXPECT_EQ(box[1], 49.25F);
    EXPECT_EQ(box[2], 11.0F);
    EXPECT_EQ(box[3], 0.0F); // missing: "0.0F"
    EXPECT_TRUE((*sets2)[1]->isActive());

    EXPECT_FALSE(config.selectDataSet(u"\\Card\\Two")); // in use
    EXPECT_FALSE(config.selectDataSet(u"\\card\\one")); // exact names only
    EXPECT_EQ(counter.count, 0);
    EXPECT_TRUE((*sets2)[0]->activate());
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(sets->setCalls, std::vector<std::u16string> { u"\\Card\\One" });
    EXPECT_EQ(config.getRouteDataPath(), u"\\Card\\One\\kwa\\town.rd");
    config.changeEvent().disconnectReceiver(ReceiverConnection<ChangeCounter, void>(nullptr, &counter));
}

// The data set in use lies aside, under the name an install killed between
// its two renames gives it: the search uses another for the run, and leaves
// the one in use named. A data set merely missing is named no longer, and
// names that only look like one set aside do not count.
TEST(ServerConfiguration, LastUsedSetAsideStaysNamed)
{
    const struct {
        const char* aside; // a folder beside the missing data set
        bool kept;
    } cases[] = {
        { ".Town.old-a1B2c3", true },
        { ".town.old-a1B2c3", true }, // the data set's name compares without case
        { ".Town.OLD-a1B2c3", false }, // not a name an install gives
        { nullptr, false },
        { ".town.init-a1B2c3", false }, // the copy, not the old data set
        { ".town.old-a1B2c", false },
        { ".other.old-a1B2c3", false },
    };
    for (const auto& c : cases) {
        const char* what = c.aside ? c.aside : "none";
        TempDeviceRoot root;
        makeDataFolder(root, u"\\Card\\One");
        if (c.aside) {
            ASSERT_TRUE(root.makeDir(u"\\Card\\" + platform::fromUtf8(c.aside)));
        }
        ASSERT_TRUE(
            root.writeFile(u"\\Nav.ini", "[Properties]\r\nLast used database directory=\\Card\\Town\r\n"));
        ServerConfig config(FakeDatasets::create(u"\\Nav.ini", u"\\Card"));
        EXPECT_EQ(config.getMapListPath(), u"\\Card\\One\\maps\\town.lvl") << what;
        std::u16string named;
        ProfileReadString(named, u"Properties", u"Last used database directory", u"\\Nav.ini", u"");
        EXPECT_EQ(named, c.kept ? u"\\Card\\Town" : u"\\Card\\One") << what;
    }
}

TEST(ServerConfiguration, AdvisorPathVariants)
{
    struct Case {
        const char* value; // null: no key
        bool beep, foot;
        std::u16string path;
    };
    const Case cases[] = {
        { "\\CONFIGFILES\\ADVISOR.SFS", false, true, u"\\CONFIGFILES\\ADVISOR_FOOT.SFS" },
        { "\\CONFIGFILES\\ADVISOR.SFS", true, true, u"\\CONFIGFILES\\ADVISOR_FOOT.SFS" },
        { "\\CONFIGFILES\\ADVISOR.SFS", true, false, u"\\CONFIGFILES\\ADVISOR_FSE.SFS" },
        { "\\CONFIGFILES\\ADVISOR.SFS", false, false, u"\\CONFIGFILES\\ADVISOR.SFS" },
        { nullptr, false, true, u"\\_FOOT" },
        { "ab", true, false, u"ab_FSE" },
        { "ab.c", true, false, u"_FSEab.c" },
    };
    for (const Case& c : cases) {
        TempDeviceRoot root;
        std::string ini = "[Properties]\r\n";
        if (c.value)
            ini += std::string("ConfigFilesDir=") + c.value + "\r\n";
        ASSERT_TRUE(root.writeFile(u"\\Nav.ini", ini));
        ServerConfig config(FakeDatasets::create(u"\\Nav.ini", u""));
        EXPECT_EQ(config.getAdvisorConfigPath(c.beep, c.foot), c.path) << (c.value ? c.value : "-");
    }
}

TEST(ServerConfiguration, UnitTownAsTheDataRoot)
{
    const GeneratedMapSet& set = GeneratedMapSet::unitTown();
    ASSERT_TRUE(set.ok()) << set.error();
    TempDeviceRoot root;
    ASSERT_TRUE(set.copyInto(root, GeneratedMapSet::Form::Plain));
    ASSERT_TRUE(root.writeFile(u"\\Windows\\Kelpo.ini", "[Kelpo]\r\nDB=\\\r\n"));
    platform::setProgramPath(u"\\Program Files\\Trekko\\trekko.exe");
    ServerConfig config { DatasetsPtr() };
    EXPECT_EQ(config.getRouteDataPath(), u"\\kwa\\unit-town.rd");
    EXPECT_EQ(config.getMapListPath(), u"\\maps\\unit-town.lvl");
    EXPECT_EQ(config.getProgramTmcFolder(), u"\\Program Files\\Trekko\\tmc");
    ASSERT_EQ(config.getDataSets()->size(), 1U);
    EXPECT_NE((*config.getDataSets())[0]->getBox()[2], 0.0F);
}

TEST(ServerConfiguration, DemoDeviceWithoutDataSets)
{
    const testsupport::DemoDevice& device = testsupport::DemoDevice::instance();
    ASSERT_TRUE(device.ok()) << device.error();
    TempDeviceRoot root;
    ASSERT_TRUE(device.copyInto(root.path()));
    platform::registry::reload();
    const std::u16string program = platform::programPath();
    platform::setProgramPath(device.programPath("trekko"));

    ServerConfig config { DatasetsPtr() };
    // The configuration file named by the device's registry, its language.
    EXPECT_EQ(config.getConfigFile(), u"\\Windows\\Kelpo.ini");
    EXPECT_EQ(config.getLanguage(), 1);
    // The demo town's paths (finding the data sets first), and the
    // program's own traffic folder.
    EXPECT_EQ(config.getRouteDataPath(), u"\\Storage Card\\demo-town\\kwa\\demo-town.rd");
    EXPECT_EQ(config.getMapListPath(), u"\\Storage Card\\demo-town\\maps\\demo-town.lvl");
    EXPECT_EQ(config.getDataTmcFolder(), u"\\Storage Card\\demo-town\\tmc");
    EXPECT_EQ(config.getProgramTmcFolder(), u"\\Programme\\Quorvel\\Pathvane4\\tmc");
    EXPECT_EQ(config.getAdvisorConfigPath(false, true),
        u"\\Programme\\Quorvel\\Pathvane4\\ConfigFiles\\ADVISOR_FOOT.SFS");
    // The data sets found below the storage card, the demo town in use as
    // the configuration file last named it.
    const DataSetListPtr sets = config.getDataSets();
    ASSERT_TRUE(sets);
    ASSERT_FALSE(sets->empty());
    const std::u16string card = u"\\Storage Card\\";
    for (const DataSetEntryPtr& entry : *sets) {
        EXPECT_EQ(entry->getName().compare(0, card.size(), card), 0);
        const float* box = entry->getBox();
        EXPECT_LT(box[0], box[2]);
        EXPECT_LT(box[1], box[3]);
    }
    const auto town = std::find_if(sets->begin(), sets->end(),
        [](const DataSetEntryPtr& entry) { return entry->getName() == u"\\Storage Card\\demo-town"; });
    ASSERT_NE(town, sets->end());
    EXPECT_TRUE((*town)->isActive());
    EXPECT_EQ(config.databaseDirectory(), u"\\Storage Card\\demo-town");
    platform::setProgramPath(program);
}

// A device without any storage card: the data root is no folder, so the
// search ends at once instead of waiting for a card (21 scans a second apart).
TEST(ServerConfiguration, MissingDataRootIsNotWaitedFor)
{
    TempDeviceRoot root;
    ASSERT_TRUE(root.writeFile(u"\\Windows\\Kelpo.ini", "[Kelpo]\r\nDB=\\Storage Card\\\r\n"));
    ServerConfig config(FakeDatasets::create(u"\\Windows\\Kelpo.ini", u""));
    // Under a virtual clock the search is caught at its first pause.
    testsupport::VirtualClock clock;
    EXPECT_TRUE(clock.runsWithoutTimedWait([&] { EXPECT_EQ(config.getRouteDataPath(), u""); }));
    EXPECT_TRUE(config.getDataSets()->empty());
    EXPECT_EQ(config.databaseDirectory(), u"\\Storage Card\\");
}

} // namespace
