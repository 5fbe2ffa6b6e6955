// Font files handed to FreeType by AddFontResourceW: the input is a font file.
// When it is added, fonts made by its file name (plain, bold, italic,
// antialiased, rotated; small and large) draw, measure and wrap text of
// characters it may lack into a small bitmap, then the font goes again.
#include "fuzz/fuzzroot.h"

#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"

#include <cstdlib>

namespace {

constexpr const WCHAR* kFont = u"\\Fonts\\fuzzface.ttf";
constexpr WCHAR kText[] = u"Ao \u00e4\u00df\u0416\u20ac\u2192\ufffd\r\nAA oo A";

struct Style {
    int height;
    LONG weight;
    DWORD italic;
    int escapement;
    DWORD quality;
};
constexpr Style kStyles[] = {
    { -12, FW_NORMAL, 0, 0, NONANTIALIASED_QUALITY },
    { -7, FW_BOLD, 1, 0, ANTIALIASED_QUALITY },
    { 30, FW_NORMAL, 0, 450, ANTIALIASED_QUALITY },
    { -1, FW_BOLD, 0, 2700, DEFAULT_QUALITY },
};

void draw(HDC dc, const Style& style)
{
    HFONT font = CreateFontW(style.height, 0, style.escapement, style.escapement, style.weight, style.italic,
        1, 1, 0, 0, 0, style.quality, 0, u"fuzzface");
    if (!font)
        return;
    const HGDIOBJ old = SelectObject(dc, font);
    const int length = int(std::size(kText) - 1);
    TEXTMETRICW metrics {};
    static_cast<void>(GetTextMetricsW(dc, &metrics));
    SIZE size {};
    static_cast<void>(GetTextExtentPoint32W(dc, kText, length, &size));
    INT fit = 0;
    INT extents[std::size(kText)] {};
    static_cast<void>(GetTextExtentExPointW(dc, kText, length, 40, &fit, extents, &size));
    static_cast<void>(TextOutW(dc, 2, 20, kText, length));
    RECT box { 0, 0, 60, 40 };
    static_cast<void>(DrawTextW(dc, kText, length, &box, DT_WORDBREAK | DT_CENTER));
    SelectObject(dc, old);
    DeleteObject(font);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    fuzz::putDeviceFile(kFont, data, size);
    if (AddFontResourceW(kFont) != 1)
        return 0;
    fuzz::reachedOpen();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 48);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    for (const Style& style : kStyles)
        draw(dc, style);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    if (!RemoveFontResourceW(kFont))
        std::abort(); // an added font can be removed
    return 0;
}
