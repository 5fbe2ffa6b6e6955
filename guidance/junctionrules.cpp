// The manoeuvre rules of the junction analysis: motorway junctions, road
// attributes (roundabouts, priority roads, forks, link items), three-way
// junctions and the general rule by speed index and angle.
#include "guidance/junctionanalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int32_t kMotorwayRoadClass = 1010;
constexpr std::uint32_t kConnectingRoadBits
    = junctionbits::kConnecting6 | junctionbits::kConnecting7 | junctionbits::kRamp;
// Lacks kConnecting6, so an item with that bit alone is connecting under the wider mask above but
// not under this one.
constexpr std::uint32_t kCrossingBits = junctionbits::kConnecting7 | junctionbits::kRamp;

bool hasAttributes(const JunctionItem& item, std::uint32_t bits) { return (item.attributes & bits) != 0; }

// A turn angle that could not be measured stays NaN.
constexpr float kUnmeasured = std::numeric_limits<float>::quiet_NaN();

} // namespace

// Gives a cursor on the first item after m_nextItem that has none of the skip bits. It works on a
// clone, so the route's own cursor does not move. The result is null when there is no route, the
// link is not found, or the skipped items run to the route's end; callers must test it.
RouteCursorPtr JunctionAnalyzer::walkPastNextItem(std::uint32_t skip) const
{
    const RouteCursorPtr& route = m_route.route();
    RouteCursorPtr walker = route ? route->clone() : RouteCursorPtr();
    if (!walker)
        return {};
    while (walker->isValid() && walker->current()->link != m_nextItem.link)
        walker->next();
    if (!walker->isValid() || !walker->next())
        return {};
    while (walker->isValid() && hasAttributes(junctionItemOf(*walker->current()), skip))
        walker->next();
    if (!walker->isValid())
        return {};
    return walker;
}

// Needs at least one entry in m_armsA, which checkMotorway() has tested before both calls.
// Clearing m_onMotorway keeps a later ramp from being taken for part of a motorway crossing.
void JunctionAnalyzer::leaveMotorway(const JunctionItem& item)
{
    m_manoeuvreName = u"LeavingHighway";
    m_onMotorway = false;
    setCondition(RelativeDirection, sideRelativeToArm(item, m_nextItem, m_armsA.front()));
}

// A true return means that a manoeuvre name has been set; false hands the junction to another
// rule. m_onMotorway outlives the call: it is set on a motorway item and still tells, on the ramps
// that follow, where the route came from.
bool JunctionAnalyzer::checkMotorway(const JunctionItem& item)
{
    if (roadClassOf(m_currentElement) == kMotorwayRoadClass) {
        m_onMotorway = true;
        if (!m_hasNext)
            return false;
        if (roadClassOf(elementOf(m_nextItem.link)) == kMotorwayRoadClass)
            return checkMotorwayCrossing(item);
        if (m_armsA.empty())
            return false;
        // The item the route takes is left out. Each other arm must be a motorway or a ramp, or
        // this is no motorway junction.
        for (const JunctionItem& arm : m_armsA) {
            if (arm.link == m_nextItem.link)
                continue;
            if (roadClassOf(elementOf(arm.link)) != kMotorwayRoadClass
                && !hasAttributes(arm, junctionbits::kRamp))
                return false; // an ordinary road leaves here as well
        }
        if (!hasAttributes(m_nextItem, junctionbits::kRamp)) {
            leaveMotorway(item);
            return true;
        }
        // A ramp alone does not tell whether the motorway is left. The road class behind the last
        // ramp does: another motorway means a crossing, anything else an exit.
        const RouteCursorPtr beyond = walkPastNextItem(junctionbits::kRamp);
        if (!beyond)
            return false;
        if (roadClassOf(elementOf(beyond->current()->link)) != kMotorwayRoadClass) {
            leaveMotorway(item);
            return true;
        }
        return checkMotorwayCrossing(item);
    }
    if (!m_hasNext || !hasAttributes(m_nextItem, junctionbits::kRamp))
        return false;
    const RouteCursorPtr beyond = walkPastNextItem(junctionbits::kRamp);
    // The route is on a connecting road now. It counts as a crossing only if it came from a
    // motorway and leads to one again.
    if (beyond && roadClassOf(elementOf(beyond->current()->link)) == kMotorwayRoadClass && m_onMotorway)
        return checkMotorwayCrossing(item);
    return false;
}

