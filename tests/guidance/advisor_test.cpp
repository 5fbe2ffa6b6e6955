// The advice generator over described routes: creation and its settings, the
// walk that stores the advices, the advices for a position with their
// drawings, and the byte form.
#include "guidance/advisor.h"

#include "foundation/geometry.h"
#include "guidance/advicelist.h"
#include "tests/foundation/allocfail.h"
#include "tests/guidance/guidancefixture.h"
#include "testsupport/guidance/junctionscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Opened in binary so that the "\r\n" line ends survive, which sampleGeneral() needs for its
// match. A file that cannot be opened gives an empty text and no error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kSample = std::string(GUIDANCE_SUPPORT_DIR) + "/sample/";
const std::string kSharedRoute = readFile(std::string(GUIDANCE_SUPPORT_DIR) + "/advise-route.txt");

// The search goes on behind the inserted text, so a replacement that contains the searched text
// does not loop. The searched text must not be empty, as that would match at every position.
// Without a match the text stays as it is, and the caller is not told.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// create() fills scene and result, and cursorAt() and along() read them. Those two therefore work
// only after create(), and they refer to the route created last.
class AdvisorTest : public GuidanceFixture {
protected:
    // The sample configuration in "\cfg", with the decision tables and the
    // general parameters given (empty: the sample's own).
    void writeConfig(const std::string& decisionTables = "", const std::string& general = "")
    {
        // The files go to "\cfg", the place create() uses by default. They have to be written
        // before the generator is created, because it reads its configuration from there.
        for (const char* name : { "General.properties", "SOA.csv", "SOD.csv", "SpokenDistances.csv",
                 "RouteNumbers.csv", "DecisionTables.csv" }) {
            std::string text = readFile(kSample + name);
            if (std::string(name) == "DecisionTables.csv" && !decisionTables.empty())
                text = decisionTables;
            if (std::string(name) == "General.properties" && !general.empty())
                text = general;
            ASSERT_TRUE(root.writeFile(u"\\cfg\\" + platform::fromUtf8(name), text));
        }
    }
    std::string sampleGeneral(const std::string& extra)
    {
        // Takes the crossings line out of the sample and appends the given lines, so
        // sampleGeneral("") leaves the number of crossings unset and the wanted count becomes 2.
        // The match includes "\r\n" and works only while the sample has exactly this line.
        std::string text = readFile(kSample + "General.properties");
        replaceAll(text, "Crossings;3\r\n", "");
        return text + extra;
    }
    // The generator for a described route.
    AdvisorPtr create(const std::string& description, std::uint32_t mode, const char16_t* location = u"\\cfg")
    {
        std::string fault;
        // Starts from an empty scene, so that a second create() in the same test keeps nothing of
        // the route before.
        scene = testsupport::JunctionScene();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a pointer.
        EXPECT_TRUE(testsupport::readJunctionScene(description, scene, fault)) << fault;
        result = scene.result();
        SpeechOptions options;
        options.mode = mode;
        return CreateAdvisor(EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(scene.map.get())),
            result, location, options);
    }
    // The cast is not checked: the pointer must not be empty and must come from CreateAdvisor. The
    // reference is good for as long as the generator lives.
    static Advisor& inside(const AdvisorPtr& p) { return static_cast<AdvisorProxy*>(p.get())->advisor(); }
    static const AdviceEntryList& entriesOf(const AdviceListPtr& list)
    {
        return static_cast<AdviceList*>(list.get())->entries();
    }
    // Returns copies. A call such as all(entriesOf(advisor->nextAdvice())) depends on that, as the
    // list it reads is a temporary that is released at the end of the statement.
    static std::vector<AdviceEntry> all(const AdviceEntryList& entries)
    {
        std::vector<AdviceEntry> out(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries.get(std::int32_t(i), out[i]);
        return out;
    }
    // A cursor of the route standing at element `index`.
    RouteCursorPtr cursorAt(std::size_t index)
    {
        // Steps a clone, so the route held by the result is not moved. The index has to be less
        // than the number of elements.
        RouteCursorPtr c = result.route()->clone();
        for (std::size_t i = 0; i < index; ++i)
            c->next();
        return c;
    }
    // The point `fraction` of the way along element `index`'s first segment.
    FloatPoint along(std::size_t index, float fraction)
    {
        // Plain interpolation between the first two points, so the element needs at least two. For
        // 8.0 48.0 to 8.005 48.0 a fraction of 0.5 gives 8.0025 48.0; 0 is the start and 1 the end
        // of the segment.
        const std::vector<FloatPoint>& s = scene.elements[index].element.shape;
        return { s[0].x + fraction * (s[1].x - s[0].x), s[0].y + fraction * (s[1].y - s[0].y) };
    }

    testsupport::JunctionScene scene;
    RouteCalcResult result { 0 };
};

