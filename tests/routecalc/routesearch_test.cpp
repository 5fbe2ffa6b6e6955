// The route search's driver: result codes of snapping and seeding, the seeds
// in the node table and the open list, access zones, corridors, the entry
// into the top level, the reuse of a stored first phase and the retry with
// fewer levels.
#include "routecalc/search/routesearchengine.h"

#include "roadnet/cachebudget.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/roadnet/gridnetwork.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/roadnet/turnawarerouter.h"
#include "testsupport/routecalc/linknetwork.h"
#include "testsupport/routecalc/routecheck.h"
#include "testsupport/routecalc/searchfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::candidateAtPoint;
using testsupport::candidateOnLink;
using testsupport::LevelLink;
using testsupport::RoadGraph;
using testsupport::RoadLevelWriter;
using testsupport::WrittenLevel;

// Metres per degree of longitude and latitude near the test roads.
double metresPerLon() { return geoDistance(FloatPoint { 8.0F, 49.0F }, 8.01F, 49.0F) / 0.01; }
double metresPerLat() { return geoDistance(FloatPoint { 8.0F, 49.0F }, 8.0F, 49.01F) / 0.01; }
FloatPoint at(double eastMetres, double northMetres)
{
    return { float(8.0 + eastMetres / metresPerLon()), float(49.0 + northMetres / metresPerLat()) };
}

// Segments of the star network around the hub H.
enum : std::uint32_t {
    kPlain = 1, // H-F1, both ways
    kDeadEnd = 2, // H-F2, F2 has no other road
    kClosed = 3, // H-F3, direction code 0, class 3
    kClass28 = 4, // H-F4, direction code 0, class 28
    kTraffic = 6, // H-F6, closed by traffic both ways
    kOneWay = 7, // H-F7, one way from H; local access restricted at both ends
    kOneWayP = 8, // P-Q, one way from P
    kDestination = 11, // F1-G1, 200 m, both ways
    kBeyondQ = 12, // Q-R
    kBeforeP = 13, // P-F1
};

// One list C or D entry: link index, value, class, last.
std::uint32_t classEntry(std::uint32_t link, std::uint32_t value, std::uint32_t vehicleClass)
{
    return 0x4000U | (vehicleClass << 6) | (value << 4) | link;
}

class RouteSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RoadLevelWriter w;
        w.pageSize = 1024;
        w.keepLinkOrder = true;
        const auto add = [&](FloatPoint p) { return w.addCrossing(p.x, p.y); };
        m_h = add(at(0, 0));
        const std::uint32_t f1 = add(at(1000, 0));
        const std::uint32_t f2 = add(at(0, 1000));
        const std::uint32_t f3 = add(at(-1000, 0));
        const std::uint32_t f4 = add(at(0, -1000));
        const std::uint32_t f6 = add(at(700, 700));
        m_f7 = add(at(-700, -700));
        m_g1 = add(at(1200, 0));
        m_p = add(at(1000, 500));
        const std::uint32_t q = add(at(1100, 500));
        const std::uint32_t r = add(at(1300, 500));
        const auto link = [&](std::uint32_t from, std::uint32_t to, std::uint32_t length,
                              std::uint32_t segment, std::uint32_t type, std::uint32_t code) {
            LevelLink l;
            l.from = from;
            l.to = to;
            l.lengthMetres = length;
            l.segmentId = segment;
            l.roadType = type;
            l.directionCode = code;
            w.addLink(l);
        };
        const auto road = [&](std::uint32_t a, std::uint32_t b, std::uint32_t length, std::uint32_t segment,
                              std::uint32_t type, std::uint32_t codeAtA, std::uint32_t codeAtB) {
            link(a, b, length, segment, type, codeAtA);
            link(b, a, length, segment, type, codeAtB);
        };
        // H's links in this order: kPlain 0, kDeadEnd 1, kClosed 2, kClass28 3, kTraffic 4, kOneWay 5.
        road(m_h, f1, 1000, kPlain, 3, 2, 2);
        road(m_h, f2, 1000, kDeadEnd, 3, 2, 2);
        road(m_h, f3, 1000, kClosed, 3, 0, 0);
        road(m_h, f4, 1000, kClass28, 28, 0, 0);
        road(m_h, f6, 1000, kTraffic, 3, 2, 2);
        road(m_h, m_f7, 1000, kOneWay, 3, 1, 3);
        road(f1, m_g1, 200, kDestination, 3, 2, 2);
        road(m_p, q, 100, kOneWayP, 3, 1, 3);
        road(q, r, 200, kBeyondQ, 3, 2, 2);
        road(m_p, f1, 500, kBeforeP, 3, 2, 2);
        // Local access may drive kOneWay only towards H.
        w.crossings[m_h].attributeC = { classEntry(5, 2, 2) };
        w.crossings[m_f7].attributeC = { classEntry(0, 1, 2) };
        m_level = w.write();
        for (const testsupport::LevelCrossing& c : w.crossings)
            m_graph.crossings.push_back({ c.position, 0, {} });
        for (const LevelLink& l : w.links) {
            if (l.from < l.to)
                m_graph.links.push_back(
                    { l.from, l.to, l.segmentId, l.lengthMetres, l.roadType, l.directionCode });
        }
        m_network = testsupport::openLinkNetwork(m_root.path(), m_level, false);
        ASSERT_TRUE(m_network);
        ASSERT_TRUE(m_network->attachTraffic(testsupport::trafficAt(m_level, m_h, kTraffic, 0, 0)));
        m_engine.setRoadNetwork(m_network);
    }

    RoutePointCandidate on(std::uint32_t segment, float offset, bool fromFirst = true) const
    {
        return candidateOnLink(m_graph, segment, offset, fromFirst);
    }
    CrossingHandlePtr crossing(std::uint32_t index) const
    {
        return m_network->crossingAt(testsupport::crossingKey(m_level, index));
    }
    std::uint32_t idOf(std::uint32_t index) const { return m_level.ids[index]; }

    testsupport::TempDeviceRoot m_root;
    WrittenLevel m_level;
    RoadGraph m_graph;
    RoadNetworkPtr m_network;
    RouteSearchEngine m_engine;
    std::uint32_t m_h = 0, m_f7 = 0, m_g1 = 0, m_p = 0;
};

