/*
 * Holds the options and progress of a run in one process-wide state and acts on them: timing the
 * start, saving a screenshot and running the started action. Options are set first and then armed,
 * since arming reads them to decide whether a start-up report is due. Disarming ends the run and
 * hands back whether the screenshot failed. A mutex guards the state; the id of the reporting
 * thread is atomic, so the message wait can check it without locking.
 */
#include "platform/ui/runoptions.h"

#include "platform/kernel/neverdestroyed.h"
#include "platform/kernel/threads.h"
#include "platform/ui/gdiimage.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::ui {
namespace {

struct RunState {
    std::mutex lock;
    RunOptions options;
    bool started = false;
    std::chrono::steady_clock::time_point start;
    bool armed = false;
    std::string program;
    bool shotTaken = false;
    bool shotFailed = false;
    // The thread whose first wait is reported; 0 when none is due.
    std::atomic<DWORD> reportThread { 0 };
    StartedAction startedAction = nullptr;
};

RunState& runState()
{
    static platform::NeverDestroyed<RunState> s;
    return *s;
}

} // namespace

void setRunOptions(const RunOptions& options)
{
    RunState& s = runState();
    std::lock_guard guard(s.lock);
    s.options = options;
}

RunOptions runOptions()
{
    RunState& s = runState();
    std::lock_guard guard(s.lock);
    return s.options;
}

bool parseQuitAfter(const char* text, std::int64_t& ms)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    std::int64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        // The limit is checked after each digit, so the value before this step is at most
        // 2147483647 and the product cannot overflow 64 bits. "2147483648" fails on its last
        // digit, and `ms` keeps its old value.
        value = value * 10 + (*p - '0');
        if (value > 0x7fffffff)
            return false;
    }
    ms = value;
    return true;
}

void markProgramStart()
{
    RunState& s = runState();
    std::lock_guard guard(s.lock);
    if (!s.started) {
        s.started = true;
        s.start = std::chrono::steady_clock::now();
    }
}

std::int64_t msSinceProgramStart()
{
    RunState& s = runState();
    std::lock_guard guard(s.lock);
    if (!s.started)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s.start)
        .count();
}

void armRunOptions(const std::string& program)
{
    RunState& s = runState();
    std::lock_guard guard(s.lock);
    // Keeps an earlier mark from markProgramStart, so the time before arming counts too.
    if (!s.started) {
        s.started = true;
        s.start = std::chrono::steady_clock::now();
    }
    s.armed = true;
    s.program = program;
    s.shotTaken = false;
    s.shotFailed = false;
    s.reportThread.store(s.options.reportStartup || s.options.quitWhenStarted ? GetCurrentThreadId() : 0);
}

bool disarmRunOptions()
{
    RunState& s = runState();
    std::lock_guard guard(s.lock);
    // Read before the flags below are cleared. The options themselves stay set.
    const bool failed = s.armed && s.shotFailed;
    s.armed = false;
    s.shotTaken = false;
    s.shotFailed = false;
    s.reportThread.store(0);
    // A later run in the same process measures from its own start.
    s.started = false;
    return failed;
}

bool runOptionsArmed()
{
    RunState& s = runState();
    std::lock_guard guard(s.lock);
    return s.armed;
}

void takeRunScreenshot()
{
    RunState& s = runState();
    std::string path;
    std::string program;
    {
        std::lock_guard guard(s.lock);
        if (!s.armed || s.shotTaken || s.options.screenshot.empty())
            return;
        // Claimed before the lock is released, so a second caller returns while the save is still
        // running, and a failed save is not tried again.
        s.shotTaken = true;
        path = s.options.screenshot;
        program = s.program;
    }
    if (saveScreenPng(path))
        return;
    std::fprintf(stderr, "%s: --screenshot: %s: cannot be written\n", program.c_str(), path.c_str());
    std::fflush(stderr);
    std::lock_guard guard(s.lock);
    s.shotFailed = true;
}

bool startupReportDue()
{
    const DWORD thread = runState().reportThread.load(std::memory_order_relaxed);
    return thread != 0 && thread == GetCurrentThreadId();
}

void reportStartup()
{
    RunState& s = runState();
    DWORD thread = GetCurrentThreadId();
    // Swaps the id for 0 only when it is the caller's, so the report happens once per arming, even
    // if the action below leads to another wait.
    if (!s.reportThread.compare_exchange_strong(thread, 0))
        return;
    // runOptions and msSinceProgramStart take the non-recursive lock themselves, so it must not be
    // held here.
    const RunOptions options = runOptions();
    if (options.reportStartup) {
        std::printf("startup %lld\n", static_cast<long long>(msSinceProgramStart()));
        std::fflush(stdout);
    }
    StartedAction action = nullptr;
    {
        std::lock_guard guard(s.lock);
        action = s.armed && options.quitWhenStarted ? s.startedAction : nullptr;
    }
    // Called with the lock released, so the action may use takeRunScreenshot and other functions
    // here that lock.
    if (action)
        action();
}

void setStartedAction(StartedAction action)
{
    RunState& s = runState();
    std::lock_guard guard(s.lock);
    s.startedAction = action;
}

void resetRunOptionsForTests()
{
    RunState& s = runState();
    std::lock_guard guard(s.lock);
    // Drops the options and the started action too, which disarmRunOptions keeps.
    s.options = RunOptions {};
    s.started = false;
    s.armed = false;
    s.program.clear();
    s.shotTaken = false;
    s.shotFailed = false;
    s.reportThread.store(0);
    s.startedAction = nullptr;
}

} // namespace platform::ui
