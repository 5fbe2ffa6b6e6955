/*
 * Runs the touch calibration screen, a topmost window that shows one cross after another and
 * records where the user taps. TouchCalibrate first asks the device layer for a ready result and
 * otherwise calls runCalibrationScreen, which creates the window and runs a message loop of its
 * own. The window procedure reaches the loop's state through g_calibrationScreen, so that pointer
 * must be set before the window is created and cleared after it is destroyed. Accepted taps are
 * turned into text and handed to the device layer; a cancel, a timeout or a quit stores nothing.
 */
#include "platform/ui/calibrationscreen.h"

#include "platform/device/device.h"
#include "platform/ui/gditext.h"
#include "platform/ui/input.h"

#include <algorithm>

namespace platform::ui {
namespace {

constexpr UINT_PTR kCalibrationTimer = 1;
constexpr int kCalibrationCrossArm = 12;
constexpr int kCalibrationCircleRadius = 6;

// The one screen that runs; touched only on the thread that runs it.
struct CalibrationScreen {
    // Null until CreateWindowExW has returned; cancelCalibrationScreen tests for that.
    HWND window {};
    int width = 0;
    int height = 0;
    // Also the index at which the next tap is stored, so it must stay below kCalibrationTargets
    // while taps are accepted.
    int next = 0; // the crosshair shown
    POINT taps[kCalibrationTargets] {};
    // Ends the loop in runCalibrationScreen. Handlers test it first, since messages can still
    // arrive between the end and the window's destruction.
    bool done = false;
    // True only after the taps passed the check; every other way out leaves it false.
    bool completed = false;
    // The last five taps were refused: the screen asks again from the centre.
    bool again = false;
};
// Points at a local variable of runCalibrationScreen and doubles as the sign that a screen is
// running.
CalibrationScreen* g_calibrationScreen = nullptr;

bool isCalibrationCancelKey(UINT vk) { return vk == VK_ESCAPE || vk == kCalibrationBackKey; }

// Ends the screen; the loop that waits for a message sees it at once.
void endCalibration(HWND hwnd, CalibrationScreen& screen, bool completed)
{
    screen.done = true;
    screen.completed = completed;
    // The loop tests done only between messages and sleeps in GetMessageW, so it needs a message,
    // even one that does nothing.
    PostMessageW(hwnd, WM_NULL, 0, 0);
}

void paintCalibrationScreen(HWND hwnd, const CalibrationScreen& screen)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT all { 0, 0, screen.width, screen.height };
    // Clears the previous cross as well, because background erasing is turned off for this window.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const POINT t = calibrationTarget(screen.next, screen.width, screen.height);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // An empty brush keeps the circle from covering the cross drawn before it.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    MoveToEx(dc, t.x - kCalibrationCrossArm, t.y, nullptr);
    // LineTo leaves out its end point; the extra 1 makes both arms 12 pixels long.
    LineTo(dc, t.x + kCalibrationCrossArm + 1, t.y);
    MoveToEx(dc, t.x, t.y - kCalibrationCrossArm, nullptr);
    LineTo(dc, t.x, t.y + kCalibrationCrossArm + 1);
    Ellipse(dc, t.x - kCalibrationCircleRadius, t.y - kCalibrationCircleRadius,
        t.x + kCalibrationCircleRadius + 1, t.y + kCalibrationCircleRadius + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // The text stands between the centre's crosshair and the lower corners'.
    const int below = screen.height - screen.height / 8 - kCalibrationCrossArm - 2;
    // At 240x320 the text runs from y 184 to 266, just above the lower crosses, whose arms begin
    // at 268.
    RECT text { 8, screen.height / 2 + kCalibrationCrossArm * 2, screen.width - 8, below };
    DrawTextW(dc,
        screen.again
            ? u"The taps did not match the crosses. Tap the centre of each cross again.\nEscape cancels."
            : u"Tap the centre of the cross as it moves around the screen.\nEscape cancels.",
        -1, &text, DT_CENTER | DT_WORDBREAK);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

LRESULT calibrationScreenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CalibrationScreen* screen = g_calibrationScreen;
    if (!screen)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        paintCalibrationScreen(hwnd, *screen);
        return 0;
    case WM_ERASEBKGND:
        // Claims the erase as done; painting fills the whole window, so erasing first would only
        // flicker.
        return 1;
    case WM_LBUTTONUP: {
        // After the last accepted tap next equals kCalibrationTargets, and another store would
        // write past the array.
        if (screen->done)
            return 0;
        // The casts through short keep the sign: with the stylus captured, a tap can lie left of
        // or above the window, and 0xFFFF must read as -1.
        const POINT p { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
        screen->taps[screen->next++] = p;
        if (screen->next == kCalibrationTargets) {
            if (calibrationTapsSpanTheScreen(screen->taps, screen->width, screen->height)) {
                endCalibration(hwnd, *screen, true);
                return 0;
            }
            // Taps that do not lie as the crosses do (all on one point, say)
            // would make the screen unusable: the user starts again.
            screen->next = 0;
            screen->again = true;
        }
        // Each crosshair has its own time.
        SetTimer(hwnd, kCalibrationTimer, kCalibrationTimeoutMs, nullptr);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_TIMER:
        // A timer message may already be queued when the screen ends, hence the test of done.
        if (wParam == kCalibrationTimer && !screen->done)
            endCalibration(hwnd, *screen, false);
        return 0;
    case WM_KEYDOWN:
        if (isCalibrationCancelKey(static_cast<UINT>(wParam)) && !screen->done)
            endCalibration(hwnd, *screen, false);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void registerCalibrationScreenClass()
{
    WNDCLASSW existing {};
    // The class stays registered after a run, so later runs find it here.
    if (GetClassInfoW(nullptr, kCalibrationClassName, &existing))
        return;
    WNDCLASSW wc {};
    wc.lpfnWndProc = calibrationScreenProc;
    wc.lpszClassName = kCalibrationClassName;
    RegisterClassW(&wc);
}

// What the screen's loop does with a message: input for other windows (hot
// keys queued before the screen came up, a stylus another window captured)
// is dropped, everything else is dispatched as usual.
void handleDuringCalibration(const MSG& msg, HWND screenWnd)
{
    const bool input = msg.message == WM_HOTKEY || (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)
        || (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST);
    // Input for the calibration window itself passes, which is how its taps and the cancel keys
    // arrive.
    if (input && msg.hwnd != screenWnd)
        return;
    DispatchMessageW(&msg);
}

} // namespace

// Targets lie an eighth of the screen in from the edges. At 240x320 that is x 30 and 210, y 40 and
// 280, with the centre at (120, 160). The order, centre first and then clockwise from the lower
// right, is the order of the taps array, and calibrationTapsSpanTheScreen depends on it.
POINT calibrationTarget(int index, int screenWidth, int screenHeight)
{
    const int left = screenWidth / 8;
    const int right = screenWidth - screenWidth / 8;
    const int top = screenHeight / 8;
    const int bottom = screenHeight - screenHeight / 8;
    switch (index) {
    case 1:
        return { right, bottom };
    case 2:
        return { left, bottom };
    case 3:
        return { left, top };
    case 4:
        return { right, top };
    default:
        return { screenWidth / 2, screenHeight / 2 };
    }
}

// Accepts taps that are spread at least half as far as the crosses. At 240x320 the left and right
// taps must be 90 pixels apart, the upper and lower ones 120. The differences are signed, so
// swapped sides fail too.
bool calibrationTapsSpanTheScreen(const POINT (&taps)[kCalibrationTargets], int screenWidth, int screenHeight)
{
    const POINT topLeft = calibrationTarget(3, screenWidth, screenHeight);
    const POINT bottomRight = calibrationTarget(1, screenWidth, screenHeight);
    const long minWidth = (bottomRight.x - topLeft.x) / 2;
    const long minHeight = (bottomRight.y - topLeft.y) / 2;
    const POINT& centre = taps[0];
    const POINT& lowerRight = taps[1];
    const POINT& lowerLeft = taps[2];
    const POINT& upperLeft = taps[3];
    const POINT& upperRight = taps[4];
    const bool wide = lowerRight.x - lowerLeft.x >= minWidth && upperRight.x - upperLeft.x >= minWidth;
    const bool high = lowerLeft.y - upperLeft.y >= minHeight && lowerRight.y - upperRight.y >= minHeight;
    // The first tap must lie strictly inside the box formed by the innermost corner taps.
    const bool centred = centre.x > std::max(lowerLeft.x, upperLeft.x)
        && centre.x < std::min(lowerRight.x, upperRight.x) && centre.y > std::max(upperLeft.y, upperRight.y)
        && centre.y < std::min(lowerLeft.y, lowerRight.y);
    // A screen too small to give the crosses any distance is refused outright.
    return minWidth > 0 && minHeight > 0 && wide && high && centred;
}

// Writes "x,y" pairs separated by spaces, in tap order, each scaled from pixels to 0..4095.
std::u16string calibrationText(const POINT (&taps)[kCalibrationTargets], int screenWidth, int screenHeight)
{
    const auto reading = [](long v, int size) {
        // At width 240, x 120 becomes 2048, and x 240 would become 4096 and is clamped to 4095.
        // Negative positions become 0. The wide type keeps the product from overflowing.
        const long long raw = size > 0 ? static_cast<long long>(v) * 4096 / size : 0;
        return std::to_string(std::clamp<long long>(raw, 0, 4095));
    };
    std::string text;
    for (int i = 0; i < kCalibrationTargets; ++i) {
        if (i)
            text += ' ';
        text += reading(taps[i].x, screenWidth) + "," + reading(taps[i].y, screenHeight);
    }
    // Digits, commas and spaces are ASCII, so widening each char is a correct conversion.
    return std::u16string(text.begin(), text.end());
}

bool runCalibrationScreen()
{
    // The loop below dispatches messages to other windows, whose code could ask for calibration
    // again; a second screen is refused.
    if (g_calibrationScreen)
        return false;
    CalibrationScreen screen;
    screen.width = GetSystemMetrics(SM_CXSCREEN);
    screen.height = GetSystemMetrics(SM_CYSCREEN);
    registerCalibrationScreenClass();
    const HWND previousFocus = GetFocus();
    const HWND previousActive = GetActiveWindow();
    // Set before the window exists, because creation already sends messages to the window
    // procedure.
    g_calibrationScreen = &screen;
    const HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, kCalibrationClassName, u"", WS_POPUP | WS_VISIBLE, 0, 0,
        screen.width, screen.height, nullptr, nullptr, nullptr, nullptr);
    if (!hwnd) {
        g_calibrationScreen = nullptr;
        return false;
    }
    screen.window = hwnd;
    SetActiveWindow(hwnd);
    SetFocus(hwnd);
    // Brings stylus input to this window even when it falls on another one.
    SetCapture(hwnd);
    suspendHotKeys(true);
    SetTimer(hwnd, kCalibrationTimer, kCalibrationTimeoutMs, nullptr);
    UpdateWindow(hwnd);
    MSG msg;
    while (!screen.done) {
        // No window filter, so the thread's other windows go on painting and receiving timers.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // Zero means WM_QUIT and a negative value an error; either way completed stays false and
        // nothing is stored.
        if (got <= 0) {
            // The program is ending: the quit is kept for its own loop.
            PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 0);
            break;
        }
        handleDuringCalibration(msg, hwnd);
    }
    suspendHotKeys(false);
    KillTimer(hwnd, kCalibrationTimer);
    // Released only if still held here, as another window may have taken the capture meanwhile.
    if (GetCapture() == hwnd)
        ReleaseCapture();
    // Destroyed while the state is still reachable, since destruction sends messages to the window
    // procedure.
    DestroyWindow(hwnd);
    g_calibrationScreen = nullptr;
    // The loop dispatched messages for other windows, so the remembered ones may be gone by now.
    if (previousActive && IsWindow(previousActive))
        SetActiveWindow(previousActive);
    if (previousFocus && IsWindow(previousFocus))
        SetFocus(previousFocus);
    if (!screen.completed)
        return false;
    return device::storeTouchCalibration(calibrationText(screen.taps, screen.width, screen.height));
}

bool calibrationScreenRunning() { return g_calibrationScreen != nullptr; }

// Only marks the end and posts a message; the window goes away later, when the loop in
// runCalibrationScreen gets its turn.
void cancelCalibrationScreen()
{
    CalibrationScreen* screen = g_calibrationScreen;
    if (screen && screen->window && !screen->done)
        endCalibration(screen->window, *screen, false);
}

} // namespace platform::ui

BOOL TouchCalibrate()
{
    // A text from the device layer replaces the user's taps, and no window is shown.
    if (const std::optional<std::u16string> result = platform::device::beginTouchCalibration()) {
        platform::device::storeTouchCalibration(*result);
        return TRUE;
    }
    return platform::ui::runCalibrationScreen() ? TRUE : FALSE;
}
