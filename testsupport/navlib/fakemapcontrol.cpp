#include "testsupport/navlib/fakemapcontrol.h"

#include "platform/ui/winuser.h"

namespace {

constexpr const char16_t* kClassName = u"TrekkoFakeMap";

LRESULT fakeMapProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

FakeMapControl::~FakeMapControl()
{
    if (window && IsWindow(window))
        DestroyWindow(window);
}

bool FakeMapControl::create(
    HWND parent, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    calls.push_back("create");
    WNDCLASSW wc {};
    if (!GetClassInfoW(nullptr, kClassName, &wc)) {
        wc.lpfnWndProc = fakeMapProc;
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    }
    windowRect = { left, top, right, bottom };
    window = CreateWindowExW(0, kClassName, u"", WS_CHILD | WS_VISIBLE, left, top, right - left, bottom - top,
        parent, nullptr, nullptr, nullptr);
    return static_cast<bool>(window);
}
