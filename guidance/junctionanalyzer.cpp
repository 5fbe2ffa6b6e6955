/*
 * Walks a route junction by junction and leaves a manoeuvre name, together with the condition
 * fields that belong to it, in the members. setMapAccess has to come before setRoute, which looks
 * the destination street up in the map; readParameters has to come before analyze, which compares
 * against its limits. Each analyze call moves the analyzer's own cursor one item on, loads the
 * next item and the other roads, measures the turn, and then tries the special cases before the
 * general rules. The helpers share the current item, its cached map element, the next item and the
 * arms, so they answer for the junction analysed last. conditionValue finally picks the field
 * through a table keyed by manoeuvre and condition.
 */
#include "guidance/junctionanalyzer.h"

#include "platform/text/codepage.h"
#include "platform/text/wtext.h"

#include <cmath>
#include <cstdlib>
#include <utility>

// Gives a route element the same type as a junction arm, so that isOnDestinationStreet, speedIndex
// and the like can take either one.
JunctionItem junctionItemOf(const RouteElement& element)
{
    JunctionItem item;
    item.x = element.x;
    item.y = element.y;
    item.link = element.link;
    item.length = element.length;
    item.time = element.time;
    item.attributes = element.attributes;
    return item;
}

namespace {

// This class settles the street type "A" in streetType without a look at route numbers;
// speedIndexOfClass gives it the highest index, 8.
constexpr std::int32_t kAnalyzedMotorwayClass = 1010;
constexpr std::int32_t kRouteEnd = 31;

// The keys of the angle limits and then of the GS limits, in field order.
constexpr const char16_t* kLimitKeys[] = { u"minAngleStraightAhead", u"maxAngleStraightAhead",
    u"minAngleSlightRight", u"maxAngleSlightRight", u"minAngleToTheRight", u"maxAngleToTheRight",
    u"minAngleHardRight", u"maxAngleHardRight", u"minAngleReturn", u"maxAngleReturn", u"minAngleHardLeft",
    u"maxAngleHardLeft", u"minAngleToTheLeft", u"maxAngleToTheLeft", u"minAngleSlightLeft",
    u"maxAngleSlightLeft", u"minAngleGS1", u"maxAngleGS1", u"minAngleGS2", u"maxAngleGS2" };

// Which condition field each (manoeuvre, condition) pair reads.
struct ConditionRow {
    const char16_t* manoeuvre;
    const char16_t* condition;
    JunctionAnalyzer::Condition field;
};

using C = JunctionAnalyzer;
// One condition name can read different fields: Relative_Direction_Of_TS reads RelativeDirection
// for most manoeuvres but SecondRelativeDirection for HighwayCrossings2, where
// General_Direction_Of_TS takes the first field. analyze does not clear the fields between items,
// so a rule that names a manoeuvre must set the fields of all its rows, or a value of an earlier
// junction shows through.
constexpr ConditionRow kConditionRows[] = {
    { u"T_Street", u"Relative_Direction_Of_TS", C::RelativeDirection },
    { u"Bifurcation", u"Relative_Direction_Of_TS", C::RelativeDirection },
    { u"Bifurcation", u"ForkType", C::ForkType },
    { u"HighwayCrossings1", u"Bifurcation", C::BifurcationFlag },
    { u"HighwayCrossings1", u"Kind_Of_TS", C::KindOfTs },
    { u"HighwayCrossings1", u"Relative_Direction_Of_TS", C::RelativeDirection },
    { u"HighwayCrossings2", u"Bifurcation", C::BifurcationFlag },
    { u"HighwayCrossings2", u"Kind_Of_TS", C::KindOfTs },
    { u"HighwayCrossings2", u"General_Direction_Of_TS", C::RelativeDirection },
    { u"HighwayCrossings2", u"Relative_Direction_Of_TS", C::SecondRelativeDirection },
    { u"LeavingHighway", u"Relative_Direction_Of_TS", C::RelativeDirection },
    { u"Look_Like_Bifurcation", u"SI_Of_TS_Compared_To_Other_Streets", C::SpeedIndexComparison },
    { u"Look_Like_Bifurcation", u"TS_Has_Bigger_Angle_To_SAD", C::BiggerAngle },
    { u"Look_Like_Bifurcation", u"Relative_Direction_Of_TS", C::RelativeDirection },
    { u"Roundabouts", u"More_Than_4Exits", C::MoreThanFourExits },
    { u"Roundabouts", u"TS_Is_Part_Of_Roundabout", C::TsOnRoundabout },
    { u"UTurn", u"TS_Is_DeadEndStreet", C::DeadEnd },
    { u"UTurn", u"DrivingSide_Of_Road", C::DrivingSide },
    { u"Destination", u"Kind_Of_Approaching_Destination", C::KindOfApproach },
    { u"Geometric_Setting_1", u"Angle_Of_TS_Is_Within_GS1Range", C::Gs1Range },
    { u"Geometric_Setting_1", u"SI_Of_TS_Compared_To_Other_Streets", C::SpeedIndexComparison },
    { u"Geometric_Setting_2", u"Angle_Of_TS_Is_Within_GS2Range", C::Gs2Range },
    { u"Geometric_Setting_2", u"SI_Of_TS_Compared_To_Other_Streets", C::SpeedIndexComparison },
    { u"Geometric_Setting_3", u"Absolute_Direction_Of_TS_Is_StraightAhead", C::StraightAhead },
    { u"Priority_Manoeuvre", u"StreetType", C::StreetType },
    { u"Priority_Manoeuvre", u"TS_Is_PriorityStreet", C::PriorityStreet },
    { u"Priority_Manoeuvre", u"Absolute_Direction_Of_TS_Is_StraightAhead", C::StraightAhead },
};

// The name is more than a label: it is the prefix of the parameter keys, as in
// "Austria.Drivingside" or "Austria.RoadA", so its spelling must match the configuration.
struct CountryRow {
    std::uint16_t code;
    const char16_t* name;
};

constexpr CountryRow kCountries[]
    = { { 4, u"Austria" }, { 6, u"Belgium" }, { 10, u"Canada" }, { 12, u"Denmark" }, { 15, u"Finland" },
          { 16, u"France" }, { 19, u"Greece" }, { 20, u"Vatican" }, { 23, u"Ireland" }, { 24, u"Italy" },
          { 26, u"Liechtenstein" }, { 28, u"Luxembourg" }, { 32, u"Monaco" }, { 33, u"Netherlands" },
          { 34, u"Norway" }, { 35, u"Poland" }, { 36, u"Portugal" }, { 39, u"SanMarino" }, { 43, u"Spain" },
          { 44, u"Sweden" }, { 45, u"Switzerland" }, { 46, u"Turkey" }, { 48, u"England" }, { 49, u"USA" } };

// The 8-bit fork field has exactly one non-zero half, and that half has `bit`.
bool forkTest(std::uint32_t attributes, std::uint32_t bit)
{
    // The field is bits 12 to 19, split into two halves of four bits. For example, 0x20 has low 0
    // and high 2, so it passes for bit 0x2; 0x22 has both halves set and 0x00 has neither, so both
    // fail whatever the bit.
    const std::uint32_t field = (attributes >> 12) & 0xFF;
    const std::uint32_t low = field & 0xF;
    const std::uint32_t high = field >> 4;
    if ((low != 0) == (high != 0))
        return false;
    return ((low | high) & bit) != 0;
}

} // namespace

