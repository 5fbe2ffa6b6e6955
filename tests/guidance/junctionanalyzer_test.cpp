// The junction analysis: turn angles in whole degrees over hand-made shapes,
// the special cases over fixture routes with a fake map, and the condition
// values and their helpers.
#include "guidance/junctionanalyzer.h"
#include "testsupport/guidance/junctionscene.h"
#include "testsupport/mapdata/fakeroadarea.h"
#include "testsupport/routecalc/routefixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using testsupport::JunctionRoad;
using testsupport::RouteFixture;
using testsupport::RouteFixtureElement;

using Shape = std::vector<FloatPoint>;

// The limits of the sample configuration.
AdvisorTextMap sampleLimits()
{
    return { { u"minAngleStraightAhead", u"-10" }, { u"maxAngleStraightAhead", u"10" },
        { u"minAngleSlightRight", u"11" }, { u"maxAngleSlightRight", u"44" },
        { u"minAngleToTheRight", u"45" }, { u"maxAngleToTheRight", u"135" }, { u"minAngleHardRight", u"136" },
        { u"maxAngleHardRight", u"170" }, { u"minAngleReturn", u"-171" }, { u"maxAngleReturn", u"171" },
        { u"minAngleHardLeft", u"-136" }, { u"maxAngleHardLeft", u"-170" }, { u"minAngleToTheLeft", u"-45" },
        { u"maxAngleToTheLeft", u"-135" }, { u"minAngleSlightLeft", u"-11" },
        { u"maxAngleSlightLeft", u"-44" }, { u"minAngleGS1", u"20" }, { u"maxAngleGS1", u"70" },
        { u"minAngleGS2", u"-70" }, { u"maxAngleGS2", u"-20" }, { u"SignPostInfo", u"yes" } };
}

// A point `d` degrees of latitude from p in the direction `deg` (counter-
// clockwise from east), longitude scaled by the cosine.
FloatPoint toward(FloatPoint p, double deg, double d = 0.001)
{
    const double r = deg * 3.14159265358979 / 180.0;
    return { float(p.x + d * std::cos(r) / std::cos(p.y * 3.142857 / 180.0)), float(p.y + d * std::sin(r)) };
}

RouteFixtureElement element(std::int32_t link, const Shape& shape, std::uint32_t attributes = 0)
{
    RouteFixtureElement e;
    e.element = RouteElement(link, 100.0, 0, shape.front(), 50.0);
    e.element.shape = shape;
    e.element.attributes = attributes;
    return e;
}

JunctionItem itemOf(const RouteFixtureElement& e) { return junctionItemOf(e.element); }

// An analyzer over route A (link 1), B (link 2) with its cursor on B.
struct TwoItems {
    JunctionAnalyzer analyzer;
    std::vector<RouteFixtureElement> elements;

    TwoItems(const Shape& a, const Shape& b, const AdvisorTextMap& limits = sampleLimits())
    {
        elements = { element(1, a), element(2, b) };
        analyzer.readParameters(limits);
        analyzer.setRoute(RouteCalcResult::ok(0, 0, RouteFixture::create(elements), 8, {}, {}));
        analyzer.analyze(itemOf(elements[0]));
    }
    JunctionItem currentA() const { return itemOf(elements[0]); }
    JunctionItem currentB() const { return itemOf(elements[1]); }
    std::int32_t turn(bool opposite, float& angle, std::u16string& word)
    {
        return analyzer.turnAngle(
            itemOf(elements[0]), itemOf(elements[1]), analyzer.cursor(), opposite, angle, word);
    }
};

struct TurnCase {
    const char* what;
    Shape a;
    Shape b;
    bool opposite;
    std::int32_t code;
    std::optional<float> angle;
    const char16_t* word;
    bool zeroLimits = false;
};

