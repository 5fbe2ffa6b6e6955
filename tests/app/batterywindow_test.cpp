// The battery window "win" on a screen of the started program: what each
// power report shows, how often it polls, the warning with its sounds and
// box, the backlight levels, and a tap opening the GPS start popup.
#include "app/batterymonitorwnd.h"
#include "app/mainframe.h"
#include "app/trekkodoc.h"
#include "controls/msgboxmin.h"
#include "controls/popupdialog.h"
#include "controls/sharedcontrols.h"
#include "controls/skin.h"
#include "platform/device/device.h"
#include "platform/device/sound.h"
#include "platform/files/deviceroot.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/platform/powersupply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using testsupport::ShellFixture;
using testsupport::UiDriver;

std::vector<DWORD> backlightLevels()
{
    std::vector<DWORD> levels;
    for (const auto& r : platform::device::ioControlRecords())
        if (r.code == IOCTL_DEVICE_BACKLIGHT)
            levels.push_back(r.inSize);
    return levels;
}

std::vector<std::u16string> sounds()
{
    std::vector<std::u16string> names;
    for (const auto& r : platform::device::soundRecords())
        names.push_back(r.alias);
    return names;
}

const std::vector<std::u16string> kWarningSounds = { u"Asterisk", u"Error", u"Asterisk" };

class BatteryWalk : public ::testing::TestWithParam<testsupport::ShellScreen> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_shell.ok()) << m_shell.error();
        // Unknown until a test sets it, as on this machine.
        platform::device::setPowerStatus(255, 255);
        ASSERT_TRUE(m_shell.start());
        platform::device::clearIoControlRecords();
        platform::device::resetSound();
    }
    void TearDown() override { platform::device::setPowerStatus(255, 255); }

    // "win" as the view base makes it: the shared object, a child of the
    // active view, in the skin's symbol font.
    CBatteryMonitorWnd& createWin()
    {
        auto* win = dynamic_cast<CBatteryMonitorWnd*>(&SharedControls::batteryWindow());
        EXPECT_NE(win, nullptr) << "the shell's factory makes \"win\"";
        CView* view = m_shell.frame()->GetActiveView();
        const int x = m_shell.landscape() ? 280 : 200;
        win->Create(u"L", WS_CHILD | WS_VISIBLE, RECT { x, 0, x + 40, 36 }, view, kBatteryWindowId);
        if (CSkin* skin = m_shell.doc()->skin())
            win->setFont(skin->symbolsNormalFont());
        return *win;
    }

    // Runs the loop until the poller's first report has been handled.
    void awaitFirstReport(CBatteryMonitorWnd& win)
    {
        for (int i = 0; i < 2000 && !m_reported; ++i) {
            m_shell.driver().runUntilIdle();
            m_reported = m_shell.ui().clock().waitForTimedWaiters(1);
        }
        m_shell.driver().runUntilIdle();
        EXPECT_NE(win.GetSafeHwnd(), HWND());
    }

    // A report as the poller posts it, handled at once.
    void report(CBatteryMonitorWnd& win, int state, int level)
    {
        win.PostMessage(WM_BATTERY_POWER_STATE, static_cast<WPARAM>(state), static_cast<LPARAM>(level));
        m_shell.driver().runUntilIdle();
    }

    ShellFixture m_shell { GetParam() };
    bool m_reported = false;
};

TEST_P(BatteryWalk, ReportsGlyphsSchemesIntervalsWarningAndBacklight)
{
    CBatteryMonitorWnd& win = createWin();
    awaitFirstReport(win);
    const DisplaySection& display = m_shell.doc()->display();
    const DWORD day = static_cast<DWORD>(display.brightnessDay);
    const DWORD night = static_cast<DWORD>(display.brightnessNight);

    // The unknown status of this machine: no reading, nothing changes, and
    // no glyph (the full battery it was made with would be a lie).
    EXPECT_EQ(UiDriver::text(win.m_hWnd), u"");
    EXPECT_TRUE(sounds().empty());
    EXPECT_TRUE(backlightLevels().empty());
    EXPECT_EQ(win.getInterval(), 5000u);

    // On battery at 50 %.
    report(win, 2, 3);
    EXPECT_EQ(UiDriver::text(win.m_hWnd), u"M");
    EXPECT_EQ(win.scheme(), 2);
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(win.getInterval(), 5000u);
    EXPECT_EQ(backlightLevels(), std::vector<DWORD> { day });
    EXPECT_FALSE(m_shell.screenshot("win-battery50").empty());

    // At 20 %: everything is changed before the box shows; the charger
    // plugged in while it is open wins over it.
    bool boxSeen = false;
    m_shell.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
        auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal());
        ASSERT_NE(box, nullptr);
        boxSeen = true;
        EXPECT_FALSE(box->message().empty());
        EXPECT_EQ(UiDriver::text(win.m_hWnd), u"N");
        EXPECT_EQ(win.scheme(), 0);
        EXPECT_EQ(win.getInterval(), 1000u);
        EXPECT_EQ(sounds(), kWarningSounds);
        EXPECT_FALSE(m_shell.screenshot("win-battery20-warning").empty());
        report(win, 4, 3);
        m_shell.driver().endModal(IDOK);
    } });
    report(win, 2, 4);
    EXPECT_TRUE(boxSeen);
    EXPECT_EQ(UiDriver::text(win.m_hWnd), u"P");
    EXPECT_EQ(win.scheme(), 2);
    EXPECT_EQ(win.getInterval(), 5000u);
    EXPECT_EQ(backlightLevels(), (std::vector<DWORD> { day, day, night }));
    EXPECT_FALSE(m_shell.screenshot("win-charging").empty());

    // The same report again changes nothing.
    report(win, 4, 3);
    EXPECT_EQ(sounds().size(), 3u);
    EXPECT_EQ(backlightLevels().size(), 3u);

    // On mains, full.
    report(win, 3, 2);
    EXPECT_EQ(UiDriver::text(win.m_hWnd), u"Q");
    EXPECT_FALSE(m_shell.screenshot("win-full").empty());
    // On mains without a battery: the mains glyph as well.
    report(win, 5, 1);
    EXPECT_EQ(UiDriver::text(win.m_hWnd), u"Q");

    // Two warnings in one battery period, then mains: back to 5000 ms.
    m_shell.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] { m_shell.driver().endModal(IDOK); } });
    report(win, 2, 4);
    m_shell.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] { m_shell.driver().endModal(IDOK); } });
    report(win, 2, 5);
    EXPECT_EQ(UiDriver::text(win.m_hWnd), u"O");
    EXPECT_EQ(win.getInterval(), 1000u);
    report(win, 4, 3);
    EXPECT_EQ(win.getInterval(), 5000u);

    // With the switch cleared the backlight is left alone.
    win.setBacklightSwitch(false);
    const std::size_t before = backlightLevels().size();
    report(win, 2, 3);
    EXPECT_EQ(backlightLevels().size(), before);
}

