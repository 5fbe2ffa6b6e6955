// Traffic messages for the route server's tests: real, evaluated messages
// over a small written table set whose location-to-element rows name the
// test's road elements, and a message manager scripted from the test that
// emits on a thread of its own and destroys messages right after emitting
// their removal or replacement.
#pragma once

#include "mapdata/cache/blockcache.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "traffic/tmclocationdb.h"
#include "traffic/tmcmessage.h"
#include "traffic/tmcmessagemanager.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// One location of the table set and the road elements it covers.
struct TmcMakerLocation {
    std::uint16_t location = 0; // 1 to 999
    std::vector<std::uint32_t> elements;
    std::int16_t directionFlags = 3; // rows taken for a message of extent 0 in the negative direction
};

class TmcMessageMaker {
public:
    // Writes the tables into "\onboard\tmcmap" and "\onboard\tmc" of the
    // root and opens them; check ok().
    TmcMessageMaker(const TempDeviceRoot& root, const std::vector<TmcMakerLocation>& locations);

    bool ok() const { return bool(m_db); }
    // An evaluated message at the location with the event (401 closes the
    // road, 1 is a traffic problem that does not). Its box comes from the
    // engine (0 without one).
    TmcMessagePtr make(std::uint16_t location, int event, TmcEngineHolder engine = {}) const;

    // The location id of a message: location | event << 16.
    static std::uint32_t idOf(std::uint16_t location, int event)
    {
        return location | std::uint32_t(event) << 16;
    }

private:
    BlockCacheHandle m_cache;
    TmcLocationDatabasePtr m_db;
};

class FakeTmcMessageManager final : public ITmcMessageManager {
public:
    FakeTmcMessageManager();
    // Ends the thread after the scripted steps.
    ~FakeTmcMessageManager() override;

    bool open(const std::u16string&, const std::u16string&, const TmcEngineHolder&, std::uint32_t) override
    {
        return false;
    }
    bool openWith(const std::u16string&, const std::u16string&, const BlockCacheHandle&) override
    {
        return false;
    }
    void close() override { }
    bool processMessage(const TmcRawMessage&) override { return false; }
    void announceAll() override { }
    void refreshAll() override { }
    TmcMessagePtr findByLocationAndEvent(std::uint32_t value) override;

    // Scripted steps, run in order on the manager's thread. The manager
    // keeps the only reference to a message it stores.
    void add(TmcMessagePtr message);
    void remove(std::uint32_t id);
    // Emits the replacement, then stores the new message and drops the old.
    void replace(std::uint32_t oldId, TmcMessagePtr message);
    // Waits until every step given so far has run.
    void drain();

    static TmcMessageManagerPtr create(FakeTmcMessageManager*& fake);

private:
    void run();

    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_steps;
    bool m_busy = false;
    bool m_stop = false;
    // Guards the stored messages; held while emitting.
    std::mutex m_lock;
    std::map<std::uint32_t, TmcMessagePtr> m_messages;
    std::thread m_thread;
};

} // namespace testsupport
