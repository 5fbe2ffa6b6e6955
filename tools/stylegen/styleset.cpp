/*
 * Turns the text of a style description into the bytes of two style library files, drawing the
 * icons with GDI on the way. buildStyleSet parses the text, has drawIcon paint each icon once per
 * variant, then calls fileBytes once for day and once for night over the same description. The
 * images sit in one flat list, day then night for each icon, and fileBytes relies on that order.
 * drawIcon copies its pixels out as packed DIBs, which iconPixel, iconOpaque and iconBmp read back
 * by fixed offsets. drawSign reaches the same drawing code with a style made up from a name alone.
 */
#include "tools/stylegen/styleset.h"

#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"
#include "testsupport/mapdisplay/stylelibrarywriter.h"
#include "testsupport/platform/bmpwriter.h"

#include <cstring>

namespace stylegen {
namespace {

// The pixel loops step three bytes per pixel and iconPixel expects no palette, so this value
// cannot change on its own.
constexpr int kIconBits = 24;

// Bytes per DIB row, which is padded to a multiple of 32 bits. A width of 17 at 24 bits is 408
// bits, rounded up to 13 words or 52 bytes; a width of 16 at 1 bit takes 4 bytes.
int stride(int width, int bits) { return ((bits * width + 31) / 32) * 4; }

// A 24-bit DIB section selected into a memory DC; everything freed on
// destruction.
class Canvas {
public:
    explicit Canvas(int size)
        : m_size(size)
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = size;
        info.bmiHeader.biHeight = size; // bottom-up, as the packed DIB
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = kIconBits;
        info.bmiHeader.biCompression = BI_RGB;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
        m_dc = CreateCompatibleDC(nullptr);
        // Any failed step leaves its member null, so callers must test ok() before they use dc()
        // or rows().
        if (m_bitmap && m_dc)
            m_old = SelectObject(m_dc, m_bitmap);
    }
    ~Canvas()
    {
        // The old bitmap goes back in first, because a bitmap should not be deleted while it is
        // selected into a DC.
        if (m_dc) {
            if (m_old)
                SelectObject(m_dc, m_old);
            DeleteDC(m_dc);
        }
        if (m_bitmap)
            DeleteObject(m_bitmap);
    }
    // A copy would hold the same handles and free them a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool ok() const { return m_bitmap && m_dc && m_old && m_bits; }
    HDC dc() const { return m_dc; }

    // The pixel rows, bottom-up.
    std::vector<std::uint8_t> rows() const
    {
        // GDI may batch drawing calls; flushing finishes them before the memory is read directly.
        GdiFlush();
        const auto* p = static_cast<const std::uint8_t*>(m_bits);
        return std::vector<std::uint8_t>(p, p + std::size_t(stride(m_size, kIconBits)) * std::size_t(m_size));
    }

private:
    int m_size;
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_old = nullptr;
    // Belongs to m_bitmap and goes away with it, so it is never freed separately.
    void* m_bits = nullptr;
};

// Fills the canvas black and draws the shape with a one-pixel outline.
bool drawShape(HDC dc, IconShape shape, int size, COLORREF fill, COLORREF border)
{
    const RECT all { 0, 0, size, size };
    HBRUSH black = CreateSolidBrush(0);
    HPEN pen = CreatePen(PS_SOLID, 1, border);
    HBRUSH brush = CreateSolidBrush(fill);
    if (!black || !pen || !brush) {
        // Whichever of the three objects were created are freed; the others are null.
        for (HGDIOBJ o : { HGDIOBJ(black), HGDIOBJ(pen), HGDIOBJ(brush) })
            if (o)
                DeleteObject(o);
        return false;
    }
    // The shapes do not reach the corners, so this black is what remains there, and it is also the
    // zero that drawIcon's mask loop reads as transparent.
    FillRect(dc, &all, black);
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, brush);
    switch (shape) {
    case IconShape::Circle:
        // Ellipse and RoundRect leave out the right and bottom edges of their box, so passing size
        // makes the last pixel drawn size - 1.
        Ellipse(dc, 0, 0, size, size);
        break;
    case IconShape::Rounded:
        RoundRect(dc, 0, 0, size, size, size / 2, size / 2);
        break;
    case IconShape::Diamond: {
        // Polygon draws through its vertices, so the far points are at size - 1. For size 16 they
        // are (8,0), (15,8), (8,15) and (0,8).
        const int m = size / 2;
        const POINT points[] = { { m, 0 }, { size - 1, m }, { m, size - 1 }, { 0, m } };
        Polygon(dc, points, 4);
        break;
    }
    }
    // The old objects are restored before the pen and brush are deleted, as neither may be deleted
    // while selected.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(black);
    return true;
}

