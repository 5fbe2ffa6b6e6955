// The demo device's content, read the way the programs read it: paths through
// the platform's files, ini files through the profile functions and the
// preference store, the registry through the time-zone list.
#include "foundation/geometry.h"
#include "foundation/prefstore.h"
#include "foundation/profile.h"
#include "foundation/timezone.h"
#include "platform/files/fileapi.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "positioning/gpsprotocol.h"
#include "tests/tools/mkdevice_support.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/sourcedir.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/positioning/nmearun.h"
#include "tools/mkdevice/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

using mkdevicetest::readFile;

// Gives each test its own copy of the demo device. GoogleTest makes a new fixture object for every
// test, so m_root is a new folder each time, and SetUp fills it from the shared DemoDevice. The
// tests then reach it through the platform's device paths, as a program would.
class DemoDeviceContent : public ::testing::Test {
protected:
    // The order matters: the device must have been built without error before it can be copied,
    // and the registry is reloaded last so that it answers from the copy just made. A failed
    // ASSERT here skips the test's body, but TearDown still runs.
    void SetUp() override
    {
        const testsupport::DemoDevice& device = testsupport::DemoDevice::instance();
        ASSERT_TRUE(device.ok()) << device.error();
        ASSERT_TRUE(device.copyInto(m_root.path()));
        platform::registry::reload();
    }
    // The preference store and the registry are process-wide and outlive the fixture, so what this
    // test loaded is dropped here before another test starts. m_root is destroyed with the
    // fixture, after this method returns.
    void TearDown() override
    {
        PrefStore::resetForTests();
        platform::registry::reload();
    }

