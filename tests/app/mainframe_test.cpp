// The main frame over the shell's stub views: the screens and the history
// that serves Back, the hardware keys, the close asked for inside a popup or
// a route calculation, and the outside module the document binds.
#include "app/mainframe.h"
#include "controls/progressdlg.h"
#include "platform/device/device.h"
#include "platform/modules/modules.h"
#include "platform/ui/calibrationscreen.h"
#include "shelltesting.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/app/stubviews.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "helpers/extmodrecord.h"

namespace {

using testsupport::ShellFixture;
using testsupport::StubShellView;
using testsupport::stubViewLog;

// Finds the role by trying each role's stub class in turn. An unknown class records a failure
// without stopping the test; the MainMenu returned then is only a filler value.
ViewRole roleOf(const CRuntimeClass* viewClass)
{
    // The roles must number from 0 to kViewRoleCount - 1 without gaps, since each index is cast
    // straight to a role.
    for (int i = 0; i < kViewRoleCount; ++i)
        if (testsupport::stubViewClass(static_cast<ViewRole>(i)) == viewClass)
            return static_cast<ViewRole>(i);
    ADD_FAILURE() << "not a stub view class";
    return ViewRole::MainMenu;
}

// The cast gives null both for no active view and for a view that is not a stub, and either is
// answered with MainMenu.
ViewRole shownRole(CMainFrame& frame)
{
    auto* view = dynamic_cast<StubShellView*>(frame.GetActiveView());
    return view ? view->role() : ViewRole::MainMenu;
}

// Keeps the frame's order, oldest screen first, so the last entry is the one Back shows next.
std::vector<ViewRole> historyRoles(CMainFrame& frame)
{
    std::vector<ViewRole> roles;
    for (const CRuntimeClass* viewClass : frame.history())
        roles.push_back(roleOf(viewClass));
    return roles;
}

// Replaces one "Name=code" line of the device's "prefs.ini" before the start.
void setHardwareKey(ShellFixture& shell, const std::string& name, const std::string& code)
{
    const std::u16string prefs = u"\\My Flash Disk\\prefs.ini";
    std::string text = shell.root().root().readFile(prefs).value_or("");
    // The search starts at the section heading, so a key of the same name in an earlier section is
    // passed over. The leading line feed keeps "Up=" from matching the tail of a longer name. A
    // missing file, section or key all end as npos.
    const std::size_t at = text.find("\n" + name + "=", text.find("[HardwareKeys]"));
    // A fatal assertion leaves only this helper: the calling test is marked failed but still goes
    // on to its start.
    ASSERT_NE(at, std::string::npos) << name;
    // Stops at the carriage return or the line feed, so the line ending survives. In "\nUp=38\r\n"
    // the match is at 0 and the end at 6, so the five characters "Up=38" are replaced. On a last
    // line without an ending, the replacement runs to the end of the text.
    const std::size_t end = text.find_first_of("\r\n", at + 1);
    text.replace(at + 1, end - at - 1, name + "=" + code);
    ASSERT_TRUE(shell.root().root().writeFile(prefs, text));
}

// Gives each test a freshly started shell, idle on its main menu. A failed assertion in SetUp
// keeps the test body from running, so the tests can use the frame without checking it.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.ok()) << shell.error();
        ASSERT_TRUE(shell.start());
        shell.driver().runUntilIdle();
        frame = shell.frame();
        ASSERT_NE(frame, nullptr);
        // The log lives outside the fixture and already holds the calls made during the start;
        // emptied here, it shows a test only what its own steps cause.
        stubViewLog().clear();
    }

    ShellFixture shell;
    // Borrowed from the shell, which must outlive its use; the fixture does not delete it.
    CMainFrame* frame = nullptr;
};

