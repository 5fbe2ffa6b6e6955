// The sdl backend: one desktop window that shows the device screen, takes the
// mouse as the stylus and the keyboard as the hardware keys, plays the sound
// through SDL audio and shows message boxes and the open-file prompt for real. It registers itself
// with the window system when its library is linked; the program's entry
// point starts it on the user-interface thread ("--backend sdl").
//
// Everything that touches the window runs on the user-interface thread,
// inside its message wait (HostDisplay). Other threads only push the wake
// event, and play sound.
#include <SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/sound.h"
#include "platform/kernel/diagnostics.h"
#include "platform/kernel/threads.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/fileprompt.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/winuser.h"

namespace {

// At most one present in this many milliseconds (60 a second).
constexpr Uint64 kFrameMs = 16;

// The hardware keys of the device on the host's keyboard; other keys pass
// as their virtual-key codes.
UINT virtualKey(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LEFT:
        return 37;
    case SDLK_UP:
        return 38;
    case SDLK_RIGHT:
        return 39;
    case SDLK_DOWN:
        return 40;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13; // Return
    case SDLK_ESCAPE:
        return 195; // Back
    case SDLK_PAGEUP:
    case SDLK_KP_PLUS:
        return 193; // ZoomIn
    case SDLK_PAGEDOWN:
    case SDLK_KP_MINUS:
        return 194; // ZoomOut
    case SDLK_HOME:
        return 196; // Destination
    case SDLK_F2:
        return 197; // Settings
    case SDLK_F3:
        return 198; // Info
    case SDLK_F6:
        return 117; // Louder
    case SDLK_F7:
        return 118; // Quieter
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_END:
        return VK_END;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_INSERT:
        return 0x2D;
    default:
        break;
    }
    if (key >= SDLK_a && key <= SDLK_z)
        return UINT('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return UINT('0' + (key - SDLK_0));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return UINT(0x61 + (key - SDLK_KP_1));
    if (key == SDLK_KP_0)
        return 0x60;
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return UINT(0x70 + (key - SDLK_F1));
    return 0;
}

// The application's main window: the framework's, else the top-most
// top-level window.
HWND mainWindow()
{
    if (AfxGetApp())
        if (CWnd* wnd = AfxGetMainWnd())
            if (wnd->GetSafeHwnd())
                return wnd->GetSafeHwnd();
    for (HWND top : platform::ui::childWindows(HWND()))
        if (IsWindowVisible(top))
            return top;
    return HWND();
}

// ---- Sound ----

class SdlSoundSink final : public platform::device::SoundSink {
public:
    ~SdlSoundSink() override
    {
        if (m_device)
            SDL_CloseAudioDevice(m_device);
        if (m_audioStarted)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool play(const platform::device::WaveFormat& format, const std::uint8_t* samples,
        std::size_t byteCount) override
    {
        std::unique_lock lock(m_lock);
        if (!open())
            return false;
        const SDL_AudioFormat from = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        SDL_AudioStream* stream = SDL_NewAudioStream(from, Uint8(format.channels), int(format.samplesPerSec),
            m_spec.format, m_spec.channels, m_spec.freq);
        if (!stream)
            return false;
        std::vector<std::uint8_t> converted;
        bool ok
            = SDL_AudioStreamPut(stream, samples, int(byteCount)) == 0 && SDL_AudioStreamFlush(stream) == 0;
        if (ok) {
            converted.resize(std::size_t(SDL_AudioStreamAvailable(stream)));
            ok = SDL_AudioStreamGet(stream, converted.data(), int(converted.size())) == int(converted.size());
        }
        SDL_FreeAudioStream(stream);
        if (!ok || SDL_QueueAudio(m_device, converted.data(), Uint32(converted.size())) != 0)
            return false;
        // Synchronous: back when the samples have drained, or when stopped.
        m_playing = true;
        m_stopped = false;
        while (!m_stopped && SDL_GetQueuedAudioSize(m_device) > 0)
            m_wake.wait_for(lock, std::chrono::milliseconds(5));
        if (m_stopped)
            SDL_ClearQueuedAudio(m_device);
        m_playing = false;
        return true;
    }

    void stop() override
    {
        std::lock_guard lock(m_lock);
        if (m_playing) {
            m_stopped = true;
            m_wake.notify_all();
        }
    }

private:
    // SDL's audio and the device are opened on the first sound, not at the
    // start: the first picture does not wait for them. Without a device the
    // program says so in one line, once, and plays nothing.
    bool open()
    {
        if (m_device)
            return true;
        if (m_failed)
            return false;
        quietAlsa();
        if (!m_audioStarted) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return fail(SDL_GetError());
            m_audioStarted = true;
        }
        SDL_AudioSpec want {};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &m_spec, SDL_AUDIO_ALLOW_ANY_CHANGE);
        if (!m_device)
            return fail(SDL_GetError());
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    bool fail(const char* reason)
    {
        m_failed = true;
        std::fprintf(stderr, "%s: no sound device: %s; guidance stays silent\n",
            program_invocation_short_name, reason && *reason ? reason : "unknown reason");
        return false;
    }

