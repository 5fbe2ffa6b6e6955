/*
 * Connects receivers to event sources, fires them and compares the text the handlers log with the
 * expected call order. Much of it concerns changes made while an emission walks its connections: a
 * disconnected receiver is still called until the outermost emission ends, a new connection is
 * reached in the same emission, and a destroyed receiver is skipped. The typed tests run in both
 * threading models. The rest cover a source that dies before its receivers, the kinds of argument
 * an event can carry, and a connect whose allocation fails.
 */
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
            // Comes last because the action may destroy this probe; no member may be used after it
            // returns.
            onFirst(value);
        }
    }
    void second(int value) { *log += std::string { name, '2' } + std::to_string(value) + " "; }

    std::string* log;
    char name;
    std::function<void(int)> onFirst;
};

using IntEvent = EventSource<int, STModel>;

// The cases of one event run in both models: the multi-threaded one must
// behave the same when everything happens on one thread.
template <class Model> struct SignalsTest : testing::Test {
    // Members are destroyed in reverse order, so the probes go before the event, and the log they
    // point to outlives both.
    std::string log;
    EventSource<int, Model> event;
    Probe a { &log, 'a' }, b { &log, 'b' }, c { &log, 'c' };

    // Clears the log first, so the result holds one outermost emission. Nested emissions call
    // event.fire directly and append to the same text.
    std::string fire(int value)
    {
        log.clear();
        event.fire(value);
        return log;
    }
};

using SignalModels = testing::Types<STModel, zeb::MTModel>;
TYPED_TEST_SUITE(SignalsTest, SignalModels);

TYPED_TEST(SignalsTest, HandlersRunInOrderOfConnection)
{
    this->event.connect(&this->b, &Probe::first);
    this->event.connect(&this->a, &Probe::first);
    this->event.connect(&this->c, &Probe::second);
    this->event.connect(&this->a, &Probe::second);
    // "c27" is probe c, second handler, value 7. Probe a appears twice because each connection
    // gets its own call.
    EXPECT_EQ(this->fire(7), "b17 a17 c27 a27 ");
}

TYPED_TEST(SignalsTest, OneDisconnectRemovesEveryHandlerOfTheReceiver)
{
    this->event.connect(&this->a, &Probe::first);
    this->event.connect(&this->b, &Probe::first);
    this->event.connect(&this->a, &Probe::second);
    this->event.disconnect(&this->a);
    EXPECT_EQ(this->fire(1), "b11 ");
    EXPECT_TRUE(this->a.connectionList().empty());
    // Disconnecting a receiver that is not connected changes nothing.
    this->event.disconnect(&this->a);
    this->event.disconnect(&this->c);
    EXPECT_EQ(this->fire(2), "b12 ");
}

TYPED_TEST(SignalsTest, HandlerThatDisconnectsItsOwnReceiverIsCalledToTheEndOfTheWalk)
{
    // Runs while the walk is on a's first connection. Removal is put off, so a's later connection
    // still logs "a21", and the second emission finds only b.
    this->a.onFirst = [&](int) { this->event.disconnect(&this->a); };
    this->event.connect(&this->a, &Probe::first);
    this->event.connect(&this->b, &Probe::first);
    this->event.connect(&this->a, &Probe::second);
    EXPECT_EQ(this->fire(1), "a11 b11 a21 ");
    EXPECT_TRUE(this->a.connectionList().empty());
    EXPECT_EQ(this->fire(2), "b12 ");
}

TYPED_TEST(SignalsTest, ReceiverDisconnectedByAnEarlierHandlerIsStillCalledInThatEmission)
{
    this->a.onFirst = [&](int) { this->event.disconnect(&this->b); };
    this->event.connect(&this->a, &Probe::first);
    this->event.connect(&this->b, &Probe::second);
    EXPECT_EQ(this->fire(1), "a11 b21 ");
    EXPECT_EQ(this->fire(2), "a12 ");
}

