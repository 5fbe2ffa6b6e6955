/*
 * Carries one paint of the map from deciding what must be redrawn to copying the result onto the
 * paint DC. The pass's constructor compares the view with the one remembered in the context's
 * MapDrawState, chooses the back buffer and the area to draw, notifies the listener and clips
 * drawing to the part below the horizon. Lines and background then go to the current DC, while
 * names are handed to the labels in the state. finishDrawing puts the sky and the labels on top,
 * and the destructor copies the buffer out and adds the compass rose. The state belongs to the
 * context and outlives the pass, which is how the next pass can classify its own view.
 */
#include "mapdisplay/mappaintpass.h"

#include "mapdisplay/mapstyle.h"

#include "mapdata/storage/namesfile.h"
#include "platform/ui/winuser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// Equals 3.14159 / 180, so it is slightly coarser than kPi / 180. The rose's rotation uses this
// value and its ring uses kPi; the difference is far below a pixel at these radii.
constexpr double kPassRadiansPerDegree = 0.01745327777777778;
constexpr double kPi = 3.14159265358979323846;

bool rectsDiffer(const RECT& a, const RECT& b)
{
    return a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom;
}

// Integer division drops the half: left 0 and right 479 give 239. Remembering a view and comparing
// with it both go through here, so they round alike.
POINT centreOf(const RECT& r) { return POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 }; }

// The order is clockwise from the top left. classifyViewChange compares corners index by index,
// and the pass's constructor takes 0 and 2 as opposite corners, so the order must stay.
std::array<IntPoint, 4> worldCorners(const RECT& r, const Projection& view)
{
    return { view.screenToWorld(POINT { r.left, r.top }), view.screenToWorld(POINT { r.right, r.top }),
        view.screenToWorld(POINT { r.right, r.bottom }), view.screenToWorld(POINT { r.left, r.bottom }) };
}

// Nearest integer, halves away from zero.
std::int32_t roundAway(double v) { return std::int32_t(v < 0 ? v - 0.5 : v + 0.5); }

// A quarter turn clockwise on the screen (y grows downwards).
POINT turnRight(POINT v) { return POINT { -v.y, v.x }; }

POINT add(POINT a, POINT b) { return POINT { a.x + b.x, a.y + b.y }; }

POINT times(std::int32_t m, POINT v) { return POINT { m * v.x, m * v.y }; }

// One arm of the compass rose, with a small grid for its letter. inner and outer are the ends of
// the arm's stroke as offsets from the centre, du is about a quarter of that stroke pointing
// outwards, and dv is du turned right. Grid point (m, n) is centre + inner + m * du + n * dv, so a
// negative m lies between the stroke and the centre, and each letter has its top towards the
// outside.
struct Arm {
    POINT inner;
    POINT outer;
    POINT du;
    POINT dv;

    // Turning all four vectors keeps the grid rigid, so east, south and west follow from north
    // without further trigonometry or rounding.
    Arm turned() const { return Arm { turnRight(inner), turnRight(outer), turnRight(du), turnRight(dv) }; }
    POINT at(POINT centre, std::int32_t m, std::int32_t n) const
    {
        return add(add(add(centre, inner), times(m, du)), times(n, dv));
    }
};

// Takes untilted points and tilts each end, so the rose leans with the map.
void line(HDC dc, const Projection& view, POINT a, POINT b)
{
    const POINT ta = view.toTilted(a);
    const POINT tb = view.toTilted(b);
    MoveToEx(dc, ta.x, ta.y, nullptr);
    LineTo(dc, tb.x, tb.y);
}

// Joins the vertices in the order given and does not close the figure, so a letter that cannot be
// drawn in one stroke needs a second call.
void letter(HDC dc, const Projection& view, const Arm& arm, POINT centre,
    std::initializer_list<std::pair<int, int>> vertices)
{
    std::vector<POINT> points;
    for (const auto& [m, n] : vertices) {
        points.push_back(view.toTilted(arm.at(centre, m, n)));
    }
    Polyline(dc, points.data(), int(points.size()));
}

} // namespace

