/*
 * Checks bitmap loading and PNG saving by comparing pixels after a round trip. For loading, a
 * table of file kinds drives a builder that writes the same small picture in each kind; the loaded
 * bitmap is read back through a memory DC, and the same files, cut short or with altered header
 * fields, must be refused. For saving, pixels are drawn into a memory DC or a window, saved, and
 * read again with libpng. The expected colours depend on the depth, since 16-bit surfaces keep
 * fewer bits than were drawn.
 */
#include "platform/ui/ui.h"
#include "testsupport/platform/bmpwriter.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr COLORREF kImageRed = RGB(255, 0, 0);
constexpr COLORREF kImageGreen = RGB(0, 255, 0);
constexpr COLORREF kImageBlue = RGB(0, 0, 255);
constexpr COLORREF kImageWhite = RGB(255, 255, 255);
constexpr COLORREF kImageBlack = RGB(0, 0, 0);

// The colours of a bitmap, read through a memory DC, row by row.
std::vector<COLORREF> pixelsOf(HBITMAP bitmap, int width, int height)
{
    // The bitmap must not be selected into another DC at this time. It is deselected again at the
    // end, so the caller can delete it.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    std::vector<COLORREF> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteDC(dc);
    return out;
}

// The caller owns the returned bitmap. Callers pass temporaries that are gone by the time the
// pixels are read, so the bitmap needs its own copy of the bits.
HBITMAP load(const std::vector<std::uint8_t>& bytes)
{
    return platform::ui::loadDibFromBytes(bytes.data(), bytes.size());
}

// A 3x2 picture in one kind of file: red, green, blue / white, black, red.
struct Variant {
    const char* name;
    int bpp;
    // Size of the info header in bytes: 40 for the plain one, 108 for version 4, 124 for version
    // 5.
    std::uint32_t header;
    bool topDown;
    bool bitfields;
    // Red, green and blue masks in that order; read only when bitfields is set.
    std::array<std::uint32_t, 3> masks;
};

testsupport::BmpWriter picture(const Variant& v)
{
    testsupport::BmpWriter bmp(3, 2, v.bpp);
    bmp.topDown(v.topDown).headerSize(v.header);
    if (v.bitfields)
        bmp.bitfields(v.masks);
    const COLORREF colours[6] = { kImageRed, kImageGreen, kImageBlue, kImageWhite, kImageBlack, kImageRed };
    if (v.bpp <= 8) {
        // The order of this table fixes the indices chosen in the switch below: 0 black, 1 white,
        // 2 red, 3 green, 4 blue. At 1 bpp only the first two exist.
        std::vector<COLORREF> table { kImageBlack, kImageWhite };
        if (v.bpp > 1)
            table.insert(table.end(), { kImageRed, kImageGreen, kImageBlue });
        bmp.palette(table);
    }
    for (int i = 0; i < 6; ++i) {
        // One bit cannot hold the colours, so at 1 bpp just pixel 3, the first of the second row,
        // is white and the rest are black.
        const COLORREF c = v.bpp == 1 ? (i == 3 ? kImageWhite : kImageBlack) : colours[i];
        std::uint32_t value = 0;
        const std::uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
        switch (v.bpp) {
        case 1:
        case 4:
        case 8:
            value = c == kImageBlack ? 0
                : c == kImageWhite   ? 1
                : c == kImageRed     ? 2
                : c == kImageGreen   ? 3
                                     : 4;
            break;
        case 16:
            // With masks green has six bits, without them five: pure green becomes 63 << 5 =
            // 0x07E0 or 31 << 5 = 0x03E0, and pure red 0xF800 or 0x7C00.
            value = v.bitfields ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            break;
        case 24:
            value = (r << 16) | (g << 8) | b;
            break;
        default:
            // The masked form puts the channels in places no default layout uses, so red is
            // 0x0000FF00 instead of 0x00FF0000. A loader that ignored the masks would return wrong
            // colours.
            value = v.bitfields ? (b << 24) | (g << 16) | (r << 8) : (r << 16) | (g << 8) | b;
            break;
        }
        // Index 4 is column 1 of row 1. Rows count from the top of the picture here, also for the
        // bottom-up variants.
        bmp.setPixel(i % 3, i / 3, value);
    }
    return bmp;
}