TYPED_TEST(SignalsTest, DisconnectingTwiceInOneEmissionRemovesOnce)
{
    this->a.onFirst = [&](int) {
        this->event.disconnect(&this->b);
        // Removal of b is already pending here, so this call must not add another.
        this->event.disconnect(&this->b);
        this->event.disconnect(&this->a);
    };
    this->event.connect(&this->a, &Probe::first);
    this->event.connect(&this->b, &Probe::second);
    this->event.connect(&this->c, &Probe::second);
    EXPECT_EQ(this->fire(1), "a11 b21 c21 ");
    EXPECT_EQ(this->fire(2), "c22 ");
    EXPECT_TRUE(this->b.connectionList().empty());
}

TYPED_TEST(SignalsTest, ConnectionMadeDuringAnEmissionIsCalledInThatEmission)
{
    this->a.onFirst = [&](int) {
        // Connects c in the first emission only, so the second one expects a single "c22".
        if (this->c.connectionList().empty()) {
            this->event.connect(&this->c, &Probe::second);
        }
    };
    this->event.connect(&this->a, &Probe::first);
    this->event.connect(&this->b, &Probe::second);
    EXPECT_EQ(this->fire(1), "a11 b21 c21 ");
    EXPECT_EQ(this->fire(2), "a12 b22 c22 ");
}

TYPED_TEST(SignalsTest, NestedEmissionDefersRemovalToTheOutermostEnd)
{
    // a fires the event again from its handler; the inner emission's handler
    // disconnects b, which the outer walk still has to reach.
    this->a.onFirst = [&](int value) {
        if (value == 1) {
            this->event.fire(2);
        } else {
            this->event.disconnect(&this->b);
            this->event.disconnect(&this->a);
        }
    };
    this->event.connect(&this->a, &Probe::first);
    this->event.connect(&this->b, &Probe::second);
    // The outer walk logs a11, and a fires 2. The inner walk logs a12, where b and a are
    // disconnected, then b22. Back in the outer walk, b21 follows; a removal at the end of the
    // inner walk would have lost it.
    EXPECT_EQ(this->fire(1), "a11 a12 b22 b21 ");
    EXPECT_EQ(this->fire(3), "");
    EXPECT_TRUE(this->a.connectionList().empty());
    EXPECT_TRUE(this->b.connectionList().empty());
}

TYPED_TEST(SignalsTest, QueuedConnectionLeavesTheQueueWhenItsReceiverIsDestroyed)
{
    auto d = std::make_unique<Probe>(&this->log, 'd');
    this->a.onFirst = [&](int) {
        this->event.disconnect(d.get());
        // A receiver that was only disconnected would still be called in this emission. Destroying
        // d as well makes the walk skip it, hence no "d21".
        d.reset();
    };
    this->event.connect(&this->a, &Probe::first);
    this->event.connect(d.get(), &Probe::second);
    this->event.connect(&this->b, &Probe::second);
    // The end of the emission must not touch d's freed connection.
    EXPECT_EQ(this->fire(1), "a11 b21 ");
    EXPECT_EQ(this->fire(2), "a12 b22 ");
}

