// The window system between processes of one device root: a second start of
// the program finds the running one's window (FindWindowW), hands it its
// command line (WM_COPYDATA) and brings it to the front
// (SetForegroundWindow).
//
// Each user-interface process that calls startPeerListener listens on a Unix
// socket, mode 0700, in the device root's private runtime folder (the one the
// lock files of named mutexes use). Connections from another user are closed
// unanswered, and so is every connection whose request is unknown, malformed
// or over the limits below. Only four requests cross: find a top-level window
// by class and title, is-window, copy-data and set-foreground; copy-data and
// set-foreground run on the window's own thread, the receiver working on its
// own copy of the bytes. A request waits at most the peer time-out (real
// time) for the other side, then fails with ERROR_TIMEOUT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::ui {

// The largest copy-data payload in bytes, and the longest class name or
// title in UTF-16 units, that cross between processes.
inline constexpr std::size_t kMaxPeerCopyData = 64 * 1024;
inline constexpr std::size_t kMaxPeerName = 256;
inline constexpr std::uint32_t kDefaultPeerTimeoutMs = 10000;

// Starts answering other processes of the device root; true when listening
// (also when it already was). False with the last error set when the runtime
// folder is refused (ERROR_ACCESS_DENIED) or the socket cannot be made.
[[nodiscard]] bool startPeerListener();
// Stops listening and removes the socket. The socket is also removed when
// the process exits.
void stopPeerListener();
// The listening socket's path; empty when not listening.
std::string peerSocketPath();

// The time a request waits for the other side (default 10 s).
void setPeerTimeoutMs(std::uint32_t ms);

} // namespace platform::ui
