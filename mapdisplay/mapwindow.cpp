/*
 * Shows a map in a native window and turns mouse, keyboard, scroll and size messages into changes
 * of the view. The constructor registers the message handlers, create makes the window and
 * initView supplies the views; until then coordinate queries return zeros or empty results and
 * pans, zooms and turns are dropped. Geometry is mostly read from the displayed model, while pans,
 * zooms and turns go to the model for changes; painting then calls syncView on the pair that holds
 * both. The pair can be replaced while other threads use it, so callers work on counted references
 * copied under a short lock. Each currentView call that locked a model needs a releaseView on the
 * same thread.
 */
#include "mapdisplay/mapwindow.h"

#include "foundation/critsec.h"
#include "foundation/messagewindow.h"
#include "foundation/refcntptr.h"
#include "mapdisplay/drawingwindow.h"
#include "mapdisplay/rectdrag.h"
#include "mapdisplay/scrollbarupdater.h"
#include "mapdisplay/tiltedprojection.h"
#include "mapdisplay/viewmodel.h"
#include "platform/ui/gdi.h"

#include <atomic>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace {

using ViewPairRef = zeb::RefCntPtr<ViewPair, zeb::MTModel>;

// Pixels the stylus must travel on some axis before a drag zooms.
constexpr int kDragThreshold = 5;
// Degrees one Shift+Left or Shift+Right turns the view.
constexpr double kTurnStep = 10.0;

// Packs a point the way mouse messages do: y in the high word, x in the low word. The 16-bit casts
// keep a negative coordinate from spilling into the other half: (10, -1) becomes 0xFFFF000A, and
// reading each half as a SHORT gives 10 and -1 back.
std::uint32_t pointParam(POINT p) { return (std::uint32_t(std::uint16_t(p.y)) << 16) | std::uint16_t(p.x); }

} // namespace

// Holds the window's state and message handlers for one MapWindow, which creates and deletes it.
// Handlers call back into the owner for events and for operations that must respect the scale
// limits.
class MapWindowImpl : public MessageWindow, public SignalReceiver {
public:
    explicit MapWindowImpl(MapWindow& owner);
    ~MapWindowImpl();

    // The current views; empty before initView.
    ViewPairRef pair() const
    {
        // The reference is copied under the lock, so the caller's pair stays alive after the lock
        // is gone, even if initView swaps in another one at once.
        ScopedLockGuard guard(m_pairLock);
        return m_pair;
    }
    // The view model that takes changes now; empty without views.
    SharedViewModelRef changes() const
    {
        const ViewPairRef current = pair();
        return current ? current->modelForChanges() : SharedViewModelRef();
    }
    SharedViewModelRef displayed() const
    {
        const ViewPairRef current = pair();
        return current ? current->displayed() : SharedViewModelRef();
    }

    void initView(const IntBox& box);
    // currentView's bookkeeping: which model each thread locked.
    void noteTaken(const SharedViewModelRef& model);
    SharedViewModelRef takeBack();
    void rebuildProjection();
    void onViewChanged();
    void invalidate();