TEST(JunctionGeometryTest, TurnAnglesInWholeDegrees)
{
    const FloatPoint j { 11.0F, 48.001F };
    const FloatPoint o { 8.0F, 48.0F };
    const FloatPoint e1 { 8.001F, 48.0F };
    // A bends from north to 60 degrees; B leaves due south.
    const FloatPoint bend { 8.0F, 48.001F };
    const Shape bent { o, bend, toward(bend, 60.0) };
    const Shape south { bent.back(), toward(bent.back(), -90.0) };
    const std::vector<TurnCase> cases = {
        { "north then east", { { 11.0F, 48.0F }, j }, { j, { 11.001F, 48.001F } }, false, 1, 89.0F,
            u"Right" },
        { "north then west", { { 11.0F, 48.0F }, j }, { j, { 10.999F, 48.001F } }, false, 0, -91.0F,
            u"Left" },
        { "heading 10 into 350 folds to 20", { toward(o, 190.5), o }, { o, toward(o, -10.5) }, false, 5,
            20.0F, u"SlightRight" },
        { "exactly 180", { o, e1 }, { e1, o }, false, 7, 180.0F, u"UTurn" },
        { "exactly -180", { e1, o }, { o, e1 }, false, 7, -180.0F, u"UTurn" },
        { "straight on: east reads 360 both ways", { o, e1 }, { e1, { 8.002F, 48.0F } }, false, 2, 0.0F,
            u"StraightAhead" },
        { "A's start meets B's end", { o, e1 }, { { 8.0F, 48.001F }, o }, false, 1, 91.0F, u"Right" },
        { "A's start meets B's start", { o, e1 }, { o, { 8.0F, 48.001F } }, false, 1, 91.0F, u"Right" },
        { "A's end meets B's end", { o, e1 }, { { 8.001F, 48.001F }, e1 }, false, 0, -89.0F, u"Left" },
        { "shapes that do not touch", { o, e1 }, { { 9.0F, 49.0F }, { 9.0F, 49.001F } }, false, 0, -89.0F,
            u"Left" },
        { "hard right", bent, south, false, 6, 148.0F, u"HardRight" },
        { "hard right between opposite roads", bent, south, true, 7, 148.0F, u"UTurn" },
        { "A of one point", { o }, { e1, { 8.002F, 48.0F } }, false, -1, std::nullopt, u"" },
        { "B of one point", { o, e1 }, { e1, e1 }, false, -1, std::nullopt, u"" },
        { "all limits 0: straight", { o, e1 }, { e1, { 8.002F, 48.0F } }, false, 2, 0.0F, u"StraightAhead",
            true },
        { "all limits 0: any turn", { { 11.0F, 48.0F }, j }, { j, { 11.001F, 48.001F } }, false, 7, 89.0F,
            u"UTurn", true },
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.what);
        TwoItems route(c.a, c.b, c.zeroLimits ? AdvisorTextMap {} : sampleLimits());
        float angle = 555.0F;
        std::u16string word;
        EXPECT_EQ(route.turn(c.opposite, angle, word), c.code);
        EXPECT_EQ(angle, c.angle.value_or(555.0F));
        EXPECT_EQ(word, c.word);
    }
}

TEST(JunctionGeometryTest, JunctionHelperAnglesComeOutExactly)
{
    for (std::int32_t turn = -179; turn <= 180; ++turn) {
        std::vector<RouteFixtureElement> elements;
        if (!RouteFixture::junction({ turn }, {}, elements))
            continue;
        JunctionAnalyzer analyzer;
        analyzer.readParameters(sampleLimits());
        analyzer.setRoute(RouteCalcResult::ok(0, 0, RouteFixture::create(elements), 8, {}, {}));
        analyzer.analyze(itemOf(elements[0]));
        EXPECT_EQ(analyzer.turnAngleField(), float(turn)) << turn;
    }
}

TEST(JunctionGeometryTest, CursorRunOutAndUnmeasurableArm)
{
    std::vector<RouteFixtureElement> elements;
    ASSERT_TRUE(RouteFixture::junction({ 60 }, { { -30 } }, elements));
    elements[1].armShapesA[0] = { { elements[1].element.x, elements[1].element.y } };
    JunctionAnalyzer analyzer;
    analyzer.readParameters(sampleLimits());
    analyzer.setRoute(RouteCalcResult::ok(0, 0, RouteFixture::create(elements), 8, {}, {}));
    analyzer.analyze(itemOf(elements[0]));
    ASSERT_EQ(analyzer.turnAngleField(), 60.0F);
    // The arm has no usable shape: it counts as 0, and 60 lies right of it.
    EXPECT_EQ(
        analyzer.sideRelativeToArm(itemOf(elements[0]), itemOf(elements[1]), analyzer.armsA()[0]), u"Right");
    EXPECT_EQ(analyzer.generalDirection(), u"Right");

    RouteCursorPtr spent = analyzer.cursor()->cloneAtPosition();
    spent->next();
    float angle = 7.0F;
    std::u16string word = u"kept";
    EXPECT_EQ(analyzer.turnAngle(itemOf(elements[0]), itemOf(elements[1]), spent, false, angle, word), 0);
    EXPECT_EQ(angle, 7.0F);
    EXPECT_EQ(word, u"kept");
}

