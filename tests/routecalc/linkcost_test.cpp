// Link speeds and costs over the links of one crossing: class speeds, flag
// bits, traffic bytes in both directions, the class-24 rule, an access zone,
// the mixed mode's entry link, closed links and packed attribute codes.
#include "routecalc/search/routesearchengine.h"

#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/routecalc/linknetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using testsupport::LevelLink;
using testsupport::RoadLevelWriter;
using testsupport::WrittenLevel;

// A road from crossing 0 (A) to a crossing of its own, both ways.
struct Road {
    std::uint32_t segment;
    std::uint32_t roadType;
    bool extraFlag = false; // + 32
    std::uint32_t extraCode = 0; // 64 << (code - 1)
    std::uint32_t length = 1000;
    std::optional<std::uint8_t> traffic; // one way, away from A
};

enum : std::uint32_t {
    kAccess = 1, // A's first link: not drivable for local access (kind 2)
    kClass3,
    kClass3Flag,
    kCap20,
    kPercent20,
    kPercent100,
    kCapZero,
    kPercentZero,
    kCap50,
    kPercent80,
    kClass5,
    kClass24,
    kClass24Bit11,
    kClass8,
};

const std::vector<Road>& roads()
{
    static const std::vector<Road> list = {
        { kAccess, 3, false, 0, 1000, std::nullopt },
        { kClass3, 3, false, 0, 1000, std::nullopt },
        { kClass3Flag, 3, true, 0, 1000, std::nullopt },
        { kCap20, 8, false, 0, 1000, 0x8A },
        { kPercent20, 8, false, 0, 1000, 0x0A },
        { kPercent100, 8, false, 0, 1000, 0x32 },
        { kCapZero, 8, false, 0, 1000, 0x80 },
        { kPercentZero, 8, false, 0, 1000, 0x00 },
        { kCap50, 8, false, 0, 1000, 0x80 | 25 },
        { kPercent80, 8, false, 0, 1000, 40 },
        { kClass5, 5, false, 0, 1000, std::nullopt },
        { kClass24, 24, false, 0, 1000, std::nullopt },
        { kClass24Bit11, 24, false, 6, 1000, std::nullopt },
        { kClass8, 8, false, 0, 1000, std::nullopt },
    };
    return list;
}

class LinkCostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RoadLevelWriter w;
        w.pageSize = 1024;
        w.addCrossing(8.0F, 49.0F);
        for (std::size_t i = 0; i < roads().size(); ++i) {
            const Road& r = roads()[i];
            const double angle = double(i) * 0.4;
            const std::uint32_t b
                = w.addCrossing(8.0F + float(0.01 * std::cos(angle)), 49.0F + float(0.01 * std::sin(angle)));
            LevelLink there;
            there.from = 0;
            there.to = b;
            there.lengthMetres = r.length;
            there.directionCode = 2;
            there.roadType = r.roadType;
            there.extraFlag = r.extraFlag;
            there.extraCode = r.extraCode;
            there.segmentId = r.segment;
            LevelLink back = there;
            back.from = b;
            back.to = 0;
            w.addLink(there);
            w.addLink(back);
        }
        // Local access (kind 2) may not drive A's first link.
        w.crossings[0].attributeD = { 0x4000U | (2U << 6) | (0U << 4) | 0U };
        m_level = w.write();
        m_network = testsupport::openLinkNetwork(m_root.path(), m_level, true);
        ASSERT_TRUE(m_network);
        for (const Road& r : roads()) {
            if (r.traffic) {
                ASSERT_TRUE(
                    m_network->attachTraffic(testsupport::trafficAt(m_level, 0, r.segment, *r.traffic, 1)));
            }
        }
        m_a = m_network->crossingAt(testsupport::crossingKey(m_level, 0));
        ASSERT_TRUE(m_a);
        m_engine.roadNetwork = m_network;
    }

    LinkIteratorPtr link(std::uint32_t segment)
    {
        LinkIteratorPtr it = testsupport::linkWithSegment(*m_network, *m_a, segment);
        EXPECT_TRUE(it->isValid()) << segment;
        return it;
    }

    static float fastest(float speed, std::uint32_t length, bool addition)
    {
        const float cost = (1.0F / speed) * float(length);
        return addition ? float(double(cost) + 0.2) : cost;
    }

    testsupport::TempDeviceRoot m_root;
    WrittenLevel m_level;
    RoadNetworkPtr m_network;
    CrossingHandlePtr m_a;
    RouteSearchEngine m_engine;
};

