/*
 * Drives the platform's windows from a test: it injects stylus and key input, pumps messages on
 * the calling thread and moves a virtual clock so that timers fire without real waiting. Input
 * calls pump until idle before they return. Queued steps run one at a time when no message is
 * left, either in runUntilIdle or, while a modal loop or the calibration screen does its own
 * pumping, through idle hooks set in the constructor. Steps registered for a modal window or
 * calibration screen wait apart and move to the front of that queue when it shows.
 */
#include "testsupport/platform/uidriver.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/diagnostics.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/commdlg.h"
#include "platform/ui/backend.h"
#include "platform/ui/calibrationscreen.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/input.h"

#include <chrono>
#include <thread>

namespace testsupport {

namespace {

// A loop that never goes idle (a window that never validates its paint)
// stops here instead of spinning for ever.
constexpr int kMaxMessagesPerRun = 1000000;

std::string narrow(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text)
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
}

// Ignores case for A to Z alone; other letters have to match exactly.
bool sameText(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Writes one line per window and then its children two blanks further in, for example: Button "OK"
// id=1 [10,20,60,40] focus.
void dumpWindow(HWND hwnd, int depth, std::string& out)
{
    const RECT r = UiDriver::windowRect(hwnd);
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += narrow(platform::ui::className(hwnd)) + " \"" + narrow(UiDriver::text(hwnd)) + "\"";
    out += " id=" + std::to_string(GetDlgCtrlID(hwnd));
    out += " [" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
        + std::to_string(r.bottom) + "]";
    if (!UiDriver::visible(hwnd))
        out += " hidden";
    if (!UiDriver::enabled(hwnd))
        out += " disabled";
    if (hwnd == UiDriver::focus())
        out += " focus";
    if (hwnd == UiDriver::active())
        out += " active";
    if (hwnd == UiDriver::capture())
        out += " capture";
    out += '\n';
    for (HWND c : platform::ui::childWindows(hwnd))
        dumpWindow(c, depth + 1, out);
}

// The touch calibration screen when it shows: a top-level window.
HWND calibrationScreen()
{
    for (HWND top : platform::ui::childWindows(HWND()))
        if (platform::ui::className(top) == platform::ui::kCalibrationClassName)
            return top;
    return HWND();
}

} // namespace

UiDriver::UiDriver(UiFixture& fixture)
    : m_fixture(fixture)
{
    // Both hooks capture this, so the driver has to stay alive while any loop may still call them;
    // the destructor takes them out.
    platform::mfc::setModalIdleHook([this](CWnd* modal) { modalIdle(modal); });
    platform::ui::setIdleHook([this] {
        // Comes before the check for an empty queue, since a screen that has just appeared may
        // bring the steps to run.
        calibrationIdle();
        if (m_steps.empty())
            return false;
        // The step leaves the queue before it runs. It may tap or type, which pumps messages and
        // gets back to the queue, and would otherwise start itself again.
        std::function<void()> step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
        // A modal loop waiting for its next message checks whether the
        // step ended it; so does the touch calibration screen's.
        if (const std::vector<CWnd*> modal = platform::mfc::modalStack(); !modal.empty())
            PostMessageW(modal.back()->m_hWnd, WM_NULL, 0, 0);
        if (const HWND calibration = calibrationScreen())
            PostMessageW(calibration, WM_NULL, 0, 0);
        return true;
    });
}

UiDriver::~UiDriver()
{
    platform::mfc::setModalIdleHook(nullptr);
    platform::ui::setIdleHook(nullptr);
}

void UiDriver::onModal(UINT templateId, std::vector<std::function<void()>> steps)
{
    // The null class means that the match goes by template ID alone. In the overload below, 0
    // plays the same part for the ID.
    m_modal.push_back(ModalExpectation { templateId, nullptr, std::move(steps) });
}

void UiDriver::onModal(const CRuntimeClass* runtimeClass, std::vector<std::function<void()>> steps)
{
    m_modal.push_back(ModalExpectation { 0, runtimeClass, std::move(steps) });
}

void UiDriver::onCalibrationScreen(std::vector<std::function<void()>> steps)
{
    // Each call adds the steps for one screen; successive screens take them in the order
    // registered.
    m_calibration.push_back(std::move(steps));
}

// Works out the taps and the resulting calibration text at once, while the taps themselves wait
// until the screen shows. The caller can thus compare the returned text with what is stored later.
std::u16string UiDriver::completeCalibrationScreen(std::function<void()> first)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    POINT taps[platform::ui::kCalibrationTargets];
    for (int i = 0; i < platform::ui::kCalibrationTargets; ++i) {
        const POINT target = platform::ui::calibrationTarget(i, width, height);
        // Each tap lands 2 pixels right of its target and 1 above, so a target at 40,40 is tapped
        // at 42,39.
        taps[i] = { target.x + 2, target.y - 1 };
    }
    // taps is captured by value because the step runs after this method has returned.
    onCalibrationScreen({ [this, taps, first = std::move(first)] {
        if (first)
            first();
        for (const POINT& p : taps)
            tap(p.x, p.y);
    } });
    return platform::ui::calibrationText(taps, width, height);
}

