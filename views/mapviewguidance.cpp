// The map view's guidance display: what the panels, the information bar and
// the destination flags show, the display settings handed to the map
// control, and the record the outside module gets on every paint.
//
// Threads: onNewAdvice runs on the routing object's thread and onPosition on
// the position thread; they store through the widgets' locked setters, the
// atomics and the record's lock, and only invalidate (which manoeuvre's
// junction picture the drawer holds is the advice handler's alone). The
// guidance state and the schematic availability arrive on worker threads too
// and are posted to the view. Everything else runs on the user-interface
// thread.
#include "views/mapview.h"

#include "app/trekkodoc.h"
#include "controls/skin.h"
#include "controls/unittexts.h"
#include "controls/viewskin.h"
#include "foundation/critsec.h"
#include "guidance/advicelist.h"
#include "mapdisplay/schematicview.h"
#include "navlib/iroutemanager.h"
#include "navlib/irouting.h"
#include "navlib/itarget.h"
#include "platform/files/byteio.h"
#include "platform/text/wprintf.h"
#include "platform/ui/gditext.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// A product in single precision, truncated toward zero into 32 bits; values
// beyond the range (or not a number) saturate or give 0 rather than
// overflow.
std::int32_t truncatedProduct(float value, float factor)
{
    const float product = value * factor;
    if (!(product == product))
        return 0;
    if (product >= 2147483520.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (product <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(product);
}

// The sum within the 32-bit range: the advice's numbers are unsigned.
std::int32_t clampedSum(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(a + b, std::numeric_limits<std::int32_t>::max()));
}

void replaceFirst(std::u16string& text, std::u16string_view what, std::u16string_view with)
{
    const std::size_t at = text.find(what);
    if (at != std::u16string::npos)
        text.replace(at, what.size(), with);
}

void invalidate(CWnd& widget)
{
    if (widget.m_hWnd)
        ::InvalidateRect(widget.m_hWnd, nullptr, FALSE);
}

} // namespace

std::int32_t mapMicroDegrees(float degrees) { return truncatedProduct(degrees, 1000000.0f); }

ExtPaintRecord encodeExtPaint(const MapExtPaint& record)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(112);
    byteio::ByteWriter out(bytes);
    out.u32(record.dc);
    out.i32(record.screenWidth);
    out.i32(record.screenHeight);
    out.i32(record.reserved0);
    for (const double value : { record.topLeftX, record.topLeftY, record.topRightX, record.topRightY,
             record.bottomRightX, record.bottomRightY })
        out.u64(std::bit_cast<std::uint64_t>(value));
    out.i32(record.speed);
    out.i32(record.heading);
    out.u32(record.hdopBits);
    out.i32(record.x);
    out.i32(record.y);
    out.bytes(record.reserved1.data(), record.reserved1.size());
    out.u8(record.perspective);
    out.bytes(record.reserved2.data(), record.reserved2.size());
    ExtPaintRecord encoded;
    for (std::size_t i = 0; i < encoded.bytes.size() && i < bytes.size(); ++i)
        encoded.bytes[i] = bytes[i];
    return encoded;
}

// ---------------------------------------------------------------------------
// Texts

void CMapView::cutAtTilde(std::u16string& text)
{
    const std::size_t at = text.find(u'~');
    if (at != std::u16string::npos)
        text.erase(at);
}

void CMapView::abbreviateMotorwayNames(std::u16string& text)
{
    replaceFirst(text, u"Anschlussstelle", u"AS");
    replaceFirst(text, u"Autobahndreieck", u"AD");
    replaceFirst(text, u"Autobahnkreuz", u"AK");
}

std::u16string CMapView::compassGlyph(std::int32_t heading, bool northUp)
{
    static constexpr char16_t kGlyphs[9] = { u'K', u'L', u'M', u'N', u'O', u'P', u'Q', u'R', u'K' };
    if (northUp)
        return u"K";
    // The receiver's heading may lie outside 0 to 359.
    const std::int32_t degrees = ((heading % 360) + 360) % 360;
    return std::u16string(1, kGlyphs[(degrees + 23) / 45]);
}

