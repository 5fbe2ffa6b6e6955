// The decision vocabulary and the decision tables of guidance.
//
// Whether and how a junction is announced is looked up in the tables of
// "DecisionTables.csv". A table names a manoeuvre kind (its module), a list of
// conditions, and rows that map the conditions' values, joined by ".", to a
// result. The file, read with the record rules of guidance/advisorcsv.h:
//
//     Module;T_Street
//     Condition;Relative_Direction_Of_TS;StreetType
//     Value;Left;Main;left_not_straight_ahead
//
// A Module record starts a table; the Condition record must follow it at once
// (the names end at the first empty field); Value records follow until a
// record that begins with "Module" or the end. A table whose Condition record
// is missing is dropped, and the record that stood in its place is examined
// again as the possible start of the next table. Other records are skipped.
//
// A loaded set is immutable and shared (guidance/advisorconfig.h); nothing
// here takes a lock.
#pragma once

#include "guidance/advisorcsv.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The fixed names that the advice operations compare or produce, in their
// fixed order.
namespace DecisionVocabulary {
inline constexpr std::u16string_view Left = u"Left";
inline constexpr std::u16string_view Right = u"Right";
inline constexpr std::u16string_view Slight = u"Slight";
inline constexpr std::u16string_view Hard = u"Hard";
inline constexpr std::u16string_view StraightAhead = u"StraightAhead";
inline constexpr std::u16string_view UTurn = u"UTurn";
inline constexpr std::u16string_view Dead_End = u"Dead_End";
inline constexpr std::u16string_view T_Street = u"T_Street";
inline constexpr std::u16string_view Bifurcation = u"Bifurcation";
inline constexpr std::u16string_view HighwayCrossings1 = u"HighwayCrossings1";
inline constexpr std::u16string_view HighwayCrossings2 = u"HighwayCrossings2";
inline constexpr std::u16string_view LeavingHighway = u"LeavingHighway";
inline constexpr std::u16string_view Look_Like_Bifurcation = u"Look_Like_Bifurcation";
inline constexpr std::u16string_view idleTime = u"idleTime";
inline constexpr std::u16string_view Roundabouts = u"Roundabouts";
inline constexpr std::u16string_view Geometric_Setting_1 = u"Geometric_Setting_1";
inline constexpr std::u16string_view Geometric_Setting_2 = u"Geometric_Setting_2";
inline constexpr std::u16string_view Geometric_Setting_3 = u"Geometric_Setting_3";
inline constexpr std::u16string_view driverRequest = u"driverRequest";
inline constexpr std::u16string_view Priority_Manoeuvre = u"Priority_Manoeuvre";
inline constexpr std::u16string_view Destination = u"Destination";
inline constexpr std::u16string_view IgnoreJunction = u"IgnoreJunction";
inline constexpr std::u16string_view NoAdvice = u"NoAdvice";
inline constexpr std::u16string_view StreetType = u"StreetType";
inline constexpr std::u16string_view SI_Of_TS_Compared_To_Other_Streets
    = u"SI_Of_TS_Compared_To_Other_Streets";
inline constexpr std::u16string_view Relative_Direction_Of_TS = u"Relative_Direction_Of_TS";
inline constexpr std::u16string_view General_Direction_Of_TS = u"General_Direction_Of_TS";
inline constexpr std::u16string_view RN_Changes = u"RN_Changes";
inline constexpr std::u16string_view Absolute_Direction_Of_TS_Is_StraightAhead
    = u"Absolute_Direction_Of_TS_Is_StraightAhead";
inline constexpr std::u16string_view ForkType = u"ForkType";
inline constexpr std::u16string_view DrivingSideOfFork = u"DrivingSideOfFork";
inline constexpr std::u16string_view Kind_Of_Approaching_Destination = u"Kind_Of_Approaching_Destination";
inline constexpr std::u16string_view Last_Item_Of_Route_Result = u"Last_Item_Of_Route_Result";
inline constexpr std::u16string_view IS_Is_Part_Of_DS = u"IS_Is_Part_Of_DS";
inline constexpr std::u16string_view TS_Is_Part_Of_Roundabout_Destination = u"TS_Is_Part_Of_Roundabout";
inline constexpr std::u16string_view Other_OS_Part_Of_DS = u"Other_OS_Part_Of_DS";
inline constexpr std::u16string_view Approaching = u"Approaching";
inline constexpr std::u16string_view IsDistanceMoreThanRange = u"IsDistanceMoreThanRange";
inline constexpr std::u16string_view Angle_Of_TS_Is_Within_GS1Range = u"Angle_Of_TS_Is_Within_GS1Range";
inline constexpr std::u16string_view Angle_Of_TS_Is_Within_GS2Range = u"Angle_Of_TS_Is_Within_GS2Range";
inline constexpr std::u16string_view Kind_Of_TS = u"Kind_Of_TS";
inline constexpr std::u16string_view status = u"status";
inline constexpr std::u16string_view TS_Has_Bigger_Angle_To_SAD = u"TS_Has_Bigger_Angle_To_SAD";
inline constexpr std::u16string_view TS_Is_PriorityStreet = u"TS_Is_PriorityStreet";
inline constexpr std::u16string_view More_Than_4Exits = u"More_Than_4Exits";
// The same text as the destination value above, kept as the condition of its own.
inline constexpr std::u16string_view TS_Is_Part_Of_Roundabout = u"TS_Is_Part_Of_Roundabout";
inline constexpr std::u16string_view DrivingSide_Of_Road = u"DrivingSide_Of_Road";
inline constexpr std::u16string_view TS_Is_DeadEndStreet = u"TS_Is_DeadEndStreet";
inline constexpr std::u16string_view highway_bifurcation_left = u"highway_bifurcation_left";
inline constexpr std::u16string_view highway_bifurcation_right = u"highway_bifurcation_right";
inline constexpr std::u16string_view left_not_straight_ahead = u"left_not_straight_ahead";
inline constexpr std::u16string_view right_not_straight_ahead = u"right_not_straight_ahead";
inline constexpr std::u16string_view straight_ahead_not_left = u"straight_ahead_not_left";
inline constexpr std::u16string_view straight_ahead_not_right = u"straight_ahead_not_right";
inline constexpr std::u16string_view slight_left_not_slight_right = u"slight_left_not_slight_right";
inline constexpr std::u16string_view slight_right_not_slight_left = u"slight_right_not_slight_left";
inline constexpr std::u16string_view approaching_destination = u"approaching_destination";
inline constexpr std::u16string_view REPLACEMENT = u"REPLACEMENT";

// Degrees to radians, with pi as the angle computations take it.
inline constexpr double kDegreesToRadians = 3.14159265359 / 180.0;
} // namespace DecisionVocabulary

