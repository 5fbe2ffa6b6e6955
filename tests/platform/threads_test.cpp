/*
 * Checks the pseudo-handle of the current thread, its priorities, and the errors for bad
 * arguments, without starting a thread.
 */
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(ThreadApi, CurrentThreadPseudoHandleAndPriorities)
{
    HANDLE self = GetCurrentThread();
    EXPECT_TRUE(self);
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_IDLE));
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_IDLE);
    EXPECT_FALSE(SetThreadPriority(self, 8));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The priority is put back because later tests may run on this same thread.
    EXPECT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_NORMAL));
    // Closing the pseudo-handle succeeds but changes nothing: the exit code can still be read
    // through it.
    EXPECT_TRUE(CloseHandle(self));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(self, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
    EXPECT_NE(GetCurrentThreadId(), 0u);

    EXPECT_FALSE(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
    // A failed resume returns all ones, because 0 is a valid earlier count.
    EXPECT_EQ(ResumeThread(HANDLE()), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
