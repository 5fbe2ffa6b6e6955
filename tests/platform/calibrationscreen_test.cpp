#include "platform/ui/calibrationscreen.h"

#include "platform/device/device.h"
#include "platform/registry/registry.h"
#include "platform/ui/input.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

namespace {

constexpr const char16_t* kOld = u"2048,2048 3584,3584 512,3584 512,512 3584,512";

std::u16string storedCalibration()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, 0, &key) != ERROR_SUCCESS)
        return u"(no key)";
    WCHAR text[128] = {};
    DWORD bytes = sizeof text - sizeof(WCHAR);
    const LONG status
        = RegQueryValueExW(key, u"CalibrationData", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::u16string(text) : u"(no value)";
}

// A program's window under the screen, with a hot key for Back, as the
// navigation program's frame registers it.
struct ProgramWindow {
    static inline int hotKeys = 0;
    static inline int keys = 0;
    static LRESULT proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_HOTKEY)
            ++hotKeys;
        if (message == WM_KEYDOWN)
            ++keys;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    ProgramWindow()
    {
        hotKeys = keys = 0;
        WNDCLASSW wc {};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = u"ProgramWindow";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, u"ProgramWindow", u"program", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
            nullptr, nullptr, nullptr, nullptr);
        SetFocus(hwnd);
        RegisterHotKey(hwnd, 1, 0, platform::ui::kCalibrationBackKey);
    }
    ~ProgramWindow()
    {
        UnregisterHotKey(hwnd, 1);
        DestroyWindow(hwnd);
    }
    HWND hwnd;
};

class CalibrationScreen : public ::testing::Test {
protected:
    CalibrationScreen()
    {
        HKEY key;
        RegCreateKeyExW(
            HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, nullptr, 0, 0, nullptr, &key, nullptr);
        const std::u16string old = kOld;
        RegSetValueExW(key, u"CalibrationData", 0, REG_SZ, reinterpret_cast<const BYTE*>(old.c_str()),
            static_cast<DWORD>((old.size() + 1) * 2));
        RegCloseKey(key);
    }
    HWND screen() const { return m_driver.findByClass(platform::ui::kCalibrationClassName); }

    testsupport::TempDeviceRoot m_root;
    testsupport::UiFixture m_fixture;
    testsupport::UiDriver m_driver { m_fixture };
    ProgramWindow m_program;
};

constexpr COLORREF kWhite = RGB(248, 252, 248); // white on the 5-6-5 screen

// Five taps, each a little off its crosshair as a stylus lands, complete it;
// the crosshair moves on with each tap, and the text holds the readings.
TEST_F(CalibrationScreen, FiveTapsStoreTheirReadings)
{
    POINT taps[platform::ui::kCalibrationTargets];
    for (int i = 0; i < platform::ui::kCalibrationTargets; ++i) {
        const POINT target = platform::ui::calibrationTarget(i, 240, 320);
        taps[i] = { target.x + 2, target.y - 1 };
    }
    // One step, inside the screen's loop (a step's input runs the steps
    // queued after it first).
    m_driver.onCalibrationScreen({ [&] {
        const HWND wnd = screen();
        ASSERT_TRUE(wnd);
        const RECT r = testsupport::UiDriver::windowRect(wnd);
        EXPECT_EQ(r.right - r.left, 240);
        EXPECT_EQ(r.bottom - r.top, 320);
        EXPECT_EQ(testsupport::UiDriver::zOrder(nullptr).front(), wnd);
        for (int i = 0; i < platform::ui::kCalibrationTargets; ++i) {
            const POINT target = platform::ui::calibrationTarget(i, 240, 320);
            EXPECT_EQ(testsupport::UiDriver::pixel(target.x, target.y), RGB(0, 0, 0)) << "crosshair " << i;
            for (int j = 0; j < platform::ui::kCalibrationTargets; ++j) {
                const POINT other = platform::ui::calibrationTarget(j, 240, 320);
                if (j != i) {
                    EXPECT_EQ(testsupport::UiDriver::pixel(other.x, other.y), kWhite) << i << " shows " << j;
                }
            }
            m_driver.tap(taps[i].x, taps[i].y);
        }
    } });
    EXPECT_TRUE(TouchCalibrate());
    EXPECT_EQ(m_driver.pendingSteps(), 0u);
    const std::u16string text = platform::ui::calibrationText(taps, 240, 320);
    EXPECT_EQ(text, u"2082,2035 3618,3571 546,3571 546,499 3618,499");
    EXPECT_EQ(storedCalibration(), text);
    platform::registry::reload(); // and in the registry file
    EXPECT_EQ(storedCalibration(), text);
    EXPECT_FALSE(screen());
    EXPECT_EQ(testsupport::UiDriver::focus(), m_program.hwnd);
    EXPECT_EQ(ProgramWindow::hotKeys, 0);
    EXPECT_TRUE(m_fixture.failures().empty());

    // The driver's own taps give the same text.
    EXPECT_EQ(m_driver.completeCalibrationScreen(), text);
    EXPECT_TRUE(TouchCalibrate());
    EXPECT_EQ(storedCalibration(), text);
}

