// The settings screen and its pages in the program started on the demo
// device: the page list, leafing through it, save and cancel as they reach
// "prefs.ini" on disk, the captions of the on/off and list pages, the speed
// profile list, the home address and the product text.
#include "preferencesviews.h"

#include "platform/text/codepage.h"
#include "testsupport/navlib/fakestoredtarget.h"
#include "views/prefpanels/devicepanels.h"

#include <gtest/gtest.h>

#include <regex>

using testsupport::ShellScreen;

using platform::toUtf8;

// Starts the settings with developer mode off and on. Without it the pages end Formats (9), Home
// address (10), Product info (11). With it a developer page takes index 10 and pushes the two
// after it to 11 and 12.
TEST(PreferencesView, PageListWithAndWithoutDeveloperMode)
{
    struct Case {
        const char* dvpmode;
        std::size_t pages;
    };
    for (const Case c : { Case { "0", 12 }, Case { "1", 13 } }) {
        SCOPED_TRACE(c.dvpmode);
        PreferencesViews views;
        // The setting goes in before the settings screen is opened, because the page list is
        // expected to reflect it on the first look.
        ASSERT_TRUE(views.setPref("Trekko", "dvpmode", c.dvpmode));
        OPEN_PREFERENCES(views, view);
        ASSERT_EQ(view->pages().size(), c.pages);
        const int format = PreferencesViews::indexOf<FormatPanel>(*view);
        const int home = PreferencesViews::indexOf<HomePanel>(*view);
        // A page that is not in the list gives index -1, so this line checks both that the
        // developer page is absent and where it stands when present.
        EXPECT_EQ(PreferencesViews::indexOf<DeveloperPanel>(*view), c.pages == 13 ? format + 1 : -1);
        EXPECT_EQ(home, format + (c.pages == 13 ? 2 : 1));
        EXPECT_NE(view->pages()[static_cast<std::size_t>(home)]->layoutPath().find(u"homepanelt.ini"),
            std::u16string::npos);

        // The page list: every title in page order, the page shown selected;
        // the chosen entry's page is shown.
        views.show(*view, 1);
        // The reader has to be armed before the press, since the list opens as a modal popup while
        // the press is being handled. It records the list into seen, which therefore has to
        // outlive the press.
        PrefsListSeen seen;
        views.readNextList(seen);
        ASSERT_TRUE(views.press(u"select"));
        ASSERT_TRUE(seen.opened);
        std::vector<std::u16string> expected { u"Map", u"Route info", u"Volume", u"Brightness",
            u"Calibration", u"Auto mode", u"Speed profile", u"Routing", u"Time zone", u"Formats" };
        // The developer title is appended between Formats and the last two entries, in the
        // position the index checks above expect.
        if (c.pages == 13)
            expected.push_back(u"developer");
        expected.insert(expected.end(), { u"Home address", u"Product info" });
        EXPECT_EQ(seen.texts, expected);
        // List rows and page indices coincide, so row 1 is Route info, the page shown just before.
        // Reading the list makes no choice, which is why the page is still 1 on the next line.
        EXPECT_EQ(seen.selection, 1);
        EXPECT_EQ(view->current(), 1);
        views.answerChoice(u"Formats");
        ASSERT_TRUE(views.press(u"select"));
        EXPECT_EQ(view->current(), format);
        EXPECT_EQ(views.caption(*view, u"select"), u"Formats");
        views.close();
    }
}

