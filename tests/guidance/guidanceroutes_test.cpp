// Guidance end to end on the generated guidance town: real route calculation
// over both forms of the map set, the authored configuration packed into its
// container, and the advice generator. One route per junction kind, the drive
// along a route, and the two forms against each other.
#include "foundation/geometry.h"
#include "guidance/advicelist.h"
#include "guidance/advicetext.h"
#include "guidance/advisor.h"
#include "guidance/advisorconfig.h"
#include "guidance/waveplayer.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "routecalc/calc/routecalculation.h"
#include "routecalc/calc/routeoptions.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "tools/mkguidance/guidancepack.h"
#include "tools/mkguidance/waves.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::GeneratedMapSet;
using Form = GeneratedMapSet::Form;

// Device path of the packed configuration. The constructor writes the container here, and loading,
// the advisors and waveKeys all open it from the same place.
constexpr const char16_t* kConfig = u"\\cfg\\ADVISOR.SFS";

// Takes a view so that strings and text fields both fit. The copy is needed because a view does
// not convert to a u16string by itself.
std::string routeUtf8(std::u16string_view text) { return platform::toUtf8(std::u16string(text)); }

// One advice as the list form shows it.
struct Listed {
    std::string kind;
    // The manoeuvre code as a plain int. The listing gives -1 for the closing "Arrive".
    int code = 0;
    unsigned exit = 0;
    std::string signpost;
    std::string number;
    std::string from;
    std::string to;
    // Filled by list but compared only between the two forms of the map set; the junction table
    // does not state it.
    unsigned distance = 0;
};

// One sentence of the drive.
struct Heard {
    // Distance left to the manoeuvre when the sentence was spoken, not the distance driven.
    unsigned distance = 0;
    int code = 0;
    std::u16string sentence;
};

