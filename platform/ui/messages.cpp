// Message queues: posting, sending across threads, retrieval in the
// device's order (sent, posted, WM_QUIT, WM_PAINT, WM_TIMER), timers on the
// platform clock, default handling, painting and the idle hooks.
#include <algorithm>
#include <chrono>

#include "platform/kernel/clock.h"
#include "platform/kernel/diagnostics.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/threads.h"
#include "platform/ui/gdi.h"
#include "platform/ui/internal.h"
#include "platform/ui/runoptions.h"

namespace platform::ui::detail {
namespace {

// Counts posted messages only. Sent messages, timers and the quit flag are kept apart from this
// limit.
inline constexpr std::size_t kQueueLimit = 10000;
// SetTimer raises shorter periods to this. A period of 0 would leave a timer due again at once,
// and retrieve would report it on every pass.
inline constexpr UINT kShortestTimerMs = 10;

// Depth of messages from other threads being handled on this thread.
thread_local int t_inSend = 0;

void threadEnded(DWORD threadId);

// Marks the end of a thread that had a queue: its windows go, and senders
// waiting on it get 0.
struct ThreadGuard {
    // Set by queueLocked when it makes this thread's queue, so a thread that never had one skips
    // the clean-up and the state lock as it ends.
    bool m_armed = false;
    ~ThreadGuard()
    {
        if (m_armed)
            threadEnded(GetCurrentThreadId());
    }
};
thread_local ThreadGuard t_threadGuard;

// The windows of a queue, outermost first.
void collectWindowsOf(Window& root, const Queue& q, std::vector<std::shared_ptr<Window>>& out)
{
    for (const auto& w : root.m_children) {
        // The search goes on below windows of other queues too, since a child can belong to
        // another thread than its parent.
        if (w->m_queue.get() == &q)
            out.push_back(w);
        collectWindowsOf(*w, q, out);
    }
}

void threadEnded(DWORD threadId)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    auto it = s.queues.find(threadId);
    if (it == s.queues.end())
        return;
    // Keeps the queue alive past the erase at the end. Other threads may hold references of their
    // own, so `alive` is cleared first: postLocked and SendMessageW check it before they queue
    // anything.
    std::shared_ptr<Queue> q = it->second;
    q->alive = false;
    // Queue::notify calls into the host through this raw pointer, so it must not outlast the
    // thread.
    q->host = nullptr;
    if (s.desktop) {
        std::vector<std::shared_ptr<Window>> mine;
        collectWindowsOf(*s.desktop, *q, mine);
        // The list holds its own references, so discarding one window cannot free another still to
        // come. The m_destroyed test passes over a window that is already gone when its turn
        // comes.
        for (const auto& w : mine)
            if (!w->m_destroyed)
                discardLocked(s, *w);
    }
    // A sender in SendMessageW waits for `done` without a time limit. Each one still queued here
    // must be answered, or its thread would never go on.
    for (const auto& sent : q->sent) {
        sent->done = true;
        sent->result = 0;
        if (sent->sender)
            sent->sender->notify();
    }
    q->sent.clear();
    q->posted.clear();
    q->timers.clear();
    s.queues.erase(it);
}

// The window filter asks for the exact handle, so messages of child windows and thread messages
// (null handle) do not pass it. A range of 0 to 0 means no limit, while 0 to 5 lets through only
// messages numbered 0 to 5.
bool matches(const MSG& m, HWND filter, UINT first, UINT last)
{
    if (filter && m.hwnd != filter)
        return false;
    return (first == 0 && last == 0) || (m.message >= first && m.message <= last);
}

// The range test alone, for WM_PAINT and WM_TIMER: these are never taken from the posted queue but
// made up by retrieve when a window or timer calls for them.
bool inRange(UINT message, UINT first, UINT last)
{
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// The first window of this queue with an update region: parents before
// children, siblings from the bottom of the z-order up.
Window* paintWindowLocked(Window& w, const Queue& q, HWND filter)
{
    // A hidden window ends the search for its whole subtree, so its children get no WM_PAINT
    // either, and their update regions wait until it is shown.
    if (!(w.m_style & WS_VISIBLE))
        return nullptr;
    if (w.m_queue.get() == &q && !w.m_update.empty() && (!filter || w.m_hwnd == filter))
        return &w;
    for (const auto& c : w.m_children)
        if (Window* found = paintWindowLocked(*c, q, filter))
            return found;
    return nullptr;
}

// Runs one sent message or call on the receiving thread. The caller holds the lock and has already
// taken `sent` off the queue: the window procedure may itself retrieve messages, and would
// otherwise meet the same entry again. The lock is held again on return, but everything it guards
// may have changed in between.
void handleSent(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Sent>& sent)
{
    // The window procedure calls back into functions that take this lock, and std::mutex is not
    // recursive.
    lock.unlock();
    ++t_inSend;
    HWND hwnd = sent->hwnd;
    LRESULT result = 0;
    if (sent->call) {
        // The window may have been destroyed while the entry waited. The result then stays 0, and
        // the sender is still answered below.
        if (IsWindow(hwnd))
            result = sent->call();
    } else if (IsWindow(hwnd)) {
        WNDPROC proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
        result = proc ? proc(hwnd, sent->message, sent->wParam, sent->lParam)
                      : DefWindowProcW(hwnd, sent->message, sent->wParam, sent->lParam);
    }
    --t_inSend;
    lock.lock();
    // The result is stored before `done`, both under the lock, so a sender that sees `done` can
    // read the result.
    sent->result = result;
    sent->done = true;
    if (sent->sender)
        sent->sender->notify();
}

void reportFailure(std::unique_lock<std::mutex>& lock, std::u16string_view text)
{
    // A copy, because the hook runs without the lock and may be replaced by setFailureHook
    // meanwhile.
    FailureHook hook = state().failureHook;
    lock.unlock();
    if (hook) {
        hook(text);
    } else {
        std::u16string line(text);
        line += u"\n";
        OutputDebugStringW(line.c_str());
    }
    lock.lock();
}

void ensureClockListener(State& s)
{
    if (s.clockListening)
        return;
    // Set once and left alone by resetForTests, so the listener is registered a single time
    // however many queues are made. The listener takes the state lock itself, so the clock must
    // not be advanced in a way that runs it while that lock is held.
    s.clockListening = true;
    // Virtual time moved: every waiting thread looks at its timers again.
    clock().addAdvanceListener([] {
        State& st = state();
        std::lock_guard guard(st.lock);
        for (auto& [id, q] : st.queues) {
            (void)id;
            q->notify();
        }
    });
}

// Waits until the queue is woken or `until` passes (without one, until it is
// woken); a thread with a host window waits in the host meanwhile. False
// when the time ran out.
bool waitWoken(std::unique_lock<std::mutex>& lock, Queue& q, std::uint64_t seen,
    const std::chrono::steady_clock::time_point* until)
{
    // `seen` is the counter as it stood when the caller last looked at the queue. Comparing
    // against it, rather than just waiting for a signal, means that a wake which came before the
    // wait began ends it at once.
    const auto woken = [&] { return q.wakes != seen; };
    for (;;) {
        if (woken())
            return true;
        HostDisplay* host = q.host;
        if (!host) {
            if (!until) {
                q.wake.wait(lock, woken);
                return true;
            }
            return q.wake.wait_until(lock, *until, woken);
        }
        // The wait in the host goes in slices of at most a second, after which the counter and the
        // deadline are looked at again.
        std::uint32_t ms = 1000;
        if (until) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= *until)
                return false;
            // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not of 0, which would
            // spin until the deadline. The cap is applied before the cast, so a distant deadline
            // cannot overflow the 32-bit value.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
            ms = static_cast<std::uint32_t>(std::min<long long>(left, 1000));
        }
        // Other threads need the lock to post or send here. Their notify calls the host's wake as
        // well as the condition variable, since this thread is waiting in the host and not on the
        // variable.
        lock.unlock();
        host->wait(ms);
        lock.lock();
    }
}

