// The core of GDI that the window system needs: device contexts on the
// screen surface, solid brushes and rectangle fills.
//
// The screen is a pixel buffer in the device's 16-bit 5-6-5 format. A DC
// carries a surface, an origin and a visible region; every GDI object is
// thread-safe on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/ui/region.h"
#include "platform/wintypes.h"

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;

HGDIOBJ GetStockObject(int object);
HBRUSH CreateSolidBrush(COLORREF color);
// Deletes a brush; stock objects and DCs are refused (FALSE).
BOOL DeleteObject(HGDIOBJ object);
// Fills a rectangle (logical coordinates) with a brush inside the DC's
// visible region. A hollow brush fills nothing.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

namespace platform::ui {

// A pixel buffer in 5-6-5 format, guarded by its own lock.
class Surface {
public:
    Surface(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Fills the part of `rect` inside `clip` (surface coordinates).
    void fill(const RECT& rect, const Region& clip, std::uint16_t pixel);
    std::uint16_t pixel(int x, int y) const;
    // A copy of all pixels, row by row.
    std::vector<std::uint16_t> pixels() const;

private:
    int m_width;
    int m_height;
    mutable std::mutex m_lock;
    std::vector<std::uint16_t> m_pixels;
};

// A colour in the screen's 5-6-5 format.
constexpr std::uint16_t toPixel565(COLORREF c)
{
    return std::uint16_t(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3));
}

// The screen surface (made for the current screen size on first use).
std::shared_ptr<Surface> screenSurface();

// Screen size: 240x320 unless set (240x320, 320x240 or 480x640). Setting it
// makes a new screen surface and sets the work area to the whole screen.
SIZE screenSize();
[[nodiscard]] bool setScreenSize(int width, int height);
// Parses "240x320", "320x240" or "480x640"; false for anything else.
[[nodiscard]] bool parseScreenSize(const char* text, int& width, int& height);

// A new DC on `surface` whose logical (0, 0) is at `origin` and whose
// drawing is clipped to `visible` (surface coordinates). Freed by
// releaseDc.
[[nodiscard]] HDC createDc(
    std::shared_ptr<Surface> surface, POINT origin, const Region& visible, HWND window);
[[nodiscard]] bool releaseDc(HDC dc);
// The window a DC was made for (null for the screen DC or a stale one).
HWND dcWindow(HDC dc);
// The visible region of a DC in surface coordinates; empty for a stale one.
Region dcVisibleRegion(HDC dc);

// A solid brush that DeleteObject refuses, as stock objects are (the
// system colour brushes).
[[nodiscard]] HBRUSH createStockBrush(COLORREF color);

} // namespace platform::ui
