// A command line handed to the frame by WM_COPYDATA: the document resolves
// it, guidance stops, every popup closes and the address (or
// point-of-interest) screen shows the target with only the main menu behind
// it; one that cannot be resolved changes no screen, and one that arrives
// during a route calculation waits for its end.
#include "app/mainframe.h"
#include "controls/msgboxmin.h"
#include "controls/progressdlg.h"
#include "controls/simplepopup.h"
#include "shelltesting.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/app/stubviews.h"
#include "testsupport/navlib/faketarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/scriptedstoredtarget.h"

namespace {

using testsupport::ShellFixture;
using testsupport::StubShellView;
using testsupport::UiDriver;

// A view that is not a stub, or no view at all, reads as MainMenu. An expected role other than
// MainMenu therefore also proves that a stub view is active.
ViewRole shownRoleOf(CMainFrame& frame)
{
    auto* view = dynamic_cast<StubShellView*>(frame.GetActiveView());
    return view ? view->role() : ViewRole::MainMenu;
}

// Every test sends its line through WM_COPYDATA and reads the outcome from the frame, the document
// and the scripted stored target. A test picks the outcome by setting `status` and `poi` before it
// sends.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.ok()) << shell.error();
        // Set before start() so that targets the shell makes while starting are fakes too. The
        // returned pointer adopts the object; `made` only notes the latest one and does not keep
        // it alive.
        shell.makeTarget = [this] {
            auto* target = new FakeTarget;
            made = target;
            return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(target));
        };
        ASSERT_TRUE(shell.start());
        shell.driver().runUntilIdle();
        frame = shell.frame();
        ASSERT_NE(frame, nullptr);
        // Reads `status` and `poi` through `this` at each call, so changing them between two sends
        // takes effect. The target gets its name before the status is returned, hence even when
        // the status reports a failure.
        stored.resolve = [this](const zeb::IntfPtr<ITarget>& target, ScriptedStoredTarget& self) {
            target->setName(self.parsed.c_str());
            if (poi)
                dynamic_cast<FakeTarget*>(target.get())->objectId = 7;
            return status;
        };
        // The one fixture object is handed out for each request, which lets a test read
        // `stored.parsed` after the frame has finished with it.
        shell.core()->makeStoredTarget = [this] { return zeb::IntfPtr<IStoredTarget>(&stored); };
        shell.routing.navigating = false;
        shell.routing.calls.clear();
        // Drops the view log of the start, as the two lines above reset the guidance state and
        // calls, so a test sees only what it caused itself.
        takeLog();
    }

    // Sends the text as a second start does, its zero included.
    LRESULT send(const std::u16string& text)
    {
        // The size counts bytes, not characters: "Inn" gives (3 + 1) * 2 = 8. SendMessage returns
        // only after the frame has handled the record, so pointing at the caller's text is enough.
        COPYDATASTRUCT record {};
        record.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
        record.lpData = const_cast<char16_t*>(text.c_str());
        return frame->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
    }

    std::u16string currentName() { return shell.doc()->getCurrentTarget()->getName(); }

    ShellFixture shell;
    CMainFrame* frame = nullptr;
    ScriptedStoredTarget stored;
    FakeTarget* made = nullptr;
    std::int32_t status = kResolved;
    bool poi = false;
};

TEST_F(CommandLineTest, NoBytesOrNoDataDoNothing)
{
    frame->switchToTargetView(true);
    const std::vector<const CRuntimeClass*> history = frame->history();
    // Compared as a difference, because the start may already have asked for stored targets.
    const int before = shell.core()->storedTargetCalls;
    FrameCancelCount cancels(*frame);
    COPYDATASTRUCT empty {};
    EXPECT_EQ(frame->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), TRUE);
    char16_t text[] = u"Goal";
    COPYDATASTRUCT noPointer {};
    // Announces 10 bytes, four letters and the zero, while lpData stays null: the size alone must
    // not make the frame read.
    noPointer.cbData = sizeof(text);
    EXPECT_EQ(frame->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&noPointer)), TRUE);
    EXPECT_EQ(shell.core()->storedTargetCalls, before);
    EXPECT_EQ(cancels.count, 0);
    EXPECT_EQ(shownRoleOf(*frame), ViewRole::Target);
    EXPECT_EQ(frame->history(), history);
}