// Module opens the rules of one manoeuvre, Condition names what is tested, and a Value row pairs
// an outcome with the kind of advice it gives. There is no block for Roundabouts here.
const std::string kWithoutRoundaboutTable = "Module;T_Street\nCondition;Relative_Direction_Of_TS\n"
                                            "Value;Right;Right\n"
                                            "Module;LeavingHighway\nCondition;Relative_Direction_Of_TS\n"
                                            "Value;Right;ExitRight\n"
                                            "Module;Destination\nCondition;Kind_Of_Approaching_Destination\n"
                                            "Value;Last_Item_Of_Route_Result;Destination\n";

// ---- Creation -----------------------------------------------------------------

TEST_F(AdvisorTest, WantedCountFromCrossings)
{
    struct Case {
        const char* crossings;
        std::uint32_t mode;
        std::int32_t wanted;
    };
    // One crossing is raised to 2, the least the generator works with in mode 0, and a missing or
    // empty value gives 2 as well. Modes 3 and 5 give 0 whatever the setting; the tests below that
    // use them get the advices of the whole route.
    const Case cases[] = { { "Crossings;1\n", 0, 2 }, { "Crossings;5\n", 0, 5 }, { "", 0, 2 },
        { "Crossings;\n", 0, 2 }, { "Crossings;5\n", 3, 0 }, { "Crossings;1\n", 5, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.crossings) + " mode " + std::to_string(c.mode));
        // The configuration is one shared instance. It is reset so that the file written for this
        // case is read and the values of the case before do not stay.
        AdvisorConfig::resetForTests();
        writeConfig("", sampleGeneral(c.crossings));
        const AdvisorPtr advisor = create(kSharedRoute, c.mode);
        ASSERT_TRUE(advisor);
        EXPECT_EQ(inside(advisor).wantedCount(), c.wanted);
        EXPECT_EQ(inside(advisor).configLocation(), u"\\cfg");
    }
}

TEST_F(AdvisorTest, RouteNotFoundGivesAnEmptyGenerator)
{
    writeConfig();
    // A result made from 3 holds no route. The caller still gets a generator and not an empty
    // pointer, but the configuration is not read, although its files are there.
    const AdvisorPtr advisor = CreateAdvisor(EngineIntfPtr(), RouteCalcResult(3), u"\\cfg", SpeechOptions {});
    ASSERT_TRUE(advisor);
    EXPECT_TRUE(inside(advisor).configLocation().empty());
    EXPECT_FALSE(AdvisorConfig::instance().loaded());
    EXPECT_FALSE(advisor->nextAdvice());
    // A valid cursor, so that the empty answer below is due to the generator having no route and
    // not to the cursor.
    const RouteCursorPtr other
        = testsupport::RouteFixture::fromPolylines({ { { 8, 48 }, { 8.001F, 48 } } }, 50);
    EXPECT_FALSE(advisor->getAdvices(PositionRecord {}, other, false));
    EXPECT_EQ(advisor->encodeNextAdvice(nullptr), 0);
}

TEST_F(AdvisorTest, FailedAllocationGivesAnEmptyPointer)
{
    writeConfig();
    std::string fault;
    ASSERT_TRUE(testsupport::readJunctionScene(kSharedRoute, scene, fault));
    result = scene.result();
    // Armed directly before the call, after the scene has been built, so that the failure hits the
    // generator's own allocation. This is why the test does not go through create(), which builds
    // the scene itself.
    allocfail::failNextNothrowNew(1);
    EXPECT_FALSE(CreateAdvisor(EngineIntfPtr(), result, u"\\cfg", SpeechOptions {}));
}

