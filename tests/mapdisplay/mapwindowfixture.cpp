#include "mapwindowfixture.h"

#include "mapdisplay/projection.h"
#include "mapdisplay/tiltedprojection.h"

namespace maptest {

namespace {

LRESULT frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

std::uint32_t pointParam(int x, int y) { return (std::uint32_t(std::uint16_t(y)) << 16) | std::uint16_t(x); }

void MapWindowFixture::SetUp()
{
    WNDCLASSW wc {};
    wc.lpfnWndProc = frameProc;
    wc.lpszClassName = u"MapTestFrame";
    RegisterClassW(&wc);
    m_frame = CreateWindowExW(
        0, u"MapTestFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(m_frame);
    m_map = std::make_unique<MapWindow>();
    ASSERT_TRUE(
        m_map->create(m_frame, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, false));
    SetFocus(m_map->getHwnd());
    m_map->m_ButtonUp.connect(&m_log, &EventLog::onButtonUp);
    m_map->m_KeyDown.connect(&m_log, &EventLog::onKeyDown);
    m_map->m_VScroll.connect(&m_log, &EventLog::onVScroll);
    m_map->m_Paint.connect(&m_log, &EventLog::onPaint);
    m_map->m_Painted.connect(&m_log, &EventLog::onPainted);
    m_driver.runUntilIdle();
}

void MapWindowFixture::TearDown()
{
    m_map.reset();
    if (m_frame)
        DestroyWindow(m_frame);
}

void MapWindowFixture::initView()
{
    m_map->initView(kBox);
    m_driver.runUntilIdle();
}

IntPoint MapWindowFixture::centre()
{
    Projection* view = m_map->currentView();
    const IntPoint c = view ? view->getCentre() : IntPoint { 0, 0 };
    m_map->releaseView(false);
    return c;
}

SIZE MapWindowFixture::size()
{
    Projection* view = m_map->currentView();
    const SIZE s = view ? view->getSize() : SIZE { 0, 0 };
    m_map->releaseView(false);
    return s;
}

IntPoint MapWindowFixture::worldAt(POINT screen)
{
    Projection* view = m_map->currentView();
    const IntPoint w = view ? view->screenToWorld(screen) : IntPoint { 0, 0 };
    m_map->releaseView(false);
    return w;
}

void enterBirdView(MapWindow& map)
{
    map.setViewKind(1);
    if (Projection* view = map.currentView()) {
        auto* tilted = dynamic_cast<PerspectiveProjection*>(view);
        EXPECT_TRUE(tilted && tilted->setEyeDistance(70.0) && tilted->setEyeOffset(10.0));
        EXPECT_TRUE(view->setTilt(65));
    }
    map.releaseView(true);
}

} // namespace maptest