TEST_F(LinkCostTest, SpeedsAndCostsInTheFastestMode)
{
    const float impassable = RouteSearchEngine::kImpassable;
    struct Case {
        std::uint32_t segment;
        float forwardSpeed; // weighted, direction 1
        float forwardCost;
        float backwardCost; // no traffic that way
    };
    const float plain90 = fastest(90, 1000, true);
    const Case cases[] = {
        { kClass3, 85, fastest(85, 1000, true), fastest(85, 1000, true) },
        { kClass3Flag, 85, fastest(85, 1000, false), fastest(85, 1000, false) },
        { kCap20, 20, fastest(20, 1000, true), plain90 },
        { kPercent20, 18, fastest(18, 1000, true), plain90 },
        { kPercent100, 90, plain90, plain90 },
        { kCapZero, 0, impassable, plain90 },
        { kPercentZero, 0, impassable, plain90 },
        { kCap50, 50, fastest(50, 1000, true), plain90 },
        { kPercent80, 72, fastest(72, 1000, true), plain90 },
    };
    for (const Case& c : cases) {
        LinkIteratorPtr it = link(c.segment);
        EXPECT_FLOAT_EQ(m_engine.linkSpeed(*it, true, true), c.forwardSpeed) << c.segment;
        EXPECT_EQ(m_engine.linkCost(*it, 1), c.forwardCost) << c.segment;
        EXPECT_EQ(m_engine.linkCost(*it, 0), c.backwardCost) << c.segment;
    }
    // 1000 / 85 + 0.2, and without the addition for a code of 16 and above.
    EXPECT_NEAR(m_engine.linkCost(*link(kClass3), 1), 11.9647F, 1e-4F);
    EXPECT_NEAR(m_engine.linkCost(*link(kClass3Flag), 1), 11.7647F, 1e-4F);
    // Unweighted speeds see no traffic.
    EXPECT_FLOAT_EQ(m_engine.linkSpeed(*link(kCap20), true, false), 90.0F);
    EXPECT_FLOAT_EQ(m_engine.linkSpeed(*link(kCap20), false, true), 90.0F);
    // Without traffic in the request the bytes are not read.
    m_engine.trafficEnabled = 0;
    EXPECT_FLOAT_EQ(m_engine.linkSpeed(*link(kCapZero), true, true), 90.0F);
    EXPECT_EQ(m_engine.linkCost(*link(kCap20), 1), plain90);
}

TEST_F(LinkCostTest, MixedAndShortestCosts)
{
    m_engine.settings.routeMode = 2;
    m_engine.settings.classSpeed[5] = 50.0F;
    m_engine.settings.buildSpeedTable();
    const float k = 0.033333335F;
    // f = 0.3 at 50 km/h: about 24 for 1000 m, plus 0.7 × 0.2 for a code below 16.
    const float plain = (0.7F / 50.0F + 0.3F * k) * 1000.0F;
    EXPECT_NEAR(plain, 24.0F, 1e-4F);
    EXPECT_EQ(m_engine.travelCost(16, 1000, 50.0F), plain);
    EXPECT_EQ(m_engine.linkCost(*link(kClass5), 1), float(double(plain) + double(0.7F) * 0.2));
    m_engine.settings.routeMode = 0;
    EXPECT_EQ(m_engine.linkCost(*link(kClass5), 1), k * 1000.0F);
}

