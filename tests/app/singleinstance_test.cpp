// The single-instance check of the application object, in one process on
// virtual time: the three mutexes are named after the program file, the
// running instance's window is found by its title, and a second start hands
// it its command line.
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/waits.h"
#include "tests/app/peerwindow.h"
#include "testsupport/app/shellfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using testsupport::ShellFixture;

struct InstanceCase {
    const char* name;
    bool startupHeld; // another instance is starting
    bool lifeHeld; // another instance runs
    bool window; // and its window is there
    const char16_t* commandLine;
    // The other instance closes: "_ENDUP" is held this long (0: not held);
    // past 6000 ms the wait runs out first.
    std::uint64_t endHeldMs;
    BOOL result;
    bool handedOver; // one WM_COPYDATA with the command line
    bool front; // the other window came to the front
    std::uint64_t elapsedMs;
};

std::vector<std::uint8_t> utf16Bytes(std::u16string_view text)
{
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

TEST(SingleInstance, SecondStarts)
{
    const InstanceCase cases[] = {
        { "another instance is starting", true, true, true, u"Berlin|x", 0, FALSE, false, false, 0 },
        { "running with its window", false, true, true, u"Berlin|x", 0, FALSE, true, true, 0 },
        { "running, empty command line", false, true, true, u"", 0, FALSE, false, true, 0 },
        { "running without a window", false, true, false, u"Berlin|x", 0, TRUE, false, false, 3000 },
        { "closing within 2000 ms", false, false, false, u"Berlin|x", 2000, TRUE, false, false, 2000 },
        { "closing past 6000 ms", false, true, true, u"Berlin|x", 9000, TRUE, true, true, 6000 },
    };
    for (const InstanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture shell;
        ASSERT_TRUE(shell.ok()) << shell.error();
        shell.setCommandLine(c.commandLine);
        testsupport::VirtualClock& clock = shell.ui().clock();

        HANDLE startup
            = c.startupHeld ? CreateMutexW(nullptr, FALSE, trekkoMutexName(u"_STARTUP").c_str()) : HANDLE();
        HANDLE life = c.lifeHeld ? CreateMutexW(nullptr, FALSE, trekkoMutexName(u"").c_str()) : HANDLE();
        HWND peer = c.window ? makePeerWindow(u"Zelmar-Navigator") : HWND();
        HWND decoy = makePeerWindow(u"decoy");
        peerRecord() = PeerRecord();
        SetForegroundWindow(decoy);

        // The other side of the wait: the closing instance, or the clock
        // that the pauses between the window searches wait for.
        std::atomic<bool> checkDone { false };
        std::atomic<bool> endHeld { false };
        std::thread other;
        if (c.endHeldMs) {
            other = std::thread([&] {
                HANDLE end = CreateMutexW(nullptr, TRUE, trekkoMutexName(u"_ENDUP").c_str());
                endHeld = true;
                if (clock.waitForTimedWaiters(1))
                    clock.advance(std::min<std::uint64_t>(c.endHeldMs, 6000));
                while (c.endHeldMs > 6000 && !checkDone)
                    std::this_thread::yield();
                ReleaseMutex(end);
                CloseHandle(end);
            });
            while (!endHeld)
                std::this_thread::yield();
        } else if (!c.window && c.lifeHeld) {
            other = std::thread([&] {
                for (int i = 0; i < 3; ++i)
                    if (clock.waitForTimedWaiters(1))
                        clock.advance(1000);
            });
        }

        const int priority = GetThreadPriority(GetCurrentThread());
        const std::uint64_t before = clock.nowMs();
        EXPECT_EQ(shell.initApplication(), c.result);
        checkDone = true;
        if (other.joinable())
            other.join();

        EXPECT_EQ(clock.nowMs() - before, c.elapsedMs);
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), priority);
        EXPECT_EQ(testsupport::UiDriver::waitCursorCount(), 0);
        if (c.handedOver) {
            ASSERT_EQ(peerRecord().copies.size(), 1u);
            EXPECT_EQ(peerRecord().copies[0], utf16Bytes(c.commandLine));
            EXPECT_EQ(peerRecord().copyTags[0], 0u);
        } else {
            EXPECT_TRUE(peerRecord().copies.empty());
        }
        EXPECT_EQ(GetForegroundWindow() == peer && peer, c.front);
        // "_STARTUP" stays held from here on, unless another start held it.
        EXPECT_EQ(static_cast<bool>(shell.app().m_hStartupMutex), !c.startupHeld);
        EXPECT_FALSE(shell.app().m_hEndMutex);

        if (peer)
            DestroyWindow(peer);
        DestroyWindow(decoy);
        if (life)
            CloseHandle(life);
        if (startup)
            CloseHandle(startup);
    }
}

TEST(SingleInstance, SendCommandLineSendsNothingWithoutTextOrWindow)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    HWND peer = makePeerWindow(u"peer");
    shell.setCommandLine(u"");
    sendCommandLine(shell.app(), peer);
    shell.setCommandLine(u"Berlin");
    sendCommandLine(shell.app(), HWND());
    EXPECT_TRUE(peerRecord().copies.empty());
    sendCommandLine(shell.app(), peer);
    ASSERT_EQ(peerRecord().copies.size(), 1u);
    EXPECT_EQ(peerRecord().copies[0], utf16Bytes(u"Berlin"));
    DestroyWindow(peer);
}

} // namespace
