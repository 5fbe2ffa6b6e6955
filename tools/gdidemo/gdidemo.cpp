// Draws a test card of the GDI primitives into a 24-bit DIB section and
// saves it as a PNG file.
//
//   gdidemo OUT.png [--size WxH]
//
// The card is laid out for 480x640 (the default); another size cuts it or
// leaves room. One line is printed per section drawn. Exit codes: 0 written,
// 1 a drawing call or the save failed, 2 bad arguments.

#include "platform/ui/ui.h"
#include "tools/common/filesizelimit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Parses the arguments, draws a set of sections into one memory DC over a 24-bit bitmap, then
// hands that DC to the PNG writer. The section functions share the DC and the failure count in one
// Card, and go through the same small helpers for fills, frames, text and pens. A failed drawing
// call is counted and drawing goes on, so a faulty card is still saved but ends in exit code 1. DC
// state carries over from section to section: they rely on black text on white, copy mode and no
// clip region, so code that changes one of these has to put it back.
const char kUsage[] = "usage: gdidemo OUT.png [--size WxH]\n";
const char kHelp[] = "Draws a labelled test card of the GDI primitives (lines, polygons, shapes, a\n"
                     "clip region, R2_NOT, brushes, raster operations, mask sequences, conversions,\n"
                     "stretched blits, text and DrawTextW formats) into a 24-bit bitmap and saves\n"
                     "it as OUT.png (default size 480x640).\n"
                     "Exit status: 0 written, 1 drawing or saving failed, 2 usage error.\n";

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGrey = RGB(160, 160, 160);
constexpr COLORREF kLight = RGB(228, 228, 228);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kCyan = RGB(0, 255, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kGreen = RGB(0, 160, 0);

// Counts failed calls; every section reports through it.
struct Card {
    HDC dc = nullptr;
    int failures = 0;

    // Takes a result already computed by the caller, so the drawing has happened by the time it is
    // judged. A failure does not stop the section; main turns a nonzero count into exit code 1
    // after saving.
    void check(bool ok, const char* what)
    {
        if (!ok) {
            std::fprintf(stderr, "gdidemo: %s failed\n", what);
            ++failures;
        }
    }
};

HBITMAP dib24(int width, int height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 in memory is the top row of the picture.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    // The pointer to the pixels is dropped, as all access goes through GDI. The caller owns the
    // returned bitmap and normally passes it to a Scratch.
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// A memory DC with its own bitmap.
class Scratch {
public:
    // Takes over the bitmap, which the destructor deletes. The members are initialised in the
    // order of their declaration, and m_old needs m_dc to exist already, so m_dc has to stay
    // declared before it.
    explicit Scratch(HBITMAP bitmap)
        : m_dc(CreateCompatibleDC(nullptr))
        , m_bitmap(bitmap)
        , m_old(SelectObject(m_dc, bitmap))
    {
    }
    ~Scratch()
    {
        // The old bitmap goes back first, because a bitmap should not be deleted while a DC still
        // has it selected.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // Lets a Scratch stand wherever a GDI call wants an HDC. The handle stays owned by the Scratch
    // and dies with it, so a copy must not be used longer than the object lives.
    operator HDC() const { return m_dc; }
    bool ok() const { return m_dc && m_bitmap && m_old; }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

// FillRect leaves out the right and bottom edges, so a RECT of 0, 0, 24, 24 covers columns and
// rows 0 to 23 and neighbouring rectangles can share an edge value. It also ignores the pen and
// the R2 drawing mode.
bool fill(HDC dc, RECT r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    const bool ok = FillRect(dc, &r, brush) != 0;
    DeleteObject(brush);
    return ok;
}

// Builds the outline from four one-pixel strips lying inside r. For 0, 0, 160, 96 the bottom strip
// is row 95 and the right one column 159, so a section starting at x 160 is not touched. The first
// strip to fail skips the rest.
bool frame(HDC dc, RECT r, COLORREF color)
{
    return fill(dc, RECT { r.left, r.top, r.right, r.top + 1 }, color)
        && fill(dc, RECT { r.left, r.bottom - 1, r.right, r.bottom }, color)
        && fill(dc, RECT { r.left, r.top, r.left + 1, r.bottom }, color)
        && fill(dc, RECT { r.right - 1, r.top, r.right, r.bottom }, color);
}

// The angle is in tenths of a degree, counterclockwise, so 300 means 30 degrees. The caller
// deletes the font.
HFONT makeFont(int em, LONG weight = FW_NORMAL, bool italic = false, LONG angle = 0,
    BYTE quality = ANTIALIASED_QUALITY, const char16_t* face = u"Tahoma")
{
    LOGFONTW lf {};
    // A negative height asks for the character height, without the internal leading that a
    // positive cell height would include.
    lf.lfHeight = -em;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfEscapement = lf.lfOrientation = angle;
    lf.lfQuality = quality;
    // Stops at LF_FACESIZE - 1 characters; the structure was zeroed, so a terminator always
    // follows the name.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

// Text in a font, transparent, in a colour.
bool text(HDC dc, HFONT font, int x, int y, const std::u16string& s, COLORREF color = kBlack)
{
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    const bool ok = TextOutW(dc, x, y, s.c_str(), int(s.size())) != 0;
    SelectObject(dc, old);
    return ok;
}

// The frame and title of a section.
void section(Card& card, HFONT title, RECT r, const char16_t* name)
{
    card.check(frame(card.dc, r, kGrey), "section frame");
    card.check(text(card.dc, title, r.left + 4, r.top + 2, name), "section title");
}

// A pen and a brush selected for one drawing, the previous ones restored
// after it.
class Tools {
public:
    // Takes over the pen and the brush and deletes both at the end. Stock objects may be passed
    // too, since DeleteObject does no harm to them.
    Tools(HDC dc, HPEN pen, HBRUSH brush)
        : m_dc(dc)
        , m_pen(pen)
        , m_brush(brush)
        , m_oldPen(SelectObject(dc, pen))
        , m_oldBrush(SelectObject(dc, brush))
    {
    }
    // A solid pen of a width and colour, and a solid brush or the hollow one.
    Tools(HDC dc, int width, COLORREF pen, COLORREF brush, bool hollow = false)
        : Tools(dc, CreatePen(PS_SOLID, width, pen),
            hollow ? HBRUSH(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(brush))
    {
    }
    ~Tools()
    {
        // Both old objects are selected back before the deletes, because a pen or brush must not
        // be deleted while it is selected.
        SelectObject(m_dc, m_oldPen);
        SelectObject(m_dc, m_oldBrush);
        DeleteObject(m_pen);
        DeleteObject(m_brush);
    }
    Tools(const Tools&) = delete;
    Tools& operator=(const Tools&) = delete;
    bool ok() const { return m_oldPen && m_oldBrush; }

private:
    HDC m_dc;
    HPEN m_pen;
    HBRUSH m_brush;
    HGDIOBJ m_oldPen;
    HGDIOBJ m_oldBrush;
};

// LineTo stops short of its end point, so a one-pixel line does not paint the pixel at x2, y2.
bool line(HDC dc, int x1, int y1, int x2, int y2)
{
    return MoveToEx(dc, x1, y1, nullptr) && LineTo(dc, x2, y2);
}

void lines(Card& card, HFONT title, RECT r)
{
    section(card, title, r, u"lines, caps and joins");
    // A fan of one-pixel lines from the lower left corner.
    {
        Tools tools(card.dc, 1, kBlack, kWhite, true);
        card.check(tools.ok(), "one-pixel pen");
        const int x = r.left + 10, y = r.bottom - 10;
        // Seven lines, 15 degrees apart, from 0 to 90. With a length of 62, i = 2 gives 30 degrees
        // and offsets of 54 across and 31 up; y is subtracted because rows grow downwards.
        for (int i = 0; i <= 6; ++i) {
            const double a = i * 3.14159265358979323846 / 12;
            card.check(line(card.dc, x, y, x + int(std::lround(62 * std::cos(a))),
                           y - int(std::lround(62 * std::sin(a)))),
                "one-pixel line");
        }
    }
    // A wide line with its round caps, and a wide polyline with its round join.
    {
        // CreatePen has no argument for caps or joins; wide pens made by it get round ones, which
        // is what this and the next drawing show.
        Tools tools(card.dc, 9, kRed, kWhite, true);
        card.check(
            tools.ok() && line(card.dc, r.left + 90, r.top + 30, r.left + 146, r.top + 42), "wide line");
    }
    {
        Tools tools(card.dc, 7, kBlue, kWhite, true);
        const POINT v[] = { { r.left + 86, r.bottom - 10 }, { r.left + 114, r.top + 58 },
            { r.left + 148, r.bottom - 12 } };
        card.check(tools.ok() && Polyline(card.dc, v, 3), "wide polyline");
    }
    std::printf("lines: one-pixel fan, 9-pixel line with round caps, 7-pixel polyline with a round join\n");
}

void polygons(Card& card, HFONT title, RECT r)
{
    section(card, title, r, u"polylines and polygons");
    {
        Tools tools(card.dc, 1, kGreen, kWhite, true);
        std::vector<POINT> zigzag;
        // Odd points lie high and even ones low. In the card's layout the points run from (168,
        // 88) over (174, 28) to (204, 88).
        for (int i = 0; i < 7; ++i)
            zigzag.push_back(POINT { r.left + 8 + i * 6, r.top + (i % 2 ? 28 : 88) });
        card.check(tools.ok() && Polyline(card.dc, zigzag.data(), int(zigzag.size())), "zigzag polyline");
    }
    // A five-pointed star drawn as one crossing outline: the alternate rule
    // leaves its centre unfilled.
    {
        Tools tools(card.dc, 1, kBlack, kYellow);
        const int cx = r.left + 84, cy = r.top + 60;
        POINT star[5];
        for (int i = 0; i < 5; ++i) {
            // Steps of 144 degrees, starting straight up, visit every second corner of a pentagon,
            // so the sides cross. With the centre at (244, 60) the first three points are (244,
            // 28), (263, 86) and (214, 50). Steps of 72 degrees would give a plain pentagon.
            const double a = -3.14159265358979323846 / 2 + i * 4 * 3.14159265358979323846 / 5;
            star[i]
                = POINT { cx + int(std::lround(32 * std::cos(a))), cy + int(std::lround(32 * std::sin(a))) };
        }
        // Polygon joins the last point to the first by itself. The unfilled centre depends on the
        // DC's default fill mode, ALTERNATE; under WINDING it would be filled.
        card.check(tools.ok() && Polygon(card.dc, star, 5), "star polygon");
    }
    {
        Tools tools(card.dc, 2, kBlue, kCyan);
        const POINT triangle[] = { { r.left + 122, r.bottom - 10 }, { r.left + 138, r.top + 28 },
            { r.left + 152, r.bottom - 10 } };
        card.check(tools.ok() && Polygon(card.dc, triangle, 3), "triangle polygon");
    }
    std::printf("polylines and polygons: zigzag, five-pointed star by the alternate rule, triangle\n");
}

void shapes(Card& card, HFONT title, RECT r)
{
    section(card, title, r, u"rects and ellipses");
    // Cells are 44 wide with gaps of 6, so columns start at x, x + 50 and x + 100. The upper row
    // is 36 high; the lower one, from bottom + 6 to r.bottom - 6, is 24 high.
    const int x = r.left + 8, top = r.top + 24, bottom = r.top + 60;
    {
        Tools tools(card.dc, 1, kBlack, kGreen);
        card.check(tools.ok() && Rectangle(card.dc, x, top, x + 44, bottom), "Rectangle");
    }
    {
        Tools tools(card.dc, 3, kBlue, kYellow);
        card.check(tools.ok() && RoundRect(card.dc, x + 50, top, x + 94, bottom, 16, 16), "RoundRect");
    }
    {
        Tools tools(card.dc, 1, kRed, kCyan);
        card.check(tools.ok() && Ellipse(card.dc, x + 100, top, x + 144, bottom), "Ellipse");
    }
    // The null pen, the hollow brush and a wide pen.
    {
        // With no outline drawn, GDI makes the rectangle one pixel smaller in each direction, so
        // this one fills 43 by 23 pixels rather than 44 by 24.
        Tools tools(card.dc, HPEN(GetStockObject(NULL_PEN)), CreateSolidBrush(kMagenta));
        card.check(
            tools.ok() && Rectangle(card.dc, x, bottom + 6, x + 44, r.bottom - 6), "null-pen Rectangle");
    }
    {
        Tools tools(card.dc, 1, kBlack, kWhite, true);
        card.check(
            tools.ok() && Ellipse(card.dc, x + 50, bottom + 6, x + 94, r.bottom - 6), "hollow Ellipse");
    }
    {
        // A wide pen is centred on the outline, so the five-pixel border reaches about two pixels
        // beyond the given rectangle.
        Tools tools(card.dc, 5, kGreen, kWhite, true);
        card.check(
            tools.ok() && Rectangle(card.dc, x + 100, bottom + 6, x + 144, r.bottom - 6), "wide Rectangle");
    }
    std::printf("shapes: rectangle, round rectangle, ellipse; null pen, hollow brush, 5-pixel pen\n");
}

// Two overlapping rectangles joined into one clip region; a light fill,
// blue stripes and a red ellipse are drawn through it.
void clipRegion(Card& card, HFONT title, RECT r)
{
    section(card, title, r, u"clip region of two rects");
    HRGN clip = CreateRectRgn(r.left + 10, r.top + 24, r.left + 90, r.top + 64);
    HRGN second = CreateRectRgn(r.left + 60, r.top + 48, r.left + 150, r.top + 88);
    // CombineRgn may write into one of its sources, so clip ends up holding the union. In the
    // card's layout (170, 120)-(250, 160) and (220, 144)-(310, 184) overlap in part; their union
    // is not a rectangle, hence COMPLEXREGION. Rectangles that merged into one would give
    // SIMPLEREGION and fail the check.
    card.check(clip && second && CombineRgn(clip, clip, second, RGN_OR) == COMPLEXREGION, "CombineRgn");
    // Cut to a bitmap smaller than the card, the region may be simple or
    // empty; only ERROR is a failure.
    card.check(SelectClipRgn(card.dc, clip) != ERROR, "SelectClipRgn");
    // SelectClipRgn works on a copy of the region, so both handles can go before the drawing
    // starts.
    DeleteObject(second);
    DeleteObject(clip);
    // Asks for the whole section; the clip is what keeps the fill from covering the frame and the
    // title.
    card.check(fill(card.dc, r, kLight), "clipped fill");
    {
        Tools tools(card.dc, 3, kBlue, kWhite, true);
        // The stripes lean right by 70 over the height of the section, so they begin 60 to the
        // left of it; otherwise the upper left part would have none. In the card's layout x runs
        // from 100 to 316, which makes 19 stripes.
        for (int x = r.left - 60; x < r.right; x += 12)
            card.check(line(card.dc, x, r.bottom, x + 70, r.top), "clipped stripe");
    }
    {
        Tools tools(card.dc, HPEN(GetStockObject(NULL_PEN)), CreateSolidBrush(kRed));
        card.check(tools.ok() && Ellipse(card.dc, r.left + 50, r.top + 36, r.left + 110, r.top + 78),
            "clipped ellipse");
    }
    // Without this, the sections drawn afterwards would be cut to the two rectangles.
    card.check(SelectClipRgn(card.dc, nullptr) != ERROR, "clip removed");
    std::printf(
        "clip region: two rectangles joined by RGN_OR, a fill, stripes and an ellipse drawn through it\n");
}

// A rectangle and an ellipse inverted over colour bands; where they overlap
// the pixels are inverted twice and come back.
void notMode(Card& card, HFONT title, RECT r)
{
    section(card, title, r, u"R2_NOT");
    const COLORREF bands[4] = { kRed, kGreen, kBlue, kYellow };
    // In the 160-wide section the margins of 8 leave 144, so each band is 36 wide.
    const int left = r.left + 8, width = (r.right - r.left - 16) / 4;
    for (int i = 0; i < 4; ++i)
        card.check(fill(card.dc, RECT { left + i * width, r.top + 22, left + (i + 1) * width, r.bottom - 6 },
                       bands[i]),
            "band");
    // SetROP2 returns the mode it replaces, so the check also shows that no earlier drawing left a
    // different one. The bands are painted with FillRect, which does not follow this mode.
    card.check(SetROP2(card.dc, R2_NOT) == R2_COPYPEN, "SetROP2");
    {
        // R2_NOT ignores the colours of the pen and brush, but a real brush is needed for the
        // inside to be inverted. Red (255, 0, 0) turns into (0, 255, 255), and a second inversion
        // gives red again.
        Tools tools(card.dc, 1, kBlack, kBlack);
        card.check(tools.ok() && Rectangle(card.dc, r.left + 16, r.top + 30, r.left + 96, r.bottom - 14),
            "R2_NOT Rectangle");
        card.check(Ellipse(card.dc, r.left + 64, r.top + 26, r.left + 148, r.bottom - 10), "R2_NOT Ellipse");
    }
    // Back to the default, so that later pens and shapes replace pixels instead of inverting them.
    SetROP2(card.dc, R2_COPYPEN);
    std::printf("R2_NOT: a rectangle and an ellipse inverted over colour bands, their overlap restored\n");
}

// A 2x2 picture of two colours left and right, scaled to a cell.
bool halves(HDC dc, RECT r, COLORREF a, COLORREF b, bool vertical)
{
    // With vertical set, a is the upper half and b the lower; otherwise a is left and b right. A
    // side of 44 splits into 22 and 22; for an odd side starting at 0 the second half gets the
    // extra pixel.
    const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    if (vertical)
        return fill(dc, RECT { r.left, r.top, r.right, midY }, a)
            && fill(dc, RECT { r.left, midY, r.right, r.bottom }, b);
    return fill(dc, RECT { r.left, r.top, midX, r.bottom }, a)
        && fill(dc, RECT { midX, r.top, r.right, r.bottom }, b);
}

void brushes(Card& card, HFONT title, RECT r)
{
    section(card, title, r, u"brushes");
    card.check(
        fill(card.dc, RECT { r.left + 8, r.top + 24, r.left + 48, r.top + 88 }, kGreen), "solid brush");
    // An 8x8 monochrome pattern: 0 bits in the text colour, 1 bits in the
    // background colour.
    const WORD rows[8] = { 0x0F, 0x1E, 0x3C, 0x78, 0xF0, 0xE1, 0xC3, 0x87 };
    HBITMAP mono = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH pattern = CreatePatternBrush(mono);
    card.check(mono && pattern, "monochrome pattern brush");
    // A monochrome brush takes its two colours from the DC when it fills, not when it is made, so
    // they have to be set before FillRect.
    SetTextColor(card.dc, kBlue);
    SetBkColor(card.dc, kYellow);
    RECT area { r.left + 56, r.top + 24, r.left + 100, r.top + 88 };
    card.check(FillRect(card.dc, &area, pattern) != 0, "pattern fill");
    // The brush keeps its own copy of the pattern, so the bitmap is free to be deleted in either
    // order.
    DeleteObject(pattern);
    DeleteObject(mono);
    // A colour pattern from a DIB.
    Scratch tile(dib24(8, 8));
    card.check(tile.ok(), "colour pattern bitmap");
    // Upper left black, lower left red, right half white: no two of the tile's left and right or
    // upper and lower halves match, so a flipped or turned tile would show.
    card.check(
        halves(tile, RECT { 0, 0, 8, 8 }, kRed, kWhite, false) && fill(tile, RECT { 0, 0, 4, 4 }, kBlack),
        "colour pattern");
    // The tile's own bitmap stays selected in its Scratch until the function returns. The brush is
    // therefore made from a copy, which is taken out of its DC before CreatePatternBrush gets it.
    HBITMAP colourBits = dib24(8, 8);
    {
        HDC copy = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(copy, colourBits);
        card.check(BitBlt(copy, 0, 0, 8, 8, tile, 0, 0, SRCCOPY) != 0, "colour pattern copy");
        SelectObject(copy, old);
        DeleteDC(copy);
    }
    HBRUSH colour = CreatePatternBrush(colourBits);
    area = RECT { r.left + 108, r.top + 24, r.left + 152, r.top + 88 };
    // Pattern tiles line up with the DC's origin, not with the filled rectangle. In the card's
    // layout the area starts at x 108, four pixels into a tile, so the white half appears first at
    // its left edge.
    card.check(colour && FillRect(card.dc, &area, colour) != 0, "colour pattern fill");
    DeleteObject(colour);
    DeleteObject(colourBits);
    // Later blits from monochrome bitmaps to the card read these two colours; masks needs black
    // for 0 and white for 1.
    SetTextColor(card.dc, kBlack);
    SetBkColor(card.dc, kWhite);
    std::printf("brushes: solid, 8x8 monochrome pattern, 8x8 colour pattern\n");
}

// A BitBlt raster code and the label printed under its cell. The table order is the order of the
// cells from left to right.
struct Rop {
    DWORD code;
    const char16_t* name;
};
constexpr Rop kRops[] = {
    { SRCCOPY, u"SRCCOPY" },
    { SRCINVERT, u"SRCINV" },
    { SRCAND, u"SRCAND" },
    { SRCPAINT, u"SRCPNT" },
    { NOTSRCCOPY, u"NOTSRC" },
    { DSTINVERT, u"DSTINV" },
    { 0x00220326, u"D&~S" },
    { PATCOPY, u"PATCOPY" },
    { BLACKNESS, u"BLACK" },
    { WHITENESS, u"WHITE" },
};

// Cells of 44x44 from (10, 212), 46 apart. The destination is red above
// blue, the source cyan left of magenta, the brush green.
void rasterGrid(Card& card, HFONT title, HFONT small, RECT r)
{
    section(card, title, r, u"raster operations: D red/blue, S cyan/magenta, P green");
    Scratch source(dib24(44, 44));
    card.check(source.ok() && halves(source, RECT { 0, 0, 44, 44 }, kCyan, kMagenta, false), "raster source");
    HBRUSH brush = CreateSolidBrush(kGreen);
    HGDIOBJ oldBrush = SelectObject(card.dc, brush);
    // The source is split left and right and the destination above and below, so a cell shows all
    // four pairs of colours. SRCINVERT, for example, gives white and blue above (red with cyan,
    // red with magenta) and green and red below. The selected green brush matters only to codes
    // that use a pattern, here PATCOPY.
    for (std::size_t i = 0; i < std::size(kRops); ++i) {
        // The position is absolute and does not follow r, so moving the section in main would move
        // the frame and title but not the cells. The tenth cell spans 424 to 468, inside the
        // 480-wide section.
        const int x = 10 + int(i) * 46, y = 212;
        // Repainted for each code, because most of them mix the source with what is already there.
        card.check(halves(card.dc, RECT { x, y, x + 44, y + 44 }, kRed, kBlue, true), "raster destination");
        card.check(BitBlt(card.dc, x, y, 44, 44, source, 0, 0, kRops[i].code) != 0, "BitBlt");
        card.check(text(card.dc, small, x, y + 48, kRops[i].name), "raster label");
    }
    SelectObject(card.dc, oldBrush);
    DeleteObject(brush);
    std::printf("raster operations: %zu codes in 44x44 cells from 10,212, 46 apart\n", std::size(kRops));
}

// A 24x24 icon on a magenta key colour: a blue square with a yellow centre.
bool icon(HDC dc)
{
    return fill(dc, RECT { 0, 0, 24, 24 }, kMagenta) && fill(dc, RECT { 4, 4, 20, 20 }, kBlue)
        && fill(dc, RECT { 9, 9, 15, 15 }, kYellow);
}

// Cells are always 6 by 6, so the sides of r should be multiples of 6 or the last cells stick out.
// The calls here use 36 by 36, leaving 6 around a 24-pixel icon. After a failure the remaining
// fills are skipped.
bool checkerboard(HDC dc, RECT r)
{
    bool ok = true;
    for (int y = r.top; y < r.bottom; y += 6)
        for (int x = r.left; x < r.right; x += 6)
            ok = ok
                && fill(dc, RECT { x, y, x + 6, y + 6 },
                    ((x - r.left) / 6 + (y - r.top) / 6) % 2 ? kLight : kWhite);
    return ok;
}

void masks(Card& card, HFONT title, HFONT small, RECT r)
{
    section(card, title, r, u"mask sequences");
    Scratch image(dib24(24, 24));
    Scratch mask(CreateBitmap(24, 24, 1, 1, nullptr));
    card.check(image.ok() && mask.ok() && icon(image), "mask bitmaps");
    // Key colour to mask: the key becomes 0 after NOTSRCCOPY, the icon 1.
    SetBkColor(image, kMagenta);
    card.check(BitBlt(mask, 0, 0, 24, 24, image, 0, 0, NOTSRCCOPY) != 0, "mask NOTSRCCOPY");
    SetBkColor(image, kWhite);
    // Mask into the image: the key turns black.
    Scratch cut(dib24(24, 24));
    card.check(cut.ok() && icon(cut), "cut image");
    // Here the mask is widened to colour with the text and background colours of cut, which are
    // still the defaults: 0 becomes black and clears the key, 1 becomes white and keeps the icon.
    card.check(BitBlt(cut, 0, 0, 24, 24, mask, 0, 0, SRCAND) != 0, "mask SRCAND");

    const int y = r.top + 30;
    card.check(BitBlt(card.dc, r.left + 10, y, 24, 24, image, 0, 0, SRCCOPY) != 0, "show image");
    card.check(BitBlt(card.dc, r.left + 40, y, 24, 24, mask, 0, 0, SRCCOPY) != 0, "show mask");
    card.check(BitBlt(card.dc, r.left + 70, y, 24, 24, cut, 0, 0, SRCCOPY) != 0, "show cut");
    // Transparent draw: D AND NOT mask, then the cut image ORed in.
    const RECT back { r.left + 100, y - 6, r.left + 136, y + 30 };
    card.check(checkerboard(card.dc, back), "checkerboard");
    // Where the mask is 1 the background is cleared to black; where it is 0 the checkerboard
    // stays. The OR that follows then adds the icon to black and adds the black surround of cut to
    // the checkerboard, changing nothing there.
    card.check(BitBlt(card.dc, r.left + 106, y, 24, 24, mask, 0, 0, 0x00220326) != 0, "0x220326");
    card.check(BitBlt(card.dc, r.left + 106, y, 24, 24, cut, 0, 0, SRCPAINT) != 0, "SRCPAINT");
    // The icon blits: SRCINVERT, 0x220326, SRCINVERT.
    const RECT back2 { r.left + 150, y - 6, r.left + 186, y + 30 };
    card.check(checkerboard(card.dc, back2), "checkerboard");
    // Works from the uncut image. Outside the icon the two XORs cancel: a light pixel (228, 228,
    // 228) becomes (27, 228, 27) with magenta, passes the mask step unchanged and returns to 228.
    // Inside, the mask step clears the pixel, so the second XOR leaves the image colour itself.
    card.check(BitBlt(card.dc, r.left + 156, y, 24, 24, image, 0, 0, SRCINVERT) != 0, "SRCINVERT");
    card.check(BitBlt(card.dc, r.left + 156, y, 24, 24, mask, 0, 0, 0x00220326) != 0, "0x220326");
    card.check(BitBlt(card.dc, r.left + 156, y, 24, 24, image, 0, 0, SRCINVERT) != 0, "SRCINVERT");
    card.check(text(card.dc, small, r.left + 10, y + 34, u"image mask cut  AND+OR  XOR trio"), "mask label");
    std::printf("mask sequences: key to mask, mask into image, transparent AND+OR, XOR icon trio\n");
}

void conversions(Card& card, HFONT title, HFONT small, RECT r)
{
    section(card, title, r, u"monochrome conversions");
    Scratch strip(dib24(64, 16));
    card.check(strip.ok(), "strip");
    const COLORREF colours[4] = { kRed, kYellow, kBlue, kYellow };
    for (int i = 0; i < 4; ++i)
        card.check(fill(strip, RECT { i * 16, 0, i * 16 + 16, 16 }, colours[i]), "strip fill");
    Scratch mono(CreateBitmap(64, 16, 1, 1, nullptr));
    card.check(mono.ok(), "mono bitmap");
    // Colour to monochrome: the source's background colour becomes 1.
    SetBkColor(strip, kYellow);
    card.check(BitBlt(mono, 0, 0, 64, 16, strip, 0, 0, SRCCOPY) != 0, "colour to mono");
    const int y = r.top + 26;
    card.check(BitBlt(card.dc, r.left + 10, y, 64, 16, strip, 0, 0, SRCCOPY) != 0, "show strip");
    card.check(BitBlt(card.dc, r.left + 10, y + 22, 64, 16, mono, 0, 0, SRCCOPY) != 0, "mono to black/white");
    // Monochrome to colour: 0 bits in the text colour, 1 bits in the background colour.
    SetTextColor(card.dc, kGreen);
    SetBkColor(card.dc, kMagenta);
    card.check(BitBlt(card.dc, r.left + 10, y + 44, 64, 16, mono, 0, 0, SRCCOPY) != 0, "mono to colour");
    SetTextColor(card.dc, kBlack);
    SetBkColor(card.dc, kWhite);
    card.check(text(card.dc, small, r.left + 82, y + 2, u"colour strip, background yellow"), "label");
    card.check(text(card.dc, small, r.left + 82, y + 24, u"to mono: yellow is 1 (white)"), "label");
    card.check(text(card.dc, small, r.left + 82, y + 46, u"to colour: 0 text, 1 background"), "label");
    std::printf("monochrome conversions: colour to mono by background colour, mono to colour\n");
}

void stretches(Card& card, HFONT title, RECT r)
{
    section(card, title, r, u"stretched and mirrored");
    Scratch arrow(dib24(16, 16));
    card.check(arrow.ok() && fill(arrow, RECT { 0, 0, 16, 16 }, kWhite), "arrow");
    // Column i gets a bar 2 * i high around row 8, from nothing at i = 0 to rows 1 to 14 at i = 7,
    // so the head points left. The red shaft fills the right half.
    for (int i = 0; i < 8; ++i)
        card.check(fill(arrow, RECT { i, 8 - i, i + 1, 8 + i }, kBlue), "arrow");
    card.check(fill(arrow, RECT { 8, 6, 16, 10 }, kRed), "arrow");
    const int y = r.top + 30;
    card.check(BitBlt(card.dc, r.left + 10, y + 16, 16, 16, arrow, 0, 0, SRCCOPY) != 0, "arrow");
    card.check(StretchBlt(card.dc, r.left + 34, y, 48, 48, arrow, 0, 0, 16, 16, SRCCOPY) != 0, "StretchBlt");
    // A negative width draws leftwards from the start, which is therefore the rightmost column: 88
    // + 47 = 135, covering 88 to 135. The arrow then points right.
    card.check(StretchBlt(card.dc, r.left + 88 + 47, y, -48, 48, arrow, 0, 0, 16, 16, SRCCOPY) != 0,
        "mirrored StretchBlt");
    std::printf("stretched and mirrored blits: 16x16 to 48x48, and mirrored\n");
}

void texts(Card& card, HFONT title, RECT r)
{
    section(card, title, r, u"text");
    struct Sample {
        int x, y;
        LONG weight;
        bool italic;
        BYTE quality;
        const char16_t* s;
    };
    const Sample samples[] = {
        { 10, 24, FW_NORMAL, false, ANTIALIASED_QUALITY, u"Antialiased Ågé" },
        { 10, 44, FW_NORMAL, false, NONANTIALIASED_QUALITY, u"Monochrome Ågé" },
        { 10, 64, FW_BOLD, false, ANTIALIASED_QUALITY, u"Bold 1234" },
        { 10, 84, FW_NORMAL, true, ANTIALIASED_QUALITY, u"Italic text" },
    };
    for (const Sample& s : samples) {
        HFONT font = makeFont(14, s.weight, s.italic, 0, s.quality);
        card.check(font && text(card.dc, font, r.left + s.x, r.top + s.y, s.s), "text sample");
        DeleteObject(font);
    }
    // Rotated about their reference points, marked in red.
    struct Turned {
        int x, y;
        LONG angle;
        const char16_t* s;
    };
    // Text turns about its upper left corner. The 90-degree sample runs upwards and so starts low
    // in the section, while the 270-degree one runs down from near the top.
    const Turned turned[] = {
        { 150, 110, 300, u"30 degrees" },
        { 270, 120, 900, u"90 degrees" },
        { 300, 22, 2700, u"270 degrees" },
    };
    for (const Turned& t : turned) {
        HFONT font = makeFont(13, FW_NORMAL, false, t.angle);
        card.check(font && text(card.dc, font, r.left + t.x, r.top + t.y, t.s), "rotated text");
        // Three pixels square with the reference point in the middle.
        card.check(fill(card.dc,
                       RECT { r.left + t.x - 1, r.top + t.y - 1, r.left + t.x + 2, r.top + t.y + 2 }, kRed),
            "reference point");
        DeleteObject(font);
    }
    // A map label with its halo: the halo colour at the eight neighbours,
    // then the text colour.
    const RECT band { r.left + 330, r.top + 24, r.right - 8, r.bottom - 8 };
    card.check(fill(card.dc, band, RGB(120, 140, 110)), "halo background");
    HFONT label = makeFont(13, FW_NORMAL, false, 0, ANTIALIASED_QUALITY, u"Microsoft Sans Serif");
    HFONT turnedLabel = makeFont(13, FW_NORMAL, false, 200, ANTIALIASED_QUALITY, u"Microsoft Sans Serif");
    for (HFONT font : { label, turnedLabel }) {
        // The second font is turned by 20 degrees and climbs to the right, so it starts 60 pixels
        // lower to stay within the band.
        const int x = band.left + 8, y = font == label ? band.top + 10 : band.top + 70;
        // Eight shifted copies in the halo colour, leaving out the centre. They have to come
        // before the label, or they would cover its strokes.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dy)
                    card.check(
                        text(card.dc, font, x + dx, y + dy, u"Main Street", RGB(220, 220, 220)), "halo");
        card.check(text(card.dc, font, x, y, u"Main Street", RGB(60, 60, 60)), "halo label");
        DeleteObject(font);
    }
    std::printf("text: antialiased, monochrome, bold, italic, at 30, 90 and 270 degrees, haloed labels\n");
}

void drawTexts(Card& card, HFONT title, HFONT small, RECT r)
{
    section(card, title, r, u"DrawTextW formats (red: DT_CALCRECT box)");
    struct Format {
        UINT format;
        const char16_t* s;
    };
    const Format formats[] = {
        { DT_LEFT | DT_WORDBREAK, u"Left, wrapped at word breaks" },
        { DT_CENTER | DT_VCENTER | DT_SINGLELINE, u"&Centred" },
        { DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, u"Right, bottom" },
        { DT_EXPANDTABS | DT_NOPREFIX, u"a\tb && c" },
        { 0, u"Format 0\r\ntwo lines" },
        { DT_CENTER | DT_WORDBREAK, u"Unbreakable_wordthatiswide" },
    };
    // Stays selected for the whole loop, so that measuring and drawing use the same font.
    // DrawTextW paints in the DC's current text colour, the black left by the section title.
    HGDIOBJ old = SelectObject(card.dc, small);
    SetBkMode(card.dc, TRANSPARENT);
    for (std::size_t i = 0; i < std::size(formats); ++i) {
        // Three boxes to a row, 104 apart across and 46 down. For i = 4 that is column 1, row 1,
        // so in the card's layout the box starts at (264, 588).
        const int x = r.left + 8 + int(i % 3) * 104, y = r.top + 22 + int(i / 3) * 46;
        const RECT box { x, y, x + 96, y + 40 };
        card.check(frame(card.dc, box, kGrey), "format box");
        // DT_CALCRECT overwrites the rectangle with the measured size, hence the copy. The width
        // passed in still matters, as DT_WORDBREAK wraps at it.
        RECT calc = box;
        const int height = DrawTextW(card.dc, formats[i].s, -1, &calc, formats[i].format | DT_CALCRECT);
        card.check(height > 0, "DT_CALCRECT");
        // Place the measured box where the format puts the text.
        const int w = calc.right - calc.left, h = calc.bottom - calc.top;
        // The measured box keeps its corner at the upper left, so the alignment is worked out
        // here. A centred text 60 wide moves right by 18; one wider than 96, say 120, moves left
        // by 12 and sticks out on both sides.
        int left = box.left, top = box.top;
        if (formats[i].format & DT_CENTER)
            left = box.left + (96 - w) / 2;
        else if (formats[i].format & DT_RIGHT)
            left = box.right - w;
        // DT_VCENTER and DT_BOTTOM take effect only together with DT_SINGLELINE, so the shift
        // tests for both.
        if ((formats[i].format & DT_SINGLELINE) && (formats[i].format & DT_VCENTER))
            top = box.top + (40 - h) / 2;
        else if ((formats[i].format & DT_SINGLELINE) && (formats[i].format & DT_BOTTOM))
            top = box.bottom - h;
        // One pixel outside the measured box, so that the red frame surrounds the text instead of
        // crossing it.
        card.check(frame(card.dc, RECT { left - 1, top - 1, left + w + 1, top + h + 1 }, kRed), "calc box");
        RECT draw = box;
        // Fails unless drawing returns the same height as measuring did.
        card.check(DrawTextW(card.dc, formats[i].s, -1, &draw, formats[i].format) == height, "DrawTextW");
    }
    SelectObject(card.dc, old);
    std::printf("DrawTextW: %zu formats with their DT_CALCRECT boxes\n", std::size(formats));
}

// The trailing %c catches leftovers: "480x640" converts two values and passes, "480x640px"
// converts three and "480" only one, and both are refused. The outputs may be changed even on
// failure.
bool parseSize(const char* s, int& width, int& height)
{
    char tail = 0;
    return std::sscanf(s, "%dx%d%c", &width, &height, &tail) == 2 && width > 0 && height > 0 && width <= 4096
        && height <= 4096;
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    std::string out;
    int width = 480, height = 640;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--size") == 0) {
            // The test for a following argument comes first, so ++i never steps past the end.
            if (i + 1 >= argc || !parseSize(argv[++i], width, height)) {
                std::fputs("gdidemo: --size takes WxH (1 to 4096 each)\n", stderr);
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            std::fprintf(stderr, "gdidemo: unknown option %s\n", argv[i]);
            std::fputs(kUsage, stderr);
            return 2;
        } else if (out.empty()) {
            out = argv[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (out.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    Card card;
    {
        // The block limits the life of the bitmap: it must last until the PNG is saved. Afterwards
        // card.dc no longer names a live DC, and just the failure count is read.
        Scratch canvas(dib24(width, height));
        if (!canvas.ok()) {
            std::fputs("gdidemo: cannot make the card's bitmap\n", stderr);
            return 1;
        }
        card.dc = canvas;
        card.check(fill(card.dc, RECT { 0, 0, width, height }, kWhite), "background");
        HFONT title = makeFont(11, FW_BOLD);
        HFONT small = makeFont(10);
        HFONT tiny = makeFont(8);
        card.check(title && small && tiny, "fonts");

        // The rectangles are fixed for 480x640 and do not follow --size; GDI drops whatever falls
        // outside a smaller bitmap.
        lines(card, title, RECT { 0, 0, 160, 96 });
        polygons(card, title, RECT { 160, 0, 320, 96 });
        shapes(card, title, RECT { 320, 0, 480, 96 });
        brushes(card, title, RECT { 0, 96, 160, 192 });
        clipRegion(card, title, RECT { 160, 96, 320, 192 });
        notMode(card, title, RECT { 320, 96, 480, 192 });
        rasterGrid(card, title, tiny, RECT { 0, 192, 480, 292 });
        masks(card, title, small, RECT { 0, 292, 240, 392 });
        conversions(card, title, small, RECT { 240, 292, 480, 392 });
        texts(card, title, RECT { 0, 392, 480, 520 });
        stretches(card, title, RECT { 0, 520, 152, 640 });
        drawTexts(card, title, small, RECT { 152, 520, 480, 640 });
        DeleteObject(title);
        DeleteObject(small);
        DeleteObject(tiny);

        if (!platform::ui::saveDcPng(card.dc, out)) {
            std::fprintf(stderr, "gdidemo: %s: cannot be written\n", out.c_str());
            return 1;
        }
    }
    // Checked after saving, so the PNG exists for inspection even when some calls failed.
    if (card.failures) {
        std::fprintf(stderr, "gdidemo: %d drawing calls failed\n", card.failures);
        return 1;
    }
    std::printf("wrote %s (%dx%d)\n", out.c_str(), width, height);
    return 0;
}
