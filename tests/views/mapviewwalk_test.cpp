// A scripted walk from the main menu to the map view over the fake map
// window, in both orientations: browsing, automatic mode while guiding, the
// perspective view and the information bar switched on, each saved as a
// screenshot; in portrait also a hold at five dots.
#include "testmapview.h"

#include "app/trekkodoc.h"
#include "navlib/iroutemanager.h"

#include <gtest/gtest.h>

using testsupport::ShellScreen;
using testsupport::UiDriver;

namespace {

bool shown(TestMapView& view, const char* key) { return UiDriver::visible(view.control(key)->m_hWnd); }

TEST(MapViewWalk, BrowseAutoPerspectiveAndToolbarInBothOrientations)
{
    const char* const planOnly[] = { "pan", "north", "center", "zoomin", "zoomout", "zoomwin", "route" };
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        MapViews views(screen);
        SCOPED_TRACE(views.screenName());
        ASSERT_TRUE(views.setPref("Mapview", "ShowToolbar", "0"));
        TestMapView* view = views.showMap();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(views.mapControl.window);
        views.paintMap(*view);

        // Browsing: the map buttons, no "info", the large menu button.
        for (const char* key : planOnly)
            EXPECT_TRUE(shown(*view, key)) << key;
        EXPECT_TRUE(shown(*view, "auto"));
        EXPECT_TRUE(shown(*view, "birdview"));
        EXPECT_FALSE(shown(*view, "info"));
        EXPECT_FALSE(shown(*view, "infobar"));
        EXPECT_TRUE(sameRect(placeOf(view->m_menu), view->m_largeMenuPlace.rect()));
        EXPECT_FALSE(views.screenshot("mapview-browse").empty());

        // Guiding in automatic mode: every map button but "menu" and "info"
        // goes, the guidance panels come.
        zeb::IntfPtr<IRouteManager> list = views.doc()->getRouteManager();
        for (int i = 0; i < 3; ++i)
            list->appendTarget(views.makeTarget());
        views.routing.navigating = true;
        views.mapControl.setNavigationMode(1);
        views.paintMap(*view);
        for (const CMapView::MapButtonEntry& entry : CMapView::kButtons) {
            const std::string key(entry.key, entry.key + std::char_traits<char16_t>::length(entry.key));
            const bool beside = key == "menu" || key == "info";
            EXPECT_EQ(shown(*view, key.c_str()), beside) << key;
        }
        for (const char* key :
            { "distance", "to", "from", "schematic", "schematic2", "nextinfo", "routeinfo" })
            EXPECT_TRUE(shown(*view, key)) << key;
        EXPECT_TRUE(sameRect(placeOf(view->m_menu), view->m_menuPlace.rect()));
        EXPECT_FALSE(views.screenshot("mapview-auto").empty());

        // Out of automatic mode into the perspective view: of the map
        // buttons only "auto" and "birdview" stay.
        views.mapControl.setNavigationMode(0);
        views.mapControl.setPerspective(1);
        views.paintMap(*view);
        EXPECT_TRUE(shown(*view, "auto"));
        EXPECT_TRUE(shown(*view, "birdview"));
        EXPECT_EQ(view->m_birdview.GetCheck(), 1);
        for (const char* key : planOnly)
            EXPECT_FALSE(shown(*view, key)) << key;
        EXPECT_FALSE(views.screenshot("mapview-perspective").empty());

        // The information bar: at the bottom in portrait, where the panels
        // move up to make room; in its own block beside the map in landscape.
        const RECT distanceBefore = placeOf(view->m_distanceView);
        views.doc()->mapview().showToolbar = true;
        views.mapControl.settingsChanged.fire();
        views.paintMap(*view);
        EXPECT_TRUE(shown(*view, "infobar"));
        EXPECT_EQ(placeOf(view->m_distanceView).top, distanceBefore.top - (views.landscape() ? 0 : 22));
        if (views.landscape()) {
            EXPECT_GE(placeOf(view->m_infoBar).left, 240);
        }
        EXPECT_FALSE(views.screenshot("mapview-toolbar").empty());

        if (!views.landscape()) {
            // A hold in the map window at five dots.
            ASSERT_TRUE(view->createHoldIndicator(CWnd::FromHandle(views.mapControl.window)));
            view->holdPress(0, 120, 160);
            views.driver().advance(500 + 5 * 62);
            EXPECT_EQ(view->holdIndicator().getPercent(), 65);
            EXPECT_FALSE(views.screenshot("hold-indicator").empty());
            view->holdRelease(0, 120, 160);
        }
        EXPECT_EQ(views.close(), 0);
    }
}

} // namespace