// Tests below pick entries 2, 4 and 6 by index, so new variants belong at the end.
const Variant kVariants[] = {
    { "1 bpp", 1, 40, false, false, {} },
    { "4 bpp top-down", 4, 40, true, false, {} },
    { "8 bpp v4 header", 8, 108, false, false, {} },
    { "16 bpp 5-5-5", 16, 40, false, false, {} },
    { "16 bpp 5-6-5 masks", 16, 40, true, true, { 0xF800, 0x07E0, 0x001F } },
    { "16 bpp masks in a v5 header", 16, 124, false, true, { 0xF800, 0x07E0, 0x001F } },
    { "24 bpp", 24, 40, false, false, {} },
    { "24 bpp top-down v5", 24, 124, true, false, {} },
    { "32 bpp", 32, 40, false, false, {} },
    { "32 bpp masks", 32, 108, true, true, { 0x0000FF00, 0x00FF0000, 0xFF000000 } },
};

class GdiImageTest : public ::testing::Test {
protected:
    testsupport::UiFixture m_ui;
};

TEST_F(GdiImageTest, EveryVariantLoadsInItsOwnDepth)
{
    for (const Variant& v : kVariants) {
        HBITMAP bitmap = load(picture(v).bytes());
        ASSERT_TRUE(bitmap) << v.name;
        DIBSECTION ds {};
        // GetObjectW fills a whole DIBSECTION only for a DIB section; for another kind of bitmap
        // it would return the smaller size of a BITMAP.
        ASSERT_EQ(GetObjectW(bitmap, sizeof ds, &ds), int(sizeof ds)) << v.name;
        EXPECT_EQ(ds.dsBm.bmBitsPixel, v.bpp) << v.name;
        EXPECT_EQ(ds.dsBm.bmWidth, 3);
        EXPECT_EQ(ds.dsBm.bmHeight, 2);
        // These lists must match what picture() draws, including its black and white form for 1
        // bpp.
        std::vector<COLORREF> expected = v.bpp == 1 ? std::vector<COLORREF> { kImageBlack, kImageBlack,
            kImageBlack, kImageWhite, kImageBlack, kImageBlack }
                                                    : std::vector<COLORREF> { kImageRed, kImageGreen,
                                                          kImageBlue, kImageWhite, kImageBlack, kImageRed };
        if (v.bpp == 16) {
            // Five bits a channel (six for green in 5-6-5) read back scaled up.
            const int greenBits = v.bitfields ? 6 : 5;
            for (COLORREF& c : expected)
                c = RGB(BYTE(GetRValue(c) >> 3 << 3),
                    BYTE(GetGValue(c) >> (8 - greenBits) << (8 - greenBits)), BYTE(GetBValue(c) >> 3 << 3));
        }
        EXPECT_EQ(pixelsOf(bitmap, 3, 2), expected) << v.name;
        DeleteObject(bitmap);
    }
}

TEST_F(GdiImageTest, LoadsFromADevicePath)
{
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.makeDir(u"\\Skins"));
    ASSERT_TRUE(picture(kVariants[6]).writeFile(u"\\Skins\\Main.bmp"));
    // The case differs from the name the file was written under, so the lookup must ignore case.
    HBITMAP bitmap = SHLoadDIBitmap(u"\\skins\\MAIN.BMP");
    ASSERT_TRUE(bitmap);
    // The file is stored bottom-up, so getting red, green, blue here shows that row 0 is the top
    // of the picture and not the first row in the file.
    EXPECT_EQ(pixelsOf(bitmap, 3, 1), (std::vector<COLORREF> { kImageRed, kImageGreen, kImageBlue }));
    DeleteObject(bitmap);
    EXPECT_FALSE(SHLoadDIBitmap(u"\\Skins\\missing.bmp"));
    EXPECT_FALSE(SHLoadDIBitmap(nullptr));
}

TEST_F(GdiImageTest, TruncatedFilesFailAtEveryLength)
{
    for (const Variant& v : kVariants) {
        const std::vector<std::uint8_t> bytes = picture(v).bytes();
        // Runs from the empty file up to one byte short of the whole; the full length is left out
        // because it must load.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            // An exact copy on the heap, so that any read past it is caught.
            std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
            cut.shrink_to_fit();
            EXPECT_FALSE(load(cut)) << v.name << " cut to " << n;
        }
    }
}

