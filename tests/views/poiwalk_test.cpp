// A scripted walk through the point-of-interest screens in both
// orientations: the destination menu's POI button, the menu waiting for a
// fix from the position thread, a POI of the whole map started through the
// route options, a POI nearby within 10 km shown on the map, a POI in a city
// saved, and then the search near a held place of the map, whose chosen POI
// the map offers in its context popup. Screenshots of each search go to
// <screenshots>/views.
#include "poiviews.h"

#include "controls/targetpopup.h"
#include "controls/unittexts.h"
#include "views/mainmenuview.h"
#include "views/mapview.h"
#include "views/targetview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

using testsupport::ShellScreen;

namespace {

std::string walkFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string walkDistance(std::int32_t metres)
{
    std::u16string text;
    formatDistanceShort(text, metres);
    return text;
}

TEST(PoiWalk, MenuWholeMapNearbyInACityAndNearAPlaceOfTheMap)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        PoiViews views(screen);
        SCOPED_TRACE(views.screenName());
        views.search.countries = { CountryEntry { u"Deutschland", 49 } };
        START_POIS(views);
        std::vector<std::string> shots;

        // The main menu's destination button, the destination menu's POI
        // button.
        views.core()->dataSetOpen = true;
        CMainMenuView* menu = views.activeView<CMainMenuView>();
        ASSERT_NE(menu, nullptr);
        menu->onControlsEnabled();
        ASSERT_TRUE(views.tap(u"target"));
        ASSERT_NE(views.activeView<CTargetView>(), nullptr);
        ASSERT_TRUE(views.tap(u"poi"));
        ASSERT_NE(views.activeView<CPOIMainView>(), nullptr);
        EXPECT_FALSE(views.enabled(u"nearest"));

        // The first fix, from the position thread.
        std::thread position([&views] { views.gps.emitPosition(gpsInfo(2, 13.25f, 52.5f)); });
        position.join();
        views.driver().runUntilIdle();
        EXPECT_TRUE(views.enabled(u"nearest"));
        shots.push_back(views.screenshot("poi-main"));

        // The whole map: a category, a POI typed and chosen, started with
        // purpose 0 through the route options.
        ASSERT_TRUE(views.tap(u"national"));
        ASSERT_NE(views.activeView<CPOINationalView>(), nullptr);
        views.answerChoice(u"Night");
        ASSERT_TRUE(views.tap(u"btnCategory"));
        views.answerPoi(u"Bl", kBlueNote);
        ASSERT_TRUE(views.tap(u"btnPoiSelect"));
        EXPECT_EQ(views.caption(u"btnPoiSelect"), u"Blue Note");
        EXPECT_EQ(views.search.poiKey.name, u"Night");
        shots.push_back(views.screenshot("poi-national"));
        views.doc()->m_targetPurpose = 0;
        const std::size_t recent = views.recentCount();
        ASSERT_TRUE(views.tap(u"btnStartNavi"));
        EXPECT_TRUE(views.shown(ViewRole::RouteOptions));
        EXPECT_EQ(views.doc()->m_optionsContext, 0);
        EXPECT_EQ(views.recentCount(), recent + 1);
        for (int back = 0; back < 2; ++back) {
            ASSERT_TRUE(views.pressKey(u"Back"));
            views.driver().runUntilIdle();
        }
        ASSERT_NE(views.activeView<CPOIMainView>(), nullptr);

        // Nearby: 10 km, a category and a subcategory, a POI, shown on the
        // map, and Back returns to the search.
        ASSERT_TRUE(views.tap(u"nearest"));
        ASSERT_NE(views.activeView<CPOINearestView>(), nullptr);
        // The search takes the positions that arrive while it is shown.
        std::thread next([&views] { views.gps.emitPosition(gpsInfo(2, 13.5f, 52.25f)); });
        next.join();
        views.driver().runUntilIdle();
        views.answerChoice(walkDistance(10000));
        ASSERT_TRUE(views.tap(u"btnRadius"));
        views.answerChoice(u"Food");
        ASSERT_TRUE(views.tap(u"btnCategory"));
        views.answerChoice(u"Restaurant");
        ASSERT_TRUE(views.tap(u"btnSubCategory"));
        views.answerPoi(u"", kStation);
        ASSERT_TRUE(views.tap(u"btnPoiSelect"));
        EXPECT_EQ(views.search.poiRadius, 10000);
        EXPECT_EQ(views.search.poiX, 13.5f);
        EXPECT_EQ(views.search.poiKey.name, u"Restaurant");
        EXPECT_EQ(views.caption(u"btnRadius"), walkDistance(10000));
        EXPECT_EQ(views.caption(u"btnPoiSelect"), u"Central Station");
        shots.push_back(views.screenshot("poi-nearest"));
        ASSERT_TRUE(views.tap(u"btnShowMap"));
        EXPECT_TRUE(views.shown(ViewRole::Map));
        EXPECT_EQ(views.doc()->m_mapPurpose, 1);
        ASSERT_TRUE(views.pressKey(u"Back"));
        views.driver().runUntilIdle();
        ASSERT_NE(views.activeView<CPOINearestView>(), nullptr);
        EXPECT_EQ(views.caption(u"btnPoiSelect"), u"Central Station");