// ---- Generation ---------------------------------------------------------------

TEST_F(AdvisorTest, WholeRouteKindsCodesAndStreets)
{
    writeConfig();
    // In mode 5 the advice text is the bare kind of the manoeuvre, not a sentence. Creation has
    // already walked the whole route, so nextAdvice() hands out the complete list.
    const AdvisorPtr advisor = create(kSharedRoute, 5);
    ASSERT_TRUE(advisor);
    const AdviceListPtr list = advisor->nextAdvice();
    ASSERT_TRUE(list);
    struct Expected {
        const char* kind;
        const char* manoeuvre;
        std::int32_t code;
        std::uint32_t distance;
        const char* from;
        const char* to;
        std::int32_t link;
    };
    // A distance runs from the manoeuvre before, or from the start for the first one, not from the
    // vehicle. The roundabout's code 22 is 20 plus its exit number 2.
    const Expected expected[] = {
        { "Right", "T_Street", 4, 371, "Bahnhofstrasse", "Hauptstrasse", 1 },
        // The two straight items before the roundabout and its first item
        // add their lengths: 111 + 111 + 39 + 26.
        { "Roundabouts", "Roundabouts", 22, 287, "Kreisel", "Autobahn", 5 },
        { "ExitRight", "LeavingHighway", 3, 297, "Autobahn", "Ausfahrt", 6 },
        { "Destination", "Destination", -1, 391, "Zielweg", "Zielweg", 8 },
    };
    const std::vector<AdviceEntry> got = all(entriesOf(list));
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(utf8(got[i].adviceText), expected[i].kind);
        EXPECT_EQ(utf8(std::u16string(adviceTextOf(got[i].textBlock.manoeuvreName))), expected[i].manoeuvre);
        EXPECT_EQ(got[i].manoeuvreCode, expected[i].code);
        EXPECT_EQ(got[i].distanceToManoeuvre, expected[i].distance);
        EXPECT_EQ(utf8(std::u16string(adviceTextOf(got[i].fromStreet))), expected[i].from);
        EXPECT_EQ(utf8(std::u16string(adviceTextOf(got[i].toStreet))), expected[i].to);
        EXPECT_EQ(got[i].link, expected[i].link);
        ASSERT_TRUE(got[i].routePosition);
        EXPECT_EQ(got[i].routePosition->current()->link, expected[i].link);
    }
    EXPECT_EQ(got[1].textBlock.exitNumber, 2);
    EXPECT_EQ(got[3].nextLink, -1);
    // The destination is the whole route away from the start.
    EXPECT_EQ(got[0].distanceToDestination, std::uint32_t(result.distance()));
}

TEST_F(AdvisorTest, ModeThreeBuildsTheStaticSentences)
{
    writeConfig();
    // The same route and manoeuvres as in the test above, but the text is now made of sentence
    // keys. The "2." in the roundabout's sentence is its exit number.
    const AdvisorPtr advisor = create(kSharedRoute, 3);
    ASSERT_TRUE(advisor);
    const std::vector<AdviceEntry> got = all(entriesOf(advisor->nextAdvice()));
    std::vector<std::string> texts;
    for (const AdviceEntry& e : got)
        texts.push_back(utf8(e.adviceText));
    EXPECT_EQ(texts,
        (std::vector<std::string> {
            "[rechts abbiegen]", "[im Kreisverkehr die 2. Ausfahrt]", "[rechts abfahren]", "[Ziel]" }));
}

TEST_F(AdvisorTest, FirstItemDestinationEndsTheRun)
{
    writeConfig();
    const AdvisorPtr advisor = create("item 1 0 time 10 : 8.0 48.0, 8.001 48.0\n"
                                      "element 1 class 1040 name \"Zielweg\"\n"
                                      "destination 1 1\n",
        5);
    // The only item is already the destination, so the run stores one advice and ends there. The
    // item index of 1 says that one item has been walked.
    const std::vector<AdviceEntry> got = all(entriesOf(advisor->nextAdvice()));
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].adviceText, u"Destination");
    EXPECT_EQ(got[0].link, 1);
    EXPECT_EQ(inside(advisor).itemIndex(), 1);
}

