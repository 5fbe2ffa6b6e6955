// The view base's background erase: a memory context, the skin bitmap
// stretched over the client area, the four shared controls and ten
// translucent buttons taking their backgrounds from it, and the copy to the
// screen, at the device's three screen sizes.
#include "controls/sharedcontrols.h"
#include "platform/mfc/winctl.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"
#include "views/baseview.h"
#include "views/viewclasses.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A plain form without the buttons of the built screens' templates.
constexpr UINT kBenchFormId = 9002;

class BenchView : public CBaseView {
public:
    BenchView()
        : CBaseView(kBenchFormId)
    {
    }
    // Every erase hands all backgrounds anew, as after a skin change.
    void requestBackgrounds()
    {
        m_refreshControlBackgrounds = true;
        setSharedBackgroundFlag(true);
    }
    void add(CSkinButtonWnd& control) { addControl(&control); }
};

void BM_BaseView_EraseBackground(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    testsupport::UiFixture ui(width, height);
    testsupport::UiDriver driver(ui);
    registerViewResources();
    platform::mfc::DialogTemplate form;
    form.style = WS_CHILD;
    form.cx = 160;
    form.cy = 212;
    platform::mfc::registerDialog(static_cast<WORD>(kBenchFormId), form);

    CWnd frame;
    frame.CreateEx(0, nullptr, u"Frame", WS_POPUP | WS_VISIBLE, 0, 0, width, height, HWND(), HMENU());
    auto* view = new BenchView; // deletes itself with its window
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT { 0, 0, width, height }, &frame, 1)) {
        state.SkipWithError("no view");
        return;
    }
    view->OnInitialUpdate();
    const int unit = width / 6;
    SharedControls::back().MoveWindow(0, 0, unit, 28);
    SharedControls::mainMenu().MoveWindow(unit, 0, unit, 28);
    SharedControls::gps().MoveWindow(width - 2 * unit, 0, unit, 28);
    SharedControls::batteryWindow().MoveWindow(width - unit, 0, unit, 28);
    std::vector<std::unique_ptr<CLinkedButton>> buttons;
    for (int i = 0; i < 10; ++i) {
        auto button = std::make_unique<CLinkedButton>(u"b" + std::u16string(1, char16_t(u'0' + i)));
        const int x = 8 + (i % 2) * (width / 2);
        const int y = 36 + (i / 2) * (height - 44) / 5;
        button->Create(u"Button", WS_CHILD | WS_VISIBLE, RECT { x, y, x + width / 2 - 16, y + 30 }, view,
            static_cast<UINT>(100 + i));
        button->setAlpha(0.3f, FALSE);
        view->add(*button);
        buttons.push_back(std::move(button));
    }

    // A two-colour skin bitmap of the portrait design size, stretched.
    CClientDC screen(nullptr);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&screen, 240, 320);
    {
        CDC dc;
        dc.CreateCompatibleDC(&screen);
        const HGDIOBJ old = ::SelectObject(dc.m_hDC, bitmap.m_hObject);
        const RECT top { 0, 0, 240, 160 }, bottom { 0, 160, 240, 320 };
        const HBRUSH a = ::CreateSolidBrush(RGB(20, 40, 90));
        const HBRUSH b = ::CreateSolidBrush(RGB(10, 20, 40));
        ::FillRect(dc.m_hDC, &top, a);
        ::FillRect(dc.m_hDC, &bottom, b);
        ::DeleteObject(a);
        ::DeleteObject(b);
        ::SelectObject(dc.m_hDC, old);
    }
    view->setBackgroundBitmap(static_cast<HBITMAP>(bitmap.m_hObject));
    driver.runUntilIdle();

    const HDC target = ::GetDC(view->m_hWnd);
    for (auto _ : state) {
        view->requestBackgrounds();
        benchmark::DoNotOptimize(
            ::SendMessageW(view->m_hWnd, WM_ERASEBKGND, static_cast<WPARAM>(target.id()), 0));
    }
    ::ReleaseDC(view->m_hWnd, target);
    buttons.clear();
    destroySharedControls();
    view->DestroyWindow();
    frame.DestroyWindow();
}
BENCHMARK(BM_BaseView_EraseBackground)
    ->Args({ 240, 320 })
    ->Args({ 320, 240 })
    ->Args({ 480, 640 })
    ->Unit(benchmark::kMicrosecond);

} // namespace