    // The ALSA library writes what it could not open to stderr, line by line,
    // besides the error it returns to SDL (which the one line above names):
    // it gets a handler that drops those lines. SDL loads the same library
    // later and finds the handler set; without the library nothing is done.
    static void dropAlsaError(const char*, int, const char*, int, const char*, ...) { }
    static void quietAlsa()
    {
        static const bool done = [] {
            void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
            if (!alsa)
                return false;
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            using SetHandler = int (*)(Handler);
            if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
                set(&dropAlsaError);
            // The library stays loaded, with its handler, for SDL.
            return true;
        }();
        (void)done;
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    SDL_AudioDeviceID m_device = 0;
    SDL_AudioSpec m_spec {};
    bool m_audioStarted = false;
    bool m_failed = false;
    bool m_playing = false;
    bool m_stopped = false;
};

// ---- The window ----

class SdlDisplay final : public platform::ui::HostDisplay {
public:
    bool open(std::string& error)
    {
        m_thread = GetCurrentThreadId();
        m_wakeEvent = SDL_RegisterEvents(1);
        if (m_wakeEvent == Uint32(-1)) {
            error = std::string("SDL has no event left: ") + SDL_GetError();
            return false;
        }
        const SIZE size = platform::ui::screenSize();
        m_zoom = platform::ui::zoom();
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        // The device screen is small: SDL's software renderer into the
        // window's own framebuffer shows it in a millisecond, where setting
        // up an OpenGL renderer takes hundreds before the first picture
        // (far more on a machine without a graphics card). The environment
        // (SDL_RENDER_DRIVER, SDL_FRAMEBUFFER_ACCELERATION) still chooses.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        m_window = SDL_CreateWindow("Trekko", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
            int(size.cx) * m_zoom, int(size.cy) * m_zoom, 0);
        if (!m_window) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        if (!m_renderer) {
            error = std::string("cannot draw into the window: ") + SDL_GetError();
            return false;
        }
        m_arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        m_busy = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
        SDL_StartTextInput();
        present(true);
        return true;
    }

    void close()
    {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
        if (m_arrow)
            SDL_FreeCursor(m_arrow);
        if (m_busy)
            SDL_FreeCursor(m_busy);
        m_texture = nullptr;
        m_renderer = nullptr;
        m_window = nullptr;
        m_arrow = m_busy = nullptr;
    }

    DWORD thread() const { return m_thread; }

    // Shows the screen now and reads the window's picture back from the
    // renderer, as it goes to the window.
    bool readBack(platform::ui::HostFrame& frame)
    {
        m_readBack = &frame;
        m_readBackOk = false;
        present(true);
        m_readBack = nullptr;
        return m_readBackOk;
    }

    void pump() override
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            handle(event);
        updateTitle();
        cursorChanged();
        present(false);
    }