TEST_F(CommandLineTest, BytesWithoutTheirZeroAreEndedByTheFrame)
{
    // Three characters and a stray byte, no zero: the frame reads "Inn".
    const char16_t text[] = { u'I', u'n', u'n', u'X' };
    COPYDATASTRUCT record {};
    // 7 / 2 gives 3 whole characters; the last byte is the first half of the X. Rounding up
    // instead would read "InnX".
    record.cbData = 7;
    record.lpData = const_cast<char16_t*>(text);
    EXPECT_EQ(frame->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record)), TRUE);
    EXPECT_EQ(stored.parsed, u"Inn");
    EXPECT_EQ(currentName(), u"Inn");
}

TEST_F(CommandLineTest, ACommandThatCannotBeCarriedOutChangesNoScreen)
{
    frame->switchToTargetView(true);
    const std::vector<const CRuntimeClass*> history = frame->history();
    shell.routing.navigating = true;
    FrameCancelCount cancels(*frame);
    status = kResolveNothing;
    int boxes = 0;
    // Registered before the send, since the box runs its modal loop inside SendMessage and send()
    // cannot return until it is ended.
    shell.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
        ++boxes;
        shell.driver().endModal(IDOK);
    } });
    // Removes what switchToTargetView logged; otherwise the empty log expected at the end would
    // not hold.
    takeLog();
    EXPECT_EQ(send(u"Nowhere"), TRUE);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(cancels.count, 0);
    EXPECT_TRUE(shell.routing.navigating);
    EXPECT_EQ(shownRoleOf(*frame), ViewRole::Target);
    EXPECT_EQ(frame->history(), history);
    EXPECT_EQ(takeLog(), std::vector<std::string>());
}

TEST_F(CommandLineTest, DuringGuidanceWithAPopupOpen)
{
    // Visiting two screens first gives the history more to lose, so finding the main menu alone
    // afterwards shows that the command cut it back.
    frame->switchToTargetView(true);
    frame->switchToMapView(true);
    shell.routing.navigating = true;
    shell.routing.calls.clear();
    FrameCancelCount cancels(*frame);
    // Zero means the popup is still open; the loop below runs until DoModal has returned a result.
    int popupResult = 0;
    PostedWork work;
    // DoModal blocks, so it runs as posted work inside the driven loop. The line is then sent from
    // the popup's own modal loop, and IDCANCEL shows that the command closed it.
    work.post([&] {
        shell.driver().onModal(kPopupTemplateId, { [&] { send(u"Mill Lane 3"); } });
        CPopupDialog popup(frame->GetActiveView());
        popupResult = popup.DoModal();
    });
    ASSERT_TRUE(shell.driver().runUntil([&] { return popupResult != 0; }, 10000));
    cancels.disconnect();
    EXPECT_EQ(popupResult, IDCANCEL);
    EXPECT_EQ(cancels.count, 1);
    EXPECT_FALSE(shell.routing.navigating);
    EXPECT_EQ(shell.routing.calls, (std::vector<std::string> { "stopGuidance" }));
    EXPECT_EQ(shownRoleOf(*frame), ViewRole::Address);
    EXPECT_EQ(currentName(), u"Mill Lane 3");
    const std::vector<const CRuntimeClass*> mainMenuAlone { testsupport::stubViewClass(ViewRole::MainMenu) };
    EXPECT_EQ(frame->history(), mainMenuAlone);
    frame->switchBack();
    EXPECT_EQ(shownRoleOf(*frame), ViewRole::MainMenu);
}