// ---- The map reads ---------------------------------------------------------
// Element of a link: the engine's elementById. Names: nameAlternatives (the
// main name first); route numbers: namePrefixes; road class: groupNumber;
// country: countryCode. The elements of a named street: the molecule that
// moleculeByKey(element id, name, 0) answers, and its getElements.

RetrievalEngine::MapElementHandle JunctionAnalyzer::elementOf(std::int32_t link)
{
    RetrievalEngine::MapElementHandle element;
    // Without map access the handle stays empty. The readers below turn that into class 0 or an
    // empty list, so the analysis goes on without map data.
    if (m_mapAccess)
        m_mapAccess->elementById(element, std::uint32_t(link));
    return element;
}

// Saves a map read for the item under analysis. This relies on analyze setting m_currentItem and
// m_currentElement together; an empty cached element leads to a fresh read.
RetrievalEngine::MapElementHandle JunctionAnalyzer::elementFor(const JunctionItem& item)
{
    if (item.link == m_currentItem.link && m_currentElement)
        return m_currentElement;
    return elementOf(item.link);
}

std::int32_t JunctionAnalyzer::roadClassOf(const RetrievalEngine::MapElementHandle& element)
{
    // 0 lies outside the range speedIndexOfClass accepts, so a road without an element ends up
    // with speed index 0.
    return element ? std::int32_t(element->groupNumber()) : 0;
}

