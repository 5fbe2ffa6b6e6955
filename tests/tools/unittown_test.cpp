// The unit-test town end to end, in both forms: the map opened through the
// retrieval engine and the road network over it agree element by element.
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/modules/cesfs.h"
#include "roadnet/crossinghandle.h"
#include "roadnet/linkiterator.h"
#include "roadnet/roadnetwork.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/maps/gridmapset.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "tools/mapgen/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>

namespace {

using namespace RetrievalEngine;
using testsupport::GeneratedMapSet;
using Form = GeneratedMapSet::Form;

// One link copied out of a crossing record. crossings() fills it by position in a braced list, so
// the order segment, target, direction has to stay as it is.
struct LinkInfo {
    std::uint32_t segment = 0;
    PagePosition target;
    std::uint32_t direction = 0;
};

// What the tests read of a map element (the engine holds only so many
// elements at a time).
struct ElementInfo {
    // The first entry of names, or the element's own name() when no alternatives were read.
    // Lookups by street name in the tests compare against this.
    std::u16string name;
    std::vector<std::u16string> names;
    std::uint16_t group = 0;
    std::uint8_t priority = 0;
    // Kept raw; direction() picks the travel direction out of it.
    std::uint32_t attributeWord = 0;
    std::vector<FloatPoint> points;
    std::uint32_t areaCookie = 0;
    std::u16string postalCode;
    bool hasHouseNumbers = false;
    HouseNumberInfo houseNumbers;

    // Group 1000 itself is outside and 1100 inside. The town's points of interest, with groups
    // such as 101 and 103, fall below the range.
    bool isStreet() const { return group > 1000 && group <= 1100; }
    // Takes bits 9 and 10 of the word: 0x0400 shifted by 9 gives 2, 0x0600 gives 3. The code is
    // relative to the order of the element's points, so a link seen from the last point needs
    // reversed().
    std::uint32_t direction() const { return (attributeWord >> 9) & 3; }
};

// A plain copy of a crossing, so tests can compare many crossings without holding handles. Page
// and offset identify it within its level, and the position in links is the link index of the
// record. Without an upper reference the field upper stays empty.
struct CrossingInfo {
    PagePosition where;
    FloatPoint position {};
    std::vector<LinkInfo> links;
    std::optional<PagePosition> upper;
};

// A point of the description, in degrees as the files hold it.
FloatPoint at(std::int32_t x, std::int32_t y) { return toDegrees(IntPoint { x, y }); }

// Grid points of the town (see unit-town.txt).
FloatPoint grid(int i, int j) { return at(1010000 + i * 200, 5000000 + j * 150); }

// Turns a direction code to the view from the other end: 1 and 3 change places, while 2 and other
// values stay. A one-way element with code 1 therefore shows code 3 on the link at its last point.
std::uint32_t reversed(std::uint32_t code) { return code == 1 ? 3 : code == 3 ? 1 : code; }

// Opens the town in the form given by the parameter and copies both network levels and the map
// elements into plain structures. The tests then compare these copies with each other and go back
// to the live network only for what the copies lack, such as turn rules or link membership.
class UnitTownTest : public ::testing::TestWithParam<Form> {
protected:
    // The order matters: the files go into the device root first, the engine opens them, and the
    // network is created over the opened engine. A failed ASSERT here skips the test body, but
    // TearDown still runs, so it has to cope with a half-built fixture.
    void SetUp() override
    {
        const GeneratedMapSet& set = GeneratedMapSet::unitTown();
        ASSERT_TRUE(set.ok()) << set.error();
        ASSERT_TRUE(set.copyInto(m_root, GetParam()));
        platform::cesfs::registerModule();
        m_handle = RetrievalEngineImpl::createWithOwnCache(1024);
        ASSERT_TRUE(m_handle);
        // The handle keeps the ownership; this is the same object under its concrete type, valid
        // until m_handle is cleared.
        m_engine = static_cast<RetrievalEngineImpl*>(m_handle.get());
        ASSERT_TRUE(m_engine->open(GeneratedMapSet::kLevelList));
        m_network = RoadNetwork::create(GeneratedMapSet::kProfile, engineIntf());
        ASSERT_TRUE(m_network);
        ASSERT_EQ(m_network->levelCount(), 2U);
        for (std::uint16_t level = 0; level < 2; ++level)
            m_crossings[level] = crossings(*m_network, level);
        // The elements, by their ids in order.
        const testsupport::MapFilesBuilder ids;
        // The loop has no known end: it counts up until an id is not found. It therefore relies on
        // the ids of consecutive indices being present without a gap, as a gap would silently cut
        // off the elements behind it.
        for (std::size_t i = 0;; ++i) {
            // Declared inside the loop so that the handle goes away after each pass and elements
            // do not pile up in the engine.
            RetrievalEngine::MapElementHandle e;
            if (!m_engine->elementById(e, ids.idOf(i)))
                break;
            ElementInfo info;
            // The stored text holds every name; the first is the main one.
            (void)e->nameAlternatives(info.names);
            info.name = info.names.empty() ? e->name() : info.names.front();
            info.group = e->groupNumber();
            info.priority = e->priority();
            info.attributeWord = e->attributeWord();
            ASSERT_TRUE(e->shapePoints(info.points));
            info.areaCookie = e->areaCookie(0xFFFFFFFFu);
            info.postalCode = e->postalCode();
            info.hasHouseNumbers = e->houseNumbers(info.houseNumbers);
            m_elements.emplace(ids.idOf(i), std::move(info));
        }
    }

    void TearDown() override
    {
        // The network was created over the engine, so it is released before the engine closes. The
        // engine in turn is closed while m_handle still keeps it alive, because m_engine is only a
        // raw pointer.
        m_network = {};
        m_elements.clear();
        // Still null when SetUp stopped before the engine was created.
        if (m_engine)
            m_engine->close();
        m_handle = {};
    }

