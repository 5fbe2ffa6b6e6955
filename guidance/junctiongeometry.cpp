// The geometry of the junction analysis: turn angles, their classes and the
// comparisons of the target street with the other roads of a junction.
#include "guidance/junctionanalyzer.h"

#include <cmath>
#include <cstdlib>

namespace {

// 3.142857 stands in for pi in both factors; the angle limits of the
// configuration are written against this measure.
constexpr double kDegToRad = 0.017460316666666666;
// With this factor asin(1) comes to 89.96 and acos(-1) to 179.93, so the truncation in heading()
// makes 89 and 179 of them; the tolerance of 4 used there absorbs such steps.
constexpr double kRadToDeg = 57.27272987603318;

// The coordinates must be identical, without tolerance: two shapes count as joined only when both
// store the same values for the shared point.
bool samePoint(const FloatPoint& a, const FloatPoint& b) { return a.x == b.x && a.y == b.y; }

// An arc function's argument kept inside its domain: rounding may carry a
// quotient a hair beyond 1.
double unit(double v) { return v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v); }

// The heading of (dx, dy) in whole degrees counted counter-clockwise from
// east, 1 to 360. The outgoing leg rounds its length and arcsine to single
// precision; both legs round the arccosine.
std::int32_t heading(double dx, double dy, bool outgoing)
{
    // The caller has ruled out a leg of zero length, which would turn both quotients below into
    // 0/0.
    double len = std::sqrt(dx * dx + dy * dy);
    if (outgoing)
        len = double(float(len));
    double as = std::asin(unit(dy / len));
    if (outgoing)
        as = double(float(as));
    const std::int32_t s = std::int32_t(as * kRadToDeg);
    const std::int32_t s1 = s < 1 ? s + 360 : s;
    const double ac = double(float(std::acos(unit(dx / len))));
    const std::int32_t c = std::int32_t(ac * kRadToDeg);
    // The arcsine cannot tell east from west, so the arccosine decides. If s1 agrees with c or 360
    // - c the leg points east and s1 stands; otherwise it is mirrored. For (1, -1) s is -44, s1
    // 316 and c 44: 360 - 44 matches, giving 316. For (-1, 1) s is 44 and c 134: no match, giving
    // 180 - 44 = 136. The tests above 356 catch the wrap, as with s1 360 against c 0 due east.
    if (std::abs(s1 - c) < 4 || std::abs(s1 - c) > 356 || std::abs(s1 - (360 - c)) < 4
        || std::abs(s1 - (360 - c)) > 356)
        return s1;
    return 180 - s;
}

} // namespace

// Measures the change of heading from leg p1-j to leg j-p2, positive to the right, within -180 to
// 180. On false neither angle nor side is written; at exactly 0 side keeps what the caller put in.
bool JunctionAnalyzer::computeTurnAngle(
    const FloatPoint& p1, const FloatPoint& j, const FloatPoint& p2, float& angle, std::u16string& side)
{
    const float dy1 = j.y - p1.y;
    const float dxIn = j.x - p1.x;
    // A degree of longitude shrinks with the cosine of the latitude, so x differences are scaled
    // before they are set against y differences.
    const double dx1 = double(dxIn) * std::cos(double(j.y) * kDegToRad);
    const float dy2 = p2.y - j.y;
    const float dxOut = p2.x - j.x;
    const double dx2 = double(float(double(dxOut) * std::cos(double(p2.y) * kDegToRad)));
    // A leg without length has no heading: a closed loop measured end to
    // start, or a junction point repeated.
    if ((dx1 == 0.0 && dy1 == 0.0F) || (dx2 == 0.0 && dy2 == 0.0F))
        return false;
    // Headings grow counter-clockwise, so incoming minus outgoing is positive for a right turn:
    // east 360 into south 271 gives 89. One correction is enough, as the difference stays within
    // 359 either way: 10 - 350 = -340 becomes 20.
    std::int32_t turn = heading(dx1, double(dy1), false) - heading(dx2, double(dy2), true);
    if (turn > 180)
        turn -= 360;
    if (turn < -180)
        turn += 360;
    angle = float(turn);
    if (angle > 0.0F)
        side = u"Right";
    else if (angle < 0.0F)
        side = u"Left";
    return true;
}

