// The skinned controls' share of a repaint: blending a background, handing
// translucent buttons their backgrounds after a map paint, and drawing a
// caption that must be shortened.
#include "controls/blendbuffer.h"
#include "controls/skinbutton.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/controls/testpage.h"
#include "testsupport/platform/uidriver.h"

#include <benchmark/benchmark.h>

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

} // namespace