std::vector<std::u16string> JunctionAnalyzer::namesOf(const RetrievalEngine::MapElementHandle& element)
{
    std::vector<std::u16string> names;
    // A failed read may have filled part of the list, so it is cleared and callers see either a
    // complete answer or none.
    if (element && !element->nameAlternatives(names))
        names.clear();
    return names;
}

std::vector<std::u16string> JunctionAnalyzer::routeNumbersOf(const RetrievalEngine::MapElementHandle& element)
{
    std::vector<std::u16string> numbers;
    if (element && !element->namePrefixes(numbers))
        numbers.clear();
    return numbers;
}

std::vector<std::int32_t> JunctionAnalyzer::streetElementsOf(std::int32_t link, const std::u16string& name)
{
    std::vector<std::int32_t> links;
    if (!m_mapAccess)
        return links;
    RetrievalEngine::MoleculeHandle street;
    // The street is found from one of its elements and the name together, so the link passed in
    // must be an element that bears this name.
    m_mapAccess->moleculeByKey(street, std::uint32_t(link), name, 0);
    if (street) {
        for (const std::uint32_t id : street->getElements())
            links.push_back(std::int32_t(id));
    }
    return links;
}

// ---- Set-up ----------------------------------------------------------------

const std::u16string* JunctionAnalyzer::parameter(std::u16string_view key) const
{
    const auto found = m_parameters.find(std::u16string(key));
    return found == m_parameters.end() ? nullptr : &found->second;
}

double JunctionAnalyzer::decimalParameter(std::u16string_view key, double fallback) const
{
    const std::u16string* value = parameter(key);
    if (!value)
        return fallback;
    // The point is "." whatever the host locale.
    return wcstod(value->c_str(), nullptr);
}

void JunctionAnalyzer::readParameters(const AdvisorTextMap& general)
{
    // The whole map is kept, not just the limits, because country keys, "SpeedIndexTolerance" and
    // "T-Street_Angle" are looked up during the analysis.
    m_parameters = general;
    for (std::size_t i = 0; i < std::size(kLimitKeys); ++i) {
        const std::u16string* value = parameter(kLimitKeys[i]);
        const float limit = float(_wtol(value ? value->c_str() : u""));
        // The first 16 keys fill m_angleLimits and the last four fill m_gsLimits, so index 16,
        // minAngleGS1, lands in m_gsLimits[0]. The key list and the AngleLimit enum must therefore
        // change together.
        if (i < AngleLimitCount)
            m_angleLimits[i] = limit;
        else
            m_gsLimits[i - AngleLimitCount] = limit;
    }
    const std::u16string* signposts = parameter(u"SignPostInfo");
    // The comparison is exact: a missing key or any other spelling, such as "Yes", turns signposts
    // off, although the member starts as true.
    m_signpostsEnabled = signposts && *signposts == u"yes";
}

void JunctionAnalyzer::setMapAccess(const EngineIntfPtr& access) { m_mapAccess = access; }

