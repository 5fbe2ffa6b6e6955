/*
 * Finds cities, streets, crossings, house numbers and points of interest through a
 * RetrievalEngine, which has to be set before a search can yield anything. The find and select
 * methods set the engine's filter where one is needed, run the search and keep its result handle
 * or a finished list in members; the matching next methods then hand out one record per call and
 * step on. Street and point-of-interest searches share one result handle, so starting either
 * replaces the other's results. Country, state, language and option setters shape the searches
 * started after them. Entry points hold a NavSearchGuard, and the helpers they call rely on that.
 */
#include "navlib/adresssearchimpl.h"

#include "foundation/debugtrace.h"
#include "foundation/geometry.h"
#include "mapdata/engine/housenumbertext.h"
#include "mapdata/engine/mapdatabase.h"
#include "navlib/searchlock.h"
#include "platform/files/wstdio.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <variant>

namespace {

// Stands for "no area" both in what areaCookie and getArea return and in the arguments handed to
// the engine. As a city id it means that no city was chosen.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Both bounds belong to the street range. The engine's filter excludes its upper end, so 1091 is
// handed over as 1092.
constexpr std::int32_t kStreetClassFrom = 1001;
constexpr std::int32_t kStreetClassTo = 1091;
// A postal-code batch stops taking codes after this many cities.
constexpr std::size_t kBatchCities = 9;
// Longer input is cut to this many characters before the code table is queried.
constexpr std::size_t kPostalCodeLength = 20;
// The pre-cache text's kind: pieces of a category file are read in this size.
constexpr int kCategoryPiece = 64;

using RetrievalEngine::MapElementHandle;
using RetrievalEngine::MoleculeHandle;

// Lets a null pointer pass as empty text; as a postal code that becomes the number 0.
std::u16string text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// The engine's row is a variant, so a row of another kind gives an empty pointer here, just as an
// exhausted search does. Callers need to test only the pointer.
CityRecordPtr currentCity(const RetrievalEngine::CitySearchHandle& cities)
{
    if (!cities || !cities->isValid())
        return {};
    TableResult result;
    cities->current(result);
    const CityRecordPtr* city = std::get_if<CityRecordPtr>(&result);
    return city ? *city : CityRecordPtr();
}

// The leading decimal number of a postal code, as the postal-area searches take it.
std::uint32_t postalNumber(const std::u16string& code)
{
    // Conversion stops at the first character that is not a digit, so "1234 AB" gives 1234. A code
    // that starts with a letter gives 0.
    return std::uint32_t(wcstol(code.c_str(), nullptr, 10));
}

// Builds the digits from the last to the first by inserting at the front: 305 grows as "5", "05",
// "305". The loop tests at its end so that 0 still yields "0" and not empty text.
std::u16string decimal(std::uint32_t value)
{
    std::u16string out;
    do {
        out.insert(out.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return out;
}

// An empty line counts as blank too, because all_of holds for an empty range.
bool onlyBlanks(const std::u16string& line)
{
    return std::all_of(line.begin(), line.end(),
        [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; });
}

// Sort key for house numbers: "12a" and "12" both give 12, and text without a leading number gives
// 0.
std::int32_t integerValue(const std::u16string& s) { return std::int32_t(wcstol(s.c_str(), nullptr, 10)); }

// The names of the administrative areas of levels 1, 2, 3, 8 and 10 that the
// element lies in; empty where it has none.
void fillElementAreaNames(
    RetrievalEngine::IRetrievalEngine& engine, MapElementHandle& element, AddressRecord& out)
{
    // Entry i here belongs to entry i of the pointer array below, so a level added to one must be
    // added to the other, and the loop bound raised with them.
    static constexpr std::uint32_t kLevels[] = { 1, 2, 3, 8, 10 };
    std::u16string* names[]
        = { &out.areaName1, &out.areaName2, &out.areaName3, &out.areaName8, &out.areaName10 };
    for (std::size_t i = 0; i < 5; ++i) {
        const std::uint32_t area = element->areaCookie(kLevels[i]);
        // Without an area the name keeps what it held, so the record has to be cleared beforehand,
        // as nextCity does.
        if (area != kNone)
            engine.areaName(*names[i], area);
    }
}

} // namespace

// ---------------------------------------------------------------- postal-code search

void AdressSearchImpl::PostalCodeSearch::reset()
{
    // Engine, country and the by-area switch are left alone; only the state of the running search
    // is dropped.
    m_Codes = {};
    m_SeenCities.clear();
    m_Cities.clear();
    m_Names.clear();
    m_Cursor = 0;
}

// Runs the code query and fetches the first batch at once, so the result tells whether a first
// city was found. The engine and country must already have been assigned by the owner.
bool AdressSearchImpl::PostalCodeSearch::start(const std::u16string& code)
{
    reset();
    m_ByArea = 1;
    if (!m_Engine)
        return false;
    // The map decides how fetchBatch reads a code's value: as an argument of an area search whose
    // elements lead to cities, or directly as the city's area. Without a map the first way stays
    // selected.
    if (MapDatabase* map = m_Engine->databaseForScale(0.0f, nullptr))
        m_ByArea = map->hasPlzCookies() ? 1 : 0;
    // The postal-code table groups the codes by country.
    m_Engine->queryPostalCodes(m_Codes, code, m_Country);
    // The code query keeps its position in m_Codes, which lets a later fetchBatch carry on after
    // the last code taken.
    const std::size_t added = fetchBatch();
    m_Cursor = 0;
    return added != 0;
}

// Judges a molecule by its first element alone and returns the area the element has at the lowest
// of levels 0 to 2. If that area is already listed the answer is kNone; higher levels are not
// tried instead, since that would add a surrounding or different area for a known city.
std::uint32_t AdressSearchImpl::PostalCodeSearch::unseenCityOf(
    RetrievalEngine::MoleculeSearchHandle& elements)
{
    MoleculeHandle molecule;
    MapElementHandle element;
    if (!elements->current(molecule) || molecule->getElements().empty())
        return kNone;
    m_Engine->elementById(element, molecule->getElements().front());
    if (!element)
        return kNone;
    // The first level that has an area settles the answer. With nothing at level 0 and area 70 at
    // level 1, the result is 70, or kNone if 70 was seen before.
    for (std::uint32_t level = 0; level <= 2; ++level) {
        const std::uint32_t area = element->areaCookie(level);
        if (area != kNone)
            return m_SeenCities.count(area) ? kNone : area;
    }
    return kNone;
}

// Turns an area number into a city record. The engine is asked for cities by the area's name, and
// the hits are sifted for the one that carries this area. On failure nothing is stored, so another
// element of the same area leads to a new attempt.
bool AdressSearchImpl::PostalCodeSearch::addCity(std::uint32_t area, const std::u16string& code, bool trace)
{
    std::u16string name;
    m_Engine->areaName(name, area);
    RetrievalEngine::CitySearchHandle cities;
    // Country and state are passed as 0 here; the area number in the loop below picks the right
    // city among namesakes.
    m_Engine->searchCities(cities, name, 0, 0);
    CityRecordPtr found;
    for (; cities && cities->isValid(); cities->next()) {
        CityRecordPtr city = currentCity(cities);
        // The length test rejects hits whose name is longer or shorter than the one asked for, and
        // the area test separates places of the same name.
        if (city && city->name().size() == name.size() && std::uint32_t(city->areaCookie()) == area) {
            found = city;
            break;
        }
    }
    if (!found) {
        if (trace)
            DebugTrace(u"No cityPtr for %s %s\n", code.c_str(), name.c_str());
        return false;
    }
    // The flag controls more than the trace: it also enters the area in the seen set. Callers that
    // pass false can therefore list one city several times, once for each postal code.
    if (trace)
        m_SeenCities.insert(area);
    // Both lists grow together, so one index finds a city and the name and code to show for it.
    m_Cities.push_back(found);
    m_Names.emplace_back(name, code);
    if (trace)
        DebugTrace(u"%s %s\n", code.c_str(), name.c_str());
    return true;
}

// Appends the next cities to m_Cities and returns how many were added. It goes on from the current
// position of m_Codes, and nextCity calls it again when the list is used up. Zero means that the
// codes gave no further city.
std::size_t AdressSearchImpl::PostalCodeSearch::fetchBatch()
{
    std::size_t added = 0;
    if (!m_Engine)
        return 0;
    // The count is tested again before each code, and a continue in the body still moves on to the
    // next code.
    for (; m_Codes && m_Codes->isValid() && added < kBatchCities; m_Codes->next()) {
        const PostalCodeInfoPtr entry = m_Codes->current();
        if (!entry)
            continue;
        const std::uint32_t number = postalNumber(entry->text);
        SearchFilter filter;
        filter.laterMatches = 1;
        filter.initial = 1;
        if (m_ByArea) {
            DebugTrace(u"Code: %s\n", entry->text.c_str());
            filter.typeLow = 1;
            filter.typeHigh = 20;
            // The filter is state inside the engine, so it has to be set before the search it is
            // meant for, and set again when its range changes.
            m_Engine->setSearchFilter(filter);
            RetrievalEngine::MoleculeSearchHandle elements;
            m_Engine->searchPostalArea(elements, number, entry->value, kNone, nullptr);
            for (; elements && elements->isValid() && added < kBatchCities; elements->next()) {
                const std::uint32_t area = unseenCityOf(elements);
                if (area == kNone)
                    continue;
                if (addCity(area, entry->text, true))
                    ++added;
            }
            // The second pass takes one more city from any class, whatever
            // the count.
            filter.typeLow = -1;
            // A range of -1 to -1 lifts the class limit. If the first pass ended with nine cities,
            // this pass can still add a tenth.
            filter.typeHigh = -1;
            m_Engine->setSearchFilter(filter);
            m_Engine->searchPostalArea(elements, number, entry->value, kNone, nullptr);
            for (; elements && elements->isValid(); elements->next()) {
                const std::uint32_t area = unseenCityOf(elements);
                if (area == kNone)
                    continue;
                if (addCity(area, entry->text, true))
                    ++added;
                // Leaves after the first unseen area, even if addCity found no city record for it.
                break;
            }
        } else {
            filter.typeLow = kStreetClassFrom;
            // The range is built here without setFilter, so the excluded upper end has to be
            // allowed for by hand.
            filter.typeHigh = kStreetClassTo + 1;
            m_Engine->setSearchFilter(filter);
            RetrievalEngine::MoleculeSearchHandle elements;
            // In this mode the code's value is itself the area. The search only checks that a
            // street exists there under this code; its elements are not read.
            m_Engine->searchPostalArea(elements, number, entry->value, entry->value, u"");
            if (!elements || !elements->isValid())
                continue;
            std::u16string name;
            m_Engine->areaName(name, entry->value);
            // An area without a name cannot be turned into a city, because addCity searches by
            // name.
            if (name.empty())
                continue;
            if (addCity(entry->value, entry->text, false))
                ++added;
        }
    }
    return added;
}

// ---------------------------------------------------------------- life

AdressSearchImpl::AdressSearchImpl(std::u16string programFolder)
    : m_Prefixes { u"n ", u"n. ", u"ne ", u"ne. ", u"e ", u"e. ", u"se ", u"se. ", u"s ", u"s. ", u"sw ",
        u"sw. ", u"w ", u"w. ", u"nw ", u"nw. ", u"north ", u"east ", u"south ", u"west ", u"upper ",
        u"lower " }
    , m_Suffixes { u" drive", u" drv", u" boulevard", u" blv", u" blvd", u" street", u" st", u" parkway",
        u" pwy", u" pky", u" expressway", u" expy", u" lane", u" ln", u" circle", u" plaza", u" pl",
        u" circuit", u" cir", u" road", u" rd" }
    , m_ProgramFolder(std::move(programFolder))
{
    DebugTrace(u"Constructor AdressSearchImpl\n");
}

AdressSearchImpl::~AdressSearchImpl() { DebugTrace(u"Destructor AdressSearchImpl\n"); }

// The language is used for later name lookups, and 21 also changes how federal states are written.
void AdressSearchImpl::setLanguage(std::int32_t language)
{
    NavSearchGuard search;
    m_Language = language;
}

void AdressSearchImpl::setEngine(const Engine& engine)
{
    NavSearchGuard search;
    m_Engine = engine;
}

// Reaches the engine as laterMatches in findCities.
void AdressSearchImpl::setCityOption(std::uint8_t flag)
{
    NavSearchGuard search;
    m_CityOption = flag;
}

// Reaches the engine as laterMatches for street groups, streets in a city and points of interest
// in a city. The street search by postal area and the country and nearby searches pass 1 instead.
void AdressSearchImpl::setStreetOption(std::uint8_t flag)
{
    NavSearchGuard search;
    m_StreetOption = flag;
}

// Drops the handle shared by street and point-of-interest searches. City results and street groups
// are kept.
void AdressSearchImpl::releaseResult()
{
    NavSearchGuard search;
    m_ElementResults = {};
}

// Language 21 is presented to the engine as 1 when countries and federal states are queried.
// Molecule lookups that take the language pass m_Language unchanged.
std::uint32_t AdressSearchImpl::engineLanguage() const
{
    return std::uint32_t(m_Language == 21 ? 1 : m_Language);
}

// Translates an inclusive class range and an optional class set into the engine's filter. Because
// the engine keeps the filter, callers set it directly before their search. They must have checked
// m_Engine first, since it is used here without a test.
void AdressSearchImpl::setFilter(std::int32_t from, std::int32_t to, const std::set<std::uint32_t>* classes,
    std::uint8_t option1, std::uint8_t option2, bool postal)
{
    SearchFilter filter;
    // The engine's range excludes its upper end.
    filter.typeLow = from;
    // An inclusive 1001 to 1091 becomes 1001 to 1092. A -1 at either end switches the range off as
    // a whole, so no half-open range reaches the engine.
    filter.typeHigh = from == -1 || to == -1 ? -1 : to + 1;
    if (from == -1 || to == -1)
        filter.typeLow = -1;
    if (classes) {
        for (const std::uint32_t c : *classes)
            filter.types.insert(std::int32_t(c));
    }
    filter.laterMatches = option1;
    filter.distanceForLowTypes = option2;
    filter.initial = 1;
    // Elements are gathered only for countries 49 and 10, and not when the caller marks the search
    // as postal.
    filter.gatherElements = !postal && (m_Country == 49 || m_Country == 10) ? 1 : 0;
    filter.keepSearchKind = 0;
    filter.refuseFlagged = 0;
    m_Engine->setSearchFilter(filter);
}

// Main keys read from a category file carry -1 for both bounds, so for them the class set alone
// does the selecting.
void AdressSearchImpl::setKeyFilter(const PoiCategoryKey& key, std::uint8_t option1, std::uint8_t option2)
{
    setFilter(key.classFrom, key.classTo, &key.classes, option1, option2, false);
}

// ---------------------------------------------------------------- countries and states

void AdressSearchImpl::getCountries(std::vector<CountryEntry>& out)
{
    NavSearchGuard search;
    if (!m_Engine)
        return;
    std::vector<CountryInfoPtr> countries;
    m_Engine->queryCountries(countries, engineLanguage());
    // Null entries and entries with code 0 are left out. The rest is appended, so what the
    // caller's vector already holds stays in it.
    for (const CountryInfoPtr& c : countries) {
        if (c && c->code() != 0)
            out.push_back({ c->name(), c->code() });
    }
}

// The country also steers behaviour here: 49 turns on the street name clean-up and the shortened
// second try in findStreetGroups.
void AdressSearchImpl::setCountry(std::uint32_t id)
{
    NavSearchGuard search;
    m_Country = id;
}

void AdressSearchImpl::getFederalStates(std::vector<FederalStateEntry>& out)
{
    NavSearchGuard search;
    if (!m_Engine)
        return;
    std::vector<FederalStateInfoPtr> states;
    // Asks for the states of the country chosen by setCountry, so that call has to come first.
    m_Engine->queryFederalStates(states, m_Country, engineLanguage());
    for (const FederalStateInfoPtr& s : states) {
        if (!s)
            continue;
        std::u16string name = s->name();
        // For this language the code is shown behind the name, for example "Name (7)".
        if (m_Language == 21)
            name += u" (" + decimal(s->code()) + u")";
        out.push_back({ name, s->code() });
    }
}

// Narrows findCities; the search by postal code does not use it.
void AdressSearchImpl::setFederalState(std::uint16_t id)
{
    NavSearchGuard search;
    m_State = id;
}

// ---------------------------------------------------------------- cities

bool AdressSearchImpl::findCities(const char16_t* name)
{
    // The mode and the old results are reset before the arguments are checked, so after a refused
    // call nextCity finds nothing instead of rows from an earlier search.
    NavSearchGuard search;
    m_PostalMode = 0;
    m_CityResults = {};
    if (!name || !*name || !m_Engine)
        return false;
    setFilter(-1, -1, nullptr, m_CityOption, 0, false);
    m_Engine->searchCities(m_CityResults, name, m_Country, m_State);
    return m_CityResults && m_CityResults->isValid();
}

// Starts a postal-code search and switches nextCity over to it. The batch machinery works on its
// own copies of the engine and the country, taken here.
bool AdressSearchImpl::findCitiesByPostalCode(const char16_t* postalCode)
{
    NavSearchGuard search;
    m_PostalIndex = 0;
    m_PostalMode = 1;
    m_CityResults = {};
    m_PostalSearch.reset();
    if (!postalCode || !*postalCode)
        return false;
    std::u16string code = postalCode;
    if (code.size() > kPostalCodeLength)
        code.resize(kPostalCodeLength);
    // Has to precede start, which returns at once if it has no engine.
    m_PostalSearch.m_Engine = m_Engine;
    m_PostalSearch.m_Country = m_Country;
    m_PostalSearch.start(code);
    // True means that the search was started, not that it found a city; the first nextCity call
    // shows that.
    return true;
}

void AdressSearchImpl::fillAreaNames(AddressRecord& out, MapElementHandle& element)
{
    fillElementAreaNames(*m_Engine, element, out);
}

// The city record supplies name, code and ids. The area names hang on its map element, so they
// stay unset if the element cannot be loaded.
void AdressSearchImpl::fillCityRecord(
    RetrievalEngine::IRetrievalEngine& engine, const CityRecord& city, AddressRecord& out)
{
    out.postalCode = city.postalCode();
    out.name = city.name();
    out.id = city.elementId();
    out.elementId = city.elementId();
    out.areaId = std::uint32_t(city.areaCookie());
    MapElementHandle element;
    engine.elementById(element, city.elementId());
    if (element)
        fillElementAreaNames(engine, element, out);
}

// Serves both kinds of city search. By name it reads the current engine row and steps on; by
// postal code it walks the collected list and fetches further batches as needed. It returns false
// at the end or without an engine, leaving the record cleared.
bool AdressSearchImpl::nextCity(AddressRecord& out)
{
    NavSearchGuard search;
    out.clear();
    if (!m_Engine)
        return false;
    CityRecordPtr city;
    if (m_PostalMode == 0) {
        city = currentCity(m_CityResults);
        if (!city)
            return false;
        fillCityRecord(*m_Engine, *city, out);
        // The step comes after the record is filled, because the handle gives access only to its
        // current row.
        m_CityResults->next();
        return true;
    }
    {
        PostalCodeSearch& p = m_PostalSearch;
        if (p.m_Cursor >= p.m_Cities.size())
            return false;
        city = p.m_Cities[p.m_Cursor];
        // Name and code come from the pair stored by addCity, so the user sees the code that led
        // to this city and not the one in the city's own record. m_PostalIndex advances in step
        // with the cursor.
        if (m_PostalIndex >= 0 && std::size_t(m_PostalIndex) < p.m_Names.size()) {
            out.name = p.m_Names[std::size_t(m_PostalIndex)].first;
            out.postalCode = p.m_Names[std::size_t(m_PostalIndex)].second;
        }
    }
    out.id = city->elementId();
    out.elementId = city->elementId();
    out.areaId = std::uint32_t(city->areaCookie());
    MapElementHandle element;
    m_Engine->elementById(element, city->elementId());
    if (element)
        fillAreaNames(out, element);
    {
        PostalCodeSearch& p = m_PostalSearch;
        ++p.m_Cursor;
        // Fetches ahead once the last known city has been handed out. With nine cities the cursor
        // reaches 9, and a new batch starts at exactly that index. If nothing is added, the next
        // call finds the cursor at the end and returns false.
        if (p.m_Cursor >= p.m_Cities.size())
            p.fetchBatch();
        ++m_PostalIndex;
    }
    return true;
}

// ---------------------------------------------------------------- streets

void AdressSearchImpl::normaliseStreetName(std::u16string& s) const
{
    // Only names in country 49 with at least three characters are changed; others pass through as
    // typed.
    if (m_Country != 49 || s.size() < 3)
        return;
    // Lower case is needed first, because the prefix and suffix lists are in lower case and are
    // compared exactly.
    CharLowerW(s.data());
    // The final period goes before the suffixes are tried, so "st." matches " st". In full: "N.
    // Main St." becomes "n. main st", then "main st", then "main".
    if (s.back() == u'.')
        s.pop_back();
    // At most one prefix is removed. The entries end in a blank, so a word that merely starts with
    // the same letters is not cut.
    for (const std::u16string& p : m_Prefixes) {
        if (s.compare(0, p.size(), p) == 0) {
            s.erase(0, p.size());
            break;
        }
    }
    // At most one suffix is removed. The entries start with a blank, so a name that consists of
    // the word alone survives: "north street" loses its prefix and stays "street".
    for (const std::u16string& w : m_Suffixes) {
        const std::size_t at = s.find(w);
        if (at != std::u16string::npos && at + w.size() == s.size()) {
            s.erase(at);
            break;
        }
    }
}

// Looks for groups of streets with this name in a city. The caller's string is changed: afterwards
// it holds the text that was really searched for, normalised and perhaps shortened.
bool AdressSearchImpl::findStreetGroups(std::u16string& name, std::uint32_t cityId)
{
    NavSearchGuard search;
    m_StreetGroups = {};
    if (name.empty() || !m_Engine)
        return false;
    // Taken after the search guard, in the same order as in findStreetGroupsInPostalArea. Keep
    // that order, since locks taken in opposite orders can deadlock.
    ScopedLockGuard guard(m_SearchCritSec);
    normaliseStreetName(name);
    setFilter(kStreetClassFrom, kStreetClassTo, nullptr, m_StreetOption, 0, false);
    m_Engine->resultsInArea(m_StreetGroups, cityId, name.c_str());
    // If the engine gives no result object, the last word is dropped and the search is tried once
    // more: "oak hill" becomes "oak". A blank at position 0 is refused because cutting there would
    // leave an empty name.
    if (!m_StreetGroups && m_Country == 49) {
        const std::size_t blank = name.rfind(u' ');
        if (blank != std::u16string::npos && blank != 0) {
            name.resize(blank);
            m_Engine->resultsInArea(m_StreetGroups, cityId, name.c_str());
        }
    }
    return m_StreetGroups && m_StreetGroups->isValid();
}

// Works like findStreetGroups, also changing the caller's string, but has no second try with a
// shorter name. The postal code goes in as its leading number.
bool AdressSearchImpl::findStreetGroupsInPostalArea(std::u16string& name, const char16_t* postalCode)
{
    NavSearchGuard search;
    m_StreetGroups = {};
    if (name.empty() || !m_Engine)
        return false;
    ScopedLockGuard guard(m_SearchCritSec);
    normaliseStreetName(name);
    setFilter(kStreetClassFrom, kStreetClassTo, nullptr, m_StreetOption, 0, false);
    m_Engine->resultsInPostalArea(m_StreetGroups, postalNumber(text(postalCode)), kNone, kNone, name.c_str());
    return m_StreetGroups && m_StreetGroups->isValid();
}

// Searches single streets, not groups. The name is used as given, without normaliseStreetName, and
// the hits are read with nextStreetElement.
bool AdressSearchImpl::findStreetsInCity(const char16_t* name, std::uint32_t cityId)
{
    NavSearchGuard search;
    m_ElementResults = {};
    if (!name || !*name || !m_Engine)
        return false;
    setFilter(kStreetClassFrom, kStreetClassTo, nullptr, m_StreetOption, 0, false);
    m_Engine->searchInArea(m_ElementResults, cityId, name);
    return m_ElementResults && m_ElementResults->isValid();
}

bool AdressSearchImpl::findStreetsInPostalArea(const char16_t* name, const char16_t* postalCode)
{
    NavSearchGuard search;
    m_ElementResults = {};
    if (!name || !*name || !m_Engine)
        return false;
    // Later matches are always allowed here, whatever setStreetOption was given.
    setFilter(kStreetClassFrom, kStreetClassTo, nullptr, 1, 0, false);
    m_Engine->searchPostalArea(m_ElementResults, postalNumber(text(postalCode)), kNone, kNone, name);
    return m_ElementResults && m_ElementResults->isValid();
}

void AdressSearchImpl::fillFromMolecule(AddressRecord& out, MoleculeHandle& molecule)
{
    fillMoleculeRecord(*m_Engine, molecule, out);
}

// Fills a record from a molecule, which knows its areas itself; only the postal code needs a map
// element. Area names without an area are left as they were.
void AdressSearchImpl::fillMoleculeRecord(
    RetrievalEngine::IRetrievalEngine& engine, MoleculeHandle& molecule, AddressRecord& out)
{
    out.elementId = molecule->getId();
    out.areaId = molecule->getArea(kNone);
    out.name = molecule->getName();
    static constexpr std::uint32_t kLevels[] = { 1, 2, 3, 8, 10 };
    std::u16string* names[]
        = { &out.areaName1, &out.areaName2, &out.areaName3, &out.areaName8, &out.areaName10 };
    for (std::size_t i = 0; i < 5; ++i) {
        const std::uint32_t area = molecule->getArea(kLevels[i]);
        if (area != kNone)
            engine.areaName(*names[i], area);
    }
    const std::vector<std::uint32_t>& elements = molecule->getElements();
    // The first element stands for the whole molecule, so a street that runs through several
    // postal areas shows only one code.
    if (!elements.empty()) {
        MapElementHandle element;
        engine.elementById(element, elements.front());
        if (element)
            out.postalCode = element->postalCode();
    }
}

// Shared by nextStreetElement and nextPoi, which hold the guard. True means that a row was
// consumed; if its molecule could not be read, the record is empty and the caller can simply go
// on.
bool AdressSearchImpl::nextElement(AddressRecord& out)
{
    out.clear();
    if (!m_ElementResults || !m_ElementResults->isValid() || !m_Engine)
        return false;
    MoleculeHandle molecule;
    m_ElementResults->current(molecule);
    if (molecule) {
        fillFromMolecule(out, molecule);
        // Zero in either coordinate means that no reference point is set. That is why findPoisNear
        // refuses a zero coordinate.
        if (m_NearLongitude != 0.0f && m_NearLatitude != 0.0f) {
            RetrievalEngine::MoleculePoint at;
            // A default house number asks for a point of the molecule as such, not for a
            // particular address.
            molecule->locateHouseNumber(at, HouseNumber {});
            out.distance = std::uint32_t(greatCircleDistance(m_NearLongitude, m_NearLatitude, at.x, at.y));
        }
    }
    m_ElementResults->next();
    return true;
}

bool AdressSearchImpl::nextStreetElement(AddressRecord& out)
{
    NavSearchGuard search;
    return nextElement(out);
}

// Hands out one group per call. A group with a single street is filled in completely; for a larger
// one only the name is set, and its streets are read through selectStreetGroup and nextStreetPart.
bool AdressSearchImpl::nextStreetGroup(AddressRecord& out)
{
    NavSearchGuard search;
    out.clear();
    if (!m_StreetGroups || !m_StreetGroups->isValid() || !m_Engine)
        return false;
    RetrievalEngine::NameGroupHandle group;
    m_StreetGroups->current(group);
    if (group) {
        out.name = group->name();
        if (group->elementIds().size() == 1) {
            MoleculeHandle molecule;
            m_Engine->moleculeById(molecule, group->elementIds().front(), std::uint32_t(m_Language));
            if (molecule) {
                // fillFromMolecule overwrites the name with the molecule's own, so the group's
                // name is saved and put back.
                const std::u16string name = out.name;
                fillFromMolecule(out, molecule);
                out.name = name;
            }
        }
    }
    m_StreetGroups->next();
    return true;
}

// Loads the group of a street and its molecules, and remembers the last name and city asked for.
// Street parts, crossings and house numbers of one street can then follow each other without
// loading it again. An unsuccessful lookup leaves group and molecules empty.
void AdressSearchImpl::lookUpStreetGroup(const std::u16string& name, std::uint32_t city)
{
    if (m_StreetGroupLooked && m_StreetGroupName == name && m_StreetGroupCity == city)
        return;
    m_StreetGroupLooked = true;
    m_StreetGroupName = name;
    m_StreetGroupCity = city;
    m_StreetGroup = {};
    m_StreetMolecules.clear();
    if (!m_Engine || city == kNone)
        return;
    m_Engine->nameGroupInArea(m_StreetGroup, name, city);
    if (!m_StreetGroup)
        return;
    for (const std::uint32_t id : m_StreetGroup->elementIds()) {
        MoleculeHandle molecule;
        m_Engine->moleculeById(molecule, id, std::uint32_t(m_Language));
        // Molecules that cannot be loaded are skipped, so this list can be shorter than the
        // group's id list.
        if (molecule)
            m_StreetMolecules.push_back(molecule);
    }
}

bool AdressSearchImpl::selectStreetGroup(const char16_t* name, std::uint32_t cityId)
{
    NavSearchGuard search;
    m_PartIds.clear();
    m_PartCursor = 0;
    if (!name || !*name)
        return false;
    lookUpStreetGroup(name, cityId);
    // The ids are copied, so a later lookup of another street does not change the list being
    // walked.
    if (m_StreetGroup)
        m_PartIds = m_StreetGroup->elementIds();
    return !m_PartIds.empty();
}

// Molecules are loaded one at a time as they are asked for. If one cannot be loaded, the call
// still returns true with at most the group name set, and the walk goes on.
bool AdressSearchImpl::nextStreetPart(AddressRecord& out)
{
    NavSearchGuard search;
    out.clear();
    if (m_PartCursor >= m_PartIds.size() || !m_Engine)
        return false;
    MoleculeHandle molecule;
    m_Engine->moleculeById(molecule, m_PartIds[m_PartCursor], std::uint32_t(m_Language));
    if (molecule)
        fillFromMolecule(out, molecule);
    if (m_StreetGroup)
        out.groupName = m_StreetGroup->name();
    ++m_PartCursor;
    return true;
}

// ---------------------------------------------------------------- crossings

bool AdressSearchImpl::findCrossings(const char16_t* streetName, std::uint32_t cityId)
{
    NavSearchGuard search;
    m_Crossings.clear();
    m_CrossingCursor = 0;
    if (!streetName || !*streetName)
        return false;
    lookUpStreetGroup(streetName, cityId);
    std::vector<std::uint32_t> ids;
    // One street name can cover several molecules, so the crossings of each are gathered into one
    // list. The ids vector is scratch space reused from one molecule to the next.
    for (MoleculeHandle& molecule : m_StreetMolecules) {
        const std::u16string name = molecule->getName();
        for (const std::uint32_t id : molecule->getCrossingStreets(ids))
            m_Crossings.push_back({ name, id, molecule->getId() });
    }
    // The sort must come first, because unique compares neighbours only. Equal crossings reported
    // by different molecules of the street would otherwise remain.
    std::stable_sort(m_Crossings.begin(), m_Crossings.end());
    m_Crossings.erase(std::unique(m_Crossings.begin(), m_Crossings.end(),
                          [](const CrossingEntry& a, const CrossingEntry& b) { return a.isSame(b); }),
        m_Crossings.end());
    return !m_Crossings.empty();
}

// Takes the crossings of a single molecule in the order it reports them, without sorting or
// removing repeats. Reading is done with nextCrossing, as for findCrossings.
bool AdressSearchImpl::findCrossingsOfMolecule(std::uint32_t moleculeId)
{
    NavSearchGuard search;
    m_Crossings.clear();
    m_CrossingCursor = 0;
    if (!m_Engine)
        return false;
    MoleculeHandle molecule;
    m_Engine->moleculeById(molecule, moleculeId, 0);
    if (molecule) {
        std::vector<std::uint32_t> ids;
        const std::u16string name = molecule->getName();
        for (const std::uint32_t id : molecule->getCrossingStreets(ids))
            m_Crossings.push_back({ name, id, moleculeId });
    }
    return !m_Crossings.empty();
}

bool AdressSearchImpl::nextCrossing(AddressRecord& out)
{
    NavSearchGuard search;
    out.clear();
    if (m_CrossingCursor >= m_Crossings.size() || !m_Engine)
        return false;
    const CrossingEntry& record = m_Crossings[m_CrossingCursor];
    MoleculeHandle molecule;
    m_Engine->moleculeById(molecule, record.crossElementId, 0);
    if (!molecule)
        return false;
    fillFromMolecule(out, molecule);
    // The record itself describes the crossing street. The cross fields point back to the street
    // the search started from.
    out.crossElementId = record.streetElementId;
    out.crossName = record.streetName;
    ++m_CrossingCursor;
    return true;
}

// Lets the same crossings be read again without a new search.
void AdressSearchImpl::rewindCrossings()
{
    NavSearchGuard search;
    m_CrossingCursor = 0;
}

// ---------------------------------------------------------------- house numbers

void AdressSearchImpl::clearHouseNumbers()
{
    // Empties both kinds of house number list. Starting one kind of search therefore also ends a
    // walk through the other.
    m_HouseNumbers.clear();
    m_HouseNumberCursor = 0;
    m_ElementIds.clear();
    m_HouseEntries.clear();
    m_HouseEntryCursor = 0;
}

// Collects the number texts of one molecule, element by element, for nextHouseNumber. Elements
// that cannot be loaded or have no numbers are passed over.
bool AdressSearchImpl::listHouseNumbers(std::uint32_t moleculeId)
{
    NavSearchGuard search;
    clearHouseNumbers();
    if (!m_Engine)
        return false;
    MoleculeHandle molecule;
    m_Engine->moleculeById(molecule, moleculeId, 0);
    if (!molecule)
        return false;
    m_ElementIds = molecule->getElements();
    for (const std::uint32_t id : m_ElementIds) {
        MapElementHandle element;
        m_Engine->elementById(element, id);
        if (!element)
            continue;
        HouseNumberInfo info;
        if (element->houseNumbers(info))
            static_cast<void>(elementHouseNumberTexts(info, m_HouseNumbers));
    }
    // Sorting by value puts "9" before "10", which a text sort would not. "12" and "12a" count as
    // equal, and the stable sort keeps them in the order they were found.
    std::stable_sort(m_HouseNumbers.begin(), m_HouseNumbers.end(),
        [](const std::u16string& a, const std::u16string& b) { return integerValue(a) < integerValue(b); });
    return !m_HouseNumbers.empty();
}

// Gathers entries from the molecules loaded by lookUpStreetGroup, which must run first. With a
// null number it takes each text; otherwise only texts equal to it. Each entry names the element
// on which the number was located.
void AdressSearchImpl::collectHouseEntries(const char16_t* number)
{
    std::vector<std::u16string> texts;
    for (MoleculeHandle& molecule : m_StreetMolecules) {
        texts.clear();
        if (!molecule->getHouseNumbers(texts))
            continue;
        const std::u16string name = molecule->getName();
        for (const std::u16string& t : texts) {
            if (number && t != number)
                continue;
            HouseNumber h;
            h.parse(t.c_str());
            RetrievalEngine::MoleculePoint at;
            molecule->locateHouseNumber(at, h);
            m_HouseEntries.push_back({ t, name, molecule->getId(), at.elementId });
            // Ends the search in this molecule only. The other molecules of the group are still
            // looked through, since the same number can occur there on another element.
            if (number)
                break;
        }
    }
    std::stable_sort(m_HouseEntries.begin(), m_HouseEntries.end());
    // Several numbers lie on one element: only a true repeat (same text, same
    // element, from another molecule of the group) is dropped.
    m_HouseEntries.erase(std::unique(m_HouseEntries.begin(), m_HouseEntries.end(),
                             [](const SearchEntry& a, const SearchEntry& b) {
                                 return a.elementId == b.elementId && a.text == b.text;
                             }),
        m_HouseEntries.end());
}

// Lists the house numbers of a street across its whole group; nextHouseNumberEntry reads them.
bool AdressSearchImpl::findHouseNumbers(const char16_t* streetName, std::uint32_t cityId)
{
    NavSearchGuard search;
    clearHouseNumbers();
    if (!streetName || !*streetName)
        return false;
    lookUpStreetGroup(streetName, cityId);
    collectHouseEntries(nullptr);
    return !m_HouseEntries.empty();
}

bool AdressSearchImpl::findHouseNumber(
    const char16_t* streetName, std::uint32_t cityId, const char16_t* number)
{
    NavSearchGuard search;
    clearHouseNumbers();
    if (!streetName || !*streetName || !number)
        return false;
    HouseNumber h;
    h.parse(number);
    // The parsed form serves only to refuse input that is no house number before the street is
    // looked up. The match itself compares texts exactly, so "12 a" does not find "12a".
    if (!h.IsValid())
        return false;
    lookUpStreetGroup(streetName, cityId);
    collectHouseEntries(number);
    return !m_HouseEntries.empty();
}

bool AdressSearchImpl::nextHouseNumberEntry(SearchEntry& out)
{
    NavSearchGuard search;
    if (m_HouseEntryCursor >= m_HouseEntries.size())
        return false;
    // Copies the entry and then steps on, so the next call starts at the following one.
    out = m_HouseEntries[m_HouseEntryCursor++];
    return true;
}

bool AdressSearchImpl::nextHouseNumber(std::u16string& out)
{
    NavSearchGuard search;
    // Walks the texts gathered by listHouseNumbers, which are separate from the entries read by
    // nextHouseNumberEntry.
    if (m_HouseNumberCursor >= m_HouseNumbers.size())
        return false;
    out = m_HouseNumbers[m_HouseNumberCursor++];
    return true;
}

// ---------------------------------------------------------------- categories

bool AdressSearchImpl::parseCategoryLine(const std::u16string& line, PoiCategory& out)
{
    // A line consists of name and class list in turn, parted by bars. The first pair with a usable
    // list becomes the category, later ones its sub-categories: "Food|101,102|Pizza|101" gives
    // Food with classes 101 and 102 and the sub-category Pizza with 101.
    out.key.classes.clear();
    out.subCategories.clear();
    bool haveKey = false;
    PoiCategoryKey scratch;
    auto classList = [&](const std::u16string& list) {
        scratch.classes.clear();
        std::size_t begin = 0;
        // The comparison includes the end position, so a trailing comma yields one more, empty
        // piece. That reads as 0, and "101," is rejected as a whole.
        while (begin <= list.size()) {
            std::size_t end = list.find(u',', begin);
            if (end == std::u16string::npos)
                end = list.size();
            const std::u16string piece = list.substr(begin, end - begin);
            const long value = wcstol(piece.c_str(), nullptr, 10);
            // Text that is no number also reads as 0. Either way the whole list is dropped and its
            // pair skipped, so in "All|0|Food|101" the category is Food.
            if (value == 0) {
                scratch.classes.clear();
                break;
            }
            scratch.classes.insert(std::uint32_t(value));
            begin = end + 1;
        }
        if (scratch.classes.empty())
            return;
        if (!haveKey) {
            out.key.name = scratch.name;
            out.key.classes = scratch.classes;
            // No class range: setFilter then goes by the class set alone.
            out.key.classFrom = -1;
            out.key.classTo = -1;
            haveKey = true;
        } else {
            PoiCategoryKey sub;
            sub.name = scratch.name;
            sub.classes = scratch.classes;
            out.subCategories.push_back(sub);
        }
    };
    std::u16string rest = line;
    std::size_t bar = rest.find(u'|');
    while (bar != std::u16string::npos) {
        scratch.name = rest.substr(0, bar);
        rest.erase(0, bar + 1);
        bar = rest.find(u'|');
        // No further bar means that this is the last list on the line. A name followed by nothing
        // at all makes the line invalid.
        if (bar == std::u16string::npos) {
            if (rest.empty())
                return false;
            classList(rest);
            break;
        }
        classList(rest.substr(0, bar));
        rest.erase(0, bar + 1);
        bar = rest.find(u'|');
    }
    // A line in which no pair had a usable list is refused, which ends the loading of its file.
    return !out.key.classes.empty();
}

// Reads category lines and appends them to m_Categories. Unless a bad line stops it, the result
// tells whether categories are known at all, not whether this file supplied them. The default name
// is joined directly to the program folder, so that text must end with its separator.
bool AdressSearchImpl::loadCategoryFile(const char16_t* path)
{
    NavSearchGuard search;
    const std::u16string name = path ? std::u16string(path) : m_ProgramFolder + u"poi.cat";
    // The name is recorded before the file is opened. A file is therefore read once at most, and
    // one that could not be opened is not tried again.
    if (!m_CategoryFiles.insert(name).second)
        return !m_Categories.empty();
    WFILE* file = _wfopen(name.c_str(), u"r");
    if (!file)
        return !m_Categories.empty();
    std::u16string line;
    WCHAR piece[kCategoryPiece];
    // Handles one complete line and empties the buffer for the next. Blank lines are accepted and
    // skipped; false means that the line could not be parsed.
    auto take = [&]() {
        if (onlyBlanks(line)) {
            line.clear();
            return true;
        }
        PoiCategory category;
        if (!parseCategoryLine(line, category))
            return false;
        m_Categories.push_back(std::move(category));
        line.clear();
        return true;
    };
    for (;;) {
        std::fill(std::begin(piece), std::end(piece), WCHAR(0));
        if (!fgetws(piece, kCategoryPiece, file))
            break;
        line += piece;
        // One read delivers at most 63 characters, so a long line arrives in pieces and is parsed
        // only when its line end has come. On a bad line the file is closed and loading stops, but
        // categories taken before it are kept.
        if (!line.empty() && line.back() == u'\n' && !take()) {
            fclose(file);
            return false;
        }
    }
    fclose(file);
    // The last line may lack a line end, so what is left in the buffer is parsed after the loop.
    if (!line.empty() && !take())
        return false;
    return !m_Categories.empty();
}

bool AdressSearchImpl::loadCategoryFiles(const std::vector<std::u16string>& files)
{
    // loadCategoryFile takes the guard again on the same thread, so the guard has to allow
    // nesting. The category getters depend on this as well.
    NavSearchGuard search;
    // The single results are ignored so that one bad file does not keep the others from loading.
    for (const std::u16string& f : files)
        static_cast<void>(loadCategoryFile(f.c_str()));
    return !m_Categories.empty();
}

// Marks the categories that share a class with the given set. The result maps an index in
// m_Categories to the indices of the matching sub-categories, which stay empty if they were not
// asked for.
void AdressSearchImpl::collectPresentCategories(
    const std::set<std::uint32_t>& present, bool withSubCategories)
{
    m_PresentCategories.clear();
    for (std::size_t i = 0; i < m_Categories.size(); ++i) {
        const PoiCategory& category = m_Categories[i];
        std::set<std::size_t> subs;
        bool marked = false;
        for (const std::uint32_t c : present) {
            if (!category.key.classes.count(c))
                continue;
            marked = true;
            // Without sub-categories one common class is enough, so the remaining classes need no
            // look.
            if (!withSubCategories)
                break;
            for (std::size_t s = 0; s < category.subCategories.size(); ++s) {
                if (!category.subCategories[s].classes.count(c))
                    continue;
                subs.insert(s);
                // A hit in the first sub-category does not end the search, a hit in a later one
                // does. A class found in sub-categories 0, 2 and 3 marks 0 and 2.
                if (s >= 1)
                    break;
            }
        }
        if (marked)
            m_PresentCategories[i] = subs;
    }
}

std::set<std::uint32_t> AdressSearchImpl::presentClasses(const FloatBox& box, std::uint32_t area)
{
    // The point-of-interest classes of the elements in the box (of the area,
    // when one is given).
    std::set<std::uint32_t> out;
    // Without an engine or with an empty box no class counts as present, and so no category will
    // be marked.
    if (!m_Engine || box.isEmpty())
        return out;
    RetrievalEngine::AreaElementIteratorHandle elements;
    m_Engine->elementsInBox(elements, box, 0, 1000);
    MapElementHandle element;
    for (; elements && elements->isValid(); elements->next()) {
        if (!elements->current(element))
            continue;
        // The box of an area also covers parts of its neighbours, so each element is checked for
        // really lying in the area: first at levels 0 to 2, then by its general area number.
        if (area != kNone) {
            bool inside = false;
            for (std::uint32_t level = 0; level <= 2 && !inside; ++level)
                inside = element->areaCookie(level) == area;
            if (!inside && element->areaCookie(kNone) != area)
                continue;
        }
        out.insert(element->groupNumber());
    }
    return out;
}

bool AdressSearchImpl::getPoiCategories(std::vector<PoiCategory>& out)
{
    NavSearchGuard search;
    if (!loadCategoryFile(nullptr))
        return false;
    // The scan of the whole map is done once and its outcome kept; it is repeated only while the
    // kept list is empty.
    if (m_MapCategories.empty()) {
        FloatBox box {};
        if (m_Engine)
            m_Engine->boundingBox(box);
        collectPresentCategories(presentClasses(box, kNone), false);
        // The whole category is copied, with its full list of sub-categories, because no selection
        // among them was made.
        for (const auto& [index, subs] : m_PresentCategories)
            m_MapCategories.push_back(m_Categories[index]);
    }
    out = m_MapCategories;
    return !out.empty();
}

bool AdressSearchImpl::getPoiCategoriesInCity(std::vector<PoiCategory>& out, std::uint32_t cityId)
{
    NavSearchGuard search;
    if (!loadCategoryFile(nullptr))
        return false;
    // Without a city there is nothing to narrow by, so the complete list is given.
    if (cityId == kNone) {
        out.insert(out.end(), m_Categories.begin(), m_Categories.end());
        return true;
    }
    // The outcome is kept for the last city only, so asking for another one scans again.
    if (cityId != m_CategoryCity) {
        m_CategoryCity = cityId;
        m_PresentCategories.clear();
        FloatBox box {};
        if (m_Engine)
            m_Engine->areaBox(box, cityId);
        collectPresentCategories(presentClasses(box, cityId), true);
        m_CityCategories.clear();
        for (const auto& [index, subs] : m_PresentCategories) {
            PoiCategory category;
            category.key = m_Categories[index].key;
            // Only sub-categories whose classes occur in the city are carried over.
            for (const std::size_t s : subs)
                category.subCategories.push_back(m_Categories[index].subCategories[s]);
            m_CityCategories.push_back(std::move(category));
        }
    }
    if (m_CityCategories.empty())
        return false;
    // Appends to the caller's vector, whereas getPoiCategories replaces its content.
    out.insert(out.end(), m_CityCategories.begin(), m_CityCategories.end());
    return true;
}

// ---------------------------------------------------------------- points of interest

bool AdressSearchImpl::findPoisInCity(const char16_t* name, std::uint32_t cityId, const PoiCategoryKey& key)
{
    NavSearchGuard search;
    m_ElementResults = {};
    if (!m_Engine)
        return false;
    // The category key takes the place of the street range; a missing name is passed on as empty
    // text.
    setKeyFilter(key, m_StreetOption, 0);
    m_Engine->searchInArea(m_ElementResults, cityId, name ? name : u"");
    return m_ElementResults && m_ElementResults->isValid();
}

bool AdressSearchImpl::findPoisInCountry(const char16_t* name, const PoiCategoryKey& key)
{
    NavSearchGuard search;
    m_ElementResults = {};
    if (!m_Engine)
        return false;
    CountryInfoPtr country;
    // The country record is needed for its box, so an unknown country ends the search here.
    m_Engine->countryByCode(country, m_Country, engineLanguage());
    if (!country)
        return false;
    setKeyFilter(key, 1, 0);
    // The country's box, not its area: an area search takes only the areas
    // that the country's record and the records one level below it list or
    // link, so it misses every point of interest whose city lies deeper in
    // the area tree and every one that lies in no city at all.
    m_Engine->searchInBox(m_ElementResults, country->box(), name ? name : u"");
    return m_ElementResults && m_ElementResults->isValid();
}

bool AdressSearchImpl::findPoisNear(
    const char16_t* name, float x, float y, std::int32_t radius, const PoiCategoryKey& key)
{
    NavSearchGuard search;
    // Tested before anything is changed, so a refused call leaves the previous results and
    // reference point in place.
    if (x == 0.0f || y == 0.0f || radius < 1 || !m_Engine)
        return false;
    m_ElementResults = {};
    // Kept for nextElement, which works out each hit's distance from this point.
    m_NearLongitude = x;
    m_NearLatitude = y;
    // This is the one search that also turns on distanceForLowTypes.
    setKeyFilter(key, 1, 1);
    m_Engine->searchAroundPoint(m_ElementResults, FloatPoint { x, y }, radius, name ? name : u"");
    return m_ElementResults && m_ElementResults->isValid();
}

// Reads the hits of the three point-of-interest searches, which all store them in the shared
// element results.
bool AdressSearchImpl::nextPoi(AddressRecord& out)
{
    NavSearchGuard search;
    return nextElement(out);
}
