/*
 * Generates the advices of a calculated route and picks those due at a vehicle position.
 * nextAdvice walks m_itemCursor along the route; runItemLoop names each junction, puts it through
 * the decision tables and lets createAdviceRecord store an entry in m_entries. getAdvices looks up
 * the next two stored entries, generates more when they are missing, recomputes distances and
 * times for the vehicle, and adds sentences and pictograms. The item cursor, m_itemIndex,
 * m_pending and m_decided advance in step, and the running length and duration sums rely on items
 * being visited in route order. encodeNextAdvice and decodeAdvices exchange the stored entries as
 * bytes.
 */
#include "guidance/advisor.h"

#include "platform/kernel/diagnostics.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace {

constexpr std::u16string_view kDestination = u"Destination";
constexpr std::u16string_view kIgnoreJunction = u"IgnoreJunction";
constexpr std::u16string_view kNoAdvice = u"NoAdvice";
constexpr std::u16string_view kRoundabouts = u"Roundabouts";

std::int32_t toInt(const std::u16string& text) { return std::int32_t(_wtol(text.c_str())); }

// Metres or seconds as an unsigned record field: below 0 gives 0.
std::uint32_t clampToUnsigned(std::int64_t value)
{
    if (value < 0)
        return 0;
    if (value > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(value);
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

bool isRoundabout(const RouteElement& e) { return (e.attributes & junctionbits::kRoundabout) != 0; }

// Arms that count in a drawing: bits 9 and 10 hold 1 or 2.
bool drawnArm(const JunctionArm& arm)
{
    // Values 0 and 3 leave the arm out: an attribute word of 0x200 gives 1 and is drawn, 0x600
    // gives 3 and is not.
    const std::uint32_t v = (arm.attributes >> 9) & 3U;
    return v == 1 || v == 2;
}

std::vector<FloatPoint> shapeAt(ICalculatedRoute& cursor, const RouteElement& e)
{
    std::vector<FloatPoint> shape;
    if (!cursor.getShape(RouteShapeKey { e.x, e.y, e.link }, shape))
        shape.clear();
    return shape;
}

} // namespace

std::size_t nearestShapeSegment(const FloatPoint& point, std::span<const FloatPoint> shape)
{
    return nearestSegmentIndex(point, shape);
}

double remainingShapeDistance(const FloatPoint& point, std::span<const FloatPoint> shape)
{
    return remainingPolylineDistance(point, shape);
}

AdvisorPtr CreateAdvisor(const EngineIntfPtr& mapAccess, const RouteCalcResult& result,
    const char16_t* location, SpeechOptions options)
{
    AdvisorPtr advisor = zeb::adopt<AdvisorPtr>(
        static_cast<IAdvisor*>(new (std::nothrow) Advisor(mapAccess, result, location, options)));
    if (!advisor)
        return {};
    return zeb::adopt<AdvisorPtr>(static_cast<IAdvisor*>(new (std::nothrow) AdvisorProxy(advisor)));
}

Advisor::Advisor(const EngineIntfPtr& mapAccess, const RouteCalcResult& result, const char16_t* location,
    const SpeechOptions& options)
    : m_mapAccess(mapAccess)
    , m_route(result)
    , m_options(options)
{
    // Without a route the advisor stays unconfigured; nextAdvice tests the same status and answers
    // with an empty pointer before it touches the tables.
    if (m_route.status() != RouteCalcResult::kRouteFound)
        return;
    m_configLocation = location ? std::u16string(location) : std::u16string();
    m_tables = AdvisorConfig::instance().load(m_configLocation, m_options);
    m_configured = AdvisorConfig::instance().loaded();
    m_wantedCount = 0;
    m_encodeCursor = 0;
    m_analyzer.readParameters(m_tables->general());
    m_analyzer.setMapAccess(m_mapAccess);
    m_analyzer.setRoute(m_route);
    if (m_route.route())
        m_itemCursor = m_route.route()->clone();

    // Settings.
    m_sentenceBuilder.setConfig(m_tables);
    const AdvisorTextMap& general = m_tables->general();
    // Modes 3 and 5 keep m_wantedCount at 0, which runItemLoop takes as no limit. In other modes
    // the limit is at least two, matching the pair that getAdvices looks for: a "Crossings" value
    // of 1 gives 2, a value of 4 gives 4.
    if (m_options.mode != 3 && m_options.mode != 5) {
        m_wantedCount = 2;
        const auto crossings = general.find(u"Crossings");
        if (crossings != general.end() && !crossings->second.empty())
            m_wantedCount = std::max<std::int32_t>(2, toInt(crossings->second));
    }
    // "MaxDist" and "Country" have no effect on the generation.

    m_currentName.clear();
    m_itemIndex = 0;
    m_lengthSinceAdvice = m_durationSinceAdvice = m_totalLength = m_totalDuration = m_skippedLength = 0;
    m_restart = true;
    m_sentenceBuilder.setOptions(m_options);
    (void)nextAdvice();
}

AdviceListPtr Advisor::nextAdvice()
{
    if (m_route.status() != RouteCalcResult::kRouteFound)
        return {};
    m_currentName.clear();
    // m_itemIndex is the index into m_pending and m_decided, so it goes back to 0 together with
    // them.
    if (m_restart) {
        m_itemIndex = 0;
        m_restart = false;
        m_entries.clear();
        m_pending.clear();
        m_decided.clear();
    }
    runItemLoop();
    // Mode 3 runs without a limit up to the destination or the end of the route, so the sentences
    // of all entries are built in one go.
    if (m_options.mode == 3)
        m_sentenceBuilder.buildAll(m_entries);
    return AdviceList::create(m_entries, m_tables);
}

void Advisor::runItemLoop()
{
    // One stored entry counts as the first half of a pair, so with a limit of 2 the run ends after
    // one more advice; with none or several stored it starts from 0.
    std::int32_t counter = m_entries.size() == 1 ? 1 : 0;
    bool done = false;
    while (m_itemCursor && m_itemCursor->isValid() && !done) {
        const JunctionItem item = junctionItemOf(*m_itemCursor->current());
        m_currentName = m_analyzer.analyze(item);
        if (!m_currentName.empty()) {
            if (m_currentName == kIgnoreJunction) {
                m_conditionValues.clear();
                // Each branch of this step adds one element to m_pending and one to m_decided,
                // unnamed and ignored items included. createAdviceRecord finds its junction by
                // m_itemIndex and would read the wrong one if a branch left that out.
                appendPending(m_currentName, {});
                m_decided.push_back(false);
            } else {
                const std::vector<std::u16string> rules
                    = FindDecisionRules(m_tables->decisionTables(), m_currentName);
                m_conditionValues.clear();
                if (!rules.empty()) {
                    evaluateConditions(rules);
                    appendPending(m_currentName, m_conditionValues);
                    m_decided.push_back(true);
                    if (std::size_t(m_itemIndex) < m_pending.size()) {
                        const std::u16string result = DecisionTable::evaluate(
                            m_tables->decisionTables(), m_pending[std::size_t(m_itemIndex)]);
                        if (result != kNoAdvice)
                            ++counter;
                        // Puts the counter past the limit; the test at the end of the loop body
                        // stops the run at the destination, whether or not there is a limit.
                        if (m_currentName == kDestination)
                            counter = m_wantedCount + 1;
                    }
                } else {
                    // No rules for this manoeuvre: a placeholder keeps the
                    // pending list in step with the item index, so later
                    // junctions are still decided.
                    appendPending(m_currentName, {});
                    m_decided.push_back(false);
                }
            }
            // Must run before the cursor moves on, since it reads the element and the fields at
            // the cursor's position.
            createAdviceRecord(m_itemIndex);
            if (m_wantedCount != 0 && counter == m_wantedCount)
                done = true;
        } else {
            appendPending(m_currentName, {});
            m_decided.push_back(false);
        }
        m_itemCursor->next();
        ++m_itemIndex;
        if (m_currentName == kDestination)
            done = true;
    }
}

void Advisor::evaluateConditions(const std::vector<std::u16string>& rules)
{
    for (const std::u16string& rule : rules)
        m_conditionValues.emplace(rule, m_analyzer.conditionValue(rule));
}

void Advisor::appendPending(
    const std::u16string& name, const std::map<std::u16string, std::u16string>& values)
{
    m_pending.append(PendingJunction(name, values));
}

std::u16string Advisor::fieldValue(std::u16string_view name)
{
    return m_analyzer.AdviceFieldValue(m_itemCursor, name);
}

void Advisor::createAdviceRecord(std::int32_t index)
{
    if (index < 0 || std::size_t(index) >= m_pending.size())
        return;
    const PendingJunction& p = m_pending[std::size_t(index)];
    const bool nextOnDestination = m_analyzer.nextOnDestinationStreet();
    const RouteElement& current = *m_itemCursor->current();
    const std::int32_t length = toInt(fieldValue(u"Length"));
    const std::int32_t duration = toInt(fieldValue(u"Duration"));
    m_lengthSinceAdvice += length;
    m_totalLength += length;
    m_durationSinceAdvice += duration;
    m_totalDuration += duration;
    if (p.name == kIgnoreJunction) {
        m_skippedLength += current.length;
        return;
    }
    std::u16string result;
    if (std::size_t(index) < m_decided.size() && m_decided[std::size_t(index)])
        result = DecisionTable::evaluate(m_tables->decisionTables(), p);
    const bool noAdvice = result.empty() || result == kNoAdvice;
    // A junction without advice still gets an entry when the following item lies on the
    // destination street.
    if (noAdvice) {
        m_skippedLength += current.length;
        if (!nextOnDestination)
            return;
    }

    AdviceEntry entry;
    copyAdviceText(entry.fromStreet, fieldValue(u"FromStreet"));
    copyAdviceText(entry.toStreet, fieldValue(u"ToStreet"));
    entry.distanceToManoeuvre = clampToUnsigned(m_lengthSinceAdvice);
    entry.timeToManoeuvre = float(m_durationSinceAdvice);
    {
        // The distance to destination counts from the last advice, not from this junction: with
        // 500 metres skipped, 100 for this element and 400 behind it the entry stores 1000.
        // getAdvices corrects it for the vehicle's position later.
        std::int64_t rest = 0;
        const RouteCursorPtr walk = m_itemCursor->cloneAtPosition();
        for (bool on = walk && walk->isValid(); on; on = walk->next())
            rest += walk->current()->length;
        entry.distanceToDestination = clampToUnsigned(rest + m_skippedLength);
    }
    // Time left at the last advice. The sums already hold this item: on a 600 second route with
    // 200 passed, 50 of them since the last advice, it is 50 - 200 + 600 = 450.
    entry.timeToDestination = float(m_durationSinceAdvice - m_totalDuration + m_route.time());
    m_analyzer.elementText(entry.elementText, kAdviceTextUnits);
    m_analyzer.placeName(entry.placeName, kAdviceTextUnits);
    {
        const std::vector<FloatPoint> shape = shapeAt(*m_itemCursor, current);
        if (!shape.empty())
            entry.junctionPoint = shape.back();
    }
    // The entry keeps its own clone, as the item cursor goes on moving after the entry is stored.
    entry.routePosition = m_itemCursor->cloneAtPosition();
    entry.link = current.link;
    {
        entry.nextLink = -1;
        const RouteCursorPtr after = m_itemCursor->cloneAtPosition();
        if (after && after->next())
            entry.nextLink = after->current()->link;
    }
    AdviceTextBlock& block = entry.textBlock;
    block.exitNumber = std::uint16_t(toInt(fieldValue(u"exit_number")));
    copyAdviceText(block.manoeuvreName, p.name);
    copyAdviceText(block.signpost, fieldValue(u"SignpostInfo"));
    copyAdviceText(block.nextDirection, fieldValue(u"NextDirection"));
    copyAdviceText(block.routeNumberAhead, m_analyzer.routeNumberAhead());
    copyAdviceText(block.crossingRouteNumber, m_analyzer.roadNumberAhead());
    {
        const RouteCursorPtr before = m_itemCursor->cloneAtPosition();
        if (before && before->previous() && before->isValid())
            copyAdviceText(
                block.previousRouteNumber, m_analyzer.routeNumber(junctionItemOf(*before->current())));
    }
    m_streetType = fieldValue(u"StreetType");
    if (m_streetType.empty())
        m_streetType = u"Ac";
    copyAdviceText(block.streetType, m_streetType);
    block.flags = std::uint8_t((nextOnDestination ? 1U : 0U)
        | (JunctionAnalyzer::isConnectingRoad(junctionItemOf(current)) ? 2U : 0U));
    block.itemIndex = m_itemIndex;
    block.lengthSinceAdvice = clampToUnsigned(m_lengthSinceAdvice);
    block.durationSinceAdvice = clampToUnsigned(m_durationSinceAdvice);
    // Goes before setAdviceText, because it cuts the shape word off the result: "Turn+Left" is
    // stored as "Turn" with code 2.
    entry.manoeuvreCode = manoeuvreCode(result, block);
    entry.setAdviceText(result);

    m_entries.append(entry);
    m_lengthSinceAdvice = 0;
    m_durationSinceAdvice = 0;
    if (!noAdvice)
        m_skippedLength = 0;
}

// Looks for the code in three places: the shape word after the "+", then the junction name and
// next direction, or for roundabouts the exit number. -1 means that none of them gave a code.
std::int32_t Advisor::manoeuvreCode(std::u16string& result, const AdviceTextBlock& block)
{
    const std::size_t plus = result.find(u'+');
    if (plus != std::u16string::npos) {
        const std::u16string shape = result.substr(plus + 1);
        // The cut stays even if the shape word is not in the table; the code then comes from the
        // name and direction below.
        result.resize(plus);
        static const std::pair<std::u16string_view, std::int32_t> kShapeWords[] = {
            { u"highway_bifurcation_left", 8 },
            { u"highway_bifurcation_right", 9 },
            { u"straight_ahead_not_right", 16 },
            { u"left_not_straight_ahead", 34 },
            { u"right_not_straight_ahead", 35 },
            { u"straight_ahead_not_left", 17 },
            { u"Left", 2 },
            { u"Right", 4 },
            { u"slight_left_not_slight_right", 8 },
            { u"slight_right_not_slight_left", 9 },
            { u"approaching_destination", 36 },
        };
        for (const auto& [word, code] : kShapeWords) {
            if (shape == word)
                return code;
        }
    }
    const std::u16string_view name = adviceTextOf(block.manoeuvreName);
    if (name != kRoundabouts) {
        if (name == u"UTurn")
            return 5;
        static const std::pair<std::u16string_view, std::int32_t> kDirections[] = {
            { u"StraightAhead", 0 },
            { u"Left", 2 },
            { u"Right", 4 },
            { u"HardRight", 7 },
            { u"HardLeft", 6 },
            { u"SlightRight", 3 },
            { u"SlightLeft", 1 },
        };
        const std::u16string_view direction = adviceTextOf(block.nextDirection);
        for (const auto& [word, code] : kDirections) {
            if (direction == word)
                return code;
        }
        return -1;
    }
    std::u16string side;
    if (m_itemCursor && m_itemCursor->isValid())
        m_analyzer.drivingSide(junctionItemOf(*m_itemCursor->current()), side);
    const std::int32_t exit = block.exitNumber;
    // Exit 3 gives 23, or 223 where the driving side is "Left"; exits outside 1 to 8 have no code.
    if (exit < 1 || exit > 8)
        return -1;
    return side == u"Left" ? 220 + exit : 20 + exit;
}

// The caller's cursor stays where it is, since each walk uses a clone. An empty pointer comes back
// when there is no cursor or no advice ahead.
AdviceListPtr Advisor::getAdvices(
    const PositionRecord& position, const RouteCursorPtr& routeCursor, bool request)
{
    if (!routeCursor)
        return {};
    const RouteCursorPtr walker = routeCursor->cloneAtPosition();
    if (!walker)
        return {};
    const RouteElement vehicle = *walker->current();

    AdviceEntry first;
    AdviceEntry second;
    const auto findPair = [&] {
        // findPair moves the cursor it is given, so each attempt starts from a new clone at the
        // vehicle.
        const RouteCursorPtr finder = routeCursor->cloneAtPosition();
        return finder && m_entries.findPair(*finder, first, second);
    };
    // Missing entries are made in two steps: first the generation goes on behind the stored
    // entries, then, if there is still no first advice, the stored ones are dropped and the lists
    // begin anew. A first advice without a second is enough to go on, as can happen near the
    // destination.
    if (!findPair()) {
        if (!second.isValid()) {
            m_restart = false;
            (void)nextAdvice();
            (void)findPair();
        }
        if (!first.isValid()) {
            m_restart = true;
            (void)nextAdvice();
            (void)findPair();
        }
    }
    if (!first.isValid()) {
        OutputDebugStringW(u"Create Adv returns null\n");
        return {};
    }

    // Distance and time from the vehicle to the manoeuvre.
    const std::vector<FloatPoint> shape = shapeAt(*walker, vehicle);
    const double d = shape.size() < 2 ? 0.0 : remainingShapeDistance(position.matchedPoint, shape);
    // Rounds to whole metres. The time on the element follows by proportion: 50 of 200 metres on
    // an element of 20 seconds give 5 seconds.
    std::int64_t distance = std::int64_t(d + 0.5);
    // An element without length gives no time share.
    float time = vehicle.length > 0 ? float(distance) / float(vehicle.length) * float(vehicle.time) : 0.0F;
    // The element holding the advice counts in full, as the manoeuvre lies at its end: 50 metres
    // left here, one element of 100 and the advice element of 80 give 230.
    if (vehicle.link != first.link) {
        bool onRoute = walker->next();
        while (onRoute && walker->isValid()) {
            const RouteElement* e = walker->current();
            if (e->link == first.link)
                break;
            distance += e->length;
            time += float(e->time);
            onRoute = walker->next();
        }
        if (onRoute && walker->isValid()) {
            distance += walker->current()->length;
            time += float(walker->current()->time);
        }
    }

    AdviceEntry here = first;
    here.distanceToManoeuvre = clampToUnsigned(distance);
    here.timeToManoeuvre = time;
    // Replaces the stretch since the last advice by what is left of it: 450 seconds stored with a
    // stretch of 50, and 20 to go, give 420. The distance below follows the same sum, in signed
    // 64-bit so that the subtraction cannot wrap.
    here.timeToDestination = first.timeToDestination - float(first.textBlock.durationSinceAdvice) + time;
    here.distanceToDestination = clampToUnsigned(std::int64_t(first.distanceToDestination) + distance
        - std::int64_t(first.textBlock.lengthSinceAdvice));
    std::u16string side;
    here.rightHandTraffic
        = m_analyzer.drivingSide(junctionItemOf(vehicle), side) && equalsIgnoringCase(side, u"Right") ? 1 : 0;
    first = here;

    AdviceEntryList list;
    if (second.isValid())
        second.rightHandTraffic = first.rightHandTraffic;
    list.append(first);
    // Appended even when it is empty, so that index 1 exists for the read below.
    list.append(second);
    // Kept from before the build, since a second build has to start from the entries as they were.
    const AdviceEntryList unbuilt = list;
    m_sentenceBuilder.build(list, request);
    list.get(0, first);
    if (!request && !m_sentenceGiven && first.adviceText.empty()) {
        // Nothing heard yet on this route, which began where no phase of
        // its first advice speaks: the advice as the driver would ask for it.
        list = unbuilt;
        m_sentenceBuilder.build(list, true);
        list.get(0, first);
    }
    m_sentenceGiven = m_sentenceGiven || !first.adviceText.empty();
    list.get(1, second);
    // Works on the entries read back after the build, because followingManoeuvre decides whether a
    // second pictogram is drawn.
    first.pictograms = computePictograms(first, second);
    list.set(0, first);
    return AdviceList::create(list, m_tables);
}

// Answers with no pictograms rather than a part of them: both are computed before the first is
// stored, and a failed record allocation empties the list. The pointer itself is null if the list
// cannot be allocated.
JunctionPictogramListPtr Advisor::computePictograms(const AdviceEntry& first, const AdviceEntry& second)
{
    JunctionPictogramListPtr list
        = zeb::adopt<JunctionPictogramListPtr>(new (std::nothrow) JunctionPictogramList());
    if (!list)
        return list;
    JunctionPictogram a;
    if (!computePictogram(first, a))
        return list;
    JunctionPictogram b;
    if (first.followingManoeuvre && !computePictogram(second, b))
        return list;
    for (JunctionPictogram* p : { &a, &b }) {
        if (p == &b && !first.followingManoeuvre)
            break;
        JunctionPictogramPtr record
            = zeb::adopt<JunctionPictogramPtr>(new (std::nothrow) JunctionPictogram(*p));
        if (!record) {
            list->records.clear();
            return list;
        }
        list->records.push_back(record);
    }
    return list;
}

// The tests run from the special to the general: codes with a fixed kind, roundabout, U-turn,
// linking road, T junction, plain junction. After false, `out` may be partly filled, so the caller
// must drop it.
bool Advisor::computePictogram(const AdviceEntry& entry, JunctionPictogram& out)
{
    if (!entry.routePosition)
        return false;
    const auto walkerAtEntry = [&] { return entry.routePosition->cloneAtPosition(); };
    RouteCursorPtr walker = walkerAtEntry();
    if (!walker || !walker->isValid())
        return false;
    const RouteElement element = *walker->current();
    const JunctionItem item = junctionItemOf(element);
    switch (entry.manoeuvreCode) {
    case 34:
        out.kind = 8;
        return true;
    case 8:
        out.kind = 4;
        return true;
    case 9:
        out.kind = 5;
        return true;
    case 35:
        out.kind = 9;
        return true;
    case 31:
    case 36:
    case 37:
        out.kind = 11;
        return true;
    default:
        break;
    }
    if (isRoundabout(element)) {
        out.kind = 10;
        if (!roundaboutPictogram(walker, out))
            return false;
        // The record has no field for the driving side, so the angle carries it: with
        // rightHandTraffic 0 an angle of 90 becomes 451.
        if (entry.rightHandTraffic == 0)
            out.angle += 361.0F;
        return true;
    }
    if (entry.manoeuvreCode == 5) {
        out.kind = 12;
        out.angle = entry.rightHandTraffic == 1 ? -180.0F : 180.0F;
        return true;
    }
    bool linking = false;
    {
        const RouteCursorPtr after = walkerAtEntry();
        linking = after && after->next() && after->isValid()
            && (after->current()->attributes & junctionbits::kLink) != 0;
    }
    if (linking) {
        out.kind = 3;
        return complexJunctionPictogram(item, walker, out);
    }
    out.kind = 0;
    if (tJunctionPictogram(item, walker, out))
        return true;
    out.sideAngles.clear();
    out.otherSideAngles.clear();
    // The T attempt has moved its walker, so the plain drawing starts at the entry again; it sets
    // its own angle before it can succeed.
    walker = walkerAtEntry();
    return walker && plainJunctionPictogram(item, walker, out);
}

// Leaves `angle` unchanged when turnAngle answers -1.
bool Advisor::angleOf(
    const JunctionItem& start, const JunctionItem& target, const RouteCursorPtr& walker, float& angle)
{
    float a = 0.0F;
    std::u16string word;
    if (m_analyzer.turnAngle(start, target, walker, true, a, word) == -1)
        return false;
    angle = a;
    return true;
}

// Angles are measured against `start`, not against the element the walker stands on. They are
// appended, so a caller can collect over several junctions; after a failure the ones already added
// remain.
bool Advisor::collectArmAngles(const JunctionItem& start, const std::vector<JunctionArm>& arms,
    const RouteCursorPtr& walker, std::vector<float>& angles)
{
    for (const JunctionArm& arm : arms) {
        if (!drawnArm(arm))
            continue;
        float a = 0.0F;
        if (!angleOf(start, arm, walker, a))
            return false;
        angles.push_back(a);
    }
    return true;
}

bool Advisor::tJunctionPictogram(
    const JunctionItem& item, const RouteCursorPtr& walker, JunctionPictogram& out)
{
    // Half the configured angle lies on each side of 90: a setting of 30 accepts 75 to 105, bounds
    // excluded, and the drawing then uses exactly 90.
    const float tol = float(m_analyzer.tStreetAngle() / 2);
    if (!walker->next() || !walker->isValid())
        return false;
    const JunctionItem next = junctionItemOf(*walker->current());
    float a = 0.0F;
    if (!angleOf(item, next, walker, a))
        return false;
    if (90.0F - tol < a && a < 90.0F + tol)
        out.angle = 90.0F;
    else if (-90.0F - tol < a && a < tol - 90.0F)
        out.angle = -90.0F;
    else
        return false;
    std::vector<JunctionArm> armsA;
    std::vector<JunctionArm> armsB;
    walker->getJunctionArms(armsA, armsB);
    // A T has one side arm here, and it must point to the opposite side from the route: a route
    // turning to 90 needs an arm near -90.
    if (armsA.size() != 1)
        return false;
    float b = 0.0F;
    if (!angleOf(item, armsA.front(), walker, b))
        return false;
    float other = 0.0F;
    if (90.0F - tol < b && b < 90.0F + tol && out.angle != 90.0F)
        other = 90.0F;
    else if (-90.0F - tol < b && b < tol - 90.0F && out.angle == 90.0F)
        other = -90.0F;
    else
        return false;
    out.sideAngles.push_back(other);
    return true;
}

bool Advisor::roundaboutPictogram(const RouteCursorPtr& walker, JunctionPictogram& out)
{
    // The entry may lie anywhere in the circle, so this goes back to the road before it; a route
    // that starts in the circle has none and gets no drawing.
    while (walker->isValid() && isRoundabout(*walker->current())) {
        if (!walker->previous())
            return false;
    }
    if (!walker->isValid())
        return false;
    const JunctionItem entryRoad = junctionItemOf(*walker->current());
    bool on = walker->next();
    while (on && walker->isValid() && isRoundabout(*walker->current())) {
        std::vector<JunctionArm> armsA;
        std::vector<JunctionArm> armsB;
        walker->getJunctionArms(armsA, armsB);
        if (!collectArmAngles(entryRoad, armsA, walker, out.sideAngles)
            || !collectArmAngles(entryRoad, armsB, walker, out.otherSideAngles))
            return false;
        on = walker->next();
    }
    // The route ended inside the circle, so there is no exit road to measure.
    if (!on || !walker->isValid())
        return false;
    return angleOf(entryRoad, junctionItemOf(*walker->current()), walker, out.angle);
}

bool Advisor::complexJunctionPictogram(
    const JunctionItem& item, const RouteCursorPtr& walker, JunctionPictogram& out)
{
    for (;;) {
        if (!walker->next() || !walker->isValid())
            return false;
        std::vector<JunctionArm> armsA;
        std::vector<JunctionArm> armsB;
        walker->getJunctionArms(armsA, armsB);
        // The arms at the first element off the linking roads are collected too, before the loop
        // ends there with the direction across the whole junction.
        if (!collectArmAngles(item, armsA, walker, out.sideAngles)
            || !collectArmAngles(item, armsB, walker, out.otherSideAngles))
            return false;
        const RouteElement& current = *walker->current();
        if ((current.attributes & junctionbits::kLink) == 0) {
            std::u16string word;
            return m_analyzer.directionAcrossJunction(item, junctionItemOf(current), walker, out.angle, word);
        }
    }
}

bool Advisor::plainJunctionPictogram(
    const JunctionItem& item, const RouteCursorPtr& walker, JunctionPictogram& out)
{
    if (!walker->next() || !walker->isValid())
        return false;
    if (!angleOf(item, junctionItemOf(*walker->current()), walker, out.angle))
        return false;
    std::vector<JunctionArm> armsA;
    std::vector<JunctionArm> armsB;
    walker->getJunctionArms(armsA, armsB);
    // Takes each arm whatever its attributes, where collectArmAngles leaves some out.
    for (const JunctionArm& arm : armsA) {
        float a = 0.0F;
        if (!angleOf(item, arm, walker, a))
            return false;
        out.sideAngles.push_back(a);
    }
    for (const JunctionArm& arm : armsB) {
        float a = 0.0F;
        if (!angleOf(item, arm, walker, a))
            return false;
        out.otherSideAngles.push_back(a);
    }
    return true;
}

// Writes one entry per call and moves to the next; 0 means that no entry is left at present, and
// later calls can go on once more entries are stored. The buffer must hold kMaxEncodedAdviceBytes.
std::int32_t Advisor::encodeNextAdvice(std::uint8_t* buffer)
{
    (void)m_entries.loadEncodeProperties(AdviceEntryList::encodePropertiesPath(m_configLocation));
    if (m_encodeCursor < 0 || std::size_t(m_encodeCursor) >= m_entries.size())
        return 0;
    const std::size_t written = m_entries.encodeAt(m_encodeCursor, buffer);
    ++m_encodeCursor;
    return std::int32_t(written);
}

// Decoded entries join the same list that the generator fills, so the lookup in getAdvices
// searches them as well. The codes are loaded first, and a failed load does not stop the decoding.
std::int32_t Advisor::decodeAdvices(const std::uint8_t* bytes, std::size_t length)
{
    (void)m_entries.loadEncodeProperties(AdviceEntryList::encodePropertiesPath(m_configLocation));
    return m_entries.decodeAppend(bytes, length);
}
