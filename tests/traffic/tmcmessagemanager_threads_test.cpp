// The message manager over a written table set under the virtual clock: new
// messages, repetitions, replacements, the four cancellations, expiry on the
// expiry thread, and the races between processing, expiry and readers.
#include "tmcfixture.h"

#include "platform/kernel/clock.h"
#include "tests/traffic/tmceventually.h"
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/platform/virtualclock.h"
#include "traffic/rdstmcdecoder.h"
#include "traffic/tmcmessagemanager.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace tmctest;
using testsupport::AlertCMessage;
using testsupport::RdsGroupWriter;

// Builds the raw message the way reception would: encodes m as RDS groups, runs the bytes through
// a fresh decoder and keeps the last message it yields. If none is completed, the result is a
// default TmcRawMessage.
TmcRawMessage single(const AlertCMessage& m)
{
    RdsGroupWriter w;
    // The system group has to go first, under the same PI: a message whose first group precedes it
    // is decoded with table number 0.
    w.tmcSystemGroup(m.pi, 1);
    w.groups({ RdsGroupWriter::singleGroupOf(m) });
    RdsTmcDecoder decoder;
    const std::string& text = w.text();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    TmcRawMessage out;
    // decode returns how many bytes it used, so the next call starts right behind them. The loop
    // ends only if each call uses at least one byte.
    for (std::size_t at = 0; at < text.size();) {
        at += decoder.decode(bytes + at, text.size() - at);
        if (decoder.hasMessage())
            out = *decoder.takeMessage();
    }
    return out;
}
// Varies location and event alone, so two calls with the same arguments give equal messages; the
// tests use this to send a repetition.
TmcRawMessage at(std::uint16_t location, std::uint16_t event)
{
    return single({ .pi = 0xD311, .event = event, .location = location });
}
// Must agree with TmcMessage::locationAndEvent: event in the upper 16 bits, location in the lower.
// messageKey(20, 101) is 0x00650014. The cast comes before the shift so that a large event is not
// shifted into the sign bit of an int.
std::uint32_t messageKey(std::uint16_t location, std::uint16_t event)
{
    return location | static_cast<std::uint32_t>(event) << 16;
}

// Records signals that arrive both on the test thread, from processMessage, and on the expiry
// thread, hence the lock around the vectors. The hooks let a test run code inside an emission.
struct Log : SignalReceiver {
    std::mutex lock;
    std::vector<std::uint32_t> added, removed, replacedOld, replacedNew;
    std::set<DWORD> removingThreads;
    // The hooks are read without the lock, so set or clear them only while no emission that uses
    // them can be running.
    std::function<void(const TmcMessagePtr&)> onAddedHook;
    std::function<void(const TmcMessagePtr&)> onRemovedHook;

    void onAdded(const TmcMessagePtr& m)
    {
        {
            std::lock_guard g(lock);
            added.push_back(m->locationAndEvent());
        }
        // Called after the lock is released: a hook may call processMessage, whose signals come
        // back to this Log on the same thread, and std::mutex is not recursive.
        if (onAddedHook)
            onAddedHook(m);
    }
    void onRemoved(const TmcMessagePtr& m)
    {
        {
            std::lock_guard g(lock);
            removed.push_back(m->locationAndEvent());
            removingThreads.insert(GetCurrentThreadId());
        }
        if (onRemovedHook)
            onRemovedHook(m);
    }
    void onReplaced(const TmcMessageReplacement& r)
    {
        std::lock_guard g(lock);
        replacedOld.push_back(r.oldMessage->locationAndEvent());
        replacedNew.push_back(r.newMessage->locationAndEvent());
    }
    // Takes the lock so that a test can poll the count while the expiry thread is still appending.
    std::size_t removedCount()
    {
        std::lock_guard g(lock);
        return removed.size();
    }
};

