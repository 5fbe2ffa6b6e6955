// Bitmap files: the input is a BMP file. Decodes it from bytes, and when it
// loads, reads every pixel back through a memory DC and copies it into the
// screen's format, so that the bits, the colour table and the masks are used.
#include "fuzz/fuzzroot.h"

#include "platform/ui/ui.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    HBITMAP bitmap = platform::ui::loadDibFromBytes(data, size);
    if (!bitmap)
        return 0;
    fuzz::reachedOpen();
    BITMAP info {};
    if (GetObjectW(bitmap, sizeof info, &info) != int(sizeof info))
        std::abort(); // a loaded bitmap describes itself
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const int width = info.bmWidth < 64 ? info.bmWidth : 64;
    const int height = info.bmHeight < 64 ? info.bmHeight : 64;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (GetPixel(dc, x, y) == CLR_INVALID)
                std::abort(); // every pixel inside the bitmap reads
    HBITMAP screen = CreateBitmap(width, height, 1, 16, nullptr);
    HDC copy = CreateCompatibleDC(nullptr);
    HGDIOBJ oldCopy = SelectObject(copy, screen);
    BitBlt(copy, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(copy, oldCopy);
    DeleteDC(copy);
    DeleteObject(screen);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return 0;
}