bool CMapView::scaleText(double scale, int lineHeight, bool imperial, bool us, std::u16string& out)
{
    if (lineHeight < 3 || lineHeight > 50 || !(scale > 0))
        return false;
    const double ground = lineHeight * scale;
    if (ground >= 2147483647.0)
        return false;
    const std::int32_t d = static_cast<std::int32_t>(ground);
    std::u16string text;
    if (!imperial) {
        text = d < 1000 ? platform::formatW(u" %dm", d) : platform::formatW(u" %dkm", d / 1000);
    } else {
        const auto yards = static_cast<std::uint32_t>(static_cast<float>(d) * 1.0936f);
        if (us && 3 * yards < 1000) {
            text = platform::formatW(u" %dft", static_cast<int>(3 * yards));
        } else if (us || yards >= 1000) {
            const float miles = static_cast<float>(d) * 0.0006214f;
            if (miles < 1.0f) {
                text = platform::formatW(u" %.1fmls", static_cast<double>(miles));
            } else {
                const auto whole = static_cast<std::int32_t>(miles);
                const int rounded = whole + (miles - static_cast<float>(whole) >= 0.5f ? 1 : 0);
                text = platform::formatW(u" %dmls", rounded);
            }
        } else {
            text = platform::formatW(u" %dyd", static_cast<int>(yards));
        }
    }
    if (text.size() > 32)
        text.resize(32);
    out = text;
    return true;
}

// ---------------------------------------------------------------------------
// The core's notifications

void CMapView::onNewAdvice(const IAdvice* advice)
{
    if (!advice)
        return;
    // The getters do not change the advice; they are not declared const.
    auto* a = const_cast<IAdvice*>(advice);
    std::u16string to = a->getToStreet() ? a->getToStreet() : u"";
    cutAtTilde(to);
    abbreviateMotorwayNames(to);
    m_toStreet.setCaption(to);

    const JunctionPictogramListPtr pictograms = a->getPictograms();
    const bool pictured = pictograms && !pictograms->records.empty() && pictograms->records.front();
    const FloatPoint junction = a->getJunctionPoint();
    const bool sameManoeuvre = m_pictured.held && m_pictured.x == std::bit_cast<std::uint32_t>(junction.x)
        && m_pictured.y == std::bit_cast<std::uint32_t>(junction.y)
        && m_pictured.code == a->getManoeuvreCode();
    bool motorway = false;
    if (pictured) {
        motorway = pictograms->records.front()->kind == 11;
        m_pictured = PicturedManoeuvre { std::bit_cast<std::uint32_t>(junction.x),
            std::bit_cast<std::uint32_t>(junction.y), a->getManoeuvreCode(), motorway, true };
    } else if (sameManoeuvre) {
        // The manoeuvre announced together with one close after it whose
        // picture cannot be made (the destination after the last turn): the
        // advice brings no picture, and the drawer keeps the one it drew of
        // this manoeuvre, which stays until the manoeuvre is passed.
        motorway = m_pictured.motorway;
    } else {
        // An advice of another manoeuvre without a picture of its own (the
        // approach to the destination after the last turn): the picture the
        // drawer still holds is the passed manoeuvre's, and goes with it.
        m_pictured.held = false;
    }
    const bool hide = motorway || !(pictured || sameManoeuvre);
    const bool wasHidden = m_hideSchematic.exchange(hide);
    m_distanceView.setArrow(motorway);
    m_distanceView.setValue(a->getProgressPercent());
    m_distanceView.setValue2(clampedSum(a->getDistanceToManoeuvre(), 0));

    const std::int32_t distance = clampedSum(a->getDistanceToDestination(), 0);
    const std::int32_t time = clampedSum(a->getTimeToDestination(), 0);
    m_nextInfo.setDistance(distance);
    m_nextInfo.setTime(time);

    std::int32_t restDistance = -1, restTime = -1;
    if (CTrekkoDoc* doc = GetDocument())
        if (zeb::IntfPtr<IRouteManager> list = doc->getRouteManager()) {
            restDistance = list->getRemainingDistance();
            restTime = list->getRemainingTime();
        }
    // The route manager answers 0 when no destination follows the next one:
    // then there is no remainder either.
    m_routeInfo.setDistance(restDistance > 0 ? clampedSum(distance, restDistance) : -1);
    m_routeInfo.setTime(restTime > 0 ? clampedSum(time, restTime) : -1);

    for (CWnd* widget : std::array<CWnd*, 4> { &m_toStreet, &m_distanceView, &m_nextInfo, &m_routeInfo })
        invalidate(*widget);
    // The drawer tells of a new picture only when it draws one.
    if (hide != wasHidden && m_hWnd)
        ::PostMessageW(m_hWnd, WM_MAP_PICTURE_CHANGED, 0, 0);
}

