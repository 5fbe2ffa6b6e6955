// The molecule searches of a map: objects that deliver the streets (geo
// molecules) or points of interest a search found, one at a time. A new
// search already stands on its first result, or is invalid.
//
//   AreaMoleculeSearch   walks the elements of the search box and makes one
//                        street per name it meets (maps of search level
//                        below 15), in the index's order;
//   TableMoleculeSearch  delivers the name records the street-name matcher
//                        collected, grouped and ordered (level 15 and up);
//   PoiMoleculeSearch    the same over the map's global point-of-interest
//                        records;
//   PoiCursorSearch      walks the point-of-interest table by its key.
//
// The table searches share the map's SearchState: a search reuses the
// candidates of the last one made for the same box and flags, and refills
// them otherwise. The state's own lock guards it; the refill itself reads
// the map under the map lock with the state's lock released.
//
// A search is used by one thread at a time; the map is not owned.
#pragma once

#include "mapdata/engine/engineobjects.h"
#include "mapdata/engine/namematch.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/engine/searchfilter.h"
#include "mapdata/tables/fsrtable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class MapDatabase;
class RteCrawler;

// A single-element molecule of an element under a name (a point of
// interest).
RetrievalEngine::MoleculeHandle moleculeByName(
    MapDatabase* database, std::uint32_t key, const std::u16string& name, std::uint16_t language);

namespace moleculesearch {

// The next record of two groups in delivery order: the first group while it
// lasts, then the second.
class GroupQueue {
public:
    void assign(std::vector<NameRecord> first, std::vector<NameRecord> second);
    // Null when both are used up.
    const NameRecord* take();
    // The record the next take would give, or null.
    const NameRecord* peek() const;

private:
    std::vector<NameRecord> m_first;
    std::vector<NameRecord> m_second;
    std::size_t m_next = 0;
};

} // namespace moleculesearch

// The base of the area and table searches: the map, the current molecule,
// and the elements of the molecules already delivered.
class MoleculeSearch : public RetrievalEngine::IMoleculeSearch {
public:
    MoleculeSearch(MapDatabase* database, bool noCrawl);
    ~MoleculeSearch() override;

    RetrievalEngine::MoleculeHandle& current(RetrievalEngine::MoleculeHandle& out) override;
    bool isValid() override { return bool(m_current); }

protected:
    // A new molecule of the element under the name and alternative; the
    // crawl gathers its elements into the seen set.
    // False when no molecule was made (a name position a molecule id cannot
    // carry); the current molecule is then empty.
    bool createMolecule(const std::u16string& name, std::uint32_t id, std::uint32_t type, bool unrestricted);
    bool createMoleculeUncrawled(const std::u16string& name, std::uint32_t id, std::uint32_t type);

    std::unique_ptr<RteCrawler> m_crawler;
    RetrievalEngine::MoleculeHandle m_current;
    MapDatabase* m_database;
    std::set<std::uint32_t> m_seenSet;
    std::uint8_t m_noCrawl;
};

class AreaMoleculeSearch final : public MoleculeSearch {
public:
    AreaMoleculeSearch(MapDatabase* database, const SearchArea& area);

    bool next() override;

private:
    // Steps past the elements whose group number the filter refuses.
    void passOverFiltered();
    // The names of the element at the cursor, cut at "/", "\" and "~"; the
    // forms after a "~" are left out.
    void readNames();

    SearchFilter m_filter;
    bool m_started = false;
    AreaCursor m_areaElements;
    std::vector<std::u16string> m_pendingNames;
    std::size_t m_pendingFront = 0;
    std::u16string m_currentName;
    std::uint32_t m_nameIndex = 0;
};

class TableMoleculeSearch final : public MoleculeSearch {
public:
    TableMoleculeSearch(MapDatabase* database, const SearchArea& area, bool noCrawl);

    bool next() override;

private:
    moleculesearch::GroupQueue m_groups;
};

class PoiMoleculeSearch final : public RetrievalEngine::IMoleculeSearch {
public:
    PoiMoleculeSearch(MapDatabase* database, const SearchArea& area, std::uint16_t code);

    bool next() override;
    RetrievalEngine::MoleculeHandle& current(RetrievalEngine::MoleculeHandle& out) override;
    bool isValid() override { return bool(m_current); }

private:
    MapDatabase* m_database;
    RetrievalEngine::MoleculeHandle m_current;
    moleculesearch::GroupQueue m_groups;
};

class PoiCursorSearch final : public RetrievalEngine::IMoleculeSearch {
public:
    // The records of the global point-of-interest table whose key begins
    // with the code, the value and the text (at most 64 bytes in the
    // device's code page).
    PoiCursorSearch(
        MapDatabase* database, std::uint16_t code, std::uint16_t value, const std::u16string& text);

    bool next() override;
    RetrievalEngine::MoleculeHandle& current(RetrievalEngine::MoleculeHandle& out) override;
    bool isValid() override;

    // The 68-byte key: code, value, then the text cut at 64 bytes.
    static std::vector<std::uint8_t> makeKey(
        std::uint16_t code, std::uint16_t value, const std::u16string& text);

private:
    // Passes over the records of a language below 100 while the map's
    // filter refuses flagged candidates.
    void skip();

    MapDatabase* m_database;
    FsrCursorHolder m_query;
    bool m_refuseFlagged = false;
};