// A leg without length gives no angle instead of a heading of NaN.
TEST(JunctionGeometryTest, ZeroLengthLegsGiveNoAngle)
{
    const FloatPoint p { 8.0F, 48.0F };
    const FloatPoint q { 8.001F, 48.0F };
    float angle = 3.0F;
    std::u16string side;
    EXPECT_FALSE(JunctionAnalyzer::computeTurnAngle(p, q, q, angle, side));
    EXPECT_FALSE(JunctionAnalyzer::computeTurnAngle(q, q, p, angle, side));
    EXPECT_EQ(angle, 3.0F);
    EXPECT_EQ(side, u"");

    // Straight on across a junction: measured from A's start to A's end and
    // on to the end of B's predecessor, which is A's end again.
    float across = 0.0F;
    std::u16string word;
    TwoItems straight({ p, q }, { q, { 8.002F, 48.0F } });
    EXPECT_FALSE(straight.analyzer.directionAcrossJunction(
        straight.currentA(), straight.currentB(), straight.analyzer.cursor(), across, word));
    // A closed loop (a roundabout drawn as one element): A's start is its end.
    const Shape loop { p, q, { 8.001F, 48.001F }, { 8.0F, 48.001F }, p };
    TwoItems round(loop, { p, { 8.0F, 48.002F } });
    word.clear();
    EXPECT_FALSE(round.analyzer.directionAcrossJunction(
        round.currentA(), round.currentB(), round.analyzer.cursor(), across, word));
}

TEST(JunctionGeometryTest, DirectionAcrossLinkItems)
{
    const FloatPoint p { 8.0F, 48.0F };
    const FloatPoint q { 8.001F, 48.0F };
    const FloatPoint r = toward(q, 45.0);
    std::vector<RouteFixtureElement> elements = { element(1, { p, q }),
        element(2, { q, r }, junctionbits::kLink), element(3, { r, toward(r, 0.0) }) };
    JunctionAnalyzer analyzer;
    analyzer.readParameters(sampleLimits());
    analyzer.setRoute(RouteCalcResult::ok(0, 0, RouteFixture::create(elements), 8, {}, {}));
    analyzer.analyze(itemOf(elements[0]));
    RouteCursorPtr atB = analyzer.cursor()->cloneAtPosition();
    ASSERT_TRUE(atB->next());
    float angle = 0.0F;
    std::u16string word;
    // Straight on from A into B past the link; measured from A it is a turn
    // slightly to the left (45 degrees read 44).
    ASSERT_TRUE(analyzer.directionAcrossJunction(itemOf(elements[0]), itemOf(elements[2]), atB, angle, word));
    EXPECT_EQ(angle, -44.0F);
    EXPECT_EQ(word, u"SlightLeft");
}

// ---- Analysis ----------------------------------------------------------------

// A route from a scene description, analysed item by item.
struct Scene {
    testsupport::JunctionScene scene;
    JunctionAnalyzer analyzer;

    explicit Scene(const std::string& text, AdvisorTextMap parameters = sampleLimits())
    {
        std::string fault;
        EXPECT_TRUE(testsupport::readJunctionScene(text, scene, fault)) << fault;
        analyzer.readParameters(parameters);
        analyzer.setMapAccess(EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(scene.map.get())));
        analyzer.setRoute(scene.result());
    }
    std::u16string analyze(std::size_t index) { return analyzer.analyze(itemOf(scene.elements[index])); }
};

const char kThreeItems[] = "item 1 0 : 8.0 48.0, 8.001 48.0\n"
                           "item 2 0 : 8.001 48.0, 8.002 48.0\n"
                           "item 3 0 : 8.002 48.0, 8.003 48.0\n";

