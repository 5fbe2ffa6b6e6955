/*
 * Holds one navigation target as a chain of map records running from country, state and city down
 * to street, crossing, object and house number, and answers questions about it. The setters load
 * records from the retrieval engine and clear whatever depends on the level they change, so a
 * target is filled from the top down. The getters read the loaded records and give empty text, 0,
 * -1 or kNoElement when the level is not set. A position comes either from the address or from
 * coordinates that were set directly, and the point found for the address is cached until a setter
 * changes it. The route result and the reached flag are separate from the address and are read and
 * written under m_RouteLock.
 */
#include "navlib/targetimpl.h"

#include "foundation/debugtrace.h"
#include "navlib/irouting.h"
#include "navlib/searchlock.h"
#include "platform/text/wprintf.h"
#include "platform/text/wtext.h"
#include "routecalc/calc/routecursor.h"

#include <variant>

namespace {

// Stands for "no element", "no molecule" and "no area" alike. Some calls below also pass it as the
// level argument of areaCookie and getArea.
constexpr std::uint32_t kNoElement = 0xFFFFFFFFu;
// The language the engine knows in place of the program's language 21.
constexpr std::int32_t kLanguageShownAs1 = 21;

// One trace line of at most TargetImpl::kTraceLimit characters.
template <class... Args> void traceCut(const WCHAR* format, Args... args)
{
    // The extra element leaves room for the terminator. _snwprintf need not write one when the
    // text fills the limit, so the last element is set by hand below.
    WCHAR line[TargetImpl::kTraceLimit + 1] = {};
    _snwprintf(line, TargetImpl::kTraceLimit, format, args...);
    line[TargetImpl::kTraceLimit] = 0;
    // The finished line goes through "%s", because a street name containing a percent sign would
    // otherwise be read as a format.
    DebugTrace(u"%s", line);
}

std::u16string lowerCased(std::u16string text)
{
    // Changes the characters in place, which is why the text is taken by value: the caller's
    // string stays as it was.
    CharLowerW(text.data());
    return text;
}

// A lookup that fails is recognised by its element id alone; the coordinates of such a point must
// not be used.
bool hasPoint(const RetrievalEngine::MoleculePoint& point) { return point.elementId != kNoElement; }

} // namespace

TargetImpl::TargetImpl(INavLibCore* core)
    : m_Core(core)
{
    reset();
    DebugTrace(u"Constructor TargetImpl\n");
}

TargetImpl::~TargetImpl() { DebugTrace(u"Destructor TargetImpl\n"); }

// The handle stays empty when there is no core, so callers test it before use. Methods that need
// several lookups fetch it once and pass it on to their helpers.
TargetImpl::Engine TargetImpl::engine()
{
    Engine out;
    if (m_Core)
        m_Core->getRetrievalEngine(out);
    return out;
}

std::uint32_t TargetImpl::language() { return m_Core ? std::uint32_t(m_Core->getLanguage()) : 0; }

// Forgets both the coordinates that were set and the cached point of the address. Setters that
// change the address call it, since a cached point would otherwise outlive the place it was
// computed for.
void TargetImpl::clearPosition()
{
    m_Longitude = 0.0f;
    m_Latitude = 0.0f;
    m_PositionMoved = 0;
    m_PositionCached = 0;
}

void TargetImpl::reset()
{
    m_CityText.clear();
    m_CountryEntry = {};
    m_StateEntry = {};
    m_CityEntry = {};
    clearBelowCity();
    // The lock is taken only here because it guards m_Route and m_Reached; the address fields
    // above are changed without it.
    ScopedLockGuard guard(m_RouteLock);
    m_Route = RouteCalcResult(RouteCalcResult::kNoRoute);
    m_Reached = 0;
}

// Has to come after the place is set: setCity, setStreet, setCrossing, setHouseNumber, setObject
// and setPosition empty both the name and the info. Null counts as empty text.
void TargetImpl::setName(const char16_t* name) { m_Name = name ? name : u""; }

void TargetImpl::setInfo(const char16_t* info) { m_Info = info ? info : u""; }

