/*
 * Forwards calls to one map matcher under one lock and keeps copies of its last results. A match
 * copies the position and the entry out of the matcher, so later readers get them without touching
 * the matcher. Without an engine or a matcher the host still exists: matching and history calls
 * return false, and the setters do nothing.
 */
#include "positioning/gpsmatcherhost.h"

#include <new>

GpsMatcherPtr GpsMatcherHost::create(const zeb::IntfPtr<RetrievalEngine::IAreaQuery>& engine)
{
    return zeb::adopt<GpsMatcherPtr>(new (std::nothrow) GpsMatcherHost(engine));
}

GpsMatcherHost::GpsMatcherHost(const zeb::IntfPtr<RetrievalEngine::IAreaQuery>& engine)
{
    if (!engine)
        return;
    m_engine = engine;
    if (!m_engine)
        return;
    // A failed allocation leaves the pointer null, which the methods test before using the
    // matcher. The map-closed event is then not connected either.
    m_matcher.reset(new (std::nothrow) MapMatcher(m_engine));
    if (m_matcher)
        m_engine->closed().connect(this, &GpsMatcherHost::reset);
}

GpsMatcherHost::~GpsMatcherHost()
{
    // Disconnecting waits for a map-closed notification running on another
    // thread; its handler takes our lock, so disconnect before taking it.
    if (m_engine)
        m_engine->closed().disconnect(this);
    ScopedLockGuard guard(m_lock);
    // This is the smart pointer's reset, which destroys the matcher, not MapMatcher::reset.
    m_matcher.reset();
}

bool GpsMatcherHost::match(const std::vector<GpsFix>& fixes)
{
    ScopedLockGuard guard(m_lock);
    if (!m_matcher)
        return false;
    const bool result = m_matcher->match(fixes);
    // Copied after a failed match too, so position() and statistics() tell how the latest call
    // left the matcher.
    m_lastPosition = m_matcher->position();
    m_matcher->lastEntry(m_lastEntry);
    return result;
}

PositionRecord GpsMatcherHost::position()
{
    ScopedLockGuard guard(m_lock);
    return m_lastPosition;
}

bool GpsMatcherHost::statistics(MatchEntry& out)
{
    ScopedLockGuard guard(m_lock);
    // Copies the fix and the candidates into the caller's entry; the result is true even before
    // the first match.
    out.setFix(m_lastEntry.fix());
    out.candidates() = m_lastEntry.candidates();
    return true;
}

void GpsMatcherHost::setRoute(const RouteCursorPtr& route)
{
    ScopedLockGuard guard(m_lock);
    if (m_matcher)
        m_matcher->setRoute(route);
}

void GpsMatcherHost::setDirectionMode(std::uint8_t mode)
{
    ScopedLockGuard guard(m_lock);
    if (m_matcher)
        m_matcher->setDirectionMode(mode);
}

void GpsMatcherHost::readParameters(const WCHAR* fileName)
{
    ScopedLockGuard guard(m_lock);
    if (m_matcher)
        m_matcher->readParameters(fileName);
}

bool GpsMatcherHost::writeHistory(const WCHAR* fileName)
{
    ScopedLockGuard guard(m_lock);
    return m_matcher ? m_matcher->writeHistory(fileName) : false;
}

bool GpsMatcherHost::readHistory(const WCHAR* fileName)
{
    ScopedLockGuard guard(m_lock);
    return m_matcher ? m_matcher->readHistory(fileName) : false;
}

void GpsMatcherHost::reset()
{
    ScopedLockGuard guard(m_lock);
    if (m_matcher)
        m_matcher->reset();
}