    void onSize(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onMouseEvent(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onButtonDown(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onKeyDown(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onEraseBackground(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onScroll(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onPaint(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    // The message counts as handled before the owner sees it, whatever the owner does with it.
    void onPrivate(UINT, WPARAM wParam, LPARAM lParam, LRESULT*, bool* handled)
    {
        *handled = true;
        m_owner.onPrivateMessage(wParam, lParam);
    }

    MapWindow& m_owner;
    // Limits in metres per pixel, both inclusive. Each is atomic by itself, not as a pair, so a
    // reader on another thread can briefly see one new limit beside one old one.
    std::atomic<double> m_minScale { 0.0 };
    std::atomic<double> m_maxScale { 100000.0 };
    // rebuildProjection accepts 0 to 2 here.
    int m_projectionKind = 0;
    // 0 shows the plan view, 1 the perspective view built on top of it.
    int m_viewKind = 0;
    // Whether the window background is erased before painting; set by create before the window
    // exists.
    bool m_erase = false;
    // 0 makes a stylus drag zoom to a rectangle; any other value hands the press to the drawing
    // window for panning.
    int m_dragMode = 0;
    // Shared with each ViewPair that initView builds; onPaint keeps it signalled while a paint is
    // in progress.
    PaintEventRef m_paintEvent;
    // The model the drawing window pans, held while it exists.
    SharedViewModelRef m_drawingModel;

private:
    // Unhooks the window from a pair that is being replaced or dropped.
    void detach(const ViewPairRef& old, ScrollBarUpdater* updater);
    void turn(const ViewPairRef& views, double delta);
    void emit(
        EventSource<const MapWindowEvent&, STModel>& source, WPARAM wParam, LPARAM lParam, bool* handled);

    // Guards m_pair and m_updater only; nothing else is taken under it.
    mutable CritSec m_pairLock;
    ViewPairRef m_pair;
    // Owned here and deleted by detach. Null when the window has no scroll bar style or the
    // allocation failed.
    ScrollBarUpdater* m_updater = nullptr;
    // One entry per outstanding currentView call, as thread id and locked model. It is also read
    // and changed under m_pairLock, because several threads can hold views at once.
    std::vector<std::pair<DWORD, SharedViewModelRef>> m_taken;
};

// Called by currentView while the model's view is locked, so m_pairLock is taken inside that lock.
// This order holds as long as no model lock is ever requested under m_pairLock.
void MapWindowImpl::noteTaken(const SharedViewModelRef& model)
{
    ScopedLockGuard guard(m_pairLock);
    m_taken.emplace_back(GetCurrentThreadId(), model);
}

// Searches from the newest entry back, so nested currentView calls on one thread are undone in
// reverse order. With entries (7, A), (9, B), (7, C), thread 7 gets C first and then A. A thread
// without an entry gets an empty reference.
SharedViewModelRef MapWindowImpl::takeBack()
{
    ScopedLockGuard guard(m_pairLock);
    const DWORD self = GetCurrentThreadId();
    for (auto it = m_taken.rbegin(); it != m_taken.rend(); ++it) {
        if (it->first == self) {
            // Copied before the erase, which destroys the entry; the copy also keeps the model
            // from being freed while m_pairLock is held.
            SharedViewModelRef model = it->second;
            // A reverse iterator's base() points one element past the one it denotes, so stepping
            // on by one first yields the forward iterator of the matching entry.
            m_taken.erase(std::next(it).base());
            return model;
        }
    }
    return SharedViewModelRef();
}

MapWindowImpl::MapWindowImpl(MapWindow& owner)
    : m_owner(owner)
    , m_paintEvent(createPaintEvent())
{
    WNDCLASSW description {};
    MessageWindow::registerClass(description, nullptr);
}

// Must run on the thread that created the window, since DestroyWindow fails from any other thread.
// The handlers go first, before the state they use is taken apart.
MapWindowImpl::~MapWindowImpl()
{
    removeHandlers(this);
    ViewPairRef old;
    ScrollBarUpdater* updater = nullptr;
    {
        // The members are emptied under the lock, but detach runs after it because detach takes
        // the model's lock.
        ScopedLockGuard guard(m_pairLock);
        old = m_pair;
        m_pair = ViewPairRef();
        updater = m_updater;
        m_updater = nullptr;
    }
    detach(old, updater);
    if (hwnd() && IsWindow(hwnd())) {
        DestroyWindow(hwnd());
    }
}

// Disconnects both receivers under the model's lock before the updater is deleted, so the scroll
// signal is not left with a pointer to a freed object. Either argument may be null.
void MapWindowImpl::detach(const ViewPairRef& old, ScrollBarUpdater* updater)
{
    if (old) {
        if (SharedViewModelRef model = old->displayed()) {
            ScopedLockGuard guard(model->lock());
            model->m_Changed.disconnect(this);
            if (updater) {
                model->m_ScrollInfo.disconnect(updater);
            }
        }
    }
    delete updater;
}

// Builds a complete new pair before touching the current one, so a failed allocation or build
// leaves the old views in place and working. It can be called again to replace the views.
void MapWindowImpl::initView(const IntBox& box)
{
    ViewPairRef fresh = zeb::adopt<ViewPairRef>(new (std::nothrow) ViewPair(m_paintEvent));
    if (!fresh || !fresh->build(box)) {
        return;
    }
    SharedViewModelRef model = fresh->displayed();
    ScrollBarUpdater* updater = nullptr;
    // The window's own style decides whether scroll information is followed. If allocating the
    // updater fails, the map still works and the bars are simply not updated.
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd(), GWL_STYLE));
    if (style & (WS_VSCROLL | WS_HSCROLL)) {
        updater = new (std::nothrow) ScrollBarUpdater(hwnd());
    }
    {
        // The signals are connected before the pair is published below, so a change made by
        // another thread through the new pair already reaches this window.
        ScopedLockGuard guard(model->lock());
        if (updater) {
            model->m_ScrollInfo.connect(updater, &ScrollBarUpdater::update);
        }
        model->m_Changed.connect(this, &MapWindowImpl::onViewChanged);
    }
    ViewPairRef old;
    ScrollBarUpdater* oldUpdater = nullptr;
    {
        ScopedLockGuard guard(m_pairLock);
        old = m_pair;
        m_pair = fresh;
        oldUpdater = m_updater;
        m_updater = updater;
    }
    // Another thread may still work on the old pair; it goes with the last
    // reference.
    detach(old, oldUpdater);
    // The new model has not seen a WM_SIZE: onSize drops sizes that arrive while there are no
    // views, and none need follow now. The client area is therefore passed on by hand.
    RECT client {};
    GetClientRect(hwnd(), &client);
    fresh->modelForChanges()->setSize(client.right - client.left, client.bottom - client.top);
}

// Makes a new projection from the kinds set in m_projectionKind and m_viewKind and gives it to the
// displayed model. Kinds outside their ranges, missing views or failed allocations leave the
// current projection as it is.
void MapWindowImpl::rebuildProjection()
{
    const SharedViewModelRef model = displayed();
    if (!model) {
        return;
    }
    if (m_projectionKind < 0 || m_projectionKind > 2 || m_viewKind < 0 || m_viewKind > 1) {
        return;
    }
    // No global projection is built: every projection kind gets the plan one.
    Projection* base = new (std::nothrow) PlanProjection(model->getBox());
    if (!base) {
        return;
    }
    Projection* projection = base;
    // The perspective projection wraps the plan one instead of replacing it; holdAt relies on this
    // when it reaches for the inner plan.
    if (m_viewKind == 1) {
        projection = new (std::nothrow) PerspectiveProjection(base);
        if (!projection) {
            // Without the wrapper nothing else refers to the plan projection, so it is freed here.
            delete base;
            return;
        }
    }
    model->setProjection(projection);
}

void MapWindowImpl::onViewChanged() { invalidate(); }

// Asks for a repaint of the whole client area. The handle is checked because model changes can
// arrive before create or after the window was destroyed.
void MapWindowImpl::invalidate()
{
    const HWND window = hwnd();
    if (window && IsWindow(window)) {
        InvalidateRect(window, nullptr, m_erase ? TRUE : FALSE);
    }
}

// Passes a message on to outside listeners. Both parameters are cut to 32 bits, and the handled
// pointer goes along so that a listener can claim the message and stop the built-in reaction.
void MapWindowImpl::emit(
    EventSource<const MapWindowEvent&, STModel>& source, WPARAM wParam, LPARAM lParam, bool* handled)
{
    const MapWindowEvent event { static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam),
        handled };
    source.fire(event);
}

void MapWindowImpl::onSize(UINT, WPARAM, LPARAM lParam, LRESULT*, bool* handled)
{
    *handled = true;
    const int width = LOWORD(static_cast<DWORD_PTR>(lParam));
    const int height = HIWORD(static_cast<DWORD_PTR>(lParam));
    // A minimised window reports a size of 0 by 0; skipping it keeps the last real size in the
    // model.
    if (width == 0 || height == 0) {
        return;
    }
    if (SharedViewModelRef model = changes()) {
        model->setSize(width, height);
    }
}

// Forwards these messages without setting handled itself, so whether they count as handled is up
// to the listeners.
void MapWindowImpl::onMouseEvent(UINT message, WPARAM wParam, LPARAM lParam, LRESULT*, bool* handled)
{
    switch (message) {
    case WM_MOUSEMOVE:
        emit(m_owner.m_MouseMove, wParam, lParam, handled);
        break;
    case WM_LBUTTONUP:
        emit(m_owner.m_ButtonUp, wParam, lParam, handled);
        break;
    case WM_LBUTTONDBLCLK:
        emit(m_owner.m_DoubleClick, wParam, lParam, handled);
        break;
    case WM_COMMAND:
        emit(m_owner.m_Command, wParam, lParam, handled);
        break;
    default:
        break;
    }
}

// Listeners come first: if one claims the press, no drag starts. Otherwise the drag mode picks
// between panning and dragging a rectangle to zoom, and the press counts as handled even when
// there are no views.
void MapWindowImpl::onButtonDown(UINT, WPARAM wParam, LPARAM lParam, LRESULT*, bool* handled)
{
    // Keyboard messages go to the window with the focus, so a press is what lets onKeyDown work
    // afterwards.
    SetFocus(hwnd());
    emit(m_owner.m_ButtonDown, wParam, lParam, handled);
    if (*handled) {
        return;
    }
    *handled = true;
    const ViewPairRef views = pair();
    if (!views) {
        return;
    }
    // The halves are read as signed values, because a point left of or above the client area has
    // negative coordinates: 0xFFFF means -1, not 65535.
    const POINT press { static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
        static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))) };
    if (m_dragMode != 0) {
        // Panning goes through the drawing window; without one the press
        // does nothing.
        if (DrawingWindow* drawing = m_owner.m_drawingWindow) {
            drawing->onStylusDown(press);
        }
        return;
    }
    // The loop runs on a copy of the projection: holding the view lock while
    // the stylus is down would stall every other thread's view change.
    POINT end = press;
    Projection* copy = nullptr;
    {
        SharedViewModelRef model = views->displayed();
        Projection* shown = model->lockView();
        copy = shown ? shown->clone() : nullptr;
        // Each lockView needs its releaseView, also when it returned null. False means that
        // nothing was changed, so nobody has to be notified.
        model->releaseView(false);
    }
    if (copy) {
        IntBox box {};
        if (dragRectangle(hwnd(), *copy, press, kDragThreshold, end, box)) {
            // Fetched again instead of using the pair from the press, since another thread may
            // have replaced the views while the stylus was down.
            if (SharedViewModelRef model = changes()) {
                model->fitBox(box);
                const double scale = model->getScale();
                // A small rectangle can fit to a scale beyond the limits, so the result is pulled
                // back to the nearer one. With a minimum of 0.5, a fit that gives 0.2 ends at 0.5;
                // setScale accepts that because the limits are inclusive.
                if (m_minScale.load() > scale) {
                    m_owner.setScale(m_minScale.load());
                } else if (m_maxScale.load() < scale) {
                    m_owner.setScale(m_maxScale.load());
                }
            }
        }
        delete copy;
    }
    // Listeners that saw the press get the matching release here, at the point where the drag
    // ended. If no copy of the projection could be made, that point is the press itself.
    emit(m_owner.m_ButtonUp, wParam, static_cast<LPARAM>(pointParam(end)), handled);
}

// Adds to the displayed rotation and keeps the result between -359 and 359 in whole degrees. The
// remainder takes the sign of its operand: 355 + 10 gives 5, and 0 - 10 stays -10.
void MapWindowImpl::turn(const ViewPairRef& views, double delta)
{
    const double turned = views->displayed()->getRotation() + delta;
    const int degrees = mapdisplay::saturateToInt(turned) % 360;
    views->modelForChanges()->setRotation(degrees);
}

// Listeners get the key first. If none claims it, the arrows pan; Ctrl selects the larger pan, and
// Shift turns or tilts instead. The key then counts as handled even if it has no case below.
void MapWindowImpl::onKeyDown(UINT, WPARAM wParam, LPARAM lParam, LRESULT*, bool* handled)
{
    emit(m_owner.m_KeyDown, wParam, lParam, handled);
    if (*handled) {
        return;
    }
    *handled = true;
    const ViewPairRef views = pair();
    if (!views) {
        return;
    }
    // GetKeyState returns a negative value while the key is down. Ctrl wins when both keys are
    // held, so Ctrl+Shift+Left pans and does not turn.
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool shift = !ctrl && GetKeyState(VK_SHIFT) < 0;
    const SharedViewModelRef model = views->modelForChanges();
    switch (wParam) {
    case VK_ADD:
        // Zooming goes through the owner and not straight to the model, because the scale limits
        // are checked there.
        m_owner.zoomIn();
        break;
    case VK_SUBTRACT:
        m_owner.zoomOut();
        break;
    case VK_LEFT:
        if (ctrl) {
            model->panLeft90();
        } else if (shift) {
            turn(views, -kTurnStep);
        } else {
            model->panLeft10();
        }
        break;
    case VK_RIGHT:
        if (ctrl) {
            model->panRight90();
        } else if (shift) {
            turn(views, kTurnStep);
        } else {
            model->panRight10();
        }
        break;
    case VK_UP:
        if (ctrl) {
            model->panUp90();
        } else if (shift) {
            model->tiltUp();
        } else {
            model->panUp10();
        }
        break;
    case VK_DOWN:
        if (ctrl) {
            model->panDown90();
        } else if (shift) {
            model->tiltDown();
        } else {
            model->panDown10();
        }
        break;
    default:
        break;
    }
}

// Reporting the erase as done keeps Windows from filling the background before each paint, which
// would flicker. When erasing is wanted, the message is left unhandled.
void MapWindowImpl::onEraseBackground(UINT, WPARAM, LPARAM, LRESULT* result, bool* handled)
{
    if (!m_erase) {
        *result = 1;
        *handled = true;
    }
}

// Serves both scroll bars; the message tells which axis moves. Requests without a case, such as
// the thumb being tracked, return early and reach no listener.
void MapWindowImpl::onScroll(UINT message, WPARAM wParam, LPARAM, LRESULT*, bool* handled)
{
    *handled = true;
    const ViewPairRef views = pair();
    if (!views) {
        return;
    }
    const bool vertical = message == WM_VSCROLL;
    const SharedViewModelRef model = views->modelForChanges();
    switch (LOWORD(static_cast<DWORD_PTR>(wParam))) {
    case SB_LINEUP:
        vertical ? model->panUp10() : model->panLeft10();
        break;
    case SB_LINEDOWN:
        vertical ? model->panDown10() : model->panRight10();
        break;
    case SB_PAGEUP:
        vertical ? model->panUp90() : model->panLeft90();
        break;
    case SB_PAGEDOWN:
        vertical ? model->panDown90() : model->panRight90();
        break;
    case SB_THUMBPOSITION: {
        // The thumb position counts in 1/32768 parts of the world box. The wide type matters: a
        // box span can need 32 bits, and multiplying it by a 15-bit position would overflow an
        // int.
        const std::int64_t position = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(wParam)));
        const SharedViewModelRef shown = views->displayed();
        const IntBox box = shown->getBox();
        IntPoint centre = shown->getCentre();
        if (vertical) {
            // The scroll bar grows downwards while world y grows upwards, so the position is
            // turned round. For a box from 0 to 1000, position 8192 gives (24576 * 1000) >> 15 =
            // 750, a quarter of the way down from the top.
            centre.y = mapdisplay::saturateToInt(
                box.lowerY + (((32768 - position) * (std::int64_t(box.upperY) - box.lowerY)) >> 15));
        } else {
            // No reversal is needed for x: with a box from 0 to 1000, position 16384 gives 500.
            // The other coordinate keeps the displayed centre's value.
            centre.x = mapdisplay::saturateToInt(
                box.lowerX + ((position * (std::int64_t(box.upperX) - box.lowerX)) >> 15));
        }
        model->setCentre(centre);
        break;
    }
    default:
        return;
    }
    // Sent after the view has been moved, and for vertical scrolling alone; horizontal scrolling
    // has no event.
    if (vertical) {
        emit(m_owner.m_VScroll, wParam, 0, handled);
    }
}