// A junction waiting for its decision: the manoeuvre kind and the value of
// each condition its table asks for, ordered by condition name.
class PendingJunction {
public:
    PendingJunction() = default;
    PendingJunction(std::u16string manoeuvre, std::map<std::u16string, std::u16string> values)
        : name(std::move(manoeuvre))
        , conditionValues(std::move(values))
    {
    }
    PendingJunction(const PendingJunction&) = default;
    PendingJunction(PendingJunction&&) = default;
    PendingJunction& operator=(const PendingJunction&) = default;
    PendingJunction& operator=(PendingJunction&&) = default;
    virtual ~PendingJunction() = default;

    std::u16string name;
    std::map<std::u16string, std::u16string> conditionValues;
};

class DecisionTable;
// The tables of one file, in file order.
using DecisionTableSet = std::vector<DecisionTable>;

class DecisionTable {
public:
    // Stores the table and builds its rows in file order (the first row of a
    // key wins). False when there are no rows; the table is kept either way.
    bool set(std::u16string module, std::vector<std::u16string> conditions, std::vector<std::u16string> keys,
        std::vector<std::u16string> results);

    const std::u16string& module() const { return m_module; }
    std::vector<std::u16string> conditions() const { return m_conditions; }
    const std::map<std::u16string, std::u16string>& rows() const { return m_rows; }

    // The result of the row with exactly that key, or "".
    std::u16string lookup(std::u16string_view key) const;

    // The decision for a junction: the first table of the set whose module
    // equals the junction's name without regard to case, keyed by the
    // junction's values of its conditions in order, joined by "." (a missing
    // value joins as empty). "" when no table or no row matches; later tables
    // of the same name are never consulted.
    static std::u16string evaluate(const DecisionTableSet& set, const PendingJunction& junction);

private:
    std::u16string m_module;
    std::vector<std::u16string> m_conditions;
    std::map<std::u16string, std::u16string> m_rows;
    std::vector<std::u16string> m_keys;
    std::vector<std::u16string> m_results;
};

// Reads the whole file and appends its tables to the set. Answers 1.
int ParseDecisionTables(AdvisorCsvStream& stream, DecisionTableSet& set);

// The conditions of the first table whose module equals the name without
// regard to case; empty when there is none.
std::vector<std::u16string> FindDecisionRules(const DecisionTableSet& set, std::u16string_view name);
