// The result sets of a map's name searches: a name group (the molecule ids
// found under one name) and the result iterator that cuts a search's
// molecules into such groups; and the value functions the map storage and
// the engine share. The map is not owned: the caller keeps it open while it
// uses these objects.
#pragma once

#include "mapdata/engine/engineobjects.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MapDatabase;

class NameGroup final : public RetrievalEngine::INameGroup {
public:
    // The streets of that name in an area: the map's search filter is set to
    // gather elements (and stays so), the search runs with the name as its
    // filter, and the first result and every further one whose name equals
    // the group's in collation order are taken.
    NameGroup(MapDatabase* database, const std::u16string& name, std::uint32_t areaId);
    // The same in the box of a postal code.
    NameGroup(MapDatabase* database, const std::u16string& name, std::uint16_t postalCode,
        std::uint32_t selector, std::uint32_t areaId);
    // One group holding one molecule id.
    NameGroup(MapDatabase* database, const std::u16string& name, std::uint32_t firstId, bool);

    const std::u16string& name() override { return m_name; }
    const std::vector<std::uint32_t>& elementIds() override { return m_elementIds; }
    void addElement(std::uint32_t moleculeId) override { m_elementIds.push_back(moleculeId); }

private:
    void collect(RetrievalEngine::IMoleculeSearch* search);

    MapDatabase* m_database;
    std::vector<std::uint32_t> m_elementIds;
    std::u16string m_name;
};

// The name groups of a search, in the search's order: consecutive molecules
// of equal names (in collation order) form one group.
class ResultIterator final : public RetrievalEngine::IResultIterator {
public:
    ResultIterator(MapDatabase* database, const RetrievalEngine::MoleculeSearchHandle& source);

    bool next() override;
    RetrievalEngine::NameGroupHandle& current(RetrievalEngine::NameGroupHandle& out) override;
    bool isValid() override { return bool(m_current); }

private:
    void buildGroup();

    MapDatabase* m_database;
    RetrievalEngine::MoleculeSearchHandle m_source;
    RetrievalEngine::NameGroupHandle m_current;
};

namespace resultsets {

// 8-bit text in the device's code page up to `end` (or the zero byte when
// `end` is null) as title-cased wide text; an empty text for null.
std::u16string toWideName(const char* text, const char* end);
bool bytesEqual(const void* range, std::size_t size, const void* other);

} // namespace resultsets