// Owns the whole chain one test needs: the device root, the opened map, the route calculation and
// the loaded configuration. A failure in the constructor is kept in error() instead of being
// thrown, and the engine and calculation pointers may then be null. Callers therefore check ok()
// before they use anything else.
class GuidanceRoutes {
public:
    // Builds from the bottom up, each step needing the one before: map files and configuration on
    // the device root, then the container module and the map display, then the engine, and the
    // route calculation on top of it. The first failure stores its reason and stops there.
    explicit GuidanceRoutes(Form form)
    {
        const GeneratedMapSet& set = GeneratedMapSet::guidanceTown();
        if (!set.ok()) {
            m_error = set.error();
            return;
        }
        if (!set.copyInto(m_root, form)) {
            m_error = "copy failed";
            return;
        }
        std::vector<mkguidance::BuiltContainer> built;
        std::string error;
        // The order of the tests matters: front() may be read only after empty() is ruled out, and
        // nothing is written unless the first container is ADVISOR.SFS.
        if (!mkguidance::buildGuidance(TREKKO_GUIDANCE_DATA, built, error) || built.empty()
            || built.front().name != "ADVISOR.SFS" || !m_root.writeFile(kConfig, built.front().bytes)) {
            m_error = "guidance configuration: " + error;
            return;
        }
        platform::cesfs::registerModule();
        // Hands out the address of m_styles, so the registration must be withdrawn while that
        // member still exists. The destructor does this.
        registerMapDisplay({ &m_styles, nullptr, nullptr });
        m_handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
        // A second, typed pointer to the object behind m_handle. It owns nothing and must not be
        // used once m_handle has been emptied.
        m_engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(m_handle.get());
        if (!m_engine || !m_engine->open(set.levelList())) {
            m_error = "map list does not open";
            return;
        }
        m_access = EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(m_engine));
        m_calc = RouteCalculation::create(m_access);
        if (!m_calc || !m_calc->openRouteData(set.profile().c_str())) {
            m_error = "road network does not open";
            return;
        }
        // Set only after the last step, so each early return leaves ok() false.
        m_ok = true;
    }

    // Takes the chain down from the top: the route calculation and the engine access go first,
    // then the engine is closed, and only then is its handle dropped. Left to the members' own
    // destructors, close would have no place in that order, because m_engine is a plain pointer.
    // It is null if the constructor stopped early.
    ~GuidanceRoutes()
    {
        m_calc = {};
        m_access = {};
        if (m_engine)
            m_engine->close();
        m_handle = {};
        AdvisorConfig::resetForTests();
        registerMapDisplay({});
    }

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

    // Points carry longitude in x and latitude in y. The start is given as both the raw and the
    // matched position with zero tolerance, so the route begins exactly at the given point.
    RouteCalcResult route(FloatPoint from, FloatPoint to)
    {
        m_calc->setOptions(RouteOptions(1, 1));
        const RoutePointPtr destination = m_calc->createRoutePointFromCoordinates(to, -1);
        PositionRecord position;
        position.Longitude = from.x;
        position.Latitude = from.y;
        position.PositionTolerance = 0;
        position.matchedPoint = from;
        position.linkId = -1;
        return m_calc->calculate(position, destination, 0, nullptr, -1);
    }

    SpeechOptions speech(std::uint32_t column) const
    {
        SpeechOptions options;
        options.languageCode = column;
        return options;
    }

    // True only if the shared configuration says it is loaded and tables were actually returned.
    bool load(std::uint32_t column)
    {
        const AdvisorTablesPtr tables = AdvisorConfig::instance().load(kConfig, speech(column));
        return AdvisorConfig::instance().loaded() && tables;
    }

    // The advices of a route with the fields of a listing generator.
    std::vector<Listed> list(const RouteCalcResult& result)
    {
        std::vector<Listed> out;
        SpeechOptions options = speech(1);
        // Mode 5 selects the listing form, in which one call to nextAdvice returns the advices of
        // the whole route. drive uses mode 0 and asks again at each position.
        options.mode = 5;
        const AdvisorPtr advisor = CreateAdvisor(m_access, result, kConfig, options);
        if (!advisor)
            return out;
        const AdviceListPtr list = advisor->nextAdvice();
        if (!list)
            return out;
        // The entries are reachable only through the concrete list class, not through the
        // interface nextAdvice returns. The cast is unchecked and relies on the advisor building
        // that class.
        const AdviceEntryList& entries = static_cast<AdviceList*>(list.get())->entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            AdviceEntry e;
            entries.get(std::int32_t(i), e);
            const AdviceTextBlock& b = e.textBlock;
            // Filled by position, so the values have to follow the order of the fields in Listed.
            out.push_back({ routeUtf8(e.adviceText), int(e.manoeuvreCode), unsigned(b.exitNumber),
                routeUtf8(adviceTextOf(b.signpost)), routeUtf8(adviceTextOf(b.routeNumberAhead)),
                routeUtf8(adviceTextOf(e.fromStreet)), routeUtf8(adviceTextOf(e.toStreet)),
                unsigned(e.distanceToManoeuvre) });
        }
        return out;
    }

    // What a driving generator speaks every `step` metres along each
    // element's shape, each sentence cut at its first at sign.
    std::vector<Heard> drive(const RouteCalcResult& result, std::uint32_t column, double step)
    {
        std::vector<Heard> heard;
        SpeechOptions options = speech(column);
        options.mode = 0;
        const AdvisorPtr advisor = CreateAdvisor(m_access, result, kConfig, options);
        if (!advisor)
            return heard;
        // Walks a clone, so the cursor held by the route result stays where it was and the result
        // can be used again.
        for (const RouteCursorPtr walk = result.route()->clone(); walk && walk->isValid(); walk->next()) {
            const RouteElement& element = *walk->current();
            std::vector<FloatPoint> shape;
            (void)walk->getShape({ element.x, element.y, element.link }, shape);
            // An element without a shape is represented by its own point and yields a single
            // position.
            if (shape.empty())
                shape.push_back({ element.x, element.y });
            // at[k] is the distance in metres from the start of the element to shape point k. It
            // has as many entries as the shape, and at[0] is 0.
            std::vector<double> at(1, 0.0);
            for (std::size_t k = 1; k < shape.size(); ++k)
                at.push_back(
                    at.back() + greatCircleDistance(shape[k - 1].x, shape[k - 1].y, shape[k].x, shape[k].y));
            // The offset starts again at 0 for each element, so the steps do not run on across a
            // boundary. An element of 25 m driven in steps of 10 is sampled at 0, 10 and 20, and
            // the next one begins at its own start.
            for (double offset = 0.0; offset <= at.back(); offset += step) {
                PositionRecord position;
                position.matchedPoint = shape.front();
                if (shape.size() > 1) {
                    std::size_t k = 1;
                    // Finds the segment that holds the offset and never goes past the last one.
                    // With distances 0, 30, 50 and an offset of 40, k moves from 1 to 2, the span
                    // is 20 and the point lies halfway along, f = 0.5.
                    while (k + 1 < at.size() && at[k] < offset)
                        ++k;
                    const double span = at[k] - at[k - 1];
                    // Repeated shape points give a span of zero, which must not be divided by. The
                    // upper limit keeps rounding from pushing the point past the end of the
                    // segment.
                    const double f = span > 0.0 ? std::min(1.0, (offset - at[k - 1]) / span) : 0.0;
                    position.matchedPoint = { float(shape[k - 1].x + f * (shape[k].x - shape[k - 1].x)),
                        float(shape[k - 1].y + f * (shape[k].y - shape[k - 1].y)) };
                }
                position.Longitude = position.matchedPoint.x;
                position.Latitude = position.matchedPoint.y;
                // The advisor gets a cursor of its own, so the walk advances only through the
                // loop.
                const AdviceListPtr list = advisor->getAdvices(position, walk->cloneAtPosition(), false);
                if (!list || !list->hasCurrent() || !list->current())
                    continue;
                const AdvicePtr advice = list->current();
                // getSentence may return null, which cannot be turned into a string, so it is read
                // as an empty sentence.
                std::u16string sentence = advice->getSentence() ? advice->getSentence() : u"";
                if (const std::size_t cut = sentence.find(u'@'); cut != std::u16string::npos)
                    sentence.resize(cut);
                // Positions without speech leave no trace, and neither does a sentence that starts
                // with the at sign. The result is a list of sentences, not of positions.
                if (!sentence.empty())
                    heard.push_back({ unsigned(advice->getDistanceToManoeuvre()),
                        int(advice->getManoeuvreCode()), sentence });
                if (shape.size() == 1)
                    break;
            }
        }
        return heard;
    }

    // The wave keys the configuration can make the player open in a column,
    // as the wave maker lists them.
    std::set<std::string> waveKeys(std::uint32_t column)
    {
        // Works on the shared configuration and leaves it closed, so the tables have to be loaded
        // again before a drive. Only the sentence table of the one column is read.
        AdvisorConfig& config = AdvisorConfig::instance();
        config.close();
        config.open(kConfig);
        AdvisorTextMap table;
        (void)AdvisorConfig::readSentenceTables(table, config.folder(), int(column));
        config.close();
        std::set<std::string> keys;
        mkguidance::collectWaveKeys(table, keys);
        // These keys come from the wave tool's own list and are added to those taken from the
        // sentences.
        for (const std::string& key : mkguidance::fixedWaveKeys())
            keys.insert(key);
        return keys;
    }

