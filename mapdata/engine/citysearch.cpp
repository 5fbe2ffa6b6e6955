/*
 * Steps through cities found by name or by area. CityNameSearch builds its city only when asked,
 * while CitySearch and AreaCitySearch load the first one on construction and keep it as the
 * current result. Their load() stays on an entry that yields a city and skips the others, so
 * next() must step before it loads. Where both locks are needed, the map lock is taken before the
 * tables' lock.
 */
#include "mapdata/engine/citysearch.h"

#include "foundation/byteio.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"

CityNameSearch::CityNameSearch(
    MapDatabase* database, DatasetTables& tables, const NameSearch& search, std::uint32_t nameOffset)
    : m_database(database)
    , m_tables(&tables)
    , m_search(search)
    , m_nameOffset(nameOffset)
{
}

bool CityNameSearch::next()
{
    MapLockGuard mapLockGuard;
    ScopedLockGuard guard(m_tables->lock());
    if (m_search.valid())
        m_search.next();
    return m_search.valid();
}

CityRecordPtr CityNameSearch::city() const
{
    MapLockGuard mapLockGuard;
    ScopedLockGuard guard(m_tables->lock());
    if (!m_search.valid())
        return {};
    return m_tables->cityOfAllCitiesRecord(m_database, m_search.holder().cursor().record(), m_nameOffset);
}

CitySearch::CitySearch(
    MapDatabase* database, DatasetTables& tables, const NameSearch& search, bool byRecordNumber)
    : m_database(database)
    , m_tables(&tables)
    , m_search(search)
    , m_byRecordNumber(byRecordNumber)
{
    MapLockGuard mapLockGuard;
    ScopedLockGuard guard(m_tables->lock());
    load();
}

bool CitySearch::recordNumber(std::uint32_t& number) const
{
    // Without m_byRecordNumber the position in the search is itself the record number.
    if (!m_byRecordNumber) {
        number = m_search.index();
        return true;
    }
    // Code (UInt16) and name (Text64), then the record number.
    const ByteSpan record = m_search.holder().cursor().record();
    byteio::ByteReader r(record.data, record.size);
    // The code takes 2 bytes and the name 64, so the number occupies bytes 66 to 69.
    r.seek(66);
    number = r.u32();
    return r.ok();
}

void CitySearch::load()
{
    const FsrTable& cities = m_tables->citiesByName();
    for (; m_search.valid(); m_search.next()) {
        std::uint32_t number = 0;
        // An unreadable or out-of-range number skips just this match. With the table closed every
        // match is skipped, and the search ends empty.
        if (!cities.isOpen() || !recordNumber(number) || number >= cities.recordCount())
            continue;
        m_record = cities.recordAt(number);
        if (!m_record.valid())
            continue;
        m_current = m_tables->cityOfNameRecord(m_database, m_record.record());
        if (m_current)
            return;
    }
    // No match is left: drop the record too, since a skipped match may have set it.
    m_record = FsrCursor();
    m_current = CityRecordPtr();
}

bool CitySearch::next()
{
    MapLockGuard mapLockGuard;
    ScopedLockGuard guard(m_tables->lock());
    m_current = CityRecordPtr();
    if (m_search.valid()) {
        // Leaves the match that load() stopped on; without this step load() would find the same
        // city again.
        m_search.next();
        load();
    }
    return bool(m_current);
}

AreaCitySearch::AreaCitySearch(MapDatabase* database, DatasetTables& tables, const IntBox& box)
    : m_database(database)
    , m_tables(&tables)
{
    MapLockGuard mapLockGuard;
    if (m_database)
        m_cursor = m_database->areaCursor(box, 1, 31);
    load();
}

void AreaCitySearch::load()
{
    for (; m_cursor.isValid(); m_cursor.next()) {
        m_current = m_tables->cityOfElement(m_database, m_cursor.position(), 0);
        if (m_current)
            return;
    }
    m_current = CityRecordPtr();
}

bool AreaCitySearch::next()
{
    MapLockGuard mapLockGuard;
    // Cleared first, so that a call after the end returns false.
    m_current = CityRecordPtr();
    if (m_cursor.isValid()) {
        m_cursor.next();
        load();
    }
    return bool(m_current);
}
