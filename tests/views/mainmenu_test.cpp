// The main menu: the start notice, the enabling, navigate home, the old-map
// reminder, the data-set choice, the map and the bounded close request.
#include "menuviews.h"

#include "app/mainframe.h"
#include "controls/oldmapdlg.h"
#include "controls/sharedcontrols.h"
#include "navlib/iroutemanager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/crt.h"
#include "routecalc/calc/routeoptions.h"
#include "testsupport/navlib/fakestoredtarget.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/postedwork.h"
#include "testsupport/platform/uifixture.h"
#include "views/resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using testsupport::PostedWork;
using testsupport::UiDriver;

namespace {

// The ASSERT macros return from the function they stand in, so this has to be a macro: in a helper
// function a failure would leave only the helper, and the test would go on with a null menu. The
// extra arguments go to startWith() unchanged.
#define START_MENU(views, ...)                                                                               \
    ASSERT_TRUE((views).ok()) << (views).error();                                                            \
    ASSERT_TRUE((views).startWith(__VA_ARGS__));                                                             \
    ASSERT_NE((views).menu(), nullptr)

// Noon keeps the calendar date the same under a shift of less than twelve hours either way. The
// fields that are not set, the day of the week among them, stay zero.
SYSTEMTIME utcDate(WORD year, WORD month, WORD day)
{
    SYSTEMTIME t {};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = 12;
    return t;
}

// Each answer gets a new MenuViews, because a refusal ends the program and leaves no frame to go
// on with.
TEST(MainMenu, OnlyYesToTheNoticeKeepsTheProgramRunning)
{
    for (const int answer : { IDYES, IDNO, IDCANCEL }) {
        SCOPED_TRACE(answer);
        MenuViews views;
        ASSERT_TRUE(views.ok()) << views.error();
        // The notice is left to the test here, so the answer has to be queued before start()
        // brings up the box.
        views.acceptNotice = false;
        views.answerMsgBox(answer);
        ASSERT_TRUE(views.start());
        EXPECT_EQ(views.lastBoxText, views.text(IDS_START_NOTICE));
        EXPECT_FALSE(views.lastBoxText.empty());
        ASSERT_NE(views.menu(), nullptr);
        if (answer == IDYES) {
            // A close request posted by mistake would be handled here, so a menu that is still
            // there after the queue has run dry shows that Yes posted none.
            views.driver().runUntilIdle();
            EXPECT_NE(views.menu(), nullptr);
            EXPECT_EQ(views.close(), 0);
            continue;
        }
        // The close request waits in the queue; the program's loop ends on
        // it without another screen.
        EXPECT_EQ(views.runLoop(), 0);
        EXPECT_EQ(views.frame(), nullptr);
        EXPECT_TRUE(testsupport::stubViewLog().empty());
    }
}

// The notice is a safety text: a language table that lacks it, or holds it
// empty, shows it in English.
TEST(MainMenu, TheNoticeIsNeverEmpty)
{
    // The two replacements stand for the two ways a text can be missing: the first removes the row
    // altogether, the second keeps its number with nothing after the tab.
    for (const char* replacement : { "", "270\t\n" }) {
        SCOPED_TRACE(replacement);
        MenuViews views;
        ASSERT_TRUE(views.ok()) << views.error();
        const std::u16string table = u"\\Programme\\Quorvel\\Pathvane4\\langENG.lng";
        std::string text = views.root().root().readFile(table).value_or("");
        // The newline in front ties the search to the start of a row, so a number that merely ends
        // in 270 does not match. The position found is that newline, not the row.
        const std::size_t at = text.find("\n270\t");
        // Without this check npos + 1 would wrap to 0 and the replacement would overwrite the head
        // of the table.
        ASSERT_NE(at, std::string::npos);
        // The range starts after the leading newline and takes in the one that ends the row. With
        // the newlines at 10 and 30 it covers 20 characters, 11 to 30, so the rows around it stay
        // whole.
        text.replace(at + 1, text.find('\n', at + 1) - at, replacement);
        ASSERT_TRUE(views.root().root().writeFile(table, text));
        views.acceptNotice = false;
        views.answerMsgBox(IDYES);
        ASSERT_TRUE(views.start());
        // The lookup itself still returns nothing for this number, so the English words in the box
        // cannot have come from the edited table.
        EXPECT_EQ(views.text(IDS_START_NOTICE), u"");
        // Only the first 28 characters are compared, the blank after the full stop included, so
        // the rest of the notice may change without touching this test.
        EXPECT_EQ(views.lastBoxText.substr(0, 28), u"Keep your eyes on the road. ");
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(MainMenu, MapButtonsNeedAnOpenDataSet)
{
    for (const bool open : { false, true }) {
        SCOPED_TRACE(open);
        MenuViews views;
        START_MENU(views, open);
        CMainMenuView& menu = *views.menu();
        // The check runs twice, on the first showing and after a return to the menu, since coming
        // back goes through the showing of the shared controls again.
        const auto check = [&] {
            for (CLinkedButton* b :
                { &menu.targetButton(), &menu.homeButton(), &menu.routeButton(), &menu.showMapButton() })
                EXPECT_EQ(UiDriver::enabled(b->m_hWnd), open)
                    << std::string(b->key().begin(), b->key().end());
            // These three have to work without a data set too, or the user could neither choose a
            // map nor leave the program.
            for (CLinkedButton* b : { &menu.selectMapButton(), &menu.configButton(), &menu.quitButton() })
                EXPECT_TRUE(UiDriver::enabled(b->m_hWnd));
            EXPECT_FALSE(UiDriver::visible(SharedControls::back().m_hWnd));
            EXPECT_FALSE(UiDriver::visible(SharedControls::mainMenu().m_hWnd));
            EXPECT_TRUE(UiDriver::visible(SharedControls::gps().m_hWnd));
        };
        check();
        EXPECT_EQ(UiDriver::text(menu.targetButton().m_hWnd), views.text(IDS_MENU_TARGET));
        EXPECT_EQ(UiDriver::text(menu.homeButton().m_hWnd), u"H");
        // Away and back: the base shows the shared controls again, the menu
        // hides two of them.
        ASSERT_TRUE(views.frame()->switchToRouteManagerView(true));
        views.driver().runUntilIdle();
        ASSERT_TRUE(views.pressKey(u"Back"));
        // The same object comes back rather than a new menu, which is also what keeps the
        // reference taken above valid for the second check.
        ASSERT_EQ(views.menu(), &menu);
        check();
        // Without a data set targetButton() is disabled, so the focus is looked at only when one
        // is open.
        if (open) {
            EXPECT_EQ(UiDriver::focus(), menu.targetButton().m_hWnd);
        }
    }
}

TEST(MainMenu, NavigateHome)
{
    // The document is handed a pointer to this object further down. Declared before views, it is
    // destroyed after it, so the pointer does not outlive its target.
    FakeStoredTarget home;
    MenuViews views;
    START_MENU(views);
    CMainMenuView& menu = *views.menu();
    CTrekkoDoc& doc = *views.doc();
    FakeNavLibCore& core = *views.core();

    // No home target, then one without a city: string 108.
    views.answerMsgBox(IDOK);
    menu.onHome();
    EXPECT_EQ(views.lastBoxText, views.text(IDS_NO_HOME));
    doc.setHomeTarget(zeb::IntfPtr<IStoredTarget>(&home));
    home.m_Name = u"Zuhause";
    views.lastBoxText.clear();
    views.answerMsgBox(IDOK);
    menu.onHome();
    EXPECT_EQ(views.lastBoxText, views.text(IDS_NO_HOME));
    // The missing city is noticed before any attempt to resolve, so the stored target has not been
    // asked even once.
    EXPECT_EQ(home.toTargetCalls, 0);

    // A home that does not resolve: string 109, nothing prepared.
    home.m_CityName = u"Lindenau";
    // Both failing results have to lead to the same message. routeType still at 0 after each shows
    // that the routing was not set up for a home that could not be found.
    for (const std::int32_t status : { kResolveNothing, kResolveAmbiguous }) {
        home.toTargetStatus = status;
        views.lastBoxText.clear();
        views.answerMsgBox(IDOK);
        menu.onHome();
        EXPECT_EQ(views.lastBoxText, views.text(IDS_TARGET_UNRESOLVED));
        EXPECT_EQ(views.routing.routeType, 0);
    }
    EXPECT_EQ(home.toTargetCalls, 2);

    // It resolves: the route of one point home, with the home settings,
    // then the wait for a fix (none here), which the driver cancels.
    home.toTargetStatus = kResolvedToCity;
    doc.format().meters = false;
    // Profile 4 and preference 5 differ from the 1 and 2 expected after the call, so the switch to
    // the home settings can be seen. The two path elements below serve the same end: an empty path
    // would prove nothing.
    doc.speedProfile().activeProfile = 4;
    doc.preference().activePreference = 5;
    views.mapControl.elementPath.resize(2);
    bool waited = false;
    // The popup runs its own modal loop inside onHome(), so the handler must be armed first.
    // Nothing supplies a fix in this part, and without the cancel the call would not return.
    views.driver().onModal(IDD_PROGRESS_POPUP, { [&] {
        waited = true;
        views.driver().endModal(IDCANCEL);
    } });
    menu.onHome();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(views.mapControl.elementPath.empty());
    const zeb::IntfPtr<IRouteManager> route = doc.getRouteManager();
    ASSERT_EQ(route->getCount(), 1);
    EXPECT_EQ(route->getTarget(0)->getName(), u"Zuhause");
    EXPECT_EQ(doc.getCurrentTarget()->getName(), u"Zuhause");
    EXPECT_EQ(views.routing.routeType, 2);
    EXPECT_EQ(core.voiceKind, 1);
    EXPECT_EQ(doc.speedProfile().activeProfile, 1);
    EXPECT_EQ(doc.preference().activePreference, 2);
    // The factors that reached the routing are compared with row 2, the row of the preference just
    // made active, so changing the active number alone would not be enough.
    EXPECT_EQ(views.routing.lastFactors.format(), doc.preference().rows[2].format());
    EXPECT_EQ(home.toTargetCalls, 3);

    // With metres and a fix: voice kind 0 and the guidance starts.
    doc.format().meters = true;
    views.gps.fix = true;
    // The calls of the first run are dropped, so a startNavigation found below belongs to this
    // run. No popup handler is armed this time, as the fix is already there.
    views.routing.calls.clear();
    menu.onHome();
    EXPECT_EQ(core.voiceKind, 0);
    EXPECT_NE(std::find(views.routing.calls.begin(), views.routing.calls.end(), "startNavigation"),
        views.routing.calls.end());
    EXPECT_EQ(views.close(), 0);
}

TEST(MainMenuReminder, DueOnAboutOneDrawInFiveFromTheDate)
{
    // Seed 0 draws 38 (1 of 100), 1995 draws 6553 (20), 1996 draws 6556 (21).
    const struct {
        bool flag;
        // A seed fixes the first draw, and 1 + draw * 100 / 32768 has to be at most 20. 6553 gives
        // 19 + 1 = 20 and is due; 6554 gives 20 + 1 = 21 and is not. The two large seeds land on
        // exactly these neighbours.
        std::uint32_t seed;
        // The first day that counts is 15 September 2005. The dates around it catch a comparison
        // field by field: 31 August has the higher day, 1 October the lower day, and 31 December
        // 2004 the higher month and day in an earlier year.
        SYSTEMTIME date;
        bool due;
    } cases[] = {
        { false, 0, utcDate(2006, 1, 1), false }, { true, 0, utcDate(2005, 9, 14), false },
        { true, 0, utcDate(2005, 9, 15), true }, { true, 0, utcDate(2005, 8, 31), false },
        { true, 0, utcDate(2005, 10, 1), true }, { true, 0, utcDate(2004, 12, 31), false },
        { true, 0, utcDate(2006, 1, 1), true }, { true, 1995, utcDate(2005, 9, 15), true },
        { true, 1996, utcDate(2005, 9, 15), false },
        { true, 0x6A3DF641, utcDate(2010, 5, 5), true }, // draws 6553
        { true, 0x9B92F641, utcDate(2010, 5, 5), false }, // draws 6554
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.flag << " " << c.seed << " " << c.date.wYear << "-" << c.date.wMonth << "-" << c.date.wDay);
        EXPECT_EQ(isOldMapReminderDue(c.flag, c.seed, c.date), c.due);
    }
}

// The next tick count from now whose draw makes the reminder due (or not).
std::uint64_t nextTick(std::uint64_t from, bool due)
{
    // The starting tick is a candidate too, so the result can equal from. About one draw in five
    // is due, so the search is short either way. It reseeds the platform generator at each try and
    // leaves it changed.
    for (std::uint64_t t = from;; ++t) {
        platform::srand(static_cast<std::uint32_t>(t));
        // This repeats the reminder's own arithmetic in integers, the division last. If the two
        // drift apart, the ticks chosen here no longer force the outcome the steps expect.
        if ((1 + platform::rand() * 100 / 32768 <= 20) == due)
            return t;
    }
}

TEST(MainMenuReminder, ComesBeforeTheDestinationMenuAndNoStopsIt)
{
    MenuViews views;
    START_MENU(views);
    testsupport::VirtualClock& clock = views.ui().clock();
    CTrekkoDoc& doc = *views.doc();
    ASSERT_TRUE(doc.general().noticeForUpdate);
    struct Step {
        SYSTEMTIME date;
        bool dueDraw;
        int answer; // 0: the reminder must not come
        bool flagAfter;
    };
    // The steps share one document and build on each other: the flag that No clears in the fourth
    // is what silences the fifth, although its date and its draw would both be due.
    const Step steps[] = {
        { utcDate(2005, 9, 14), true, 0, true },
        { utcDate(2005, 9, 15), false, 0, true },
        { utcDate(2005, 9, 15), true, IDYES, true },
        { utcDate(2005, 9, 15), true, IDNO, false },
        // Stopped: never again.
        { utcDate(2007, 1, 1), true, 0, false },
    };
    // One handler stays armed for every reminder that comes; a reminder
    // that must not come is cancelled and counted.
    int shown = 0;
    int answer = 0;
    // The handler passes itself on, which needs a named std::function, as a lambda held in an auto
    // variable cannot refer to itself. It holds shown, answer and itself by reference, so all
    // three must outlive the last popup.
    std::function<void()> onReminder = [&] {
        ++shown;
        // An armed handler serves one popup, so the next one is armed before this popup ends.
        views.driver().onModal(RUNTIME_CLASS(COldMapDlg), { onReminder });
        views.driver().endModal(answer ? answer : IDCANCEL);
    };
    views.driver().onModal(RUNTIME_CLASS(COldMapDlg), { onReminder });
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.date.wDay << " " << s.dueDraw << " " << s.answer);
        ASSERT_TRUE(SetSystemTime(&s.date));
        // The clock moves exactly onto the chosen tick, because the draw is seeded from the tick
        // count. Any further advance before the tap would change the draw.
        clock.advance(nextTick(clock.nowMs(), s.dueDraw) - clock.nowMs());
        const int before = shown;
        answer = s.answer;
        // A value other than 0 is put in first, so the 0 checked below must have been written by
        // the button.
        doc.m_targetPurpose = 2;
        ASSERT_TRUE(views.tapButton(u"target"));
        // The count is compared with the one before the tap, so an unwanted reminder shows up in
        // its own step. Whatever the answer, the destination menu has to follow.
        EXPECT_EQ(shown - before, s.answer ? 1 : 0);
        EXPECT_EQ(doc.general().noticeForUpdate, s.flagAfter);
        EXPECT_NE(views.targetView(), nullptr);
        EXPECT_EQ(doc.m_targetPurpose, 0);
        ASSERT_TRUE(views.pressKey(u"Back"));
        ASSERT_NE(views.menu(), nullptr);
    }
}

