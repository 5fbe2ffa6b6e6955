/*
 * Walks a map's index records and stops at the elements a filter accepts, so callers see a plain
 * sequence of ready-built elements. Each static opener stores its filter and inputs; open() then
 * takes the map lock, places the record walk and lets settle() find the first match, and next()
 * advances one record and settles again. settle() tests the record's bytes first, builds the
 * element only if they pass, then tests the element's box. Styles and view are held by pointer and
 * must outlive the cursor's stepping.
 */
#include "mapdisplay/elementcursors.h"

#include "foundation/byteio.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/projection.h"
#include "mapdisplay/tiltedprojection.h"

#include <new>

namespace mapdisplay {

namespace {

constexpr std::size_t kLevelByte = 10;
constexpr std::size_t kTypeByte = 11;

} // namespace

ElementClass elementClassOf(std::uint8_t typeLetter)
{
    if (typeLetter == 't')
        return ElementClass::point;
    if (typeLetter == 'y' || typeLetter == 'z')
        return ElementClass::area;
    return ElementClass::line;
}

ElementCursor ElementCursor::openPaint(
    MapDatabase& map, const LevelQuery& query, float scale, const MapStyle& styles, const Projection& view)
{
    ElementCursor c;
    c.m_filter = Filter::paint;
    c.m_query = query;
    // Starting at the level itself and at 255 lets recordPasses() keep a running maximum and
    // minimum with no first-time case; the caller's values in these two fields are dropped.
    c.m_query.highest = query.level;
    c.m_query.next = 255;
    c.m_scale = scale;
    c.m_styles = &styles;
    c.m_view = &view;
    // Null for another kind of view, which makes elementPasses() skip the plan test.
    c.m_tilted = dynamic_cast<const PerspectiveProjection*>(&view);
    c.open(map, query.box);
    return c;
}

ElementCursor ElementCursor::openStreets(MapDatabase& map, const IntBox& box, std::uint8_t level)
{
    ElementCursor c;
    c.m_filter = Filter::street;
    c.m_query.box = box;
    c.m_query.level = level;
    c.open(map, box);
    return c;
}

ElementCursor ElementCursor::openVisible(
    MapDatabase& map, const IntBox& box, float scale, const MapStyle& styles)
{
    ElementCursor c;
    c.m_filter = Filter::visible;
    c.m_query.box = box;
    c.m_scale = scale;
    c.m_styles = &styles;
    c.open(map, box);
    return c;
}

void ElementCursor::open(MapDatabase& map, const IntBox& box)
{
    MapLockGuard lock;
    m_dataFile = map.dataFile();
    m_coordinateMode = map.coordinateMode();
    m_records = RecordCursor::firstInBox(map.index(), box);
    // elementPasses() compares with the box the walk itself reports, not with the argument.
    m_query.box = m_records.queryBox();
    settle();
}

void ElementCursor::next()
{
    if (!isValid())
        return;
    MapLockGuard lock;
    // The step must come first: settle() begins with the record it stands on and would otherwise
    // find the same element again.
    m_records.next();
    settle();
}

void ElementCursor::settle()
{
    for (; m_records.isValid(); m_records.next()) {
        m_element = GeoElementHandle(); // frees the slot before the next is taken
        if (!recordPasses())
            continue;
        m_element = buildRecordElement(m_records, m_dataPage, m_dataFile, m_coordinateMode);
        if (!m_element)
            continue;
        m_elementBox = *m_element->box();
        if (elementPasses())
            return;
    }
    // The end releases the element and data page without waiting for close(). m_elementBox keeps
    // the last box tried, so it has meaning only while the cursor is valid.
    m_element = GeoElementHandle();
    m_dataPage.reset();
}

bool ElementCursor::recordPasses()
{
    const std::uint8_t level = m_records.record()[kLevelByte];
    switch (m_filter) {
    case Filter::street:
        return level == m_query.level;
    case Filter::visible:
        return m_styles->scaleEntry(m_records.group()).maxScale > m_scale;
    case Filter::paint:
        if (!(m_styles->scaleEntry(m_records.group()).maxScale > m_scale))
            return false;
        // A query for level 2 that meets visible records of levels 5, 3 and 1 ends with highest 5
        // and next 3. Records count here before their elements' boxes are tested, and both values
        // are final only once the walk has ended.
        if (level > m_query.level) {
            if (level > m_query.highest)
                m_query.highest = level;
            if (level < m_query.next)
                m_query.next = level;
        }
        return level == m_query.level;
    }
    return false;
}

bool ElementCursor::elementPasses() const
{
    if (!m_elementBox.intersects(m_query.box))
        return false;
    if (m_filter != Filter::paint || typeLetter() == 't')
        return true;
    const IntPoint lower { m_elementBox.lowerX, m_elementBox.lowerY };
    const IntPoint upper { m_elementBox.upperX, m_elementBox.upperY };
    const POINT a = m_view->worldToScreen(lower);
    const POINT b = m_view->worldToScreen(upper);
    // One differing axis is enough: a box 5 pixels wide and 0 high is kept.
    if (a.x != b.x || a.y != b.y)
        return true;
    if (!m_tilted)
        return false;
    const POINT planA = m_tilted->planPoint(lower);
    const POINT planB = m_tilted->planPoint(upper);
    return planA.x != planB.x || planA.y != planB.y;
}

std::uint32_t ElementCursor::attributes() const
{
    const std::uint8_t* r = m_records.record();
    return r ? byteio::loadU32(r) : 0;
}

std::uint8_t ElementCursor::level() const
{
    const std::uint8_t* r = m_records.record();
    return r ? r[kLevelByte] : 0;
}

std::uint8_t ElementCursor::typeLetter() const
{
    const std::uint8_t* r = m_records.record();
    return r ? r[kTypeByte] : 0;
}

void ElementCursor::close()
{
    MapLockGuard lock;
    m_element = GeoElementHandle();
    m_dataPage.reset();
    m_records = RecordCursor();
    m_dataFile = CachedFileHandle();
}

IVisibleCursor* VisibleCursorFactory::openCursor(
    MapDatabase& map, const IntBox& box, float scale, IMapStyle& styles)
{
    // Yields null instead of throwing when memory runs out.
    return new (std::nothrow)
        VisibleCursor(ElementCursor::openVisible(map, box, scale, static_cast<const MapStyle&>(styles)));
}

} // namespace mapdisplay