// The first range that holds the angle wins and both ends count, so a limit shared by two ranges
// goes to the one tested earlier. An angle in a gap between the ranges returns kNone and leaves
// word unchanged. With opposite set, the hard ranges count as a U-turn.
std::int32_t JunctionAnalyzer::classifyAngle(
    float a, bool opposite, const std::u16string& side, std::u16string& word) const
{
    const auto& l = m_angleLimits;
    if (l[MinStraightAhead] <= a && a <= l[MaxStraightAhead]) {
        word = u"StraightAhead";
        return turnclass::kStraightAhead;
    }
    if (l[MinSlightRight] <= a && a <= l[MaxSlightRight]) {
        word = u"Slight" + side;
        return turnclass::kSlightRight;
    }
    if (l[MinToTheRight] <= a && a <= l[MaxToTheRight]) {
        word = side;
        return turnclass::kRight;
    }
    if (l[MinHardRight] <= a && a <= l[MaxHardRight]) {
        word = opposite ? u"UTurn" : u"Hard" + side;
        return opposite ? turnclass::kUTurn : turnclass::kHardRight;
    }
    // The left limits are negative: "max" is the one farther from 0.
    if (l[MaxHardLeft] <= a && a <= l[MinHardLeft]) {
        word = opposite ? u"UTurn" : u"Hard" + side;
        return opposite ? turnclass::kUTurn : turnclass::kHardLeft;
    }
    if (l[MaxToTheLeft] <= a && a <= l[MinToTheLeft]) {
        word = side;
        return turnclass::kLeft;
    }
    if (l[MaxSlightLeft] <= a && a <= l[MinSlightLeft]) {
        word = u"Slight" + side;
        return turnclass::kSlightLeft;
    }
    if ((-180.0F <= a && a <= l[MinReturn]) || (l[MaxReturn] <= a && a <= 180.0F)) {
        word = u"UTurn";
        return turnclass::kUTurn;
    }
    return turnclass::kNone;
}

// Two roads that meet at both ends report the first match in the order of the tests, end to start
// before the rest. On false, point is not written.
bool JunctionAnalyzer::commonEndPoint(
    const std::vector<FloatPoint>& s1, const std::vector<FloatPoint>& s2, FloatPoint& point)
{
    if (s1.empty() || s2.empty())
        return false;
    if (samePoint(s1.back(), s2.front()))
        point = s1.back();
    else if (samePoint(s1.front(), s2.back()))
        point = s1.front();
    else if (samePoint(s1.front(), s2.front()))
        point = s1.front();
    else if (samePoint(s1.back(), s2.back()))
        point = s1.back();
    else
        return false;
    return true;
}

bool JunctionAnalyzer::shapeOf(
    const RouteCursorPtr& cursor, const JunctionItem& item, std::vector<FloatPoint>& shape) const
{
    shape.clear();
    if (!cursor)
        return false;
    return cursor->getShape(RouteShapeKey { item.x, item.y, item.link }, shape) && !shape.empty();
}

// When a shape is too short or a leg has no length, angle and word stay as the caller set them,
// which is why callers preset them. Once measured, angle is written even if no class fits. With
// opposite set, b is read through cursor and its start is taken as the joining end without a test.
std::int32_t JunctionAnalyzer::turnAngle(const JunctionItem& a, const JunctionItem& b,
    const RouteCursorPtr& cursor, bool opposite, float& angle, std::u16string& word)
{
    if (!cursor || !cursor->isValid())
        return 0;
    std::vector<FloatPoint> sa;
    shapeOf(m_cursor, a, sa);
    if (sa.size() < 2 || samePoint(sa[0], sa[1]))
        return turnclass::kNone;
    std::vector<FloatPoint> sb;
    shapeOf(opposite ? cursor : m_cursor, b, sb);
    if (sb.size() < 2)
        return turnclass::kNone;

    // Which ends meet: A's end and B's start unless the shapes say otherwise.
    bool atAStart = false;
    bool atBStart = true;
    if (!opposite) {
        if (samePoint(sa.back(), sb.front())) {
        } else if (samePoint(sa.front(), sb.back())) {
            atAStart = true;
            atBStart = false;
        } else if (samePoint(sa.front(), sb.front())) {
            atAStart = true;
        } else if (samePoint(sa.back(), sb.back())) {
            atBStart = false;
        }
    }
    const FloatPoint j = atAStart ? sa.front() : sa.back();
    const FloatPoint p1 = atAStart ? sa[1] : sa[sa.size() - 2];
    const FloatPoint q = atBStart ? sb.front() : sb.back();
    const FloatPoint p2 = atBStart ? sb[1] : sb[sb.size() - 2];
    // B moved so that it starts at J.
    const float offX = q.x - j.x;
    const float offY = q.y - j.y;
    const FloatPoint moved { p2.x - offX, p2.y - offY };

    float measured = 0.0F;
    std::u16string side;
    if (!computeTurnAngle(p1, j, moved, measured, side))
        return turnclass::kNone;
    bool isOpposite = false;
    if (opposite) {
        // The first segments are compared in stored order: bearings 10 and 190 are 180 apart and
        // count as opposite, 10 and 60 do not.
        const std::int32_t bearingA = std::int32_t(geoBearing(sa[0], sa[1]));
        const std::int32_t bearingB = std::int32_t(geoBearing(sb[0], sb[1]));
        const std::int32_t apart = std::abs(bearingA - bearingB);
        isOpposite = apart >= 160 && apart <= 200;
    }
    angle = measured;
    return classifyAngle(measured, isOpposite, side, word);
}