void JunctionAnalyzer::setRoute(const RouteCalcResult& route)
{
    m_route = route;
    // The clone lets analyze advance without moving the cursor that the route itself holds;
    // resyncCursor relies on that one to start again.
    m_cursor = route.route() ? route.route()->clone() : RouteCursorPtr();
    m_hasNext = bool(m_cursor);
    destinationStreetName();
    // A named destination street usually consists of several elements, and reaching any of them
    // counts as arrival. Without a name, isOnDestinationStreet compares the destination link
    // alone.
    if (!m_destinationStreet.empty()) {
        std::vector<std::int32_t> links = streetElementsOf(m_destinationLink, m_destinationStreet);
        if (!links.empty())
            m_destinationStreetLinks = std::move(links);
    }
}

void JunctionAnalyzer::destinationStreetName()
{
    // Class 1 makes checkSpecialCases compare roads with the destination street. Class 2, set
    // below for four of the kinds, skips that comparison, so such a route gets "Destination" just
    // at its last item.
    m_destinationClass = 1;
    m_destinationStreet.clear();
    const RoutePointPtr& destination = m_route.destination();
    if (!destination)
        return;
    const std::int32_t kind = destination->getKind();
    if (kind == -1)
        return;
    m_destinationLink = destination->getLink();
    if (kind == 1 || kind == 2 || kind == 4 || kind == 6)
        m_destinationClass = 2;
    const std::vector<std::u16string> names = namesOf(elementOf(m_destinationLink));
    if (!names.empty())
        m_destinationStreet = names.front();
}

// ---- Analysis --------------------------------------------------------------

bool JunctionAnalyzer::resyncCursor(const JunctionItem& item)
{
    const RouteCursorPtr& route = m_route.route();
    m_cursor = route ? route->clone() : RouteCursorPtr();
    if (!m_cursor)
        return false;
    while (m_cursor->isValid() && m_cursor->current()->link != item.link)
        m_cursor->next();
    return m_cursor->isValid();
}

std::u16string JunctionAnalyzer::analyze(const JunctionItem& item)
{
    // Item and element are stored before anything else because elementFor and streetType take the
    // element to be that of the current item.
    m_currentItem = item;
    m_currentElement = elementOf(item.link);
    if (!m_cursor || !m_cursor->isValid()) {
        m_manoeuvreName.clear();
        return m_manoeuvreName;
    }
    // In a walk in route order the cursor already stands on the item, since the previous call
    // moved it there. The search runs when the caller skips, repeats or goes back.
    if (item.link != m_cursor->current()->link)
        resyncCursor(item);
    if (!m_cursor) {
        m_manoeuvreName.clear();
        return m_manoeuvreName;
    }
    if ((item.attributes & junctionbits::kSignpost) && m_signpostsEnabled) {
        m_signposts.clear();
        std::vector<SignpostEntry> entries;
        if (m_currentElement && m_currentElement->signposts(entries)) {
            // The entries are keyed by their value; emplace keeps the first one when two share a
            // value.
            for (SignpostEntry& entry : entries)
                m_signposts.emplace(std::int32_t(entry.value), std::move(entry));
        }
    }
    m_cursor->next();
    if (!m_cursor->isValid()) {
        // m_nextItem and both arm lists still describe the junction before, so m_hasNext has to be
        // tested before they are used, as checkSpecialCases, isDeadEnd and the GS tests do.
        m_hasNext = false;
    } else {
        m_hasNext = true;
        m_nextItem = junctionItemOf(*m_cursor->current());
        m_armsA.clear();
        m_armsB.clear();
        m_roadNumberAhead.clear();
        m_cursor->getJunctionArms(m_armsA, m_armsB);
    }
    // turnAngle writes nothing when it cannot measure, so without this reset the angle and word of
    // the last junction would remain.
    m_turnAngle = 0.0F;
    m_directionWord.clear();
    // At the end of the route the cursor is invalid and turnAngle answers 0, not kNone. The last
    // item therefore gets past this test and is named "Destination" in checkSpecialCases.
    if (turnAngle(item, m_nextItem, m_cursor, false, m_turnAngle, m_directionWord) == turnclass::kNone) {
        m_manoeuvreName = u"IgnoreJunction";
        return m_manoeuvreName;
    }
    if (checkSpecialCases(item)) {
        // The special cases do not write the street type, so it is set here; on the other path
        // chooseManoeuvre does it itself.
        streetType(item);
        return m_manoeuvreName;
    }
    return chooseManoeuvre(item);
}

