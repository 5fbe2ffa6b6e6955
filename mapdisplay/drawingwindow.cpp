/*
 * Moves a window's map picture during stylus drags, zooms and scrolls without drawing the map
 * anew. A buffer three windows wide and high holds the last picture in its centre cell, with the
 * background colour around it. Signals link the window and its parts both ways: window events
 * drive the parts, and each part requests the buffer, which is brought up to date before it is
 * handed over. A drag blits from the buffer on the calling thread and pans the view model at the
 * end; a zoom or scroll animates a copy of the centre cell on its own thread, which finish() must
 * join before releasing what it uses.
 */
#include "mapdisplay/drawingwindow.h"

#include "platform/kernel/threads.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr int kAnimationPriority = 2;
// Quarter steps are rounded down, so a target can lie more than four steps away: 7 pixels at a
// step of 1 would take 7 frames, and this cap stops at 5.
constexpr int kMaxZoomFrames = 5;

HBRUSH solid(COLORREF colour) { return CreateSolidBrush(colour); }

void fill(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = solid(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Creates the thread suspended, raises its priority, then lets it run.
bool startThread(ThreadHolder& holder, LPTHREAD_START_ROUTINE routine, void* state)
{
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, routine, state, CREATE_SUSPENDED, &id);
    holder.thread = thread;
    holder.threadId = id;
    if (!thread)
        return false;
    SetThreadPriority(thread, kAnimationPriority);
    ResumeThread(thread);
    return id != 0;
}

// Thread routine: draws the whole screen copy scaled into each frame rectangle in turn. It
// composes off screen, so the window receives each frame in one blit.
DWORD zoomAnimation(LPVOID parameter)
{
    auto& s = *static_cast<ZoomAnimationState*>(parameter);
    s.running = true;
    const RECT surface { 0, 0, s.screen->width(), s.screen->height() };
    const int width = surface.right - surface.left;
    const int height = surface.bottom - surface.top;
    const std::vector<RECT> frames = zoomFrames(surface, s.target);
    MemorySurfaceHandle work = makeMemorySurface(s.dc, RECT { 0, 0, width + 1, height + 1 });
    if (work && !work->isEmpty()) {
        HBRUSH brush = solid(s.background);
        const RECT all { 0, 0, work->width(), work->height() };
        FillRect(work->dc(), &all, brush);
        // A shrinking picture leaves a border uncovered, so the work surface is refilled between
        // frames; otherwise the larger previous frame would show around the smaller one. The left
        // edge's step alone decides this.
        const bool shrinks = (s.target.left - surface.left) / 4 >= 1;
        for (const RECT& f : frames) {
            // The source rectangle is chosen so that the screen lands exactly in `f`. For a width
            // of 240 and a frame from -30 to 270, sx is 0.8: source pixels 24 to 216 fill the
            // window, an enlargement. A frame from 15 to 225 gives a source wider than the screen,
            // so the picture shrinks.
            const double sx = static_cast<double>(width) / (f.right - f.left);
            const double sy = static_cast<double>(height) / (f.bottom - f.top);
            StretchBlt(work->dc(), 0, 0, width, height, s.screen->dc(), static_cast<int>(-f.left * sx),
                static_cast<int>(-f.top * sy), static_cast<int>(width * sx), static_cast<int>(height * sy),
                SRCCOPY);
            BitBlt(s.dc, 0, 0, width, height, work->dc(), 0, 0, SRCCOPY);
            if (shrinks)
                FillRect(work->dc(), &all, brush);
        }
        DeleteObject(brush);
    }
    s.running = false;
    return 0;
}

// Thread routine: shows a single picture, the screen copy moved by the shift. The fill comes
// first, so the strip that the move uncovers has the background colour.
DWORD scrollAnimation(LPVOID parameter)
{
    auto& s = *static_cast<ScrollAnimationState*>(parameter);
    s.running = true;
    const int width = s.screen->width();
    const int height = s.screen->height();
    MemorySurfaceHandle work = makeMemorySurface(s.dc, RECT { 0, 0, width, height });
    if (work && !work->isEmpty()) {
        fill(work->dc(), RECT { -1, -1, width + 1, height + 1 }, s.background);
        BitBlt(work->dc(), s.shift.x, s.shift.y, width, height, s.screen->dc(), 0, 0, SRCCOPY);
        BitBlt(s.dc, 0, 0, width, height, work->dc(), 0, 0, SRCCOPY);
    }
    s.running = false;
    return 0;
}

// A copy of the buffer's centre cell at window size.
MemorySurfaceHandle copyCentre(HDC windowDc, const RECT& client, HDC buffer)
{
    MemorySurfaceHandle screen = makeMemorySurface(windowDc, client);
    // The centre cell begins one window size into the buffer: for a 240 x 320 window at (240,
    // 320). The thread then works on its own copy, and provideBuffer() can refill or replace the
    // buffer meanwhile.
    if (screen && !screen->isEmpty() && buffer)
        BitBlt(screen->dc(), 0, 0, client.right, client.bottom, buffer, client.right, client.bottom, SRCCOPY);
    return screen;
}

} // namespace