class TmcMessageManagerThreads : public TmcTables {
protected:
    void SetUp() override
    {
        write(tableSet(), false);
        manager = CreateTmcMessageManager();
        ASSERT_TRUE(manager);
        EXPECT_FALSE(manager->processMessage(at(20, 101))); // not open yet
        ASSERT_TRUE(manager->openWith(kMap, kTmc, cache));
        manager->messageAdded.connect(&log, &Log::onAdded);
        manager->messageRemoved.connect(&log, &Log::onRemoved);
        manager->messageReplaced.connect(&log, &Log::onReplaced);
    }
    // Disconnects before dropping the manager, so that no late emission from the expiry thread
    // reaches the log while the fixture is taken apart.
    void TearDown() override
    {
        manager->messageAdded.disconnect(&log);
        manager->messageRemoved.disconnect(&log);
        manager->messageReplaced.disconnect(&log);
        manager = TmcMessageManagerPtr();
    }
    // Seconds of virtual time, a minute at a time, with the expiry thread
    // back in its wait after each step.
    void advanceSeconds(std::uint64_t seconds)
    {
        // 899 s, for example, become 14 steps of 60 s and one of 59 s.
        while (seconds > 0) {
            const std::uint64_t step = std::min<std::uint64_t>(seconds, 60);
            // Waits before each advance, not after the last one. A test that goes on to check that
            // nothing has expired must therefore wait once more itself, or it could look before
            // the expiry thread has handled the last step.
            ASSERT_TRUE(clock.waitForTimedWaiters(1));
            clock.advance(step * 1000);
            seconds -= step;
        }
    }
    bool stored(std::uint16_t location, std::uint16_t event)
    {
        return bool(manager->findByLocationAndEvent(messageKey(location, event)));
    }

    testsupport::VirtualClock clock { 1000 };
    Log log;
    TmcMessageManagerPtr manager;
};

// The message arrives at 0 s and again at 600 s, so its expiry moves from 900 s to 1500 s. The
// test looks at 1499 s, well past the first due time, and then steps over the last second.
TEST_F(TmcMessageManagerThreads, RepetitionMovesTheExpiryTo900sAfterIt)
{
    ASSERT_TRUE(manager->processMessage(at(20, 101)));
    advanceSeconds(600);
    ASSERT_TRUE(manager->processMessage(at(20, 101)));
    // The repetition is accepted with true but emits no second added signal.
    EXPECT_EQ(log.added, std::vector<std::uint32_t> { messageKey(20, 101) });
    advanceSeconds(899);
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    EXPECT_TRUE(stored(20, 101));
    EXPECT_EQ(log.removedCount(), 0u);
    clock.advance(1000);
    ASSERT_TRUE(eventually([&] { return log.removedCount() == 1; }));
    EXPECT_FALSE(stored(20, 101));
    // The removal was emitted on a thread other than the test's, which is the expiry thread.
    EXPECT_EQ(log.removingThreads.count(GetCurrentThreadId()), 0u);
}

// Location 20 and event 101 are accepted in the other tests, so the first refusal is due to
// location 4000 and the second to event 999. After close even the known pair is refused.
TEST_F(TmcMessageManagerThreads, UnknownLocationIsRefusedSilently)
{
    EXPECT_FALSE(manager->processMessage(at(4000, 101)));
    EXPECT_FALSE(manager->processMessage(at(20, 999)));
    EXPECT_TRUE(log.added.empty());
    manager->close();
    EXPECT_FALSE(manager->processMessage(at(20, 101)));
}

// The old message would expire at 900 s; its replacement arrives at 300 s and is due at 1200 s.
// Passing 900 s without a removal shows that the old job no longer acts, and the one removal at
// 1200 s carries the new key.
TEST_F(TmcMessageManagerThreads, ReplacementEmitsOnlyReplacedAndDropsTheOldExpiry)
{
    ASSERT_TRUE(manager->processMessage(at(20, 101)));
    advanceSeconds(300);
    ASSERT_TRUE(manager->processMessage(at(20, 1))); // same place, class 1
    EXPECT_EQ(log.added, std::vector<std::uint32_t> { messageKey(20, 101) });
    EXPECT_EQ(log.replacedOld, std::vector<std::uint32_t> { messageKey(20, 101) });
    EXPECT_EQ(log.replacedNew, std::vector<std::uint32_t> { messageKey(20, 1) });
    EXPECT_FALSE(stored(20, 101));
    advanceSeconds(899);
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    EXPECT_EQ(log.removedCount(), 0u); // the old message's job is gone
    clock.advance(1000);
    ASSERT_TRUE(eventually([&] { return log.removedCount() == 1; }));
    EXPECT_EQ(log.removed, std::vector<std::uint32_t> { messageKey(20, 1) });
}