// Running backwards in the mixed mode, a link is priced with the code of the
// entry link of the crossing being expanded.
TEST_F(LinkCostTest, MixedModeTakesTheEntryLinkCodeBackwards)
{
    m_engine.settings.routeMode = 2;
    LinkIteratorPtr it = link(kClass3);
    const float own = m_engine.linkCost(*it, 0);
    NodeEntry entry;
    entry.setLinkIndex(2);
    m_engine.currentEntry = &entry;
    m_engine.destinationLinksB = link(kClass3Flag);
    const float s = 85.0F;
    const float withFlagCode = m_engine.travelCost(35, 1000, s);
    EXPECT_EQ(m_engine.linkCost(*it, 0), withFlagCode);
    EXPECT_NE(withFlagCode, own);
    EXPECT_EQ(m_engine.linkCost(*it, 1), own); // forwards: its own code
    entry.setLinkIndex(NodeEntry::kNoLink);
    EXPECT_EQ(m_engine.linkCost(*it, 0), own); // no entry link
}

TEST_F(LinkCostTest, ClassTwentyFour)
{
    LinkIteratorPtr plain = link(kClass24);
    LinkIteratorPtr bit11 = link(kClass24Bit11);
    EXPECT_EQ(plain->flags(), 24U);
    EXPECT_EQ(bit11->flags(), 24U | 0x800U);
    // preferenceFactor[18] exactly 1.0: 0.5 km/h, for every kind but 12.
    EXPECT_EQ(m_engine.linkCost(*plain, 1), 2000.0F);
    EXPECT_EQ(m_engine.linkCost(*bit11, 1), 100.0F); // bit 11 takes it out of the rule
    m_engine.settings.vehicleKind = 12;
    EXPECT_EQ(m_engine.linkCost(*plain, 1), 100.0F);
    m_engine.settings.vehicleKind = 1;
    m_engine.settings.preferenceFactor[18] = 0.9F;
    m_engine.settings.buildSpeedTable();
    EXPECT_EQ(m_engine.linkCost(*plain, 1), 100.0F);
    // A class-24 link whose speed is 0 is still priced at 0.5 km/h by the rule.
    m_engine.settings.preferenceFactor[18] = 1.0F;
    m_engine.settings.preferenceIndex[8] = 4;
    m_engine.settings.buildSpeedTable();
    EXPECT_EQ(m_engine.linkCost(*plain, 1), 2000.0F);
    EXPECT_EQ(m_engine.linkCost(*link(kClass8), 1), RouteSearchEngine::kImpassable);
}

// From a crossing with attribute lists, a link whose one-way rules differ
// for local access is priced at 1 km/h (not for kinds 2, 3, 4, 9 and 12).
TEST_F(LinkCostTest, AccessZone)
{
    EXPECT_TRUE(m_a->hasAttributes());
    EXPECT_TRUE(m_engine.differsForAccess(*m_a, kAccess));
    EXPECT_TRUE(m_engine.differsForAccess(*m_a, -1)); // the first link
    EXPECT_FALSE(m_engine.differsForAccess(*m_a, kClass3));
    EXPECT_FALSE(m_engine.differsForAccess(*m_a, 999)); // on no link: 0 and 0
    const float normal = fastest(85, 1000, true);
    EXPECT_EQ(m_engine.linkCost(*link(kAccess), 1), normal);
    m_engine.destinationCrossing = m_a;
    EXPECT_EQ(m_engine.linkCost(*link(kAccess), 1), fastest(1, 1000, true));
    EXPECT_EQ(m_engine.linkCost(*link(kClass3), 1), normal);
    for (const std::int32_t kind : { 2, 3, 4, 9, 12 }) {
        m_engine.settings.vehicleKind = kind;
        EXPECT_EQ(m_engine.linkCost(*link(kAccess), 1), normal) << kind;
    }
}