private:
    // Declared first and so destroyed last, after everything that works on its files. m_styles
    // likewise outlives the engine handle.
    testsupport::TempDeviceRoot m_root;
    testsupport::FakeStyleLoader m_styles;
    RetrievalEngine::RetrievalEngineHandle m_handle;
    RetrievalEngine::RetrievalEngineImpl* m_engine = nullptr;
    EngineIntfPtr m_access;
    RouteCalculationPtr m_calc;
    bool m_ok = false;
    std::string m_error;
};

// One row of the table: a route and the advice to look at on it. The points are longitude and
// latitude. The total counts the closing "Arrive": the first two rows share a route with three
// advices, the turn at index 0, the roundabout at index 1 and the arrival.
struct Junction {
    const char* name;
    FloatPoint from;
    FloatPoint to;
    std::size_t index; // the advice checked
    Listed expected; // its distance is not checked
    std::size_t advices;
};

// The junctions of the town, each reached by the route that passes it.
const Junction kJunctions[] = {
    { "turn onto the main road", { 9.000F, 49.999F }, { 9.012F, 49.997F }, 0,
        { "Turn", 4, 1, "", "B 12", "Birkenstraße", "Hauptstraße" }, 3 },
    { "roundabout exit 1", { 9.000F, 49.999F }, { 9.012F, 49.997F }, 1,
        { "Roundabout", 21, 1, "", "", "Marktkreisel", "Mühlweg" }, 3 },
    { "roundabout exit 2", { 9.003F, 50.000F }, { 9.014F, 50.000F }, 0,
        { "Roundabout", 22, 2, "", "", "Marktkreisel", "Ostallee" }, 2 },
    { "roundabout exit 3", { 9.003F, 50.000F }, { 9.011F, 50.0015F }, 0,
        { "Roundabout", 23, 3, "", "", "Marktkreisel", "Nordweg" }, 2 },
    { "signposted motorway exit", { 9.020F, 49.992F }, { 9.013F, 50.000F }, 0,
        { "ExitLeft", 2, 1, "12|Mühlenau", "", "Autobahn", "" }, 3 },
    { "motorway entry", { 9.013F, 50.000F }, { 9.020F, 50.004F }, 0,
        { "Turn", 2, 1, "", "A 7", "", "Autobahn" }, 2 },
    { "motorway junction", { 9.020F, 50.004F }, { 9.024F, 50.008F }, 0,
        { "HighwayKeepRight", 9, 1, "", "A 6", "Autobahn", "Westautobahn" }, 2 },
    { "link-piece chain", { 9.011F, 50.002F }, { 9.013F, 50.004F }, 0,
        { "Turn", 4, 1, "", "", "Nordweg", "Lindenweg" }, 2 },
    { "off the priority road", { 9.001F, 50.000F }, { 9.004F, 50.001F }, 0,
        { "Turn", 2, 1, "", "", "Hauptstraße", "Kirchgasse" }, 2 },
    { "T-junction out of the dead end", { 9.002F, 50.0015F }, { 9.004F, 50.001F }, 0,
        { "TStreet", 2, 1, "", "B 12", "Sackgasse", "Hauptstraße" }, 3 },
    { "fork, left branch", { 9.006F, 49.994F }, { 9.006F, 50.000F }, 0,
        { "KeepLeft", 8, 1, "", "", "Gabelstraße", "Linker Ast" }, 3 },
    { "fork, right branch", { 9.006F, 49.994F }, { 9.007F, 49.998F }, 0,
        { "KeepRight", 9, 1, "", "", "Gabelstraße", "Rechter Ast" }, 2 },
};

