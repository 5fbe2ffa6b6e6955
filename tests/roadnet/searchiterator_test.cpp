// The search iterator and its manoeuvre rules over crossings written by the
// level writer, the iterators over a crossing's attribute lists, and the
// expansion of every crossing of a two-level grid.
#include "roadnet/roadnetwork.h"

#include "platform/kernel/memory.h"
#include "roadnet/cachebudget.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/fakeengine.h"
#include "testsupport/roadnet/gridnetwork.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/roadnet/roadprofilewriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::FakePathContext;
using testsupport::GridNetwork;
using testsupport::ProfileLevel;
using testsupport::RoadLevelWriter;
using testsupport::RoadProfileWriter;
using testsupport::WrittenLevel;

using Links = std::vector<int>;

// A list A or B item: the count (read in a list's first item), class, k and
// the nibbles; nibbles 5 and beyond go into further words.
std::vector<std::uint32_t> item(
    std::uint32_t count, std::uint32_t vehicleClass, std::vector<std::uint32_t> nibbles)
{
    const std::uint32_t k = std::uint32_t(nibbles.size());
    nibbles.resize(k > 5 ? 5 + 4 * ((k - 6) / 4 + 1) : 5, 0);
    std::vector<std::uint32_t> words;
    words.push_back(count | vehicleClass << 4 | k << 8 | nibbles[0] << 12 | nibbles[1] << 16
        | nibbles[2] << 20 | nibbles[3] << 24 | nibbles[4] << 28);
    for (std::size_t j = 5; j < nibbles.size(); j += 4)
        words.push_back(
            nibbles[j] << 16 | nibbles[j + 1] << 20 | nibbles[j + 2] << 24 | nibbles[j + 3] << 28);
    return words;
}

std::uint32_t entry(std::uint32_t link, std::uint32_t value, std::uint32_t a, std::uint32_t b, bool last)
{
    return link | value << 4 | a << 6 | b << 10 | (last ? 0x4000U : 0U);
}

// A link leaving the star's centre.
struct Arm {
    std::uint32_t code = 2;
    std::uint32_t type = 3;
    bool inChain = false;
};

// A crossing with one link per arm, in the order given, to a neighbour of
// its own that has the one link back; segment ids 100 + arm.
struct Star {
    std::vector<Arm> arms;
    std::vector<std::uint32_t> listA, listB, listC, listD;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> turns;
    bool keepOrder = true;
};

class SearchIteratorTest : public ::testing::Test {
protected:
    SearchIteratorTest()
    {
        roadcache::resetForTests();
        MEMORYSTATUS status {};
        status.dwLength = sizeof status;
        status.dwAvailPhys = 100U << 20;
        status.dwAvailVirtual = 100U << 20;
        platform::setMemoryStatusOverride(&status);
    }
    ~SearchIteratorTest() override
    {
        platform::setMemoryStatusOverride(nullptr);
        roadcache::resetForTests();
    }

    std::string host(const std::string& name) const
    {
        return (std::filesystem::path(m_root.path()) / name).string();
    }

    // Writes and opens the star; its centre becomes m_centre.
    RoadNetworkPtr openStar(const Star& star)
    {
        RoadLevelWriter w;
        w.pageSize = 1024;
        w.keepLinkOrder = star.keepOrder;
        const std::uint32_t centre = w.addCrossing(8.0F, 49.0F);
        for (std::size_t i = 0; i < star.arms.size(); ++i)
            w.addCrossing(8.0F + 0.001F * float(i + 1), 49.001F);
        for (std::size_t i = 0; i < star.arms.size(); ++i) {
            testsupport::LevelLink l;
            l.from = centre;
            l.to = std::uint32_t(i + 1);
            l.lengthMetres = 100;
            l.directionCode = star.arms[i].code;
            l.roadType = star.arms[i].type;
            l.bit2 = star.arms[i].inChain;
            l.segmentId = std::uint32_t(100 + i);
            w.addLink(l);
        }
        for (std::size_t i = 0; i < star.arms.size(); ++i) {
            testsupport::LevelLink back;
            back.from = std::uint32_t(i + 1);
            back.to = centre;
            back.lengthMetres = 100;
            back.directionCode = 2;
            back.roadType = 3;
            back.segmentId = std::uint32_t(100 + i);
            w.addLink(back);
        }
        w.crossings[centre].attributeA = star.listA;
        w.crossings[centre].attributeB = star.listB;
        w.crossings[centre].attributeC = star.listC;
        w.crossings[centre].attributeD = star.listD;
        w.crossings[centre].forbiddenTurns = star.turns;
        m_level = w.write();
        EXPECT_TRUE(testsupport::writeHostFile(host("s.net"), m_level.level));
        EXPECT_TRUE(testsupport::writeHostFile(host("s.idx"), m_level.index));
        EXPECT_TRUE(testsupport::writeHostFile(host("s.sep"), m_level.positions));
        RoadProfileWriter p;
        p.levels.push_back(ProfileLevel::of(m_level, "s.net", "s.idx", 1024, true));
        EXPECT_TRUE(p.write(host("s.rd")));
        RoadNetworkPtr network = RoadNetwork::create(u"\\s.rd", {});
        if (network)
            m_centre = network->crossingAt(ref(0));
        return network;
    }

