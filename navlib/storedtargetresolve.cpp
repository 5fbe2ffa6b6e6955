// StoredTarget::toTarget: a stored target looked up again on the open map.
// The record holds names, codes and a position, never element ids, so every
// part of it is searched for: by address, near the position, or from the
// position alone (a tapped map point).
//
// Every search that sets the engine's search filter holds the navigation
// core's search lock until it has taken the results; the lock is never held
// while the candidate question is put to a receiver.
#include "foundation/debugtrace.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdisplay/projection.h"
#include "navlib/adresssearchimpl.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/irouting.h"
#include "navlib/itarget.h"
#include "navlib/searchlock.h"
#include "navlib/storedtarget.h"
#include "platform/text/wtext.h"
#include "routecalc/calc/routecursor.h"

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace {

using Engine = zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>;
using RetrievalEngine::MapElementHandle;
using RetrievalEngine::MoleculeHandle;

constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
constexpr std::int32_t kStreetKindLow = 1001;
constexpr std::int32_t kStreetKindHigh = 1091;
// Half the side of the box searched around a position, in degrees.
constexpr float kNearBox = 0.0005f;
// Half the side of the screen box a tapped point is looked up in, in pixels.
constexpr LONG kPickPixels = 7;
// Elements of this kind are never a target.
constexpr std::int32_t kRefusedKind = 1100;
constexpr std::int32_t kObjectKindLow = 300;
constexpr std::int32_t kObjectKindHigh = 899;
// City prefixes are shortened down to this many characters.
constexpr std::size_t kShortestPrefix = 3;

// The lower edges belong to the box and the upper ones do not, so a point on the line between two
// adjoining boxes lies in just one of them. A box without width or height holds no point at all.
bool inBox(const FloatBox& box, float x, float y)
{
    return box.lowerX <= x && x < box.upperX && box.lowerY <= y && y < box.upperY;
}

bool boxHolds(const FloatBox& outer, const FloatBox& inner)
{
    return outer.lowerX <= inner.lowerX && outer.lowerY <= inner.lowerY && inner.upperX <= outer.upperX
        && inner.upperY <= outer.upperY;
}

std::u16string lowerCase(std::u16string text)
{
    CharLowerW(text.data());
    return text;
}

std::u16string shortText(MoleculeHandle& molecule)
{
    const char16_t* code = molecule->getShortText();
    return code ? std::u16string(code) : std::u16string();
}

// The filter of the resolution's searches: a class range (from -1: none) or
// one class, later matches as given.
void setFilter(RetrievalEngine::IRetrievalEngine& engine, std::int32_t from, std::int32_t to,
    std::int32_t onlyClass, std::uint8_t laterMatches)
{
    // No lock is taken here: the caller must already hold a NavSearchGuard.
    SearchFilter filter;
    // The engine's range excludes its upper end.
    filter.typeLow = from;
    // Streets from 1001 to 1091 are handed on as 1001 to 1092. For no range both ends stay -1, so
    // the 1 is not added.
    filter.typeHigh = from == -1 ? -1 : to + 1;
    if (onlyClass != -1)
        filter.types.insert(onlyClass);
    filter.laterMatches = laterMatches;
    filter.distanceForLowTypes = 0;
    filter.initial = 1;
    filter.gatherElements = 0;
    filter.keepSearchKind = 0;
    filter.refuseFlagged = 0;
    engine.setSearchFilter(filter);
}

// The caller has set the filter and holds the search lock. The hits are gathered into a list
// before returning, so the caller may give up the lock and still go through them. Results of
// another kind and empty records are left out.
std::vector<CityRecordPtr> queryCities(
    RetrievalEngine::IRetrievalEngine& engine, const std::u16string& prefix, std::uint32_t country)
{
    std::vector<CityRecordPtr> out;
    RetrievalEngine::CitySearchHandle cities;
    engine.searchCities(cities, prefix, country, 0);
    for (bool more = cities && cities->isValid(); more; more = cities->next()) {
        TableResult result;
        cities->current(result);
        const CityRecordPtr* city = std::get_if<CityRecordPtr>(&result);
        if (city && *city)
            out.push_back(*city);
    }
    return out;
}

// Carries one lookup of one record through its steps. byAddress, nearPosition and fromPosition are
// the three ways in, and toTarget calls just one of them, on a target it has already reset. Record
// and target are held by reference and must outlive the object.
class Resolver {
public:
    Resolver(StoredTarget& record, ITarget& target, Engine engine)
        : m_Record(record)
        , m_Target(target)
        , m_Engine(std::move(engine))
    {
    }

    std::int32_t byAddress(bool nonInteractive);
    std::int32_t nearPosition();
    std::int32_t fromPosition();

private:
    bool hasPosition() const { return m_Record.m_Longitude != 0.0f && m_Record.m_Latitude != 0.0f; }
    bool isObject() const { return m_Record.m_ObjectKind != -1; }
    void findCities();
    void removeDuplicateCities();
    void narrowCitiesByCode();
    std::vector<MoleculeHandle> findStreets(
        std::uint32_t cityArea, const std::u16string& name, const std::u16string& postalCode);
    void narrowStreetsByPosition(std::vector<MoleculeHandle>& streets);
    // The receiver's choice among the candidates; -1 for none or out of range.
    std::int32_t ask(std::uint32_t kind, const std::vector<AddressRecord>& candidates);
    std::uint32_t findCrossing(MoleculeHandle& street);
    void setCityOf(const CityRecord& city);
    std::int32_t setFound(MoleculeHandle& found, const char16_t* wantedName);
    void setTexts();

    StoredTarget& m_Record;
    ITarget& m_Target;
    Engine m_Engine;
    std::vector<CityRecordPtr> m_Cities;
};

void Resolver::setTexts()
{
    m_Target.setPosition(m_Record.m_Longitude, m_Record.m_Latitude);
    m_Target.setName(m_Record.m_Name.c_str());
    m_Target.setInfo(m_Record.m_Info.c_str());
}

// Fills m_Cities with the hits of the longest prefix of the city name that has any. "Essen" is
// tried as "Essen", "Esse" and "Ess"; a name of two characters is tried once, a shorter one not at
// all. A hit with the record's postal code, or whose box holds the record's position, ends the
// search as the only city.
void Resolver::findCities()
{
    m_Cities.clear();
    const std::u16string& name = m_Record.m_CityName;
    if (name.size() < 2)
        return;
    std::u16string prefix = name;
    for (;;) {
        std::vector<CityRecordPtr> found;
        {
            NavSearchGuard search;
            setFilter(*m_Engine, -1, -1, -1, 0);
            found = queryCities(*m_Engine, prefix, std::uint32_t(m_Record.m_CountryCode));
        }
        for (const CityRecordPtr& city : found) {
            if (!m_Record.m_CityCode.empty() && m_Record.m_CityCode == city->postalCode()) {
                m_Cities.assign(1, city);
                return;
            }
            if (hasPosition() && inBox(city->box(), m_Record.m_Longitude, m_Record.m_Latitude)) {
                m_Cities.assign(1, city);
                return;
            }
            m_Cities.push_back(city);
        }
        if (!m_Cities.empty() || prefix.size() <= kShortestPrefix)
            break;
        prefix.pop_back();
    }
    if (m_Cities.size() > 1)
        removeDuplicateCities();
}

// Of two entries of one area, the one named exactly as the record's city
// stays; else the first when its second name is its own name; else the second.
void Resolver::removeDuplicateCities()
{
    const std::u16string& wanted = m_Record.m_CityName;
    std::size_t i = 0;
    while (i < m_Cities.size()) {
        // After an erase j stays where it is, since the next city has moved into that place. When
        // the first of the pair goes, the inner loop must stop: i now holds another city, which
        // has to be compared with all that follow, so i is not advanced.
        bool firstRemoved = false;
        std::size_t j = i + 1;
        while (j < m_Cities.size()) {
            const CityRecord& first = *m_Cities[i];
            const CityRecord& second = *m_Cities[j];
            if (first.areaCookie() != second.areaCookie()) {
                ++j;
                continue;
            }
            if (first.name() == wanted) {
                m_Cities.erase(m_Cities.begin() + std::ptrdiff_t(j));
            } else if (second.name() == wanted || first.secondName() != first.name()) {
                m_Cities.erase(m_Cities.begin() + std::ptrdiff_t(i));
                firstRemoved = true;
                break;
            } else {
                m_Cities.erase(m_Cities.begin() + std::ptrdiff_t(j));
            }
        }
        if (!firstRemoved)
            ++i;
    }
}

// Looks in the postal-code table for an entry with the record's code whose box lies inside the box
// of one of the cities, and makes that city the only one. When there is none, the list stays as it
// was.
void Resolver::narrowCitiesByCode()
{
    const std::u16string& code = m_Record.m_CityCode;
    for (const CityRecordPtr& city : m_Cities) {
        if (city->elementId() == kNoId)
            continue;
        MapElementHandle element;
        m_Engine->elementById(element, city->elementId());
        if (!element)
            continue;
        // The codes of every country share one group of the postal-code table.
        PostalCodeCursorPtr codes;
        m_Engine->queryPostalCodes(codes, code, 0);
        for (; codes && codes->isValid(); codes->next()) {
            const PostalCodeInfoPtr entry = codes->current();
            if (!entry)
                continue;
            // The walk ends at the first entry that does not begin with the code: for "38100", an
            // entry "38100 A" is passed over and "38102" ends it. This relies on entries with the
            // same beginning standing together.
            if (entry->text.compare(0, code.size(), code) != 0)
                break;
            if (entry->text == code && boxHolds(city->box(), entry->box)) {
                // A copy is needed because city refers into the list that assign replaces. The
                // return must follow at once, as the loop's iterators are no longer valid.
                const CityRecordPtr only = city;
                m_Cities.assign(1, only);
                return;
            }
        }
    }
}

// Works on the first search that has hits and returns its exact matches or, without one, all its
// hits. The full name is tried first, then shorter prefixes down to three characters, then the
// whole row again with laterMatches 1: up to eight searches for a name of six characters. One
// guard covers them all, because the filter is set once a round and must hold for each search in
// it.
std::vector<MoleculeHandle> Resolver::findStreets(
    std::uint32_t cityArea, const std::u16string& name, const std::u16string& postalCode)
{
    NavSearchGuard search;
    for (std::uint8_t laterMatches = 0; laterMatches <= 1; ++laterMatches) {
        if (isObject())
            setFilter(*m_Engine, -1, -1, m_Record.m_ObjectKind, laterMatches);
        else
            setFilter(*m_Engine, kStreetKindLow, kStreetKindHigh, -1, laterMatches);
        std::u16string prefix = name;
        for (;;) {
            std::vector<MoleculeHandle> exact;
            std::vector<MoleculeHandle> candidates;
            RetrievalEngine::MoleculeSearchHandle results;
            m_Engine->searchInArea(results, cityArea, prefix.c_str());
            for (bool more = results && results->isValid(); more; more = results->next()) {
                MoleculeHandle molecule;
                results->current(molecule);
                if (!molecule)
                    continue;
                // A postal code, when given, decides alone and the name is not compared. byAddress
                // passes the city's code when the street or object has none, so the name test runs
                // only for a record with neither.
                const bool match = postalCode.empty()
                    ? molecule->getName() == name || molecule->getMainName() == name
                    : shortText(molecule) == postalCode;
                if (match)
                    exact.push_back(molecule);
                candidates.push_back(molecule);
            }
            if (!exact.empty())
                return exact;
            if (!candidates.empty())
                return candidates;
            if (prefix.size() <= kShortestPrefix)
                break;
            prefix.pop_back();
        }
    }
    return {};
}

// Keeps the first street with an element whose box holds the position. When no box does, the list
// stays whole and the caller asks or takes the first.
void Resolver::narrowStreetsByPosition(std::vector<MoleculeHandle>& streets)
{
    const float x = m_Record.m_Longitude;
    const float y = m_Record.m_Latitude;
    for (MoleculeHandle& street : streets) {
        for (const std::uint32_t id : street->getElements()) {
            if (id == kNoId)
                continue;
            MapElementHandle element;
            m_Engine->elementById(element, id);
            if (!element)
                continue;
            const FloatBox box = element->boundingBox();
            // inBox leaves out the upper edges and finds nothing in a box without extent, so a
            // position right on the lower or upper corner is tested on its own. An element with
            // both corners at 10.5, 52.25 is found only this way.
            const bool onCorner
                = (x == box.lowerX && y == box.lowerY) || (x == box.upperX && y == box.upperY);
            if (inBox(box, x, y) || onCorner) {
                const MoleculeHandle only = street;
                streets.assign(1, only);
                return;
            }
        }
    }
}

std::int32_t Resolver::ask(std::uint32_t kind, const std::vector<AddressRecord>& candidates)
{
    // The request carries the addresses of this variable and of the caller's list, so a receiver
    // has to answer before fire returns. The -1 remains when nobody answers.
    std::int32_t chosen = -1;
    CandidateRequest request;
    request.kind = kind;
    request.candidates = &candidates;
    request.chosenIndex = &chosen;
    m_Record.m_CandidateSignal.fire(request);
    if (chosen < 0 || std::size_t(chosen) >= candidates.size())
        return -1;
    return chosen;
}

std::uint32_t Resolver::findCrossing(MoleculeHandle& street)
{
    const std::u16string& wanted = m_Record.m_CrossingName;
    std::vector<std::uint32_t> ids;
    street->getCrossingStreets(ids);
    for (const std::uint32_t id : ids) {
        MoleculeHandle crossing;
        m_Engine->moleculeById(crossing, id, 0);
        if (!crossing)
            continue;
        // The stored crossing name is the crossing street's name, which may
        // differ from its official name: either one identifies it.
        if (crossing->getMainName() != wanted && crossing->getName() != wanted)
            continue;
        if (!m_Record.m_CrossingPostalCode.empty() && shortText(crossing) != m_Record.m_CrossingPostalCode)
            continue;
        return crossing->getId();
    }
    return kNoId;
}

void Resolver::setCityOf(const CityRecord& city)
{
    MapElementHandle element;
    m_Engine->elementById(element, city.elementId());
    if (element)
        m_Target.setCountry(element->countryCode());
    m_Target.setFederalState(m_Record.m_StateId);
    m_Target.setCity(city.elementId(), u"");
}

// A record with a crossing name gets the crossing and no house number. A crossing that is not
// found is no failure: the target keeps the street and the result is still kResolved.
std::int32_t Resolver::setFound(MoleculeHandle& found, const char16_t* wantedName)
{
    if (!isObject()) {
        if (!m_Record.m_StreetGroupName.empty())
            m_Target.setStreetName(m_Record.m_StreetGroupName.c_str());
        m_Target.setStreet(found->getId(), wantedName);
        if (m_Record.m_CrossingName.empty()) {
            if (found->hasHouseNumbers())
                m_Target.setHouseNumber(m_Record.m_HouseNumberText.c_str(), kNoId);
        } else {
            const std::uint32_t crossing = findCrossing(found);
            if (crossing != kNoId)
                m_Target.setCrossing(crossing);
        }
    } else {
        m_Target.setObject(found->getId());
    }
    setTexts();
    return kResolved;
}

// Finds the cities, then looks for the street or object in one city after another until one has a
// hit. Nothing is written to the target before the choices are made, so kResolveNothing and
// kResolveAmbiguous leave it as toTarget reset it. With nonInteractive set, the first street and
// the first city are taken without asking.
std::int32_t Resolver::byAddress(bool nonInteractive)
{
    findCities();
    if (m_Cities.empty())
        return kResolveNothing;
    if (m_Cities.size() > 1 && !m_Record.m_CityCode.empty())
        narrowCitiesByCode();

    std::u16string name;
    std::u16string postalCode;
    if (!isObject()) {
        name = m_Record.m_StreetName;
        if (!name.empty())
            postalCode = m_Record.m_StreetPostalCode;
    } else {
        name = m_Record.m_ObjectName;
        postalCode = m_Record.m_ObjectPostalCode;
    }
    if (postalCode.empty())
        postalCode = m_Record.m_CityCode;

    std::vector<MoleculeHandle> streets;
    if (!name.empty()) {
        for (std::size_t i = 0; i < m_Cities.size(); ++i) {
            const CityRecordPtr city = m_Cities[i];
            streets = findStreets(std::uint32_t(city->areaCookie()), name, postalCode);
            if (streets.empty())
                continue;
            // The position is tried before the question, which is put only when several streets
            // remain.
            if (streets.size() > 1 && hasPosition())
                narrowStreetsByPosition(streets);
            if (streets.size() > 1 && !nonInteractive) {
                std::vector<AddressRecord> candidates(streets.size());
                for (std::size_t s = 0; s < streets.size(); ++s)
                    AdressSearchImpl::fillMoleculeRecord(*m_Engine, streets[s], candidates[s]);
                const std::int32_t chosen = ask(0, candidates);
                if (chosen < 0)
                    return kResolveAmbiguous;
                const MoleculeHandle only = streets[std::size_t(chosen)];
                streets.assign(1, only);
            }
            // The street used and the city used belong together.
            m_Cities.assign(1, city);
            break;
        }
    }

    // Several cities are left only when the record names no street or object, or when no city had
    // a hit for it; a hit above has already cut the list to one.
    if (m_Cities.size() > 1 && !nonInteractive) {
        std::vector<AddressRecord> candidates(m_Cities.size());
        for (std::size_t c = 0; c < m_Cities.size(); ++c)
            AdressSearchImpl::fillCityRecord(*m_Engine, *m_Cities[c], candidates[c]);
        const std::int32_t chosen = ask(1, candidates);
        if (chosen < 0)
            return kResolveAmbiguous;
        const CityRecordPtr only = m_Cities[std::size_t(chosen)];
        m_Cities.assign(1, only);
    }

    const CityRecord& city = *m_Cities.front();
    if (city.elementId() == kNoId)
        return kResolveNothing;
    setCityOf(city);
    if (streets.empty()) {
        setTexts();
        return name.empty() ? kResolvedToCity : kResolved;
    }
    return setFound(streets.front(), u"");
}

// Finds the city by its full name, then searches the map elements in a small box for one that
// bears the wanted name. The city name is not shortened here, and a stored city code decides
// alone, without a look at the position. No question is asked on this way.
std::int32_t Resolver::nearPosition()
{
    if (!hasPosition())
        return kResolveNothing;
    const float x = m_Record.m_Longitude;
    const float y = m_Record.m_Latitude;
    CityRecordPtr city;
    {
        NavSearchGuard search;
        setFilter(*m_Engine, -1, -1, -1, 0);
        for (const CityRecordPtr& c :
            queryCities(*m_Engine, m_Record.m_CityName, std::uint32_t(m_Record.m_CountryCode))) {
            const bool fits = m_Record.m_CityCode.empty() ? inBox(c->box(), x, y)
                                                          : c->postalCode() == m_Record.m_CityCode;
            if (fits) {
                city = c;
                break;
            }
        }
    }
    if (!city)
        return kResolveNothing;
    setCityOf(*city);

    const std::u16string& name = isObject() ? m_Record.m_ObjectName : m_Record.m_StreetName;
    if (name.empty()) {
        setTexts();
        return kResolved;
    }

    // Longitude 10.5 gives a box from 10.4995 to 10.5005. elementsInBox gets its range of kinds as
    // arguments and no filter is set for it, so the guard above can end before this.
    const FloatBox box { x - kNearBox, y - kNearBox, x + kNearBox, y + kNearBox };
    std::uint32_t from = kStreetKindLow;
    std::uint32_t to = kStreetKindHigh + 1;
    if (isObject()) {
        from = std::uint32_t(m_Record.m_ObjectKind);
        to = std::uint32_t(m_Record.m_ObjectKind) + 2;
    }
    const std::u16string wanted = lowerCase(name);
    const std::uint32_t language = m_Record.m_Core ? std::uint32_t(m_Record.m_Core->getLanguage()) : 0;
    MoleculeHandle found;
    RetrievalEngine::AreaElementIteratorHandle elements;
    m_Engine->elementsInBox(elements, box, from, to);
    for (bool more = elements && elements->isValid(); more && !found; more = elements->next()) {
        MapElementHandle element;
        elements->current(element);
        if (!element)
            continue;
        std::vector<std::u16string> names;
        element->nameAlternatives(names);
        for (const std::u16string& full : names) {
            std::u16string part = full;
            // What stands before the first tilde is not compared: "x~Main" is compared as "main".
            // The lookup below still needs the full text as its key, so part must not replace it
            // there.
            const std::size_t tilde = full.find(u'~');
            if (tilde != std::u16string::npos && full.size() > 1)
                part = full.substr(tilde + 1);
            part = lowerCase(part);
            DebugTrace(u"%s\n", part.c_str());
            if (part != wanted)
                continue;
            m_Engine->moleculeByKey(found, element->id(), full, language);
            if (found)
                break;
        }
    }
    if (!found) {
        setTexts();
        return kResolvedToCity;
    }
    return setFound(found, name.c_str());
}

// Works from a bare point to the rest: point to map element, element to country, molecule, state
// and place name, and that name to a city whose box holds the point. Without a place name or such
// a city the result is kResolveNothing. The core is used unchecked, since toTarget turns a missing
// one away before.
std::int32_t Resolver::fromPosition()
{
    float x = m_Record.m_Longitude;
    float y = m_Record.m_Latitude;
    INavLibCore* core = m_Record.m_Core;
    MapElementHandle element;
    zeb::IntfPtr<IMapControl> control;
    core->getMapControl(control, false);
    // The map picks on the screen only where the position is a screen point:
    // behind the eye of the perspective view (or far off) the pick box would
    // have no place, and the position is looked up in the map instead.
    std::optional<POINT> shown;
    if (control) {
        const POINT at = control->geoToScreen(FloatPoint { x, y });
        if (mapdisplay::isScreenPoint(at))
            shown = at;
    }
    if (shown) {
        const POINT at = *shown;
        // A point at 100, 200 is looked up in 93 to 107 by 193 to 207. A pick that hits nothing
        // leaves element empty, which leads to the road lookup below and not to the box search.
        const RECT pick { at.x - kPickPixels, at.y - kPickPixels, at.x + kPickPixels, at.y + kPickPixels };
        std::uint32_t id = kNoId;
        if (control->elementInScreenBox(pick, id))
            m_Engine->elementById(element, id);
    } else {
        const FloatBox box { x - kNearBox, y - kNearBox, x + kNearBox, y + kNearBox };
        RetrievalEngine::AreaElementIteratorHandle elements;
        m_Engine->elementsInBox(elements, box, 0, 0);
        if (elements && elements->isValid()) {
            MapElementHandle first;
            elements->current(first);
            if (first)
                m_Engine->elementById(element, first->id());
        }
    }

    if (!element || element->pointCount() > 1) {
        // Not a point: the nearest road, as routing matches the position.
        element = {};
        zeb::IntfPtr<IRouting> routing;
        core->getRouting(routing, true);
        if (routing) {
            std::unique_ptr<IRoutePoint> point(routing->makeCoordinatePoint(x, y));
            if (point && point->getLink() != -1) {
                m_Engine->elementById(element, std::uint32_t(point->getLink()));
                const FloatPoint matched = point->getPoint();
                // The matched point replaces the old one in the record too, so the record, the
                // target and the box tests below all use one position.
                x = m_Record.m_Longitude = matched.x;
                y = m_Record.m_Latitude = matched.y;
            }
        }
    }
    if (!element)
        return kResolveNothing;
    const std::int32_t kind = element->groupNumber();
    if (kind == kRefusedKind)
        return kResolveNothing;
    const std::uint32_t country = element->countryCode();
    m_Target.setCountry(std::int32_t(country));

    MoleculeHandle molecule;
    // Kinds 1 to 19 go on without a molecule, so the target gets no street or object. An unnamed
    // element of kind 1000 or above goes on without one as well, while an unnamed one of a lower
    // kind is looked up by an empty name. A lookup that fails ends the search.
    if (kind < 1 || kind > 19) {
        std::vector<std::u16string> names;
        if (!element->nameAlternatives(names) || names.empty())
            element->namePrefixes(names);
        if (!names.empty() || kind < 1000) {
            m_Engine->moleculeByKey(molecule, element->id(), names.empty() ? u"" : names.front(), 0);
            if (!molecule)
                return kResolveNothing;
        }
    }

    std::u16string stateName;
    const std::uint32_t stateArea = element->areaCookie(8);
    if (stateArea != kNoId)
        m_Engine->areaName(stateName, stateArea);
    if (!stateName.empty()) {
        std::vector<FederalStateInfoPtr> states;
        m_Engine->queryFederalStates(states, country, std::uint32_t(core->getLanguage()));
        // Stays 0 when no state's box holds the point.
        std::uint16_t state = 0;
        for (const FederalStateInfoPtr& s : states) {
            if (s && inBox(s->box(), x, y)) {
                state = s->code();
                break;
            }
        }
        m_Target.setFederalState(state);
    }

    std::u16string place;
    std::uint32_t placeArea = element->areaCookie(2);
    if (placeArea == kNoId)
        placeArea = element->areaCookie(20);
    if (placeArea != kNoId)
        m_Engine->areaName(place, placeArea);
    if (place.empty())
        return kResolveNothing;
    CityRecordPtr city;
    {
        NavSearchGuard search;
        setFilter(*m_Engine, -1, -1, -1, 0);
        // Places can share a name, so the name only gathers candidates, and the first whose box
        // holds the point is the city.
        for (const CityRecordPtr& c : queryCities(*m_Engine, place, country)) {
            if (inBox(c->box(), x, y)) {
                city = c;
                break;
            }
        }
    }
    if (!city)
        return kResolveNothing;
    m_Target.setCity(city->elementId(), u"");

    if (molecule) {
        // Both ends count as objects: 300 and 899 go to setObject, 900 to setStreet.
        if (kind >= kObjectKindLow && kind <= kObjectKindHigh)
            m_Target.setObject(molecule->getId());
        else
            m_Target.setStreet(molecule->getId(), u"");
    }
    m_Target.setPosition(x, y);
    return kResolved;
}

} // namespace

std::int32_t StoredTarget::toTarget(
    const zeb::IntfPtr<ITarget>& target, bool nonInteractive, bool preferPosition)
{
    if (!target)
        return kResolveNothing;
    // The target is emptied before the core and the engine are checked, so a caller finds no old
    // contents in it when either is missing.
    target->reset();
    if (!m_Core)
        return kResolveNothing;
    Engine engine;
    m_Core->getRetrievalEngine(engine);
    if (!engine)
        return kResolveNothing;
    Resolver resolver(*this, *target, engine);
    const bool position = m_Longitude != 0.0f && m_Latitude != 0.0f;
    if (position && m_CityName.empty() && m_CityCode.empty() && m_StreetName.empty()
        && m_StreetPostalCode.empty())
        return resolver.fromPosition();
    // The result of nearPosition is final: when it finds nothing, byAddress is not tried in its
    // place.
    if (preferPosition && position)
        return resolver.nearPosition();
    return resolver.byAddress(nonInteractive);
}
