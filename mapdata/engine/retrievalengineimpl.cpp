#include "mapdata/engine/retrievalengineimpl.h"

#include <new>
#include <utility>

namespace RetrievalEngine {

// ---------------------------------------------------------------- lifetime

RetrievalEngineImpl::LayerTable::LayerTable()
{
    for (std::uint32_t n = m_capacity; n-- > 0;)
        m_freeNumbers.push_back(std::uint8_t(n));
}

RetrievalEngineHandle RetrievalEngineImpl::create(const BlockCacheHandle& cache)
{
    MapListPtr base = MapList::createShared(cache);
    if (!base)
        return {};
    return zeb::adopt<RetrievalEngineHandle>(new (std::nothrow) RetrievalEngineImpl(std::move(base)));
}

RetrievalEngineHandle RetrievalEngineImpl::createWithOwnCache(std::uint32_t kilobytes)
{
    MapListPtr base = MapList::create(kilobytes);
    if (!base)
        return {};
    return zeb::adopt<RetrievalEngineHandle>(new (std::nothrow) RetrievalEngineImpl(std::move(base)));
}

RetrievalEngineImpl::RetrievalEngineImpl(MapListPtr base)
    : m_baseList(std::move(base))
{
}

RetrievalEngineImpl::~RetrievalEngineImpl()
{
    // The base list goes first; the gate, the draw context and the layers
    // follow as members.
    m_baseList = MapListPtr();
}

// ---------------------------------------------------------------- operations of the facade

bool RetrievalEngineImpl::open(const std::u16string& path)
{
    m_searchCache.m_box = {};
    const bool ok = m_baseList->open(path);
    m_firstDatabase = databaseForScale(0.0f, nullptr);
    return ok;
}

void RetrievalEngineImpl::close()
{
    m_firstDatabase = nullptr;
    m_baseList->close();
}

bool RetrievalEngineImpl::hasHouseNumbers() { return m_baseList->isMapOpen(); }

std::int32_t RetrievalEngineImpl::paint(MapPaintPass* pass, float scale, PaintCallbacks* callbacks)
{
    if (pass && pass->drawContext().get() != m_viewContext.get())
        m_viewContext = pass->drawContext();
    return m_baseList->paint(pass, scale, callbacks);
}

MoleculeSearchHandle& RetrievalEngineImpl::searchAlongElement(MoleculeSearchHandle& out,
    const AreaElementIteratorHandle& elements, std::int32_t radius, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    return m_baseList->searchAlongElement(out, elements, radius, nameFilter);
}

bool RetrievalEngineImpl::addLayer(const std::u16string&) { return false; }

void RetrievalEngineImpl::removeLayer(const std::u16string&) { }

void RetrievalEngineImpl::removeAllLayers() { }

// ---------------------------------------------------------------- forwarded to the base list

ElementTypeListPtr& RetrievalEngineImpl::listElementTypes(ElementTypeListPtr& out)
{
    return m_baseList->listElementTypes(out);
}

AreaStreetSet& RetrievalEngineImpl::collectAreaStreets(AreaStreetSet& out, std::uint32_t cookie)
{
    return m_baseList->collectAreaStreets(out, cookie);
}

PoiSubcodeSet& RetrievalEngineImpl::poiSubcodes(PoiSubcodeSet& out, std::uint32_t category)
{
    return m_baseList->poiSubcodes(out, category);
}

bool RetrievalEngineImpl::hasCountryCookies() { return m_baseList->hasCountryCookies(); }

std::vector<CountryInfoPtr>& RetrievalEngineImpl::queryCountries(
    std::vector<CountryInfoPtr>& out, std::uint32_t language)
{
    return m_baseList->queryCountries(out, language);
}

std::vector<FederalStateInfoPtr>& RetrievalEngineImpl::queryFederalStates(
    std::vector<FederalStateInfoPtr>& out, std::uint32_t country, std::uint32_t language)
{
    return m_baseList->queryFederalStates(out, country, language);
}

PostalCodeCursorPtr& RetrievalEngineImpl::queryPostalCodes(
    PostalCodeCursorPtr& out, const std::u16string& key, std::uint32_t value)
{
    return m_baseList->queryPostalCodes(out, key, value);
}

CountryInfoPtr& RetrievalEngineImpl::countryByCode(
    CountryInfoPtr& out, std::uint32_t code, std::uint32_t language)
{
    return m_baseList->countryByCode(out, code, language);
}

FederalStateInfoPtr& RetrievalEngineImpl::federalStateByCode(
    FederalStateInfoPtr& out, std::uint32_t code, std::uint32_t language)
{
    return m_baseList->federalStateByCode(out, code, language);
}

std::uint32_t RetrievalEngineImpl::parentArea(std::uint32_t cookie, std::uint32_t level)
{
    return m_baseList->parentArea(cookie, level);
}

FloatBox& RetrievalEngineImpl::areaBox(FloatBox& out, std::uint32_t cookie)
{
    return m_baseList->areaBox(out, cookie);
}

bool RetrievalEngineImpl::areaElementIds(std::uint32_t cookie, std::vector<std::uint32_t>& cookies)
{
    return m_baseList->areaElementIds(cookie, cookies);
}

std::u16string& RetrievalEngineImpl::areaName(std::u16string& out, std::uint32_t cookie)
{
    return m_baseList->areaName(out, cookie);
}

std::u16string& RetrievalEngineImpl::typeName(std::u16string& out, std::uint32_t typeCode)
{
    return m_baseList->typeName(out, typeCode);
}

void RetrievalEngineImpl::setSearchFilter(const SearchFilter& filter) { m_baseList->setSearchFilter(filter); }

const SearchFilter* RetrievalEngineImpl::searchFilter() { return m_baseList->searchFilter(); }

bool RetrievalEngineImpl::isMapOpen() { return m_baseList->isMapOpen(); }

MoleculeHandle& RetrievalEngineImpl::moleculeById(MoleculeHandle& out, std::uint32_t id, std::uint32_t type)
{
    return m_baseList->moleculeById(out, id, type);
}

MoleculeHandle& RetrievalEngineImpl::moleculeByKey(
    MoleculeHandle& out, std::uint32_t key, const std::u16string& name, std::uint32_t language)
{
    return m_baseList->moleculeByKey(out, key, name, language);
}

MoleculeSearchHandle& RetrievalEngineImpl::searchPostalArea(MoleculeSearchHandle& out,
    std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter)
{
    return m_baseList->searchPostalArea(out, postalCode, selector, areaId, nameFilter);
}

MoleculeSearchHandle& RetrievalEngineImpl::searchInArea(
    MoleculeSearchHandle& out, std::uint32_t cookie, const char16_t* nameFilter)
{
    return m_baseList->searchInArea(out, cookie, nameFilter);
}

MoleculeSearchHandle& RetrievalEngineImpl::searchAroundPoint(
    MoleculeSearchHandle& out, const FloatPoint& point, std::int32_t radius, const char16_t* nameFilter)
{
    return m_baseList->searchAroundPoint(out, point, radius, nameFilter);
}

MoleculeSearchHandle& RetrievalEngineImpl::searchInBox(
    MoleculeSearchHandle& out, const FloatBox& box, const char16_t* nameFilter)
{
    return m_baseList->searchInBox(out, box, nameFilter);
}

MoleculeSearchHandle& RetrievalEngineImpl::searchPois(
    MoleculeSearchHandle& out, const std::u16string& name, std::uint32_t category)
{
    return m_baseList->searchPois(out, name, category);
}

CitySearchHandle& RetrievalEngineImpl::citiesOfArea(CitySearchHandle& out, std::uint32_t cookie)
{
    return m_baseList->citiesOfArea(out, cookie);
}

CitySearchHandle& RetrievalEngineImpl::searchCities(
    CitySearchHandle& out, const std::u16string& namePrefix, std::uint32_t country, std::uint32_t state)
{
    return m_baseList->searchCities(out, namePrefix, country, state);
}

CityRecordHandle& RetrievalEngineImpl::cityOfElement(
    CityRecordHandle& out, std::uint32_t id, std::uint32_t language)
{
    return m_baseList->cityOfElement(out, id, language);
}

AreaRecordIteratorHandle& RetrievalEngineImpl::cursorInBox(
    AreaRecordIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to)
{
    return m_baseList->cursorInBox(out, box, from, to);
}

AreaElementIteratorHandle& RetrievalEngineImpl::elementsInBox(
    AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to)
{
    return m_baseList->elementsInBox(out, box, from, to);
}

NameGroupHandle& RetrievalEngineImpl::nameGroupInPostalArea(NameGroupHandle& out, const std::u16string& name,
    std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId)
{
    return m_baseList->nameGroupInPostalArea(out, name, postalCode, selector, areaId);
}

NameGroupHandle& RetrievalEngineImpl::nameGroupInArea(
    NameGroupHandle& out, const std::u16string& name, std::uint32_t cookie)
{
    return m_baseList->nameGroupInArea(out, name, cookie);
}

ResultIteratorHandle& RetrievalEngineImpl::resultsInPostalArea(ResultIteratorHandle& out,
    std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter)
{
    return m_baseList->resultsInPostalArea(out, postalCode, selector, areaId, nameFilter);
}

ResultIteratorHandle& RetrievalEngineImpl::resultsInArea(
    ResultIteratorHandle& out, std::uint32_t cookie, const char16_t* nameFilter)
{
    return m_baseList->resultsInArea(out, cookie, nameFilter);
}

bool RetrievalEngineImpl::hasDatasetTables() { return m_baseList->hasDatasetTables(); }

bool RetrievalEngineImpl::hasNames() { return m_baseList->hasNames(); }

bool RetrievalEngineImpl::isOpen() { return m_baseList->isOpen(); }

FloatBox& RetrievalEngineImpl::boundingBox(FloatBox& out) { return m_baseList->boundingBox(out); }

MapElementHandle& RetrievalEngineImpl::elementById(MapElementHandle& out, std::uint32_t id)
{
    return m_baseList->elementById(out, id);
}

BlockCacheHandle& RetrievalEngineImpl::blockCache(BlockCacheHandle& out)
{
    return m_baseList->blockCache(out);
}

void RetrievalEngineImpl::resetSearchState() { m_baseList->resetSearchState(); }

MapElementHandle& RetrievalEngineImpl::elementAt(MapElementHandle& out, const FloatBox& pickBox, float scale)
{
    return m_baseList->elementAt(out, pickBox, scale);
}

MapDatabase* RetrievalEngineImpl::databaseForScale(float scale, float* limit)
{
    return m_baseList->databaseForScale(scale, limit);
}

std::u16string RetrievalEngineImpl::stylePathForScale(float scale, bool alternative)
{
    return m_baseList->stylePathForScale(scale, alternative);
}

bool RetrievalEngineImpl::selectStyles(float scale, std::uint32_t alternative)
{
    return m_baseList->selectStyles(scale, alternative);
}

std::int32_t RetrievalEngineImpl::drawContextQuery(
    const std::vector<FloatPoint>& points, std::int32_t styleIndex)
{
    return m_baseList->drawContextQuery(points, styleIndex);
}

void RetrievalEngineImpl::releaseView(EngineViewHandle view) { m_baseList->releaseView(std::move(view)); }

void RetrievalEngineImpl::viewHook(std::uintptr_t first, std::uintptr_t second)
{
    m_baseList->viewHook(first, second);
}

} // namespace RetrievalEngine