// Sorts the new view against the remembered one; the order of the tests matters. The later tests
// rely on an untilted view, an equal rectangle and at most one of scale and rotation having
// changed. It must run before rememberView overwrites the values it compares with. Besides its
// result it writes state.scrollOffset whenever the move is a pure shift, even if the answer is
// then not scrolled.
ViewChange classifyViewChange(MapDrawState& state, const RECT& rect, const Projection& view)
{
    const RECT& last = state.lastRect;
    // An all-zero rectangle stands for no view remembered yet.
    if (last.left == 0 && last.top == 0 && last.right == 0 && last.bottom == 0) {
        return ViewChange::firstView;
    }
    // A tilted picture cannot be shifted or scaled into the next one, also
    // when its horizon lies at the top row.
    if (view.getTilt() != 0 || view.horizonRow() != 0) {
        return ViewChange::redrawAll;
    }
    if (rectsDiffer(rect, last)) {
        return ViewChange::sizeChanged;
    }
    // rememberView narrows to float in the same way, so the exact comparisons below hold for an
    // unchanged view; comparing the double directly could report a change that did not happen.
    const float scale = float(view.getScale());
    const float rotation = float(view.getRotation());
    const bool sameScale = scale == state.lastScale;
    const bool sameRotation = rotation == state.lastRotation;
    if (!sameScale && !sameRotation) {
        return ViewChange::redrawAll;
    }
    // The tolerance for the centre, in world units, grows with the scale and is rounded to a whole
    // number: a scale of 20000 gives 2.5, cut to 2, and a scale of 1000 gives 0.6, cut to 0, where
    // any shift counts as a move.
    const std::int64_t threshold = std::int64_t(scale * 0.0001 + 0.5);
    const POINT centre = centreOf(rect);
    const IntPoint world = view.screenToWorld(centre);
    // Widened to 64 bits before subtracting, since the difference of two 32-bit coordinates may
    // not fit in 32 bits.
    const std::int64_t dx = std::int64_t(state.lastCentre.x) - world.x;
    const std::int64_t dy = std::int64_t(state.lastCentre.y) - world.y;
    if (std::llabs(dx) > threshold || std::llabs(dy) > threshold) {
        if (sameRotation && state.scrollDetection) {
            // The old picture can be reused by shifting only if all four corners moved by exactly
            // the same world distance; a single deviating corner rules it out.
            const auto corners = worldCorners(rect, view);
            bool pureShift = true;
            const std::int64_t sx = std::int64_t(corners[0].x) - state.lastCorners[0].x;
            const std::int64_t sy = std::int64_t(corners[0].y) - state.lastCorners[0].y;
            for (std::size_t i = 1; i < 4; ++i) {
                pureShift = pureShift && std::int64_t(corners[i].x) - state.lastCorners[i].x == sx
                    && std::int64_t(corners[i].y) - state.lastCorners[i].y == sy;
            }
            if (pureShift) {
                // The remembered centre is projected through the new view; its distance from the
                // window's centre is the shift in pixels.
                const POINT before = view.worldToScreen(state.lastCentre);
                POINT offset { centre.x - before.x, centre.y - before.y };
                // Shifts of one or two pixels on an axis count as none, so a nearly straight drag
                // still passes as a scroll along one axis: (2, 40) becomes (0, 40) and is
                // scrolled, while (5, 40) falls through to movedSameScale.
                if (std::abs(offset.x) < 3) {
                    offset.x = 0;
                }
                if (std::abs(offset.y) < 3) {
                    offset.y = 0;
                }
                state.scrollOffset = offset;
                if (offset.x == 0 || offset.y == 0) {
                    return ViewChange::scrolled;
                }
            }
        }
        if (sameScale) {
            return ViewChange::movedSameScale;
        }
        return sameRotation ? ViewChange::movedNewScale : ViewChange::redrawAll;
    }
    // From here on the centre has stayed within the tolerance, so only scale or rotation can
    // differ.
    if (sameRotation) {
        if (scale < state.lastScale) {
            return ViewChange::scaleDown;
        }
        return scale > state.lastScale ? ViewChange::scaleUp : ViewChange::unchanged;
    }
    return sameScale ? ViewChange::rotatedOnly : ViewChange::redrawAll;
}