void CMapView::onGuidanceState(bool guiding)
{
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_MAP_GUIDANCE_STATE, guiding ? 1 : 0, 0);
}

void CMapView::onSchematicAvailable(bool secondAvailable)
{
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_MAP_SCHEMATIC, secondAvailable ? 1 : 0, 0);
}

void CMapView::placeStreets(bool guiding)
{
    if (guiding)
        moveTo(m_fromStreet, m_infoBarShown ? m_fromNaviBarPlace : m_fromNaviPlace);
    else
        moveTo(m_fromStreet, m_infoBarShown ? m_fromBarPlace : m_fromPlace);
    moveTo(m_toStreet, m_infoBarShown ? m_toBarPlace : m_toPlace);
    onControlsEnabled();
}

void CMapView::showSchematic(bool secondAvailable)
{
    const bool hide = m_hideSchematic || m_awaitingDriveFix;
    if (m_schematicView.m_hWnd)
        m_schematicView.ShowWindow(hide ? SW_HIDE : SW_SHOW);
    if (m_secondSchematicView.m_hWnd)
        m_secondSchematicView.ShowWindow(!hide && secondAvailable ? SW_SHOW : SW_HIDE);
}

void CMapView::onPosition(const GpsPositionInfo& position)
{
    if (position.status != 2) {
        forgetPosition();
        return;
    }
    std::u16string street = position.street;
    abbreviateMotorwayNames(street);
    m_fromStreet.setCaption(street);
    // The map goes to this fix as well: the drive's panels may show now.
    if (m_awaitingDriveFix.exchange(false) && m_hWnd)
        ::PostMessageW(m_hWnd, WM_MAP_DRIVE_FIX, 0, 0);

    m_lastSpeed = position.speed;
    m_speedKnown = true;
    std::u16string speed;
    formatSpeed(speed, position.speed);
    m_infoBar.setValueText(3, speed);
    m_infoBar.setSymbolText(2, compassGlyph(position.heading, m_northUp));

    if (m_extBound) {
        ScopedLockGuard guard(m_extLock);
        m_extPaint.heading = position.heading;
        m_extPaint.speed = position.speed;
        m_extPaint.hdopBits = std::bit_cast<std::uint32_t>(position.hdop);
        m_extPaint.x = mapMicroDegrees(position.x);
        m_extPaint.y = mapMicroDegrees(position.y);
    }
    invalidate(m_fromStreet);
    invalidate(m_infoBar);
}

