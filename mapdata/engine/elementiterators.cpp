/*
 * Walks an area cursor and presents each stop either as plain record fields or as a ready-made
 * element object. The record iterator reads through the cursor at each call and answers with zeros
 * off the end. The element iterator builds one object per stop and keeps it until the next move.
 * Both take the map lock just for advancing the cursor.
 */
#include "mapdata/engine/elementiterators.h"

#include "foundation/byteio.h"
#include "mapdata/engine/mapelement.h"
#include "mapdata/engine/maplock.h"

#include <new>
#include <utility>

// ---------------------------------------------------------------- records

CursorRecordIterator::CursorRecordIterator(const AreaCursor& cursor)
    : m_cursor(cursor)
{
}

// Built on the virtual step and isValid, so an override of either changes what this does.
bool CursorRecordIterator::next()
{
    step();
    return isValid();
}

std::uint32_t CursorRecordIterator::elementId() { return position(); }

bool CursorRecordIterator::isValid() { return m_cursor.isValid(); }

void CursorRecordIterator::step()
{
    // Stepping past the end does nothing and takes no lock.
    if (!m_cursor.isValid())
        return;
    MapLockGuard lock;
    m_cursor.next();
}

std::uint32_t CursorRecordIterator::position() { return m_cursor.position(); }

std::uint8_t CursorRecordIterator::priority()
{
    return m_cursor.isValid() ? m_cursor.records().record()[10] : 0;
}

std::int32_t CursorRecordIterator::kind()
{
    return m_cursor.isValid() ? elementKind(m_cursor.records().record()[11]) : 0;
}

FloatBox& CursorRecordIterator::box(FloatBox& out)
{
    out = m_cursor.isValid() ? toFloatBox(m_cursor.elementBox()) : FloatBox {};
    return out;
}

std::uint32_t CursorRecordIterator::pointCount()
{
    // The cursor can stand on a record without an element, so both are tested.
    return m_cursor.isValid() && m_cursor.element() ? m_cursor.element()->pointCount() : 0;
}

FloatPoint& CursorRecordIterator::pointAt(FloatPoint& out, std::uint32_t index)
{
    // The index is not checked here; callers keep it below pointCount().
    out = m_cursor.isValid() && m_cursor.element() ? toDegrees(m_cursor.element()->pointAt(index))
                                                   : FloatPoint { 0.0f, 0.0f };
    return out;
}

std::uint16_t CursorRecordIterator::recordCode()
{
    return m_cursor.isValid() && m_cursor.element() ? m_cursor.element()->recordCode() : 0;
}

std::uint32_t& CursorRecordIterator::attributes(std::uint32_t& out)
{
    out = m_cursor.isValid() ? mapelement::unpackAttributes(byteio::loadU32(m_cursor.records().record())) : 0;
    return out;
}

// ---------------------------------------------------------------- elements

CursorElementIterator::CursorElementIterator(MapDatabase* database, const AreaCursor& cursor)
    : m_database(database)
    , m_cursor(cursor)
{
    // The first element is ready before any next(), so a loop reads current() first and advances
    // afterwards.
    build();
}

void CursorElementIterator::build()
{
    // Dropped first, so that current() hands out an empty handle, not the previous element, once
    // the walk is over.
    m_current = {};
    if (m_ended || !m_cursor.isValid())
        return;
    ElementDataHandle holder = zeb::adopt<ElementDataHandle>(
        new (std::nothrow) ElementData { m_cursor.records(), m_cursor.dataPage(), m_cursor.element() });
    // A failed holder leaves m_current empty and so ends the walk just as a failed element does.
    if (holder)
        m_current = zeb::adopt<RetrievalEngine::MapElementHandle>(
            new (std::nothrow) MapElement(m_database, holder, m_cursor.position()));
    // Without memory for the element the iteration ends rather than hand out
    // an empty element while it claims to stand on one.
    if (!m_current)
        m_ended = true;
}

bool CursorElementIterator::next()
{
    // m_ended is never reset, so after a failed build the cursor is not moved again.
    if (m_ended || !m_cursor.isValid())
        return false;
    {
        // The inner scope releases this guard before build() allocates the new element.
        MapLockGuard lock;
        m_cursor.next();
    }
    build();
    return isValid();
}

RetrievalEngine::MapElementHandle& CursorElementIterator::current(RetrievalEngine::MapElementHandle& out)
{
    out = m_current;
    return out;
}

bool CursorElementIterator::isValid() { return !m_ended && m_cursor.isValid(); }