TEST_F(RouteSearchTest, ResultCodesOfSnappingAndSeeding)
{
    const RoutePointCandidate destination = on(kDestination, 50.0F);
    // 3000 m and 6000 m north of the northernmost crossing (F2).
    const FloatPoint near = at(0, 1000 + 3000);
    const FloatPoint far = at(0, 1000 + 6000);
    struct Case {
        const char* name;
        RoutePointCandidate start;
        RoutePointCandidate destination;
        std::uint8_t keepHeading;
        std::uint8_t traffic;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        { "heading kept", on(kPlain, 100.0F), destination, 1, 1, 6 },
        { "start 3000 m away", candidateAtPoint(near.x, near.y), destination, 0, 1, 6 },
        { "start 6000 m away", candidateAtPoint(far.x, far.y), destination, 0, 1, 21 },
        { "destination 6000 m away", on(kPlain, 100.0F), candidateAtPoint(far.x, far.y), 0, 1, 22 },
        { "start closed by traffic", on(kTraffic, 100.0F), destination, 0, 1, 17 },
        { "start traffic not consulted", on(kTraffic, 100.0F), destination, 0, 0, 6 },
        { "destination closed by traffic", on(kPlain, 100.0F), on(kTraffic, 100.0F), 0, 1, 18 },
        { "destination traffic not consulted", on(kPlain, 100.0F), on(kTraffic, 100.0F), 0, 0, 6 },
        { "dead end ahead", on(kDeadEnd, 100.0F), destination, 1, 1, 23 },
        { "dead end, heading free", on(kDeadEnd, 100.0F), destination, 0, 1, 6 },
        { "start not drivable", on(kClosed, 100.0F), destination, 0, 1, 24 },
        { "start class 28", on(kClass28, 100.0F), destination, 0, 1, 26 },
        { "destination not drivable", on(kPlain, 100.0F), on(kClosed, 100.0F), 0, 1, 27 },
        { "destination class 28", on(kPlain, 100.0F), on(kClass28, 100.0F), 0, 1, 29 },
        { "one way restricted for access", on(kOneWay, 100.0F), destination, 0, 1, 31 },
        { "destination restricted for access", on(kPlain, 100.0F), on(kOneWay, 100.0F, false), 0, 1, 32 },
        { "one way against, heading kept", on(kOneWay, 100.0F, false), destination, 1, 1, 33 },
    };
    for (const Case& c : cases) {
        RouteSearchRequest request;
        request.keepHeading = c.keepHeading;
        request.trafficEnabled = c.traffic;
        EXPECT_EQ(m_engine.search(c.start, c.destination, request), c.expected) << c.name;
        if (c.expected != 6) {
            EXPECT_EQ(m_engine.totalDistance(), -1.0F) << c.name;
            EXPECT_EQ(m_engine.totalTimeHours(), -1.0F) << c.name;
        } else {
            EXPECT_GT(m_engine.totalDistance(), 0.0F) << c.name;
        }
    }
}