    void wait(std::uint32_t timeoutMs) override
    {
        const Uint64 deadline = SDL_GetTicks64() + timeoutMs;
        for (;;) {
            const Uint64 now = SDL_GetTicks64();
            const Uint64 slice = std::min<Uint64>(deadline > now ? deadline - now : 0, kFrameMs);
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, int(slice))) {
                handle(event);
                pump();
                return;
            }
            // Other threads draw too (the map animations): their pixels
            // show within a frame.
            present(false);
            if (SDL_GetTicks64() >= deadline)
                return;
        }
    }

    void wake() override
    {
        if (m_wakePending.exchange(true))
            return;
        SDL_Event event {};
        event.type = m_wakeEvent;
        SDL_PushEvent(&event);
    }

    void cursorChanged() override
    {
        const bool busy = platform::mfc::waitCursorCount() > 0
            || platform::ui::currentCursor() == LoadCursorW(nullptr, IDC_WAIT);
        if (busy != m_showingBusy && m_arrow && m_busy) {
            SDL_SetCursor(busy ? m_busy : m_arrow);
            m_showingBusy = busy;
        }
    }

private:
    // A point of the window on the device screen. The picture fills the
    // whole window, also when the window was resized to another size than
    // the screen times the zoom, so a tap is scaled by the window's size.
    POINT screenPoint(int x, int y) const
    {
        const SIZE size = platform::ui::screenSize();
        int width = 0;
        int height = 0;
        if (m_window)
            SDL_GetWindowSize(m_window, &width, &height);
        if (width <= 0 || height <= 0) {
            width = int(size.cx) * m_zoom;
            height = int(size.cy) * m_zoom;
        }
        POINT p { LONG(std::int64_t(x) * size.cx / width), LONG(std::int64_t(y) * size.cy / height) };
        p.x = std::clamp<LONG>(p.x, 0, size.cx - 1);
        p.y = std::clamp<LONG>(p.y, 0, size.cy - 1);
        return p;
    }

    void handle(const SDL_Event& event)
    {
        using platform::ui::StylusButton;
        if (event.type == m_wakeEvent) {
            m_wakePending = false;
            return;
        }
        switch (event.type) {
        case SDL_QUIT:
            if (platform::ui::HostCloseAction action = platform::ui::hostCloseAction())
                action();
            else if (HWND main = mainWindow())
                PostMessageW(main, WM_CLOSE, 0, 0);
            else
                PostQuitMessage(0);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
                present(true);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (event.button.button != SDL_BUTTON_LEFT && event.button.button != SDL_BUTTON_RIGHT)
                break;
            const StylusButton button
                = event.button.button == SDL_BUTTON_LEFT ? StylusButton::Left : StylusButton::Right;
            const POINT p = screenPoint(event.button.x, event.button.y);
            if (event.type == SDL_MOUSEBUTTONDOWN)
                platform::ui::injectStylusDown(p, button);
            else
                platform::ui::injectStylusUp(p, button);
            break;
        }
        case SDL_MOUSEMOTION:
            // With the left button down a drag, without it a hover move.
            platform::ui::injectStylusMove(screenPoint(event.motion.x, event.motion.y));
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (const UINT vk = virtualKey(event.key.keysym.sym)) {
                if (event.type == SDL_KEYDOWN)
                    platform::ui::injectKeyDown(vk);
                else
                    platform::ui::injectKeyUp(vk);
            }
            break;
        case SDL_TEXTINPUT: {
            const std::u16string text = platform::fromUtf8(event.text.text);
            // The space bar's key-down already gives its WM_CHAR.
            for (char16_t unit : text)
                if (unit != u' ')
                    platform::ui::injectCharacter(unit);
            break;
        }
        default:
            break;
        }
    }

    void updateTitle()
    {
        HWND main = mainWindow();
        if (!main)
            return;
        const int length = GetWindowTextLengthW(main);
        std::u16string title(std::size_t(std::max(length, 0)) + 1, u'\0');
        title.resize(std::size_t(GetWindowTextW(main, title.data(), int(title.size()))));
        if (title == m_title)
            return;
        m_title = title;
        SDL_SetWindowTitle(m_window, platform::toUtf8(title).c_str());
    }

    // Shows the screen when it changed since the last present, at most once
    // a frame; `force` shows it now.
    void present(bool force)
    {
        const Uint64 now = SDL_GetTicks64();
        if (!force && now - m_lastPresent < kFrameMs)
            return;
        std::shared_ptr<platform::ui::Surface> surface = platform::ui::screenSurface();
        const int width = surface->width();
        const int height = surface->height();
        const std::size_t count = std::size_t(width) * std::size_t(height);
        {
            auto lock = surface->lock();
            if (!force && m_shown.size() == count
                && std::memcmp(m_shown.data(), surface->data(), count * sizeof(std::uint16_t)) == 0)
                return;
            m_shown.assign(surface->data(), surface->data() + count);
        }
        if (!m_texture || width != m_textureWidth || height != m_textureHeight) {
            if (m_texture)
                SDL_DestroyTexture(m_texture);
            m_texture = SDL_CreateTexture(
                m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
            m_textureWidth = width;
            m_textureHeight = height;
            SDL_SetWindowSize(m_window, width * m_zoom, height * m_zoom);
        }
        if (!m_texture)
            return;
        // Widened here as the screenshots widen, not by the renderer's own
        // 5-6-5 conversion, so that the window and a PNG show the same colours.
        m_widened.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const COLORREF c = platform::ui::displayColor565(m_shown[i]);
            m_widened[i] = Uint32(GetRValue(c)) << 16 | Uint32(GetGValue(c)) << 8 | GetBValue(c);
        }
        SDL_UpdateTexture(m_texture, nullptr, m_widened.data(), width * int(sizeof(Uint32)));
        SDL_RenderClear(m_renderer);
        SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
        if (m_readBack) {
            int w = 0;
            int h = 0;
            if (SDL_GetRendererOutputSize(m_renderer, &w, &h) == 0 && w > 0 && h > 0) {
                m_readBack->width = w;
                m_readBack->height = h;
                m_readBack->pixels.assign(std::size_t(w) * std::size_t(h), 0);
                m_readBackOk = SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_RGB888,
                                   m_readBack->pixels.data(), w * int(sizeof(Uint32)))
                    == 0;
            }
        }
        SDL_RenderPresent(m_renderer);
        m_lastPresent = now;
    }

    DWORD m_thread = 0;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    int m_zoom = 1;
    SDL_Cursor* m_arrow = nullptr;
    SDL_Cursor* m_busy = nullptr;
    bool m_showingBusy = false;
    Uint32 m_wakeEvent = 0;
    std::atomic<bool> m_wakePending { false };
    std::vector<std::uint16_t> m_shown;
    std::vector<Uint32> m_widened;
    Uint64 m_lastPresent = 0;
    std::u16string m_title;
    platform::ui::HostFrame* m_readBack = nullptr;
    bool m_readBackOk = false;
};

