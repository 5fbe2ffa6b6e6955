// The map screen: the map window of the core's map control fills it, and
// translucent buttons and display panels lie over it (the schematic junction
// views, the distance to the next manoeuvre, the current and next street,
// the remaining way to the next and the last destination, an information bar
// and a zoom bar). In landscape the map is square and the strip beside it
// holds the menu and info buttons, the information bar and the shared GPS
// and battery controls.
//
// This part places the controls, wires the view to the core's signals,
// decides which controls are shown and where (onControlsEnabled) and hands
// every translucent control its background after each map paint
// (paintOverlay). The map presses drive the tap-and-hold gesture of the base;
// the indicator lives in the map window.
//
// The handlers of the routing object, the GPS manager and the schematic
// drawer run on the threads that fire them; they touch widgets only through
// the widgets' locked setters or by posting to the view. The map control's
// signals come from the map window on the user-interface thread.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "controls/widgets.h"
#include "foundation/intfptr.h"
#include "foundation/signals.h"
#include "mapdisplay/maskedbitmap.h"
#include "navlib/imapcontrol.h"
#include "views/rightclickableview.h"

#include <array>
#include <cstdint>
#include <string>

class CMapContextDlg;
class IAdvice;
struct GpsPositionInfo;

// A button over the map: the map-button colours of the skin, the map
// showing through in every look, and no hovered look (it never tracks the
// pointer).
class CMapButton : public CLinkedButton {
public:
    explicit CMapButton(std::u16string key);

    // With the button skin: the fourteen map-button colours (the shadows
    // from the general button shadow) and the normal font, marked for
    // re-measuring, without repainting; without one as any skinned button.
    void applySkin(BOOL redraw) override;

protected:
    // Over the map the pressed and focused looks keep the map showing
    // through; they differ by border and text colour.
    bool blendsEveryLook() const override { return true; }
};

// The record handed to the outside module on each map paint.
struct MapExtPaint {
    std::uint32_t dc = 0; // the map paint's device context (its id)
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    std::int32_t reserved0 = 0;
    // The visible ground: top-left, top-right and bottom-right corner.
    double topLeftX = 0, topLeftY = 0, topRightX = 0, topRightY = 0, bottomRightX = 0, bottomRightY = 0;
    std::int32_t speed = 0;
    std::int32_t heading = 0;
    std::uint32_t hdopBits = 0;
    std::int32_t x = 0; // degrees × 1,000,000
    std::int32_t y = 0;
    std::array<std::uint8_t, 24> reserved1 {};
    std::uint8_t perspective = 0;
    std::array<std::uint8_t, 3> reserved2 {};
};
static_assert(sizeof(MapExtPaint) == 112);

class CMapView : public CRightClickAbleView {
    DECLARE_DYNCREATE(CMapView)
public:
    static constexpr UINT kHoldMessage = 0x404;
    static constexpr UINT kFromStreetId = 2001;
    static constexpr UINT kToStreetId = 2002;
    static constexpr UINT kSchematicId = 2003;
    static constexpr UINT kSecondSchematicId = 2004;
    static constexpr UINT kDistanceId = 2005;
    static constexpr UINT kNextInfoId = 2006;
    static constexpr UINT kRouteInfoId = 2007;
    static constexpr UINT kInfoBarId = 2008;
    static constexpr UINT kZoomBarId = 2009;

    // The map buttons: layout key, control id and caption (glyphs of the
    // symbol fonts), in the order of the members.
    struct ButtonSpec {
        const char16_t* key;
        UINT id;
        const char16_t* text;
    };
    static constexpr std::array<ButtonSpec, 10> kButtons { {
        { u"birdview", 1111, u"K" },
        { u"route", 1019, u"Q" },
        { u"menu", 1078, u"J" },
        { u"info", 1079, u"I" },
        { u"zoomout", 1077, u"N" },
        { u"zoomin", 1076, u"M" },
        { u"pan", 1073, u"E" },
        { u"north", 1071, u"A" },
        { u"center", 1072, u"B" },
        { u"auto", 1075, u"F" },
    } };

    CMapView();
    ~CMapView() override;

    ConnectionList& connectionList() { return m_connections; }

