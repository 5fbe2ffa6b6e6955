#include "mapdata/engine/resultsets.h"

#include "mapdata/engine/mapdatabase.h"
#include "mapdata/storage/titlecase.h"
#include "mapdata/tables/collation.h"
#include "platform/text/codepage.h"

#include <cstring>
#include <string_view>

namespace {

bool sameName(const std::u16string& a, const std::u16string& b)
{
    return collateCompare(a.c_str(), b.c_str()) == 0;
}

// The map's filter as a name group leaves it: not the initial one, and the
// molecules gather their elements.
void setGroupFilter(MapDatabase* database)
{
    SearchFilter filter = database->searchFilterCopy();
    filter.initial = 0;
    filter.gatherElements = 1;
    database->storeSearchFilter(filter);
}

// The name a molecule is grouped under: its marked name, or its name when
// it has no marked (secondary) form, so that streets without one do not all
// fall into one group of the empty name.
std::u16string groupName(RetrievalEngine::IGeoMolecule& molecule)
{
    std::u16string name = molecule.getMarkedName();
    return name.empty() ? molecule.getName() : name;
}

} // namespace

// ---------------------------------------------------------------- name groups

NameGroup::NameGroup(MapDatabase* database, const std::u16string& name, std::uint32_t areaId)
    : m_database(database)
    , m_name(name)
{
    setGroupFilter(database);
    RetrievalEngine::MoleculeSearchHandle search = database->doSearchInArea(areaId, m_name.c_str(), true);
    collect(search.get());
}

NameGroup::NameGroup(MapDatabase* database, const std::u16string& name, std::uint16_t postalCode,
    std::uint32_t selector, std::uint32_t areaId)
    : m_database(database)
    , m_name(name)
{
    setGroupFilter(database);
    RetrievalEngine::MoleculeSearchHandle search
        = database->doSearchPostalArea(postalCode, selector, areaId, m_name.c_str(), true);
    collect(search.get());
}

NameGroup::NameGroup(MapDatabase* database, const std::u16string& name, std::uint32_t firstId, bool)
    : m_database(database)
    , m_elementIds { firstId }
    , m_name(name)
{
}

void NameGroup::collect(RetrievalEngine::IMoleculeSearch* search)
{
    if (!search || !search->isValid())
        return;
    RetrievalEngine::MoleculeHandle molecule;
    // The first result is taken whatever its name.
    if (search->current(molecule))
        m_elementIds.push_back(molecule->getId());
    while (search->next()) {
        if (search->current(molecule) && sameName(groupName(*molecule), m_name))
            m_elementIds.push_back(molecule->getId());
    }
}

// ---------------------------------------------------------------- result iterator

ResultIterator::ResultIterator(MapDatabase* database, const RetrievalEngine::MoleculeSearchHandle& source)
    : m_database(database)
    , m_source(source)
{
    buildGroup();
}

void ResultIterator::buildGroup()
{
    m_current = {};
    RetrievalEngine::MoleculeHandle molecule;
    if (!m_source || !m_source->isValid() || !m_source->current(molecule))
        return;
    const std::u16string name = groupName(*molecule);
    NameGroup* group = new (std::nothrow) NameGroup(m_database, name, molecule->getId(), true);
    if (!group)
        return;
    m_current = zeb::adopt<RetrievalEngine::NameGroupHandle>(group);
    if (!m_current)
        return;
    // Consecutive molecules of the same name join the group; the first of
    // another name begins the next one.
    while (m_source->next()) {
        if (!m_source->current(molecule) || !sameName(groupName(*molecule), name))
            break;
        group->addElement(molecule->getId());
    }
}

bool ResultIterator::next()
{
    buildGroup();
    return isValid();
}

RetrievalEngine::NameGroupHandle& ResultIterator::current(RetrievalEngine::NameGroupHandle& out)
{
    out = m_current;
    return out;
}

// ---------------------------------------------------------------- values

namespace resultsets {

std::u16string toWideName(const char* text, const char* end)
{
    if (!text)
        return {};
    const std::size_t length = end ? std::size_t(end - text) : std::strlen(text);
    std::u16string wide = platform::toWide(std::string_view(text, length), CP_ACP);
    if (!wide.empty())
        normalizeName(wide.data(), wide.data() + wide.size());
    return wide;
}

bool bytesEqual(const void* range, std::size_t size, const void* other)
{
    return size == 0 || std::memcmp(range, other, size) == 0;
}

} // namespace resultsets
