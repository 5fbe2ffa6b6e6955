// The cursors under every map query that walks elements. A RecordCursor
// stands on one 16-byte record of a map's spatial index: placed by element id,
// or walking the records of the leaves below a query box. An AreaCursor also
// builds each element's geometry from the element data and skips the elements
// whose own box misses the query box (or whose group number lies outside its
// group range).
//
// Cursors are plain values: copies take new counted references of the files
// and pages they hold, so a cursor still reads its pages after the map is
// closed. They have no lock of their own and stay on one thread.
#pragma once

#include "mapdata/cache/cachedfile.h"
#include "mapdata/engine/geoelement.h"
#include "mapdata/storage/coordinates.h"
#include "mapdata/storage/ridindex.h"

#include <cstdint>
#include <vector>

class NamesFile;
struct NameAlternative;

// The road network has a crossing cursor of the same name; the index cursor
// links under a name of its own, so that a program holding both links.
inline namespace rid_cursor {

class RecordCursor {
public:
    RecordCursor() = default;

    // The record of an element id. Invalid unless the id's page is a leaf of
    // the index and its slot lies below the leaf's entry count: ids come back
    // from stored targets and route files.
    [[nodiscard]] static RecordCursor atId(const RidIndex& index, std::uint32_t id);
    // The first record of the first leaf below the box (normalised); invalid
    // at once when the index has no root.
    [[nodiscard]] static RecordCursor firstInBox(const RidIndex& index, const IntBox& box);

    // The next record of the leaf, else the first record of the next leaf
    // below the box; past the last record the cursor stays invalid. Takes no
    // lock: pages come through the block cache.
    void next();
    bool isValid() const { return m_page.data() != nullptr && m_record != nullptr; }
    // The packed id of the current record; rid::kNoElement when invalid.
    std::uint32_t position() const;

    // The current record's 16 bytes (valid only); they stay loaded while the
    // cursor stands on them.
    const std::uint8_t* record() const { return m_record; }
    std::uint32_t dataOffset() const;
    std::uint16_t group() const;
    std::uint32_t nameOffset() const;
    const IntBox& queryBox() const { return m_queryBox; }
    // Steps taken inside the current leaf.
    std::uint32_t ordinal() const { return m_ordinal; }
    std::uint32_t version() const { return m_version; }

private:
    // Stands on the first record of the walk's current leaf, or ends.
    void enterLeaf();

    PageCursor m_page;
    const std::uint8_t* m_record = nullptr;
    std::uint32_t m_entryCount = 0;
    RidAreaWalk m_walk;
    CachedFileHandle m_indexFile;
    std::uint32_t m_version = 0;
    std::uint32_t m_ordinal = 0;
    IntBox m_queryBox {};
};

} // namespace rid_cursor

class AreaCursor {
public:
    AreaCursor() = default;

    // Under the map lock: a cursor over the elements of the index whose box
    // meets `box`, built from `dataFile` in the index's coordinate mode, then
    // loaded. With groupFrom < groupTo only elements whose group number lies
    // in [groupFrom, groupTo) count.
    [[nodiscard]] static AreaCursor create(const RidIndex& index, const CachedFileHandle& dataFile,
        const IntBox& box, std::uint16_t groupFrom = 0, std::uint16_t groupTo = 0);

    // Under the map lock: builds the element of the current record and steps
    // on until one matches, or the records run out (the element is then
    // released). A record without an element (no geometry, a block that does
    // not fit, a full pool) does not match.
    void load();
    // The next record, then load.
    void next();

    bool isValid() const { return m_records.isValid(); }
    std::uint32_t position() const { return m_records.position(); }
    const RecordCursor& records() const { return m_records; }
    const GeoElementHandle& element() const { return m_element; }
    const IntBox& elementBox() const { return m_elementBox; }
    const PageCursor& dataPage() const { return m_dataPage; }
    std::uint16_t groupFrom() const { return m_groupFrom; }
    std::uint16_t groupTo() const { return m_groupTo; }

private:
    bool matches() const;

    RecordCursor m_records;
    IntBox m_elementBox {};
    PageCursor m_dataPage;
    GeoElementHandle m_element;
    CachedFileHandle m_dataFile;
    std::uint32_t m_coordinateMode = 0;
    std::uint16_t m_groupFrom = 0;
    std::uint16_t m_groupTo = 0;
};

// Under the map lock: the element of the cursor's current record, built from
// `dataFile` in that coordinate mode, with `dataPage` placed on the record's
// data (kept when it already is). Null for a record without an element.
[[nodiscard]] GeoElementHandle buildRecordElement(
    const RecordCursor& records, PageCursor& dataPage, const CachedFileHandle& dataFile, std::uint32_t mode);

// An element together with the index and data pages its record and data
// pointers point into: the pages stay loaded while the holder lives.
struct ElementData {
    RecordCursor record;
    PageCursor dataPage;
    GeoElementHandle element;
};

// Under the map lock: whether `dataFile` holds what the index points to. Of
// the records whose type has a coordinate block, the one with the largest
// data offset must have its whole block inside the file; blocks never cross
// a page, so the blocks before it then lie inside too. False for a data file
// that was cut short; true for an index without such records.
[[nodiscard]] bool dataFileHoldsIndex(const RidIndex& index, const CachedFileHandle& dataFile);

// Under the map lock: the element of an id, read from `dataFile` in the
// index's coordinate mode. The element is null for an id without a record or
// a record without an element.
[[nodiscard]] ElementData elementDataAt(
    const RidIndex& index, const CachedFileHandle& dataFile, std::uint32_t id);

// The name alternatives of an element id from the names file (the body of a
// map's name read): false when no names file is open or the id has no record.
[[nodiscard]] bool readElementName(
    const RidIndex& index, NamesFile* names, std::uint32_t id, std::vector<NameAlternative>& out);