// Without arms there is nothing to compare with, and the front() calls below rely on that test.
bool JunctionAnalyzer::checkMotorwayCrossing(const JunctionItem& item)
{
    const bool fork = isFork(item);
    const bool branching = hasAttributes(m_nextItem, kConnectingRoadBits) || fork || isFork(m_nextItem);
    if (m_armsA.empty())
        return false;
    std::size_t motorways = 0;
    bool allConnecting = true;
    for (const JunctionItem& arm : m_armsA) {
        if (roadClassOf(elementOf(arm.link)) == kMotorwayRoadClass)
            ++motorways;
        if (!hasAttributes(arm, kConnectingRoadBits))
            allConnecting = false;
    }
    // All three conditions are needed: a fork, a connecting road taken by the route or a motorway
    // among the arms makes the junction worth announcing.
    if (!branching && allConnecting && motorways == 0) {
        // The motorway goes on and only its own connecting roads branch off.
        m_manoeuvreName = u"IgnoreJunction";
        return true;
    }
    setCondition(KindOfTs, hasAttributes(m_nextItem, kCrossingBits) ? u"ConnectingHighway" : u"Highway");
    setCondition(BifurcationFlag, fork ? u"Yes" : u"No");
    // On a connecting road the route's own direction comes first and the side against the first
    // arm second. On the motorway itself, further down, the side against the arm is the sole
    // direction.
    if (hasAttributes(item, kCrossingBits)) {
        setCondition(RelativeDirection, generalDirection());
        setCondition(SecondRelativeDirection, sideRelativeToArm(item, m_nextItem, m_armsA.front()));
        setCondition(StreetType, u"A");
        setCondition(BifurcationFlag, u"Yes");
        m_manoeuvreName = u"HighwayCrossings2";
        return true;
    }
    m_manoeuvreName = u"HighwayCrossings1";
    setCondition(RelativeDirection, sideRelativeToArm(item, m_nextItem, m_armsA.front()));
    // Decided again with the wider mask: a next item with kConnecting6 alone was "Highway" above
    // and is "ConnectingHighway" here.
    setCondition(
        KindOfTs, hasAttributes(m_nextItem, kConnectingRoadBits) ? u"ConnectingHighway" : u"Highway");
    m_roadNumberAhead = routeNumberAhead();
    setCondition(StreetType, u"A");
    return true;
}

void JunctionAnalyzer::geometricSetting3()
{
    setCondition(RelativeDirection, m_directionWord);
    setCondition(StraightAhead, m_directionWord == u"StraightAhead" ? u"True" : u"False");
    m_manoeuvreName = u"Geometric_Setting_3";
}

// Describes the next item against one other arm that leads on in much the same direction. With a
// turn of 10 and an arm at -25 the side is "Right" and BiggerAngle "False"; equal magnitudes give
// "True".
void JunctionAnalyzer::lookAlikeBifurcation(const JunctionItem& arm, float armAngle)
{
    const std::int32_t r = compareSpeedIndex(m_nextItem, arm);
    setCondition(SpeedIndexComparison, r == 1 ? u"Higher" : (r == 2 ? u"Lower" : u"Equal"));
    setCondition(RelativeDirection, m_turnAngle > armAngle ? u"Right" : u"Left");
    setCondition(BiggerAngle, std::fabs(armAngle) > std::fabs(m_turnAngle) ? u"False" : u"True");
    m_manoeuvreName = u"Look_Like_Bifurcation";
}

