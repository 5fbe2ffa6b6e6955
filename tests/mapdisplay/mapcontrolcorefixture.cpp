/*
 * Builds the window surroundings for the core tests and takes them down again: SetUp prepares the
 * map files and a parent frame, a test then calls makeCore to put a core in it, and TearDown
 * releases both, child first.
 */
#include "mapcontrolcorefixture.h"

#include "mapdisplay/registermapdisplay.h"
#include "platform/modules/cesfs.h"

#include <algorithm>

namespace coretest {

namespace {

LRESULT frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

// Counts exact matches only: keys 0x300FF, 0x100, 0x300FF give 2.
int PaintLog::finals() const { return int(std::count(levelKeys.begin(), levelKeys.end(), 0x300FFu)); }

void MapControlCoreFixture::SetUp()
{
    const testsupport::GeneratedMapSet& set = testsupport::GeneratedMapSet::unitTown();
    ASSERT_TRUE(set.ok()) << set.error();
    platform::cesfs::registerModule();
    registerMapDisplay();
    m_root = std::make_unique<testsupport::TempDeviceRoot>();
    ASSERT_TRUE(set.copyInto(*m_root, testsupport::GeneratedMapSet::Form::Plain));
    WNDCLASSW wc {};
    wc.lpfnWndProc = frameProc;
    wc.lpszClassName = u"CoreTestFrame";
    RegisterClassW(&wc);
    m_frame = CreateWindowExW(
        0, u"CoreTestFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(m_frame);
}

void MapControlCoreFixture::makeCore(const RECT* rect, DWORD extraStyle)
{
    m_core = std::make_unique<MapControlCore>();
    ASSERT_TRUE(m_core->create(m_frame, rect, WS_CHILD | WS_VISIBLE | extraStyle, false));
    SetFocus(m_core->getHwnd());
    // Connected after create, so the log misses signals raised during creation but records those
    // from the messages run below; counts may already be above zero on return.
    m_core->m_PaintBegin.connect(&m_log, &PaintLog::onBegin);
    m_core->m_PaintLevel.connect(&m_log, &PaintLog::onLevel);
    m_core->m_PaintDone.connect(&m_log, &PaintLog::onDone);
    m_core->m_DataChanged.connect(&m_log, &PaintLog::onDataChanged);
    m_core->m_DataChanged2.connect(&m_log, &PaintLog::onDataChanged2);
    m_driver.runUntilIdle();
}

void MapControlCoreFixture::TearDown()
{
    // The core goes before its parent frame, whose destruction would also destroy the child
    // window.
    m_core.reset();
    // Null when an assertion ended SetUp early.
    if (m_frame)
        DestroyWindow(m_frame);
    m_root.reset();
    registerMapDisplay(MapDisplayHooks {});
}

} // namespace coretest
