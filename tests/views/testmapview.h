// The map view as the tests see it: its controls and state opened up, and
// every notification handler counted, so a test can tell which signals reach
// it. MapViews starts the program on the two test screens with this view in
// the map's role and a schematic drawer in the core.
#pragma once

#include "testsupport/controls/fakeschematicdrawer.h"
#include "testviews.h"
#include "views/mapview.h"

#include <map>
#include <string>

namespace {

class TestMapView : public CMapView {
    DECLARE_DYNCREATE(TestMapView)
public:
    using CMapView::applyDisplaySettings;
    using CMapView::drawDestinationFlags;
    using CMapView::extPaintCopy;
    using CMapView::m_auto;
    using CMapView::m_birdview;
    using CMapView::m_center;
    using CMapView::m_distanceView;
    using CMapView::m_fromBarPlace;
    using CMapView::m_fromNaviBarPlace;
    using CMapView::m_fromNaviPlace;
    using CMapView::m_fromPlace;
    using CMapView::m_fromStreet;
    using CMapView::m_hideSchematic;
    using CMapView::m_holdEnabled;
    using CMapView::m_holdPending;
    using CMapView::m_info;
    using CMapView::m_infoBar;
    using CMapView::m_infoBarShown;
    using CMapView::m_infoPanelsOverlap;
    using CMapView::m_infoTimerRunning;
    using CMapView::m_largeMenuPlace;
    using CMapView::m_menu;
    using CMapView::m_menuPlace;
    using CMapView::m_nextInfo;
    using CMapView::m_north;
    using CMapView::m_outsideArea;
    using CMapView::m_pan;
    using CMapView::m_pressPoint;
    using CMapView::m_redrawFlags;
    using CMapView::m_refreshControlBackgrounds;
    using CMapView::m_roadBlockActive;
    using CMapView::m_route;
    using CMapView::m_routeInfo;
    using CMapView::m_routeListFormat;
    using CMapView::m_schematicView;
    using CMapView::m_secondSchematicView;
    using CMapView::m_toBarPlace;
    using CMapView::m_toPlace;
    using CMapView::m_toStreet;
    using CMapView::m_zoomBar;
    using CMapView::m_zoomLevel;
    using CMapView::stackRoutePanels;

    // Calls of each handler by name.
    std::map<std::string, int> handled;
    // With live set the handlers also do their work.
    bool live = false;

    // The window of each control the control update decides on, by key.
    CWnd* control(const std::string& key)
    {
        if (key == "distance")
            return &m_distanceView;
        if (key == "to")
            return &m_toStreet;
        if (key == "from")
            return &m_fromStreet;
        if (key == "schematic")
            return &m_schematicView;
        if (key == "schematic2")
            return &m_secondSchematicView;
        if (key == "nextinfo")
            return &m_nextInfo;
        if (key == "routeinfo")
            return &m_routeInfo;
        if (key == "infobar")
            return &m_infoBar;
        if (key == "zoomwin")
            return &m_zoomBar;
        return findButton(std::u16string(key.begin(), key.end()));
    }

protected:
    // The handlers of the core's threads count too.
    void count(const char* name)
    {
        ScopedLockGuard guard(m_countLock);
        ++handled[name];
    }
    CritSec m_countLock;

    void onSchematicAvailable(bool a) override
    {
        count("schematic");
        if (live)
            CMapView::onSchematicAvailable(a);
    }
    void onNewAdvice(const IAdvice* a) override
    {
        count("advice");
        if (live)
            CMapView::onNewAdvice(a);
    }
    void onGuidanceState(bool a) override
    {
        count("guidance");
        if (live)
            CMapView::onGuidanceState(a);
    }
    void onPosition(const GpsPositionInfo& a) override
    {
        count("position");
        if (live)
            CMapView::onPosition(a);
    }
    void onDestinationReached() override
    {
        count("reached");
        if (live)
            CMapView::onDestinationReached();
    }
    void onGpsDialogOpening() override
    {
        count("gpsopen");
        if (live)
            CMapView::onGpsDialogOpening();
    }
    void onGpsDialogClosed() override
    {
        count("gpsclosed");
        if (live)
            CMapView::onGpsDialogClosed();
    }
    void onMapPainted(HDC a) override
    {
        count("painted");
        if (live)
            CMapView::onMapPainted(a);
    }
    void onMapPress(MapMouseMessage& a) override
    {
        count("press");
        if (live)
            CMapView::onMapPress(a);
    }
    void onMapMove(MapMouseMessage& a) override
    {
        count("move");
        if (live)
            CMapView::onMapMove(a);
    }
    void onMapRelease(MapMouseMessage& a) override
    {
        count("release");
        if (live)
            CMapView::onMapRelease(a);
    }
    void onScaleChanged(double a) override
    {
        count("scale");
        if (live)
            CMapView::onScaleChanged(a);
    }

public:
    void onControlsEnabled() override
    {
        ++handled["controls"];
        CMapView::onControlsEnabled();
    }
};
IMPLEMENT_DYNCREATE(TestMapView, CMapView)

// The client rectangle of a child in its parent's coordinates.
[[maybe_unused]] RECT placeOf(const CWnd& control)
{
    RECT r = testsupport::UiDriver::windowRect(control.m_hWnd);
    POINT origin { 0, 0 };
    ::ClientToScreen(::GetParent(control.m_hWnd), &origin);
    return { r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y };
}

[[maybe_unused]] bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Made before the program and gone after it, so the view never outlives it.
struct DrawerHolder {
    testsupport::FakeSchematicDrawer drawer;
};

class MapViews : public DrawerHolder, public TestViews {
public:
    explicit MapViews(testsupport::ShellScreen screen = testsupport::ShellScreen::Portrait)
        : TestViews(screen)
    {
        registerTestViews = [] {
            registerTestForm();
            registerViewClass(ViewRole::MainMenu, RUNTIME_CLASS(TestViewA));
            registerViewClass(ViewRole::Target, RUNTIME_CLASS(TestViewB));
            registerViewClass(ViewRole::Map, RUNTIME_CLASS(TestMapView));
        };
    }

    // Starts the program on the main menu and shows the map; null when
    // something failed.
    TestMapView* showMap()
    {
        if (!ok() || !start())
            return nullptr;
        driver().runUntilIdle();
        if (!frame() || !core())
            return nullptr;
        core()->schematicDrawer = zeb::IntfPtr<ISchematicViewDrawer>(&drawer);
        frame()->switchToMapView(true);
        driver().runUntilIdle();
        return activeView<TestMapView>();
    }

    // Paints the map window with a pattern and hands it to the view, as a
    // paint of the map does.
    void paintMap(TestMapView& view)
    {
        const HWND map = mapControl.window;
        RECT client {};
        ::GetClientRect(map, &client);
        const HDC dc = ::GetDC(map);
        for (int y = 0; y < client.bottom; y += 16)
            for (int x = 0; x < client.right; x += 16) {
                const bool dark = ((x / 16) + (y / 16)) % 2 == 0;
                const HBRUSH brush = ::CreateSolidBrush(dark ? RGB(120, 160, 110) : RGB(230, 225, 200));
                const RECT cell { x, y, x + 16, y + 16 };
                ::FillRect(dc, &cell, brush);
                ::DeleteObject(brush);
            }
        view.m_refreshControlBackgrounds = true;
        CDC* wrapped = CDC::FromHandle(dc);
        view.paintOverlay(wrapped);
        ::ReleaseDC(map, dc);
        driver().runUntilIdle();
    }
};

} // namespace
