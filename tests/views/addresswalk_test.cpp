// A scripted walk through the address view in both orientations: the main
// menu's destination button, the destination menu's address button, a city
// typed and chosen, a street, a house number from the edit popup, start
// navigation into the route options, Back, a crossing instead of the house
// number, and the target shown on the map. Screenshots of each stage go to
// <screenshots>/views.
#include "adressviews.h"

#include "views/mainmenuview.h"
#include "views/targetview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using testsupport::ShellScreen;

namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AddressWalk, CityStreetHouseNumberCrossingInBothOrientations)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        AddressViews views(screen);
        SCOPED_TRACE(views.screenName());
        AddressRecord oak = townRecord(u"Oak Ave", kOakAve, u"62703");
        oak.areaName2 = u"Downtown";
        views.search.crossings.entries = { oak, townRecord(u"Elm St", kElmSt) };
        views.search.houseNumbers.entries = { u"10", u"12", u"14" };
        // The map's only country, which the destination menu presets.
        views.search.countries = { CountryEntry { u"Deutschland", 49 } };
        ASSERT_TRUE(views.startTown(false)) << views.error();
        views.current()->houseNumbersPossible = true;
        std::vector<std::string> shots;

        // The main menu's destination button (with a map open), then the
        // destination menu's address button.
        views.core()->dataSetOpen = true;
        CMainMenuView* menu = views.activeView<CMainMenuView>();
        ASSERT_NE(menu, nullptr);
        menu->onControlsEnabled();
        ASSERT_TRUE(views.tapButton(u"target"));
        views.driver().runUntilIdle();
        ASSERT_NE(views.activeView<CTargetView>(), nullptr);
        ASSERT_TRUE(views.tapButton(u"adress"));
        views.driver().runUntilIdle();
        CAdressView* view = views.view();
        ASSERT_NE(view, nullptr);
        const std::u16string no = views.string(IDS_NOT_CHOSEN);
        EXPECT_EQ(views.caption(u"city"), no);
        EXPECT_EQ(views.caption(u"housenumber"), u"-");
        EXPECT_FALSE(views.enabled(u"street"));
        EXPECT_FALSE(views.enabled(u"startnavi"));
        shots.push_back(views.screenshot("address-empty"));

        // The first letters typed into the list, the city chosen.
        views.answerList(u"Spr", true, [&] { shots.push_back(views.screenshot("address-city-popup")); });
        ASSERT_TRUE(views.tapButton(u"city"));
        views.driver().runUntilIdle();
        EXPECT_EQ(views.caption(u"city"), u"62701 Springfield");
        EXPECT_TRUE(views.enabled(u"street"));
        EXPECT_FALSE(views.enabled(u"crossing"));
        EXPECT_TRUE(views.enabled(u"startnavi"));

        views.answerList(u"Ma");
        ASSERT_TRUE(views.tapButton(u"street"));
        views.driver().runUntilIdle();
        EXPECT_EQ(views.caption(u"street"), u"Main St");
        EXPECT_EQ(views.caption(u"city"), u"62702 Springfield");
        EXPECT_TRUE(views.enabled(u"crossing"));
        EXPECT_TRUE(views.enabled(u"housenumber"));

        views.answerEdit(u"12", [&](CSimplePopup&) {
            views.driver().runUntilIdle();
            shots.push_back(views.screenshot("address-housenumber-popup"));
        });
        ASSERT_TRUE(views.tapButton(u"housenumber"));
        views.driver().runUntilIdle();
        EXPECT_EQ(views.caption(u"housenumber"), u"12");
        EXPECT_EQ(views.caption(u"crossing"), no);
        shots.push_back(views.screenshot("address-complete"));

        // Start navigation with purpose 0: the route options, then Back.
        views.doc()->m_targetPurpose = 0;
        views.doc()->m_optionsContext = 3;
        ASSERT_TRUE(views.tapButton(u"startnavi"));
        views.driver().runUntilIdle();
        EXPECT_TRUE(views.shown(ViewRole::RouteOptions));
        EXPECT_EQ(views.doc()->m_optionsContext, 0);
        ASSERT_TRUE(views.pressKey(u"Back"));
        views.driver().runUntilIdle();
        ASSERT_EQ(views.view(), view);
        EXPECT_EQ(views.caption(u"housenumber"), u"12");

        // A crossing instead of the house number.
        views.answerEdit(u"Oak Ave");
        ASSERT_TRUE(views.tapButton(u"crossing"));
        views.driver().runUntilIdle();
        EXPECT_EQ(views.caption(u"crossing"), u"Oak Ave");
        EXPECT_EQ(views.caption(u"housenumber"), u"-");
        EXPECT_EQ(views.last()->getCrossingId(), kOakAve);
        shots.push_back(views.screenshot("address-crossing"));

        ASSERT_TRUE(views.tapButton(u"showinmap"));
        views.driver().runUntilIdle();
        EXPECT_TRUE(views.shown(ViewRole::Map));
        EXPECT_EQ(views.doc()->m_mapPurpose, 1);
        EXPECT_EQ(views.mapControl.shownKind, 6);

        ASSERT_EQ(shots.size(), 5u);
        std::set<std::string> pictures;
        for (const std::string& path : shots) {
            ASSERT_FALSE(path.empty());
            EXPECT_TRUE(std::filesystem::exists(path)) << path;
            pictures.insert(fileBytes(path));
        }
        EXPECT_EQ(pictures.size(), shots.size()) << "two screenshots of the walk are the same";
        EXPECT_EQ(views.close(), 0);
    }
}

} // namespace
