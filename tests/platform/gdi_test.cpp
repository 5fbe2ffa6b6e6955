/*
 * Checks the GDI drawing calls by running them on small in-memory bitmaps and comparing single
 * pixels, raw bitmap memory or return values with results worked out by hand. A test typically
 * builds a bitmap with makeDib, hands it to a MemDc that owns it from then on, draws through the
 * DC, and reads back with GetPixel, MemDc::row or picture. GdiTest holds a UiFixture for the
 * length of a test, and the screen and window tests draw on the screen behind it. Objects that a
 * test selects itself are swapped out before they are deleted, except where that lifetime rule is
 * what is being tested.
 */
#include "platform/kernel/lasterror.h"
#include "platform/ui/ui.h"
#include "testsupport/platform/gdirecorder.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

// These read back unchanged from 24 and 32-bit surfaces, but 16-bit ones store fewer bits per
// channel. There 255 becomes 31 in five bits and reads back as 31 * 8 = 248, which is why tests on
// 16-bit surfaces expect RGB(248, 0, 0) instead of kRed.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A BITMAPINFO with room for masks or a 256-entry colour table.
struct DibInfo {
    // The header has to come first with extra directly behind it, because the struct is passed as
    // a BITMAPINFO* and the colour table or channel masks are read from the memory after the
    // header. Both start as zeros, so fields that dibInfo leaves alone, such as biClrUsed, are 0.
    BITMAPINFOHEADER header {};
    DWORD extra[256] {};
};

// Fills in the header without checking it, so BadDibHeadersAllocateNothing can use it to build
// impossible sizes and formats. A positive height means the bottom row comes first in memory, a
// negative one the top row.
DibInfo dibInfo(LONG width, LONG height, WORD bpp, DWORD compression = BI_RGB)
{
    DibInfo info;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = bpp;
    info.header.biCompression = compression;
    return info;
}

// The caller owns the returned bitmap and normally passes it straight to a MemDc. The pixel
// pointer goes to bits when the caller wants it and to a local otherwise; it points into the
// bitmap and is valid only as long as the bitmap is.
HBITMAP makeDib(LONG width, LONG height, WORD bpp, void** bits = nullptr)
{
    DibInfo info = dibInfo(width, height, bpp);
    void* ignored = nullptr;
    return CreateDIBSection(
        nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, bits ? bits : &ignored, nullptr, 0);
}

// A memory DC with its own bitmap, freed at the end of the test.
class MemDc {
public:
    // Takes over the bitmap, so the caller must not delete it or select it elsewhere: a bitmap
    // fits in one DC at a time. The handle that SelectObject returns is the DC's initial bitmap,
    // kept so the destructor can put it back.
    explicit MemDc(HBITMAP bitmap)
        : m_dc(CreateCompatibleDC(nullptr))
        , m_bitmap(bitmap)
    {
        m_old = SelectObject(m_dc, bitmap);
    }
    ~MemDc()
    {
        // The order matters. Putting the initial bitmap back deselects ours first, because
        // deleting an object that is still selected leaves it alive until it is deselected.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    // The implicit conversion lets a MemDc be passed directly wherever a GDI call takes an HDC.
    operator HDC() const { return m_dc; }

    void fill(COLORREF color)
    {
        HBRUSH brush = CreateSolidBrush(color);
        // Larger than the bitmaps used here, so the surface's own bounds cut it down. The viewport
        // origin and the clip region still apply, which the clip region test uses to see what a
        // fill leaves out. FillRect takes its brush as an argument, so a brush selected by the
        // test stays selected.
        RECT all { 0, 0, 1000, 1000 };
        FillRect(m_dc, &all, brush);
        DeleteObject(brush);
    }
    void setRow(int y, const std::vector<COLORREF>& colors)
    {
        for (std::size_t x = 0; x < colors.size(); ++x)
            SetPixel(m_dc, int(x), y, colors[x]);
    }
    // Reads what the surface stored, not what was set, so colours come back rounded to the format.
    // A pixel outside the surface or the clip region is returned as CLR_INVALID.
    std::vector<COLORREF> row(int y, int width) const
    {
        std::vector<COLORREF> out;
        for (int x = 0; x < width; ++x)
            out.push_back(GetPixel(m_dc, x, y));
        return out;
    }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

class GdiTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it. The tests count on the screen it sets up
    // by default: WindowDcDrawsOnTheScreenInsideItsVisibleRegion takes 239,319 as the last pixel
    // and 240,0 as outside.
    testsupport::UiFixture m_ui;
};

TEST_F(GdiTest, DibRowsArePaddedToFourBytesAndDirectWritesAreSeen)
{
    // Five pixels of three bytes take 15 bytes and are padded to 16; eight take 24, already a
    // multiple of four, and get no padding.
    for (auto [width, rowBytes] : { std::pair { 5, 16 }, std::pair { 8, 24 } }) {
        void* bits = nullptr;
        HBITMAP bitmap = makeDib(width, 2, 24, &bits);
        ASSERT_TRUE(bitmap);
        DIBSECTION ds {};
        ASSERT_EQ(GetObjectW(bitmap, sizeof ds, &ds), int(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmWidthBytes, rowBytes);
        EXPECT_EQ(ds.dsBm.bmBits, bits);
        EXPECT_EQ(ds.dsBmih.biBitCount, 24);
        // Bottom-up: the first row in memory is the bottom one; B, G, R.
        auto* p = static_cast<BYTE*>(bits);
        // With two rows stored bottom-up, byte 0 belongs to pixel 0,1. Blue 0x30, green 0x20 and
        // red 0x10 therefore read back as RGB(0x10, 0x20, 0x30).
        p[0] = 0x30;
        p[1] = 0x20;
        p[2] = 0x10;
        // The red byte of the last pixel in the top row, which is second in memory. For width 5
        // that is 16 + 3 * 4 + 2 = 30. Pure red is expected because the pixel's blue and green
        // bytes are still zero from creation.
        p[rowBytes + 3 * (width - 1) + 2] = 0xFF;
        GdiFlush();
        MemDc dc(bitmap);
        EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0x10, 0x20, 0x30));
        EXPECT_EQ(GetPixel(dc, width - 1, 0), kRed);
        // For width 5 this x falls on the padding byte, so the bounds check has to use the width
        // in pixels and not the row length in bytes.
        EXPECT_EQ(GetPixel(dc, width, 0), CLR_INVALID);
    }
    // Top-down with a negative height.
    void* bits = nullptr;
    MemDc dc(makeDib(2, -2, 32, &bits));
    // Element 2 is the first pixel of the second row, which is y = 1 in a top-down bitmap. The
    // DWORD holds 0x00RRGGBB while a COLORREF holds 0x00BBGGRR, so red and blue must change places
    // on the way out.
    static_cast<DWORD*>(bits)[2] = 0x00123456;
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0x12, 0x34, 0x56));
}

TEST_F(GdiTest, SetPixelQuantisesToTheFormat)
{
    DibInfo bitfields = dibInfo(1, 1, 16, BI_BITFIELDS);
    // Masks for five red, six green and five blue bits. Without BI_BITFIELDS a 16-bit DIB is
    // 5-5-5, so the same colour gives a different green: 0x37 keeps six bits as 0x34 but five bits
    // as 0x30.
    bitfields.extra[0] = 0xF800;
    bitfields.extra[1] = 0x07E0;
    bitfields.extra[2] = 0x001F;
    DibInfo palette = dibInfo(1, 1, 8);
    // Limits the colour table to the three entries below; zero would stand for all 256.
    palette.header.biClrUsed = 3;
    palette.extra[0] = 0x00000000;
    palette.extra[1] = 0x00FF0000; // red
    palette.extra[2] = 0x00204060;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    // The colour set is RGB(0x13, 0x37, 0x55). A format drops low bits and reads them back as
    // zeros, so five bits turn 0x13 into 0x10 and 0x55 into 0x50. In the palette case the squared
    // distance to entry 2 is 13*13 + 9*9 + 11*11 = 371 against 10611 for black, so entry 2 is
    // stored.
    const struct {
        const char* name;
        HBITMAP bitmap;
        COLORREF expected;
    } cases[] = {
        { "mono", CreateBitmap(1, 1, 1, 1, nullptr), kBlack },
        { "screen 565", CreateCompatibleBitmap(screen, 1, 1), RGB(0x10, 0x34, 0x50) },
        { "dib 555", makeDib(1, 1, 16), RGB(0x10, 0x30, 0x50) },
        { "dib 565 bitfields",
            CreateDIBSection(
                nullptr, reinterpret_cast<BITMAPINFO*>(&bitfields), DIB_RGB_COLORS, &bits, nullptr, 0),
            RGB(0x10, 0x34, 0x50) },
        { "dib 24", makeDib(1, 1, 24), RGB(0x13, 0x37, 0x55) },
        { "dib 32", makeDib(1, 1, 32), RGB(0x13, 0x37, 0x55) },
        { "dib 8 nearest entry",
            CreateDIBSection(
                nullptr, reinterpret_cast<BITMAPINFO*>(&palette), DIB_RGB_COLORS, &bits, nullptr, 0),
            RGB(0x20, 0x40, 0x60) },
    };
    ReleaseDC(nullptr, screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bitmap);
        MemDc dc(c.bitmap);
        // SetPixel must return the colour that was actually stored, so it has to agree with the
        // GetPixel after it and not with its argument.
        EXPECT_EQ(SetPixel(dc, 0, 0, RGB(0x13, 0x37, 0x55)), c.expected);
        EXPECT_EQ(GetPixel(dc, 0, 0), c.expected);
        EXPECT_EQ(GetPixel(dc, 1, 0), CLR_INVALID);
        EXPECT_EQ(GetPixel(dc, -1, 0), CLR_INVALID);
    }
    // A light grey lands on the other side of the black and white split from the dark colour in
    // the table, so a monochrome pixel is set by brightness and not just by being different from
    // white.
    MemDc mono(CreateBitmap(1, 1, 1, 1, nullptr));
    EXPECT_EQ(SetPixel(mono, 0, 0, RGB(200, 200, 200)), kWhite);
}

