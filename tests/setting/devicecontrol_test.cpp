// The device operations of the setting program on a copy of the demo device:
// the suspend time-outs in the registry with the power manager's reload
// event, and the touch calibration run from the view.
#include "platform/device/device.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"
#include "platform/ui/calibrationscreen.h"
#include "setting/devicecontrol.h"
#include "setting/settingresource.h"
#include "testsupport/setting/settingfixture.h"

#include <gtest/gtest.h>

#include "settingtesting.h"

namespace {

using testsupport::SettingFixture;
using testsupport::UiDriver;

TEST(DeviceControl, TimeoutsReadAsWholeMinutesOfANumber)
{
    SettingFixture f;
    ASSERT_TRUE(f.ok()) << f.error();
    struct Case {
        const char* what;
        std::function<bool()> store;
        DWORD minutes;
    };
    const Case cases[] = {
        { "119 s", [] { return setRegistryDword(setting::kTimeoutsKey, u"BattSuspend", 119); }, 1 },
        { "0 s", [] { return setRegistryDword(setting::kTimeoutsKey, u"BattSuspend", 0); }, 0 },
        { "the largest", [] { return setRegistryDword(setting::kTimeoutsKey, u"BattSuspend", 0xFFFFFFFF); },
            71582788 },
        // A text's bytes are no number of seconds.
        { "text \"300\"", [] { return setRegistryText(setting::kTimeoutsKey, u"BattSuspend", u"300"); }, 0 },
        { "missing",
            [] {
                HKEY key;
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, setting::kTimeoutsKey, 0, 0, &key) != ERROR_SUCCESS)
                    return false;
                RegDeleteValueW(key, u"BattSuspend");
                RegCloseKey(key);
                return true;
            },
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.store());
        EXPECT_EQ(setting::readBatteryTimeout(), c.minutes);
    }
    // The mains value is its own; the demo device ships 0.
    ASSERT_TRUE(setRegistryDword(setting::kTimeoutsKey, u"ACSuspend", 600));
    EXPECT_EQ(setting::readMainsTimeout(), 10u);
    ASSERT_TRUE(setRegistryValue(setting::kTimeoutsKey, u"ACSuspend", REG_BINARY, "\x58\x02\0\0", 4));
    EXPECT_EQ(setting::readMainsTimeout(), 0u);
}

TEST(DeviceControl, WritingStoresSecondsAndTheIdleValuesAndSetsTheReloadEvent)
{
    SettingFixture f;
    ASSERT_TRUE(f.ok()) << f.error();
    HANDLE reload = CreateEventW(nullptr, FALSE, FALSE, setting::kReloadTimeoutsEvent);
    ASSERT_TRUE(reload);
    ASSERT_TRUE(setRegistryDword(setting::kTimeoutsKey, u"ACUserIdle", 60));
    ASSERT_TRUE(setRegistryDword(setting::kTimeoutsKey, u"ACSystemIdle", 300));

    struct Case {
        DWORD battery, mains;
        DWORD batterySeconds, mainsSeconds;
    };
    for (const Case& c : { Case { 0, 32767, 0, 1966020 }, Case { 10, 1, 600, 60 } }) {
        SCOPED_TRACE(c.battery);
        setting::writeSuspendTimeouts(c.battery, c.mains);
        EXPECT_EQ(registryDword(setting::kTimeoutsKey, u"BattSuspend"), c.batterySeconds);
        EXPECT_EQ(registryDword(setting::kTimeoutsKey, u"ACSuspend"), c.mainsSeconds);
        EXPECT_EQ(registryDword(setting::kTimeoutsKey, u"ACUserIdle"), 1u);
        EXPECT_EQ(registryDword(setting::kTimeoutsKey, u"ACSystemIdle"), 1u);
        EXPECT_EQ(WaitForSingleObject(reload, 0), WAIT_OBJECT_0);
    }
    // Written to the registry file, as the next program start finds it.
    platform::registry::reload();
    EXPECT_EQ(registryDword(setting::kTimeoutsKey, u"BattSuspend"), 600u);

    // Without the key nothing is written, and the event is set all the same.
    HKEY power;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Power", 0, 0, &power),
        ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(power, u"Timeouts"), ERROR_SUCCESS);
    RegCloseKey(power);
    setting::writeSuspendTimeouts(5, 5);
    EXPECT_EQ(registryDword(setting::kTimeoutsKey, u"BattSuspend"), std::nullopt);
    EXPECT_EQ(setting::readBatteryTimeout(), 0u);
    EXPECT_EQ(WaitForSingleObject(reload, 0), WAIT_OBJECT_0);
    CloseHandle(reload);
}