TEST(JunctionAnalysisTest, LastItemIsDestinationByPointKind)
{
    for (const int kind : { 1, 2, 4, 6, 0, 3, 5, -1 }) {
        SCOPED_TRACE(kind);
        Scene s(std::string(kThreeItems) + "destination " + std::to_string(kind) + " 3\n");
        EXPECT_EQ(s.analyzer.routeEndCode(), -1);
        s.analyze(0);
        s.analyze(1);
        EXPECT_EQ(s.analyze(2), u"Destination");
        const bool last = kind == 1 || kind == 2 || kind == 4 || kind == 6;
        EXPECT_EQ(s.analyzer.conditionValue(u"Kind_Of_Approaching_Destination"),
            last ? u"Last_Item_Of_Route_Result" : u"IS_Is_Part_Of_DS");
        EXPECT_EQ(s.analyzer.routeEndCode(), 31);
        EXPECT_EQ(s.analyze(2), u"");
    }
}

TEST(JunctionAnalysisTest, UTurnNeedsAMapElement)
{
    const std::string route = "item 1 0 : 8.0 48.0, 8.001 48.0\n"
                              "item 1 0 : 8.001 48.0, 8.0 48.0\n"
                              "armB 7 0 : 8.001 48.0, 8.001 48.001\n"
                              "destination 1 1\n";
    Scene with(route + "element 1 country 16\n", [] {
        AdvisorTextMap p = sampleLimits();
        p[u"France.Drivingside"] = u"Left";
        return p;
    }());
    EXPECT_EQ(with.analyze(0), u"UTurn");
    EXPECT_EQ(with.analyzer.conditionValue(u"DrivingSide_Of_Road"), u"Left");
    EXPECT_EQ(with.analyzer.conditionValue(u"TS_Is_DeadEndStreet"), u"True");
    Scene without(route);
    EXPECT_NE(without.analyze(0), u"UTurn");
}

TEST(JunctionAnalysisTest, ItemOnTheDestinationStreetWithOtherArms)
{
    Scene s(std::string("item 1 0 : 8.0 48.0, 8.001 48.0\n"
                        "item 2 0 : 8.001 48.0, 8.002 48.0\n"
                        "armA 5 0 : 8.001 48.0, 8.001 48.001\n"
                        "item 3 0 : 8.002 48.0, 8.003 48.0\n"
                        "element 3 name \"Hauptstrasse\"\n"
                        "street \"Hauptstrasse\" 1 3\n"
                        "destination 3 3\n"));
    EXPECT_EQ(s.analyzer.destinationClass(), 1);
    EXPECT_EQ(s.analyzer.destinationStreet(), u"Hauptstrasse");
    EXPECT_EQ(s.analyzer.destinationStreetLinks(), (std::vector<std::int32_t> { 1, 3 }));
    EXPECT_EQ(s.analyze(0), u"Destination");
    EXPECT_EQ(s.analyzer.conditionValue(u"Kind_Of_Approaching_Destination"), u"IS_Is_Part_Of_DS");
    EXPECT_EQ(s.analyzer.armsA().size(), 1U);
}

TEST(JunctionAnalysisTest, TurnWithoutChoiceIsIgnoredUpTo75Degrees)
{
    for (const std::int32_t turn : { 75, 76, -75, -76 }) {
        SCOPED_TRACE(turn);
        std::vector<RouteFixtureElement> elements;
        ASSERT_TRUE(RouteFixture::junction({ turn }, { { 180 - 1, 100.0, 0, true } }, elements));
        JunctionAnalyzer analyzer;
        analyzer.readParameters(sampleLimits());
        analyzer.setRoute(RouteCalcResult::ok(
            0, 0, RouteFixture::create(elements), 8, {}, testsupport::fakeRoutePoint(0, 99)));
        const bool sharp = std::abs(turn) > 75;
        EXPECT_EQ(analyzer.analyze(itemOf(elements[0])), sharp ? u"Geometric_Setting_3" : u"IgnoreJunction");
        if (sharp) {
            EXPECT_EQ(analyzer.conditionValue(u"Absolute_Direction_Of_TS_Is_StraightAhead"), u"False");
        }
    }
}

