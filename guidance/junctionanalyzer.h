// The junction analysis of the advice generator: one route item at a time it
// measures the turn at the junction where the item ends, looks at the other
// roads there and at the map elements behind them, and names the manoeuvre
// with a name of the decision vocabulary. For that manoeuvre it keeps the
// condition values that its decision table asks for (conditionValue).
//
// Geometry (junctiongeometry.cpp): turn angles are whole degrees from -180
// to 180, positive to the right. They are measured with 3.142857 in place of
// pi and with a fixed mix of single and double precision, because the angle
// limits of the configuration are written against exactly that measure: a
// right angle reads 89 (to the right) or -91 (to the left).
//
// Not thread-safe: the advice generator owns one analyzer and calls it from
// one thread at a time.
#pragma once

#include "foundation/geometry.h"
#include "guidance/advisorcsv.h"
#include "mapdata/engine/datasettables.h"
#include "roadnet/mapenginelink.h"
#include "roadnet/routerecords.h"
#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routecursor.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the analysis reads of a route element or a junction arm: the first
// six fields of the record.
using JunctionItem = JunctionArm;

// The item of a route element.
JunctionItem junctionItemOf(const RouteElement& element);

// Attribute bits of an item.
namespace junctionbits {
inline constexpr std::uint32_t kSuffix = 1U << 0;
inline constexpr std::uint32_t kRoundabout = 1U << 4;
inline constexpr std::uint32_t kConnecting6 = 1U << 6;
inline constexpr std::uint32_t kConnecting7 = 1U << 7;
inline constexpr std::uint32_t kRamp = 1U << 8;
inline constexpr std::uint32_t kLink = 1U << 11;
inline constexpr std::uint32_t kPriorityOne = 1U << 21;
inline constexpr std::uint32_t kPriorityTwo = 1U << 22;
inline constexpr std::uint32_t kSignpost = 1U << 24;
inline constexpr std::uint32_t kPlaceName = 1U << 26;
} // namespace junctionbits

// Class codes of a turn.
namespace turnclass {
inline constexpr std::int32_t kNone = -1;
inline constexpr std::int32_t kLeft = 0;
inline constexpr std::int32_t kRight = 1;
inline constexpr std::int32_t kStraightAhead = 2;
inline constexpr std::int32_t kSlightLeft = 3;
inline constexpr std::int32_t kHardLeft = 4;
inline constexpr std::int32_t kSlightRight = 5;
inline constexpr std::int32_t kHardRight = 6;
inline constexpr std::int32_t kUTurn = 7;
} // namespace turnclass

class JunctionAnalyzer {
public:
    // The condition fields, in their order.
    enum Condition : std::size_t {
        DrivingSide,
        ForkType,
        BifurcationFlag,
        KindOfTs,
        RelativeDirection,
        SecondRelativeDirection,
        StreetType,
        SpeedIndexComparison,
        BiggerAngle,
        MoreThanFourExits,
        TsOnRoundabout,
        DeadEnd,
        Gs1Range,
        Gs2Range,
        StraightAhead,
        PriorityStreet,
        KindOfApproach,
        ConditionCount
    };

    // The angle limits, in the order they are read.
    enum AngleLimit : std::size_t {
        MinStraightAhead,
        MaxStraightAhead,
        MinSlightRight,
        MaxSlightRight,
        MinToTheRight,
        MaxToTheRight,
        MinHardRight,
        MaxHardRight,
        MinReturn,
        MaxReturn,
        MinHardLeft,
        MaxHardLeft,
        MinToTheLeft,
        MaxToTheLeft,
        MinSlightLeft,
        MaxSlightLeft,
        AngleLimitCount
    };

    JunctionAnalyzer() = default;
    JunctionAnalyzer(const JunctionAnalyzer&) = delete;
    JunctionAnalyzer& operator=(const JunctionAnalyzer&) = delete;

    // Copies the general parameters of a configuration and takes the angle
    // limits, the GS limits and the signpost switch from them.
    void readParameters(const AdvisorTextMap& general);
    // Keeps its own copy of the holder (empty when none is given).
    void setMapAccess(const EngineIntfPtr& access);
    // Takes the route, makes a cursor of its own at the first item and looks
    // the destination up.
    void setRoute(const RouteCalcResult& route);
    // The manoeuvre at the end of `item`, also kept in manoeuvreName(); the
    // empty text once the whole route has been walked.
    std::u16string analyze(const JunctionItem& item);

    // The value of a condition of the last manoeuvre; empty for a pair the
    // manoeuvre does not set.
    std::u16string conditionValue(std::u16string_view condition) const;
    // The conditions of a manoeuvre's row of the condition table, in table
    // order; none for a manoeuvre without conditions.
    static std::vector<std::u16string> conditionNames(std::u16string_view manoeuvre);