    // Reads one ini value with a default no file is expected to hold, so an absent key can be told
    // from an empty one. A test can also compare with "<missing>" to state that a key must not be
    // there.
    static std::u16string read(const char16_t* file, const char16_t* section, const char16_t* key)
    {
        std::u16string value;
        ProfileReadString(value, section, key, file, u"<missing>");
        return value;
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(DemoDeviceContent, FoldersAndFilesExistWithoutRegardToCase)
{
    // The spellings differ in case on purpose: "\Programme\Quorvel\Pathvane4" and
    // "\PROGRAMME\quorvel\PATHVANE4\layout" share the same parent folder, and an exact match of
    // names could not find both.
    const char16_t* folders[] = {
        u"\\Programme\\Quorvel\\Pathvane4",
        u"\\PROGRAMME\\quorvel\\PATHVANE4\\layout",
        u"\\Programme\\Quorvel\\Pathvane4\\Skins",
        u"\\Programme\\Quorvel\\Pathvane4\\configfiles",
        u"\\Programme\\Quorvel\\Pathvane4\\Sound",
        u"\\Programme\\Quorvel\\Pathvane4\\POI",
        u"\\Programme\\Quorvel\\Pathvane4\\TMC",
        u"\\my flash disk",
        u"\\My Flash Disk\\routes",
        u"\\WINDOWS",
        u"\\My Documents",
        u"\\STORAGE CARD",
        u"\\STORAGE CARD\\Demo-Town\\KWA",
        u"\\Storage Card\\demo-town\\MAPS",
        u"\\Storage Card\\demo-town\\db",
        u"\\Storage Card\\demo-town\\Tmc",
    };
    for (const char16_t* folder : folders) {
        const DWORD attributes = GetFileAttributesW(folder);
        // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included. The directory
        // check below would therefore pass for a missing folder, and only this line catches that.
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << platform::toUtf8(folder);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << platform::toUtf8(folder);
    }
    const char16_t* files[] = {
        u"\\Programme\\Quorvel\\Pathvane4\\NAVLIB.INI",
        u"\\Programme\\Quorvel\\Pathvane4\\t9values.ini",
        u"\\Programme\\Quorvel\\Pathvane4\\Setting.ini",
        u"\\Programme\\Quorvel\\Pathvane4\\Layout\\ResolutionLT.ini",
        u"\\Programme\\Quorvel\\Pathvane4\\LayoutLandscape\\resolutionlt.ini",
        u"\\Programme\\Quorvel\\Pathvane4\\quorvel_gross.ttf",
        u"\\Programme\\Quorvel\\Pathvane4\\quorvel_klein.ttf",
        u"\\Programme\\Quorvel\\Pathvane4\\quorvel_mini.ttf",
        u"\\Programme\\Quorvel\\Pathvane4\\Skins\\Default\\Default.ini",
        u"\\Programme\\Quorvel\\Pathvane4\\Skins\\Default\\mainlandscape.bmp",
        u"\\Programme\\Quorvel\\Pathvane4\\Skins\\Contrast\\Contrast.ini",
        u"\\Programme\\Quorvel\\Pathvane4\\Skins\\Contrast\\other.bmp",
        u"\\My Flash Disk\\Prefs.ini",
        u"\\windows\\kelpo.ini",
        u"\\storage card\\DEMO-TOWN\\maps\\Demo-Town.lvl",
        u"\\Storage Card\\demo-town\\kwa\\demo-town.rd",
    };
    for (const char16_t* file : files) {
        const DWORD attributes = GetFileAttributesW(file);
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << platform::toUtf8(file);
        // Proves that the name is not a folder. A missing file fails this line too, since the
        // invalid value has the directory bit set, so one absent file gives two messages.
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY) << platform::toUtf8(file);
    }
    // The program files are device paths only, and the outside module stays absent.
    EXPECT_EQ(GetFileAttributesW(u"\\Programme\\Quorvel\\Pathvane4\\Trekko.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"\\windows\\extmod.dll"), INVALID_FILE_ATTRIBUTES);
    // The device path of a program is known by its short name although no file lies there, as the
    // check of Trekko.exe above shows.
    EXPECT_EQ(testsupport::DemoDevice::instance().programPath("trekko"),
        u"\\Programme\\Quorvel\\Pathvane4\\Trekko.exe");
    EXPECT_EQ(testsupport::DemoDevice::instance().programPath("setting"),
        u"\\Programme\\Quorvel\\Pathvane4\\Setting.exe");
}

// Loads each picture through the platform's own loader and asks the resulting bitmap for its
// measures, so the test covers the file and its decoding together. The landscape picture has the
// portrait one's width and height exchanged.
TEST_F(DemoDeviceContent, TheSplashPicturesAre24BitInTheirScreenSizes)
{
    struct Picture {
        const char16_t* path;
        LONG width;
        LONG height;
    };
    for (const Picture& p : { Picture { u"\\Programme\\Quorvel\\Pathvane4\\TKSplash.bmp", 240, 320 },
             Picture { u"\\Programme\\Quorvel\\Pathvane4\\TKSplashLandscape.bmp", 320, 240 } }) {
        // The caller owns the returned handle, hence the DeleteObject at the end of each pass.
        HBITMAP bitmap = SHLoadDIBitmap(p.path);
        ASSERT_TRUE(bitmap) << platform::toUtf8(p.path);
        BITMAP info {};
        // GetObjectW returns 0 on failure and would leave info all zero, so the test stops here
        // rather than report three misleading sizes.
        ASSERT_TRUE(GetObjectW(bitmap, sizeof(info), &info));
        EXPECT_EQ(info.bmWidth, p.width);
        EXPECT_EQ(info.bmHeight, p.height);
        EXPECT_EQ(info.bmBitsPixel, 24);
        DeleteObject(bitmap);
    }
}

// One table drives the whole test: each row is read through the profile functions and compared as
// text, so "0082BF" must keep its leading zeros and "-1" its sign. To cover another key, add a
// row.
TEST_F(DemoDeviceContent, IniKeysHoldTheirDocumentedValues)
{
    const char16_t* navlib = u"\\Programme\\Quorvel\\Pathvane4\\NavLib.ini";
    const char16_t* kelpo = u"\\Windows\\Kelpo.ini";
    const char16_t* t9 = u"\\Programme\\Quorvel\\Pathvane4\\T9Values.ini";
    const char16_t* setting = u"\\Programme\\Quorvel\\Pathvane4\\setting.ini";
    // Two files of the same name in different folders: the one in Layout must give 240 by 320, the
    // one in LayoutLandscape 320 by 240. A mix-up of the folders shows in the x and y rows.
    const char16_t* resolution = u"\\Programme\\Quorvel\\Pathvane4\\Layout\\resolutionlt.ini";
    const char16_t* landscape = u"\\Programme\\Quorvel\\Pathvane4\\LayoutLandscape\\resolutionlt.ini";
    const char16_t* defaultSkin = u"\\Programme\\Quorvel\\Pathvane4\\Skins\\Default\\Default.ini";
    struct Case {
        const char16_t* file;
        const char16_t* section;
        const char16_t* key;
        std::u16string value;
    };
    const Case cases[] = {
        { navlib, u"Properties", u"Language", u"1" },
        { navlib, u"Properties", u"ConfigFilesDir",
            u"\\Programme\\Quorvel\\Pathvane4\\ConfigFiles\\ADVISOR.SFS" },
        { navlib, u"Properties", u"Last used database directory", u"\\Storage Card\\demo-town" },
        { navlib, u"Kelpo", u"DB", u"\\Storage Card" },
        { navlib, u"Sounds", u"Path", u"\\Programme\\Quorvel\\Pathvane4\\sound" },
        { navlib, u"routing", u"routetype", u"2" },
        { navlib, u"GPS", u"AutoLog", u"0" },
        { navlib, u"TMC", u"LastKnownFreq", u"876" },
        { navlib, u"TMC", u"LastKnownPiCode", u"-1" },
        { navlib, u"mainSchematic", u"routecolor", u"0082BF" },
        { navlib, u"secondSchematic", u"radius", u"24" },
        { navlib, u"DB", u"FileName", u"<missing>" }, // the server scans the whole card
        { kelpo, u"Properties", u"Language", u"1" },
        { kelpo, u"Kelpo", u"DB", u"\\Storage Card" },
        { kelpo, u"Properties", u"Last used database directory", u"\\Storage Card\\demo-town" },
        { kelpo, u"GPS", u"AutoLog", u"0" },
        { t9, u"StandardT9Values", u"ONE", u"*1" },
        { t9, u"StandardT9Values", u"SEVEN", u"PQRS7" },
        { t9, u"GermanT9Values", u"TWO", u"ABC\u00C42" },
        { t9, u"EnglishT9Values", u"SEVEN", u"PQRS\u00DF7" },
        { t9, u"EnglishT9Values", u"EIGHT", u"TUV\u00DC8" },
        { setting, u"Application", u"Language", u"1" },
        { setting, u"Application", u"LastTab", u"0" },
        { resolution, u"resolution", u"x", u"240" },
        { resolution, u"resolution", u"y", u"320" },
        { landscape, u"resolution", u"x", u"320" },
        { landscape, u"resolution", u"y", u"240" },
        { defaultSkin, u"SKIN", u"FONTFACESYMBOLSNORMAL", u"quorvel_gross" },
        { defaultSkin, u"SKIN", u"BMPOTHERLANDSCAPE", u"otherlandscape.bmp" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.file, c.section, c.key), c.value)
            << platform::toUtf8(c.file) << " [" << platform::toUtf8(c.section) << "] "
            << platform::toUtf8(c.key);
}

// The ini files spell out full device paths, while the manifest defines the same folders as
// variables. This test ties the two together: a folder changed in the manifest but not in an ini
// file or the registry fails here.
TEST_F(DemoDeviceContent, IniDevicePathsAgreeWithTheManifestFolders)
{
    mkdevice::Manifest manifest;
    std::string error;
    const std::string data = testsupport::sourceDir() + "/data";
    // The manifest is read from the source tree, not from the copied device, so the expected paths
    // come from a different place than the values they are compared with.
    ASSERT_TRUE(mkdevice::readManifest(data + "/device/manifest.txt", data, manifest, error)) << error;
    // at() throws for a variable the manifest does not define, so a renamed variable fails the
    // test at once instead of giving an empty prefix.
    const std::u16string program = manifest.variables.at("PROGRAM");
    const std::u16string card = manifest.variables.at("CARD");
    const std::u16string windows = manifest.variables.at("WINDOWS");
    // Both files must carry the same three paths. With CARD as "\Storage Card", for example, the
    // last one has to read "\Storage Card\demo-town".
    for (const char16_t* file : { u"\\Programme\\Quorvel\\Pathvane4\\NavLib.ini", u"\\Windows\\Kelpo.ini" }) {
        EXPECT_EQ(read(file, u"Kelpo", u"DB"), card);
        EXPECT_EQ(read(file, u"Properties", u"ConfigFilesDir"), program + u"\\ConfigFiles\\ADVISOR.SFS");
        EXPECT_EQ(read(file, u"Properties", u"Last used database directory"), card + u"\\demo-town");
    }
    EXPECT_EQ(read(u"\\Programme\\Quorvel\\Pathvane4\\NavLib.ini", u"Sounds", u"Path"), program + u"\\sound");
    EXPECT_EQ(read(u"\\My Flash Disk\\prefs.ini", u"Trekko", u"skinpath"), program + u"\\Skins");
    EXPECT_EQ(manifest.programs.at("trekko"), program + u"\\Trekko.exe");

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Apps\\NavigationServer", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    // The buffer starts zeroed, so a shorter string is terminated whatever was stored. The size
    // passed to the query counts bytes, not characters: 256 for these 128.
    WCHAR text[128] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    ASSERT_EQ(
        RegQueryValueExW(key, u"Configuration file", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
        ERROR_SUCCESS);
    // The query has already copied the text into the buffer, so the key can be closed before the
    // checks, and a failing check leaves no key open.
    RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::u16string(text), windows + u"\\Kelpo.ini");
}

// The guidance step's containers lie where the ini keys and the sound player
// look: the configuration that "ConfigFilesDir" names with its beep and
// walking variants, and the wave containers in the sound folder.
TEST_F(DemoDeviceContent, GuidanceContainersLieWhereTheIniKeysPoint)
{
    // The paths are taken from the ini values instead of being written out again, so the test
    // follows the keys: if a key changes, the containers must lie at the new place.
    const std::u16string config
        = read(u"\\Programme\\Quorvel\\Pathvane4\\NavLib.ini", u"Properties", u"ConfigFilesDir");
    EXPECT_EQ(read(u"\\Windows\\Kelpo.ini", u"Properties", u"ConfigFilesDir"), config);
    // Needed before the suffix is cut off: for a shorter text, size() - 4 would wrap round to a
    // huge position and substr would throw. An absent key passes here, as "<missing>" has nine
    // characters, but fails the comparison of the ending.
    ASSERT_GT(config.size(), 4U);
    ASSERT_EQ(config.substr(config.size() - 4), u".SFS");
    // The variants put their suffix before the extension: from "ADVISOR.SFS" the stem ends in
    // "ADVISOR", which gives "ADVISOR_FSE.SFS" and "ADVISOR_FOOT.SFS" in the same folder.
    const std::u16string stem = config.substr(0, config.size() - 4);
    const std::u16string sound = read(u"\\Programme\\Quorvel\\Pathvane4\\NavLib.ini", u"Sounds", u"Path");
    for (const std::u16string& path : { config, stem + u"_FSE.SFS", stem + u"_FOOT.SFS",
             sound + u"\\german_waves.sfs", sound + u"\\english_waves.sfs" }) {
        // OPEN_EXISTING makes a missing container fail the open; nothing is created in its place.
        const HANDLE file
            = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << platform::toUtf8(path);
        // The lower bound rules out an empty or token file; the content itself is not looked at
        // here.
        EXPECT_GT(GetFileSize(file, nullptr), 1000U) << platform::toUtf8(path);
        CloseHandle(file);
    }
}

// The demo drive read as the receiver reads a log, with the device's own
// protocol table: one valid fix after another from the drive's start to the
// house of the demo address.
TEST_F(DemoDeviceContent, TheDemoDriveLogRunsFromTheStartToTheDemoAddress)
{
    const std::string host = m_root.path() + "/Windows/GPS Log 1-6-2026 12-0.txt";
    // The log is named here by its device path in another case, while the bytes are read below
    // through the host path. A missing file fails this check as well, because the invalid
    // attribute value includes the directory bit.
    ASSERT_EQ(GetFileAttributesW(u"\\WINDOWS\\gps log 1-6-2026 12-0.TXT") & FILE_ATTRIBUTE_DIRECTORY, 0U);
    const std::string bytes = readFile(host);
    ASSERT_FALSE(bytes.empty()) << host;

    GpsFixData parser;
    // The protocol has to be loaded before any bytes are fed in. It comes from the device's own
    // ini file, so an error in that table shows up in the fixes or the counters below.
    parser.loadProtocol(u"\\Programme\\Quorvel\\Pathvane4\\spgps.ini", u"NMEA");
    const testsupport::NmeaRun run = testsupport::runNmea(parser, bytes, 32);
    // Stops the test if the log gives too few fixes; it also guarantees that front() and back()
    // further down have an element to return.
    ASSERT_GT(run.fixes.size(), 50U);
    EXPECT_EQ(run.counters.badchecksum, 0U);
    EXPECT_EQ(run.counters.unregistered, 0U);
    // Fixes and qualities are parallel lists: entry i of one belongs to entry i of the other. The
    // trace adds the index to any failure message, so a bad fix can be found in the log.
    for (std::size_t i = 0; i < run.fixes.size(); ++i) {
        const GpsFix& fix = run.fixes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(fix.PositionTolerance, 0);
        EXPECT_EQ(run.qualities[i], 1);
        // Within the town.
        EXPECT_GT(fix.Longitude, 8.49F);
        EXPECT_LT(fix.Longitude, 8.54F);
        EXPECT_GT(fix.Latitude, 49.49F);
        EXPECT_LT(fix.Latitude, 49.53F);
        // Times must rise strictly, so two fixes with the same time fail as well. The first fix
        // has no predecessor to compare with.
        if (i > 0) {
            EXPECT_GT(fix.TimeUTC, run.fixes[i - 1].TimeUTC);
        }
    }
    // Positions are given as longitude, then latitude. The first fix may lie up to 120 m from the
    // start, which is the 100 m explained below plus some room.
    const GpsFix& first = run.fixes.front();
    const GpsFix& last = run.fixes.back();
    // The first point of a simulated drive is the end of the route's first
    // element. The start lies on a crossing, which a route point leaves for
    // the middle of a link's segment: the route starts halfway along the
    // Pappelsteig's first element, and that element ends 100 m from the start.
    EXPECT_LT(geoDistance({ first.Longitude, first.Latitude }, 8.50600F, 49.50300F), 120.0);
    // The end is held tighter than the start, since the drive has to finish at the house itself.
    EXPECT_LT(geoDistance({ last.Longitude, last.Latitude }, 8.51725F, 49.51000F), 30.0);
}

// Each default passed here differs from the value expected, so a key that is absent cannot pass by
// chance: "usesippanel" defaults to 1 and must read 0, "NoticeForUpdate" the other way round. Keep
// to this when adding keys. The last read turns it round and expects its default, because that key
// must be absent.
TEST_F(DemoDeviceContent, PrefsSeedReadsThroughThePreferenceStore)
{
    const std::u16string prefs = u"\\My Flash Disk\\prefs.ini";
    PrefStore& store = PrefStore::instance();
    // The file has to be opened in the store before the reads. The same path string then names it
    // in every call, up to the close at the end.
    ASSERT_TRUE(store.open(prefs));
    EXPECT_EQ(store.readString(prefs, u"Trekko", u"hometarget", u""), u"-|-|-|-|-|-|-|-|-|-|-|-|-|");
    EXPECT_EQ(
        store.readString(prefs, u"Trekko", u"skinpath", u""), u"\\Programme\\Quorvel\\Pathvane4\\Skins");
    EXPECT_EQ(store.readInt(prefs, u"Trekko", u"usesippanel", 1), 0);
    EXPECT_EQ(store.readInt(prefs, u"Trekko", u"NoticeForUpdate", 0), 1);
    EXPECT_EQ(store.readString(prefs, u"Display", u"lastskin", u""), u"Default");
    EXPECT_EQ(store.readInt(prefs, u"Display", u"brightnessday", 0), 8);
    EXPECT_EQ(store.readString(prefs, u"Mapview", u"rawGPS", u""), u"00FF00");
    EXPECT_EQ(store.readInt(prefs, u"RouteInfo", u"showcompeta", 0), 1);
    EXPECT_EQ(store.readInt(prefs, u"driverlog", u"autostart", 1), 0);
    EXPECT_EQ(store.readInt(prefs, u"routing", u"driveover", 0), 1);
    EXPECT_EQ(store.readInt(prefs, u"format", u"24hours", 0), 1);
    EXPECT_EQ(store.readInt(prefs, u"gps", u"baudrate", 0), 4800);
    EXPECT_EQ(store.readString(prefs, u"automode", u"medzoom", u""), u"0-0.2,20-0.4,65-1,90-2,120-4");
    EXPECT_EQ(store.readString(prefs, u"speedprofile", u"walk", u""),
        u"Fu\u00DFg\u00E4nger|5|5|5|5|5|5|5|5|5|5|5|5|5|5|5|5");
    EXPECT_EQ(store.readInt(prefs, u"speedprofile", u"active profile", 0), 1);
    // Only the start of the value is fixed: the name and its first separator. An absent key gives
    // an empty string, for which substr(0, 4) is still valid, so the comparison fails without an
    // exception.
    EXPECT_EQ(store.readString(prefs, u"speedprofile_us", u"truck", u"").substr(0, 4), u"LKW|");
    EXPECT_EQ(store.readInt(prefs, u"preference", u"active preference", 0), 18);
    EXPECT_EQ(store.readString(prefs, u"preference", u"bicycleroad", u"").substr(0, 12), u"BicycleRoad|");
    EXPECT_EQ(store.readInt(prefs, u"volume", u"volume", 0), 50);
    EXPECT_DOUBLE_EQ(store.readDouble(prefs, u"birdview", u"res", 0), 0.65);
    EXPECT_EQ(store.readInt(prefs, u"radiomute", u"radiomute", 1), 0);
    EXPECT_EQ(store.readString(prefs, u"TimeZone", u"standarddate", u""), u"0|0|0|0|0|0|0|0");
    EXPECT_EQ(store.readInt(prefs, u"HardwareKeys", u"Back", 0), 195);
    EXPECT_EQ(store.readInt(prefs, u"HardwareKeys", u"ZoomOut", 0), 194);
    // The section that is never attached is not shipped.
    EXPECT_EQ(store.readString(prefs, u"tmc", u"TMCModeAuto", u"<missing>"), u"<missing>");
    store.close(prefs);
}

// Every shipped ini file (skins too) is Windows-1252 with CR LF line ends, and every key
// line reads back through the profile functions.
TEST(DemoDeviceIniFiles, AreCodePageTextWithCrLfAndLoseNothing)
{
    // No demo device is needed here: the files come straight from the source tree, and this empty
    // root only gives the profile functions a place to read them from.
    testsupport::TempDeviceRoot root;
    // The device's own files, its layout folders and the skins.
    std::vector<std::filesystem::path> files;
    for (const char* folder : { "/data/device", "/data/skins" })
        for (const auto& entry :
            std::filesystem::recursive_directory_iterator(testsupport::sourceDir() + folder))
            if (entry.path().extension() == ".ini")
                files.push_back(entry.path());
    int checked = 0;
    for (const std::filesystem::path& path : files) {
        const std::filesystem::directory_entry entry(path);
        ++checked;
        const std::string name = entry.path().filename().string();
        const std::string bytes = readFile(entry.path().string());
        ASSERT_FALSE(bytes.empty()) << name;
        // Every file goes into the root under its bare name, so files of the same name from
        // different folders overwrite one another. That does no harm because each is written and
        // read back within the same pass.
        ASSERT_TRUE(root.writeFile(platform::fromUtf8("\\" + name), bytes));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Every LF must follow a CR. In "a\r\nb\n" the LF at byte 2 passes and the one at byte
            // 4 fails. The test for i > 0 keeps an LF at the very start from reading before the
            // buffer.
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r')
                    << name << ": a line ends without CR at byte " << i;
            }
        }
        // The line loop below relies on this: with the last line ended too, each search for CR LF
        // finds one.
        ASSERT_EQ(bytes.back(), '\n') << name;
        // Windows-1252 uses one byte for each character, so a buffer with as many characters as
        // the file has bytes is always large enough.
        std::u16string text(bytes.size(), u'\0');
        const int length = MultiByteToWideChar(1252, 0, bytes.data(), static_cast<int>(bytes.size()),
            text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(length));
        EXPECT_EQ(text.find(u'\uFFFD'), std::u16string::npos) << name;
        // The bytes 0x80 to 0x9F that the code page defines map to characters elsewhere, as 0x80
        // does to U+20AC. A character still within that range after the conversion therefore came
        // from an undefined byte, such as 0x81.
        for (char16_t c : text)
            EXPECT_FALSE(c >= 0x80 && c < 0xA0) << name << ": a byte Windows-1252 leaves undefined";

        // Each key line reads back with its value (the first key of a name wins, so none may repeat).
        std::u16string section;
        int keys = 0;
        std::size_t pos = 0;
        const std::u16string file = platform::fromUtf8("\\" + name);
        // Walks the text line by line. For "[A]\r\nx=1\r\n" the line ends are found at 3 and 8,
        // pos goes from 0 to 5 to 10, and 10 is the size, so the loop stops. Without a final CR
        // LF, end would be npos and end + 2 would wrap to 1, starting the walk over without end.
        while (pos < text.size()) {
            const std::size_t end = text.find(u"\r\n", pos);
            const std::u16string line = text.substr(pos, end - pos);
            pos = end + 2;
            if (line.empty() || line[0] == u';')
                continue;
            // The section stays in force for all key lines up to the next header. For "[A]" the
            // closing bracket is at 2, so one character is taken from position 1: "A".
            if (line[0] == u'[') {
                section = line.substr(1, line.find(u']') - 1);
                continue;
            }
            // The line is split at its first equals sign, so a value may contain more of them:
            // "a=b=c" is key "a" with value "b=c". A line that is neither blank, comment nor
            // header must have one.
            const std::size_t equals = line.find(u'=');
            ASSERT_NE(equals, std::u16string::npos) << name << ": " << platform::toUtf8(line);
            std::u16string value;
            ProfileReadString(
                value, section.c_str(), line.substr(0, equals).c_str(), file.c_str(), u"<missing>");
            // The value is compared with the raw text after the equals sign, untrimmed. A key
            // repeated in its section with another value fails here, because the read returns the
            // first one.
            EXPECT_EQ(value, line.substr(equals + 1)) << name << ": " << platform::toUtf8(line);
            ++keys;
        }
        EXPECT_GT(keys, 0) << name;
    }
    // At least the device's own files and the two skins'; the layout
    // folders grow with every popup.
    EXPECT_GE(checked, 10);
}

TEST_F(DemoDeviceContent, TimeZonesReadAsTheListReadsThem)
{
    std::vector<TimeZoneEntry> zones;
    DWORD index = 0;
    // Asks for zones by rising index until the result is 2, which ends the list. 0 means a zone
    // was read; any other result stops the test.
    for (;; ++index) {
        TimeZoneEntry entry;
        const int result = entry.readFromRegistry(index);
        if (result == 2)
            break;
        ASSERT_EQ(result, 0) << "zone " << index;
        zones.push_back(entry);
    }
    ASSERT_EQ(zones.size(), 10u);
    for (const TimeZoneEntry& zone : zones) {
        const std::string name = platform::toUtf8(zone.keyName);
        // Bias is the number of minutes to add to local time to get UTC, so its sign is opposite
        // to the offset shown: -60 is UTC+1, and 210 is UTC-3.5. This holds the display text and
        // the binary data of a zone to the same offset.
        EXPECT_FLOAT_EQ(TimeZoneEntry::utcOffsetHours(zone.displayName), -zone.tzi.Bias / 60.0f) << name;
        // A month of 0 is the Windows convention for a zone without daylight saving time. Both
        // dates must then be blank; otherwise both must be filled in.
        const bool daylight = zone.tzi.DaylightDate.wMonth != 0;
        for (const SYSTEMTIME& date : { zone.tzi.StandardDate, zone.tzi.DaylightDate }) {
            if (daylight) {
                EXPECT_TRUE(date.wMonth >= 1 && date.wMonth <= 12) << name;
                EXPECT_LE(date.wDayOfWeek, 6) << name;
                // These dates are rules for every year, not calendar days: wDay counts the
                // occurrence of the weekday within the month, from 1 to 5, where 5 stands for the
                // last one.
                EXPECT_TRUE(date.wDay >= 1 && date.wDay <= 5) << name;
                EXPECT_LE(date.wHour, 23) << name;
            } else {
                EXPECT_EQ(date.wMonth, 0) << name;
                EXPECT_EQ(date.wDay, 0) << name;
                EXPECT_EQ(date.wHour, 0) << name;
            }
        }
        if (!daylight)
            EXPECT_EQ(zone.tzi.DaylightBias, 0) << name;
        else
            EXPECT_EQ(zone.tzi.DaylightBias, -60) << name;
    }

    // Central Europe in detail: summer time from the last Sunday in March at 02:00.
    auto central = std::find_if(zones.begin(), zones.end(),
        [](const TimeZoneEntry& z) { return z.keyName == u"Central Europe Standard Time"; });
    // Must stop the test when the zone is not found, as the lines below dereference the iterator.
    ASSERT_NE(central, zones.end());
    EXPECT_EQ(central->tzi.Bias, -60);
    EXPECT_EQ(central->tzi.DaylightDate.wMonth, 3);
    EXPECT_EQ(central->tzi.DaylightDate.wDay, 5);
    EXPECT_EQ(central->tzi.DaylightDate.wHour, 2);
    EXPECT_EQ(central->tzi.StandardDate.wMonth, 10);
    // The change back is given in the local time in force just before it, which is summer time,
    // hence 3 here against 2 for the change in March.
    EXPECT_EQ(central->tzi.StandardDate.wHour, 3);
    EXPECT_EQ(central->daylightName, u"Central Europe Summer Time");

    // The default order: by the offset of the display text, west to east.
    TimeZoneEntry::resetSortModeForTests();
    // The sort mode is shared by all entries, so it is reset before the comparison uses it. Being
    // stable, the sort leaves the two zones with offset 0 in the order they were read.
    std::stable_sort(zones.begin(), zones.end());
    std::vector<float> offsets;
    for (const TimeZoneEntry& zone : zones)
        offsets.push_back(TimeZoneEntry::utcOffsetHours(zone.displayName));
    // Whole and half hours are exact in a float, so the lists can be compared directly without a
    // tolerance.
    const std::vector<float> expected = { -6, -5, -3.5f, -1, 0, 0, 1, 2, 3, 5.5f };
    EXPECT_EQ(offsets, expected);
}

TEST_F(DemoDeviceContent, DeviceValuesReadBackWithTheirTypes)
{
    struct Case {
        HKEY root;
        const char16_t* key;
        const char16_t* value;
        DWORD number;
    };
    const Case dwords[] = {
        { HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"OnOff", 1 },
        { HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"Brightness", 64 },
        { HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"ACBrightness", 64 },
        { HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"BatteryTimeout", 60 },
        { HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"ACTimeout", 300 },
        { HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"BatteryTimeoutUnchecked", 0 },
        { HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"ACTimeoutUnchecked", 0 },
        { HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts", u"BattSuspend", 300 },
        { HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts", u"ACSuspend", 0 },
        { HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts", u"ACUserIdle", 60 },
        { HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts", u"ACSystemIdle", 300 },
    };
    for (const Case& c : dwords) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(c.root, c.key, 0, KEY_READ, &key), ERROR_SUCCESS) << platform::toUtf8(c.key);
        // The start value matches no row, so a query that reports success without writing anything
        // is caught. With 0 it would pass for the rows that expect 0.
        DWORD value = 0xDEADBEEF;
        DWORD size = sizeof value;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExW(key, c.value, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS)
            << platform::toUtf8(c.value);
        EXPECT_EQ(type, REG_DWORD) << platform::toUtf8(c.value);
        // The size goes in as the room available and comes back as the number of bytes stored, so
        // this checks the stored length and not the variable's.
        EXPECT_EQ(size, 4u) << platform::toUtf8(c.value);
        EXPECT_EQ(value, c.number) << platform::toUtf8(c.value);
        RegCloseKey(key);
    }

    // The calibration text fits the 253-byte read of the calibration page.
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, KEY_READ, &key), ERROR_SUCCESS);
    // Holds 254 bytes, one more than the size passed below. As the text comes in two-byte
    // characters, at most 252 bytes fit that size, and the last element stays zero as the
    // terminator.
    WCHAR text[127] = {};
    DWORD size = 253;
    DWORD type = 0;
    // A text longer than the given size makes the query return an error instead of a cut string,
    // so this line is what checks the limit.
    ASSERT_EQ(RegQueryValueExW(key, u"CalibrationData", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    const std::u16string calibration(text);
    // Five commas mean six fields; their contents are not checked.
    EXPECT_EQ(std::count(calibration.begin(), calibration.end(), u','), 5);
}

} // namespace