// Five taps that do not lie as the crosshairs do are refused: the screen
// shows the centre's crosshair again, and the next five taps count.
TEST_F(CalibrationScreen, TapsThatDoNotSpanTheScreenAreAskedForAgain)
{
    POINT good[platform::ui::kCalibrationTargets];
    for (int i = 0; i < platform::ui::kCalibrationTargets; ++i)
        good[i] = platform::ui::calibrationTarget(i, 240, 320);
    m_driver.onCalibrationScreen({ [&] {
        for (int i = 0; i < platform::ui::kCalibrationTargets; ++i)
            m_driver.tap(5, 5);
        ASSERT_TRUE(screen()) << "still asking";
        EXPECT_EQ(testsupport::UiDriver::pixel(good[0].x, good[0].y), RGB(0, 0, 0));
        EXPECT_EQ(testsupport::UiDriver::pixel(good[1].x, good[1].y), kWhite);
        EXPECT_EQ(storedCalibration(), kOld);
        for (const POINT& p : good)
            m_driver.tap(p.x, p.y);
    } });
    EXPECT_TRUE(TouchCalibrate());
    EXPECT_EQ(storedCalibration(), platform::ui::calibrationText(good, 240, 320));
    EXPECT_TRUE(m_fixture.failures().empty());
}

TEST(CalibrationTaps, MustLieAsTheCrosshairsDo)
{
    // Centre, bottom right, bottom left, top left, top right on 240 x 320:
    // the crosshairs are 180 apart across and 240 down.
    using Taps = POINT[platform::ui::kCalibrationTargets];
    struct Case {
        const char* what;
        Taps taps;
        bool accepted;
    } cases[] = {
        { "on the crosshairs", { { 120, 160 }, { 210, 280 }, { 30, 280 }, { 30, 40 }, { 210, 40 } }, true },
        { "a stylus's miss", { { 128, 150 }, { 200, 290 }, { 40, 270 }, { 20, 50 }, { 219, 31 } }, true },
        { "less than half the distance",
            { { 120, 160 }, { 160, 200 }, { 80, 200 }, { 80, 120 }, { 160, 120 } }, false },
        { "just half", { { 120, 150 }, { 165, 280 }, { 75, 280 }, { 75, 40 }, { 165, 40 } }, true },
        { "all on one point", { { 5, 5 }, { 5, 5 }, { 5, 5 }, { 5, 5 }, { 5, 5 } }, false },
        { "left and right swapped", { { 120, 160 }, { 30, 280 }, { 210, 280 }, { 210, 40 }, { 30, 40 } },
            false },
        { "upside down", { { 120, 160 }, { 210, 40 }, { 30, 40 }, { 30, 280 }, { 210, 280 } }, false },
        { "the centre in a corner", { { 25, 35 }, { 210, 280 }, { 30, 280 }, { 30, 40 }, { 210, 40 } },
            false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ui::calibrationTapsSpanTheScreen(c.taps, 240, 320), c.accepted) << c.what;
}

// Escape, the Back key and half a minute without a tap each cancel it after
// two taps; the old calibration stays and the program saw no key.
TEST_F(CalibrationScreen, EscapeBackAndTimeOutKeepTheOldCalibration)
{
    struct Case {
        const char* what;
        std::function<void(testsupport::UiDriver&)> cancel;
    } cases[] = {
        { "Escape", [](testsupport::UiDriver& d) { d.key(VK_ESCAPE); } },
        { "Back", [](testsupport::UiDriver& d) { d.key(platform::ui::kCalibrationBackKey); } },
        { "time-out",
            [this](testsupport::UiDriver& d) {
                d.advance(platform::ui::kCalibrationTimeoutMs - 1);
                EXPECT_TRUE(screen()) << "still waiting for its tap";
                d.advance(1);
            } },
    };
    for (const Case& c : cases) {
        m_driver.then([&] {
            for (int i = 0; i < 2; ++i) {
                const POINT t = platform::ui::calibrationTarget(i, 240, 320);
                m_driver.tap(t.x, t.y);
            }
            c.cancel(m_driver);
        });
        EXPECT_FALSE(TouchCalibrate()) << c.what;
        EXPECT_EQ(storedCalibration(), kOld) << c.what;
        EXPECT_FALSE(screen()) << c.what;
        EXPECT_EQ(ProgramWindow::hotKeys, 0) << c.what;
        EXPECT_EQ(ProgramWindow::keys, 0) << c.what;
    }
    // The hot key is the program's again.
    m_driver.key(platform::ui::kCalibrationBackKey);
    EXPECT_EQ(ProgramWindow::hotKeys, 1);
    EXPECT_TRUE(m_fixture.failures().empty());
}

} // namespace