    // Geometry. A is driven into the junction, B (an item or arm) out of it.
    // turnAngle answers the class code and writes the angle whenever it could
    // measure one, the word only with a class; 0 and nothing written when
    // `cursor` is not valid; -1 when the shapes give no angle. With `opposite`
    // set, B's shape comes from `cursor` and a hard turn between roads whose
    // first segments point apart is a U-turn.
    std::int32_t turnAngle(const JunctionItem& a, const JunctionItem& b, const RouteCursorPtr& cursor,
        bool opposite, float& angle, std::u16string& word);
    // The turn at `j` of the way p1 -> j -> p2 and its side word ("Right",
    // "Left", unchanged at 0). False, with nothing written, when either leg
    // has no length.
    static bool computeTurnAngle(
        const FloatPoint& p1, const FloatPoint& j, const FloatPoint& p2, float& angle, std::u16string& side);
    // The class of an angle under the angle limits; class -1 leaves `word`.
    std::int32_t classifyAngle(
        float angle, bool opposite, const std::u16string& side, std::u16string& word) const;
    // Where two shapes meet end to end; false when they do not.
    static bool commonEndPoint(
        const std::vector<FloatPoint>& s1, const std::vector<FloatPoint>& s2, FloatPoint& point);
    // The direction of a straight-ahead or U-turn manoeuvre measured from the
    // road before the junction complex; any other turn keeps turnAngle's
    // word. False when the roads cannot be measured.
    bool directionAcrossJunction(const JunctionItem& a, const JunctionItem& b, const RouteCursorPtr& cursor,
        float& angle, std::u16string& word);
    // "Left" when the target street turns less to the right than `arm`,
    // else "Right"; an arm that cannot be measured counts as straight on.
    std::u16string sideRelativeToArm(
        const JunctionItem& item, const JunctionItem& next, const JunctionItem& arm);
    // "Left", "StraightAhead" or "Right" of the target street, with 5 degrees
    // either way counting as straight.
    std::u16string generalDirection() const;

    // Value helpers.
    static std::int32_t speedIndexOfClass(std::int32_t roadClass);
    static std::u16string countryNameOfCode(std::uint16_t code);
    std::int32_t speedIndex(const JunctionItem& item);
    // 0 equal within "SpeedIndexTolerance", 1 A higher, 2 A lower.
    std::int32_t compareSpeedIndex(const JunctionItem& a, const JunctionItem& b);
    bool countryName(const JunctionItem& item, std::u16string& out);
    bool drivingSide(const JunctionItem& item, std::u16string& out);
    // Writes the street type condition; false when the country is unknown.
    bool streetType(const JunctionItem& item);
    bool matchesRoadKey(const std::u16string& country, std::u16string_view letter,
        const std::vector<std::u16string>& numbers) const;
    bool isFork(const JunctionItem& item);
    bool isDeadEnd(const JunctionItem& item) const;
    std::int32_t tStreetAngle() const;
    bool withinGS1() const;
    bool withinGS2() const;

    // The manoeuvre rules, tried in this order by chooseManoeuvre; each
    // answers true once it has named the manoeuvre and set its conditions.
    bool checkMotorway(const JunctionItem& item);
    bool checkMotorwayCrossing(const JunctionItem& item);
    bool checkRoadAttributes(const JunctionItem& item);
    bool checkThreeWayJunction(const JunctionItem& item);
    bool checkGeneralJunction(const JunctionItem& item);
    // The one other road of arms A that goes straight on along with a
    // straight-ahead target street, and its angle.
    bool findLookAlikeBranch(const JunctionItem& item, JunctionItem& arm, float& angle);
    bool isTStreet(const JunctionItem& item);

    // Advice field values of the item `cursor` stands on, asked right after
    // analyze: "FromStreet", "ToStreet", "SignpostInfo", "NextDirection",
    // "Length", "Duration", "StreetType", "exit_number"; empty for any other
    // name or an invalid cursor.
    std::u16string AdviceFieldValue(const RouteCursorPtr& cursor, std::u16string_view field);
    std::u16string streetName(const JunctionItem& item);
    // The route number of the item's road that matches its road class.
    std::u16string routeNumber(const JunctionItem& item);
    // The route number of the first item after the connecting roads and link
    // items that follow the analysed item.
    std::u16string routeNumberAhead();
    static bool isConnectingRoad(const JunctionItem& item);
    // The roundabout exit the route takes after `item`: 1 off a roundabout,
    // 0 when the item is not on the route, -1 when the route stays on it.
    std::int32_t exitNumber(const JunctionItem& item);
    // No map element carries the text this reads, so the buffer is left as
    // it is.
    void elementText(char16_t* buffer, std::size_t units) const;
    // The nearest place within 1000 m of the current element when it is
    // named after a place; at most units - 1 units and the terminator. The
    // buffer is left as it is otherwise.
    void placeName(char16_t* buffer, std::size_t units);