// Each edge moves a quarter of its distance per frame, and the first edge to arrive ends the list
// without a frame of its own. From 0,0,240,320 to 60,80,180,240 the steps are 15 and 20, giving
// 15,20,225,300, then 30,40,210,280, then 45,60,195,260. A target outside the surface gives
// negative steps and growing frames.
std::vector<RECT> zoomFrames(const RECT& surface, const RECT& target)
{
    const int sL = (target.left - surface.left) / 4;
    const int sR = (surface.right - target.right) / 4;
    const int sT = (target.top - surface.top) / 4;
    const int sB = (surface.bottom - target.bottom) / 4;
    std::vector<RECT> frames;
    for (int k = 1; static_cast<int>(frames.size()) < kMaxZoomFrames; ++k) {
        const RECT f { surface.left + k * sL, surface.top + k * sT, surface.right - k * sR,
            surface.bottom - k * sB };
        // The comparison follows the sign of the step. An edge with a step of 0 counts as reached
        // at once if its target is level with it or less than 4 pixels inward, which leaves no
        // frames at all.
        const bool reached = (sL >= 1 ? f.left >= target.left : f.left <= target.left)
            || (sT >= 1 ? f.top >= target.top : f.top <= target.top)
            || (sR >= 1 ? f.right <= target.right : f.right >= target.right)
            || (sB >= 1 ? f.bottom <= target.bottom : f.bottom >= target.bottom);
        // A frame without width or height would divide by zero when scaled.
        if (reached || f.right - f.left <= 0 || f.bottom - f.top <= 0)
            break;
        frames.push_back(f);
    }
    return frames;
}

// Turns a drag in pixels into whole percent of the window, rounded down, plus a direction; 0 means
// no movement on that axis. The signs differ because screen y grows downwards and world y upwards:
// dx = -60 of 240 gives 25 and +1, dy = -32 of 320 gives 10 and -1. A tiny drag can give 0 percent
// with a direction set.
DragPan dragPan(int dx, int dy, int width, int height)
{
    DragPan pan;
    if (height > 0 && dy != 0) {
        pan.yPercent = std::abs(dy * 100 / height);
        pan.yDirection = dy >= 1 ? 1 : -1;
    }
    if (width > 0 && dx != 0) {
        pan.xPercent = std::abs(dx * 100 / width);
        pan.xDirection = dx >= 1 ? -1 : 1;
    }
    return pan;
}

StylusPanner::StylusPanner(HWND window, SharedViewModel* viewModel, HCURSOR cursor)
    : m_window(window)
    , m_viewModel(viewModel)
    , m_cursor(cursor)
{
}

// Runs its own message loop until the button is released, so the call lasts as long as the drag.
// The view model is panned once, at the end.
void StylusPanner::pan(POINT point)
{
    // Messages dispatched by the loop below can lead back here; the capture held by the running
    // drag turns such a nested call away.
    if (GetCapture())
        return;
    SetCapture(m_window);
    HCURSOR previous = SetCursor(m_cursor);
    RECT client { 0, 0, 0, 0 };
    GetClientRect(m_window, &client);
    const int width = client.right;
    const int height = client.bottom;
    HDC buffer = nullptr;
    COLORREF background = 0;
    // The receiver writes through these pointers to the locals. With no receiver the buffer stays
    // null and the drag paints nothing.
    BufferRequest request { &client, &buffer, &background };
    m_BufferRequest.fire(request);

    POINT last = point;
    MSG msg {};
    while (GetMessageW(&msg, m_window, 0, 0) > 0) {
        if (msg.message == WM_LBUTTONUP)
            break;
        if (msg.message != WM_MOUSEMOVE) {
            DispatchMessageW(&msg);
            continue;
        }
        // The casts keep the sign: under capture the stylus can leave the window, and a low word
        // of 0xFFFB must read as -5.
        const POINT now { static_cast<std::int16_t>(msg.lParam & 0xFFFF),
            static_cast<std::int16_t>((msg.lParam >> 16) & 0xFFFF) };
        if (now == last)
            continue;
        m_dx += now.x - last.x;
        m_dy += now.y - last.y;
        last = now;
        // BeginPaint clips to the invalid region, so the client area has to be invalidated first.
        // FALSE avoids an erase, and its flicker, before the blit.
        InvalidateRect(m_window, &client, FALSE);
        PAINTSTRUCT paint {};
        HDC dc = BeginPaint(m_window, &paint);
        // The source starts at the centre cell less the drag: with a width of 240 and m_dx = 30 it
        // starts at 210, so 30 columns of the left cell come in and the picture moves right.
        if (dc && buffer)
            BitBlt(dc, 0, 0, width, height, buffer, width - m_dx, height - m_dy, SRCCOPY);
        EndPaint(m_window, &paint);
    }

    const DragPan steps = dragPan(m_dx, m_dy, width, height);
    if (m_viewModel) {
        if (steps.yDirection != 0) {
            ScopedLockGuard guard(m_viewModel->lock());
            m_viewModel->panY(steps.yPercent, steps.yDirection);
        }
        if (steps.xDirection != 0) {
            ScopedLockGuard guard(m_viewModel->lock());
            m_viewModel->panX(steps.xPercent, steps.xDirection);
        }
    }
    ReleaseCapture();
    m_dx = 0;
    m_dy = 0;
    // The loop took the button-up from the queue; posting it again lets the window procedure see
    // it too.
    PostMessageW(m_window, WM_LBUTTONUP, msg.wParam, msg.lParam);
    SetCursor(previous);
}