void CMapView::forgetPosition()
{
    // A drive that ended or a receiver that lost its fix leaves no street
    // and no speed: the last ones would read as current.
    const bool hadStreet = !m_fromStreet.caption().empty();
    m_speedKnown = false;
    m_fromStreet.setCaption(u"");
    m_infoBar.setValueText(3, u"");
    invalidate(m_fromStreet);
    invalidate(m_infoBar);
    // An empty street panel is hidden unless guidance runs.
    if (hadStreet && m_hWnd)
        ::PostMessageW(m_hWnd, WM_MAP_POSITION_ENDED, 0, 0);
}

void CMapView::showSpeed()
{
    std::u16string speed;
    if (m_speedKnown)
        formatSpeed(speed, m_lastSpeed);
    m_infoBar.setValueText(3, speed);
    invalidate(m_infoBar);
}

void CMapView::onScaleChanged(double scale)
{
    if (!(scale > 0))
        return;
    m_zoomLevel = levelFor(scale, ZoomDirection::Nearest);
    if (m_zoomBar.m_hWnd)
        m_zoomBar.setLevel(static_cast<std::int16_t>(m_zoomLevel), false);
    std::u16string text;
    if (m_infoBar.m_hWnd && scaleText(scale, m_infoBar.lineHeight(), isImperial(), isUs(), text)) {
        m_infoBar.setValueText(1, text);
        invalidate(m_infoBar);
    }
}

MapExtPaint CMapView::extPaintCopy()
{
    ScopedLockGuard guard(m_extLock);
    return m_extPaint;
}

void CMapView::onMapPictured(HDC dc)
{
    // The map window does not paint under its sibling controls, so the
    // screen there holds what was shown before (another screen, a popup, the
    // control's own last look). The map's own picture holds the map
    // everywhere; the destination flags drawn on the screen afterwards stay
    // out of it. A paint for another thread leaves the controls alone.
    if (!dc || !m_hWnd || ::GetWindowThreadProcessId(m_hWnd, nullptr) != ::GetCurrentThreadId())
        return;
    CDC* picture = CDC::FromHandle(dc);
    for (CSkinWidget* widget : widgets())
        if (widget->m_hWnd)
            captureWidgetBackground(*widget, picture);
    for (CSkinButtonWnd* control : controls())
        if (control->m_hWnd)
            static_cast<void>(control->setBackground(picture));
    m_backgroundsFromMap = true;
}

void CMapView::onMapPainted(HDC dc)
{
    if (m_drawFlags)
        drawDestinationFlags(dc);

    CTrekkoDoc* doc = GetDocument();
    if (doc && doc->extModule().bound && m_mapControl) {
        RECT client {};
        GetClientRect(&client);
        const std::int32_t horizon = m_mapControl->getHorizonRow();
        const bool perspective = m_mapControl->isPerspective();
        // Five rows below the horizon, within the client area.
        const std::int64_t below
            = std::int64_t(client.top) + (horizon > 0 ? horizon : 0) + (perspective ? 5 : 0);
        const LONG top = LONG(std::min<std::int64_t>(below, client.bottom));
        const FloatPoint topLeft = m_mapControl->screenToGeo(POINT { client.left, top });
        const FloatPoint topRight = m_mapControl->screenToGeo(POINT { client.right, top });
        const FloatPoint bottomRight = m_mapControl->screenToGeo(POINT { client.right, client.bottom });
        MapExtPaint record;
        {
            ScopedLockGuard guard(m_extLock);
            m_extPaint.topLeftX = topLeft.x;
            m_extPaint.topLeftY = topLeft.y;
            m_extPaint.topRightX = topRight.x;
            m_extPaint.topRightY = topRight.y;
            m_extPaint.bottomRightX = bottomRight.x;
            m_extPaint.bottomRightY = bottomRight.y;
            m_extPaint.perspective = perspective ? 1 : 0;
            m_extPaint.dc = dc.id();
            record = m_extPaint;
        }
        // The module is called outside the lock: it may take its time.
        if (ExtModule::StartPaintFn paint = doc->extModule().startExternalPaintNow)
            paint(encodeExtPaint(record));
    }

    setSharedBackgroundFlag(true);
    // Without a picture of the map's own (it painted nothing), the screen
    // under the controls serves.
    m_refreshControlBackgrounds = !m_backgroundsFromMap;
    paintOverlay(CDC::FromHandle(dc));
}

