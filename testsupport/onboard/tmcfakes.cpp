/*
 * Builds evaluated traffic messages over a small written table set, and runs a scripted message
 * manager on its own thread. TmcMessageMaker writes and opens the tables once; make() then encodes
 * an event as RDS groups, decodes it again and evaluates the result against them.
 * FakeTmcMessageManager queues add, remove and replace as closures, which its thread runs in
 * order, changing m_messages and firing signals under m_lock. The separate m_queueLock covers the
 * queue and its flags, so steps can be queued while another one runs.
 */
#include "testsupport/onboard/tmcfakes.h"

#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/traffic/tmctablesetwriter.h"
#include "traffic/rdstmcdecoder.h"

#include <new>

namespace testsupport {

namespace {

constexpr std::uint32_t kBase = 10100000; // country 1, table 1

TmcRawMessage rawOf(std::uint16_t location, int event)
{
    AlertCMessage m;
    m.pi = 0xD311;
    m.event = event;
    m.location = location;
    RdsGroupWriter w;
    w.tmcSystemGroup(m.pi, 1);
    w.groups({ RdsGroupWriter::singleGroupOf(m) });
    RdsTmcDecoder decoder;
    const std::string& text = w.text();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    TmcRawMessage out;
    // Advances by the byte count decode() returns. If several messages complete, the last one is
    // kept; if none does, the default record is returned.
    for (std::size_t at = 0; at < text.size();) {
        at += decoder.decode(bytes + at, text.size() - at);
        if (decoder.hasMessage())
            out = *decoder.takeMessage();
    }
    return out;
}

} // namespace

TmcMessageMaker::TmcMessageMaker(const TempDeviceRoot& root, const std::vector<TmcMakerLocation>& locations)
    : m_cache(BlockCache::create(256))
{
    TmcTableSetWriter w;
    w.locations.push_back({ .id = kBase + 1, .locationClass = 2, .firstName = "Area" });
    // Location 5 becomes id 10100005 inside area 10100001, with one cookie row for each of its
    // elements.
    for (const TmcMakerLocation& l : locations) {
        w.locations.push_back(
            { .id = kBase + l.location, .type = 3, .firstName = "Point", .area = kBase + 1 });
        for (std::uint32_t element : l.elements)
            w.cookies.push_back({ kBase + l.location, element, l.directionFlags });
    }
    w.events = {
        { 1, "traffic problem", { 0, 1, 1 } },
        { 401, "closed", { 0, 5, 1 } },
    };
    w.classNames = { { 1, "Traffic" }, { 5, "Restrictions" } };
    // Any failure from here on leaves m_db null, so ok() is false and make() returns a null
    // pointer.
    if (!root.makeDir(u"\\onboard\\tmcmap") || !root.makeDir(u"\\onboard\\tmc")
        || !w.writePlain(root.hostPath(u"\\onboard\\tmcmap"), root.hostPath(u"\\onboard\\tmc")))
        return;
    TmcLocationDatabasePtr db = CreateTmcLocationDatabase(m_cache);
    if (db && db->open(u"\\onboard\\tmcmap", u"\\onboard\\tmc", 1))
        m_db = db;
}

TmcMessagePtr TmcMessageMaker::make(std::uint16_t location, int event, TmcEngineHolder engine) const
{
    if (!m_db)
        return {};
    auto message = zeb::adopt<TmcMessagePtr>(
        new (std::nothrow) TmcMessage(rawOf(location, event), m_db.get(), std::move(engine), 1));
    if (message)
        message->evaluate();
    return message;
}

// m_thread is the last member declared, so the locks, the queue and the map exist before run()
// starts using them.
FakeTmcMessageManager::FakeTmcMessageManager()
    : m_thread([this] { run(); })
{
}

FakeTmcMessageManager::~FakeTmcMessageManager()
{
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

TmcMessageManagerPtr FakeTmcMessageManager::create(FakeTmcMessageManager*& fake)
{
    fake = new (std::nothrow) FakeTmcMessageManager();
    return zeb::adopt<TmcMessageManagerPtr>(static_cast<ITmcMessageManager*>(fake));
}

TmcMessagePtr FakeTmcMessageManager::findByLocationAndEvent(std::uint32_t value)
{
    // Must not be called from a signal handler on the manager's thread: m_lock is held during the
    // emission and is not recursive. Other threads wait here until the emission is over.
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_messages.find(value);
    return it == m_messages.end() ? TmcMessagePtr() : it->second;
}

void FakeTmcMessageManager::run()
{
    for (;;) {
        std::function<void()> step;
        {
            std::unique_lock<std::mutex> hold(m_queueLock);
            m_wake.wait(hold, [this] { return m_stop || !m_steps.empty(); });
            // Waking with an empty queue means m_stop is set. Steps still queued at destruction
            // therefore run before the thread ends.
            if (m_steps.empty()) {
                return;
            }
            step = std::move(m_steps.front());
            m_steps.pop_front();
            // Set under the same lock as the pop, so drain() can't find the queue empty while the
            // step taken from it has yet to run.
            m_busy = true;
        }
        // Runs without m_queueLock, so a handler may queue further steps.
        step();
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            m_busy = false;
        }
        m_idle.notify_all();
    }
}

void FakeTmcMessageManager::add(TmcMessagePtr message)
{
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_steps.push_back([this, message]() mutable {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::uint32_t id = message->locationAndEvent();
        // A message whose id is already stored is dropped and no signal fires.
        if (!m_messages.emplace(id, message).second)
            return;
        // Gives up the closure's reference, which would otherwise last until the step object is
        // destroyed.
        message = {};
        TmcMessagePtr stored = m_messages[id];
        messageAdded.fire(stored);
    });
    m_wake.notify_all();
}

void FakeTmcMessageManager::remove(std::uint32_t id)
{
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_steps.push_back([this, id] {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_messages.find(id);
        if (it == m_messages.end())
            return;
        // Keeps the message alive past the erase, so handlers receive it when the map no longer
        // has it.
        TmcMessagePtr gone = it->second;
        m_messages.erase(it);
        messageRemoved.fire(gone);
        // The last reference: the message is destroyed here.
    });
    m_wake.notify_all();
}

void FakeTmcMessageManager::replace(std::uint32_t oldId, TmcMessagePtr message)
{
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_steps.push_back([this, oldId, message]() mutable {
        std::lock_guard<std::mutex> guard(m_lock);
        // With an unknown old id nothing is emitted and the new message is not stored.
        const auto it = m_messages.find(oldId);
        if (it == m_messages.end())
            return;
        // The record holds both messages, so the old one outlives its map entry until the handlers
        // are done.
        TmcMessageReplacement replacement { it->second, message };
        m_messages.erase(it);
        message = {};
        messageReplaced.fire(replacement);
        // Stored only after the emission; the old one goes with the record.
        m_messages[replacement.newMessage->locationAndEvent()] = replacement.newMessage;
    });
    m_wake.notify_all();
}

void FakeTmcMessageManager::drain()
{
    std::unique_lock<std::mutex> hold(m_queueLock);
    // Must not be reached from a handler: m_busy stays true during a step, so the wait on the
    // manager's own thread would never end.
    m_idle.wait(hold, [this] { return m_steps.empty() && !m_busy; });
}

} // namespace testsupport