// Stores what classifyViewChange compares next time. flushRect is also the area the destructor
// copies to the paint DC, so the rectangle passed in decides how much of the buffer reaches the
// window.
void rememberView(MapDrawState& state, const RECT& rect, const Projection& view)
{
    state.lastRotation = float(view.getRotation());
    state.lastScale = float(view.getScale());
    state.lastRect = rect;
    state.flushRect = rect;
    state.lastCentre = view.screenToWorld(centreOf(rect));
    state.lastCorners = worldCorners(rect, view);
}

namespace mapdisplay {

// Neither allocation throws; if one fails, the caller gets an empty handle and a context without
// its state is never handed out. The other methods can therefore use m_state unchecked.
MapDrawContextHandle MapDrawContext::create()
{
    auto* context = new (std::nothrow) MapDrawContext;
    if (!context) {
        return MapDrawContextHandle();
    }
    context->m_state.reset(new (std::nothrow) MapDrawState);
    if (!context->m_state) {
        delete context;
        return MapDrawContextHandle();
    }
    return zeb::adopt<MapDrawContextHandle>(static_cast<::MapDrawContext*>(context));
}

// The downcast is unchecked, so the handle must hold a context made by create().
MapDrawContext* MapDrawContext::from(const MapDrawContextHandle& handle)
{
    return static_cast<MapDrawContext*>(handle.get());
}

void MapDrawContext::setLabelFont(const LOGFONTW& font, COLORREF textColour, COLORREF haloColour)
{
    m_state->labels.setBaseFont(font, textColour, haloColour);
}

void MapDrawContext::getLabelFont(LOGFONTW& font, COLORREF& textColour, COLORREF& haloColour) const
{
    m_state->labels.baseFont(font, textColour, haloColour);
}

void MapDrawContext::setPerspective(bool perspective) { m_state->shapeDrawer.setPerspective(perspective); }

void MapDrawContext::setDarkLabels(bool dark) { m_state->labels.setVariant(dark); }

void MapDrawContext::clearTextCache() { m_state->labels.clear(); }

// Null while there is no back buffer, in which case the pass draws straight to the paint DC.
HDC MapDrawContext::backBufferDC() const { return m_state->backBuffer ? m_state->backBuffer->dc() : nullptr; }

// The colour saved by the destructor of the last pass that had a style, not that of a pass still
// running.
COLORREF MapDrawContext::backgroundColour() const { return m_state->backgroundColour; }

// Does all preparation, including calls to the listener, before the object is fully built. The
// handle must hold a context, as the initialisers already read its state, and view must outlive
// the pass because the destructor still uses it through m_view.
MapPaintPass::MapPaintPass(const MapDrawContextHandle& handle, HDC paintDc, HDC referenceDc, const RECT& rect,
    const Projection& view, IPaintPassListener* listener, bool forceRedraw)
    : ::MapPaintPass(handle)
    , m_context(MapDrawContext::from(handle))
    , m_dc(paintDc)
    , m_paintDc(paintDc)
    , m_rect(rect)
    , m_view(&view)
    , m_scale(float(view.getScale()))
    , m_shapeDrawer(&m_context->state().shapeDrawer)
{
    setBackgroundFill(true);
    if (listener) {
        zoomStarted.connect(listener, &IPaintPassListener::onZoomStarted);
        zoomFinished.connect(listener, &IPaintPassListener::onZoomFinished);
        scrollStarted.connect(listener, &IPaintPassListener::onScrollStarted);
        scrollFinished.connect(listener, &IPaintPassListener::onScrollFinished);
        visibleArea.connect(listener, &IPaintPassListener::onVisibleArea);
        m_hasListener = true;
    }
    // The four main directions come first and the diagonals after them, so an index here is not a
    // step round the compass.
    m_directionSuffixes = { u" N", u" E", u" S", u" W", u" NE", u" SE", u" SW", u" NW" };

    HDC reference = referenceDc ? referenceDc : paintDc;
    HDC screen = GetDC(nullptr);
    const int screenBits = screen ? GetDeviceCaps(screen, BITSPIXEL) : 0;
    m_screenDpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    m_screenDpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    m_targetDpiX = GetDeviceCaps(reference, LOGPIXELSX);
    m_targetDpiY = GetDeviceCaps(reference, LOGPIXELSY);
    // If no screen DC was available, screenBits is 0 and the depths count as different.
    m_depthDiffers = GetDeviceCaps(reference, BITSPIXEL) != screenBits;

    MapDrawState& state = m_context->state();
    state.labels.prepare(reference);

    if (!m_context->backBufferEnabled) {
        // The size is checked against rect.right and rect.bottom rather than width and height,
        // because the buffer is addressed in window coordinates: the final copy uses the same
        // position in source and target.
        state.backBuffer = MemorySurfaceHandle();
    } else if (!state.backBuffer || state.backBuffer->width() < rect.right
        || state.backBuffer->height() < rect.bottom) {
        state.backBuffer = MemorySurfaceHandle();
        MemorySurfaceHandle made = makeMemorySurface(paintDc, rect);
        // Without a picture the pass draws straight to the paint DC.
        if (made && !made->isEmpty()) {
            state.backBuffer = made;
        }
    }
    MemorySurface* buffer = state.backBuffer.get();

    // Must come before rememberView below, which replaces the view compared with here.
    const ViewChange change = forceRedraw ? ViewChange::redrawAll : classifyViewChange(state, rect, view);
    state.viewChange = change;
    // An unchanged view redraws only the clip box (often just the area under
    // a control) over the last picture, with the last paint's labels held.
    // That picture is whole only when its paint ran to the end: a paint cut
    // short leaves elements undrawn and names unplaced, also outside the
    // clip of the paint after it, where the controls take their backgrounds
    // from the buffer. The whole picture is then drawn again, as for a new
    // view, so that what shows never depends on which paints were cut.
    const bool overLastPicture = change == ViewChange::unchanged && state.lastPaintFinished;
    // Cleared once it has been read, so a paint that is given up leaves it false and the next pass
    // draws the full picture even if the view is unchanged.
    state.lastPaintFinished = false;
    state.labels.hold(overLastPicture);
    if (overLastPicture) {
        RECT box { 0, 0, 0, 0 };
        GetClipBox(paintDc, &box);
        // With nothing to clip to, a tiny box is used. An all-zero one would be remembered as
        // lastRect and read as no view at all next time.
        if (box.right <= box.left || box.bottom <= box.top) {
            box = RECT { 0, 0, 2, 2 };
        }
        // Narrowing m_rect also narrows what is remembered as flushRect, so the destructor copies
        // just this box.
        m_rect = box;
    } else {
        if (change == ViewChange::scrolled && buffer) {
            const std::int64_t width = std::int64_t(rect.right) - rect.left;
            const std::int64_t height = std::int64_t(rect.bottom) - rect.top;
            const std::int64_t dx = state.scrollOffset.x;
            const std::int64_t dy = state.scrollOffset.y;
            // The listener hears of a scroll from 9 percent of the width or height on, in whole
            // percent: at a width of 1000, 90 pixels give 9 and are announced, 89 give 8 and are
            // not. The tests for a positive size guard the divisions.
            if ((width > 0 && std::llabs(dx) * 100 / width >= 9)
                || (height > 0 && std::llabs(dy) * 100 / height >= 9)) {
                POINT offset { -state.scrollOffset.x, -state.scrollOffset.y };
                scrollStarted.fire(offset);
            }
        } else if (buffer) {
            buffer->setRect(rect);
        }
        if (change == ViewChange::scaleDown || change == ViewChange::scaleUp
            || change == ViewChange::movedNewScale) {
            zoomStarted.fire();
        }
        // Reached for every picture that is not drawn over the last one; labels placed for the old
        // view would not fit the new one.
        m_context->clearTextCache();
    }

    // Uses m_rect, not rect, since m_rect may just have been reduced to the clip box.
    rememberView(state, m_rect, view);
    const IntPoint topLeft = state.lastCorners[0];
    const IntPoint bottomRight = state.lastCorners[2];
    // In a rotated view either corner may have the smaller coordinate, so each axis is sorted.
    IntBox shown { std::min(topLeft.x, bottomRight.x), std::min(topLeft.y, bottomRight.y),
        std::max(topLeft.x, bottomRight.x), std::max(topLeft.y, bottomRight.y) };
    visibleArea.fire(shown);

    // From here on everything is drawn into the buffer; m_swapped tells the destructor to copy it
    // out.
    if (buffer) {
        m_dc = buffer->dc();
        m_swapped = true;
    }

    // The map is drawn below the horizon, which a projection keeps within its
    // window; the region never starts below the rectangle.
    const int horizon = view.horizonRow();
    // With a horizon at row 120 and a bottom of 479 the region starts at 120; with a bottom of 99
    // it starts at 100 and is empty, so no map is drawn there.
    const LONG top = horizon > 0 ? std::min<LONG>(horizon, m_rect.bottom + 1) : m_rect.top;
    // A region excludes its right and bottom edges, hence the + 1 to keep the last column and row.
    HRGN clip = CreateRectRgn(m_rect.left, top, m_rect.right + 1, m_rect.bottom + 1);
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn returns 1 only if the DC has a clip region. Otherwise null is kept, and selecting
    // null later removes the clipping, which restores the earlier state.
    if (saved && GetClipRgn(m_dc, saved) != 1) {
        DeleteObject(saved);
        saved = nullptr;
    }
    if (clip) {
        if (saved) {
            CombineRgn(clip, clip, saved, RGN_OR);
        }
        SelectClipRgn(m_dc, clip);
        // SelectClipRgn works with a copy, so the region can be deleted at once. The saved one
        // stays alive in the state until finishDrawing selects and deletes it.
        DeleteObject(clip);
    }
    state.savedClipRegion = saved;
}

// The order matters: finishDrawing must run while m_dc is still the buffer, so that sky and labels
// are part of the copy. The two finished notices go out first, and they fire whether or not a
// start was announced.
MapPaintPass::~MapPaintPass()
{
    zoomFinished.fire();
    scrollFinished.fire();
    finishDrawing();
    MapDrawState& state = m_context->state();
    const RECT rect = state.flushRect;
    if (m_swapped) {
        m_dc = m_paintDc;
        if (state.backBuffer) {
            // flushRect is treated as including its right and bottom edges, hence the + 1.
            BitBlt(m_paintDc, rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1,
                state.backBuffer->dc(), rect.left, rect.top, SRCCOPY);
        }
    }
    // Drawn on the paint DC after the copy, so the rose never enters the buffer and cannot be left
    // behind in a picture that is reused.
    if (m_context->compassRoseEnabled) {
        drawCompassRose(m_paintDc, POINT { rect.right, rect.bottom }, state.lastRotation, *m_view);
    }
    if (m_style) {
        state.backgroundColour = m_style->backgroundColour();
    }
}

// Ends map drawing and may be called early: the flag makes a second call, such as the
// destructor's, return at once. The clip must be lifted first because the sky lies above the
// horizon, outside the map's region; the labels come last so that the sky does not cover them.
void MapPaintPass::finishDrawing()
{
    if (!m_clipInstalled) {
        return;
    }
    m_clipInstalled = false;
    MapDrawState& state = m_context->state();
    SelectClipRgn(m_dc, state.savedClipRegion);
    if (state.savedClipRegion) {
        DeleteObject(state.savedClipRegion);
        state.savedClipRegion = nullptr;
    }
    drawSky();
    state.labels.drawAll(m_dc, m_context->labelFlushFlag);
}

void MapPaintPass::drawSky()
{
    // One line a row of sky, never more than the window has rows.
    const int horizon = std::min(m_view->horizonRow(), std::max(m_view->getSize().cy, LONG(0)));
    if (horizon < 1) {
        return;
    }
    const LONG right = m_context->state().flushRect.right;
    for (int y = 0; y < horizon; ++y) {
        // Blue runs from 96 at the top, where the row is plain grey, towards 255 at the horizon.
        // With a horizon of 100, row 50 gives 79.5 + 96.5 = 176. As y stays below horizon the sum
        // stays below 256, so the mask does not wrap it.
        const int blue = int(y * (159.0 / horizon) + 96.5) & 255;
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x60, 0x60, BYTE(blue)));
        if (!pen) {
            continue;
        }
        HGDIOBJ old = SelectObject(m_dc, pen);
        MoveToEx(m_dc, 0, y, nullptr);
        LineTo(m_dc, right, y);
        // The pen must be out of the DC before it is deleted.
        SelectObject(m_dc, old);
        DeleteObject(pen);
    }
}

