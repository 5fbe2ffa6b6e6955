// The address view: what it takes over from the last address, how its
// buttons follow the target, when a target is complete, and the house-number
// and crossing lists it fills itself.
#include "adressviews.h"

#include <gtest/gtest.h>

namespace {

// The name under which the warming search is recorded. It must equal the name the view searches
// for; if the two drifted apart, the check that no such search ran would pass without testing
// anything.
constexpr char16_t kPreCachePrefix[] = u"preCachePrefixString_wont_match_anything";

// A button key for a failure message.
std::string narrow(std::u16string_view key) { return std::string(key.begin(), key.end()); }

// Every case fills the last target while the main menu is up, shows the address view, and then
// reads the current target, where the copy must have arrived. The closing part covers the opposite
// rule: a city already in the current target blocks the copy.
TEST(AddressView, ShowingItCopiesTheLastAddressIntoATargetWithoutCity)
{
    // `last` fills the last target before the view is shown; `check` reads the current target
    // afterwards.
    struct Case {
        const char* name;
        std::function<void(FakeTarget&)> last;
        std::function<void(FakeTarget&)> check;
    };
    const Case cases[] = {
        { "city only", [](FakeTarget& l) { l.setCity(kCity, u"62701"); },
            [](FakeTarget& t) {
                EXPECT_EQ(t.getCityElementId(), kCity);
                EXPECT_EQ(t.getCityCode(0), u"62701");
                EXPECT_FALSE(t.hasStreetGroup());
                EXPECT_FALSE(t.hasStreet());
            } },
        { "street group",
            [](FakeTarget& l) {
                l.setCity(kCity, u"62701");
                l.setStreetName(u"Main St");
            },
            [](FakeTarget& t) {
                EXPECT_EQ(t.getStreetGroupName(), u"Main St");
                // knowTown maps "Main St" to the streets 100 and 101, hence size 2. With two
                // candidates no single street is settled, so hasStreet stays false.
                EXPECT_EQ(t.getStreetGroupSize(), 2);
                EXPECT_FALSE(t.hasStreet());
            } },
        { "street with house number",
            [](FakeTarget& l) {
                l.setCity(kCity, u"62701");
                l.setStreetName(u"Main St");
                // The second street of the group is used on purpose: a copy that carried over the
                // name alone, or picked the group's first street, would not give 101.
                l.setStreet(kMainSt2, u"");
                l.setHouseNumber(u"12", kNoId);
            },
            [](FakeTarget& t) {
                EXPECT_EQ(t.getStreetGroupName(), u"Main St");
                EXPECT_EQ(t.getStreetId(), kMainSt2);
                EXPECT_EQ(t.getHouseNumberText(), u"12");
                EXPECT_FALSE(t.hasCrossing());
            } },
        { "street with crossing",
            [](FakeTarget& l) {
                l.setCity(kCity, u"62701");
                l.setStreet(kMillRd, u"");
                l.setCrossing(kOakAve);
            },
            [](FakeTarget& t) {
                EXPECT_EQ(t.getStreetId(), kMillRd);
                EXPECT_EQ(t.getCrossingId(), kOakAve);
                EXPECT_FALSE(t.hasHouseNumber());
            } },
        { "free position",
            [](FakeTarget& l) {
                l.setCity(kCity, u"62701");
                // Both values are exact in binary floating point, so the check can compare with
                // EXPECT_EQ and needs no tolerance.
                l.setPosition(3.5f, -2.25f);
                l.positionMoved = true;
            },
            [](FakeTarget& t) {
                FloatPoint p {};
                // Inside a lambda a failing ASSERT leaves just the lambda: the two coordinate
                // checks are skipped, but the loop still goes on.
                ASSERT_TRUE(t.getPosition(p));
                EXPECT_EQ(p.x, 3.5f);
                EXPECT_EQ(p.y, -2.25f);
                EXPECT_FALSE(t.hasStreet());
            } },
    };
    AddressViews views;
    // This already shows the address view once, with both targets still empty. The loop therefore
    // has to leave the view before it can show it anew.
    START_TOWN(views, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The takeover happens when the view is shown, so each case goes back to the main menu
        // first and prepares the targets there.
        views.frame()->switchToMainMenu();
        views.current()->reset();
        // Without this reset a case would inherit from the one before: the house number "12" would
        // still be there in the crossing case, which expects none.
        views.last()->reset();
        c.last(*views.last());
        views.showAddress();
        EXPECT_TRUE(views.current()->hasCity());
        c.check(*views.current());
    }

    // A target that has a city already is shown as it is.
    views.frame()->switchToMainMenu();
    // The last target still holds the moved position of the final case. If the view copied it here
    // by mistake, isPositionMoved would turn true and Mill Rd would be lost.
    views.current()->reset();
    views.current()->setCity(kCity, u"62701");
    views.current()->setStreet(kMillRd, u"");
    views.showAddress();
    EXPECT_EQ(views.current()->getStreetId(), kMillRd);
    EXPECT_FALSE(views.current()->hasCrossing());
    EXPECT_FALSE(views.current()->isPositionMoved());
    EXPECT_EQ(views.close(), 0);
}

// The test changes the current target behind the view's back and calls onControlsEnabled, which
// makes the view bring captions and enabled states in line with the target. No button is tapped.
TEST(AddressView, ButtonsFollowTheTarget)
{
    AddressViews views;
    START_TOWN(views, false);
    const std::u16string no = views.string(IDS_NOT_CHOSEN);
    // string() returns an empty text when the string cannot be loaded. Without this check the
    // caption comparisons could pass by matching empty against empty.
    ASSERT_FALSE(no.empty());
    EXPECT_EQ(views.view()->notChosenText(), no);

    // The four texts are the expected captions, the flags the expected enabled states. `actionsOn`
    // stands for the three buttons startnavi, showinmap and save, which switch together.
    struct Case {
        const char* name;
        std::function<void(FakeTarget&)> fill;
        std::u16string city, street, crossing, houseNumber;
        bool streetOn, crossingOn, houseNumberOn, actionsOn;
    };
    const Case cases[] = {
        { "nothing", [](FakeTarget&) {}, no, no, no, u"-", false, false, false, false },
        { "city", [](FakeTarget& t) { t.setCity(kCity, u"62701"); }, u"62701 Springfield", no, no, u"-", true,
            false, false, true },
        { "street group of two streets",
            [](FakeTarget& t) {
                t.setCity(kCity, u"62701");
                // A group of two streets has no single postal code to offer, so the city's own
                // 62701 stays in the caption.
                t.setStreetName(u"Main St");
            },
            u"62701 Springfield", u"Main St", no, u"-", true, true, true, true },
        { "street (its own postal code)",
            [](FakeTarget& t) {
                t.setCity(kCity, u"62701");
                // Street 100 has the code 62702 in knowTown, and it replaces the city's 62701 in
                // the city caption. Mill Rd has no code there, so the crossing case below keeps
                // 62701.
                t.setStreet(kMainSt1, u"");
            },
            u"62702 Springfield", u"Main St", no, u"-", true, true, true, true },
        { "house number",
            [](FakeTarget& t) {
                t.setCity(kCity, u"62701");
                t.setStreet(kMainSt1, u"");
                t.setHouseNumber(u"12", kNoId);
            },
            u"62702 Springfield", u"Main St", no, u"12", true, true, true, true },
        { "crossing, on a street without house numbers",
            [](FakeTarget& t) {
                t.setCity(kCity, u"62701");
                t.setStreet(kMillRd, u"");
                t.setCrossing(kOakAve);
                t.houseNumbersPossible = false;
            },
            u"62701 Springfield", u"Mill Rd", u"Oak Ave", u"-", true, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTarget& t = *views.current();
        t.reset();
        // Set before `fill`, so that a case can still turn it off, as the Mill Rd case does to get
        // a disabled house number button.
        t.houseNumbersPossible = true;
        c.fill(t);
        views.view()->onControlsEnabled();
        EXPECT_EQ(views.caption(u"city"), c.city);
        EXPECT_EQ(views.caption(u"street"), c.street);
        EXPECT_EQ(views.caption(u"crossing"), c.crossing);
        EXPECT_EQ(views.caption(u"housenumber"), c.houseNumber);
        EXPECT_TRUE(views.enabled(u"city"));
        EXPECT_EQ(views.enabled(u"street"), c.streetOn);
        EXPECT_EQ(views.enabled(u"crossing"), c.crossingOn);
        EXPECT_EQ(views.enabled(u"housenumber"), c.houseNumberOn);
        for (const char16_t* action : { u"startnavi", u"showinmap", u"save" })
            EXPECT_EQ(views.enabled(action), c.actionsOn) << narrow(action);
    }

    // The start caption by target purpose; a purpose it does not know is
    // stored back as 0.
    const std::pair<std::int32_t, UINT> purposes[]
        = { { 0, 22 }, { 1, 21 }, { 2, 20 }, { 3, 23 }, { 7, 22 }, { -1, 22 } };
    // Purposes 0 to 3 have their own string and are kept. For 7 and -1 the view shows string 22,
    // the one for 0, and writes 0 back to the document.
    for (const auto& [purpose, string] : purposes) {
        SCOPED_TRACE(purpose);
        views.doc()->m_targetPurpose = purpose;
        views.view()->onControlsEnabled();
        EXPECT_EQ(views.caption(u"startnavi"), views.string(string));
        EXPECT_EQ(views.doc()->m_targetPurpose, purpose >= 0 && purpose <= 3 ? purpose : 0);
    }
    EXPECT_EQ(views.close(), 0);
}

// Completeness is asked through canNavigate and is stricter than the enabled state of the buttons:
// a street name shared by two streets enables the actions but does not make a target.
TEST(AddressView, AStreetNameOfSeveralStreetsNeedsAHouseNumberOrACrossing)
{
    AddressViews views;
    START_TOWN(views, true);
    struct Case {
        const char* name;
        std::function<void(FakeTarget&)> fill;
        bool complete;
    };
    const Case cases[] = {
        { "no city", [](FakeTarget&) {}, false },
        { "city alone", [](FakeTarget& t) { t.setCity(kCity, u"62701"); }, true },
        { "street name of one street",
            [](FakeTarget& t) {
                t.setCity(kCity, u"62701");
                // Mill Rd is a group of one street (102), so the name alone is unambiguous and the
                // target is complete.
                t.setStreetName(u"Mill Rd");
            },
            true },
        { "street name of two streets",
            [](FakeTarget& t) {
                t.setCity(kCity, u"62701");
                t.setStreetName(u"Main St");
            },
            false },
        { "with a house number",
            [](FakeTarget& t) {
                t.setCity(kCity, u"62701");
                t.setStreetName(u"Main St");
                // The number completes the target although no street id has been set; the group
                // name stays as it is.
                t.setHouseNumber(u"12", kNoId);
            },
            true },
        { "with a crossing (which fixes the street)",
            [](FakeTarget& t) {
                t.setCity(kCity, u"62701");
                t.setStreetName(u"Main St");
                t.setStreet(kMainSt2, u"");
                t.setCrossing(kOakAve);
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        views.current()->reset();
        c.fill(*views.current());
        // canNavigate is asked without a call to onControlsEnabled first, so the answer has to
        // come from the target as it is now, not from the state of the buttons.
        EXPECT_EQ(views.view()->canNavigate(), c.complete);
    }

    // Each action on the incomplete target only shows string 308.
    views.current()->reset();
    views.current()->setCity(kCity, u"62701");
    views.current()->setStreetName(u"Main St");
    // Refreshes the buttons for the target just filled. The city enables the three actions, so the
    // taps below reach the completeness check instead of a disabled button.
    views.view()->onControlsEnabled();
    for (const char16_t* action : { u"startnavi", u"showinmap", u"save" }) {
        SCOPED_TRACE(narrow(action));
        // Cleared for each action, so that the text left by the previous one cannot satisfy the
        // check.
        views.lastBoxText.clear();
        // The answer has to be in place before the tap, because the message box is modal and opens
        // while the tap is being handled.
        views.answerMsgBox(IDOK);
        ASSERT_TRUE(views.tapButton(action));
        views.driver().runUntilIdle();
        EXPECT_EQ(views.lastBoxText, views.string(IDS_TARGET_INCOMPLETE));
        EXPECT_NE(views.view(), nullptr);
    }
    // The document's map purpose is still 0, so the refused showinmap did not start showing the
    // target; a successful one sets it to 1.
    EXPECT_EQ(views.doc()->m_mapPurpose, 0);

    // A city alone goes on to the route options.
    views.current()->reset();
    views.current()->setCity(kCity, u"62701");
    views.view()->onControlsEnabled();
    ASSERT_TRUE(views.tapButton(u"startnavi"));
    views.driver().runUntilIdle();
    EXPECT_TRUE(views.shown(ViewRole::RouteOptions));
    EXPECT_EQ(views.close(), 0);
}

// With a single street the list comes from the plain numbers of that street. With a street group
// it comes from entries that also carry a street, so choosing a number there settles the street as
// well.
TEST(AddressView, HouseNumberListsOnOtherMaps)
{
    // The first two entries are equal and must give one line in the list. The third lies on street
    // 101, so choosing it shows that the street comes from the entry and not from the group's
    // first street.
    SearchEntry n12a { u"12", u"Main St", kMainSt1, 9 };
    SearchEntry n12b { u"12", u"Main St", kMainSt1, 9 };
    SearchEntry n14 { u"14", u"Main St", kMainSt2, 10 };
    struct Case {
        const char* name;
        bool group;
        std::vector<std::u16string> expected;
        std::u16string selected, choose, chosenNumber;
        std::uint32_t chosenStreet;
    };
    const Case cases[] = {
        { "one street", false, { u"10", u"12", u"14" }, u"12", u"14", u"14", kMainSt1 },
        // The target's number does not name an entry of a group ("12" against
        // "12 (Main St)"): the selection stays where the list starts.
        { "street group", true, { u"12 (Main St)", u"14 (Main St)" }, u"12 (Main St)", u"14 (Main St)", u"14",
            kMainSt2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressViews views;
        // The doubled "12" must appear once in the popup: 10, 12, 14.
        views.search.houseNumbers.entries = { u"10", u"12", u"12", u"14" };
        views.search.houseNumberEntries.entries = { n12a, n12b, n14 };
        START_TOWN(views, false);
        // Both targets start with the same street, so that the choice can be checked in each of
        // them afterwards.
        for (FakeTarget* t : { views.current(), views.last() }) {
            t->setCity(kCity, u"62701");
            if (c.group)
                t->setStreetName(u"Main St");
            else
                t->setStreet(kMainSt1, u"");
            t->houseNumbersPossible = true;
        }
        // Given to the current target alone. In the one-street case it is what the list
        // preselects: "12" rather than the first entry, "10".
        views.current()->setHouseNumber(u"12", kNoId);
        views.view()->onControlsEnabled();

        std::vector<std::u16string> texts;
        std::u16string selected;
        std::vector<std::u16string> text3s;
        // The callback runs while the popup is open, before anything is typed, so it sees the list
        // and selection as the view set them up. entry() may give null, in which case `selected`
        // stays empty and the comparison below fails.
        views.answerEdit(c.choose, [&](CSimplePopup& popup) {
            texts = AddressViews::texts(popup);
            if (const ListEntry* e = popup.entry(popup.selection()))
                selected = e->text;
            EXPECT_EQ(dynamic_cast<CEditPopup&>(popup).matchMode(), 0);
            EXPECT_TRUE(dynamic_cast<CEditPopup&>(popup).startInDigits());
        });
        ASSERT_TRUE(views.tapButton(u"housenumber"));
        views.driver().runUntilIdle();
        EXPECT_EQ(texts, c.expected);
        // One street is searched by its id, 100. A group has no single id, so the search gets the
        // city's area, 77, together with the street name.
        EXPECT_EQ(views.search.searchedIds.back(), c.group ? kCityArea : kMainSt1);
        if (c.group) {
            EXPECT_EQ(views.search.searchedNames.back(), u"Main St");
        }
        EXPECT_EQ(selected, c.selected);
        for (FakeTarget* t : { views.current(), views.last() }) {
            // From the entry "14 (Main St)" only "14" is stored as the number; the street goes
            // into the target as id 101.
            EXPECT_EQ(t->getHouseNumberText(), c.chosenNumber);
            EXPECT_EQ(t->getStreetId(), c.chosenStreet);
        }
        EXPECT_EQ(views.caption(u"housenumber"), c.chosenNumber);

        // Without house numbers the button opens nothing.
        views.search.houseNumbers.findAnswer = views.search.houseNumberEntries.findAnswer = false;
        bool opened = false;
        // The handler runs only if an edit popup does open. It then cancels it, so that a failure
        // shows up as a failed check instead of a test stuck in a modal popup.
        views.driver().onModal(RUNTIME_CLASS(CEditPopup), { [&] {
            opened = true;
            views.driver().endModal(IDCANCEL);
        } });
        ASSERT_TRUE(views.tapButton(u"housenumber"));
        views.driver().runUntilIdle();
        EXPECT_FALSE(opened);
        EXPECT_EQ(views.current()->getHouseNumberText(), c.chosenNumber);
        EXPECT_EQ(views.close(), 0);
    }
}

// A crossing record names the street it crosses, and choosing the crossing writes that street into
// both targets. The two cases differ in how the street was given before (name or id), in the
// preselected entry and in the second text of the entries.
TEST(AddressView, CrossingListsAndTheStreetTheyFix)
{
    AddressRecord oak = townRecord(u"Oak Ave", kOakAve, u"62703");
    oak.areaName2 = u"Downtown";
    // The street that choosing Oak Ave fixes: in the US case the target goes from the group "Main
    // St" to street 101.
    oak.crossElementId = kMainSt2;
    oak.crossName = u"Main St";
    // Lower case on purpose: by plain character codes "O" sorts before "e", so only an order that
    // ignores case puts this entry first.
    AddressRecord elm = townRecord(u"elm St", kElmSt);
    elm.crossElementId = kMainSt1;
    elm.crossName = u"Main St";
    struct Case {
        const char* name;
        bool us;
        // kNoId leaves the selection on the first entry of the sorted list, "elm St"; kOakAve
        // moves it to "Oak Ave".
        std::uint32_t before; // the crossing chosen before
        std::u16string selected, choose;
        std::uint32_t crossing, street; // after the choice
        std::u16string oakText2;
    };
    const Case cases[] = {
        { "US map", true, kNoId, u"elm St", u"Oak Ave", kOakAve, kMainSt2,
            u"Oak Ave,\r\n62703 Downtown,\r\nMain St" },
        { "other map", false, kOakAve, u"Oak Ave", u"elm St", kElmSt, kMainSt1,
            u"Oak Ave,\r\n62703 Downtown" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressViews views;
        // Given in the reverse of the expected order, so the list has to be sorted to pass.
        views.search.crossings.entries = { oak, elm };
        START_TOWN(views, c.us);
        for (FakeTarget* t : { views.current(), views.last() }) {
            t->setCity(kCity, u"62701");
            if (c.us)
                t->setStreetName(u"Main St");
            else
                t->setStreet(kMainSt1, u"");
            t->setCrossing(c.before);
        }
        views.view()->onControlsEnabled();

        std::vector<std::u16string> texts, texts2;
        std::u16string selected;
        views.answerEdit(c.choose, [&](CSimplePopup& popup) {
            texts = AddressViews::texts(popup);
            for (int i = 0; i < popup.entryCount(); ++i)
                texts2.push_back(popup.entry(i)->text2);
            if (const ListEntry* e = popup.entry(popup.selection()))
                selected = e->text;
            // Crossings use match mode 1, while the house number popup uses 0 and starts in
            // digits.
            EXPECT_EQ(dynamic_cast<CEditPopup&>(popup).matchMode(), 1);
        });
        ASSERT_TRUE(views.tapButton(u"crossing"));
        views.driver().runUntilIdle();
        // Sorted without regard to case.
        EXPECT_EQ(texts, (std::vector<std::u16string> { u"elm St", u"Oak Ave" }));
        // An ASSERT, since the next lines index both entries.
        ASSERT_EQ(texts2.size(), 2u);
        EXPECT_EQ(texts2[1], c.oakText2);
        // This record has no postal code and no areaName2, yet the line for them stays, empty. On
        // US maps the crossed street follows as a third line. The "Springfield" in areaName1 does
        // not appear.
        EXPECT_EQ(texts2[0], c.us ? u"elm St,\r\n,\r\nMain St" : u"elm St,\r\n");
        EXPECT_EQ(selected, c.selected);
        if (c.us) {
            EXPECT_EQ(views.search.searchedNames.back(), u"Main St");
            EXPECT_EQ(views.search.searchedIds.back(), kCityArea);
        } else {
            EXPECT_EQ(views.search.searchedIds.back(), kMainSt1);
        }
        for (FakeTarget* t : { views.current(), views.last() }) {
            EXPECT_EQ(t->getCrossingId(), c.crossing);
            EXPECT_EQ(t->getStreetId(), c.street);
        }
        EXPECT_TRUE(views.view()->canNavigate());
        // The caption reads "Elm St" though the list entry was "elm St": the name comes from the
        // target's own table, looked up by id, not from the chosen entry.
        EXPECT_EQ(views.caption(u"crossing"), c.crossing == kOakAve ? u"Oak Ave" : u"Elm St");
        EXPECT_EQ(views.close(), 0);
    }
}

// Goes through the list popups, city first and then street, and checks after each choice that the
// current and the last target agree.
TEST(AddressView, ChoosingACityAndAStreetWritesBothTargets)
{
    AddressViews views;
    START_TOWN(views, false);
    views.answerList(u"Spr");
    ASSERT_TRUE(views.tapButton(u"city"));
    views.driver().runUntilIdle();
    for (FakeTarget* t : { views.current(), views.last() }) {
        EXPECT_EQ(t->getCityElementId(), kCity);
        EXPECT_EQ(t->getCityCode(0), u"62701");
    }
    EXPECT_EQ(views.caption(u"city"), u"62701 Springfield");

    // Other maps choose a street element by id; a cancelled list changes
    // nothing.
    views.answerList(u"Ma", false);
    ASSERT_TRUE(views.tapButton(u"street"));
    views.driver().runUntilIdle();
    EXPECT_FALSE(views.current()->hasStreet());
    views.answerList(u"Ma");
    ASSERT_TRUE(views.tapButton(u"street"));
    views.driver().runUntilIdle();
    for (FakeTarget* t : { views.current(), views.last() }) {
        EXPECT_EQ(t->getStreetId(), kMainSt1);
        // A chosen street element is stored by its id alone. The US counterpart below stores the
        // reverse: a group name and no street.
        EXPECT_FALSE(t->hasStreetGroup());
    }
    EXPECT_EQ(views.caption(u"street"), u"Main St");
    EXPECT_EQ(views.caption(u"city"), u"62702 Springfield");

    // No warming search on maps not of the US kind, even once the view is
    // gone.
    EXPECT_EQ(views.close(), 0);
    // Read after close(), when no search of the view can still add a name, so a late warming
    // search would be caught too.
    for (const std::u16string& name : views.search.searchedNames)
        EXPECT_NE(name, kPreCachePrefix);
}

TEST(AddressView, UsMapsChooseStreetNames)
{
    AddressViews views;
    START_TOWN(views, true);
    // The city goes straight into both targets, without the city list; the refresh that follows
    // enables the street button for the tap.
    views.current()->setCity(kCity, u"62701");
    views.last()->setCity(kCity, u"62701");
    views.view()->onControlsEnabled();
    views.answerList(u"Ma");
    ASSERT_TRUE(views.tapButton(u"street"));
    views.driver().runUntilIdle();
    for (FakeTarget* t : { views.current(), views.last() }) {
        // The first result for "Ma" comes from the street groups here, so the targets get the name
        // "Main St", which stands for streets 100 and 101, and no street id.
        EXPECT_EQ(t->getStreetGroupName(), u"Main St");
        EXPECT_FALSE(t->hasStreet());
    }
    EXPECT_EQ(views.search.searchedNames.back(), u"Ma");
    EXPECT_EQ(views.search.searchedIds.back(), kCityArea);
    EXPECT_EQ(views.close(), 0);
}

TEST(AddressView, LandscapeShowsSymbolsForShowAndSave)
{
    for (const auto screen : { testsupport::ShellScreen::Portrait, testsupport::ShellScreen::Landscape }) {
        // The orientation is fixed when the fixture is built, so each one gets a program of its
        // own.
        AddressViews views(screen);
        SCOPED_TRACE(views.screenName());
        START_TOWN(views, false);
        const bool landscape = screen == testsupport::ShellScreen::Landscape;
        EXPECT_EQ(views.caption(u"showinmap"), landscape ? u"n" : views.string(IDS_SHOW_MAP));
        EXPECT_EQ(views.caption(u"save"), landscape ? u"S" : views.string(IDS_SAVE_TARGET));
        for (const char16_t* key : { u"showinmap", u"save" }) {
            const CLinkedButton* b = views.button(key);
            ASSERT_NE(b, nullptr);
            // Compares two truth values: in landscape the format must be exactly these flags, and
            // in portrait it must be something else.
            EXPECT_EQ(b->textFormat() == (DT_CENTER | DT_SINGLELINE | DT_NOPREFIX), landscape);
        }
        EXPECT_EQ(views.view()->label(0).text(), views.string(IDS_CITY_LABEL));
        EXPECT_EQ(views.view()->label(2).text(), views.string(IDS_HOUSENUMBER_LABEL));
        EXPECT_EQ(views.close(), 0);
    }
}

} // namespace
