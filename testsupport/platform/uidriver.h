// Drives the window system from a test on the user-interface thread: taps,
// drags, hardware keys and typing, the message loop, the virtual clock,
// message boxes, and read-outs of window state.
//
// Every input call injects the events and then runs the loop until idle, so
// its handlers have run when the call returns. Scripted steps (then) run
// whenever a loop goes idle, also a nested loop inside a handler (a drag
// loop, a modal dialog, the touch calibration screen), in the order they
// were given; input inside a step runs the steps queued after it first.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"
#include "testsupport/platform/uifixture.h"

class CWnd;
struct CRuntimeClass;

namespace testsupport {

class UiDriver {
public:
    explicit UiDriver(UiFixture& fixture);
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    // Stylus input at screen points.
    void tap(int x, int y);
    void press(int x, int y);
    void move(int x, int y);
    void release(int x, int y);
    // Press at `from`, `steps` moves along the line (the last one at `to`),
    // release at `to`.
    void drag(POINT from, POINT to, int steps);
    void rightTap(int x, int y);

    // Hardware keys.
    void keyDown(UINT vk);
    void keyUp(UINT vk);
    void key(UINT vk);
    // One WM_CHAR per UTF-16 unit to the focus window, as from an input panel.
    void type(std::u16string_view text);

    // Virtual time: moves from due timer to due timer, running the loop until
    // idle at each, so that a periodic timer fires once per period; then to
    // the end of the span.
    void advance(std::uint64_t ms);

    // Runs queued messages, paints and due timers, and the scripted steps,
    // until nothing is left. False when WM_QUIT was retrieved (it stops).
    bool runUntilIdle();
    // Runs the loop, advancing virtual time from due time to due time, until
    // the predicate holds or `budgetMs` of virtual time have gone by.
    bool runUntil(const std::function<bool()>& predicate, std::uint64_t budgetMs);
    // Runs the loop and moves virtual time on by `stepMs` whenever another
    // thread waits on it (a poller that posts to this loop from its own
    // thread), until the predicate holds; false when it does not within
    // testsupport::kHangBound of real time.
    bool runWithThreadsUntil(const std::function<bool()>& predicate, std::uint64_t stepMs);
    // Adds a scripted step.
    void then(std::function<void()> step);
    std::size_t pendingSteps() const { return m_steps.size(); }

    // Modal dialogs. The steps run, in order, when the loop of the next
    // dialog made from that template (or of that class, or derived from it)
    // first goes idle; each expectation is used once.
    void onModal(UINT templateId, std::vector<std::function<void()>> steps);
    void onModal(const CRuntimeClass* runtimeClass, std::vector<std::function<void()>> steps);
    // The touch calibration screen (platform/ui/calibrationscreen.h): the
    // steps run, in order, when its loop first goes idle the next time it
    // shows (taps at its crosshairs, Escape); each expectation is used once.
    void onCalibrationScreen(std::vector<std::function<void()>> steps);
    // For its next showing: taps at the five crosshairs, each 2 pixels right
    // of and 1 above its centre (a stylus never lands on it), giving the text
    // the screen then stores (`first`, when given, runs before the taps);
    // or Escape, which keeps the stored one.
    std::u16string completeCalibrationScreen(std::function<void()> first = {});
    void cancelCalibrationScreen();
    // Ends the innermost modal loop with `result` (EndDialog for a dialog).
    void endModal(int result);
    // The innermost running modal dialog, or null.
    static CWnd* modal();
    // Runs the loop until a modal loop has ended since the call, advancing
    // virtual time as runUntil does; false when none ended in the budget.
    bool runUntilModalEnds(std::uint64_t budgetMs = 60000);
    // Taps the middle of the visible control with this id: in the innermost
    // modal dialog when one runs, else the first found.
    bool tapControl(int id);
    // The nesting count of the wait cursor.
    static int waitCursorCount();

    // Message boxes: the next answer, and the calls so far.
    void answerMessageBox(int answer);
    // File prompts (GetOpenFileNameW): OK with a device path for the next
    // one, or cancel. Unanswered prompts are cancelled; all are recorded
    // (platform::openFileCalls).
    void answerOpenFile(std::u16string devicePath);
    void cancelOpenFile();

    // Window state.
    struct Query {
        const char16_t* className = nullptr;
        const char16_t* title = nullptr;
        int id = -1;
        HWND parent;
        // Whether `parent` is given (a null parent means top-level).
        bool underParent = false;
    };
    // The first match, depth first from the top of the z-order; null when
    // none.
    HWND find(const Query& query) const;
    HWND findByTitle(const char16_t* title) const;
    HWND findByClass(const char16_t* className) const;
    HWND findById(HWND parent, int id) const;

    static std::u16string text(HWND hwnd);
    static DWORD style(HWND hwnd);
    static bool visible(HWND hwnd);
    static bool enabled(HWND hwnd);
    static HWND focus();
    static HWND active();
    static HWND capture();
    static RECT windowRect(HWND hwnd);
    static RECT clientRect(HWND hwnd);
    // Children from the top of the z-order down (top-level windows for null).
    static std::vector<HWND> zOrder(HWND parent);
    // One line per window, indented by depth: class, title, id, rectangle and
    // state, for failure messages.
    static std::string dumpTree();

    // The screen as it stands: one pixel (CLR_INVALID outside the screen),
    // or the whole screen saved as an 8-bit RGB PNG at a host path (false
    // when nothing could be saved).
    static COLORREF pixel(int x, int y);
    [[nodiscard]] static bool screenshot(const std::string& path);

private:
    void runAfterInput();

    void modalIdle(CWnd* modal);
    // Puts the steps for a calibration screen that shows ahead of the others.
    void calibrationIdle();

    struct ModalExpectation {
        UINT templateId = 0;
        const CRuntimeClass* runtimeClass = nullptr;
        std::vector<std::function<void()>> steps;
    };

    UiFixture& m_fixture;
    std::deque<std::function<void()>> m_steps;
    std::vector<ModalExpectation> m_modal;
    std::deque<std::vector<std::function<void()>>> m_calibration;
    HWND m_calibrationSeen;
    bool m_quit = false;
};

} // namespace testsupport
