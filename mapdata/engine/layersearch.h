// The name searches of the engine facade over its named layers. After the
// base map has answered a search, the street-name matcher collects the name
// records of every layer's first-level map inside the search box; the records
// that pass the search filter and match the name filter form two groups (the
// name begins with the filter; it holds the filter further on), each given
// distances and put in delivery order as a map's own table search does. The
// result iterator then merges them into the base result, by distance where
// the candidate has one and by name otherwise, and hands out each candidate as
// the layer's element wrapped with a layer-tagged id.
//
// The candidates are kept between searches in the facade's SearchCache: a
// search with the same box, point-search flag and polyline reuses them. The
// cache's own lock guards it while a search checks, copies or stores it; the
// layers' maps are read with the lock released, so it is innermost.
#pragma once

#include "foundation/critsec.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/engine/namematch.h"
#include "mapdata/engine/searchfilter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MapDatabase;

namespace RetrievalEngine {

namespace layersearch {

// A name record of a layer, with the number of the layer it came from.
struct Candidate {
    NameRecord record;
    std::uint8_t layerNumber = 0;
};

// A layer to search: its number and its first level's map.
struct LayerSource {
    std::uint8_t number = 0;
    MapDatabase* database = nullptr;
};

// The candidates of the last layer search and what they were collected for.
class SearchCache {
public:
    // Forgets the candidates: a layer came or went, or the base set opened.
    void clear();
    // The candidates of the layers for the area's box (and point-search flag
    // and polyline): a copy of the kept ones when they were collected for the
    // same, else collected afresh and kept.
    std::vector<Candidate> candidates(const SearchArea& area, const std::vector<LayerSource>& layers);
    // How often the layers were read (for tests).
    std::uint32_t refillsForTests();

private:
    CritSec m_lock;
    // The matcher's record of the last layer read: its box and name records.
    NameCandidates m_names;
    bool m_filled = false;
    std::uint8_t m_lastSearchFlag = 0;
    std::vector<FloatPoint> m_polyline;
    std::vector<Candidate> m_candidates;
    std::uint32_t m_refills = 0;
};

// The candidates that the search delivers, in delivery order: the first
// group (the name begins with the name filter), then, when the filter asks
// for later matches, the second (the name holds it further on).
std::vector<Candidate> groupCandidates(std::vector<Candidate> candidates, const SearchArea& area);

// The distance of a position as the candidates get theirs: from the
// polyline of two or more points, else from `centre`.
double distanceFrom(
    const FloatPoint& position, const FloatPoint& centre, const std::vector<FloatPoint>& polyline);

// Replays a list of element handles as an area element iterator: the
// elements of a search along them are read once and handed on.
class ElementListIterator final : public AreaElementIterator {
public:
    explicit ElementListIterator(std::vector<MapElementHandle> elements);
    bool next() override;
    MapElementHandle& current(MapElementHandle& out) override;
    bool isValid() override { return m_next < m_elements.size(); }

private:
    std::vector<MapElementHandle> m_elements;
    std::size_t m_next = 0;
};

// The base result merged with the candidates of the layers. The current
// molecule is the base result's while no candidate is left, or while the
// next candidate lies further away than the base molecule (both with a
// distance) or, without a distance, comes after it by name; otherwise it is
// the candidate, as the layer's element from the engine. Ties go to the
// candidate.
class LayerResultIterator final : public IMoleculeSearch {
public:
    // `engine` makes the layer elements from layer-tagged ids and outlives
    // the iterator; `base` may be empty.
    LayerResultIterator(IMapSearch& engine, MoleculeSearchHandle base, const FloatPoint& centre,
        std::vector<FloatPoint> polyline, std::vector<Candidate> candidates);

    bool next() override;
    MoleculeHandle& current(MoleculeHandle& out) override;
    bool isValid() override { return bool(m_current); }

private:
    // Makes the current molecule from where the base result and the next
    // candidate stand.
    void settle();
    // The base molecule's distance; negative when it has no position.
    double baseDistance(IGeoMolecule& molecule);

    IMapSearch& m_engine;
    MoleculeSearchHandle m_base;
    FloatPoint m_centre;
    std::vector<FloatPoint> m_polyline;
    std::vector<Candidate> m_candidates;
    std::size_t m_next = 0;
    MoleculeHandle m_current;
    bool m_onCandidate = false;
    // The distance of the base molecule it was computed for.
    IGeoMolecule* m_measured = nullptr;
    double m_measuredDistance = -1.0;
};

} // namespace layersearch

} // namespace RetrievalEngine
