// The map screen: the map window of the core's map control fills it, and
// translucent buttons and display panels lie over it (the schematic junction
// views, the distance to the next manoeuvre, the current and next street,
// the remaining way to the next and the last destination, an information bar
// and a zoom bar). In landscape the map is square and the strip beside it
// holds the menu and info buttons, the information bar and the shared GPS
// and battery controls.
//
// mapview.cpp places the controls, wires the view to the core's signals,
// decides which controls are shown and where (onControlsEnabled) and hands
// every translucent control its background after each map paint
// (paintOverlay); mapviewguidance.cpp fills the panels from the advices,
// positions and scale, draws the destination flags and feeds the outside
// module; mapviewcommands.cpp answers the buttons, keys and touches. The map
// presses drive the tap-and-hold gesture of the base; the indicator lives in
// the map window.
//
// The handlers of the routing object, the GPS manager and the schematic
// drawer run on the threads that fire them; they touch widgets only through
// the widgets' locked setters or by posting to the view. The map control's
// signals come from the map window on the user-interface thread.
#pragma once

#include "app/extmodule.h"
#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "controls/widgets.h"
#include "foundation/critsec.h"
#include "foundation/intfptr.h"
#include "foundation/signals.h"
#include "mapdisplay/maskedbitmap.h"
#include "navlib/imapcontrol.h"
#include "views/resource.h"
#include "views/rightclickableview.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

class CMapContextDlg;
class IAdvice;
class ITarget;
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

// The record handed to the outside module on each map paint, as the view
// keeps it; encodeExtPaint lays it out in the module's bytes.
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

// The module's 112 bytes, little-endian: dc, width, height, 0 at 0 to 12;
// the six corner doubles at 16; speed, heading, HDOP bits, x, y at 64; the
// perspective byte at 108.
ExtPaintRecord encodeExtPaint(const MapExtPaint& record);
// Degrees × 1,000,000 in single precision, truncated toward zero (saturated
// at the ends of the 32-bit range, 0 for not a number).
std::int32_t mapMicroDegrees(float degrees);

