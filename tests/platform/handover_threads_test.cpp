/*
 * Checks that a window in one process can be found by another process on the same device root, be
 * sent WM_COPYDATA and be brought to the front, and that other calls on it are refused. Helper
 * processes play the other side and report each event as a line of text, so a test reads those
 * lines in the order the events must happen. Two tests turn the roles round and run the listener
 * here, one fed raw socket bytes and one fed by a sending helper. The fixture gives each test a
 * device root, a second unrelated root and a registered window class.
 */
#include "platform/files/deviceroot.h"
#include "platform/kernel/lasterror.h"
#include "platform/ui/handover.h"
#include "platform/ui/ui.h"
#include "testsupport/platform/childprocess.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The helper process, with its stdin and stdout as pipes.
class Peer : public testsupport::ChildProcess {
public:
    explicit Peer(std::vector<std::string> args)
        : ChildProcess(TREKKO_UIPEER, std::move(args))
    {
    }
};

// Writes two lower-case digits per byte, high half first, so 0x2D becomes "2d". The helper prints
// its bytes in the same form, which lets both sides be compared as strings.
std::string hexOf(const void* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<const unsigned char*>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The copy-data records this process's window received.
std::vector<std::string> g_received;

// Stores the bytes as text during the call, because the record is only valid while the message is
// handled. The answer 77 is a marker that must come back in the sender's "result" line.
LRESULT receiverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        g_received.push_back(hexOf(record->lpData, record->cbData));
        return 77;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class HandOverThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is a global and outlives each test, so records of an earlier test must be
        // dropped.
        g_received.clear();
        WNDCLASSW wc {};
        wc.lpfnWndProc = receiverProc;
        wc.lpszClassName = u"Receiver";
        ASSERT_NE(RegisterClassW(&wc), 0);
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/trekko-other-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_otherRoot = pattern;
    }
    void TearDown() override
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // tear-down.
        std::error_code ignored;
        std::filesystem::remove_all(m_otherRoot, ignored);
    }

    testsupport::TempDeviceRoot m_root;
    testsupport::UiFixture m_ui;
    std::string m_otherRoot;
};

TEST_F(HandOverThreads, SecondInstanceHandsTheCommandLineToTheFirstOnTheSameRootOnly)
{
    Peer first({ "serve", m_root.path(), "Trekko Peer" });
    ASSERT_EQ(first.line(), "ready");

    const std::u16string commandLine = u"-route \"Home\" /x";
    // The title differs in case from the one served, so a match here shows that titles compare
    // without regard to case.
    Peer second({ "send", m_root.path(), "TREKKO peer", "-route \"Home\" /x" });
    // The text has 16 units; with its terminating zero that is 17 * 2 = 34 bytes, and the helper
    // answers count + 1000, so the line is "result 1034 0 1".
    EXPECT_EQ(second.line(), "result " + std::to_string((commandLine.size() + 1) * 2 + 1000) + " 0 1");
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(first.line(),
        "copydata 0 " + std::to_string((commandLine.size() + 1) * 2) + " "
            + hexOf(commandLine.c_str(), (commandLine.size() + 1) * 2));
    EXPECT_EQ(first.line(), "activated");

    Peer stranger({ "send", m_otherRoot, "Trekko Peer", "x" });
    EXPECT_EQ(stranger.line(), "none");
    EXPECT_EQ(stranger.wait(), 3);
    // The helper serves until its stdin ends, so without this the wait below would not see it
    // finish.
    first.closeInput();
    EXPECT_EQ(first.wait(), 0);
}

