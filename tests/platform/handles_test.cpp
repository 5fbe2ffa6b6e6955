#include "platform/kernel/handles.h"

#include <gtest/gtest.h>

namespace {

struct Dummy : platform::KernelObject {
    explicit Dummy(int* closed)
        : KernelObject(platform::HandleKind::Other)
        , closed(closed)
    {
    }
    void onHandleClosed() override { ++*closed; }
    int* closed;
};

TEST(Handles, NullAndInvalidCompareAsOnTheDevice)
{
    HANDLE empty;
    EXPECT_TRUE(empty == NULL);
    EXPECT_TRUE(empty == nullptr);
    EXPECT_FALSE(empty);
    EXPECT_TRUE(INVALID_HANDLE_VALUE);
    EXPECT_NE(INVALID_HANDLE_VALUE, HANDLE());
}

TEST(Handles, ClosedIdIsStaleAndNotReusedAtOnce)
{
    int closed = 0;
    std::uint32_t first = platform::handles::insert(std::make_shared<Dummy>(&closed));
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(platform::handles::lookupAs<Dummy>(first, platform::HandleKind::Other));
    EXPECT_FALSE(platform::handles::lookupAs<Dummy>(first, platform::HandleKind::Event));

    EXPECT_TRUE(platform::handles::remove(first));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(platform::handles::remove(first));
    EXPECT_EQ(platform::handles::lookup(first), nullptr);

    std::uint32_t second = platform::handles::insert(std::make_shared<Dummy>(&closed));
    EXPECT_NE(second, first);
    EXPECT_TRUE(platform::handles::remove(second));
}

TEST(Handles, ReservedIdsNeverResolve)
{
    EXPECT_EQ(platform::handles::lookup(0), nullptr);
    EXPECT_EQ(platform::handles::lookup(INVALID_HANDLE_VALUE.id()), nullptr);
    EXPECT_FALSE(platform::handles::remove(kFirstReservedHandleId));
}

} // namespace