// Looks for the next message; with `wait`, waits until there is one. False
// without a message (only without `wait`).
bool retrieve(LPMSG msg, HWND filter, UINT first, UINT last, UINT flags, bool wait)
{
    // Each pass goes through the sources in a fixed order and returns the first match. Whenever
    // the lock was released for something that may have changed the queue, the loop starts again
    // from the top, so a newly sent message still comes before a posted one.
    State& s = state();
    std::unique_lock lock(s.lock);
    std::shared_ptr<Queue> q = queueLocked(s);
    const bool remove = (flags & PM_REMOVE) != 0;
    for (;;) {
        // Sent messages are handled here and never returned to the caller. This happens whatever
        // the filter says and also for a mere peek, so even PeekMessageW with PM_NOREMOVE can run
        // window procedures.
        while (!q->sent.empty()) {
            std::shared_ptr<Sent> sent = q->sent.front();
            q->sent.pop_front();
            handleSent(lock, sent);
        }
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it)
            if (matches(*it, filter, first, last)) {
                *msg = *it;
                if (!remove)
                    return true;
                q->posted.erase(it);
                // Key state and the last click follow what the program has taken from the queue,
                // not what was injected. A message only peeked at therefore leaves them as they
                // are.
                noteRetrievedLocked(s, *msg);
                return true;
            }
        // WM_QUIT is a flag and not a queue entry: it comes once no posted message matches, and it
        // ignores both the window filter and the range. A peek that does not remove leaves it set.
        if (q->quit) {
            *msg = MSG {};
            msg->message = WM_QUIT;
            msg->wParam = static_cast<WPARAM>(q->quitCode);
            if (remove)
                q->quit = false;
            return true;
        }
        // Nothing is removed here. The window keeps its update region, and WM_PAINT comes again on
        // each retrieval until BeginPaint or a validation empties the region.
        if (inRange(WM_PAINT, first, last))
            if (Window* w = paintWindowLocked(*desktopLocked(s), *q, filter)) {
                *msg = MSG {};
                msg->hwnd = w->m_hwnd;
                msg->message = WM_PAINT;
                return true;
            }
        const std::uint64_t now = clock().nowMs();
        // The earliest due time among timers that pass the filter. A timer left out by the filter
        // neither fires nor shortens the wait.
        std::uint64_t nextDue = UINT64_MAX;
        if (inRange(WM_TIMER, first, last))
            for (Timer& t : q->timers) {
                if (filter && t.hwnd != filter)
                    continue;
                if (t.due <= now) {
                    *msg = MSG {};
                    msg->hwnd = t.hwnd;
                    msg->message = WM_TIMER;
                    msg->wParam = t.id;
                    msg->lParam = reinterpret_cast<LPARAM>(t.proc);
                    msg->time = static_cast<DWORD>(now);
                    // An overdue timer fires once and starts again from now.
                    if (remove)
                        t.due = now + t.period;
                    return true;
                }
                nextDue = std::min(nextDue, t.due);
            }
        if (!wait)
            return false;

        // Read before the lock is released for the first time below. Anything queued during the
        // pump, or while the idle hook runs, then shows as a changed counter and is not slept
        // through.
        const std::uint64_t seen = q->wakes;
        // The host window has its turn first: its events may be the input
        // the thread waits for, and an idle thread's screen is presented.
        if (HostDisplay* host = q->host) {
            lock.unlock();
            host->pump();
            lock.lock();
            if (q->wakes != seen)
                continue;
        }
        // Nothing left to do or to paint: the thread waits for input. The
        // first such wait of a run ends its start.
        if (startupReportDue()) {
            lock.unlock();
            reportStartup();
            lock.lock();
            continue;
        }
        if (clock().isVirtual()) {
            // With a virtual clock, waiting does not make timers due, so the hook gets the chance
            // to move things on. It runs without the lock because it may inject input or advance
            // the clock. True means it did something, and the queue is searched again.
            if (IdleHook hook = s.idleHook) {
                lock.unlock();
                const bool stepped = hook();
                lock.lock();
                if (stepped)
                    continue;
            }
            // The grace period is real time, since virtual time stands still here. It gives other
            // threads a chance to post or send something before the wait counts as stuck.
            const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.idleGraceMs);
            if (!waitWoken(lock, *q, seen, &grace)) {
                reportFailure(lock, kIdleFailureText);
                // Turns a wait that nothing would end into a WM_QUIT with code 0 on the next pass,
                // so the message loop finishes instead of hanging the run.
                q->quit = true;
                q->quitCode = 0;
            }
        } else if (nextDue != UINT64_MAX) {
            // Every matching timer is due later than `now` at this point, as a due one would have
            // been returned above, so the difference is above 0. The result is not needed: woken
            // or timed out, the loop looks at everything again.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(nextDue - now);
            waitWoken(lock, *q, seen, &until);
        } else {
            waitWoken(lock, *q, seen, nullptr);
        }
    }
}

} // namespace