    EngineIntfPtr engineIntf() { return EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(m_engine)); }

    // Reads a whole level by a box query and copies each record while the iterating handle stands
    // on it. Links are pushed in record order, so index i in links is also the entry or exit
    // number that isTurnForbidden expects.
    static std::vector<CrossingInfo> crossings(RoadNetwork& network, std::uint16_t level)
    {
        std::vector<CrossingInfo> out;
        FloatBox box = network.levelBox(level);
        // The box is widened by one degree on each side, so that crossings lying exactly on the
        // border of the level cannot be lost to the comparison at the edge.
        box.lowerX -= 1;
        box.lowerY -= 1;
        box.upperX += 1;
        box.upperY += 1;
        for (CrossingHandlePtr c = network.crossingsInBox(box, level); c && c->isValid(); c->next()) {
            CrossingInfo info;
            const LinkRef ref = c->ref();
            info.where = { ref.page, ref.offset };
            info.position = c->position();
            const CrossingRecord& record = c->cursor().record();
            for (std::uint32_t i = 0; i < linkCount(record); ++i)
                info.links.push_back(
                    { segmentId(record, i), linkTarget(record, i), directionCode(record, i) });
            if (hasUpperReference(record))
                info.upper = upperReference(record);
            out.push_back(info);
        }
        return out;
    }

    // Finds a crossing by its place, as link targets and upper references give it. The result
    // points into m_crossings, which does not change after SetUp, and is null if no crossing of
    // the level has that page and offset.
    const CrossingInfo* crossingAt(std::uint16_t level, PagePosition where) const
    {
        for (const CrossingInfo& c : m_crossings[level])
            if (c.where.page == where.page && c.where.offset == where.offset)
                return &c;
        return nullptr;
    }
    // Finds a crossing by position, which is how the tests get from one level to the other: places
    // differ between levels, positions agree. The first match counts, and null means the level has
    // no crossing there.
    const CrossingInfo* crossingAt(std::uint16_t level, FloatPoint p) const
    {
        for (const CrossingInfo& c : m_crossings[level])
            if (pointsEqual(c.position, p))
                return &c;
        return nullptr;
    }
    // Goes from the copy back to a live handle at the same page and offset, for questions the copy
    // cannot answer, such as turn rules.
    CrossingHandlePtr handle(std::uint16_t level, const CrossingInfo& c)
    {
        return m_network->crossingAt({ c.where.page, c.where.offset, -1, level });
    }
    // Gives an empty name for an id that is not among the elements, so such a link never matches a
    // street name in armsNamed.
    std::u16string nameOf(std::uint32_t segment)
    {
        const auto found = m_elements.find(segment);
        return found == m_elements.end() ? u"" : found->second.name;
    }
    // The link index at a crossing whose element has that name, each one.
    std::vector<std::uint32_t> armsNamed(const CrossingInfo& c, const std::u16string& name)
    {
        // Holds link indices, not segment ids, so the result can be passed on as entry or exit
        // numbers. A street that runs through the crossing gives two indices, one that ends there
        // gives one.
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < c.links.size(); ++i)
            if (nameOf(c.links[i].segment) == name)
                out.push_back(i);
        return out;
    }

    // Members are destroyed in reverse order, so the device root with the map files outlives the
    // handles declared below it.
    testsupport::TempDeviceRoot m_root;
    testsupport::ScopedFakeMapDisplay m_display;
    RetrievalEngineHandle m_handle;
    RetrievalEngineImpl* m_engine = nullptr;
    RoadNetworkPtr m_network;
    // The array index is the level.
    std::vector<CrossingInfo> m_crossings[2];
    // Keyed by element id, which is also the segment id of level-0 links. Iteration follows rising
    // ids, and the house number checks depend on that order.
    std::map<std::uint32_t, ElementInfo> m_elements;
};

TEST_P(UnitTownTest, EveryLevelZeroLinkIsAStreetElementBetweenItsCrossings)
{
    ASSERT_GT(m_elements.size(), 127U); // several leaf pages
    // Counts how often a segment turns up over the crossings of level 0. A street is met once from
    // each end, so the count has to come to two.
    std::map<std::uint32_t, int> linksPerSegment;
    for (const CrossingInfo& c : m_crossings[0]) {
        for (const LinkInfo& link : c.links) {
            ++linksPerSegment[link.segment];
            const auto found = m_elements.find(link.segment);
            ASSERT_NE(found, m_elements.end()) << link.segment;
            const ElementInfo& e = found->second;
            ASSERT_TRUE(e.isStreet()) << link.segment;
            const CrossingInfo* far = crossingAt(0, link.target);
            ASSERT_NE(far, nullptr);
            const FloatPoint first = e.points.front();
            const FloatPoint last = e.points.back();
            const std::uint32_t elementDirection = e.direction();
            // The link starts at this crossing, the element at its first point. If the two agree,
            // the direction codes must be equal; otherwise the link runs against the drawing, and
            // code 1 must appear as 3 and 3 as 1.
            if (pointsEqual(first, c.position)) {
                EXPECT_TRUE(pointsEqual(last, far->position)) << link.segment;
                EXPECT_EQ(link.direction, elementDirection) << link.segment;
            } else {
                EXPECT_TRUE(pointsEqual(last, c.position)) << link.segment;
                EXPECT_TRUE(pointsEqual(first, far->position)) << link.segment;
                EXPECT_EQ(link.direction, reversed(elementDirection)) << link.segment;
            }
        }
    }
    // Every street element has its pair of links, and one-way streets of both drawings exist.
    std::set<std::uint32_t> directions;
    for (const auto& [id, e] : m_elements) {
        if (!e.isStreet())
            continue;
        // A street without links gets a zero entry from operator[] here and so fails the
        // comparison as well.
        EXPECT_EQ(linksPerSegment[id], 2) << id;
        directions.insert(e.direction());
    }
    EXPECT_EQ(directions, (std::set<std::uint32_t> { 1, 2, 3 }));
}