// Starts a new target: everything is reset first, the route and the reached flag included. Code 0
// therefore leaves an empty target, and so does a missing engine.
void TargetImpl::setCountry(std::int32_t code)
{
    reset();
    if (code == 0)
        return;
    Engine e = engine();
    if (!e)
        return;
    std::int32_t lang = m_Core ? m_Core->getLanguage() : 0;
    if (lang == kLanguageShownAs1)
        lang = 1;
    e->countryByCode(m_CountryEntry, std::uint32_t(code), std::uint32_t(lang));
}

// Example: the city lies in state 5 and no state is set yet. Setting 5 loads the state and leaves
// city and street alone; setting 6 loads state 6 and clears the city and all that hangs below it.
void TargetImpl::setFederalState(std::uint16_t id)
{
    Engine e = engine();
    // The state the target's place already lies in keeps the place: the
    // destination screens set it on a target that the address screen has
    // filled, and the driver's address must not vanish for it.
    const bool keepsPlace = id != 0 && liesInState(e, id);
    // Must follow the liesInState call, which compares against the m_StateEntry that this line
    // replaces. In the other order the new state would be compared with itself.
    if (id != 0 && e)
        e->federalStateByCode(m_StateEntry, id, language());
    if (keepsPlace)
        return;
    m_CityEntry = {};
    clearBelowCity();
}

// A state already loaded decides by its code. Without one, the state code of the city's map
// element decides, and with no city, engine or element the answer is no.
bool TargetImpl::liesInState(Engine& e, std::uint16_t id)
{
    if (m_StateEntry)
        return m_StateEntry->code() == id;
    if (!m_CityEntry || !e)
        return false;
    RetrievalEngine::MapElementHandle element;
    e->elementById(element, m_CityEntry->elementId());
    return element && element->federalStateCode() == id;
}

// Fills the country only when none is set, so a country chosen through setCountry is kept. It
// matters because getCityElementId, getStreetId and getObjectId, among others, report nothing
// while the country is missing.
void TargetImpl::countryFromCity(Engine& e)
{
    if (!m_CityEntry || m_CountryEntry || !e)
        return;
    RetrievalEngine::MapElementHandle element;
    e->elementById(element, m_CityEntry->elementId());
    if (!element)
        return;
    e->countryByCode(m_CountryEntry, element->countryCode(), language());
}

// Passing kNoElement removes the city. Either way the levels below are cleared at the end, so
// street, crossing, object and number must be set after the city.
void TargetImpl::setCity(std::uint32_t id, const char16_t* text)
{
    Engine e = engine();
    if (id == kNoElement) {
        m_CityEntry = {};
        m_CityText.clear();
    } else {
        m_CityEntry = {};
        if (e) {
            // Stays in force over the fallback too: cityOfLineElement runs a search of its own but
            // takes no guard itself.
            NavSearchGuard search;
            e->cityOfElement(m_CityEntry, id, language());
            if (!m_CityEntry)
                cityOfLineElement(e, id);
        }
        // Kept as given, even when no city was found for the id; getCityCode prefers it over the
        // record's postal code when its flag is 0.
        m_CityText = text ? text : u"";
        countryFromCity(e);
    }
    clearBelowCity();
}

// A city whose element is not a point (a map that makes a city's first
// street its element) has no city of that element: the city is then the one
// named like the element's area that has this element.
void TargetImpl::cityOfLineElement(Engine& e, std::uint32_t id)
{
    RetrievalEngine::MapElementHandle element;
    e->elementById(element, id);
    if (!element)
        return;
    const std::u16string name = areaName(e, element->areaCookie(kNoElement));
    if (name.empty())
        return;
    // Several cities can share the name, so a hit counts only if its element id equals the one
    // asked for. When none matches, the city stays empty.
    RetrievalEngine::CitySearchHandle cities;
    e->searchCities(cities, name, 0, 0);
    for (bool more = cities && cities->isValid(); more; more = cities->next()) {
        TableResult result;
        cities->current(result);
        const CityRecordPtr* city = std::get_if<CityRecordPtr>(&result);
        if (city && *city && (*city)->elementId() == id) {
            m_CityEntry = *city;
            return;
        }
    }
}

