// The manoeuvre rules of the junction analysis and the advice field values,
// each over a small junction with a fake map.
#include "guidance/advicerecords.h"
#include "guidance/junctionanalyzer.h"
#include "platform/text/codepage.h"
#include "testsupport/guidance/junctionscene.h"
#include "testsupport/mapdata/fakeroadarea.h"
#include "testsupport/routecalc/routefixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using testsupport::FakeRoad;
using testsupport::JunctionRoad;
using testsupport::RouteFixture;
using testsupport::RouteFixtureElement;

// Angle bands in whole degrees, positive to the right: up to 10 either way is straight ahead, 11
// to 44 slight, 45 to 135 a plain turn, 136 to 170 hard, and from 171 on a return. For the left
// bands "min" is the limit nearer zero, so minAngleSlightLeft is -11 and maxAngleSlightLeft is
// -44, whereas the GS2 pair runs in number order, -70 to -20. LookLikeBifurcation_AngleInBetween
// is not set here, so tests that depend on it run on the analyzer's own value unless they add the
// key.
AdvisorTextMap limits()
{
    return { { u"minAngleStraightAhead", u"-10" }, { u"maxAngleStraightAhead", u"10" },
        { u"minAngleSlightRight", u"11" }, { u"maxAngleSlightRight", u"44" },
        { u"minAngleToTheRight", u"45" }, { u"maxAngleToTheRight", u"135" }, { u"minAngleHardRight", u"136" },
        { u"maxAngleHardRight", u"170" }, { u"minAngleReturn", u"-171" }, { u"maxAngleReturn", u"171" },
        { u"minAngleHardLeft", u"-136" }, { u"maxAngleHardLeft", u"-170" }, { u"minAngleToTheLeft", u"-45" },
        { u"maxAngleToTheLeft", u"-135" }, { u"minAngleSlightLeft", u"-11" },
        { u"maxAngleSlightLeft", u"-44" }, { u"minAngleGS1", u"20" }, { u"maxAngleGS1", u"70" },
        { u"minAngleGS2", u"-70" }, { u"maxAngleGS2", u"-20" }, { u"SignPostInfo", u"yes" },
        { u"Germany.RoadA", u"A" }, { u"Germany.RoadB", u"B" } };
}

JunctionItem ruleItemOf(const RouteFixtureElement& e) { return junctionItemOf(e.element); }

// A map that records every change of the shared search filter.
class FilterWatch final : public testsupport::FakeRoadArea {
public:
    // Counts the call and does not pass it on to the base, so a test can demand that the count
    // stays 0.
    void setSearchFilter(const SearchFilter&) override { ++m_filterSets; }
    int m_filterSets = 0;
};

// An analyzer over route elements and a fake map.
struct Route {
    // The route is built from this list in start, so a test that edits an element must call start
    // again before it analyses.
    std::vector<RouteFixtureElement> elements;
    // Declared before the analyzer, which holds a pointer to it: members are destroyed in reverse
    // order, so the map outlives the analyzer.
    std::unique_ptr<FilterWatch> map = std::make_unique<FilterWatch>();
    JunctionAnalyzer analyzer;