// The host's power supply as the poller reads it: a fake supply folder at
// 50 % on battery, 20 % (one warning), charging on mains and full.
TEST_P(BatteryWalk, PowerSupplyFolderDrivesTheGlyph)
{
    CBatteryMonitorWnd& win = createWin();
    awaitFirstReport(win);
    const std::string folder = platform::deviceRoot() + "/power-supply";
    // Until the glyph shows: each round lets the poller's sleep pass.
    const auto supply = [&](bool online, int capacity, const char* status, const std::u16string& glyph) {
        testsupport::writeMainsAndBattery(folder, online, capacity, status);
        platform::device::setPowerSupplyFolder(folder);
        for (int round = 0; round < 200; ++round) {
            m_shell.driver().runUntilIdle();
            if (UiDriver::text(win.m_hWnd) == glyph)
                return true;
            if (m_shell.ui().clock().waitForTimedWaiters(1))
                m_shell.ui().clock().advance(win.getInterval());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    int boxes = 0;
    EXPECT_TRUE(supply(false, 50, "Discharging", u"M"));
    EXPECT_EQ(win.scheme(), 2);
    EXPECT_TRUE(sounds().empty());
    m_shell.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
        ++boxes;
        m_shell.driver().endModal(IDOK);
    } });
    EXPECT_TRUE(supply(false, 20, "Discharging", u"N"));
    // The same reading polled again: no second warning.
    for (int i = 0; i < 3; ++i) {
        m_shell.ui().clock().advance(win.getInterval());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_shell.driver().runUntilIdle();
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(sounds(), kWarningSounds);
    EXPECT_EQ(win.getInterval(), 1000u);
    EXPECT_TRUE(supply(true, 20, "Charging", u"P"));
    EXPECT_EQ(win.getInterval(), 5000u);
    EXPECT_TRUE(supply(true, 100, "Full", u"Q"));
    EXPECT_EQ(boxes, 1);
    platform::device::setPowerStatus(255, 255);
}

TEST_P(BatteryWalk, NoReadingOnBatteryWarnsWithAnEmptyGlyph)
{
    CView* view = m_shell.frame()->GetActiveView();
    CBatteryMonitorWnd win;
    win.Create(u"", WS_CHILD | WS_VISIBLE, RECT { 0, 0, 40, 36 }, view, 99);
    awaitFirstReport(win);
    m_shell.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] { m_shell.driver().endModal(IDOK); } });
    report(win, 2, 1);
    EXPECT_EQ(sounds(), kWarningSounds);
    EXPECT_EQ(UiDriver::text(win.m_hWnd), u"");
    EXPECT_EQ(win.scheme(), 0);
}

TEST_P(BatteryWalk, ATapOpensTheGpsStartPopup)
{
    CBatteryMonitorWnd& win = createWin();
    awaitFirstReport(win);
    bool opened = false;
    m_shell.driver().onModal(kPopupTemplateId, { [&] {
        opened = true;
        EXPECT_FALSE(m_shell.screenshot("startgps").empty());
        m_shell.driver().endModal(IDCANCEL);
    } });
    const RECT r = UiDriver::windowRect(win.m_hWnd);
    m_shell.driver().tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_TRUE(opened);
}

INSTANTIATE_TEST_SUITE_P(Screens, BatteryWalk,
    ::testing::Values(testsupport::ShellScreen::Portrait, testsupport::ShellScreen::Landscape),
    [](const ::testing::TestParamInfo<testsupport::ShellScreen>& info) {
        return info.param == testsupport::ShellScreen::Portrait ? std::string("Portrait")
                                                                : std::string("Landscape");
    });

} // namespace
