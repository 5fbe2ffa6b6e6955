/*
 * Follows a parking id through its car parks and their streets to map element references, and cuts
 * a screen line to a percentage range. load must come first: it reads the id table into memory and
 * leaves the other two tables open for lookups by key. A ParkingEntry runs the whole chain in its
 * constructor and, given an engine, also unites the boxes of the elements found.
 */
#include "mapdisplay/parkingdata.h"

#include "platform/files/byteio.h"

#include <cmath>

namespace {

// A record too short for the field reads as 0, which for a street key means none.
std::uint32_t u32At(const FsrCursor& cursor, std::uint32_t offset)
{
    const ByteSpan record = cursor.record();
    if (record.size < offset + 4)
        return 0;
    return byteio::loadU32(record.data + offset);
}

// On failure the table is left null, so the pointer alone tells whether it is open.
bool openTable(std::unique_ptr<FsrTable>& table, const BlockCacheHandle& cache, const std::u16string& path)
{
    table.reset();
    if (path.empty() || !cache)
        return false;
    table.reset(new (std::nothrow) FsrTable(cache));
    if (!table)
        return false;
    if (!table->openMapped(path.c_str())) {
        table.reset();
        return false;
    }
    return true;
}

} // namespace

ParkingData::ParkingData()
    : m_cache(BlockCache::create(2))
{
}

bool ParkingData::load(const std::u16string& folder)
{
    m_carParks.reset();
    m_streets.reset();
    m_lastKeys.clear();
    m_lastId = 0;
    std::unique_ptr<FsrTable> byId;
    // A missing id table does not make load fail; ids then simply gain no car parks from it.
    if (openTable(byId, m_cache, folder + u"/BID2C.fsr")) {
        for (std::uint32_t i = 0; i < byId->recordCount(); ++i) {
            const FsrCursor c = byId->recordAt(i);
            if (!c.valid() || c.record().size < 8)
                continue;
            m_carParksById.emplace(u32At(c, 0), u32At(c, 4));
        }
        byId.reset();
    }
    if (openTable(m_carParks, m_cache, folder + u"/ParkingLots.fsr"))
        openTable(m_streets, m_cache, folder + u"/ParkingStreets.fsr");
    return tablesOpen();
}

bool ParkingData::tablesOpen() const { return m_carParks && m_streets; }

const std::vector<std::uint32_t>& ParkingData::carParksFor(std::uint32_t id)
{
    // Id 0 is never served from the kept list because 0 also marks that nothing is kept. The
    // returned reference is to that list, so a call with another id overwrites what an earlier
    // caller still holds.
    if (id == m_lastId && id != 0)
        return m_lastKeys;
    m_lastKeys.clear();
    const auto range = m_carParksById.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        m_lastKeys.push_back(it->second);
    m_lastId = id;
    return m_lastKeys;
}

// ParkingLots is sorted by the car-park key in bytes 4-7: a binary search
// over the records, the first of equal keys.
ParkingData::CarParkRecord ParkingData::carParkRecord(std::uint32_t carParkKey) const
{
    CarParkRecord out {};
    if (!m_carParks || m_carParks->recordSize() < 8)
        return out;
    std::uint32_t low = 0;
    std::uint32_t high = m_carParks->recordCount();
    // Keys 10, 20, 20, 30 searched for 20: mid 2 moves high to 2, mid 1 moves it to 1, mid 0 moves
    // low to 1, the first 20.
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        const FsrCursor c = m_carParks->recordAt(mid);
        if (!c.valid())
            return out;
        if (u32At(c, 4) < carParkKey)
            low = mid + 1;
        else
            high = mid;
    }
    // low equals the record count when every key is smaller, so the cursor is tested before its
    // key is read.
    const FsrCursor c = m_carParks->recordAt(low);
    if (!c.valid() || u32At(c, 4) != carParkKey)
        return out;
    const ByteSpan record = c.record();
    for (std::uint32_t i = 0; i < record.size && i < kCarParkRecordSize; ++i)
        out[i] = record.data[i];
    return out;
}

