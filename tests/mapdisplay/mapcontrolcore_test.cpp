#include "mapcontrolcorefixture.h"

#include "mapdata/engine/maplist.h"
#include "mapdisplay/drawingwindow.h"
#include "mapdisplay/mappaintpass.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using coretest::MapControlCoreFixture;
using MapControlCoreTest = MapControlCoreFixture;

constexpr COLORREF kBlack = RGB(0, 0, 0);

// The screen keeps 16 bits a pixel: white reads back as 0xF8FCF8.
bool white(COLORREF c) { return (c & 0xF8FCF8u) == 0xF8FCF8u; }

void blacken(HWND hwnd)
{
    RECT r {};
    GetClientRect(hwnd, &r);
    HDC dc = GetDC(hwnd);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(hwnd, dc);
}

TEST_F(MapControlCoreTest, BeforeOpenTheWindowFillsWhite)
{
    makeCore();
    m_core->initView(FloatBox { 10.1f, 50.0f, 10.2f, 50.1f });
    m_driver.runUntilIdle();
    blacken(m_core->getHwnd());
    ASSERT_EQ(testsupport::UiDriver::pixel(120, 160), kBlack);
    m_core->invalidate();
    m_driver.runUntilIdle();
    EXPECT_TRUE(white(testsupport::UiDriver::pixel(120, 160)));
    EXPECT_FALSE(m_core->isOpen());
    EXPECT_EQ(m_log.begins, 0);
}

TEST_F(MapControlCoreTest, ZeroWidthClientDrawsNothing)
{
    const RECT none { 0, 0, 0, 320 };
    makeCore(&none);
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    m_core->invalidate();
    m_driver.runUntilIdle();
    EXPECT_EQ(m_log.begins, 0);
}

TEST_F(MapControlCoreTest, OpenShowsTheWholeMapAndPaintsThroughTheCallbacks)
{
    makeCore();
    m_core->initView(FloatBox { 8.0f, 47.0f, 9.0f, 48.0f });
    m_driver.runUntilIdle();
    const FloatPoint before = m_core->getCentre();

    EXPECT_FALSE(m_core->openMap(u"\\maps\\missing.lvl"));
    EXPECT_FLOAT_EQ(m_core->getCentre().x, before.x);
    EXPECT_FLOAT_EQ(m_core->getCentre().y, before.y);

    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    EXPECT_TRUE(m_core->isOpen());
    EXPECT_GE(m_log.dataChanged, 1); // opened on the window's thread: at once
    m_driver.runUntilIdle();
    FloatBox box {};
    m_core->getEngine()->boundingBox(box);
    EXPECT_NEAR(m_core->getCentre().x, (box.lowerX + box.upperX) / 2, 1e-4);
    EXPECT_NEAR(m_core->getCentre().y, (box.lowerY + box.upperY) / 2, 1e-4);
    EXPECT_DOUBLE_EQ(m_core->getScale(), 10.0);

    EXPECT_GE(m_log.begins, 1);
    EXPECT_EQ(m_log.finals(), m_log.begins);
    EXPECT_EQ(m_log.dones, m_log.begins); // begin answered bit 1
    // A street of the town is drawn in a colour other than the background.
    const POINT crossing = m_core->geoToScreen(FloatPoint { 10.108f, 50.006f });
    EXPECT_FALSE(white(testsupport::UiDriver::pixel(crossing.x, crossing.y)));
}

TEST_F(MapControlCoreTest, KeyPressEndsThePaintAndTheWindowRepaints)
{
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    m_driver.runUntilIdle();
    m_log.levelKeys.clear();
    const int beginsBefore = m_log.begins;
    bool posted = false;
    m_log.duringLevel = [&](PaintLevelEvent&) {
        if (!posted) {
            posted = true;
            PostMessageW(m_core->getHwnd(), WM_KEYDOWN, 0x25, 0);
        }
    };
    m_core->invalidate();
    m_driver.runUntilIdle();
    ASSERT_TRUE(posted);
    // The interrupted paint, then at least one that finished.
    EXPECT_GE(m_log.begins - beginsBefore, 2);
    EXPECT_EQ(m_log.finals(), m_log.begins - beginsBefore - 1);
}