// Lets the listeners draw the map, then calls syncView, then reports the paint as finished. The
// local reference keeps one pair alive throughout, even if initView replaces it meanwhile.
void MapWindowImpl::onPaint(UINT, WPARAM, LPARAM, LRESULT*, bool* handled)
{
    const ViewPairRef views = pair();
    // Left unhandled on purpose of order: handled is set further down, just before BeginPaint.
    // Claiming WM_PAINT without BeginPaint would leave the area invalid, and Windows would send
    // the message again and again.
    if (!views) {
        return;
    }
    const HANDLE event = m_paintEvent ? m_paintEvent->handle : HANDLE();
    if (event) {
        // Signalled before BeginPaint and reset after the m_Painted listeners return, so the event
        // spans the drawing, syncView and those listeners.
        SetEvent(event);
    }
    *handled = true;
    PAINTSTRUCT ps {};
    const HDC dc = BeginPaint(hwnd(), &ps);
    const PaintEvent paint { dc };
    m_owner.m_Paint.fire(paint);
    EndPaint(hwnd(), &ps);
    // Comes after EndPaint, so the m_Paint listeners have finished drawing before the views are
    // synchronised.
    views->syncView();
    m_owner.m_Painted.fire();
    if (event) {
        ResetEvent(event);
    }
}