namespace {

// The flag and its number's place are measured for screens of 96 pixels an
// inch; a denser screen (480 x 640) shows them larger by whole steps, as it
// shows the number's font larger.
int destinationFlagStep(int dpi) { return dpi > 96 ? dpi / 96 : 1; }

// The number's place over the flag's centre, in steps.
constexpr int kFlagNumberLeft = 8;
constexpr int kFlagNumberUp = 18;
// A point of interest shows its symbol, 16 steps across, centred on its
// point: its flag stands on the symbol's top, its pole clear of it.
constexpr int kFlagOverSymbol = 8;

} // namespace

RECT CMapView::destinationMark(int dpi) const
{
    const int k = destinationFlagStep(dpi);
    const int w = m_flagBitmap.width() * k;
    const int h = m_flagBitmap.height() * k;
    if (w <= 0 || h <= 0)
        return RECT { 0, 0, 0, 0 };
    // The flag rises from the point to the right, from over the symbol of a
    // point of interest; its number stands over its top, within its width.
    const int numberLeft = w / 2 - kFlagNumberLeft * k;
    const int numberTop = -h / 2 - kFlagNumberUp * k - kFlagOverSymbol * k;
    return RECT { std::min(0, numberLeft), std::min(-h - kFlagOverSymbol * k, numberTop), w, 0 };
}

void CMapView::drawDestinationFlags(HDC dc)
{
    CTrekkoDoc* doc = GetDocument();
    zeb::IntfPtr<IRouteManager> list = doc ? doc->getRouteManager() : zeb::IntfPtr<IRouteManager>();
    if (!dc || !list || !m_mapControl)
        return;
    CSkin* skin = viewSkin();
    HGDIOBJ oldFont = skin ? ::SelectObject(dc, skin->normalBoldFont()) : nullptr;
    const COLORREF oldColour = ::SetTextColor(dc, RGB(255, 255, 255));
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);

    RECT client {};
    GetClientRect(&client);
    const GeoBox visible = m_mapControl->getViewRect();
    const int k = destinationFlagStep(::GetDeviceCaps(dc, LOGPIXELSX));
    const int w = m_flagBitmap.width() * k;
    const int h = m_flagBitmap.height() * k;
    const std::int32_t count = list->getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        zeb::IntfPtr<ITarget> target = list->getTarget(i);
        FloatPoint at { 0, 0 };
        if (!target || !target->getPosition(at))
            continue;
        if (!(visible.x1 <= at.x && at.x < visible.x2 && visible.y1 <= at.y && at.y < visible.y2))
            continue;
        const POINT p = m_mapControl->geoToScreen(at);
        if (p.x < client.left || p.x >= client.right || p.y < client.top || p.y >= client.bottom)
            continue;
        const int lift = target->hasObject() ? kFlagOverSymbol * k : 0;
        const POINT centre { p.x + w / 2, p.y - lift - h / 2 };
        const POINT corner { centre.x - w / 2, centre.y - h / 2 };
        m_flagBitmap.drawStretched(dc, RECT { corner.x, corner.y, corner.x + w, corner.y + h });
        const std::u16string number = platform::formatW(u"%d", static_cast<int>(i + 1));
        ::ExtTextOutW(dc, centre.x - kFlagNumberLeft * k, centre.y - kFlagNumberUp * k, 0, nullptr,
            number.c_str(), static_cast<UINT>(number.size()), nullptr);
    }

    ::SetBkMode(dc, oldMode);
    ::SetTextColor(dc, oldColour);
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

// ---------------------------------------------------------------------------
// Route panels and display settings

