// The splash step: the navigation program's start-up pictures, drawn with the
// platform's GDI into a 24-bit DIB section (a blue gradient, the program's
// name large and its window title below it) and written as 24-bit BMP files
// into the program folder: "TKSplash.bmp" (240 x 320) for the portrait screen
// and "TKSplashLandscape.bmp" (320 x 240) for the landscape one. Nothing
// depends on the time or the machine, so a second run writes the same bytes.
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"
#include "testsupport/platform/bmpwriter.h"
#include "tools/mkdevice/steps/steps.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkdevice {

namespace {

// The program's window title (string 128 up to its first line break).
constexpr const char16_t* kTitle = u"Zelmar-Navigator";
constexpr const char16_t* kName = u"Trekko";

HFONT makeFont(int em, LONG weight)
{
    LOGFONTW lf {};
    lf.lfHeight = -em;
    lf.lfWeight = weight;
    lf.lfQuality = ANTIALIASED_QUALITY;
    const std::u16string face = u"Tahoma";
    for (std::size_t i = 0; i < face.size() && i + 1 < LF_FACESIZE; ++i)
        lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

void drawText(HDC dc, HFONT font, RECT box, const char16_t* text, COLORREF colour)
{
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, text, -1, &box, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    SelectObject(dc, old);
}

// The picture's bytes as a BMP file; empty when the drawing failed.
std::string drawSplash(int width, int height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!bitmap || !dc || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
        return std::string();
    }
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);

    // Dark blue at the top to a lighter blue at the bottom, one row at a time.
    for (int y = 0; y < height; ++y) {
        const int step = y * 96 / (height - 1);
        HBRUSH brush = CreateSolidBrush(
            RGB(static_cast<BYTE>(8 + step / 3), static_cast<BYTE>(32 + step), static_cast<BYTE>(96 + step)));
        RECT row { 0, y, width, y + 1 };
        FillRect(dc, &row, brush);
        DeleteObject(brush);
    }
    const int middle = height / 2;
    HFONT large = makeFont(height / 6, FW_BOLD);
    HFONT small = makeFont(height / 20, FW_NORMAL);
    drawText(dc, large, RECT { 0, middle - height / 6, width, middle }, kName, RGB(255, 255, 255));
    drawText(dc, small, RECT { 0, middle + 4, width, middle + 4 + height / 12 }, kTitle, RGB(224, 232, 255));
    DeleteObject(large);
    DeleteObject(small);
    GdiFlush();

    // The section's rows run top-down in blue, green, red order, each padded
    // to four bytes.
    testsupport::BmpWriter bmp(width, height, 24);
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
            bmp.setPixel(x, y, (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0]);
        }
    }
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    DeleteObject(bitmap);
    const std::vector<std::uint8_t> bytes = bmp.bytes();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

bool splashInputs(const std::vector<std::string>& args, StepInputs&, std::string& error)
{
    if (!args.empty()) {
        error = "splash takes no arguments";
        return false;
    }
    return true;
}

bool splashRun(StepContext& context, const std::vector<std::string>&, std::string& error)
{
    struct Picture {
        const char16_t* name;
        int width;
        int height;
    };
    const std::u16string program = context.variable("PROGRAM");
    for (const Picture& picture :
        { Picture { u"TKSplash.bmp", 240, 320 }, Picture { u"TKSplashLandscape.bmp", 320, 240 } }) {
        const std::string bytes = drawSplash(picture.width, picture.height);
        if (bytes.empty()) {
            error = "cannot draw the splash picture";
            return false;
        }
        if (!context.writeFile(program + u"\\" + picture.name, bytes))
            return false;
    }
    return true;
}

} // namespace mkdevice