TEST_F(HandOverThreads, FoundWindowOfAnotherProcessTakesOnlyCopyDataAndForeground)
{
    Peer peer({ "serve", m_root.path(), "Trekko Peer" });
    ASSERT_EQ(peer.line(), "ready");
    Peer elsewhere({ "serve", m_otherRoot, "Other Peer" });
    ASSERT_EQ(elsewhere.line(), "ready");
    EXPECT_EQ(FindWindowW(nullptr, u"Other Peer"), HWND {});

    const HWND remote = FindWindowW(u"uipeer", nullptr);
    ASSERT_TRUE(remote);
    EXPECT_EQ(FindWindowW(nullptr, u"trekko peer"), remote);
    EXPECT_TRUE(IsWindow(remote));

    // This process's own windows come first.
    const HWND local = CreateWindowExW(
        0, u"Receiver", u"Trekko Peer", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"Trekko Peer"), local);
    DestroyWindow(local);

    // Nothing but copy-data and foreground crosses.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongW(remote, GWL_STYLE), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Even WM_COPYDATA is refused when posted: it has to be sent, since the sender waits for the
    // result.
    EXPECT_FALSE(PostMessageW(remote, WM_COPYDATA, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SendMessageW(remote, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DestroyWindow(remote));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // One byte over the limit first, then exactly at it. The refused record must leave no trace:
    // the next line read from the peer is the accepted one, told apart by its first byte 01
    // instead of a5.
    std::vector<BYTE> payload(platform::ui::kMaxPeerCopyData + 1, 0xA5);
    COPYDATASTRUCT record { 7, static_cast<DWORD>(payload.size()), payload.data() };
    SetLastError(0);
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record)), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    record.cbData = static_cast<DWORD>(platform::ui::kMaxPeerCopyData);
    payload[0] = 0x01;
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record)),
        static_cast<LRESULT>(platform::ui::kMaxPeerCopyData + 1000));
    // The count is the full 65536, but the helper prints only the first 64 bytes.
    EXPECT_EQ(peer.line(), "copydata 7 65536 " + hexOf(payload.data(), 64));

    EXPECT_TRUE(SetForegroundWindow(remote));
    EXPECT_EQ(peer.line(), "activated");

    // The window's process ends: the handle goes stale, and sends fail.
    peer.closeInput();
    // Waiting for the exit first makes sure that the process is gone before its handle is tested.
    EXPECT_EQ(peer.wait(), 0);
    EXPECT_FALSE(IsWindow(remote));
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record)), 0);
    EXPECT_EQ(FindWindowW(u"uipeer", nullptr), HWND {});
}

TEST_F(HandOverThreads, AHungPeerTimesOutInsteadOfHangingTheSender)
{
    Peer hung({ "hang", m_root.path(), "Hung Peer" });
    ASSERT_EQ(hung.line(), "ready");
    const HWND remote = FindWindowW(nullptr, u"Hung Peer");
    ASSERT_TRUE(remote);
    // Set in this process, so it limits the sender's wait; the helper has its own setting.
    platform::ui::setPeerTimeoutMs(300);
    char16_t text[] = u"x";
    COPYDATASTRUCT record { 0, sizeof text, text };
    const auto start = std::chrono::steady_clock::now();
    SetLastError(0);
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record)), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    // The time-out set, not the default: the bound is many times the 300 ms
    // a busy machine may stretch, and short of the default's 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
        std::chrono::milliseconds(platform::ui::kDefaultPeerTimeoutMs) * 9 / 10);
    hung.closeInput();
    EXPECT_EQ(hung.wait(), 0);
}

// Sends raw bytes to this process's own listener and returns what comes back
// before the listener closes the connection.
std::vector<unsigned char> exchange(const std::vector<unsigned char>& bytes)
{
    // Talks to the socket directly, since the window calls would not produce malformed frames.
    const std::string path = platform::ui::peerSocketPath();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        // A failed connect must not return an empty reply, which the caller would take for a
        // connection closed unanswered.
        return { 0xEE };
    }
    (void)!write(fd, bytes.data(), bytes.size());
    // Ends only the sending half, so the listener sees the end of a truncated frame while a reply
    // can still be read.
    shutdown(fd, SHUT_WR);
    std::vector<unsigned char> reply;
    unsigned char chunk[64];
    ssize_t n;
    // Blocks until the listener closes the connection, so a listener that kept it open would hang
    // the test.
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        reply.insert(reply.end(), chunk, chunk + n);
    close(fd);
    return reply;
}

// Puts the body's length in front as four bytes, lowest first, not counting those four: a body of
// 5 bytes starts with 5, 0, 0, 0.
std::vector<unsigned char> frame(std::vector<unsigned char> body)
{
    const auto n = static_cast<std::uint32_t>(body.size());
    body.insert(body.begin(),
        { static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
            static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24) });
    return body;
}