ZoomAnimator::ZoomAnimator(HWND window, SharedViewModel* viewModel)
    : m_window(window)
    , m_viewModel(viewModel)
{
}

ZoomAnimator::~ZoomAnimator() { finish(); }

void ZoomAnimator::setVisibleArea(IntBox box) { m_visible = box; }

void ZoomAnimator::start()
{
    // One animation at a time: a new start ends the one before.
    finish();
    RECT client { 0, 0, 0, 0 };
    GetClientRect(m_window, &client);
    // Stays empty without a view; zoomFrames() then yields no frames and the window is left as it
    // is.
    RECT target { 0, 0, 0, 0 };
    if (m_viewModel) {
        ScopedLockGuard guard(m_viewModel->lock());
        Projection* view = m_viewModel->lockView();
        if (view) {
            const POINT a = view->worldToScreen(IntPoint { m_visible.lowerX, m_visible.lowerY });
            const POINT b = view->worldToScreen(IntPoint { m_visible.upperX, m_visible.upperY });
            // World y grows upwards: the box's lower corner lies at the
            // bottom of the screen.
            target = RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
        }
        m_viewModel->releaseView(false);
    }
    HDC buffer = nullptr;
    COLORREF background = 0;
    BufferRequest request { &client, &buffer, &background };
    m_BufferRequest.fire(request);

    m_windowDc = GetDC(m_window);
    m_state.reset(new (std::nothrow) ZoomAnimationState);
    // An early return leaves what was acquired so far to the next finish().
    if (!m_windowDc || !m_state)
        return;
    m_state->dc = m_windowDc;
    m_state->target = target;
    m_state->background = background;
    m_screen = copyCentre(m_windowDc, client, buffer);
    m_state->screen = m_screen;
    if (!m_screen || m_screen->isEmpty())
        return;
    startThread(m_thread, &zoomAnimation, m_state.get());
}

void ZoomAnimator::finish()
{
    // The join comes first: the thread reads the state and draws through the window DC until it
    // ends. start() calls this before any thread exists, so it must also work with nothing
    // running.
    m_thread.join();
    m_state.reset();
    m_screen = MemorySurfaceHandle();
    if (m_windowDc) {
        ReleaseDC(m_window, m_windowDc);
        m_windowDc = nullptr;
    }
}

// A scroll shifts the picture only; the view itself is moved by its owner.
ScrollAnimator::ScrollAnimator(HWND window, SharedViewModel*)
    : m_window(window)
{
}

ScrollAnimator::~ScrollAnimator() { finish(); }

void ScrollAnimator::start(POINT shift)
{
    finish();
    RECT client { 0, 0, 0, 0 };
    GetClientRect(m_window, &client);
    HDC buffer = nullptr;
    COLORREF background = 0;
    BufferRequest request { &client, &buffer, &background };
    m_BufferRequest.fire(request);
    m_windowDc = GetDC(m_window);
    m_state.reset(new (std::nothrow) ScrollAnimationState);
    if (!m_windowDc || !m_state)
        return;
    m_state->dc = m_windowDc;
    m_state->background = background;
    m_state->shift = shift;
    m_state->screen = copyCentre(m_windowDc, client, buffer);
    if (!m_state->screen || m_state->screen->isEmpty())
        return;
    startThread(m_thread, &scrollAnimation, m_state.get());
}

void ScrollAnimator::finish()
{
    // Same order as in ZoomAnimator: the state, which also holds the screen copy, may go only once
    // the thread has ended.
    m_thread.join();
    m_state.reset();
    if (m_windowDc) {
        ReleaseDC(m_window, m_windowDc);
        m_windowDc = nullptr;
    }
}