// The order of the tests is the priority of the rules: a roundabout item that is also a fork is
// handled as a roundabout.
bool JunctionAnalyzer::checkRoadAttributes(const JunctionItem& item)
{
    if (!m_hasNext)
        return false;
    if (hasAttributes(item, junctionbits::kRoundabout)) {
        // The decision tables are written against this one value.
        setCondition(MoreThanFourExits, u"True");
        setCondition(
            TsOnRoundabout, hasAttributes(m_nextItem, junctionbits::kRoundabout) ? u"True" : u"False");
        m_manoeuvreName = u"Roundabouts";
        return true;
    }
    if (hasAttributes(item, junctionbits::kPriorityOne)) {
        setCondition(
            PriorityStreet, hasAttributes(m_nextItem, junctionbits::kPriorityTwo) ? u"True" : u"False");
        setCondition(RelativeDirection, m_directionWord);
        // Wider than in geometricSetting3(): here "SlightLeft" and "SlightRight" count as straight
        // ahead too.
        const bool straight
            = m_directionWord == u"StraightAhead" || m_directionWord.find(u"Slight") != std::u16string::npos;
        setCondition(StraightAhead, straight ? u"True" : u"False");
        m_manoeuvreName = u"Priority_Manoeuvre";
        return true;
    }
    if (isFork(item)) {
        // Without another arm the side is taken against straight on.
        setCondition(RelativeDirection,
            sideRelativeToArm(item, m_nextItem, m_armsA.empty() ? JunctionItem {} : m_armsA.front()));
        m_manoeuvreName = u"Bifurcation";
        return true;
    }
    // The turn across the links was judged at the item in front of them, by the last part of this
    // method, so the links themselves stay silent.
    if (hasAttributes(item, junctionbits::kLink)) {
        m_manoeuvreName = u"IgnoreJunction";
        return true;
    }
    if (!hasAttributes(m_nextItem, junctionbits::kLink))
        return false;

    // Link items ahead: judge the turn into the first item after them. Links
    // that run to the end of the route, or a pair that cannot be measured,
    // leave the junction to the next rule.
    const RouteCursorPtr beyond = walkPastNextItem(junctionbits::kLink);
    if (!beyond)
        return false;
    const JunctionItem x = junctionItemOf(*beyond->current());
    // turnAngle() writes the angle only after a successful measurement, so a NaN that survives the
    // call marks a pair that could not be measured.
    float a2 = kUnmeasured;
    std::u16string w2;
    if (hasAttributes(x, junctionbits::kRoundabout)) {
        a2 = 0.0F;
        w2 = u"StraightAhead";
    } else {
        turnAngle(item, x, beyond, true, a2, w2);
        if (std::isnan(a2))
            return false;
    }
    if (w2.find(u"UTurn") != std::u16string::npos) {
        std::u16string side;
        if (!drivingSide(item, side))
            return false;
        setCondition(DrivingSide, side);
        setCondition(DeadEnd, isDeadEnd(item) ? u"True" : u"False");
        m_manoeuvreName = u"UTurn";
        return true;
    }
    setCondition(RelativeDirection, w2);
    JunctionItem arm;
    float armAngle = 0.0F;
    if (findLookAlikeBranch(item, arm, armAngle)) {
        lookAlikeBifurcation(arm, armAngle);
        return true;
    }
    // The limits are exclusive and apply to the angle, not to the word: 35 gives "True", 36 gives
    // "False".
    setCondition(StraightAhead, (a2 > -36.0F && a2 < 36.0F) ? u"True" : u"False");
    m_manoeuvreName = u"Geometric_Setting_3";
    return true;
}

// Succeeds when the route goes straight on and exactly one other arm does as well. An arm that
// cannot be measured keeps an empty word and is passed over. After false, arm and angle may hold a
// rejected candidate and must not be used.
bool JunctionAnalyzer::findLookAlikeBranch(const JunctionItem& item, JunctionItem& arm, float& angle)
{
    if (m_directionWord != u"StraightAhead")
        return false;
    bool found = false;
    for (const JunctionItem& candidate : m_armsA) {
        float a = 0.0F;
        std::u16string word;
        turnAngle(item, candidate, m_cursor, false, a, word);
        if (word != u"StraightAhead")
            continue;
        if (found)
            return false; // more than one other road goes straight on
        found = true;
        arm = candidate;
        angle = a;
    }
    return found;
}

// The route and the single arm must leave at about right angles on opposite sides. With a
// tStreetAngle() of 40, h is 20: a right turn must lie between 70 and 110 and the arm between -110
// and -70, limits excluded.
bool JunctionAnalyzer::isTStreet(const JunctionItem& item)
{
    if (!m_hasNext || m_armsA.size() != 1)
        return false;
    const float h = float(tStreetAngle() / 2);
    const float a = m_turnAngle;
    const bool right = 90.0F - h < a && a < 90.0F + h;
    const bool left = -90.0F - h < a && a < h - 90.0F;
    if (!right && !left)
        return false;
    float armAngle = 0.0F;
    std::u16string word;
    if (turnAngle(item, m_armsA.front(), m_cursor, false, armAngle, word) == turnclass::kNone)
        return false;
    if (right)
        return -90.0F - h < armAngle && armAngle < h - 90.0F;
    return 90.0F - h < armAngle && armAngle < 90.0F + h;
}

