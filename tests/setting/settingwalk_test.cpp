// The setting program walked as a user works it, on both screens: it starts
// on the page stored last, each tab shows its own controls, the trackbar
// sets the backlight by tap and by key, Calibrate hands the calibration to
// the device, the up-downs and Apply set the time-outs, the battery page
// follows the power status, the about box opens, and the close button stores
// the page that the next start shows. Screenshots of each page land in
// <build>/screenshots/setting.
#include "foundation/backlight.h"
#include "platform/device/device.h"
#include "platform/device/sound.h"
#include "platform/files/deviceroot.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"
#include "platform/ui/calibrationscreen.h"
#include "platform/ui/input.h"
#include "setting/devicecontrol.h"
#include "setting/settingresource.h"
#include "testsupport/setting/settingfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "settingtesting.h"

namespace {

using testsupport::SettingFixture;
using testsupport::SettingScreen;
using testsupport::UiDriver;
namespace ids = setting;

using testsupport::settingView;

HWND gaugeWindow() { return settingView()->GetDlgItem(ids::IDC_GAUGE)->m_hWnd; }

// The visible page controls, as (page, id) pairs, and the battery page's two.
std::set<std::pair<int, int>> shownControls()
{
    std::set<std::pair<int, int>> shown;
    for (int page = 0; page < 3; ++page)
        for (int id = 0; id < 8; ++id)
            if (HWND c = pageWindow(page, id); c && UiDriver::visible(c))
                shown.insert({ page, id });
    if (UiDriver::visible(gaugeWindow()))
        shown.insert({ 3, ids::IDC_GAUGE });
    if (UiDriver::visible(settingView()->batteryWindow().m_hWnd))
        shown.insert({ 3, ids::IDC_BATTERY_STATE });
    return shown;
}

const std::set<std::pair<int, int>> kPageControls[] = {
    { { 0, ids::IDC_LEVEL_TRACKBAR }, { 0, ids::IDC_LEVEL_LABEL } },
    { { 1, ids::IDC_CALIBRATE } },
    { { 2, ids::IDC_BATTERY_UPDOWN }, { 2, ids::IDC_MAINS_UPDOWN }, { 2, ids::IDC_BATTERY_LINE },
        { 2, ids::IDC_MAINS_LINE }, { 2, ids::IDC_APPLY } },
    { { 3, ids::IDC_GAUGE }, { 3, ids::IDC_BATTERY_STATE } },
};

// Taps the middle of tab `index`.
void tapTab(UiDriver& driver, int index)
{
    RECT item {};
    settingView()->tabs().GetItemRect(index, &item);
    const RECT tabs = UiDriver::windowRect(settingView()->tabs().m_hWnd);
    driver.tap(tabs.left + (item.left + item.right) / 2, tabs.top + (item.top + item.bottom) / 2);
}

// Runs the program until the predicate holds, moving virtual time on by
// 100 ms whenever the polling thread waits for it (it posts from its own
// thread).
bool settleWalk(SettingFixture& f, const std::function<bool()>& done)
{
    return f.driver().runWithThreadsUntil(done, 100);
}

// How far the middle of the battery line's text, as the screen shows it,
// lies from the middle of the page (the tab control) across: the columns
// that differ from the line's background in its corner.
int batteryTextOffCentre()
{
    const RECT line = UiDriver::windowRect(settingView()->batteryWindow().m_hWnd);
    const COLORREF background = UiDriver::pixel(line.left, line.top);
    LONG first = line.right;
    LONG last = line.left - 1;
    for (LONG y = line.top; y < line.bottom; ++y)
        for (LONG x = line.left; x < line.right; ++x)
            if (UiDriver::pixel(x, y) != background) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    const RECT page = UiDriver::windowRect(settingView()->tabs().m_hWnd);
    return static_cast<int>((first + last + 1) - (page.left + page.right)) / 2;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void walk(SettingScreen screen)
{
    SettingFixture f(screen);
    ASSERT_TRUE(f.ok()) << f.error();
    platform::device::setPowerStatus(AC_LINE_ONLINE, 100);
    platform::device::resetSound();
    ASSERT_TRUE(f.writeSettingIni("[Application]\r\nLanguage=1\r\nLastTab=2\r\n"));
    HANDLE reload = CreateEventW(nullptr, FALSE, FALSE, setting::kReloadTimeoutsEvent);
    ASSERT_TRUE(reload);
    UiDriver& driver = f.driver();
    int levelSet = -1;
    std::vector<std::string> shots;
    const auto shoot = [&](const std::string& name) {
        EXPECT_TRUE(f.screenshot(name));
        shots.push_back(
            std::string(TREKKO_SCREENSHOT_DIR) + "/setting/" + name + "-" + f.screenName() + ".png");
    };

    EXPECT_EQ(f.run([&] {
        ASSERT_NE(settingView(), nullptr);
        // The page stored last.
        EXPECT_EQ(settingView()->tabs().GetCurSel(), 2);
        EXPECT_EQ(shownControls(), kPageControls[2]);

        // The backlight: a tap beside the thumb and the arrow keys.
        tapTab(driver, 0);
        EXPECT_EQ(shownControls(), kPageControls[0]);
        const HWND trackbar = pageWindow(0, ids::IDC_LEVEL_TRACKBAR);
        const HWND label = pageWindow(0, ids::IDC_LEVEL_LABEL);
        EXPECT_EQ(getBacklightLevel(), 8);
        EXPECT_EQ(textOf(label), "Backlight level 8");
        const RECT track = UiDriver::windowRect(trackbar);
        driver.tap(track.left + 8, (track.top + track.bottom) / 2);
        const int tapped = static_cast<int>(::SendMessageW(trackbar, TBM_GETPOS, 0, 0));
        EXPECT_LT(tapped, 8);
        EXPECT_EQ(getBacklightLevel(), tapped);
        EXPECT_EQ(textOf(label), "Backlight level " + std::to_string(tapped));
        driver.key(VK_LEFT);
        driver.key(VK_LEFT);
        const int keyed = static_cast<int>(::SendMessageW(trackbar, TBM_GETPOS, 0, 0));
        EXPECT_EQ(keyed, std::max(1, tapped - 2));
        driver.key(VK_RIGHT);
        levelSet = static_cast<int>(::SendMessageW(trackbar, TBM_GETPOS, 0, 0));
        EXPECT_EQ(levelSet, keyed + 1);
        EXPECT_EQ(getBacklightLevel(), levelSet);
        EXPECT_EQ(textOf(label), "Backlight level " + std::to_string(levelSet));
        shoot("setting-backlight");

        // The calibration: the screen over the program takes five taps, and
        // their readings reach the device.
        tapTab(driver, 1);
        EXPECT_EQ(shownControls(), kPageControls[1]);
        EXPECT_EQ(textOf(pageWindow(1, ids::IDC_CALIBRATE)), "Calibrate the screen");
        platform::device::clearIoControlRecords();
        const std::u16string calibration = driver.completeCalibrationScreen([&] {
            const POINT centre = platform::ui::calibrationTarget(0, f.width(), f.height());
            EXPECT_EQ(UiDriver::pixel(centre.x, centre.y), RGB(0, 0, 0));
            shoot("setting-calibration-screen");
        });
        {
            ClockRunning running(f.ui().clock());
            driver.tap(testsupport::middleOf(pageWindow(1, ids::IDC_CALIBRATE)).x,
                testsupport::middleOf(pageWindow(1, ids::IDC_CALIBRATE)).y);
        }
        const auto records = platform::device::ioControlRecords();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].code, IOCTL_DEVICE_CALIBRATION_BEGIN);
        EXPECT_EQ(records[1].code, IOCTL_DEVICE_CALIBRATION_END);
        // The text's length, the header in front of it uncounted.
        EXPECT_EQ(records[1].inSize, calibration.size());
        EXPECT_EQ(std::string(records[1].input.begin(), records[1].input.end()),
            "\x55\xAA\x55\xAA"
                + std::string(calibration.begin(), calibration.end()).substr(0, calibration.size() - 4));
        shoot("setting-calibration");

        // The time-outs: one minute more on battery, one less on mains, Apply.
        tapTab(driver, 2);
        EXPECT_EQ(shownControls(), kPageControls[2]);
        const DWORD battery = setting::readBatteryTimeout();
        const DWORD mains = setting::readMainsTimeout();
        const RECT up = UiDriver::windowRect(pageWindow(2, ids::IDC_BATTERY_UPDOWN));
        driver.tap((up.left + up.right) / 2, up.top + 4);
        driver.tap((up.left + up.right) / 2, up.top + 4);
        const RECT down = UiDriver::windowRect(pageWindow(2, ids::IDC_MAINS_UPDOWN));
        driver.tap((down.left + down.right) / 2, down.bottom - 4);
        EXPECT_EQ(textOf(pageWindow(2, ids::IDC_BATTERY_LINE)),
            "On battery:\n" + std::to_string(battery + 2) + " min");
        const std::string mainsText = mains == 0 ? "never"
            : mains == 1                         ? "never"
                                                 : std::to_string(mains - 1) + " min";
        EXPECT_EQ(textOf(pageWindow(2, ids::IDC_MAINS_LINE)), "On mains:\n" + mainsText);
        driver.tap(testsupport::middleOf(pageWindow(2, ids::IDC_APPLY)).x,
            testsupport::middleOf(pageWindow(2, ids::IDC_APPLY)).y);
        EXPECT_EQ(registryDword(setting::kTimeoutsKey, u"BattSuspend"), (battery + 2) * 60);
        EXPECT_EQ(registryDword(setting::kTimeoutsKey, u"ACSuspend"), (mains == 0 ? 0 : mains - 1) * 60);
        EXPECT_EQ(registryDword(setting::kTimeoutsKey, u"ACUserIdle"), 1u);
        EXPECT_EQ(WaitForSingleObject(reload, 0), WAIT_OBJECT_0);
        EXPECT_EQ(UiDriver::waitCursorCount(), 0);
        shoot("setting-timeouts");

        // The battery: on mains the next report hides the gauge the page
        // showed; then 20 % on battery, then mains again.
        tapTab(driver, 3);
        auto shown = shownControls();
        shown.erase({ 3, ids::IDC_GAUGE }); // shown by the tab, hidden by the next report on mains
        EXPECT_EQ(shown, (std::set<std::pair<int, int>> { { 3, ids::IDC_BATTERY_STATE } }));
        EXPECT_EQ(textOf(settingView()->batteryWindow().m_hWnd), "On mains, battery full");
        // The line stands in the middle of the page, under the gauge.
        driver.runUntilIdle();
        EXPECT_LE(std::abs(batteryTextOffCentre()), 1);
        EXPECT_TRUE(settleWalk(f, [] { return !UiDriver::visible(gaugeWindow()); }));
        // The warning shows on the device's screen; a tap on the close
        // button beside it is dropped, not run once it is answered.
        LowBatteryBox box;
        expectLowBatteryBox(driver, SIZE { f.width(), f.height() }, box, [&] {
            shoot("setting-low-battery");
            const POINT close = testsupport::middleOf(settingView()->GetDlgItem(ids::IDC_CLOSE)->m_hWnd);
            driver.tap(close.x, close.y);
        });
        platform::device::setPowerStatus(AC_LINE_OFFLINE, 20);
        EXPECT_TRUE(
            settleWalk(f, [] { return textOf(settingView()->batteryWindow().m_hWnd) == "Battery 20 %"; }));
        EXPECT_TRUE(settleWalk(f, [&] { return box.shown == 1; }));
        EXPECT_TRUE(box.onScreen);
        EXPECT_TRUE(f.boxes().calls().empty());
        driver.runUntilIdle();
        ASSERT_NE(settingView(), nullptr);
        EXPECT_TRUE(UiDriver::visible(settingView()->m_hWnd));
        EXPECT_TRUE(UiDriver::visible(gaugeWindow()));
        EXPECT_EQ(::SendMessageW(gaugeWindow(), PBM_GETPOS, 0, 0), 33);
        driver.runUntilIdle();
        EXPECT_LE(std::abs(batteryTextOffCentre()), 1);
        EXPECT_EQ(platform::device::soundRecords().size(), 3u);
        shoot("setting-battery");
        platform::device::setPowerStatus(AC_LINE_ONLINE, 20);
        EXPECT_TRUE(settleWalk(
            f, [] { return textOf(settingView()->batteryWindow().m_hWnd) == "On mains, charging"; }));
        EXPECT_FALSE(UiDriver::visible(gaugeWindow()));
        EXPECT_EQ(box.shown, 1);

        // The about box.
        bool about = false;
        driver.onModal(ids::IDD_ABOUTBOX, { [&] {
            about = true;
            shoot("setting-about");
            driver.endModal(IDOK);
        } });
        testsupport::settingFrame()->SendMessage(WM_COMMAND, ID_APP_ABOUT, 0);
        EXPECT_TRUE(about);

        // The close button, handled by the program's own loop.
        testsupport::injectTap(testsupport::middleOf(settingView()->GetDlgItem(ids::IDC_CLOSE)->m_hWnd));
    }),
        0);
    CloseHandle(reload);
    EXPECT_TRUE(f.ui().failures().empty());
    EXPECT_EQ(f.settingIni(), "[Application]\r\nLanguage=1\r\nLastTab=3\r\n");