// The handlers are in place before create makes the window, so messages sent during creation
// already find them. If the allocation fails, the object stays usable as an empty shell: the
// methods that need m_impl test it for null.
MapWindow::MapWindow()
    : m_impl(new (std::nothrow) MapWindowImpl(*this))
{
    if (!m_impl) {
        return;
    }
    m_impl->addHandler(WM_SIZE, m_impl, &MapWindowImpl::onSize);
    m_impl->addHandler(WM_MOUSEMOVE, m_impl, &MapWindowImpl::onMouseEvent);
    m_impl->addHandler(WM_LBUTTONDOWN, m_impl, &MapWindowImpl::onButtonDown);
    m_impl->addHandler(WM_LBUTTONUP, m_impl, &MapWindowImpl::onMouseEvent);
    m_impl->addHandler(WM_LBUTTONDBLCLK, m_impl, &MapWindowImpl::onMouseEvent);
    m_impl->addHandler(WM_KEYDOWN, m_impl, &MapWindowImpl::onKeyDown);
    m_impl->addHandler(WM_ERASEBKGND, m_impl, &MapWindowImpl::onEraseBackground);
    m_impl->addHandler(WM_HSCROLL, m_impl, &MapWindowImpl::onScroll);
    m_impl->addHandler(WM_VSCROLL, m_impl, &MapWindowImpl::onScroll);
    m_impl->addHandler(WM_COMMAND, m_impl, &MapWindowImpl::onMouseEvent);
    m_impl->addHandler(WM_PAINT, m_impl, &MapWindowImpl::onPaint);
    m_impl->addHandler(kPrivateMessage, m_impl, &MapWindowImpl::onPrivate);
}

