#include "foundation/signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Event = EventSource<int, zeb::MTModel>;

// Outlives its receiver: counts handler calls made after the receiver's
// disconnect had returned.
struct Witness {
    std::atomic<bool> disconnected { false };
    std::atomic<int> lateCalls { 0 };
    std::atomic<int> calls { 0 };
};

struct RaceReceiver : SignalReceiver {
    RaceReceiver(Event* event, Witness* witness, int selfDisconnectEvery)
        : event(event)
        , witness(witness)
        , selfDisconnectEvery(selfDisconnectEvery)
    {
    }

    void onTick(int value)
    {
        if (witness->disconnected.load(std::memory_order_relaxed)) {
            witness->lateCalls.fetch_add(1, std::memory_order_relaxed);
        }
        // The receiver's own fields: written here on the firing thread, freed
        // by the receiver's owner on another thread.
        sum += value;
        ++ticks;
        if (selfDisconnectEvery && ticks % selfDisconnectEvery == 0) {
            event->disconnect(this);
        }
        witness->calls.fetch_add(1, std::memory_order_release);
    }

    Event* event;
    Witness* witness;
    int selfDisconnectEvery;
    long sum = 0;
    int ticks = 0;
};

TEST(SignalsThreads, NoHandlerRunsAfterDisconnectReturned)
{
    Event event;
    std::atomic<bool> stop { false };

    // Receivers of the firing thread: one removes itself now and then (a
    // deferred removal) and is connected again between emissions.
    Witness ownWitness;
    RaceReceiver steady(&event, &ownWitness, 0);
    RaceReceiver flaky(&event, &ownWitness, 3);
    event.connect(&steady, &RaceReceiver::onTick);

    std::thread firing([&] {
        int value = 0;
        while (!stop.load(std::memory_order_acquire)) {
            if (flaky.connectionList().empty()) {
                event.connect(&flaky, &RaceReceiver::onTick);
            }
            event.fire(++value);
        }
    });

    std::atomic<int> lateCalls { 0 };
    auto churn = [&](int selfDisconnectEvery) {
        for (int i = 0; i < 300; ++i) {
            auto witness = std::make_unique<Witness>();
            auto receiver = std::make_unique<RaceReceiver>(&event, witness.get(), selfDisconnectEvery);
            event.connect(receiver.get(), &RaceReceiver::onTick);
            // Let emissions reach it.
            while (witness->calls.load(std::memory_order_acquire) < 2) {
                std::this_thread::yield();
            }
            event.disconnect(receiver.get());
            witness->disconnected.store(true, std::memory_order_relaxed);
            receiver.reset();
            lateCalls += witness->lateCalls.load();
        }
    };
    std::thread b(churn, 0);
    std::thread c(churn, 2);
    b.join();
    c.join();
    stop.store(true, std::memory_order_release);
    firing.join();

    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_GT(steady.ticks, 0);
    event.disconnect(&steady);
    event.disconnect(&flaky);
}

// One receiver on two events: its handler on e2 disconnects it from e2 on the
// firing thread (a removal deferred to the end of the emission, which changes
// the receiver's list there) while its owner connects it to and disconnects
// it from e1 on its own thread.
struct TwoEventReceiver : SignalReceiver {
    explicit TwoEventReceiver(Event* e2)
        : e2(e2)
    {
    }
    void onFirst(int) { }
    void onSecond(int)
    {
        e2->disconnect(this);
        seconds.fetch_add(1, std::memory_order_release);
    }

    Event* e2;
    std::atomic<int> seconds { 0 };
};

TEST(SignalsThreads, OneReceiverOnTwoEventsChangedFromTwoThreads)
{
    Event e1, e2;
    TwoEventReceiver receiver(&e2);
    std::atomic<bool> stop { false };
    std::thread firing([&] {
        while (!stop.load(std::memory_order_acquire)) {
            e2.fire(0);
        }
    });

    constexpr int rounds = 300;
    for (int i = 0; i < rounds; ++i) {
        e2.connect(&receiver, &TwoEventReceiver::onSecond);
        while (receiver.seconds.load(std::memory_order_acquire) == i) {
            e1.connect(&receiver, &TwoEventReceiver::onFirst);
            e1.disconnect(&receiver);
        }
    }
    stop.store(true, std::memory_order_release);
    firing.join();

    EXPECT_EQ(receiver.seconds.load(), rounds);
    EXPECT_TRUE(receiver.connectionList().empty());
}

} // namespace
