// A map window filling a 240x320 frame, over a one-degree box, for the map
// window's tests.
#pragma once

#include "mapdisplay/mapwindow.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace maptest {

inline constexpr FloatBox kBox { 8.0f, 47.0f, 9.0f, 48.0f };

// Records the window's events; a handler may act on each.
struct EventLog : SignalReceiver {
    void onButtonUp(const MapWindowEvent& e) { buttonUps.push_back(e.lParam); }
    void onKeyDown(const MapWindowEvent& e)
    {
        keys.push_back(e.wParam);
        if (swallowKeys)
            *e.handled = true;
    }
    void onVScroll(const MapWindowEvent& e) { vscrolls.push_back(e.wParam); }
    void onPaint(const PaintEvent& e)
    {
        ++paints;
        if (duringPaint)
            duringPaint(e);
    }
    void onPainted() { ++painted; }

    std::vector<std::uint32_t> buttonUps;
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> vscrolls;
    int paints = 0;
    int painted = 0;
    bool swallowKeys = false;
    std::function<void(const PaintEvent&)> duringPaint;
};

class MapWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Views over kBox, painted once.
    void initView();
    // The displayed projection's centre and size, in world units and pixels.
    IntPoint centre();
    SIZE size();
    IntPoint worldAt(POINT screen);

    testsupport::UiFixture m_ui;
    testsupport::UiDriver m_driver { m_ui };
    HWND m_frame {};
    std::unique_ptr<MapWindow> m_map;
    EventLog m_log;
};

std::uint32_t pointParam(int x, int y);

// Turns the map into the bird view with the program's eye (70, 10) and tilt
// (65), as the user's switch does.
void enterBirdView(MapWindow& map);

} // namespace maptest