DrawingWindow::DrawingWindow(HWND window, SharedViewModel* viewModel, HCURSOR cursor)
    : m_window(window)
{
    // makeBuffer() takes its size from m_client, so the rectangle is read first.
    GetClientRect(m_window, &m_client);
    makeBuffer();
    m_panner.reset(new (std::nothrow) StylusPanner(window, viewModel, cursor));
    m_zoom.reset(new (std::nothrow) ZoomAnimator(window, viewModel));
    m_scroll.reset(new (std::nothrow) ScrollAnimator(window, viewModel));
    // A part that could not be allocated is left unconnected, and its events then do nothing.
    if (m_panner)
        m_StylusDown.connect(m_panner.get(), &StylusPanner::pan);
    if (m_zoom) {
        m_ZoomStarted.connect(m_zoom.get(), &ZoomAnimator::start);
        m_ZoomFinished.connect(m_zoom.get(), &ZoomAnimator::finish);
        m_VisibleArea.connect(m_zoom.get(), &ZoomAnimator::setVisibleArea);
    }
    if (m_scroll) {
        m_ScrollStarted.connect(m_scroll.get(), &ScrollAnimator::start);
        m_ScrollFinished.connect(m_scroll.get(), &ScrollAnimator::finish);
    }
    if (m_panner)
        m_panner->m_BufferRequest.connect(this, &DrawingWindow::provideBuffer);
    if (m_zoom)
        m_zoom->m_BufferRequest.connect(this, &DrawingWindow::provideBuffer);
    if (m_scroll)
        m_scroll->m_BufferRequest.connect(this, &DrawingWindow::provideBuffer);
}

DrawingWindow::~DrawingWindow()
{
    // The parts' destructors join their threads; their connections go with
    // them and with this object's signals.
    m_scroll.reset();
    m_zoom.reset();
    m_panner.reset();
    m_buffer = MemorySurfaceHandle();
    m_context = MapDrawContextHandle();
}

// The new buffer has no defined colour yet; fillBuffer() has to follow before it is shown.
void DrawingWindow::makeBuffer()
{
    HDC dc = GetDC(m_window);
    m_buffer = makeMemorySurface(dc, RECT { 0, 0, 3 * m_client.right, 3 * m_client.bottom });
    if (dc)
        ReleaseDC(m_window, dc);
}

// Paints over the centre cell as well, so the picture must be copied in afterwards.
void DrawingWindow::fillBuffer(COLORREF colour)
{
    m_bufferColour = colour;
    if (m_buffer && !m_buffer->isEmpty())
        fill(m_buffer->dc(), RECT { 0, 0, 3 * (m_client.right + 1), 3 * (m_client.bottom + 1) }, colour);
}

// Without a context this returns the colour of the last fill, so provideBuffer() sees no colour
// change.
COLORREF DrawingWindow::background() const
{
    const auto* context = mapdisplay::MapDrawContext::from(m_context);
    return context ? context->backgroundColour() : m_bufferColour;
}

void DrawingWindow::setDrawContext(const MapDrawContextHandle& context)
{
    m_context = context;
    fillBuffer(background());
}

void DrawingWindow::onStylusDown(POINT point) { m_StylusDown.fire(point); }
void DrawingWindow::onZoomStarted() { m_ZoomStarted.fire(); }
void DrawingWindow::onZoomFinished() { m_ZoomFinished.fire(); }
void DrawingWindow::onScrollStarted(POINT offset) { m_ScrollStarted.fire(offset); }
void DrawingWindow::onScrollFinished() { m_ScrollFinished.fire(); }
void DrawingWindow::onVisibleArea(IntBox box) { m_VisibleArea.fire(box); }

// Answers a part's request through the caller's pointers. A changed client size brings a new
// buffer, a changed colour only a refill.
void DrawingWindow::provideBuffer(BufferRequest request)
{
    const RECT& asked = *request.clientRect;
    if (asked.left != m_client.left || asked.top != m_client.top || asked.right != m_client.right
        || asked.bottom != m_client.bottom) {
        GetClientRect(m_window, &m_client);
        makeBuffer();
        fillBuffer(background());
    } else if (background() != m_bufferColour) {
        fillBuffer(background());
    }
    const auto* context = mapdisplay::MapDrawContext::from(m_context);
    HDC picture = context ? context->backBufferDC() : nullptr;
    // Copied on each request, after any refill, so that the centre cell holds the current picture.
    if (picture && m_buffer && !m_buffer->isEmpty())
        BitBlt(m_buffer->dc(), m_client.right, m_client.bottom, m_client.right, m_client.bottom, picture, 0,
            0, SRCCOPY);
    *request.dc = m_buffer ? m_buffer->dc() : nullptr;
    *request.background = m_bufferColour;
}