std::vector<ParkingData::StreetRow> ParkingData::streetRows(std::uint32_t streetKey) const
{
    std::vector<StreetRow> rows;
    if (!m_streets || m_streets->recordSize() < 10)
        return rows;
    std::uint8_t key[4];
    byteio::storeU32(key, streetKey);
    FsrCursorHolder found = m_streets->find({ key, 4 }, false);
    // The key is checked again on each row, and the first row with another key or fewer than 10
    // bytes ends the list.
    while (found.valid()) {
        const ByteSpan r = found.cursor().record();
        if (r.size < 10 || byteio::loadU32(r.data) != streetKey)
            break;
        rows.push_back({ byteio::loadU32(r.data + 4), r.data[8], r.data[9] });
        found.nextMatching();
    }
    return rows;
}

// Levels 1, 2 and 3 give 0, 50 and 100.
std::int16_t ParkingOccupancy(int level)
{
    if (level == 0)
        return -1;
    return std::int16_t((level - 1) * 50);
}

ParkingEntry::ParkingEntry(
    std::uint32_t id, int level, ParkingData& data, RetrievalEngine::MapListBase* engine)
    : occupancy(ParkingOccupancy(level))
{
    // A copy, so the keys do not depend on the list that carParksFor reuses.
    const std::vector<std::uint32_t> keys = data.carParksFor(id);
    for (std::uint32_t key : keys) {
        const ParkingData::CarParkRecord record = data.carParkRecord(key);
        const std::uint32_t streetKey = byteio::loadU32(record.data());
        // Covers both a car park without a street and a key without a record, which comes back all
        // zero.
        if (streetKey == 0)
            continue;
        for (const ParkingData::StreetRow& row : data.streetRows(streetKey)) {
            elementRefs.push_back(row.reference);
            // Only a part short of 0 to 100 is entered; a reference missing from the map stands
            // for the whole element. emplace keeps the first part when a reference comes up again.
            if (row.from != 0 || row.to < 100)
                partialStreets.emplace(row.reference, Part { row.from, row.to });
        }
    }
    if (!engine)
        return;
    bool first = true;
    for (std::uint32_t ref : elementRefs) {
        RetrievalEngine::MapElementHandle element;
        engine->elementById(element, ref & 0x0FFFFFFF);
        if (!element)
            continue;
        const FloatBox b = element->boundingBox();
        // The first box is copied, not united: box starts at all zero, and uniting with that would
        // stretch the result to the point (0, 0).
        if (first) {
            box = b;
            first = false;
        } else {
            box.unite(b);
        }
    }
}

// Measures the running length at each vertex, then interpolates the two cut points and keeps the
// vertices between them. For (0,0), (100,0), (100,100) and 25 to 75 the length is 200, the cuts
// lie at 50 and 150, and the result is (50,0), (100,0), (100,50). Two or more input points always
// give at least two output points, which may coincide.
std::vector<POINT> CutPolyline(const std::vector<POINT>& points, unsigned from, unsigned to)
{
    if (points.size() < 2)
        return points;
    std::vector<double> at(points.size(), 0.0);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double dx = double(points[i].x) - points[i - 1].x;
        const double dy = double(points[i].y) - points[i - 1].y;
        at[i] = at[i - 1] + std::sqrt(dx * dx + dy * dy);
    }
    const double length = at.back();
    const double a = from * length * 0.01;
    const double b = to * length * 0.01;
    const auto pointAt = [&](std::size_t i, double t) {
        const POINT& p = points[i - 1];
        const POINT& q = points[i];
        // Coincident vertices have no span to divide by, so their common point is returned.
        const double span = at[i] - at[i - 1];
        if (span <= 0)
            return q;
        const double f = (t - at[i - 1]) / span;
        return POINT { p.x + LONG((q.x - p.x) * f + 0.5), p.y + LONG((q.y - p.y) * f + 0.5) };
    };
    const std::size_t last = points.size() - 1;
    std::vector<POINT> out;
    // A start or end beyond the length stops at the last vertex.
    std::size_t i = 1;
    while (i < last && at[i] < a)
        ++i;
    out.push_back(a >= at[last] ? points[last] : pointAt(i, a));
    while (i < last && at[i] < b) {
        if (points[i] != out.back())
            out.push_back(points[i]);
        ++i;
    }
    out.push_back(b >= at[last] ? points[last] : pointAt(i, b));
    return out;
}
