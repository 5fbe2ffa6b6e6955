// The tap-and-hold gesture on a small view of the base, driven directly and
// in virtual time, and the indicator's ring and button-up forwarding.
#include "app/viewregistry.h"
#include "testsupport/platform/uifixture.h"
#include "testsupport/views/viewfixture.h"
#include "views/resource.h"
#include "views/rightclickableview.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

using testsupport::UiDriver;

namespace {

// A small view on the tap-and-hold base is pressed, moved and released by direct calls while the
// tests advance a virtual clock, so each step of the timer can be checked to the millisecond. The
// view records the message posted at the end of a hold, and the fixture's start() builds the
// program around it before a test may use it. A press shows the indicator, waits, fills the ring
// in steps and then posts. The last test needs no view and draws the ring into a bitmap to count
// its dots.
constexpr UINT kHoldMessage = 0x404;
// A global, because the framework creates the view through its runtime class and nothing can be
// passed to the constructor. start() sets it before the view exists.
bool g_makeIndicator = true;

// Records every WM_LBUTTONUP it gets.
class ButtonUpRecorder : public CWnd {
public:
    std::vector<POINT> ups;

protected:
    void OnLButtonUp(UINT, CPoint point) override { ups.push_back({ point.x, point.y }); }
};

// Stands in for the main menu view and records the messages of the user range in place of acting
// on them.
class HoldTestView : public CRightClickAbleView {
    DECLARE_DYNCREATE(HoldTestView)
public:
    HoldTestView()
        : CRightClickAbleView(IDD_MAINMENU_VIEW)
    {
    }
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::uint64_t atMs;
    };
    std::vector<Posted> posted;
    // Not owned. It is set by start() once the view exists, and messages that arrive earlier are
    // stamped 0.
    testsupport::VirtualClock* clock = nullptr;

    void OnInitialUpdate() override
    {
        CRightClickAbleView::OnInitialUpdate();
        if (g_makeIndicator)
            createHoldIndicator(this);
        // The last argument asks for the pressed point to be sent in lParam in place of the fixed
        // parameter.
        setHoldMessage(kHoldMessage, 0, 0, true);
    }

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        // The range is 0x400 to 0x4FF, which covers kHoldMessage (0x404) and the one after it that
        // a test uses. Recorded messages end here and do not reach the base.
        if (message >= WM_USER && message < WM_USER + 0x100) {
            posted.push_back({ message, wParam, lParam, clock ? clock->nowMs() : 0 });
            result = 0;
            return true;
        }
        return CRightClickAbleView::OnMessage(message, wParam, lParam, result);
    }
};
IMPLEMENT_DYNCREATE(HoldTestView, CRightClickAbleView)

class HoldViewTest : public ::testing::Test {
protected:
    void start(bool withIndicator = true)
    {
        // The flag and the view's registration must both be in place before the views start, as
        // the start creates the view and runs its OnInitialUpdate.
        g_makeIndicator = withIndicator;
        views.registerTestViews = [] { registerViewClass(ViewRole::MainMenu, RUNTIME_CLASS(HoldTestView)); };
        ASSERT_TRUE(views.ok()) << views.error();
        ASSERT_TRUE(views.start());
        views.driver().runUntilIdle();
        view = views.activeView<HoldTestView>();
        ASSERT_NE(view, nullptr);
        view->clock = &views.ui().clock();
    }
    std::uint64_t now() { return views.ui().clock().nowMs(); }
    // Read anew on each call, since a test may destroy the indicator and create another with a new
    // handle.
    HWND indicator() { return view->holdIndicator().m_hWnd; }

    testsupport::ViewFixture views;
    HoldTestView* view = nullptr;
};