// Checks two ways to reach a crossing, by element id and by a point on the map, against the
// crossings read in SetUp.
TEST_P(UnitTownTest, CrossingKeysAndSnappingFindTheCrossingsOfTheGeometry)
{
    for (const auto& [id, e] : m_elements) {
        if (!e.isStreet())
            continue;
        std::int32_t key = 0;
        ASSERT_TRUE(m_network->crossingKey(id, 0, key)) << id;
        const CrossingInfo* start = crossingAt(0, e.points.front());
        ASSERT_NE(start, nullptr) << id;
        // The key packs the page into the upper 16 bits and the offset into the lower ones: page 2
        // with offset 64 gives 131072 + 64 = 131136. It stands for the crossing at the element's
        // first point.
        EXPECT_EQ(key, std::int32_t(start->where.page) << 16 | start->where.offset) << id;
    }
    for (const std::uint16_t level : { 0, 1 })
        for (const CrossingInfo& c : m_crossings[level]) {
            CrossingState state;
            // The state carries both the question and the answer, so it is reset before the point,
            // radius and level are set.
            state.reset();
            state.point = c.position;
            state.radius = 100.0F;
            state.level = level;
            ASSERT_TRUE(m_network->snapToCrossing(state));
            // The query point is the crossing's own position, so with distance zero this crossing
            // has to win over any neighbour within the radius.
            EXPECT_EQ(state.crossing.page, c.where.page);
            EXPECT_EQ(state.crossing.offset, c.where.offset);
        }
}

TEST_P(UnitTownTest, PositionsFilesEqualThePositionsOfTheGeometry)
{
    // The same network with its positions taken from the street geometry.
    std::optional<std::string> profile = m_root.readFile(GeneratedMapSet::kProfile);
    ASSERT_TRUE(profile);
    std::size_t replaced = 0;
    // Index 10 is the digit behind the ten characters of "Separated=". The search resumes at the
    // same place and still moves on, because the changed text no longer matches.
    for (std::size_t at = profile->find("Separated=1"); at != std::string::npos;
         at = profile->find("Separated=1", at)) {
        (*profile)[at + 10] = '0';
        ++replaced;
    }
    ASSERT_EQ(replaced, 2U);
    // Written under its own name, so the profile that m_network was created from stays untouched
    // and both networks can be compared over the one engine.
    ASSERT_TRUE(m_root.writeFile(u"\\kwa\\geometry.rd", *profile));
    const RoadNetworkPtr geometric = RoadNetwork::create(u"\\kwa\\geometry.rd", engineIntf());
    ASSERT_TRUE(geometric);
    for (const std::uint16_t level : { 0, 1 }) {
        std::size_t compared = 0;
        for (const CrossingInfo& c : m_crossings[level]) {
            // The ends of a street that meets nothing cannot be told apart.
            if (c.links.size() == 1 && crossingAt(level, c.links[0].target)->links.size() == 1)
                continue;
            const CrossingHandlePtr h = geometric->crossingAt({ c.where.page, c.where.offset, -1, level });
            ASSERT_TRUE(h && h->isValid());
            EXPECT_TRUE(pointsEqual(h->position(), c.position))
                << level << " " << c.position.x << " " << c.position.y;
            ++compared;
        }
        // Makes sure that the skipping above did not leave the level without a comparison.
        EXPECT_GT(compared, 0U);
    }
}

// Follows each combined link of level 1 back to the level-0 segments it covers, and checks that
// they form one connected path between the link's two crossings. Afterwards it checks the
// references that lead from level 0 up to level 1.
TEST_P(UnitTownTest, UpperLevelLinksStandForConnectedChains)
{
    // Splits the id range of links: smaller ids are ordinary segments, ids from here on belong to
    // links that combine several segments.
    const std::uint32_t start = m_network->store(1)->optimizationStart();
    std::size_t optimized = 0, single = 0;
    for (const CrossingInfo& c : m_crossings[1]) {
        for (const LinkInfo& link : c.links) {
            const CrossingInfo* far = crossingAt(1, link.target);
            ASSERT_NE(far, nullptr);
            if (link.segment < start) {
                // A chain of one segment keeps its id.
                ++single;
                const auto found = m_elements.find(link.segment);
                ASSERT_NE(found, m_elements.end());
                // The element may be drawn in either direction, so its first point can lie at
                // either end of the link.
                EXPECT_TRUE(pointsEqual(found->second.points.front(), c.position)
                    || pointsEqual(found->second.points.front(), far->position));
                continue;
            }
            ++optimized;
            // Walk level 0 from the crossing along the segments of the link.
            const CrossingInfo* here = crossingAt(0, c.position);
            ASSERT_NE(here, nullptr);
            std::set<std::uint32_t> walked;
            std::uint32_t previous = 0;
            std::uint32_t firstWalked = 0;
            while (!pointsEqual(here->position, far->position)) {
                const LinkInfo* next = nullptr;
                for (const LinkInfo& l0 : here->links)
                    if (l0.segment != previous && m_network->containsSegment(l0.segment, link.segment))
                        next = &l0;
                ASSERT_NE(next, nullptr) << link.segment;
                // A segment met for the second time means the walk goes in a circle. The assertion
                // ends it there instead of letting the loop run on.
                ASSERT_TRUE(walked.insert(next->segment).second);
                if (walked.size() == 1)
                    firstWalked = next->segment;
                std::vector<std::uint32_t> ids;
                m_network->linksOfSegment(ids, next->segment);
                // The two directions of a chain have neighbouring ids, the even one first. For
                // link 40007 the mask gives 40006, and each segment of the chain has to report
                // exactly 40006 and 40007.
                const std::uint32_t even = link.segment & ~1U;
                EXPECT_EQ(ids, (std::vector<std::uint32_t> { even, even + 1 })) << next->segment;
                previous = next->segment;
                here = crossingAt(0, next->target);
                ASSERT_NE(here, nullptr);
            }
            // A chain of one segment keeps the segment's id and was handled above, so a combined
            // link has to cover at least two.
            EXPECT_GT(walked.size(), 1U);
            // The even id runs the chain's stored way: its first segment leaves here.
            if (link.segment % 2 == 0) {
                EXPECT_EQ(m_network->firstSegmentOf(link.segment), firstWalked);
            }
        }
    }
    EXPECT_EQ(optimized, 8U); // four chains each way
    EXPECT_EQ(single, 2U); // the bypass each way
    // Upper references lead to a crossing at the same position.
    std::size_t references = 0;
    for (const CrossingInfo& c : m_crossings[0]) {
        if (!c.upper)
            continue;
        ++references;
        const CrossingInfo* up = crossingAt(1, *c.upper);
        ASSERT_NE(up, nullptr);
        EXPECT_TRUE(pointsEqual(up->position, c.position));
        const CrossingHandlePtr h = handle(0, c);
        // Takes the same step upward through the network's own call, which has to arrive at the
        // same position as the reference stored in the record.
        const CrossingHandlePtr upper = m_network->upperCrossing(*h);
        ASSERT_TRUE(upper && upper->isValid());
        EXPECT_TRUE(pointsEqual(upper->position(), c.position));
    }
    // The number of references equals the number of upper crossings, so with one reference to
    // each, no crossing of level 1 is left without a way up from below.
    EXPECT_EQ(references, m_crossings[1].size());
}