bool drawGlyph(HDC dc, const std::u16string& glyph, int size, COLORREF colour)
{
    // A negative height asks for the character height rather than the cell height. Integer
    // division gives 11 pixels for a 16-pixel icon and 16 for a 24-pixel one.
    HFONT font
        = CreateFontW(-(size * 11 / 16), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
            CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_SWISS, u"DejaVu Sans");
    if (!font)
        return false;
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE extent {};
    // Measured after the font is selected, since the extent depends on it. A text of 7 by 13
    // pixels on a 16-pixel icon starts at (4, 1).
    GetTextExtentPoint32W(dc, glyph.c_str(), int(glyph.size()), &extent);
    // Without this the text's background box would be painted over the shape's fill.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    TextOutW(dc, (size - extent.cx) / 2, (size - extent.cy) / 2, glyph.c_str(), int(glyph.size()));
    SelectObject(dc, old);
    DeleteObject(font);
    return true;
}

testsupport::StyleRecordHead recordHead(const StyleHead& h)
{
    testsupport::StyleRecordHead r;
    r.id = h.id;
    r.maxScale = h.scales.show;
    r.labelScale = h.scales.label;
    return r;
}

// The variant must be 0 or 1, as it is also the offset into the icon list. Everything but colours
// and icon images is the same in both files.
std::string fileBytes(const Description& d, const std::vector<IconImage>& icons, int variant)
{
    testsupport::StyleLibraryWriter w(6);
    for (const LineStyle& s : d.lines) {
        testsupport::LineStyleSpec lineStyle;
        lineStyle.head = recordHead(s);
        lineStyle.outerWidth = s.outerWidth;
        lineStyle.outerColour = s.outer.of(variant);
        lineStyle.innerWidth = s.innerWidth;
        // A single line is written with inner colour 0, whatever the description holds for it.
        lineStyle.innerColour = s.innerWidth ? s.inner.of(variant) : 0;
        w.line(lineStyle);
    }
    for (std::size_t i = 0; i < d.icons.size(); ++i) {
        // The icon at index 3 has its day image at 6 and its night image at 7.
        const IconImage& image = icons[i * 2 + std::size_t(variant)];
        testsupport::IconStyleSpec iconStyle;
        iconStyle.head = recordHead(d.icons[i]);
        iconStyle.bitmap = image.bitmap;
        iconStyle.mask = image.mask;
        w.icon(iconStyle);
    }
    for (const TextStyle& s : d.texts) {
        testsupport::TextStyleSpec textStyle;
        textStyle.head = recordHead(s);
        textStyle.faceName = s.face;
        textStyle.size = s.size;
        // Bit 0 is bold and bit 1 italic, so a style with both gives 3.
        textStyle.flags = std::uint16_t((s.bold ? 1 : 0) | (s.italic ? 2 : 0));
        textStyle.textColour = s.colour.of(variant);
        textStyle.secondColour = s.second.of(variant);
        w.text(textStyle);
    }
    w.background(d.background.of(variant));
    for (const AreaStyle& s : d.areas) {
        testsupport::AreaStyleSpec areaStyle;
        areaStyle.head = recordHead(s);
        areaStyle.colour = s.colour.of(variant);
        areaStyle.pattern = s.pattern;
        w.area(areaStyle);
    }
    return w.bytes();
}

} // namespace