TEST_F(MapControlCoreTest, QueryAtRectFindsTheStreetInPerspective)
{
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    m_core->setViewKind(1);
    m_core->centreOn(FloatPoint { 10.105f, 50.006f }); // on Hauptstraße between crossings
    m_core->setScale(2.0);
    m_driver.runUntilIdle();
    const POINT p = m_core->geoToScreen(FloatPoint { 10.105f, 50.006f });
    const RetrievalEngine::MapElementHandle hit
        = m_core->queryAtRect(RECT { p.x - 3, p.y - 3, p.x + 3, p.y + 3 });
    ASSERT_TRUE(hit);
    const RetrievalEngine::MapElementHandle none = m_core->queryAtRect(RECT { 0, 0, 4, 4 });
    EXPECT_FALSE(none); // above the horizon nothing is found
}

// The view-kind switch alone puts the shape drawer into perspective: a
// street running away from the viewer is a band at least twice as wide at
// the bottom of the screen as near the horizon. Back in plan view the
// drawer collects lines again.
TEST_F(MapControlCoreTest, TheViewKindSwitchDrawsStreetsAsPerspectiveBands)
{
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    auto* context = mapdisplay::MapDrawContext::from(m_core->drawContext());
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(context->state().shapeDrawer.perspective());
    m_core->setScaleLimits(0.0, 1e9);
    m_core->centreOn(FloatPoint { 10.104f, 50.005f }); // on Kirchgasse, which runs north
    m_core->setScale(2.0);
    m_core->setViewKind(1);
    if (Projection* view = m_core->currentView())
        static_cast<void>(view->setTilt(30));
    m_core->releaseView(true);
    m_driver.runUntilIdle();
    EXPECT_TRUE(context->state().shapeDrawer.perspective());

    // The run of the street's colour on a row through the middle column.
    const auto bandWidth = [](int y) {
        const COLORREF road = testsupport::UiDriver::pixel(120, y);
        int left = 120, right = 120;
        while (left > 0 && testsupport::UiDriver::pixel(left - 1, y) == road)
            --left;
        while (right < 239 && testsupport::UiDriver::pixel(right + 1, y) == road)
            ++right;
        return right - left + 1;
    };
    // The horizon: the first row whose middle differs from its edge.
    int top = 0;
    while (top < 300 && testsupport::UiDriver::pixel(120, top) == testsupport::UiDriver::pixel(2, top))
        ++top;
    ASSERT_LT(top, 300);
    const int far = bandWidth(top + 4);
    const int near = bandWidth(316);
    EXPECT_LT(near, 200) << "the street, not the background";
    EXPECT_GE(near, 2 * far) << "far " << far << " near " << near << " at rows " << top + 4 << " and 316";

    m_core->setViewKind(0);
    EXPECT_FALSE(context->state().shapeDrawer.perspective());
}

TEST_F(MapControlCoreTest, DisplayOptionsNeedOpenMapData)
{
    makeCore();
    m_core->setNamesEnabled(false);
    m_core->setScaleDivisor(2.0f);
    m_core->setScaleDivisor(0.0f);
    EXPECT_FALSE(m_core->namesEnabled());
    EXPECT_FLOAT_EQ(m_core->scaleDivisor(), 2.0f);
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    EXPECT_TRUE(m_core->namesEnabled()); // the earlier call did nothing
    m_core->setNamesEnabled(false);
    EXPECT_FALSE(m_core->namesEnabled());
    EXPECT_EQ(m_core->selectStyleVariant(0), 1);
}

} // namespace

namespace {

// Records every paint callback in order, answering as told.
struct CallRecorder : SignalReceiver {
    void onBegin(PaintBeginEvent& e)
    {
        calls.push_back("begin");
        e.result = beginAnswer;
    }
    void onLevel(PaintLevelEvent& e)
    {
        calls.push_back("level " + std::to_string(e.levelKey));
        e.result = e.levelKey == 0x300FFu ? 0 : levelAnswer;
    }
    void onLevelDone(PaintLevelDoneEvent& e) { calls.push_back("done " + std::to_string(e.levelKey)); }
    void onDone(PaintDoneEvent&) { calls.push_back("end"); }