TEST_P(UnitTownTest, TurnRulesStandAtTheirCrossings)
{
    // Forbidden: from Kirchgasse into Schulstraße, at level 0 only.
    const CrossingInfo* school = crossingAt(0, grid(2, 2));
    ASSERT_NE(school, nullptr);
    const CrossingHandlePtr h = handle(0, *school);
    // Tries every exit for each Kirchgasse arm. Turning back into the same arm counts as forbidden
    // too, so exactly that case and Schulstraße are expected to be refused.
    for (std::uint32_t entry : armsNamed(*school, u"Kirchgasse"))
        for (std::uint32_t exit = 0; exit < school->links.size(); ++exit)
            EXPECT_EQ(h->isTurnForbidden(entry, exit),
                entry == exit || nameOf(school->links[exit].segment) == u"Schulstraße")
                << entry << " " << exit;
    // The rule holds in one direction only: the opposite turn has to stay free.
    for (std::uint32_t entry : armsNamed(*school, u"Schulstraße"))
        for (std::uint32_t exit : armsNamed(*school, u"Kirchgasse"))
            EXPECT_FALSE(h->isTurnForbidden(entry, exit));

    // Forbidden between the two main roads: carried up to level 1.
    for (const std::uint16_t level : { 0, 1 }) {
        const CrossingInfo* centre = crossingAt(level, grid(4, 4));
        ASSERT_NE(centre, nullptr);
        const CrossingHandlePtr c = handle(level, *centre);
        ASSERT_EQ(centre->links.size(), 4U);
        // Four arms give 16 pairs. The four with equal entry and exit are left out, since turning
        // back would be counted as forbidden as well. Two entries times two exits leaves 4; a rule
        // that held both ways would give 8.
        std::size_t forbidden = 0;
        for (std::uint32_t entry = 0; entry < 4; ++entry)
            for (std::uint32_t exit = 0; exit < 4; ++exit)
                forbidden += entry != exit && c->isTurnForbidden(entry, exit);
        EXPECT_EQ(forbidden, 4U) << level; // both ways of one road into both of the other
    }

    // Mandatory: arriving over Westweg, only Gartenstraße may be taken.
    const CrossingInfo* garden = crossingAt(0, grid(0, 3));
    ASSERT_NE(garden, nullptr);
    const std::vector<std::uint32_t> west = armsNamed(*garden, u"Westweg");
    const std::vector<std::uint32_t> way = armsNamed(*garden, u"Gartenstraße");
    // Westweg runs through this crossing and has two arms, Gartenstraße has one. One rule
    // therefore has to appear once for each way of arriving.
    ASSERT_EQ(west.size(), 2U);
    ASSERT_EQ(way.size(), 1U);
    const CrossingAttributesPtr attributes = handle(0, *garden)->attributes();
    ASSERT_TRUE(attributes);
    std::set<std::uint32_t> entries;
    // In each item nibble 0 is the link index to be taken and nibble 1 the index of arrival. The
    // entries are collected in a set because the order of the items does not matter.
    for (MandatoryListPtr list = attributes->listA(); list && list->hasMore(); list->next()) {
        MandatoryItem& item = list->item();
        EXPECT_EQ(item.vehicleClass(), 0U);
        EXPECT_EQ(item.nibbleCount(), 2U);
        EXPECT_EQ(std::uint32_t(item.nibble(0)), way[0]);
        entries.insert(std::uint32_t(item.nibble(1)));
    }
    // Both arms of Westweg have to be covered, and no other arm may carry the rule.
    EXPECT_EQ(entries, (std::set<std::uint32_t>(west.begin(), west.end())));
}