    // Parts of analyze, open for the tests.
    bool checkSpecialCases(const JunctionItem& item);
    std::u16string chooseManoeuvre(const JunctionItem& item);
    bool isOnDestinationStreet(const JunctionItem& item) const;
    bool ignoreJunctionWithoutChoice() const;
    bool resyncCursor(const JunctionItem& item);
    void destinationStreetName();

    // What analyze left behind.
    const std::u16string& manoeuvreName() const { return m_manoeuvreName; }
    const std::u16string& directionWord() const { return m_directionWord; }
    float turnAngleField() const { return m_turnAngle; }
    bool hasNext() const { return m_hasNext; }
    const JunctionItem& currentItem() const { return m_currentItem; }
    const JunctionItem& nextItem() const { return m_nextItem; }
    const std::vector<JunctionItem>& armsA() const { return m_armsA; }
    const std::vector<JunctionItem>& armsB() const { return m_armsB; }
    std::int32_t routeEndCode() const { return m_routeEndCode; }
    std::int32_t destinationClass() const { return m_destinationClass; }
    std::int32_t destinationLink() const { return m_destinationLink; }
    const std::u16string& destinationStreet() const { return m_destinationStreet; }
    const std::vector<std::int32_t>& destinationStreetLinks() const { return m_destinationStreetLinks; }
    bool nextOnDestinationStreet() const { return m_nextOnDestinationStreet; }
    bool signpostsEnabled() const { return m_signpostsEnabled; }
    bool onMotorway() const { return m_onMotorway; }
    const std::map<std::int32_t, SignpostEntry>& signposts() const { return m_signposts; }
    const std::u16string& condition(Condition which) const { return m_conditions[which]; }
    float angleLimit(AngleLimit which) const { return m_angleLimits[which]; }
    const RouteCursorPtr& cursor() const { return m_cursor; }
    const std::u16string& roadNumberAhead() const { return m_roadNumberAhead; }

private:
    // The map reads of the analysis, all in one place.
    RetrievalEngine::MapElementHandle elementOf(std::int32_t link);
    // The current element for the current item's link, else the element of
    // the item's link.
    RetrievalEngine::MapElementHandle elementFor(const JunctionItem& item);
    static std::int32_t roadClassOf(const RetrievalEngine::MapElementHandle& element);
    static std::vector<std::u16string> namesOf(const RetrievalEngine::MapElementHandle& element);
    static std::vector<std::u16string> routeNumbersOf(const RetrievalEngine::MapElementHandle& element);
    std::vector<std::int32_t> streetElementsOf(std::int32_t link, const std::u16string& name);

    bool shapeOf(
        const RouteCursorPtr& cursor, const JunctionItem& item, std::vector<FloatPoint>& shape) const;
    const std::u16string* parameter(std::u16string_view key) const;
    double decimalParameter(std::u16string_view key, double fallback) const;
    void setCondition(Condition which, std::u16string_view value) { m_conditions[which] = value; }
    bool geometricSetting3OrIgnore();
    void geometricSetting3();
    void lookAlikeBifurcation(const JunctionItem& arm, float armAngle);
    void leaveMotorway(const JunctionItem& item);
    // A new cursor from the first item walked to the analysed next item and
    // one further, then over the items with any of `skip`; empty when it runs
    // out first.
    RouteCursorPtr walkPastNextItem(std::uint32_t skip) const;
    // The name text of the nearest place element within 1000 m of the centre
    // of the element's box; false when there is none.
    bool nearestPlaceName(const RetrievalEngine::MapElementHandle& element, std::u16string& name);
    std::u16string signpostText() const;
    std::u16string nextDirection(const JunctionItem& item);

    RouteCalcResult m_route { 0 };
    RouteCursorPtr m_cursor;
    RetrievalEngine::MapElementHandle m_currentElement;
    AdvisorTextMap m_parameters;
    std::map<std::int32_t, SignpostEntry> m_signposts;
    JunctionItem m_currentItem;
    JunctionItem m_nextItem;
    std::vector<JunctionItem> m_armsA;
    std::vector<JunctionItem> m_armsB;
    std::int32_t m_destinationClass = 0;
    std::int32_t m_destinationLink = 0;
    std::u16string m_destinationStreet;
    std::int32_t m_routeEndCode = -1;
    std::vector<std::int32_t> m_destinationStreetLinks;
    bool m_nextOnDestinationStreet = false;
    bool m_signpostsEnabled = true;
    bool m_onMotorway = false;
    std::array<float, AngleLimitCount> m_angleLimits {};
    // minAngleGS1, maxAngleGS1, minAngleGS2, maxAngleGS2.
    std::array<float, 4> m_gsLimits {};
    EngineIntfPtr m_mapAccess;
    std::u16string m_manoeuvreName;
    std::u16string m_directionWord;
    float m_turnAngle = 0.0F;
    std::array<std::u16string, ConditionCount> m_conditions;
    std::u16string m_roadNumberAhead;
    bool m_hasNext = false;
};