TEST(MainMenu, SelectMapShowsFolderNamesAndHandsOnTheFullPath)
{
    const std::u16string demo = u"\\Storage Card\\demo-town";
    const std::u16string unit = u"\\Storage Card\\maps\\unit-town";
    struct Case {
        const char* name;
        std::u16string choice;
        bool vanishes; // the set is gone when chosen
        UINT box; // 0: none
        bool ends;
    };
    const Case cases[] = {
        { "the active set", u"demo-town", false, 0, false },
        { "a set that cannot be opened", u"unit-town", true, IDS_MAP_NOT_OPENED, false },
        { "another set", u"unit-town", false, IDS_MAP_CHANGED, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuViews views;
        views.dataSets = { unit, demo };
        ASSERT_TRUE(views.ok()) << views.error();
        ASSERT_TRUE(views.startWith(false));
        FakeNavLibCore& core = *views.core();
        // The core names the active set in its own case.
        ASSERT_TRUE(core.selectDataSet(demo.c_str()));
        // Only the case differs from the path in the list, so row 0 can be preselected only by a
        // comparison that ignores case.
        core.activeDataSet = u"\\STORAGE CARD\\DEMO-TOWN";
        CMainMenuView& menu = *views.menu();
        std::vector<std::u16string> rows;
        int preselected = -1;
        std::u16string title;
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
            auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal());
            ASSERT_NE(popup, nullptr);
            title = popup->title();
            preselected = popup->selection();
            for (int i = 0; i < popup->entryCount(); ++i) {
                const ListEntry& e = *popup->entry(i);
                EXPECT_EQ(e.text, e.text2);
                rows.push_back(e.text + u"|" + e.text3);
            }
            // The set goes away while the popup already lists it, so the choice is still possible
            // and it is the opening afterwards that fails.
            if (c.vanishes)
                core.dataSetNames = { demo };
            popup->selectByText(c.choice);
            popup->onOk();
        } });
        views.lastBoxText.clear();
        if (c.box)
            views.answerMsgBox(IDOK);
        const std::u16string boxText = c.box ? views.text(c.box) : u"";
        PostedWork work;
        bool ran = false;
        bool quitPosted = false;
        // Posted work runs inside runLoop(), so onSelectMap() is called from a running message
        // loop, as a tap on the button would do.
        work.post([&] {
            menu.onSelectMap();
            ran = true;
            const HWND frame = views.frame()->m_hWnd;
            MSG msg {};
            // PM_NOREMOVE leaves the request in the queue, because the loop still needs it to end.
            // Where the choice posted none, the test posts its own, or runLoop() would not come
            // back.
            quitPosted = PeekMessageW(&msg, frame, WM_TREKKO_QUIT, WM_TREKKO_QUIT, PM_NOREMOVE);
            if (!quitPosted)
                PostMessageW(frame, WM_TREKKO_QUIT, 0, 0);
        });
        EXPECT_EQ(views.runLoop(), 0);
        EXPECT_TRUE(ran);
        EXPECT_EQ(quitPosted, c.ends);
        EXPECT_EQ(title, u"Verf\u00fcgbare Karten:");
        // The sets were handed over with unit-town first and are listed with demo-town first, so
        // the order is not that of the core. Each row shows the folder name and carries the full
        // path as its third text.
        EXPECT_EQ(rows, (std::vector<std::u16string> { u"demo-town|" + demo, u"unit-town|" + unit }));
        EXPECT_EQ(preselected, 0);
        EXPECT_EQ(views.lastBoxText, boxText);
        // When the choice changes nothing, the upper-case spelling must survive: choosing the
        // active set again, or failing to open another, does not write the name anew.
        EXPECT_EQ(core.activeDataSet, c.ends ? unit : u"\\STORAGE CARD\\DEMO-TOWN");
    }
}

