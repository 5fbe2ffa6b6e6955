// The settings view in the running program: the pages' places on both
// screens, which page shows, the backlight trackbar's rule, the time-out
// lines and the gauge.
#include "foundation/backlight.h"
#include "platform/device/device.h"
#include "setting/devicecontrol.h"
#include "setting/settingresource.h"
#include "testsupport/setting/settingfixture.h"

#include <gtest/gtest.h>

#include "settingtesting.h"

namespace {

using testsupport::SettingFixture;
using testsupport::SettingScreen;
using testsupport::UiDriver;
namespace ids = setting;

using testsupport::settingView;

// One control to check: the name goes into the failure trace, and the expected rectangle is in
// screen coordinates with right and bottom one past the last pixel, as windowRect gives them.
struct Placed {
    const char* name;
    HWND window;
    RECT expected;
};

TEST(SettingView, PagesArePlacedFromTheTabControlOnBothScreens)
{
    // The tab control spans the screen below the close button from y = 32;
    // its one row of tabs is 23 high, so T = 55. Portrait: W = 240, H = 265;
    // landscape: W = 320, H = 185. The time-out lines' y is
    // (H × 0.75 − 80) × ⅓ + T: 94.58 and 74.58; the mains line adds the
    // same again and 40: 174.17 and 134.17.
    for (SettingScreen screen : { SettingScreen::Portrait, SettingScreen::Landscape }) {
        SettingFixture f(screen);
        ASSERT_TRUE(f.ok()) << f.error();
        SCOPED_TRACE(f.screenName());
        const bool portrait = screen == SettingScreen::Portrait;
        // The lambda runs inside the started program, so the windows exist only there, and run
        // gives back the exit code, expected to be 0. A failed ASSERT in the lambda leaves the
        // lambda, not the test.
        EXPECT_EQ(f.run([&] {
            ASSERT_NE(settingView(), nullptr);
            const HWND gauge = settingView()->GetDlgItem(ids::IDC_GAUGE)->m_hWnd;
            const HWND battery = settingView()->batteryWindow().m_hWnd;
            // Fractions are cut off, not rounded: 94.58 is expected as 94, and a sixth of 320,
            // 53.33, as 53. The wide controls leave an eighth of the width free on each side: 240
            // / 8 = 30 up to 210, and 320 / 8 = 40 up to 280. Controls of hidden pages are checked
            // too, as a window has its rectangle whether it shows or not.
            const Placed placed[] = {
                { "tabs", settingView()->tabs().m_hWnd,
                    portrait ? RECT { 0, 32, 240, 320 } : RECT { 0, 32, 320, 240 } },
                { "close", settingView()->GetDlgItem(ids::IDC_CLOSE)->m_hWnd,
                    portrait ? RECT { 206, 0, 240, 32 } : RECT { 286, 0, 320, 32 } },
                { "level label", pageWindow(0, ids::IDC_LEVEL_LABEL),
                    portrait ? RECT { 5, 167, 235, 187 } : RECT { 5, 127, 315, 147 } },
                { "trackbar", pageWindow(0, ids::IDC_LEVEL_TRACKBAR),
                    portrait ? RECT { 30, 187, 210, 227 } : RECT { 40, 147, 280, 187 } },
                { "calibrate", pageWindow(1, ids::IDC_CALIBRATE),
                    portrait ? RECT { 30, 187, 210, 227 } : RECT { 40, 147, 280, 187 } },
                { "battery line", pageWindow(2, ids::IDC_BATTERY_LINE),
                    portrait ? RECT { 40, 94, 140, 134 } : RECT { 53, 74, 193, 114 } },
                { "mains line", pageWindow(2, ids::IDC_MAINS_LINE),
                    portrait ? RECT { 40, 174, 140, 214 } : RECT { 53, 134, 193, 174 } },
                { "battery up-down", pageWindow(2, ids::IDC_BATTERY_UPDOWN),
                    portrait ? RECT { 145, 94, 165, 134 } : RECT { 198, 74, 218, 114 } },
                { "mains up-down", pageWindow(2, ids::IDC_MAINS_UPDOWN),
                    portrait ? RECT { 145, 174, 165, 214 } : RECT { 198, 134, 218, 174 } },
                { "apply", pageWindow(2, ids::IDC_APPLY),
                    portrait ? RECT { 30, 248, 210, 288 } : RECT { 40, 188, 280, 228 } },
                { "gauge", gauge, portrait ? RECT { 30, 147, 210, 187 } : RECT { 40, 107, 280, 147 } },
                { "battery", battery, portrait ? RECT { 30, 187, 210, 207 } : RECT { 40, 147, 280, 167 } },
            };
            for (const Placed& p : placed) {
                SCOPED_TRACE(p.name);
                const RECT r = UiDriver::windowRect(p.window);
                EXPECT_EQ(r.left, p.expected.left);
                EXPECT_EQ(r.top, p.expected.top);
                EXPECT_EQ(r.right, p.expected.right);
                EXPECT_EQ(r.bottom, p.expected.bottom);
            }
            // Every page control lies inside the page's frame, clear of the
            // tab control's border on every side and below the row of tabs.
            const RECT tabs = UiDriver::windowRect(settingView()->tabs().m_hWnd);
            // GetItemRect answers relative to the tab control, while windowRect is on the screen,
            // so tabs.top is added before the two are compared: 32 + 23 = 55.
            RECT tab {};
            settingView()->tabs().GetItemRect(0, &tab);
            for (const Placed& p : placed) {
                // The close button lies above the tab control, at y 0 to 32, and the tab control
                // cannot lie within itself. The name is made a std::string so that the text is
                // compared and not the pointers.
                if (p.window == settingView()->tabs().m_hWnd || std::string(p.name) == "close")
                    continue;
                SCOPED_TRACE(std::string(p.name) + " inside the page");
                const RECT r = UiDriver::windowRect(p.window);
                EXPECT_GT(r.left, tabs.left);
                EXPECT_LT(r.right, tabs.right);
                // A control may begin right at the lower edge of the tabs, but on the other three
                // sides at least one pixel of the tab control must stay free.
                EXPECT_GE(r.top, tabs.top + tab.bottom);
                EXPECT_LT(r.bottom, tabs.bottom);
            }
            // The page controls lie above the tab control.
            const std::vector<HWND> order = UiDriver::zOrder(settingView()->m_hWnd);
            // A lower index means nearer the top. A window that is not in the list gets the list's
            // size as its index, so a missing button cannot pass as lying above the tab control.
            const auto index
                = [&](HWND w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
            EXPECT_LT(index(pageWindow(2, ids::IDC_APPLY)), index(settingView()->tabs().m_hWnd));

            // Activated again with the tab control as wide as the screen:
            // nothing is placed again.
            const HWND apply = pageWindow(2, ids::IDC_APPLY);
            ::SetWindowPos(apply, HWND(), 1, 2, 30, 30, SWP_NOZORDER);
            // Both pointers are taken while the view is still active, so that the same view can be
            // handed back. The frame must be without an active view in between, since MFC ignores
            // a call that names the view already active. Had the activation placed the controls
            // again, the button would have left its odd place at 1, 2.
            setting::CMainFrame* frame = testsupport::settingFrame();
            setting::CSettingView* settings = settingView();
            frame->SetActiveView(nullptr, FALSE);
            frame->SetActiveView(settings);
            ASSERT_EQ(settingView(), settings);
            const RECT moved = UiDriver::windowRect(apply);
            EXPECT_EQ(moved.left, 1);
            EXPECT_EQ(moved.top, 2);
        }),
            0);
    }
}

// The controls shown for each selected page.
TEST(SettingView, OnlyTheSelectedPageShows)
{
    SettingFixture f;
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f.writeSettingIni("[Application]\r\nLanguage=1\r\nLastTab=2\r\n"));
    EXPECT_EQ(f.run([&] {
        ASSERT_NE(settingView(), nullptr);
        const HWND gauge = settingView()->GetDlgItem(ids::IDC_GAUGE)->m_hWnd;
        const HWND battery = settingView()->batteryWindow().m_hWnd;
        // True when exactly the controls of the given page are visible: each comparison also fails
        // for a control that shows on the wrong page. The gauge and the battery window stand for
        // page 3, which the loop leaves out; ids from 0 to 7 without a control on a page are
        // skipped.
        const auto shown = [&](int page) {
            bool ok = UiDriver::visible(gauge) == (page == 3) && UiDriver::visible(battery) == (page == 3);
            for (int p = 0; p < 3; ++p)
                for (int id = 0; id < 8; ++id)
                    if (HWND c = pageWindow(p, id))
                        ok = ok && UiDriver::visible(c) == (p == page);
            return ok;
        };
        // Started on the page stored last.
        EXPECT_EQ(settingView()->tabs().GetCurSel(), 2);
        EXPECT_TRUE(shown(2));
        // Starting from page 2, each step is a real change, and the last one returns to page 2,
        // where the gauge is hidden, as the gauge report after the loop needs.
        for (int page : { 0, 3, 1, 2 }) {
            SCOPED_TRACE(page);
            // Setting the selection in code sends no change notification in Win32, so
            // announceSelection has to follow before the view shows the other page.
            settingView()->tabs().SetCurSel(page);
            settingView()->announceSelection();
            EXPECT_TRUE(shown(page));
        }
        // A gauge report while the battery line is hidden changes nothing.
        settingView()->SendMessage(ids::WM_SETTING_GAUGE, 2);
        EXPECT_FALSE(UiDriver::visible(gauge));
        // On page 3 the classes set the gauge; class 4 (mains) hides it.
        settingView()->tabs().SetCurSel(3);
        settingView()->announceSelection();
        struct Case {
            int gaugeClass;
            bool shown;
            int position;
        };
        // Classes 0 to 3 give the whole part of (3 - class) * 100 / 3: class 1 gives 200 / 3 = 66
        // and class 2 gives 33. Class 4 comes right after 66, so its 100 shows that the position
        // is set even though the gauge is hidden. The unknown class 7 is expected to end like
        // class 4.
        for (const Case& c : { Case { 2, true, 33 }, Case { 0, true, 100 }, Case { 3, true, 0 },
                 Case { 1, true, 66 }, Case { 4, false, 100 }, Case { 7, false, 100 } }) {
            SCOPED_TRACE(c.gaugeClass);
            settingView()->SendMessage(ids::WM_SETTING_GAUGE, static_cast<WPARAM>(c.gaugeClass));
            EXPECT_EQ(UiDriver::visible(gauge), c.shown);
            EXPECT_EQ(::SendMessageW(gauge, PBM_GETPOS, 0, 0), c.position);
        }
    }),
        0);
}

// The bounds limit the steps, not the value itself: a step right from 8 stays at 8 instead of
// falling to 7, and a released thumb at 8 is taken as 8.
TEST(SettingView, TrackbarCodesMoveTheLevelWithinTwoToSeven)
{
    SettingFixture f;
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f.run([&] {
        ASSERT_NE(settingView(), nullptr);
        const HWND trackbar = pageWindow(0, ids::IDC_LEVEL_TRACKBAR);
        // The reported value is the trackbar's position before the message; code and thumb travel
        // in the message, and level is what must come out.
        struct Case {
            int reported;
            WORD code;
            WORD thumb;
            int level;
        };
        // SB_RIGHT and SB_LEFT count as single steps, not as jumps to an end: 1 becomes 2. While
        // the thumb is dragged its value is ignored and the reported position counts: with thumb 9
        // the level becomes 5, although the case before left it at 8.
        const Case cases[] = {
            { 6, SB_LINERIGHT, 0, 7 },
            { 7, SB_LINERIGHT, 0, 7 },
            { 8, SB_PAGERIGHT, 0, 8 },
            { 2, SB_LINELEFT, 0, 2 },
            { 3, SB_LEFT, 0, 2 },
            { 1, SB_RIGHT, 0, 2 },
            { 5, SB_THUMBPOSITION, 8, 8 },
            { 5, SB_THUMBTRACK, 9, 5 },
            { 5, SB_THUMBTRACK, 0, 5 },
            { 4, TB_ENDTRACK, 7, 4 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.reported << " code " << c.code << " thumb " << c.thumb);
            ::SendMessageW(trackbar, TBM_SETPOS, TRUE, c.reported);
            // TBM_SETPOS does not notify the parent, so the scroll message is sent by hand, with
            // the code in the low word and the thumb position in the high word.
            settingView()->SendMessage(WM_HSCROLL, static_cast<WPARAM>(MAKELONG(c.code, c.thumb)),
                static_cast<LPARAM>(trackbar.id()));
            EXPECT_EQ(getBacklightLevel(), c.level);
            EXPECT_EQ(
                textOf(pageWindow(0, ids::IDC_LEVEL_LABEL)), "Backlight level " + std::to_string(c.level));
            // The trackbar keeps its own position.
            EXPECT_EQ(::SendMessageW(trackbar, TBM_GETPOS, 0, 0), c.reported);
        }
    }),
        0);
}

