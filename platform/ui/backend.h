// The backend that shows the screen, and the hooks through which a UI test
// driver steers a user-interface thread that would otherwise wait.
//
// The headless backend has nothing but the screen buffer. Under the real
// clock a waiting thread simply waits. Under the virtual clock nothing
// becomes due by itself, so a GetMessageW or WaitMessage with nothing to
// retrieve first asks the idle hook for the next scripted step; with none,
// it waits up to a real-time grace for a message from another thread, then
// reports "user-interface thread idle with nothing to do" to the failure
// hook and returns as if WM_QUIT had arrived.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace platform::ui {

enum class Backend { Headless, Sdl };

Backend backend();
void setBackend(Backend backend);
// Parses "headless" or "sdl"; false for anything else.
[[nodiscard]] bool parseBackend(const char* text, Backend& backend);

// Runs the next scripted step; false when there is none.
using IdleHook = std::function<bool()>;
// Receives a failure the test cannot otherwise see.
using FailureHook = std::function<void(std::u16string_view text)>;

// Both return the previous hook. Without a failure hook the text goes to
// the debug output.
IdleHook setIdleHook(IdleHook hook);
FailureHook setFailureHook(FailureHook hook);
// The real-time grace before an idle thread is reported (default 2000 ms).
void setIdleGraceMs(std::uint32_t ms);

inline constexpr std::u16string_view kIdleFailureText = u"user-interface thread idle with nothing to do";

} // namespace platform::ui