    LinkRef ref(std::uint32_t crossing) const
    {
        return { m_level.where[crossing].page, m_level.where[crossing].offset, -1, 0 };
    }

    // The indices a search iterator yields.
    static Links yielded(RoadNetwork& network, CrossingHandle& crossing, bool forward, std::uint8_t entryLink,
        std::uint32_t mode, PathContext* path)
    {
        Links out;
        LinkIteratorPtr it = network.makeSearchIterator(crossing, forward, entryLink, mode, path);
        for (; it && it->isValid() && out.size() < 32; it->next())
            out.push_back(it->index());
        return out;
    }

    testsupport::SfsTestMount m_mounts;
    testsupport::TempDeviceRoot m_root;
    WrittenLevel m_level;
    CrossingHandlePtr m_centre;
};

Star arms(std::vector<Arm> links)
{
    Star s;
    s.arms = std::move(links);
    return s;
}

Star threeTwoWay() { return arms({ {}, {}, {} }); }

Star withListB(std::uint32_t vehicleClass, std::vector<std::uint32_t> nibbles)
{
    Star s = threeTwoWay();
    s.listB = item(1, vehicleClass, std::move(nibbles));
    return s;
}

struct RuleCase {
    const char* name;
    Star star;
    std::uint32_t mode;
    bool forward;
    std::uint8_t entryLink;
    std::optional<std::vector<std::uint16_t>> path; // entry links, most recent first
    Links expected;
};