void TargetImpl::clearBelowCity()
{
    m_Name.clear();
    m_Info.clear();
    m_StreetGroup = {};
    m_Street = {};
    m_Crossing = {};
    m_Object = {};
    m_HouseNumber = {};
    m_HouseNumberText.clear();
    clearPosition();
}

// Needs a city, since the name is looked up within the city's area. It yields a group of streets
// with that name; with several ids the street stays empty, and the caller can choose from
// getStreetGroupIds and call setStreet.
void TargetImpl::setStreetName(const char16_t* name)
{
    if (!m_CityEntry)
        return;
    m_Street = {};
    m_Crossing = {};
    m_Object = {};
    m_HouseNumber = {};
    m_HouseNumberText.clear();
    clearPosition();
    const std::uint32_t area = getCityAreaId();
    if (area == kNoElement)
        return;
    Engine e = engine();
    if (!e)
        return;
    {
        // The inner block ends the guard before setStreet below does its own lookups.
        NavSearchGuard search;
        e->nameGroupInArea(m_StreetGroup, name ? name : u"", area);
    }
    // A single match leaves nothing to choose, so it becomes the street at once. The group itself
    // is kept, as setStreet does not touch it.
    if (m_StreetGroup && m_StreetGroup->elementIds().size() == 1)
        setStreet(m_StreetGroup->elementIds().front(), u"");
}

// Loads the street by id and, when a wanted name is given, checks that the molecule carries it.
// Null or empty text skips the check. Crossing, object and number are dropped because they
// belonged to the former street.
void TargetImpl::setStreet(std::uint32_t moleculeId, const char16_t* wantedName)
{
    Engine e = engine();
    m_Street = {};
    if (e)
        e->moleculeById(m_Street, moleculeId, 0);
    if (m_Street && wantedName && *wantedName) {
        const std::u16string name = m_Street->getName();
        // This comparison is case-sensitive while checkStreet compares in lower case, so a name
        // differing only in case also goes through the search there. The engine needs no test at
        // this point: m_Street was just cleared and can only have been filled through it.
        if (name != wantedName) {
            traceCut(u"Streetname mismatch! Target name '%s', wanted name '%s', streetId: %d \n",
                name.c_str(), wantedName, int(moleculeId));
            checkStreet(e, wantedName);
        }
    }
    m_Name.clear();
    m_Info.clear();
    m_Crossing = {};
    m_Object = {};
    m_HouseNumber = {};
    m_HouseNumberText.clear();
    clearPosition();
}

// Looks for an element of the street that carries the wanted name (compared
// in lower case, without what stands before a "~") and takes the street
// molecule of that element under that name; keeps the street when none does.
void TargetImpl::checkStreet(Engine& e, const char16_t* wantedName)
{
    const std::u16string wanted = lowerCased(wantedName);
    const std::vector<std::uint32_t> elements = m_Street->getElements();
    for (const std::uint32_t id : elements) {
        RetrievalEngine::MapElementHandle element;
        e->elementById(element, id);
        if (!element)
            continue;
        std::vector<std::u16string> names;
        if (!element->nameAlternatives(names))
            continue;
        for (const std::u16string& full : names) {
            std::u16string part = full;
            const std::size_t tilde = full.find(u'~');
            // For "ab~Main" the tilde is at 2, so the part is "Main" and then "main". A name that
            // is nothing but "~" is left whole.
            if (tilde != std::u16string::npos && full.size() > 1)
                part = full.substr(tilde + 1);
            part = lowerCased(part);
            DebugTrace(u"%s\n", part.c_str());
            if (part != wanted)
                continue;
            RetrievalEngine::MoleculeHandle found;
            // The key is the element together with the lower-cased part, not the spelling the map
            // holds. If it gives no molecule, the search goes on with the next name.
            e->moleculeByKey(found, id, part, language());
            if (!found)
                continue;
            const std::u16string foundName = found->getName();
            const std::u16string officialName = found->getMainName();
            traceCut(u"Found '%s', OffName '%s', MoleculeId: %d \n", foundName.c_str(), officialName.c_str(),
                int(found->getId()));
            m_Street = found;
            return;
        }
    }
    traceCut(u"Could not find streetPtr for %s \n", wantedName);
}