// A manoeuvre without decision rules no longer silences the junctions after
// it: the pending list keeps one junction per walked item.
TEST_F(AdvisorTest, ManoeuvreWithoutRulesKeepsLaterJunctions)
{
    writeConfig(kWithoutRoundaboutTable);
    const AdvisorPtr advisor = create(kSharedRoute, 5);
    const std::vector<AdviceEntry> got = all(entriesOf(advisor->nextAdvice()));
    std::vector<std::string> kinds;
    for (const AdviceEntry& e : got)
        kinds.push_back(utf8(e.adviceText));
    EXPECT_EQ(kinds, (std::vector<std::string> { "Right", "ExitRight", "Destination" }));
    // The roundabout and the items before it add to the exit's distance.
    ASSERT_EQ(got.size(), 3U);
    // 287 is what the roundabout's own advice would have had. No entry was stored for it, so its
    // metres are carried on to the exit: 287 + 297 = 584.
    EXPECT_EQ(got[1].distanceToManoeuvre, 287U + 297U);
    EXPECT_EQ(inside(advisor).pending().size(), scene.elements.size());
}

// With the wanted count 2 and one entry stored, a run ends after its first
// counted decision.
TEST_F(AdvisorTest, RunWithOneStoredEntryStopsAfterOneDecision)
{
    // The first roundabout item matches no row: counted, but nothing stored.
    writeConfig("Module;T_Street\nCondition;Relative_Direction_Of_TS\nValue;Right;Right\n"
                "Module;Roundabouts\nCondition;TS_Is_Part_Of_Roundabout\nValue;False;Roundabouts\n"
                "Module;LeavingHighway\nCondition;Relative_Direction_Of_TS\nValue;Right;ExitRight\n",
        sampleGeneral(""));
    const AdvisorPtr advisor = create(kSharedRoute, 0);
    // Creation has done the first run. The T-junction was stored, and the first roundabout item
    // used up the second decision without storing anything.
    EXPECT_EQ(inside(advisor).entries().size(), 1U);
    const std::vector<AdviceEntry> got = all(entriesOf(advisor->nextAdvice()));
    // The second run starts with one entry, takes one decision, the roundabout, and stops. The
    // highway exit has a rule as well, so a run that went on would have stored a third entry.
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(got[1].adviceText, u"Roundabouts");
}

TEST_F(AdvisorTest, ShapeWordsAndRoundaboutExits)
{
    writeConfig("Module;T_Street\nCondition;Relative_Direction_Of_TS\n"
                "Value;Right;Right+left_not_straight_ahead\n"
                "Module;Roundabouts\nCondition;TS_Is_Part_Of_Roundabout\nValue;False;Roundabouts\n"
                "Value;True;NoAdvice\n");
    const AdvisorPtr advisor = create(kSharedRoute, 5);
    const std::vector<AdviceEntry> got = all(entriesOf(advisor->nextAdvice()));
    ASSERT_GE(got.size(), 1U);
    // The word behind '+' in the decision table selects the drawing, here code 34, and is cut from
    // the text. Without it this right turn would have code 4.
    EXPECT_EQ(got[0].adviceText, u"Right");
    EXPECT_EQ(got[0].manoeuvreCode, 34);

    Advisor& a = inside(advisor);
    struct Case {
        std::u16string result;
        const char16_t* manoeuvre;
        const char16_t* direction;
        std::uint16_t exit;
        std::int32_t code;
        const char16_t* rest;
    };
    // A known word behind '+' wins over the direction: "Left" gives 2 although the direction is
    // Right. An unknown word such as "other" is cut off, and the direction decides. UTurn gives 5
    // in spite of the direction Left. A roundabout gives 20 plus the exit, so 3 gives 23, while
    // exit 9 has no code. The manoeuvre name is compared with its case, so "roundabouts" falls
    // back to the direction.
    const Case cases[] = {
        { u"K+highway_bifurcation_right", u"T_Street", u"", 0, 9, u"K" },
        { u"K+Left", u"T_Street", u"Right", 0, 2, u"K" },
        { u"K+approaching_destination+x", u"T_Street", u"", 0, -1, u"K" },
        { u"K+other", u"T_Street", u"HardLeft", 0, 6, u"K" },
        { u"K", u"UTurn", u"Left", 0, 5, u"K" },
        { u"K", u"T_Street", u"Sideways", 0, -1, u"K" },
        { u"K", u"Roundabouts", u"", 3, 23, u"K" },
        { u"K", u"Roundabouts", u"", 9, -1, u"K" },
        { u"K", u"roundabouts", u"Left", 3, 2, u"K" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.result) + " " + utf8(c.manoeuvre));
        AdviceTextBlock block;
        copyAdviceText(block.manoeuvreName, c.manoeuvre);
        copyAdviceText(block.nextDirection, c.direction);
        block.exitNumber = c.exit;
        // manoeuvreCode() cuts the text in place from the first '+', so it gets a copy of the
        // case's text.
        std::u16string r = c.result;
        EXPECT_EQ(a.manoeuvreCode(r, block), c.code);
        EXPECT_EQ(r, c.rest);
    }
}