// Covers leafing by button, by key and by direct index, together with what depends on the page
// shown: the enabled state of prev and next, the registered buttons and the focus neighbours.
TEST(PreferencesView, PrevNextAndTheSelectButtonsKeys)
{
    PreferencesViews views;
    OPEN_PREFERENCES(views, view);
    const int last = static_cast<int>(view->pages().size()) - 1;
    EXPECT_EQ(view->current(), 0);
    EXPECT_EQ(::GetFocus(), view->findButton(u"select")->m_hWnd);
    EXPECT_FALSE(views.enabled(*view, u"prev"));
    EXPECT_TRUE(views.enabled(*view, u"next"));
    // Nothing has been pressed on a page yet, so there is nothing to save.
    EXPECT_FALSE(views.enabled(*view, u"save"));

    // Left on the first page leaves the page and moves the focus.
    ASSERT_TRUE(views.pressKey(u"Left"));
    views.driver().runUntilIdle();
    EXPECT_EQ(view->current(), 0);
    EXPECT_NE(::GetFocus(), view->findButton(u"select")->m_hWnd);

    // Right on select leafs and keeps the focus there.
    ::SetFocus(view->findButton(u"select")->m_hWnd);
    // Select had to get the focus back first, as the Left above moved it away. The same key pair
    // leafs only while select holds the focus and there is a page in that direction.
    ASSERT_TRUE(views.pressKey(u"Right"));
    views.driver().runUntilIdle();
    EXPECT_EQ(view->current(), 1);
    EXPECT_EQ(::GetFocus(), view->findButton(u"select")->m_hWnd);
    EXPECT_EQ(views.caption(*view, u"select"), u"Route info");
    // The header leads down into the page, the footer up into it.
    EXPECT_EQ(view->findButton(u"select")->getNeighbour(CLinkedButton::kBelow), u"compdistance");
    // These neighbours belong to the page on show and are linked anew when it changes: on the
    // product page further down, which has no buttons, the header leads straight to save.
    EXPECT_EQ(view->findButton(u"save")->getNeighbour(CLinkedButton::kAbove), u"nexteta");
    // The map page's buttons are no longer registered.
    EXPECT_EQ(view->findButton(u"pois"), nullptr);

    views.show(*view, last);
    EXPECT_TRUE(views.enabled(*view, u"prev"));
    EXPECT_FALSE(views.enabled(*view, u"next"));
    EXPECT_EQ(views.caption(*view, u"select"), u"Product info");
    EXPECT_EQ(view->findButton(u"prev")->getNeighbour(CLinkedButton::kBelow), u"save");
    // The press itself reports success although next is disabled on the last page; what counts is
    // that the page stays the same.
    ASSERT_TRUE(views.press(u"next"));
    EXPECT_EQ(view->current(), last);
    // Out of range: nothing changes.
    views.show(*view, last + 1);
    views.show(*view, -1);
    EXPECT_EQ(view->current(), last);
    ASSERT_TRUE(views.press(u"prev"));
    EXPECT_EQ(view->current(), last - 1);
    views.close();
}

// Follows edits along the three ways out, save, cancel and Back, and compares the file, the
// document's section and the captions after reopening. The view object is reused, so a leftover
// edit would show up on the next opening.
TEST(PreferencesView, SaveCancelAndBackAsPrefsIniSeesThem)
{
    PreferencesViews views;
    OPEN_PREFERENCES(views, view);
    // The whole section is kept, not one key, so that a stray write to a neighbouring setting is
    // noticed too.
    const auto before = views.sectionOnDisk("Mapview");
    // The steps below rely on this start value: with "1" the first press must give Off and the
    // second On.
    ASSERT_EQ(views.prefOnDisk("Mapview", "ShowPOIs"), "1");
    // This page pointer is used again after each reopening, which works because open is asserted
    // to return the same view.
    auto* map = view->page<MapPanel>();
    ASSERT_NE(map, nullptr);

    // Twice "pois": the value is back, save is enabled all the same, and
    // saving writes nothing yet applies the settings again.
    ASSERT_TRUE(views.press(u"pois"));
    EXPECT_EQ(views.caption(*map->button(u"pois")), u"Off");
    ASSERT_TRUE(views.press(u"pois"));
    EXPECT_EQ(views.caption(*map->button(u"pois")), u"On");
    EXPECT_TRUE(views.enabled(*view, u"save"));
    // The file cannot show that unchanged settings were applied again, so the calls recorded by
    // the core are counted before and after saving.
    const std::size_t callsBefore = views.core()->calls.size();
    ASSERT_TRUE(views.press(u"save"));
    EXPECT_NE(views.activeView<CPreferencesView>(), view);
    EXPECT_EQ(views.sectionOnDisk("Mapview"), before);
    EXPECT_GT(views.core()->calls.size(), callsBefore);

    // A change dropped with cancel: the file and the section keep the old
    // value, and the next activation shows it.
    ASSERT_EQ(views.open(), view);
    EXPECT_FALSE(views.enabled(*view, u"save"));
    ASSERT_TRUE(views.press(u"gpstoolbar"));
    EXPECT_EQ(views.caption(*map->button(u"gpstoolbar")), u"Off");
    ASSERT_TRUE(views.press(u"cancel"));
    EXPECT_EQ(views.sectionOnDisk("Mapview"), before);
    // The document's copy in memory is checked as well as the file, since a dropped edit could
    // have leaked into either.
    EXPECT_TRUE(views.doc()->mapview().showToolbar);
    ASSERT_EQ(views.open(), view);
    EXPECT_EQ(views.caption(*map->button(u"gpstoolbar")), u"On");

    // Back leaves without either; coming back shows the stored value.
    ASSERT_TRUE(views.press(u"streetnames"));
    ASSERT_TRUE(views.pressKey(u"Back"));
    views.driver().runUntilIdle();
    EXPECT_NE(views.activeView<CPreferencesView>(), view);
    ASSERT_EQ(views.open(), view);
    EXPECT_EQ(views.caption(*map->button(u"streetnames")), u"On");
    EXPECT_FALSE(views.enabled(*view, u"save"));

    // A real change reaches the file.
    ASSERT_TRUE(views.press(u"streetnames"));
    ASSERT_TRUE(views.press(u"save"));
    EXPECT_EQ(views.prefOnDisk("Mapview", "ShowStreetNames"), "0");
    // Saving the street names must leave the other keys of the section as they were.
    EXPECT_EQ(views.prefOnDisk("Mapview", "ShowPOIs"), "1");
    views.close();
}