// Keeps m_Street, because the crossing point is asked of the street with the crossing's id. The
// street has to be set first, since setStreet clears the crossing.
void TargetImpl::setCrossing(std::uint32_t moleculeId)
{
    m_Name.clear();
    m_Info.clear();
    m_Object = {};
    m_HouseNumber = {};
    m_HouseNumberText.clear();
    clearPosition();
    m_Crossing = {};
    if (Engine e = engine())
        e->moleculeById(m_Crossing, moleculeId, 0);
}

// A house number and a crossing exclude each other: this clears the crossing, and setCrossing
// clears the number. A streetId other than kNoElement replaces the street as well, while
// kNoElement keeps the present one.
void TargetImpl::setHouseNumber(const char16_t* number, std::uint32_t streetId)
{
    m_Name.clear();
    m_Info.clear();
    m_Crossing = {};
    m_Object = {};
    m_PositionCached = 0;
    m_HouseNumber = {};
    if (number)
        m_HouseNumber.parse(number);
    // Text that parses to number 0 counts as no house number, so its text is not kept either.
    if (m_HouseNumber.number != 0)
        m_HouseNumberText = number;
    else
        m_HouseNumberText.clear();
    if (streetId != kNoElement) {
        m_Street = {};
        if (Engine e = engine())
            e->moleculeById(m_Street, streetId, 0);
    }
}

// An object stands in place of street, crossing and number. With kNoElement it is merely removed.
void TargetImpl::setObject(std::uint32_t moleculeId)
{
    m_Name.clear();
    m_Info.clear();
    m_Street = {};
    m_Crossing = {};
    m_HouseNumber = {};
    m_HouseNumberText.clear();
    clearPosition();
    m_Object = {};
    Engine e = engine();
    if (moleculeId != kNoElement && e)
        e->moleculeById(m_Object, moleculeId, 0);
    // Only a target without a city gets one from the object, and then a country if that is missing
    // too. A city that was already chosen is left as it is.
    if (!m_CityEntry && m_Object && cityFromObject(e))
        countryFromCity(e);
}

// The city whose box holds the object, among the cities named like the
// object's enclosing area.
bool TargetImpl::cityFromObject(Engine& e)
{
    // Tries level 1, then level 2, then the call with kNoElement, and takes the first area that
    // exists. Its name is what the city search below runs on.
    std::uint32_t area = m_Object->getArea(1);
    if (area == kNoElement)
        area = m_Object->getArea(2);
    if (area == kNoElement)
        area = m_Object->getArea(kNoElement);
    if (area == kNoElement)
        return false;
    RetrievalEngine::MoleculePoint at;
    // An empty house number asks for the point of the molecule as a whole.
    m_Object->locateHouseNumber(at, HouseNumber {});

    SearchFilter filter;
    filter.laterMatches = 0;
    filter.distanceForLowTypes = 0;
    filter.initial = 1;
    filter.gatherElements = 0;
    filter.keepSearchKind = 0;
    filter.refuseFlagged = 0;
    // Covers setting the filter, the search and the walk through its results, up to the return.
    NavSearchGuard search;
    e->setSearchFilter(filter);
    std::u16string name;
    e->areaName(name, area);
    RetrievalEngine::CitySearchHandle cities;
    e->searchCities(cities, name, 0, 0);
    for (bool more = cities && cities->isValid(); more; more = cities->next()) {
        TableResult result;
        cities->current(result);
        const CityRecordPtr* city = std::get_if<CityRecordPtr>(&result);
        if (!city || !*city)
            continue;
        const FloatBox& box = (*city)->box();
        // Lower edges belong to the box and upper edges do not, so a point on the border of two
        // adjoining boxes falls in one only. With X from 8.0 to 9.0, 8.0 is inside and 9.0 is not.
        // The first box that fits wins.
        if (box.lowerX <= at.x && at.x < box.upperX && box.lowerY <= at.y && at.y < box.upperY) {
            m_CityEntry = *city;
            return true;
        }
    }
    return false;
}