TEST_F(RouteSearchTest, IdenticalCandidatesBeforeTheNetworkIsTouched)
{
    RouteSearchEngine engine;
    testsupport::FakeRouteProgress progress;
    engine.setProgress(&progress);
    const RoutePointCandidate point = on(kPlain, 10.0F);
    EXPECT_EQ(engine.search(point, point, RouteSearchRequest {}), 30);
    EXPECT_TRUE(progress.percentages.empty());
    // Without a network nothing snaps.
    EXPECT_EQ(engine.search(point, on(kPlain, 20.0F), RouteSearchRequest {}), 21);
}

TEST_F(RouteSearchTest, LinksMissingAtTheirCrossingsAndUnusableClasses)
{
    const CrossingHandlePtr h = crossing(m_h);
    const CrossingHandlePtr g1 = crossing(m_g1);
    RouteSearchRequest request;
    // kDestination does not meet H.
    EXPECT_EQ(
        m_engine.seedSearch(*h, on(kDestination, 10.0F), *g1, on(kDestination, 50.0F, false), request), 33);
    EXPECT_EQ(m_engine.seedSearch(*h, on(kPlain, 10.0F), *h, on(kDestination, 50.0F), request), 34);
    EXPECT_EQ(m_engine.seedFinalPhase(*h, on(kDestination, 10.0F), on(kPlain, 1.0F), request), 33);

    struct Case {
        std::uint32_t segment;
        std::uint32_t roadType;
        std::int32_t start, destination;
    };
    // Class 26 reads as 24.
    const std::vector<Case> cases
        = { { 1, 24, 25, 28 }, { 2, 26, 25, 28 }, { 3, 28, 26, 29 }, { 4, 3, 24, 27 }, { 5, 12, 24, 27 } };
    RoadLevelWriter w;
    w.addCrossing(8.0F, 49.0F);
    for (const Case& c : cases) {
        const std::uint32_t b = w.addCrossing(8.0F + 0.001F * float(c.segment), 49.001F);
        w.addRoad(0, b, 100, c.segment, c.roadType, 2);
    }
    const WrittenLevel level = w.write();
    const RoadNetworkPtr network = testsupport::openLinkNetwork(m_root.path(), level, false, "classes");
    ASSERT_TRUE(network);
    const CrossingHandlePtr a = network->crossingAt(testsupport::crossingKey(level, 0));
    for (const Case& c : cases) {
        const LinkIteratorPtr link = testsupport::linkWithSegment(*network, *a, c.segment);
        ASSERT_TRUE(link->isValid());
        EXPECT_EQ(RouteSearchEngine::unusableLinkCode(*link, true), c.start) << c.roadType;
        EXPECT_EQ(RouteSearchEngine::unusableLinkCode(*link, false), c.destination) << c.roadType;
    }
}

TEST_F(RouteSearchTest, DestinationSeedsAtBothEndsAtTheirOwnSpeeds)
{
    // From G1 towards F1 the destination road is capped at 20 km/h.
    ASSERT_TRUE(m_network->attachTraffic(testsupport::trafficAt(m_level, m_g1, kDestination, 0x8A, 1)));
    m_engine.trafficEnabled = 1;
    const CrossingHandlePtr h = crossing(m_h);
    const CrossingHandlePtr f1 = crossing(1);
    RouteSearchRequest request;
    ASSERT_EQ(m_engine.seedSearch(*h, on(kPlain, 100.0F), *f1, on(kDestination, 50.0F), request), 6);

    const RouteCalcSettings& s = m_engine.settings;
    const float plain = s.speedForCode(3, true);
    const NodeEntry atF1 = m_engine.nodeTables[0].peek(idOf(1));
    const NodeEntry atG1 = m_engine.nodeTables[0].peek(idOf(m_g1));
    ASSERT_TRUE(atF1.holdsNode());
    ASSERT_TRUE(atG1.holdsNode());
    EXPECT_FLOAT_EQ(atF1.node()->cost, s.costPerMetre(plain) * 50.0F);
    EXPECT_FLOAT_EQ(atG1.node()->cost, s.costPerMetre(20.0F) * 150.0F);
    EXPECT_EQ(atF1.flags & 7, NodeEntry::kHadNode | NodeEntry::kStartSide); // F1 is also a start target
    EXPECT_EQ(atG1.flags & 7, NodeEntry::kHadNode);
    EXPECT_EQ(atG1.linkIndex(), 0); // G1's only link
    EXPECT_EQ(m_engine.openLists[0].count(), 2U);
    // Start targets: F1 over its link back to H, and H itself.
    ASSERT_EQ(m_engine.startTargets.size(), 2U);
    EXPECT_EQ(NodeEntry(m_engine.nodeTables[0].peek(idOf(m_h))).flags & 7, NodeEntry::kStartSide);
    EXPECT_EQ(m_engine.startTargets[1].spare, 0); // kPlain is H's link 0

    // 0.4 m from F1 counts as one metre.
    ASSERT_EQ(m_engine.seedSearch(*h, on(kPlain, 100.0F), *f1, on(kDestination, 0.4F), request), 6);
    EXPECT_FLOAT_EQ(m_engine.nodeTables[0].peek(idOf(1)).node()->cost, s.costPerMetre(plain));
}