// A slight, plain or hard turn from the direct measurement is accepted at once. Straight ahead and
// U-turn are measured again along the junction's own shapes. A false return after that point
// leaves the first measurement in angle and word.
bool JunctionAnalyzer::directionAcrossJunction(const JunctionItem& a, const JunctionItem& b,
    const RouteCursorPtr& cursor, float& angle, std::u16string& word)
{
    if (turnAngle(a, b, cursor, true, angle, word) == turnclass::kNone)
        return false;
    if (word != u"StraightAhead" && word != u"UTurn")
        return true;
    const bool uTurn = word == u"UTurn";

    // The road before the junction complex: back over the link items.
    if (!cursor)
        return false;
    RouteCursorPtr back = cursor->cloneAtPosition();
    if (!back || !back->previous() || !back->isValid())
        return false;
    const JunctionItem p = junctionItemOf(*back->current());
    JunctionItem q = p;
    while (q.attributes & junctionbits::kLink) {
        back->previous();
        if (!back->isValid())
            break;
        q = junctionItemOf(*back->current());
    }
    // Walking back over the links has reached a itself; one step forward gives the item that
    // follows it, so that the two shapes can share an end.
    if (q.link == a.link && q.x == a.x && q.y == a.y) {
        if (!back->next())
            return false;
        q = junctionItemOf(*back->current());
    }
    std::vector<FloatPoint> sa;
    std::vector<FloatPoint> sq;
    shapeOf(cursor, a, sa);
    shapeOf(cursor, q, sq);
    FloatPoint k {};
    if (!commonEndPoint(sa, sq, k))
        return false;
    const bool fromA = samePoint(k, sq.front());
    const FloatPoint x = fromA ? sa.front() : sq.back();
    const FloatPoint y = fromA ? sa.back() : sa.front();
    std::vector<FloatPoint> sp;
    std::vector<FloatPoint> sb;
    shapeOf(cursor, p, sp);
    shapeOf(cursor, b, sb);
    FloatPoint k2 {};
    if (!commonEndPoint(sp, sb, k2))
        return false;
    std::u16string side;
    float measured = 0.0F;
    if (!computeTurnAngle(x, y, k2, measured, side))
        return false;
    angle = measured;
    // The result is not needed: if no range fits, word keeps the class of the first measurement. A
    // U-turn found there makes the hard ranges count as U-turns here.
    classifyAngle(measured, uTurn, side, word);
    return true;
}

std::u16string JunctionAnalyzer::sideRelativeToArm(
    const JunctionItem& item, const JunctionItem& /*next*/, const JunctionItem& arm)
{
    // The 0 stands for straight on and remains if the arm cannot be measured. The answer is
    // relative: a turn of 20 beside an arm at 60 is "Left", although 20 by itself bears right.
    float armAngle = 0.0F;
    std::u16string word;
    turnAngle(item, arm, m_cursor, false, armAngle, word);
    return m_turnAngle < armAngle ? u"Left" : u"Right";
}

std::u16string JunctionAnalyzer::generalDirection() const
{
    if (m_turnAngle >= -5.0F && m_turnAngle <= 5.0F)
        return u"StraightAhead";
    return m_turnAngle < -5.0F ? u"Left" : u"Right";
}
