// The field values the advice generator stores with an advice: street and
// place names, route numbers, signpost text, the direction past link items,
// lengths, durations, street type and roundabout exit number.
//
// Every text that comes from the map goes into the advice record's fixed
// fields through copyAdviceText, which never writes past them. Places near an
// element are read with the area query, never with the engine's search
// filter: that filter is shared with the address searches of the user
// interface thread.
#include "guidance/advicerecords.h"
#include "guidance/advicetext.h"
#include "guidance/junctionanalyzer.h"
#include "mapdata/storage/coordinates.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr std::int32_t kMotorwayClass = 1010;
// An item with any one of these bits counts as a connecting road, because has() asks for at least
// one bit of the mask and not for all of them.
constexpr std::uint32_t kConnectingBits
    = junctionbits::kConnecting6 | junctionbits::kConnecting7 | junctionbits::kRamp;
// Group numbers of place elements, [from, to).
constexpr std::uint32_t kPlacesFrom = 920;
constexpr std::uint32_t kPlacesTo = 924;
constexpr std::int32_t kPlaceRadiusMetres = 1000;

bool has(const JunctionItem& item, std::uint32_t bits) { return (item.attributes & bits) != 0; }

// Digits and the minus sign are ASCII, so widening each char on its own gives the right text; -1
// becomes "-1".
std::u16string decimalText(std::int32_t value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

FloatPoint centreOf(const FloatBox& box)
{
    return { (box.lowerX + box.upperX) / 2.0F, (box.lowerY + box.upperY) / 2.0F };
}

} // namespace

bool JunctionAnalyzer::isConnectingRoad(const JunctionItem& item) { return has(item, kConnectingBits); }

// Only the current item comes from the cursor passed in. ToStreet, SignpostInfo and NextDirection
// read m_nextItem, and the street and direction lookups may walk from m_cursor, so those members
// must describe the same place on the route before this is called. An unknown field name and a
// cursor off the route both give an empty text.
std::u16string JunctionAnalyzer::AdviceFieldValue(const RouteCursorPtr& cursor, std::u16string_view field)
{
    if (!cursor || !cursor->isValid())
        return {};
    const JunctionItem item = junctionItemOf(*cursor->current());
    if (field == u"FromStreet")
        return streetName(item);
    if (field == u"ToStreet")
        return streetName(m_nextItem);
    if (field == u"SignpostInfo")
        return signpostText();
    if (field == u"NextDirection")
        return nextDirection(item);
    if (field == u"Length")
        return decimalText(item.length);
    if (field == u"Duration")
        return decimalText(item.time);
    // The suffix is one letter after the stored condition value: "t" when the item has kSuffix
    // set, "c" otherwise.
    if (field == u"StreetType")
        return m_conditions[StreetType] + (has(item, junctionbits::kSuffix) ? u"t" : u"c");
    if (field == u"exit_number")
        return decimalText(exitNumber(item));
    return {};
}

std::u16string JunctionAnalyzer::signpostText() const
{
    if (!m_signpostsEnabled)
        return {};
    const auto found = m_signposts.find(m_nextItem.link);
    if (found == m_signposts.end())
        return {};
    std::string_view code = found->second.code;
    // The code ends at its first NUL or after six bytes, whichever comes first. Without a NUL,
    // find gives npos and min picks the 6.
    code = code.substr(0, std::min(code.find('\0'), std::size_t(6)));
    // The bar separates code and text, so code "A7" with text "Ulm" gives "A7|Ulm". The bar is
    // there even when one side is empty.
    return AnsiToWide(code) + u"|" + found->second.text;
}

// Gives the direction as seen past a run of link items. When the next item is an ordinary road,
// the word already held is used. Otherwise a copy of m_cursor walks to the first item that is not
// a link, and the turn is measured from the current item to that one.
std::u16string JunctionAnalyzer::nextDirection(const JunctionItem& item)
{
    if (has(item, junctionbits::kPriorityOne) || !has(m_nextItem, junctionbits::kLink))
        return m_directionWord;
    RouteCursorPtr walker = m_cursor ? m_cursor->cloneAtPosition() : RouteCursorPtr();
    if (!walker || !walker->isValid())
        return {};
    // Stays the next item if the walk cannot take even its first step.
    JunctionItem ahead = m_nextItem;
    if (walker->next()) {
        ahead = junctionItemOf(*walker->current());
        while (has(ahead, junctionbits::kLink)) {
            // Past the end the walk meets an empty item, which ends it.
            walker->next();
            ahead = walker->isValid() ? junctionItemOf(*walker->current()) : JunctionItem {};
        }
    }
    // This also catches a walk that ran off the end of the route, where there is no road left to
    // measure a turn against.
    if (ahead.length == 0)
        return m_directionWord;
    float angle = 0.0F;
    std::u16string word;
    turnAngle(item, ahead, walker, true, angle, word);
    // Both ends are exclusive: 35.5 becomes StraightAhead, while exactly 36 keeps the word from
    // turnAngle.
    if (angle > -36.0F && angle < 36.0F)
        return u"StraightAhead";
    return word;
}

