// The guidance attributes of mapgen read back from the guidance test town, in
// both forms: the map's attribute words, route numbers and signposts through
// the retrieval engine, and the extra codes of the road network's links.
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/modules/cesfs.h"
#include "roadnet/crossinghandle.h"
#include "roadnet/crossingrecord.h"
#include "roadnet/linkiterator.h"
#include "roadnet/roadnetwork.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "tools/mapgen/generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace RetrievalEngine;
using testsupport::GeneratedMapSet;
using Form = GeneratedMapSet::Form;

// A copy of what the engine returns for one map element. SetUp fills one per element, so the tests
// can search names, groups and end points without asking the engine again.
struct Element {
    std::u16string name;
    std::vector<std::u16string> prefixes;
    std::uint32_t word = 0;
    std::uint16_t group = 0;
    std::uint16_t country = 0;
    std::vector<SignpostEntry> signposts;
    // The ends of the shape in stored order. The tests tell a link's start from its end by this
    // order.
    FloatPoint first {};
    FloatPoint last {};
};

// Builds an expected point by way of whole units of 1e-5 degree, so 9.002 becomes 900200 before
// toDegrees. Rounding matters: a product that lands just under a whole number would lose a unit if
// it were cut off.
FloatPoint at(double x, double y)
{
    return toDegrees(IntPoint { std::int32_t(std::lround(x * 1e5)), std::int32_t(std::lround(y * 1e5)) });
}

class GuidanceTownTest : public ::testing::TestWithParam<Form> {
protected:
    // Copies the chosen form of the map set into a temporary device root, opens it with the
    // engine, lays the road network over that engine and then reads every element into m_elements.
    // A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        const GeneratedMapSet& set = GeneratedMapSet::guidanceTown();
        ASSERT_TRUE(set.ok()) << set.error();
        ASSERT_TRUE(set.copyInto(m_root, GetParam()));
        platform::cesfs::registerModule();
        m_handle = RetrievalEngineImpl::createWithOwnCache(1024);
        ASSERT_TRUE(m_handle);
        // Borrowed from m_handle, which keeps the ownership; the pointer is good only while that
        // handle lives.
        m_engine = static_cast<RetrievalEngineImpl*>(m_handle.get());
        ASSERT_TRUE(m_engine->open(set.levelList().c_str()));
        m_network = RoadNetwork::create(
            set.profile().c_str(), EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(m_engine)));
        ASSERT_TRUE(m_network);
        // Used only to turn an element's index into its id; no map files are built with it here.
        const testsupport::MapFilesBuilder ids;
        // There is no count to loop to: the first index without an element ends the loop, so the
        // indices have to run without gaps from 0.
        for (std::size_t i = 0;; ++i) {
            RetrievalEngine::MapElementHandle e;
            if (!m_engine->elementById(e, ids.idOf(i)))
                break;
            Element info;
            // The stored text holds every name; the first is the main one.
            std::vector<std::u16string> names;
            (void)e->nameAlternatives(names);
            // An unnamed element keeps an empty name, which is how the row with the name u"" finds
            // the motorway link.
            info.name = names.empty() ? u"" : names.front();
            (void)e->namePrefixes(info.prefixes);
            info.word = e->attributeWord();
            info.group = e->groupNumber();
            info.country = e->countryCode();
            (void)e->signposts(info.signposts);
            std::vector<FloatPoint> points;
            ASSERT_TRUE(e->shapePoints(points));
            info.first = points.front();
            info.last = points.back();
            m_elements.emplace(ids.idOf(i), std::move(info));
        }
    }

    void TearDown() override
    {
        // The network was created on top of the engine, so it is let go before the engine closes,
        // and the handle that owns the engine goes last.
        m_network = {};
        m_elements.clear();
        // Still null when SetUp stopped before the engine was created.
        if (m_engine)
            m_engine->close();
        m_handle = {};
    }

    // The element of that name with an end at p.
    const Element* named(const std::u16string& name, FloatPoint p, std::uint32_t* id = nullptr) const
    {
        // Either end may match, so the drawing direction does not matter. The map is ordered by
        // id, so the lowest id wins if several elements fit.
        for (const auto& [key, e] : m_elements)
            if (e.name == name && (pointsEqual(e.first, p) || pointsEqual(e.last, p))) {
                if (id)
                    *id = key;
                // Points into m_elements and stays valid until TearDown clears the map.
                return &e;
            }
        return nullptr;
    }

    // The extra code of the segment's level-0 link leaving the crossing at p.
    std::uint32_t linkCode(FloatPoint p, std::uint32_t segment)
    {
        // One unit of 1e-5 degree to each side. Near 50 a float steps by about 3.8e-6, so this
        // margin survives rounding, while one of 1e-6 would vanish and leave a box without height.
        FloatBox box { p.x - 1e-5f, p.y - 1e-5f, p.x + 1e-5f, p.y + 1e-5f };
        for (CrossingHandlePtr c = m_network->crossingsInBox(box, 0); c && c->isValid(); c->next()) {
            const CrossingRecord& record = c->cursor().record();
            for (std::uint32_t i = 0; i < linkCount(record); ++i)
                if (segmentId(record, i) == segment)
                    return extraCode(record, i);
        }
        // No row expects this value, so a link that is not found fails the comparison even where
        // the expected code is 0.
        return 0xFFFFFFFFu;
    }

    testsupport::TempDeviceRoot m_root;
    testsupport::ScopedFakeMapDisplay m_display;
    RetrievalEngineHandle m_handle;
    RetrievalEngineImpl* m_engine = nullptr;
    RoadNetworkPtr m_network;
    // Keyed by element id, the same number that segmentId and a signpost's value are compared
    // with.
    std::map<std::uint32_t, Element> m_elements;
};