TEST(JunctionAnalysisTest, SignpostsOnlyWithLowerCaseYes)
{
    const std::string route = "item 1 1000000 : 8.0 48.0, 8.001 48.0\n"
                              "item 2 0 : 8.001 48.0, 8.002 48.0\n"
                              "element 1 signpost 2 \"A8\" \"Stuttgart\"\n";
    Scene on(route);
    on.analyze(0);
    ASSERT_EQ(on.analyzer.signposts().count(2), 1U);
    EXPECT_EQ(on.analyzer.signposts().at(2).text, u"Stuttgart");
    AdvisorTextMap capital = sampleLimits();
    capital[u"SignPostInfo"] = u"Yes";
    Scene off(route, capital);
    EXPECT_FALSE(off.analyzer.signpostsEnabled());
    off.analyze(0);
    EXPECT_TRUE(off.analyzer.signposts().empty());
}

TEST(JunctionAnalysisTest, ResyncStartsAgainFromTheFirstItem)
{
    Scene s(kThreeItems);
    s.analyze(0);
    s.analyze(1);
    // Back to the first item: the cursor starts again and stands after it.
    s.analyze(0);
    EXPECT_EQ(s.analyzer.nextItem().link, 2);
    EXPECT_EQ(s.analyzer.cursor()->current()->link, 2);
    // Straight to the second item from a fresh start.
    EXPECT_TRUE(s.analyzer.resyncCursor(itemOf(s.scene.elements[1])));
    EXPECT_EQ(s.analyzer.cursor()->current()->link, 2);
}

TEST(JunctionSceneTest, RefusesWhatTheRouteCannotHold)
{
    struct Case {
        const char* text;
        const char* fault; // empty: read
    };
    const Case cases[] = {
        { "item 1 0 : -180 -90, 180 90\nplace 180 -90 \"P\"\n", "" },
        { "item 1 0 : 8.0 48.0, 8.0 484001\n", "line 1: item needs" },
        { "item 1 0 : 8.0 48.0, 180.5 48.0\n", "line 1: item needs" },
        { "item 1 0 : 8.0 48.0\narmB 2 0 : 8.0 48.0, 8.0 -91\n", "line 2: armB needs" },
        { "place 8.0 1e30 \"P\"\n", "line 1: place needs" },
        // Whole metres of an element's length overflow: 127 times across
        // half the earth.
        { "item 1 0 : 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, "
          "0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, "
          "0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, "
          "0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, "
          "0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, "
          "0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, "
          "0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, "
          "0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, 0 0, 180 0, "
          "0 0, 180 0\n",
            "line 1: item: the shape is longer" },
        // Each item fits in 32 bits, their sums do not.
        { "item 1 0 length 2147483647 : 0 0\nitem 2 0 length 1 : 0 0\n", "line 2: item: the route's total" },
        { "item 1 0 time 2147483647 : 0 0\nitem 2 0 time 1 : 0 0\n", "line 2: item: the route's total" },
        { "item 1 0 length 2147483646 time 2147483647 : 0 0\nitem 2 0 length 1 : 0 0\n", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::JunctionScene scene;
        std::string fault;
        EXPECT_EQ(testsupport::readJunctionScene(c.text, scene, fault), *c.fault == 0);
        EXPECT_EQ(fault.rfind(c.fault, 0), 0U) << fault;
    }
}

// ---- Condition values and helpers ------------------------------------------

TEST(JunctionConditionsTest, TablesAndUnlistedPairs)
{
    Scene s(std::string(kThreeItems) + "destination 1 3\n");
    s.analyze(2);
    EXPECT_EQ(s.analyzer.manoeuvreName(), u"Destination");
    EXPECT_EQ(s.analyzer.conditionValue(u"Kind_Of_Approaching_Destination"), u"Last_Item_Of_Route_Result");
    EXPECT_EQ(s.analyzer.conditionValue(u"kind_of_approaching_destination"), u"");
    EXPECT_EQ(s.analyzer.conditionValue(u"ForkType"), u"");

    EXPECT_EQ(JunctionAnalyzer::countryNameOfCode(49), u"USA");
    EXPECT_EQ(JunctionAnalyzer::countryNameOfCode(5), u"Germany");
    EXPECT_EQ(JunctionAnalyzer::countryNameOfCode(20), u"Vatican");
    const std::pair<std::int32_t, std::int32_t> speeds[]
        = { { 1010, 8 }, { 1020, 7 }, { 1080, 1 }, { 1015, 0 }, { 1066, 0 }, { 1090, 0 }, { 0, 0 } };
    for (const auto& [roadClass, index] : speeds)
        EXPECT_EQ(JunctionAnalyzer::speedIndexOfClass(roadClass), index) << roadClass;
}

TEST(JunctionConditionsTest, SpeedIndexToleranceAndDrivingSide)
{
    const std::string route = "item 1 0 : 8.0 48.0, 8.001 48.0\n"
                              "item 2 0 : 8.001 48.0, 8.002 48.0\n"
                              "element 1 class 1010 country 48\n"
                              "element 2 class 1020\n";
    Scene strict(route);
    const JunctionItem a = itemOf(strict.scene.elements[0]);
    const JunctionItem b = itemOf(strict.scene.elements[1]);
    strict.analyze(0);
    EXPECT_EQ(strict.analyzer.compareSpeedIndex(a, b), 1);
    EXPECT_EQ(strict.analyzer.compareSpeedIndex(b, a), 2);
    AdvisorTextMap tolerant = sampleLimits();
    tolerant[u"SpeedIndexTolerance"] = u"1";
    tolerant[u"England.Drivingside"] = u"Left";
    Scene loose(route, tolerant);
    loose.analyze(0);
    EXPECT_EQ(loose.analyzer.compareSpeedIndex(a, b), 0);
    std::u16string side;
    EXPECT_TRUE(loose.analyzer.drivingSide(a, side));
    EXPECT_EQ(side, u"Left");
    EXPECT_TRUE(loose.analyzer.drivingSide(b, side));
    EXPECT_EQ(side, u"Right"); // country 0: Germany, no key
    JunctionItem unknown = a;
    unknown.link = 77;
    EXPECT_FALSE(loose.analyzer.drivingSide(unknown, side));
    EXPECT_EQ(loose.analyzer.tStreetAngle(), 30);
}

TEST(JunctionConditionsTest, StreetTypes)
{
    struct Case {
        const char* element;
        const char16_t* expected;
    };
    AdvisorTextMap p = sampleLimits();
    p[u"Germany.RoadA"] = u"A";
    p[u"Germany.RoadB"] = u"B";
    const Case cases[] = {
        { "element 1 class 1010", u"A" }, { "element 1 class 1030 name \"Ring\" number \"A 8\"", u"A" },
        { "element 1 class 1030 name \"Ring\" number \"B 27\"", u"B" },
        { "element 1 class 1030 name \"Ring\" number \"L 1100\"", u"S" },
        { "element 1 class 1030 number \"B 27\"", u"S" },
        { "", u"" }, // no element: the field keeps its value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Scene s(
            std::string("item 1 0 : 8.0 48.0, 8.001 48.0\nitem 2 0 : 8.001 48.0, 8.002 48.0\n") + c.element,
            p);
        s.analyze(0);
        EXPECT_EQ(s.analyzer.streetType(itemOf(s.scene.elements[0])), *c.expected != 0);
        EXPECT_EQ(s.analyzer.condition(JunctionAnalyzer::StreetType), c.expected);
    }
}