bool postLocked(Queue& q, const MSG& m)
{
    // A queue can outlive its thread through references held elsewhere. A message put there would
    // never be retrieved.
    if (!q.alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (q.posted.size() >= kQueueLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    q.posted.push_back(m);
    q.notify();
    return true;
}

// Threads become user-interface threads here, on their first call that needs a queue. Arming the
// guard ties the queue to the thread's life: when the thread ends, threadEnded discards its
// windows and answers its senders.
std::shared_ptr<Queue> queueLocked(State& s)
{
    const DWORD id = GetCurrentThreadId();
    auto it = s.queues.find(id);
    if (it != s.queues.end())
        return it->second;
    ensureClockListener(s);
    auto q = std::make_shared<Queue>();
    q->threadId = id;
    s.queues.emplace(id, q);
    t_threadGuard.m_armed = true;
    return q;
}

void releaseWindowStateLocked(Window& w)
{
    // A timer left behind would go on producing WM_TIMER for a dead handle. Timers set without a
    // window have a null handle and stay.
    if (w.m_queue)
        std::erase_if(w.m_queue->timers, [&](const Timer& t) { return t.hwnd == w.m_hwnd; });
}

void runOnWindowThreadLocked(Window& w, std::function<LRESULT()> call)
{
    if (!w.m_queue || !w.m_queue->alive)
        return;
    // Without a sender, nobody is told when the call has run and its result is dropped. If the
    // window is destroyed first, handleSent skips the call.
    auto sent = std::make_shared<Sent>();
    sent->hwnd = w.m_hwnd;
    sent->call = std::move(call);
    w.m_queue->sent.push_back(sent);
    w.m_queue->notify();
}

// Must not be called on the window's own thread: the wait below handles no sent messages, so the
// call could not run before the time is up. `result` is written only when true is returned.
bool callOnWindowThread(HWND hwnd, std::function<LRESULT()> call, std::uint32_t timeoutMs, LRESULT& result)
{
    State& s = state();
    std::unique_lock lock(s.lock);
    std::shared_ptr<Window> w = windowLocked(hwnd);
    if (!w || !w->m_queue || !w->m_queue->alive)
        return false;
    std::shared_ptr<Queue> target = w->m_queue;
    // The caller is not a user-interface thread: it waits on a queue of its
    // own that nobody else knows.
    auto waiter = std::make_shared<Queue>();
    // Shared between both threads, so a caller that gives up leaves nothing dangling: the target
    // thread keeps the entry, its call and the waiter alive until it has finished.
    auto sent = std::make_shared<Sent>();
    sent->hwnd = hwnd;
    sent->sender = waiter;
    sent->call = std::move(call);
    target->sent.push_back(sent);
    target->notify();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The lock is released while waiting, which lets the target thread take the entry. The
    // predicate is `done` itself, so a spurious wake-up does not end the wait.
    if (!waiter->wake.wait_until(lock, until, [&] { return sent->done; })) {
        // Not taken yet: it never runs. Taken: it runs on its own copies.
        std::erase(target->sent, sent);
        return false;
    }
    result = sent->result;
    return true;
}

} // namespace platform::ui::detail

using namespace platform::ui::detail;
using platform::ui::Region;

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    MSG m { hwnd, message, wParam, lParam, GetTickCount(), POINT { 0, 0 } };
    if (hwnd == HWND_BROADCAST) {
        // Each window gets its own copy through its own thread's queue. A full queue loses its
        // copy only, and the broadcast reports success all the same.
        for (HWND top : topLevelWindowsLocked(s)) {
            std::shared_ptr<Window> w = windowLocked(top);
            m.hwnd = top;
            if (w && w->m_queue)
                (void)postLocked(*w->m_queue, m);
        }
        return TRUE;
    }
    // A message without a window goes to the calling thread's own queue. DispatchMessageW drops
    // such messages, unless they are timer messages with a procedure, so the message loop has to
    // look for them itself.
    if (!hwnd)
        return postLocked(*queueLocked(s), m) ? TRUE : FALSE;
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w || !w->m_queue)
        return FALSE;
    return postLocked(*w->m_queue, m) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Queue> q = queueLocked(s);
    // Only sets the flag, so messages already posted, and those posted before the flag is
    // retrieved, still come first. A second call before then just replaces the exit code.
    q->quit = true;
    q->quitCode = exitCode;
    q->notify();
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    State& s = state();
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> targets;
        {
            // Only the list is taken under the lock: each send below takes it again and may run
            // window procedures that create or destroy windows. A window gone by its turn just
            // yields 0.
            std::lock_guard guard(s.lock);
            targets = topLevelWindowsLocked(s);
        }
        for (HWND top : targets)
            SendMessageW(top, message, wParam, lParam);
        return 0;
    }
    LRESULT remote = 0;
    // Comes before the lock is taken, because sendToPeer must be called without it.
    if (sendToPeer(hwnd, message, wParam, lParam, remote))
        return remote;
    std::unique_lock lock(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w)
        return 0;
    // On the window's own thread this is a plain call that passes by the queue, so it overtakes
    // whatever is posted there. The procedure is read under the lock but called without it.
    if (!w->m_queue || w->m_queue->threadId == GetCurrentThreadId()) {
        WNDPROC proc = w->m_proc;
        lock.unlock();
        return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
    }
    std::shared_ptr<Queue> target = w->m_queue;
    if (!target->alive)
        return 0;
    // Needed even if this thread has no windows: the reply wakes this queue, and other threads'
    // sends arrive on it during the wait.
    std::shared_ptr<Queue> self = queueLocked(s);
    auto sent = std::make_shared<Sent>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = self;
    target->sent.push_back(sent);
    target->notify();
    // While waiting, messages sent to this thread are handled, so two
    // threads sending to each other do not deadlock.
    while (!sent->done) {
        if (!self->sent.empty()) {
            std::shared_ptr<Sent> incoming = self->sent.front();
            self->sent.pop_front();
            handleSent(lock, incoming);
            continue;
        }
        // Read under the same lock hold as the tests of `done` and `sent`, so a reply that comes
        // right after them changes the counter and ends the wait. Posted messages also wake the
        // thread but stay queued.
        const std::uint64_t seen = self->wakes;
        self->wake.wait(lock, [&] { return self->wakes != seen; });
    }
    return sent->result;
}