// With pattern 0xF0, source 0xCC and destination 0xAA in every byte, each
// bit of a byte meets one row of the truth table, so the result is the
// operation's code itself.
TEST_F(GdiTest, AllRasterOperationsFollowTheirTruthTable)
{
    MemDc src(makeDib(2, 2, 24));
    src.fill(RGB(0xCC, 0xCC, 0xCC));
    MemDc dest(makeDib(2, 2, 24));
    // The pattern operand is the brush selected in the destination DC. It has to stay selected
    // through both loops, while the destination is refilled each time because the previous
    // operation overwrote its 0xAA.
    HBRUSH brush = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
    HGDIOBJ old = SelectObject(dest, brush);
    for (int code = 0; code < 256; ++code) {
        dest.fill(RGB(0xAA, 0xAA, 0xAA));
        // The operation's code sits in bits 16 to 23. The low word is left zero here, although the
        // named constants carry a value there, so the result may depend on the code byte alone.
        ASSERT_TRUE(BitBlt(dest, 0, 0, 2, 2, src, 0, 0, DWORD(code) << 16)) << code;
        const BYTE b = BYTE(code);
        ASSERT_EQ(GetPixel(dest, 1, 1), RGB(b, b, b)) << code;
    }
    // The expected bytes follow from the operands: SRCINVERT gives 0xCC ^ 0xAA = 0x66 and SRCAND
    // gives 0xCC & 0xAA = 0x88. 0x220326 gives 0xAA & ~0xCC = 0x22, which keeps the destination
    // where the source is 0 and clears it where the source is 1; the mask tests below build on
    // that.
    const struct {
        DWORD rop;
        BYTE expected;
    } named[] = { { SRCCOPY, 0xCC }, { SRCINVERT, 0x66 }, { SRCAND, 0x88 }, { SRCPAINT, 0xEE },
        { NOTSRCCOPY, 0x33 }, { DSTINVERT, 0x55 }, { 0x220326, 0x22 }, { PATCOPY, 0xF0 }, { BLACKNESS, 0x00 },
        { WHITENESS, 0xFF } };
    for (const auto& n : named) {
        dest.fill(RGB(0xAA, 0xAA, 0xAA));
        ASSERT_TRUE(BitBlt(dest, 0, 0, 2, 2, src, 0, 0, n.rop));
        EXPECT_EQ(GetPixel(dest, 0, 0), RGB(n.expected, n.expected, n.expected)) << std::hex << n.rop;
    }
    // Operations without a source need none.
    dest.fill(RGB(0xAA, 0xAA, 0xAA));
    EXPECT_TRUE(PatBlt(dest, 0, 0, 1, 1, DSTINVERT));
    EXPECT_EQ(GetPixel(dest, 0, 0), RGB(0x55, 0x55, 0x55));
    // PatBlt has no source to read, so an operation that needs one must fail instead of drawing
    // something.
    EXPECT_FALSE(PatBlt(dest, 0, 0, 1, 1, SRCCOPY));
    SelectObject(dest, old);
    DeleteObject(brush);
}

TEST_F(GdiTest, ColourAndMonochromeConvertThroughTheDcColours)
{
    MemDc colour(makeDib(4, 1, 24));
    colour.setRow(0, { kMagenta, kRed, kMagenta, kGreen });
    // Going from colour to monochrome, pixels equal to the source DC's background colour become 1,
    // which reads as white, and the others become 0. Only the magenta pixels match, so the row
    // turns into white, black, white, black.
    SetBkColor(colour, kMagenta);
    MemDc mono(CreateBitmap(4, 1, 1, 1, nullptr));
    ASSERT_TRUE(BitBlt(mono, 0, 0, 4, 1, colour, 0, 0, SRCCOPY));
    EXPECT_EQ(mono.row(0, 4), (std::vector { kWhite, kBlack, kWhite, kBlack }));

    MemDc target(makeDib(4, 1, 24));
    // Going back, it is the destination DC's colours that count: a 0 bit is drawn in the text
    // colour and a 1 bit in the background colour. The monochrome row therefore comes out as blue,
    // red, blue, red.
    SetTextColor(target, kRed);
    SetBkColor(target, kBlue);
    ASSERT_TRUE(BitBlt(target, 0, 0, 4, 1, mono, 0, 0, SRCCOPY));
    EXPECT_EQ(target.row(0, 4), (std::vector { kBlue, kRed, kBlue, kRed }));
}

TEST_F(GdiTest, MaskedBitmapDrawsTransparently)
{
    // The image with a key colour; its mask by NOTSRCCOPY (key pixels 0).
    MemDc image(makeDib(4, 1, 16));
    image.setRow(0, { kMagenta, kRed, kMagenta, kGreen });
    // The 16-bit image holds magenta as 248, 0, 248, so the key has to be compared at the
    // surface's precision. Compared as full 24-bit colours, 255 against 248 would match no pixel
    // and the whole image would count as opaque.
    SetBkColor(image, kMagenta);
    MemDc mask(CreateBitmap(4, 1, 1, 1, nullptr));
    ASSERT_TRUE(BitBlt(mask, 0, 0, 4, 1, image, 0, 0, NOTSRCCOPY));
    // The mask into the image by SRCAND blackens the key pixels.
    SetTextColor(image, kBlack);
    // With these colours a 1 in the mask expands to white and a 0 to black. SRCAND with white
    // leaves an image pixel as it is, and with black clears it. Magenta must be replaced as
    // background here, or opaque pixels would be combined with the key colour.
    SetBkColor(image, kWhite);
    ASSERT_TRUE(BitBlt(image, 0, 0, 4, 1, mask, 0, 0, SRCAND));
    EXPECT_EQ(image.row(0, 4), (std::vector { kBlack, RGB(248, 0, 0), kBlack, RGB(0, 248, 0) }));
    // Transparent draw: punch the hole, then paint the image into it.
    MemDc screen(makeDib(4, 1, 16));
    screen.fill(kBlue);
    SetTextColor(screen, kBlack);
    SetBkColor(screen, kWhite);
    // The mask holds 0, 1, 0, 1. Keeping the destination where the expanded mask is 0 gives blue,
    // black, blue, black; the SRCPAINT after it can then OR in the image without mixing colours,
    // because at each pixel one of the two sides is black.
    ASSERT_TRUE(BitBlt(screen, 0, 0, 4, 1, mask, 0, 0, 0x220326));
    ASSERT_TRUE(BitBlt(screen, 0, 0, 4, 1, image, 0, 0, SRCPAINT));
    EXPECT_EQ(
        screen.row(0, 4), (std::vector { RGB(0, 0, 248), RGB(248, 0, 0), RGB(0, 0, 248), RGB(0, 248, 0) }));
}

TEST_F(GdiTest, IconBlitsWithInvertMaskInvert)
{
    MemDc icon(makeDib(3, 1, 24));
    icon.setRow(0, { kRed, kBlack, kGreen });
    MemDc mask(makeDib(3, 1, 24)); // white where the icon is opaque
    mask.setRow(0, { kWhite, kBlack, kWhite });
    MemDc dest(makeDib(3, 1, 24));
    dest.fill(RGB(0x12, 0x34, 0x56));
    // For an opaque pixel the mask is white, so the second step clears it and the last XOR leaves
    // the icon's colour. Where the mask is black, the icon is XORed in twice and cancels out, so
    // the destination's 0x12, 0x34, 0x56 returns. This holds whatever colour the icon has there,
    // unlike the SRCPAINT method, which needs black.
    ASSERT_TRUE(BitBlt(dest, 0, 0, 3, 1, icon, 0, 0, SRCINVERT));
    ASSERT_TRUE(BitBlt(dest, 0, 0, 3, 1, mask, 0, 0, 0x220326));
    ASSERT_TRUE(BitBlt(dest, 0, 0, 3, 1, icon, 0, 0, SRCINVERT));
    EXPECT_EQ(dest.row(0, 3), (std::vector { kRed, RGB(0x12, 0x34, 0x56), kGreen }));
}

