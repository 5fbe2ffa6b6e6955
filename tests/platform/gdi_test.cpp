#include "platform/ui/ui.h"
#include "testsupport/platform/gdirecorder.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A BITMAPINFO with room for masks or a 256-entry colour table.
struct DibInfo {
    BITMAPINFOHEADER header {};
    DWORD extra[256] {};
};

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
    explicit MemDc(HBITMAP bitmap)
        : m_dc(CreateCompatibleDC(nullptr))
        , m_bitmap(bitmap)
    {
        m_old = SelectObject(m_dc, bitmap);
    }
    ~MemDc()
    {
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    operator HDC() const { return m_dc; }

    void fill(COLORREF color)
    {
        HBRUSH brush = CreateSolidBrush(color);
        RECT all { 0, 0, 1000, 1000 };
        FillRect(m_dc, &all, brush);
        DeleteObject(brush);
    }
    void setRow(int y, const std::vector<COLORREF>& colors)
    {
        for (std::size_t x = 0; x < colors.size(); ++x)
            SetPixel(m_dc, int(x), y, colors[x]);
    }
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
    testsupport::UiFixture m_ui;
};

TEST_F(GdiTest, DibRowsArePaddedToFourBytesAndDirectWritesAreSeen)
{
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
        p[0] = 0x30;
        p[1] = 0x20;
        p[2] = 0x10;
        p[rowBytes + 3 * (width - 1) + 2] = 0xFF;
        GdiFlush();
        MemDc dc(bitmap);
        EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0x10, 0x20, 0x30));
        EXPECT_EQ(GetPixel(dc, width - 1, 0), kRed);
        EXPECT_EQ(GetPixel(dc, width, 0), CLR_INVALID);
    }
    // Top-down with a negative height.
    void* bits = nullptr;
    MemDc dc(makeDib(2, -2, 32, &bits));
    static_cast<DWORD*>(bits)[2] = 0x00123456;
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0x12, 0x34, 0x56));
}

TEST_F(GdiTest, SetPixelQuantisesToTheFormat)
{
    DibInfo bitfields = dibInfo(1, 1, 16, BI_BITFIELDS);
    bitfields.extra[0] = 0xF800;
    bitfields.extra[1] = 0x07E0;
    bitfields.extra[2] = 0x001F;
    DibInfo palette = dibInfo(1, 1, 8);
    palette.header.biClrUsed = 3;
    palette.extra[0] = 0x00000000;
    palette.extra[1] = 0x00FF0000; // red
    palette.extra[2] = 0x00204060;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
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
        EXPECT_EQ(SetPixel(dc, 0, 0, RGB(0x13, 0x37, 0x55)), c.expected);
        EXPECT_EQ(GetPixel(dc, 0, 0), c.expected);
        EXPECT_EQ(GetPixel(dc, 1, 0), CLR_INVALID);
        EXPECT_EQ(GetPixel(dc, -1, 0), CLR_INVALID);
    }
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
    HBRUSH brush = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
    HGDIOBJ old = SelectObject(dest, brush);
    for (int code = 0; code < 256; ++code) {
        dest.fill(RGB(0xAA, 0xAA, 0xAA));
        ASSERT_TRUE(BitBlt(dest, 0, 0, 2, 2, src, 0, 0, DWORD(code) << 16)) << code;
        const BYTE b = BYTE(code);
        ASSERT_EQ(GetPixel(dest, 1, 1), RGB(b, b, b)) << code;
    }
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
    EXPECT_FALSE(PatBlt(dest, 0, 0, 1, 1, SRCCOPY));
    SelectObject(dest, old);
    DeleteObject(brush);
}