// A depth and not a flag, because handling nests: a procedure that sends to another thread can
// handle a further incoming message while it waits, taking the count from 1 to 2 and back to 1,
// and the outer one is still in a send.
BOOL InSendMessage() { return t_inSend > 0 ? TRUE : FALSE; }

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    // The error result is -1, which counts as true in a bare `while (GetMessageW(...))` loop, so
    // callers need to test for it. IsWindow is asked here, before retrieve takes the lock.
    if (!msg || (hwnd && !IsWindow(hwnd))) {
        SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    retrieve(msg, hwnd, filterMin, filterMax, PM_REMOVE, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg)
        return FALSE;
    return retrieve(msg, hwnd, filterMin, filterMax, removeFlags, false) ? TRUE : FALSE;
}

DWORD GetQueueStatus(UINT flags)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    const std::shared_ptr<Queue> q = queueLocked(s);
    DWORD status = q->sent.empty() ? 0 : QS_SENDMESSAGE;
    for (const MSG& m : q->posted) {
        // The order of the tests matters: WM_MOUSEMOVE lies within the range from WM_MOUSEFIRST to
        // WM_MOUSELAST, so it has to be picked out before the range test for buttons.
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)
            status |= QS_KEY;
        else if (m.message == WM_MOUSEMOVE)
            status |= QS_MOUSEMOVE;
        else if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST)
            status |= QS_MOUSEBUTTON;
        else if (m.message == WM_HOTKEY)
            status |= QS_HOTKEY;
        else
            status |= QS_POSTMESSAGE;
    }
    if (q->quit)
        status |= QS_POSTMESSAGE;
    if (paintWindowLocked(*desktopLocked(s), *q, nullptr))
        status |= QS_PAINT;
    const std::uint64_t now = platform::clock().nowMs();
    for (const Timer& t : q->timers)
        if (t.due <= now)
            status |= QS_TIMER;
    status &= flags;
    // Both words carry the same flags, as no record is kept of what was reported before: a lone
    // flag 0x0001 comes back as 0x00010001.
    return status << 16 | status;
}