TEST_F(GdiTest, MonochromePatternBrushTilesFromTheOriginInDcColours)
{
    // Rows of 16 bits (device bitmaps pad rows to two bytes).
    std::vector<BYTE> rows;
    for (int y = 0; y < 8; ++y) {
        // Even rows are 0x81, with the first and last pixel set, and odd rows are 0x40, with the
        // second pixel set. Rows that differ show a tile that is shifted vertically as well as
        // horizontally.
        rows.push_back(BYTE(0x81 >> (y % 2)));
        rows.push_back(0);
    }
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows.data());
    HBRUSH brush = CreatePatternBrush(pattern);
    ASSERT_TRUE(brush);
    LOGBRUSH lb {};
    ASSERT_EQ(GetObjectW(brush, sizeof lb, &lb), int(sizeof lb));
    EXPECT_EQ(lb.lbStyle, BS_PATTERN);

    MemDc dest(makeDib(20, 10, 24));
    dest.fill(kBlack);
    SetTextColor(dest, kRed);
    SetBkColor(dest, kBlue);
    HGDIOBJ old = SelectObject(dest, brush);
    // The rectangle starts at 3,1, which is not a multiple of eight, so a pattern laid from the
    // rectangle's corner would differ from one laid from the DC's origin.
    ASSERT_TRUE(PatBlt(dest, 3, 1, 14, 8, PATCOPY));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            COLORREF expected = kBlack;
            if (x >= 3 && x < 17 && y >= 1 && y < 9) {
                const int bits = 0x81 >> (y % 2);
                // The tile column is x % 8 counted from the DC's origin, leftmost pixel in the
                // highest bit. At 9,1 the row is 0x40 and bit 7 - 1 = 6 is set, giving the
                // background blue; at 8,1 bit 7 is clear, giving the text red.
                expected = ((bits >> (7 - x % 8)) & 1) ? kBlue : kRed;
            }
            ASSERT_EQ(GetPixel(dest, x, y), expected) << x << "," << y;
        }
    SelectObject(dest, old);
    DeleteObject(brush);
    DeleteObject(pattern);
}

TEST_F(GdiTest, StretchBltMapsPixelCentresAndMirrors)
{
    const COLORREF a = RGB(10, 0, 0), b = RGB(20, 0, 0), c = RGB(30, 0, 0), d = RGB(40, 0, 0);
    const COLORREF z = RGB(0, 0, 99);
    MemDc src(makeDib(4, 1, 24));
    src.setRow(0, { a, b, c, d });
    MemDc dest(makeDib(6, 1, 24));
    // The centre of destination pixel i picks source pixel floor((2i + 1) * ws / (2w)). Shrinking
    // 4 to 2 gives 4 / 4 = 1 and 12 / 4 = 3, so b and d. Stretching 2 to 5 gives 0.2, 0.6, 1.0,
    // 1.4 and 1.8, so a, a, b, b, b. A negative width extends to the left of its start and mirrors
    // the row, on either side.
    const struct {
        int x, w, xs, ws;
        std::vector<COLORREF> expected;
    } cases[] = {
        { 0, 2, 0, 4, { b, d, z, z, z, z } },
        { 0, 5, 0, 2, { a, a, b, b, b, z } },
        { 4, -4, 0, 4, { d, c, b, a, z, z } },
        { 0, 4, 4, -4, { d, c, b, a, z, z } },
        // Source pixels outside the source leave the destination alone.
        { 0, 4, -2, 4, { z, z, a, b, z, z } },
        { 3, 4, 0, 4, { z, z, z, a, b, c } },
    };
    for (const auto& t : cases) {
        dest.fill(z);
        ASSERT_TRUE(StretchBlt(dest, t.x, 0, t.w, 1, src, t.xs, 0, t.ws, 1, SRCCOPY));
        EXPECT_EQ(dest.row(0, 6), t.expected) << t.x << " " << t.w << " " << t.xs << " " << t.ws;
    }
}

TEST_F(GdiTest, FarOffCoordinatesAreClippedNotWalked)
{
    MemDc dest(makeDib(4, 4, 24));
    MemDc src(makeDib(4, 4, 24));
    dest.fill(kBlack);
    src.fill(kRed);
    // INT_MIN / 2 plus INT_MAX puts the right edge at 1073741823, so the rectangle covers the
    // bitmap. It has about 2^62 pixels, so the loop must run over the clipped part only or the
    // test would not finish.
    EXPECT_TRUE(PatBlt(dest, INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX, WHITENESS));
    EXPECT_EQ(GetPixel(dest, 3, 3), kWhite);
    EXPECT_TRUE(StretchBlt(dest, -100000, -100000, 200000, 200000, src, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(GetPixel(dest, 0, 0), kRed);
    // Nothing of this rectangle falls on the bitmap, and the call still counts as a success.
    EXPECT_TRUE(BitBlt(dest, 1 << 30, 0, 16384, 16384, src, 0, 0, SRCCOPY));
    EXPECT_TRUE(SetViewportOrgEx(dest, INT_MAX, INT_MAX, nullptr));
    // The origin and the coordinate add up to 4294967294, which does not fit in 32 bits, so the
    // sum has to be formed in a wider type before the bounds check.
    EXPECT_EQ(SetPixel(dest, INT_MAX, INT_MAX, kRed), CLR_INVALID);
}

TEST_F(GdiTest, DcAttributesStartAtTheirDefaults)
{
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetTextColor(dc), kBlack);
    EXPECT_EQ(GetBkColor(dc), kWhite);
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    BITMAP bm {};
    // A new memory DC already has a bitmap selected, one pixel in size and monochrome.
    // CompatibleBitmapFollowsTheDc depends on the same fact.
    ASSERT_EQ(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    POINT p { 9, 9 };
    ASSERT_TRUE(GetViewportOrgEx(dc, &p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(SetROP2(dc, R2_NOT), R2_COPYPEN);
    // Mode numbers run from R2_BLACK, 1, to R2_WHITE, 16. A number outside them returns 0, which
    // is not a mode, whereas a successful call returns the previous mode.
    EXPECT_EQ(SetROP2(dc, 17), 0);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    ASSERT_TRUE(MoveToEx(dc, 5, 6, nullptr));
    // MoveToEx hands back the position it replaces, so p holds 5,6 from the call before and not
    // 7,8.
    ASSERT_TRUE(MoveToEx(dc, 7, 8, &p));
    EXPECT_EQ(p.x, 5);
    ASSERT_TRUE(GetCurrentPositionEx(dc, &p));
    EXPECT_EQ(p.y, 8);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(GetTextColor(dc), CLR_INVALID);
}

TEST_F(GdiTest, ViewportOriginShiftsDrawing)
{
    MemDc dc(makeDib(4, 4, 24));
    dc.fill(kBlack);
    ASSERT_TRUE(SetViewportOrgEx(dc, 2, 1, nullptr));
    // Logical 0,0 with the origin at 2,1 is device pixel 2,1. Reading at 0,0 before the origin is
    // reset gives the same pixel, since reads are shifted just as writes are; reading 2,1 after
    // the reset shows where it really landed.
    SetPixel(dc, 0, 0, kRed);
    EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
    ASSERT_TRUE(SetViewportOrgEx(dc, 0, 0, nullptr));
    EXPECT_EQ(GetPixel(dc, 2, 1), kRed);
}

TEST_F(GdiTest, DeviceCapsFollowTheScreen)
{
    const struct {
        int width, height, dpi;
    } screens[] = { { 240, 320, 96 }, { 320, 240, 96 }, { 480, 640, 192 } };
    for (const auto& s : screens) {
        // Built while the test's own m_ui is still alive, and it decides the screen size until the
        // iteration ends, so the DCs must be released before then. The resolution is not passed
        // in: 480 by 640 has to yield 192 dots per inch and the smaller screens 96.
        testsupport::UiFixture ui(s.width, s.height);
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        for (HDC dc : { screen, memory }) {
            EXPECT_EQ(GetDeviceCaps(dc, HORZRES), s.width);
            EXPECT_EQ(GetDeviceCaps(dc, VERTRES), s.height);
            EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
            EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
            EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), s.dpi);
            EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), s.dpi);
            EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHBLT);
        }
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }
}

