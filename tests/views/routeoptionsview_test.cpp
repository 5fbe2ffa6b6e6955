// The route options screen: what it shows for each route type and factor,
// the route-type and factor choices with the rows they take from the
// document, and the start button in each of the four options contexts.
#include "controls/langstring.h"
#include "controls/sharedcontrols.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/views/viewfixture.h"
#include "views/mainmenuview.h"
#include "views/mapview.h"
#include "views/resource.h"
#include "views/routeoptionsview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the route options screen through a fixture whose routing object, position and document
// the tests set directly, then reads back captions, enabled states, stored factors and the calls
// the routing object recorded. A test opens the screen in one of four contexts with OPEN_OPTIONS,
// queues the answer to a popup or message box before the tap that raises it, and closes the
// program at the end. The context decides what the start button does; the route type and the
// factors decide what the other buttons show. Values written past the screen show up after a
// refresh or a new showing.
class RouteOptionsViews : public testsupport::ViewFixture {
public:
    // Starts the program on the main menu and shows the route options in
    // that context, from the main menu (the screen Back returns to); null
    // on failure.
    CRouteOptionsView* open(int context, int routeType = 2)
    {
        // The document and the frame are used further down, so nothing goes on unless the program
        // has started, and the idle run lets the main menu settle first.
        if (!ok() || !start())
            return nullptr;
        driver().runUntilIdle();
        // Type and context are written before the switch because the first showing already acts on
        // them: type 1, for instance, becomes 2 there.
        routing.routeType = routeType;
        doc()->m_optionsContext = context;
        if (!frame() || !frame()->switchToRouteOptionsView(false))
            return nullptr;
        driver().runUntilIdle();
        return activeView<CRouteOptionsView>();
    }

    std::u16string caption(const std::u16string& key)
    {
        const CBaseView* view = activeView<CBaseView>();
        const CLinkedButton* button = view ? view->findButton(key) : nullptr;
        if (!button || !button->m_hWnd)
            return u"<none>";
        // The call writes at most 255 characters and the terminator, so a longer caption would be
        // compared cut off.
        WCHAR text[256] {};
        ::GetWindowTextW(button->m_hWnd, text, 256);
        return text;
    }
    // A key without a button counts as disabled, so only a true result proves that the button is
    // there.
    bool enabled(const std::u16string& key)
    {
        const CBaseView* view = activeView<CBaseView>();
        const CLinkedButton* button = view ? view->findButton(key) : nullptr;
        return button && button->m_hWnd && ::IsWindowEnabled(button->m_hWnd);
    }
    // The assertion returns from this helper alone: after a failed tap the idle run is skipped,
    // but the calling test goes on.
    void tap(const std::u16string& key)
    {
        ASSERT_TRUE(tapButton(key)) << std::string(key.begin(), key.end());
        driver().runUntilIdle();
    }

    // A point of the route; its leg is `metres` long (0: not calculated).
    zeb::IntfPtr<ITarget> point(std::int32_t metres = 0)
    {
        auto* target = new FakeTarget;
        // The recent targets keep only targets with a country.
        target->setCountry(1);
        target->setCity(5, u"62701");
        target->routeDistance = metres;
        return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(target));
    }
    // Gives 0 without a document or a list, so a test compares with a count taken before its
    // action instead of a fixed number.
    std::size_t recentCount()
    {
        std::vector<zeb::IntfPtr<IStoredTarget>> entries;
        if (doc() && doc()->recentTargets())
            doc()->recentTargets()->getEntries(entries);
        return entries.size();
    }
    // The calculations asked of the routing object.
    std::vector<std::string> calculations()
    {
        // Picks the two calculating calls out of the record in the order they were made. The
        // record grows over the whole test, so a step that wants its own calls alone has to clear
        // it first.
        std::vector<std::string> out;
        for (const std::string& call : routing.calls)
            if (call == "calculateRouteList" || call == "startNavigation")
                out.push_back(call);
        return out;
    }
};

// This is a macro because the assertions must return from the test itself and `view` must be
// declared in the test's scope. The trailing arguments go to open(): the context, then the route
// type, which is 2 if left out.
#define OPEN_OPTIONS(views, view, ...)                                                                       \
    ASSERT_TRUE((views).ok()) << (views).error();                                                            \
    CRouteOptionsView* view = (views).open(__VA_ARGS__);                                                     \
    ASSERT_NE(view, nullptr)

// Expected captions are loaded by id, so the tests do not depend on the wording of the language in
// use.
std::u16string text(UINT id) { return loadLanguageString(id); }

