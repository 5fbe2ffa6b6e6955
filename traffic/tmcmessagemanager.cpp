#include "traffic/tmcmessagemanager.h"

#include "foundation/critsec.h"
#include "traffic/tmctimerqueue.h"

#include <map>
#include <memory>
#include <new>
#include <vector>

namespace {

class TmcMessageManager;

// One expiry: the message it is for and its own job number, so that an
// expiry that comes after the message was repeated, replaced or cancelled
// finds it gone or numbered anew and does nothing.
struct ExpiryJob final : Job {
    ExpiryJob(TmcMessageManager* manager, TmcMessagePtr message)
        : manager(manager)
        , message(std::move(message))
    {
    }
    void run() override;

    TmcMessageManager* manager;
    TmcMessagePtr message;
    std::uint32_t number = 0; // written by the queue before the job can run
};

// Locks: the manager lock serialises processing, expiry, opening, the
// announcements and the look-up, guards the message set, and is held while
// signals are emitted, so a message is gone from the set before any receiver
// hears of its removal. A receiver may look up on its own thread (the lock is
// recursive) but must not wait for another thread that calls the manager.
// Order: manager lock, then the events' locks or the queue lock.
class TmcMessageManager final : public ITmcMessageManager {
public:
    ~TmcMessageManager() override
    {
        // The queue's thread ends before anything it may touch goes; no
        // manager lock is held while it is joined.
        m_engine = TmcEngineHolder();
        m_expiry.reset();
        m_tables = TmcLocationDatabasePtr();
    }

    bool open(const std::u16string& dataTmcFolder, const std::u16string& programTmcFolder,
        const TmcEngineHolder& engine, std::uint32_t language) override
    {
        ScopedLockGuard guard(m_lock);
        m_engine = engine;
        m_language = language;
        BlockCacheHandle cache;
        if (engine) {
            engine->blockCache(cache);
        }
        return openTables(dataTmcFolder, programTmcFolder, cache, static_cast<int>(language));
    }

    bool openWith(const std::u16string& dataTmcFolder, const std::u16string& programTmcFolder,
        const BlockCacheHandle& cache) override
    {
        ScopedLockGuard guard(m_lock);
        return openTables(dataTmcFolder, programTmcFolder, cache, 1);
    }

    void close() override
    {
        ScopedLockGuard guard(m_lock);
        if (m_tables) {
            m_tables->close();
            m_tables = TmcLocationDatabasePtr();
        }
    }

    bool processMessage(const TmcRawMessage& raw) override
    {
        ScopedLockGuard guard(m_lock);
        if (!m_tables || !m_tables->isOpen() || !m_expiry) {
            return false;
        }
        if (TmcMessagePtr stored = storedWith(raw)) {
            return repeat(stored);
        }
        auto* created = new (std::nothrow) TmcMessage(raw, m_tables.get(), m_engine, m_language);
        if (!created) {
            return false;
        }
        TmcMessagePtr message = zeb::adopt<TmcMessagePtr>(created);
        if (!message->isValid()) {
            return false;
        }
        if (message->isCancellation()) {
            cancel(*message);
            return true;
        }
        bool replaced = false;
        for (const TmcMessagePtr& old : snapshot()) {
            if (!TmcMessage::sameAs(*old, *message)) {
                continue;
            }
            m_expiry->removeJob(old->jobNumber());
            message->resetLifetime();
            message->evaluate();
            TmcMessageReplacement replacement { old, message };
            messageReplaced.fire(replacement);
            erase(old);
            replaced = true;
        }
        if (!replaced) {
            message->resetLifetime();
        }
        store(message, !replaced);
        return true;
    }

    void announceAll() override
    {
        ScopedLockGuard guard(m_lock);
        for (TmcMessagePtr& message : snapshot()) {
            message->evaluate();
            messageAdded.fire(message);
        }
    }

    void refreshAll() override
    {
        ScopedLockGuard guard(m_lock);
        for (TmcMessagePtr& message : snapshot()) {
            message->evaluate();
            messageRefreshed.fire(message);
        }
    }

    TmcMessagePtr findByLocationAndEvent(std::uint32_t value) override
    {
        ScopedLockGuard guard(m_lock);
        for (const auto& [raw, message] : m_messages) {
            if (message->locationAndEvent() == value) {
                return message;
            }
        }
        return {};
    }

