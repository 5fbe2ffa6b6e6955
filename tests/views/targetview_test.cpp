// The destination menu: the country (and state) preset, the country popup,
// the stored targets and where its buttons and Back lead.
#include "menuviews.h"

#include "controls/editpopup.h"
#include "controls/targetpopup.h"
#include "navlib/imapcontrol.h"
#include "views/resource.h"

#include <gtest/gtest.h>

using testsupport::UiDriver;

namespace {

// Checks the destination menu, reached from the main menu by its "target" button, against a
// search, target lists and a map control that the tests fill themselves. START_TARGET_VIEW goes
// that way and fails the test at once if the menu does not come up. What the menu presets on
// showing has to be set before that tap; a value changed later needs a refresh. A country or state
// chosen is then followed into the current target, the last target and the button's caption, which
// have to agree.
#define START_TARGET_VIEW(views)                                                                             \
    ASSERT_TRUE((views).ok()) << (views).error();                                                            \
    ASSERT_TRUE((views).startWith());                                                                        \
    ASSERT_TRUE((views).tapButton(u"target"));                                                               \
    ASSERT_NE((views).targetView(), nullptr)

std::u16string countryCaption(CTargetView& view) { return UiDriver::text(view.countryButton().m_hWnd); }

// Gives one answer for two buttons: address and POI have to be enabled together, so a difference
// is reported here, and the state of the address button is returned.
bool addressAndPoiEnabled(CTargetView& view)
{
    const bool address = UiDriver::enabled(view.addressButton().m_hWnd);
    EXPECT_EQ(UiDriver::enabled(view.poiButton().m_hWnd), address);
    return address;
}

TEST(TargetView, TheOnlyCountryIsPresetWithoutATap)
{
    // With one country in the search the preset is expected; with two the user has to choose, and
    // nothing may be filled in.
    for (const bool single : { true, false }) {
        SCOPED_TRACE(single);
        MenuViews views;
        views.search.countries = { { u"Deutschland", 276 } };
        if (!single)
            views.search.countries.push_back({ u"\u00d6sterreich", 40 });
        START_TARGET_VIEW(views);
        CTargetView& view = *views.targetView();
        const zeb::IntfPtr<ITarget> target = views.doc()->getCurrentTarget();
        EXPECT_EQ(target->hasCountry(), single);
        // The preset reaches the last target too: 276 with the single country, 0 while nothing is
        // chosen.
        EXPECT_EQ(views.doc()->lastTarget()->getCountryCode(), single ? 276 : 0);
        EXPECT_EQ(countryCaption(view), single ? u"Deutschland" : views.text(IDS_NOT_CHOSEN));
        EXPECT_EQ(addressAndPoiEnabled(view), single);
        // Guards the comparison above: if the language text were missing, two empty strings would
        // be equal.
        EXPECT_FALSE(countryCaption(view).empty());
        EXPECT_EQ(UiDriver::text(view.addressButton().m_hWnd), views.text(IDS_TARGET_ADDRESS));
    }
}

TEST(TargetView, TakesTheLastTargetsCountryAndState)
{
    // `lastState` is put into the last target beforehand, `searchStates` is what the search
    // offers, and `state` is expected in both targets afterwards.
    struct Case {
        const char* name;
        bool us;
        std::int32_t country;
        std::uint16_t lastState;
        std::vector<FederalStateEntry> searchStates;
        std::uint16_t state;
        std::u16string caption;
    };
    // State 32 of the last target is kept even though the search offers none. With 0, a single
    // state in the search is taken, here 6; with two of them the state remains 0 and the caption
    // speaks of all states.
    const Case cases[] = {
        { "a country", false, 276, 0, {}, 0, u"Deutschland" },
        { "a US state", true, 49, 32, {}, 32, u"Nevada" },
        { "the search's only state", true, 49, 0, { { u"California", 6 } }, 6, u"California" },
        { "all states", true, 49, 0, { { u"California", 6 }, { u"Nevada", 32 } }, 0,
            u"United States - all states" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuViews views;
        ASSERT_TRUE(views.ok()) << views.error();
        // The macro does not fit here: the last target exists only once the program has started,
        // and it must be filled before the menu is opened.
        ASSERT_TRUE(views.startWith());
        views.core()->mapRegionFlag = c.us ? 1 : 0;
        // Two countries: the preset must come from the last target.
        views.search.countries = { { u"Deutschland", 276 }, { u"United States", 49 } };
        views.search.federalStates = c.searchStates;
        const zeb::IntfPtr<ITarget>& last = views.doc()->lastTarget();
        last->setCountry(c.country);
        last->setFederalState(c.lastState);
        ASSERT_TRUE(views.tapButton(u"target"));
        CTargetView& view = *views.targetView();
        const zeb::IntfPtr<ITarget> target = views.doc()->getCurrentTarget();
        EXPECT_EQ(target->getCountryCode(), c.country);
        EXPECT_EQ(target->getFederalStateId(), c.state);
        // A state taken from the search is written back: in the third case the last target goes
        // from 0 to 6.
        EXPECT_EQ(last->getFederalStateId(), c.state);
        // For all states the caption is put together from the language text, so the literal in the
        // table is not compared in that case.
        const std::u16string expected
            = c.state || !c.us ? c.caption : u"United States - " + views.text(IDS_ALL_STATES);
        EXPECT_EQ(countryCaption(view), expected);
        EXPECT_TRUE(addressAndPoiEnabled(view));
    }
}

TEST(TargetView, CountryPopupOnAUsMapListsStatesAndAllStatesFor49And10)
{
    MenuViews views;
    // Deliberately not in alphabetical order, since the popup is expected to sort its rows.
    views.search.countries
        = { { u"United States", 49 }, { u"Canada", 10 }, { u"Guam", 77 }, { u"\u00d6sterreich", 40 } };
    views.search.federalStatesByCountry = {
        { 49, { { u"Nevada", 32 }, { u"California", 6 } } },
        { 10, { { u"Yukon", 3 } } },
        { 77, { { u"Guam", 1 }, { u"Saipan", 2 } } },
    };
    START_TARGET_VIEW(views);
    views.core()->mapRegionFlag = 1;
    CTargetView& view = *views.targetView();
    // The region flag was set after the menu came up, so the refresh has to be asked for.
    view.onControlsEnabled();
    EXPECT_EQ(countryCaption(view), views.text(IDS_NOT_CHOSEN));
    EXPECT_FALSE(addressAndPoiEnabled(view));
    const std::u16string all = views.text(IDS_ALL_STATES);
    ASSERT_FALSE(all.empty());

    // The defaulted comparison lets the whole list be checked in one step, order included.
    struct Row {
        std::u16string text;
        int id, value;
        bool operator==(const Row&) const = default;
    };
    // Each round: what the popup lists, its preselection, then the choice
    // (empty: cancel).
    std::vector<Row> rows;
    std::u16string preselected;
    // One round: the old rows are dropped, the handler is registered, and then the tap opens the
    // popup that runs it. Rows and preselection are written to the variables outside, so they can
    // be checked after the popup has closed.
    const auto run = [&](const std::u16string& choice) {
        rows.clear();
        views.driver().onModal(RUNTIME_CLASS(CEditPopup), { [&, choice] {
            auto* popup = dynamic_cast<CEditPopup*>(UiDriver::modal());
            ASSERT_NE(popup, nullptr);
            EXPECT_EQ(popup->matchMode(), 1);
            for (int i = 0; i < popup->entryCount(); ++i) {
                const ListEntry& e = *popup->entry(i);
                EXPECT_EQ(e.text, e.text2);
                rows.push_back({ e.text, e.id, e.value });
            }
            // Read before any choice is made, as selecting a row would overwrite it.
            preselected = popup->entry(popup->selection())->text;
            if (choice.empty()) {
                views.driver().endModal(IDCANCEL);
                return;
            }
            popup->selectByText(choice);
            popup->onOk();
        } });
        ASSERT_TRUE(views.tapButton(u"country"));
    };

    run(u"United States - " + all);
    // The id is the state and the value the country. The row for all states, with id 0, appears
    // for country 49 with its two states, but not for 10 with a single state nor for 77 with two.
    // Country 40 has no states and gives no row.
    const std::vector<Row> expected {
        { u"Canada - Yukon", 3, 10 },
        { u"Guam - Guam", 1, 77 },
        { u"Guam - Saipan", 2, 77 },
        { u"United States - " + all, 0, 49 },
        { u"United States - California", 6, 49 },
        { u"United States - Nevada", 32, 49 },
    };
    EXPECT_EQ(rows, expected);
    // The target is fetched once and read again after the later rounds, so those choices must
    // change this same object.
    const zeb::IntfPtr<ITarget> target = views.doc()->getCurrentTarget();
    const zeb::IntfPtr<ITarget>& last = views.doc()->lastTarget();
    EXPECT_EQ(target->getCountryCode(), 49);
    EXPECT_EQ(target->getFederalStateId(), 0);
    EXPECT_EQ(last->getCountryCode(), 49);
    EXPECT_EQ(countryCaption(view), u"United States - " + all);
    EXPECT_TRUE(addressAndPoiEnabled(view));

    run(u"Canada - Yukon");
    EXPECT_EQ(target->getCountryCode(), 10);
    EXPECT_EQ(target->getFederalStateId(), 3);
    EXPECT_EQ(last->getFederalStateId(), 3);
    // With a state chosen the button shows the state alone, though the row in the popup reads
    // "Canada - Yukon".
    EXPECT_EQ(countryCaption(view), u"Yukon");

    // Cancelled: the state chosen last is preselected and stays.
    target->setName(u"kept");
    run(u"");
    EXPECT_EQ(preselected, u"Canada - Yukon");
    EXPECT_EQ(target->getFederalStateId(), 3);
    // The name given before the popup opened serves as a mark that cancelling left the target
    // untouched.
    EXPECT_EQ(target->getName(), u"kept");
    EXPECT_EQ(countryCaption(view), u"Yukon");
}

TEST(TargetView, CountryPopupElsewhereListsCountries)
{
    MenuViews views;
    views.search.countries = { { u"\u00d6sterreich", 40 }, { u"Deutschland", 276 } };
    START_TARGET_VIEW(views);
    std::vector<std::u16string> texts;
    views.driver().onModal(RUNTIME_CLASS(CEditPopup), { [&] {
        auto* popup = dynamic_cast<CEditPopup*>(UiDriver::modal());
        ASSERT_NE(popup, nullptr);
        for (int i = 0; i < popup->entryCount(); ++i)
            texts.push_back(popup->entry(i)->text);
        // In this list the id is the country code, while in the list with states it is the state.
        popup->selectById(40);
        popup->onOk();
    } });
    ASSERT_TRUE(views.tapButton(u"country"));
    // Sorted by name, although the search delivered them the other way round.
    EXPECT_EQ(texts, (std::vector<std::u16string> { u"Deutschland", u"\u00d6sterreich" }));
    EXPECT_EQ(views.doc()->getCurrentTarget()->getCountryCode(), 40);
    EXPECT_EQ(views.doc()->lastTarget()->getCountryCode(), 40);
    EXPECT_EQ(countryCaption(*views.targetView()), u"\u00d6sterreich");

    // Another map clears the targets and tells the views: the caption follows.
    ASSERT_TRUE(views.doc()->selectMap(views.dataSets.back().c_str()));
    EXPECT_EQ(countryCaption(*views.targetView()), views.text(IDS_NOT_CHOSEN));
    EXPECT_FALSE(addressAndPoiEnabled(*views.targetView()));
}

TEST(TargetView, StoredTargetsLeadOnByWhatTheyResolveTo)
{
    struct Case {
        const char* name;
        bool recent;
        std::u16string city, poi;
        std::int32_t status;
        ViewRole next; // MainMenu: the destination menu stays
        UINT box;
    };
    // A target resolved to its city leads on just as a fully resolved one does, and a POI decides
    // between the two next screens. A target without a city stays on the menu silently; an
    // ambiguous one stays too, but with a message box.
    const Case cases[] = {
        { "recent, with a POI", true, u"Lindenau", u"Rathaus", kResolved, ViewRole::PoiOther, 0 },
        { "recent, a city", true, u"Lindenau", u"", kResolvedToCity, ViewRole::Address, 0 },
        { "stored, a city", false, u"Felsdorf", u"", kResolved, ViewRole::Address, 0 },
        { "no city", true, u"", u"", kResolved, ViewRole::MainMenu, 0 },
        { "unresolved", false, u"Felsdorf", u"", kResolveAmbiguous, ViewRole::MainMenu,
            IDS_TARGET_UNRESOLVED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list will point at these local objects, so they are declared before the fixture and
        // outlive it.
        PlaceStoredTarget other(u"Other", u"Elsewhere");
        PlaceStoredTarget chosen(u"Chosen", c.city, c.poi);
        chosen.status = c.status;
        MenuViews views;
        ListStorage& list = c.recent ? views.recent : views.favourites;
        list.entries = { zeb::IntfPtr<IStoredTarget>(&other), zeb::IntfPtr<IStoredTarget>(&chosen) };
        START_TARGET_VIEW(views);
        CTargetView& view = *views.targetView();
        // Only one of the two lists is filled, so the button of the other must be disabled.
        EXPECT_TRUE(UiDriver::enabled((c.recent ? view.recentButton() : view.storedButton()).m_hWnd));
        EXPECT_FALSE(UiDriver::enabled((c.recent ? view.storedButton() : view.recentButton()).m_hWnd));
        views.answerChoice(u"Chosen");
        // Emptied so that any text found later comes from this tap.
        views.lastBoxText.clear();
        if (c.box)
            views.answerMsgBox(IDOK);
        ASSERT_TRUE(views.tapButton(c.recent ? u"recent" : u"stored"));
        // Counts the resolutions: the chosen entry is resolved once, and listing the other one
        // does not resolve it.
        EXPECT_EQ(chosen.resolved, 1);
        EXPECT_EQ(other.resolved, 0);
        // This holds for the unresolved entry as well: the current target takes the name even when
        // the menu stays.
        EXPECT_EQ(views.doc()->getCurrentTarget()->getName(), u"Chosen");
        EXPECT_EQ(views.lastBoxText, c.box ? views.text(c.box) : u"");
        if (c.next == ViewRole::MainMenu)
            EXPECT_EQ(views.targetView(), &view);
        else
            EXPECT_TRUE(views.showing(c.next));
        // The program is closed first, and only then are the entries it may still use taken away.
        views.close();
        list.entries.clear();
    }
}

TEST(TargetView, CancellingTheRecentTargetsRefreshesTheButtons)
{
    PlaceStoredTarget only(u"Only", u"Lindenau");
    MenuViews views;
    views.recent.entries = { zeb::IntfPtr<IStoredTarget>(&only) };
    START_TARGET_VIEW(views);
    CTargetView& view = *views.targetView();
    ASSERT_TRUE(UiDriver::enabled(view.recentButton().m_hWnd));
    // The popup emptied the list (as its delete does) and was cancelled.
    views.driver().onModal(RUNTIME_CLASS(CTargetCoordPopup), { [&] {
        views.recent.entries.clear();
        views.driver().endModal(IDCANCEL);
    } });
    ASSERT_TRUE(views.tapButton(u"recent"));
    EXPECT_EQ(only.resolved, 0);
    // The button was enabled before the popup, so it can be disabled now only if the menu looks at
    // the list again after a cancel.
    EXPECT_FALSE(UiDriver::enabled(view.recentButton().m_hWnd));
    EXPECT_EQ(views.targetView(), &view);
}

TEST(TargetView, ButtonsAndBackLeadToTheirScreens)
{
    MenuViews views;
    views.search.countries = { { u"Deutschland", 276 } };
    START_TARGET_VIEW(views);
    CTrekkoDoc& doc = *views.doc();
    struct Case {
        const char* name;
        // Kept as a function so that it runs after the loop has reset the state, not while the
        // table is built.
        std::function<void()> act;
        ViewRole next;
    };
    // The checks after the loop read what the final row leaves in the map control, so "a point on
    // the map" has to stay last.
    const Case cases[] = {
        { "address", [&] { views.tapButton(u"adress"); }, ViewRole::Address },
        { "POI", [&] { views.tapButton(u"poi"); }, ViewRole::PoiMain },
        { "Back for purpose 0", [&] { views.pressKey(u"Back"); }, ViewRole::MainMenu },
        { "Back for purpose 3",
            [&] {
                // Set inside the action, because the loop writes 0 to the purpose before each
                // case.
                doc.m_targetPurpose = 3;
                views.pressKey(u"Back");
            },
            ViewRole::Map },
        { "a point on the map", [&] { views.tapButton(u"frommap"); }, ViewRole::Map },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the menu again, wherever the case before has led.
        ASSERT_TRUE(views.frame()->switchToTargetView(true));
        views.driver().runUntilIdle();
        ASSERT_NE(views.targetView(), nullptr);
        doc.m_targetPurpose = 0;
        doc.m_mapPurpose = 1;
        // These are the opposites of what picking a point sets, so each change can be seen: the
        // modes go from 1 to 0, browsing from 0 to 1, and the empty route list is filled.
        views.mapControl.navigationMode = 1;
        views.mapControl.followPosition = 1;
        views.mapControl.northUpBrowsing = 0;
        views.mapControl.routeList = {};
        c.act();
        views.driver().runUntilIdle();
        EXPECT_TRUE(views.showing(c.next));
        // Both ways to the map, Back with purpose 3 and picking a point, must reset the 1 written
        // above.
        if (c.next == ViewRole::Map) {
            EXPECT_EQ(doc.m_mapPurpose, 0);
        }
    }
    // The last one set the map up for picking a point.
    EXPECT_EQ(views.mapControl.navigationMode, 0);
    EXPECT_EQ(views.mapControl.followPosition, 0);
    EXPECT_EQ(views.mapControl.northUpBrowsing, 1);
    EXPECT_TRUE(views.mapControl.routeList);
}

} // namespace