TEST_F(HandOverThreads, MalformedFramesCloseTheConnectionUnansweredAndTheListenerGoesOn)
{
    const HWND mine
        = CreateWindowExW(0, u"Receiver", u"Mine", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(platform::ui::startPeerListener());
    const std::uint32_t id = mine.id();
    const std::vector<unsigned char> isWindow { 2, static_cast<unsigned char>(id),
        static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id >> 16),
        static_cast<unsigned char>(id >> 24) };
    // 0x2D, 0x01 is 0x012D = 301 units. The body is filled up to hold all 602 bytes of them, so
    // the frame is refused for the limit and not for being short.
    std::vector<unsigned char> overLimit { 1, 0x2D, 0x01, 0xFF, 0xFF };
    overLimit.resize(5 + 301 * 2, 'a');
    const std::vector<unsigned char> bad[] = {
        frame({ 9, 0, 0, 0, 0 }), // unknown request
        frame({}), // empty frame
        { 0xFF, 0xFF, 0xFF, 0x7F, 2 }, // length far over the limit
        frame(overLimit), // class name over 256 units
        frame({ 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 'a', 'b' }), // fewer bytes than counted
        frame({ 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0 }), // count over 64 KiB
        { 10, 0, 0, 0, 2, 1 }, // truncated
        frame({ 2, 1, 0, 0, 0, 0 }), // trailing byte
        frame({ 1, 1, 0 }), // find cut inside its lengths
    };
    for (const auto& bytes : bad)
        EXPECT_TRUE(exchange(bytes).empty()) << hexOf(bytes.data(), bytes.size());
    // A good request after the bad ones proves the listener survived them. The last byte is 1
    // while the window exists and 0 once it is destroyed. This thread is blocked in read
    // meanwhile, so the answer cannot depend on it handling messages.
    EXPECT_EQ(exchange(frame(isWindow)), (std::vector<unsigned char> { 2, 0, 0, 0, 0x82, 1 }));
    DestroyWindow(mine);
    EXPECT_EQ(exchange(frame(isWindow)), (std::vector<unsigned char> { 2, 0, 0, 0, 0x82, 0 }));

    // The socket is this user's only, and goes when the listener stops.
    const std::string path = platform::ui::peerSocketPath();
    struct stat st { };
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask 077 picks the permission bits of group and others, all of which must be clear.
    EXPECT_EQ(st.st_mode & 077, 0u);
    platform::ui::stopPeerListener();
    EXPECT_NE(lstat(path.c_str(), &st), 0);
}

TEST_F(HandOverThreads, LongDeviceRootGetsAShortSocketAndAFolderWithWrongModeIsRefused)
{
    std::string deep = m_root.path();
    // mkdir makes one level at a time, so the path grows folder by folder until it is far longer
    // than a socket address can hold.
    while (deep.size() < 300) {
        deep += "/a-rather-long-folder-name";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    platform::setDeviceRoot(deep);
    const HWND mine
        = CreateWindowExW(0, u"Receiver", u"Deep", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(platform::ui::startPeerListener());
    // Strictly less, because the terminating zero needs a place too.
    EXPECT_LT(platform::ui::peerSocketPath().size(), sizeof(sockaddr_un::sun_path));

    // The second instance's command line arrives here byte for byte.
    Peer second({ "send", deep, "deep", "-go" });
    // The window belongs to this thread, so it must keep dispatching while the helper sends;
    // simply waiting for the helper would leave its message unanswered until the time-out.
    while (!second.exited()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(second.line(), "result 77 0 1");
    // "-go" in UTF-16, low byte first: 2d00, 6700, 6f00, then the terminating zero 0000.
    EXPECT_EQ(g_received, (std::vector<std::string> { "2d0067006f000000" }));
    EXPECT_EQ(GetForegroundWindow(), mine);
    platform::ui::stopPeerListener();

    // A runtime folder that others may enter is refused.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedValue = saved ? saved : "";
    const std::string runtime = m_otherRoot + "/run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((runtime + "/trekko").c_str(), 0755), 0);
    // The mode given to mkdir is reduced by the umask; chmod sets exactly 0755, so the folder is
    // open to others whatever the umask.
    ASSERT_EQ(chmod((runtime + "/trekko").c_str(), 0755), 0);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    SetLastError(0);
    EXPECT_FALSE(platform::ui::startPeerListener());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(FindWindowW(nullptr, u"Nobody"), HWND {});
    // The environment is shared by the whole process, so later tests need the old value, or its
    // absence, back.
    if (saved)
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