TEST_P(UnitTownTest, TheMapAnswersAsDescribed)
{
    // The pointers refer into m_elements, which stays unchanged during the test. Elements are
    // added by rising id, so the list of a street follows the order of its elements.
    std::map<std::u16string, std::vector<const ElementInfo*>> byName;
    for (const auto& [id, e] : m_elements)
        byName[e.name].push_back(&e);
    // Names with umlauts and "ß", and alternative names.
    ASSERT_EQ(byName[u"Mühlenweg"].size(), 8U);
    EXPECT_EQ(byName[u"Schulstraße"][0]->names,
        (std::vector<std::u16string> { u"Schulstraße", u"Schulweg", u"Alte Schulstraße" }));

    // House numbers: the ranges of Südring spread over its eight elements.
    std::vector<std::uint32_t> odd;
    for (const ElementInfo* e : byName[u"Südring"]) {
        ASSERT_TRUE(e->hasHouseNumbers);
        EXPECT_EQ(e->houseNumbers.schemeSide1, 13U);
        EXPECT_EQ(e->houseNumbers.schemeSide2, 12U);
        ASSERT_EQ(e->houseNumbers.side1.size(), 2U);
        // Each element holds two numbers on this side. Eight elements give 16 numbers, and steps
        // of 2 from 1 end at 1 + 15 * 2 = 31: the first element carries 1 and 3, the last 29 and
        // 31.
        odd.push_back(e->houseNumbers.side1[0].number);
        odd.push_back(e->houseNumbers.side1[1].number);
    }
    ASSERT_EQ(odd.size(), 16U);
    EXPECT_EQ(odd.front(), 1U);
    EXPECT_EQ(odd.back(), 31U);
    // The step has to be 2 across the border between two elements as well, so that no number is
    // lost or given twice where the range was divided.
    for (std::size_t i = 1; i < odd.size(); ++i)
        EXPECT_EQ(odd[i], odd[i - 1] + 2) << i;
    // A list with letters, on side 2 of Gartenstraße.
    std::vector<HouseNumber> listed;
    // The list is spread over the street's elements, some of which may carry no numbers. Joined in
    // id order, it has to give the six entries in their original sequence.
    for (const ElementInfo* e : byName[u"Gartenstraße"]) {
        if (e->hasHouseNumbers) {
            EXPECT_EQ(e->houseNumbers.schemeSide2, 15U);
            listed.insert(listed.end(), e->houseNumbers.side2.begin(), e->houseNumbers.side2.end());
        }
    }
    ASSERT_EQ(listed.size(), 6U);
    EXPECT_EQ(listed[2].number, 5U);
    EXPECT_EQ(listed[2].suffix, u'A');
    EXPECT_EQ(listed[4].suffix, u'B');

    // Streets lie on display level 6 (the priority byte), points of interest above.
    for (const auto& [id, e] : m_elements)
        EXPECT_EQ(e.priority, e.isStreet() ? 6U : 7U) << id;

    // Points of interest: their category is their group.
    ASSERT_EQ(byName[u"Tankstelle Süd"].size(), 1U);
    EXPECT_EQ(byName[u"Tankstelle Süd"][0]->group, 101U);
    EXPECT_EQ(byName[u"Gasthaus Zur Mühle"][0]->group, 103U);

    // Each city's streets: the classes of the elements that start in it.
    const std::uint32_t west = byName[u"Westweg"][0]->areaCookie;
    const std::uint32_t east = byName[u"Oststraße"][0]->areaCookie;
    // The two cities need different cookies, otherwise the comparison of their street sets below
    // would say nothing.
    ASSERT_NE(west, east);
    RetrievalEngine::AreaStreetSet streets;
    m_engine->collectAreaStreets(streets, west);
    // The set also contains the groups of the points of interest, 101 and 103, beside the street
    // groups.
    EXPECT_EQ(streets, (RetrievalEngine::AreaStreetSet { 101, 103, 1030, 1060, 1070, 1090 }));
    // The same set is passed again without clearing it. The expected result lacks 1070 and 1090
    // from the western city, so the call has to replace the old content and not add to it.
    m_engine->collectAreaStreets(streets, east);
    EXPECT_EQ(streets, (RetrievalEngine::AreaStreetSet { 101, 103, 1030, 1040, 1060 }));
    // Postal codes by the first point.
    EXPECT_EQ(byName[u"Südring"][0]->postalCode, u"91001");
    EXPECT_EQ(byName[u"Nordring"][0]->postalCode, u"91002");
}

// Runs each test of the fixture once per form. The function gives the readable suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Forms, UnitTownTest, ::testing::Values(Form::Plain, Form::Container),
    [](const ::testing::TestParamInfo<Form>& info) {
        return info.param == Form::Plain ? "Plain" : "Container";
    });

// The grid town of `mapgen --grid 60 60 0.02 0.0135 --oneway-every 3`: three
// levels whose upper links stand for the level-0 roads they run over.
using testsupport::GridMapSet;

// Filled by position in SetUp, so the order of the fields has to match the braced list there.
struct GridLink {
    std::uint32_t segment = 0;
    PagePosition target;
    std::uint32_t direction = 0;
    std::uint32_t roadType = 0;
};
struct GridCrossing {
    PagePosition where;
    FloatPoint position {};
    std::uint32_t id = 0;
    std::vector<GridLink> links;
    std::optional<PagePosition> upper;
};

// A level's crossings by their place, and the place of each position.
struct GridLevel {
    // Ordered by page, then offset. With thousands of crossings on level 0, the walks and
    // comparisons need a lookup and not a search through a list.
    std::map<std::pair<std::uint16_t, std::uint16_t>, GridCrossing> at;
    // The key compares floats exactly and without tolerance. A lookup from another level therefore
    // succeeds only if both levels hold the very same coordinates.
    std::map<std::pair<float, float>, PagePosition> byPosition;

    const GridCrossing* find(PagePosition p) const
    {
        const auto found = at.find({ p.page, p.offset });
        return found == at.end() ? nullptr : &found->second;
    }
    // Goes from position to place and from there to the crossing; null if the level has nothing at
    // exactly this point.
    const GridCrossing* find(FloatPoint p) const
    {
        const auto found = byPosition.find({ p.x, p.y });
        return found == byPosition.end() ? nullptr : find(found->second);
    }
};

// The direction rank by which a crossing orders its links.
int rankOf(std::uint32_t direction) { return direction == 1 ? 0 : direction == 3 ? 2 : 1; }