class CMapView : public CRightClickAbleView {
    DECLARE_DYNCREATE(CMapView)
public:
    static constexpr UINT kHoldMessage = WM_MAP_HOLD_COMPLETED;
    // The full route display's timer and the timer that lets a frozen map go
    // when no release arrives.
    static constexpr UINT_PTR kInfoTimerId = 2;
    static constexpr UINT kInfoTimerMs = 5000;
    static constexpr UINT_PTR kReleaseTimerId = 2802;
    static constexpr UINT kReleaseTimerMs = 10000;
    // The commands of the map menu.
    static constexpr UINT kStopOrLeaveId = 2000;
    static constexpr UINT kPreferencesId = 2001;
    static constexpr UINT kRouteOptionsId = 2002;
    static constexpr UINT kNewDestinationId = 2003;
    static constexpr UINT kRouteListId = 2004;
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
    struct MapButtonEntry {
        const char16_t* key;
        UINT id;
        const char16_t* text;
    };
    static constexpr std::array<MapButtonEntry, 10> kButtons { {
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

    // The keys: arrows scroll the map by hand, the zoom keys zoom by hand,
    // Return and Back open the map menu, Info shows the whole route.
    void onKeyUp() override;
    void onKeyDown() override;
    void onKeyLeft() override;
    void onKeyRight() override;
    void onKeyReturn() override;
    void onKeyZoomIn() override;
    void onKeyZoomOut() override;
    void onKeyInfo() override;
    void onBack() override;
    void bringFrameToFront() override;
    void onFrameCancel() override;

    // Text clean-up of street names, in place: everything from the first
    // "~" on goes; the first "Anschlussstelle", "Autobahndreieck" and
    // "Autobahnkreuz" become "AS", "AD" and "AK".
    static void cutAtTilde(std::u16string& text);
    static void abbreviateMotorwayNames(std::u16string& text);
    // The compass glyph of the symbol font for a heading in degrees (any
    // value; taken modulo 360), "K" when north is up.
    static std::u16string compassGlyph(std::int32_t heading, bool northUp);
    // The scale text of the information bar: the ground that one line of
    // `lineHeight` pixels spans at `scale` metres per pixel; false (text
    // untouched) for a line height outside 3 to 50.
    static bool scaleText(double scale, int lineHeight, bool imperial, bool us, std::u16string& out);

    enum class ZoomDirection { In, Out, Nearest };
    // The zoom bar's level for a scale: the next one in, the next one out or
    // the nearest.
    std::uint16_t levelFor(double scale, ZoomDirection direction) const;
    void zoomIn();
    void zoomOut();
    // Every item of both route panels for five seconds, and the advice
    // spoken again.
    void showFullRouteInfo();

    // The road block distances the menu offers, in metres, longest first.
    static constexpr std::array<std::int32_t, 10> kRoadBlockDistances { 50000, 20000, 15000, 10000, 5000,
        2000, 1000, 500, 200, 100 };
    // The longest route the simulated drive takes, in metres.
    static constexpr std::int32_t kSimulationLimit = 100000;
    static constexpr std::int32_t kSimulationLimitImperial = 96560; // 60 miles

    // The map menu, filled for the state of guidance, and its commands.
    virtual void showMapMenu();
    // Show-map mode: back; guidance: stopped, the route dropped, the main
    // menu; otherwise the screen before.
    virtual void stopOrLeave();
    virtual void openRouteOptions();
    virtual void newDestination();
    // The road sections of the shown route, each with its own length.
    virtual void showRouteList();
    // Passes the next destination and guides to the ones after it.
    virtual void goToNextDestination();
    // 5 blocks the road ahead for a chosen distance, 7 changes the block in
    // force, 6 lifts it; withProgress shows a progress popup and has the
    // route calculated again.
    virtual void blockRoadAhead(int choice, bool withProgress);
    // A simulated drive along the calculated route.
    virtual void startDriveSimulation();
    // The actions for a place of the map, through the context popup (also
    // for a point of interest chosen near a place of the map).
    void runMapContext(const zeb::IntfPtr<ITarget>& target);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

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
    // After the map's paint, with the map's whole picture: the translucent
    // controls take their backgrounds from it.
    void onMapPictured(HDC picture);
    virtual void onMapPress(MapMouseMessage& message);
    virtual void onMapMove(MapMouseMessage& message);
    virtual void onMapRelease(MapMouseMessage& message);
    virtual void onScaleChanged(double scale);
    // The display settings handed to the map control and the route panels.
    void applyDisplaySettings();
    // Stacks the next-destination and route panels by their heights.
    void stackRoutePanels();
    // The destination flags with their numbers on the painted map.
    void drawDestinationFlags(HDC dc);
    // Where a flag and its number stand, relative to their point, on a
    // screen of `dpi` pixels an inch.
    RECT destinationMark(int dpi) const;
    // The items of the two route panels from the route-info settings.
    void applyRouteInfoItems();

    // The street and speed cells once the position has ended (a record
    // without a fix): empty, as before the first position.
    void forgetPosition();
    // The speed cell of the information bar from the last fix, in the units
    // in force; empty without one.
    void showSpeed();

    // Work moved onto the user-interface thread.
    void placeStreets(bool guiding);
    void showSchematic(bool secondAvailable);
    // A hold on the map completed at the point (map window coordinates).
    void onHoldCompleted(POINT point);
    // The route over all destinations, then guidance from the position;
    // guidance stops when either fails.
    void calculateAndGuide();
    // The outside module's record as it stands, under its lock.
    MapExtPaint extPaintCopy();
    // An arrow key: following stops, the map scrolls one step (0 up, 1
    // down, 2 left, 3 right) and the automatic mode ends.
    void scrollByHand(int direction);

    // The buttons in the order of the view's control list.
    std::array<CMapButton*, 10> controlOrder();
    // The translucent widgets, in the order they take their background.
    std::array<CSkinWidget*, 9> widgets();
    // Places a widget or button on a placeholder's rectangle.
    static void moveTo(CWnd& control, const CLayoutLabel& place);
    // A widget takes its background from the map's picture, or from the
    // black the view shows beside the map when it stands there (landscape):
    // the map's picture does not reach that far, and the screen there holds
    // whatever was shown before.
    void captureWidgetBackground(CSkinWidget& widget, CDC* map);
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
    // The outside area's black, at the size of the view.
    CBlendBuffer m_outsideBlack;
    bool m_infoBarShown = false;
    bool m_infoPanelsOverlap = false;
    // The route panels' layout places, the gap the layout leaves between
    // them, and how far the information bar moved them (portrait).
    CLayoutLabel m_nextInfoPlace;
    CLayoutLabel m_routeInfoPlace;
    int m_stackGap = 0;
    int m_panelShift = 0;
    CTextBlockWidget m_infoBar;
    CMapContextDlg* m_contextDialog = nullptr;
    MaskedBitmap m_flagBitmap;
    bool m_drawFlags = true;
    bool m_roadBlockActive = false;
    bool m_infoTimerRunning = false;
    // Written by the advice handler, read by the user-interface thread.
    std::atomic<bool> m_hideSchematic { false };
    // The manoeuvre whose junction picture the schematic drawer holds: its
    // junction point's bits and its code, and whether the picture is the
    // straight-on kind that the distance view's arrow stands for. The advice
    // handler's own; `held` is false until an advice brings a picture and
    // after one of another manoeuvre without a picture.
    struct PicturedManoeuvre {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::int32_t code = 0;
        bool motorway = false;
        bool held = false;
    };
    PicturedManoeuvre m_pictured;
    // North up in force, as the last control update found it: the compass of
    // the position handler reads it.
    std::atomic<bool> m_northUp { true };
    // The routing setting "driveover", taken with the display settings: the
    // routing thread reads it.
    std::atomic<bool> m_driveOver { true };
    // Whether the outside module was bound when the view was made.
    std::atomic<bool> m_extBound { false };
    // The speed of the last fix while there is one, kept so that the
    // information bar shows it anew in the units in force: written by the
    // position handler, read on activation.
    std::atomic<bool> m_speedKnown { false };
    // A simulated drive has started and its first fix has not come yet:
    // the guidance panels wait for it, so that they do not show over the
    // place the map showed before the drive while the map goes to the car.
    // Set by the drive's start, cleared by the position handler.
    std::atomic<bool> m_awaitingDriveFix { false };
    std::atomic<std::int32_t> m_lastSpeed { 0 };
    bool m_holdEnabled = true;
    bool m_holdPending = false;
    // Controls beside the map to redraw at the next paint in landscape:
    // bit 0 "info", bit 1 "menu", bit 2 the shared "win", bit 3 "gps".
    static constexpr std::uint8_t kRedrawInfo = 1u << 0;
    static constexpr std::uint8_t kRedrawMenu = 1u << 1;
    static constexpr std::uint8_t kRedrawWin = 1u << 2;
    static constexpr std::uint8_t kRedrawGps = 1u << 3;
    std::uint8_t m_redrawFlags = 0xFF;
    // The controls took their backgrounds from the map's last paint.
    bool m_backgroundsFromMap = false;
    POINT m_pressPoint { 0, 0 };
    CZoomBarWidget m_zoomBar;
    std::uint16_t m_zoomLevel = 0;
    std::uint16_t m_zoomLevelCount = 15;
    std::u16string m_routeListFormat;
    std::u16string m_routeListDetailFormat;
    // The position handler writes the position fields, the paint the rest.
    CritSec m_extLock;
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