// Coordinates closer to the address than kMovedMetres do not count as moved, and getPosition goes
// on giving the address's own point. From that distance on, the given coordinates take precedence
// over the address.
void TargetImpl::setPosition(float x, float y)
{
    m_Name.clear();
    m_Info.clear();
    if (x != 0.0f && y != 0.0f) {
        // The former coordinates are wiped before getPosition is asked, so that the distance is
        // measured from the address and not from an earlier position.
        m_Longitude = 0.0f;
        m_Latitude = 0.0f;
        FloatPoint address {};
        // An address that gives no position has nothing to measure from: the
        // new position counts as moved, so getPosition hands it out.
        const bool found = getPosition(address);
        if (found && cosineDistance(address.x, address.y, x, y) < kMovedMetres)
            m_PositionMoved = 0;
        else
            m_PositionMoved = 1;
    }
    // Needed after the comparison, because the getPosition call above may just have filled the
    // cache.
    m_PositionCached = 0;
    m_Longitude = x;
    m_Latitude = y;
}

std::int32_t TargetImpl::getCountryCode() { return m_CountryEntry ? m_CountryEntry->code() : 0; }

std::uint32_t TargetImpl::getCityElementId()
{
    return m_CountryEntry && m_CityEntry ? m_CityEntry->elementId() : kNoElement;
}

std::uint32_t TargetImpl::getCityAreaId()
{
    if (!m_CountryEntry || !m_CityEntry)
        return kNoElement;
    // A cookie of -1 means the record names no area; the city's map element is then asked instead.
    if (m_CityEntry->areaCookie() != -1)
        return std::uint32_t(m_CityEntry->areaCookie());
    Engine e = engine();
    if (!e)
        return kNoElement;
    RetrievalEngine::MapElementHandle element;
    e->elementById(element, m_CityEntry->elementId());
    if (!element)
        return kNoElement;
    // The order is the preference. If levels 1 and 2 give nothing and level 20 gives 700, the
    // result is 700 and level 3 is not asked.
    for (const std::uint32_t level : { 1u, 2u, 20u, 3u }) {
        const std::uint32_t area = element->areaCookie(level);
        if (area != kNoElement)
            return area;
    }
    return kNoElement;
}

std::uint32_t TargetImpl::getStreetId()
{
    return m_CountryEntry && m_CityEntry && m_Street ? m_Street->getId() : kNoElement;
}

std::uint32_t TargetImpl::getCrossingId()
{
    return m_CountryEntry && m_CityEntry && m_Crossing ? m_Crossing->getId() : kNoElement;
}

// Unlike the street and crossing ids, this needs no city, only a country.
std::uint32_t TargetImpl::getObjectId()
{
    return m_CountryEntry && m_Object ? m_Object->getId() : kNoElement;
}

std::int32_t TargetImpl::getObjectKind()
{
    return m_CountryEntry && m_Object ? std::int32_t(m_Object->getClassCode()) : -1;
}

// Looks at the cache first, then at moved coordinates, then at the address. Only a point from
// findPosition is cached, and out is left untouched when the result is false.
bool TargetImpl::getPosition(FloatPoint& out)
{
    if (m_PositionCached) {
        out = m_CachedPosition;
        return true;
    }
    if (m_PositionMoved && hasPosition()) {
        out = { m_Longitude, m_Latitude };
        return true;
    }
    FloatPoint found {};
    if (!findPosition(found))
        return false;
    m_CachedPosition = found;
    m_PositionCached = 1;
    out = found;
    return true;
}