BOOL WaitMessage()
{
    MSG msg;
    // The message found stays where it is for the next retrieval, and a due timer stays due. Sent
    // messages are handled during the wait but do not end it.
    retrieve(&msg, nullptr, 0, 0, PM_NOREMOVE, true);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg)
        return 0;
    // retrieve puts the timer procedure into lParam. It is called directly, so it also works for a
    // timer without a window.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    State& s = state();
    WNDPROC proc;
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(msg->hwnd);
        if (!w)
            return 0;
        // Copied out so that the procedure runs without the lock, which it will need for its own
        // calls.
        proc = w->m_proc;
    }
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam)
                : DefWindowProcW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || msg->message != WM_KEYDOWN)
        return FALSE;
    WPARAM ch = 0;
    switch (msg->wParam) {
    case VK_RETURN:
        ch = u'\r';
        break;
    case VK_BACK:
        ch = 0x08;
        break;
    case VK_ESCAPE:
        ch = 0x1B;
        break;
    case VK_TAB:
        ch = u'\t';
        break;
    case VK_SPACE:
        ch = u' ';
        break;
    default:
        return FALSE;
    }
    // The character is the next message the thread retrieves.
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Queue> q = queueLocked(s);
    // Put at the front so that the character follows its key-down directly, ahead of keys already
    // waiting. At the back, quick typing would separate the two. It keeps the time and position of
    // the key-down.
    q->posted.push_front(MSG { msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt });
    q->notify();
    return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    State& s = state();
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        std::lock_guard guard(s.lock);
        if (std::shared_ptr<Window> w = windowLocked(hwnd); w && create && create->lpszName)
            w->m_text = create->lpszName;
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Beginning and ending the paint empties the update region. Without that, a window that
        // leaves WM_PAINT to this function would get it again without end.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush;
        RECT client {};
        {
            std::lock_guard guard(s.lock);
            std::shared_ptr<Window> w = windowLocked(hwnd);
            if (!w || !w->m_class)
                return 0;
            brush = w->m_class->wndClass.hbrBackground;
            client = clientRectLocal(*w);
        }
        // Returning 0 says that nothing was erased, and BeginPaint passes this on to the program
        // as fErase. The lock is already released here, as only the brush and the rectangle were
        // needed from the window.
        if (!brush || brush == HBRUSH(GetStockObject(HOLLOW_BRUSH)))
            return 0;
        return FillRect(HDC::fromId(static_cast<std::uint32_t>(wParam)), &client, brush) ? 1 : 0;
    }
    case WM_SETTEXT: {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowLocked(hwnd);
        if (!w)
            return FALSE;
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        w->m_text = text ? text : u"";
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowLocked(hwnd);
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!w || !buffer || wParam == 0)
            return 0;
        // wParam is the buffer size in characters including the terminator. With 12 characters of
        // text and a size of 8, 7 are copied, the eighth place gets the 0, and 7 is returned. A
        // size of 0 was turned away above, so the subtraction cannot wrap.
        const std::size_t n = std::min<std::size_t>(w->m_text.size(), wParam - 1);
        std::copy_n(w->m_text.data(), n, buffer);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowLocked(hwnd);
        return w ? static_cast<LRESULT>(w->m_text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            SetFocus(hwnd);
        return 0;
    case WM_CANCELMODE: {
        // The window is told already; it just loses the capture.
        std::lock_guard guard(s.lock);
        std::shared_ptr<Queue> q = queueLocked(s);
        if (q->capture == hwnd)
            q->capture = nullptr;
        return 0;
    }
    // WM_MOVE and WM_SIZE come from here, so a window that handles this message without passing it
    // on does not get them. SWP_FRAMECHANGED sends both even if neither position nor size changed,
    // as a new frame can shift or resize the client area.
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos)
            return 0;
        RECT client {};
        POINT origin { 0, 0 };
        GetClientRect(hwnd, &client);
        // Gives the client corner in the parent's client coordinates, or in screen coordinates for
        // a top-level window. Each coordinate is packed into 16 bits, so -5 travels as 0xFFFB and
        // the receiver has to read it as signed.
        MapWindowPoints(hwnd, treeParent(hwnd), &origin, 1);
        if (!(pos->flags & SWP_NOMOVE) || (pos->flags & SWP_FRAMECHANGED))
            SendMessageW(hwnd, WM_MOVE, 0, static_cast<LPARAM>(MAKELONG(WORD(origin.x), WORD(origin.y))));
        if (!(pos->flags & SWP_NOSIZE) || (pos->flags & SWP_FRAMECHANGED))
            SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                static_cast<LPARAM>(MAKELONG(WORD(client.right), WORD(client.bottom))));
        return 0;
    }
    default:
        return 0;
    }
}

// Painting.

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    if (!hwnd) {
        // A null window means all top-level windows in full; `rect` is ignored then.
        for (const auto& w : desktopLocked(s)->m_children)
            invalidateAllLocked(*w, erase != FALSE);
        return TRUE;
    }
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w)
        return FALSE;
    addUpdateLocked(*w, Region(rect ? *rect : clientRectLocal(*w)), erase != FALSE, kChildrenDefault);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w)
        return FALSE;
    if (rect)
        w->m_update.subtract(*rect);
    else
        w->m_update.clear();
    // The erase flag belongs to the update region. If it outlived the region, a later invalidation
    // without erasing would still erase the background.
    if (w->m_update.empty())
        w->m_erase = false;
    return TRUE;
}

namespace {

// Sends WM_ERASEBKGND now when erasing is due; the update region stays.
void eraseNow(HWND hwnd)
{
    State& s = state();
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowLocked(hwnd);
        if (!w || !w->m_erase || w->m_update.empty())
            return;
        // Cleared before the message is sent, so the BeginPaint that follows does not erase a
        // second time.
        w->m_erase = false;
    }
    HDC dc = GetDC(hwnd);
    SendMessageW(hwnd, WM_ERASEBKGND, static_cast<WPARAM>(dc.id()), 0);
    ReleaseDC(hwnd, dc);
}