// Each row gives a stored value, the button that shows it and the caption expected. Button names
// and keys may differ, as with "clock" for "24hours".
TEST(PreferencesView, CaptionsOfTheOnOffAndListPages)
{
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char16_t* button;
        const char16_t* caption;
    };
    const Case cases[] = {
        { "format", "24hours", "0", u"clock", u"12h" },
        { "format", "24hours", "1", u"clock", u"24h" },
        { "format", "meters", "0", u"distance", u"mls" },
        { "format", "meters", "1", u"distance", u"km" },
        { "routing", "driveover", "1", u"driveover", u"Yes" },
        { "routing", "driveover", "0", u"driveover", u"No" },
        { "automode", "autozoom", "0", u"autozoom", u"High" },
        { "automode", "autozoom", "3", u"autozoom", u"Off" },
        // Outside the list: the caption the button had (none yet).
        { "automode", "autozoom", "7", u"autozoom", u"" },
        { "automode", "north", "1", u"north", u"North up" },
        { "automode", "north", "0", u"north", u"Heading up" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key + "=" + c.value);
        // Every case gets a program of its own, so the value is in place before the settings are
        // opened and nothing carries over from the case before.
        PreferencesViews views;
        ASSERT_TRUE(views.setPref(c.section, c.key, c.value));
        OPEN_PREFERENCES(views, view);
        // Finds the page by leafing, because buttons are registered only while their page is
        // shown. For "autozoom" on page 5, show(5) registers it, i becomes 6 and the condition
        // ends the loop. If no page has the button, the loop runs out and the assertion below
        // fails.
        for (int i = 0; i < static_cast<int>(view->pages().size()) && !view->findButton(c.button); ++i)
            views.show(*view, i);
        ASSERT_NE(view->findButton(c.button), nullptr);
        EXPECT_EQ(views.caption(*view, c.button), c.caption);
        views.close();
    }
}