TEST_F(GdiTest, ColourAndMonochromeConvertThroughTheDcColours)
{
    MemDc colour(makeDib(4, 1, 24));
    colour.setRow(0, { kMagenta, kRed, kMagenta, kGreen });
    SetBkColor(colour, kMagenta);
    MemDc mono(CreateBitmap(4, 1, 1, 1, nullptr));
    ASSERT_TRUE(BitBlt(mono, 0, 0, 4, 1, colour, 0, 0, SRCCOPY));
    EXPECT_EQ(mono.row(0, 4), (std::vector { kWhite, kBlack, kWhite, kBlack }));

    MemDc target(makeDib(4, 1, 24));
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
    SetBkColor(image, kMagenta);
    MemDc mask(CreateBitmap(4, 1, 1, 1, nullptr));
    ASSERT_TRUE(BitBlt(mask, 0, 0, 4, 1, image, 0, 0, NOTSRCCOPY));
    // The mask into the image by SRCAND blackens the key pixels.
    SetTextColor(image, kBlack);
    SetBkColor(image, kWhite);
    ASSERT_TRUE(BitBlt(image, 0, 0, 4, 1, mask, 0, 0, SRCAND));
    EXPECT_EQ(image.row(0, 4), (std::vector { kBlack, RGB(248, 0, 0), kBlack, RGB(0, 248, 0) }));
    // Transparent draw: punch the hole, then paint the image into it.
    MemDc screen(makeDib(4, 1, 16));
    screen.fill(kBlue);
    SetTextColor(screen, kBlack);
    SetBkColor(screen, kWhite);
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
    ASSERT_TRUE(PatBlt(dest, 3, 1, 14, 8, PATCOPY));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            COLORREF expected = kBlack;
            if (x >= 3 && x < 17 && y >= 1 && y < 9) {
                const int bits = 0x81 >> (y % 2);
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
    EXPECT_TRUE(PatBlt(dest, INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX, WHITENESS));
    EXPECT_EQ(GetPixel(dest, 3, 3), kWhite);
    EXPECT_TRUE(StretchBlt(dest, -100000, -100000, 200000, 200000, src, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(GetPixel(dest, 0, 0), kRed);
    EXPECT_TRUE(BitBlt(dest, 1 << 30, 0, 16384, 16384, src, 0, 0, SRCCOPY));
    EXPECT_TRUE(SetViewportOrgEx(dest, INT_MAX, INT_MAX, nullptr));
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
    BITMAP bm {};
    ASSERT_EQ(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    POINT p { 9, 9 };
    ASSERT_TRUE(GetViewportOrgEx(dc, &p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(SetROP2(dc, R2_NOT), R2_COPYPEN);
    EXPECT_EQ(SetROP2(dc, 17), 0);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    ASSERT_TRUE(MoveToEx(dc, 5, 6, nullptr));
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
    auto bppOf = [](HBITMAP b) {
        BITMAP bm {};
        EXPECT_EQ(GetObjectW(b, sizeof bm, &bm), int(sizeof bm));
        DeleteObject(b);
        return int(bm.bmBitsPixel);
    };
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(bppOf(CreateCompatibleBitmap(screen, 4, 4)), 16);
    HDC fresh = CreateCompatibleDC(screen);
    EXPECT_EQ(bppOf(CreateCompatibleBitmap(fresh, 4, 4)), 1);
    DeleteDC(fresh);
    ReleaseDC(nullptr, screen);
    MemDc dib(makeDib(2, 2, 24));
    HBITMAP same = CreateCompatibleBitmap(dib, 3, 3);
    DIBSECTION ds {};
    EXPECT_EQ(GetObjectW(same, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    DeleteObject(same);
}

TEST_F(GdiTest, BadDibHeadersAllocateNothing)
{
    auto make = [](DibInfo info) {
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
    EXPECT_FALSE(make(dibInfo(100000, 100000, 32)));
    EXPECT_FALSE(make(dibInfo(INT_MAX, 2, 32)));
    EXPECT_FALSE(make(dibInfo(2, INT_MIN, 32)));
    EXPECT_FALSE(make(dibInfo(4, 4, 24, BI_BITFIELDS)));
    EXPECT_FALSE(make(dibInfo(4, 4, 8, 1 /* run-length */)));
    EXPECT_FALSE(make(dibInfo(4, 4, 7)));
    DibInfo small = dibInfo(4, 4, 24);
    small.header.biSize = 12;
    EXPECT_FALSE(make(small));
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
    SelectObject(first, brush);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(brush));
    // Still selected, so still drawn with.
    EXPECT_TRUE(PatBlt(first, 0, 0, 2, 2, PATCOPY));
    EXPECT_EQ(GetPixel(first, 1, 1), RGB(248, 0, 0));
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);

    EXPECT_EQ(SelectObject(first, original), HGDIOBJ(bitmap));
    EXPECT_TRUE(SelectObject(first, GetStockObject(BLACK_BRUSH)));
    // Deselected: now gone, and every use of the handle fails.
    BITMAP bm {};
    EXPECT_EQ(GetObjectW(bitmap, sizeof bm, &bm), 0);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    EXPECT_EQ(CreatePatternBrush(bitmap), nullptr);
    EXPECT_TRUE(DeleteDC(first));
    EXPECT_FALSE(DeleteDC(first));
    EXPECT_FALSE(BitBlt(first, 0, 0, 1, 1, second, 0, 0, SRCCOPY));
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
}

TEST_F(GdiTest, WindowDcDrawsOnTheScreenInsideItsVisibleRegion)
{
    HDC screen = GetDC(nullptr);
    MemDc src(CreateCompatibleBitmap(screen, 4, 4));
    src.fill(kRed);
    ASSERT_TRUE(BitBlt(screen, 238, 318, 4, 4, src, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(screen, 239, 319), RGB(248, 0, 0));
    EXPECT_EQ(platform::ui::screenSurface()->pixel(239, 319), 0xF800);
    // The screen as a source, onto itself.
    ASSERT_TRUE(BitBlt(screen, 0, 0, 2, 2, screen, 238, 318, SRCCOPY));
    EXPECT_EQ(GetPixel(screen, 1, 1), RGB(248, 0, 0));
    EXPECT_EQ(GetPixel(screen, 240, 0), CLR_INVALID);
    ReleaseDC(nullptr, screen);
}

} // namespace

namespace {

TEST_F(GdiTest, RecorderSeesTheCallsOfItsDcWhileOn)
{
    MemDc icon(makeDib(16, 16, 24));
    MemDc mask(makeDib(16, 16, 24));
    MemDc dest(makeDib(32, 32, 24));
    MemDc other(makeDib(4, 4, 24));
    testsupport::GdiRecorder recorder(dest);
    BitBlt(dest, 10, 10, 16, 16, icon, 0, 0, SRCINVERT);
    BitBlt(dest, 10, 10, 16, 16, mask, 0, 0, 0x220326);
    BitBlt(other, 0, 0, 4, 4, icon, 0, 0, SRCCOPY);
    StretchBlt(dest, 10, 10, 16, 16, icon, 0, 0, 16, 16, SRCINVERT);
    EXPECT_EQ(recorder.lines(),
        (std::vector<std::string> { "BitBlt 10,10 16x16 <- 0,0 rop 0x660046",
            "BitBlt 10,10 16x16 <- 0,0 rop 0x220326", "StretchBlt 10,10 16x16 <- 0,0 16x16 rop 0x660046" }));
    recorder.stop();
    recorder.clear();
    BitBlt(dest, 0, 0, 16, 16, icon, 0, 0, SRCCOPY);
    PatBlt(dest, 0, 0, 1, 1, WHITENESS);
    EXPECT_TRUE(recorder.lines().empty());
}

} // namespace
