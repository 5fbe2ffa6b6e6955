// The raster paths that the map and every skinned control are painted with.
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>

namespace {

HBITMAP dib24(int width, int height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// A memory DC holding a bitmap for the length of one benchmark.
struct Picture {
    explicit Picture(HBITMAP b)
        : dc(CreateCompatibleDC(nullptr))
        , bitmap(b)
        , old(SelectObject(dc, b))
    {
        PatBlt(dc, 0, 0, 1000, 1000, WHITENESS);
    }
    ~Picture()
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

void BM_BitBltScreenFormat(benchmark::State& state)
{
    Picture src(CreateBitmap(240, 320, 1, 16, nullptr));
    Picture dest(CreateBitmap(240, 320, 1, 16, nullptr));
    for (auto _ : state)
        benchmark::DoNotOptimize(BitBlt(dest.dc, 0, 0, 240, 320, src.dc, 0, 0, SRCCOPY));
}
BENCHMARK(BM_BitBltScreenFormat);

void BM_BitBltDib24ToScreenFormat(benchmark::State& state)
{
    Picture src(dib24(240, 320));
    Picture dest(CreateBitmap(240, 320, 1, 16, nullptr));
    for (auto _ : state)
        benchmark::DoNotOptimize(BitBlt(dest.dc, 0, 0, 240, 320, src.dc, 0, 0, SRCCOPY));
}
BENCHMARK(BM_BitBltDib24ToScreenFormat);

void BM_StretchBltSchematicView(benchmark::State& state)
{
    Picture src(dib24(240, 180));
    Picture dest(CreateBitmap(240, 320, 1, 16, nullptr));
    for (auto _ : state)
        benchmark::DoNotOptimize(StretchBlt(dest.dc, 20, 40, 200, 150, src.dc, 0, 0, 240, 180, SRCCOPY));
}
BENCHMARK(BM_StretchBltSchematicView);

void BM_TransparentIcon16(benchmark::State& state)
{
    Picture icon(CreateBitmap(16, 16, 1, 16, nullptr));
    Picture mask(CreateBitmap(16, 16, 1, 16, nullptr));
    Picture dest(CreateBitmap(240, 320, 1, 16, nullptr));
    for (auto _ : state) {
        BitBlt(dest.dc, 100, 100, 16, 16, icon.dc, 0, 0, SRCINVERT);
        BitBlt(dest.dc, 100, 100, 16, 16, mask.dc, 0, 0, 0x220326);
        benchmark::DoNotOptimize(BitBlt(dest.dc, 100, 100, 16, 16, icon.dc, 0, 0, SRCINVERT));
    }
}
BENCHMARK(BM_TransparentIcon16);

} // namespace