// Does nothing without a style or with filling switched off. A MapStyle fills the background
// itself; another style gets a plain fill of m_rect, which is just the clip box when drawing over
// the last picture.
void MapPaintPass::paintBackground()
{
    if (!backgroundFill() || !m_style) {
        return;
    }
    if (auto* styles = dynamic_cast<MapStyle*>(m_style)) {
        styles->fillBackground(*this);
        return;
    }
    HBRUSH brush = CreateSolidBrush(m_style->backgroundColour());
    if (!brush) {
        return;
    }
    FillRect(m_dc, &m_rect, brush);
    DeleteObject(brush);
}

// Returns 1 if either drawing step reports success, and 0 if both fail or the style is not a
// MapStyle. The shape drawer is flushed after each step with that step's number, so the casings
// are out before the centre lines begin.
std::int32_t MapPaintPass::drawStyledLine(const std::vector<POINT>& points, std::uint32_t styleId)
{
    auto* styles = dynamic_cast<MapStyle*>(m_style);
    if (!styles) {
        return 0;
    }
    // Casings first; the centre lines only for a style that has them.
    const bool done = styles->drawPolylineWithStyle(*this, points.data(), points.size(), styleId, 0);
    if (m_shapeDrawer) {
        m_shapeDrawer->flush(*this, 0);
    }
    styles->cachedStyleId = 0;
    // Success in the first step ends the work; the second is tried only when the first reports
    // false.
    if (done) {
        return 1;
    }
    const bool second = styles->drawPolylineWithStyle(*this, points.data(), points.size(), styleId, 1);
    if (m_shapeDrawer) {
        m_shapeDrawer->flush(*this, 1);
    }
    return second ? 1 : 0;
}