TEST(MainMenu, ButtonsLeadToTheirScreens)
{
    MenuViews views;
    START_MENU(views);
    CTrekkoDoc& doc = *views.doc();
    doc.general().lastVisibleArea = u"8.5|49.5|8.6|49.6|";
    struct Case {
        const char16_t* button;
        ViewRole role;
        bool fix;
    };
    const Case cases[] = {
        { u"route", ViewRole::RouteManager, false },
        { u"config", ViewRole::Preferences, false },
        { u"showmap", ViewRole::Map, false },
        { u"showmap", ViewRole::Map, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.role) << " " << c.fix);
        // The fix decides what the map opens on. With one it follows the position in navigation
        // mode 1 and no area is set; without one it shows the area stored in lastVisibleArea.
        views.gps.fix = c.fix;
        views.mapControl.navigationMode = 0;
        views.mapControl.viewRectText.clear();
        // The 1 is there to be overwritten: the map button has to set the purpose back to 0.
        doc.m_mapPurpose = 1;
        ASSERT_TRUE(views.tapButton(c.button));
        EXPECT_TRUE(views.showing(c.role));
        if (c.role == ViewRole::Map) {
            EXPECT_EQ(doc.m_mapPurpose, 0);
            EXPECT_EQ(views.mapControl.navigationMode, c.fix ? 1 : 0);
            EXPECT_EQ(views.mapControl.viewRectText, c.fix ? u"" : u"8.5|49.5|8.6|49.6|");
        }
        ASSERT_TRUE(views.frame()->switchToMainMenu());
        views.driver().runUntilIdle();
    }
}

