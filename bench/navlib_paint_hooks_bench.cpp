// The map control facade's share of a full repaint: a 240 x 320 facade over
// the demo town (generated into a temporary folder) at city zoom (2 m per
// pixel, centred on the crossing of the main roads), repainted as a
// WM_PAINT does it, with 0, 10 and 100 highlighted street elements (the
// streets nearest the centre first) and with an element path of about 2,000
// points, in plan and in perspective view. The case `bare` is the same
// repaint of a map control core without the facade's hooks; subtract it for
// the facade's cost. `element_id_signal` is one element-id callback as the
// painter fires it, through the core's signal into the facade's handler.
// Counters: `elements` (highlighted elements or path elements) and `points`
// (the path's points).
#include "navlib/mapcontrolimpl.h"
#include "platform/ui/winuser.h"
#include "testsupport/navlib/navmapfixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr FloatPoint kCentre { 8.51500F, 49.51000F };
constexpr double kCityScale = 2.0;

LRESULT frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void pump()
{
    MSG msg {};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Latin-1 range is all the demo town's names need.
std::u16string widen(const std::string& utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(char16_t(c));
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            out.push_back(char16_t(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
            ++i;
        }
    }
    return out;
}

struct Town {
    Town()
    {
        std::ifstream in(TREKKO_SOURCE_DIR "/data/maps/demo-town.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!map.openDescribed(text.str(), "demo-town"))
            return;
        WNDCLASSW wc {};
        wc.lpfnWndProc = frameProc;
        wc.lpszClassName = u"PaintHooksBenchFrame";
        RegisterClassW(&wc);
        frame = CreateWindowExW(0, u"PaintHooksBenchFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
            nullptr, nullptr, nullptr, nullptr);
        bareFrame = CreateWindowExW(0, u"PaintHooksBenchFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
            nullptr, nullptr, nullptr, nullptr);
        if (!frame || !bareFrame)
            return;
        control = std::make_unique<MapControlImpl>(&map.core);
        control->setEngine(map.core.retrievalEngine);
        if (!control->create(frame, 0, 0, 240, 320))
            return;
        pump();
        bare = std::make_unique<MapControlCore>();
        if (!bare->create(bareFrame, nullptr, WS_CHILD | WS_VISIBLE, false))
            return;
        bare->attachEngine(MapDataPtr(map.core.retrievalEngine));
        pump();
        collectStreetElements(text.str());
        ok = control->isCreated() && streetElements.size() >= 100;
    }
    ~Town()
    {
        control.reset();
        bare.reset();
        if (frame)
            DestroyWindow(frame);
        if (bareFrame)
            DestroyWindow(bareFrame);
    }

    // The street elements, those of the streets nearest the centre first.
    void collectStreetElements(const std::string& text)
    {
        struct Street {
            float distance;
            std::uint32_t id;
        };
        std::vector<Street> streets;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("street \"", 0) != 0)
                continue;
            const std::size_t nameEnd = line.find('"', 8);
            const std::size_t colon = line.find(" : ");
            if (nameEnd == std::string::npos || colon == std::string::npos)
                continue;
            float x = 0, y = 0;
            std::istringstream first(line.substr(colon + 3));
            first >> x >> y;
            const std::uint32_t id = map.streetId(u"Mühlenau", widen(line.substr(8, nameEnd - 8)));
            if (id != NavMapFixture::kNone)
                streets.push_back({ std::hypot(x - kCentre.x, y - kCentre.y), id });
        }
        std::sort(streets.begin(), streets.end(),
            [](const Street& a, const Street& b) { return a.distance < b.distance; });
        for (const Street& s : streets) {
            RetrievalEngine::MoleculeHandle molecule;
            map.core.retrievalEngine->moleculeById(molecule, s.id, 0);
            if (!molecule)
                continue;
            for (std::uint32_t id : molecule->getElements())
                streetElements.push_back(id);
        }
    }

    NavMapFixture map;
    HWND frame = nullptr;
    HWND bareFrame = nullptr;
    std::unique_ptr<MapControlImpl> control;
    std::unique_ptr<MapControlCore> bare;
    std::vector<std::uint32_t> streetElements;
    bool ok = false;
};

Town& town()
{
    static Town t;
    return t;
}

// Both frames cover the same screen area; the one on top would hide the
// other's map window, whose paints then draw nothing.
void showOnly(HWND shown, HWND hidden)
{
    ShowWindow(hidden, SW_HIDE);
    ShowWindow(shown, SW_SHOW);
    pump();
}

void repaintLoop(benchmark::State& state, MapControlCore& core)
{
    const HWND hwnd = core.getHwnd();
    for (auto _ : state) {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        pump();
    }
}

void BM_Bare(benchmark::State& state)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("the demo town does not open");
        return;
    }
    showOnly(t.bareFrame, t.frame);
    MapControlCore& core = *t.bare;
    core.setViewKind(state.range(0) != 0 ? 1 : 0);
    core.centreOn(kCentre);
    core.setScale(kCityScale);
    pump();
    repaintLoop(state, core);
    core.setViewKind(0);
}

// range(0): perspective; range(1): highlighted elements, or -1 for the path.
void BM_Facade(benchmark::State& state)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("the demo town does not open");
        return;
    }
    showOnly(t.frame, t.bareFrame);
    MapControlImpl& control = *t.control;
    control.clearHighlights();
    control.setElementPath({});
    control.setNavigationMode(0);
    control.setFollowPosition(0);
    control.setPerspective(state.range(0) != 0 ? 1 : 0);
    control.centreOn(kCentre);
    control.setScale(kCityScale);
    const std::int64_t highlighted = state.range(1);
    std::size_t points = 0;
    std::size_t elements = 0;
    if (highlighted >= 0) {
        control.setHighlightedElements(std::vector<std::uint32_t>(
            t.streetElements.begin(), t.streetElements.begin() + static_cast<std::ptrdiff_t>(highlighted)));
        elements = control.highlightedElements().size();
    } else {
        // Street elements in order, taken again from the start when they run out.
        std::vector<BlockedElement> path;
        for (std::size_t i = 0; points < 2000; ++i) {
            const std::uint32_t id = t.streetElements[i % t.streetElements.size()];
            RetrievalEngine::MapElementHandle element;
            t.map.core.retrievalEngine->elementById(element, id);
            if (!element)
                continue;
            points += element->pointCount();
            path.push_back({ id, -1, -1, -1 });
        }
        control.setElementPath(path);
        elements = control.elementPaths().size();
    }
    pump();
    repaintLoop(state, control.mapCore());
    state.counters["elements"] = double(elements);
    state.counters["points"] = double(points);
    control.clearHighlights();
    control.setElementPath({});
    control.setPerspective(0);
}

void BM_ElementIdSignal(benchmark::State& state)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("the demo town does not open");
        return;
    }
    PaintElementIdEvent event { nullptr, 0, 0 };
    std::uint16_t type = 0;
    for (auto _ : state) {
        event.typeCode = type;
        event.result = 0;
        t.control->mapCore().m_PaintElementId.fire(event);
        benchmark::DoNotOptimize(event.result);
        type = static_cast<std::uint16_t>((type + 37) % 600);
    }
}

} // namespace

BENCHMARK(BM_Bare)->Name("bare")->ArgName("perspective")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Facade)
    ->Name("facade")
    ->ArgNames({ "perspective", "highlighted" })
    ->ArgsProduct({ { 0, 1 }, { 0, 10, 100, -1 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElementIdSignal)->Name("element_id_signal");