// Finds the place whose box centre lies closest to the centre of the element's box. The search
// area is a square reaching 1000 m to each side, so a place about 1414 m away in a corner can
// still win. Without any place the result is false and name keeps what it held, which placeName
// and streetName rely on.
bool JunctionAnalyzer::nearestPlaceName(
    const RetrievalEngine::MapElementHandle& element, std::u16string& name)
{
    if (!element || !m_mapAccess)
        return false;
    const FloatPoint centre = centreOf(element->boundingBox());
    const FloatPoint lower = metresToDegrees(centre.x, centre.y, -kPlaceRadiusMetres, -kPlaceRadiusMetres);
    const FloatPoint upper = metresToDegrees(centre.x, centre.y, kPlaceRadiusMetres, kPlaceRadiusMetres);
    const FloatBox box { lower.x, lower.y, upper.x, upper.y };
    RetrievalEngine::AreaElementIteratorHandle places;
    m_mapAccess->elementsInBox(places, box, kPlacesFrom, kPlacesTo);
    if (!places)
        return false;
    // Distances in degrees, the longitude shortened by the latitude.
    const double shrink = std::cos(double(centre.y) * 3.141592653589793 / 180.0);
    // Minus one stands for "none found yet"; a squared distance is never negative, so the two
    // cannot be confused.
    double best = -1.0;
    for (; places->isValid(); places->next()) {
        RetrievalEngine::MapElementHandle place;
        places->current(place);
        if (!place)
            continue;
        const FloatPoint p = centreOf(place->boundingBox());
        // At latitude 60 the factor is 0.5, so 0.02 degrees of longitude count the same as 0.01
        // degrees of latitude.
        const double dx = (double(p.x) - double(centre.x)) * shrink;
        const double dy = double(p.y) - double(centre.y);
        // The root is not taken, since squared distances sort in the same order.
        const double distance = dx * dx + dy * dy;
        // The strict comparison keeps the first of two places that are equally far.
        if (best < 0.0 || distance < best) {
            best = distance;
            name = place->name();
        }
    }
    return best >= 0.0;
}

// The item's bits choose the source. A place-name element gives its own text, or the nearest place
// when it has none. An ordinary road gives its first name. A link item gives the first name of the
// road that the links lead to.
std::u16string JunctionAnalyzer::streetName(const JunctionItem& item)
{
    if (item.link == 0)
        return {};
    if (has(item, junctionbits::kPlaceName)) {
        const RetrievalEngine::MapElementHandle element = elementOf(item.link);
        if (!element)
            return {};
        const std::u16string text = element->name();
        if (text.empty()) {
            std::u16string place;
            // The result can be ignored, because place stays empty when nothing is found.
            nearestPlaceName(element, place);
            return place;
        }
        // A text that already has a slash is kept as it is. Otherwise the route number ahead goes
        // in front, so "Nord" with "A7" ahead becomes "A7/Nord".
        if (text.find(u'/') == std::u16string::npos) {
            const std::u16string number = routeNumberAhead();
            if (!number.empty())
                return number + u"/" + text;
        }
        return text;
    }
    if (!has(item, junctionbits::kLink)) {
        const std::vector<std::u16string> names = namesOf(elementFor(item));
        return names.empty() ? std::u16string() : names.front();
    }
    // The walk starts at m_cursor and not at the item, which only led to this branch. If the
    // cursor does not stand on a link, there is no name to give.
    RouteCursorPtr walker = m_cursor ? m_cursor->cloneAtPosition() : RouteCursorPtr();
    if (!walker || !walker->isValid())
        return {};
    JunctionItem reached = junctionItemOf(*walker->current());
    if (!has(reached, junctionbits::kLink))
        return {};
    // The link test comes first, so the cursor moves only while it stands on a link. If the route
    // ends among the links, the last one reached supplies the name.
    while (has(reached, junctionbits::kLink) && walker->next())
        reached = junctionItemOf(*walker->current());
    const std::vector<std::u16string> names = namesOf(elementOf(reached.link));
    return names.empty() ? std::u16string() : names.front();
}

