// The drawing window: what the map window shows while the map is repainted
// off-screen. It relays a paint pass's transitions (IPaintPassListener) and
// the stylus-down of drag mode 1 to three parts:
//   - StylusPanner moves a copy of the picture under the stylus in a modal
//     loop and pans the view by the whole drag when the stylus is lifted;
//   - ZoomAnimator animates the old picture towards where the old view lies
//     in the new one, in up to five frames;
//   - ScrollAnimator shows the old picture shifted, in one frame.
// The parts ask for the picture through a buffer three times the client size
// in each direction, with the current picture in its centre cell and the
// background colour around it.
//
// Threads: every handler runs on the user-interface thread. The two
// animations run on short-lived threads of raised priority that only draw
// into device contexts: the window's DC, taken with GetDC on the
// user-interface thread in start() and released there in finish(), and their
// own memory surfaces and brushes. They never create, change or destroy a
// window and never post or send to one. finish() (emitted first thing when a
// pass ends, before the new picture is copied) and the destructor join the
// thread; only then does the user-interface thread touch an animation's
// state again. All signals are single-threaded (NullLock).
#pragma once

#include "foundation/signals.h"
#include "foundation/threads.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/memorysurface.h"
#include "mapdisplay/viewmodel.h"
#include "platform/ui/winuser.h"

#include <memory>
#include <vector>

// Argument of a part's buffer request: its current client rectangle, and
// where the buffer's DC and the background colour go.
struct BufferRequest {
    const RECT* clientRect = nullptr;
    HDC* dc = nullptr;
    COLORREF* background = nullptr;
};

// The frames of a zoom from the surface rectangle towards the target: at
// most five, each a quarter step closer, ending before the frame at which an
// edge reaches its target edge, and before any frame of no width or height.
std::vector<RECT> zoomFrames(const RECT& surface, const RECT& target);

// The pan a drag of (dx, dy) on a client of width x height makes: percent
// and direction of the horizontal and vertical steps (percent 0: none).
struct DragPan {
    int xPercent = 0;
    int xDirection = 0;
    int yPercent = 0;
    int yDirection = 0;
};
DragPan dragPan(int dx, int dy, int width, int height);

class StylusPanner : public SignalReceiver {
public:
    StylusPanner(HWND window, SharedViewModel* viewModel, HCURSOR cursor);
    void pan(POINT point);

    EventSource<BufferRequest, STModel> m_BufferRequest;

private:
    HWND m_window;
    SharedViewModel* m_viewModel;
    HCURSOR m_cursor;
    int m_dx = 0;
    int m_dy = 0;
};

struct ZoomAnimationState {
    bool running = false;
    HDC dc = nullptr;
    MemorySurfaceHandle screen;
    RECT target { 0, 0, 0, 0 };
    COLORREF background = 0;
};

class ZoomAnimator : public SignalReceiver {
public:
    ZoomAnimator(HWND window, SharedViewModel* viewModel);
    // Waits for a thread still held.
    ~ZoomAnimator();
    void start();
    void finish();
    void setVisibleArea(IntBox box);

    EventSource<BufferRequest, STModel> m_BufferRequest;

private:
    HWND m_window;
    SharedViewModel* m_viewModel;
    MemorySurfaceHandle m_screen;
    std::unique_ptr<ZoomAnimationState> m_state;
    IntBox m_visible { 0, 0, 0, 0 };
    HDC m_windowDc = nullptr;
    ThreadHolder m_thread;
};

struct ScrollAnimationState {
    bool running = false;
    HDC dc = nullptr;
    MemorySurfaceHandle screen;
    POINT shift { 0, 0 };
    COLORREF background = 0;
};

class ScrollAnimator : public SignalReceiver {
public:
    ScrollAnimator(HWND window, SharedViewModel* viewModel);
    ~ScrollAnimator();
    void start(POINT shift);
    void finish();

    EventSource<BufferRequest, STModel> m_BufferRequest;

private:
    HWND m_window;
    std::unique_ptr<ScrollAnimationState> m_state;
    HDC m_windowDc = nullptr;
    ThreadHolder m_thread;
};

class DrawingWindow final : public IPaintPassListener {
public:
    // Reads the client rectangle and makes the buffer from the window's DC.
    DrawingWindow(HWND window, SharedViewModel* viewModel, HCURSOR cursor);
    // Waits for a running animation thread.
    ~DrawingWindow() override;
    DrawingWindow(const DrawingWindow&) = delete;
    DrawingWindow& operator=(const DrawingWindow&) = delete;

    // Keeps the context and fills the whole buffer with its background.
    void setDrawContext(const MapDrawContextHandle& context);

    void onStylusDown(POINT point);
    void onZoomStarted() override;
    void onZoomFinished() override;
    void onScrollStarted(POINT offset) override;
    void onScrollFinished() override;
    void onVisibleArea(IntBox box) override;

    void provideBuffer(BufferRequest request);

    EventSource<POINT, STModel> m_StylusDown;
    EventSource<void, STModel> m_ZoomStarted;
    EventSource<void, STModel> m_ZoomFinished;
    EventSource<POINT, STModel> m_ScrollStarted;
    EventSource<void, STModel> m_ScrollFinished;
    EventSource<IntBox, STModel> m_VisibleArea;

    // For tests: the buffer and the colour it was last filled with.
    const MemorySurfaceHandle& buffer() const { return m_buffer; }
    COLORREF bufferColour() const { return m_bufferColour; }

private:
    void makeBuffer();
    void fillBuffer(COLORREF colour);
    COLORREF background() const;

    HWND m_window;
    MapDrawContextHandle m_context;
    std::unique_ptr<StylusPanner> m_panner;
    std::unique_ptr<ZoomAnimator> m_zoom;
    std::unique_ptr<ScrollAnimator> m_scroll;
    RECT m_client { 0, 0, 0, 0 };
    MemorySurfaceHandle m_buffer;
    COLORREF m_bufferColour = RGB(255, 255, 255);
};