// Returns handles and not pointers, so the caller can work through them without the lock. A child
// destroyed meanwhile is simply no longer found.
std::vector<HWND> childrenOf(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::vector<HWND> out;
    if (std::shared_ptr<Window> w = windowLocked(hwnd))
        for (const auto& c : w->m_children)
            out.push_back(c->m_hwnd);
    return out;
}

} // namespace

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase)
{
    RECT bounds {};
    {
        State& s = state();
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w)
            return FALSE;
        bounds = w->m_update.bounds();
    }
    if (rect)
        *rect = bounds;
    // Reports the region as it was before erasing and does not empty it, so WM_PAINT is still due
    // afterwards.
    if (platform::ui::rectEmpty(bounds))
        return FALSE;
    if (erase)
        eraseNow(hwnd);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    bool due;
    {
        State& s = state();
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w)
            return FALSE;
        due = !w->m_update.empty();
    }
    // Sent and not posted, so the window has painted when this returns, even ahead of queued
    // input. Only this window is painted, not its children.
    if (due)
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags)
{
    Region updateArea;
    if (region && !platform::ui::regionOf(region, updateArea)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    State& s = state();
    const int children = (flags & RDW_ALLCHILDREN) ? kChildrenAll
        : (flags & RDW_NOCHILDREN)                 ? kChildrenNone
                                                   : kChildrenDefault;
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = hwnd ? windowOrFail(hwnd) : desktopLocked(s);
        if (!w)
            return FALSE;
        if (!hwnd)
            hwnd = w->m_hwnd;
        // A region takes precedence over `rect`; with neither, the whole client area is meant.
        if (!region)
            updateArea = Region(rect ? *rect : clientRectLocal(*w));
        if (flags & RDW_INVALIDATE)
            addUpdateLocked(*w, updateArea, (flags & RDW_ERASE) != 0, children);
        if (flags & RDW_VALIDATE) {
            w->m_update.subtract(updateArea);
            if (w->m_update.empty())
                w->m_erase = false;
        }
    }
    if (flags & (RDW_ERASENOW | RDW_UPDATENOW)) {
        std::vector<HWND> order { hwnd };
        // The list grows while it is walked, hence the index instead of an iterator. This yields
        // every descendant level by level, so parents are erased and painted before the children
        // that lie on top of them. Windows with nothing to update are passed over by eraseNow and
        // UpdateWindow.
        for (std::size_t i = 0; i < order.size() && children != kChildrenNone; ++i)
            for (HWND c : childrenOf(order[i]))
                order.push_back(c);
        for (HWND h : order) {
            eraseNow(h);
            if (flags & RDW_UPDATENOW)
                UpdateWindow(h);
        }
    }
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint)
{
    if (!paint)
        return nullptr;
    *paint = PAINTSTRUCT {};
    Region update;
    bool erase;
    POINT origin;
    Region visible;
    Region frame;
    RECT frameRect {};
    {
        State& s = state();
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w)
            return nullptr;
        update = w->m_update;
        erase = w->m_erase;
        // The update region is taken over and emptied in one step, before any drawing. What is
        // invalidated during the painting collects in the fresh region and leads to another
        // WM_PAINT instead of being lost.
        w->m_update.clear();
        w->m_erase = false;
        origin = clientOrigin(*w);
        visible = visibleRegionLocked(*w);
        frame = frameRegionLocked(*w);
        frameRect = screenWindowRect(*w);
    }
    // The frame of a bordered window (a popup's modal frame) is drawn in
    // black with the window, rather than leaving what lay beneath.
    if (!frame.empty()) {
        // The origin is the window's corner, so the rectangle below starts at 0,0 and covers the
        // whole window. Clipping to the frame region leaves only the one-pixel edge to be filled.
        HDC frameDc = platform::ui::createDc(
            platform::ui::screenSurface(), POINT { frameRect.left, frameRect.top }, frame, hwnd);
        const RECT whole { 0, 0, frameRect.right - frameRect.left, frameRect.bottom - frameRect.top };
        FillRect(frameDc, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        (void)platform::ui::releaseDc(frameDc);
    }
    // Must be read before the offset, since rcPaint is in client coordinates while the clipping
    // works on the screen. With an update area from 10,10 to 50,50 and the client origin at
    // 100,200, rcPaint stays as it is and the clip becomes 110,210 to 150,250.
    paint->rcPaint = update.bounds();
    update.offset(origin.x, origin.y);
    visible.intersect(update);
    HDC dc = platform::ui::createDc(platform::ui::screenSurface(), origin, visible, hwnd);
    paint->hdc = dc;
    paint->fErase = TRUE;
    // fErase ends up true only if erasing was due and the window procedure returned 0 for
    // WM_ERASEBKGND, which leaves the background to the program. The message is sent without the
    // lock, with the DC already clipped to the area being painted.
    if (erase)
        paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, static_cast<WPARAM>(dc.id()), 0) ? FALSE : TRUE;
    else
        paint->fErase = FALSE;
    return dc;
}