// The drawing window goes first, since it works with the window handle and a model that m_impl
// keeps alive.
MapWindow::~MapWindow()
{
    setDrawingWindow(false, 0);
    delete m_impl;
}

void MapWindow::applyDrawOptions(std::uintptr_t) { }

void MapWindow::onPrivateMessage(WPARAM, LPARAM) { }

// Without a rectangle the window fills the parent's client area; without a parent as well,
// position and size are all 0. Returns whether the window exists; the views still need initView.
bool MapWindow::create(HWND parent, const RECT* rect, DWORD style, bool erase)
{
    if (!m_impl) {
        return false;
    }
    // Must be set before CreateWindowExW, which can send messages to the new window before it
    // returns.
    m_impl->m_erase = erase;
    RECT area {};
    if (rect) {
        area = *rect;
    } else if (parent) {
        GetClientRect(parent, &area);
    }
    const HWND window = CreateWindowExW(0, MessageWindow::className(), u"", style, area.left, area.top,
        area.right - area.left, area.bottom - area.top, parent, nullptr, nullptr, m_impl);
    return bool(window);
}

HWND MapWindow::getHwnd() const { return m_impl ? m_impl->hwnd() : HWND(); }

void MapWindow::initView(const FloatBox& box)
{
    if (m_impl) {
        m_impl->initView(toIntBox(box));
    }
}

