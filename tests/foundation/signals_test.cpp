#include "foundation/signals.h"

#include "tests/foundation/allocfail.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// A receiver with two handlers that write "<name><handler><value>" to a shared
// log and then run an optional action.
struct Probe : SignalReceiver {
    Probe(std::string* log, char name)
        : log(log)
        , name(name)
    {
    }
    void first(int value)
    {
        *log += std::string { name, '1' } + std::to_string(value) + " ";
        if (onFirst) {
            onFirst(value);
        }
    }
    void second(int value) { *log += std::string { name, '2' } + std::to_string(value) + " "; }

    std::string* log;
    char name;
    std::function<void(int)> onFirst;
};

using IntEvent = EventSource<int, STModel>;

struct SignalsTest : testing::Test {
    std::string log;
    IntEvent event;
    Probe a { &log, 'a' }, b { &log, 'b' }, c { &log, 'c' };

    std::string fire(int value)
    {
        log.clear();
        event.fire(value);
        return log;
    }
};

TEST_F(SignalsTest, HandlersRunInOrderOfConnection)
{
    event.connect(&b, &Probe::first);
    event.connect(&a, &Probe::first);
    event.connect(&c, &Probe::second);
    event.connect(&a, &Probe::second);
    EXPECT_EQ(fire(7), "b17 a17 c27 a27 ");
}

TEST_F(SignalsTest, OneDisconnectRemovesEveryHandlerOfTheReceiver)
{
    event.connect(&a, &Probe::first);
    event.connect(&b, &Probe::first);
    event.connect(&a, &Probe::second);
    event.disconnect(&a);
    EXPECT_EQ(fire(1), "b11 ");
    EXPECT_TRUE(a.connectionList().empty());
    // Disconnecting a receiver that is not connected changes nothing.
    event.disconnect(&a);
    event.disconnect(&c);
    EXPECT_EQ(fire(2), "b12 ");
}

TEST_F(SignalsTest, HandlerThatDisconnectsItsOwnReceiverIsCalledToTheEndOfTheWalk)
{
    a.onFirst = [&](int) { event.disconnect(&a); };
    event.connect(&a, &Probe::first);
    event.connect(&b, &Probe::first);
    event.connect(&a, &Probe::second);
    EXPECT_EQ(fire(1), "a11 b11 a21 ");
    EXPECT_TRUE(a.connectionList().empty());
    EXPECT_EQ(fire(2), "b12 ");
}

TEST_F(SignalsTest, ReceiverDisconnectedByAnEarlierHandlerIsStillCalledInThatEmission)
{
    a.onFirst = [&](int) { event.disconnect(&b); };
    event.connect(&a, &Probe::first);
    event.connect(&b, &Probe::second);
    EXPECT_EQ(fire(1), "a11 b21 ");
    EXPECT_EQ(fire(2), "a12 ");
}

TEST_F(SignalsTest, DisconnectingTwiceInOneEmissionRemovesOnce)
{
    a.onFirst = [&](int) {
        event.disconnect(&b);
        event.disconnect(&b);
        event.disconnect(&a);
    };
    event.connect(&a, &Probe::first);
    event.connect(&b, &Probe::second);
    event.connect(&c, &Probe::second);
    EXPECT_EQ(fire(1), "a11 b21 c21 ");
    EXPECT_EQ(fire(2), "c22 ");
    EXPECT_TRUE(b.connectionList().empty());
}

TEST_F(SignalsTest, ConnectionMadeDuringAnEmissionIsCalledInThatEmission)
{
    a.onFirst = [&](int) {
        if (c.connectionList().empty()) {
            event.connect(&c, &Probe::second);
        }
    };
    event.connect(&a, &Probe::first);
    event.connect(&b, &Probe::second);
    EXPECT_EQ(fire(1), "a11 b21 c21 ");
    EXPECT_EQ(fire(2), "a12 b22 c22 ");
}