BOOL EndPaint(HWND /*hwnd*/, const PAINTSTRUCT* paint)
{
    // Only the DC is given back. The update region was already emptied by BeginPaint.
    if (paint && paint->hdc)
        (void)platform::ui::releaseDc(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    if (!hwnd) {
        // Without a window, the DC covers the whole screen with no clipping to windows.
        const SIZE size = platform::ui::screenSize();
        return platform::ui::createDc(
            platform::ui::screenSurface(), POINT { 0, 0 }, Region(RECT { 0, 0, size.cx, size.cy }), nullptr);
    }
    POINT origin;
    Region visible;
    {
        State& s = state();
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w)
            return nullptr;
        origin = clientOrigin(*w);
        visible = visibleRegionLocked(*w);
    }
    return platform::ui::createDc(platform::ui::screenSurface(), origin, visible, hwnd);
}

int ReleaseDC(HWND /*hwnd*/, HDC dc) { return platform::ui::releaseDc(dc) ? 1 : 0; }

// Timers.

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Queue> q;
    if (hwnd) {
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w || !w->m_queue)
            return 0;
        assertOwner(*w);
        q = w->m_queue;
    } else {
        q = queueLocked(s);
    }
    const UINT period = std::max(elapse, kShortestTimerMs);
    const std::uint64_t due = platform::clock().nowMs() + period;
    for (Timer& t : q->timers)
        if (t.hwnd == hwnd && t.id == id && (hwnd || id != 0)) {
            t.period = period;
            t.due = due;
            t.proc = proc;
            // Makes retrieve work out its deadline again if the timer was set while it was about
            // to wait, for example from the idle hook or during the host's pump.
            q->notify();
            return hwnd ? (id ? id : 1) : id;
        }
    if (!hwnd)
        id = s.nextTimerId++;
    q->timers.push_back(Timer { hwnd, id, period, due, proc });
    q->notify();
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Queue> q;
    if (hwnd) {
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w || !w->m_queue)
            return FALSE;
        assertOwner(*w);
        q = w->m_queue;
    } else {
        q = queueLocked(s);
    }
    const std::size_t removed
        = std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    return removed ? TRUE : FALSE;
}

// System values.

int GetSystemMetrics(int index)
{
    const SIZE size = platform::ui::screenSize();
    switch (index) {
    case SM_CXSCREEN:
        return size.cx;
    case SM_CYSCREEN:
        return size.cy;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    default:
        return 0;
    }
}

namespace {

struct SysColor {
    int index;
    COLORREF color;
};
constexpr SysColor kSysColors[] = {
    { COLOR_WINDOW, RGB(255, 255, 255) },
    { COLOR_WINDOWTEXT, RGB(0, 0, 0) },
    { COLOR_HIGHLIGHT, RGB(0, 0, 128) },
    { COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255) },
    { COLOR_BTNFACE, RGB(192, 192, 192) },
    { COLOR_BTNSHADOW, RGB(128, 128, 128) },
    { COLOR_GRAYTEXT, RGB(128, 128, 128) },
    { COLOR_BTNTEXT, RGB(0, 0, 0) },
    { COLOR_BTNHIGHLIGHT, RGB(255, 255, 255) },
};

} // namespace

COLORREF GetSysColor(int index)
{
    for (const SysColor& c : kSysColors)
        if (c.index == index)
            return c.color;
    // The same value as black, so an index missing from the table cannot be told apart from a
    // black entry.
    return 0;
}

HBRUSH GetSysColorBrush(int index)
{
    constexpr std::size_t count = std::size(kSysColors);
    for (std::size_t i = 0; i < count; ++i) {
        if (kSysColors[i].index != index)
            continue;
        State& s = state();
        std::lock_guard guard(s.lock);
        // The brushes stand in the same order as kSysColors, so `i` serves both. They are made on
        // first use and shared by later callers.
        if (s.sysColorBrushes.size() != count)
            s.sysColorBrushes.assign(count, HBRUSH {});
        // True for a slot never filled, and also for a brush whose handle is no longer valid; both
        // get a new brush.
        if (!platform::handles::isGdiObject(s.sysColorBrushes[i].id(), platform::GdiKind::Brush))
            s.sysColorBrushes[i] = platform::ui::createStockBrush(kSysColors[i].color);
        return s.sysColorBrushes[i];
    }
    return nullptr;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    // Names are compared as pointers, because these two are numeric ids in pointer form. A name
    // given as a string is not read.
    if (instance || (name != IDC_ARROW && name != IDC_WAIT))
        return nullptr;
    // System cursors are fixed ids that the handle table never hands out.
    return HCURSOR::fromId(kFirstReservedHandleId + 0x00100000u + static_cast<std::uint32_t>(id));
}

HCURSOR SetCursor(HCURSOR cursor)
{
    State& s = state();
    HCURSOR previous;
    platform::ui::HostDisplay* host = nullptr;
    {
        std::lock_guard guard(s.lock);
        previous = s.cursor;
        s.cursor = cursor;
        host = queueLocked(s)->host;
    }
    // Called without the lock, because the host may ask for currentCursor(), which takes it.
    if (host)
        host->cursorChanged();
    return previous;
}

namespace platform::ui {

HCURSOR currentCursor()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.cursor;
}

Region updateRegion(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowLocked(hwnd);
    return w ? w->m_update : Region {};
}

Region visibleRegion(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowLocked(hwnd);
    return w ? visibleRegionLocked(*w) : Region {};
}

Backend backend()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.backend;
}

void setBackend(Backend backend)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.backend = backend;
}

bool parseBackend(const char* text, Backend& backend)
{
    // Only the exact lower-case words are accepted. For anything else, null included, `backend`
    // keeps its value.
    const std::string_view t = text ? text : "";
    if (t == "headless")
        backend = Backend::Headless;
    else if (t == "sdl")
        backend = Backend::Sdl;
    else
        return false;
    return true;
}