TEST_F(AdvisorTest, RoundaboutUnderLeftHandTraffic)
{
    writeConfig("", sampleGeneral("Germany.Drivingside;Left\n"));
    const AdvisorPtr advisor = create(kSharedRoute, 5);
    const std::vector<AdviceEntry> got = all(entriesOf(advisor->nextAdvice()));
    ASSERT_GE(got.size(), 2U);
    // The same roundabout has code 22 under right-hand traffic, so left-hand traffic adds 200.
    EXPECT_EQ(got[1].manoeuvreCode, 222);

    // The drawing of the roundabout: its exit angle plus 361.
    const AdvisorPtr atPosition = create(kSharedRoute, 0);
    PositionRecord position;
    // The point and the cursor must name the same element. Index 4 is link 5, the first item of
    // the roundabout.
    position.matchedPoint = along(4, 0.5F);
    const AdviceListPtr list = atPosition->getAdvices(position, cursorAt(4), false);
    ASSERT_TRUE(list);
    AdviceEntry first;
    entriesOf(list).get(0, first);
    EXPECT_EQ(first.rightHandTraffic, 0);
    ASSERT_TRUE(first.pictograms);
    ASSERT_EQ(first.pictograms->records.size(), 1U);
    EXPECT_EQ(first.pictograms->records[0]->kind, 10U);
    // -88 + 361 = 273. Any angle between -180 and 180 becomes at least 181 this way, so a shifted
    // angle cannot be mistaken for an unshifted one.
    EXPECT_FLOAT_EQ(first.pictograms->records[0]->angle, -88.0F + 361.0F);
}

// ---- Advices for a position ---------------------------------------------------