TEST(RouteOptionsView, FirstShowingAndWhatEachRouteTypeAllows)
{
    RouteOptionsViews views;
    OPEN_OPTIONS(views, view, 0, 1);
    // The optimal type is not offered: the first showing makes it fast.
    EXPECT_EQ(views.routing.routeType, 2);
    EXPECT_EQ(views.caption(u"routetype"), text(IDS_ROUTETYPE_2));
    EXPECT_EQ(::GetFocus(), view->findButton(u"startnavi")->m_hWnd);
    EXPECT_EQ(view->label(0).text(), text(IDS_LABEL_ROUTETYPE));

    // The order of the rows matters at the end: type 7 expects the caption that type 6 has just
    // left behind, while the motorway button becomes available again.
    const struct {
        int type;
        UINT caption;
        bool motorways;
    } cases[] = { { 2, IDS_ROUTETYPE_2, true }, { 3, IDS_ROUTETYPE_3, true }, { 4, IDS_ROUTETYPE_4, false },
        { 5, IDS_ROUTETYPE_5, false }, { 6, IDS_ROUTETYPE_6, false }, { 7, IDS_ROUTETYPE_6, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        views.routing.routeType = c.type;
        // The type was written directly into the routing object, so the screen has to be told to
        // refresh its buttons.
        view->onControlsEnabled();
        // An unknown type leaves the caption of the last one.
        EXPECT_EQ(views.caption(u"routetype"), text(c.caption));
        EXPECT_EQ(views.enabled(u"highway"), c.motorways);
        EXPECT_TRUE(views.enabled(u"ferry"));
        EXPECT_TRUE(views.enabled(u"toll"));
    }

    // The start caption by context; during guidance the main menu is hidden.
    const struct {
        int context;
        UINT caption;
        bool mainMenu;
    } starts[] = { { 0, IDS_START_NAVIGATION, true }, { 1, IDS_START_NAVIGATION, true },
        { 3, IDS_START_CALCULATE, true }, { 2, IDS_START_RECALCULATE, false } };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.context);
        views.doc()->m_optionsContext = s.context;
        // Hiding and showing the screen again makes it take up the context written just before.
        view->activate(false);
        view->activate(true);
        EXPECT_EQ(views.caption(u"startnavi"), text(s.caption));
        EXPECT_EQ(::IsWindowVisible(SharedControls::mainMenu().m_hWnd) != FALSE, s.mainMenu);
    }
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteOptionsView, FactorCaptionsAndChoices)
{
    RouteOptionsViews views;
    OPEN_OPTIONS(views, view, 0);
    // A copy of the active row, made before any choice, to compare with what "use" puts back
    // later.
    RouteFactorRecord row;
    views.doc()->preference().getActivePreference(row);
    // A reference to the live factors of the routing object, so the checks below see what the
    // screen has stored.
    auto& factors = views.routing.factors;

    // A stored 0.05 is the float 0.05, not the double.
    factors[17] = 0.05f;
    factors[16] = 0.0f;
    factors[0] = 1.3f;
    // The toll button shows factor 17, the ferry button 16 and the motorway button 0. The three
    // values cover the three captions: 0.05 reads as avoid, 0 as never and 1.3 as use.
    view->onControlsEnabled();
    EXPECT_EQ(views.caption(u"toll"), text(IDS_FACTOR_AVOID));
    EXPECT_EQ(views.caption(u"ferry"), text(IDS_FACTOR_NEVER));
    EXPECT_EQ(views.caption(u"highway"), text(IDS_FACTOR_USE));

    // Motorways avoided set both motorway factors; "use" takes both back
    // from the active row.
    views.answerChoiceById(50);
    views.tap(u"highway");
    // The entry with id 50 is stored as 0.05f. Both sides are the same float, so the exact
    // comparison holds.
    EXPECT_EQ(factors[0], 0.05f);
    EXPECT_EQ(factors[8], 0.05f);
    EXPECT_EQ(views.caption(u"highway"), text(IDS_FACTOR_AVOID));
    views.answerChoice(text(IDS_FACTOR_USE));
    views.tap(u"highway");
    EXPECT_EQ(factors[0], row.factors[0]);
    EXPECT_EQ(factors[8], row.factors[8]);

    // The list opens on the entry of the value shown; closing it without a
    // choice changes nothing.
    int selected = -1;
    views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
        auto* popup = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal());
        // Without a popup or a selected entry the value stays -1, so the check for 0 below cannot
        // pass by accident.
        if (popup && popup->entry(popup->selection()))
            selected = popup->entry(popup->selection())->id;
        // This stands outside the condition so that the popup is closed even when the entry could
        // not be read.
        views.driver().endModal(IDCANCEL);
    } });
    views.tap(u"ferry");
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(factors[16], 0.0f);

    // Walking keeps 2.0 for "use": shown as use, stored as 2.0 again.
    views.routing.routeType = 6;
    factors[16] = 2.0f;
    view->onControlsEnabled();
    EXPECT_EQ(views.caption(u"ferry"), text(IDS_FACTOR_USE));
    views.answerChoiceById(1000);
    views.tap(u"ferry");
    EXPECT_EQ(factors[16], 2.0f);
    views.answerChoiceById(0);
    views.tap(u"toll");
    EXPECT_EQ(factors[17], 0.0f);
    // The choices made above have marked the options as changed; during guidance the start button
    // depends on this mark.
    EXPECT_TRUE(view->optionsChanged());
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteOptionsView, RouteTypeSetsVoiceAndFactorRow)
{
    // The voices come in pairs, the even number for metres and the next one for the other unit:
    // type 4 expects 2 or 3, type 6 expects 4 or 5. Their rows, 5 and 7, are the same in both
    // units. For type 3 the row differs with the speed profile: profile 5 expects row 1, profile 0
    // expects row 0.
    const struct {
        int type;
        int activeProfile;
        bool meters;
        int voice;
        int row;
    } cases[] = { { 2, 3, true, 0, 3 }, { 3, 5, true, 0, 1 }, { 3, 0, false, 1, 0 }, { 4, 2, true, 2, 5 },
        { 4, 2, false, 3, 5 }, { 6, 1, true, 4, 7 }, { 6, 1, false, 5, 7 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A new fixture for each case keeps the voice, row and profile of one case out of the
        // next.
        RouteOptionsViews views;
        // The screen opens with another type than the one to be picked, so that the choice is a
        // real change: 3 before picking 2, otherwise 2.
        OPEN_OPTIONS(views, view, 0, c.type == 2 ? 3 : 2);
        (void)view;
        const std::u16string prefs = u"\\My Flash Disk\\prefs.ini";
        const auto before = views.root().root().readFile(prefs);
        // The unit and the profile must be in place before the popup is answered, since the voice
        // and the row follow from them.
        views.doc()->format().meters = c.meters;
        views.doc()->speedProfile().activeProfile = c.activeProfile;
        // Drops the calls made while the screen opened, so the exact list expected below holds
        // those of the choice alone.
        views.routing.optionCalls.clear();

        std::vector<int> offered;
        int selected = -1;
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
            auto* popup = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal());
            if (!popup)
                return;
            // The entries are read before onOk(), while the popup is still open.
            for (int i = 0; i < popup->entryCount(); ++i)
                offered.push_back(popup->entry(i)->id);
            selected = popup->entry(popup->selection())->id;
            popup->selectById(c.type);
            popup->onOk();
        } });
        views.tap(u"routetype");

        // Type 5 is not offered although the screen has a caption for it, and neither are 1 and 7.
        EXPECT_EQ(offered, (std::vector<int> { 2, 3, 4, 6 }));
        EXPECT_EQ(selected, c.type == 2 ? 3 : 2);
        EXPECT_EQ(views.core()->voiceKind, c.voice);
        EXPECT_EQ(views.doc()->preference().activePreference, c.row);
        // The routing object must have received the whole row, compared factor by factor.
        const RouteFactorRecord& expected = views.doc()->preference().rows[c.row];
        EXPECT_TRUE(std::equal(std::begin(expected.factors), std::end(expected.factors),
            std::begin(views.routing.lastFactors.factors)));
        // The order is part of the check: the factors go out before the type, each once.
        EXPECT_EQ(views.routing.optionCalls,
            (std::vector<std::string> { "setRouteFactors", "setRouteType(" + std::to_string(c.type) + ")" }));
        // The array starts at type 1, hence the index one lower: type 4 reads entry 3,
        // IDS_ROUTETYPE_4.
        constexpr UINT kTypeTexts[] = { IDS_ROUTETYPE_1, IDS_ROUTETYPE_2, IDS_ROUTETYPE_3, IDS_ROUTETYPE_4,
            IDS_ROUTETYPE_5, IDS_ROUTETYPE_6 };
        EXPECT_EQ(views.caption(u"routetype"), text(kTypeTexts[c.type - 1]));
        // Kept in memory: the file is written when the document closes.
        EXPECT_EQ(views.root().root().readFile(prefs), before);
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(RouteOptionsView, StartInContextZeroNavigatesToTheCurrentTarget)
{
    // Status 8 is a calculation that succeeds and leads to the map; 5 is one that fails and raises
    // a message box.
    for (const int status : { 8, 5 }) {
        SCOPED_TRACE(status);
        RouteOptionsViews views;
        OPEN_OPTIONS(views, view, 0);
        const zeb::IntfPtr<IRouteManager> route = views.doc()->getRouteManager();
        // An older point with a calculated leg. The start has to replace it, which is why one
        // point is expected afterwards and not two.
        route->appendTarget(views.point(500));
        const zeb::IntfPtr<ITarget> target = views.point();
        views.doc()->setCurrentTarget(target);
        views.gps.fix = true;
        views.routing.calculationStatus = status;
        // Counted after the current target is set, so the difference measured below belongs to the
        // start button.
        const std::size_t recent = views.recentCount();
        if (status != 8)
            views.answerMsgBox(IDOK);
        views.tap(u"startnavi");

        ASSERT_EQ(route->getCount(), 1);
        // Pointers are compared: the route must hold the very target set above, not an equal one.
        EXPECT_EQ(route->getTarget(0).get(), target.get());
        EXPECT_EQ(views.calculations(), (std::vector<std::string> { "startNavigation" }));
        // Also after a failure.
        EXPECT_EQ(views.recentCount(), recent + 1);
        EXPECT_EQ(views.activeView<CMapView>() != nullptr, status == 8);
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(RouteOptionsView, StartInContextOneCalculatesOnlyWhatIsMissing)
{
    // Legs of 1200 metres are used as they are and guidance starts at once. With legs of 0 the
    // list is calculated first, and guidance follows only if that succeeds: status 5 ends after
    // the first call.
    const struct {
        std::int32_t leg;
        int status;
        std::vector<std::string> calculations;
    } cases[] = {
        { 1200, 8, { "startNavigation" } },
        { 0, 8, { "calculateRouteList", "startNavigation" } },
        { 0, 5, { "calculateRouteList" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leg);
        RouteOptionsViews views;
        OPEN_OPTIONS(views, view, 1);
        const zeb::IntfPtr<IRouteManager> route = views.doc()->getRouteManager();
        route->appendTarget(views.point());
        route->appendTarget(views.point());
        // Changing the list drops the legs: they are set afterwards.
        for (int i = 0; i < 2; ++i)
            dynamic_cast<FakeTarget&>(*route->getTarget(i)).routeDistance = c.leg;
        views.gps.fix = true;
        views.routing.calculationStatus = c.status;
        if (c.status != 8)
            views.answerMsgBox(IDOK);
        views.tap(u"startnavi");
        EXPECT_EQ(views.calculations(), c.calculations);
        // Both points stay in this context, whereas context 0 replaces the list with the current
        // target.
        EXPECT_EQ(route->getCount(), 2);
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(RouteOptionsView, StartDuringGuidanceRecalculatesOnlyAfterAChange)
{
    RouteOptionsViews views;
    OPEN_OPTIONS(views, view, 2);
    // Leaving the screen puts this value back into m_optionsContext, which is why 2 is written
    // again before each later visit.
    views.doc()->m_prevOptionsContext = 1;
    views.doc()->getRouteManager()->appendTarget(views.point(900));
    views.routing.navigating = true;
    views.gps.fix = true;

    // Unchanged options: back to the screen before, nothing calculated.
    views.tap(u"startnavi");
    EXPECT_NE(views.activeView<CMainMenuView>(), nullptr);
    EXPECT_TRUE(views.calculations().empty());
    EXPECT_EQ(views.doc()->m_optionsContext, 1);

    // A change left with Back still counts at the next visit.
    views.doc()->m_optionsContext = 2;
    // Set to something other than 0 so that the reset done by Back can be seen.
    views.doc()->m_mapPurpose = 1;
    ASSERT_TRUE(views.frame()->switchToRouteOptionsView(false));
    views.driver().runUntilIdle();
    views.answerChoiceById(0);
    views.tap(u"toll");
    EXPECT_TRUE(view->optionsChanged());
    ASSERT_TRUE(views.pressKey(u"Back"));
    views.driver().runUntilIdle();
    EXPECT_EQ(views.doc()->m_optionsContext, 1);
    EXPECT_EQ(views.doc()->m_mapPurpose, 0);
    EXPECT_TRUE(views.calculations().empty());

    views.doc()->m_optionsContext = 2;
    ASSERT_TRUE(views.frame()->switchToRouteOptionsView(false));
    views.driver().runUntilIdle();
    views.tap(u"startnavi");
    // The record has not been cleared since the start of the test, so a single entry also proves
    // that the two earlier visits calculated nothing.
    EXPECT_EQ(views.calculations(), (std::vector<std::string> { "startNavigation" }));
    // The recalculation takes the mark back; otherwise the next visit would count as changed
    // without a new choice.
    EXPECT_FALSE(view->optionsChanged());
    EXPECT_EQ(views.doc()->m_optionsContext, 1);
    EXPECT_NE(views.activeView<CMapView>(), nullptr);

    // Not navigating: a change alone goes back too.
    views.routing.navigating = false;
    views.doc()->m_optionsContext = 2;
    ASSERT_TRUE(views.frame()->switchToRouteOptionsView(false));
    views.driver().runUntilIdle();
    views.answerChoiceById(50);
    views.tap(u"ferry");
    // Removes the "startNavigation" of the visit before, which would otherwise make the check for
    // no calculation fail.
    views.routing.calls.clear();
    views.tap(u"startnavi");
    EXPECT_TRUE(views.calculations().empty());
    // The screen before is the map this time, because the recalculation above led there.
    EXPECT_NE(views.activeView<CMapView>(), nullptr);
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteOptionsView, StartFromTheRouteManagerCalculatesWithoutGuidance)
{
    RouteOptionsViews views;
    OPEN_OPTIONS(views, view, 3);
    const zeb::IntfPtr<IRouteManager> route = views.doc()->getRouteManager();
    route->appendTarget(views.point());
    route->appendTarget(views.point());
    // Marked as reached by hand, so that the check below can show that the calculation takes the
    // mark away.
    route->getTarget(0)->setReached(true);
    views.tap(u"startnavi");
    EXPECT_EQ(views.calculations(), (std::vector<std::string> { "calculateRouteList" }));
    EXPECT_FALSE(route->getTarget(0)->isReached());
    EXPECT_FALSE(views.routing.navigating);
    EXPECT_NE(views.activeView<CMainMenuView>(), nullptr);
    // The context stays at 3 here, unlike during guidance, where leaving restores the one before.
    EXPECT_EQ(views.doc()->m_optionsContext, 3);
    EXPECT_EQ(views.close(), 0);
}

// The focus stays where the driver sees it: on the control whose popup has
// just closed, and on the start button when the screen comes back from the
// route manager after it was left by the main-menu button.
TEST(RouteOptionsView, TheFocusStaysOnAControlOfTheScreen)
{
    RouteOptionsViews views;
    OPEN_OPTIONS(views, view, 0);
    // One handle serves the whole test, because the same view comes back at the end, as asserted
    // there.
    const HWND start = view->findButton(u"startnavi")->m_hWnd;
    ASSERT_EQ(::GetFocus(), start);
    for (const char16_t* key : { u"routetype", u"ferry" }) {
        SCOPED_TRACE(std::string(key, key + std::char_traits<char16_t>::length(key)));
        const HWND button = view->findButton(key)->m_hWnd;
        ::SetFocus(button);
        // Proves that Return really opened the popup; without it the focus check would pass even
        // if nothing had happened.
        bool shown = false;
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&views, &shown] {
            shown = true;
            views.driver().endModal(IDCANCEL);
        } });
        ASSERT_TRUE(views.pressKey(u"Return"));
        views.driver().runUntilIdle();
        EXPECT_TRUE(shown);
        EXPECT_EQ(::GetFocus(), button);
    }

    // Left by the main-menu button; the route manager's calculation leads
    // back here.
    const HWND mainMenu = SharedControls::mainMenu().m_hWnd;
    ::SetFocus(mainMenu);
    // The main-menu button holds the focus when the screen is left, so the start button can have
    // it at the end only if the screen sets it on coming back.
    const RECT r = testsupport::UiDriver::windowRect(mainMenu);
    views.driver().tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    views.driver().runUntilIdle();
    ASSERT_NE(views.activeView<CMainMenuView>(), nullptr);
    ASSERT_TRUE(views.frame()->switchToRouteManagerView(false));
    views.driver().runUntilIdle();
    // Written before the switch, so that the screen comes up in the context of a route manager
    // calculation.
    views.doc()->m_optionsContext = 3;
    ASSERT_TRUE(views.frame()->switchToRouteOptionsView(true));
    views.driver().runUntilIdle();
    ASSERT_EQ(views.activeView<CRouteOptionsView>(), view);
    EXPECT_EQ(::GetFocus(), start);
    EXPECT_FALSE(views.screenshot("routeoptions-from-routemanager").empty());
    EXPECT_EQ(views.close(), 0);
}

} // namespace