    void OnInitialUpdate() override;
    void activate(bool active) override;
    void onActivate() override;
    void onDeactivate() override;
    // Decides which controls are shown, enabled, checked and where; run
    // whenever anything that decides it changes.
    void onControlsEnabled() override;
    void applySkin() override;
    // The map covers the view: no background bitmap.
    void setBackground() override;
    void paintOverlay(CDC* dc) override;
    void loadTexts(HMODULE library) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) override;
    BOOL OnEraseBkgnd(CDC* dc) override;

    // The core's notifications (the guidance display and the map's touch
    // handling act on them).
    virtual void onSchematicAvailable(bool secondAvailable);
    virtual void onNewAdvice(const IAdvice* advice);
    virtual void onGuidanceState(bool guiding);
    virtual void onPosition(const GpsPositionInfo& position);
    virtual void onDestinationReached();
    virtual void onGpsDialogOpening();
    virtual void onGpsDialogClosed();
    virtual void onMapPainted(HDC dc);
    virtual void onMapPress(MapMouseMessage& message);
    virtual void onMapMove(MapMouseMessage& message);
    virtual void onMapRelease(MapMouseMessage& message);
    virtual void onScaleChanged(double scale);
    // The display settings of the panels (formats, units, clock).
    void applyDisplaySettings();
    // Stacks the next-destination and route panels by their heights.
    void stackRoutePanels();

    // The buttons in the order of the view's control list.
    std::array<CMapButton*, 10> controlOrder();
    // The translucent widgets, in the order they take their background.
    std::array<CSkinWidget*, 9> widgets();
    // Places a widget or button on a placeholder's rectangle.
    static void moveTo(CWnd& control, const CLayoutLabel& place);
    bool navigating();

    ConnectionList m_connections;
    zeb::IntfPtr<IMapControl> m_mapControl;
    CBitmapWidget m_schematicView;
    CBitmapWidget m_secondSchematicView;
    CDigitWidget m_distanceView;
    CTimeDistanceWidget m_nextInfo;
    CTimeDistanceWidget m_routeInfo;
    CTextLineWidget m_toStreet;
    CTextLineWidget m_fromStreet;
    CLayoutLabel m_fromPlace;
    CLayoutLabel m_fromBarPlace;
    CLayoutLabel m_fromNaviPlace;
    CLayoutLabel m_fromNaviBarPlace;
    CLayoutLabel m_toPlace;
    CLayoutLabel m_toBarPlace;
    CLayoutLabel m_menuPlace;
    CLayoutLabel m_largeMenuPlace;
    CLayoutLabel m_mapPlace;
    CLayoutLabel m_infoBlockPlace;
    RECT m_outsideArea { 0, 0, 0, 0 };
    bool m_infoBarShown = false;
    bool m_infoPanelsOverlap = false;
    CTextBlockWidget m_infoBar;
    CMapContextDlg* m_contextDialog = nullptr;
    MaskedBitmap m_flagBitmap;
    bool m_drawFlags = true;
    bool m_roadBlockActive = false;
    bool m_infoTimerRunning = false;
    bool m_hideSchematic = false;
    bool m_holdEnabled = true;
    bool m_holdPending = false;
    // Controls beside the map to redraw at the next paint in landscape:
    // bit 0 "info", bit 1 "menu", bit 2 the shared "win", bit 3 "gps".
    std::uint8_t m_redrawFlags = 0xFF;
    POINT m_pressPoint { 0, 0 };
    CZoomBarWidget m_zoomBar;
    std::uint16_t m_zoomLevel = 0;
    std::uint16_t m_zoomLevelCount = 15;
    std::u16string m_routeListFormat;
    std::u16string m_routeListDetailFormat;
    MapExtPaint m_extPaint;
    CMapButton m_birdview;
    CMapButton m_route;
    CMapButton m_menu;
    CMapButton m_info;
    CMapButton m_zoomOut;
    CMapButton m_zoomIn;
    CMapButton m_pan;
    CMapButton m_north;
    CMapButton m_center;
    CMapButton m_auto;
};

// The map view's form template (the ten map buttons as plain push buttons,
// which subclassing makes owner-drawn) and the destination flag bitmap.
void registerMapViewResources();

// The resource number of the destination flag.
inline constexpr WORD IDB_DESTINATION_FLAG = 143;