TEST_F(AdvisorTest, VehicleOnTheJunctionElement)
{
    writeConfig("", sampleGeneral(""));
    const AdvisorPtr advisor = create(kSharedRoute, 0);
    PositionRecord position;
    position.matchedPoint = along(0, 0.5F);
    const AdviceListPtr list = advisor->getAdvices(position, cursorAt(0), false);
    ASSERT_TRUE(list);
    AdviceEntry first;
    AdviceEntry second;
    entriesOf(list).get(0, first);
    entriesOf(list).get(1, second);
    const std::vector<FloatPoint>& shape = scene.elements[0].element.shape;
    // Adding 0.5 before the cast rounds to whole metres, where the cast alone would cut the
    // fraction off.
    const auto d = std::uint32_t(remainingShapeDistance(position.matchedPoint, shape) + 0.5);
    EXPECT_EQ(first.distanceToManoeuvre, d);
    // The first element is 371 m long and takes 30 s, so the time left is its share of the
    // remaining metres. With about 186 m to go that is 186 / 371 * 30, some 15 s.
    EXPECT_FLOAT_EQ(first.timeToManoeuvre, float(d) / 371.0F * 30.0F);
    // The whole route without its first element, plus what is left of that element.
    EXPECT_EQ(first.distanceToDestination, std::uint32_t(result.distance()) - 371U + d);
    EXPECT_EQ(first.rightHandTraffic, 1);
    EXPECT_EQ(first.link, 1);
    EXPECT_EQ(second.adviceText, u"Roundabouts");
    // The T-junction: the target turns 88 to the right, its one other road
    // turns left.
    ASSERT_TRUE(first.pictograms);
    ASSERT_GE(first.pictograms->records.size(), 1U);
    const JunctionPictogram& p = *first.pictograms->records[0];
    EXPECT_EQ(p.kind, 0U);
    // The turn of 88 is drawn as 90, unlike the roundabout's angle, where -88 goes in unrounded.
    EXPECT_FLOAT_EQ(p.angle, 90.0F);
    EXPECT_EQ(p.sideAngles, std::vector<float> { -90.0F });
    // The stored advice keeps its own values.
    EXPECT_EQ(inside(advisor).entries().size(), 2U);
    AdviceEntry stored;
    inside(advisor).entries().get(0, stored);
    EXPECT_EQ(stored.distanceToManoeuvre, 371U);
}

// The first advice of a route is heard at once wherever the route begins,
// inside a phase's range or outside all of them, and only once.
TEST_F(AdvisorTest, FirstAdviceOfARouteIsHeardAtOnce)
{
    // The project's own configuration, which has the driver's-request
    // sentences that the sample lacks.
    const std::string data = std::string(GUIDANCE_SUPPORT_DIR) + "/../../data/guidance/config/";
    for (const char* name : { "General.properties", "SOA.csv", "SOD.csv", "SpokenDistances.csv",
             "RouteNumbers.csv", "DecisionTables.csv" })
        ASSERT_TRUE(root.writeFile(u"\\cfg\\" + platform::fromUtf8(name), readFile(data + name))) << name;
    // Starts 300, 50 and 10 m before the T-junction at the end of the
    // route's first element (371 m long), and at its beginning.
    for (const float metres : { 300.0F, 50.0F, 10.0F, 371.0F }) {
        SCOPED_TRACE(metres);
        // A new generator for each start, because the generator remembers that the advice has been
        // heard. One kept from the round before would be silent.
        const AdvisorPtr advisor = create(kSharedRoute, 0);
        PositionRecord position;
        // Turns metres before the junction into a fraction from the element's start: 300 m gives 1
        // - 300 / 371, about 0.19, and 371 m gives 0, the very beginning.
        position.matchedPoint = along(0, 1.0F - metres / 371.0F);
        const AdviceListPtr list = advisor->getAdvices(position, cursorAt(0), false);
        ASSERT_TRUE(list);
        AdviceEntry first;
        entriesOf(list).get(0, first);
        // The point is held in floats and 371 is itself a rounded length, so the distance is
        // compared with a tolerance of 2 m.
        EXPECT_NEAR(double(first.distanceToManoeuvre), double(metres), 2.0);
        EXPECT_EQ(first.link, 1) << "the junction ahead, not a later one";
        EXPECT_FALSE(first.adviceText.empty());
        // The second call at the same place still returns a list with its entry. Just the text is
        // empty, so a caller must not take an empty text to mean that no advice is ahead.
        const AdviceListPtr again = advisor->getAdvices(position, cursorAt(0), false);
        ASSERT_TRUE(again);
        entriesOf(again).get(0, first);
        EXPECT_TRUE(first.adviceText.empty()) << "heard once";
    }
}