TEST(JunctionConditionsTest, ForkAndDeadEndTests)
{
    // Fork test one on the item (a half with bit 1), fork test two on the
    // next (bit 2); 0x20 alone is a multiple fork.
    struct Case {
        std::uint32_t item;
        std::uint32_t next;
        bool fork;
        const char16_t* type;
    };
    const Case cases[] = {
        { 0x02000, 0x04000, true, u"Simple_Fork" },
        { 0x20000, 0x40000, true, u"Multiple_Fork" },
        { 0x22000, 0x04000, false, u"" },
        { 0x01000, 0x04000, false, u"" },
        { 0x02000, 0x02000, false, u"" },
        { 0x0A000, 0xC0000, true, u"Simple_Fork" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        char text[200];
        std::snprintf(text, sizeof text,
            "item 1 %x : 8.0 48.0, 8.001 48.0\nitem 2 %x : 8.001 48.0, 8.002 48.0\n", c.item, c.next);
        Scene s(text);
        s.analyze(0);
        EXPECT_EQ(s.analyzer.isFork(itemOf(s.scene.elements[0])), c.fork);
        EXPECT_EQ(s.analyzer.condition(JunctionAnalyzer::ForkType), c.type);
        EXPECT_FALSE(s.analyzer.isDeadEnd(itemOf(s.scene.elements[0])));
    }
}

} // namespace