// ---- Message boxes ----

struct Session {
    SdlDisplay display;
    SdlSoundSink sound;
    platform::MessageBoxHandler previousBoxes;
    platform::OpenFileHandler previousPrompts;
};
Session* g_session = nullptr;

// On the user-interface thread a real box; elsewhere the style's default.
int showMessageBox(const platform::MessageBoxCall& call)
{
    if (!g_session || GetCurrentThreadId() != g_session->display.thread())
        return platform::messageBoxDefaultButton(call.type);
    struct Button {
        int id;
        const char* text;
    };
    std::vector<Button> buttons;
    switch (call.type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = { { IDOK, "OK" }, { IDCANCEL, "Cancel" } };
        break;
    case MB_YESNO:
        buttons = { { IDYES, "Yes" }, { IDNO, "No" } };
        break;
    case MB_YESNOCANCEL:
        buttons = { { IDYES, "Yes" }, { IDNO, "No" }, { IDCANCEL, "Cancel" } };
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = { { IDABORT, "Abort" }, { IDRETRY, "Retry" }, { IDIGNORE, "Ignore" } };
        break;
    case MB_RETRYCANCEL:
        buttons = { { IDRETRY, "Retry" }, { IDCANCEL, "Cancel" } };
        break;
    default:
        buttons = { { IDOK, "OK" } };
        break;
    }
    const int defaultId = platform::messageBoxDefaultButton(call.type);
    std::vector<SDL_MessageBoxButtonData> data;
    for (const Button& b : buttons) {
        Uint32 flags = 0;
        if (b.id == defaultId)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (b.id == IDCANCEL || (buttons.size() == 1))
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back({ flags, b.id, b.text });
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((call.type & MB_ICONMASK) == MB_ICONHAND)
        flags = SDL_MESSAGEBOX_ERROR;
    else if ((call.type & MB_ICONMASK) == MB_ICONEXCLAMATION)
        flags = SDL_MESSAGEBOX_WARNING;
    const std::string caption = platform::toUtf8(call.caption);
    const std::string text = platform::toUtf8(call.text);
    const SDL_MessageBoxData box { flags, SDL_GetMouseFocus(), caption.c_str(), text.c_str(),
        int(data.size()), data.data(), nullptr };
    int chosen = 0;
    if (SDL_ShowMessageBox(&box, &chosen) != 0 || chosen <= 0)
        return defaultId;
    return chosen;
}

// On the user-interface thread the prompt on the screen; elsewhere cancel.
platform::OpenFileAnswer showOpenFilePrompt(const platform::OpenFileCall& call)
{
    if (!g_session || GetCurrentThreadId() != g_session->display.thread())
        return {};
    return platform::mfc::runOpenFilePrompt(call);
}

// ---- Start and stop ----

// While it lives, what SDL and the libraries below it write to stderr while
// they look for a display (a display server's "error: XDG_RUNTIME_DIR is
// invalid…") goes nowhere: their reason reaches the user through
// SDL_GetError in the program's own one line.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && sink >= 0)
            ::dup2(sink, STDERR_FILENO);
        if (sink >= 0)
            ::close(sink);
    }
    ~QuietStderr()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved = -1;
};

