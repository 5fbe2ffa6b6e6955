#include "mapdata/engine/dataaccessgate.h"
#include "mapdata/engine/maplock.h"
#include "tests/mapdata/gatefixture.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Spins (yielding) until pred holds; false after the time given (by
// default the hang bound, which only a hang reaches).
template <class Pred> bool waitFor(Pred pred, Clock::duration limit = testsupport::kHangBound)
{
    const auto deadline = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A blocked caller stays blocked: checked over a short while.
template <class Pred> bool staysFalse(Pred pred)
{
    const auto until = Clock::now() + std::chrono::milliseconds(50);
    while (Clock::now() < until) {
        if (pred()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class GateThreads : public Gate { };

TEST_F(GateThreads, TwoQueriesAreInsideTogether)
{
    std::atomic<int> inside { 0 };
    std::atomic<bool> done { false };
    auto query = [&] {
        GateEntry entry(sides.query, sides.openClose);
        ++inside;
        waitFor([&] { return done.load(); });
    };
    std::thread a(query);
    std::thread b(query);
    ASSERT_TRUE(waitFor([&] { return inside.load() == 2; }));
    EXPECT_EQ(DataAccessGate::count(sides.query), 2u);
    done = true;
    a.join();
    b.join();
    EXPECT_EQ(DataAccessGate::count(sides.query), 0u);
}

// One side is held by the test thread; a caller of the other side waits until
// it is left, in both directions.
TEST_F(GateThreads, EachSideWaitsForTheOther)
{
    struct Direction {
        DataAccessGate::Side& held;
        DataAccessGate::Side& waiting;
    };
    const Direction directions[] = { { sides.query, sides.openClose }, { sides.openClose, sides.query } };
    for (const Direction& d : directions) {
        DataAccessGate::enter(d.held, d.waiting);
        std::atomic<bool> entered { false };
        std::thread other([&] {
            GateEntry entry(d.waiting, d.held);
            entered = true;
        });
        EXPECT_TRUE(staysFalse([&] { return entered.load(); }));
        EXPECT_EQ(DataAccessGate::count(d.waiting), 0u);
        DataAccessGate::leave(d.held);
        other.join();
        EXPECT_TRUE(entered.load());
    }
}

TEST_F(GateThreads, QueryReentersWhileAnOpenWaits)
{
    DataAccessGate::enter(sides.query, sides.openClose);
    std::atomic<bool> opened { false };
    std::thread open([&] {
        GateEntry entry(sides.openClose, sides.query);
        opened = true;
    });
    EXPECT_TRUE(staysFalse([&] { return opened.load(); }));
    // The open is waiting; a nested query on this thread must not block, but
    // a new one on another thread waits behind the open.
    std::atomic<bool> queried { false };
    std::thread later([&] {
        GateEntry entry(sides.query, sides.openClose);
        EXPECT_TRUE(opened.load());
        queried = true;
    });
    DataAccessGate::enter(sides.query, sides.openClose);
    EXPECT_EQ(DataAccessGate::count(sides.query), 2u);
    DataAccessGate::leave(sides.query);
    EXPECT_TRUE(staysFalse([&] { return queried.load(); }));
    EXPECT_FALSE(opened.load());
    DataAccessGate::leave(sides.query);
    open.join();
    EXPECT_TRUE(opened.load());
    later.join();
    EXPECT_TRUE(queried.load());
}

// Queries and opens hammer one object; the two sides must never be inside at
// the same moment.
TEST_F(GateThreads, SidesAreNeverInsideTogether)
{
    std::atomic<int> queries { 0 };
    std::atomic<int> opens { 0 };
    std::atomic<int> overlaps { 0 };
    constexpr int kRounds = 2000;

    auto worker = [&](bool isQuery) {
        DataAccessGate::Side& mine = isQuery ? sides.query : sides.openClose;
        DataAccessGate::Side& theirs = isQuery ? sides.openClose : sides.query;
        std::atomic<int>& own = isQuery ? queries : opens;
        std::atomic<int>& other = isQuery ? opens : queries;
        for (int i = 0; i < kRounds; ++i) {
            GateEntry entry(mine, theirs);
            ++own;
            if (other.load() != 0) {
                ++overlaps;
            }
            if (i % 16 == 0) {
                std::this_thread::yield();
            }
            if (other.load() != 0) {
                ++overlaps;
            }
            --own;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back(worker, true);
    }
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back(worker, false);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(DataAccessGate::count(sides.query), 0u);
    EXPECT_EQ(DataAccessGate::count(sides.openClose), 0u);
}

// The painter and the position thread query in overlapping turns, so that the
// query side is never idle; a close must still get in, and it holds off new
// queries until it has been inside.
TEST_F(GateThreads, ACloseGetsInWhileTwoThreadsQueryInALoop)
{
    std::atomic<bool> stop { false };
    std::atomic<int> queries { 0 };
    std::atomic<int> overlaps { 0 };
    std::atomic<bool> closing { false };
    std::atomic<int> inside { 0 };
    auto query = [&] {
        while (!stop.load()) {
            GateEntry entry(sides.query, sides.openClose);
            ++inside;
            if (closing.load()) {
                ++overlaps;
            }
            ++queries;
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the query's own work
            // The turns overlap: a query ends once the other thread's has
            // begun, or 2 ms later when it does not come.
            waitFor([&] { return inside.load() == 2; }, std::chrono::milliseconds(2));
            --inside;
        }
    };
    std::thread painter(query);
    std::thread position(query);
    ASSERT_TRUE(waitFor([&] { return queries.load() >= 10; }));

    std::atomic<bool> closed { false };
    std::thread closer([&] {
        GateEntry entry(sides.openClose, sides.query);
        closing = true;
        EXPECT_EQ(DataAccessGate::count(sides.query), 0u);
        closing = false;
        closed = true;
    });
    const auto asked = Clock::now();
    // A fair gate lets the close in once the turns in progress end; only an
    // unfair one keeps it out for as long as the queries go on, and only
    // a hang's bound tells that apart on a busy machine.
    const bool inTime = waitFor([&] { return closed.load(); }, testsupport::kHangBound);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    stop = true; // lets an unfair gate go, so the test ends either way
    closer.join();
    painter.join();
    position.join();
    EXPECT_TRUE(inTime) << "the close still waited behind the queries after " << waited.count() << " ms";
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(DataAccessGate::count(sides.query), 0u);
    EXPECT_EQ(DataAccessGate::count(sides.openClose), 0u);
}

} // namespace
