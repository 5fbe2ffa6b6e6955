// Text on the paint path: map labels drawn with ExtTextOutW and captions
// measured and wrapped with DrawTextW. Linked into gdi_bench.
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A 240x320 24-bit picture in a memory DC with a label font selected.
struct LabelCanvas {
    LabelCanvas(LONG angle, BYTE quality)
        : dc(CreateCompatibleDC(nullptr))
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 240;
        info.bmiHeader.biHeight = -320;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        oldBitmap = SelectObject(dc, bitmap);
        LOGFONTW lf {};
        lf.lfHeight = -13;
        lf.lfWeight = FW_NORMAL;
        lf.lfEscapement = lf.lfOrientation = angle;
        lf.lfQuality = quality;
        const char16_t face[] = u"Microsoft Sans Serif";
        for (int i = 0; face[i]; ++i)
            lf.lfFaceName[i] = face[i];
        font = CreateFontIndirectW(&lf);
        oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
    }
    ~LabelCanvas()
    {
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        DeleteDC(dc);
        DeleteObject(font);
        DeleteObject(bitmap);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ oldBitmap;
    HFONT font;
    HGDIOBJ oldFont;
};

// ExtTextOutW of a 12-character label; args: angle (tenths), antialiased.
void BM_ExtTextOutLabel(benchmark::State& state)
{
    LabelCanvas canvas(LONG(state.range(0)), state.range(1) ? ANTIALIASED_QUALITY : NONANTIALIASED_QUALITY);
    const std::u16string label = u"Hauptstraße ";
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ExtTextOutW(canvas.dc, 60, 160, 0, nullptr, label.c_str(), UINT(label.size()), nullptr));
}
BENCHMARK(BM_ExtTextOutLabel)
    ->ArgNames({ "angle", "aa" })
    ->Args({ 0, 1 })
    ->Args({ 300, 1 })
    ->Args({ 0, 0 })
    ->Args({ 300, 0 });

// DT_CALCRECT | DT_WORDBREAK of a 255-character caption in a 200-pixel box.
void BM_DrawTextCalcCaption(benchmark::State& state)
{
    LabelCanvas canvas(0, ANTIALIASED_QUALITY);
    std::u16string caption;
    while (caption.size() < 255)
        caption += u"Route calculated via the fastest roads, avoiding ferries. ";
    caption.resize(255);
    for (auto _ : state) {
        RECT r { 0, 0, 200, 0 };
        benchmark::DoNotOptimize(
            DrawTextW(canvas.dc, caption.c_str(), int(caption.size()), &r, DT_CALCRECT | DT_WORDBREAK));
    }
}
BENCHMARK(BM_DrawTextCalcCaption);

} // namespace
