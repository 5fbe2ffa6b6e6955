// The skinned controls' share of a repaint: blending a background, handing
// translucent buttons their backgrounds after a map paint, and drawing a
// caption that must be shortened; the map-screen widgets after a map paint;
// sorting a long street list and removing its duplicates in the simple popup;
// the edit popup's search of a long list on OK.
#include "controls/blendbuffer.h"
#include "controls/editpopup.h"
#include "controls/simplepopup.h"
#include "controls/skin.h"
#include "controls/skinbutton.h"
#include "controls/widgets.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/controls/fakeschematicdrawer.h"
#include "testsupport/controls/testpage.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/platform/uidriver.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

void BM_BlendBuffer_blend(benchmark::State& state)
{
    testsupport::UiFixture ui;
    CBlendBuffer buffer;
    buffer.fill(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), RGB(30, 60, 90));
    for (auto _ : state) {
        buffer.blend(RGB(255, 255, 255), 51);
        benchmark::DoNotOptimize(buffer.bits()[0]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_BlendBuffer_blend)->Args({ 240, 320 })->Args({ 480, 640 })->Unit(benchmark::kMicrosecond);

// The map view after each paint of the map: every translucent button takes
// its new background (grab and blend) and draws itself again.
void BM_TranslucentButtons_setBackground(benchmark::State& state)
{
    testsupport::ControlsFixture fixture;
    if (!fixture.ok()) {
        state.SkipWithError(fixture.error().c_str());
        return;
    }
    testsupport::UiDriver driver(fixture.ui());
    testsupport::ControlsTestPage page(fixture.screen());
    if (!page.create()) {
        state.SkipWithError("no page");
        return;
    }
    std::vector<std::unique_ptr<CSkinButtonWnd>> buttons;
    for (int i = 0; i < 10; ++i) {
        auto button = std::make_unique<CSkinButtonWnd>(u"b" + std::u16string(1, char16_t(u'0' + i)));
        const int x = 8 + (i % 2) * 100;
        const int y = 8 + (i / 2) * 30;
        button->Create(
            u"Button", WS_VISIBLE, RECT { x, y, x + 80, y + 24 }, &page, static_cast<UINT>(100 + i));
        button->setAlpha(fixture.skin().btnAlphaNormal, FALSE);
        page.addButton(*button);
        buttons.push_back(std::move(button));
    }
    driver.runUntilIdle();
    for (auto _ : state) {
        page.handBackgrounds();
        driver.runUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_TranslucentButtons_setBackground)->Unit(benchmark::kMicrosecond);

// A 255-character caption in a 60-pixel button: the shortening measures once
// per removed character. The caption changes every round so that it is
// measured again.
void BM_SkinButton_DrawItemShortening(benchmark::State& state)
{
    testsupport::ControlsFixture fixture;
    if (!fixture.ok()) {
        state.SkipWithError(fixture.error().c_str());
        return;
    }
    testsupport::UiDriver driver(fixture.ui());
    testsupport::ControlsTestPage page(fixture.screen());
    if (!page.create()) {
        state.SkipWithError("no page");
        return;
    }
    CSkinButtonWnd button(u"long");
    button.Create(u"", WS_VISIBLE, RECT { 10, 10, 70, 34 }, &page, 100);
    button.setAlpha(1.0f, FALSE);
    driver.runUntilIdle();
    std::u16string captions[2] = { std::u16string(255, u'x'), std::u16string(255, u'y') };
    int round = 0;
    HDC dc = GetDC(button.m_hWnd);
    DRAWITEMSTRUCT dis {};
    dis.CtlType = ODT_BUTTON;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.hwndItem = button.m_hWnd;
    dis.hDC = dc;
    dis.rcItem = RECT { 0, 0, 60, 24 };
    for (auto _ : state) {
        state.PauseTiming();
        button.SetWindowText(captions[round++ & 1]);
        state.ResumeTiming();
        button.DrawItem(&dis);
    }
    ReleaseDC(button.m_hWnd, dc);
}
BENCHMARK(BM_SkinButton_DrawItemShortening)->Unit(benchmark::kMicrosecond);

// The map-screen widgets' share of each map repaint: all six take the part
// of the map under them, draw their content into their blend buffers and are
// copied to the screen by their erase. Portrait 240 x 320 and 480 x 640.
void BM_Widgets_frame(benchmark::State& state)
{
    testsupport::ControlsFixture fixture(
        state.range(0) ? testsupport::ControlsScreenSize::Large : testsupport::ControlsScreenSize::Portrait);
    if (!fixture.ok()) {
        state.SkipWithError(fixture.error().c_str());
        return;
    }
    if (!fixture.root().writeFile(u"\\Layout\\benchwidgets.ini",
            "[digit]\r\nx=4\r\ny=4\r\ncx=56\r\ncy=90\r\n"
            "[time]\r\nx=64\r\ny=4\r\ncx=76\r\ncy=90\r\n"
            "[junction]\r\nx=4\r\ny=100\r\ncx=120\r\ncy=90\r\n"
            "[zoom]\r\nx=218\r\ny=4\r\ncx=18\r\ncy=151\r\n"
            "[block]\r\nx=4\r\ny=270\r\ncx=232\r\ncy=22\r\n"
            "[street]\r\nx=4\r\ny=296\r\ncx=232\r\ncy=20\r\n")) {
        state.SkipWithError("no layout");
        return;
    }
    testsupport::UiDriver driver(fixture.ui());
    testsupport::ControlsTestPage page(fixture.screen());
    if (!page.create()) {
        state.SkipWithError("no page");
        return;
    }
    CSkin& skin = fixture.skin();
    testsupport::FakeSchematicDrawer drawer;
    FakeMapControl map;
    CDigitWidget digit(u"digit");
    CTimeDistanceWidget time(u"time");
    CBitmapWidget junction(u"junction", false);
    CZoomBarWidget zoom(u"zoom");
    CTextBlockWidget block(u"block");
    CTextLineWidget street(u"street");
    junction.setDrawer(zeb::IntfPtr<ISchematicViewDrawer>(&drawer));
    CSkinWidget* widgets[] = { &digit, &time, &junction, &zoom, &block, &street };
    UINT id = 200;
    for (CSkinWidget* widget : widgets) {
        widget->Create(nullptr, u"", WS_VISIBLE, RECT {}, &page, id++);
        widget->loadLayout(u"\\Layout\\benchwidgets.ini");
        widget->applySkin(&skin);
        widget->setAlpha(skin.mapElemAlpha);
    }
    digit.setValue(0);
    digit.setValue2(850);
    digit.arrow = true;
    time.showClock = true;
    time.showDuration = true;
    time.setFont(skin.normalBoldFont());
    time.setSecondFont(skin.smallFont());
    time.setDistance(12400);
    time.setTime(5400);
    block.setFont(skin.smallBoldFont());
    block.setSecondFont(skin.symbolsTinyFont());
    block.setSymbolText(1, u"C");
    block.setValueText(1, u"200m");
    block.setValueText(3, u"48 km/h");
    street.setFont(skin.normalBoldFont());
    street.setCaption(u"Hauptstrasse");
    zoom.setMapControl(zeb::IntfPtr<IMapControl>(&map), 15);
    zoom.setLevel(3, false);
    driver.runUntilIdle();
    for (auto _ : state) {
        for (CSkinWidget* widget : widgets)
            widget->captureBackground(&page.background());
        for (CSkinWidget* widget : widgets)
            widget->Invalidate();
        driver.runUntilIdle();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Widgets_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A long street list as the address screens fill the simple popup: 10,000
// names in mixed case, some with umlauts, each name twice or three times.
std::vector<std::u16string> streetNames()
{
    static const char16_t* const kStems[] = { u"Haupt", u"bahnhof", u"\u00c4pfel", u"Linden", u"m\u00fchlen",
        u"Schul", u"Kirch", u"garten", u"Berg", u"\u00f6sterreicher", u"Wald", u"Zoo" };
    static const char16_t* const kEnds[] = { u"stra\u00dfe", u"weg", u"platz", u"allee", u"gasse" };
    std::vector<std::u16string> names;
    names.reserve(10000);
    std::uint32_t seed = 12345;
    while (names.size() < 10000) {
        seed = seed * 1103515245u + 12345u;
        const std::u16string name = std::u16string(kStems[(seed >> 8) % 12]) + kEnds[(seed >> 16) % 5] + u" "
            + std::u16string(1, char16_t(u'A' + (seed >> 20) % 26))
            + std::u16string(1, char16_t(u'a' + (seed >> 4) % 26));
        for (std::uint32_t copies = 1 + (seed >> 28) % 3; copies > 0 && names.size() < 10000; --copies)
            names.push_back(name);
    }
    return names;
}

void fillPopup(CSimplePopup& popup, const std::vector<std::u16string>& names)
{
    popup.clearEntries();
    for (const std::u16string& name : names)
        popup.addEntry(new ListEntry(name));
}

void BM_SimplePopup_sortEntries(benchmark::State& state)
{
    const std::vector<std::u16string> names = streetNames();
    CSimplePopup popup(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        fillPopup(popup, names);
        state.ResumeTiming();
        popup.sortEntries();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_SimplePopup_sortEntries)->Unit(benchmark::kMillisecond);

// Duplicates are adjacent once the list is sorted.
void BM_SimplePopup_removeDuplicates(benchmark::State& state)
{
    const std::vector<std::u16string> names = streetNames();
    CSimplePopup popup(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        fillPopup(popup, names);
        popup.sortEntries();
        state.ResumeTiming();
        popup.removeDuplicates();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_SimplePopup_removeDuplicates)->Unit(benchmark::kMillisecond);

// One OK in an edit popup over 10,000 streets: the search for the typed
// text, which the last street matches (begins with it in match mode 0,
// contains it in match mode 1), and the rows refreshed around it.
class BenchEditPopup : public CEditPopup {
public:
    using CEditPopup::CEditPopup;
    using CEditPopup::setTypedText;
};

void BM_EditPopup_filter(benchmark::State& state)
{
    testsupport::ControlsFixture fixture;
    if (!fixture.ok()) {
        state.SkipWithError(fixture.error().c_str());
        return;
    }
    testsupport::UiDriver driver(fixture.ui());
    const int matchMode = static_cast<int>(state.range(0));
    fixture.host().general.sipPanel = true;
    BenchEditPopup popup(matchMode, &fixture.host().general, nullptr);
    for (int i = 0; i < 10000; ++i) {
        std::u16string name = u"Street ";
        const std::u16string digits = u"0123456789";
        for (int d = 10000; d > 1; d /= 10)
            name += digits[static_cast<std::size_t>((i * 10 / d) % 10)];
        popup.addEntry(new ListEntry(name, name));
    }
    popup.setTypedText(matchMode == 0 ? u"street 9999" : u"9999");
    driver.onModal(RUNTIME_CLASS(CEditPopup), { [&] {
        for (auto _ : state) {
            popup.setSelection(0);
            popup.filter();
            benchmark::DoNotOptimize(popup.selection());
        }
        if (popup.selection() != 9999)
            state.SkipWithError("the last street was not selected");
        popup.EndDialog(IDCANCEL);
    } });
    popup.DoModal();
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_EditPopup_filter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
