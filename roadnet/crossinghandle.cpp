/*
 * Moves over the crossing records of a level and reads the one it stands on. RecordCursor keeps
 * place and record together: positionAt sets both, and stepRecord asks nextRecord for the
 * following place and goes through positionAt again. BoxCursor filters that walk: enterLeaf picks
 * a leaf, judge rates the current record, and settle loops until a record stops it or the leaves
 * run out. CrossingHandle forwards to its cursor. A null record marks an invalid cursor
 * throughout, for which the handle returns fallback values.
 */
#include "roadnet/crossinghandle.h"

#include "foundation/byteio.h"
#include "roadnet/linkiterator.h"
#include "roadnet/pagestore.h"
#include "roadnet/roadnetwork.h"

#include <new>

namespace {

// Compares pages first and offsets second, so {3, 4000} comes before {4, 0}.
bool before(PagePosition a, PagePosition b)
{
    return a.page < b.page || (a.page == b.page && a.offset < b.offset);
}

bool inside(const IntPoint& p, const IntBox& box)
{
    return p.x >= box.lowerX && p.x <= box.upperX && p.y >= box.lowerY && p.y <= box.upperY;
}

bool hasSegment(const CrossingRecord& record, std::uint32_t segment)
{
    const std::uint32_t n = linkCount(record);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (segmentId(record, i) == segment)
            return true;
    }
    return false;
}

} // namespace

// --- RecordCursor ------------------------------------------------------------

roadnet::RecordCursor::RecordCursor(LockedPageStore* store)
    : m_store(store)
{
}

bool roadnet::RecordCursor::positionAt(PagePosition position, bool endIncluded)
{
    // The position is kept even when the call fails, so position() and CrossingHandle::ref() then
    // report the place that was asked for; only the null record marks the failure.
    m_position = position;
    m_record = {};
    if (!m_store)
        return false;
    const PagePosition end = m_store->endPosition();
    if (!before(position, end) && !(endIncluded && position == end))
        return false;
    m_record = m_store->recordAt(position);
    // Read after recordAt, because that fetch may itself reuse a page; an older count would make
    // record() fetch again for nothing.
    m_reuses = m_store->pageReuses();
    return isValid();
}

void roadnet::RecordCursor::refetch() const
{
    m_record = m_store->recordAt(m_position);
    m_reuses = m_store->pageReuses();
}

bool roadnet::RecordCursor::stepRecord()
{
    if (!isValid())
        return false;
    return positionAt(nextRecord(record(), m_position, m_store->pageSize()));
}

bool roadnet::RecordCursor::next() { return stepRecord(); }

void roadnet::RecordCursor::reseat(LockedPageStore* store)
{
    m_store = store;
    // The old record came from the previous store, so the cursor stays invalid until positionAt is
    // called.
    m_record = {};
}

FloatPoint roadnet::RecordCursor::crossingPosition() const
{
    if (!isValid())
        return defaultCrossingPoint();
    return m_store->crossingPosition(record(), m_position);
}

// --- BoxCursor ---------------------------------------------------------------

roadnet::BoxCursor::BoxCursor(LockedPageStore* store, const FloatBox& box, std::uint32_t requiredSegment)
    : roadnet::RecordCursor(store)
    , m_required(requiredSegment)
    , m_query(box)
    , m_queryInt(toIntBox(box))
{
    if (!store || store->endPosition() == PagePosition {})
        return;
    m_indexed = !store->index().isEmpty();
    if (m_indexed)
        m_leaves = collectLeafPages(store->index(), store->box(), box);
    else
        m_leaves.push_back({ 0, 0, store->box() });
    m_walking = true;
    if (!enterLeaf(0))
        return;
    if (isValid() && inside(toIntPoint(crossingPosition()), m_queryInt))
        return;
    next();
}

bool roadnet::BoxCursor::enterLeaf(std::size_t k)
{
    m_leaf = k;
    // Past the last leaf the box walk is over: the record is null and m_walking false, so further
    // next() calls return false.
    if (k >= m_leaves.size()) {
        invalidate();
        m_walking = false;
        return false;
    }
    m_leafEnd = k + 1 < m_leaves.size() ? PagePosition { m_leaves[k + 1].page, m_leaves[k + 1].offset }
                                        : m_store->endPosition();
    m_leafBox = m_leaves[k].box;
    m_leafBoxInt = toIntBox(m_leafBox);
    m_insideLeaf = false;
    positionAt({ m_leaves[k].page, m_leaves[k].offset });
    return true;
}