void CMapView::stackRoutePanels()
{
    if (!m_nextInfo.m_hWnd || !m_routeInfo.m_hWnd)
        return;
    const int h1 = m_nextInfo.measure();
    const int h2 = m_routeInfo.measure();
    // From the panels' layout places, moved as far as the information bar
    // moved them, so that a stacking never builds on the last one.
    RECT next = m_nextInfoPlace.rect();
    RECT route = m_routeInfoPlace.rect();
    next.top += m_panelShift;
    next.bottom += m_panelShift;
    route.top += m_panelShift;
    route.bottom += m_panelShift;
    const bool nextAbove = next.top < route.top;
    // Each panel keeps its bottom edge; a route panel above the next panel
    // in their column follows the next panel's move.
    const int moved = (next.bottom - next.top) - h1;
    next.top = next.bottom - h1;
    route.bottom += m_infoPanelsOverlap && !nextAbove ? moved : 0;
    route.top = route.bottom - h2;
    // Where the next panel stands above the route panel in their column,
    // both grow upwards from their bottoms: the next panel is lifted clear of
    // the route panel, with the gap the layout leaves between them.
    if (m_infoPanelsOverlap && nextAbove && h2 > 0 && next.bottom + m_stackGap > route.top) {
        const int lift = next.bottom + m_stackGap - route.top;
        next.top -= lift;
        next.bottom -= lift;
    }
    m_nextInfo.MoveWindow(next.left, next.top, next.right - next.left, h1, TRUE);
    m_routeInfo.MoveWindow(route.left, route.top, route.right - route.left, h2, TRUE);
}

void CMapView::applyRouteInfoItems()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    const RouteInfoSection& info = doc->routeInfo();
    {
        ScopedLockGuard guard(m_nextInfo.lock());
        m_nextInfo.showClock = info.showNextEta;
        m_nextInfo.showDistance = info.showNextDistance;
        m_nextInfo.showDuration = info.showNextDuration;
    }
    {
        ScopedLockGuard guard(m_routeInfo.lock());
        m_routeInfo.showClock = info.showCompEta;
        m_routeInfo.showDistance = info.showCompDistance;
        m_routeInfo.showDuration = info.showCompDuration;
    }
}

void CMapView::applyDisplaySettings()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    m_driveOver = doc->routing().driveOver;
    if (m_mapControl) {
        m_mapControl->setLineNames(doc->mapview().showStreetNames ? 1 : 0);
        m_mapControl->setShowPois(doc->mapview().showPOIs ? 1 : 0);
        const AutoModeSection autoMode(doc->autoMode());
        m_mapControl->setNorthUpNavigating(autoMode.north ? 1 : 0);
        m_mapControl->setAutoPerspective(autoMode.view3d ? 1 : 0);
        switch (autoMode.autoZoom) {
        case 0:
        case 1:
        case 2: {
            const std::u16string& profile = autoMode.autoZoom == 0 ? autoMode.highZoom
                : autoMode.autoZoom == 1                           ? autoMode.medZoom
                                                                   : autoMode.lowZoom;
            m_mapControl->setZoomProfile(profile.c_str());
            m_mapControl->setAutoZoom(1);
            break;
        }
        case 3:
            m_mapControl->setAutoZoom(0);
            break;
        default:
            break;
        }
        const BirdviewSection& bird = doc->birdview();
        m_mapControl->setTilt(bird.angle);
        m_mapControl->setPerspectiveScale(bird.res);
        m_mapControl->setEyeOffset(bird.z);
        m_mapControl->setEyeDistance(bird.d);
    }
    applyRouteInfoItems();
    for (CTimeDistanceWidget* panel : { &m_nextInfo, &m_routeInfo }) {
        ScopedLockGuard guard(panel->lock());
        panel->twelveHours = !doc->format().hours24;
        panel->force = true;
    }
    if (navigating())
        stackRoutePanels();
    onControlsEnabled();
}