    // The expiry thread's job.
    void expire(ExpiryJob& job)
    {
        ScopedLockGuard guard(m_lock);
        TmcMessagePtr stored = storedWith(job.message->raw());
        if (stored.get() != job.message.get() || stored->jobNumber() != job.number) {
            return;
        }
        stored->evaluate();
        erase(stored);
        messageRemoved.fire(stored);
    }

    bool ready() const { return m_expiry != nullptr; }

private:
    bool openTables(const std::u16string& dataTmcFolder, const std::u16string& programTmcFolder,
        const BlockCacheHandle& cache, int language)
    {
        if (m_tables) {
            m_tables->close();
        }
        m_tables = cache ? CreateTmcLocationDatabase(cache) : TmcLocationDatabasePtr();
        return m_tables && m_tables->open(dataTmcFolder, programTmcFolder, language);
    }

    // The set is read and changed only under the manager lock, which the
    // callers of these helpers hold.
    TmcMessagePtr storedWith(const TmcRawMessage& raw)
    {
        auto it = m_messages.find(raw);
        return it == m_messages.end() ? TmcMessagePtr() : it->second;
    }

    // The stored messages in set order.
    std::vector<TmcMessagePtr> snapshot()
    {
        std::vector<TmcMessagePtr> all;
        all.reserve(m_messages.size());
        for (const auto& entry : m_messages) {
            all.push_back(entry.second);
        }
        return all;
    }

    void erase(const TmcMessagePtr& message) { m_messages.erase(message->raw()); }

    // A repetition moves the expiry; when its job has already been taken out
    // to run, a new job takes over (the running one then finds its number
    // outdated).
    bool repeat(const TmcMessagePtr& stored)
    {
        const std::uint32_t delayMs = stored->lifetime() * 1000;
        if (m_expiry->rescheduleJob(stored->jobNumber(), delayMs)) {
            return true;
        }
        return addExpiry(stored, delayMs);
    }

    bool addExpiry(const TmcMessagePtr& message, std::uint32_t delayMs)
    {
        auto* job = new (std::nothrow) ExpiryJob(this, message);
        if (!job) {
            return false;
        }
        const std::uint32_t number = m_expiry->addJob(std::unique_ptr<Job>(job), delayMs, &job->number);
        message->setJobNumber(number);
        return number != 0;
    }

    // Evaluated before it enters the set: read-only from then on.
    void store(const TmcMessagePtr& message, bool announce)
    {
        message->evaluate();
        m_messages.emplace(message->raw(), message);
        if (announce) {
            TmcMessagePtr added = message;
            messageAdded.fire(added);
        }
        addExpiry(message, message->lifetime() * 1000);
    }

    void remove(const TmcMessagePtr& message)
    {
        m_expiry->removeJob(message->jobNumber());
        TmcMessagePtr gone = message;
        erase(gone);
        messageRemoved.fire(gone);
    }

    void cancel(const TmcMessage& cancelling)
    {
        const bool allLocations = cancelling.cancelsAllLocations();
        const bool allEvents = cancelling.cancelsAllEvents();
        if (allLocations && allEvents) {
            m_expiry->clearAll();
            for (TmcMessagePtr& message : snapshot()) {
                message->evaluate();
                erase(message);
                messageRemoved.fire(message);
            }
            return;
        }
        const auto& block = cancelling.raw().block;
        for (const TmcMessagePtr& old : snapshot()) {
            bool matches = false;
            if (allLocations) {
                matches = TmcMessage::sharesUpdateClass(*old, cancelling);
            } else if (allEvents) {
                matches = old->raw().block[6] == block[6] && old->raw().block[7] == block[7];
            } else {
                matches = TmcMessage::sameAs(*old, cancelling);
            }
            if (matches) {
                remove(old);
            }
        }
    }

    CritSec m_lock;
    std::map<TmcRawMessage, TmcMessagePtr> m_messages;
    TmcLocationDatabasePtr m_tables;
    std::unique_ptr<TmcExpiryQueue> m_expiry { new (std::nothrow) TmcExpiryQueue };
    TmcEngineHolder m_engine;
    std::uint32_t m_language = 1;
};

void ExpiryJob::run() { manager->expire(*this); }

} // namespace

TmcMessageManagerPtr CreateTmcMessageManager()
{
    auto* manager = new (std::nothrow) TmcMessageManager;
    if (manager && !manager->ready()) {
        delete manager;
        manager = nullptr;
    }
    return zeb::adopt<TmcMessageManagerPtr>(static_cast<ITmcMessageManager*>(manager));
}