roadnet::BoxCursor::Verdict roadnet::BoxCursor::judge()
{
    // For an indexed leaf starting on page 7, records on page 8 are still tested, and the first
    // one on page 9 ends the leaf.
    if (m_required != kNoSegment) {
        // An index leaf fills its page and at most the next one; without an
        // index the one entry is the whole level.
        if (m_indexed && !m_insideLeaf && m_leaves[m_leaf].page + 1 < m_position.page)
            return Verdict::NextLeaf;
        return hasSegment(record(), m_required) ? Verdict::Stop : Verdict::Step;
    }
    const IntPoint p = toIntPoint(crossingPosition());
    // Records ahead of the first one inside the leaf box are passed over only on the leaf's
    // starting page; on a later page the leaf is given up.
    if (!m_insideLeaf) {
        if (inside(p, m_leafBoxInt))
            m_insideLeaf = true;
        else if (m_position.page > m_leaves[m_leaf].page)
            return Verdict::NextLeaf;
    }
    // Tested before the leaf's end, so a crossing just outside the leaf box still stops the cursor
    // when it lies in the query box.
    if (inside(p, m_queryInt))
        return Verdict::Stop;
    if (m_insideLeaf && !inside(p, m_leafBoxInt))
        return Verdict::NextLeaf;
    return Verdict::Step;
}

bool roadnet::BoxCursor::settle()
{
    for (;;) {
        if (!isValid() || !before(m_position, m_leafEnd)) {
            if (!enterLeaf(m_leaf + 1))
                return false;
            continue;
        }
        switch (judge()) {
        case Verdict::Stop:
            return true;
        case Verdict::NextLeaf:
            if (!enterLeaf(m_leaf + 1))
                return false;
            break;
        case Verdict::Step:
            // A failed step needs no test here, as the loop's first check finds the invalid record
            // and enters the next leaf.
            stepRecord();
            break;
        }
    }
}

bool roadnet::BoxCursor::next()
{
    if (!m_walking)
        return roadnet::RecordCursor::next();
    stepRecord();
    return settle();
}

void roadnet::BoxCursor::reseat(LockedPageStore* store)
{
    // The collected leaves belong to the old store, so from here on next() steps plainly in file
    // order.
    m_walking = false;
    roadnet::RecordCursor::reseat(store);
}

// --- CrossingHandle ----------------------------------------------------------

CrossingHandle::CrossingHandle(RoadNetwork* network, std::uint16_t level, roadnet::RecordCursor* cursor)
    : m_level(level)
    , m_network(network)
    , m_cursor(cursor)
{
}

CrossingHandle::~CrossingHandle() { delete m_cursor; }

bool CrossingHandle::hasTurnList() { return m_cursor->isValid() && ::hasTurnList(m_cursor->record()); }

std::uint32_t CrossingHandle::positionsWord()
{
    if (!m_cursor->isValid())
        return 0xFFFFFFFF;
    const std::uint8_t* entry = m_cursor->store()->positionsEntry(m_cursor->record());
    return entry ? byteio::loadU32(entry + 8) : 0xFFFFFFFF;
}

FloatPoint CrossingHandle::position() { return m_cursor->crossingPosition(); }

void CrossingHandle::moveTo(const LinkRef& ref)
{
    if (ref.level == m_level) {
        m_cursor->positionAt({ ref.page, ref.offset }, true);
        return;
    }
    m_level = ref.level;
    // The new store must be in place before positionAt, which checks the position against that
    // store's end.
    m_cursor->reseat(m_network->store(ref.level));
    m_cursor->positionAt({ ref.page, ref.offset });
}

void CrossingHandle::moveAlong(LinkIterator& link) { moveTo(link.targetRef()); }

LinkRef CrossingHandle::ref()
{
    const PagePosition p = m_cursor->position();
    return { p.page, p.offset, -1, m_level };
}

std::int32_t CrossingHandle::crossingId()
{
    // Ids have 24 bits, so the cast never gives a negative number and -1 can only mean no record.
    return m_cursor->isValid() ? std::int32_t(::crossingId(m_cursor->record())) : -1;
}

CrossingHandle& CrossingHandle::next()
{
    m_cursor->next();
    return *this;
}

bool CrossingHandle::isValid() { return m_cursor->isValid(); }

bool CrossingHandle::isTurnForbidden(std::uint32_t entryLink, std::uint32_t exitLink)
{
    // Without a record there is no turn list to search; only turning back into the same link stays
    // forbidden.
    if (!m_cursor->isValid())
        return entryLink == exitLink;
    return ::isTurnForbidden(m_cursor->record(), entryLink, exitLink);
}

CrossingAttributesPtr CrossingHandle::attributes()
{
    if (!m_cursor->isValid() || !hasAttributeBlock(m_cursor->record()))
        return {};
    return zeb::adopt<CrossingAttributesPtr>(new (std::nothrow) CrossingAttributes(m_cursor->record()));
}

std::uint32_t CrossingHandle::linkCount()
{
    return m_cursor->isValid() ? ::linkCount(m_cursor->record()) : 0;
}

bool CrossingHandle::hasAttributes() { return m_cursor->isValid() && hasAttributeBlock(m_cursor->record()); }

int CrossingHandle::reserved14() { return 0; }

int CrossingHandle::reserved15() { return 0; }

bool CrossingHandle::hasLinks() { return linkCount() != 0; }