// Does for the generated grid what UnitTownTest does for the small town, but with three levels,
// with crossing ids and road types, and without reading the map elements.
class GridTownTest : public ::testing::TestWithParam<GridMapSet::Form> {
protected:
    void SetUp() override
    {
        const GridMapSet& set = GridMapSet::grid();
        ASSERT_TRUE(set.ok()) << set.error();
        ASSERT_TRUE(set.copyInto(m_root, GetParam()));
        platform::cesfs::registerModule();
        m_handle = RetrievalEngineImpl::createWithOwnCache(1024);
        ASSERT_TRUE(m_handle);
        m_engine = static_cast<RetrievalEngineImpl*>(m_handle.get());
        ASSERT_TRUE(m_engine->open(GridMapSet::kLevelList));
        m_network = RoadNetwork::create(
            GridMapSet::kProfile, EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(m_engine)));
        ASSERT_TRUE(m_network);
        ASSERT_EQ(m_network->levelCount(), 3U);
        for (std::uint16_t level = 0; level < 3; ++level) {
            FloatBox box = m_network->levelBox(level);
            // Widened for the same reason as in the small town: crossings on the border have to be
            // found too.
            box.lowerX -= 1;
            box.lowerY -= 1;
            box.upperX += 1;
            box.upperY += 1;
            for (CrossingHandlePtr c = m_network->crossingsInBox(box, level); c && c->isValid(); c->next()) {
                GridCrossing info;
                const LinkRef ref = c->ref();
                info.where = { ref.page, ref.offset };
                info.position = c->position();
                const CrossingRecord& record = c->cursor().record();
                info.id = crossingId(record);
                for (std::uint32_t i = 0; i < linkCount(record); ++i)
                    info.links.push_back({ segmentId(record, i), linkTarget(record, i),
                        directionCode(record, i), roadType(record, i) });
                if (hasUpperReference(record))
                    info.upper = upperReference(record);
                // This has to come before the next line, which moves info away.
                m_levels[level].byPosition[{ info.position.x, info.position.y }] = info.where;
                m_levels[level].at[{ ref.page, ref.offset }] = std::move(info);
            }
        }
    }

    void TearDown() override
    {
        // Same order as above: the network first, then the engine, and last the handle that owns
        // it.
        m_network = {};
        if (m_engine)
            m_engine->close();
        m_handle = {};
    }

    // The first level-0 segment of a link of a crossing at that position.
    std::uint32_t firstSegmentAt(FloatPoint position, std::uint32_t id)
    {
        // Makes links of different levels comparable by the level-0 segment with which they leave
        // the crossing. An ordinary id already is that segment. For a combined link, the arms of
        // the level-0 crossing are searched for the one it contains; 0 means that none was found.
        if (!m_network->isOptimized(id))
            return id;
        const GridCrossing* c = m_levels[0].find(position);
        if (c)
            for (const GridLink& l : c->links)
                if (m_network->containsSegment(l.segment, id))
                    return l.segment;
        return 0;
    }

    testsupport::TempDeviceRoot m_root;
    testsupport::ScopedFakeMapDisplay m_display;
    RetrievalEngineHandle m_handle;
    RetrievalEngineImpl* m_engine = nullptr;
    RoadNetworkPtr m_network;
    GridLevel m_levels[3];
};

TEST_P(GridTownTest, ThreeLevelsWithUpperReferencesAtTheSamePositions)
{
    // The numbers follow from the grid: 60 rows and 60 columns are 120 streets of 59 elements
    // each, 7080 in all; 60 * 60 gives 3600 crossings; and each element has a link at both ends,
    // 14160.
    EXPECT_EQ(GridMapSet::grid().summary(),
        "streets 120, elements 7080, points of interest 0, level 0: crossings 3600 links 14160, level 1: "
        "crossings 254 links 898 (optimized 449), level 2: crossings 23 links 62 (optimized 31)");
    const std::size_t counts[] = { 3600, 254, 23 };
    for (std::uint16_t level = 0; level < 3; ++level) {
        EXPECT_EQ(m_levels[level].at.size(), counts[level]) << level;
        EXPECT_EQ(m_network->crossingCount(level), counts[level]) << level;
    }
    // Every crossing of an upper level is referred to by one crossing below,
    // at its position; the top level refers to nothing.
    for (std::uint16_t level = 0; level < 3; ++level) {
        std::set<std::pair<std::uint16_t, std::uint16_t>> referred;
        for (const auto& [key, c] : m_levels[level].at) {
            if (!c.upper)
                continue;
            ASSERT_LT(level, 2) << "the top level refers upwards";
            const GridCrossing* up = m_levels[level + 1].find(*c.upper);
            ASSERT_NE(up, nullptr);
            EXPECT_TRUE(pointsEqual(up->position, c.position));
            // The insertion fails if two lower crossings name the same upper one. Together with
            // the count below, this shows that each upper crossing is referred to exactly once.
            EXPECT_TRUE(referred.insert({ c.upper->page, c.upper->offset }).second);
        }
        if (level < 2) {
            EXPECT_EQ(referred.size(), counts[level + 1]) << level;
        }
    }
    // Crossing ids follow the page layout: consecutive within a page.
    std::map<std::uint16_t, std::set<std::uint32_t>> idsOfPage;
    for (const auto& [key, c] : m_levels[0].at)
        idsOfPage[key.first].insert(c.id);
    // If the ids have no gap, the span equals their number: 10 to 14 gives 14 - 10 + 1 = 5.
    for (const auto& [page, ids] : idsOfPage)
        EXPECT_EQ(*ids.rbegin() - *ids.begin() + 1, ids.size()) << page;
}