// Picks the first number of the road that contains the prefix for its class: A for 1010, B for
// 1020 and 1030. Other classes have no number here. The country's RoadA and RoadB parameters
// replace the default prefixes, and a missing parameter leaves the default standing.
std::u16string JunctionAnalyzer::routeNumber(const JunctionItem& item)
{
    const RetrievalEngine::MapElementHandle element = elementFor(item);
    const std::vector<std::u16string> numbers = routeNumbersOf(element);
    const std::int32_t roadClass = roadClassOf(element);
    std::u16string prefixA = u"A";
    std::u16string prefixB = u"B";
    std::u16string country;
    if (countryName(item, country)) {
        if (const std::u16string* value = parameter(country + u".RoadA"))
            prefixA = *value;
        if (const std::u16string* value = parameter(country + u".RoadB"))
            prefixB = *value;
    }
    const std::u16string* prefix = nullptr;
    if (roadClass == kMotorwayClass)
        prefix = &prefixA;
    else if (roadClass == 1020 || roadClass == 1030)
        prefix = &prefixB;
    if (!prefix)
        return {};
    for (const std::u16string& number : numbers) {
        // An empty prefix would be found in every number, so a country that sets one gets no route
        // number for that class.
        if (prefix->empty())
            return {};
        if (number.find(*prefix) != std::u16string::npos)
            return number;
    }
    return {};
}

// Skips ramps, other connecting roads and links to reach the road they lead to. If the route ends
// first, the last item reached is asked for its number.
std::u16string JunctionAnalyzer::routeNumberAhead()
{
    RouteCursorPtr walker = m_cursor ? m_cursor->cloneAtPosition() : RouteCursorPtr();
    if (!walker || !walker->isValid())
        return {};
    JunctionItem ahead = junctionItemOf(*walker->current());
    while (isConnectingRoad(ahead) || has(ahead, junctionbits::kLink)) {
        if (!walker->next())
            break;
        ahead = junctionItemOf(*walker->current());
    }
    return routeNumber(ahead);
}

// Gives 1 for an item off the roundabout, 0 when there is no route or the item is not on it, and
// -1 when the route does not leave the roundabout right after the item. Otherwise it walks back
// over the roundabout items: with arms in the first list at two of them, the count goes from 1 to
// 3.
std::int32_t JunctionAnalyzer::exitNumber(const JunctionItem& item)
{
    if (!has(item, junctionbits::kRoundabout))
        return 1;
    const RouteCursorPtr& route = m_route.route();
    RouteCursorPtr walker = route ? route->clone() : RouteCursorPtr();
    if (!walker)
        return 0;
    while (walker->isValid() && walker->current()->link != item.link)
        walker->next();
    if (!walker->isValid())
        return 0;
    if (!walker->next() || !walker->isValid()
        || has(junctionItemOf(*walker->current()), junctionbits::kRoundabout))
        return -1; // the route stays on the roundabout
    // The test above moved one item ahead; without this step back the loop would start on the exit
    // road and end at once.
    walker->previous();
    std::int32_t count = 1;
    while (walker->isValid() && has(junctionItemOf(*walker->current()), junctionbits::kRoundabout)) {
        std::vector<JunctionArm> armsA;
        std::vector<JunctionArm> armsB;
        walker->getJunctionArms(armsA, armsB);
        if (!armsA.empty())
            ++count;
        if (!walker->previous())
            break;
    }
    return count;
}

void JunctionAnalyzer::elementText(char16_t* /*buffer*/, std::size_t /*units*/) const { }

// The buffer is written only when the current element is a place name and a place was found near
// it. Otherwise it keeps its old content, so the caller has to set it beforehand.
void JunctionAnalyzer::placeName(char16_t* buffer, std::size_t units)
{
    if (!buffer || units == 0 || !m_currentElement
        || (m_currentElement->attributeWord() & junctionbits::kPlaceName) == 0)
        return;
    std::u16string name;
    if (nearestPlaceName(m_currentElement, name))
        copyAdviceText(buffer, units, name);
}
