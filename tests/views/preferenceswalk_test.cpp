// A walk through the settings screen in both orientations: opened with the
// main menu's Settings key, every page leafed through with "next" (a screenshot of
// each), the map page chosen in the page list, a flag changed and saved to
// "prefs.ini", then a new home address chosen in the address screen and saved.
#include "adressviews.h"
#include "preferencesviews.h"

#include "controls/skin.h"
#include "views/mainmenuview.h"
#include "views/prefpanels/devicepanels.h"
#include "views/targetview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

using testsupport::ShellScreen;

namespace {

// The screenshot name of a page.
std::string walkPageName(const PreferencePanel& page)
{
    const struct {
        bool (*is)(const PreferencePanel&);
        const char* name;
    } names[] = {
        { [](const PreferencePanel& p) { return dynamic_cast<const MapPanel*>(&p) != nullptr; }, "map" },
        { [](const PreferencePanel& p) { return dynamic_cast<const RouteInfoPanel*>(&p) != nullptr; },
            "routeinfo" },
        { [](const PreferencePanel& p) { return dynamic_cast<const VolumePanel*>(&p) != nullptr; },
            "volume" },
        { [](const PreferencePanel& p) { return dynamic_cast<const BrightnessPanel*>(&p) != nullptr; },
            "brightness" },
        { [](const PreferencePanel& p) { return dynamic_cast<const CalibrationPanel*>(&p) != nullptr; },
            "calibration" },
        { [](const PreferencePanel& p) { return dynamic_cast<const AutoModePanel*>(&p) != nullptr; },
            "automode" },
        { [](const PreferencePanel& p) { return dynamic_cast<const SpeedProfilePanel*>(&p) != nullptr; },
            "speedprofile" },
        { [](const PreferencePanel& p) { return dynamic_cast<const RoutingPanel*>(&p) != nullptr; },
            "routing" },
        { [](const PreferencePanel& p) { return dynamic_cast<const TimeZonePanel*>(&p) != nullptr; },
            "timezone" },
        { [](const PreferencePanel& p) { return dynamic_cast<const FormatPanel*>(&p) != nullptr; },
            "format" },
        { [](const PreferencePanel& p) { return dynamic_cast<const DeveloperPanel*>(&p) != nullptr; },
            "developer" },
        { [](const PreferencePanel& p) { return dynamic_cast<const HomePanel*>(&p) != nullptr; }, "home" },
        { [](const PreferencePanel& p) { return dynamic_cast<const ProductInfoPanel*>(&p) != nullptr; },
            "productinfo" },
    };
    for (const auto& n : names)
        if (n.is(page))
            return n.name;
    return "unknown";
}

std::string prefsWalkFileBytes(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

} // namespace

TEST(PreferencesWalk, EveryPageAFlagSavedAndANewHomeInBothOrientations)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        // Outlives the program, which holds it.
        FakeAdressSearch search;
        listTown(search);
        search.houseNumbers.entries = { u"10", u"12", u"14" };
        search.countries = { CountryEntry { u"Deutschland", 49 } };
        PreferencesViews views(screen);
        SCOPED_TRACE(views.screenName());
        // The developer page's place is shown too.
        ASSERT_TRUE(views.setPref("Trekko", "dvpmode", "1"));
        ASSERT_TRUE(views.ok()) << views.error();
        ASSERT_TRUE(views.start());
        views.driver().runUntilIdle();
        views.core()->dataSetOpen = true;
        // The address search of a small town, whose names the targets know.
        views.core()->adressSearch = zeb::IntfPtr<IAdressSearch>(&search);
        auto* current = dynamic_cast<FakeTarget*>(views.doc()->getCurrentTarget().get());
        auto* last = dynamic_cast<FakeTarget*>(views.doc()->lastTarget().get());
        ASSERT_TRUE(current && last);
        knowTown(*current);
        knowTown(*last);
        current->houseNumbersPossible = true;
        CMainMenuView* mainMenu = views.activeView<CMainMenuView>();
        ASSERT_NE(mainMenu, nullptr);

