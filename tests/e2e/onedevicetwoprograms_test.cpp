// Both programs on one device, as a user meets them on the handheld: the
// setting program sets the backlight, the time-out on battery and a new touch
// calibration and is closed; the navigation program, started next as a new
// process finds the device, sees that level before it sets its own, hands the
// new calibration to the hardware from its own calibration page and keeps the
// time-out in the registry file when it quits; a third start of the setting
// program shows the level, the time-out and the page it was closed on. The
// power status stays unknown, as on the demo device, so the navigation
// program's battery window leaves the level as it found it.
#include "app/mainframe.h"
#include "app/trekkomain.h"
#include "controls/msgboxmin.h"
#include "controls/simplepopup.h"
#include "foundation/backlight.h"
#include "navlib/inavlibcore.h"
#include "platform/device/device.h"
#include "platform/files/deviceroot.h"
#include "platform/files/program.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "programs/trekko/trekkowiring.h"
#include "setting/devicecontrol.h"
#include "setting/settingresource.h"
#include "testsupport/setting/settingfixture.h"
#include "views/baseview.h"
#include "views/mainmenuview.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/programs/trekkoroot.h"
#include "tests/setting/settingtesting.h"

namespace {

using testsupport::SettingFixture;
using testsupport::settingView;
using testsupport::UiDriver;
namespace ids = setting;

// Five point pairs other than the demo device's.
constexpr const char16_t* kNewCalibration = u"2000,2100 3500,3600 600,3400 500,700 3400,600";

// The block the hardware layer gets for a calibration text: the header, then
// the low byte of each character, cut to the length passed (the text's).
std::string calibrationBlock(const std::u16string& text)
{
    std::string block = "\x55\xAA\x55\xAA";
    for (char16_t c : text)
        block.push_back(static_cast<char>(c & 0xFF));
    block.resize(text.size());
    return block;
}

// The calibration blocks handed to the device since the records were cleared.
std::vector<std::string> calibrationBlocksHanded()
{
    std::vector<std::string> blocks;
    for (const auto& record : platform::device::ioControlRecords())
        if (record.code == IOCTL_DEVICE_CALIBRATION_END)
            blocks.emplace_back(record.input.begin(), record.input.begin() + record.inSize);
    return blocks;
}

void tapWindow(UiDriver& driver, HWND window)
{
    const POINT at = testsupport::middleOf(window);
    driver.tap(at.x, at.y);
}

void tapSettingTab(UiDriver& driver, int index)
{
    RECT item {};
    settingView()->tabs().GetItemRect(index, &item);
    const RECT tabs = UiDriver::windowRect(settingView()->tabs().m_hWnd);
    driver.tap(tabs.left + (item.left + item.right) / 2, tabs.top + (item.top + item.bottom) / 2);
}

int trackbarLevel()
{
    return static_cast<int>(::SendMessageW(pageWindow(0, ids::IDC_LEVEL_TRACKBAR), TBM_GETPOS, 0, 0));
}

CMainFrame* trekkoFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

template <class T> T* trekkoView()
{
    CMainFrame* frame = trekkoFrame();
    return frame ? dynamic_cast<T*>(frame->GetActiveView()) : nullptr;
}

bool tapTrekkoButton(UiDriver& driver, const std::u16string& key)
{
    const CBaseView* view = trekkoView<CBaseView>();
    const CLinkedButton* button = view ? view->findButton(key) : nullptr;
    if (!button || !button->m_hWnd)
        return false;
    tapWindow(driver, button->m_hWnd);
    driver.runUntilIdle();
    return true;
}

UINT trekkoKey(const char16_t* name)
{
    CMainFrame* frame = trekkoFrame();
    if (!frame)
        return 0;
    const auto found = frame->hardwareKeys().keys.find(name);
    return found == frame->hardwareKeys().keys.end() ? 0 : static_cast<UINT>(found->second);
}

// trekkoMain on the fixture's root and screen with the real wiring; `onMenu`
// runs once the main menu stands, then the Quit button is tapped. The level
// the device had when the core was created is kept in `levelAtCore`.
int runTrekko(SettingFixture& f, const std::function<void()>& onMenu, int& levelAtCore)
{
    UiDriver& driver = f.driver();
    platform::ui::IdleHook steps = platform::ui::setIdleHook(nullptr);
    bool walked = false;
    int idle = 0;
    platform::ui::setIdleHook([&] {
        if (steps && steps())
            return true;
        if (!walked && !UiDriver::modal() && trekkoView<CMainMenuView>()) {
            walked = true;
            onMenu();
            // Quit on the main menu, through the program's own loop.
            CMainMenuView* menu = trekkoView<CMainMenuView>();
            if (menu && !UiDriver::modal()) {
                const POINT at = testsupport::middleOf(menu->quitButton().m_hWnd);
                platform::ui::injectStylusDown(at);
                platform::ui::injectStylusUp(at);
            } else if (CMainFrame* frame = trekkoFrame()) {
                ADD_FAILURE() << "not back on the main menu: " << UiDriver::dumpTree();
                frame->PostMessage(WM_TREKKO_QUIT);
            }
            return true;
        }
        f.ui().clock().advance(100);
        return ++idle < 1000;
    });
    // The main menu's start notice.
    driver.onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] { driver.endModal(IDYES); } });

    TrekkoWiring wiring = realTrekkoWiring();
    const auto create = wiring.createCore;
    wiring.createCore = [&, create](std::int32_t cacheKB) {
        levelAtCore = getBacklightLevel();
        return create(cacheKB);
    };
    std::vector<std::string> args = { "trekko", "--root", f.root().path(), "--program",
        platform::toUtf8(testsupport::DemoDevice::instance().programPath("trekko")), "--backend", "headless",
        "--screen", std::to_string(f.width()) + "x" + std::to_string(f.height()) };
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = trekkoMain(static_cast<int>(args.size()), argv.data(), std::move(wiring));
    platform::ui::setIdleHook(std::move(steps));
    EXPECT_TRUE(walked);
    return status;
}