// The cases share one frame and run in order. Each begins by going to the main menu, which empties
// the history, so the expected history counts from there.
TEST_F(MainFrameTest, HistoryServesBack)
{
    using R = ViewRole;
    struct Case {
        const char* name;
        std::function<void(CMainFrame&)> steps;
        R shown;
        std::vector<R> history;
    };
    const Case cases[] = {
        { "the screens left are remembered",
            [](CMainFrame& f) {
                f.switchToTargetView(true);
                f.switchToAdressView(true);
            },
            R::Address, { R::MainMenu, R::Target } },
        { "rewind to a screen of the history cuts it back",
            [](CMainFrame& f) {
                f.switchToTargetView(true);
                f.switchToAdressView(true);
                // Before this call the history is MainMenu, Target with Address shown. Target is
                // found in it, so the history is cut from that entry on and Address is not added,
                // which leaves MainMenu.
                f.switchToTargetView(true);
            },
            R::Target, { R::MainMenu } },
        { "without rewind the screen left is appended all the same",
            [](CMainFrame& f) {
                f.switchToTargetView(true);
                f.switchToAdressView(true);
                // Without rewind the older Target entry is not looked for: Address is appended to
                // MainMenu, Target, and Target is then both shown and in the history.
                f.switchToTargetView(false);
            },
            R::Target, { R::MainMenu, R::Target, R::Address } },
        { "Back shows the last screen and takes it out",
            [](CMainFrame& f) {
                f.switchToTargetView(true);
                f.switchToAdressView(true);
                // Back answers 1 here and with an empty history alike, so the return value does
                // not tell whether the screen changed.
                EXPECT_EQ(f.switchBack(), 1);
            },
            R::Target, { R::MainMenu } },
        { "Back with an empty history stays", [](CMainFrame& f) { EXPECT_EQ(f.switchBack(), 1); },
            R::MainMenu, {} },
        { "the screen shown again changes nothing",
            [](CMainFrame& f) {
                f.switchToPreferencesView(true);
                // Were the repeated switch treated as a real one, Preferences would be appended to
                // the history behind MainMenu.
                f.switchToPreferencesView(true);
            },
            R::Preferences, { R::MainMenu } },
        { "the main menu empties the history, so Back stays",
            [](CMainFrame& f) {
                f.switchToPOIMainView(true);
                f.switchToPOINearestView(true);
                f.switchToMainMenu();
                f.switchBack();
            },
            R::MainMenu, {} },
        { "a role without a view class changes nothing",
            [](CMainFrame& f) {
                f.switchToRouteManagerView(true);
                // The class table is changed through a free function and not through the frame, so
                // the stub class must be put back below or later switches to Map would fail too.
                registerViewClass(ViewRole::Map, nullptr);
                EXPECT_EQ(f.switchToMapView(true), 0);
                registerViewClass(ViewRole::Map, testsupport::stubViewClass(ViewRole::Map));
            },
            R::RouteManager, { R::MainMenu } },
        { "a view class that cannot be made leaves the screen shown",
            [](CMainFrame& f) {
                f.switchToRouteManagerView(true);
                // A class without a creator.
                registerViewClass(ViewRole::Map, RUNTIME_CLASS(CFormView));
                EXPECT_EQ(f.switchToMapView(true), 0);
                registerViewClass(ViewRole::Map, testsupport::stubViewClass(ViewRole::Map));
                // The failed switch must leave the old view fully in place: visible, holding the
                // pane id and active.
                EXPECT_TRUE(f.GetActiveView()->IsWindowVisible());
                EXPECT_EQ(f.GetActiveView()->GetDlgCtrlID(), static_cast<int>(AFX_IDW_PANE_FIRST));
                // Nothing empties the log between the cases, so it still holds calls of the
                // earlier ones; only its last entry says something about this switch.
                EXPECT_EQ(takeLog().back(), "RouteManager:activate(1)");
            },
            R::RouteManager, { R::MainMenu } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also leaves whatever screen the previous case ended on, so that the first switch of a
        // case starts from MainMenu.
        frame->switchToMainMenu();
        c.steps(*frame);
        EXPECT_EQ(shownRole(*frame), c.shown);
        EXPECT_EQ(historyRoles(*frame), c.history);
    }
    // Written by the case that registers a null class for Map; the debug output is searched once,
    // after the loop.
    EXPECT_TRUE(shell.debug().contains(u"no view class for the role Map"));
}

TEST_F(MainFrameTest, ViewMadeOnceAndHandedTheScreen)
{
    CView* mainMenu = frame->GetActiveView();
    ASSERT_NE(mainMenu, nullptr);
    EXPECT_EQ(frame->switchToTargetView(true), 1);
    CView* target = frame->GetActiveView();
    ASSERT_NE(target, mainMenu);
    // The order matters: the old view is deactivated first, and the new one is initialised and
    // given the shared controls before it is activated.
    EXPECT_EQ(takeLog(),
        (std::vector<std::string> { "MainMenu:activate(0)", "Target:initialUpdate",
            "Target:reparentSharedControls", "Target:activate(1)" }));
    // The pane id moves with the screen. In MFC the frame lays out the child with
    // AFX_IDW_PANE_FIRST over its client area, so only the shown view may carry it; the one left
    // gets 0.
    EXPECT_EQ(target->GetDlgCtrlID(), static_cast<int>(AFX_IDW_PANE_FIRST));
    EXPECT_EQ(mainMenu->GetDlgCtrlID(), 0);
    EXPECT_TRUE(target->IsWindowVisible());
    EXPECT_FALSE(mainMenu->IsWindowVisible());

    // Shown already: not even its activation.
    frame->switchToTargetView(true);
    EXPECT_TRUE(takeLog().empty());

    frame->switchBack();
    frame->switchToTargetView(true);
    EXPECT_EQ(frame->GetActiveView(), target);
    EXPECT_EQ(frame->viewFor(testsupport::stubViewClass(ViewRole::MainMenu)), mainMenu);
    // Neither view logs initialUpdate again: a return reuses the view made earlier, and only the
    // shared controls and the activation change hands.
    EXPECT_EQ(takeLog(),
        (std::vector<std::string> { "Target:activate(0)", "MainMenu:reparentSharedControls",
            "MainMenu:activate(1)", "MainMenu:activate(0)", "Target:reparentSharedControls",
            "Target:activate(1)" }));
    EXPECT_EQ(target->GetDlgCtrlID(), static_cast<int>(AFX_IDW_PANE_FIRST));
    EXPECT_EQ(mainMenu->GetDlgCtrlID(), 0);
}

TEST_F(MainFrameTest, FrontMessagesCoverTheScreenAgain)
{
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
    } messages[] = { { "0x401", WM_TREKKO_BRINGTOFRONT, 0 },
        { "command 0x5FE1", WM_COMMAND, ID_TREKKO_BRINGTOFRONT } };
    for (const auto& m : messages) {
        SCOPED_TRACE(m.name);
        // Shrinks and shifts the frame first; otherwise the full-screen check below would pass
        // even if the message did nothing.
        frame->MoveWindow(10, 10, 50, 50);
        frame->PostMessage(m.message, m.wParam);
        shell.driver().runUntilIdle();
        const RECT r = testsupport::UiDriver::windowRect(frame->m_hWnd);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, 240);
        EXPECT_EQ(r.bottom, 320);
    }
}