// For junctions with no other road in arms A. Both outcomes settle the manoeuvre, so the answer is
// true either way and checkSpecialCases can pass it straight on.
bool JunctionAnalyzer::geometricSetting3OrIgnore()
{
    if (ignoreJunctionWithoutChoice()) {
        m_manoeuvreName = u"IgnoreJunction";
        return true;
    }
    m_manoeuvreName = u"Geometric_Setting_3";
    setCondition(RelativeDirection, m_directionWord);
    setCondition(StraightAhead, m_directionWord == u"StraightAhead" ? u"True" : u"False");
    return true;
}

// True means the manoeuvre is named and the general rules are skipped; false hands the junction to
// chooseManoeuvre. The tests are ordered: the end of the route comes first because the later ones
// read m_nextItem, and the U-turn comes before the destination street tests so that turning back
// on that street is still announced as a U-turn.
bool JunctionAnalyzer::checkSpecialCases(const JunctionItem& item)
{
    if (!m_hasNext) {
        m_manoeuvreName = u"Destination";
        setCondition(
            KindOfApproach, m_destinationClass == 2 ? u"Last_Item_Of_Route_Result" : u"IS_Is_Part_Of_DS");
        // The member starts at -1. The destination street cases below leave it alone, so the code
        // tells the real last item from an arrival on the destination street before it.
        m_routeEndCode = kRouteEnd;
        return true;
    }
    if (m_nextItem.link == item.link) {
        std::u16string side;
        // This fails when the item has no map element; the junction then goes to the general rules
        // and is not named "UTurn" here.
        if (!drivingSide(item, side))
            return false;
        setCondition(DrivingSide, side);
        setCondition(DeadEnd, m_armsA.empty() ? u"True" : u"False");
        m_manoeuvreName = u"UTurn";
        return true;
    }
    const bool nextIsLink = (m_nextItem.attributes & junctionbits::kLink) != 0;
    if (m_destinationClass == 1) {
        // Already on the destination street: each further item that still has a successor on
        // another link is named "Destination" too, whatever the turn.
        if (isOnDestinationStreet(item)) {
            m_manoeuvreName = u"Destination";
            setCondition(KindOfApproach, u"IS_Is_Part_Of_DS");
            return true;
        }
        m_nextOnDestinationStreet = isOnDestinationStreet(m_nextItem);
        // With other roads at the junction, arrival is named here if both the next item and one of
        // those roads belong to the destination street, that is, when the route joins it at a
        // point where it also leads elsewhere. Otherwise the turn itself matters and the general
        // rules decide.
        if (!m_armsA.empty()) {
            if (!m_nextOnDestinationStreet)
                return false;
            for (const JunctionItem& arm : m_armsA) {
                if (isOnDestinationStreet(arm)) {
                    m_manoeuvreName = u"Destination";
                    setCondition(KindOfApproach, u"Other_OS_Part_Of_DS");
                    return true;
                }
            }
            return false;
        }
        if (m_nextOnDestinationStreet) {
            m_manoeuvreName = u"Destination";
            setCondition(KindOfApproach,
                (m_nextItem.attributes & junctionbits::kRoundabout) ? u"TS_Is_Part_Of_Roundabout"
                                                                    : u"Approaching");
            return true;
        }
        if (nextIsLink)
            return false;
        return geometricSetting3OrIgnore();
    }
    if (m_armsA.empty() && !nextIsLink)
        return geometricSetting3OrIgnore();
    return false;
}

