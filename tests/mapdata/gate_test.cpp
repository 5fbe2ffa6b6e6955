#include "mapdata/engine/dataaccessgate.h"
#include "mapdata/engine/maplock.h"
#include "tests/mapdata/gatefixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST_F(Gate, NestedEntryCountsTwice)
{
    DataAccessGate::enter(sides.query, sides.openClose);
    DataAccessGate::enter(sides.query, sides.openClose);
    EXPECT_EQ(DataAccessGate::count(sides.query), 2u);
    DataAccessGate::leave(sides.query);
    EXPECT_EQ(DataAccessGate::count(sides.query), 1u);
    DataAccessGate::leave(sides.query);
    EXPECT_EQ(DataAccessGate::count(sides.query), 0u);
    {
        GateEntry entry(sides.openClose, sides.query);
        EXPECT_EQ(DataAccessGate::count(sides.openClose), 1u);
    }
    EXPECT_EQ(DataAccessGate::count(sides.openClose), 0u);
}

TEST_F(Gate, DoesNothingAfterTheExitHook)
{
    ASSERT_TRUE(DataAccessGate::gateEnabled());
    DataAccessGate::exitHook();
    DataAccessGate::exitHook(); // a second run is harmless
    EXPECT_FALSE(DataAccessGate::gateEnabled());
    DataAccessGate::enter(sides.query, sides.openClose);
    EXPECT_EQ(DataAccessGate::count(sides.query), 0u);
    // The other side is not held off either.
    DataAccessGate::enter(sides.openClose, sides.query);
    DataAccessGate::leave(sides.openClose);
    DataAccessGate::leave(sides.query);
    EXPECT_EQ(DataAccessGate::count(sides.query), 0u);

    DataAccessGate::resetForTests();
    EXPECT_TRUE(DataAccessGate::gateEnabled());
    DataAccessGate::enter(sides.query, sides.openClose);
    EXPECT_EQ(DataAccessGate::count(sides.query), 1u);
    DataAccessGate::leave(sides.query);
}

// An engine object destroyed after the thread's own gate bookkeeping (by a
// thread-local constructed before the thread's first gate entry, or by a
// static destructor at program exit) still passes the gate safely.
TEST_F(Gate, PassesAfterTheThreadsLocalsAreDestroyed)
{
    struct LateUser {
        DataAccessGate::Sides* sides = nullptr;
        ~LateUser()
        {
            if (!sides)
                return;
            GateEntry outer(sides->query, sides->openClose);
            GateEntry inner(sides->query, sides->openClose);
        }
    };
    std::thread worker([this] {
        thread_local LateUser late; // constructed before the gate's own thread-locals
        late.sides = &sides;
        GateEntry entry(sides.query, sides.openClose);
    });
    worker.join();
    EXPECT_EQ(DataAccessGate::count(sides.query), 0u);
    EXPECT_EQ(DataAccessGate::count(sides.openClose), 0u);
}

#ifndef NDEBUG
TEST_F(Gate, WaitingWhileHoldingTheMapLockIsCaughtInDebugBuilds)
{
    DataAccessGate::enter(sides.query, sides.openClose);
    // Re-entering a side this thread holds never waits, so it is allowed.
    {
        MapLockGuard guard;
        GateEntry again(sides.query, sides.openClose);
    }
    EXPECT_DEATH(
        {
            MapLockGuard guard;
            DataAccessGate::enter(sides.openClose, sides.query);
        },
        "holding the map lock");
    DataAccessGate::leave(sides.query);
}
#endif

TEST(MapLock, IsReentrantAndCountsItsHolders)
{
    EXPECT_EQ(mapLock().count.load(), 0);
    {
        MapLockGuard outer;
        {
            MapLockGuard inner;
            EXPECT_EQ(mapLock().count.load(), 2);
        }
        EXPECT_EQ(mapLock().count.load(), 1);
        outer.release();
        EXPECT_EQ(mapLock().count.load(), 0);
        outer.release();
    }
    EXPECT_EQ(mapLock().count.load(), 0);
}

} // namespace
