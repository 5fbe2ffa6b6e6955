/*
 * Lets several map sets answer as one: a base map list and a table of numbered layer lists.
 * Searches by box, area, point or corridor ask the base list first and merge in the layers' finds,
 * while country, city and area name questions go to the base list alone. Opening, closing and
 * layer changes enter one side of a gate, painting and merged queries the other. The top four bits
 * of a layer element's id lead back to its list. The cached first database doubles as the sign
 * that a set is open.
 */
#include "mapdata/engine/retrievalengineimpl.h"

#include "mapdata/engine/layerelement.h"
#include "mapdata/engine/layerstreets.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/engine/mergedcursor.h"
#include "mapdata/storage/coordinates.h"
#include "platform/text/wtext.h"

#include <new>
#include <string>
#include <utility>

namespace RetrievalEngine {

// ---------------------------------------------------------------- lifetime

RetrievalEngineImpl::LayerTable::LayerTable()
{
    // Filled from the highest number down, because numbers are taken from the back: the first
    // layer gets 0, the next 1. The test comes before the decrement, so the unsigned counter
    // reaches 0 without wrapping inside the loop.
    for (std::uint32_t n = m_capacity; n-- > 0;)
        m_freeNumbers.push_back(std::uint8_t(n));
}

// Shares the caller's block cache. An empty handle means that the base list or the engine itself
// could not be made; the allocation does not throw, so callers have to test the handle.
RetrievalEngineHandle RetrievalEngineImpl::create(const BlockCacheHandle& cache)
{
    MapListPtr base = MapList::createShared(cache);
    if (!base)
        return {};
    return zeb::adopt<RetrievalEngineHandle>(new (std::nothrow) RetrievalEngineImpl(std::move(base)));
}

// Differs from create() only in that the base list sets up its own cache from the size in
// kilobytes. Layers added later share that cache too, since addLayer() asks the base list for it.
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
    // The first argument is the side being entered and the second the opposite one; queries pass
    // them the other way round.
    GateEntry gate(m_gate.openClose, m_gate.query);
    // Kept candidates stem from searches on the previous state, so they are dropped before the set
    // changes.
    m_searchCache.clear();
    const bool ok = m_baseList->open(path);
    // Set after a failed open as well, so the pointer follows what the base list now has and not
    // what it had before. The result of open is reported separately.
    m_firstDatabase = databaseForScale(0.0f, nullptr);
    return ok;
}

void RetrievalEngineImpl::close()
{
    GateEntry gate(m_gate.openClose, m_gate.query);
    // The pointer is not owned and leads into the list's maps, so it is dropped before they close.
    // From here on searchesLayers() is false, although the layers stay in the table and join in
    // again after the next open().
    m_firstDatabase = nullptr;
    m_baseList->close();
}

// Answered by whether a map is open, exactly as isMapOpen() does.
bool RetrievalEngineImpl::hasHouseNumbers() { return m_baseList->isMapOpen(); }

namespace {

// Paints the layers over the base map: at the final level notice of the base
// paint, every layer's list paints into the same pass, without filling the
// background again. Everything else goes to the caller's callbacks.
class LayerPaintCallback final : public PaintCallbacks {
public:
    // Without callbacks from the caller the plain base object stands in, so the forwarding methods
    // need no null test. m_inner may then point into this very object, which is why it must not be
    // copied.
    LayerPaintCallback(PaintCallbacks* inner, std::list<RetrievalEngineImpl::LayerEntry>& layers, float scale)
        : m_inner(inner ? inner : &m_none)
        , m_layers(layers)
        , m_scale(scale)
    {
    }