TEST_F(HoldViewTest, AHeldPressFillsTheRingAndPostsThePointAfterAbout1058Ms)
{
    start();
    const std::uint64_t t0 = now();
    view->holdPress(0, 120, 200);
    EXPECT_TRUE(view->holdRunning());
    EXPECT_TRUE(UiDriver::visible(indicator()));
    const RECT r = UiDriver::windowRect(indicator());
    RECT client = UiDriver::windowRect(view->m_hWnd);
    // The indicator is 40 by 40 and centred on the press: 120 - 20 = 100 and 200 - 20 = 180.
    EXPECT_EQ(r.left - client.left, 100);
    EXPECT_EQ(r.top - client.top, 180);
    EXPECT_EQ(r.right - r.left, 40);
    EXPECT_EQ(r.bottom - r.top, 40);

    views.driver().advance(499);
    EXPECT_EQ(view->holdIndicator().getPercent(), 0);
    views.driver().advance(1); // the end of the delay: still empty
    EXPECT_EQ(view->holdIndicator().getPercent(), 0);
    // After the delay of 500 ms the ring grows by 13 every 62 ms. Seven steps give 91, and the
    // eighth would give 104 and is held at 100. Reaching 100 does not post yet.
    for (int expected : { 13, 26, 39, 52, 65, 78, 91, 100 }) {
        views.driver().advance(62);
        EXPECT_EQ(view->holdIndicator().getPercent(), expected);
        EXPECT_TRUE(view->posted.empty());
    }
    // One more step with the ring full posts the message: 500 + 9 * 62 = 1058 ms after the press.
    views.driver().advance(62);
    ASSERT_EQ(view->posted.size(), 1u);
    EXPECT_EQ(view->posted[0].message, kHoldMessage);
    EXPECT_EQ(view->posted[0].wParam, 0u);
    EXPECT_EQ(view->posted[0].lParam, LPARAM(120 | (200 << 16)));
    EXPECT_EQ(view->posted[0].atMs - t0, 1058u);
    EXPECT_FALSE(view->holdRunning());
    EXPECT_FALSE(UiDriver::visible(indicator()));
    // A hold posts once, so the timer must not go on after the message.
    views.driver().advance(1000);
    EXPECT_EQ(view->posted.size(), 1u);
}

// Either event during the delay ends the hold at once. A move of a single pixel is enough, as
// there is no tolerance around the pressed point.
TEST_F(HoldViewTest, AMoveOrAReleaseBeforeTheEndCancels)
{
    start();
    for (const bool move : { true, false }) {
        SCOPED_TRACE(move ? "move" : "release");
        view->holdPress(0, 50, 60);
        views.driver().advance(300);
        if (move)
            view->holdMove(0, 51, 60);
        else
            view->holdRelease(0, 50, 60);
        EXPECT_FALSE(view->holdRunning());
        EXPECT_FALSE(UiDriver::visible(indicator()));
        // Well beyond the 1058 ms of a full hold, so a timer left running would have posted by
        // now.
        views.driver().advance(2000);
        EXPECT_TRUE(view->posted.empty());
    }
}

TEST_F(HoldViewTest, WithoutAnIndicatorWindowAPressStartsNothing)
{
    start(false);
    EXPECT_FALSE(view->isHoldIndicatorCreated());
    view->holdPress(0, 50, 60);
    EXPECT_FALSE(view->holdRunning());
    views.driver().advance(2000);
    EXPECT_TRUE(view->posted.empty());
    // An indicator needs a parent window, and creating one without it is refused.
    EXPECT_FALSE(view->createHoldIndicator(nullptr));
}

TEST_F(HoldViewTest, RefusedValuesKeepTheOldOnes)
{
    start();
    EXPECT_FALSE(view->setHoldMessage(0, 7, 8, false));
    EXPECT_TRUE(view->holdIndicator().setPercent(39));
    EXPECT_FALSE(view->holdIndicator().setPercent(101));
    EXPECT_EQ(view->holdIndicator().getPercent(), 39);
    // 356 is 100 taken as 8 bits.
    EXPECT_TRUE(view->holdIndicator().setPercent(356));
    // 356 - 256 = 100, so the value passes the limit that stopped 101.
    EXPECT_EQ(view->holdIndicator().getPercent(), 100);

    // The stored parameters when the point is not passed.
    ASSERT_TRUE(view->setHoldMessage(kHoldMessage + 1, 7, 8, false));
    view->holdPress(0, 10, 10);
    views.driver().advance(1100);
    ASSERT_EQ(view->posted.size(), 1u);
    EXPECT_EQ(view->posted[0].message, kHoldMessage + 1);
    EXPECT_EQ(view->posted[0].wParam, 7u);
    // With the last argument false the stored 7 and 8 are sent, and the point 10, 10 is not.
    EXPECT_EQ(view->posted[0].lParam, 8);
}

TEST_F(HoldViewTest, DeactivationStopsTheTimerAndLeavesTheIndicatorUntilTheNextMove)
{
    start();
    view->holdPress(0, 80, 90);
    // 600 ms is past the delay and the first step at 562 ms, so the view is deactivated while the
    // ring is filling.
    views.driver().advance(600);
    view->activate(false);
    views.driver().advance(2000);
    EXPECT_TRUE(view->posted.empty());
    // Deactivating stops only the timer. The hold still counts as running and its window stays up
    // until a move or the like clears both.
    EXPECT_TRUE(view->holdRunning());
    EXPECT_TRUE(UiDriver::visible(indicator()));
    view->holdMove(0, 80, 91);
    EXPECT_FALSE(UiDriver::visible(indicator()));
    EXPECT_FALSE(view->holdRunning());
}