// Runs the calibration from the view's button and gives back the device
// calls it made.
std::vector<platform::device::IoControlRecord> calibrateFromTheView(SettingFixture& f)
{
    std::vector<platform::device::IoControlRecord> records;
    EXPECT_EQ(f.run([&] {
        setting::CSettingView* view = testsupport::settingView();
        ASSERT_NE(view, nullptr);
        view->tabs().SetCurSel(1);
        view->announceSelection();
        platform::device::clearIoControlRecords();
        f.driver().cancelCalibrationScreen();
        ClockRunning running(f.ui().clock());
        EXPECT_TRUE(f.driver().tapControl(setting::IDC_CALIBRATE));
        records = platform::device::ioControlRecords();
    }),
        0);
    return records;
}

TEST(DeviceControl, CalibrationHandsTheStoredTextToTheDevice)
{
    SettingFixture f;
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(setRegistryText(u"HARDWARE\\DEVICEMAP\\TOUCH", u"CalibrationData", u"12,34 \u0141"));
    const int before = platform::device::touchCalibrateCount();
    const auto records = calibrateFromTheView(f);
    EXPECT_EQ(platform::device::touchCalibrateCount(), before + 1);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].code, IOCTL_DEVICE_CALIBRATION_BEGIN);
    EXPECT_EQ(records[0].outSize, 0x40000u);
    EXPECT_EQ(records[1].code, IOCTL_DEVICE_CALIBRATION_END);
    // Seven characters, passed with the length 7: the device takes the
    // header and the first three of them.
    EXPECT_EQ(records[1].inSize, 7u);
    EXPECT_EQ(records[1].input, (std::vector<BYTE> { 0x55, 0xAA, 0x55, 0xAA, '1', '2', ',' }));
    EXPECT_TRUE(f.boxes().calls().empty());
    EXPECT_EQ(UiDriver::waitCursorCount(), 0);
}

TEST(DeviceControl, CalibrationSaysWhatItCouldNotRead)
{
    struct Case {
        const char16_t* removeKey; // below HARDWARE\DEVICEMAP, or null
        const char16_t* removeValue; // of TOUCH, or null
        const char16_t* text;
    };
    for (const Case& c : { Case { u"TOUCH", nullptr, u"RegOpenkeyEx Fail" },
             Case { nullptr, u"CalibrationData", u"RegQueryValueEx Fail" } }) {
        SCOPED_TRACE(platform::toUtf8(c.text));
        SettingFixture f;
        ASSERT_TRUE(f.ok()) << f.error();
        HKEY key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      c.removeKey ? u"HARDWARE\\DEVICEMAP" : u"HARDWARE\\DEVICEMAP\\TOUCH", 0, 0, &key),
            ERROR_SUCCESS);
        if (c.removeKey)
            ASSERT_EQ(RegDeleteKeyW(key, c.removeKey), ERROR_SUCCESS);
        else
            ASSERT_EQ(RegDeleteValueW(key, c.removeValue), ERROR_SUCCESS);
        RegCloseKey(key);

        const auto records = calibrateFromTheView(f);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].code, IOCTL_DEVICE_CALIBRATION_BEGIN);
        const auto calls = f.boxes().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, c.text);
        EXPECT_EQ(calls[0].caption, u"Error");
        EXPECT_EQ(calls[0].type, UINT(MB_OK));
    }
}

// The program is closed while the calibration screen shows: the screen ends
// as cancelled before anything of the program goes, the view that ran it
// finishes the calibration on its own windows, and the program then ends.
TEST(DeviceControl, AQuitWhileTheCalibrationScreenShowsEndsTheScreenFirst)
{
    SettingFixture f;
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(setRegistryText(u"HARDWARE\\DEVICEMAP\\TOUCH", u"CalibrationData", u"12,34"));
    const int before = platform::device::touchCalibrateCount();
    bool quitShown = false;
    std::vector<platform::device::IoControlRecord> records;
    EXPECT_EQ(f.run([&] {
        setting::CSettingView* view = testsupport::settingView();
        ASSERT_NE(view, nullptr);
        view->tabs().SetCurSel(1);
        view->announceSelection();
        platform::device::clearIoControlRecords();
        f.driver().onCalibrationScreen({ [&] {
            setting::CMainFrame* frame = testsupport::settingFrame();
            ASSERT_NE(frame, nullptr);
            quitShown = platform::ui::calibrationScreenRunning();
            frame->PostMessage(setting::WM_SETTING_QUIT);
        } });
        ClockRunning running(f.ui().clock());
        EXPECT_TRUE(f.driver().tapControl(setting::IDC_CALIBRATE));
        EXPECT_FALSE(platform::ui::calibrationScreenRunning());
        records = platform::device::ioControlRecords();
    }),
        0);
    EXPECT_TRUE(quitShown);
    EXPECT_EQ(platform::device::touchCalibrateCount(), before + 1);
    // The stored text, unchanged by the cancelled screen, went to the device
    // (passed with its length, 5).
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].code, IOCTL_DEVICE_CALIBRATION_END);
    EXPECT_EQ(records[1].inSize, 5u);
    EXPECT_TRUE(f.ui().failures().empty());
}

} // namespace
