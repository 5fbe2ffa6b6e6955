/*
 * Searches named layers for streets and merges the hits into the results of a base search.
 * SearchCache reads the candidates from the layers and keeps those of the last area,
 * groupCandidates filters and orders them for one search, and LayerResultIterator delivers them
 * between the base molecules. The cached candidates carry no distance; it is given during
 * grouping, and the iterator relies on it for the merge. The iterator turns a candidate into a
 * molecule when its turn comes, so layers may go away in between.
 */
#include "mapdata/engine/layersearch.h"

#include "foundation/geometry.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/housenumber.h"
#include "mapdata/tables/collation.h"

#include <algorithm>
#include <utility>

namespace RetrievalEngine {

namespace layersearch {

// ---------------------------------------------------------------- cache

void SearchCache::clear()
{
    ScopedLockGuard lock(m_lock);
    m_names.box = {};
    // The flag alone makes the next call read the layers again; the old candidates stay in memory
    // until then.
    m_filled = false;
}

std::vector<Candidate> SearchCache::candidates(const SearchArea& area, const std::vector<LayerSource>& layers)
{
    {
        ScopedLockGuard lock(m_lock);
        // A hit needs the same box, search flag and polyline, point for point. The layers are not
        // compared, so after a change of layers clear must run before the new set is seen. The
        // name filter is not compared either, as groupCandidates applies it afterwards.
        if (m_filled && m_names.box.equals(area.box) && m_lastSearchFlag == area.pointSearch
            && m_polyline.size() == area.shapePoints.size()
            && std::equal(m_polyline.begin(), m_polyline.end(), area.shapePoints.begin(),
                [](const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; }))
            return m_candidates;
    }
    // The layers are read without the lock: the matcher takes the map lock.
    NameCandidates names;
    std::vector<Candidate> fresh;
    for (const LayerSource& layer : layers) {
        if (!layer.database)
            continue;
        namematch::matchStreetName(*layer.database, names, area);
        fresh.reserve(fresh.size() + names.records.size());
        for (NameRecord& record : names.records) {
            // A negative distance means not measured, which settle tests for.
            record.distance = -1.0f;
            fresh.push_back(Candidate { std::move(record), layer.number });
        }
    }
    // Two callers that both missed may both read the layers; the one that locks last leaves its
    // result in the cache.
    ScopedLockGuard lock(m_lock);
    m_names = std::move(names);
    m_names.box = area.box;
    m_lastSearchFlag = area.pointSearch;
    m_polyline = area.shapePoints;
    m_candidates = fresh;
    m_filled = true;
    ++m_refills;
    return fresh;
}

std::uint32_t SearchCache::refillsForTests()
{
    ScopedLockGuard lock(m_lock);
    return m_refills;
}

// ---------------------------------------------------------------- groups

double distanceFrom(
    const FloatPoint& position, const FloatPoint& centre, const std::vector<FloatPoint>& polyline)
{
    // Fewer than two points make no line, so the distance is then taken from the centre.
    return polyline.size() < 2 ? greatCircleDistance(centre.x, centre.y, position.x, position.y)
                               : distanceToPolyline(position, polyline);
}

std::vector<Candidate> groupCandidates(std::vector<Candidate> candidates, const SearchArea& area)
{
    std::vector<Candidate> first;
    std::vector<Candidate> second;
    for (Candidate& c : candidates) {
        if (!namematch::passesFilter(c.record, area.filter))
            continue;
        // A candidate enters one group at most, and the groups are sorted apart. A match at the
        // start of the name therefore comes before a later match, even when that one is nearer.
        if (namematch::foldedStartsWith(c.record.name, area.nameFilter))
            first.push_back(std::move(c));
        else if (area.filter.laterMatches && namematch::foldedContainsLater(c.record.name, area.nameFilter))
            second.push_back(std::move(c));
    }
    const FloatPoint centre = toDegrees(area.box.center());
    auto order = [&](std::vector<Candidate>& group) {
        for (Candidate& c : group)
            namematch::giveDistance(c.record, area.filter, centre, area.shapePoints);
        std::sort(group.begin(), group.end(), [](const Candidate& a, const Candidate& b) {
            return namematch::deliveredBefore(a.record, b.record);
        });
    };
    order(first);
    order(second);
    first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
    return first;
}

// ---------------------------------------------------------------- iterators

ElementListIterator::ElementListIterator(std::vector<MapElementHandle> elements)
    : m_elements(std::move(elements))
{
}

bool ElementListIterator::next()
{
    // Stops at the size of the list, so calls past the end change nothing.
    if (m_next < m_elements.size())
        ++m_next;
    return isValid();
}

MapElementHandle& ElementListIterator::current(MapElementHandle& out)
{
    out = isValid() ? m_elements[m_next] : MapElementHandle();
    return out;
}

LayerResultIterator::LayerResultIterator(IMapSearch& engine, MoleculeSearchHandle base,
    const FloatPoint& centre, std::vector<FloatPoint> polyline, std::vector<Candidate> candidates)
    : m_engine(engine)
    , m_base(std::move(base))
    , m_centre(centre)
    , m_polyline(std::move(polyline))
    , m_candidates(std::move(candidates))
{
    settle();
}

double LayerResultIterator::baseDistance(IGeoMolecule& molecule)
{
    // One base molecule may be compared with many candidates, so its distance is kept under its
    // address.
    if (m_measured != &molecule) {
        MoleculePoint point;
        molecule.locateHouseNumber(point, HouseNumber());
        m_measuredDistance = point.elementId == 0xFFFFFFFFu
            ? -1.0
            : distanceFrom({ point.x, point.y }, m_centre, m_polyline);
        m_measured = &molecule;
    }
    return m_measuredDistance;
}

void LayerResultIterator::settle()
{
    MoleculeHandle base;
    if (m_base && m_base->isValid())
        m_base->current(base);
    while (m_next < m_candidates.size()) {
        const NameRecord& next = m_candidates[m_next].record;
        if (base) {
            // A base molecule without a position is placed by name.
            const double baseAt = next.distance >= 0.0f ? baseDistance(*base) : -1.0;
            // A tie goes to the candidate, by distance as by name. With the base at 120 and
            // candidates at 80, 120 and 150, the order is 80, 120, base, 150.
            const bool baseFirst = baseAt >= 0.0
                ? double(next.distance) > baseAt
                : collateCompare(next.name.c_str(), base->getName().c_str()) > 0;
            if (baseFirst)
                break;
        }
        // An id too large for a layer id, or a layer removed since the
        // search, gives no element: the candidate is passed over.
        MoleculeHandle molecule;
        if ((next.key & ~RetrievalEngineImpl::kLayerIdMask) == 0)
            m_engine.moleculeById(
                molecule, RetrievalEngineImpl::layerId(m_candidates[m_next].layerNumber, next.key), 0);
        if (molecule) {
            m_current = std::move(molecule);
            m_onCandidate = true;
            return;
        }
        ++m_next;
    }
    // No candidate comes first, so the base molecule is next. When the base search has ended too,
    // this handle is empty and marks the end.
    m_current = std::move(base);
    m_onCandidate = false;
}

bool LayerResultIterator::next()
{
    if (!m_current)
        return false;
    // Just the source that gave the current result moves on; the other keeps its place and is
    // compared again in settle.
    if (m_onCandidate)
        ++m_next;
    else if (m_base) {
        m_base->next();
        // The next molecule may be created at the address of the old one, so the kept distance
        // must be dropped here.
        m_measured = nullptr;
    }
    settle();
    return isValid();
}

MoleculeHandle& LayerResultIterator::current(MoleculeHandle& out)
{
    out = m_current;
    return out;
}

} // namespace layersearch

} // namespace RetrievalEngine