TEST_F(TmcMessageManagerThreads, CancellationsRemoveTheirRowsMatchesOnly)
{
    struct Case {
        const char* name;
        std::uint16_t location, event;
        std::set<std::uint32_t> removed;
    };
    const std::uint32_t a101 = messageKey(20, 101), a401 = messageKey(20, 401), b101 = messageKey(21, 101),
                        c700 = messageKey(22, 700);
    // Location 65535 matches every place and event 2047 every event. Event 128 reaches its own
    // update class, which among the four stored messages means those with event 101; 401 and 700
    // survive it.
    const Case cases[] = {
        { "one event at one place", 20, 128, { a101 } },
        { "every event at one place", 20, 2047, { a101, a401 } },
        { "one update class everywhere", 65535, 128, { a101, b101 } },
        { "everything", 65535, 2047, { a101, a401, b101, c700 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 20/101 and 20/401 stay stored side by side, unlike 101 and 1 at one place, where the
        // later replaces the earlier.
        for (auto [l, e] : { std::pair { 20, 101 }, { 20, 401 }, { 21, 101 }, { 22, 700 } })
            ASSERT_TRUE(manager->processMessage(at(l, e)));
        // Drops the added entries of this row and the removals of the previous row's clean-up. The
        // log is used without its lock here because the clock stands still in the loop and the
        // signals come on this thread, inside processMessage.
        log.removed.clear();
        log.added.clear();
        ASSERT_TRUE(manager->processMessage(at(c.location, c.event)));
        EXPECT_EQ(std::set<std::uint32_t>(log.removed.begin(), log.removed.end()), c.removed);
        EXPECT_TRUE(log.added.empty());
        EXPECT_FALSE(stored(c.location, c.event)); // never stored itself
        // Clean up for the next row.
        ASSERT_TRUE(manager->processMessage(at(65535, 2047)));
        EXPECT_FALSE(stored(20, 401) || stored(22, 700));
    }
    // Nothing is left to expire: the cancel-all cleared the queue.
    log.removed.clear();
    clock.advance(901 * 1000);
    EXPECT_TRUE(log.removed.empty());
}

// The old message's expiry is out of the queue and waits for the manager
// lock, which a handler holds, while the message is repeated or replaced.
TEST_F(TmcMessageManagerThreads, RepeatOrReplaceWhileTheOldExpiryWaits)
{
    // In each pass the handler for 22/700 runs inside processMessage with the manager lock held.
    // It makes 20/101 fall due, lets the expiry thread block on that lock, and only then renews or
    // replaces 20/101.
    for (bool replace : { false, true }) {
        SCOPED_TRACE(replace);
        ASSERT_TRUE(manager->processMessage(at(20, 101)));
        bool once = true;
        log.onAddedHook = [&](const TmcMessagePtr& m) {
            if (!once || m->locationAndEvent() != messageKey(22, 700))
                return;
            once = false;
            // The expiry thread must already be in its timed wait for 20/101, so that the advance
            // wakes it.
            ASSERT_TRUE(clock.waitForTimedWaiters(1));
            clock.advance(900 * 1000);
            // Into expire: the expiry waits for the lock this handler holds.
            ASSERT_TRUE(eventually([] { return platform::criticalSectionWaiters() > 0; }));
            // Enters the manager again on the thread that owns its lock, which a critical section
            // allows.
            EXPECT_TRUE(manager->processMessage(replace ? at(20, 1) : at(20, 101)));
        };
        ASSERT_TRUE(manager->processMessage(at(22, 700)));
        log.onAddedHook = nullptr;
        // Once the expiry thread is back in its timed wait, it has dealt with the outdated expiry,
        // so the checks below cannot pass too early.
        ASSERT_TRUE(clock.waitForTimedWaiters(1));
        EXPECT_EQ(log.removedCount(), 0u);
        EXPECT_TRUE(stored(20, replace ? 1 : 101));
        advanceSeconds(899);
        ASSERT_TRUE(clock.waitForTimedWaiters(1));
        EXPECT_EQ(log.removedCount(), 0u);
        clock.advance(1000);
        // Both messages go in the same second: the 900 s of 22/700 also count from after the
        // handler's advance, not from before it.
        ASSERT_TRUE(eventually([&] { return log.removedCount() == 2; }));
        EXPECT_FALSE(stored(20, 101) || stored(20, 1) || stored(22, 700));
        log.removed.clear();
    }
}

// The reader holds its own TmcMessagePtr while it reads links, text and box, so the object must
// outlive its removal from the manager.
TEST_F(TmcMessageManagerThreads, ReaderKeepsItsMessageWhileTheExpiryRemovesIt)
{
    ASSERT_TRUE(manager->processMessage(at(20, 101)));
    std::atomic<bool> found { false };
    std::thread reader([&] {
        std::size_t seen = 0;
        for (;;) {
            TmcMessagePtr m = manager->findByLocationAndEvent(messageKey(20, 101));
            // A miss ends the loop only after a first hit.
            if (!m) {
                if (found)
                    break;
                continue;
            }
            found = true;
            seen += m->links().size() + std::u16string(m->eventText()).size();
            seen += m->boundingBox().isEmpty() ? 1 : 0;
        }
        EXPECT_GT(seen, 0u);
    });
    // Time must not move before the reader has had a hit. If the message expired earlier, found
    // would stay false and the reader would never stop.
    ASSERT_TRUE(eventually([&] { return found.load(); }));
    advanceSeconds(900);
    reader.join();
    EXPECT_EQ(log.removedCount(), 1u);
}

// The traffic-on-route checker looks messages up from its handlers, on the
// thread that emits; a message told removed is gone by then, whichever way it
// went: cancelled one by one, cancelled all together, or expired.
TEST_F(TmcMessageManagerThreads, HandlersLookUpOnTheirThreadAndNeverFindARemovedMessage)
{
    TmcMessagePtr seenOnAdd;
    std::mutex lock;
    std::vector<bool> foundWhenRemoved;
    log.onAddedHook = [&](const TmcMessagePtr& m) {
        // Kept for the first added message only. It shows that a message can already be looked up
        // when its added signal is emitted.
        if (!seenOnAdd)
            seenOnAdd = manager->findByLocationAndEvent(m->locationAndEvent());
    };
    log.onRemovedHook = [&](const TmcMessagePtr& m) {
        // The lookup is done before the local mutex is taken, so that mutex is never held while
        // entering the manager. The mutex is needed because cancellations call this on the test
        // thread and the expiry calls it on its own.
        const bool found = bool(manager->findByLocationAndEvent(m->locationAndEvent()));
        std::lock_guard g(lock);
        foundWhenRemoved.push_back(found);
    };
    ASSERT_TRUE(manager->processMessage(at(21, 101)));
    ASSERT_TRUE(seenOnAdd);
    EXPECT_EQ(seenOnAdd->locationAndEvent(), messageKey(21, 101));
    ASSERT_TRUE(manager->processMessage(at(20, 101)));
    ASSERT_TRUE(manager->processMessage(at(20, 128))); // cancels 20/101
    ASSERT_TRUE(manager->processMessage(at(22, 700)));
    ASSERT_TRUE(manager->processMessage(at(65535, 2047))); // cancels 21/101 and 22/700
    ASSERT_TRUE(manager->processMessage(at(20, 401)));
    advanceSeconds(900); // 20/401 expires
    ASSERT_TRUE(eventually([&] {
        std::lock_guard g(lock);
        return foundWhenRemoved.size() == 4;
    }));
    // Disconnecting waits for an emission still running on the expiry thread.
    manager->messageAdded.disconnect(&log);
    manager->messageRemoved.disconnect(&log);
    // The hooks capture locals of this test, so they are cleared before those go out of scope, and
    // only after the disconnects, when no emission can still be calling them.
    log.onAddedHook = nullptr;
    log.onRemovedHook = nullptr;
    EXPECT_EQ(foundWhenRemoved, std::vector<bool>(4, false));
}

} // namespace