TEST_F(AdvisorTest, OneAdviceAheadRunsOn)
{
    writeConfig("", sampleGeneral(""));
    const AdvisorPtr advisor = create(kSharedRoute, 0);
    ASSERT_EQ(inside(advisor).entries().size(), 2U);
    PositionRecord position;
    // The vehicle is past the T-junction, so of the two entries stored at creation the roundabout
    // alone lies ahead and a second advice is missing.
    position.matchedPoint = along(4, 0.5F);
    // Only the roundabout is stored ahead: a continuing run adds the rest.
    const AdviceListPtr list = advisor->getAdvices(position, cursorAt(4), false);
    ASSERT_TRUE(list);
    AdviceEntry first;
    AdviceEntry second;
    entriesOf(list).get(0, first);
    entriesOf(list).get(1, second);
    EXPECT_EQ(first.link, 5);
    EXPECT_EQ(second.adviceText, u"ExitRight");
    EXPECT_FALSE(inside(advisor).restartFlag());
    // The run appends to the entries already stored, the passed T-junction included: the two old
    // ones and the exit and destination make 4.
    EXPECT_EQ(inside(advisor).entries().size(), 4U);

    // At the destination element nothing follows: the list holds the
    // destination and an empty second entry.
    position.matchedPoint = along(7, 0.5F);
    const AdviceListPtr last = advisor->getAdvices(position, cursorAt(7), false);
    ASSERT_TRUE(last);
    entriesOf(last).get(0, first);
    // The list has two places even if the second has nothing to hold, so callers have to test the
    // second entry with isValid() and not rely on the size.
    EXPECT_EQ(entriesOf(last).size(), 2U);
    entriesOf(last).get(1, second);
    EXPECT_EQ(first.link, 8);
    EXPECT_FALSE(second.isValid());
}

TEST_F(AdvisorTest, NoAdviceAheadRestarts)
{
    writeConfig();
    const AdvisorPtr advisor = create(kSharedRoute, 5);
    // In mode 5 the whole route is stored at once, so the size of 0 further down really means that
    // entries were thrown away.
    ASSERT_EQ(inside(advisor).entries().size(), 4U);
    // A cursor on links the generator never stored: after a continuing and
    // a restart run there is still none, and the stored advices are gone.
    testsupport::JunctionScene other;
    std::string fault;
    ASSERT_TRUE(testsupport::readJunctionScene(
        "item 100 0 : 9.0 48.0, 9.001 48.0\nitem 101 0 : 9.001 48.0, 9.002 48.0\n", other, fault));
    const RouteCursorPtr elsewhere = other.result().route();
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(advisor->getAdvices(PositionRecord {}, elsewhere, false));
    EXPECT_FALSE(inside(advisor).restartFlag());
    EXPECT_EQ(inside(advisor).entries().size(), 0U);
    // An empty cursor is accepted as well and gives an empty list.
    EXPECT_FALSE(advisor->getAdvices(PositionRecord {}, RouteCursorPtr(), false));
}