// Every case needs a shell of its own, because the key codes are changed in "prefs.ini" before the
// start.
TEST(MainFrameKeys, HardwareKeysReachTheActiveView)
{
    struct Press {
        UINT vk;
        // The calls the press must log, in order; empty when the key must reach no view handler.
        std::vector<std::string> calls;
    };
    struct Case {
        const char* name;
        // Lines of "HardwareKeys" changed before the start.
        std::vector<std::pair<std::string, std::string>> keys;
        std::vector<Press> presses;
    };
    // In the last case Info moves from 198 to 197, which Settings already holds. Settings is asked
    // first and takes 197, and 198 is left without a name, so it logs nothing.
    const Case cases[] = {
        { "the device's keys, each press once (the release is ignored)", {},
            { { 197, { "MainMenu:onKeySettings" } }, { 196, { "MainMenu:onKeyDestination" } },
                { 38, { "MainMenu:onKeyUp" } }, { 40, { "MainMenu:onKeyDown" } },
                { 37, { "MainMenu:onKeyLeft" } }, { 39, { "MainMenu:onKeyRight" } },
                { 13, { "MainMenu:onKeyReturn" } }, { 193, { "MainMenu:onKeyZoomIn" } },
                { 117, { "MainMenu:onKeyLouder" } }, { 198, { "MainMenu:onKeyInfo" } } } },
        { "Up given another code: the arrow stays the frame's but does nothing", { { "Up", "200" } },
            { { 38, {} }, { 200, { "MainMenu:onKeyUp" } } } },
        { "two names on one code: the earlier of the dispatch order wins", { { "Info", "197" } },
            { { 197, { "MainMenu:onKeySettings" } }, { 198, {} } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture shell;
        ASSERT_TRUE(shell.ok()) << shell.error();
        for (const auto& [name, code] : c.keys)
            setHardwareKey(shell, name, code);
        ASSERT_TRUE(shell.start());
        shell.driver().runUntilIdle();
        stubViewLog().clear();
        for (const Press& press : c.presses) {
            shell.driver().key(press.vk);
            // takeLog also empties the log, so each press is compared with its own calls alone.
            EXPECT_EQ(takeLog(), press.calls) << "key " << press.vk;
        }
        // Another window active: the keys are not the frame's.
        CWnd other;
        other.CreateEx(0, nullptr, u"Other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, HWND(), HMENU());
        shell.driver().runUntilIdle();
        // 197 is bound to Settings in each of the cases, so an empty log can only come from the
        // frame not being the active window.
        shell.driver().key(197);
        EXPECT_TRUE(takeLog().empty());
        other.DestroyWindow();
        EXPECT_EQ(shell.close(), 0);
    }
}

// The closing message inside a nested loop: the cancel signal closes the
// popup, nothing is destroyed under the loop, and the application's idle
// processing closes afterwards.
TEST(MainFrameClose, InsideANestedLoopWaitsForTheProgramsLoop)
{
    struct Case {
        const char* name;
        // Runs the nested loop and posts 0x403 inside it; whether the loop
        // was cancelled.
        std::function<bool(ShellFixture&, CView& caller)> nested;
    };
    const Case cases[] = {
        { "a popup's modal loop",
            [](ShellFixture& shell, CView& caller) {
                // Must be set up before DoModal, which does not return until the popup ends; the
                // step then posts the message from inside the modal loop.
                shell.driver().onModal(
                    kPopupTemplateId, { [&shell] { shell.frame()->PostMessage(WM_TREKKO_QUIT); } });
                CPopupDialog popup(&caller);
                return popup.DoModal() == IDCANCEL;
            } },
        { "a route calculation's progress popup",
            [](ShellFixture& shell, CView& caller) {
                CProgressDlg progress(&caller, kPopupTemplateId);
                EXPECT_TRUE(progress.Create(kPopupTemplateId, &caller));
                progress.ShowWindow(SW_SHOW);
                progress.UpdateWindow();
                // The calculation asks for cancel now and then; its pump
                // dispatches what arrived meanwhile.
                shell.frame()->PostMessage(WM_TREKKO_QUIT);
                // This popup is modeless and runs no loop. The posted message stays queued until
                // isCancelled pumps, and that same call must already report the cancel.
                IProgressCallback& callback = progress;
                const bool cancelled = callback.isCancelled();
                // The frame has noted the close but still stands, since the calculation is still
                // using its windows.
                EXPECT_TRUE(shell.frame()->closePending());
                progress.ShowWindow(SW_HIDE);
                progress.DestroyWindow();
                return cancelled;
            } },
        { "the touch calibration screen's loop",
            [](ShellFixture& shell, CView&) {
                // The close arrives while the crosses show; the screen ends
                // without a tap.
                shell.frame()->PostMessage(WM_TREKKO_QUIT);
                // The message is queued before the screen opens, so the screen's own loop is what
                // dispatches it. FALSE means it ended without a calibration.
                const BOOL calibrated = TouchCalibrate();
                EXPECT_FALSE(platform::ui::calibrationScreenRunning());
                return calibrated == FALSE;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture shell;
        ASSERT_TRUE(shell.ok()) << shell.error();
        ASSERT_TRUE(shell.start());
        shell.driver().runUntilIdle();
        CMainFrame* frame = shell.frame();
        FrameCancelCount counter(*frame);
        // A known visible area, so that the line saved at the close can be recognised in
        // "prefs.ini" below.
        shell.mapControl.viewRectText = u"8.500000|49.500000|8.520000|49.520000|";
        shell.mapControl.viewRect = GeoBox { 8.5f, 49.5f, 8.52f, 49.52f };
        // Guards against the posted work never running, in which case the checks inside it would
        // be skipped unnoticed.
        bool ran = false;
        // Inside the program's own loop, as from a view's handler.
        PostedWork work;
        work.post([&] {
            ran = true;
            EXPECT_TRUE(c.nested(shell, *frame->GetActiveView()));
            // The single close message must raise the cancel signal exactly once, even though the
            // close itself is carried out later.
            EXPECT_EQ(counter.count, 1);
            EXPECT_EQ(shell.frame(), frame);
            EXPECT_TRUE(IsWindow(frame->m_hWnd));
            EXPECT_NE(shell.doc(), nullptr);
            EXPECT_FALSE(shell.app().m_hEndMutex); // the document has not begun to close
            EXPECT_TRUE(frame->closePending());
            // Has to happen while the frame still exists: once this work returns, the program's
            // loop goes on to destroy it.
            counter.disconnect();
        });
        // Returns only after the pending close was carried out, so the frame must be gone and the
        // preferences written by the next lines.
        EXPECT_EQ(shell.runLoop(), 0);
        EXPECT_TRUE(ran);
        EXPECT_EQ(shell.frame(), nullptr);
        const std::string prefs = shell.root().root().readFile(u"\\My Flash Disk\\prefs.ini").value_or("");
        EXPECT_NE(prefs.find("LastVisibleArea = 8.500000|49.500000|8.520000|49.520000|"), std::string::npos);
    }
}

// The counterpart without a nested loop: nothing has to be waited for, so frame and document are
// already gone when SendMessage returns, and the loop run afterwards still ends with 0.
TEST(MainFrameClose, InTheProgramsLoopAtOnce)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    ASSERT_TRUE(shell.start());
    shell.driver().runUntilIdle();
    FrameCancelCount counter(*shell.frame());
    counter.disconnect();
    shell.frame()->SendMessage(WM_TREKKO_QUIT);
    EXPECT_EQ(shell.frame(), nullptr);
    EXPECT_EQ(shell.doc(), nullptr);
    EXPECT_EQ(shell.runLoop(), 0);
}

TEST(ShellExtModule, BoundOnlyWhenCompleteAndEndedWithItsBlock)
{
    // At most one of bytes and module is set; with both null no file is written. A null box means
    // that no message about the module may appear.
    struct Case {
        const char* name;
        // The file at "\windows\extmod.dll": none, these bytes, or a copy of
        // a built module.
        const char* bytes;
        const char* module;
        bool bound;
        const char16_t* box;
        int initCalls;
        int exitCalls;
    };
    const Case cases[] = {
        { "no file", nullptr, nullptr, false, nullptr, 0, 0 },
        { "a file that does not load", "not a shared object", nullptr, false, nullptr, 0, 0 },
        { "no TK_Exit_V01", nullptr, TREKKO_TEST_EXTMOD_NOEXIT, false,
            u"Couldn't find TK_Exit_V01 in extmod.dll!", 0, 0 },
        { "complete", nullptr, TREKKO_TEST_EXTMOD, true, nullptr, 1, 1 },
    };
    const std::u16string path(platform::modules::kOutsideModulePath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture shell;
        ASSERT_TRUE(shell.ok()) << shell.error();
        if (c.bytes) {
            ASSERT_TRUE(shell.root().root().writeFile(path, c.bytes));
        }
        HMODULE held;
        ExtModFixtureRecord* record = nullptr;
        if (c.module) {
            std::ifstream in(c.module, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Catches a built module that is missing or unreadable, which would otherwise look
            // like a file that does not load.
            ASSERT_FALSE(bytes.empty());
            ASSERT_TRUE(shell.root().root().writeFile(path, bytes));
            // The test's own load keeps the module and its record while the
            // document frees its load.
            held = LoadLibraryW(path.c_str());
            ASSERT_TRUE(held);
            auto recordOf
                = reinterpret_cast<ExtModFixtureRecordFn>(GetProcAddressW(held, u"ExtModFixture_Record"));
            ASSERT_NE(recordOf, nullptr);
            record = recordOf();
        }

        ASSERT_TRUE(shell.start());
        // Bound only if both the start and the exit entry are found: the module without
        // TK_Exit_V01 loads, yet its start must not be called either, hence 0 init calls.
        EXPECT_EQ(shell.doc()->extModule().bound, c.bound);
        std::vector<std::u16string> boxes;
        // Other message boxes of the start are ignored; only texts that name the module count.
        for (const platform::MessageBoxCall& call : shell.boxes().calls())
            if (call.text.find(u"extmod.dll") != std::u16string::npos)
                boxes.push_back(call.text);
        EXPECT_EQ(boxes, c.box ? std::vector<std::u16string> { c.box } : std::vector<std::u16string> {});
        // Taken before the close, which ends the document. Afterwards the pointer is only compared
        // with the recorded one, not followed.
        const void* block = shell.doc()->extBlock().data();
        if (record) {
            EXPECT_EQ(record->initCalls, c.initCalls);
            if (c.initCalls) {
                EXPECT_EQ(record->initBlock, block);
            }
        }
        EXPECT_EQ(shell.close(), 0);
        // Readable after the close only because the test's own load keeps the module in memory.
        if (record) {
            EXPECT_EQ(record->exitCalls, c.exitCalls);
            if (c.exitCalls) {
                EXPECT_EQ(record->exitBlock, block);
            }
            // The document freed its own load: the test's is the last.
            EXPECT_TRUE(FreeLibrary(held));
            // Counts the loads: the test's makes 1, the document's 2, and its release brings it
            // back to 1. The first FreeLibrary drops the last, so a second must fail; success here
            // would mean the document kept its load.
            EXPECT_FALSE(FreeLibrary(held));
        }
    }
}

} // namespace