    std::uint32_t beginAnswer = 0;
    std::uint32_t levelAnswer = 0;
    std::vector<std::string> calls;
};

TEST_F(MapControlCoreTest, PaintCallbacksFollowTheAnswers)
{
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    m_driver.runUntilIdle();
    m_core->m_PaintBegin.disconnect(&m_log);
    m_core->m_PaintLevel.disconnect(&m_log);
    m_core->m_PaintDone.disconnect(&m_log);
    CallRecorder r;
    m_core->m_PaintBegin.connect(&r, &CallRecorder::onBegin);
    m_core->m_PaintLevel.connect(&r, &CallRecorder::onLevel);
    m_core->m_PaintLevelDone.connect(&r, &CallRecorder::onLevelDone);
    m_core->m_PaintDone.connect(&r, &CallRecorder::onDone);

    struct Case {
        std::uint32_t begin;
        std::uint32_t level;
        bool levelNotices;
        bool levelDones;
        bool end;
    };
    const Case cases[] = {
        { 0, 0, false, false, false }, // nobody listening: begin only
        { 1, 2, false, false, false }, // bit 0: painted everything, stop
        { 2, 2, false, false, true }, // bit 1: the closing call
        { 6, 0, true, false, true }, // bit 2: every level and the final notice
        { 6, 2, true, true, true }, // level bit 1: a done after each level
    };
    for (const Case& c : cases) {
        r.calls.clear();
        r.beginAnswer = c.begin;
        r.levelAnswer = c.level;
        m_core->invalidate();
        m_driver.runUntilIdle();
        SCOPED_TRACE(c.begin * 10 + c.level);
        ASSERT_FALSE(r.calls.empty());
        EXPECT_EQ(r.calls.front(), "begin");
        EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "begin"), 1); // no repaint follows
        const bool finalSeen
            = std::count(r.calls.begin(), r.calls.end(), "level " + std::to_string(0x300FF)) == 1;
        EXPECT_EQ(finalSeen, c.levelNotices);
        EXPECT_EQ(r.calls.back() == "end", c.end);
        std::size_t levels = 0, dones = 0;
        for (std::size_t i = 0; i < r.calls.size(); ++i) {
            if (r.calls[i].starts_with("level ") && r.calls[i] != "level " + std::to_string(0x300FF)) {
                ++levels;
                if (c.levelDones) {
                    // The level's done follows with the same key before the next level.
                    std::size_t j = i + 1;
                    while (j < r.calls.size() && !r.calls[j].starts_with("level "))
                        if (r.calls[j++] == "done " + r.calls[i].substr(6))
                            ++dones;
                }
            }
        }
        EXPECT_EQ(levels > 0, c.levelNotices);
        if (c.levelDones) { // a level without a visible element draws nothing and gets no done
            EXPECT_GE(dones, 1u);
            EXPECT_LE(dones, levels);
        }
        if (c.levelNotices) { // the final notice comes after every level
            EXPECT_EQ(r.calls[r.calls.size() - 2], "level " + std::to_string(0x300FF));
        }
    }
}

} // namespace

namespace {

struct TransitionLog : SignalReceiver {
    void onZoomStarted() { events.push_back("zoom started"); }
    void onZoomFinished() { events.push_back("zoom finished"); }
    void onVisibleArea(IntBox) { events.push_back("visible area"); }
    std::vector<std::string> events;
};

// The drawing window gets the core's draw context when the mode goes on,
// and every paint pass reports its transitions to it.
TEST_F(MapControlCoreTest, DrawingModeHandsTheDrawingWindowTheContextAndThePasses)
{
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    m_driver.runUntilIdle();
    m_core->setMode(true, 0);
    DrawingWindow* window = m_core->drawingWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(
        window->bufferColour(), mapdisplay::MapDrawContext::from(m_core->drawContext())->backgroundColour());

    TransitionLog log;
    window->m_ZoomStarted.connect(&log, &TransitionLog::onZoomStarted);
    window->m_ZoomFinished.connect(&log, &TransitionLog::onZoomFinished);
    window->m_VisibleArea.connect(&log, &TransitionLog::onVisibleArea);
    m_core->setScale(m_core->getScale() * 2);
    m_driver.runUntilIdle();
    EXPECT_EQ(log.events, (std::vector<std::string> { "zoom started", "visible area", "zoom finished" }));

    m_core->setMode(false, 0);
    EXPECT_EQ(m_core->drawingWindow(), nullptr);
}

} // namespace