TEST_F(GdiImageTest, LyingHeadersFail)
{
    using Bytes = std::vector<std::uint8_t>;
    // Writes little-endian, as BMP fields are stored: 0x0B13 becomes the bytes 13 0B 00 00.
    auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    auto put16 = [](Bytes& b, std::size_t at, std::uint16_t v) {
        b[at] = std::uint8_t(v);
        b[at + 1] = std::uint8_t(v >> 8);
    };
    const Bytes good8 = picture(kVariants[2]).bytes(); // 8 bpp, 5 colours
    const Bytes good24 = picture(kVariants[6]).bytes();
    const Bytes masks16 = picture(kVariants[4]).bytes();
    struct Case {
        const char* name;
        const Bytes& base;
        void (*cut)(Bytes&);
    };
    // The case lambdas become plain function pointers, so they cannot capture. Static variables
    // can be used without a capture, which the two local lambdas above could not.
    static auto p32 = put32;
    static auto p16 = put16;
    // Offsets count from the start of the file: 10 is the offset of the bits, 14 the header size,
    // 18 the width, 22 the height, 26 the planes, 28 the depth, 30 the compression, 46 the colour
    // count and 54 the first mask. Width 5 is the first that overruns: rows are padded to four
    // bytes, so widths 3 and 4 both take 12 bytes, while 5 takes 16. The mask 0x0B13 has zero bits
    // between its ones.
    const Case cases[] = {
        { "magic", good24, [](Bytes& b) { b[0] = 'X'; } },
        { "header size 12", good24, [](Bytes& b) { p32(b, 14, 12); } },
        { "header size 64", good24, [](Bytes& b) { p32(b, 14, 64); } },
        { "zero width", good24, [](Bytes& b) { p32(b, 18, 0); } },
        { "negative width", good24, [](Bytes& b) { p32(b, 18, 0xFFFFFFFF); } },
        { "zero height", good24, [](Bytes& b) { p32(b, 22, 0); } },
        { "most negative height", good24, [](Bytes& b) { p32(b, 22, 0x80000000); } },
        { "huge width", good24, [](Bytes& b) { p32(b, 18, 0x7FFFFFFF); } },
        { "huge height", good24, [](Bytes& b) { p32(b, 22, 0x7FFFFFFF); } },
        { "width beyond the bits", good24, [](Bytes& b) { p32(b, 18, 5); } },
        { "two planes", good24, [](Bytes& b) { p16(b, 26, 2); } },
        { "12 bits", good24, [](Bytes& b) { p16(b, 28, 12); } },
        { "run-length compressed", good8, [](Bytes& b) { p32(b, 30, 1); } },
        { "bit fields on 24 bits", good24, [](Bytes& b) { p32(b, 30, 3); } },
        { "more colours than the depth", good8, [](Bytes& b) { p32(b, 46, 257); } },
        { "colour table past the bits", good8, [](Bytes& b) { p32(b, 46, 200); } },
        { "bits offset past the end", good24, [](Bytes& b) { p32(b, 10, 0xFFFFFFF0); } },
        { "bits offset inside the header", good24, [](Bytes& b) { p32(b, 10, 20); } },
        { "zero mask", masks16, [](Bytes& b) { p32(b, 54, 0); } },
        { "mask wider than 16 bits", masks16, [](Bytes& b) { p32(b, 54, 0x1F0000); } },
        { "mask with a gap", masks16, [](Bytes& b) { p32(b, 58, 0x0B13); } },
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so one fault cannot hide another and good8 is still
        // whole for the check after the loop.
        Bytes bytes = c.base;
        c.cut(bytes);
        EXPECT_FALSE(load(bytes)) << c.name;
    }
    // The untouched file must load, or the refusals above would prove nothing.
    const HBITMAP good = load(good8);
    EXPECT_TRUE(good);
    DeleteObject(good);
    EXPECT_FALSE(platform::ui::loadDibFromBytes(nullptr, 100));
}

