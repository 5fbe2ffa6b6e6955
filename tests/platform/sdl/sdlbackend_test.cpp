// The sdl backend in this process, on SDL's dummy video driver (no display
// needed): taps on a window of another size than the screen times the zoom
// land where the picture shows them, and the sound is opened on the first
// sound, not at the start, with one line when there is no device.
#include "platform/device/sound.h"
#include "platform/ui/backend.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"
#include "testsupport/platform/waituntil.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<POINT> g_taps;

LRESULT tapProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN)
        g_taps.push_back(POINT { LONG(short(LOWORD(lParam))), LONG(short(HIWORD(lParam))) });
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class SdlBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend takes the dummy driver only when it is asked for by
        // name, as here.
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        g_taps.clear();
        ASSERT_TRUE(platform::ui::setScreenSize(240, 320));
        platform::ui::setZoom(2);
        platform::ui::setBackend(platform::ui::Backend::Sdl);
        std::string error;
        ASSERT_TRUE(platform::ui::startBackend(error)) << error;
        m_started = true;
    }

    void TearDown() override
    {
        if (m_window)
            DestroyWindow(m_window);
        if (m_started)
            platform::ui::stopBackend();
        platform::ui::setBackend(platform::ui::Backend::Headless);
        platform::ui::setZoom(0);
    }

    // A window over the whole screen that records where it is tapped.
    void makeTapWindow()
    {
        WNDCLASSW wc {};
        wc.lpfnWndProc = tapProc;
        wc.lpszClassName = u"SdlTapWindow";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"SdlTapWindow", u"taps", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
            nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_window);
    }

    static SDL_Window* sdlWindow()
    {
        for (Uint32 id = 1; id < 64; ++id)
            if (SDL_Window* window = SDL_GetWindowFromID(id))
                return window;
        return nullptr;
    }

    // Runs the thread's message loop until `count` taps arrived (or, on a
    // hang, the hang bound passed); a timer keeps the loop turning.
    static void runUntilTaps(std::size_t count)
    {
        const UINT_PTR timer = SetTimer(HWND(), 0, 10, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kHangBound;
        MSG msg;
        while (g_taps.size() < count && std::chrono::steady_clock::now() < deadline
            && GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
        KillTimer(HWND(), timer);
    }

    HWND m_window {};
    bool m_started = false;
};

TEST_F(SdlBackend, TapsFollowTheWindowsSize)
{
    makeTapWindow();
    SDL_Window* window = sdlWindow();
    ASSERT_TRUE(window);
    struct Case {
        int windowWidth;
        int windowHeight;
        int x;
        int y;
        POINT screen;
    };
    // The screen at zoom 2, stretched wider, and shrunk below the screen.
    const Case cases[] = { { 480, 640, 300, 100, { 150, 50 } }, { 720, 480, 360, 240, { 120, 160 } },
        { 720, 480, 719, 479, { 239, 319 } }, { 120, 160, 30, 40, { 60, 80 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight));
        SDL_SetWindowSize(window, c.windowWidth, c.windowHeight);
        for (Uint32 type : { Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP) }) {
            SDL_Event event {};
            event.type = type;
            event.button.windowID = SDL_GetWindowID(window);
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.x = c.x;
            event.button.y = c.y;
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        }
        const std::size_t before = g_taps.size();
        runUntilTaps(before + 1);
        ASSERT_EQ(g_taps.size(), before + 1);
        EXPECT_EQ(g_taps.back().x, c.screen.x);
        EXPECT_EQ(g_taps.back().y, c.screen.y);
    }
}

// The first picture does not wait for the sound: SDL's audio starts with the
// first sound. Without a device that sound says so in one line, once.
TEST_F(SdlBackend, SoundOpensOnFirstUseAndSaysOnceThatItCannot)
{
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    ::setenv("SDL_AUDIODRIVER", "none-such", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(PlaySoundW(u"Asterisk", nullptr, SND_ALIAS));
    EXPECT_FALSE(PlaySoundW(u"Error", nullptr, SND_ALIAS));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find(": no sound device: "), std::string::npos) << err;
    EXPECT_NE(err.find("none-such"), std::string::npos) << err;
    EXPECT_NE(err.find("; guidance stays silent\n"), std::string::npos) << err;
}

TEST_F(SdlBackend, SoundPlaysOnTheDummyDevice)
{
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(PlaySoundW(u"Asterisk", nullptr, SND_ALIAS));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

} // namespace