// An element without length gives no time share; a shape of one point counts
// with distance 0.
TEST_F(AdvisorTest, DegenerateVehicleElements)
{
    writeConfig("", sampleGeneral(""));
    struct Case {
        const char* first;
        std::uint32_t distance;
    };
    // The first row has a drawn line of some 371 m but the length 0, so half of the line, 186 m,
    // remains, while a share of the time would need a division by that 0. The second row has a
    // single point and so no segment to measure along: 0 m.
    const Case cases[] = {
        { "item 1 0 length 0 time 30 : 8.0 48.0, 8.005 48.0\n", 186 },
        { "item 1 0 length 40 time 30 : 8.005 48.0\n", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        std::string route = kSharedRoute;
        replaceAll(route, "item 1 0 time 30 : 8.0 48.0, 8.005 48.0\n", c.first);
        const AdvisorPtr advisor = create(route, 0);
        PositionRecord position;
        // A fixed point and not along(), which reads the second point of the shape; the second row
        // has just one.
        position.matchedPoint = { 8.0025F, 48.0F };
        const AdviceListPtr list = advisor->getAdvices(position, cursorAt(0), false);
        ASSERT_TRUE(list);
        AdviceEntry first;
        entriesOf(list).get(0, first);
        // The elements after the vehicle's, up to the junction element.
        std::uint32_t metres = 0;
        float seconds = 0.0F;
        // If the advice belongs to the vehicle's own element, link 1, nothing is added. Otherwise
        // the elements behind it are summed up to and including the one with the advice.
        for (std::size_t i = 1; first.link != 1 && i < scene.elements.size(); ++i) {
            metres += std::uint32_t(scene.elements[i].element.length);
            seconds += float(scene.elements[i].element.time);
            if (scene.elements[i].element.link == first.link)
                break;
        }
        EXPECT_NEAR(double(first.distanceToManoeuvre), double(c.distance + metres), 1.0);
        // Compared without a tolerance: the vehicle's own element must add no time at all,
        // although its item states 30 s.
        EXPECT_EQ(first.timeToManoeuvre, seconds);
    }
}

TEST(AdvisorShapeTest, NearestSegmentAndRemainingDistance)
{
    const std::vector<FloatPoint> shape = { { 8.0F, 48.0F }, { 8.001F, 48.0F }, { 8.002F, 48.0F } };
    const double seg1 = greatCircleDistance(8.0, 48.0, 8.001, 48.0);
    const double seg2 = greatCircleDistance(8.001, 48.0, 8.002, 48.0);
    struct Case {
        FloatPoint point;
        std::size_t segment;
        double remaining;
    };
    // Segments count from 1, so segment 2 runs from the second point to the third. A point before
    // the start has the whole line ahead and nothing extra for the gap, one beyond the end has 0.
    // For 8.0015 48.0001 the sideways offset does not count, and half of segment 2 remains.
    const Case cases[] = {
        // Nearest to the first point: segment 1 ties with it and wins.
        { { 7.999F, 48.0F }, 1, seg1 + seg2 },
        // On the middle point both segments are as near: the later wins.
        { { 8.001F, 48.0F }, 2, seg2 },
        { { 8.0015F, 48.0001F }, 2, seg2 / 2 },
        { { 8.003F, 48.0F }, 2, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.x);
        EXPECT_EQ(nearestShapeSegment(c.point, shape), c.segment);
        EXPECT_NEAR(remainingShapeDistance(c.point, shape), c.remaining, 0.5);
    }
    // A shape of one point has no segment. 0 stands for that, which is why the numbering begins at
    // 1.
    EXPECT_EQ(nearestShapeSegment({ 8.0F, 48.0F }, std::vector<FloatPoint> { { 8.0F, 48.0F } }), 0U);
    EXPECT_EQ(remainingShapeDistance({ 8.0F, 48.0F }, std::vector<FloatPoint> { { 8.0F, 48.0F } }), 0.0);
}

// ---- Byte form ----------------------------------------------------------------

TEST_F(AdvisorTest, EncodeEachStoredAdviceOnceAndDecodeAppends)
{
    writeConfig("", sampleGeneral(""));
    const AdvisorPtr advisor = create(kSharedRoute, 0);
    ASSERT_EQ(inside(advisor).entries().size(), 2U);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[kMaxEncodedAdviceBytes];
    // The generator remembers which entry it encoded last, so the two calls deliver the two stored
    // advices in turn.
    for (int i = 0; i < 2; ++i) {
        const std::int32_t n = advisor->encodeNextAdvice(buffer);
        ASSERT_GT(n, 0);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    EXPECT_EQ(advisor->encodeNextAdvice(buffer), 0);
    // 0 from encodeNextAdvice means that nothing is left at the moment, not that the route has
    // ended. Once another run has stored more advices, encoding goes on with the first new one.
    advisor->nextAdvice();
    ASSERT_GT(inside(advisor).entries().size(), 2U);
    EXPECT_GT(advisor->encodeNextAdvice(buffer), 0);

    const std::size_t before = inside(advisor).entries().size();
    // The answer is 1 although two records are appended, so it is no count. They go behind the
    // entries already stored, which puts the first of them at index `before`.
    EXPECT_EQ(advisor->decodeAdvices(bytes.data(), bytes.size()), 1);
    ASSERT_EQ(inside(advisor).entries().size(), before + 2);
    AdviceEntry decoded;
    inside(advisor).entries().get(std::int32_t(before), decoded);
    EXPECT_EQ(decoded.manoeuvreCode, 4);
    EXPECT_EQ(decoded.link, 1);
    // A route position is not part of the bytes, so a decoded advice has its links but no cursor.
    EXPECT_FALSE(decoded.routePosition);
}

} // namespace