    // A junction from RouteFixture::junction: link 1 in, link 2 the target,
    // arms 101, 102, ...; `classes` gives links their road class.
    Route(const JunctionRoad& target, const std::vector<JunctionRoad>& arms,
        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& classes,
        const AdvisorTextMap& parameters = limits())
    {
        // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor. A refused turn therefore fails the test but lets it run on.
        EXPECT_TRUE(RouteFixture::junction(target, arms, elements));
        // Links left out of `classes` get no map entry here.
        for (const auto& [link, roadClass] : classes)
            road(link).type = roadClass;
        start(parameters);
    }
    // A route from a scene description.
    explicit Route(const std::string& text, const AdvisorTextMap& parameters = limits())
    {
        testsupport::JunctionScene scene;
        std::string fault;
        EXPECT_TRUE(testsupport::readJunctionScene(text, scene, fault)) << fault;
        elements = scene.elements;
        // The scene's contents are copied into this route's own map, so that the analyzer talks to
        // the FilterWatch and its count means something.
        map->m_roads = scene.map->m_roads;
        map->m_streets = scene.map->m_streets;
        start(parameters);
    }
    // Finds the map entry of a link or appends an empty one with that id, so a test can describe a
    // road without caring whether it exists yet. Callers use the reference at once and look the
    // road up again for the next change, since appending another road can move the entries.
    FakeRoad& road(std::uint32_t link)
    {
        for (FakeRoad& r : map->m_roads) {
            if (r.id == link)
                return r;
        }
        map->m_roads.push_back({});
        map->m_roads.back().id = link;
        return map->m_roads.back();
    }
    // Hands the analyzer its parameters, the map and a route made from the present elements. The
    // constructors end with it, and tests call it again after changing attributes or shapes.
    void start(const AdvisorTextMap& parameters)
    {
        analyzer.readParameters(parameters);
        analyzer.setMapAccess(EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(map.get())));
        analyzer.setRoute(RouteCalcResult::ok(
            0, 0, RouteFixture::create(elements), 8, {}, testsupport::fakeRoutePoint(0, 99)));
    }
    // Decides the junction at the end of elements[index]. The roads branching off there are stored
    // with the element after it, so the arms met by analyze(0) are those of elements[1].
    std::u16string analyze(std::size_t index) { return analyzer.analyze(ruleItemOf(elements[index])); }
    std::u16string condition(const char16_t* name) const { return analyzer.conditionValue(name); }
    // A field of the analysed item, asked right after analyze.
    std::u16string field(const char16_t* name)
    {
        // After analyze the cursor stands one item past the analysed one, hence the step back. It
        // is made on a clone, so the analyzer's own position stays put and further junctions can
        // be analysed afterwards.
        RouteCursorPtr at = analyzer.cursor()->cloneAtPosition();
        at->previous();
        return analyzer.AdviceFieldValue(at, name);
    }
};

// ---- Motorways -----------------------------------------------------------------

// Eastward items; each armA runs north from the start of the item above it.
std::string motorwayScene(const char* item1, const char* arm, const char* item2, const char* extra)
{
    // item1, arm and item2 are the values written after the link numbers 1, 5 and 2; `extra` holds
    // the map's element lines. The arm goes north while the route runs on east, so it leaves to
    // the left and the target counts as relatively Right although it goes straight on.
    return std::string("item 1 ") + item1
        + " : 8.0 48.0, 8.001 48.0\n"
          "item 2 "
        + item2
        + " : 8.001 48.0, 8.002 48.0\n"
          "armA 5 "
        + arm + " : 8.001 48.0, 8.001 48.001\n" + extra;
}