    std::uint32_t onPaintBegin(MapPaintPass& pass) override
    {
        m_begin = m_inner->onPaintBegin(pass);
        // The level notices are needed to see the final one.
        return m_begin | 4u;
    }
    std::uint32_t onPaintLevel(MapPaintPass& pass, std::uint32_t levelKey, std::uint32_t& filter) override
    {
        // The caller's callback runs first, before a layer is painted, and its answer is the one
        // returned; the layers have no influence on it.
        const std::uint32_t answer = m_inner->onPaintLevel(pass, levelKey, filter);
        // The layers are point-of-interest data sets: none while the view
        // leaves points of interest out.
        const MapDrawContext* context = pass.drawContext().get();
        // Only the low byte tells the final level: a key of 0x12FF passes, 0x1201 does not. A pass
        // without a draw context counts as showing points of interest.
        if ((levelKey & 0xFFu) == 0xFFu && (!context || context->pointsOfInterestShown())) {
            // Must be off before the first layer paints, or its background would cover the base
            // map just drawn.
            pass.setBackgroundFill(false);
            for (RetrievalEngineImpl::LayerEntry& entry : m_layers)
                entry.m_list->paint(&pass, m_scale, nullptr);
        }
        return answer;
    }
    std::uint32_t onPaintElementId(MapPaintPass& pass, std::uint32_t typeCode) override
    {
        return m_inner->onPaintElementId(pass, typeCode);
    }
    std::uint32_t onPaintElement(MapPaintPass& pass, const MapElementHandle& element) override
    {
        return m_inner->onPaintElement(pass, element);
    }
    void onPaintLevelDone(MapPaintPass& pass, std::uint32_t levelKey) override
    {
        m_inner->onPaintLevelDone(pass, levelKey);
    }
    void onPaintDone(MapPaintPass& pass) override { m_inner->onPaintDone(pass); }

private:
    // Declared before m_inner, which may hold its address.
    PaintCallbacks m_none;
    PaintCallbacks* m_inner;
    std::list<RetrievalEngineImpl::LayerEntry>& m_layers;
    float m_scale;
    std::uint32_t m_begin = 0;
};

} // namespace

std::int32_t RetrievalEngineImpl::paint(MapPaintPass* pass, float scale, PaintCallbacks* callbacks)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    // The context of the last pass is remembered because removing a layer has to clear its text
    // cache, and no pass is at hand then.
    if (pass && pass->drawContext().get() != m_viewContext.get())
        m_viewContext = pass->drawContext();
    // Refers to the layer table without copying it; the gate entered above keeps the table
    // unchanged while the lists paint. The wrapper lives on the stack and serves this one call
    // only.
    LayerPaintCallback wrapper(callbacks, m_layers.m_entries, scale);
    return m_baseList->paint(pass, scale, &wrapper);
}

// ---------------------------------------------------------------- searches

// Each search asks the base list first; with a set open and layers present,
// the layers' candidates inside the same box are merged into its result.

bool RetrievalEngineImpl::searchesLayers() const
{
    // The first database is null when no set is open, so callers may use it without a further test
    // once this is true.
    return m_firstDatabase != nullptr && !m_layers.m_entries.empty();
}

// Carries the base list's search filter over to the layers, so that both sides search by the same
// settings; without one, a default filter is used. A null name filter leaves the area's own
// default. Radius, point search and shape points are for the caller to add.
SearchArea RetrievalEngineImpl::layerSearchArea(const IntBox& box, const char16_t* nameFilter)
{
    const SearchFilter* filter = m_baseList->searchFilter();
    SearchArea area(box, filter ? *filter : SearchFilter());
    if (nameFilter)
        area.nameFilter = nameFilter;
    return area;
}

// Expects the base result in out and the gate entered on the query side, because it walks the
// layer table. The candidates are looked up through the search cache, grouped, and handed with the
// base result to one iterator that replaces it in out.
MoleculeSearchHandle& RetrievalEngineImpl::mergeLayers(MoleculeSearchHandle& out, const SearchArea& area)
{
    std::vector<layersearch::LayerSource> layers;
    // The number goes along with each database, so that a candidate can be traced to its layer.
    for (LayerEntry& entry : m_layers.m_entries)
        layers.push_back({ entry.m_number, entry.m_list->databaseForScale(0.0f, nullptr) });
    std::vector<layersearch::Candidate> candidates
        = layersearch::groupCandidates(m_searchCache.candidates(area, layers), area);
    // Without memory for the merge the base result stands alone.
    MoleculeSearchHandle merged
        = zeb::adopt<MoleculeSearchHandle>(new (std::nothrow) layersearch::LayerResultIterator(
            *this, out, toDegrees(area.box.center()), area.shapePoints, std::move(candidates)));
    if (merged)
        out = std::move(merged);
    return out;
}