bool openSession(std::string& error)
{
    QuietStderr quiet;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display for the sdl backend (") + SDL_GetError()
            + "); run it on a desktop, or use --backend headless";
        return false;
    }
    // SDL falls back to a window nobody sees when there is no display; only
    // a driver asked for by name (the tests' dummy driver) may be one.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)
        && !(asked && std::strcmp(asked, driver) == 0)) {
        SDL_Quit();
        error = "no display for the sdl backend; run it on a desktop, or use --backend headless";
        return false;
    }
    auto* session = new (std::nothrow) Session;
    if (!session) {
        SDL_Quit();
        error = "out of memory";
        return false;
    }
    if (!session->display.open(error)) {
        session->display.close();
        delete session;
        SDL_Quit();
        return false;
    }
    platform::device::setSoundSink(&session->sound);
    g_session = session;
    return true;
}

bool start(std::string& error)
{
    if (g_session)
        return true;
    if (!openSession(error))
        return false;
    Session* session = g_session;
    platform::ui::setHostDisplay(&session->display);
    session->previousBoxes = platform::setMessageBoxHandler(showMessageBox);
    session->previousPrompts = platform::setOpenFileHandler(showOpenFilePrompt);
    return true;
}

void stop()
{
    Session* session = g_session;
    if (!session)
        return;
    platform::setMessageBoxHandler(std::move(session->previousBoxes));
    platform::setOpenFileHandler(std::move(session->previousPrompts));
    platform::ui::setHostDisplay(nullptr);
    platform::device::setSoundSink(nullptr);
    g_session = nullptr;
    session->display.close();
    delete session;
    SDL_Quit();
}

// On the user-interface thread only, where the renderer lives.
bool readFrame(platform::ui::HostFrame& frame)
{
    if (!g_session || GetCurrentThreadId() != g_session->display.thread())
        return false;
    return g_session->display.readBack(frame);
}

const bool g_registered = [] {
    platform::ui::registerBackendStarter(platform::ui::Backend::Sdl, { start, stop, readFrame });
    return true;
}();

} // namespace