// Picks the text to show for a name. Both callers test m_namesFile first, as it is used here
// unchecked. It returns false if the name cannot be read or both forms are empty.
bool MapPaintPass::readName(std::uint32_t nameRef, std::u16string& text) const
{
    // The first form keeps its marker, so that a name whose first form is
    // only a "/" marker falls back to the name after it.
    std::u16string first;
    if (!m_namesFile->readFull(nameRef, first)) {
        return false;
    }
    // Starts at 1 so that a leading marker survives: "Main/Haupt" is cut to "Main", while "/Haupt"
    // stays whole and its leading slash selects the second form below.
    for (std::size_t i = 1; i < first.size(); ++i) {
        if (first[i] == u'~' || first[i] == u'\\' || first[i] == u'/') {
            first.resize(i);
            break;
        }
    }
    std::u16string second;
    if (!m_namesFile->readAfterSlash(nameRef, second)) {
        second.clear();
    }
    text = (first.empty() || first[0] == u'/') ? second : first;
    return !text.empty();
}

// Anchors the label on a level segment 20 pixels wide and 2 above the point: (100, 50) gives (90,
// 48) to (110, 48). Returns 0 if names are off or there is no text; otherwise the labels decide
// the result, and they are drawn in finishDrawing.
std::int32_t MapPaintPass::drawPointName(std::uint32_t nameRef, POINT point, std::uint32_t kind,
    const TextStyleRecord* style, COLORREF textColour, COLORREF haloColour)
{
    std::u16string text;
    if (!m_context->namesEnabled || !m_namesFile || !readName(nameRef, text)) {
        return 0;
    }
    return m_context->state().labels.addPointLabel(POINT { point.x - 10, point.y - 2 },
        POINT { point.x + 10, point.y - 2 }, text, kind, style, textColour, haloColour);
}