bool JunctionAnalyzer::isOnDestinationStreet(const JunctionItem& item) const
{
    if (m_destinationStreet.empty())
        return item.link == m_destinationLink;
    for (const std::int32_t link : m_destinationStreetLinks) {
        if (link == item.link)
            return true;
    }
    return false;
}

bool JunctionAnalyzer::ignoreJunctionWithoutChoice() const
{
    // A choice needs another road in arms B, no link item on either side and no roundabout ahead;
    // failing any of these, the junction is ignored.
    const bool choice = !(m_currentItem.attributes & junctionbits::kLink)
        && !(m_nextItem.attributes & junctionbits::kLink)
        && !(m_nextItem.attributes & junctionbits::kRoundabout) && !m_armsB.empty();
    if (!choice)
        return true;
    // Even with a choice, a bend of up to 75 degrees either way is ignored, both ends included: 40
    // gives true, while a right angle, measured as 89 or -91, gives false and is announced.
    return m_turnAngle >= -75.0F && m_turnAngle <= 75.0F;
}

std::u16string JunctionAnalyzer::chooseManoeuvre(const JunctionItem& item)
{
    streetType(item);
    // The chain stops at the first rule that answers true, so a later rule cannot overwrite the
    // name and conditions of an earlier one.
    if (!checkMotorway(item) && !checkRoadAttributes(item) && !checkThreeWayJunction(item))
        m_manoeuvreName = u"IgnoreJunction";
    return m_manoeuvreName;
}

// ---- Condition values and helpers ------------------------------------------

std::u16string JunctionAnalyzer::conditionValue(std::u16string_view condition) const
{
    // The row must match the manoeuvre analysed last as well as the condition. "IgnoreJunction"
    // has no rows, so every condition is empty after it.
    for (const ConditionRow& row : kConditionRows) {
        if (m_manoeuvreName == row.manoeuvre && condition == row.condition)
            return m_conditions[row.field];
    }
    return {};
}

std::vector<std::u16string> JunctionAnalyzer::conditionNames(std::u16string_view manoeuvre)
{
    std::vector<std::u16string> names;
    for (const ConditionRow& row : kConditionRows) {
        if (manoeuvre == row.manoeuvre)
            names.emplace_back(row.condition);
    }
    return names;
}

std::int32_t JunctionAnalyzer::speedIndexOfClass(std::int32_t roadClass)
{
    if (roadClass < 1010 || roadClass > 1080 || roadClass % 10 != 0)
        return 0;
    // Classes run from 1010 to 1080 in steps of ten and map to 8 down to 1: 1010 gives 8, 1040
    // gives 8 - 3 = 5, 1080 gives 1. Anything between the steps, such as 1015, gives 0.
    return 8 - (roadClass - 1010) / 10;
}

std::u16string JunctionAnalyzer::countryNameOfCode(std::uint16_t code)
{
    for (const CountryRow& row : kCountries) {
        if (row.code == code)
            return row.name;
    }
    // A code not in the table counts as Germany, so countryName fails for a missing element but
    // not for an unlisted country.
    return u"Germany";
}

std::int32_t JunctionAnalyzer::speedIndex(const JunctionItem& item)
{
    return speedIndexOfClass(roadClassOf(elementFor(item)));
}

std::int32_t JunctionAnalyzer::compareSpeedIndex(const JunctionItem& a, const JunctionItem& b)
{
    const double tolerance = decimalParameter(u"SpeedIndexTolerance", 0.0);
    const std::int32_t siA = speedIndex(a);
    const std::int32_t siB = speedIndex(b);
    // With a tolerance of 1, classes 1010 and 1020 (8 and 7) are equal, while 1010 and 1030 (8 and
    // 6) give 1, or 2 the other way round. Without the parameter the tolerance is 0 and just the
    // same index is equal.
    if (std::abs(double(siA - siB)) <= tolerance)
        return 0;
    return siA <= siB ? 2 : 1;
}