    // Seven different pictures.
    std::set<std::string> contents;
    for (const std::string& shot : shots)
        contents.insert(fileBytes(shot));
    EXPECT_EQ(shots.size(), 7u);
    EXPECT_EQ(contents.size(), shots.size());

    // A new start, as a new process finds the device: the battery page and
    // the level set.
    platform::setDeviceRoot(f.root().path());
    platform::registry::reload();
    EXPECT_EQ(f.run([&] {
        ASSERT_NE(settingView(), nullptr);
        EXPECT_EQ(settingView()->tabs().GetCurSel(), 3);
        EXPECT_EQ(::SendMessageW(pageWindow(0, ids::IDC_LEVEL_TRACKBAR), TBM_GETPOS, 0, 0), levelSet);
        EXPECT_EQ(textOf(pageWindow(0, ids::IDC_LEVEL_LABEL)), "Backlight level " + std::to_string(levelSet));
        EXPECT_TRUE(UiDriver::visible(settingView()->batteryWindow().m_hWnd));
    }),
        0);
    platform::device::setPowerStatus(AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN);
    platform::device::resetSound();
}

TEST(SettingWalk, Portrait) { walk(SettingScreen::Portrait); }
TEST(SettingWalk, Landscape) { walk(SettingScreen::Landscape); }

