// The settings pages that work the device, as the tests read it: the
// backlight level and speaker volume the platform keeps, the device clock,
// the battery window's backlight switch, and a press that runs the touch
// calibration while virtual time stands still.
#pragma once

#include "preferencesviews.h"

#include "app/batterymonitorwnd.h"
#include "controls/sharedcontrols.h"
#include "platform/device/device.h"
#include "platform/device/sound.h"
#include "platform/kernel/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

[[maybe_unused]] DWORD backlightNow()
{
    DWORD level = 99;
    KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 9, nullptr, 0, &level);
    return level;
}

[[maybe_unused]] DWORD waveOutNow()
{
    DWORD volume = 0;
    waveOutGetVolume(HWAVEOUT(), &volume);
    return volume;
}

// The device's local time in seconds.
[[maybe_unused]] std::int64_t deviceLocalSeconds()
{
    SYSTEMTIME now {};
    GetLocalTime(&now);
    FILETIME file {};
    SystemTimeToFileTime(&now, &file);
    const auto units = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
    return units / 10'000'000;
}

[[maybe_unused]] bool batterySwitchOn()
{
    auto* battery = dynamic_cast<CBatteryMonitorWnd*>(&SharedControls::batteryWindow());
    return battery && battery->backlightSwitch();
}

// Presses the calibration button. The calibration screen shows first and is
// walked through (or left) as the caller queued it with the driver. The
// sequence then pauses on the platform clock, which the fixture holds still:
// once the pause has begun, a helper lets its time pass.
[[maybe_unused]] bool pressCalibration(PreferencesViews& views)
{
    const DWORD pressing = GetCurrentThreadId();
    std::atomic<bool> done { false };
    std::thread pause([&] {
        const auto giveUp = std::chrono::steady_clock::now() + testsupport::kHangBound;
        while (!done.load() && std::chrono::steady_clock::now() < giveUp) {
            // Time passes only while the pressing thread pauses, until the
            // press is over.
            testsupport::VirtualClock& clock = views.ui().clock();
            if (testsupport::waitUntil([&] { return done.load() || clock.inTimedWait(pressing); })
                && !done.load())
                clock.advance(600);
        }
    });
    const bool pressed = views.press(u"setCalibration");
    done = true;
    pause.join();
    return pressed;
}

// Opens the settings screen on the page of class T.
template <class T> T* openPage(PreferencesViews& views, CPreferencesView*& view)
{
    view = views.open();
    if (!view)
        return nullptr;
    views.show(*view, PreferencesViews::indexOf<T>(*view));
    return view->page<T>();
}

} // namespace