namespace {

// Posts a tap to the map while it offers the element numbered cutAt (the
// painter looks for waiting input every ten elements).
struct TapAtElement : SignalReceiver {
    void onElementId(PaintElementIdEvent& e)
    {
        ++count;
        if (cutAt > 0 && count == cutAt) {
            const LPARAM at = LPARAM(100 << 16 | 120);
            PostMessageW(hwnd, WM_LBUTTONDOWN, 0, at);
            PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
        }
        e.result = 0;
    }
    HWND hwnd {};
    int count = 0;
    int cutAt = 0;
};

// What a paint leaves behind: the names with their places, and the picture
// in the back buffer, where the controls over the map take their
// backgrounds from.
struct PaintResult {
    std::vector<std::string> labels;
    std::vector<COLORREF> picture;
};

PaintResult paintResultOf(MapControlCore& core)
{
    PaintResult out;
    mapdisplay::MapDrawContext* context = mapdisplay::MapDrawContext::from(core.drawContext());
    for (const MapLabel& label : context->state().labels.labels())
        out.labels.push_back(platform::toUtf8(label.text) + " at " + std::to_string(label.box.bounds.left)
            + "," + std::to_string(label.box.bounds.top));
    std::sort(out.labels.begin(), out.labels.end());
    if (const HDC picture = context->backBufferDC())
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 240; ++x)
                out.picture.push_back(GetPixel(picture, x, y));
    return out;
}

} // namespace

// A paint cut short by a tap leaves half a picture and some of the names.
// The paint after it, clipped by a control lying over the map, still ends
// in what a fresh paint of the view gives: the same names in the same
// places, and the same picture, under the control too.
TEST_F(MapControlCoreTest, APaintCutShortEndsInTheFreshPicture)
{
    makeCore(nullptr, WS_CLIPSIBLINGS);
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    m_core->setScale(4.0);
    m_driver.runUntilIdle();
    const HWND strip = CreateWindowExW(
        0, u"CoreTestFrame", u"", WS_CHILD | WS_VISIBLE, 0, 250, 240, 70, m_frame, nullptr, nullptr, nullptr);
    ASSERT_TRUE(strip);
    SetWindowPos(strip, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_driver.runUntilIdle();

    TapAtElement tap;
    tap.hwnd = m_core->getHwnd();
    m_core->m_PaintElementId.connect(&tap, &TapAtElement::onElementId);
    m_log.duringLevel = [](PaintLevelEvent& e) { e.result = 16; }; // offer the elements by id
    const FloatPoint centre = m_core->getCentre();
    // Away and back, so that the view is painted after a paint of another;
    // the number of elements offered.
    const auto showAgain = [&](int cutAt) {
        m_core->centreOn(FloatPoint { centre.x + 0.05f, centre.y });
        m_driver.runUntilIdle();
        tap.count = 0;
        tap.cutAt = cutAt;
        m_core->centreOn(centre);
        m_driver.runUntilIdle();
        return tap.count;
    };
    const int elements = showAgain(0);
    const PaintResult fresh = paintResultOf(*m_core);
    ASSERT_GT(elements, 60);
    ASSERT_GE(fresh.labels.size(), 5u);
    ASSERT_EQ(fresh.picture.size(), 240u * 320u);

    for (const int cutAt : { 1, elements / 3, elements * 2 / 3 }) {
        SCOPED_TRACE("cut at element " + std::to_string(cutAt) + " of " + std::to_string(elements));
        const int begins = m_log.begins;
        const int finals = m_log.finals();
        showAgain(cutAt);
        // The paint away, the one cut short and one after it that ran to
        // its end.
        ASSERT_EQ(m_log.begins - begins, 3);
        ASSERT_EQ(m_log.finals() - finals, 2);
        const PaintResult after = paintResultOf(*m_core);
        EXPECT_EQ(after.labels, fresh.labels);
        int differing = 0;
        for (std::size_t i = 0; i < fresh.picture.size() && i < after.picture.size(); ++i)
            differing += after.picture[i] != fresh.picture[i] ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
    m_core->m_PaintElementId.disconnect(&tap);
    m_log.duringLevel = nullptr;
    DestroyWindow(strip);
}