// A receiver destroyed by a handler while the event fires: the rest of the
// walk skips its connections, which are freed when the emission ends.
TYPED_TEST(SignalsTest, ReceiverDestroyedByAHandlerIsSkippedAndFreedAfterTheWalk)
{
    struct Case {
        const char* what;
        bool byEarlierHandler; // a's handler destroys d; else d's own does
        bool disconnectFirst;
        bool laterConnection; // d also has a connection after b's
        bool nested; // the destroying handler runs in an inner emission
        const char* expected;
    };
    // In the inner emission row, a11 and d11 come first and d fires 7. The inner walk logs a17 and
    // d17, where d is destroyed, then b27. The outer walk goes on with b21, and both walks skip
    // d's later connection.
    const Case cases[] = {
        { "own handler", false, false, false, false, "a11 d11 b21 " },
        { "own handler, disconnected first", false, true, false, false, "a11 d11 b21 " },
        { "own handler, later connection", false, false, true, false, "a11 d11 b21 " },
        { "own handler, disconnected first, later connection", false, true, true, false, "a11 d11 b21 " },
        { "earlier handler", true, false, false, false, "a11 b21 " },
        { "earlier handler, disconnected first", true, true, true, false, "a11 b21 " },
        { "own handler, inner emission", false, false, true, true, "a11 d11 a17 d17 b27 b21 " },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto d = std::make_unique<Probe>(&this->log, 'd');
        auto destroy = [&] {
            if (k.disconnectFirst) {
                this->event.disconnect(d.get());
            }
            // May run inside d's own handler, in which case the probe is gone before the call
            // returns to the walk.
            d.reset();
        };
        if (k.byEarlierHandler) {
            this->a.onFirst = [&](int) { destroy(); };
        } else if (k.nested) {
            d->onFirst = [&](int value) {
                if (value == 1) {
                    this->event.fire(7);
                } else {
                    destroy();
                }
            };
        } else {
            d->onFirst = [&](int) { destroy(); };
        }
        this->event.connect(&this->a, &Probe::first);
        this->event.connect(d.get(), &Probe::first);
        this->event.connect(&this->b, &Probe::second);
        if (k.laterConnection) {
            this->event.connect(d.get(), &Probe::second);
        }
        EXPECT_EQ(this->fire(1), k.expected);
        EXPECT_EQ(d, nullptr);
        // The action refers to locals of this round, while a lives on in the fixture. Left in
        // place, it could also pass a null d to disconnect in the next emission.
        this->a.onFirst = nullptr;
        EXPECT_EQ(this->fire(2), "a12 b22 ");
        // The rows share a and b, so connections left over from one row would add calls to the
        // next.
        this->event.disconnect(&this->a);
        this->event.disconnect(&this->b);
        EXPECT_EQ(this->fire(3), "");
    }
}

TYPED_TEST(SignalsTest, ReceiverDestroyedFirstIsNoLongerCalled)
{
    auto d = std::make_unique<Probe>(&this->log, 'd');
    this->event.connect(d.get(), &Probe::first);
    this->event.connect(&this->a, &Probe::first);
    this->event.connect(d.get(), &Probe::second);
    // Destroyed between emissions, with connections on both sides of a's; neither may be called.
    d.reset();
    EXPECT_EQ(this->fire(1), "a11 ");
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
            // Dies while the receivers are still connected to other sources. Only its own
            // connections may go, which the "a11 b11" from the surviving source confirms.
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
struct OwnListListener {
    // A receiver can be connected through this accessor without deriving from SignalReceiver.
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
    OwnListListener l;
    Route route { 5 };

    EventSource<void, STModel> nothing;
    nothing.connect(&l, &OwnListListener::onNothing);
    nothing.fire();
    nothing.fire();
    EXPECT_EQ(l.calls, 2);

    // A reference handler sees the emitted object itself.
    EventSource<const Route&, STModel> byRef;
    byRef.connect(&l, &OwnListListener::onByRef);
    byRef.fire(route);
    EXPECT_EQ(l.last, &route);

    EventSource<Route&, STModel> mutableRef;
    mutableRef.connect(&l, &OwnListListener::onMutable);
    mutableRef.fire(route);
    // The handler's write reached the caller's object, so the event passed on no copy.
    EXPECT_EQ(route.id, 99);

    EventSource<Route*, STModel> byPointer;
    byPointer.connect(&l, &OwnListListener::onPointer);
    Route other { 1 };
    byPointer.fire(&other);
    EXPECT_EQ(l.last, &other);
}

// The source allocates nothing of its own: only a connect can fail.
template <class Model> void checkAllocationFailureConnectsNothing()
{
    std::string log;
    Probe a(&log, 'a');
    // Armed ahead of the source: an allocation in its constructor would use up the failure, the
    // first connect would then succeed, and "a11" would appear in the log.
    allocfail::failNextNothrowNew();
    EventSource<int, Model> event;
    // The failure made pending before the source was made hits this connect.
    event.connect(&a, &Probe::first);
    event.connect(&a, &Probe::second);
    event.fire(1);
    EXPECT_EQ(log, "a21 ");
    event.disconnect(&a);
    event.fire(2);
    EXPECT_EQ(log, "a21 ");
    EXPECT_TRUE(a.connectionList().empty());
}

TEST(Signals, AllocationFailureConnectsNothing)
{
    checkAllocationFailureConnectsNothing<STModel>();
    checkAllocationFailureConnectsNothing<zeb::MTModel>();
}

} // namespace