void UiDriver::cancelCalibrationScreen()
{
    onCalibrationScreen({ [this] { key(VK_ESCAPE); } });
}

void UiDriver::calibrationIdle()
{
    if (m_calibration.empty())
        return;
    const HWND screen = calibrationScreen();
    // This runs at every idle moment, so the screen already served is remembered; without that,
    // one screen would also use up the steps meant for the next.
    if (!screen || screen == m_calibrationSeen)
        return;
    m_calibrationSeen = screen;
    std::vector<std::function<void()>> steps = std::move(m_calibration.front());
    m_calibration.pop_front();
    // Pushing to the front in reverse keeps the order: steps A, B ahead of a queued C give A, B,
    // C.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        m_steps.push_front(std::move(*step));
}

// Takes the first expectation that fits the window, which need not be the oldest one. Those that
// do not fit stay registered for later windows.
void UiDriver::modalIdle(CWnd* modal)
{
    for (auto it = m_modal.begin(); it != m_modal.end(); ++it) {
        const bool byClass = it->runtimeClass && modal->IsKindOf(it->runtimeClass);
        // The kind is tested before the cast, as a modal window need not be a CDialog.
        const bool byTemplate = it->templateId && modal->IsKindOf(RUNTIME_CLASS(CDialog))
            && static_cast<CDialog*>(modal)->GetTemplateId() == it->templateId;
        if (!byClass && !byTemplate)
            continue;
        // Moved out first, because the erase destroys the element and makes the iterator invalid.
        std::vector<std::function<void()>> steps = std::move(it->steps);
        m_modal.erase(it);
        // Ahead of the steps already queued, in their order.
        for (auto step = steps.rbegin(); step != steps.rend(); ++step)
            m_steps.push_front(std::move(*step));
        return;
    }
}

CWnd* UiDriver::modal()
{
    const std::vector<CWnd*> stack = platform::mfc::modalStack();
    // The last entry is the innermost modal window, the one whose loop is running now.
    return stack.empty() ? nullptr : stack.back();
}

void UiDriver::endModal(int result)
{
    CWnd* wnd = modal();
    if (!wnd)
        return;
    // A dialog is closed through EndDialog; any other modal window has its loop ended directly.
    if (wnd->IsKindOf(RUNTIME_CLASS(CDialog)))
        static_cast<CDialog*>(wnd)->EndDialog(result);
    else
        wnd->EndModalLoop(result);
}

// Compares a running count with its value at the call, so a loop that ended earlier does not
// count, while the end of a nested loop does.
bool UiDriver::runUntilModalEnds(std::uint64_t budgetMs)
{
    const std::uint64_t start = platform::mfc::modalLoopsEnded();
    return runUntil([&] { return platform::mfc::modalLoopsEnded() > start; }, budgetMs);
}

bool UiDriver::tapControl(int id)
{
    Query q;
    q.id = id;
    // With a modal window up, the search is limited to its direct children, so that a control with
    // the same ID in a window behind it is not hit.
    if (CWnd* wnd = modal()) {
        q.parent = wnd->m_hWnd;
        q.underParent = true;
    }
    const HWND control = find(q);
    if (!control || !visible(control))
        return false;
    const RECT r = windowRect(control);
    // Taps the centre: edges 10 and 60 give 35. The true result means that the tap was sent, not
    // that the control reacted; a disabled one is tapped too.
    tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return true;
}

int UiDriver::waitCursorCount() { return platform::mfc::waitCursorCount(); }

// Runs queued steps as well as messages, so an input call can set off steps before it returns. The
// result is dropped, but a quit stays recorded in m_quit.
void UiDriver::runAfterInput() { runUntilIdle(); }

void UiDriver::tap(int x, int y)
{
    press(x, y);
    release(x, y);
}

