// FindWindowW, WM_COPYDATA and SetForegroundWindow between processes of one
// device root, over Unix sockets in the device root's private runtime folder.
//
// A connection carries one request frame and one reply frame. A frame is a
// 32-bit little-endian length of what follows, then a kind byte and the
// kind's fields (little-endian):
//   find        1: u16 class length, u16 title length (0xFFFF: none), the
//                  class and the title as UTF-16 units
//   is-window   2: u32 window id
//   copy-data   3: u32 window id, u64 dwData, u32 byte count, the bytes
//   foreground  4: u32 window id
// A reply has the request's kind with 0x80 set: find gives a u32 window id
// (0: none), is-window and foreground a byte (0 or 1), copy-data a byte
// (1: handled) and the i64 result. Window ids are those of the answering
// process; only its live top-level windows are addressed.
#include "platform/ui/handover.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/kernel/internal.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/kernel/threads.h"
#include "platform/text/wtext.h"
#include "platform/ui/internal.h"

namespace platform::ui::detail {
namespace {

// The kind is the first byte of a body. Both processes must agree on these values: a copy-data
// request (3) has to be answered with 0x83, and transact drops any other reply kind.
constexpr BYTE kFind = 1;
constexpr BYTE kIsWindow = 2;
constexpr BYTE kCopyData = 3;
constexpr BYTE kForeground = 4;
constexpr BYTE kReply = 0x80;
// An absent name is not an empty one: absent matches every window, while a length of 0 asks for an
// empty name. kMaxPeerName has to stay below this value, or a real length would read as absent.
constexpr std::uint16_t kNoName = 0xFFFF;
// The longest frame body: a copy-data request with the largest payload.
constexpr std::size_t kMaxFrame = 1 + 4 + 8 + 4 + kMaxPeerCopyData;

using Clock = std::chrono::steady_clock;

// One record serves all kinds. parseRequest fills the fields of the kind it reads and leaves the
// rest at their defaults.
struct Request {
    BYTE kind = 0;
    std::uint32_t window = 0;
    bool hasClass = false;
    bool hasTitle = false;
    std::u16string className;
    std::u16string title;
    std::uint64_t data = 0;
    std::vector<BYTE> bytes;
};

// A bounded reader over one frame body.
class Reader {
public:
    // The bytes are not copied, so the buffer must outlive the reader.
    Reader(const BYTE* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    // A failure sticks: after one short read each later take fails too, so callers can read
    // several fields and test once at the end.
    bool take(void* out, std::size_t n)
    {
        // m_pos never passes m_size, so the subtraction cannot wrap, whereas m_pos + n could
        // overflow.
        if (!m_ok || n > m_size - m_pos) {
            m_ok = false;
            return false;
        }
        // An empty payload may come with a null destination, which memcpy must not be given even
        // for zero bytes.
        if (n)
            std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    // Reads n bytes, at most 8, low byte first. The loop starts from the last one: 34 12 gives
    // 0x12, then 0x1200 | 0x34 = 0x1234. A short read gives 0, which only m_ok tells from a real
    // zero.
    std::uint64_t number(std::size_t n)
    {
        BYTE b[8] {};
        if (!take(b, n))
            return 0;
        std::uint64_t v = 0;
        for (std::size_t i = n; i-- > 0;)
            v = (v << 8) | b[i];
        return v;
    }
    // The length counts UTF-16 units, so 3 units consume 6 bytes. The loop ends at the first short
    // read instead of running on to the claimed length.
    bool name(std::uint16_t length, std::u16string& out)
    {
        out.clear();
        for (std::uint16_t i = 0; i < length && m_ok; ++i)
            out.push_back(static_cast<char16_t>(number(2)));
        return m_ok;
    }
    // True only when each read succeeded and no byte is left over, so a body with trailing data is
    // refused.
    bool atEnd() const { return m_ok && m_pos == m_size; }
    std::size_t remaining() const { return m_ok ? m_size - m_pos : 0; }

private:
    const BYTE* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

// Writes the low n bytes of v, lowest first: 0x1234 in 2 bytes becomes 34 12. Higher bits are
// dropped silently, so the caller must know that the value fits.
void putNumber(std::vector<BYTE>& out, std::uint64_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i, v >>= 8)
        out.push_back(static_cast<BYTE>(v & 0xFF));
}

// The checked form of a request body; false for anything unknown,
// malformed or over a limit.
bool parseRequest(const BYTE* data, std::size_t size, Request& out)
{
    Reader r(data, size);
    out = Request {};
    // An empty body reads as kind 0 and ends in the default case.
    out.kind = static_cast<BYTE>(r.number(1));
    switch (out.kind) {
    case kFind: {
        const auto classLength = static_cast<std::uint16_t>(r.number(2));
        const auto titleLength = static_cast<std::uint16_t>(r.number(2));
        out.hasClass = classLength != kNoName;
        out.hasTitle = titleLength != kNoName;
        // The limits are tested before any name is read, and not for absent names, whose marker
        // value is above them.
        if ((out.hasClass && classLength > kMaxPeerName) || (out.hasTitle && titleLength > kMaxPeerName))
            return false;
        if (out.hasClass && !r.name(classLength, out.className))
            return false;
        if (out.hasTitle && !r.name(titleLength, out.title))
            return false;
        break;
    }
    case kIsWindow:
    case kForeground:
        out.window = static_cast<std::uint32_t>(r.number(4));
        break;
    case kCopyData: {
        out.window = static_cast<std::uint32_t>(r.number(4));
        out.data = r.number(8);
        const auto count = static_cast<std::uint32_t>(r.number(4));
        // The count must be exactly what is left in the body, so the resize below never allocates
        // more than was received. After a short read both sides are 0; the check passes, and atEnd
        // rejects the request.
        if (count > kMaxPeerCopyData || count != r.remaining())
            return false;
        out.bytes.resize(count);
        r.take(out.bytes.data(), count);
        break;
    }
    default:
        return false;
    }
    // The window id cases do not test their reads; a truncated id is caught here.
    return r.atEnd();
}

// Clamped at 0 because poll takes a negative time-out as waiting for ever. Less than a millisecond
// left also counts as 0.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for the socket to be ready; false at the deadline or on an error.
bool waitFor(int fd, short events, Clock::time_point deadline, bool& timedOut)
{
    // The remaining time is worked out afresh on each turn, so repeated signals cannot stretch the
    // wait past the deadline.
    for (;;) {
        pollfd p { fd, events, 0 };
        const int n = poll(&p, 1, remainingMs(deadline));
        // A hang-up counts as ready: the caller's recv then fetches the data still queued or sees
        // the end of the stream. An error state alone is a failure.
        if (n > 0)
            return (p.revents & events) != 0 || (p.revents & POLLHUP);
        if (n == 0) {
            // Set only here, which lets transact tell a slow peer from a broken connection.
            timedOut = true;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

// Reads exactly n bytes or fails. One deadline covers the whole transfer, so a peer that trickles
// single bytes gains no extra time.
bool readAll(int fd, BYTE* out, std::size_t n, Clock::time_point deadline, bool& timedOut)
{
    while (n > 0) {
        if (!waitFor(fd, POLLIN, deadline, timedOut))
            return false;
        // Does not block even after poll reported data, since readiness can prove false; EAGAIN
        // leads back to the timed wait.
        const ssize_t got = recv(fd, out, n, MSG_DONTWAIT);
        // The peer closed before all n bytes came, so what has been read is incomplete.
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const BYTE* data, std::size_t n, Clock::time_point deadline, bool& timedOut)
{
    while (n > 0) {
        if (!waitFor(fd, POLLOUT, deadline, timedOut))
            return false;
        // Without MSG_NOSIGNAL a peer that has closed its end would raise SIGPIPE, which by
        // default ends the process; this way send just fails.
        const ssize_t put = send(fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// The length prefix does not count itself: a 5-byte body goes out as 05 00 00 00 and the body, 9
// bytes in all. Both are joined in one buffer and sent by one writeAll.
bool writeFrame(int fd, const std::vector<BYTE>& body, Clock::time_point deadline, bool& timedOut)
{
    std::vector<BYTE> frame;
    putNumber(frame, body.size(), 4);
    frame.insert(frame.end(), body.begin(), body.end());
    return writeAll(fd, frame.data(), frame.size(), deadline, timedOut);
}

bool readFrame(int fd, std::vector<BYTE>& body, Clock::time_point deadline, bool& timedOut)
{
    BYTE head[4];
    if (!readAll(fd, head, 4, deadline, timedOut))
        return false;
    const std::uint32_t size = std::uint32_t(head[0]) | (std::uint32_t(head[1]) << 8)
        | (std::uint32_t(head[2]) << 16) | (std::uint32_t(head[3]) << 24);
    // The length comes from the other process, so it is bounded before the resize. Zero is refused
    // because even the shortest body has a kind byte.
    if (size == 0 || size > kMaxFrame)
        return false;
    body.resize(size);
    return readAll(fd, body.data(), size, deadline, timedOut);
}

// The peer of a connected socket, when it runs as this user.
bool sameUser(int fd, pid_t* pid)
{
    // The kernel supplies these credentials for the connection, so they do not depend on anything
    // the peer writes.
    ucred cred {};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    if (cred.uid != getuid())
        return false;
    if (pid)
        *pid = cred.pid;
    return true;
}

bool socketAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un {};
    address.sun_family = AF_UNIX;
    // The terminating zero needs room too: with the 108 bytes of sun_path on Linux, 107 characters
    // fit and 108 do not.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Gives names such as "w1234". findRemote recognises sockets by this pattern, so the two must
// change together.
std::string socketPathFor(const std::string& folder, long pid) { return folder + "/w" + std::to_string(pid); }

// The lock guards starting, stopping and the path. The listener thread never takes it, which is
// why stopPeerListener can join that thread while holding it. timeoutMs is atomic because it is
// read without the lock.
struct Listener {
    std::mutex lock;
    std::thread thread;
    int socket = -1;
    // A pipe that ends the listener thread: listenLoop polls the read end [0], stopPeerListener
    // writes to [1].
    int wake[2] { -1, -1 };
    std::string path;
    std::atomic<std::uint32_t> timeoutMs { kDefaultPeerTimeoutMs };
    // Stays true after a stop, so restarting does not register the exit function again.
    bool exitHook = false;
    // The path to remove at exit (a fixed buffer: read by the exit hook).
    char exitPath[sizeof(sockaddr_un::sun_path)] {};
};

Listener& listener()
{
    static NeverDestroyed<Listener> l;
    return *l;
}

// Runs during exit and takes no lock. After stopPeerListener the buffer is empty and nothing is
// removed.
void removeAtExit()
{
    Listener& l = listener();
    if (l.exitPath[0])
        unlink(l.exitPath);
}

// A live top-level window of this process by its id, or null.
HWND localTopLevel(std::uint32_t id)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    const HWND hwnd = HWND::fromId(id);
    std::shared_ptr<Window> w = windowLocked(hwnd);
    // A child window has another parent than the desktop and so gives null, like an unknown id.
    // The lock is released on return, so the window may be gone before the caller uses the handle.
    if (!w || !s.desktop || w->m_parent != s.desktop.get())
        return nullptr;
    return hwnd;
}

// A name that was not given matches anything. The comparison ignores case, for titles as well as
// classes.
bool nameMatches(bool given, const std::u16string& wanted, const std::u16string& actual)
{
    return !given || _wcsicmp(wanted.c_str(), actual.c_str()) == 0;
}

// This process's top-level window by class and title, from the top of the
// z-order down.
HWND findLocal(bool hasClass, const std::u16string& className, bool hasTitle, const std::u16string& title)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    const auto& list = desktopLocked(s)->m_children;
    // The last child is the topmost one, so walking backwards finds the window nearest the top
    // first.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const Window& w = **it;
        if (w.m_destroyed || !w.m_class)
            continue;
        if (nameMatches(hasClass, className, w.m_class->name) && nameMatches(hasTitle, title, w.m_text))
            return w.m_hwnd;
    }
    return nullptr;
}

// Runs on the listener thread. Work that touches a window is handed to that window's own thread,
// and the wait for it is limited to timeoutMs.
std::vector<BYTE> answer(const Request& request, std::uint32_t timeoutMs)
{
    std::vector<BYTE> reply { static_cast<BYTE>(request.kind | kReply) };
    switch (request.kind) {
    case kFind:
        putNumber(
            reply, findLocal(request.hasClass, request.className, request.hasTitle, request.title).id(), 4);
        break;
    case kIsWindow:
        reply.push_back(localTopLevel(request.window) ? 1 : 0);
        break;
    case kForeground: {
        const HWND hwnd = localTopLevel(request.window);
        LRESULT done = 0;
        // done becomes 1 only if the call ran, so a missing window or a time-out both report 0.
        const bool ok = hwnd
            && callOnWindowThread(
                hwnd,
                [hwnd] {
                    activateWindow(hwnd, WA_ACTIVE);
                    return LRESULT(1);
                },
                timeoutMs, done);
        reply.push_back(ok && done ? 1 : 0);
        break;
    }
    case kCopyData: {
        const HWND hwnd = localTopLevel(request.window);
        // The window's thread works on its own copy, which lives as long as
        // the call does, also past a time-out here.
        auto bytes = std::make_shared<std::vector<BYTE>>(request.bytes);
        const ULONG_PTR data = static_cast<ULONG_PTR>(request.data);
        LRESULT result = 0;
        const bool ok = hwnd
            && callOnWindowThread(
                hwnd,
                [hwnd, bytes, data] {
                    // The record lives on the window thread's stack during the call, so the
                    // receiver must copy what it wants to keep. An empty payload is passed as a
                    // null pointer.
                    COPYDATASTRUCT record { data, static_cast<DWORD>(bytes->size()),
                        bytes->empty() ? nullptr : bytes->data() };
                    // The procedure is looked up when the call runs, so a window subclassed in the
                    // meantime gets the message in its current procedure. wParam is 0 because the
                    // request carries no sender window.
                    auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
                    return proc ? proc(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record))
                                : DefWindowProcW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
                },
                timeoutMs, result);
        // The flag is separate from the result, so a procedure that returns 0 differs from a call
        // that did not finish. The reply has 10 bytes either way: kind, flag and 8 bytes of
        // result.
        reply.push_back(ok ? 1 : 0);
        putNumber(reply, static_cast<std::uint64_t>(ok ? result : 0), 8);
        break;
    }
    default:
        break;
    }
    return reply;
}

// A peer of another user or a malformed request gets no reply; it just sees the connection close.
// The caller keeps ownership of the descriptor.
void serve(int connection, std::uint32_t timeoutMs)
{
    if (!sameUser(connection, nullptr))
        return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    std::vector<BYTE> body;
    Request request;
    if (!readFrame(connection, body, deadline, timedOut) || !parseRequest(body.data(), body.size(), request))
        return;
    // The reply gets a deadline of its own, since answer may itself have waited for the full
    // time-out and used up the first one.
    const std::vector<BYTE> reply = answer(request, timeoutMs);
    (void)writeFrame(connection, reply, Clock::now() + std::chrono::milliseconds(timeoutMs), timedOut);
}

// Serves one connection at a time, so a connection being served holds up the next; the time-outs
// in serve limit how long. Ends when the wake pipe becomes readable.
void listenLoop(int socket, int wake)
{
    for (;;) {
        pollfd p[2] { { socket, POLLIN, 0 }, { wake, POLLIN, 0 } };
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the socket, so a stop request wins over connections still waiting.
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int connection = accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Loaded for each connection, so a new time-out applies from the next one on.
        serve(connection, listener().timeoutMs.load());
        close(connection);
    }
}

// One request to another process's socket. False with the last error set
// (ERROR_TIMEOUT when the other side did not answer in time).
bool transact(
    const std::string& path, const std::vector<BYTE>& request, std::vector<BYTE>& reply, pid_t* peer)
{
    // The request must not be empty, as its first byte is compared with the reply's kind.
    sockaddr_un address;
    if (!socketAddress(path, address)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Nothing listens there any more: the socket is stale.
        if (errno == ECONNREFUSED)
            unlink(path.c_str());
        close(fd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Checked before anything is sent, so the payload never goes to a process of another user. The
    // pid is taken from the connection and not from the file name.
    if (!sameUser(fd, peer)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Sending and waiting for the answer share this one deadline.
    const auto deadline = Clock::now() + std::chrono::milliseconds(listener().timeoutMs.load());
    bool timedOut = false;
    const bool ok = writeFrame(fd, request, deadline, timedOut) && readFrame(fd, reply, deadline, timedOut)
        && !reply.empty() && reply[0] == (request[0] | kReply);
    close(fd);
    if (!ok)
        SetLastError(timedOut ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    return ok;
}

// The proxy handle for a window of another process (one per window).
HWND proxyFor(pid_t pid, std::uint32_t id)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    // An existing proxy is reused, so finding the same remote window twice gives equal handles.
    for (HWND h : s.proxies)
        if (std::shared_ptr<Window> p = proxyLocked(h); p && p->m_remotePid == pid && p->m_remoteId == id)
            return h;
    auto w = std::make_shared<Window>();
    w->m_proxy = true;
    w->m_remotePid = pid;
    w->m_remoteId = id;
    const std::uint32_t handle = platform::handles::insert(w);
    if (handle == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    w->m_hwnd = HWND::fromId(handle);
    // The list is what the search above goes through and what resetProxiesLocked uses to release
    // the handles.
    s.proxies.push_back(w->m_hwnd);
    return w->m_hwnd;
}

// False means that the handle is no proxy and the caller should treat it as local. True with an
// empty path means a proxy whose process cannot be addressed, because there is no runtime folder.
bool proxyTarget(HWND hwnd, std::string& path, std::uint32_t& id)
{
    pid_t pid;
    {
        // Pid and id are copied under the lock; the path is built after it is released.
        State& s = state();
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> p = proxyLocked(hwnd);
        if (!p)
            return false;
        pid = p->m_remotePid;
        id = p->m_remoteId;
    }
    const std::string folder = platform::detail::deviceRuntimeFolder();
    path = folder.empty() ? std::string() : socketPathFor(folder, pid);
    return true;
}

HWND findRemote(LPCWSTR className, LPCWSTR windowName)
{
    const std::string folder = platform::detail::deviceRuntimeFolder();
    if (folder.empty())
        return nullptr;
    // Class "AB" without a title becomes 01, 02 00, FF FF, 41 00 42 00: both lengths come before
    // the text. FindWindowW has already limited the lengths, so they fit into 16 bits.
    std::vector<BYTE> request { kFind };
    const std::u16string_view cls = className ? std::u16string_view(className) : std::u16string_view();
    const std::u16string_view title = windowName ? std::u16string_view(windowName) : std::u16string_view();
    putNumber(request, className ? cls.size() : kNoName, 2);
    putNumber(request, windowName ? title.size() : kNoName, 2);
    for (char16_t c : cls)
        putNumber(request, c, 2);
    for (char16_t c : title)
        putNumber(request, c, 2);
    // The names are collected first and contacted later, since transact may delete a stale socket
    // from this folder.
    std::vector<std::string> paths;
    if (DIR* dir = opendir(folder.c_str())) {
        const std::string self = "w" + std::to_string(getpid());
        while (const dirent* entry = readdir(dir)) {
            // Only "w" followed by digits is accepted. This process's own socket is left out
            // because FindWindowW has searched the local windows already.
            const std::string name = entry->d_name;
            if (name.size() > 1 && name[0] == 'w' && name != self
                && name.find_first_not_of("0123456789", 1) == std::string::npos)
                paths.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    for (const std::string& path : paths) {
        struct stat st;
        // lstat does not follow a symbolic link, so a link is skipped even if it leads to a
        // socket.
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid())
            continue;
        std::vector<BYTE> reply;
        pid_t pid = 0;
        // A find reply is the kind and a 32-bit id, 5 bytes. A process that fails to answer is
        // passed over and the next one is asked.
        if (!transact(path, request, reply, &pid) || reply.size() != 5)
            continue;
        const std::uint32_t id = std::uint32_t(reply[1]) | (std::uint32_t(reply[2]) << 8)
            | (std::uint32_t(reply[3]) << 16) | (std::uint32_t(reply[4]) << 24);
        // The first process with a match wins. The order is that of the directory, so there is no
        // z-order between processes.
        if (id != 0)
            return proxyFor(pid, id);
    }
    return nullptr;
}

} // namespace

// The return value only says whether the handle is a proxy, and so whether the message was dealt
// with here. Failures still return true, with result left at 0.
bool sendToPeer(HWND hwnd, UINT message, WPARAM /*wParam*/, LPARAM lParam, LRESULT& result)
{
    std::string path;
    std::uint32_t id = 0;
    if (!proxyTarget(hwnd, path, id))
        return false;
    result = 0;
    // No other message crosses the process boundary, as its parameters could be pointers that mean
    // nothing to the receiver.
    if (message != WM_COPYDATA) {
        SetLastError(ERROR_ACCESS_DENIED);
        return true;
    }
    const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // A null data pointer is accepted only together with a size of 0.
    if (!record || record->cbData > kMaxPeerCopyData || (record->cbData && !record->lpData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return true;
    }
    if (path.empty())
        return true;
    std::vector<BYTE> request { kCopyData };
    putNumber(request, id, 4);
    putNumber(request, record->dwData, 8);
    putNumber(request, record->cbData, 4);
    const auto* bytes = static_cast<const BYTE*>(record->lpData);
    request.insert(request.end(), bytes, bytes + record->cbData);
    std::vector<BYTE> reply;
    if (!transact(path, request, reply, nullptr))
        return true;
    // A flag other than 1 means that the window was gone or its thread did not finish in time on
    // the other side.
    if (reply.size() != 10 || reply[1] != 1) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return true;
    }
    // Bytes 9 down to 2 rebuild the result, highest first. A negative one survives the trip: -1
    // travels as eight FF bytes and is -1 again after the cast.
    std::uint64_t v = 0;
    for (int i = 9; i >= 2; --i)
        v = (v << 8) | reply[static_cast<std::size_t>(i)];
    result = static_cast<LRESULT>(v);
    return true;
}

// Asks the owning process on each call. Any failure, a time-out included, leaves alive false.
bool isPeerWindow(HWND hwnd, bool& alive)
{
    std::string path;
    std::uint32_t id = 0;
    if (!proxyTarget(hwnd, path, id))
        return false;
    alive = false;
    if (path.empty())
        return true;
    std::vector<BYTE> request { kIsWindow };
    putNumber(request, id, 4);
    std::vector<BYTE> reply;
    alive = transact(path, request, reply, nullptr) && reply.size() == 2 && reply[1] == 1;
    return true;
}

// The caller must hold the lock of the state.
void resetProxiesLocked(State& s)
{
    for (HWND h : s.proxies)
        (void)platform::handles::remove(h.id());
    s.proxies.clear();
}

void resetPeersForTests()
{
    platform::ui::stopPeerListener();
    listener().timeoutMs = kDefaultPeerTimeoutMs;
}

} // namespace platform::ui::detail

using namespace platform::ui::detail;

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    // Null and "" look alike in these copies, so findLocal is also told whether each name was
    // given.
    const std::u16string cls = className ? className : u"";
    const std::u16string title = windowName ? windowName : u"";
    // The same limit as in parseRequest; a peer would drop a longer name without a reply.
    if (cls.size() > platform::ui::kMaxPeerName || title.size() > platform::ui::kMaxPeerName)
        return nullptr;
    if (HWND local = findLocal(className != nullptr, cls, windowName != nullptr, title))
        return local;
    return findRemote(className, windowName);
}

BOOL SetForegroundWindow(HWND hwnd)
{
    std::string path;
    std::uint32_t id = 0;
    // The owning process activates its own window; TRUE needs its confirmation within the
    // time-out.
    if (proxyTarget(hwnd, path, id)) {
        if (path.empty())
            return FALSE;
        std::vector<BYTE> request { kForeground };
        putNumber(request, id, 4);
        std::vector<BYTE> reply;
        return transact(path, request, reply, nullptr) && reply.size() == 2 && reply[1] == 1 ? TRUE : FALSE;
    }
    {
        State& s = state();
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w)
            return FALSE;
        // Another thread's window is activated by its own thread.
        if (w->m_queue && w->m_queue->threadId != GetCurrentThreadId()) {
            // The outcome is not looked at: TRUE here does not prove that the window was
            // activated.
            runOnWindowThreadLocked(*w, [hwnd] {
                activateWindow(hwnd, WA_ACTIVE);
                return LRESULT(0);
            });
            return TRUE;
        }
    }
    // The block above ends first, so activateWindow is called without this function holding the
    // state lock.
    activateWindow(hwnd, WA_ACTIVE);
    return TRUE;
}

namespace platform::ui {

bool startPeerListener()
{
    Listener& l = listener();
    std::lock_guard guard(l.lock);
    // Already listening: a repeated start changes nothing and succeeds.
    if (l.socket >= 0)
        return true;
    const std::string folder = platform::detail::deviceRuntimeFolder();
    if (folder.empty())
        return false;
    const std::string path = socketPathFor(folder, getpid());
    sockaddr_un address;
    if (!socketAddress(path, address)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // A socket of this process id is left from a process that is gone.
    unlink(path.c_str());
    // The mode is narrowed before listen, so no connection can be accepted while the socket still
    // has its default permissions.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || chmod(path.c_str(), 0700) != 0 || ::listen(fd, 16) != 0 || pipe2(l.wake, O_CLOEXEC) != 0) {
        close(fd);
        unlink(path.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Stored only once all steps have succeeded, so a failed start leaves socket at -1 and can be
    // tried again.
    l.socket = fd;
    l.path = path;
    // Fits, because socketAddress has accepted the same path for a buffer of this size.
    std::memcpy(l.exitPath, path.c_str(), path.size() + 1);
    if (!l.exitHook) {
        l.exitHook = true;
        std::atexit(removeAtExit);
    }
    l.thread = std::thread(listenLoop, fd, l.wake[0]);
    return true;
}

void stopPeerListener()
{
    Listener& l = listener();
    std::lock_guard guard(l.lock);
    if (l.socket < 0)
        return;
    // The order matters: wake the thread, join it, then close. Closing first could let a
    // descriptor number be reused while the thread still polls it. Must not be called on the
    // listener thread, which would be joining itself.
    const BYTE stop = 1;
    (void)!write(l.wake[1], &stop, 1);
    l.thread.join();
    close(l.socket);
    close(l.wake[0]);
    close(l.wake[1]);
    unlink(l.path.c_str());
    // Back to the unstarted state, so that a later start works and the exit hook has nothing to
    // remove.
    l.socket = -1;
    l.wake[0] = l.wake[1] = -1;
    l.path.clear();
    l.exitPath[0] = 0;
}

// Empty while no listener runs.
std::string peerSocketPath()
{
    Listener& l = listener();
    std::lock_guard guard(l.lock);
    return l.path;
}

// Applies both to requests this process serves and to those it sends, from the next one on.
void setPeerTimeoutMs(std::uint32_t ms) { listener().timeoutMs = ms; }

} // namespace platform::ui
