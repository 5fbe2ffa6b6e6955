// Waiting for another thread in a test: the test decides by what the other
// thread did, never by how long it had. The bound is one that only a hang
// reaches, however busy the machine, so a test that waits for an outcome
// gives up after it and fails instead of hanging the run.
//
//   ASSERT_TRUE(testsupport::waitUntil([&] { return worker.done(); }));
#pragma once

#include <chrono>
#include <thread>

#include "platform/kernel/clock.h"

namespace testsupport {

// The real time a test waits for another thread before it calls it a hang.
inline constexpr std::chrono::seconds kHangBound { 30 };

// Until `done` holds, looking every millisecond, up to `bound` of real time;
// false when it never does.
template <class Pred> bool waitUntil(Pred done, std::chrono::milliseconds bound = kHangBound)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Until the thread with this id (GetCurrentThreadId on it, GetThreadId of
// its handle) is blocked in a wait or Sleep of the platform, with or without
// a time-out: it has done all it could with what it was given. False after
// `bound`.
inline bool waitUntilBlocked(DWORD threadId, std::chrono::milliseconds bound = kHangBound)
{
    return waitUntil([threadId] { return platform::clock().inWait(threadId); }, bound);
}

} // namespace testsupport