TEST_F(SearchIteratorTest, Rules)
{
    Star listA = threeTwoWay();
    listA.listA = item(1, 0, { 2, 0 });
    Star listD = threeTwoWay();
    listD.listD = { entry(1, 1, 3, 0, true) };
    Star listDClassTwo = threeTwoWay();
    listDClassTwo.listD = { entry(1, 1, 3, 0, true) | entry(1, 1, 2, 0, true) << 16 };
    Star listC = threeTwoWay();
    listC.listC = { entry(0, 1, 0, 0, true) | entry(2, 3, 6, 0, true) << 16 };
    Star turns = threeTwoWay();
    turns.turns = { { 0, 2 } };

    const RuleCase cases[] = {
        // The walk ends on the first link that is not valid.
        { "codes 2 3 1", arms({ { 2, 3 }, { 3, 3 }, { 1, 3 } }), 0, true, 31, {}, { 0 } },
        { "backward code 0 on type 24", arms({ { 2, 5 }, { 0, 24 } }), 1, false, 31, {}, { 1, 0 } },
        { "backward code 0 on type 5", arms({ { 2, 5 }, { 0, 5 } }), 1, false, 31, {}, {} },
        { "stored 26 reads as 24", arms({ { 2, 5 }, { 0, 26 } }), 1, false, 31, {}, { 1, 0 } },
        { "type 24 only for modes 3 9 12", arms({ { 1, 26 }, { 1, 3 } }), 1, true, 31, {}, { 1 } },
        { "type 24 for mode 3", arms({ { 1, 26 }, { 1, 3 } }), 3, true, 31, {}, { 0, 1 } },
        { "mode 9", arms({ { 1, 24 }, { 3, 0 }, { 2, 5 } }), 9, true, 31, {}, { 0, 2 } },
        { "mode 9 backward", arms({ { 1, 24 }, { 3, 0 }, { 1, 25 }, { 0, 5 } }), 9, false, 31, {},
            { 3, 2, 0 } },
        { "type 0 and 8 not for mode 12", arms({ { 2, 0 }, { 2, 8 }, { 2, 28 } }), 12, true, 31, {}, { 2 } },
        { "u-turn", threeTwoWay(), 1, true, 1, {}, { 0, 2 } },
        { "u-turn in mode 9", threeTwoWay(), 9, true, 1, {}, { 0, 1, 2 } },
        { "turn list", turns, 1, true, 0, {}, { 1 } },
        { "turn list backward", turns, 1, false, 2, {}, { 1 } },
        { "turn list other entry", turns, 1, true, 1, {}, { 0, 2 } },
        // List B, k = 2: entering by 2, leaving by 1.
        { "list B class 0", withListB(0, { 1, 2 }), 1, true, 2, {}, { 0 } },
        { "list B class 0 mode 12", withListB(0, { 1, 2 }), 12, true, 2, {}, { 0, 1, 2 } },
        { "list B class 15 mode 4", withListB(15, { 1, 2 }), 4, true, 2, {}, { 0 } },
        { "list B class 15 mode 2", withListB(15, { 1, 2 }), 2, true, 2, {}, { 0, 1 } },
        { "list B class 6 mode 6", withListB(6, { 1, 2 }), 6, true, 2, {}, { 0 } },
        { "list B class 6 mode 5", withListB(6, { 1, 2 }), 5, true, 2, {}, { 0, 1 } },
        { "list B backward", withListB(0, { 1, 2 }), 1, false, 1, {}, { 0 } },
        // List A: entering by 0, only link 2.
        { "list A entry 0", listA, 1, true, 0, {}, { 2 } },
        { "list A entry 1", listA, 1, true, 1, {}, { 0, 2 } },
        { "list A mode 0", listA, 0, true, 0, {}, { 1, 2 } },
        { "list A backward", listA, 1, false, 2, {}, { 1, 0 } },
        { "list A backward other exit", listA, 1, false, 1, {}, { 2 } },
        // List D: link 1 is one-way (away) for mode 3; mode 4 reads a class-2
        // entry.
        { "list D mode 3", listD, 3, false, 31, {}, { 2, 0 } },
        { "list D mode 4", listD, 4, false, 31, {}, { 2, 1, 0 } },
        { "list D mode 4 class 2", listDClassTwo, 4, false, 31, {}, { 2, 0 } },
        { "list D mode 6 class 2", listDClassTwo, 6, false, 31, {}, { 2, 1, 0 } },
        // List C: value 1 for every class on link 0, 3 for class 6 on link 2.
        { "list C mode 5", listC, 5, true, 31, {}, { 1, 2 } },
        { "list C mode 6", listC, 6, true, 31, {}, { 1 } },
        { "list C mode 0", listC, 0, true, 31, {}, { 0, 1, 2 } },
        // A chain of k = 3 forward: entering by 2 after entering the crossing
        // before by 0, link 1 may not be taken.
        { "chain against the path", withListB(0, { 1, 2, 0 }), 1, true, 2,
            std::vector<std::uint16_t> { 2, 0, 7 }, { 0 } },
        { "chain, other path", withListB(0, { 1, 2, 0 }), 1, true, 2, std::vector<std::uint16_t> { 2, 3 },
            { 0, 1 } },
        { "chain, path too short", withListB(0, { 1, 2, 0 }), 1, true, 2, std::vector<std::uint16_t> { 2 },
            { 0, 1 } },
        { "chain without a path", withListB(0, { 1, 2, 0 }), 1, true, 2, {}, { 0, 1 } },
        { "chain of k = 6", withListB(0, { 1, 2, 0, 5, 4, 3 }), 1, true, 2,
            std::vector<std::uint16_t> { 2, 0, 5, 4, 3 }, { 0 } },
        { "chain of k = 6, last differs", withListB(0, { 1, 2, 0, 5, 4, 3 }), 1, true, 2,
            std::vector<std::uint16_t> { 2, 0, 5, 4, 9 }, { 0, 1 } },
        // Nibbles 8 to 15 beyond nibble 0 never name a link.
        { "high nibble", withListB(0, { 1, 2, 9 }), 1, true, 2, std::vector<std::uint16_t> { 2, 9 },
            { 0, 1 } },
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RoadNetworkPtr network = openStar(c.star);
        ASSERT_TRUE(network && m_centre && m_centre->isValid());
        std::optional<FakePathContext> path;
        if (c.path)
            path.emplace(*c.path);
        EXPECT_EQ(yielded(*network, *m_centre, c.forward, c.entryLink, c.mode, path ? &*path : nullptr),
            c.expected);
    }
}