MoleculeSearchHandle& RetrievalEngineImpl::searchAlongElement(MoleculeSearchHandle& out,
    const AreaElementIteratorHandle& elements, std::int32_t radius, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    // Nothing to merge, or no corridor to build: the iterator goes on unread, so the base list can
    // still walk it from where it stands.
    if (!searchesLayers() || !elements || radius < 1)
        return m_baseList->searchAlongElement(out, elements, radius, nameFilter);
    // The elements are read once here: the layers need their shape as much
    // as the base list does, and the iterator cannot go back. The base list
    // gets them replayed.
    std::vector<MapElementHandle> taken;
    std::vector<FloatPoint> corridor;
    std::vector<FloatPoint> points;
    for (bool first = true; elements->isValid(); elements->next()) {
        MapElementHandle element;
        if (!elements->current(element))
            continue;
        // Kept before the shape is asked for: an element without shape points adds nothing to the
        // corridor but still belongs to the base list's search.
        taken.push_back(element);
        if (!element->shapePoints(points))
            continue;
        appendToCorridor(corridor, points, first);
        // Cleared only after an element has really added points. If the first element has no
        // shape, the second one still starts the corridor.
        first = false;
    }
    AreaElementIteratorHandle replay = zeb::adopt<AreaElementIteratorHandle>(
        new (std::nothrow) layersearch::ElementListIterator(std::move(taken)));
    // The caller's iterator is used up by now, so without the replay there is nothing left to give
    // the base list and the result is empty.
    if (!replay) {
        out = {};
        return out;
    }
    m_baseList->searchAlongElement(out, replay, radius, nameFilter);
    // No element had a shape, so there is no box to search the layers with and the base result
    // stands.
    if (corridor.empty())
        return out;
    SearchArea area = layerSearchArea(toIntBox(corridorBox(corridor, radius)), nameFilter);
    area.radius = radius;
    // Moved only after the box has been computed from it in the line that builds the area.
    area.shapePoints = std::move(corridor);
    return mergeLayers(out, area);
}

MoleculeSearchHandle& RetrievalEngineImpl::searchPostalArea(MoleculeSearchHandle& out,
    std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    m_baseList->searchPostalArea(out, postalCode, selector, areaId, nameFilter);
    // The box comes from the dataset tables of the first database; without them a postal code
    // cannot be turned into a place for the layers. The null test inside searchesLayers() has to
    // come first.
    if (!searchesLayers() || !m_firstDatabase->hasDatasetTables())
        return out;
    // The box the base map gives for the postal code, as its decimal text.
    std::u16string text;
    // Plain decimal digits without padding: 8010 becomes the four characters 8, 0, 1, 0. The cast
    // is enough because digits are the same in both encodings.
    for (const char c : std::to_string(postalCode))
        text.push_back(char16_t(c));
    FloatBox box {};
    {
        // The map lock covers the table read only and is released before the layers are searched.
        MapLockGuard lock;
        box = m_firstDatabase->tables().postalAreaBox(text, 0, selector);
    }
    // An unknown place gives no box, and an empty one must not reach the layers as a search area.
    if (box.isEmpty())
        return out;
    return mergeLayers(out, layerSearchArea(toIntBox(box), nameFilter));
}

MoleculeSearchHandle& RetrievalEngineImpl::searchInArea(
    MoleculeSearchHandle& out, std::uint32_t cookie, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    m_baseList->searchInArea(out, cookie, nameFilter);
    if (!searchesLayers())
        return out;
    FloatBox box {};
    // The cookie is understood by the base list, so the layers get the box it stands for instead
    // of the cookie. An area without a box keeps the base result alone.
    if (m_baseList->areaBox(box, cookie).isEmpty())
        return out;
    return mergeLayers(out, layerSearchArea(toIntBox(box), nameFilter));
}

MoleculeSearchHandle& RetrievalEngineImpl::searchAroundPoint(
    MoleculeSearchHandle& out, const FloatPoint& point, std::int32_t radius, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    m_baseList->searchAroundPoint(out, point, radius, nameFilter);
    // A radius below 1 spans no area for the layers; what the base list made of it is returned as
    // it is.
    if (!searchesLayers() || radius < 1)
        return out;
    // The leading colons pick the function from the global namespace. The box alone does not say
    // how far a hit may lie from the point, so the radius is passed with it below.
    SearchArea area = layerSearchArea(toIntBox(::searchBox(point, radius)), nameFilter);
    area.pointSearch = 1;
    area.radius = radius;
    return mergeLayers(out, area);
}