TEST_F(RouteSearchTest, SeedsWithoutLinksAndOnOneOneWayLink)
{
    const CrossingHandlePtr h = crossing(m_h);
    const CrossingHandlePtr p = crossing(m_p);
    RouteSearchRequest request;
    const FloatPoint hp = m_graph.crossings[m_h].position;
    const FloatPoint pp = m_graph.crossings[m_p].position;
    ASSERT_EQ(
        m_engine.seedSearch(*h, candidateAtPoint(hp.x, hp.y), *p, candidateAtPoint(pp.x, pp.y), request), 6);
    EXPECT_TRUE(m_engine.startTargets.empty());
    EXPECT_EQ(m_engine.nodeTables[0].peek(idOf(m_h)).flags & 7, NodeEntry::kStartSide);
    ASSERT_EQ(m_engine.openLists[0].count(), 1U);
    EXPECT_EQ(m_engine.openLists[0].at(1)->cost, 0.0F);
    EXPECT_EQ(m_engine.nodeTables[0].peek(idOf(m_p)).flags & 7, NodeEntry::kHadNode);

    // Start and destination on the one-way P-Q, the heading kept.
    request.keepHeading = 1;
    struct Case {
        float start, destination;
        bool ahead;
    };
    for (const Case c : { Case { 20.0F, 80.0F, true }, Case { 80.0F, 20.0F, false } }) {
        ASSERT_EQ(
            m_engine.seedSearch(*p, on(kOneWayP, c.start), *p, on(kOneWayP, c.destination), request), 6);
        const NodeEntry seed = m_engine.nodeTables[0].peek(idOf(m_p));
        EXPECT_TRUE(seed.holdsNode());
        EXPECT_EQ((seed.flags & NodeEntry::kStartSide) != 0, c.ahead) << c.start;
    }
}

// A destination link whose local access is restricted at the destination
// crossing B (the reference end): arriving from the far end A drives towards
// B, arriving from B's end away from it.
TEST(RouteSearchDestinationAccess, SeedsOnlyTheEndsAccessMayArriveFrom)
{
    testsupport::TempDeviceRoot root;
    struct Case {
        std::uint32_t value; // at B: 0 none, 1 only away from B, 2 only towards B
        bool farSeeded, nearSeeded;
    };
    for (const Case c : { Case { 0, true, true }, Case { 1, false, true }, Case { 2, true, false } }) {
        RoadLevelWriter w;
        w.pageSize = 1024;
        w.keepLinkOrder = true;
        const std::uint32_t s = w.addCrossing(8.0F, 49.0F);
        const std::uint32_t a = w.addCrossing(8.01F, 49.0F);
        const std::uint32_t b = w.addCrossing(8.02F, 49.0F);
        w.addRoad(s, a, 730, 1, 3, 2);
        w.addRoad(b, a, 730, 2, 3, 2); // B's link 0
        w.crossings[b].attributeC = { classEntry(0, c.value, 2) };
        const WrittenLevel level = w.write();
        const RoadNetworkPtr network
            = testsupport::openLinkNetwork(root.path(), level, false, "access" + std::to_string(c.value));
        ASSERT_TRUE(network);
        RouteSearchEngine engine;
        engine.setRoadNetwork(network);
        const CrossingHandlePtr start = network->crossingAt(testsupport::crossingKey(level, s));
        const CrossingHandlePtr destination = network->crossingAt(testsupport::crossingKey(level, b));
        RoutePointCandidate from = candidateAtPoint(8.0F, 49.0F);
        from.link = 1;
        RoutePointCandidate to = candidateAtPoint(8.02F, 49.0F);
        to.link = 2;
        to.offset = 300.0F;
        ASSERT_EQ(engine.seedSearch(*start, from, *destination, to, RouteSearchRequest {}), 6) << c.value;
        EXPECT_EQ(engine.nodeTables[0].peek(level.ids[a]).holdsNode(), c.farSeeded) << c.value;
        EXPECT_EQ(engine.nodeTables[0].peek(level.ids[b]).holdsNode(), c.nearSeeded) << c.value;
    }
}