TEST_P(GridTownTest, UpperLinksStandForTheLevelZeroRoadsTheyRunOver)
{
    const std::uint32_t start1 = m_network->store(1)->optimizationStart();
    const std::uint32_t start2 = m_network->store(2)->optimizationStart();
    // The id ranges of the levels lie one behind the other, so the level of a combined link can be
    // told from its id alone.
    EXPECT_LT(start1, start2);
    std::size_t optimized[3] = {};
    for (std::uint16_t level = 1; level < 3; ++level) {
        for (const auto& [key, c] : m_levels[level].at) {
            for (const GridLink& link : c.links) {
                const GridCrossing* far = m_levels[level].find(link.target);
                ASSERT_NE(far, nullptr);
                // The totals at the end equal the numbers of links on the two levels, so this case
                // does not occur in the grid.
                if (!m_network->isOptimized(link.segment)) {
                    // A chain of one segment keeps its id.
                    continue;
                }
                ++optimized[level];
                EXPECT_EQ(m_network->levelOfLink(link.segment), int(level)) << link.segment;
                EXPECT_EQ(link.segment >= start2, level == 2) << link.segment;
                // Walk level 0 along the link's segments: connected, each with
                // the link's direction code and road type.
                const GridCrossing* here = m_levels[0].find(c.position);
                // Level 2 is also walked directly on level 0: containsSegment refers to level-0
                // segments whatever the level of the link.
                ASSERT_NE(here, nullptr);
                std::uint32_t previous = 0;
                std::size_t steps = 0;
                while (!pointsEqual(here->position, far->position)) {
                    const GridLink* next = nullptr;
                    for (const GridLink& l0 : here->links)
                        if (l0.segment != previous && m_network->containsSegment(l0.segment, link.segment))
                            next = &l0;
                    ASSERT_NE(next, nullptr) << link.segment;
                    // Bounds the walk, so that a chain leading in a circle fails here and does not
                    // loop forever.
                    ASSERT_LT(++steps, 100U) << link.segment;
                    // The walk goes the way of the link, so the codes can be compared directly
                    // without reversed().
                    EXPECT_EQ(next->direction, link.direction) << link.segment;
                    EXPECT_EQ(next->roadType, link.roadType) << link.segment;
                    previous = next->segment;
                    here = m_levels[0].find(next->target);
                    ASSERT_NE(here, nullptr);
                }
                EXPECT_GT(steps, 1U);
            }
        }
    }
    // Each chain counts twice, once from either end: 2 * 449 and 2 * 31.
    EXPECT_EQ(optimized[1], 898U);
    EXPECT_EQ(optimized[2], 62U);
}

// Compares the order of the arms between a crossing and the one above it. Links are matched by
// their first level-0 segment, since a link usually has another id on each level.
TEST_P(GridTownTest, UpperCrossingsListTheirLinksAtTheIndicesBelow)
{
    std::size_t aligned = 0;
    for (std::uint16_t level = 0; level < 2; ++level) {
        for (const auto& [key, c] : m_levels[level].at) {
            if (!c.upper)
                continue;
            const GridCrossing* up = m_levels[level + 1].find(*c.upper);
            ASSERT_NE(up, nullptr);
            // The upper crossing's links continue the lower one's in its order.
            std::vector<std::uint32_t> continued; // lower indices
            for (const GridLink& u : up->links) {
                const std::uint32_t first = firstSegmentAt(up->position, u.segment);
                std::optional<std::uint32_t> below;
                for (std::uint32_t i = 0; i < c.links.size(); ++i)
                    if (firstSegmentAt(c.position, c.links[i].segment) == first)
                        below = i;
                ASSERT_TRUE(below) << level << " " << u.segment;
                EXPECT_EQ(c.links[*below].direction, u.direction);
                continued.push_back(*below);
            }
            // Rising indices mean that the common arms stand in the same order on both levels.
            EXPECT_TRUE(std::is_sorted(continued.begin(), continued.end())) << level;
            // Each at its lower index, unless an arm the upper level lacks
            // stands before it with a smaller direction rank.
            for (std::uint32_t k = 0; k < continued.size(); ++k) {
                // Suppose the lower arms have ranks 0, 1, 1 and the upper crossing lacks the
                // first. Then continued is 1, 2, and arm 0 with its smaller rank explains the
                // shift. A missing arm of equal rank would not, and the index check would fail.
                bool displaced = false;
                for (std::uint32_t i = 0; i < continued[k]; ++i)
                    displaced |= std::find(continued.begin(), continued.end(), i) == continued.end()
                        && rankOf(c.links[i].direction) < rankOf(c.links[continued[k]].direction);
                if (!displaced) {
                    EXPECT_EQ(continued[k], k) << level << " " << c.position.x << " " << c.position.y;
                    ++aligned;
                }
            }
        }
    }
    // Only links at an unchanged index were counted, so reaching the full 960 means that no arm of
    // the grid is displaced.
    EXPECT_EQ(aligned, 898U + 62U); // every upper link
}

// Compares the graph that the map set offers with level 0 as read back from the files, crossing by
// crossing and road by road.
TEST_P(GridTownTest, TheGraphIsTheLevelZeroAsWritten)
{
    const testsupport::RoadGraph& graph = GridMapSet::grid().graph();
    ASSERT_EQ(graph.crossings.size(), 3600U);
    ASSERT_EQ(graph.links.size(), 7080U);
    for (const testsupport::RoadGraphCrossing& c : graph.crossings) {
        const GridCrossing* read = m_levels[0].find(c.where);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(pointsEqual(read->position, c.position));
        EXPECT_EQ(read->id, c.id);
    }
    std::size_t oneWay = 0;
    // The graph holds each road once, 7080 against 14160 links on the level, so the link is looked
    // up at the crossing where the road starts and the direction codes can be compared as they
    // are.
    for (const testsupport::RoadGraphLink& l : graph.links) {
        // The ends of a graph link are indices into graph.crossings; the place stored there leads
        // to the crossing read from the file.
        const GridCrossing* from = m_levels[0].find(graph.crossings[l.from].where);
        const GridCrossing* to = m_levels[0].find(graph.crossings[l.to].where);
        ASSERT_TRUE(from && to);
        const GridLink* link = nullptr;
        for (const GridLink& x : from->links)
            if (x.segment == l.segmentId)
                link = &x;
        ASSERT_NE(link, nullptr) << l.segmentId;
        EXPECT_EQ(link->target.page, to->where.page);
        EXPECT_EQ(link->target.offset, to->where.offset);
        EXPECT_EQ(link->direction, l.directionCode);
        EXPECT_EQ(link->roadType, l.roadType);
        EXPECT_FALSE(l.closed);
        // Code 2 is the only one not counted as one-way. Up to 57 there are 19 multiples of 3;
        // without 12, 24, 36 and 48, 15 remain, which gives 2 * 15 * 59 = 1770.
        oneWay += l.directionCode != 2;
    }
    // Rows and columns 3, 6, 9, 15, ... (not the multiples of 4): fifteen each, 59 roads apiece.
    EXPECT_EQ(oneWay, 2U * 15U * 59U);
}

