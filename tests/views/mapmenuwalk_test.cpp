// The map menu walked in both orientations: a calculated route of two
// destinations browsed, its road sections listed, a route too long for the
// simulated drive refused, the drive started, the road ahead blocked for 5
// km and, with the block in force, guidance stopped from the menu.
#include "mapmenuhelpers.h"

#include "controls/msgboxmin.h"
#include "controls/progressdlg.h"
#include "controls/simplepopup.h"

#include <gtest/gtest.h>

using testsupport::ShellScreen;
using testsupport::UiDriver;

namespace {

TEST(MapMenuWalk, BrowseSectionsSimulateBlockAndStopInBothOrientations)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        MapViews views(screen);
        SCOPED_TRACE(views.screenName());
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        view->live = true;
        views.gps.fix = true;
        FakeMapControl& map = views.mapControl;
        FakeRouting& routing = views.routing;
        std::vector<std::string> shots;
        const auto route = setRoute(views, { 3000, 4000 });
        map.setRouteList(views.doc()->getRouteManager());
        routing.description.resize(3);
        const char16_t* streets[] = { u"Hauptstraße", u"Ringstraße", u"Am Markt" };
        const std::int32_t running[] = { 1200, 3000, 7000 };
        for (std::size_t i = 0; i < 3; ++i) {
            routing.description[i].firstText = streets[i];
            routing.description[i].displayText = i == 2 ? u"Destination" : u"Turn right";
            routing.description[i].distance = running[i];
        }

        // Browsing: leave, sections, simulation, preferences.
        std::vector<int> ids;
        answerMapMenu(views, ids, 2, [&] { shots.push_back(views.screenshot("mapmenu-browse")); });
        int sections = 0;
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
            if (auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal()))
                sections = popup->entryCount();
            shots.push_back(views.screenshot("routesections"));
            views.driver().endModal(IDCANCEL);
        } });
        ASSERT_TRUE(views.pressKey(u"Return"));
        views.driver().runUntilIdle();
        EXPECT_EQ(ids, (std::vector<int> { 1, 2, 11, 3 }));
        EXPECT_EQ(sections, 3);

        // A route beyond the simulation's limit is refused with the limit.
        setRoute(views, { 60000, 60000 });
        answerMapMenu(views, ids, 11);
        views.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
            if (auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal()))
                views.lastBoxText = box->message();
            shots.push_back(views.screenshot("simulation-too-long"));
            views.driver().endModal(IDOK);
        } });
        ASSERT_TRUE(views.pressKey(u"Return"));
        views.driver().runUntilIdle();
        EXPECT_NE(views.lastBoxText.find(u"100km"), std::u16string::npos);
        EXPECT_FALSE(routing.navigating);

        // The drive starts along the route.
        setRoute(views, { 3000, 4000 });
        answerMapMenu(views, ids, 11);
        ASSERT_TRUE(views.pressKey(u"Return"));
        views.driver().runUntilIdle();
        EXPECT_TRUE(routing.navigating);
        EXPECT_EQ(map.navigationMode, 1);
        EXPECT_EQ(views.doc()->m_mapPurpose, 0);

        // Guiding: block 5 km ahead, with the progress popup meanwhile.
        routing.blockedElements = { { 0x80000011u, -1, -1, -1 }, { 0x80000012u, -1, -1, -1 } };
        routing.duringDriveOver = [&](IProgressCallback* progress) {
            // As the core's progress reports do, let the screen repaint.
            CProgressDlg::pumpMessages();
            if (progress)
                shots.push_back(views.screenshot("roadblock-progress"));
        };
        answerMapMenu(views, ids, 5, [&] { shots.push_back(views.screenshot("mapmenu-guidance")); });
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
            shots.push_back(views.screenshot("roadblock-distances"));
            if (auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal())) {
                popup->selectById(5000);
                popup->onOk();
            }
        } });
        ASSERT_TRUE(views.pressKey(u"Return"));
        views.driver().runUntilIdle();
        EXPECT_EQ(ids, (std::vector<int> { 4, 9, 8, 5, 2, 10, 3 }));
        ASSERT_EQ(map.elementPath.size(), 2u);
        EXPECT_EQ(map.elementPath[0].id, 0x80000011u);
        ASSERT_EQ(routing.driveOvers.size(), 1u);
        EXPECT_EQ(routing.driveOvers[0].distance, 5000);
        routing.duringDriveOver = nullptr;

        // Stop with the block in force: lifted quietly, guidance ends, the
        // main menu shows.
        routing.driveOvers.clear();
        answerMapMenu(views, ids, 4);
        ASSERT_TRUE(views.pressKey(u"Return"));
        views.driver().runUntilIdle();
        EXPECT_EQ(ids, (std::vector<int> { 4, 9, 8, 6, 7, 2, 10, 3 }));
        ASSERT_EQ(routing.driveOvers.size(), 1u);
        EXPECT_EQ(routing.driveOvers[0].distance, 0);
        EXPECT_EQ(routing.driveOvers[0].flag, 0);
        EXPECT_FALSE(view->m_roadBlockActive);
        EXPECT_FALSE(routing.navigating);
        EXPECT_EQ(views.frame()->GetActiveView()->GetRuntimeClass(), viewClassFor(ViewRole::MainMenu));

        EXPECT_EQ(shots.size(), 6u);
        for (const std::string& shot : shots)
            EXPECT_FALSE(shot.empty());
        EXPECT_EQ(views.close(), 0);
    }
}

} // namespace