TEST_F(RouteSearchTest, FinalSeedingAtTheEndsOfTheStartLink)
{
    const CrossingHandlePtr h = crossing(m_h);
    RouteSearchRequest request;
    m_engine.resetSearchTables();
    m_engine.topLevel = 0;
    ASSERT_EQ(m_engine.seedFinalPhase(*h, on(kPlain, 100.0F), on(kDestination, 5.0F), request), 6);
    const float perMetre = m_engine.settings.costPerMetre(m_engine.settings.speedForCode(3, true));
    EXPECT_FLOAT_EQ(m_engine.nodeTables[0].peek(idOf(1)).node()->cost, perMetre * 900.0F);
    EXPECT_FLOAT_EQ(m_engine.nodeTables[0].peek(idOf(m_h)).node()->cost, perMetre * 100.0F);
    EXPECT_EQ(m_engine.lastSearch.destinationAhead, 0);
    request.keepHeading = 1;
    ASSERT_EQ(m_engine.seedFinalPhase(*h, on(kPlain, 100.0F), on(kDestination, 5.0F), request), 6);
    EXPECT_EQ(m_engine.openLists[0].count(), 1U);
    EXPECT_EQ(m_engine.seedFinalPhase(*h, on(kDeadEnd, 100.0F), on(kDestination, 5.0F), request), 23);
    request.keepHeading = 0;
    EXPECT_EQ(m_engine.seedFinalPhase(*h, on(kOneWay, 10.0F), on(kDestination, 5.0F), request), 31);
    request.keepHeading = 1;
    const CrossingHandlePtr p = crossing(m_p);
    ASSERT_EQ(m_engine.seedFinalPhase(*p, on(kOneWayP, 20.0F), on(kOneWayP, 80.0F), request), 6);
    EXPECT_EQ(m_engine.lastSearch.destinationAhead, 1);
}

TEST_F(RouteSearchTest, CorridorByClass)
{
    struct Case {
        std::int32_t corridorClass;
        float values[4];
    };
    const std::vector<Case> cases = { { 0, { 150, 600, 500, 500 } }, { 1, { 120, 600, 300, 300 } },
        { 2, { 100, 400, 200, 200 } }, { 7, { 120, 400, 300, 300 } } };
    for (const Case& c : cases) {
        m_engine.settings.corridorClass = c.corridorClass;
        EXPECT_EQ(m_engine.search(on(kPlain, 100.0F), on(kDestination, 50.0F), RouteSearchRequest {}), 6);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(m_engine.lastSearch.corridor[i], c.values[i]) << c.corridorClass << " " << i;
    }
}

// A chain of crossings whose links local access may drive only one way.
TEST(RouteSearchZone, StopsAfterAHundredSteps)
{
    testsupport::TempDeviceRoot root;
    RoadLevelWriter w;
    w.pageSize = 1024;
    w.keepLinkOrder = true;
    const std::uint32_t n = 150;
    for (std::uint32_t i = 0; i < n; ++i)
        w.addCrossing(8.0F + 0.001F * float(i), 49.0F);
    for (std::uint32_t i = 0; i + 1 < n; ++i)
        w.addRoad(i, i + 1, 70, i + 1, 3, 2);
    for (std::uint32_t i = 0; i < n; ++i)
        w.crossings[i].attributeD
            = { 0x4000U | (2U << 6) | (1U << 4) | 0U, 0x4000U | (2U << 6) | (1U << 4) | 1U };
    const WrittenLevel level = w.write();
    const RoadNetworkPtr network = testsupport::openLinkNetwork(root.path(), level, false, "chain");
    ASSERT_TRUE(network);
    RouteSearchEngine engine;
    engine.setRoadNetwork(network);
    const CrossingHandlePtr first = network->crossingAt(testsupport::crossingKey(level, 0));
    ASSERT_TRUE(engine.differsForAccess(*first, 1));
    CrossingKeySet zone;
    engine.collectZone(zone, *first, 1);
    EXPECT_EQ(zone.size(), 100U);

    // The search collects it for car-like kinds only.
    const RoutePointCandidate start = candidateAtPoint(8.0F, 49.0F);
    RoutePointCandidate destination = candidateAtPoint(8.0F + 0.001F * 140, 49.0F);
    destination.link = 141; // from crossing 140 east
    EXPECT_EQ(engine.search(start, destination, RouteSearchRequest {}), 20);
    EXPECT_EQ(engine.startZone.size(), 100U);
    EXPECT_FALSE(engine.destinationZone.empty());
    engine.settings.vehicleKind = 2;
    EXPECT_EQ(engine.search(start, destination, RouteSearchRequest {}), 20);
    EXPECT_TRUE(engine.startZone.empty());
}