void UiDriver::press(int x, int y)
{
    platform::ui::injectStylusDown(POINT { x, y });
    runAfterInput();
}

void UiDriver::move(int x, int y)
{
    platform::ui::injectStylusMove(POINT { x, y });
    runAfterInput();
}

void UiDriver::release(int x, int y)
{
    platform::ui::injectStylusUp(POINT { x, y });
    runAfterInput();
}

void UiDriver::drag(POINT from, POINT to, int steps)
{
    press(from.x, from.y);
    // Multiplying before dividing makes the last move land exactly on the end point: 0 to 10 in 3
    // steps gives 3, 6, 10. With no steps the stylus goes straight from press to release.
    for (int i = 1; i <= steps; ++i)
        move(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    release(to.x, to.y);
}

void UiDriver::rightTap(int x, int y)
{
    platform::ui::injectStylusDown(POINT { x, y }, platform::ui::StylusButton::Right);
    // The press is handled completely before the release is injected, so handlers see the two
    // apart.
    runAfterInput();
    platform::ui::injectStylusUp(POINT { x, y }, platform::ui::StylusButton::Right);
    runAfterInput();
}

void UiDriver::keyDown(UINT vk)
{
    platform::ui::injectKeyDown(vk);
    runAfterInput();
}

void UiDriver::keyUp(UINT vk)
{
    platform::ui::injectKeyUp(vk);
    runAfterInput();
}

void UiDriver::key(UINT vk)
{
    keyDown(vk);
    keyUp(vk);
}

void UiDriver::type(std::u16string_view text)
{
    // Sends characters, not key presses: one per UTF-16 unit, without a key down or up around it.
    for (char16_t unit : text) {
        platform::ui::injectCharacter(unit);
        runAfterInput();
    }
}

// Moves the clock from one due timer to the next instead of in one jump, so each handler sees its
// own due time. From 1000, advance(100) with a timer every 40 ms stops at 1040 and 1080 and ends
// at 1100.
void UiDriver::advance(std::uint64_t ms)
{
    VirtualClock& clock = m_fixture.clock();
    const std::uint64_t end = clock.nowMs() + ms;
    // Messages already waiting may set or kill timers, so they are handled before the first due
    // time is read.
    runUntilIdle();
    std::uint64_t due = 0;
    while (platform::ui::nextTimerDue(due) && due <= end) {
        // An overdue timer is run at the present time; the clock is not turned back.
        if (due > clock.nowMs())
            clock.advance(due - clock.nowMs());
        // After a quit or a used-up message budget the clock stays where it is, short of the end.
        if (!runUntilIdle())
            return;
    }
    if (end > clock.nowMs())
        clock.advance(end - clock.nowMs());
    runUntilIdle();
}

// Empties the message queue, runs one step, and starts again until both are used up. True means
// idle; false means a quit or too many messages.
bool UiDriver::runUntilIdle()
{
    if (m_quit)
        return false;
    // One budget covers the whole call, including the messages that steps give rise to.
    int budget = kMaxMessagesPerRun;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit message is gone from the queue once read, so the flag is what makes
                // later calls stop at once.
                m_quit = true;
                return false;
            }
            // A message consumed here, such as a dialog's keyboard handling, must not be
            // dispatched a second time.
            if (!AfxPreTranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (--budget == 0)
                return false;
        }
        calibrationIdle();
        if (m_steps.empty())
            return true;
        std::function<void()> step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
    }
}

// Tests the predicate before the time limit, so it gets a last look at the very end of the budget.
// With 500 ms and a single timer at 200, it is tested at 0, 200 and 500 before the call gives up.
bool UiDriver::runUntil(const std::function<bool()>& predicate, std::uint64_t budgetMs)
{
    VirtualClock& clock = m_fixture.clock();
    const std::uint64_t end = clock.nowMs() + budgetMs;
    runUntilIdle();
    while (!predicate()) {
        const std::uint64_t now = clock.nowMs();
        if (now >= end || m_quit)
            return false;
        std::uint64_t due = 0;
        // The next stop is the nearest timer within the budget, or else the end. max keeps an
        // overdue timer from giving a time before now.
        const std::uint64_t next = platform::ui::nextTimerDue(due) && due <= end ? std::max(due, now) : end;
        if (next > now)
            clock.advance(next - now);
        runUntilIdle();
    }
    return true;
}

