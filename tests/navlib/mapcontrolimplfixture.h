// A map control facade on the unit-test town in a 240x320 headless frame,
// with receivers for its signals.
#pragma once

#include "navlib/mapcontrolimpl.h"
#include "positionrecords/positionrecords.h"
#include "testsupport/navlib/navmapfixture.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mapcontroltest {

// Passes each message on unchanged, so the frame adds no behaviour of its own to what the tests
// observe in the control.
inline LRESULT frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The count is the caller's own int, held by reference, so it must stay alive as long as this
// receiver can still be signalled.
struct SettingsCounter : SignalReceiver {
    SettingsCounter(MapControlImpl& control, int& count)
        : count(count)
    {
        control.settingsChanged.connect(this, &SettingsCounter::on);
    }
    void on() { ++count; }
    int& count;
};

// Appends in firing order, so a test can check the sequence of scales as well as how many came.
struct ScaleRecorder : SignalReceiver {
    ScaleRecorder(MapControlImpl& control, std::vector<double>& scales)
        : scales(scales)
    {
        control.scaleChanged.connect(this, &ScaleRecorder::on);
    }
    void on(double scale) { scales.push_back(scale); }
    std::vector<double>& scales;
};

struct TapCounter : SignalReceiver {
    TapCounter(MapControlImpl& control, int& count)
        : count(count)
    {
        control.mapButtonDown.connect(this, &TapCounter::on);
    }
    void on(MapMouseMessage&) { ++count; }
    int& count;
};

class MapControlImplTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs.
        ASSERT_TRUE(m_map.open()) << m_map.error();
        WNDCLASSW wc {};
        wc.lpfnWndProc = frameProc;
        wc.lpszClassName = u"MapControlTestFrame";
        // The result is not looked at; whether the class is usable shows in the window creation
        // asserted below.
        RegisterClassW(&wc);
        m_frame = CreateWindowExW(0, u"MapControlTestFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
            nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_frame);
    }

    void TearDown() override
    {
        // The frame is null when SetUp stopped before creating it.
        if (m_frame)
            DestroyWindow(m_frame);
        m_map.close();
    }

    // A control over the town, created and painted once; the frame takes
    // its size.
    std::unique_ptr<MapControlImpl> makeControl(int width = 240, int height = 320)
    {
        RECT frame {};
        GetClientRect(m_frame, &frame);
        // A client rectangle starts at 0,0, so right and bottom are its width and height. The
        // default 240 by 320 leaves the new frame alone, while 320 by 240 resizes it.
        if (frame.right != width || frame.bottom != height)
            MoveWindow(m_frame, 0, 0, width, height, FALSE);
        auto control = std::make_unique<MapControlImpl>(&m_map.core);
        // The engine is set before create(), so the first paint, run by the driver below, already
        // has a map to draw.
        control->setEngine(m_map.core.retrievalEngine);
        EXPECT_TRUE(control->create(m_frame, 0, 0, width, height));
        m_driver.runUntilIdle();
        EXPECT_TRUE(control->isCreated());
        return control;
    }

    void repaint(MapControlImpl& control)
    {
        // Marks the whole client area as needing a paint; without it the driver could go idle with
        // nothing painted.
        InvalidateRect(control.getWindow(), nullptr, FALSE);
        m_driver.runUntilIdle();
    }

    FloatBox mapBox()
    {
        FloatBox box {};
        m_map.core.retrievalEngine->boundingBox(box);
        return box;
    }

    // A point inside the town, away from the map's centre.
    FloatPoint offCentre()
    {
        const FloatBox box = mapBox();
        // For a box from 0 to 10 on both axes this gives the point 4, 6.
        return { box.lowerX + (box.upperX - box.lowerX) * 0.4F,
            box.lowerY + (box.upperY - box.lowerY) * 0.6F };
    }

    // A matched fix at the point.
    static PositionRecord fixAt(FloatPoint at, std::int16_t course, std::int16_t speed)
    {
        PositionRecord record;
        record.Longitude = at.x;
        record.Latitude = at.y;
        record.HDOP = 1.0F;
        record.Course = course;
        record.Speed = speed;
        record.matchedPoint = at;
        record.matchedCourse = course;
        record.matchedSpeed = speed;
        record.onStreet = 1;
        return record;
    }

    testsupport::UiFixture m_ui;
    // Built on m_ui, so it must stay declared after it: members are constructed in this order and
    // destroyed in reverse.
    testsupport::UiDriver m_driver { m_ui };
    NavMapFixture m_map;
    HWND m_frame {};
};

} // namespace mapcontroltest