// A destination 1 m from the end R of a bent road C-R of 215 m, and a way
// round from C to R of 160 m: a route from the west comes to C first, and
// goes round to R (161 m) rather than along the bend (214 m), in every mode,
// from a start far from C and from one on a link that ends at C. The first
// phase reaches C's seed (the far end of the destination link) for less over
// the way round; the route is then the way round, not the bend from C that
// C's seed alone would give.
TEST(RouteSearchDestinationPiece, NearOneEndOfALinkReachableFromBoth)
{
    enum : std::uint32_t { kStart = 1, kApproach = 2, kBend = 3, kRound1 = 4, kRound2 = 5, kRound3 = 6 };
    testsupport::TempDeviceRoot root;
    RoadLevelWriter w;
    w.pageSize = 1024;
    const auto add = [&](FloatPoint p) { return w.addCrossing(p.x, p.y); };
    const std::uint32_t s = add(at(-2000, 0));
    const std::uint32_t p = add(at(-1000, 0));
    const std::uint32_t c = add(at(0, 0));
    const std::uint32_t x = add(at(20, -40));
    const std::uint32_t y = add(at(80, -40));
    const std::uint32_t r = add(at(100, 0));
    // Two-way roads: code 2 at both ends.
    const auto road = [&](std::uint32_t a, std::uint32_t b, std::uint32_t length, std::uint32_t segment) {
        for (const auto& [from, to] : { std::pair { a, b }, std::pair { b, a } }) {
            LevelLink l;
            l.from = from;
            l.to = to;
            l.lengthMetres = length;
            l.segmentId = segment;
            l.roadType = 3;
            l.directionCode = 2;
            w.addLink(l);
        }
    };
    road(s, p, 1000, kStart);
    road(p, c, 1000, kApproach);
    road(c, r, 215, kBend);
    road(c, x, 50, kRound1);
    road(x, y, 60, kRound2);
    road(y, r, 50, kRound3);
    const WrittenLevel level = w.write();
    RoadGraph graph;
    for (const testsupport::LevelCrossing& k : w.crossings)
        graph.crossings.push_back({ k.position, 0, {} });
    for (const LevelLink& l : w.links) {
        if (l.from < l.to)
            graph.links.push_back({ l.from, l.to, l.segmentId, l.lengthMetres, l.roadType, l.directionCode });
    }
    const RoadNetworkPtr network = testsupport::openLinkNetwork(root.path(), level, false, "bend");
    ASSERT_TRUE(network);
    const RoutePointCandidate destination = candidateOnLink(graph, kBend, 1.0F, false); // 1 m from R

    struct Start {
        const char* name;
        RoutePointCandidate point;
        std::vector<std::int32_t> links;
        float metres;
        bool exactOnly; // only the modes searched to the optimum on level 0
    };
    // From a start on a link that ends at C the fastest route's search ends
    // at its first meeting with the destination's seeds (C, settled first),
    // which that mode's stop rule allows; the shortest and the heavy mixed
    // route search on.
    const std::vector<Start> starts = {
        { "far", candidateOnLink(graph, kStart, 500.0F, true),
            { kStart, kApproach, kRound1, kRound2, kRound3, kBend }, 500.0F + 1000.0F + 160.0F + 1.0F,
            false },
        { "10 m before C", candidateOnLink(graph, kApproach, 990.0F, true),
            { kApproach, kRound1, kRound2, kRound3, kBend }, 10.0F + 160.0F + 1.0F, true },
    };
    struct Case {
        const char* name;
        std::int32_t mode;
        float weight;
    };
    const std::vector<Case> modes = {
        { "fastest", 1, 0.0F },
        { "shortest", 0, 0.0F },
        { "mixed 0.1", 2, 0.1F },
        { "mixed 0.8", 2, 0.8F },
    };
    for (const Start& from : starts) {
        for (const Case& mode : modes) {
            if (from.exactOnly && mode.mode != 0 && mode.weight < 0.5F)
                continue;
            const RoutePointCandidate& start = from.point;
            const std::string name = std::string(from.name) + ", " + mode.name;
            const Case k { name.c_str(), mode.mode, mode.weight };
            RouteSearchEngine engine;
            engine.setRoadNetwork(network);
            engine.settings.routeMode = k.mode;
            engine.settings.setMixedWeight(k.weight);
            ASSERT_EQ(engine.search(start, destination, RouteSearchRequest {}), 6) << k.name;
            const RouteElementVector& elements = *engine.getRouteElements(-1, 1);
            std::vector<std::int32_t> links;
            for (const RouteElement& e : elements)
                links.push_back(e.link);
            EXPECT_EQ(links, from.links) << k.name;
            ASSERT_FALSE(elements.empty()) << k.name;
            EXPECT_NEAR(elements.back().length, 1.0, 0.5) << k.name;
            EXPECT_NEAR(engine.totalDistance(), from.metres, 2.0F) << k.name;
            // The yardstick agrees: the destination measured from R is 1 m
            // from the link's second crossing, not its first.
            const double weight = k.mode == 0 ? 1.0 : k.mode == 2 ? double(k.weight) : 0.0;
            const testsupport::TurnAwareRouter yardstick(graph, weight);
            const auto best = yardstick.between(
                testsupport::referencePoint(graph, start), testsupport::referencePoint(graph, destination));
            ASSERT_TRUE(best.found) << k.name;
            const testsupport::RouteCheck check
                = testsupport::checkRoute(graph, elements, start, destination, &yardstick, weight);
            EXPECT_TRUE(check.ok) << k.name << ": " << check.problem;
            EXPECT_NEAR(check.cost, best.cost, best.cost * 1e-3) << k.name;
        }
    }
}