// The low-battery box sizes its text for the width it draws it in. The first
// run takes the box's font and text width with the shipped text and makes a
// warning whose one line is a pixel or two wider than that width, so that it
// wraps there; the second shows that warning, and its last word must show.
class SettingLowBatteryBox : public ::testing::TestWithParam<SettingScreen> { };

TEST_P(SettingLowBatteryBox, ALineThatWrapsAtTheEdgeShowsWhole)
{
    std::string warning;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SettingFixture f(GetParam());
        ASSERT_TRUE(f.ok()) << f.error();
        platform::device::setPowerStatus(AC_LINE_ONLINE, 100);
        platform::device::resetSound();
        ASSERT_TRUE(f.writeSettingIni("[Application]\r\nLanguage=1\r\nLastTab=3\r\n"));
        if (round == 1) {
            const std::u16string table = f.programFolder() + u"settingLangENG.lng";
            std::string lines = f.root().readFile(table).value_or("");
            const std::size_t at = lines.find("\n13\t");
            ASSERT_NE(at, std::string::npos);
            lines.replace(at + 4, lines.find_first_of("\r\n", at + 4) - (at + 4), warning);
            ASSERT_TRUE(f.root().writeFile(table, lines));
        }
        LowBatteryBox box;
        bool whole = false;
        const auto check = [&] {
            CWnd* dialog = UiDriver::modal();
            const HWND text
                = dialog ? f.driver().findById(dialog->m_hWnd, ids::IDC_LOW_BATTERY_TEXT) : HWND();
            ASSERT_TRUE(text);
            RECT client {};
            ::GetClientRect(text, &client);
            const HDC dc = ::CreateCompatibleDC(nullptr);
            const HGDIOBJ font
                = HGDIOBJ::fromId(static_cast<std::uint32_t>(::SendMessageW(text, WM_GETFONT, 0, 0)));
            const HGDIOBJ old = ::SelectObject(dc, font);
            const auto measure = [&](const std::u16string& s, int width, UINT format) {
                RECT r { 0, 0, width, 0 };
                ::DrawTextW(dc, s.c_str(), -1, &r, format | DT_CALCRECT);
                return r;
            };
            const std::u16string shown = UiDriver::text(text);
            whole = measure(shown, client.right, DT_CENTER | DT_WORDBREAK).bottom <= client.bottom;
            if (round == 0) {
                // Wide and narrow letters, then a last word: the first line
                // that fits 2 pixels wider than the box draws its text.
                for (int wide = 0; wide < 40 && warning.empty(); ++wide)
                    for (int narrow = 0; narrow < 80 && warning.empty(); ++narrow) {
                        const std::u16string candidate = std::u16string(static_cast<std::size_t>(wide), u'm')
                            + std::u16string(static_cast<std::size_t>(narrow), u'i') + u" end";
                        const LONG width = measure(candidate, 0, DT_SINGLELINE).right;
                        if (width > client.right && width <= client.right + 2)
                            warning = platform::toUtf8(candidate);
                    }
            }
            ::SelectObject(dc, old);
            ::DeleteDC(dc);
            if (round == 1) {
                EXPECT_TRUE(f.screenshot("setting-low-battery-edge"));
            }
        };
        EXPECT_EQ(f.run([&] {
            expectLowBatteryBox(f.driver(), SIZE { f.width(), f.height() }, box, check);
            platform::device::setPowerStatus(AC_LINE_OFFLINE, 20);
            EXPECT_TRUE(settleWalk(f, [&] { return box.shown == 1; }));
        }),
            0);
        EXPECT_TRUE(whole) << box.text;
        if (round == 0)
            ASSERT_FALSE(warning.empty());
        else
            EXPECT_EQ(box.text, warning);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SettingLowBatteryBox,
    ::testing::Values(SettingScreen::Portrait, SettingScreen::Landscape, SettingScreen::Large));

} // namespace