// Backward, a restricted item longer than one turn does not forbid the turn:
// it is handed to the path as a chain keyed by the crossing where it ends,
// and a link in a chain is refused where the path matches a chain held
// under its target.
TEST_F(SearchIteratorTest, ChainsBackward)
{
    // Leaving by 0 after entering by 1, and by 0 at the crossing before.
    Star star = withListB(0, { 0, 1, 0 });
    star.arms[2].inChain = true;
    const RoadNetworkPtr network = openStar(star);
    ASSERT_TRUE(network && m_centre);

    FakePathContext path({ 4 });
    EXPECT_EQ(yielded(*network, *m_centre, false, 0, 1, &path), (Links { 2, 1 }));
    // Link 1 leads to crossing 2, whose link 0 leads back to the centre.
    const LinkRef back = ref(0);
    const auto [first, last] = path.visitedSet().equal_range({ back.page, back.offset });
    ASSERT_EQ(std::distance(first, last), 1);
    EXPECT_EQ(first->second, (std::vector<std::uint16_t> { 0, 0, 0 }));
    EXPECT_EQ(path.visitedSet().size(), 1U);

    // Link 2 (in a chain) under a chain that starts with it and matches the
    // path: refused; a chain of another first link ends the check.
    const LinkRef target = ref(3);
    for (const auto& [chains, expected] :
        std::vector<std::pair<std::vector<std::vector<std::uint16_t>>, Links>> {
            { { { 2, 4 } }, { 1, 0 } },
            { { { 2, 5 } }, { 2, 1, 0 } },
            { { { 2, 5 }, { 2, 4 } }, { 1, 0 } },
            { { { 1, 4 }, { 2, 4 } }, { 2, 1, 0 } },
            { { { 2, 4, 7 } }, { 2, 1, 0 } },
        }) {
        FakePathContext context({ 4 });
        for (const auto& chain : chains)
            context.visitedSet().emplace(PathContext::ChainKey { target.page, target.offset }, chain);
        EXPECT_EQ(yielded(*network, *m_centre, false, 31, 1, &context), expected);
        // Forward never reads the chains.
        EXPECT_EQ(yielded(*network, *m_centre, true, 31, 1, &context), (Links { 0, 1, 2 }));
    }
}