// Without views this returns a zero point, which a caller cannot tell from a real position at
// zero.
FloatPoint MapWindow::screenToGeo(int x, int y)
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    if (!model) {
        return FloatPoint {};
    }
    return toDegrees(model->screenToWorld(POINT { x, y }));
}

POINT MapWindow::geoToScreen(const FloatPoint& point)
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    if (!model) {
        return POINT {};
    }
    return model->worldToScreen(toIntPoint(point));
}

std::optional<POINT> MapWindow::geoToScreenPoint(const FloatPoint& point)
{
    const POINT p = geoToScreen(point);
    return mapdisplay::isScreenPoint(p) ? std::optional<POINT>(p) : std::nullopt;
}

// Returns 0 and leaves both output points untouched when there are no views or no projection.
int MapWindow::projectSegment(const FloatPoint& a, const FloatPoint& b, POINT& outA, POINT& outB)
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    if (!model) {
        return 0;
    }
    const Projection* projection = model->lockView();
    const int visible = projection ? projection->projectSegment(toIntPoint(a), toIntPoint(b), outA, outB) : 0;
    model->releaseView(false);
    return visible;
}

mapdisplay::ScreenLines MapWindow::geoToScreenLines(const FloatPoint* points, std::size_t count)
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    if (!model || count == 0) {
        return {};
    }
    // The points are converted before lockView, so the view is locked just for the projecting and
    // other threads wait less.
    std::vector<IntPoint> world;
    world.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        world.push_back(toIntPoint(points[i]));
    }
    mapdisplay::ScreenLines lines;
    if (const Projection* projection = model->lockView()) {
        lines = mapdisplay::screenLines(*projection, world.data(), world.size());
    }
    model->releaseView(false);
    return lines;
}

// Lets the caller choose which plan points to keep before they are turned into screen lines. The
// part function runs while the view is locked, so it should be quick and must not wait for a
// thread that needs the view.
mapdisplay::ScreenLines MapWindow::geoToScreenLines(const FloatPoint* points, std::size_t count,
    const std::function<std::vector<POINT>(const std::vector<POINT>& plan)>& part)
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    if (!model || count == 0) {
        return {};
    }
    mapdisplay::ScreenLines lines;
    if (const Projection* projection = model->lockView()) {
        const auto* tilted = dynamic_cast<const PerspectiveProjection*>(projection);
        std::vector<POINT> plan;
        plan.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const IntPoint world = toIntPoint(points[i]);
            // In the perspective view this is the point on the untilted plan; in a plan view the
            // screen point already is that. Either way part works on flat coordinates, and
            // tiltedLines produces the screen form afterwards.
            const POINT p = tilted ? tilted->planPoint(world) : projection->worldToScreen(world);
            // Neighbouring points that land on the same pixel are merged: (5,5), (5,5), (6,5)
            // becomes (5,5), (6,5). A later return to an earlier pixel is kept.
            if (plan.empty() || plan.back() != p) {
                plan.push_back(p);
            }
        }
        const std::vector<POINT> kept = part(plan);
        if (!kept.empty()) {
            lines = mapdisplay::tiltedLines(*projection, kept.data(), kept.size());
        }
    }
    model->releaseView(false);
    return lines;
}

std::vector<POINT> MapWindow::geoToScreenRing(const FloatPoint* points, std::size_t count)
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    std::vector<POINT> ring;
    if (!model || count == 0) {
        return ring;
    }
    if (const Projection* projection = model->lockView()) {
        // The builder writes into ring as points are added, and close must follow the last one to
        // complete the outline.
        mapdisplay::ScreenRingBuilder builder(*projection, ring);
        for (std::size_t i = 0; i < count; ++i) {
            builder.add(toIntPoint(points[i]));
        }
        builder.close();
    }
    model->releaseView(false);
    return ring;
}

// Returns with the view still locked, so the caller may use the projection until it calls
// releaseView on the same thread. That holds also when the model has no projection and null is
// returned. Without views nothing is locked or recorded.
Projection* MapWindow::currentView()
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    if (!model) {
        return nullptr;
    }
    Projection* projection = model->lockView();
    m_impl->noteTaken(model);
    return projection;
}