// Two levels: 80 × 80 crossings, a second level on every fourth
// row and column; the same grid once more without it.
class RouteSearchReuseTest : public ::testing::Test {
protected:
    RouteSearchReuseTest() { roadcache::resetForTests(); }
    ~RouteSearchReuseTest() override { roadcache::resetForTests(); }

    // The grids with their crossings `spacing` metres apart.
    void openGrids(double spacing)
    {
        m_grid.rows = 80;
        m_grid.columns = 80;
        m_grid.spacingMetres = spacing;
        m_grid.upperStep = 4;
        m_grid.tiers = true;
        m_grid.jitterMetres = spacing / 10.0;
        m_grid.jitterSeed = 3;
        testsupport::GridNetwork::Written written;
        ASSERT_TRUE(m_grid.write(m_root.path(), written));
        m_graph = m_grid.graph(written);
        m_network = RoadNetwork::createWithLink(u"\\grid.rd", {});
        ASSERT_TRUE(m_network);
        ASSERT_EQ(m_network->levelCount(), 2U);
        testsupport::GridNetwork flat = m_grid;
        flat.upperStep = 0;
        // Level files are named by level: a folder of its own.
        const std::string folder = m_root.path() + "/flat";
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(flat.write(folder, written, "flat"));
        m_flat = RoadNetwork::createWithLink(u"\\flat\\flat.rd", {});
        ASSERT_TRUE(m_flat);
        ASSERT_EQ(m_flat->levelCount(), 1U);
    }

    // 100 m east of the crossing of row 41 in the column.
    RoutePointCandidate point(std::uint32_t column) const
    {
        return candidateOnLink(m_graph, m_grid.horizontalSegment(41, column), 100.0F, true);
    }

    testsupport::TempDeviceRoot m_root;
    testsupport::GridNetwork m_grid;
    RoadGraph m_graph;
    RoadNetworkPtr m_network;
    RoadNetworkPtr m_flat;
};

// Three levels, 100 × 100 crossings 500 m apart, cut in two between columns
// 50 and 51 on every road of the upper levels: a first phase on level 1 or 2
// runs out of crossings there, and the search tries again with one level
// fewer, down to level 0 where the rows between keep the halves joined.
TEST_F(RouteSearchReuseTest, RetriesWithOneLevelFewerUntilNone)
{
    testsupport::GridNetwork grid;
    grid.rows = 100;
    grid.columns = 100;
    grid.spacingMetres = 500.0;
    grid.upperStep = 4;
    grid.topStep = 2;
    grid.tiers = true;
    for (std::uint32_t row = 0; row < grid.rows; row += 4)
        grid.closedSegments.insert(grid.horizontalSegment(row, 50));
    testsupport::GridNetwork::Written written;
    const std::string folder = m_root.path() + "/cut";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(grid.write(folder, written, "cut"));
    const RoadGraph graph = grid.graph(written);
    const RoadNetworkPtr network = RoadNetwork::createWithLink(u"\\cut\\cut.rd", {});
    ASSERT_TRUE(network);
    ASSERT_EQ(network->levelCount(), 3U);
    // 45 km along row 41.
    const RoutePointCandidate start = candidateOnLink(graph, grid.horizontalSegment(41, 5), 100.0F, true);
    const RoutePointCandidate destination
        = candidateOnLink(graph, grid.horizontalSegment(41, 95), 100.0F, true);

    RouteSearchEngine engine;
    engine.setRoadNetwork(network);
    ASSERT_EQ(engine.search(start, destination, RouteSearchRequest {}), 6);
    // Level 2 first, then level 1, then level 0.
    EXPECT_EQ(engine.retryLevels, 0);
    EXPECT_EQ(engine.topLevel, 0);
    EXPECT_EQ(engine.lastSearch.levels, 0);
    EXPECT_GT(engine.stats().settled[2], 0U);
    EXPECT_GT(engine.stats().settled[1], 0U);
    EXPECT_GE(engine.totalDistance(), 45000.0F);

    // Without the cut, no retry.
    ASSERT_NO_FATAL_FAILURE(openGrids(400.0));
    RouteSearchEngine whole;
    whole.setRoadNetwork(m_network);
    EXPECT_EQ(whole.search(point(35), point(60), RouteSearchRequest {}), 6);
    EXPECT_EQ(whole.retryLevels, -1);
    EXPECT_EQ(whole.topLevel, 1);

    // A first phase cancelled gives 0.
    testsupport::VirtualClock clock;
    clock.setReadStep(300);
    testsupport::FakeRouteProgress cancelling(1);
    engine.setProgress(&cancelling);
    EXPECT_EQ(engine.search(start, destination, RouteSearchRequest {}), 0);
    EXPECT_EQ(engine.totalDistance(), -1.0F);
    engine.setProgress(nullptr);
}