MoleculeSearchHandle& RetrievalEngineImpl::searchInBox(
    MoleculeSearchHandle& out, const FloatBox& box, const char16_t* nameFilter)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    m_baseList->searchInBox(out, box, nameFilter);
    if (!searchesLayers())
        return out;
    // The same box serves both sides: the base list takes it in degrees, the layers in integer map
    // units.
    return mergeLayers(out, layerSearchArea(toIntBox(box), nameFilter));
}

// ---------------------------------------------------------------- layers

// The layer table changes on the open/close side of the facade's gate, so no
// query or paint (which enter the query side) sees a layer's list go away.

bool RetrievalEngineImpl::addLayer(const std::u16string& path)
{
    GateEntry gate(m_gate.openClose, m_gate.query);
    m_searchCache.clear();
    BlockCacheHandle cache;
    // Every layer reads through the base list's block cache, so adding layers does not add caches.
    blockCache(cache);
    if (m_layers.m_freeNumbers.empty())
        return false;
    // The path is the key of a layer and is compared without regard to case. Only the text counts:
    // a relative and an absolute path to one file make two layers.
    for (const LayerEntry& entry : m_layers.m_entries)
        if (_wcsicmp(entry.m_name.c_str(), path.c_str()) == 0)
            return false;
    // Only looked at here and taken off the list after the layer is in the table, so a map that
    // fails to open does not use up a number.
    const std::uint8_t number = m_layers.m_freeNumbers.back();
    MapListPtr list = MapList::createShared(cache);
    if (!list || !list->open(path))
        return false;
    m_layers.m_entries.push_back(LayerEntry { std::move(list), path, number });
    m_layers.m_freeNumbers.pop_back();
    return true;
}

void RetrievalEngineImpl::removeLayer(const std::u16string& path)
{
    GateEntry gate(m_gate.openClose, m_gate.query);
    m_searchCache.clear();
    for (auto it = m_layers.m_entries.begin(); it != m_layers.m_entries.end(); ++it) {
        if (_wcsicmp(it->m_name.c_str(), path.c_str()) == 0) {
            // Read before the erase, which destroys the entry. The number goes to the back and is
            // the next one given out, so ids kept from the removed layer would then lead into its
            // successor.
            m_layers.m_freeNumbers.push_back(it->m_number);
            m_layers.m_entries.erase(it);
            // The iterator is invalid after the erase, so the loop has to end here; addLayer()
            // lets no path in twice, so there is no second match.
            break;
        }
    }
    // Done even when no layer had that path. Text prepared for a removed layer must not be drawn
    // in the next paint.
    if (m_viewContext)
        m_viewContext->clearTextCache();
}

void RetrievalEngineImpl::removeAllLayers()
{
    GateEntry gate(m_gate.openClose, m_gate.query);
    m_searchCache.clear();
    m_layers.m_entries.clear();
    // Emptied before the refill, or the numbers still free would be in the list twice and two
    // layers could get the same one. The refill restores the order of a new table.
    m_layers.m_freeNumbers.clear();
    for (std::uint32_t n = m_layers.m_capacity; n-- > 0;)
        m_layers.m_freeNumbers.push_back(std::uint8_t(n));
    if (m_viewContext)
        m_viewContext->clearTextCache();
}

std::vector<std::uint8_t> RetrievalEngineImpl::layerNumbers()
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    std::vector<std::uint8_t> numbers;
    // In the order the layers were added, which need not be the order of the numbers once a freed
    // number has been used again.
    for (const LayerEntry& entry : m_layers.m_entries)
        numbers.push_back(entry.m_number);
    return numbers;
}

// Enters no gate itself: the caller holds the query side for as long as it uses the pointer, since
// removing the layer ends the table's hold on the list. Null for a number that is not in use.
MapList* RetrievalEngineImpl::layerList(std::uint8_t number)
{
    for (LayerEntry& entry : m_layers.m_entries)
        if (entry.m_number == number)
            return entry.m_list.get();
    return nullptr;
}

MapDatabase* RetrievalEngineImpl::layerDatabase(std::uint8_t number)
{
    // The gate is left on return, so the pointer is good only until the layer is removed or its
    // list closes.
    GateEntry gate(m_gate.query, m_gate.openClose);
    MapList* list = layerList(number);
    return list ? list->databaseForScale(0.0f, nullptr) : nullptr;
}