// The writer orders each crossing's links so that the walk loses none: every
// link that passes the rules is yielded, in both directions.
TEST_F(SearchIteratorTest, WriterOrderLosesNoLink)
{
    // Arm i has segment 100 + i.
    Star star;
    star.keepOrder = false;
    star.arms = { { 3, 24 }, { 0, 3 }, { 2, 24 }, { 3, 3 }, { 1, 24 }, { 2, 3 }, { 0, 24 }, { 1, 3 } };
    const RoadNetworkPtr network = openStar(star);
    ASSERT_TRUE(network && m_centre);
    struct Expected {
        std::uint32_t mode;
        bool forward;
        std::set<std::uint32_t> arms;
    };
    const Expected cases[] = {
        { 0, true, { 1, 2, 4, 5, 6, 7 } },
        { 0, false, { 0, 2, 3, 5, 6 } },
        { 1, true, { 2, 5, 6, 7 } },
        { 1, false, { 2, 3, 5, 6 } },
        { 3, true, { 0, 2, 4, 5, 6, 7 } },
        { 3, false, { 0, 2, 3, 4, 5, 6 } },
        { 9, true, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { 9, false, { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.forward ? " forward" : " backward"));
        std::set<std::uint32_t> arms;
        LinkIteratorPtr it = network->makeSearchIterator(*m_centre, c.forward, 31, c.mode, nullptr);
        for (; it->isValid(); it->next())
            arms.insert(it->segmentId() - 100);
        EXPECT_EQ(arms, c.arms);
    }
}

// restartSearch reuses an iterator for another crossing, mode and entry.
TEST_F(SearchIteratorTest, RestartSearch)
{
    const RoadNetworkPtr network = openStar(withListB(0, { 1, 2 }));
    ASSERT_TRUE(network && m_centre);
    LinkIteratorPtr it = network->makeSearchIterator(*m_centre, true, 2, 1, nullptr);
    EXPECT_EQ(it->index(), 0);
    it->next();
    EXPECT_FALSE(it->isValid());
    it->restartSearch(*m_centre, false, 0, 1, nullptr);
    EXPECT_EQ(it->index(), 2);
    it->restart(*m_centre, 1, 0);
    EXPECT_TRUE(it->isValid());
    EXPECT_EQ(it->index(), 1);
}

TEST_F(SearchIteratorTest, AttributeLists)
{
    Star star = threeTwoWay();
    // List A: two items, the second with k = 7 spanning two words.
    star.listA = item(2, 3, { 2, 0 });
    for (std::uint32_t w : item(0, 1, { 1, 2, 0, 1, 2, 0, 1 }))
        star.listA.push_back(w);
    // List B: nibbles 8 and 15 beyond nibble 0 read as -8 and -1; its count
    // says three items, but the third would run past the list.
    star.listB = item(3, 15, { 12, 8, 15 });
    star.listB.push_back(0x0000'0A00); // an item of k = 10: two more words it does not have
    // List C: the first entry carries a class B and is visited twice.
    star.listC = { entry(1, 2, 4, 9, false) | entry(1, 3, 0, 0, true) << 16 };
    // List D: the last slot holds an entry only with bit 14.
    star.listD = { entry(0, 1, 3, 0, true) | entry(2, 2, 5, 0, false) << 16 };
    const RoadNetworkPtr network = openStar(star);
    ASSERT_TRUE(network && m_centre && m_centre->hasAttributes());
    const CrossingAttributesPtr attributes = m_centre->attributes();
    ASSERT_TRUE(attributes);

    MandatoryListPtr a = attributes->listA();
    ASSERT_TRUE(a && a->hasMore());
    EXPECT_EQ(a->item().vehicleClass(), 3U);
    EXPECT_EQ(a->item().nibbleCount(), 2U);
    EXPECT_EQ(a->item().nibble(0), 2);
    EXPECT_EQ(a->item().nibble(1), 0);
    a->next();
    ASSERT_TRUE(a->hasMore());
    EXPECT_EQ(a->item().nibbleCount(), 7U);
    std::vector<std::int32_t> nibbles;
    for (std::uint32_t j = 0; j < 7; ++j)
        nibbles.push_back(a->item().nibble(j));
    EXPECT_EQ(nibbles, (std::vector<std::int32_t> { 1, 2, 0, 1, 2, 0, 1 }));
    a->next();
    EXPECT_FALSE(a->hasMore());

    RestrictedListPtr b = attributes->listB();
    ASSERT_TRUE(b && b->hasMore());
    EXPECT_EQ(b->item().nibble(0), 12);
    EXPECT_EQ(b->item().nibble(1), -8);
    EXPECT_EQ(b->item().nibble(2), -1);
    EXPECT_FALSE(b->item().notFor(4));
    EXPECT_FALSE(b->item().notFor(15));
    EXPECT_TRUE(b->item().notFor(2));
    b->next();
    EXPECT_FALSE(b->hasMore());

    struct Visit {
        std::uint32_t vehicleClass, value, link;
        bool operator==(const Visit&) const = default;
    };
    auto visits = [](ClassListPtr list) {
        std::vector<Visit> out;
        for (; list && list->hasMore() && out.size() < 16; list->next())
            out.push_back({ list->item().vehicleClass(), list->item().value(), list->item().linkIndex() });
        return out;
    };
    EXPECT_EQ(visits(attributes->listC()), (std::vector<Visit> { { 4, 2, 1 }, { 9, 2, 1 }, { 0, 3, 1 } }));
    EXPECT_EQ(visits(attributes->listD()), (std::vector<Visit> { { 3, 1, 0 } }));

    // A crossing without a block has no attributes.
    CrossingHandlePtr neighbour = network->crossingAt(ref(1));
    ASSERT_TRUE(neighbour && neighbour->isValid());
    EXPECT_FALSE(neighbour->attributes());
}

// A two-level grid with a one-way row and a forbidden turn: every crossing,
// entered by each of its links (and by none), yields exactly the links that
// may be driven in the search direction and are not a forbidden turn.
TEST_F(SearchIteratorTest, GridExpansionFindsExactlyTheAllowedLinks)
{
    GridNetwork grid;
    grid.rows = 5;
    grid.columns = 5;
    grid.upperStep = 2;
    grid.optimizationStart = 1000;
    grid.oneWayRows = { 1 };
    // At crossing (2, 2), coming from the south, no turn west.
    const std::uint32_t turnAt = grid.crossing(2, 2);
    grid.forbiddenTurns = { { turnAt, grid.verticalSegment(1, 2), grid.horizontalSegment(2, 1) } };
    GridNetwork::Written written;
    ASSERT_TRUE(grid.write(m_root.path(), written));
    const RoadNetworkPtr network = RoadNetwork::create(u"\\grid.rd", {});
    ASSERT_TRUE(network);

    std::uint32_t checked = 0;
    std::uint32_t refusedTurns = 0;
    for (std::uint16_t level = 0; level < 2; ++level) {
        const WrittenLevel& l = written.levels[level];
        for (std::uint32_t c = 0; c < l.crossings; ++c) {
            CrossingHandlePtr h = network->crossingAt({ l.where[c].page, l.where[c].offset, -1, level });
            ASSERT_TRUE(h && h->isValid());
            // What each link allows, read with the unfiltered iterator.
            struct Link {
                std::uint32_t code, segment;
            };
            std::vector<Link> links;
            LinkIteratorPtr all = network->makeLinkIterator(*h, 0, 0);
            for (; all->isValid(); all->next())
                links.push_back({ all->directionCode(), all->segmentId() });
            const std::uint32_t n = std::uint32_t(links.size());
            for (std::uint32_t mode : { 0U, 1U, 3U, 9U })
                for (bool forward : { true, false })
                    for (std::uint32_t e = 0; e <= n; ++e) {
                        const std::uint8_t entryLink = std::uint8_t(e == n ? 31 : e);
                        std::set<std::uint32_t> expected;
                        for (std::uint32_t x = 0; x < n; ++x) {
                            const std::uint32_t code = mode == 9 ? 2 : links[x].code;
                            const bool drivable = forward ? code == 1 || code == 2 : code == 2 || code == 3;
                            bool turnForbidden = false;
                            if (mode != 9 && entryLink != 31) {
                                turnForbidden = entryLink == x;
                                const std::uint32_t entrySegment = links[entryLink].segment;
                                const std::uint32_t exitSegment = links[x].segment;
                                if (level == 0 && c == turnAt
                                    && (forward ? entrySegment == grid.verticalSegment(1, 2)
                                                && exitSegment == grid.horizontalSegment(2, 1)
                                                : exitSegment == grid.verticalSegment(1, 2)
                                                && entrySegment == grid.horizontalSegment(2, 1))) {
                                    turnForbidden = true;
                                    ++refusedTurns;
                                }
                            }
                            if (drivable && !turnForbidden)
                                expected.insert(x);
                        }
                        std::set<std::uint32_t> found;
                        LinkIteratorPtr it
                            = network->makeSearchIterator(*h, forward, entryLink, mode, nullptr);
                        for (; it->isValid(); it->next())
                            found.insert(it->index());
                        EXPECT_EQ(found, expected)
                            << "level " << level << " crossing " << c << " mode " << mode
                            << (forward ? " forward" : " backward") << " entry " << e;
                        ++checked;
                    }
        }
    }
    EXPECT_GT(checked, 1000U);
    EXPECT_EQ(refusedTurns, 6U); // modes 0, 1 and 3, both directions
}

} // namespace