bool JunctionAnalyzer::checkThreeWayJunction(const JunctionItem& item)
{
    if (!m_hasNext)
        return false;
    // The tests below need exactly one other arm; with none or several the general rule decides.
    if (m_armsA.size() != 1)
        return checkGeneralJunction(item);
    const double from = decimalParameter(u"LookLikeBifurcation_AngleRange_From", -40.0);
    const double to = decimalParameter(u"LookLikeBifurcation_AngleRange_To", 40.0);
    const double between = decimalParameter(u"LookLikeBifurcation_AngleInBetween", 30.0);
    const JunctionItem other = m_armsA.front();
    float aT = kUnmeasured;
    float aO = kUnmeasured;
    std::u16string word;
    turnAngle(item, m_nextItem, m_cursor, false, aT, word);
    word.clear();
    turnAngle(item, other, m_cursor, false, aO, word);
    // An arm that cannot be measured is neither a look-alike branch nor the
    // stem of a T: the general rule decides.
    if (std::isnan(aT) || std::isnan(aO))
        return checkGeneralJunction(item);
    // The lower limit is included and the upper one is not: with the defaults -40 passes and 40
    // does not.
    if (from <= aT && aT < to && from <= aO && aO < to) {
        float aNO = kUnmeasured;
        word.clear();
        turnAngle(m_nextItem, other, m_cursor, false, aNO, word);
        if (std::isnan(aNO))
            return checkGeneralJunction(item);
        // The turn from one branch back into the other is near 180 when they lie close together,
        // so the distance from 180 is the opening between them. A turn of 160 gives 20, below the
        // default of 30; a turn of 150 gives 30 and goes to the general rule.
        const double d = std::fabs(180.0 - std::fabs(double(aNO)));
        if (d < between) {
            lookAlikeBifurcation(other, aO);
            return true;
        }
        return checkGeneralJunction(item);
    }
    if (compareSpeedIndex(m_nextItem, other) == 0 && isTStreet(item)) {
        setCondition(RelativeDirection, sideRelativeToArm(item, m_nextItem, other));
        m_manoeuvreName = u"T_Street";
        return true;
    }
    return checkGeneralJunction(item);
}

// The closing rule: it returns true in every case. The figures gathered in the loop matter only
// when no road outranks the incoming one and exactly one equals it, so the early break may leave
// them incomplete.
bool JunctionAnalyzer::checkGeneralJunction(const JunctionItem& item)
{
    bool notLower = true;
    std::int32_t equal = 0;
    std::int32_t maxSI = 0;
    float minAbs = 180.0F;
    float angleOfMax = 0.0F;
    bool first = true;
    for (const JunctionItem& arm : m_armsA) {
        const std::int32_t r = compareSpeedIndex(item, arm);
        if (r == 2) {
            notLower = false;
            break;
        }
        if (r == 0)
            ++equal;
        const std::int32_t si = speedIndex(arm);
        float a = 0.0F;
        std::u16string word;
        turnAngle(item, arm, m_cursor, false, a, word);
        // The first arm replaces the starting values instead of competing with them. Among arms
        // that share the highest index, the last one supplies angleOfMax.
        maxSI = first ? si : std::max(maxSI, si);
        minAbs = first ? std::fabs(a) : std::min(minAbs, std::fabs(a));
        first = false;
        if (maxSI == si)
            angleOfMax = a;
    }
    const std::int32_t r = compareSpeedIndex(item, m_nextItem);
    if (r == 2)
        notLower = false;
    else if (r == 0)
        ++equal;
    const std::int32_t siTS = speedIndex(m_nextItem);
    // On a tie the route's own road counts as the highest, and so supplies the angle below.
    const std::int32_t maxAll = maxSI <= siTS ? siTS : maxSI;
    const float minAll = std::min(minAbs, std::fabs(m_turnAngle));
    const float angleOfMaxAll = maxAll == siTS ? std::fabs(m_turnAngle) : angleOfMax;

    JunctionItem arm;
    float armAngle = 0.0F;
    if (notLower && equal == 1) {
        setCondition(SpeedIndexComparison, siTS < maxAll ? u"Lower" : u"Higher");
        if (findLookAlikeBranch(item, arm, armAngle)) {
            // Say the route's road has index 5 at 60 degrees and an arm index 3 at 10: the
            // smallest angle, 10, is below the 60 of the highest index, which gives
            // Geometric_Setting_1. With the two angles exchanged, 10 is not below 10 and
            // Geometric_Setting_2 follows.
            lookAlikeBifurcation(arm, armAngle);
        } else if (std::fabs(minAll) < std::fabs(angleOfMaxAll)) {
            // The road of the highest speed index is not the straightest.
            setCondition(Gs1Range, withinGS1() ? u"True" : u"False");
            m_manoeuvreName = u"Geometric_Setting_1";
        } else {
            setCondition(Gs2Range, withinGS2() ? u"True" : u"False");
            m_manoeuvreName = u"Geometric_Setting_2";
        }
        return true;
    }
    if (findLookAlikeBranch(item, arm, armAngle))
        lookAlikeBifurcation(arm, armAngle);
    else
        geometricSetting3();
    return true;
}