// Where the address lies: the first level that gives a point.
bool TargetImpl::findPosition(FloatPoint& out)
{
    RetrievalEngine::MoleculePoint at;
    // Goes from the most exact level to the coarsest, and a level that yields no point falls
    // through to the next. If the street does not know number 12, for instance, the point of the
    // street as a whole is used.
    if (m_Street && hasHouseNumber() && hasPoint(m_Street->locateHouseNumber(at, m_HouseNumber))) {
        out = { at.x, at.y };
        return true;
    }
    if (m_Street && m_Crossing && hasPoint(m_Street->getCrossingPoint(at, m_Crossing->getId()))) {
        out = { at.x, at.y };
        return true;
    }
    if (m_Street && hasPoint(m_Street->locateHouseNumber(at, HouseNumber {}))) {
        out = { at.x, at.y };
        return true;
    }
    if (m_Object && hasPoint(m_Object->locateHouseNumber(at, HouseNumber {}))) {
        out = { at.x, at.y };
        return true;
    }
    // The first point of the city's element stands for the city. Coordinates that were set come
    // last here, so they serve only when no address level gives a point.
    if (m_CityEntry) {
        if (Engine e = engine()) {
            RetrievalEngine::MapElementHandle element;
            e->elementById(element, m_CityEntry->elementId());
            if (element && element->pointCount() > 0) {
                out = element->point(0);
                return true;
            }
        }
    }
    if (hasPosition()) {
        out = { m_Longitude, m_Latitude };
        return true;
    }
    return false;
}

std::u16string TargetImpl::areaName(Engine& e, std::uint32_t area)
{
    std::u16string name;
    if (e && area != kNoElement)
        e->areaName(name, area);
    return name;
}

std::u16string TargetImpl::getCountryName()
{
    return m_CountryEntry ? m_CountryEntry->name() : std::u16string();
}

std::u16string TargetImpl::getFederalStateName()
{
    return m_StateEntry ? m_StateEntry->name() : std::u16string();
}

std::u16string TargetImpl::getCityName() { return m_CityEntry ? m_CityEntry->name() : std::u16string(); }

std::u16string TargetImpl::cityAreaName(std::uint32_t level)
{
    if (!m_CityEntry)
        return {};
    Engine e = engine();
    if (!e)
        return {};
    RetrievalEngine::MapElementHandle element;
    e->elementById(element, m_CityEntry->elementId());
    return element ? areaName(e, element->areaCookie(level)) : std::u16string();
}

// Finds one map element for the target and returns the name of its level 1 area. The first level
// that is set decides alone: a crossing without a street gives empty text and does not fall back
// to the object or the coordinates.
std::u16string TargetImpl::getLevel1Name()
{
    Engine e = engine();
    if (!e)
        return {};
    std::uint32_t elementId = kNoElement;
    RetrievalEngine::MoleculePoint at;
    if (m_Crossing) {
        if (m_Street)
            elementId = m_Street->getCrossingPoint(at, m_Crossing->getId()).elementId;
    } else if (hasHouseNumber()) {
        if (m_Street)
            elementId = m_Street->locateHouseNumber(at, m_HouseNumber).elementId;
    } else if (m_Object) {
        const std::vector<std::uint32_t>& elements = m_Object->getElements();
        if (!elements.empty())
            elementId = elements.front();
    } else if (m_Street) {
        elementId = m_Street->locateHouseNumber(at, HouseNumber {}).elementId;
    } else if (hasPosition() && m_Core) {
        zeb::IntfPtr<IRouting> routing;
        m_Core->getRouting(routing, true);
        if (routing) {
            // The caller owns the point routing makes.
            RoutePointPtr point
                = zeb::adopt<RoutePointPtr>(routing->makeCoordinatePoint(m_Longitude, m_Latitude));
            // A link of -1 means the point has none. Otherwise the link serves as the element id
            // for the lookup below.
            if (point && point->getLink() != -1)
                elementId = std::uint32_t(point->getLink());
        }
    }
    if (elementId == kNoElement)
        return {};
    RetrievalEngine::MapElementHandle element;
    e->elementById(element, elementId);
    return element ? areaName(e, element->areaCookie(1)) : std::u16string();
}

