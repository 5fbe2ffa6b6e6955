/*
 * Backs FakeMapControl with a plain child window and turns its button and move messages into the
 * fake's signals. create registers the window class if needed, makes the window and then stores
 * the fake's address in its user data. The window procedure reads that address back to find the
 * fake; until it is set, messages go to the default procedure.
 */
#include "testsupport/navlib/fakemapcontrol.h"

#include "platform/ui/winuser.h"

namespace {

constexpr const char16_t* kClassName = u"TrekkoFakeMap";

// The stylus in the map window: recorded, then emitted as the map
// control's signals.
LRESULT fakeMapProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE || message == WM_LBUTTONUP) {
        if (auto* fake = reinterpret_cast<FakeMapControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            // A receiver may send the window more messages meanwhile.
            const std::size_t index = fake->mouse.size();
            fake->mouse.push_back({ message, wParam, lParam });
            MapMouseMessage event;
            event.wParam = wParam;
            event.lParam = lParam;
            if (message == WM_LBUTTONDOWN)
                fake->mapButtonDown.fire(event);
            else if (message == WM_MOUSEMOVE)
                fake->mapMouseMove.fire(event);
            else
                fake->mapButtonUp.fire(event);
            // Written by index, since a nested message may have appended to mouse and moved its
            // storage; back() could then be the inner record.
            fake->mouse[index].handled = event.handled;
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

FakeMapControl::~FakeMapControl()
{
    // The window may already be gone, for example because its parent was destroyed first.
    if (window && IsWindow(window))
        DestroyWindow(window);
}

bool FakeMapControl::create(
    HWND parent, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    calls.push_back("create");
    WNDCLASSW wc {};
    // Registered only when the lookup fails, so a second fake reuses the class.
    if (!GetClassInfoW(nullptr, kClassName, &wc)) {
        wc.lpfnWndProc = fakeMapProc;
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    }
    windowRect = { left, top, right, bottom };
    // The edges become a size here: left 10 and right 250 give a width of 240.
    window = CreateWindowExW(0, kClassName, u"", WS_CHILD | WS_VISIBLE, left, top, right - left, bottom - top,
        parent, nullptr, nullptr, nullptr);
    if (window)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return static_cast<bool>(window);
}
