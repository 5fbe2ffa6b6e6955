/*
 * Tracks a mouse drag in a nested message loop and turns its two screen points into an ordered
 * world box. The band goes from screen to world and back: the two points give a world box, and its
 * sides are sampled and projected again. Drawing uses R2_NOT, so a second identical draw erases
 * the first; each change of the current point must therefore come between an erase and a redraw.
 */
#include "mapdisplay/rectdrag.h"

#include "platform/ui/gdi.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using mapdisplay::saturateToInt;

// One side of the band: count samples from lower to upper along one axis,
// the other coordinate fixed.
void drawSide(HDC dc, const Projection& projection, bool alongX, std::int32_t fixed, std::int32_t lower,
    std::int32_t upper, int pixels)
{
    // The 64-bit extent keeps extent * i from overflowing. With lower 100, upper 200 and 4 pixels,
    // the samples are 100, 125, 150, 175 and 200.
    const std::int64_t extent = std::int64_t(upper) - lower;
    if (pixels <= 0 || extent <= 0) {
        return;
    }
    std::vector<POINT> points;
    points.reserve(static_cast<std::size_t>(pixels) + 1);
    for (int i = 0; i <= pixels; ++i) {
        const std::int32_t along = saturateToInt(std::int64_t(lower) + extent * i / pixels);
        const IntPoint world = alongX ? IntPoint { along, fixed } : IntPoint { fixed, along };
        points.push_back(projection.worldToScreen(world));
    }
    if (points.size() >= 2) {
        Polyline(dc, points.data(), static_cast<int>(points.size()));
    }
}

std::int32_t mirror(std::int32_t value, std::int32_t about)
{
    // Reflects value through about: 30 about 100 gives 170. The sum is 64-bit and saturates.
    return saturateToInt(2 * std::int64_t(about) - value);
}

IntBox boxOf(const Projection& projection, POINT a, POINT b)
{
    const IntPoint p = projection.screenToWorld(a);
    const IntPoint q = projection.screenToWorld(b);
    IntBox box { p.x, p.y, q.x, q.y };
    box.normalize();
    return box;
}

// The world box around the four corners of the client rectangle.
IntBox clientWorldBox(const Projection& projection, const RECT& client)
{
    const POINT corners[] = { { client.left, client.top }, { client.right, client.top },
        { client.left, client.bottom }, { client.right, client.bottom } };
    IntBox box = boxOf(projection, corners[0], corners[3]);
    // Both diagonals are needed: in a rotated view, the box over one diagonal can miss the other
    // two corners.
    box.unite(boxOf(projection, corners[1], corners[2]));
    return box;
}

} // namespace

void drawRubberBand(HDC dc, const Projection& projection, POINT a, POINT b)
{
    const IntBox world = boxOf(projection, a, b);
    const int dx = std::abs(b.x - a.x);
    const int dy = std::abs(b.y - a.y);
    drawSide(dc, projection, true, world.lowerY, world.lowerX, world.upperX, dx);
    drawSide(dc, projection, true, world.upperY, world.lowerX, world.upperX, dx);
    drawSide(dc, projection, false, world.lowerX, world.lowerY, world.upperY, dy);
    drawSide(dc, projection, false, world.upperX, world.lowerY, world.upperY, dy);
}

bool dragRectangle(
    HWND window, const Projection& projection, POINT start, int threshold, POINT& end, IntBox& box)
{
    end = start;
    // If a window of this thread already holds the capture, the drag is refused before anything is
    // drawn, and box stays untouched.
    if (GetCapture()) {
        return false;
    }
    SetCapture(window);
    RECT client {};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const int oldRop = SetROP2(dc, R2_NOT);
    POINT current = start;
    drawRubberBand(dc, projection, start, current);

    bool cancelled = false;
    for (bool running = true; running;) {
        MSG msg {};
        const BOOL got = GetMessageW(&msg, window, 0, 0);
        if (got == 0) {
            // Quitting: leave the quit for the outer loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            cancelled = true;
            break;
        }
        if (got < 0) {
            // The window is gone.
            cancelled = true;
            break;
        }
        switch (msg.message) {
        case WM_MOUSEMOVE:
            // Erases the old band while current still holds the point it was drawn with.
            drawRubberBand(dc, projection, start, current);
            // Captured moves can lie left of or above the client area, so the words are read as
            // signed: 65531 becomes -5.
            current
                = POINT { static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam)) };
            cancelled = false;
            drawRubberBand(dc, projection, start, current);
            break;
        case WM_PAINT:
            // Without validation, GetMessageW would keep returning WM_PAINT for the same region.
            ValidateRect(window, nullptr);
            cancelled = true;
            break;
        case WM_KEYDOWN:
            if (msg.wParam == VK_ESCAPE) {
                cancelled = true;
                running = false;
            }
            break;
        case WM_RBUTTONDOWN:
            cancelled = true;
            running = false;
            break;
        case WM_LBUTTONUP:
            running = false;
            // Only a drag short on both axes is dropped: with threshold 8, a move of 3 by 10
            // counts.
            if (std::abs(current.x - start.x) < threshold && std::abs(current.y - start.y) < threshold) {
                cancelled = true;
            }
            break;
        default:
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            break;
        }
    }

    // Every way out of the loop comes here; the last erase needs R2_NOT still selected.
    drawRubberBand(dc, projection, start, current);
    SetROP2(dc, oldRop);
    SelectObject(dc, oldBrush);
    ReleaseDC(window, dc);
    if (GetCapture() == window) {
        ReleaseCapture();
    }
    end = current;
    if (cancelled) {
        return false;
    }
    box = boxOf(projection, start, current);
    if (current.x < start.x && current.y < start.y) {
        const IntBox whole = clientWorldBox(projection, client);
        // Each side is mirrored about the matching side of the window's box. For a window spanning
        // 0 to 100 and a band from 40 to 60, the result is -40 to 140.
        box = IntBox { mirror(box.lowerX, whole.lowerX), mirror(box.lowerY, whole.lowerY),
            mirror(box.upperX, whole.upperX), mirror(box.upperY, whole.upperY) };
        box.normalize();
    }
    return true;
}