// Uses the stored level 7, which matches no entry, to see what the list selects and what saving
// does when nothing was chosen.
TEST(PreferencesView, ZoomListOpensAtItsFirstEntryForAnUnknownLevelAndAlwaysEnablesSave)
{
    PreferencesViews views;
    ASSERT_TRUE(views.setPref("automode", "autozoom", "7"));
    OPEN_PREFERENCES(views, view);
    views.show(*view, PreferencesViews::indexOf<AutoModePanel>(*view));
    // The page still owns this button, but it is neither registered nor visible, so it has to be
    // reached through the page instead of findButton.
    EXPECT_EQ(view->findButton(u"3dview"), nullptr);
    EXPECT_FALSE(::IsWindowVisible(view->page<AutoModePanel>()->view3dButton().m_hWnd));

    PrefsListSeen seen;
    views.readNextList(seen);
    ASSERT_TRUE(views.press(u"autozoom"));
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.texts, (std::vector<std::u16string> { u"High", u"Low", u"Medium", u"Off" }));
    // Level 7 has no row of its own, so the selection falls back to row 0 instead of being empty.
    EXPECT_EQ(seen.selection, 0);
    // Cancelled, yet save is enabled; saving writes nothing of the page.
    EXPECT_TRUE(views.enabled(*view, u"save"));
    ASSERT_TRUE(views.press(u"save"));
    // The unknown level survives the save: row 0 was highlighted but not chosen, so its level must
    // not be written.
    EXPECT_EQ(views.prefOnDisk("automode", "autozoom"), "7");

    // A level chosen is saved.
    ASSERT_EQ(views.open(), view);
    // The view comes back on the auto mode page where it was left, so the button can be pressed
    // without showing the page again.
    views.answerChoice(u"Low");
    ASSERT_TRUE(views.press(u"autozoom"));
    EXPECT_EQ(views.caption(*view, u"autozoom"), u"Low");
    ASSERT_TRUE(views.press(u"save"));
    // The file holds the level, not the row: Low is row 1 of the list but is stored as 2.
    EXPECT_EQ(views.prefOnDisk("automode", "autozoom"), "2");
    views.close();
}

// Compares the text formats of two labels in both orientations, since one depends on the screen
// and the other does not.
TEST(PreferencesView, RouteInfoLabelsWrapOnlyInLandscape)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        PreferencesViews views(screen);
        SCOPED_TRACE(views.screenName());
        OPEN_PREFERENCES(views, view);
        views.show(*view, PreferencesViews::indexOf<RouteInfoPanel>(*view));
        const UINT format = view->page<RouteInfoPanel>()->label(u"competastatic")->format();
        // In portrait the label is one centred line; DT_VCENTER takes effect only together with
        // DT_SINGLELINE. In landscape DT_WORDBREAK replaces both, so a long text may run over
        // several lines.
        EXPECT_EQ(format,
            views.landscape() ? UINT(DT_WORDBREAK | DT_EXPANDTABS)
                              : UINT(DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS));
        EXPECT_EQ(view->page<RouteInfoPanel>()->label(u"competastatic")->text(), u"Arrival at destination");
        // The routing page's label wraps in both.
        views.show(*view, PreferencesViews::indexOf<RoutingPanel>(*view));
        EXPECT_EQ(view->page<RoutingPanel>()->label(u"driveoverstatic")->format(),
            UINT(DT_WORDBREAK | DT_EXPANDTABS));
        views.close();
    }
}

