// The battery line with its polling thread in the running program: the
// device's power status, read every 500 ms, becomes the line's text, the
// gauge of the view, and on a low battery three sounds and one box.
#include "platform/device/device.h"
#include "platform/device/sound.h"
#include "platform/files/deviceroot.h"
#include "platform/kernel/diagnostics.h"
#include "setting/settingresource.h"
#include "testsupport/platform/powersupply.h"
#include "testsupport/setting/settingfixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "settingtesting.h"

namespace {

using testsupport::SettingFixture;
using testsupport::UiDriver;

struct Gauge {
    bool shown;
    int position;
    bool operator==(const Gauge&) const = default;
};

Gauge gauge()
{
    setting::CSettingView* view = testsupport::settingView();
    CWnd* bar = view ? view->GetDlgItem(setting::IDC_GAUGE) : nullptr;
    if (!bar)
        return { false, -1 };
    return { UiDriver::visible(bar->m_hWnd), static_cast<int>(bar->SendMessage(PBM_GETPOS)) };
}

std::string line()
{
    setting::CSettingView* view = testsupport::settingView();
    return view ? textOf(view->batteryWindow().m_hWnd) : std::string("(no view)");
}

std::vector<std::u16string> sounds()
{
    std::vector<std::u16string> names;
    for (const auto& record : platform::device::soundRecords())
        names.push_back(record.alias);
    return names;
}

// Runs the program until the predicate holds, moving virtual time on by
// 100 ms whenever the polling thread waits for it (it posts from its own
// thread).
bool settle(SettingFixture& f, const std::function<bool()>& done)
{
    return f.driver().runWithThreadsUntil(done, 100);
}

// Lets the polling thread go on for `ms` of virtual time (ten polls at its
// 500 ms interval for the default), for checks that a repeated report
// changes nothing.
void pollFor(SettingFixture& f, DWORD ms = 5000)
{
    const DWORD start = GetTickCount();
    settle(f, [&] { return GetTickCount() - start >= ms; });
}

// Sets the power status and runs the program until the line shows `text`.
bool report(SettingFixture& f, BYTE acLine, BYTE percent, const std::string& text)
{
    platform::device::setPowerStatus(acLine, percent);
    return settle(f, [&] { return line() == text; });
}

// The same through the host's power supply: a fake supply folder.
bool supply(SettingFixture& f, bool online, int capacity, const char* status, const std::string& text)
{
    const std::string folder = platform::deviceRoot() + "/power-supply";
    testsupport::writeMainsAndBattery(folder, online, capacity, status);
    platform::device::setPowerSupplyFolder(folder);
    return settle(f, [&] { return line() == text; });
}

class BatteryStateThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.ok()) << f.error();
        platform::device::setPowerStatus(AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN);
        platform::device::resetSound();
        // The battery page, where the gauge shows.
        ASSERT_TRUE(f.writeSettingIni("[Application]\r\nLanguage=1\r\nLastTab=3\r\n"));
    }
    void TearDown() override
    {
        platform::device::setPowerStatus(AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN);
        platform::device::resetSound();
    }

    SettingFixture f;
};

TEST_F(BatteryStateThreads, LowBatteryWarnsOnceAndMainsEndsTheWarning)
{
    EXPECT_EQ(f.run([&] {
        setting::CSettingView* view = testsupport::settingView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->batteryWindow().getInterval(), 500u);
        // No reading yet: the line as the form has it, and the gauge of
        // class 4 hides the bar.
        EXPECT_TRUE(settle(f, [] { return !gauge().shown; }));
        EXPECT_EQ(line(), "");

        // The line says the battery's reading; the gauge shows its class.
        ASSERT_TRUE(report(f, AC_LINE_OFFLINE, 50, "Battery 50 %"));
        EXPECT_TRUE(settle(f, [] { return gauge() == Gauge { true, 66 }; }));
        EXPECT_TRUE(sounds().empty());
        EXPECT_TRUE(f.boxes().calls().empty());
        // A new reading within the class: a new line, nothing else.
        ASSERT_TRUE(report(f, AC_LINE_OFFLINE, 41, "Battery 41 %"));
        EXPECT_EQ(gauge(), (Gauge { true, 66 }));
        EXPECT_TRUE(sounds().empty());

        // The warning is a box on the device's screen, not one of the host.
        LowBatteryBox box;
        expectLowBatteryBox(f.driver(), SIZE { f.width(), f.height() }, box);
        ASSERT_TRUE(report(f, AC_LINE_OFFLINE, 20, "Battery 20 %"));
        EXPECT_EQ(gauge(), (Gauge { true, 33 }));
        EXPECT_EQ(sounds(), (std::vector<std::u16string> { u"Asterisk", u"Error", u"Asterisk" }));
        EXPECT_EQ(box.shown, 1);
        EXPECT_EQ(box.text, "The battery is low. Please connect the charger.");
        EXPECT_TRUE(box.onScreen);
        EXPECT_TRUE(f.boxes().calls().empty());
        EXPECT_EQ(view->batteryWindow().getInterval(), 500u);
        // Equal reports go on: only the gauge again, no second warning.
        pollFor(f);
        EXPECT_EQ(box.shown, 1);
        EXPECT_EQ(sounds().size(), 3u);

        // Mains after the warning: the interval of before, the mains text and
        // no gauge.
        ASSERT_TRUE(report(f, AC_LINE_ONLINE, 20, "On mains, charging"));
        EXPECT_EQ(gauge().shown, false);
        EXPECT_EQ(view->batteryWindow().getInterval(), 500u);
        ASSERT_TRUE(report(f, AC_LINE_ONLINE, 100, "On mains, battery full"));
        EXPECT_EQ(gauge().shown, false);

        // Unplugged at 100 %: no warning, class 0 fills the gauge.
        ASSERT_TRUE(report(f, AC_LINE_OFFLINE, 100, "Battery 100 %"));
        EXPECT_EQ(gauge(), (Gauge { true, 100 }));
        EXPECT_EQ(box.shown, 1);
    }),
        0);
}

