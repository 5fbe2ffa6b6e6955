// Owns the program's map matcher and serialises every call into it: the
// position thread matches and reads positions, the route server's thread sets
// routes, and the thread that closes the maps resets it through the engine's
// map-closed event.
#pragma once

#include "foundation/critsec.h"
#include "foundation/intfptr.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "mapdata/engine/engineinterfaces.h"
#include "positioning/mapmatcher.h"

#include <memory>
#include <vector>

class IGpsMatcher {
public:
    virtual ~IGpsMatcher() = default;
    virtual bool match(const std::vector<GpsFix>& fixes) = 0;
    // A copy of the last matched position, made under the lock.
    virtual PositionRecord position() = 0;
    virtual bool statistics(MatchEntry& out) = 0;
    virtual void setRoute(const RouteCursorPtr& route) = 0;
    virtual void setDirectionMode(std::uint8_t mode) = 0;
    virtual void readParameters(const WCHAR* fileName) = 0;
    virtual bool writeHistory(const WCHAR* fileName) = 0;
    virtual bool readHistory(const WCHAR* fileName) = 0;
};

using GpsMatcherPtr = zeb::RefCntPtr<IGpsMatcher, zeb::MTModel>;

class GpsMatcherHost final : public IGpsMatcher, public SignalReceiver {
public:
    // A host over the engine; with an empty holder it has no matcher. Empty
    // when memory runs out.
    static GpsMatcherPtr create(const zeb::IntfPtr<RetrievalEngine::IAreaQuery>& engine);
    ~GpsMatcherHost() override;

    bool match(const std::vector<GpsFix>& fixes) override;
    PositionRecord position() override;
    bool statistics(MatchEntry& out) override;
    void setRoute(const RouteCursorPtr& route) override;
    void setDirectionMode(std::uint8_t mode) override;
    void readParameters(const WCHAR* fileName) override;
    bool writeHistory(const WCHAR* fileName) override;
    bool readHistory(const WCHAR* fileName) override;

    // The map was closed: forget history and segments.
    void reset();
    // For tests and tools: the matcher, used only under `lock()`. Null without one.
    MapMatcher* matcher() { return m_matcher.get(); }
    CritSec& lock() { return m_lock; }

private:
    explicit GpsMatcherHost(const zeb::IntfPtr<RetrievalEngine::IAreaQuery>& engine);

    zeb::IntfPtr<RetrievalEngine::IAreaQuery> m_engine;
    std::unique_ptr<MapMatcher> m_matcher;
    PositionRecord m_lastPosition;
    MatchEntry m_lastEntry;
    CritSec m_lock;
};