TEST_F(GdiTest, CompatibleBitmapFollowsTheDc)
{
    // Deletes the bitmap it is given after reading the depth, so the handle must not be used after
    // the call.
    auto bppOf = [](HBITMAP b) {
        BITMAP bm {};
        EXPECT_EQ(GetObjectW(b, sizeof bm, &bm), int(sizeof bm));
        DeleteObject(b);
        return int(bm.bmBitsPixel);
    };
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(bppOf(CreateCompatibleBitmap(screen, 4, 4)), 16);
    HDC fresh = CreateCompatibleDC(screen);
    // The new memory DC was made from the 16-bit screen but still holds its initial monochrome
    // bitmap, and the depth follows the selected bitmap. A colour buffer therefore has to be made
    // from the screen DC.
    EXPECT_EQ(bppOf(CreateCompatibleBitmap(fresh, 4, 4)), 1);
    DeleteDC(fresh);
    ReleaseDC(nullptr, screen);
    MemDc dib(makeDib(2, 2, 24));
    HBITMAP same = CreateCompatibleBitmap(dib, 3, 3);
    DIBSECTION ds {};
    // The full DIBSECTION size comes back only for a DIB section, so this shows that the bitmap
    // made from a DC holding one is itself one and not a plain device bitmap.
    EXPECT_EQ(GetObjectW(same, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    DeleteObject(same);
}

TEST_F(GdiTest, BadDibHeadersAllocateNothing)
{
    auto make = [](DibInfo info) {
        // Starts as a non-null value, so that the check below fails if a refused header leaves the
        // caller's pointer untouched.
        void* bits = reinterpret_cast<void*>(1);
        HBITMAP b = CreateDIBSection(
            nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_EQ(b == nullptr, bits == nullptr);
        bool ok = b != nullptr;
        DeleteObject(b);
        return ok;
    };
    EXPECT_FALSE(make(dibInfo(0, 4, 24)));
    EXPECT_FALSE(make(dibInfo(-4, 4, 24)));
    EXPECT_FALSE(make(dibInfo(4, 0, 24)));
    // These sizes must be refused before memory is sized from them. 100000 by 100000 at four bytes
    // a pixel is 40 billion bytes, INT_MAX pixels overflow a 32-bit row length, and INT_MIN has no
    // positive counterpart in 32 bits.
    EXPECT_FALSE(make(dibInfo(100000, 100000, 32)));
    EXPECT_FALSE(make(dibInfo(INT_MAX, 2, 32)));
    EXPECT_FALSE(make(dibInfo(2, INT_MIN, 32)));
    EXPECT_FALSE(make(dibInfo(4, 4, 24, BI_BITFIELDS)));
    EXPECT_FALSE(make(dibInfo(4, 4, 8, 1 /* run-length */)));
    EXPECT_FALSE(make(dibInfo(4, 4, 7)));
    DibInfo small = dibInfo(4, 4, 24);
    small.header.biSize = 12;
    EXPECT_FALSE(make(small));
    // The sizes of the longer version 4 and version 5 headers, which begin with the same fields.
    // The extra bytes they claim fall inside DibInfo::extra, so reading the longer header stays
    // within the struct.
    for (DWORD size : { 108u, 124u }) {
        DibInfo larger = dibInfo(4, 4, 24);
        larger.header.biSize = size;
        EXPECT_TRUE(make(larger)) << size;
    }
    EXPECT_TRUE(make(dibInfo(480, -640, 32)));
}

TEST_F(GdiTest, SelectedObjectsOutliveDeleteAndStaleHandlesFail)
{
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 16, nullptr);
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HGDIOBJ original = SelectObject(first, bitmap);
    ASSERT_TRUE(original);
    EXPECT_EQ(SelectObject(second, bitmap), nullptr); // one DC at a time
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(SelectObject(screen, bitmap), nullptr); // not into a window DC
    ReleaseDC(nullptr, screen);

    HBRUSH brush = CreateSolidBrush(kRed);
    HPEN pen = CreatePen(PS_SOLID, 3, kRed);
    SelectObject(first, brush);
    SelectObject(first, pen);
    // Deleting a selected object succeeds, but the DC keeps it in use: the pen can still be
    // described and PatBlt below still paints with the brush. What changes is that it disappears
    // on being deselected, and that it cannot be selected into another DC.
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(pen));
    LOGPEN lp {};
    EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), int(sizeof lp));
    // Still selected, so still drawn with.
    EXPECT_TRUE(PatBlt(first, 0, 0, 2, 2, PATCOPY));
    EXPECT_EQ(GetPixel(first, 1, 1), RGB(248, 0, 0));
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);

    // SelectObject still returns the old handle as the previous object, though the swap is what
    // finally destroys it. From here on the handle is stale, as the checks below show.
    EXPECT_EQ(SelectObject(first, original), HGDIOBJ(bitmap));
    EXPECT_TRUE(SelectObject(first, GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(SelectObject(first, GetStockObject(NULL_PEN)), HGDIOBJ(pen));
    EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), 0);
    // Deselected: now gone, and every use of the handle fails.
    BITMAP bm {};
    EXPECT_EQ(GetObjectW(bitmap, sizeof bm, &bm), 0);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    EXPECT_EQ(CreatePatternBrush(bitmap), nullptr);
    EXPECT_TRUE(DeleteDC(first));
    // The second delete must fail, which requires the DC handle to be recognised as dead, just
    // like the stale object handles above.
    EXPECT_FALSE(DeleteDC(first));
    EXPECT_FALSE(BitBlt(first, 0, 0, 1, 1, second, 0, 0, SRCCOPY));
    EXPECT_TRUE(DeleteDC(second));
    // Stock objects are shared by all DCs, so deleting them is refused.
    // PensAndFontsReadBackAsTheyWereMade relies on that when it deletes the stock pens in its
    // table.
    EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_PEN)));
    EXPECT_FALSE(DeleteObject(GetStockObject(SYSTEM_FONT)));
}

TEST_F(GdiTest, WindowDcDrawsOnTheScreenInsideItsVisibleRegion)
{
    HDC screen = GetDC(nullptr);
    MemDc src(CreateCompatibleBitmap(screen, 4, 4));
    src.fill(kRed);
    // The screen is 240 by 320, so of this 4 by 4 block only the 2 by 2 corner from 238,318 to
    // 239,319 is visible. The rest is clipped and the call still succeeds.
    ASSERT_TRUE(BitBlt(screen, 238, 318, 4, 4, src, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(screen, 239, 319), RGB(248, 0, 0));
    // Reads the raw 5-6-5 value beneath the DC: 31 << 11 = 0xF800. This shows that a window DC
    // draws on the real screen surface and not on a copy.
    EXPECT_EQ(platform::ui::screenSurface()->pixel(239, 319), 0xF800);
    // The screen as a source, onto itself.
    ASSERT_TRUE(BitBlt(screen, 0, 0, 2, 2, screen, 238, 318, SRCCOPY));
    EXPECT_EQ(GetPixel(screen, 1, 1), RGB(248, 0, 0));
    EXPECT_EQ(GetPixel(screen, 240, 0), CLR_INVALID);
    ReleaseDC(nullptr, screen);
}

TEST_F(GdiTest, PensAndFontsReadBackAsTheyWereMade)
{
    const struct {
        const char* name;
        HGDIOBJ pen;
        LOGPEN expected;
    } pens[] = {
        { "solid", CreatePen(PS_SOLID, 16, kRed), { PS_SOLID, { 16, 0 }, kRed } },
        { "dash", CreatePen(PS_DASH, 1, kBlue), { PS_DASH, { 1, 0 }, kBlue } },
        { "stock black", GetStockObject(BLACK_PEN), { PS_SOLID, { 0, 0 }, kBlack } },
        { "stock white", GetStockObject(WHITE_PEN), { PS_SOLID, { 0, 0 }, kWhite } },
        { "stock null", GetStockObject(NULL_PEN), { PS_NULL, { 0, 0 }, kBlack } },
    };
    for (const auto& c : pens) {
        SCOPED_TRACE(c.name);
        LOGPEN lp {};
        ASSERT_EQ(GetObjectW(c.pen, sizeof lp, &lp), int(sizeof lp));
        EXPECT_EQ(lp.lopnStyle, c.expected.lopnStyle);
        EXPECT_EQ(lp.lopnWidth.x, c.expected.lopnWidth.x);
        EXPECT_EQ(lp.lopnColor, c.expected.lopnColor);
        // Runs for the stock pens as well. The call fails for them and they live on, so its result
        // is deliberately not checked.
        DeleteObject(c.pen);
    }
    EXPECT_FALSE(CreatePen(7, 1, kRed));
    EXPECT_FALSE(CreatePenIndirect(nullptr));
    const LOGPEN band { PS_NULL, { 0, 0 }, 0 };
    HPEN null = CreatePenIndirect(&band);
    EXPECT_TRUE(null);
    DeleteObject(null);

    // A face name that fills its array without a terminator is kept as it
    // is and read no further.
    LOGFONTW lf {};
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    for (int i = 0; i < LF_FACESIZE; ++i)
        lf.lfFaceName[i] = u'a' + char16_t(i % 26);
    HFONT font = CreateFontIndirectW(&lf);
    ASSERT_TRUE(font);
    LOGFONTW back {};
    // With no buffer GetObjectW returns the size it needs, which lets a caller ask first.
    EXPECT_EQ(GetObjectW(font, 0, nullptr), int(sizeof(LOGFONTW)));
    ASSERT_EQ(GetObjectW(font, sizeof back, &back), int(sizeof back));
    // Compares the whole structure, including all LF_FACESIZE characters of the name. An
    // implementation that wrote a terminator into the last place would change a character and fail
    // here.
    EXPECT_EQ(std::memcmp(&lf, &back, sizeof lf), 0);
    // The stock fonts are described by size, weight and family and resolve
    // to a face.
    for (int stock : { SYSTEM_FONT, DEFAULT_GUI_FONT }) {
        ASSERT_EQ(GetObjectW(GetStockObject(stock), sizeof back, &back), int(sizeof back));
        EXPECT_NE(back.lfHeight, 0);
        EXPECT_EQ(back.lfWeight, stock == SYSTEM_FONT ? FW_BOLD : FW_NORMAL);
        EXPECT_FALSE(platform::ui::fontFaceName(HFONT(GetStockObject(stock))).empty());
    }
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(dc, font), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), HGDIOBJ(font));
    // The DC goes first, so that the font is no longer selected when it is deleted.
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(font));
}