class GuidanceTownRoutesTest : public ::testing::TestWithParam<Form> { };

// Compares one advice per junction with the table and checks that each route ends in an arrival.
// It runs once for each form of the map set.
TEST_P(GuidanceTownRoutesTest, EachJunctionKind)
{
    GuidanceRoutes routes(GetParam());
    ASSERT_TRUE(routes.ok()) << routes.error();
    ASSERT_TRUE(routes.load(1));
    for (const Junction& j : kJunctions) {
        SCOPED_TRACE(j.name);
        const RouteCalcResult result = routes.route(j.from, j.to);
        ASSERT_EQ(result.status(), RouteCalculation::kFound);
        const std::vector<Listed> advices = routes.list(result);
        // The exact count also guards the access below, since each index in the table is smaller
        // than its count.
        ASSERT_EQ(advices.size(), j.advices);
        const Listed& got = advices[j.index];
        EXPECT_EQ(got.kind, j.expected.kind);
        EXPECT_EQ(got.code, j.expected.code);
        EXPECT_EQ(got.exit, j.expected.exit);
        EXPECT_EQ(got.signpost, j.expected.signpost);
        EXPECT_EQ(got.number, j.expected.number);
        EXPECT_EQ(got.from, j.expected.from);
        EXPECT_EQ(got.to, j.expected.to);
        EXPECT_EQ(advices.back().kind, "Arrive");
        EXPECT_EQ(advices.back().code, -1);
    }
}