// A new process on the same device: the device state and the registry read
// again from the root.
void startAsNewProcess(SettingFixture& f)
{
    platform::setDeviceRoot(f.root().path());
    platform::registry::reload();
}

TEST(OneDeviceTwoPrograms, SettingThenNavigationThenSettingAgain)
{
    SettingFixture f;
    ASSERT_TRUE(f.ok()) << f.error();
    platform::device::setPowerStatus(AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN);
    ASSERT_TRUE(f.writeSettingIni("[Application]\r\nLanguage=1\r\nLastTab=0\r\n"));
    ASSERT_EQ(setting::readBatteryTimeout(), 5u);
    UiDriver& driver = f.driver();

    // The setting program: level 3, 10 minutes on battery, a new calibration.
    EXPECT_EQ(f.run([&] {
        ASSERT_NE(settingView(), nullptr);
        const HWND trackbar = pageWindow(0, ids::IDC_LEVEL_TRACKBAR);
        const RECT track = UiDriver::windowRect(trackbar);
        for (int tap = 0; tap < 16 && trackbarLevel() != 3; ++tap)
            driver.tap(
                trackbarLevel() > 3 ? track.left + 4 : track.right - 4, (track.top + track.bottom) / 2);
        EXPECT_EQ(trackbarLevel(), 3);
        EXPECT_EQ(getBacklightLevel(), 3);

        tapSettingTab(driver, 2);
        const RECT up = UiDriver::windowRect(pageWindow(2, ids::IDC_BATTERY_UPDOWN));
        for (int tap = 0; tap < 5; ++tap)
            driver.tap((up.left + up.right) / 2, up.top + 4);
        EXPECT_EQ(textOf(pageWindow(2, ids::IDC_BATTERY_LINE)), "On battery:\n10 min");
        tapWindow(driver, pageWindow(2, ids::IDC_APPLY));
        EXPECT_EQ(registryDword(setting::kTimeoutsKey, u"BattSuspend"), 600u);

        tapSettingTab(driver, 1);
        platform::device::setTouchCalibrationResult(kNewCalibration);
        platform::device::clearIoControlRecords();
        {
            ClockRunning running(f.ui().clock());
            tapWindow(driver, pageWindow(1, ids::IDC_CALIBRATE));
        }
        platform::device::setTouchCalibrationResult(std::nullopt);
        EXPECT_EQ(calibrationBlocksHanded(), std::vector<std::string> { calibrationBlock(kNewCalibration) });

        testsupport::injectTap(testsupport::middleOf(settingView()->GetDlgItem(ids::IDC_CLOSE)->m_hWnd));
    }),
        0);
    EXPECT_EQ(f.settingIni(), "[Application]\r\nLanguage=1\r\nLastTab=1\r\n");

    // The navigation program: the level found, the new calibration handed
    // from its own page, the time-out kept through its Quit.
    startAsNewProcess(f);
    int levelAtCore = -1;
    const auto calibrateFromSettings = [&] {
        const UINT settingsKey = trekkoKey(u"Settings");
        const UINT backKey = trekkoKey(u"Back");
        ASSERT_NE(settingsKey, 0u);
        ASSERT_NE(backKey, 0u);
        driver.key(settingsKey);
        driver.onModal(RUNTIME_CLASS(CSimplePopup), { [] {
            if (auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal())) {
                popup->selectByText(u"Calibration");
                popup->onOk();
            }
        } });
        ASSERT_TRUE(tapTrekkoButton(driver, u"select"));
        platform::device::clearIoControlRecords();
        {
            ClockRunning running(f.ui().clock());
            ASSERT_TRUE(tapTrekkoButton(driver, u"setCalibration"));
        }
        EXPECT_EQ(calibrationBlocksHanded(), std::vector<std::string> { calibrationBlock(kNewCalibration) });
        driver.key(backKey);
    };
    EXPECT_EQ(runTrekko(f, calibrateFromSettings, levelAtCore), 0);
    EXPECT_EQ(levelAtCore, 3);
    // Without a power status it applied neither its day nor its night level.
    const int levelLeft = getBacklightLevel();
    EXPECT_EQ(levelLeft, 3);
    EXPECT_TRUE(f.ui().failures().empty());
    EXPECT_NE(registrySection(f.root().path() + "/registry.reg",
                  "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts")
                  .find("\"BattSuspend\"=dword:00000258\n"),
        std::string::npos);

    // The setting program once more, as a new process.
    platform::setProgramPath(f.program());
    startAsNewProcess(f);
    EXPECT_EQ(f.run([&] {
        ASSERT_NE(settingView(), nullptr);
        EXPECT_EQ(settingView()->tabs().GetCurSel(), 1);
        EXPECT_EQ(trackbarLevel(), levelLeft);
        EXPECT_EQ(
            textOf(pageWindow(0, ids::IDC_LEVEL_LABEL)), "Backlight level " + std::to_string(levelLeft));
        EXPECT_EQ(textOf(pageWindow(2, ids::IDC_BATTERY_LINE)), "On battery:\n10 min");
    }),
        0);
}

} // namespace