// A picture of a DC: '.' white, '#' black, 'r' red, '?' anything else.
std::vector<std::string> picture(HDC dc, int width, int height)
{
    // The comparison is exact, so a 16-bit surface would give '?' for white and red, and so does a
    // pixel hidden by the clip region, which reads as CLR_INVALID. Use it with 24 or 32-bit
    // bitmaps and with clipping removed.
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            row += c == kWhite ? '.' : c == kBlack ? '#' : c == kRed ? 'r' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(GdiTest, ShapesCoverExactlyTheirPixels)
{
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything. They are called on an
        // 8 by 6 white surface with a red brush selected, and the DC's default black pen draws the
        // outlines unless the case selects another.
        void (*draw)(HDC);
        std::vector<std::string> expected;
    } cases[] = {
        { "LineTo leaves out the end point",
            [](HDC dc) {
                MoveToEx(dc, 1, 1, nullptr);
                LineTo(dc, 6, 1);
            },
            { "........", ".#####..", "........", "........", "........", "........" } },
        { "diagonal LineTo",
            [](HDC dc) {
                MoveToEx(dc, 1, 4, nullptr);
                LineTo(dc, 4, 1);
            },
            { "........", "........", "...#....", "..#.....", ".#......", "........" } },
        { "Polyline draws each corner once",
            [](HDC dc) {
                // The last point, 2,4, is left out as in LineTo, so row 4 has pixels 3 to 5. A
                // corner drawn twice would look the same here, but under R2_NOT or R2_XORPEN the
                // second drawing would undo the first.
                const POINT p[] = { { 1, 1 }, { 5, 1 }, { 5, 4 }, { 2, 4 } };
                Polyline(dc, p, 4);
            },
            { "........", ".#####..", ".....#..", ".....#..", "...###..", "........" } },
        { "Rectangle excludes right and bottom", [](HDC dc) { Rectangle(dc, 1, 1, 6, 5); },
            { "........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####..", "........" } },
        { "Rectangle with the null pen is one smaller",
            [](HDC dc) {
                SelectObject(dc, GetStockObject(NULL_PEN));
                // The box 1,1 to 6,5 has columns 1 to 5 and rows 1 to 4. Without an outline the
                // last column and row are dropped too, which leaves columns 1 to 4 and rows 1 to
                // 3.
                Rectangle(dc, 1, 1, 6, 5);
            },
            { "........", ".rrrr...", ".rrrr...", ".rrrr...", "........", "........" } },
        { "Polygon fills, then outlines the closed line",
            [](HDC dc) {
                const POINT p[] = { { 1, 1 }, { 5, 1 }, { 5, 4 }, { 1, 4 } };
                Polygon(dc, p, 4);
            },
            { "........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####..", "........" } },
        { "Ellipse", [](HDC dc) { Ellipse(dc, 0, 0, 8, 6); },
            { "..####..", ".#rrrr#.", "#rrrrrr#", "#rrrrrr#", ".#rrrr#.", "..####.." } },
        { "RoundRect", [](HDC dc) { RoundRect(dc, 0, 0, 8, 6, 4, 4); },
            { ".######.", "#rrrrrr#", "#rrrrrr#", "#rrrrrr#", "#rrrrrr#", ".######." } },
        { "FrameRect",
            [](HDC dc) {
                const RECT r { 1, 1, 6, 5 };
                FrameRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
            },
            { "........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........" } },
        { "InvertRect",
            [](HDC dc) {
                const RECT r { 2, 2, 4, 4 };
                InvertRect(dc, &r);
            },
            { "........", "........", "..##....", "..##....", "........", "........" } },
        { "a three-pixel pen",
            [](HDC dc) {
                HGDIOBJ old = SelectObject(dc, CreatePen(PS_SOLID, 3, kBlack));
                // A wide line includes its end point and extends past both ends by half the pen.
                // From 2 to 5 with three pixels it covers columns 1 to 6 and rows 2 to 4, while a
                // one-pixel line would stop at column 4.
                MoveToEx(dc, 2, 3, nullptr);
                LineTo(dc, 5, 3);
                // Selecting the old pen returns the three-pixel one, which has no other variable,
                // and it is deleted once it is out of the DC.
                DeleteObject(SelectObject(dc, old));
            },
            { "........", "........", ".######.", ".######.", ".######.", "........" } },
        { "clip region",
            [](HDC dc) {
                HRGN clip = CreateRectRgn(0, 0, 3, 3);
                HRGN other = CreateRectRgn(5, 3, 8, 6);
                // Two 3 by 3 squares that do not touch. Both regions can be deleted right after
                // the selection, because the DC clips with its own copy.
                CombineRgn(clip, clip, other, RGN_OR);
                SelectClipRgn(dc, clip);
                DeleteObject(clip);
                DeleteObject(other);
                Rectangle(dc, 1, 1, 7, 5);
                // Clipping must be off before picture reads the surface, or the pixels outside the
                // region would read as CLR_INVALID and show as '?'.
                SelectClipRgn(dc, nullptr);
            },
            { "........", ".##.....", ".#r.....", ".....r#.", ".....##.", "........" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemDc dc(makeDib(8, 6, 32));
        dc.fill(kWhite);
        HBRUSH red = CreateSolidBrush(kRed);
        HGDIOBJ oldBrush = SelectObject(dc, red);
        c.draw(dc);
        EXPECT_EQ(picture(dc, 8, 6), c.expected);
        SelectObject(dc, oldBrush);
        DeleteObject(red);
    }
}

TEST_F(GdiTest, RoundShapesAreSymmetricAndStayInTheirBox)
{
    for (bool nullPen : { false, true })
        for (bool ellipse : { true, false })
            for (auto [w, h] :
                { std::pair { 1, 1 }, { 2, 2 }, { 7, 5 }, { 8, 6 }, { 9, 4 }, { 12, 9 }, { 16, 16 } }) {
                SCOPED_TRACE(testing::Message() << (ellipse ? "Ellipse " : "RoundRect ") << w << "x" << h
                                                << (nullPen ? " null pen" : ""));
                // The shape is drawn at 1,1, which leaves a one-pixel margin on all sides where
                // any pixel outside the box shows up.
                MemDc dc(makeDib(w + 2, h + 2, 32));
                dc.fill(kWhite);
                HBRUSH red = CreateSolidBrush(kRed);
                HGDIOBJ oldBrush = SelectObject(dc, red);
                if (nullPen)
                    SelectObject(dc, GetStockObject(NULL_PEN));
                if (ellipse)
                    Ellipse(dc, 1, 1, 1 + w, 1 + h);
                else
                    RoundRect(dc, 1, 1, 1 + w, 1 + h, 5, 5);
                // The filled box: right and bottom excluded, one less with
                // the null pen.
                const int right = nullPen ? w : w + 1, bottom = nullPen ? h : h + 1;
                const std::vector<std::string> p = picture(dc, w + 2, h + 2);
                bool touchesLeft = false, touchesTop = false, touchesRight = false, touchesBottom = false;
                for (int y = 0; y < h + 2; ++y)
                    for (int x = 0; x < w + 2; ++x) {
                        const bool in = x >= 1 && x < right && y >= 1 && y < bottom;
                        const char c = p[std::size_t(y)][std::size_t(x)];
                        if (!in) {
                            EXPECT_EQ(c, '.') << x << "," << y;
                            continue;
                        }
                        // The box covers columns 1 to right - 1, so the mirror of x is right - x.
                        // For width 7 with a pen, right is 8 and column 1 pairs with column 7.
                        // Rows are mirrored the same way with bottom.
                        EXPECT_EQ(c, p[std::size_t(y)][std::size_t(right - x)]) << x << "," << y;
                        EXPECT_EQ(c, p[std::size_t(bottom - y)][std::size_t(x)]) << x << "," << y;
                        if (c == '.')
                            continue;
                        touchesLeft |= x == 1;
                        touchesTop |= y == 1;
                        touchesRight |= x == right - 1;
                        touchesBottom |= y == bottom - 1;
                    }
                // With the null pen a 1 by 1 shape has right and bottom equal to 1, so its box is
                // empty and there is no edge to touch.
                if (right > 1 && bottom > 1) {
                    EXPECT_TRUE(touchesLeft && touchesTop && touchesRight && touchesBottom);
                }
                SelectObject(dc, oldBrush);
                DeleteObject(red);
            }
}

TEST_F(GdiTest, Rop2ModesCombinePenAndDestination)
{
    // Raw 5-6-5 values: pen P, destination D.
    constexpr WORD P = 0xF81F, D = 0xFFE0;
    const struct {
        int mode;
        // The table casts to WORD because ~ works on int and sets the upper bits as well. ~0xF81F
        // is a negative int, and its low 16 bits are the wanted 0x07E0.
        WORD expected;
    } cases[] = {
        { R2_BLACK, 0 },
        { R2_NOTMERGEPEN, WORD(~(P | D)) },
        { R2_MASKNOTPEN, WORD(~P & D) },
        { R2_NOTCOPYPEN, WORD(~P) },
        { R2_MASKPENNOT, WORD(P & ~D) },
        { R2_NOT, WORD(~D) },
        { R2_XORPEN, WORD(P ^ D) },
        { R2_NOTMASKPEN, WORD(~(P & D)) },
        { R2_MASKPEN, WORD(P & D) },
        { R2_NOTXORPEN, WORD(~(P ^ D)) },
        { R2_NOP, D },
        { R2_MERGENOTPEN, WORD(~P | D) },
        { R2_COPYPEN, P },
        { R2_MERGEPENNOT, WORD(P | ~D) },
        { R2_MERGEPEN, WORD(P | D) },
        { R2_WHITE, 0xFFFF },
    };
    DibInfo info = dibInfo(2, -1, 16, BI_BITFIELDS);
    info.extra[0] = 0xF800;
    info.extra[1] = 0x07E0;
    info.extra[2] = 0x001F;
    void* bits = nullptr;
    MemDc dc(
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
    auto* pixels = static_cast<WORD*>(bits);
    // Becomes exactly P in 5-6-5: 0xF8 keeps its top five bits as 31, so the value is 31 << 11 |
    // 31 = 0xF81F.
    const COLORREF colour = RGB(0xF8, 0, 0xF8);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        pixels[0] = pixels[1] = D;
        SetROP2(dc, c.mode);
        // Pixel 0 with the pen, pixel 1 with the brush.
        MoveToEx(dc, 0, 0, nullptr);
        // The end point is left out, so this touches pixel 0 only.
        LineTo(dc, 1, 0);
        SelectObject(dc, GetStockObject(NULL_PEN));
        // With the null pen the rectangle loses its last column and row, so 1,0 to 3,2 paints just
        // pixel 1. With the real pen selected the outline would be combined too, and the result
        // would not show the brush alone.
        Rectangle(dc, 1, 0, 3, 2);
        // The pen has to be back before the next mode is tried, or its LineTo would draw with the
        // null pen and leave pixel 0 at D.
        SelectObject(dc, pen);
        EXPECT_EQ(pixels[0], c.expected);
        EXPECT_EQ(pixels[1], c.expected);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST_F(GdiTest, NotModeTwiceRestoresThePicture)
{
    MemDc dc(makeDib(40, 30, 24));
    // Nearly every pixel gets its own colour, so a pixel that is not restored shows up. x * 6 and
    // y * 8 stay at or below 234 and 232 and fit in a byte; the product is cut down to its low
    // byte.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            SetPixel(dc, x, y, RGB(x * 6, y * 8, (x * y) & 0xFF));
    std::vector<COLORREF> original;
    for (int y = 0; y < 30; ++y)
        for (COLORREF c : dc.row(y, 40))
            original.push_back(c);
    SetROP2(dc, R2_NOT);
    // No fill, so the ellipse inverts only its outline.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    const POINT band[] = { { 2, 2 }, { 30, 2 }, { 30, 25 }, { 2, 25 }, { 2, 2 }, { 38, 28 } };
    HPEN wide = CreatePen(PS_SOLID, 5, kBlack);
    // Inverting twice gives the original back. Both passes must touch exactly the same pixels,
    // since a pixel inverted n times per pass is inverted 2n times in all, an even number, even
    // where the shapes cross.
    for (int pass = 0; pass < 2; ++pass) {
        Polyline(dc, band, 6);
        Ellipse(dc, 5, 5, 20, 15);
        HGDIOBJ old = SelectObject(dc, wide);
        Polyline(dc, band, 6);
        SelectObject(dc, old);
        if (pass == 0) {
            // Proves that the first pass drew something; otherwise an implementation that draws
            // nothing would pass. The five-pixel line at y = 2 covers rows 0 to 4, so 10,4 has to
            // be inverted by now.
            EXPECT_NE(GetPixel(dc, 10, 4), original[4 * 40 + 10]);
        }
    }
    std::vector<COLORREF> after;
    for (int y = 0; y < 30; ++y)
        for (COLORREF c : dc.row(y, 40))
            after.push_back(c);
    EXPECT_EQ(after, original);
    DeleteObject(wide);
}

TEST_F(GdiTest, SquarePolygonFillsWhatFillRectFills)
{
    MemDc polygon(makeDib(12, 12, 24));
    MemDc fill(makeDib(12, 12, 24));
    polygon.fill(kWhite);
    fill.fill(kWhite);
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ old = SelectObject(polygon, red);
    SelectObject(polygon, GetStockObject(NULL_PEN));
    // With no pen the fill includes the left and top edges and leaves out the right and bottom
    // ones, columns 2 to 8 and rows 3 to 9. That is the same half-open rule as for the RECT given
    // to FillRect.
    const POINT square[] = { { 2, 3 }, { 9, 3 }, { 9, 10 }, { 2, 10 } };
    ASSERT_TRUE(Polygon(polygon, square, 4));
    const RECT r { 2, 3, 9, 10 };
    FillRect(fill, &r, red);
    EXPECT_EQ(picture(polygon, 12, 12), picture(fill, 12, 12));
    // Alternate filling leaves the overlap of a doubled outline empty.
    polygon.fill(kWhite);
    // One outline runs round two overlapping squares, and the link from 1,1 to 4,4 is walked there
    // and back, so it cancels out. Point 5,5 lies in both squares and counts as outside, while 2,2
    // and 8,8 lie in one and are filled.
    const POINT twice[] = { { 1, 1 }, { 7, 1 }, { 7, 7 }, { 1, 7 }, { 1, 1 }, { 4, 4 }, { 10, 4 }, { 10, 10 },
        { 4, 10 }, { 4, 4 } };
    ASSERT_TRUE(Polygon(polygon, twice, 10));
    EXPECT_EQ(GetPixel(polygon, 2, 2), kRed);
    EXPECT_EQ(GetPixel(polygon, 5, 5), kWhite);
    EXPECT_EQ(GetPixel(polygon, 8, 8), kRed);
    SelectObject(polygon, old);
    DeleteObject(red);
}

TEST_F(GdiTest, WidePensCoverTheirWidthWithRoundEnds)
{
    for (int width : { 2, 3, 8, 16, 24 }) {
        SCOPED_TRACE(width);
        MemDc dc(makeDib(80, 80, 24));
        dc.fill(kWhite);
        HPEN pen = CreatePen(PS_SOLID, width, kBlack);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, 20, 40, nullptr);
        LineTo(dc, 60, 40);
        int rows = 0, first = -1;
        // Column 40 is the middle of the line, far from the caps, so it shows the plain pen width.
        // The rows begin at 40 - width / 2: a width of 3 covers 39 to 41 and a width of 8 covers
        // 36 to 43, so an even width has its extra row above the line.
        for (int y = 0; y < 80; ++y)
            if (GetPixel(dc, 40, y) == kBlack) {
                rows += 1;
                if (first < 0)
                    first = y;
            }
        EXPECT_EQ(rows, width);
        EXPECT_EQ(first, 40 - width / 2);
        // The caps reach half the width beyond the ends, but not at the
        // corners.
        EXPECT_EQ(GetPixel(dc, 20 - width / 2, 40), kBlack);
        EXPECT_EQ(GetPixel(dc, 20 - width / 2 - 1, 40), kWhite);
        // Narrower pens have too few pixels for a round cap to differ clearly from a square one at
        // the corner.
        if (width >= 8) {
            EXPECT_EQ(GetPixel(dc, 20 - width / 2, 40 - width / 2), kWhite);
        }
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    // A right-angled turn is rounded outside: no mitre corner.
    MemDc dc(makeDib(60, 60, 24));
    dc.fill(kWhite);
    HPEN pen = CreatePen(PS_SOLID, 16, kBlack);
    HGDIOBJ old = SelectObject(dc, pen);
    const POINT turn[] = { { 10, 20 }, { 40, 20 }, { 40, 50 } };
    ASSERT_TRUE(Polyline(dc, turn, 3));
    // With a 16-pixel pen the horizontal part covers rows 12 to 27 and the vertical part columns
    // 32 to 47. These two points lie at the outer edges near the corner at 40,20, and 47,12 is
    // where a mitred corner would reach.
    EXPECT_EQ(GetPixel(dc, 47, 19), kBlack);
    EXPECT_EQ(GetPixel(dc, 39, 12), kBlack);
    EXPECT_EQ(GetPixel(dc, 47, 12), kWhite);
    // A wide pen on a rectangle is centred on its one-pixel outline.
    dc.fill(kWhite);
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ oldBrush = SelectObject(dc, red);
    // The new pen's handle is not kept; it comes back from the SelectObject that restores the old
    // pen. This call also pushes out the 16-pixel pen, which can then be deleted separately at the
    // end.
    SelectObject(dc, CreatePen(PS_SOLID, 4, kBlack));
    Rectangle(dc, 10, 10, 30, 30);
    std::string column;
    for (int y = 6; y < 34; ++y)
        column += GetPixel(dc, 20, y) == kBlack ? '#' : GetPixel(dc, 20, y) == kRed ? 'r' : '.';
    // The text starts at y = 6, so the first black run is rows 8 to 11, on both sides of the
    // outline at y = 10, and the fill begins inside it.
    EXPECT_EQ(column, "..####rrrrrrrrrrrrrrrr####..");
    DeleteObject(SelectObject(dc, old));
    SelectObject(dc, oldBrush);
    DeleteObject(red);
    DeleteObject(pen);
}

TEST_F(GdiTest, FarOffShapesAreClippedBeforeTheyAreWalked)
{
    const struct {
        const char* name;
        // Zero selects a null pen, so the polygon case shows its fill alone.
        int penWidth;
        void (*draw)(HDC);
        std::vector<std::string> expected;
    } cases[] = {
        { "thin line", 1,
            [](HDC dc) {
                MoveToEx(dc, -100000, 2, nullptr);
                LineTo(dc, 100000, 2);
            },
            { "......", "......", "######", "......" } },
        { "wide line", 3,
            [](HDC dc) {
                MoveToEx(dc, -100000, 2, nullptr);
                LineTo(dc, 100000, 2);
            },
            { "......", "######", "######", "######" } },
        { "diagonal over the whole range", 1,
            [](HDC dc) {
                // The two ends are 4294967295 apart, more than a 32-bit difference can hold, yet
                // the visible part must still be the exact diagonal through 0,0.
                MoveToEx(dc, INT_MIN, INT_MIN, nullptr);
                LineTo(dc, INT_MAX, INT_MAX);
            },
            { "#.....", ".#....", "..#...", "...#.." } },
        { "polygon", 0,
            [](HDC dc) {
                // The long edge of the triangle runs along y = x, so inside the picture the pixels
                // with x at or above y are red, one fewer in each lower row.
                const POINT p[] = { { -100000, -100000 }, { 100000, -100000 }, { 100000, 100000 } };
                Polygon(dc, p, 3);
            },
            { "rrrrrr", ".rrrrr", "..rrrr", "...rrr" } },
        { "ellipse", 9, [](HDC dc) { Ellipse(dc, INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2); },
            { "rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemDc dc(makeDib(6, 4, 32));
        dc.fill(kWhite);
        HPEN pen = CreatePen(c.penWidth ? PS_SOLID : PS_NULL, c.penWidth, kBlack);
        HBRUSH red = CreateSolidBrush(kRed);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, red);
        c.draw(dc);
        EXPECT_EQ(picture(dc, 6, 4), c.expected);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(red);
    }
}

TEST_F(GdiTest, RegionsCombineByMode)
{
    // Region a is the square from 0,0 to 10,10. Against 5,5 to 15,15 the overlap is 25, so OR
    // covers 100 + 100 - 25 = 175, XOR 150 and DIFF 75. RGN_COPY takes a and ignores b, and two
    // rectangles that share an edge join into one simple region.
    const struct {
        int mode;
        RECT b;
        int result;
        RECT box;
        long long area;
    } cases[] = {
        { RGN_AND, { 5, 5, 15, 15 }, SIMPLEREGION, { 5, 5, 10, 10 }, 25 },
        { RGN_OR, { 5, 5, 15, 15 }, COMPLEXREGION, { 0, 0, 15, 15 }, 175 },
        { RGN_XOR, { 5, 5, 15, 15 }, COMPLEXREGION, { 0, 0, 15, 15 }, 150 },
        { RGN_DIFF, { 5, 5, 15, 15 }, COMPLEXREGION, { 0, 0, 10, 10 }, 75 },
        { RGN_COPY, { 5, 5, 15, 15 }, SIMPLEREGION, { 0, 0, 10, 10 }, 100 },
        { RGN_AND, { 20, 20, 30, 30 }, NULLREGION, { 0, 0, 0, 0 }, 0 },
        { RGN_OR, { 10, 0, 20, 10 }, SIMPLEREGION, { 0, 0, 20, 10 }, 200 },
        { RGN_DIFF, { -5, -5, 15, 15 }, NULLREGION, { 0, 0, 0, 0 }, 0 },
        { RGN_XOR, { 0, 0, 10, 10 }, NULLREGION, { 0, 0, 0, 0 }, 0 },
        { 0, { 5, 5, 15, 15 }, ERROR, { 0, 0, 10, 10 }, 100 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " with " << c.b.left << "," << c.b.top);
        HRGN a = CreateRectRgn(0, 0, 10, 10);
        HRGN b = CreateRectRgnIndirect(&c.b);
        EXPECT_EQ(CombineRgn(a, a, b, c.mode), c.result);
        RECT box {};
        // The unknown mode 0 reports ERROR and must leave the target as it was, so the box is
        // still that of the original square. The target is also the first source here, so a result
        // written too early would spoil its own input.
        EXPECT_EQ(GetRgnBox(a, &box), c.result == ERROR ? SIMPLEREGION : c.result);
        EXPECT_EQ(std::make_tuple(box.left, box.top, box.right, box.bottom),
            std::make_tuple(c.box.left, c.box.top, c.box.right, c.box.bottom));
        platform::ui::Region area;
        ASSERT_TRUE(platform::ui::regionOf(a, area));
        EXPECT_EQ(area.area(), c.area);
        DeleteObject(a);
        DeleteObject(b);
    }
    HRGN r = CreateRectRgn(10, 10, 0, 0); // corners in any order
    EXPECT_TRUE(PtInRegion(r, 0, 0));
    EXPECT_FALSE(PtInRegion(r, 10, 5));
    // The right and bottom edges are not part of a region, so a rectangle that begins at x = 10
    // only touches the one that ends there, while one that begins at 9,9 shares a single pixel
    // with it.
    const RECT touching { 10, 0, 12, 2 }, overlapping { 9, 9, 12, 12 };
    EXPECT_FALSE(RectInRegion(r, &touching));
    EXPECT_TRUE(RectInRegion(r, &overlapping));
    EXPECT_EQ(OffsetRgn(r, -3, 2), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(r, -3, 2));
    EXPECT_TRUE(DeleteObject(r));
    EXPECT_EQ(OffsetRgn(r, 1, 1), ERROR);
    EXPECT_EQ(CombineRgn(r, r, nullptr, RGN_COPY), ERROR);
}

TEST_F(GdiTest, ClipRegionIsACopyThatCanBeSavedAndRestored)
{
    MemDc dc(makeDib(20, 10, 24));
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    // The result is 0 when the DC has no clip region, 1 when one was copied into the given handle
    // and -1 on an error. The handle must already exist, which is why an empty region is created
    // first.
    EXPECT_EQ(GetClipRgn(dc, saved), 0);
    RECT box {};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(std::make_tuple(box.left, box.top, box.right, box.bottom), std::make_tuple(0, 0, 20, 10));

    // Save nothing, clip, draw, then restore the saved state.
    HRGN clip = CreateRectRgn(2, 2, 6, 6);
    EXPECT_EQ(SelectClipRgn(dc, clip), SIMPLEREGION);
    EXPECT_EQ(OffsetRgn(clip, 10, 0), SIMPLEREGION); // the DC keeps its own copy
    EXPECT_EQ(GetClipRgn(dc, saved), 1);
    EXPECT_TRUE(PtInRegion(saved, 2, 2));
    EXPECT_FALSE(PtInRegion(saved, 12, 2));
    dc.fill(kRed);
    EXPECT_EQ(GetPixel(dc, 2, 2), kRed);
    // Outside the clip region a pixel cannot be read even though it lies on the bitmap, so this
    // shows both that the moved original is not in use and that reads are clipped too.
    EXPECT_EQ(GetPixel(dc, 12, 2), CLR_INVALID);

    // Logical coordinates: the viewport origin moves the box.
    SetViewportOrgEx(dc, 5, 3, nullptr);
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    // The clip region stays in device units and the box is reported in logical ones: 2,2 to 6,6
    // less the origin 5,3 is -3,-1 to 1,3. The rectangle called outside begins exactly at the
    // excluded corner 1,3.
    EXPECT_EQ(std::make_tuple(box.left, box.top, box.right, box.bottom), std::make_tuple(-3, -1, 1, 3));
    const RECT inside { 0, 0, 1, 1 }, outside { 1, 3, 5, 5 };
    EXPECT_TRUE(RectVisible(dc, &inside));
    EXPECT_FALSE(RectVisible(dc, &outside));
    SetViewportOrgEx(dc, 0, 0, nullptr);

    // Selecting a region object clips as SelectClipRgn does.
    HRGN two = CreateRectRgn(0, 0, 1, 1);
    HRGN far = CreateRectRgn(15, 5, 16, 6);
    EXPECT_EQ(CombineRgn(two, two, far, RGN_OR), COMPLEXREGION);
    // For a region the call returns the handle just passed, not a previous object, so there is
    // nothing to select back afterwards.
    EXPECT_EQ(SelectObject(dc, two), HGDIOBJ(two));
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(std::make_tuple(box.left, box.top, box.right, box.bottom), std::make_tuple(0, 0, 16, 6));

    EXPECT_EQ(SelectClipRgn(dc, nullptr), SIMPLEREGION);
    EXPECT_EQ(GetClipRgn(dc, saved), 0);
    // The viewport origin is 0,0 again, so this rectangle now means device pixels 1,3 to 5,5,
    // which lie on the bitmap once clipping is off.
    EXPECT_TRUE(RectVisible(dc, &outside));
    EXPECT_EQ(SelectClipRgn(dc, clip), SIMPLEREGION);
    EXPECT_TRUE(DeleteObject(clip));
    EXPECT_EQ(SelectClipRgn(dc, clip), ERROR);
    EXPECT_EQ(GetClipRgn(dc, clip), -1);
    for (HRGN r : { saved, two, far })
        DeleteObject(r);
}

TEST_F(GdiTest, WindowTakesRedrawRegionsAndItsDcFarViewports)
{
    WNDCLASSW wc {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"RegionWindow";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND w = CreateWindowExW(
        0, u"RegionWindow", u"", WS_POPUP | WS_VISIBLE, 10, 20, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    // Clears whatever creating the window marked for repainting, so the update region below holds
    // only what the test adds.
    ASSERT_TRUE(RedrawWindow(w, nullptr, nullptr, RDW_VALIDATE));
    HRGN area = CreateRectRgn(10, 10, 20, 20);
    HRGN second = CreateRectRgn(30, 30, 40, 40);
    CombineRgn(area, area, second, RGN_OR);
    const RECT ignored { 0, 0, 100, 100 };
    // When a region is given, the rectangle is not used. Had it been, the whole 100 by 100 window
    // would be invalid instead of the two small squares.
    EXPECT_TRUE(RedrawWindow(w, &ignored, area, RDW_INVALIDATE));
    platform::ui::Region expected(RECT { 10, 10, 20, 20 });
    expected.unite(RECT { 30, 30, 40, 40 });
    EXPECT_TRUE(platform::ui::updateRegion(w).sameArea(expected));
    EXPECT_TRUE(RedrawWindow(w, nullptr, second, RDW_VALIDATE));
    EXPECT_TRUE(platform::ui::updateRegion(w).sameArea(platform::ui::Region(RECT { 10, 10, 20, 20 })));
    DeleteObject(second);
    // A deleted region must make the call fail. Treating it as null would invalidate the whole
    // window, because a null rectangle and a null region together mean exactly that.
    EXPECT_FALSE(RedrawWindow(w, nullptr, second, RDW_INVALIDATE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    DeleteObject(area);

    // The viewport and the window's origin add up beyond 32 bits.
    HDC dc = GetDC(w);
    ASSERT_TRUE(SetViewportOrgEx(dc, INT_MAX, INT_MAX, nullptr));
    // The window begins at screen 10,20, so its origin plus INT_MAX passes the 32-bit limit before
    // the coordinate -INT_MAX brings it back. The pixel is the window's top left one, at 10,20 on
    // the screen.
    EXPECT_EQ(SetPixel(dc, -INT_MAX, -INT_MAX, kRed), RGB(248, 0, 0));
    EXPECT_EQ(platform::ui::screenSurface()->pixel(10, 20), 0xF800);
    RECT box {};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(std::make_tuple(box.left, box.top, box.right, box.bottom),
        std::make_tuple(-INT_MAX, -INT_MAX, -INT_MAX + 100, -INT_MAX + 100));
    // With this viewport the window's visible part is at the far negative end of the logical
    // range. Logical 0,0 is INT_MAX pixels away from it and so not visible.
    const RECT corner { -INT_MAX, -INT_MAX, -INT_MAX + 1, -INT_MAX + 1 }, beyond { 0, 0, 1, 1 };
    EXPECT_TRUE(RectVisible(dc, &corner));
    EXPECT_FALSE(RectVisible(dc, &beyond));
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

} // namespace

namespace {

TEST_F(GdiTest, RecorderSeesTheCallsOfItsDcWhileOn)
{
    MemDc icon(makeDib(16, 16, 24));
    MemDc mask(makeDib(16, 16, 24));
    MemDc dest(makeDib(32, 32, 24));
    MemDc other(makeDib(4, 4, 24));
    // Declared after dest, so it is destroyed before the DC that it records.
    testsupport::GdiRecorder recorder(dest);
    BitBlt(dest, 10, 10, 16, 16, icon, 0, 0, SRCINVERT);
    BitBlt(dest, 10, 10, 16, 16, mask, 0, 0, 0x220326);
    // Goes to another DC and must not show up, although it reads from the same icon as a recorded
    // call.
    BitBlt(other, 0, 0, 4, 4, icon, 0, 0, SRCCOPY);
    // Source and destination have the same size, but the call is still recorded under its own name
    // and with both sizes, not turned into a BitBlt.
    StretchBlt(dest, 10, 10, 16, 16, icon, 0, 0, 16, 16, SRCINVERT);
    EXPECT_EQ(recorder.lines(),
        (std::vector<std::string> { "BitBlt 10,10 16x16 <- 0,0 rop 0x660046",
            "BitBlt 10,10 16x16 <- 0,0 rop 0x220326", "StretchBlt 10,10 16x16 <- 0,0 16x16 rop 0x660046" }));
    const POINT line[] = { { 1, 2 }, { 3, 4 }, { 5, 6 } };
    recorder.clear();
    MoveToEx(dest, 1, 1, nullptr);
    LineTo(dest, 4, 1);
    Polyline(dest, line, 3);
    Polygon(dest, line, 3);
    Rectangle(dest, 0, 0, 8, 8);
    RoundRect(dest, 0, 0, 8, 8, 5, 5);
    Ellipse(dest, 2, 2, 6, 6);
    const RECT r { 1, 1, 3, 3 };
    FrameRect(dest, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    InvertRect(dest, &r);
    // One line per call is expected, so a shape that is drawn through another function inside must
    // not add lines of its own. Coordinates appear as they were passed; the brush given to
    // FrameRect is not part of the text.
    EXPECT_EQ(recorder.lines(),
        (std::vector<std::string> { "MoveToEx 1,1", "LineTo 4,1", "Polyline 3: 1,2 3,4 5,6",
            "Polygon 3: 1,2 3,4 5,6", "Rectangle 0,0 8,8", "RoundRect 0,0 8,8 5x5", "Ellipse 2,2 6,6",
            "FrameRect 1,1 3,3", "InvertRect 1,1 3,3" }));
    recorder.stop();
    // stop ends the recording but the lines already taken would remain, so they are cleared to
    // make sure that an empty list means the calls below were not recorded.
    recorder.clear();
    BitBlt(dest, 0, 0, 16, 16, icon, 0, 0, SRCCOPY);
    PatBlt(dest, 0, 0, 1, 1, WHITENESS);
    LineTo(dest, 2, 2);
    EXPECT_TRUE(recorder.lines().empty());
}

} // namespace
