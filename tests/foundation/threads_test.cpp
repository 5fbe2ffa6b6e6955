/*
 * Binds a member function and one byte into a counted job and runs it twice, showing that each run
 * passes the same stored byte to the receiver.
 */
#include "foundation/threads.h"

#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(ThreadAdapters, JobCallsTheMemberWithItsByte)
{
    struct Receiver {
        void announce(BYTE flag) { flags.push_back(flag); }
        std::vector<BYTE> flags;
    };
    Receiver receiver;
    zeb::RefCntPtr<Job, STModel> job(new JobAdapter<Receiver>(&receiver, &Receiver::announce, 0xA5));
    job->run();
    job->run();
    EXPECT_EQ(receiver.flags, (std::vector<BYTE> { 0xA5, 0xA5 }));
}

} // namespace