void registerBackendStarter(Backend backend, BackendStarter starter)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    // The enumeration value is the index into the two starter slots.
    s.starters[static_cast<int>(backend)] = starter;
}

bool startBackend(std::string& error)
{
    State& s = state();
    BackendStarter starter;
    Backend chosen;
    {
        std::lock_guard guard(s.lock);
        chosen = s.backend;
        starter = s.starters[static_cast<int>(chosen)];
    }
    // Needs no starter and leaves backendStarted false, so stopBackend and readHostFrame do
    // nothing for it.
    if (chosen == Backend::Headless)
        return true;
    if (!starter.start) {
        error = "the sdl backend is not built into this program";
        return false;
    }
    // Runs without the lock, since a starter may call functions such as setHostDisplay that take
    // it. backendStarted is set only after success.
    if (!starter.start(error))
        return false;
    std::lock_guard guard(s.lock);
    s.backendStarted = true;
    return true;
}

void stopBackend()
{
    State& s = state();
    BackendStarter starter;
    {
        std::lock_guard guard(s.lock);
        if (!s.backendStarted)
            return;
        // Cleared before the stop function runs, so a second call returns early. The starter is
        // looked up from the current setting, so the backend must not be changed between start and
        // stop.
        s.backendStarted = false;
        starter = s.starters[static_cast<int>(s.backend)];
    }
    if (starter.stop)
        starter.stop();
}

bool readHostFrame(HostFrame& frame)
{
    State& s = state();
    BackendStarter starter;
    {
        std::lock_guard guard(s.lock);
        if (!s.backendStarted)
            return false;
        starter = s.starters[static_cast<int>(s.backend)];
    }
    return starter.readFrame && starter.readFrame(frame);
}

void setHostDisplay(HostDisplay* display)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    // Ties the display to the calling thread's queue as a plain pointer. Any thread that posts to
    // this queue calls the display's wake under the lock, so it has to be set to null here before
    // the display is destroyed.
    queueLocked(s)->host = display;
}

void setZoom(int zoom)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.zoom = zoom;
}

int zoom()
{
    int chosen;
    {
        State& s = state();
        std::lock_guard guard(s.lock);
        chosen = s.zoom;
    }
    // 0 means no choice was made, and the screen width decides: 480 or wider is shown at 1, a
    // 240-wide screen at 2.
    if (chosen > 0)
        return chosen;
    return screenSize().cx >= 480 ? 1 : 2;
}

bool parseZoom(const char* text, int& zoom)
{
    // Accepts a single digit from 1 to 8, so "0", "9" and "12" fail and leave `zoom` alone. The
    // second character is read only once the first is known not to be the terminator.
    if (!text || text[0] < '1' || text[0] > '8' || text[1] != '\0')
        return false;
    zoom = text[0] - '0';
    return true;
}

HostCloseAction setHostCloseAction(HostCloseAction action)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    // The old action is handed back so that a caller can put it in place again later.
    HostCloseAction previous = std::move(s.hostClose);
    s.hostClose = std::move(action);
    return previous;
}

HostCloseAction hostCloseAction()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.hostClose;
}

IdleHook setIdleHook(IdleHook hook)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    IdleHook previous = std::move(s.idleHook);
    s.idleHook = std::move(hook);
    return previous;
}

FailureHook setFailureHook(FailureHook hook)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    FailureHook previous = std::move(s.failureHook);
    s.failureHook = std::move(hook);
    return previous;
}

void setIdleGraceMs(std::uint32_t ms)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.idleGraceMs = ms;
}

void resetForTests()
{
    State& s = state();
    {
        std::lock_guard guard(s.lock);
        resetTreeLocked(s);
        for (auto& [id, q] : s.queues) {
            (void)id;
            // Senders still waiting get 0, as when a thread ends. The queues themselves stay,
            // since their threads may be running and holding them; the notify makes those threads
            // look again.
            for (const auto& sent : q->sent) {
                sent->done = true;
                sent->result = 0;
                if (sent->sender)
                    sent->sender->notify();
            }
            q->sent.clear();
            q->posted.clear();
            q->timers.clear();
            q->quit = false;
            q->notify();
        }
        resetInputLocked(s);
        resetProxiesLocked(s);
        s.nextTimerId = 1;
        s.cursor = nullptr;
        s.idleHook = nullptr;
        s.failureHook = nullptr;
        s.idleGraceMs = 2000;
        s.backend = Backend::Headless;
        s.zoom = 0;
        s.hostClose = nullptr;
    }
    resetScreenForTests();
    resetPeersForTests();
    resetRunOptionsForTests();
    std::vector<void (*)()> hooks;
    {
        std::lock_guard guard(s.lock);
        // Copied, because the hooks run without the lock and may call functions that take it. The
        // list itself is kept, so a hook registered once runs at every reset.
        hooks = s.resetHooks;
    }
    for (void (*hook)() : hooks)
        hook();
}

void addResetHook(void (*hook)())
{
    State& s = state();
    std::lock_guard guard(s.lock);
    // Adding the same function again has no effect, so it runs once per reset; null is ignored.
    if (hook && std::find(s.resetHooks.begin(), s.resetHooks.end(), hook) == s.resetHooks.end())
        s.resetHooks.push_back(hook);
}

} // namespace platform::ui