TEST_F(SignalsTest, NestedEmissionDefersRemovalToTheOutermostEnd)
{
    // a fires the event again from its handler; the inner emission's handler
    // disconnects b, which the outer walk still has to reach.
    a.onFirst = [&](int value) {
        if (value == 1) {
            event.fire(2);
        } else {
            event.disconnect(&b);
            event.disconnect(&a);
        }
    };
    event.connect(&a, &Probe::first);
    event.connect(&b, &Probe::second);
    EXPECT_EQ(fire(1), "a11 a12 b22 b21 ");
    EXPECT_EQ(fire(3), "");
    EXPECT_TRUE(a.connectionList().empty());
    EXPECT_TRUE(b.connectionList().empty());
}

TEST_F(SignalsTest, QueuedConnectionLeavesTheQueueWhenItsReceiverIsDestroyed)
{
    auto d = std::make_unique<Probe>(&log, 'd');
    a.onFirst = [&](int) {
        event.disconnect(d.get());
        d.reset();
    };
    event.connect(&a, &Probe::first);
    event.connect(d.get(), &Probe::second);
    event.connect(&b, &Probe::second);
    // The end of the emission must not touch d's freed connection.
    EXPECT_EQ(fire(1), "a11 b21 ");
    EXPECT_EQ(fire(2), "a12 b22 ");
}

TEST_F(SignalsTest, ReceiverDestroyedFirstIsNoLongerCalled)
{
    auto d = std::make_unique<Probe>(&log, 'd');
    event.connect(d.get(), &Probe::first);
    event.connect(&a, &Probe::first);
    event.connect(d.get(), &Probe::second);
    d.reset();
    EXPECT_EQ(fire(1), "a11 ");
}

TEST(Signals, SourceDestroyedFirstLeavesReceiversWithoutConnections)
{
    std::string log;
    Probe a(&log, 'a'), b(&log, 'b');
    {
        IntEvent first, second;
        first.connect(&a, &Probe::first);
        second.connect(&a, &Probe::second);
        first.connect(&b, &Probe::first);
        {
            IntEvent gone;
            gone.connect(&a, &Probe::first);
            gone.connect(&b, &Probe::second);
        }
        first.fire(1);
        EXPECT_EQ(log, "a11 b11 ");
    }
    // The receivers' destructors must not touch the freed signals.
    EXPECT_TRUE(a.connectionList().empty());
    EXPECT_TRUE(b.connectionList().empty());
}

struct Route {
    int id;
};

// Receiver that keeps its list in a member of its own.
struct Listener {
    ConnectionList& connectionList() { return connections; }
    void onNothing() { ++calls; }
    void onByRef(const Route& route) { last = &route; }
    void onMutable(Route& route) { route.id = 99; }
    void onPointer(Route* route) { last = route; }
    int calls = 0;
    const Route* last = nullptr;
    ConnectionList connections;
};

TEST(Signals, ValueKinds)
{
    Listener l;
    Route route { 5 };

    EventSource<void, STModel> nothing;
    nothing.connect(&l, &Listener::onNothing);
    nothing.fire();
    nothing.fire();
    EXPECT_EQ(l.calls, 2);

    // A reference handler sees the emitted object itself.
    EventSource<const Route&, STModel> byRef;
    byRef.connect(&l, &Listener::onByRef);
    byRef.fire(route);
    EXPECT_EQ(l.last, &route);

    EventSource<Route&, STModel> mutableRef;
    mutableRef.connect(&l, &Listener::onMutable);
    mutableRef.fire(route);
    EXPECT_EQ(route.id, 99);

    EventSource<Route*, STModel> byPointer;
    byPointer.connect(&l, &Listener::onPointer);
    Route other { 1 };
    byPointer.fire(&other);
    EXPECT_EQ(l.last, &other);
}

TEST(Signals, AllocationFailureConnectsNothing)
{
    std::string log;
    Probe a(&log, 'a');
    IntEvent event;
    allocfail::failNextNothrowNew();
    event.connect(&a, &Probe::first);
    event.connect(&a, &Probe::second);
    event.fire(1);
    EXPECT_EQ(log, "a21 ");

    // A source whose signal could not be made ignores every operation.
    allocfail::failNextNothrowNew();
    IntEvent broken;
    broken.connect(&a, &Probe::first);
    broken.fire(2);
    broken.disconnect(&a);
    EXPECT_EQ(log, "a21 ");
}

} // namespace
