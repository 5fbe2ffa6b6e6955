// What the text and image code of GDI (gditext.cpp, gdiimage.cpp) reaches
// inside the GDI core: a DC's locked pixels and state, font objects and the
// call recording. Only the files of platform/ui include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/kernel/handles.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"
#include "platform/ui/region.h"
#include "platform/wintypes.h"

namespace platform::ui::detail {

// A resolved font; defined by the text code.
struct FontData;

// The pixels x0 <= x < x1 of row y, relative to an origin given with them.
struct PixelRun {
    std::uint16_t y;
    std::uint16_t x0;
    std::uint16_t x1;
};

// `over` laid on `under` with a coverage of 0..255, each channel rounded.
inline COLORREF blendColour(COLORREF under, COLORREF over, unsigned coverage)
{
    auto mix = [&](BYTE a, BYTE b) { return BYTE((a * (255 - coverage) + b * coverage + 127) / 255); };
    return RGB(mix(GetRValue(under), GetRValue(over)), mix(GetGValue(under), GetGValue(over)),
        mix(GetBValue(under), GetBValue(over)));
}

// The pixels a DC draws into, locked while the callback runs, with the DC's
// attributes. Coordinates are the target's; `clip` lies inside it.
class DcPixels {
public:
    COLORREF text = 0;
    COLORREF bk = 0;
    int bkMode = 0;
    // The selected font; null for the system font.
    std::shared_ptr<const FontData> font;
    // Logical to target coordinates (viewport plus DC origin, which may pass
    // the 32-bit range), and the DC's own origin on the target.
    struct {
        long long x = 0;
        long long y = 0;
    } offset;
    POINT origin {};
    Region clip;
    int width = 0;
    int height = 0;
    // True for a 1-bit target.
    bool mono = false;
    // True for a DC on the screen surface (a window's or the screen's).
    bool screen = false;

    virtual COLORREF get(int x, int y) const = 0;
    // Quantised to the target's format.
    virtual void set(int x, int y, COLORREF color) = 0;
    // The pixels x0 <= x < x1 of row y, as set() would make them one by one.
    virtual void fill(int x0, int x1, int y, COLORREF color)
    {
        for (int x = x0; x < x1; ++x)
            set(x, y, color);
    }
    // Blends a colour into the pixels x0 <= x < x1 of row y with the
    // coverage given for each, as get(), blendColour() and set() would.
    virtual void blend(int x0, int x1, int y, const std::uint8_t* coverage, COLORREF color)
    {
        for (int x = x0; x < x1; ++x)
            set(x, y, blendColour(get(x, y), color, coverage[x - x0]));
    }
    // Every run moved by (dx, dy), in order, as fill() would make it.
    virtual void fill(const PixelRun* runs, std::size_t count, int dx, int dy, COLORREF color)
    {
        for (std::size_t i = 0; i < count; ++i)
            fill(dx + runs[i].x0, dx + runs[i].x1, dy + runs[i].y, color);
    }

protected:
    ~DcPixels() = default;
};

// False for a stale DC or a memory DC without a bitmap.
bool withDcPixels(HDC dc, const std::function<void(DcPixels&)>& use);
// The DC's selected font (null for the system font); false for a stale DC.
bool dcFont(HDC dc, std::shared_ptr<const FontData>& font);

// A font object around resolved font data.
HFONT newFontObject(std::shared_ptr<const FontData> font, bool stock);
// The data of a font object; null when the handle is no live font.
std::shared_ptr<const FontData> fontDataOf(std::uint32_t id);
// Implemented by the text code: the stock fonts (SYSTEM_FONT,
// DEFAULT_GUI_FONT) and GetObjectW for a font.
HFONT stockFont(int object);
int fontObjectInfo(const FontData& font, int size, void* buffer);

// Drawing-call recording (see setGdiRecording): a cheap test, then the line.
bool gdiRecording(HDC dc);
void gdiRecord(HDC dc, const std::string& line);

} // namespace platform::ui::detail