        // In a city: the city, a category, a POI, saved.
        ASSERT_TRUE(views.pressKey(u"Back"));
        views.driver().runUntilIdle();
        ASSERT_TRUE(views.tap(u"other"));
        ASSERT_NE(views.activeView<CPOIOtherView>(), nullptr);
        views.answerList(u"Spr");
        ASSERT_TRUE(views.tap(u"btnCity"));
        EXPECT_EQ(views.caption(u"btnCity"), u"62701 Springfield");
        views.answerChoice(u"Food");
        ASSERT_TRUE(views.tap(u"btnCategory"));
        views.answerPoi(u"Ca", kCafeLuna);
        ASSERT_TRUE(views.tap(u"btnPoiSelect"));
        EXPECT_EQ(views.caption(u"btnPoiSelect"), u"Cafe Luna");
        EXPECT_EQ(views.current()->getCityElementId(), kCity);
        shots.push_back(views.screenshot("poi-other"));
        bool named = false;
        views.driver().onModal(RUNTIME_CLASS(CRouteNameDialog), { [&] {
            named = true;
            views.driver().endModal(IDCANCEL);
        } });
        ASSERT_TRUE(views.tap(u"btnSave"));
        EXPECT_TRUE(named);

        // The map's actions for a held place: 5, the POIs near it.
        views.mapControl.targetAtPointAnswer = views.point([](FakeTarget& t) {
            knowPois(t);
            t.setCity(kCity, u"62701");
            t.setPosition(7.5f, 47.25f);
        });
        views.frame()->switchToMapView(true);
        views.driver().runUntilIdle();
        auto* map = views.activeView<CMapView>();
        ASSERT_NE(map, nullptr);
        views.driver().onModal(RUNTIME_CLASS(CMapContextDlg), { [&views] {
            views.answerChoiceById(5);
            views.driver().tapControl(static_cast<int>(CMapContextDlg::kActionId));
            views.driver().tapControl(static_cast<int>(CMapContextDlg::kOkId));
        } });
        ::PostMessageW(map->m_hWnd, WM_MAP_HOLD_COMPLETED, 0, MAKELONG(120, 150));
        views.driver().runUntilIdle();
        auto* nearest = views.activeView<CPOINearestView>();
        ASSERT_NE(nearest, nullptr);
        EXPECT_FALSE(nearest->usesGps());
        EXPECT_EQ(views.caption(u"btnStartNavi"), views.string(IDS_START_MAP_POINT));
        views.answerPoi(u"", kBlueNote);
        ASSERT_TRUE(views.tap(u"btnPoiSelect"));
        EXPECT_EQ(views.search.poiX, 7.5f);
        EXPECT_EQ(views.search.poiY, 47.25f);
        shots.push_back(views.screenshot("poi-nearest-mappoint"));

        // Start: back to the map, whose context popup offers the POI.
        std::uint32_t offered = kNoId;
        views.driver().onModal(RUNTIME_CLASS(CMapContextDlg), { [&views, &offered] {
            auto* dialog = dynamic_cast<CMapContextDlg*>(testsupport::UiDriver::modal());
            if (dialog && dialog->target())
                offered = dialog->target()->getObjectId();
            views.driver().tapControl(static_cast<int>(CMapContextDlg::kCancelId));
        } });
        ASSERT_TRUE(views.tap(u"btnStartNavi"));
        EXPECT_EQ(offered, kBlueNote);
        EXPECT_TRUE(views.shown(ViewRole::Map));
        EXPECT_EQ(views.doc()->m_mapPurpose, 0);

        ASSERT_EQ(shots.size(), 5u);
        std::set<std::string> pictures;
        for (const std::string& path : shots) {
            ASSERT_FALSE(path.empty());
            EXPECT_TRUE(std::filesystem::exists(path)) << path;
            pictures.insert(walkFileBytes(path));
        }
        EXPECT_EQ(pictures.size(), shots.size()) << "two screenshots of the walk are the same";
        EXPECT_EQ(views.close(), 0);
    }
}

} // namespace
