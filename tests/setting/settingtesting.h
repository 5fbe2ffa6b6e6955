// What the setting program's test files share: reading and seeding registry
// values, and the text of a window as UTF-8 for messages.
#pragma once

#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/wintypes.h"
#include "setting/settingresource.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/setting/settingwindows.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

// A REG_DWORD value; nothing when the key or the value is missing or of
// another type.
inline std::optional<DWORD> registryDword(const char16_t* keyPath, const char16_t* name)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, 0, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD)
        return std::nullopt;
    return value;
}

// Sets a value (the key made when missing).
inline bool setRegistryValue(
    const char16_t* keyPath, const char16_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    const LONG status = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

inline bool setRegistryDword(const char16_t* keyPath, const char16_t* name, DWORD value)
{
    return setRegistryValue(keyPath, name, REG_DWORD, &value, sizeof value);
}

inline bool setRegistryText(const char16_t* keyPath, const char16_t* name, const std::u16string& text)
{
    return setRegistryValue(
        keyPath, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// A page control of the running program's view by page and id; null when
// there is none.
inline HWND pageWindow(int page, int id)
{
    setting::CSettingView* view = testsupport::settingView();
    CWnd* c = view ? view->pageControl(page, id) : nullptr;
    return c ? c->m_hWnd : HWND();
}

inline std::string textOf(HWND window) { return platform::toUtf8(testsupport::UiDriver::text(window)); }

// While it lives, virtual time runs on by itself, 50 ms at each real
// millisecond: for the calibration's pause, which blocks the user-interface
// thread that otherwise moves the clock.
class ClockRunning {
public:
    explicit ClockRunning(testsupport::VirtualClock& clock)
        : m_thread([this, &clock] {
            while (!m_stop.load()) {
                clock.advance(50);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~ClockRunning()
    {
        m_stop.store(true);
        m_thread.join();
    }
    ClockRunning(const ClockRunning&) = delete;
    ClockRunning& operator=(const ClockRunning&) = delete;

private:
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// The next low-battery warning, scripted: when its box shows, the count goes
// up, its text and whether it stands within the screen are kept, `during`
// runs (taps beside the box, say), and then OK answers it.
struct LowBatteryBox {
    int shown = 0;
    std::string text;
    bool onScreen = false;
};

inline void expectLowBatteryBox(
    testsupport::UiDriver& driver, SIZE screen, LowBatteryBox& box, std::function<void()> during = {})
{
    driver.onModal(setting::IDD_LOW_BATTERY, { [&driver, screen, &box, during] {
        ++box.shown;
        CWnd* dialog = testsupport::UiDriver::modal();
        if (!dialog)
            return;
        box.text = textOf(driver.findById(dialog->m_hWnd, setting::IDC_LOW_BATTERY_TEXT));
        const RECT r = testsupport::UiDriver::windowRect(dialog->m_hWnd);
        box.onScreen = r.left >= 0 && r.top >= 0 && r.right <= screen.cx && r.bottom <= screen.cy;
        if (during)
            during();
        driver.tapControl(IDOK);
    } });
}

} // namespace