TEST(MainMenuQuit, GivesUpAfterBoundedRetriesWhenTheFrameIsGone)
{
    testsupport::UiFixture ui(240, 320);
    testsupport::DebugCapture debug;
    CWnd live;
    ASSERT_TRUE(live.CreateEx(0, nullptr, u"frame", WS_POPUP, 0, 0, 10, 10, HWND(), HMENU()));
    // With a living window the first try succeeds, so no pause is needed and the virtual clock can
    // stand still.
    EXPECT_TRUE(postQuitToFrame(live.m_hWnd));
    MSG msg {};
    EXPECT_TRUE(PeekMessageW(&msg, live.m_hWnd, WM_TREKKO_QUIT, WM_TREKKO_QUIT, PM_REMOVE));

    // The handle is copied first, since DestroyWindow() clears the one in the object.
    const HWND gone = live.m_hWnd;
    live.DestroyWindow();
    // The pauses between the tries wait for virtual time: 49 of them.
    std::thread clockHand([&] {
        // postQuitToFrame() blocks the test's own thread, so a second one has to move the clock.
        // It waits until the call is really pausing before each advance; an advance made too early
        // would be lost and the pause would not end.
        for (int pause = 0; pause < 49; ++pause)
            if (ui.clock().waitForTimedWaiters(1))
                ui.clock().advance(20);
    });
    // The clock hand already runs, but it moves the time only once someone is waiting, and that
    // starts with the next call. The reading is therefore the true start.
    const std::uint64_t before = ui.clock().nowMs();
    EXPECT_FALSE(postQuitToFrame(gone));
    clockHand.join();
    // 50 tries have 49 pauses between them, 49 * 20 = 980 ms in all, with none after the last try.
    EXPECT_EQ(ui.clock().nowMs() - before, 49u * 20u);
    EXPECT_FALSE(debug.text().empty());
}

} // namespace