MapElementHandle RetrievalEngineImpl::layerElement(std::uint32_t id)
{
    // The top four bits are the layer's number: an id of 0x90000012 looks for layer 9. An id whose
    // layer is gone ends as an empty handle.
    MapList* list = layerList(std::uint8_t(id >> 28));
    MapDatabase* database = list ? list->databaseForScale(0.0f, nullptr) : nullptr;
    MapElementHandle element;
    // The layer's map knows only its own ids, so the number is masked off first.
    if (database)
        database->elementById(element, id & kLayerIdMask);
    return element;
}

// Gives a handle of its own instead of the bare pointer of layerList(), so that an element built
// with it can hold its list after the layer has left the table.
MapListPtr RetrievalEngineImpl::layerListHandle(std::uint8_t number)
{
    for (LayerEntry& entry : m_layers.m_entries)
        if (entry.m_number == number)
            return entry.m_list;
    return {};
}

MapElementHandle RetrievalEngineImpl::wrapLayerElement(const MapElementHandle& element, std::uint8_t number)
{
    // An empty element stays empty; a wrapper around nothing would look like a hit to the caller.
    if (!element)
        return {};
    return zeb::adopt<MapElementHandle>(static_cast<IMapElement*>(
        new (std::nothrow) LayerElement(layerListHandle(number), element, *this, number)));
}

// The same wrapper object as in wrapLayerElement(), handed out through its molecule interface. The
// caller has to hold the query side of the gate, because the layer table is read twice here.
MoleculeHandle RetrievalEngineImpl::layerMolecule(std::uint32_t id)
{
    MapElementHandle element = layerElement(id);
    if (!element)
        return {};
    const std::uint8_t number = std::uint8_t(id >> 28);
    return zeb::adopt<MoleculeHandle>(static_cast<IGeoMolecule*>(
        new (std::nothrow) LayerElement(layerListHandle(number), element, *this, number)));
}

bool RetrievalEngineImpl::isLayerId(std::uint32_t id)
{
    // 0xFFFFFFFF has every bit set and would pass the flag test, so it is ruled out and goes to
    // the base list like an ordinary id.
    return id != 0xFFFFFFFFu && (id & kLayerIdFlag) != 0;
}

// ---------------------------------------------------------------- forwarded to the base list

ElementTypeListPtr& RetrievalEngineImpl::listElementTypes(ElementTypeListPtr& out)
{
    // Layers add no types of their own to this list.
    return m_baseList->listElementTypes(out);
}

AreaStreetSet& RetrievalEngineImpl::collectAreaStreets(AreaStreetSet& out, std::uint32_t cookie)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    m_baseList->collectAreaStreets(out, cookie);
    if (!m_firstDatabase || m_layers.m_entries.empty())
        return out;
    std::vector<MapDatabase*> layers;
    for (LayerEntry& entry : m_layers.m_entries)
        if (MapDatabase* database = entry.m_list->databaseForScale(0.0f, nullptr))
            layers.push_back(database);
    // The cookie belongs to the base map, which is why its database goes along with those of the
    // layers.
    addLayerAreaStreets(out, cookie, *m_firstDatabase, layers);
    return out;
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
    // The id alone decides who answers. For a layer's molecule the type is not used, as number and
    // masked id already name the element.
    if (!isLayerId(id))
        return m_baseList->moleculeById(out, id, type);
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = layerMolecule(id);
    return out;
}

MoleculeHandle& RetrievalEngineImpl::moleculeByKey(
    MoleculeHandle& out, std::uint32_t key, const std::u16string& name, std::uint32_t language)
{
    // A layer key is treated as a layer id; name and language matter only to the base list.
    if (!isLayerId(key))
        return m_baseList->moleculeByKey(out, key, name, language);
    GateEntry gate(m_gate.query, m_gate.openClose);
    out = layerMolecule(key);
    return out;
}