TEST(JunctionRulesTest, MotorwayJunctions)
{
    struct Case {
        const char* what;
        const char* item1;
        const char* arm;
        const char* item2;
        const char* map;
        const char16_t* name;
        // Only the conditions listed are compared; an empty list checks the rule's name alone.
        std::vector<std::pair<const char16_t*, const char16_t*>> conditions;
    };
    // Neighbouring cases differ in little, which shows what decides. With classes 1010, 1010 and
    // 1040, the value 40 on the arm gives IgnoreJunction, while 0 there gives HighwayCrossings1.
    // With a target of class 1040, an arm of class 1010 gives LeavingHighway, but one of 1050
    // falls through to Geometric_Setting_3. A 40 on item 2 turns Kind_Of_TS into
    // ConnectingHighway, and 80 on item 1 with 100 on item 2 selects HighwayCrossings2.
    const Case cases[] = {
        { "only its own connecting roads branch off", "0", "40", "0",
            "element 1 class 1010\nelement 2 class 1010\nelement 5 class 1040\n", u"IgnoreJunction", {} },
        { "leaving onto an ordinary road", "0", "0", "0",
            "element 1 class 1010\nelement 2 class 1040\nelement 5 class 1010\n", u"LeavingHighway",
            { { u"Relative_Direction_Of_TS", u"Right" } } },
        { "an ordinary road leaves as well", "0", "0", "0",
            "element 1 class 1010\nelement 2 class 1040\nelement 5 class 1050\n", u"Geometric_Setting_3",
            {} },
        { "crossing onto the motorway ahead", "0", "0", "0",
            "element 1 class 1010\nelement 2 class 1010 number \"A8\"\nelement 5 class 1040\n",
            u"HighwayCrossings1",
            { { u"Kind_Of_TS", u"Highway" }, { u"Bifurcation", u"No" },
                { u"Relative_Direction_Of_TS", u"Right" } } },
        { "crossing onto a connecting road", "0", "0", "40",
            "element 1 class 1010\nelement 2 class 1010\nelement 5 class 1040\n", u"HighwayCrossings1",
            { { u"Kind_Of_TS", u"ConnectingHighway" } } },
        { "crossing from a connecting road", "80", "0", "100",
            "element 1 class 1010\nelement 2 class 1010\nelement 5 class 1040\n", u"HighwayCrossings2",
            { { u"Kind_Of_TS", u"ConnectingHighway" }, { u"Bifurcation", u"Yes" },
                { u"General_Direction_Of_TS", u"StraightAhead" },
                { u"Relative_Direction_Of_TS", u"Right" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Route r(motorwayScene(c.item1, c.arm, c.item2, c.map));
        EXPECT_EQ(r.analyze(0), c.name);
        for (const auto& [name, value] : c.conditions)
            EXPECT_EQ(r.condition(name), value) << platform::toUtf8(name);
    }
    // Only the road ahead, element 2, has a number, so both the "A8" and the street type's "A"
    // must have been read from there and not from the road being driven.
    Route crossing(motorwayScene(
        "0", "0", "0", "element 1 class 1010\nelement 2 class 1010 number \"A8\"\nelement 5 class 1040\n"));
    crossing.analyze(0);
    EXPECT_EQ(crossing.analyzer.roadNumberAhead(), u"A8");
    EXPECT_EQ(crossing.field(u"StreetType"), u"Ac");
}

// Leaving the motorway clears the flag, so a ramp from the ordinary road onto
// a motorway later is not taken for a motorway crossing.
TEST(JunctionRulesTest, LeavingClearsTheMotorwayFlag)
{
    // Both runs share the route and differ only in the class of arm 5. With 1010 the first
    // junction is LeavingHighway and clears the flag; with 1050 that rule does not apply and the
    // flag stays set.
    for (const std::uint32_t armClass : { 1010U, 1050U }) {
        SCOPED_TRACE(armClass);
        Route r("item 1 0 : 8.0 48.0, 8.001 48.0\n"
                "item 2 0 : 8.001 48.0, 8.002 48.0\n"
                "armA 5 0 : 8.001 48.0, 8.001 48.001\n"
                "item 3 100 : 8.002 48.0, 8.003 48.0\n"
                "armA 6 0 : 8.002 48.0, 8.002 48.001\n"
                "item 4 0 : 8.003 48.0, 8.004 48.0\n"
                "armA 7 0 : 8.003 48.0, 8.003 48.001\n"
                "element 1 class 1010\nelement 2 class 1040\nelement 3 class 1040\nelement 4 class 1010\n"
                "element 5 class "
            + std::to_string(armClass) + "\n");
        const bool leaves = armClass == 1010;
        EXPECT_EQ(r.analyze(0) == u"LeavingHighway", leaves);
        EXPECT_EQ(r.analyzer.onMotorway(), !leaves);
        // Depends on the state left by analyze(0), so the two calls must keep this order. Item 3
        // is the same ramp in both runs, and only the flag makes it a motorway crossing.
        EXPECT_EQ(r.analyze(1) == u"HighwayCrossings1", !leaves);
    }
}

// ---- Road attributes -------------------------------------------------------------

TEST(JunctionRulesTest, RoundaboutsAlwaysHaveMoreThanFourExits)
{
    // One exit and five must give the same answer, so the condition does not reflect the number of
    // arms.
    for (const std::size_t exits : { 1U, 5U }) {
        std::vector<JunctionRoad> arms;
        for (std::size_t i = 0; i < exits; ++i)
            arms.push_back({ std::int32_t(-60 + 30 * i) == 0 ? 170 : std::int32_t(-60 + 30 * i) });
        Route r({ 60, 100.0, junctionbits::kRoundabout }, arms, {});
        // The constructor takes attributes for the target and the arms only. The incoming link
        // gets its bits here, and start must follow to rebuild the route with them.
        r.elements[0].element.attributes = junctionbits::kRoundabout;
        r.start(limits());
        EXPECT_EQ(r.analyze(0), u"Roundabouts");
        EXPECT_EQ(r.condition(u"More_Than_4Exits"), u"True");
        EXPECT_EQ(r.condition(u"TS_Is_Part_Of_Roundabout"), u"True");
    }
}

TEST(JunctionRulesTest, PriorityRoadTurningSlightLeft)
{
    // A turn of -20 lies between -11 and -44, so the direction word is SlightLeft, yet the
    // absolute direction condition still counts it as straight ahead.
    Route r({ -20, 100.0, junctionbits::kPriorityTwo }, { { 95 } }, { { 1, 1030 } });
    // The incoming link carries the first priority value and the target the second; the pair of
    // them marks the road with priority.
    r.elements[0].element.attributes = junctionbits::kPriorityOne;
    r.road(1).names = { u"Ring" };
    r.road(1).routeNumbers = { u"B 27" };
    r.start(limits());
    EXPECT_EQ(r.analyze(0), u"Priority_Manoeuvre");
    EXPECT_EQ(r.analyzer.directionWord(), u"SlightLeft");
    EXPECT_EQ(r.condition(u"Absolute_Direction_Of_TS_Is_StraightAhead"), u"True");
    EXPECT_EQ(r.condition(u"TS_Is_PriorityStreet"), u"True");
    EXPECT_EQ(r.condition(u"StreetType"), u"B");
    // The field adds a "c" to the letter: the condition gives "B" for route number "B 27", the
    // field gives "Bc".
    EXPECT_EQ(r.field(u"StreetType"), u"Bc");
    EXPECT_EQ(r.field(u"NextDirection"), u"SlightLeft");
}

TEST(JunctionRulesTest, ForkTypes)
{
    // Each fork type has a value for the incoming link, and the target carries that value shifted
    // up one bit: 0x02000 in and 0x04000 out is a simple fork, 0x20000 and 0x40000 a multiple one.
    const std::pair<std::uint32_t, const char16_t*> forks[]
        = { { 0x02000, u"Simple_Fork" }, { 0x20000, u"Multiple_Fork" } };
    for (const auto& [field, type] : forks) {
        Route r({ 20, 100.0, field << 1 }, { { -20 } }, {});
        r.elements[0].element.attributes = field;
        r.start(limits());
        EXPECT_EQ(r.analyze(0), u"Bifurcation");
        EXPECT_EQ(r.condition(u"ForkType"), type);
        EXPECT_EQ(r.condition(u"Relative_Direction_Of_TS"), u"Right");
    }
}

// ---- Three-way and general junctions ------------------------------------------------

TEST(JunctionRulesTest, ThreeWayAndGeneralJunctions)
{
    struct Case {
        const char* what;
        JunctionRoad target;
        std::vector<JunctionRoad> arms;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> classes;
        const char16_t* name;
        std::vector<std::pair<const char16_t*, const char16_t*>> conditions;
    };
    // The turns are chosen around the limits. Target 88 with an arm at -95 is a T, with the arm at
    // -106 it is not. Branches at 10 and -10 look like a bifurcation, at 20 and -20 they do not. A
    // target at 30 that is the straightest road gets Geometric_Setting_2 and lies outside -70 to
    // -20, hence False; with an arm at -5 it gets Geometric_Setting_1 and lies inside 20 to 70,
    // hence True. Equal turns of 10 and -10 still report the target's angle as the bigger, whereas
    // 0 against 5 does not.
    const Case cases[] = {
        { "T-street to the right", { 88 }, { { -95 } }, {}, u"T_Street",
            { { u"Relative_Direction_Of_TS", u"Right" }, { u"ForkType", u"" } } },
        { "stem too far round", { 88 }, { { -106 } }, {}, u"Geometric_Setting_3", {} },
        { "T-street to the left", { -88 }, { { 95 } }, {}, u"T_Street",
            { { u"Relative_Direction_Of_TS", u"Left" } } },
        { "stem of a lower class", { 88 }, { { -95 } }, { { 101, 1050 } }, u"Geometric_Setting_3", {} },
        { "two branches 20 degrees apart", { 10 }, { { -10 } }, {}, u"Look_Like_Bifurcation",
            { { u"Relative_Direction_Of_TS", u"Right" }, { u"SI_Of_TS_Compared_To_Other_Streets", u"Equal" },
                { u"TS_Has_Bigger_Angle_To_SAD", u"True" } } },
        { "two branches 40 degrees apart", { 20 }, { { -20 } }, {}, u"Geometric_Setting_3", {} },
        { "the one road of its class is the straightest", { 30 }, { { 95 }, { -95 } },
            { { 1, 1030 }, { 2, 1030 }, { 101, 1050 }, { 102, 1050 } }, u"Geometric_Setting_2",
            { { u"Angle_Of_TS_Is_Within_GS2Range", u"False" },
                { u"SI_Of_TS_Compared_To_Other_Streets", u"Higher" } } },
        { "another road is straighter", { 30 }, { { -5 }, { 95 } },
            { { 1, 1030 }, { 2, 1030 }, { 101, 1050 }, { 102, 1050 } }, u"Geometric_Setting_1",
            { { u"Angle_Of_TS_Is_Within_GS1Range", u"True" },
                { u"SI_Of_TS_Compared_To_Other_Streets", u"Higher" } } },
        { "straight on with one other straight road", { 0 }, { { 5 }, { 95 } }, {}, u"Look_Like_Bifurcation",
            { { u"Relative_Direction_Of_TS", u"Left" }, { u"TS_Has_Bigger_Angle_To_SAD", u"False" } } },
        { "a road of a higher class", { 60 }, { { -60 }, { 120 } }, { { 101, 1010 } }, u"Geometric_Setting_3",
            { { u"Absolute_Direction_Of_TS_Is_StraightAhead", u"False" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh route and analyzer for each case, so no motorway flag or condition carries over
        // from the one before.
        Route r(c.target, c.arms, c.classes);
        EXPECT_EQ(r.analyze(0), c.name);
        for (const auto& [name, value] : c.conditions)
            EXPECT_EQ(r.condition(name), value) << platform::toUtf8(name);
    }
}

// A turn that cannot be measured decides nothing by itself: links that run to
// the end of the route or into an unmeasurable road leave the junction to the
// next rule, and an unmeasurable arm is neither a branch nor a T's stem.
TEST(JunctionRulesTest, UnmeasuredTurnsFallThrough)
{
    {
        // The target is a link and also the last element, so no road follows from which the turn
        // past the link could be read. The T rule must still be reached.
        Route r({ 88, 100.0, junctionbits::kLink }, { { -95 } }, {});
        EXPECT_EQ(r.analyze(0), u"T_Street");
    }
    {
        Route r({ 88, 100.0, junctionbits::kLink }, { { -95 } }, {});
        // Copied from the target and then stripped: a new link number, no attributes so that it
        // ends the link, and no arms, since the copy would otherwise repeat those of the junction
        // before it.
        RouteFixtureElement last = r.elements[1];
        last.element.link = 3;
        last.element.attributes = 0;
        // A single point, the end of the link before it, keeps the route joined up but gives no
        // direction to measure.
        last.element.shape = { last.element.shape.back() };
        last.armsA.clear();
        last.armShapesA.clear();
        r.elements.push_back(last);
        r.start(limits());
        EXPECT_EQ(r.analyze(0), u"T_Street");
    }
    {
        Route r({ 88 }, { { -95 } }, {});
        // The arm shrinks to the junction point alone. The same turns, 88 and -95, make a T when
        // the arm can be measured; here they must fall to the general rule.
        r.elements[1].armShapesA[0] = { { r.elements[1].element.x, r.elements[1].element.y } };
        r.start(limits());
        EXPECT_EQ(r.analyze(0), u"Geometric_Setting_3");
    }
}

TEST(JunctionRulesTest, DecimalParametersIgnoreTheHostLocale)
{
    // The angle between the two branches, d, decides against a limit half a
    // degree either side of it; neither branch reads straight ahead.
    Route measure({ 12 }, { { -12 } }, {});
    // Must come first: nextItem, armsA and cursor below are read as this analysis leaves them.
    measure.analyze(0);
    float across = 0.0F;
    std::u16string word;
    measure.analyzer.turnAngle(measure.analyzer.nextItem(), measure.analyzer.armsA()[0],
        measure.analyzer.cursor(), false, across, word);
    // turnAngle treats one branch as arriving and the other as leaving, so two branches close
    // together read near 180. An `across` of 156, for example, leaves d = 24 degrees between them.
    const int d = int(std::fabs(180.0F - std::fabs(across)));
    for (const int offset : { 1, -1 }) {
        AdvisorTextMap p = limits();
        // For d = 24 the limits are "24.5" and "23.5": the first is above the angle and gives a
        // bifurcation, the second is below it and does not. The text is written with a decimal
        // point, so the fraction has to be read as such.
        const std::string between = std::to_string(offset > 0 ? d : d - 1) + ".5";
        // Widening char by char is enough here, as the text holds only digits and a point.
        p[u"LookLikeBifurcation_AngleInBetween"] = std::u16string(between.begin(), between.end());
        Route r({ 12 }, { { -12 } }, {}, p);
        EXPECT_EQ(r.analyze(0) == u"Look_Like_Bifurcation", offset > 0) << between;
    }
}

// ---- Advice field values ----------------------------------------------------------

TEST(AdviceFieldsTest, FieldValues)
{
    struct Case {
        const char* what;
        std::string scene;
        std::size_t item;
        const char16_t* field;
        const char16_t* value;
    };
    const std::string plain = "item 1 1 length 250 : 8.0 48.0, 8.001 48.0\n"
                              "item 2 0 : 8.001 48.0, 8.002 48.0\n"
                              "armA 5 0 : 8.001 48.0, 8.001 48.001\n"
                              "element 2 name \"Hauptstrasse\"\n";
    // The same scene with its first line replaced, so that item 1 carries the value the signpost
    // cases need and has no length of its own.
    const std::string signposted
        = "item 1 1000000 : 8.0 48.0, 8.001 48.0\n" + plain.substr(plain.find('\n') + 1);
    // A roundabout of three items, an arm at the start of the second and of
    // the third, then the exit.
    const std::string roundabout = "item 1 0 : 8.0 48.0, 8.001 48.0\n"
                                   "item 2 10 : 8.001 48.0, 8.002 48.0\n"
                                   "item 3 10 : 8.002 48.0, 8.003 48.0\n"
                                   "armA 5 0 : 8.002 48.0, 8.002 48.001\n"
                                   "item 4 10 : 8.003 48.0, 8.004 48.0\n"
                                   "armA 6 0 : 8.003 48.0, 8.003 48.001\n"
                                   "item 7 0 : 8.004 48.0, 8.005 48.0\n"
                                   "armA 8 0 : 8.004 48.0, 8.004 48.001\n";
    // Eastward, a link item, then a road 30 or 40 degrees to the right.
    const auto links = [](int degrees) {
        // Angles count anticlockwise from east, so a right turn is negative and the road heads
        // south of 48.0.
        const double r = -degrees * 3.14159265358979 / 180.0;
        // A degree of longitude is shorter than one of latitude by the cosine of the latitude;
        // dividing by it keeps the turn true on the ground. For 30 degrees the far point is about
        // 8.002794, 47.9995.
        const double x = 8.0015 + 0.001 * std::cos(r) / std::cos(48.0 * 3.14159265358979 / 180.0);
        const double y = 48.0 + 0.001 * std::sin(r);
        return "item 1 0 : 8.0 48.0, 8.001 48.0\n"
               "item 2 800 : 8.001 48.0, 8.0015 48.0\n"
               "armA 5 0 : 8.001 48.0, 8.001 48.001\n"
               "item 3 0 : 8.0015 48.0, "
            + std::to_string(x) + " " + std::to_string(y) + "\n";
    };
    const std::string placed = "item 1 4000000 : 8.0 48.0, 8.001 48.0\n"
                               "item 2 40 : 8.001 48.0, 8.002 48.0\n"
                               "armA 5 0 : 8.001 48.0, 8.001 48.001\n"
                               "item 3 0 : 8.002 48.0, 8.003 48.0\n"
                               "element 3 class 1010 number \"A8\"\n";
    // On the roundabout, arms 5 and 6 are passed first, so leaving after item index 3 is exit 3,
    // while index 2 stays on the ring and gives -1. A signpost counts only if its link is the
    // target: 2 does, 5 does not. Past a link, 30 degrees reads StraightAhead although it lies in
    // the slight right band, and 40 reads SlightRight. "A8" comes from element 3, beyond the item
    // next to the junction, and is not added to a name that already holds it. Farstadt is listed
    // first but Nahdorf is nearer, so listing order does not decide.
    const Case cases[] = {
        { "length", plain, 0, u"Length", u"250" },
        { "duration", plain, 0, u"Duration", u"0" },
        { "to street", plain, 0, u"ToStreet", u"Hauptstrasse" },
        { "from street without a map element", plain, 0, u"FromStreet", u"" },
        { "unknown field", plain, 0, u"streettype", u"" },
        { "exit off a roundabout", plain, 0, u"exit_number", u"1" },
        { "third exit", roundabout, 3, u"exit_number", u"3" },
        { "staying on the roundabout", roundabout, 2, u"exit_number", u"-1" },
        { "signpost", signposted + "element 1 signpost 2 \"A7\" \"Essen\"\n", 0, u"SignpostInfo",
            u"A7|Essen" },
        { "signpost of another road", signposted + "element 1 signpost 5 \"A7\" \"Essen\"\n", 0,
            u"SignpostInfo", u"" },
        { "past a link at 30 degrees", links(30), 0, u"NextDirection", u"StraightAhead" },
        { "past a link at 40 degrees", links(40), 0, u"NextDirection", u"SlightRight" },
        { "place-named junction", placed + "element 1 name \"Kreuz Nord\"\n", 0, u"FromStreet",
            u"A8/Kreuz Nord" },
        { "name already holding a route number", placed + "element 1 name \"A8/Kreuz\"\n", 0, u"FromStreet",
            u"A8/Kreuz" },
        { "nameless element named by the nearest place",
            placed + "element 1 class 1040\nplace 8.009 48.0 \"Farstadt\"\nplace 8.0 48.001 \"Nahdorf\"\n", 0,
            u"FromStreet", u"Nahdorf" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Route r(c.scene);
        // Junctions are analysed in route order up to the one asked about, since field answers for
        // the item analysed last.
        for (std::size_t i = 0; i <= c.item; ++i)
            r.analyze(i);
        EXPECT_EQ(r.field(c.field), c.value);
        EXPECT_EQ(r.map->m_filterSets, 0);
    }
}

// Place names come from the map and are cut to the advice field; the places
// are read by area query, never through the shared search filter.
TEST(AdviceFieldsTest, PlaceNamesAreBoundedAndLeaveTheFilterAlone)
{
    // Longer than the advice field, so the name has to be cut.
    const std::string longName(200, 'x');
    Route r("item 1 0 : 8.0 48.0, 8.001 48.0\n"
            "item 2 0 : 8.001 48.0, 8.002 48.0\n"
            "armA 5 0 : 8.001 48.0, 8.001 48.001\n"
            "element 1 word 4000000\n"
            "place 8.0005 48.0005 \""
        + longName + "\"\n");
    r.analyze(0);
    const auto buffer = std::make_unique<char16_t[]>(kAdviceTextUnits);
    r.analyzer.placeName(buffer.get(), kAdviceTextUnits);
    // One unit fewer than the buffer: the last is kept for the terminating zero.
    EXPECT_EQ(std::u16string(buffer.get()), std::u16string(kAdviceTextUnits - 1, u'x'));
    EXPECT_EQ(r.map->m_filterSets, 0);

    // The marker shows whether anything was written. Element 1 has no name, so elementText must
    // leave the buffer as it was rather than empty it; a caller therefore has to set the buffer
    // beforehand.
    char16_t untouched[kAdviceTextUnits] = { u'k', 0 };
    r.analyzer.elementText(untouched, kAdviceTextUnits);
    EXPECT_EQ(std::u16string(untouched), u"k");
    // The place lies about a tenth of a degree east of the item, too far away to name it, so
    // placeName must leave the marker standing as well.
    Route far("item 1 0 : 8.0 48.0, 8.001 48.0\n"
              "item 2 0 : 8.001 48.0, 8.002 48.0\n"
              "armA 5 0 : 8.001 48.0, 8.001 48.001\n"
              "element 1 word 4000000\n"
              "place 8.1 48.0 \"Weitweg\"\n");
    far.analyze(0);
    far.analyzer.placeName(untouched, kAdviceTextUnits);
    EXPECT_EQ(std::u16string(untouched), u"k");
}

} // namespace