TEST_F(HoldViewTest, AButtonUpOnTheIndicatorReachesItsParent)
{
    start();
    ButtonUpRecorder host;
    ASSERT_TRUE(host.Create(nullptr, u"host", WS_CHILD | WS_VISIBLE, RECT { 30, 40, 230, 240 }, view, 77));
    // The indicator moves from the view into the host window.
    CRightClickAbleView* second = view;
    // The old indicator window has to go before another can be created under a different parent.
    second->holdIndicator().DestroyWindow();
    ASSERT_TRUE(second->createHoldIndicator(&host));
    for (const bool mapped : { true, false }) {
        SCOPED_TRACE(mapped ? "mapped" : "unmapped");
        host.ups.clear();
        second->setIndicatorMapsToParent(mapped);
        second->holdPress(0, 100, 100); // the indicator at 80, 80 in the host
        ::SendMessageW(indicator(), WM_LBUTTONUP, 0, LPARAM(5 | (6 << 16)));
        ASSERT_EQ(host.ups.size(), 1u);
        // The click at 5, 6 in the indicator becomes 80 + 5 = 85 and 80 + 6 = 86 in the host.
        // Unmapped, the point arrives as it was sent.
        EXPECT_EQ(host.ups[0].x, mapped ? 85 : 5);
        EXPECT_EQ(host.ups[0].y, mapped ? 86 : 6);
        second->holdRelease(0, 100, 100);
    }
    // The host object lives on the stack, so its window is destroyed while the object still
    // exists.
    host.DestroyWindow();
}

// The ring at the timer's percentages, sampled at the eight dot centres.
TEST(HoldIndicatorRing, ShowsOneMoreDotPerStep)
{
    testsupport::UiFixture ui;
    CHoldIndicatorWnd ring(RGB(255, 0, 0), RGB(0, 0, 0));
    const HDC screen = ::GetDC(HWND());
    const HDC dc = ::CreateCompatibleDC(screen);
    // Made compatible with the screen and not with the memory DC, which starts with a monochrome
    // bitmap and would give one without colours.
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 40, 40);
    ::ReleaseDC(HWND(), screen);
    // The former bitmap is kept to be selected back at the end, since a bitmap cannot be deleted
    // properly while a DC holds it.
    const HGDIOBJ old = ::SelectObject(dc, bitmap);
    const HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    const RECT all { 0, 0, 40, 40 };
    std::array<POINT, 8> centres {};
    for (std::size_t k = 0; k < 8; ++k) {
        // Clockwise from straight above, an eighth of a turn apart.
        const double a = 3.14159265358979 / 4 * static_cast<double>(k) - 3.14159265358979 / 2;
        // The centres lie 16 pixels from the middle at 20, 20: dot 0 is at 20, 4, dot 1 at 31, 9
        // and dot 2 at 36, 20.
        centres[k] = { 20 + static_cast<LONG>(std::lround(std::cos(a) * 16)),
            20 + static_cast<LONG>(std::lround(std::sin(a) * 16)) };
    }
    int percent = 0;
    for (std::size_t dots = 0; dots <= 8; ++dots) {
        SCOPED_TRACE(percent);
        ASSERT_TRUE(ring.setPercent(static_cast<unsigned>(percent)));
        ::FillRect(dc, &all, white);
        // The bitmap was filled white just before, so dots from the previous pass cannot be
        // counted again.
        ring.drawRing(dc, 40, 40);
        // The screen-compatible bitmap may hold fewer colour bits: a dot
        // is red, the rest stays white.
        for (std::size_t k = 0; k < 8; ++k) {
            const COLORREF c = ::GetPixel(dc, centres[k].x, centres[k].y);
            const bool red = GetRValue(c) > 200 && GetGValue(c) < 50 && GetBValue(c) < 50;
            // Dot k is red exactly when k is below the number of dots due, which checks the
            // clockwise order as well as the count.
            EXPECT_EQ(red, k < dots) << "dot " << k << " colour " << std::hex << c;
        }
        // The same steps as the timer's: 0, 13, 26 and so on to 91, then 100 in place of 104,
        // which makes nine passes for 0 to 8 dots.
        percent = std::min(percent + 13, 100);
    }
    ::DeleteObject(white);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

} // namespace