// A PNG file's pixels as COLORREFs, row by row; empty when it cannot be read.
std::vector<COLORREF> readPng(const std::string& path, int& width, int& height)
{
    // libpng wants the structure zeroed and the version set before the first call.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    // Must be set between the two read calls: the buffer size is worked out from it. At three
    // bytes a pixel a 7x5 picture needs 105 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = int(image.width);
    height = int(image.height);
    std::vector<COLORREF> out;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.push_back(RGB(bytes[i], bytes[i + 1], bytes[i + 2]));
    return out;
}

LRESULT plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(GdiImageTest, PngFilesReadBackPixelEqual)
{
    testsupport::TempDeviceRoot root;
    // A memory DC on a 24-bit DIB: exact colours.
    BITMAPINFO info {};
    info.bmiHeader = BITMAPINFOHEADER { 40, 7, 5, 1, 24, BI_RGB, 0, 0, 0, 0, 0 };
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, dib);
    // The largest products are 222, 204 and 216, so the casts lose nothing. Red tells the column
    // and green the row, so a flipped or shifted picture cannot compare equal.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            SetPixel(mem, x, y, RGB(BYTE(x * 37), BYTE(y * 51), BYTE(x * y * 9)));
    std::vector<COLORREF> drawn;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            drawn.push_back(GetPixel(mem, x, y));
    const std::string memPath = root.path() + "/mem.png";
    ASSERT_TRUE(platform::ui::saveDcPng(mem, memPath));
    int w = 0, h = 0;
    EXPECT_EQ(readPng(memPath, w, h), drawn);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_FALSE(platform::ui::saveDcPng(mem, root.path() + "/no/such/folder/x.png"));
    EXPECT_FALSE(platform::ui::saveDcPng(HDC {}, memPath));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);

    // A window's area of the screen, through its DC and by its handle.
    WNDCLASSW wc {};
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = u"PngWindow";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // A popup without a border: its client pixel 0,0 is the screen pixel 30,40, which the GetPixel
    // check below relies on.
    HWND window = CreateWindowExW(
        0, u"PngWindow", u"", WS_POPUP | WS_VISIBLE, 30, 40, 20, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    HDC screen = GetDC(nullptr);
    HDC dc = GetDC(window);
    // The 5-6-5 screen saves each field widened by repeating its top bits:
    // white stays white and a mid colour is not darkened, while GetPixel
    // answers the plain shift.
    struct Shade {
        COLORREF drawn;
        COLORREF saved;
        COLORREF read;
    };
    // For 100, 150, 200 the screen keeps 12, 37 and 25. Shifted back that is 96, 148, 200; with
    // the top bits repeated it is 96 + 3, 148 + 2 and 200 + 6, so 99, 150, 206.
    const Shade shades[] = {
        { kImageWhite, kImageWhite, RGB(248, 252, 248) },
        { kImageBlack, kImageBlack, kImageBlack },
        { RGB(100, 150, 200), RGB(99, 150, 206), RGB(96, 148, 200) },
        { kImageRed, kImageRed, RGB(248, 0, 0) },
    };
    std::vector<COLORREF> expected;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // The shades run in diagonal stripes, so neighbours in a row or column differ and an
            // area saved one pixel off would be noticed.
            const Shade& shade = shades[std::size_t(x + y) % std::size(shades)];
            SetPixel(dc, x, y, shade.drawn);
            EXPECT_EQ(GetPixel(screen, 30 + x, 40 + y), shade.read);
            expected.push_back(shade.saved);
        }
    const std::string windowPath = root.path() + "/window.png";
    ASSERT_TRUE(platform::ui::saveDcPng(dc, windowPath));
    EXPECT_EQ(readPng(windowPath, w, h), expected);
    ASSERT_TRUE(platform::ui::saveWindowPng(window, windowPath));
    EXPECT_EQ(readPng(windowPath, w, h), expected);
    // Saves over the window's file; the whole screen is 240 by 320 pixels, so only the count is
    // compared.
    ASSERT_TRUE(platform::ui::saveScreenPng(windowPath));
    EXPECT_EQ(readPng(windowPath, w, h).size(), 240u * 320u);
    ReleaseDC(window, dc);
    ReleaseDC(nullptr, screen);
    DestroyWindow(window);
    // The handle is stale after DestroyWindow, and saving must fail instead of writing a picture.
    EXPECT_FALSE(platform::ui::saveWindowPng(window, windowPath));
}

} // namespace