MoleculeSearchHandle& RetrievalEngineImpl::searchPois(
    MoleculeSearchHandle& out, const std::u16string& name, std::uint32_t category)
{
    // Asks the base list only, unlike the searches by box, area or point.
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
    GateEntry gate(m_gate.query, m_gate.openClose);
    m_baseList->cursorInBox(out, box, from, to);
    // With no layers the base cursor is returned as it is, without a merging cursor around it.
    if (!m_firstDatabase || m_layers.m_entries.empty())
        return out;
    LayerRecordCursors layers;
    for (LayerEntry& entry : m_layers.m_entries) {
        // The entry carries the layer's list handle beside the cursor, so the list stays alive
        // while the merged cursor is in use, even if the layer is removed.
        LayerCursor<AreaRecordIteratorHandle> layer { entry.m_list, {}, entry.m_number };
        entry.m_list->cursorInBox(layer.m_cursor, box, from, to);
        layers.push_back(std::move(layer));
    }
    // The base cursor is passed in and then replaced by the merged one, so it must be filled
    // before this call.
    out = mergeRecordCursors(out, std::move(layers));
    return out;
}

AreaElementIteratorHandle& RetrievalEngineImpl::elementsInBox(
    AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    m_baseList->elementsInBox(out, box, from, to);
    if (!m_firstDatabase || m_layers.m_entries.empty())
        return out;
    LayerElementCursors layers;
    for (LayerEntry& entry : m_layers.m_entries) {
        // Built as in cursorInBox(): list handle, empty cursor to be filled, layer number.
        LayerCursor<AreaElementIteratorHandle> layer { entry.m_list, {}, entry.m_number };
        entry.m_list->elementsInBox(layer.m_cursor, box, from, to);
        layers.push_back(std::move(layer));
    }
    // The engine goes along here, unlike for records, so the merged cursor depends on it as well
    // as on the lists.
    out = mergeElementCursors(*this, out, std::move(layers));
    return out;
}

NameGroupHandle& RetrievalEngineImpl::nameGroupInPostalArea(NameGroupHandle& out, const std::u16string& name,
    std::uint32_t postalCode, std::uint32_t selector, std::uint32_t areaId)
{
    // Name groups, and the result iterators below, come from the base list alone; streets of
    // layers do not appear in them.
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
    if (!isLayerId(id))
        return m_baseList->elementById(out, id);
    GateEntry gate(m_gate.query, m_gate.openClose);
    // The number is taken from the id again because the element from layerElement() comes from the
    // layer's own map, which does not know it.
    out = wrapLayerElement(layerElement(id), std::uint8_t(id >> 28));
    return out;
}

BlockCacheHandle& RetrievalEngineImpl::blockCache(BlockCacheHandle& out)
{
    return m_baseList->blockCache(out);
}

void RetrievalEngineImpl::resetSearchState() { m_baseList->resetSearchState(); }

MapElementHandle& RetrievalEngineImpl::elementAt(MapElementHandle& out, const FloatBox& pickBox, float scale)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    // Layers are painted over the base map, so they are asked first and the base list only when
    // none has a hit. Among the layers the one added first wins.
    for (LayerEntry& entry : m_layers.m_entries) {
        MapElementHandle hit;
        if (entry.m_list->elementAt(hit, pickBox, scale)) {
            out = wrapLayerElement(hit, entry.m_number);
            return out;
        }
    }
    return m_baseList->elementAt(out, pickBox, scale);
}

MapDatabase* RetrievalEngineImpl::databaseForScale(float scale, float* limit)
{
    // Chooses among the maps of the base list only; a layer's database is reached through
    // layerDatabase().
    return m_baseList->databaseForScale(scale, limit);
}

std::u16string RetrievalEngineImpl::stylePathForScale(float scale, bool alternative)
{
    return m_baseList->stylePathForScale(scale, alternative);
}

bool RetrievalEngineImpl::selectStyles(float scale, std::uint32_t alternative)
{
    GateEntry gate(m_gate.query, m_gate.openClose);
    // A layer that refuses keeps the base list's styles as they are.
    for (LayerEntry& entry : m_layers.m_entries)
        if (!entry.m_list->selectStyles(scale, alternative))
            return false;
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
    GateEntry gate(m_gate.query, m_gate.openClose);
    // The base list is told first, then the layers in table order, all with the same two values.
    m_baseList->viewHook(first, second);
    for (LayerEntry& entry : m_layers.m_entries)
        entry.m_list->viewHook(first, second);
}

} // namespace RetrievalEngine
