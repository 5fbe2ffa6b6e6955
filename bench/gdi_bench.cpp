// The raster paths that the map and every skinned control are painted with.
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The pixel pointer is dropped, since the bitmap is only drawn through a DC. The caller owns the
// handle; here Picture takes it over and deletes it.
HBITMAP dib24(int width, int height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run from the top down.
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
        // CreateBitmap without bits leaves the pixels undefined, so they are set to white. The
        // rectangle is larger than the bitmaps used here, at most 240 by 320, and is clipped to
        // them.
        PatBlt(dc, 0, 0, 1000, 1000, WHITENESS);
    }
    ~Picture()
    {
        // A bitmap must not be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Members are initialised in the order of declaration, and `old` needs `dc`, so `dc` must stay
    // ahead of it.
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
    // The source has 24 bits per pixel and the target 16, so unlike the plain copy this one
    // converts 76,800 pixels per call.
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
    // Both sides shrink by the same factor, 200 / 240 = 150 / 180 = 5/6, and the target rectangle
    // lies wholly inside the screen bitmap.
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
        // The order of the three steps matters: where the middle one leaves the target alone, the
        // second XOR with the icon undoes the first and the background returns.
        BitBlt(dest.dc, 100, 100, 16, 16, icon.dc, 0, 0, SRCINVERT);
        BitBlt(dest.dc, 100, 100, 16, 16, mask.dc, 0, 0, 0x220326);
        benchmark::DoNotOptimize(BitBlt(dest.dc, 100, 100, 16, 16, icon.dc, 0, 0, SRCINVERT));
    }
}
BENCHMARK(BM_TransparentIcon16);

// A road of 1024 points winding over the whole screen.
std::vector<POINT> road()
{
    std::vector<POINT> points;
    for (int i = 0; i < 1024; ++i) {
        // Dividing by 1023 lets t run from exactly 0 to exactly 1. x stays within 10 to 230 and y
        // within the 320 rows, so the line is not clipped away at the edges.
        const double t = i / 1023.0;
        points.push_back(
            POINT { LONG(120 + 110 * std::sin(t * 37.0)), LONG(5 + 310 * t + 8 * std::cos(t * 91.0)) });
    }
    return points;
}

void BM_Polyline1024(benchmark::State& state)
{
    Picture dest(CreateBitmap(240, 320, 1, 16, nullptr));
    const std::vector<POINT> points = road();
    // The argument is the pen width, 1 or 8, so the two runs compare a thin line with a wide one
    // over the same 1023 segments.
    HPEN pen = CreatePen(PS_SOLID, int(state.range(0)), RGB(255, 128, 0));
    HGDIOBJ old = SelectObject(dest.dc, pen);
    for (auto _ : state)
        benchmark::DoNotOptimize(Polyline(dest.dc, points.data(), int(points.size())));
    // The pen has to leave the DC before it is deleted; the DC itself lives until `dest` is
    // destroyed at the end of the function.
    SelectObject(dest.dc, old);
    DeleteObject(pen);
}
BENCHMARK(BM_Polyline1024)->Arg(1)->Arg(8);

// An area outline of 200 vertices: a star around the screen's centre.
void BM_PolygonFill200(benchmark::State& state)
{
    Picture dest(CreateBitmap(240, 320, 1, 16, nullptr));
    std::vector<POINT> points;
    for (int i = 0; i < 200; ++i) {
        // Even vertices lie at radius 90 and odd ones at 150, which gives 100 spikes. With x
        // scaled by 0.75 the star spans about 7 to 232 across and 10 to 310 down, inside the 240
        // by 320 bitmap.
        const double angle = i * 2 * 3.141592653589793 / 200, radius = i % 2 ? 150 : 90;
        points.push_back(
            POINT { LONG(120 + radius * 0.75 * std::cos(angle)), LONG(160 + radius * std::sin(angle)) });
    }
    HBRUSH brush = CreateSolidBrush(RGB(200, 220, 160));
    HGDIOBJ oldBrush = SelectObject(dest.dc, brush);
    // Without a pen no outline is drawn, so only the fill is timed. NULL_PEN is a stock object and
    // needs no deletion, unlike the brush.
    HGDIOBJ oldPen = SelectObject(dest.dc, GetStockObject(NULL_PEN));
    for (auto _ : state)
        benchmark::DoNotOptimize(Polygon(dest.dc, points.data(), int(points.size())));
    SelectObject(dest.dc, oldPen);
    SelectObject(dest.dc, oldBrush);
    DeleteObject(brush);
}
BENCHMARK(BM_PolygonFill200);

} // namespace