// Does nothing for a thread that has no outstanding currentView call. Nested calls release the
// newest lock first.
void MapWindow::releaseView(bool notify)
{
    // The model whose lock this thread took, even when initView has replaced
    // the views since.
    const SharedViewModelRef model = m_impl ? m_impl->takeBack() : SharedViewModelRef();
    if (model) {
        model->releaseView(notify);
    }
}

// Ignored before initView, because there is no view to rebuild yet, and when the kind is already
// set.
void MapWindow::setViewKind(int kind)
{
    if (!m_impl || !m_impl->pair() || kind == m_impl->m_viewKind) {
        return;
    }
    m_impl->m_viewKind = kind;
    m_impl->rebuildProjection();
    // Called after the rebuild, so whoever reacts to the new kind finds the new projection in
    // place.
    viewKindChanged(kind);
}

void MapWindow::viewKindChanged(int) { }

int MapWindow::viewKind() const { return m_impl ? m_impl->m_viewKind : 0; }

void MapWindow::setProjectionKind(int kind)
{
    if (!m_impl || !m_impl->pair() || kind == m_impl->m_projectionKind) {
        return;
    }
    m_impl->m_projectionKind = kind;
    m_impl->rebuildProjection();
}

int MapWindow::projectionKind() const { return m_impl ? m_impl->m_projectionKind : 0; }

void MapWindow::centreOn(const FloatPoint& point)
{
    if (SharedViewModelRef model = m_impl ? m_impl->changes() : SharedViewModelRef()) {
        model->setCentre(toIntPoint(point));
    }
}

// Moves the map so that the given position shows at window point (x, y). The model's lock is held
// to the end of the method, so the centre, the remaining shift and the signals belong to one
// change.
void MapWindow::holdAt(const FloatPoint& point, int x, int y)
{
    const SharedViewModelRef model = m_impl ? m_impl->changes() : SharedViewModelRef();
    if (!model) {
        return;
    }
    const IntPoint world = toIntPoint(point);
    const POINT target { x, y };
    ScopedLockGuard guard(model->lock());
    Projection* view = model->lockView();
    if (!view) {
        model->releaseView(false);
        return;
    }
    auto* tilted = dynamic_cast<PerspectiveProjection*>(view);
    // The plan projection is either the view itself or the one inside the perspective view; null
    // for another kind of projection, which takes the fallback below.
    const auto* plan = dynamic_cast<const PlanProjection*>(tilted ? &tilted->inner() : view);
    // Where the point's plan point must stand: at the window point in the
    // plan view; in the perspective view where the plan, unshifted, is shown
    // there, worked out from the window point alone. So nothing of the last
    // fix's shift enters the new centre.
    double planX = x;
    double planY = y;
    if (tilted) {
        tilted->exactPlanPoint(target, planX, planY);
    }
    IntPoint centre {};
    if (plan) {
        centre = plan->centreShowing(world, planX, planY);
    } else {
        // The centre moves by the distance between the wanted position and the one now shown at
        // the target. If the centre is 100, the target shows 230 and 250 is wanted, the new centre
        // is 120. The sum is done in 64 bits and then limited to the int range.
        const IntPoint at = view->screenToWorld(target);
        const IntPoint was = view->getCentre();
        centre = IntPoint { mapdisplay::saturateToInt(std::int64_t(was.x) + world.x - at.x),
            mapdisplay::saturateToInt(std::int64_t(was.y) + world.y - at.y) };
    }
    // Set on the projection directly so that planPoint below already works from the new centre;
    // the shift would otherwise be measured from the old one.
    view->setCentre(centre);
    // The centre carries the whole units; the plan shifts by what is left,
    // less than a unit's span or a pixel, so that the point shows at the
    // window point exactly. Refused (a point off the plane), the view shows
    // no shift.
    if (tilted) {
        tilted->holdAt(tilted->planPoint(world), target);
    }
    model->releaseView(false);
    // The move's signals, with the shift in place.
    model->setCentre(centre);
}

FloatPoint MapWindow::getCentre()
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    return model ? toDegrees(model->getCentre()) : FloatPoint {};
}

// A value outside the limits is ignored, not pulled in: with limits 1 to 50, asking for 60 changes
// nothing. Callers that want the nearest allowed scale pass the limit itself. The test is written
// so that NaN fails it too.
void MapWindow::setScale(double metresPerPixel)
{
    if (!m_impl
        || !(m_impl->m_minScale.load() <= metresPerPixel && metresPerPixel <= m_impl->m_maxScale.load())) {
        return;
    }
    if (SharedViewModelRef model = m_impl->changes()) {
        model->setScale(metresPerPixel);
    }
}

double MapWindow::getScale()
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    return model ? model->getScale() : 0.0;
}

