// The label layer in every paint: placing 200 labels into an empty layer
// (rotated boxes, mixed kinds, about half of them overlapping another), and
// drawing 200 placed labels with halos, the font cache warm. The picture is
// 1200 x 800 pixels, so that every label lands on it.
#include "mapdisplay/maplabels.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Offer {
    POINT a;
    POINT b;
    std::u16string text;
    std::uint32_t kind;
};

// Street labels on a grid of cells 120 x 40 pixels, ten to a row, turned
// by up to 20 degrees either way. With `paired`, every second offer shares
// the cell of the one before it, a few pixels along, so that about half of
// the offers meet a placed label (and, by kind, evict it or are refused).
std::vector<Offer> offers(int count, bool paired)
{
    std::vector<Offer> list;
    for (int i = 0; i < count; ++i) {
        const int cell = paired ? i / 2 : i;
        const int x = 60 + (cell % 10) * 120;
        const int y = 20 + (cell / 10) * 40;
        const double angle = ((i * 37) % 41 - 20) * 0.0174533;
        const int dx = int(30 * std::cos(angle));
        const int dy = int(30 * std::sin(angle));
        const int nudge = paired ? (i % 2) * 8 : 0;
        list.push_back(Offer { POINT { x - dx + nudge, y - dy }, POINT { x + dx + nudge, y + dy },
            u"Street " + std::u16string(1, char16_t(u'A' + i % 26))
                + std::u16string(1, char16_t(u'a' + i / 26)),
            std::uint32_t(1000 + (i * 7) % 40) });
    }
    return list;
}

class Picture {
public:
    Picture()
    {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, 1200, 800);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
    }
    ~Picture()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

void BM_Insert(benchmark::State& state)
{
    Picture picture;
    LabelLayer layer;
    layer.prepare(picture.dc);
    const auto list = offers(200, true);
    std::size_t placed = 0;
    for (auto _ : state) {
        layer.clear();
        for (const Offer& o : list) {
            const POINT line[] = { o.a, o.b };
            layer.addLineLabel(line, 2, o.text, o.kind);
        }
        placed = layer.labels().size();
    }
    state.counters["placed"] = double(placed);
}
BENCHMARK(BM_Insert)->Name("insert")->Unit(benchmark::kMicrosecond);

void BM_DrawAll(benchmark::State& state)
{
    Picture picture;
    LabelLayer layer;
    layer.prepare(picture.dc);
    for (const Offer& o : offers(200, false)) {
        const POINT line[] = { o.a, o.b };
        layer.addPointLabel(line[0], line[1], o.text, 500, nullptr, 0x3C3C3C, 0xDCDCDC);
    }
    layer.drawAll(picture.dc, true);
    for (auto _ : state) {
        layer.drawAll(picture.dc, true);
    }
    state.counters["labels"] = double(layer.labels().size());
}
BENCHMARK(BM_DrawAll)->Name("drawAll")->Unit(benchmark::kMicrosecond);

} // namespace