// Checks which profiles the list offers and which one is active, then that choosing one writes the
// choice and not the profile rows.
TEST(PreferencesView, SpeedProfileList)
{
    struct Case {
        const char* name;
        const char* section; // a row written before the start, or null
        const char* key;
        const char* row;
        bool us;
        std::vector<std::u16string> offered;
        std::u16string caption;
    };
    // The short "fast" row drops PKW sportlich from the list without disturbing the rest. In the
    // US case the "standard" row of the other section puts Car US in place of PKW normal, while
    // the remaining names stay.
    const Case cases[] = {
        { "default rows", nullptr, nullptr, nullptr, false,
            { u"LKW", u"Motorrad", u"PKW normal", u"PKW ruhig", u"PKW sportlich" }, u"PKW normal" },
        { "a row that does not parse", "speedprofile", "fast", "PKW sportlich|110|50", false,
            { u"LKW", u"Motorrad", u"PKW normal", u"PKW ruhig" }, u"PKW normal" },
        { "the US set", "speedprofile_us", "standard",
            "Car US|105|45|35|30|25|15|10|8|120|100|92|81|71|55|30|20", true,
            { u"Car US", u"LKW", u"Motorrad", u"PKW ruhig", u"PKW sportlich" }, u"Car US" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesViews views;
        if (c.section) {
            ASSERT_TRUE(views.setPref(c.section, c.key, c.row));
        }
        ASSERT_TRUE(views.ok()) << views.error();
        ASSERT_TRUE(views.start());
        views.driver().runUntilIdle();
        // The flag lives in the started document, so it is set after start and before the view
        // opens. That is why the start is spelled out here.
        views.doc()->speedProfile().usFlag = c.us;
        CPreferencesView* view = views.open();
        ASSERT_NE(view, nullptr);
        views.show(*view, PreferencesViews::indexOf<SpeedProfilePanel>(*view));
        EXPECT_EQ(views.caption(*view, u"profile"), c.caption);

        PrefsListSeen seen;
        views.readNextList(seen);
        ASSERT_TRUE(views.press(u"profile"));
        ASSERT_TRUE(seen.opened);
        EXPECT_EQ(seen.title, u"Geschwindigkeitsprofil");
        EXPECT_EQ(seen.texts, c.offered);
        // A selection of -1 would turn into a huge index in the cast below, so the test has to
        // stop here first.
        ASSERT_GE(seen.selection, 0);
        // The row is compared by its text because its number varies: PKW normal is row 2 in the
        // default list, Car US is row 0 in the US one.
        EXPECT_EQ(seen.texts[static_cast<std::size_t>(seen.selection)], c.caption);
        // Cancelled: nothing changed.
        EXPECT_FALSE(views.enabled(*view, u"save"));
        views.close();
    }

    // A profile chosen: "active profile" alone is written.
    PreferencesViews views;
    OPEN_PREFERENCES(views, view);
    views.show(*view, PreferencesViews::indexOf<SpeedProfilePanel>(*view));
    // Remembered as it stands on disk, to show after saving that a profile row was not rewritten
    // along with the choice.
    const std::string truck = views.prefOnDisk("speedprofile", "truck");
    views.answerChoice(u"LKW");
    ASSERT_TRUE(views.press(u"profile"));
    EXPECT_EQ(views.caption(*view, u"profile"), u"LKW");
    ASSERT_TRUE(views.press(u"save"));
    // The number stored is not the list row: LKW is the first row, yet 4 is written.
    EXPECT_EQ(views.prefOnDisk("speedprofile", "active profile"), "4");
    EXPECT_EQ(views.prefOnDisk("speedprofile", "truck"), truck);
    views.close();
}

// Calls homeText directly on a made-up target, so no program is started. An empty name gives way
// to the default title passed in, and empty parts leave neither a blank line nor a stray space.
TEST(PreferencesView, HomeText)
{
    struct Case {
        const char* name;
        const char16_t* title;
        const char16_t* cityCode;
        const char16_t* street;
        const char16_t* number;
        const char16_t* crossing;
        const char16_t* poi;
        std::u16string text;
    };
    // In the second case the object name takes the place of the street, so "Marktplatz 1" does not
    // appear. A house number shares the street's line, whereas a crossing gets a line of its own.
    const Case cases[] = {
        { "no name", u"", u"74101", u"", u"", u"", u"", u"Home\r\n74101 Mühlenau" },
        { "a point with a street", u"Rathaus", u"74101", u"Marktplatz", u"1", u"", u"Rathaus Mühlenau",
            u"Rathaus\r\n74101 Mühlenau\r\nRathaus Mühlenau" },
        { "street with house number", u"Home", u"", u"Mühlenstraße", u"5", u"", u"",
            u"Home\r\nMühlenau\r\nMühlenstraße 5" },
        { "crossing", u"", u"74101", u"Mühlenstraße", u"", u"Sonnenallee", u"",
            u"Home\r\n74101 Mühlenau\r\nMühlenstraße\r\nSonnenallee" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStoredTarget home;
        home.m_Name = c.title;
        home.m_CityCode = c.cityCode;
        home.m_CityName = u"Mühlenau";
        home.m_StreetName = c.street;
        home.m_HouseNumberText = c.number;
        home.m_CrossingName = c.crossing;
        home.m_ObjectName = c.poi;
        // Both sides are converted to UTF-8 so that a failure prints readable text, umlauts
        // included.
        EXPECT_EQ(toUtf8(HomePanel::homeText(&home, u"Home")), toUtf8(c.text));
    }
}

// Choosing a home leaves the settings for another screen and comes back, so edits pending on other
// pages must survive the trip, and cancel must still drop all of them.
TEST(PreferencesView, HomeChoiceKeepsOtherChangesAndCancelKeepsTheStoredHome)
{
    const char* const line = "Home|-|17|0|74101|Altdorf|-|Gartenweg|4|-|-|-|-|-|-|";
    {
        // Without a map "sethome" is disabled.
        PreferencesViews views;
        ASSERT_TRUE(views.setPref("Trekko", "hometarget", line));
        OPEN_PREFERENCES(views, view);
        views.show(*view, PreferencesViews::indexOf<HomePanel>(*view));
        EXPECT_FALSE(views.enabled(*view, u"sethome"));
        EXPECT_NE(view->page<HomePanel>()->homeLabel().text().find(u"Gartenweg 4"), std::u16string::npos)
            << toUtf8(view->page<HomePanel>()->homeLabel().text()) << " "
            << views.prefOnDisk("Trekko", "hometarget");
        views.close();
    }

    PreferencesViews second;
    ASSERT_TRUE(second.setPref("Trekko", "hometarget", line));
    ASSERT_TRUE(second.ok()) << second.error();
    ASSERT_TRUE(second.start());
    second.driver().runUntilIdle();
    // The entry is read back after the start, so the comparison at the end is with what the file
    // really held and not with the literal above.
    const std::string stored = second.prefOnDisk("Trekko", "hometarget");
    // The open map is what enables "sethome", so it has to be in place before the page is shown.
    second.core()->dataSetOpen = true;
    CPreferencesView* view = second.open();
    ASSERT_NE(view, nullptr);
    auto* home = view->page<HomePanel>();
    // Leaves an unsaved change on the map page before moving to the home page; it is looked for
    // again after the detour.
    ASSERT_TRUE(second.press(u"pois"));
    second.show(*view, PreferencesViews::indexOf<HomePanel>(*view));
    EXPECT_TRUE(second.enabled(*view, u"sethome"));
    const std::u16string before = home->homeLabel().text();

    // "sethome": the destination menu with the home as the current target.
    ASSERT_TRUE(second.press(u"sethome"));
    // The purpose stays 2 while a home is being chosen. Cancel has to put it back to 0, as checked
    // below.
    EXPECT_EQ(second.doc()->m_targetPurpose, 2);
    EXPECT_NE(second.activeView<CPreferencesView>(), view);
    // An address is chosen, and the address screen comes back here.
    second.doc()->setCurrentTarget(prefsStreetPoint(u"Sonnenallee", u"7"));
    ASSERT_EQ(second.open(), view);
    // The view returns to the home page, not to the first one, with the new address already in its
    // label.
    EXPECT_EQ(view->current(), PreferencesViews::indexOf<HomePanel>(*view));
    EXPECT_NE(home->homeLabel().text(), before);
    EXPECT_NE(home->homeLabel().text().find(u"Sonnenallee 7"), std::u16string::npos);
    EXPECT_TRUE(second.enabled(*view, u"save"));
    // The flag switched off before the detour is still off in the page's edit copy, although the
    // file keeps "1" throughout.
    EXPECT_FALSE(view->page<MapPanel>()->edit().showPOIs);

    // Cancel: the stored home and the map flag stay as they were.
    ASSERT_TRUE(second.press(u"cancel"));
    EXPECT_EQ(second.doc()->m_targetPurpose, 0);
    EXPECT_EQ(second.prefOnDisk("Trekko", "hometarget"), stored);
    EXPECT_EQ(second.prefOnDisk("Mapview", "ShowPOIs"), "1");
    second.close();
}

// The product page is the last one whatever the number of pages, so it is reached from the end of
// the list.
TEST(PreferencesView, ProductTextWithTheBuildDateAndTime)
{
    PreferencesViews views;
    OPEN_PREFERENCES(views, view);
    views.show(*view, static_cast<int>(view->pages().size()) - 1);
    const std::string text = toUtf8(view->page<ProductInfoPanel>()->productLabel().text());
    // The match covers the whole text, so extra lines would fail it. The day takes two characters
    // because the compiler's date pads days below 10 with a space: day 5 is a space and a 5.
    EXPECT_TRUE(std::regex_match(text,
        std::regex("Trekko Navigation\n\nVersion 1\\.0\nBuilt on [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\n"
                   "at [0-9]{2}:[0-9]{2}:[0-9]{2}\n\nHave a good journey\\.")))
        << text;
    // No buttons: the header and the footer lead to each other.
    EXPECT_EQ(view->findButton(u"select")->getNeighbour(CLinkedButton::kBelow), u"save");
    EXPECT_EQ(view->findButton(u"save")->getNeighbour(CLinkedButton::kAbove), u"select");
    views.close();
}