// Both limits are stored before the scale is adjusted, because setScale checks against the stored
// values. At scale 80, new limits of 1 to 50 bring the view to 50. The limits also persist when
// there are no views yet.
void MapWindow::setScaleLimits(double minimum, double maximum)
{
    if (!m_impl) {
        return;
    }
    m_impl->m_minScale.store(minimum);
    m_impl->m_maxScale.store(maximum);
    const double scale = getScale();
    if (scale < minimum) {
        setScale(minimum);
    } else if (scale > maximum) {
        setScale(maximum);
    }
}

// Fits the box into the window, then pulls the scale back inside the limits, so a very small or
// very large box may not fill the window exactly.
void MapWindow::showRect(const FloatBox& box)
{
    const SharedViewModelRef model = m_impl ? m_impl->changes() : SharedViewModelRef();
    if (!model) {
        return;
    }
    model->fitBox(toIntBox(box));
    const double scale = model->getScale();
    if (scale > m_impl->m_maxScale.load()) {
        setScale(m_impl->m_maxScale.load());
    } else if (scale < m_impl->m_minScale.load()) {
        setScale(m_impl->m_minScale.load());
    }
}

FloatBox MapWindow::getViewRect()
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    return model ? toFloatBox(model->visibleBox()) : FloatBox {};
}

void MapWindow::setRotation(double degrees)
{
    if (SharedViewModelRef model = m_impl ? m_impl->changes() : SharedViewModelRef()) {
        model->setRotation(degrees);
    }
}

double MapWindow::getRotation()
{
    const SharedViewModelRef model = m_impl ? m_impl->displayed() : SharedViewModelRef();
    return model ? model->getRotation() : 0.0;
}

// One step halves the scale. If that would pass the minimum, the view stops there: at scale 3 with
// a minimum of 2, half is 1.5, so 2 is set.
void MapWindow::zoomIn()
{
    const SharedViewModelRef shown = m_impl ? m_impl->displayed() : SharedViewModelRef();
    if (!shown) {
        return;
    }
    const double minimum = m_impl->m_minScale.load();
    if (shown->getScale() / 2.0 < minimum) {
        setScale(minimum);
    } else if (SharedViewModelRef model = m_impl->changes()) {
        model->zoomIn();
    }
}

// The mirror of zoomIn: one step doubles the scale. At 30 with a maximum of 50, doubling gives 60,
// so 50 is set.
void MapWindow::zoomOut()
{
    const SharedViewModelRef shown = m_impl ? m_impl->displayed() : SharedViewModelRef();
    if (!shown) {
        return;
    }
    const double maximum = m_impl->m_maxScale.load();
    if (shown->getScale() * 2.0 > maximum) {
        setScale(maximum);
    } else if (SharedViewModelRef model = m_impl->changes()) {
        model->zoomOut();
    }
}

void MapWindow::fitHeight()
{
    if (SharedViewModelRef model = m_impl ? m_impl->changes() : SharedViewModelRef()) {
        model->fitHeight();
    }
}

void MapWindow::fitWidth()
{
    if (SharedViewModelRef model = m_impl ? m_impl->changes() : SharedViewModelRef()) {
        model->fitWidth();
    }
}

// Switches panning by stylus on or off. Turning it on needs the native window to exist already, as
// its handle is passed on, and parameter is the id of the cursor to use. Turning it on twice keeps
// the first drawing window and its cursor.
void MapWindow::setDrawingWindow(bool on, std::uintptr_t parameter)
{
    if (!on) {
        // Joins a running animation thread before the model reference goes.
        delete m_drawingWindow;
        m_drawingWindow = nullptr;
        if (m_impl) {
            m_impl->m_drawingModel = SharedViewModelRef();
        }
        return;
    }
    if (m_drawingWindow || !m_impl) {
        return;
    }
    // The drawing window keeps a plain pointer to the model; the reference
    // held here keeps that model alive while initView replaces the views.
    SharedViewModelRef model = m_impl->displayed();
    m_drawingWindow = new (std::nothrow)
        DrawingWindow(m_impl->hwnd(), model.get(), HCURSOR::fromId(static_cast<std::uint32_t>(parameter)));
    if (!m_drawingWindow) {
        return;
    }
    m_impl->m_drawingModel = model;
    if (model) {
        // Gives the new drawing window its starting area, since it has seen no view change yet.
        m_drawingWindow->onVisibleArea(model->visibleBox());
    }
}

// Changes what the next press does; a drag already running has made its choice in onButtonDown.
void MapWindow::toggleDragMode()
{
    if (m_impl) {
        m_impl->m_dragMode = m_impl->m_dragMode == 0 ? 1 : 0;
    }
}

int MapWindow::dragMode() const { return m_impl ? m_impl->m_dragMode : 0; }

void MapWindow::invalidate()
{
    if (m_impl) {
        m_impl->invalidate();
    }
}
