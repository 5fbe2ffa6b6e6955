// The demo device's "prefs.ini" and "T9Values.ini" against the sections:
// every section loads from them what it loads from a file without it, but
// for the input panel, which the demo device switches off.
#include "app/prefs/devicesections.h"
#include "app/prefs/displaysections.h"
#include "app/prefs/generalsection.h"
#include "app/prefs/profilesections.h"
#include "app/prefs/routingsections.h"
#include "foundation/prefstore.h"
#include "testsupport/app/inientries.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr const char16_t* kShipped = u"\\My Flash Disk\\prefs.ini";
constexpr const char16_t* kEmpty = u"\\My Flash Disk\\empty.ini";
constexpr const char16_t* kT9 = u"\\Programme\\Quorvel\\Pathvane4\\T9Values.ini";

// Each test gets a device folder of its own with the demo device's files and an empty ini file
// beside them. A section loaded from the empty file shows its built-in defaults, which is what the
// shipped files are measured against.
class DemoDevicePrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is one for the whole process and the tests use the same device paths, so it is
        // reset on both sides of a test; otherwise entries of an earlier folder could answer for
        // this one.
        PrefStore::resetForTests();
        const testsupport::DemoDevice& demo = testsupport::DemoDevice::instance();
        ASSERT_TRUE(demo.ok()) << demo.error();
        ASSERT_TRUE(demo.copyInto(root.path()));
        ASSERT_TRUE(root.writeFile(kEmpty, ""));
    }
    void TearDown() override { PrefStore::resetForTests(); }

    // One section loaded from the shipped file and one from the empty file;
    // the keys update finds different, as the empty one writes them.
    template <class S> std::vector<std::string> differences(S shipped, S fromEmpty)
    {
        // Both sections come in by value, so loading and updating them here leaves nothing behind
        // in the caller.
        shipped.attach(kShipped);
        shipped.load();
        fromEmpty.attach(kEmpty);
        fromEmpty.load();
        // Has to come before update, which takes the shipped values over into fromEmpty and would
        // hide a difference.
        compareUnkeyed(shipped, fromEmpty);
        // update writes only the keys whose values differ, so after the flush the keys in the
        // empty file are the list of differences. If only useSipPanel differs, the file holds
        // "usesippanel" alone.
        static_cast<void>(fromEmpty.update(shipped));
        EXPECT_TRUE(PrefStore::instance().flushAll());
        std::vector<std::string> keys;
        // The speed profile has a second table under a heading of its own, so that heading is read
        // as well. Calls within one test share the file, but each looks only under its own
        // headings, so a key left by an earlier section does not count again.
        for (const auto& section : { fromEmpty.name(), std::u16string(u"speedprofile_us") }) {
            for (const std::string& key : testsupport::iniKeys(
                     root.readFile(kEmpty).value_or(""), std::string(section.begin(), section.end())))
                keys.push_back(key);
        }
        return keys;
    }

    // What update leaves out: values only read, and rows.
    void compareUnkeyed(const PrefsSection&, const PrefsSection&) { }
    // Overload resolution picks this for a MapviewSection and the empty one above for sections
    // without an overload of their own. A section that gains values which update does not write
    // needs an overload too, or they go uncompared.
    void compareUnkeyed(const MapviewSection& a, const MapviewSection& b)
    {
        EXPECT_EQ(a.showRawGPS, b.showRawGPS);
        EXPECT_EQ(a.arrowMovingMap, b.arrowMovingMap);
        EXPECT_EQ(a.arrowNavigation, b.arrowNavigation);
        EXPECT_EQ(a.rawGPS, b.rawGPS);
    }
    // Both tables must agree row by row. Rows below kKeyedRows are valid and the rest up to kRows
    // are not, in the shipped file's section as in the empty one's.
    void compareUnkeyed(const SpeedProfileSection& a, const SpeedProfileSection& b)
    {
        for (int row = 0; row < SpeedProfileSection::kRows; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(a.normal[row].format(), b.normal[row].format());
            EXPECT_EQ(a.us[row].format(), b.us[row].format());
            EXPECT_EQ(a.normal[row].valid, row < SpeedProfileSection::kKeyedRows);
            EXPECT_EQ(a.us[row].valid, row < SpeedProfileSection::kKeyedRows);
        }
    }
    // The same rule for a single table: only the rows below kKeyedRows may be valid.
    void compareUnkeyed(const PreferenceSection& a, const PreferenceSection& b)
    {
        for (int row = 0; row < PreferenceSection::kRows; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(a.rows[row].format(), b.rows[row].format());
            EXPECT_EQ(a.rows[row].valid, row < PreferenceSection::kKeyedRows);
        }
    }

    testsupport::TempDeviceRoot root;
};