// The battery page fed by the host's power supply: 50 % on battery, 20 %
// (one warning), charging on mains and full.
TEST_F(BatteryStateThreads, PowerSupplyFolderDrivesTheBatteryPage)
{
    EXPECT_EQ(f.run([&] {
        ASSERT_NE(testsupport::settingView(), nullptr);
        EXPECT_TRUE(settle(f, [] { return !gauge().shown; }));
        EXPECT_EQ(line(), "");
        ASSERT_TRUE(supply(f, false, 50, "Discharging", "Battery 50 %"));
        EXPECT_TRUE(settle(f, [] { return gauge() == Gauge { true, 66 }; }));
        LowBatteryBox box;
        expectLowBatteryBox(f.driver(), SIZE { f.width(), f.height() }, box);
        ASSERT_TRUE(supply(f, false, 20, "Discharging", "Battery 20 %"));
        pollFor(f); // polled again and again
        EXPECT_EQ(box.shown, 1);
        EXPECT_EQ(sounds(), (std::vector<std::u16string> { u"Asterisk", u"Error", u"Asterisk" }));
        ASSERT_TRUE(supply(f, true, 20, "Charging", "On mains, charging"));
        EXPECT_FALSE(gauge().shown);
        ASSERT_TRUE(supply(f, true, 100, "Full", "On mains, battery full"));
        EXPECT_EQ(box.shown, 1);

        // A host without a battery is on mains with none, not full.
        const std::string empty = platform::deviceRoot() + "/no-battery";
        testsupport::writePowerSupply(empty, "AC", { { "type", "Mains" }, { "online", "1" } });
        platform::device::setPowerSupplyFolder(empty);
        EXPECT_TRUE(settle(f, [] { return line() == "On mains, no battery"; })) << line();
        EXPECT_FALSE(gauge().shown);
        EXPECT_EQ(box.shown, 1);
        EXPECT_TRUE(f.boxes().calls().empty());
    }),
        0);
}

TEST_F(BatteryStateThreads, AReportDuringTheWarningIsTheOneThatStands)
{
    EXPECT_EQ(f.run([&] {
        setting::CSettingView* view = testsupport::settingView();
        ASSERT_NE(view, nullptr);
        const HWND battery = view->batteryWindow().m_hWnd;
        // While the box is up the charger is plugged in and its report handled.
        LowBatteryBox box;
        expectLowBatteryBox(f.driver(), SIZE { f.width(), f.height() }, box, [&] {
            platform::device::setPowerStatus(AC_LINE_ONLINE, 20);
            SendMessageW(battery, WM_BATTERY_POWER_STATE, 4, 4);
        });
        ASSERT_TRUE(report(f, AC_LINE_OFFLINE, 20, "On mains, charging"));
        EXPECT_EQ(box.shown, 1);
        EXPECT_FALSE(gauge().shown);
        pollFor(f);
        EXPECT_EQ(line(), "On mains, charging");
        EXPECT_FALSE(gauge().shown);
        EXPECT_EQ(box.shown, 1);
    }),
        0);
}

TEST_F(BatteryStateThreads, ReportsBeforeTheTextsOnlyMoveTheGauge)
{
    // A table without string 10: nothing is taken over, the gauge shows class 4.
    ASSERT_TRUE(f.root().writeFile(f.programFolder() + u"settingLangENG.lng", "9\tBattery\n11\tMains\n"));
    EXPECT_EQ(f.run([&] {
        setting::CSettingView* view = testsupport::settingView();
        ASSERT_NE(view, nullptr);
        platform::device::setPowerStatus(AC_LINE_OFFLINE, 20);
        pollFor(f);
        EXPECT_EQ(line(), "");
        EXPECT_EQ(view->batteryWindow().lastPowerState(), 1);
        EXPECT_FALSE(gauge().shown);
        EXPECT_TRUE(f.boxes().calls().empty());
        EXPECT_TRUE(sounds().empty());
    }),
        0);
}

TEST_F(BatteryStateThreads, ATableFormatThatDoesNotFitIsShownAsItStands)
{
    ASSERT_TRUE(
        f.root().writeFile(f.programFolder() + u"settingLangENG.lng", "10\tBattery %s of %d\n13\tLow\n"));
    EXPECT_EQ(f.run([&] { EXPECT_TRUE(report(f, AC_LINE_OFFLINE, 50, "Battery %s of %d")); }), 0);
}

} // namespace
