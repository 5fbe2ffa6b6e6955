// The style set's drawers of single map elements: lines and point lists go
// to the pass's shape drawer, icons and areas are drawn directly.
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/pointsource.h"
#include "mapdisplay/roadshields.h"
#include "mapdisplay/screenlines.h"

#include <optional>

namespace {

// Destination AND NOT source.
constexpr DWORD kMaskOut = 0x00220326;
// Labels and road numbers are laid out only below this tilt.
constexpr int kLabelTilt = 15;
// The screen density the style's icons are drawn for.
constexpr int kIconDesignDpi = 96;

bool isNumberedRoad(std::uint32_t type) { return type >= 1010 && type <= 1030; }

bool roadNumberScale(float scale) { return scale > 2.0f && scale < 500.0f; }

} // namespace

COLORREF monochromeGrey(COLORREF colour)
{
    // The weights add up to 1, so level stays within 0 to 255 and g within 64 (black) to 255
    // (white), which fits one colour byte.
    const double level = 0.16 * GetRValue(colour) + 0.54 * GetGValue(colour) + 0.3 * GetBValue(colour);
    const int g = int(level * 0.75 + 64);
    // Copies g into all three colour bytes: 0x40 becomes 0x404040.
    return COLORREF(g + g * 0x10100);
}

std::vector<POINT>& MapStyle::areaPointBuffer()
{
    // One buffer serves every call, so the points of one area last only until the next area is
    // clipped into it.
    static std::vector<POINT> buffer;
    return buffer;
}

bool MapStyle::paintLineElement(
    mapdisplay::MapPaintPass& pass, const StyledElement& e, std::uint16_t countryKey, std::uint32_t phase)
{
    const float scale = pass.scale();
    // A zero divisor means the plain scale. With scale 100 and divisor 2 the limit is 50, so a
    // type with labelScale 60 still gets its name although it counts as coarse.
    const float labelLimit
        = pass.context().scaleDivisor != 0.0f ? scale / pass.context().scaleDivisor : scale;
    const StyleScaleEntry& entry = scaleEntry(e.typeCode);
    const bool coarse = entry.labelScale < scale;
    const IntPoint world[2] = { e.element->pointAt(0), e.element->pointAt(1) };
    POINT projected[2];
    // A segment that cannot be projected, or that shrinks to one pixel, gets neither line nor
    // label and asks for no second phase.
    if (!mapdisplay::screenSegment(pass.view(), world[0], world[1], projected[0], projected[1])
        || projected[0] == projected[1]) {
        return false;
    }
    const LineStyle& style = lineStyle(e.typeCode);
    if (ShapeDrawer* drawer = pass.shapeDrawer()) {
        // The low two attribute bits keep their place and the phase goes above them: attributes
        // 0x0E in phase 1 give 2 | 4 = 6.
        drawer->addSegment(
            pass, (e.attributes & 3) | (phase << 2), coarse, projected, world, e.typeCode, &style);
    }
    // Phase 1 adds only the segment; leaving here keeps the label from being laid out twice and
    // the result from asking for another phase.
    if (phase == 1) {
        return false;
    }
    if (pass.view().getTilt() < kLabelTilt) {
        // A road number takes the place of the name. A numbered road outside the number scales,
        // such as type 1020 at scale 2, falls through to the name test.
        if (entry.labelScale > scale && isNumberedRoad(e.typeCode) && roadNumberScale(scale)) {
            drawRoadNumber(pass, e.nameRef, projected, 2, countryKey, e.typeCode);
        } else if (entry.labelScale > labelLimit) {
            pass.drawPointNameAt(e.nameRef, projected, 2, e.typeCode);
        }
    }
    return style.twoPass && !coarse;
}

bool MapStyle::paintPointListElement(
    mapdisplay::MapPaintPass& pass, const StyledElement& e, std::uint16_t countryKey, std::uint32_t phase)
{
    const float scale = pass.scale();
    const float labelLimit
        = pass.context().scaleDivisor != 0.0f ? scale / pass.context().scaleDivisor : scale;
    const StyleScaleEntry& entry = scaleEntry(e.typeCode);
    const bool coarse = entry.labelScale < scale;
    const bool flat = pass.view().getTilt() < kLabelTilt;
    const bool roadNumbers = entry.labelScale > scale && isNumberedRoad(e.typeCode) && roadNumberScale(scale)
        && phase == 0 && flat;
    // Unlike in paintLineElement(), numbers and names may both be on here; the shape drawer
    // receives both flags, so without a drawer there are no labels either.
    const bool names = entry.labelScale > labelLimit && phase == 0 && flat;
    const LineStyle& style = lineStyle(e.typeCode);
    if (e.element->pointCount() > 1) {
        if (ShapeDrawer* drawer = pass.shapeDrawer()) {
            PointSource source(*e.element);
            drawer->drawLineLabels(source, pass, e.element, (e.attributes & 3) | (phase << 2), coarse,
                roadNumbers, names, e.typeCode, countryKey, &style);
        }
    }
    return phase == 0 && !coarse && style.twoPass;
}