TEST_F(CommandLineTest, ScreenFollowsTheTarget)
{
    // A point of interest: the point-of-interest screen.
    poi = true;
    EXPECT_EQ(send(u"Museum"), TRUE);
    EXPECT_EQ(shownRoleOf(*frame), ViewRole::PoiOther);

    // An address while the address screen is shown: it is activated again
    // to show the new target, and nothing else changes.
    poi = false;
    // This line moves from the point-of-interest screen to the address screen; "Pond" below is the
    // one that finds the address screen already shown.
    EXPECT_EQ(send(u"Inn"), TRUE);
    EXPECT_EQ(shownRoleOf(*frame), ViewRole::Address);
    takeLog();
    EXPECT_EQ(send(u"Pond"), TRUE);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "Address:activate(1)" }));
    EXPECT_EQ(currentName(), u"Pond");
    EXPECT_EQ(frame->history().size(), 1u);
    // Guidance was off from the set-up on, so three commands leave no "stopGuidance" call.
    EXPECT_EQ(shell.routing.calls, std::vector<std::string>());
}

TEST_F(CommandLineTest, DuringARouteCalculationItWaitsForTheEnd)
{
    frame->switchToMapView(true);
    CView* caller = frame->GetActiveView();
    bool checked = false;
    PostedWork work;
    work.post([&] {
        CProgressDlg progress(caller, kPopupTemplateId);
        EXPECT_TRUE(progress.Create(kPopupTemplateId, caller));
        progress.ShowWindow(SW_SHOW);
        FrameCancelCount cancels(*frame);
        // Both sends answer TRUE although nothing is carried out yet. Only one line is kept, the
        // later replacing the earlier, and the empty `parsed` shows that resolving has not begun.
        EXPECT_EQ(send(u"Early"), TRUE);
        EXPECT_EQ(send(u"Latest"), TRUE);
        // Nothing changed under the calculation.
        EXPECT_TRUE(frame->commandPending());
        EXPECT_EQ(cancels.count, 0);
        EXPECT_EQ(stored.parsed, u"");
        EXPECT_EQ(shownRoleOf(*frame), ViewRole::Map);
        // Asking directly is refused too while the progress window is up, and the line stays
        // pending.
        EXPECT_FALSE(frame->runPendingCommand());
        progress.ShowWindow(SW_HIDE);
        progress.DestroyWindow();
        checked = true;
    });
    ASSERT_TRUE(shell.driver().runUntil([&] { return checked; }, 10000));
    EXPECT_TRUE(frame->commandPending());
    // The application's idle processing carries out the latest line.
    shell.app().OnIdle(0);
    EXPECT_FALSE(frame->commandPending());
    EXPECT_EQ(stored.parsed, u"Latest");
    EXPECT_EQ(currentName(), u"Latest");
    EXPECT_EQ(shownRoleOf(*frame), ViewRole::Address);
}

TEST_F(CommandLineTest, ASecondLineWaitsWhileTheFirstOffersItsPlaces)
{
    const std::vector<AddressRecord> places(2);
    // Only "First" asks, and ask() blocks in the list's modal loop until a place is chosen. An
    // index of 0 or more counts as resolved.
    stored.resolve = [&](const zeb::IntfPtr<ITarget>& target, ScriptedStoredTarget& self) {
        target->setName(self.parsed.c_str());
        if (self.parsed == u"First")
            return self.ask(1, places) >= 0 ? kResolved : kResolveNothing;
        return kResolved;
    };
    // The first step leaves the list open, the second closes it with OK. "Second" thus arrives in
    // the middle of resolving "First", whose stored target both lines share.
    shell.driver().onModal(RUNTIME_CLASS(CSimplePopup),
        { [&] {
             // The second start, while the list is open.
             EXPECT_EQ(send(u"Second"), TRUE);
             EXPECT_TRUE(frame->commandPending());
             EXPECT_FALSE(frame->runPendingCommand());
         },
            [&] { shell.driver().tapControl(CSimplePopup::kOkId); } });
    // Returns only once the list is closed and "First" is complete, so its name is current while
    // "Second" still waits for the idle call.
    EXPECT_EQ(send(u"First"), TRUE);
    EXPECT_EQ(currentName(), u"First");
    EXPECT_TRUE(frame->commandPending());
    shell.app().OnIdle(0);
    EXPECT_FALSE(frame->commandPending());
    EXPECT_EQ(currentName(), u"Second");
}

} // namespace
