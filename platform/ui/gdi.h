// The software GDI: device contexts on the screen surface and on bitmaps,
// raster operations, pens, brushes, shapes and regions. Fonts and text are
// in gditext.h, bitmap files in gdiimage.h.
//
// The screen is a pixel buffer in the device's 16-bit 5-6-5 format. A DC
// carries a surface, an origin and a visible region; every GDI object is
// thread-safe on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
// The stock fonts are declared with the text functions (gditext.h).

// Pen styles. Styles other than PS_NULL are drawn solid.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;
inline constexpr int PS_INSIDEFRAME = 6;

// Region complexity and CombineRgn modes.
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Binary raster operations (SetROP2).
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_MASKNOTPEN = 3;
inline constexpr int R2_NOTCOPYPEN = 4;
inline constexpr int R2_MASKPENNOT = 5;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTMASKPEN = 8;
inline constexpr int R2_MASKPEN = 9;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_MERGENOTPEN = 12;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_MERGEPENNOT = 14;
inline constexpr int R2_MERGEPEN = 15;
inline constexpr int R2_WHITE = 16;

// Ternary raster operations: the truth table is in bits 16-23.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// GetDeviceCaps indices and raster capabilities.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int RC_BITBLT = 0x0001;
inline constexpr int RC_BITMAP64 = 0x0008;
inline constexpr int RC_DI_BITMAP = 0x0080;
inline constexpr int RC_DIBTODEV = 0x0200;
inline constexpr int RC_STRETCHBLT = 0x0800;
inline constexpr int RC_STRETCHDIB = 0x2000;

// GetCurrentObject kinds.
inline constexpr UINT OBJ_PEN = 1;
inline constexpr UINT OBJ_BRUSH = 2;
inline constexpr UINT OBJ_FONT = 6;
inline constexpr UINT OBJ_BITMAP = 7;

// Brush styles.
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;
inline constexpr UINT BS_PATTERN = 3;

// DIB compression and colour usage.
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The header is followed by the colour table, or for BI_BITFIELDS by the
// three colour masks.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};

// A pen: its style, its width in lopnWidth.x (0 and 1 draw one pixel) and
// its colour.
struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};

// The stock brushes, pens and fonts; DeleteObject leaves them alone.
HGDIOBJ GetStockObject(int object);
// A pen of one of the PS_ styles; a width of 0 or 1 draws one pixel, a
// wider pen has round caps and round joins.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
// A brush tiled with a copy of the bitmap from the brush origin 0,0. A
// monochrome pattern draws 0 bits in the text colour and 1 bits in the
// background colour of the DC it fills.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
// BS_SOLID, BS_NULL and BS_PATTERN (lbHatch holds the HBITMAP's id).
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
// Deletes a GDI object. Stock objects, DCs and stale handles are refused
// (FALSE). An object still selected into a DC is deleted once it is
// deselected; until then its handle stays valid.
BOOL DeleteObject(HGDIOBJ object);
// BITMAP or DIBSECTION for bitmaps, LOGBRUSH for brushes, LOGPEN for pens
// and LOGFONTW for fonts. With a null buffer it returns the size needed; 0
// on failure.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

// A memory DC compatible with the screen (dc is NULL or any DC), with a
// 1x1 monochrome bitmap selected.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Selects a pen, brush, font or bitmap and returns the one it replaces. A
// bitmap goes into memory DCs only, and into one DC at a time (NULL
// otherwise). A region is copied as the clip region, as SelectClipRgn
// does; the region handle itself comes back on success.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);

// Bitmaps. Device bitmaps are monochrome or in the screen's format.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap whose pixels the caller writes directly through *bits; the next
// GDI call sees what was written. NULL for a bad or oversized header.
HBITMAP CreateDIBSection(
    HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
BOOL GdiFlush();

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);

// DC attributes.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetViewportOrgEx(HDC dc, LPPOINT origin);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT position);
int GetDeviceCaps(HDC dc, int index);

// Raster operations.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource,
    int widthSource, int heightSource, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);

// Shapes. Coordinates are logical; every shape is drawn in the DC's ROP2
// mode inside its clip. One-pixel lines leave out their last point.
// Rectangle, RoundRect and Ellipse draw the outline with the pen and the
// inside with the brush, right and bottom edges excluded; with the null pen
// the filled shape is one pixel smaller in width and height.
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
// Filled by the alternate rule, then outlined as a closed line.
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);

// Fills a rectangle (logical coordinates) with a brush inside the DC's
// clip. A hollow brush fills nothing.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A one-pixel frame along the inside of the rectangle, drawn with a brush.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Inverts the pixel values inside the rectangle.
BOOL InvertRect(HDC dc, const RECT* rect);

// Regions. The functions that return a complexity give NULLREGION,
// SIMPLEREGION (one rectangle), COMPLEXREGION or ERROR.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// dest = a <mode> b; b is not used for RGN_COPY. dest may be a or b.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, LPRECT box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
// Sets a copy of the region (device coordinates) as the DC's clip region;
// NULL removes it. Returns the complexity of the effective clip.
int SelectClipRgn(HDC dc, HRGN region);
// 1 and a copy of the clip region in `region`; 0 when the DC has none; -1
// on failure.
int GetClipRgn(HDC dc, HRGN region);
// The bounds of what the DC may draw on, in logical coordinates.
int GetClipBox(HDC dc, LPRECT box);
BOOL RectVisible(HDC dc, const RECT* rect);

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
    // The pixels, row by row, for one who holds lock().
    std::uint16_t* data() { return m_pixels.data(); }
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(m_lock); }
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

// A screen pixel as the device's display shows it: each field widened to 8
// bits by repeating its top bits (31 gives 255, 63 gives 255, 0 gives 0).
// Screenshots and the sdl window use it, so both show white as white;
// GetPixel on the screen keeps its plain shift.
constexpr COLORREF displayColor565(std::uint16_t v)
{
    const unsigned r = v >> 11;
    const unsigned g = (v >> 5) & 0x3F;
    const unsigned b = v & 0x1F;
    return RGB(BYTE(r << 3 | r >> 2), BYTE(g << 2 | g >> 4), BYTE(b << 3 | b >> 2));
}

// Records the drawing calls made on one DC as text lines, one call a line
// ("BitBlt 10,10 16x16 <- 0,0 rop 0x660046"). A null DC or sink stops the
// recording; while it is off, drawing pays one relaxed atomic load.
using GdiRecordSink = std::function<void(const std::string& line)>;
void setGdiRecording(HDC dc, GdiRecordSink sink);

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

// The area of a region handle; false for a stale one.
[[nodiscard]] bool regionOf(HRGN handle, Region& region);

// A solid brush that DeleteObject refuses, as stock objects are (the
// system colour brushes).
[[nodiscard]] HBRUSH createStockBrush(COLORREF color);

} // namespace platform::ui