std::u16string TargetImpl::getCityCode(std::int32_t flag)
{
    if (!m_CityEntry)
        return {};
    if (flag == 0 && !m_CityText.empty())
        return m_CityText;
    // At most 16 characters are returned, so a 20-character code loses its last four.
    // getPostalCode applies the same limit to the city's code.
    return m_CityEntry->postalCode().substr(0, 16);
}

std::u16string TargetImpl::getStreetName() { return m_Street ? m_Street->getName() : std::u16string(); }

std::u16string TargetImpl::getStreetGroupName()
{
    return m_StreetGroup ? m_StreetGroup->name() : std::u16string();
}

std::u16string TargetImpl::getCrossingName() { return m_Crossing ? m_Crossing->getName() : std::u16string(); }

std::u16string TargetImpl::getObjectName() { return m_Object ? m_Object->getName() : std::u16string(); }

std::u16string TargetImpl::getPostalCode()
{
    // The first of crossing, street and object that is set decides, even if it has no code and the
    // result is empty. The city's code is used only when none of the three is set.
    for (RetrievalEngine::MoleculeHandle* molecule : { &m_Crossing, &m_Street, &m_Object }) {
        if (*molecule) {
            const char16_t* code = (*molecule)->getShortText();
            return code ? std::u16string(code) : std::u16string();
        }
    }
    if (m_CityEntry)
        return m_CityEntry->postalCode().substr(0, 16);
    return {};
}

std::u16string TargetImpl::getCoordinateText()
{
    if (!hasPosition())
        return {};
    // Longitude comes first, with four decimals: 8.5 and 50.25 give "8.5000 / 50.2500". The result
    // is cut at 48 characters.
    std::u16string text = platform::formatW(u"%01.4f / %01.4f", double(m_Longitude), double(m_Latitude));
    if (text.size() > 48)
        text.resize(48);
    return text;
}

bool TargetImpl::hasStreetGroup() { return m_StreetGroup && !m_StreetGroup->elementIds().empty(); }

std::int32_t TargetImpl::getStreetGroupSize()
{
    return hasStreetGroup() ? std::int32_t(m_StreetGroup->elementIds().size()) : 0;
}

void TargetImpl::getStreetGroupIds(std::vector<std::uint32_t>& out)
{
    out.clear();
    if (m_StreetGroup)
        out = m_StreetGroup->elementIds();
}

bool TargetImpl::mayHaveHouseNumbers()
{
    // A group answers yes without any street being asked, so the result is a possibility and not a
    // promise.
    if (m_StreetGroup)
        return true;
    if (!m_Street)
        return false;
    return m_Street->hasHouseNumbers();
}

std::int32_t TargetImpl::getRouteDistance()
{
    // Held across both reads, so the status and the distance come from the same route result even
    // if setRoute is called meanwhile. Without a found route the answer is -1.
    ScopedLockGuard guard(m_RouteLock);
    return m_Route.status() == RouteCalcResult::kRouteFound ? m_Route.distance() : -1;
}

std::int32_t TargetImpl::getRouteTime()
{
    ScopedLockGuard guard(m_RouteLock);
    return m_Route.status() == RouteCalcResult::kRouteFound ? m_Route.time() : -1;
}

bool TargetImpl::isReached()
{
    ScopedLockGuard guard(m_RouteLock);
    return m_Reached != 0;
}

void TargetImpl::setReached(bool reached)
{
    ScopedLockGuard guard(m_RouteLock);
    m_Reached = reached ? 1 : 0;
}

// Drops the route only. The reached flag survives, whereas reset clears both.
void TargetImpl::resetRoute()
{
    ScopedLockGuard guard(m_RouteLock);
    m_Route = RouteCalcResult(RouteCalcResult::kNoRoute);
}

void TargetImpl::setRoute(const RouteCalcResult& route)
{
    ScopedLockGuard guard(m_RouteLock);
    m_Route = route;
}

void TargetImpl::getRoute(RouteCalcResult& out)
{
    // Hands out a copy made under the lock, so the caller can read it without holding the lock.
    ScopedLockGuard guard(m_RouteLock);
    out = m_Route;
}

std::uint16_t TargetImpl::getFederalStateId() { return m_StateEntry ? m_StateEntry->code() : 0; }