TEST_F(DemoDevicePrefsTest, EverySectionLoadsItsDefaultsFromTheShippedPrefs)
{
    const std::vector<std::string> none;
    // The one expected difference: the shipped file switches the input panel off, while the
    // default has it on.
    EXPECT_EQ(differences(GeneralSection(), GeneralSection()), std::vector<std::string> { "usesippanel" });
    EXPECT_EQ(differences(DisplaySection(), DisplaySection()), none);
    EXPECT_EQ(differences(MapviewSection(), MapviewSection()), none);
    EXPECT_EQ(differences(RouteInfoSection(), RouteInfoSection()), none);
    EXPECT_EQ(differences(DriverLogSection(), DriverLogSection()), none);
    EXPECT_EQ(differences(RoutingSection(), RoutingSection()), none);
    EXPECT_EQ(differences(FormatSection(), FormatSection()), none);
    EXPECT_EQ(differences(GpsSection(), GpsSection()), none);
    EXPECT_EQ(differences(TmcSection(), TmcSection()), none);
    EXPECT_EQ(differences(AutoModeSection(), AutoModeSection()), none);
    EXPECT_EQ(differences(SpeedProfileSection(), SpeedProfileSection()), none);
    EXPECT_EQ(differences(PreferenceSection(), PreferenceSection()), none);
    EXPECT_EQ(differences(VolumeSection(), VolumeSection()), none);
    EXPECT_EQ(differences(BirdviewSection(), BirdviewSection()), none);
    EXPECT_EQ(differences(RadioMuteSection(), RadioMuteSection()), none);
    EXPECT_EQ(differences(TimeZoneSection(), TimeZoneSection()), none);
    EXPECT_EQ(differences(HardwareKeysSection(), HardwareKeysSection()), none);

    GeneralSection general;
    // Loaded once more because differences gives back key names only; here the values themselves
    // are checked.
    general.attach(kShipped);
    general.load();
    EXPECT_FALSE(general.useSipPanel);
    EXPECT_EQ(general.skinPath, u"\\Programme\\Quorvel\\Pathvane4\\Skins");
}

TEST_F(DemoDevicePrefsTest, TheKeypadTablesHoldTheUmlautsAndTheBlank)
{
    // The table without a name given is the standard one, and the shipped file must hold for it
    // exactly the built-in groups.
    T9ValuesSection standard;
    standard.attach(kT9);
    standard.load();
    T9ValuesSection fromEmpty;
    fromEmpty.attach(kEmpty);
    fromEmpty.load();
    EXPECT_EQ(standard.groups, fromEmpty.groups);

    // These tables differ from the built-in groups, so they are checked against literals. Groups
    // count from zero: groups[1] belongs to the key 2 and holds ABC, the A umlaut and the digit.
    for (const char16_t* name : { u"GermanT9Values", u"EnglishT9Values" }) {
        T9ValuesSection t9(name);
        t9.attach(kT9);
        t9.load();
        EXPECT_EQ(t9.groups[0], u" 1");
        EXPECT_EQ(t9.groups[1], u"ABC\u00C42");
        EXPECT_EQ(t9.groups[5], u"MNO\u00D66");
        EXPECT_EQ(t9.groups[6], u"PQRS\u00DF7");
        EXPECT_EQ(t9.groups[7], u"TUV\u00DC8");
        EXPECT_EQ(t9.groups[8], u"WXYZ9");
    }
}

} // namespace