// On 200 m spacing the first phase at top level 1 leaves level 0 well
// before it reaches the start.
TEST_F(RouteSearchReuseTest, SecondSearchTowardsTheSameDestination)
{
    ASSERT_NO_FATAL_FAILURE(openGrids(200.0));
    // The first search runs from column 20 to column 70: 10,000 m.
    enum class Change { None, Option, TopLevelZero, Network };
    struct Case {
        const char* name;
        std::uint32_t secondStart; // column
        Change change;
        bool reused;
        std::int32_t mode = 1;
        float weight = 0.0F;
    };
    const std::vector<Case> cases = {
        { "11000 m", 15, Change::None, true },
        { "12600 m", 7, Change::None, false },
        { "option changed", 15, Change::Option, false },
        { "top level 0", 15, Change::TopLevelZero, false },
        { "below 5000 m", 50, Change::None, false },
        { "network set again", 15, Change::Network, false },
        // The navigation program's route types: its fast ones go over the
        // levels as the fastest route does; its short one keeps to level 0,
        // which holds the whole grid, and has no first phase to reuse.
        { "mixed 0.1", 15, Change::None, true, 2, 0.1F },
        { "mixed 0.8", 15, Change::None, false, 2, 0.8F },
    };
    for (const Case& c : cases) {
        // Time stands still: on a slow or busy machine a search would
        // otherwise report progress on its way and close its meeting window
        // at another point than the fresh search it is compared with.
        testsupport::VirtualClock clock;
        const RoadNetworkPtr& network = c.change == Change::TopLevelZero ? m_flat : m_network;
        const RouteSearchEnginePtr engine = RouteSearchEngine::create();
        ASSERT_TRUE(engine);
        engine->setRoadNetwork(network);
        engine->getSettings()->routeMode = c.mode;
        engine->getSettings()->setMixedWeight(c.weight);
        RouteSearchRequest request;
        request.reuseSearch = 1;
        ASSERT_EQ(engine->search(point(20), point(70), request), 6) << c.name;
        const bool levelZero = c.change == Change::TopLevelZero || (c.mode == 2 && c.weight > 0.5F);
        ASSERT_EQ(engine->topLevel, levelZero ? 0 : 1) << c.name;
        EXPECT_EQ(engine->stats().reused, 0) << c.name;
        EXPECT_EQ(engine->lastSearch.empty, 0) << c.name;
        // The progress the reused phase starts from: what the first phase
        // reached, at most 80.
        engine->lastSearch.progressAtPhaseEnd = 90;

        if (c.change == Change::Option)
            engine->getSettings()->routeMode = 0;
        if (c.change == Change::Network)
            engine->setRoadNetwork(m_network);
        testsupport::FakeRouteProgress progress;
        engine->setProgress(&progress);
        EXPECT_EQ(engine->search(point(c.secondStart), point(70), request), 6) << c.name;
        EXPECT_EQ(engine->stats().reused, c.reused ? 1 : 0) << c.name;
        if (c.reused) {
            EXPECT_EQ(progress.percentages, (std::vector<std::int32_t> { 1, 80, 100 }));
            EXPECT_TRUE(engine->startTargets.empty()); // not seeded
        } else {
            EXPECT_EQ(progress.percentages, (std::vector<std::int32_t> { 1, 100 })) << c.name;
            EXPECT_FALSE(engine->startTargets.empty()) << c.name; // seeded afresh
        }
        engine->setProgress(nullptr);

        // Reused or not, as long as a fresh search's route.
        const RouteSearchEnginePtr fresh = RouteSearchEngine::create();
        ASSERT_TRUE(fresh);
        fresh->setRoadNetwork(network);
        *fresh->getSettings() = *engine->getSettings();
        ASSERT_EQ(fresh->search(point(c.secondStart), point(70), RouteSearchRequest {}), 6) << c.name;
        EXPECT_FLOAT_EQ(engine->totalDistance(), fresh->totalDistance()) << c.name;
    }
}

} // namespace
