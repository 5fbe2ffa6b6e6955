// The iterators of a map's box queries: the element records of a box, or
// the element objects, one at a time. The box forms walk every element whose
// index entry meets the box; the group forms only those whose group number
// lies in a range [from, to). All four walk the map's area cursor, loading
// each element on the way under the map lock. The map is not owned: the
// caller keeps it open while it uses an iterator.
#pragma once

#include "mapdata/engine/engineobjects.h"
#include "mapdata/engine/recordcursor.h"

#include <cstdint>

class MapDatabase;

class CursorRecordIterator : public RetrievalEngine::AreaRecordIterator {
public:
    explicit CursorRecordIterator(const AreaCursor& cursor);

    bool next() override;
    std::uint32_t elementId() override;
    bool isValid() override;
    void step() override;
    std::uint32_t position() override;
    std::uint8_t priority() override;
    std::int32_t kind() override;
    FloatBox& box(FloatBox& out) override;
    std::uint32_t pointCount() override;
    FloatPoint& pointAt(FloatPoint& out, std::uint32_t index) override;
    std::uint16_t recordCode() override;
    std::uint32_t& attributes(std::uint32_t& out) override;

private:
    AreaCursor m_cursor;
};

class BoxRecordIterator final : public CursorRecordIterator {
public:
    using CursorRecordIterator::CursorRecordIterator;
};

class GroupRecordIterator final : public CursorRecordIterator {
public:
    using CursorRecordIterator::CursorRecordIterator;
};

class CursorElementIterator : public RetrievalEngine::AreaElementIterator {
public:
    // Builds the element of the cursor's record when it stands on one.
    CursorElementIterator(MapDatabase* database, const AreaCursor& cursor);

    bool next() override;
    RetrievalEngine::MapElementHandle& current(RetrievalEngine::MapElementHandle& out) override;
    // False once an element could not be made: the iteration ends there.
    bool isValid() override;

private:
    void build();

    MapDatabase* m_database;
    AreaCursor m_cursor;
    RetrievalEngine::MapElementHandle m_current;
    bool m_ended = false;
};

class BoxElementIterator final : public CursorElementIterator {
public:
    using CursorElementIterator::CursorElementIterator;
};

class GroupElementIterator final : public CursorElementIterator {
public:
    using CursorElementIterator::CursorElementIterator;
};
