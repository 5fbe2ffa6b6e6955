// A map control core filling a 240x320 frame, with the unit-test town copied
// into a device root and the map display registered.
#pragma once

#include "mapdisplay/mapcontrolcore.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace coretest {

// Records the core's paint signals; a hook may act on each level notice.
struct PaintLog : SignalReceiver {
    void onBegin(PaintBeginEvent& e)
    {
        ++begins;
        e.result = beginAnswer;
    }
    void onLevel(PaintLevelEvent& e)
    {
        levelKeys.push_back(e.levelKey);
        if (duringLevel)
            duringLevel(e);
    }
    void onDone(PaintDoneEvent&) { ++dones; }
    void onDataChanged() { ++dataChanged; }
    void onDataChanged2() { ++dataChanged2; }
    int finals() const;

    std::uint32_t beginAnswer = 6;
    int begins = 0;
    int dones = 0;
    int dataChanged = 0;
    int dataChanged2 = 0;
    std::vector<std::uint32_t> levelKeys;
    std::function<void(PaintLevelEvent&)> duringLevel;
};

class MapControlCoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the core over rect (the frame's client area when null), a
    // visible child with the extra style bits.
    void makeCore(const RECT* rect = nullptr, DWORD extraStyle = 0);

    testsupport::UiFixture m_ui;
    testsupport::UiDriver m_driver { m_ui };
    std::unique_ptr<testsupport::TempDeviceRoot> m_root;
    HWND m_frame {};
    std::unique_ptr<MapControlCore> m_core;
    PaintLog m_log;
};

} // namespace coretest