// Two motorways meet a secondary road at P, with a forbidden turn between
// them; the secondary road is drawn first. At P every level lists the
// motorways first, and the turn rule stands on all three levels.
TEST(ThreeLevels, ArmsThatContinueUpwardComeFirstAndTurnRulesGoUp)
{
    testsupport::TempDeviceRoot root;
    testsupport::ScopedFakeMapDisplay display;
    // The order of the streets decides the element indices: Querstraße takes 0 and 1, Feldweg 2,
    // Nordautobahn 3 and 4, Südautobahn 5. The ids further down depend on this.
    const std::string text = "dataset \"three\"\ncountry 17 \"Deutschland\"\nstate 9 \"Bayern\"\n"
                             "street \"Querstraße\" class secondary : 10.09000 50.00000, 10.10000 50.00000, "
                             "10.11000 50.00000\n"
                             "street \"Feldweg\" class residential : 10.09000 50.01000, 10.10000 50.01000\n"
                             "street \"Nordautobahn\" class motorway : 10.10000 50.00000, 10.10000 50.01000, "
                             "10.10000 50.02000\n"
                             "street \"Südautobahn\" class motorway : 10.10000 49.99000, 10.10000 50.00000\n"
                             "turn forbidden \"Südautobahn\" \"Nordautobahn\" at 10.10000 50.00000\n";
    const mapgen::Result r = mapgen::generateFromText(text, "three.txt", root.path(), {});
    ASSERT_TRUE(r.ok) << r.error;
    // Level 1 drops the residential street, so the crossing in the middle of Nordautobahn vanishes
    // and its two elements become one link. Level 2 keeps just the motorways: three crossings and
    // two roads, four links.
    EXPECT_EQ(r.summary,
        "streets 4, elements 6, points of interest 0, level 0: crossings 7 links 12, level 1: crossings 5 "
        "links 8 (optimized 1), level 2: crossings 3 links 4 (optimized 1)");
    platform::cesfs::registerModule();
    RetrievalEngineHandle handle = RetrievalEngineImpl::createWithOwnCache(1024);
    auto* engine = static_cast<RetrievalEngineImpl*>(handle.get());
    ASSERT_TRUE(engine->open(u"\\maps\\three.lvl"));
    {
        const RoadNetworkPtr network = RoadNetwork::create(
            u"\\kwa\\three.rd", EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(engine)));
        ASSERT_TRUE(network);
        ASSERT_EQ(network->levelCount(), 3U);
        // The point P, written as 10.10000 50.00000 in the text.
        const FloatPoint p = at(1010000, 5000000);
        // The motorway segments: north's first element and the southern one.
        const std::uint32_t north = testsupport::MapFilesBuilder().idOf(3);
        const std::uint32_t south = testsupport::MapFilesBuilder().idOf(5);
        for (std::uint16_t level = 0; level < 3; ++level) {
            CrossingState state;
            state.reset();
            state.point = p;
            state.radius = 10.0F;
            state.level = level;
            ASSERT_TRUE(network->snapToCrossing(state)) << level;
            const CrossingHandlePtr c = network->crossingAt(state.crossing);
            ASSERT_TRUE(c && c->isValid());
            const CrossingRecord& record = c->cursor().record();
            // On the top level the two arms of the secondary road are gone and only the motorways
            // remain.
            ASSERT_EQ(linkCount(record), level == 2 ? 2U : 4U) << level;
            const std::uint32_t arms[] = { segmentId(record, 0), segmentId(record, 1) };
            // On level 0 the arm is the northern segment itself, above it is a link that contains
            // this segment. The southern road has a single segment and keeps its id on all levels.
            EXPECT_EQ(arms[0] == north || network->containsSegment(north, arms[0]), true) << level;
            EXPECT_EQ(arms[1], south) << level;
            // An ordinary segment belongs to no upper level and gives -1.
            EXPECT_EQ(network->levelOfLink(arms[0]), level == 0 ? -1 : int(level)) << level;
            // Entry 1 is the southern motorway and exit 0 the northern one, as in the rule of the
            // text; the opposite turn stays allowed.
            EXPECT_TRUE(c->isTurnForbidden(1, 0)) << level;
            EXPECT_FALSE(c->isTurnForbidden(0, 1)) << level;
            EXPECT_EQ(hasUpperReference(record), level < 2) << level;
        }
        // The northern motorway's two segments: one link of level 1 and one of level 2.
        std::vector<std::uint32_t> ids;
        network->linksOfSegment(ids, north);
        // Two directions on each of two upper levels make four ids, those of level 1 first. That
        // is why indices 0 and 2 are checked.
        ASSERT_EQ(ids.size(), 4U);
        EXPECT_EQ(network->levelOfLink(ids[0]), 1);
        EXPECT_EQ(network->levelOfLink(ids[2]), 2);
    }
    // The block above has ended, so the network is already released when the engine closes.
    engine->close();
}

INSTANTIATE_TEST_SUITE_P(Forms, GridTownTest,
    ::testing::Values(GridMapSet::Form::Plain, GridMapSet::Form::Container),
    [](const ::testing::TestParamInfo<GridMapSet::Form>& info) {
        return info.param == GridMapSet::Form::Plain ? "Plain" : "Container";
    });

} // namespace