std::int32_t MapPaintPass::drawPointNameAt(
    std::uint32_t nameRef, const POINT* points, std::size_t count, std::uint32_t kind)
{
    std::u16string text;
    // Names along lines need both switches on. readName stands last because it relies on
    // m_namesFile being set.
    if (!m_context->namesEnabled || !m_context->lineNamesEnabled || !m_namesFile
        || !readName(nameRef, text)) {
        return 0;
    }
    return m_context->state().labels.addLineLabel(points, count, text, kind);
}

// Takes radians and rounds to the nearest pixel. The direction of rounding follows the sign of the
// cosine or sine, so the radius must not be negative.
POINT MapPaintPass::rotatePolar(double angle, std::int32_t radius)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return POINT { std::int32_t(radius * c + (c < 0 ? -0.5 : 0.5)),
        std::int32_t(radius * s + (s < 0 ? -0.5 : 0.5)) };
}

// Draws the rose for a rotation in degrees; 0 puts north at the top and a positive angle turns it
// clockwise. If no pen can be made, the DC's current pen is used.
void MapPaintPass::drawCompassRose(HDC dc, POINT anchor, double rotation, const Projection& view)
{
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ oldPen = pen ? SelectObject(dc, pen) : nullptr;

    // The centre lies 75 pixels in from the corner, leaving 5 beyond the ring's radius of 70. It
    // is converted back to untilted coordinates because every point is tilted again when drawn.
    const POINT centre = view.fromTilted(POINT { anchor.x - 75, anchor.y - 75 });
    const double a = rotation * kPassRadiansPerDegree;
    const std::int32_t s50 = roundAway(50 * std::sin(a));
    const std::int32_t c50 = roundAway(50 * std::cos(a));
    const std::int32_t s70 = roundAway(70 * std::sin(a));
    const std::int32_t c70 = roundAway(70 * std::cos(a));
    Arm north;
    north.inner = POINT { s50, -c50 };
    north.outer = POINT { s70, -c70 };
    // At rotation 0, inner is (0, -50) and outer (0, -70), so du is (0, -5) and dv (5, 0). Grid
    // point (-5, -1) then lies at (-5, -25) from the centre, the lower left end of the N. The
    // shift rounds negative values down, so a rotated letter may be a pixel off.
    north.du = POINT { (s70 - s50) >> 2, -((c70 - c50) >> 2) };
    north.dv = turnRight(north.du);
    const Arm east = north.turned();
    const Arm south = east.turned();
    const Arm west = south.turned();

    line(dc, view, add(centre, north.inner), add(centre, north.outer));
    letter(dc, view, north, centre, { { -5, -1 }, { -1, -1 }, { -5, 1 }, { -1, 1 } });
    line(dc, view, add(centre, east.inner), add(centre, east.outer));
    letter(dc, view, east, centre, { { -1, 1 }, { -1, -1 }, { -5, -1 }, { -5, 1 } });
    // The middle bar of the E, which the open outline above cannot include.
    letter(dc, view, east, centre, { { -3, 1 }, { -3, -1 } });
    line(dc, view, add(centre, south.inner), add(centre, south.outer));
    letter(dc, view, south, centre, { { -1, 1 }, { -1, -1 }, { -3, -1 }, { -3, 1 }, { -5, 1 }, { -5, -1 } });
    line(dc, view, add(centre, west.inner), add(centre, west.outer));
    letter(dc, view, west, centre, { { -1, -2 }, { -5, -1 }, { -1, 0 }, { -5, 1 }, { -1, 2 } });

    const POINT tip = add(centre, POINT { s70, -c70 });
    // The two barbs of the arrowhead run from the tip back to radius 55, 0.15 radians to each
    // side: at rotation 0 from (0, -70) to (-8, -54) and (8, -54).
    for (const double side : { a - 0.15, a + 0.15 }) {
        line(dc, view, tip,
            add(centre, POINT { roundAway(55 * std::sin(side)), -roundAway(55 * std::cos(side)) }));
    }

    std::vector<POINT> ring;
    ring.reserve(360);
    for (int i = 0; i < 360; ++i) {
        const double theta = i * kPi / 180.0;
        ring.push_back(view.toTilted(
            add(centre, POINT { roundAway(70 * std::sin(theta)), -roundAway(70 * std::cos(theta)) })));
    }
    // One point per degree, clockwise from the top. The figure is not closed, but the points for
    // 359 and 0 degrees are a single pixel apart before tilting.
    Polyline(dc, ring.data(), int(ring.size()));

    if (oldPen) {
        SelectObject(dc, oldPen);
    }
    if (pen) {
        DeleteObject(pen);
    }
}

} // namespace mapdisplay