bool MapStyle::paintPointElement(mapdisplay::MapPaintPass& pass, const StyledElement& e)
{
    const IconRecord& icon = iconStyle(e.typeCode);
    const StyleScaleEntry& entry = scaleEntry(e.typeCode);
    // The icons are drawn for screens of 96 pixels an inch: a denser target,
    // the 480 x 640 screen as much as a printer, shows them larger, as it
    // shows the map's fonts.
    const int width = pass.targetDpiX() > 0 ? icon.width * pass.targetDpiX() / kIconDesignDpi : icon.width;
    // Multiplying before dividing keeps the fraction: 20 pixels at 120 dpi give 2400 / 96 = 25,
    // while 120 / 96 taken first would be cut to 1. A density of 0 leaves the icon's own size.
    const int height = pass.targetDpiY() > 0 ? icon.height * pass.targetDpiY() / kIconDesignDpi : icon.height;
    // A point behind the eye, or far off, has no place for the icon's corner.
    const std::optional<POINT> shown = pass.view().screenPoint(e.element->pointAt(0));
    if (!shown) {
        return false;
    }
    const POINT at = *shown;
    const POINT corner { at.x - width / 2, at.y - height / 2 };
    // The test is on the icon's top left corner, not on the point itself. Screen y grows
    // downwards, so the corner must lie below the row for the type's maxScale; failing either test
    // drops the label along with the icon.
    if (!(corner.y > pass.view().rowForDepth(entry.maxScale)) || !pass.view().isOnScreen(corner)) {
        return false;
    }
    if (!pass.depthDiffers() && icon.bitmap && icon.mask) {
        HDC dc = pass.dc();
        HDC source = CreateCompatibleDC(dc);
        if (source) {
            const COLORREF oldText = SetTextColor(dc, 0);
            HGDIOBJ old = SelectObject(source, icon.bitmap);
            // XOR, mask out, XOR again: where the mask is 1 the icon replaces the picture, where
            // it is 0 the two XORs cancel. For picture 0x0F and icon 0xF0 the first step gives
            // 0xFF; a full mask clears it and the last step leaves 0xF0, while an empty mask leads
            // back to 0x0F.
            StretchBlt(
                dc, corner.x, corner.y, width, height, source, 0, 0, icon.width, icon.height, SRCINVERT);
            SelectObject(source, icon.mask);
            StretchBlt(
                dc, corner.x, corner.y, width, height, source, 0, 0, icon.width, icon.height, kMaskOut);
            SelectObject(source, icon.bitmap);
            StretchBlt(
                dc, corner.x, corner.y, width, height, source, 0, 0, icon.width, icon.height, SRCINVERT);
            // Only the first SelectObject returned the DC's original bitmap; putting it back frees
            // the style's bitmap from this DC before the DC is deleted.
            SelectObject(source, old);
            DeleteDC(source);
            SetTextColor(dc, oldText);
        }
    }
    if (entry.labelScale > pass.scale()) {
        const TextStyleRecord* text = textStyle(e.typeCode);
        if (text) {
            pass.drawPointName(e.nameRef, corner, e.typeCode, text, text->textColour, text->secondColour);
        } else {
            pass.drawPointName(e.nameRef, corner, e.typeCode, nullptr, 0, RGB(255, 255, 255));
        }
    }
    return false;
}

bool MapStyle::paintAreaElement(mapdisplay::MapPaintPass& pass, const StyledElement& e)
{
    const AreaStyle& style = areaStyle(e.typeCode);
    std::vector<POINT>& buffer = areaPointBuffer();
    const std::uint32_t count = e.element->pointCount();
    // The extra 1024 points let somewhat larger areas that follow reuse the buffer: growing for
    // 3000 points makes room for 4024.
    if (count > buffer.size()) {
        buffer.resize(std::size_t(count) + 1024);
    }
    ShapeDrawer* drawer = pass.shapeDrawer();
    if (!drawer) {
        return false;
    }
    PointSource source(*e.element);
    POINT* end = drawer->clipPolygon(pass, source, buffer);
    // A null, empty or out-of-range end means there is nothing to fill; the length passed to
    // Polygon comes from this pointer.
    if (!end || end <= buffer.data() || end > buffer.data() + buffer.size()) {
        return false;
    }
    HDC dc = pass.dc();
    // Polygon outlines with the selected pen, so a null pen leaves the fill alone.
    LOGPEN none { UINT(PS_NULL), POINT { 0, 0 }, 0 };
    HPEN nullPen = CreatePenIndirect(&none);
    HGDIOBJ oldPen = nullPen ? SelectObject(dc, nullPen) : nullptr;
    HBRUSH grey = nullptr;
    HGDIOBJ oldBrush = nullptr;
    COLORREF oldText = 0;
    const bool mono = GetDeviceCaps(dc, BITSPIXEL) < 2 && GetDeviceCaps(dc, PLANES) < 2;
    if (mono) {
        grey = CreateSolidBrush(monochromeGrey(style.colour));
        oldBrush = SelectObject(dc, grey);
    } else {
        oldBrush = SelectObject(dc, style.brush);
        // A monochrome pattern brush takes its colours from the DC, so the text colour tints it; a
        // solid brush ignores this.
        oldText = SetTextColor(dc, style.colour);
    }
    Polygon(dc, buffer.data(), int(end - buffer.data()));
    // The brush must be out of the DC before grey is deleted below. The style's own brush is only
    // deselected, since later areas use it again.
    SelectObject(dc, oldBrush);
    if (!mono) {
        SetTextColor(dc, oldText);
    }
    if (grey) {
        DeleteObject(grey);
    }
    if (nullPen) {
        SelectObject(dc, oldPen);
        DeleteObject(nullPen);
    }
    // The line pen is no longer selected.
    cachedStyleId = 0;
    return false;
}