TEST_P(GuidanceTownTest, StatementsArriveAsTheReadersMapThem)
{
    constexpr std::uint32_t kRoundabout = 1U << 4, kLink = 1U << 11, kPriority = (1U << 21) | (1U << 22),
                            kSignpost = 1U << 24, kPlaceName = 1U << 26, kFork = 0xFFU << 12;
    struct Row {
        const char16_t* name;
        FloatPoint end;
        std::uint32_t set; // bits that must be set
        std::uint32_t clear; // bits that must be clear
        std::uint32_t forkField; // bits 12-19
        std::vector<std::u16string> prefixes;
    };
    // A mask of 0 in set or clear checks nothing, but the fork field is compared in every row, so
    // 0 there demands that bits 12 to 19 are all clear.
    const Row rows[] = {
        { u"Hauptstraße", at(9.002, 50.0), kPriority, kRoundabout | kLink | kSignpost | kPlaceName, 0,
            { u"B 12" } },
        { u"Kirchgasse", at(9.004, 50.0), 0, kPriority | kRoundabout, 0, {} },
        { u"Marktkreisel", at(9.011, 49.999), kRoundabout, kPriority | kLink, 0, {} },
        { u"Nordweg", at(9.011, 50.001), kPlaceName, kRoundabout, 0, {} },
        { u"", at(9.0115, 50.0035), kLink, kRoundabout, 0, {} },
        { u"Gabelstraße", at(9.006, 49.996), 0, 0, 0x2, {} },
        { u"Rechter Ast", at(9.006, 49.996), 0, 0, 0x4, {} },
        { u"Linker Ast", at(9.006, 49.996), 0, 0, 0x4, {} },
        { u"Autobahn", at(9.02, 49.998), kSignpost, kRoundabout, 0, { u"A 7" } },
        { u"Westautobahn", at(9.02, 50.008), 0, kSignpost, 0, { u"A 6" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - rows));
        const Element* e = named(row.name, row.end);
        ASSERT_NE(e, nullptr);
        // Comparing with the whole mask demands every bit: a word with bit 21 but not bit 22 fails
        // kPriority.
        EXPECT_EQ(e->word & row.set, row.set);
        EXPECT_EQ(e->word & row.clear, 0U);
        // Shifted down to bit 0: a word with only bit 13 set in the field gives 0x2, as for
        // Gabelstraße, and bit 14 gives 0x4, as for its two branches.
        EXPECT_EQ((e->word & kFork) >> 12, row.forkField);
        EXPECT_EQ(e->prefixes, row.prefixes);
        EXPECT_EQ(e->country, 17);
    }
}