TEST_F(LinkCostTest, ClosedLinks)
{
    EXPECT_TRUE(m_engine.linkClosed(*link(kPercentZero), 1));
    EXPECT_TRUE(m_engine.linkClosed(*link(kCapZero), 1));
    EXPECT_FALSE(m_engine.linkClosed(*link(kPercentZero), 2));
    EXPECT_FALSE(m_engine.linkClosed(*link(kCap20), 1));
    EXPECT_FALSE(m_engine.linkClosed(*link(kClass3), 1));
    // A link its preference stops is not closed by traffic.
    m_engine.settings.preferenceIndex[8] = 4;
    EXPECT_FALSE(m_engine.linkClosed(*link(kPercentZero), 1));
}

TEST_F(LinkCostTest, StartPieceCost)
{
    LinkIteratorPtr it = link(kClass3);
    const LinkRef far = it->targetRef();
    const std::uint32_t back = it->reverseIndex();
    // No start link: nothing.
    EXPECT_EQ(m_engine.startPieceCost(far, back), 0.0F);
    // The start lies 300 m from A along the link; its reference point is A.
    RoutePointCandidate& start = m_engine.lastSearch.startCandidate;
    start.link = std::int32_t(kClass3);
    start.refX = 8.0F;
    start.refY = 49.0F;
    start.offset = 300.0F;
    // From the far crossing the piece is the rest of the link; from A the offset.
    EXPECT_EQ(m_engine.startPieceCost(far, back), (1.0F / 85.0F) * 700.0F);
    std::uint32_t index = 0;
    for (LinkIteratorPtr i = m_network->makeLinkIterator(*m_a, 0, 0); i->segmentId() != kClass3; i->next())
        ++index;
    EXPECT_EQ(m_engine.startPieceCost(testsupport::crossingKey(m_level, 0), index), (1.0F / 85.0F) * 300.0F);
}

TEST(PackedAttributeCodes, RoundTrips)
{
    const RouteCalcSettings s;
    for (const std::uint32_t code :
        { 3U, 35U, 3U | 64U, 5U | 2048U, 7U | 256U | 1024U, 24U, 25U | 512U, 2U | 128U | 2048U }) {
        const std::uint16_t packed = RouteSearchEngine::packAttributeCode(code);
        EXPECT_EQ(packed & 0xFF, code & 0xFF);
        EXPECT_EQ(RouteSearchEngine::speedOfPackedCode(s, packed), float(s.speedTable[code])) << code;
    }
    EXPECT_EQ(RouteSearchEngine::packAttributeCode(0xFFF), 0x78FF);
    // Classes 16 to 23 with bit 4 read only the low byte.
    EXPECT_EQ(RouteSearchEngine::speedOfPackedCode(s, RouteSearchEngine::packAttributeCode(16 | 256)),
        float(s.speedTable[16]));
    EXPECT_NE(s.speedTable[16], s.speedTable[16 | 256]);
}

TEST_F(LinkCostTest, LinkAttributeCodeCarriesTheDirection)
{
    LinkIteratorPtr it = link(kClass24Bit11);
    EXPECT_EQ(RouteSearchEngine::linkAttributeCode(*it), 24 | (2 << 8) | (1 << 14));
}

TEST(RouteSearchEngine, CarLikeKinds)
{
    RouteSearchEngine engine;
    std::vector<std::int32_t> carLike;
    for (std::int32_t kind = 0; kind <= 13; ++kind) {
        engine.settings.vehicleKind = kind;
        if (engine.isCarLike())
            carLike.push_back(kind);
    }
    EXPECT_EQ(carLike, (std::vector<std::int32_t> { 1, 4, 5, 6, 7, 8, 10, 11 }));
    EXPECT_EQ(engine.trafficEnabled, 1);
    EXPECT_EQ(engine.lastSearch.empty, 1);
}

} // namespace
