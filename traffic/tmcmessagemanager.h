// The interface of the route server's traffic message manager: it keeps the
// messages that are currently valid, decides for each decoded message whether
// it is new, a repetition, a replacement or a cancellation, lets messages
// expire, and announces every change through its signals.
//
// The signals are fired on the manager's worker and expiry threads while
// receivers connect and disconnect on others, so they are interlocked events.
#pragma once

#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "mapdata/cache/blockcache.h"
#include "traffic/tmcmessage.h"
#include "traffic/tmcrawmessage.h"

#include <cstdint>
#include <string>

// A stored message superseded by a new one.
struct TmcMessageReplacement {
    TmcMessagePtr oldMessage;
    TmcMessagePtr newMessage;
};

class ITmcMessageManager : public SignalReceiver {
public:
    ITmcMessageManager() = default;
    ITmcMessageManager(const ITmcMessageManager&) = delete;
    ITmcMessageManager& operator=(const ITmcMessageManager&) = delete;
    virtual ~ITmcMessageManager() = default;

    // Opens the location tables of the data set's and the program's tmc
    // folders over the engine's block cache; the engine and language are
    // handed to every new message.
    [[nodiscard]] virtual bool open(const std::u16string& dataTmcFolder,
        const std::u16string& programTmcFolder, const TmcEngineHolder& engine, std::uint32_t language)
        = 0;
    // The same over a given cache, with language 1 and no engine change.
    [[nodiscard]] virtual bool openWith(const std::u16string& dataTmcFolder,
        const std::u16string& programTmcFolder, const BlockCacheHandle& cache)
        = 0;
    virtual void close() = 0;
    // False for a message refused (tables not open, not valid).
    virtual bool processMessage(const TmcRawMessage& raw) = 0;
    // Every stored message again through messageAdded, resp. messageRefreshed.
    virtual void announceAll() = 0;
    virtual void refreshAll() = 0;
    // The first stored message with this location-and-event value; empty for
    // none. It takes the manager lock, the one held while signals are
    // emitted: a handler may call it on its own thread, but must not wait for
    // another thread that does. A removed message is never found once its
    // removal is told. The message stays valid while it is held.
    virtual TmcMessagePtr findByLocationAndEvent(std::uint32_t value) = 0;

    EventSource<const TmcMessagePtr&, zeb::MTModel> messageAdded;
    EventSource<const TmcMessagePtr&, zeb::MTModel> messageRemoved;
    EventSource<const TmcMessageReplacement&, zeb::MTModel> messageReplaced;
    EventSource<const TmcMessagePtr&, zeb::MTModel> messageRefreshed;
};

using TmcMessageManagerPtr = zeb::RefCntPtr<ITmcMessageManager, zeb::MTModel>;

// A new manager: unopened, refusing messages until open or openWith succeeds.
// Empty when memory runs out.
[[nodiscard]] TmcMessageManagerPtr CreateTmcMessageManager();