bool drawIcon(const IconStyle& style, int variant, IconImage& out)
{
    const int size = style.size;
    // Clears what an earlier call left. After a failure the id, name, variant and size are set but
    // both DIBs are empty.
    out = IconImage {};
    out.id = style.id;
    out.name = style.name;
    out.variant = variant;
    out.size = size;

    Canvas colour(size);
    // The mask needs a canvas of its own: a fill or border may itself be black, so opacity cannot
    // be told from the colour image.
    Canvas shape(size);
    if (!colour.ok() || !shape.ok())
        return false;
    if (!drawShape(colour.dc(), style.shape, size, style.fill.of(variant), style.border.of(variant)))
        return false;
    if (!style.glyph.empty() && !drawGlyph(colour.dc(), style.glyph, size, style.border.of(variant)))
        return false;
    // The mask is the same shape in white on black.
    if (!drawShape(shape.dc(), style.shape, size, 0xFFFFFF, 0xFFFFFF))
        return false;

    out.bitmap = testsupport::packedDib(size, size, kIconBits, {}, colour.rows());
    const std::vector<std::uint8_t> shapeRows = shape.rows();
    const int shapeStride = stride(size, kIconBits);
    const int maskStride = stride(size, 1);
    std::vector<std::uint8_t> maskRows(std::size_t(maskStride) * std::size_t(size), 0);
    // Both images are stored bottom-up, so rows match without flipping. Pixel x = 10 sets bit 0x20
    // of byte 1 in its row.
    for (int row = 0; row < size; ++row)
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* p = &shapeRows[std::size_t(row * shapeStride + x * 3)];
            if (p[0] | p[1] | p[2])
                maskRows[std::size_t(row * maskStride + x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        }
    // Palette entry 1 is white, so a set bit stands for an opaque pixel.
    out.mask = testsupport::packedDib(size, size, 1, { 0x000000, 0xFFFFFF }, maskRows);
    return true;
}

std::uint32_t iconPixel(const IconImage& icon, int x, int y)
{
    // y counts from the top but rows are stored from the bottom, so in a 16-pixel icon y = 0 is
    // row 15.
    const int row = icon.size - 1 - y;
    // 40 is the size of the DIB header, with no palette after it. Pixel (2, 0) of a 16-pixel icon
    // lies at 40 + 15 * 48 + 6 = 766.
    const std::size_t at = 40 + std::size_t(row * stride(icon.size, kIconBits) + x * 3);
    // A point outside the icon reads as black, and so does any point of an image that was never
    // drawn.
    if (x < 0 || y < 0 || x >= icon.size || y >= icon.size || at + 3 > icon.bitmap.size())
        return 0;
    const std::uint8_t* p = &icon.bitmap[at];
    // The DIB stores blue, green, red; the result has red in the low byte.
    return std::uint32_t(p[2]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16);
}

bool iconOpaque(const IconImage& icon, int x, int y)
{
    const int row = icon.size - 1 - y;
    // The extra 8 bytes are the two palette entries of the 1-bit DIB.
    const std::size_t at = 40 + 8 + std::size_t(row * stride(icon.size, 1) + x / 8);
    if (x < 0 || y < 0 || x >= icon.size || y >= icon.size || at >= icon.mask.size())
        return false;
    return (icon.mask[at] & (0x80 >> (x % 8))) != 0;
}

bool drawSign(std::string_view name, IconImage& out)
{
    const std::u16string wide = platform::fromUtf8(name);
    if (wide.empty())
        return false;
    IconStyle style;
    style.name = std::string(name);
    style.shape = IconShape::Circle;
    style.fill = { 0xFFFFFF, 0xFFFFFF };
    // Day and night are the same, so the variant passed to drawIcon below makes no difference.
    style.border = { RGB(0xD0, 0x10, 0x10), RGB(0xD0, 0x10, 0x10) };
    // The first letter, upper case for ASCII; a surrogate pair stays whole.
    const std::size_t letter = wide[0] >= 0xD800 && wide[0] < 0xDC00 && wide.size() > 1 ? 2 : 1;
    style.glyph = wide.substr(0, letter);
    // Only a to z are raised; other letters are drawn as they stand in the name.
    if (style.glyph[0] >= u'a' && style.glyph[0] <= u'z')
        style.glyph[0] = char16_t(style.glyph[0] - u'a' + u'A');
    style.size = 16;
    return drawIcon(style, 0, out);
}

std::vector<std::uint8_t> iconBmp(const IconImage& icon)
{
    testsupport::BmpWriter bmp(icon.size, icon.size, 24);
    bmp.topDown();
    for (int y = 0; y < icon.size; ++y)
        for (int x = 0; x < icon.size; ++x) {
            const std::uint32_t c = iconPixel(icon, x, y); // 0x00BBGGRR
            // Swaps red and blue for the writer: the rim colour 0x1010D0 becomes 0xD01010.
            bmp.setPixel(x, y, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        }
    return bmp.bytes();
}

std::string recordSummary(const Description& d)
{
    return "lines " + std::to_string(d.lines.size()) + ", icons " + std::to_string(d.icons.size())
        + ", texts " + std::to_string(d.texts.size()) + ", areas " + std::to_string(d.areas.size());
}

bool buildStyleSet(
    std::string_view text, std::string_view fileName, StyleSet& out, std::vector<std::string>& errors)
{
    // The result starts empty, while errors is only appended to and keeps what the caller had in
    // it.
    out = StyleSet {};
    if (!parseDescription(text, fileName, out.description, errors))
        return false;
    const Description& d = out.description;
    for (const IconStyle& s : d.icons)
        for (int variant = 0; variant < 2; ++variant) {
            IconImage image;
            // The first icon that fails ends the build, before any file bytes are made.
            if (!drawIcon(s, variant, image)) {
                errors.push_back(std::string(fileName) + ":" + std::to_string(s.line) + ": icon "
                    + std::to_string(s.id) + ": cannot be drawn");
                return false;
            }
            // This order, day then night for each icon, is the one fileBytes indexes by.
            out.icons.push_back(std::move(image));
        }
    out.dayFile = d.name + "-day.rvs";
    out.nightFile = d.name + "-night.rvs";
    // Has to follow the drawing loop, because fileBytes reads both images of each icon from
    // out.icons.
    out.dayBytes = fileBytes(d, out.icons, 0);
    out.nightBytes = fileBytes(d, out.icons, 1);
    return true;
}

} // namespace stylegen