bool UiDriver::runWithThreadsUntil(const std::function<bool()>& predicate, std::uint64_t stepMs)
{
    VirtualClock& clock = m_fixture.clock();
    // Measured in real time, since the virtual clock stands still while other threads are working.
    const auto giveUp = std::chrono::steady_clock::now() + kHangBound;
    for (;;) {
        runUntilIdle();
        if (predicate())
            return true;
        if (m_quit || std::chrono::steady_clock::now() > giveUp)
            return false;
        // Virtual time moves by stepMs when the clock reports a timed wait; otherwise the other
        // threads get a millisecond of real time to get on.
        if (clock.inTimedWait(0))
            clock.advance(stepMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Goes to the back of the queue, behind steps that a modal window or calibration screen has put in
// front.
void UiDriver::then(std::function<void()> step) { m_steps.push_back(std::move(step)); }

void UiDriver::answerMessageBox(int answer) { platform::queueMessageBoxAnswer(answer); }

void UiDriver::answerOpenFile(std::u16string devicePath)
{
    platform::queueOpenFileAnswer(platform::OpenFileAnswer { true, std::move(devicePath) });
}

void UiDriver::cancelOpenFile() { platform::queueOpenFileAnswer(platform::OpenFileAnswer {}); }

HWND UiDriver::find(const Query& query) const
{
    std::vector<HWND> pending = platform::ui::childWindows(nullptr);
    // Depth first: a window, then its children, then its next sibling.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const HWND hwnd = pending[i];
        // Unset fields match everything: a null class or title, a negative ID, underParent false.
        // Class names ignore ASCII case, titles must be equal.
        const bool matches = (!query.className || sameText(platform::ui::className(hwnd), query.className))
            && (!query.title || text(hwnd) == query.title) && (query.id < 0 || GetDlgCtrlID(hwnd) == query.id)
            && (!query.underParent || GetParent(hwnd) == query.parent);
        if (matches)
            return hwnd;
        const std::vector<HWND> children = platform::ui::childWindows(hwnd);
        // Inserting right after the current place gives the depth-first order: A, B with a child a
        // of A becomes A, a, B. It may reallocate the list, which is why the loop goes by index.
        pending.insert(
            pending.begin() + static_cast<std::ptrdiff_t>(i) + 1, children.begin(), children.end());
    }
    return nullptr;
}

HWND UiDriver::findByTitle(const char16_t* title) const
{
    Query q;
    q.title = title;
    return find(q);
}

HWND UiDriver::findByClass(const char16_t* className) const
{
    Query q;
    q.className = className;
    return find(q);
}

HWND UiDriver::findById(HWND parent, int id) const
{
    Query q;
    q.id = id;
    q.parent = parent;
    // A separate flag is needed because a null parent is a value to match in its own right. Deeper
    // descendants of parent are not found.
    q.underParent = true;
    return find(q);
}

std::u16string UiDriver::text(HWND hwnd)
{
    const int length = GetWindowTextLengthW(hwnd);
    std::u16string out(static_cast<std::size_t>(length) + 1, u'\0');
    // The buffer has room for the terminator; cutting to the count actually copied drops it again.
    out.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, out.data(), length + 1)));
    return out;
}

DWORD UiDriver::style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
bool UiDriver::visible(HWND hwnd) { return IsWindowVisible(hwnd) != FALSE; }
bool UiDriver::enabled(HWND hwnd) { return IsWindowEnabled(hwnd) != FALSE; }
HWND UiDriver::focus() { return GetFocus(); }
HWND UiDriver::active() { return GetActiveWindow(); }
HWND UiDriver::capture() { return GetCapture(); }

// In screen coordinates, as tap expects them, while clientRect starts at 0,0 in the window's own.
RECT UiDriver::windowRect(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT UiDriver::clientRect(HWND hwnd)
{
    RECT r {};
    GetClientRect(hwnd, &r);
    return r;
}

std::vector<HWND> UiDriver::zOrder(HWND parent) { return platform::ui::childWindows(parent); }

COLORREF UiDriver::pixel(int x, int y)
{
    // The null window stands for the whole screen, so x and y are screen coordinates; the borrowed
    // context has to be released again.
    const HDC screen = GetDC(nullptr);
    const COLORREF color = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return color;
}

bool UiDriver::screenshot(const std::string& path) { return platform::ui::saveScreenPng(path); }

std::string UiDriver::dumpTree()
{
    std::string out;
    // Top-level windows start at depth 0, in the order childWindows lists them.
    for (HWND top : platform::ui::childWindows(nullptr))
        dumpWindow(top, 0, out);
    return out;
}

} // namespace testsupport