// Both languages: each advice is heard with shrinking distances and
// sentences whose waves the wave maker makes; the destination comes last.
TEST_P(GuidanceTownRoutesTest, DriveThroughTheRoundabout)
{
    GuidanceRoutes routes(GetParam());
    ASSERT_TRUE(routes.ok()) << routes.error();
    for (std::uint32_t column : { 0U, 1U }) {
        SCOPED_TRACE(column);
        // The keys come first because waveKeys closes the configuration; the load after it opens
        // it again for the drive.
        const std::set<std::string> keys = routes.waveKeys(column);
        ASSERT_FALSE(keys.empty());
        ASSERT_TRUE(routes.load(column));
        const RouteCalcResult result = routes.route({ 9.000F, 49.999F }, { 9.012F, 49.997F });
        ASSERT_EQ(result.status(), RouteCalculation::kFound);
        const std::vector<Heard> heard = routes.drive(result, column, 10.0);
        ASSERT_GE(heard.size(), 3U);
        std::vector<int> codes;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            SCOPED_TRACE(routeUtf8(heard[i].sentence));
            // A new code opens a new group, while within a group each sentence must be nearer than
            // the one before. Codes heard as 4, 4, 21, 21, 21, -1, 31 shrink to 4, 21, -1, 31. The
            // first sentence takes the first branch, so i - 1 is never read at i = 0.
            if (codes.empty() || codes.back() != heard[i].code)
                codes.push_back(heard[i].code);
            else
                EXPECT_LT(heard[i].distance, heard[i - 1].distance);
            for (const std::u16string& name : sentenceWaveNames(heard[i].sentence)) {
                std::string key = routeUtf8(name);
                ASSERT_GT(key.size(), 4U);
                key.resize(key.size() - 4); // ".wav"
                EXPECT_TRUE(keys.count(key) == 1) << key;
            }
        }
        // The turn, the roundabout, the destination announced (no code: only
        // the arrival carries the at sign that ends the leg) and reached (code
        // 31): each once, in order.
        EXPECT_EQ(codes, (std::vector<int> { 4, 21, -1, 31 }));
        // The roundabout early (A1), near (A2a) and at it (A3); the turn,
        // 110 m after the start, only near and at it.
        for (const auto& [code, count] : { std::pair { 4, 2U }, std::pair { 21, 3U } }) {
            // Counts different texts, not how often something was said.
            std::set<std::u16string> sentences;
            for (const Heard& h : heard)
                if (h.code == code)
                    sentences.insert(h.sentence);
            EXPECT_EQ(sentences.size(), count) << "code " << code;
        }
        // The second language must not find the tables of the first still loaded.
        AdvisorConfig::resetForTests();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, GuidanceTownRoutesTest, ::testing::Values(Form::Plain, Form::Container),
    [](const ::testing::TestParamInfo<Form>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must
        // differ from each other.
        return info.param == Form::Plain ? "Plain" : "Container";
    });

// The same routes give the same advices from plain files and containers.
TEST(GuidanceTownFormsTest, PlainAndContainerAgree)
{
    std::vector<std::vector<Listed>> byForm;
    // The object lives for one pass, so the first map set is closed and its registrations are gone
    // before the second is built. Both use the same process-wide engine services and
    // configuration.
    for (Form form : { Form::Plain, Form::Container }) {
        GuidanceRoutes routes(form);
        ASSERT_TRUE(routes.ok()) << routes.error();
        ASSERT_TRUE(routes.load(1));
        std::vector<Listed> all;
        for (const Junction& j : kJunctions) {
            const RouteCalcResult result = routes.route(j.from, j.to);
            ASSERT_EQ(result.status(), RouteCalculation::kFound) << j.name;
            for (const Listed& l : routes.list(result))
                all.push_back(l);
        }
        byForm.push_back(all);
    }
    // The indexed comparison below is valid only for equal lengths. All junctions lie in one flat
    // list, so the index in the trace counts advices, not junctions.
    ASSERT_EQ(byForm[0].size(), byForm[1].size());
    for (std::size_t i = 0; i < byForm[0].size(); ++i) {
        const Listed& a = byForm[0][i];
        const Listed& b = byForm[1][i];
        SCOPED_TRACE(i);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.code, b.code);
        EXPECT_EQ(a.exit, b.exit);
        EXPECT_EQ(a.signpost, b.signpost);
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.from, b.from);
        EXPECT_EQ(a.to, b.to);
        // Checked here and not against the junction table: the exact distance is left open there,
        // but both forms have to agree on it.
        EXPECT_EQ(a.distance, b.distance);
    }
}

} // namespace
