// A clean window system for one test: no windows, classes, queues or
// timers, no recorded or queued file prompts, the screen size asked for,
// and virtual time. Everything is reset again when the fixture goes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/platform/virtualclock.h"

namespace testsupport {

class UiFixture {
public:
    // The screen must be one of the device's sizes (240x320, 320x240,
    // 480x640).
    explicit UiFixture(int screenWidth = 240, int screenHeight = 320);
    ~UiFixture();
    UiFixture(const UiFixture&) = delete;
    UiFixture& operator=(const UiFixture&) = delete;

    VirtualClock& clock() { return m_clock; }

    // The texts the window system reported to the failure hook (an idle
    // user-interface thread, for instance), oldest first.
    std::vector<std::u16string> failures() const;

private:
    VirtualClock m_clock;
    mutable std::mutex m_lock;
    std::vector<std::u16string> m_failures;
};

} // namespace testsupport