TEST(SettingView, TimeoutLinesFollowTheUpDowns)
{
    SettingFixture f;
    ASSERT_TRUE(f.ok()) << f.error();
    // Seeded before the run, because the first checks expect the lines to show these values from
    // the start: 0 seconds reads as never, and 900 / 60 as 15 minutes.
    ASSERT_TRUE(setRegistryDword(setting::kTimeoutsKey, u"BattSuspend", 0));
    ASSERT_TRUE(setRegistryDword(setting::kTimeoutsKey, u"ACSuspend", 900));
    EXPECT_EQ(f.run([&] {
        ASSERT_NE(settingView(), nullptr);
        const HWND batteryLine = pageWindow(2, ids::IDC_BATTERY_LINE);
        const HWND mainsLine = pageWindow(2, ids::IDC_MAINS_LINE);
        EXPECT_EQ(textOf(batteryLine), "On battery:\nnever");
        EXPECT_EQ(textOf(mainsLine), "On mains:\n15 min");
        // UDM_GETPOS carries the position in the low word only; the high word is its error flag.
        EXPECT_EQ(LOWORD(::SendMessageW(pageWindow(2, ids::IDC_MAINS_UPDOWN), UDM_GETPOS, 0, 0)), 15);

        // Plays the notice an up-down sends before it moves. The control itself is not moved, so
        // the caller gives the position, and the line must show position plus delta. The result 0
        // lets the change through; any other would stop it.
        const auto change = [&](int id, int position, int delta) {
            NMUPDOWN n {};
            n.hdr.hwndFrom = pageWindow(2, id);
            n.hdr.idFrom = static_cast<UINT_PTR>(id);
            n.hdr.code = UDN_DELTAPOS;
            n.iPos = position;
            n.iDelta = delta;
            return settingView()->SendMessage(
                WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&n));
        };
        // Below 0 the line stays; the change itself always goes through.
        EXPECT_EQ(change(ids::IDC_BATTERY_UPDOWN, 0, -1), 0);
        EXPECT_EQ(textOf(batteryLine), "On battery:\nnever");
        EXPECT_EQ(change(ids::IDC_BATTERY_UPDOWN, 0, 1), 0);
        EXPECT_EQ(textOf(batteryLine), "On battery:\n1 min");
        // 15 - 15 = 0 is still a valid value and reads as never; only a sum below 0 leaves the
        // line alone.
        EXPECT_EQ(change(ids::IDC_MAINS_UPDOWN, 15, -15), 0);
        EXPECT_EQ(textOf(mainsLine), "On mains:\nnever");
        EXPECT_EQ(textOf(batteryLine), "On battery:\n1 min");
    }),
        0);
}

TEST(SettingView, CloseButtonStoresThePage)
{
    SettingFixture f(SettingScreen::Landscape);
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f.writeSettingIni("[Application]\r\nLanguage=1\r\nLastTab=2\r\n"));
    EXPECT_EQ(f.run([&] {
        ASSERT_NE(settingView(), nullptr);
        // The page is moved away from the stored 2 first, so a file that was never written again
        // could not pass the check at the end.
        settingView()->tabs().SetCurSel(3);
        settingView()->announceSelection();
        // A tap in the middle of the button, here at about 303, 16, takes the way of real input,
        // and the program has to end through it with exit code 0.
        testsupport::injectTap(testsupport::middleOf(settingView()->GetDlgItem(ids::IDC_CLOSE)->m_hWnd));
    }),
        0);
    // Only LastTab changes; the section and the language come back as they were.
    EXPECT_EQ(f.settingIni(), "[Application]\r\nLanguage=1\r\nLastTab=3\r\n");
}

} // namespace