bool JunctionAnalyzer::countryName(const JunctionItem& item, std::u16string& out)
{
    const RetrievalEngine::MapElementHandle element = elementFor(item);
    if (!element)
        return false;
    out = countryNameOfCode(element->countryCode());
    return true;
}

bool JunctionAnalyzer::drivingSide(const JunctionItem& item, std::u16string& out)
{
    std::u16string country;
    if (!countryName(item, country))
        return false;
    const std::u16string* side = parameter(country + u".Drivingside");
    // A country without its own key counts as driving on the right, so countries that drive on the
    // left need an entry in the configuration.
    out = side ? *side : u"Right";
    return true;
}

bool JunctionAnalyzer::matchesRoadKey(const std::u16string& country, std::u16string_view letter,
    const std::vector<std::u16string>& numbers) const
{
    const std::u16string* value = parameter(country + u".Road" + std::u16string(letter));
    if (!value)
        return false;
    for (const std::u16string& number : numbers) {
        // The configured text may stand anywhere in the route number, not just at its start, and
        // one matching number of the road is enough.
        if (number.find(*value) != std::u16string::npos)
            return true;
    }
    return false;
}

bool JunctionAnalyzer::streetType(const JunctionItem& item)
{
    // Motorways are decided before the name test at the end, so a motorway without a name stays
    // "A".
    if (roadClassOf(m_currentElement) == kAnalyzedMotorwayClass) {
        setCondition(StreetType, u"A");
        return true;
    }
    std::u16string country;
    if (!countryName(item, country))
        return false;
    const std::vector<std::u16string> numbers = routeNumbersOf(m_currentElement);
    // "A" is tried first, so a road that carries numbers of both kinds counts as "A".
    if (matchesRoadKey(country, u"A", numbers))
        setCondition(StreetType, u"A");
    else if (matchesRoadKey(country, u"B", numbers))
        setCondition(StreetType, u"B");
    else
        setCondition(StreetType, u"S");
    const std::vector<std::u16string> names = namesOf(m_currentElement);
    // This overrides the match above: a road without a main name becomes "S" even when its route
    // number matched "A" or "B".
    if (names.empty() || names.front().empty())
        setCondition(StreetType, u"S");
    return true;
}

bool JunctionAnalyzer::isFork(const JunctionItem& item)
{
    // At most one other road may be in arms A, and the two items must carry different fork bits:
    // 0x2 on the road into the junction and 0x4 on the road out of it.
    if (m_armsA.size() >= 2 || !forkTest(item.attributes, 0x2) || !forkTest(m_nextItem.attributes, 0x4))
        return false;
    // Looks at the whole field, not just the tested bit: 0x20 alone is "Multiple_Fork", while 0x02
    // or 0x60, which also pass the test above, give "Simple_Fork".
    setCondition(ForkType, ((item.attributes >> 12) & 0xFF) == 0x20 ? u"Multiple_Fork" : u"Simple_Fork");
    return true;
}

bool JunctionAnalyzer::isDeadEnd(const JunctionItem& item) const
{
    // The route turns back on its own link with no other road in arms A, the same state for which
    // checkSpecialCases sets DeadEnd to "True".
    return m_hasNext && m_armsA.empty() && m_nextItem.link == item.link;
}

std::int32_t JunctionAnalyzer::tStreetAngle() const
{
    const std::u16string* value = parameter(u"T-Street_Angle");
    return value ? std::int32_t(_wtol(value->c_str())) : 30;
}

bool JunctionAnalyzer::withinGS1() const
{
    // Both limits are exclusive: with limits 10 and 40, an angle of 10 is outside and 11 is
    // inside. m_hasNext matters because the angle is reset to 0 at the end of the route, which
    // would otherwise fall inside a range such as -10 to 10.
    return m_hasNext && m_gsLimits[0] < m_turnAngle && m_turnAngle < m_gsLimits[1];
}

bool JunctionAnalyzer::withinGS2() const
{
    return m_hasNext && m_gsLimits[2] < m_turnAngle && m_turnAngle < m_gsLimits[3];
}
