#include "mapcontrolcorefixture.h"

#include "mapdata/engine/maplist.h"
#include "platform/ui/gdi.h"

#include <cmath>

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
