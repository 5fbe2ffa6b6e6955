// The whole traffic chain under the virtual clock: a replay file read by the
// TMC source on a WorkerThread, its messages handed to a manager over a
// written table set, and the store fed from the manager's signals as the
// traffic facade feeds it. The list fills as the file decodes and empties on
// the expiry thread 900 s after the last reception.
#include "tmcfixture.h"

#include "platform/kernel/clock.h"
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/platform/virtualclock.h"
#include "traffic/tmcmessagemanager.h"
#include "traffic/tmcmessagestore.h"
#include "traffic/tmcsource.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace {

using namespace tmctest;
using testsupport::RdsGroupWriter;

std::uint32_t key(std::uint16_t location, std::uint16_t event)
{
    return location | static_cast<std::uint32_t>(event) << 16;
}

// Decoded messages go to the manager; the manager's signals feed the store.
struct Chain : SignalReceiver {
    std::mutex lock;
    TmcMessageManagerPtr manager;
    TmcMessageStore store;
    std::size_t decoded = 0, accepted = 0;
    std::set<DWORD> decodingThreads, removingThreads;

    void onDecoded(const TmcRawMessage* m)
    {
        const bool ok = manager->processMessage(*m);
        std::lock_guard g(lock);
        ++decoded;
        accepted += ok ? 1 : 0;
        decodingThreads.insert(GetCurrentThreadId());
    }
    void added(const TmcMessagePtr& m)
    {
        std::lock_guard g(lock);
        store.addMessage(*m);
    }
    void removed(const TmcMessagePtr& m)
    {
        std::lock_guard g(lock);
        store.removeMessage(*m);
        removingThreads.insert(GetCurrentThreadId());
    }
    void replaced(const TmcMessageReplacement& r)
    {
        std::lock_guard g(lock);
        store.replaceMessage(*r.oldMessage, *r.newMessage);
    }
    std::size_t decodedCount()
    {
        std::lock_guard g(lock);
        return decoded;
    }
    std::vector<std::uint32_t> listedKeys()
    {
        std::lock_guard g(lock);
        std::vector<std::uint32_t> keys;
        for (const TmcMessageSummary& s : store.getSortedList())
            keys.push_back(s.key);
        std::sort(keys.begin(), keys.end());
        return keys;
    }
};

class TmcEndToEndThreads : public TmcTables {
protected:
    void SetUp() override
    {
        write(tableSet(), false);
        chain.manager = CreateTmcMessageManager();
        ASSERT_TRUE(chain.manager);
        ASSERT_TRUE(chain.manager->openWith(kMap, kTmc, cache));
        chain.manager->messageAdded.connect(&chain, &Chain::added);
        chain.manager->messageRemoved.connect(&chain, &Chain::removed);
        chain.manager->messageReplaced.connect(&chain, &Chain::replaced);
        source = CreateTmcSource();
        ASSERT_TRUE(source);
        source->messageDecoded.connect(&chain, &Chain::onDecoded);
        ASSERT_TRUE(worker.setTaskIfIdle(TmcSourceTask::create(source)));
    }
    void TearDown() override
    {
        worker.stop();
        ASSERT_TRUE(worker.setTaskIfIdle(WorkerThread::TaskPtr()));
        if (source)
            source->messageDecoded.disconnect(&chain);
        source = TmcSourcePtr();
        if (chain.manager) {
            chain.manager->messageAdded.disconnect(&chain);
            chain.manager->messageRemoved.disconnect(&chain);
            chain.manager->messageReplaced.disconnect(&chain);
        }
        chain.manager = TmcMessageManagerPtr();
    }

    testsupport::VirtualClock clock { 1000 };
    Chain chain;
    TmcSourcePtr source;
    WorkerThread worker;
};

TEST_F(TmcEndToEndThreads, ListFillsFromTheFileAndEmptiesOnTheExpiryThread)
{
    // A place with two events, another place, and a replacement of the
    // first event by one of the same update class at the same place.
    RdsGroupWriter w;
    w.tmcSystemGroup(0xD311, 1);
    w.singleGroupMessage({ .pi = 0xD311, .event = 101, .location = 20 });
    w.singleGroupMessage({ .pi = 0xD311, .event = 401, .location = 20 });
    w.singleGroupMessage({ .pi = 0xD311, .event = 700, .location = 22 });
    w.singleGroupMessage({ .pi = 0xD311, .event = 1, .location = 20 });
    w.singleGroupMessage({ .pi = 0xD311, .event = 4000, .location = 20 }); // no such event
    ASSERT_TRUE(root.writeFile(u"\\groups.rds", w.text()));

    source->setRate(10);
    source->openFile(u"\\groups.rds");
    HANDLE thread = worker.start();
    ASSERT_TRUE(thread);
    const DWORD workerId = GetThreadId(thread);
    CloseHandle(thread);

    // One pass of the file: five messages, paced 100 ms apart. The clock
    // moves on only while the worker waits for the next group.
    ASSERT_TRUE(clock.advanceUntil(workerId, 10, [&] { return chain.decodedCount() >= 5; }));
    worker.stop();

    const std::vector<std::uint32_t> expected = { key(20, 1), key(22, 700), key(20, 401) };
    std::vector<std::uint32_t> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(chain.listedKeys(), sortedExpected);
    {
        std::lock_guard g(chain.lock);
        EXPECT_EQ(chain.decoded - chain.accepted, chain.decoded / 5); // the unknown event
        ASSERT_EQ(chain.decodingThreads.size(), 1u);
        EXPECT_EQ(chain.decodingThreads.count(GetCurrentThreadId()), 0u);
    }

    // Nothing is received any more: 900 s later the list is empty.
    ASSERT_TRUE(clock.advanceUntil(0, 60 * 1000, [&] { return chain.listedKeys().empty(); }));
    std::lock_guard g(chain.lock);
    for (DWORD id : chain.removingThreads) {
        EXPECT_NE(id, GetCurrentThreadId());
        EXPECT_EQ(chain.decodingThreads.count(id), 0u);
    }
    EXPECT_EQ(chain.removingThreads.size(), 1u);
}

} // namespace