        // The main menu's Settings key.
        ASSERT_TRUE(views.pressKey(u"Settings"));
        views.driver().runUntilIdle();
        CPreferencesView* view = views.activeView<CPreferencesView>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->current(), 0);
        EXPECT_TRUE(::IsWindowVisible(view->findButton(u"select")->m_hWnd));

        // "next" through every page, a picture of each.
        std::set<std::string> pictures;
        const int count = static_cast<int>(view->pages().size());
        ASSERT_EQ(count, 13);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(view->current(), i);
            const std::string name = walkPageName(*view->pages()[static_cast<std::size_t>(i)]);
            const std::string path = views.screenshot("prefs-" + name);
            ASSERT_FALSE(path.empty()) << name;
            EXPECT_TRUE(pictures.insert(prefsWalkFileBytes(path)).second)
                << name << " looks like another page";
            if (i + 1 < count) {
                ASSERT_TRUE(views.press(u"next"));
            }
        }
        EXPECT_FALSE(views.enabled(*view, u"next"));

        // The page list back to the map page; "pois" changed and saved.
        views.answerChoice(u"Map");
        ASSERT_TRUE(views.press(u"select"));
        ASSERT_EQ(view->current(), 0);
        ASSERT_TRUE(views.press(u"pois"));
        EXPECT_TRUE(views.enabled(*view, u"save"));
        views.core()->calls.clear();
        ASSERT_TRUE(views.press(u"save"));
        EXPECT_EQ(views.activeView<CMainMenuView>(), mainMenu);
        EXPECT_EQ(views.prefOnDisk("Mapview", "ShowPOIs"), "0");
        const auto& calls = views.core()->calls;
        EXPECT_NE(std::find(calls.begin(), calls.end(), "getMapRegionFlag"), calls.end());

        // Settings again: the home page, "sethome".
        ASSERT_TRUE(views.pressKey(u"Settings"));
        views.driver().runUntilIdle();
        ASSERT_EQ(views.activeView<CPreferencesView>(), view);
        EXPECT_EQ(view->current(), 0);
        views.answerChoice(u"Home address");
        ASSERT_TRUE(views.press(u"select"));
        ASSERT_NE(view->findButton(u"sethome"), nullptr);
        // The page's plain button takes the buttons' transparency, the choice
        // buttons of the other pages the popups'.
        const CSkin* skin = views.doc()->skin();
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(view->findButton(u"sethome")->alpha(), static_cast<int>(skin->btnAlphaNormal * 255.0f));
        EXPECT_EQ(view->page<MapPanel>()->button(u"pois")->alpha(),
            static_cast<int>(skin->popupAlphaNormal * 255.0f));
        ASSERT_TRUE(views.press(u"sethome"));
        EXPECT_EQ(views.doc()->m_targetPurpose, 2);
        EXPECT_NE(views.activeView<CTargetView>(), nullptr);
        // The destination menu's address button; a city, a street and a
        // house number chosen; "startnavi" comes back here with the address.
        ASSERT_TRUE(views.press(u"adress"));
        ASSERT_NE(views.activeView<CAdressView>(), nullptr);
        answerAddressList(views.driver(), u"Spr");
        ASSERT_TRUE(views.press(u"city"));
        answerAddressList(views.driver(), u"Ma");
        ASSERT_TRUE(views.press(u"street"));
        answerAddressEdit(views.driver(), u"12");
        ASSERT_TRUE(views.press(u"housenumber"));
        ASSERT_TRUE(views.press(u"startnavi"));
        ASSERT_EQ(views.activeView<CPreferencesView>(), view);
        EXPECT_EQ(view->current(), PreferencesViews::indexOf<HomePanel>(*view));
        EXPECT_NE(view->page<HomePanel>()->homeLabel().text().find(u"Main St 12"), std::u16string::npos);
        EXPECT_TRUE(views.enabled(*view, u"save"));
        ASSERT_TRUE(views.press(u"save"));
        EXPECT_EQ(views.doc()->m_targetPurpose, 0);
        EXPECT_NE(views.prefOnDisk("Trekko", "hometarget").find("Main St|12"), std::string::npos)
            << views.prefOnDisk("Trekko", "hometarget");
        // ShowPOIs stays as saved before.
        EXPECT_EQ(views.prefOnDisk("Mapview", "ShowPOIs"), "0");
        views.close();
    }
}