TEST_P(GuidanceTownTest, SignpostPointsFromTheMotorwayToItsExit)
{
    // Stays 0 if no element fits, which the ASSERT below takes as not found.
    std::uint32_t rampId = 0;
    // The exit ramp leaves the motorway at 9.02 49.998 (the unnamed motorway link).
    for (const auto& [id, e] : m_elements)
        if (e.group == 1015 && pointsEqual(e.first, at(9.02, 49.998)))
            rampId = id;
    ASSERT_NE(rampId, 0U);
    const Element* motorway = named(u"Autobahn", at(9.02, 49.998));
    ASSERT_NE(motorway, nullptr);
    ASSERT_EQ(motorway->signposts.size(), 1U);
    EXPECT_EQ(motorway->signposts[0].value, rampId);
    EXPECT_EQ(motorway->signposts[0].code, "12");
    EXPECT_EQ(motorway->signposts[0].text, u"Mühlenau");
}

TEST_P(GuidanceTownTest, LinksCarryTheRoundaboutRampAndConnectingCodes)
{
    ASSERT_TRUE(m_network->additionalAttributes());
    struct Row {
        FloatPoint start;
        std::uint16_t group;
        std::uint32_t code;
    };
    // Group 1015 stands for both ramps and the connecting road, so the start point is needed to
    // tell them apart.
    const Row rows[] = {
        { at(9.01, 50.0), 1050, 2 }, // roundabout
        { at(9.02, 49.998), 1015, 5 }, // exit ramp
        { at(9.014, 50.0), 1015, 5 }, // entry ramp
        { at(9.02, 50.006), 1015, 4 }, // connecting road
        { at(9.0, 50.0), 1030, 0 }, // a plain street
    };
    for (const Row& row : rows) {
        std::uint32_t segment = 0;
        // Compares the first point only, since linkCode then looks for the link at the crossing
        // where the segment starts.
        for (const auto& [id, e] : m_elements)
            if (e.group == row.group && pointsEqual(e.first, row.start))
                segment = id;
        ASSERT_NE(segment, 0U) << row.group;
        EXPECT_EQ(linkCode(row.start, segment), row.code) << row.group;
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothForms, GuidanceTownTest, ::testing::Values(Form::Plain, Form::Container), [](const auto& info) {
        // Becomes the last part of the test's name, so a failure shows which form it came from.
        return info.param == Form::Plain ? std::string("Plain") : std::string("Container");
    });

// Descriptions that misuse the new statements are refused with their line.
TEST(GuidanceStatements, RefusedWithTheirLine)
{
    const std::string head = "dataset \"t\"\ncountry 17 \"Deutschland\"\nstate 9 \"Bayern\"\n"
                             "street \"A\" class residential : 9.0 50.0, 9.001 50.0\n";
    struct Case {
        std::string line;
        std::string error;
    };
    // Each line is meant to fail for one reason: the second roundabout does close, leaving only
    // "against" to refuse, 919 lies just under the range, and the long code has 7 bytes.
    const Case cases[] = {
        { "street \"R\" roundabout class tertiary : 9.0 50.0, 9.001 50.001",
            "a roundabout is a closed street" },
        { "street \"R\" roundabout against class tertiary : 9.0 50.0, 9.001 50.001, 9.002 50.0, 9.0 50.0",
            "a roundabout is one way along the drawing" },
        { "street \"R\" ramp connecting class motorway_link : 9.0 50.0, 9.001 50.001", "not both" },
        { "street \"R\" number \"B/1\" class primary : 9.0 50.0, 9.001 50.001", "route number" },
        { "place \"P\" type 919 : 9.0 50.0", "920 to 923" },
        { "signpost \"A\" \"B\" at 9.0 50.0 code \"1\" text \"X\"", "no element at the junction" },
        { "signpost \"A\" \"A\" at 9.0 50.0 code \"1234567\" text \"X\"", "at most 6 bytes" },
        { "fork \"A\" at 9.0 50.0", "branch" },
    };
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "trekko-gd-statements";
    // The folder name is fixed, so leftovers of an interrupted run are cleared first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        {
            // The unnamed stream is destroyed at the end of the statement, which writes out and
            // closes the file before the generator reads it.
            std::ofstream(dir / "town.txt") << head << c.line << "\n";
        }
        const mapgen::Result r
            = mapgen::generateFromFile((dir / "town.txt").string(), (dir / "out").string(), {});
        // EXPECT rather than ASSERT lets the remaining cases run and the folder be removed after a
        // failure.
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("town.txt:5:"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
