// The road network over profiles and grids written by the fixtures: the
// factory, the profile's keys and failures, the cache budget and the store
// of each level, the link tables, snapping, box walks, route expansion and
// the link fields.
#include "roadnet/roadnetwork.h"

#include "mapdata/storage/sfslibrary.h"
#include "platform/kernel/memory.h"
#include "roadnet/cachebudget.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/mapdata/shapefakeengine.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/fakeengine.h"
#include "testsupport/roadnet/gridnetwork.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "testsupport/roadnet/roadprofilewriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace {

using testsupport::GridNetwork;
using testsupport::LinkChain;
using testsupport::ProfileLevel;
using testsupport::RoadLevelWriter;
using testsupport::RoadProfileWriter;
using testsupport::WrittenLevel;

// About 111133 m for a degree of latitude; the snapping cases divide by it to place a point a
// given number of metres north.
constexpr double kMetresPerDegree = 6367444.0 * 3.14159265358979323846 / 180.0;

// Free memory as GlobalMemoryStatus reports it to the budget.
void setFreeMemory(DWORD bytes)
{
    // Both figures get the same value because the budget goes by the smaller of the two; the
    // fields not set stay zero.
    MEMORYSTATUS status {};
    status.dwLength = sizeof status;
    status.dwAvailPhys = bytes;
    status.dwAvailVirtual = bytes;
    platform::setMemoryStatusOverride(&status);
}

class RoadNetworkTest : public ::testing::Test {
protected:
    // The budget is computed once in a process and then kept, so each test starts by forgetting it
    // and by fixing the free memory. Otherwise the store chosen for a level would hang on the
    // machine and on the tests run before. 20 percent of 100 MB is 20480 KB, which is cut to the
    // ceiling of 4096 KB.
    RoadNetworkTest()
    {
        roadcache::resetForTests();
        setFreeMemory(100U << 20); // a budget of 4096 KB
    }
    ~RoadNetworkTest() override
    {
        platform::setMemoryStatusOverride(nullptr);
        roadcache::resetForTests();
    }

    // Files are written under host paths and opened under device paths: host("case.rd") is the
    // file that the network knows as \case.rd.
    std::string host(const std::string& name) const
    {
        return (std::filesystem::path(m_root.path()) / name).string();
    }

    // Writes the grid into the root and opens its profile.
    RoadNetworkPtr openGrid(const GridNetwork& grid, GridNetwork::Written& written, EngineLinkPtr engine = {})
    {
        if (!grid.write(m_root.path(), written))
            return {};
        return RoadNetwork::createWithLink(u"\\grid.rd", engine);
    }

    // A small two-level grid: 5 × 5 crossings 100 m apart, level 1 over
    // rows and columns 0, 2 and 4.
    static GridNetwork twoLevels()
    {
        // Level 1 has 9 crossings and 12 links. Link ids take the even numbers from 1000: 1000
        // runs along row 0 from (0, 0) to (0, 2), 1002 up column 0 to (2, 0), 1004 from (0, 2) to
        // (0, 4). The odd number above each is the same link the other way. Several tests rely on
        // these numbers.
        GridNetwork g;
        g.rows = 5;
        g.columns = 5;
        g.upperStep = 2;
        g.optimizationStart = 1000;
        return g;
    }

    testsupport::SfsTestMount m_mounts;
    testsupport::TempDeviceRoot m_root;
};

// --- the factory and the profile ---------------------------------------------

TEST_F(RoadNetworkTest, CreateTakesOnlyRdAndRDProfiles)
{
    GridNetwork::Written written;
    ASSERT_TRUE(GridNetwork().write(m_root.path(), written));
    const std::string text = *m_root.readFile(u"\\grid.rd");
    struct Case {
        const char16_t* path;
        bool opens;
    };
    // The extension must be all lower or all upper case. Each name gets the same text, so the name
    // alone decides a case.
    const Case cases[] = {
        { u"\\net.rd", true },
        { u"\\net.RD", true },
        { u"\\net.Rd", false },
        { u"\\net.rdx", false },
        { u"\\net", false },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(m_root.writeFile(cases[i].path, text));
        const RoadNetworkPtr network = RoadNetwork::create(cases[i].path, {});
        EXPECT_EQ(bool(network), cases[i].opens) << "case " << i;
    }
    // A missing profile is refused and not created.
    EXPECT_FALSE(RoadNetwork::create(u"\\missing.rd", {}));
    EXPECT_FALSE(m_root.readFile(u"\\missing.rd"));
    EXPECT_FALSE(roadNetworkFactory().create(u"\\missing.rd", {}));
    EXPECT_TRUE(roadNetworkFactory().create(u"\\grid.rd", {}));
}

TEST_F(RoadNetworkTest, ProfilesThatOpenAndProfilesThatFail)
{
    GridNetwork::Written written;
    ASSERT_TRUE(twoLevels().write(m_root.path(), written));
    // Each case starts from a fresh profile, so a change made for one cannot leak into the next.
    auto base = [&] {
        RoadProfileWriter p;
        p.levels.push_back(ProfileLevel::of(written.levels[0], "level0.net", "level0.idx", 4096, true));
        p.levels.push_back(ProfileLevel::of(written.levels[1], "level1.net", "level1.idx", 4096, true));
        p.levels[1].optimizationStart = 1000;
        return p;
    };
    struct Case {
        const char* name;
        std::function<void(RoadProfileWriter&)> change;
        bool opens;
        int levels;
    };
    const std::string absolute = "\\level0.net";
    // A key left out and a key that names a bad file differ for O2SFsr: without the key the
    // network opens with the table closed, with a missing or wrongly shaped file it is refused.
    // For Maps 1 the profile object still holds two levels, and one is opened.
    const Case cases[] = {
        { "plain two levels", [](RoadProfileWriter&) {}, true, 2 },
        { "no Format key", [](RoadProfileWriter& p) { p.format.reset(); }, false, 0 },
        { "Format 1", [](RoadProfileWriter& p) { p.format = 1; }, false, 0 },
        { "Maps 0", [](RoadProfileWriter& p) { p.maps = 0; }, false, 0 },
        { "Maps 4", [](RoadProfileWriter& p) { p.maps = 4; }, false, 0 },
        { "Maps 1", [](RoadProfileWriter& p) { p.maps = 1; }, true, 1 },
        { "name with a folder", [&](RoadProfileWriter& p) { p.levels[0].name = absolute; }, true, 2 },
        { "level file missing", [](RoadProfileWriter& p) { p.levels[1].name = "nothere.net"; }, false, 0 },
        { "no Page Size", [](RoadProfileWriter& p) { p.levels[0].pageSize.reset(); }, false, 0 },
        { "absent O2SFsr", [](RoadProfileWriter& p) { p.linkToSegments.reset(); }, true, 2 },
        { "O2SFsr missing", [](RoadProfileWriter& p) { p.linkToSegments = "nothere.fsr"; }, false, 0 },
        { "O2SFsr of another schema", [](RoadProfileWriter& p) { p.linkToSegments = "other.fsr"; }, false,
            0 },
        { "O2SFsr of one column", [](RoadProfileWriter& p) { p.linkToSegments = "one.fsr"; }, false, 0 },
        { "S2OFsr of another schema", [](RoadProfileWriter& p) { p.segmentToLinks = "other.fsr"; }, false,
            0 },
        { "S2OFsr missing", [](RoadProfileWriter& p) { p.segmentToLinks = "nothere.fsr"; }, false, 0 },
    };
    // Two tables that exist but do not fit: one with the columns UInt32 and UInt16, the other with
    // a single column. The schema cases name them.
    testsupport::FsrWriter other({ FieldType::UInt32, FieldType::UInt16 }, 1);
    other.add({ std::int64_t(1), std::int64_t(2) });
    ASSERT_TRUE(other.write(host("other.fsr")));
    testsupport::FsrWriter one({ FieldType::UInt32 }, 1);
    one.add({ std::int64_t(1000) });
    ASSERT_TRUE(one.write(host("one.fsr")));
    for (const Case& c : cases) {
        RoadProfileWriter p = base();
        // Set before the change runs, so that a case can replace a table's name or drop its key.
        p.linkToSegments = "o2s.fsr";
        p.segmentToLinks = "s2o.fsr";
        c.change(p);
        ASSERT_TRUE(p.write(host("case.rd")));
        const RoadNetworkPtr network = RoadNetwork::create(u"\\case.rd", {});
        ASSERT_EQ(bool(network), c.opens) << c.name;
        if (!network)
            continue;
        EXPECT_EQ(network->levelCount(), c.levels) << c.name;
        EXPECT_EQ(network->crossingCount(0), 25U) << c.name;
        EXPECT_EQ(network->linkToSegmentsTable().isOpen(), p.linkToSegments.has_value()) << c.name;
        // last.page is the zero-based page of the level's end, so the count is one more.
        EXPECT_EQ(network->pageCount(0), std::uint32_t(written.levels[0].last.page) + 1) << c.name;
    }
}

TEST_F(RoadNetworkTest, PageCountsAndSizesBeyondSixteenBitPositionsAreRefused)
{
    GridNetwork::Written written;
    ASSERT_TRUE(twoLevels().write(m_root.path(), written));
    RoadProfileWriter p;
    p.levels.push_back(ProfileLevel::of(written.levels[0], "level0.net", "level0.idx", 4096, true));
    const std::string text = p.text();
    // The values of level 0 in place of the written ones.
    struct Case {
        const char* key;
        const char* value;
        // True means that the value passes the profile's limits, not that a network results: none
        // of these cases gives one. The two kinds of refusal are told apart by the damaged file
        // that is reported.
        bool opens;
    };
    // Pages are held in 16 bits, so 65535 is the highest page number. Offsets within a page are
    // too, so a page may have 65536 bytes, offsets 0 to 65535, and no more.
    const Case cases[] = {
        { "Last page=", "65535", true },
        { "Last page=", "65536", false },
        { "Last page=", "-1", false },
        { "Last page=", "4294967295", false },
        { "Page Size=", "65536", true },
        { "Page Size=", "65537", false },
        { "Page Size=", "2000000000", false },
    };
    for (const Case& c : cases) {
        std::string changed = text;
        // at is the first character after the key. The value runs from there to the carriage
        // return, and that stretch is replaced whatever its length. The profile has a single
        // level, so the first match of a key is level 0's.
        const std::size_t at = changed.find(c.key) + std::strlen(c.key);
        changed.replace(at, changed.find('\r', at) - at, c.value);
        ASSERT_TRUE(m_root.writeFile(u"\\case.rd", changed));
        // Within the limits the profile is read, and its level refused as
        // damaged: the file is shorter than the pages it names.
        clearDamagedFile();
        const RoadNetworkPtr network = RoadNetwork::create(u"\\case.rd", {});
        EXPECT_FALSE(network) << c.key << c.value;
        // The record was cleared before the open, so a name left by an earlier case cannot be
        // mistaken for this one's.
        EXPECT_EQ(lastDamagedFile() == u"\\level0.net", c.opens) << c.key << c.value;
    }
}

TEST_F(RoadNetworkTest, AnEmptyEnginePointerMakesNoEngineLink)
{
    GridNetwork::Written written;
    RoadNetworkPtr network = openGrid(GridNetwork(), written);
    ASSERT_TRUE(network);
    EXPECT_FALSE(network->engineLink());
    auto engine = zeb::adopt<EngineLinkPtr>(new (std::nothrow) testsupport::FakeEngineLink);
    network = RoadNetwork::createWithLink(u"\\grid.rd", engine);
    ASSERT_TRUE(network);
    EXPECT_EQ(network->engineLink().get(), engine.get());
    // create takes an engine rather than a link, and must not build a link around an empty one.
    network = RoadNetwork::create(u"\\grid.rd", EngineIntfPtr());
    ASSERT_TRUE(network);
    EXPECT_FALSE(network->engineLink());
}

// A grid without positions files: the stores take a crossing's position from
// the shapes of its streets, through the engine.
TEST_F(RoadNetworkTest, EngineLinkReadsShapesThroughTheEngine)
{
    GridNetwork grid = twoLevels();
    grid.separated = false;
    testsupport::ShapeFakeEngine engine;
    for (std::uint32_t r = 0; r < grid.rows; ++r)
        for (std::uint32_t c = 0; c < grid.columns; ++c) {
            if (c + 1 < grid.columns)
                engine.m_shapes[grid.horizontalSegment(r, c)] = { grid.point(r, c), grid.point(r, c + 1) };
            if (r + 1 < grid.rows)
                engine.m_shapes[grid.verticalSegment(r, c)] = { grid.point(r, c), grid.point(r + 1, c) };
        }
    GridNetwork::Written written;
    ASSERT_TRUE(grid.write(m_root.path(), written));
    {
        const RoadNetworkPtr network = RoadNetwork::create(u"\\grid.rd", EngineIntfPtr(&engine));
        ASSERT_TRUE(network);
        const EngineLinkPtr link = network->engineLink();
        ASSERT_TRUE(link);
        auto* mapLink = dynamic_cast<MapEngineLink*>(link.get());
        ASSERT_NE(mapLink, nullptr);
        EXPECT_EQ(mapLink->cloneEngine().get(), &engine);
        // Link ids of level 1 become their first segment.
        EXPECT_EQ(link->mapSegmentId(1001), grid.horizontalSegment(0, 1));
        // 7 is below level 1's first link id and passes unchanged, while 1001 is link 1000 run
        // backwards, over horizontal segments (0, 1) and (0, 0), and so begins with (0, 1).
        EXPECT_EQ(link->mapSegmentId(7), 7U);
        // The vector starts with a point of its own, which must survive: 1 + 2 points make 3, and
        // points[2] is the segment's far end, (2, 1).
        std::vector<FloatPoint> points { { 1.0F, 1.0F } };
        ASSERT_TRUE(link->shapePoints(grid.verticalSegment(1, 1), points));
        ASSERT_EQ(points.size(), 3U); // appended
        EXPECT_TRUE(pointsEqual(points[2], grid.point(2, 1)));
        EXPECT_FALSE(link->shapePoints(9999, points));

        // Positions of level 0 and of level 1 (whose link ids are mapped).
        for (std::uint32_t c : { grid.crossing(0, 0), grid.crossing(2, 3), grid.crossing(4, 4) }) {
            // Crossings are numbered row by row, so c / 5 is the row and c % 5 the column: 13 is
            // (2, 3). With no positions file, the handle's position has to come from the shape of
            // a street that ends there.
            const PagePosition p = written.levels[0].where[c];
            const CrossingHandlePtr h = network->crossingAt({ p.page, p.offset, -1, 0 });
            EXPECT_TRUE(pointsEqual(h->position(), grid.point(c / grid.columns, c % grid.columns))) << c;
        }
        // Upper crossings are numbered row by row too: 4 is row 1, column 1 of the 3 × 3, which
        // step 2 places at (2, 2).
        const PagePosition up = written.levels[1].where[4]; // upper crossing (2, 2)
        EXPECT_TRUE(
            pointsEqual(network->crossingAt({ up.page, up.offset, -1, 1 })->position(), grid.point(2, 2)));
    }
    // The network goes; a copy of its link no longer reaches it.
    RoadNetworkPtr network = RoadNetwork::create(u"\\grid.rd", EngineIntfPtr(&engine));
    ASSERT_TRUE(network);
    // The copy outlives the network and stays callable, but with the link table out of reach it
    // returns the id as it came.
    EngineLinkPtr kept = network->engineLink();
    network = {};
    EXPECT_EQ(kept->mapSegmentId(1001), 1001U);

    // A separated level whose positions file is missing opens only when the
    // engine can stand in for it.
    grid.separated = true;
    ASSERT_TRUE(grid.write(m_root.path(), written));
    std::filesystem::remove(host("level0.sep"));
    EXPECT_TRUE(RoadNetwork::create(u"\\grid.rd", EngineIntfPtr(&engine)));
    engine.m_hasTables = false;
    EXPECT_FALSE(RoadNetwork::create(u"\\grid.rd", EngineIntfPtr(&engine)));
    EXPECT_FALSE(RoadNetwork::create(u"\\grid.rd", EngineIntfPtr()));
}

// --- the cache budget and the store of each level ----------------------------

TEST(RoadCacheBudget, FiguresAndClamp)
{
    struct Case {
        std::uint32_t phys, virt, percent, kb;
    };
    // The percentage is taken of the smaller figure and then held between 1536 and 4096 KB. 15 MB
    // is 15360 KB, a fifth of it 3072; 10 MB gives 2048. Zero percent would give nothing and is
    // raised to the floor.
    const Case cases[] = {
        { 100U << 20, 100U << 20, 20, 4096 }, // 20480 KB, clamped
        { 4U << 20, 4U << 20, 20, 1536 }, // 819 KB, raised
        { 15U << 20, 100U << 20, 20, 3072 }, // the smaller figure counts
        { 100U << 20, 10U << 20, 20, 2048 },
        { 100U << 20, 100U << 20, 0, 1536 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(roadcache::budgetKilobytes(c.phys, c.virt, c.percent), c.kb) << c.phys << " " << c.virt;
}

TEST_F(RoadNetworkTest, BudgetIsComputedOncePerProcess)
{
    roadcache::resetForTests();
    setFreeMemory(15U << 20);
    GridNetwork grid;
    grid.cacheMaxPercent = 20;
    GridNetwork::Written written;
    // The network goes at the end of this statement. The budget it caused to be computed stays.
    ASSERT_TRUE(openGrid(grid, written));
    EXPECT_EQ(roadcache::processBudget(u"\\grid.rd"), 3072U);
    // A later network with another percentage and more memory keeps it.
    grid.cacheMaxPercent = 50;
    // Half of 100 MB would be cut to the ceiling of 4096 KB, so the 3072 below shows that nothing
    // was computed again.
    setFreeMemory(100U << 20);
    ASSERT_TRUE(openGrid(grid, written));
    EXPECT_EQ(roadcache::processBudget(u"\\grid.rd"), 3072U);
    roadcache::resetForTests();
    EXPECT_EQ(roadcache::processBudget(u"\\grid.rd"), 4096U);
}

// One level file padded to `pages` pages of 4096 bytes, as any level of a
// three-level profile.
TEST_F(RoadNetworkTest, StoreChoiceFollowsTheShareOfEachLevel)
{
    GridNetwork grid;
    GridNetwork::Written written;
    ASSERT_TRUE(grid.write(m_root.path(), written));
    // Level 0's pages padded with empty ones; a level of one page is empty
    // (level 0's first page alone has links to pages past it: damaged).
    auto padded = [&](std::uint32_t pages) {
        std::vector<std::uint8_t> bytes = written.levels[0].level;
        if (pages == 1)
            bytes.clear();
        bytes.resize(std::size_t(pages) * 4096, 0);
        return std::string(bytes.begin(), bytes.end());
    };
    struct Case {
        const char* name;
        int sfs;
        std::uint32_t pages[3];
        const char* kinds; // per level: S sep, L locked, M mapped
    };
    // The fixture's budget is 4096 KB. 200 pages of 4096 bytes are 800 KB and 300 are 1200 KB, and
    // level 0's share takes the first but not the second. With Sfs 1 the size decides; with 0 or 2
    // the levels are mapped, however big.
    const Case cases[] = {
        { "200 pages on level 2 and 0", 1, { 200, 1, 200 }, "SSS" },
        { "300 pages on level 0", 1, { 300, 1, 300 }, "LSS" },
        { "Sfs 0 maps", 0, { 300, 1, 1 }, "MMM" },
        { "Sfs 2 maps", 2, { 300, 1, 1 }, "MMM" },
    };
    for (const Case& c : cases) {
        RoadProfileWriter p;
        p.sfs = c.sfs;
        testsupport::SfsWriter container;
        for (int level = 0; level < 3; ++level) {
            const std::string name = "l" + std::to_string(level) + ".net";
            container.add(name, padded(c.pages[level]));
            // Level 0's index, or one leaf of page 0 for a level of one page.
            // (The page counts of the cases are 1 or at least level 0's.)
            const std::string index = c.pages[level] == 1
                ? std::string("\xFF\xFF\0\0\0\0", 6)
                : std::string(written.levels[0].index.begin(), written.levels[0].index.end());
            container.add("l" + std::to_string(level) + ".idx", index);
            // Every case writes the plain files as well, but in a folder of their own. The profile
            // in \sfs can therefore find its levels nowhere but in the container.
            ASSERT_TRUE(m_root.writeFile(
                u"\\plain\\" + std::u16string(name.begin(), name.end()), padded(c.pages[level])));
            ProfileLevel l = ProfileLevel::of(
                written.levels[0], name, "l" + std::to_string(level) + ".idx", 4096, false);
            // The end in the profile has to move with the padding: 300 pages end on page 299.
            l.last.page = std::uint16_t(c.pages[level] - 1);
            p.levels.push_back(l);
        }
        const std::string folder = c.sfs == 1 ? "sfs" : "plain";
        ASSERT_TRUE(m_root.makeDir(u"\\sfs"));
        ASSERT_TRUE(container.write(host(folder + "/net.sfs")));
        ASSERT_TRUE(p.write(host(folder + "/net.rd")));
        {
            const std::u16string path = c.sfs == 1 ? u"\\sfs\\net.rd" : u"\\plain\\net.rd";
            const RoadNetworkPtr network = RoadNetwork::create(path.c_str(), {});
            ASSERT_TRUE(network) << c.name;
            for (int level = 0; level < 3; ++level) {
                // Stores of all kinds are reached through LockedPageStore, so the two others are
                // tested first and whatever is neither counts as L.
                LockedPageStore* store = network->store(std::uint16_t(level));
                const char kind = dynamic_cast<SepPageStore*>(store) ? 'S'
                    : dynamic_cast<MappedPageStore*>(store)          ? 'M'
                                                                     : 'L';
                EXPECT_EQ(kind, c.kinds[level]) << c.name << " level " << level;
            }
            // The containers of the folder are mounted whenever Sfs is not 0.
            SfsMountTable probe;
            const std::u16string container = c.sfs == 1 ? u"\\sfs\\net.sfs" : u"\\plain\\net.sfs";
            // With Sfs 2 the container is mounted although the levels are mapped from plain files,
            // so mounting and store choice are checked apart.
            EXPECT_EQ(SfsLibrary::isAvailable(probe, container.c_str()), c.sfs != 0) << c.name;
        }
        // The network went with the block above, and a new table shows whether it let go of the
        // container.
        SfsMountTable probe;
        EXPECT_FALSE(SfsLibrary::isAvailable(probe, u"\\sfs\\net.sfs"))
            << c.name << ": released with the network";
    }
}

TEST_F(RoadNetworkTest, GridInsideAContainerOpens)
{
    GridNetwork grid = twoLevels();
    grid.sfs = 1;
    grid.inContainer = true;
    grid.packed = true;
    GridNetwork::Written written;
    const RoadNetworkPtr network = openGrid(grid, written);
    ASSERT_TRUE(network);
    EXPECT_EQ(network->levelCount(), 2);
    EXPECT_TRUE(network->linkToSegmentsTable().isOpen());
    std::vector<std::uint32_t> segments;
    EXPECT_EQ(network->linkSegments(segments, 1000),
        (std::vector<std::uint32_t> { grid.horizontalSegment(0, 0), grid.horizontalSegment(0, 1) }));
    // Crossing 7 is row 1, column 2 of a grid five wide, an inner crossing with four links.
    const CrossingHandlePtr c
        = network->crossingAt({ written.levels[0].where[7].page, written.levels[0].where[7].offset, -1, 0 });
    ASSERT_TRUE(c && c->isValid());
    EXPECT_EQ(c->linkCount(), 4U);
    EXPECT_TRUE(pointsEqual(c->position(), grid.point(1, 2)));
}

// --- link ids and the link tables --------------------------------------------

TEST_F(RoadNetworkTest, LinkIdsAndTheirSegments)
{
    GridNetwork::Written written;
    // The grid writes its own link tables first; the two written after it replace them, so here
    // link 1000 has three segments and not the grid's two.
    ASSERT_TRUE(twoLevels().write(m_root.path(), written));
    // Link 1000 stands for segments 7, 8 and 9.
    ASSERT_TRUE(testsupport::writeHostFile(
        host("o2s.fsr"), RoadProfileWriter::linkToSegmentsTable({ { 1000, { 7, 8, 9 } } })));
    // The tables differ in one link: 1002 has segment 8 here but no row in the other table. It is
    // therefore found from its segment, while its own segments come out empty and its first is
    // 0xFFFFFFFF.
    ASSERT_TRUE(testsupport::writeHostFile(
        host("s2o.fsr"), RoadProfileWriter::segmentToLinksTable({ { 1000, { 7, 8, 9 } }, { 1002, { 8 } } })));
    const RoadNetworkPtr network = RoadNetwork::create(u"\\grid.rd", {});
    ASSERT_TRUE(network);
    std::vector<std::uint32_t> s;
    // The vector passed in is overwritten, not added to: three calls in a row give three, three
    // and no segments.
    EXPECT_EQ(network->linkSegments(s, 1000), (std::vector<std::uint32_t> { 7, 8, 9 }));
    EXPECT_EQ(network->linkSegments(s, 1001), (std::vector<std::uint32_t> { 9, 8, 7 }));
    EXPECT_TRUE(network->linkSegments(s, 1002).empty());
    // Ids from level 1's start of 1000 up count as links, except 0xFFFFFFFF, which stands for
    // none.
    EXPECT_TRUE(network->isOptimized(1000));
    EXPECT_FALSE(network->isOptimized(999));
    EXPECT_FALSE(network->isOptimized(0xFFFFFFFF));
    EXPECT_EQ(network->levelOfLink(1000), 1);
    EXPECT_EQ(network->levelOfLink(999), -1);
    EXPECT_EQ(network->firstSegmentOf(1001), 9U);
    EXPECT_EQ(network->firstSegmentOf(999), 999U);
    EXPECT_EQ(network->firstSegmentOf(1002), 0xFFFFFFFFU);
    EXPECT_TRUE(network->containsSegment(8, 1000));
    // An id below 1000 is a segment itself and contains just itself; an odd link id has the same
    // segments as the even one.
    EXPECT_TRUE(network->containsSegment(8, 8));
    EXPECT_FALSE(network->containsSegment(8, 7));
    EXPECT_TRUE(network->containsSegment(7, 1001));
    // The table lists even ids, and each one found there also yields its reverse: 1000 gives 1001,
    // and 1002 gives 1003.
    EXPECT_EQ(network->linksOfSegment(s, 8), (std::vector<std::uint32_t> { 1000, 1001, 1002, 1003 }));
    EXPECT_TRUE(network->linksOfSegment(s, 5).empty());
}

TEST_F(RoadNetworkTest, InvalidLevelsGiveEmptyAnswers)
{
    GridNetwork::Written written;
    const RoadNetworkPtr network = openGrid(twoLevels(), written);
    ASSERT_TRUE(network);
    // Levels here are 0 and 1. A level out of range gives no handle at all, unlike a position at
    // the end of a valid level, which gives a handle that is not valid. Callers have to test for
    // both.
    EXPECT_FALSE(network->crossingAt({ 0, 0, -1, 3 }));
    EXPECT_FALSE(network->crossingsInBox(written.levels[0].box, 2));
    const FloatBox zero = network->levelBox(5);
    EXPECT_EQ(zero.lowerX, 0.0F);
    EXPECT_EQ(zero.upperY, 0.0F);
    EXPECT_EQ(network->crossingCount(5), 0U);
    CrossingState state;
    state.level = 2;
    state.radius = 500;
    EXPECT_FALSE(network->snapToCrossing(state));
    // A position at the level's end makes an invalid handle.
    const CrossingHandlePtr end
        = network->crossingAt({ written.levels[0].last.page, written.levels[0].last.offset, -1, 0 });
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->isValid());
    EXPECT_EQ(end->crossingId(), -1);
    EXPECT_EQ(end->linkCount(), 0U);
}

// --- snapping ------------------------------------------------------------------

// Two crossings 5 km apart; the query point lies `metres` north of the first.
TEST_F(RoadNetworkTest, SnapTriesRadiiFromAtMost500InSteps)
{
    GridNetwork grid;
    grid.rows = 1;
    grid.columns = 2;
    grid.spacingMetres = 5000;
    GridNetwork::Written written;
    const RoadNetworkPtr network = openGrid(grid, written);
    ASSERT_TRUE(network);
    struct Case {
        float radius;
        double metres;
        bool found;
    };
    // The first radius is 500, or the whole part of the given one if that is smaller. Each further
    // try adds 1000 while the sum stays within the given radius: 2000 tries 500 and 1500, and 2500
    // is too much, so a crossing at 1800 m is missed. 300 is tried alone, and 1499 stops after
    // 500. A negative radius finds nothing even at distance zero.
    const Case cases[] = {
        { 300.0F, 250, true },
        { 300.0F, 350, false }, // 1300 is never tried
        { 499.5F, 499.5, false }, // tries 499
        { 500.0F, 499.5, true },
        { 1499.0F, 1000, false }, // tries 500 only
        { 1500.0F, 1000, true },
        { 2000.0F, 1400, true }, // 500, then 1500
        { 2000.0F, 1800, false },
        { -3.5F, 0, false },
    };
    const FloatPoint at = grid.point(0, 0);
    for (const Case& c : cases) {
        CrossingState state;
        state.reset();
        // 250 m is some 0.00225 degree of latitude. The longitude stays, which makes the distance
        // purely north.
        state.point = { at.x, float(double(at.y) + c.metres / kMetresPerDegree) };
        const double d = geoDistance(state.point, at.x, at.y);
        // A float latitude cannot hold the exact distance. An error of up to 0.4 m still leaves
        // 499.5 m between 499 and 500, where two of the cases need it.
        ASSERT_NEAR(d, c.metres, 0.4) << c.radius;
        state.radius = c.radius;
        EXPECT_EQ(network->snapToCrossing(state), c.found) << c.radius << " " << c.metres;
        if (c.found) {
            EXPECT_TRUE(pointsEqual(state.result, at));
            EXPECT_EQ(state.crossing.page, written.levels[0].where[0].page);
            EXPECT_EQ(state.crossing.offset, written.levels[0].where[0].offset);
            EXPECT_EQ(state.crossing.spare, -1);
            EXPECT_EQ(state.crossing.level, 0);
        }
    }
}

TEST_F(RoadNetworkTest, SnapWithARequiredSegmentTakesACrossingAtThePoint)
{
    // Two crossings half a metre apart share segment 1; the query stands on
    // the second, and the first comes first in the box walk.
    GridNetwork grid;
    grid.rows = 1;
    grid.columns = 2;
    grid.spacingMetres = 0.5;
    GridNetwork::Written written;
    const RoadNetworkPtr network = openGrid(grid, written);
    ASSERT_TRUE(network);
    // The case means something only if the nearer crossing is met second, so the page order is
    // checked first.
    ASSERT_LT(written.levels[0].where[0].page, written.levels[0].where[1].page);
    CrossingState state;
    state.reset();
    state.point = grid.point(0, 1);
    state.radius = 100;
    state.requiredSegment = grid.horizontalSegment(0, 0);
    ASSERT_TRUE(network->snapToCrossing(state));
    EXPECT_EQ(state.crossing.page, written.levels[0].where[1].page);
    // With a required segment, spare returns that segment instead of -1.
    EXPECT_EQ(state.crossing.spare, std::int32_t(grid.horizontalSegment(0, 0)));
    // A segment that no crossing has finds nothing.
    state.requiredSegment = 77;
    EXPECT_FALSE(network->snapToCrossing(state));
}

// --- handles, box walks --------------------------------------------------------

TEST_F(RoadNetworkTest, CrossingsInABoxWithAndWithoutAnIndex)
{
    GridNetwork grid;
    grid.rows = 12;
    grid.columns = 12;
    grid.upperStep = 3;
    grid.pageSize = 512; // many pages and leaves
    // Removing the index must not change the answers: the network still opens, and the walk has to
    // find the same crossings without it.
    for (bool withIndex : { true, false }) {
        GridNetwork::Written written;
        ASSERT_TRUE(grid.write(m_root.path(), written));
        if (!withIndex)
            std::filesystem::remove(host("level0.idx"));
        const RoadNetworkPtr network = RoadNetwork::create(u"\\grid.rd", {});
        ASSERT_TRUE(network);
        // Rows 4 to 6 and columns 3 to 5, the box reaching halfway to the
        // neighbours outside.
        const FloatPoint low = grid.point(4, 3);
        const FloatPoint high = grid.point(6, 5);
        const FloatPoint step = grid.point(1, 1);
        // Half a step puts each edge of the box midway between two rows or columns, as far from
        // the crossings as it can be, so float rounding cannot decide what is inside.
        const float dx = (step.x - grid.point(0, 0).x) / 2;
        const float dy = (step.y - grid.point(0, 0).y) / 2;
        const FloatBox box { low.x - dx, low.y - dy, high.x + dx, high.y + dy };
        std::set<std::int32_t> ids;
        for (CrossingHandlePtr h = network->crossingsInBox(box, 0); h->isValid(); h->next())
            EXPECT_TRUE(ids.insert(h->crossingId()).second) << "twice: " << h->crossingId();
        std::set<std::int32_t> expected;
        for (std::uint32_t r = 4; r <= 6; ++r)
            for (std::uint32_t c = 3; c <= 5; ++c)
                expected.insert(std::int32_t(written.levels[0].ids[grid.crossing(r, c)]));
        EXPECT_EQ(ids, expected) << (withIndex ? "with index" : "without index");

        // Level 1 holds rows and columns 0, 3, 6 and 9: the box meets (6, 3).
        std::set<std::int32_t> upper;
        for (CrossingHandlePtr h = network->crossingsInBox(box, 1); h->isValid(); h->next())
            upper.insert(h->crossingId());
        EXPECT_EQ(upper.size(), 1U);

        // With a required segment the walk stops only at crossings with it.
        const std::uint32_t segment = grid.verticalSegment(5, 4);
        // Vertical segment (5, 4) joins (5, 4) and (6, 4), both inside the box, so two ids are
        // expected.
        std::set<std::uint32_t> withSegment;
        for (roadnet::BoxCursor cursor(network->store(0), box, segment); cursor.isValid(); cursor.next()) {
            const CrossingRecord& r = cursor.record();
            bool has = false;
            for (std::uint32_t i = 0; i < linkCount(r); ++i)
                has = has || segmentId(r, i) == segment;
            if (has)
                withSegment.insert(crossingId(r));
        }
        EXPECT_EQ(withSegment,
            (std::set<std::uint32_t> {
                written.levels[0].ids[grid.crossing(5, 4)], written.levels[0].ids[grid.crossing(6, 4)] }));
    }
}

TEST_F(RoadNetworkTest, HandlesMoveAlongLinksAndUpwards)
{
    GridNetwork grid = twoLevels();
    GridNetwork::Written written;
    const RoadNetworkPtr network = openGrid(grid, written);
    ASSERT_TRUE(network);
    const WrittenLevel& l0 = written.levels[0];
    auto ref0 = [&](std::uint32_t r, std::uint32_t c) {
        const PagePosition p = l0.where[grid.crossing(r, c)];
        return LinkRef { p.page, p.offset, -1, 0 };
    };
    CrossingHandlePtr h = network->crossingAt(ref0(2, 2));
    ASSERT_TRUE(h && h->isValid());
    EXPECT_EQ(h->ref(), ref0(2, 2));
    EXPECT_TRUE(h->hasLinks());
    EXPECT_FALSE(h->hasTurnList());
    EXPECT_FALSE(h->hasAttributes());
    EXPECT_FALSE(h->attributes());
    // Turning back onto the same link is forbidden even without a turn list; a turn between two
    // different links is then allowed.
    EXPECT_TRUE(h->isTurnForbidden(1, 1));
    EXPECT_FALSE(h->isTurnForbidden(0, 1));

    // Along the eastward road: (2, 3).
    LinkIteratorPtr it = network->makeLinkIterator(*h, 0, 0);
    // The order of links in a record is left open, so the eastward one is looked up by its
    // segment. The check after the loop stops the test if it was not found.
    while (it->isValid() && it->segmentId() != grid.horizontalSegment(2, 2))
        it->next();
    ASSERT_TRUE(it->isValid());
    EXPECT_EQ(it->targetId(), l0.ids[grid.crossing(2, 3)]);
    h->moveAlong(*it);
    EXPECT_EQ(h->ref(), ref0(2, 3));
    EXPECT_TRUE(pointsEqual(h->position(), grid.point(2, 3)));

    // (2, 2) lies on level 1; (2, 3) does not.
    EXPECT_FALSE(network->upperCrossing(*h));
    h->moveTo(ref0(2, 2));
    const CrossingHandlePtr up = network->upperCrossing(*h);
    ASSERT_TRUE(up && up->isValid());
    EXPECT_EQ(up->level(), 1);
    EXPECT_TRUE(pointsEqual(up->position(), grid.point(2, 2)));
    EXPECT_EQ(up->linkCount(), 4U);

    // A move to another level reseats the handle; the iterator made on it
    // then reads the new crossing.
    h->moveTo(up->ref());
    EXPECT_EQ(h->level(), 1);
    EXPECT_TRUE(pointsEqual(h->position(), grid.point(2, 2)));
    // The iterator was made on level 0. Restarting it rereads the link from the handle, and its
    // ids are now level 1's link ids, from 1000 up.
    it->restart(*h, 0, 0);
    EXPECT_TRUE(network->isOptimized(it->segmentId()));
    EXPECT_TRUE(it->isOptimized());

    // next walks the level in file order to its end.
    std::uint32_t count = 0;
    for (CrossingHandlePtr all = network->crossingAt({ 0, 0, -1, 0 }); all->isValid(); all->next())
        ++count;
    EXPECT_EQ(count, 25U);
}

// --- crossing keys -------------------------------------------------------------

TEST_F(RoadNetworkTest, CrossingKeysOfSegments)
{
    GridNetwork grid = twoLevels();
    // Filled through the plain pointer and then handed over: the smart pointer adopts it below, so
    // nothing here deletes it.
    auto* fake = new testsupport::FakeEngineLink;
    // Each road's shape runs from its west or south end.
    for (std::uint32_t r = 0; r < grid.rows; ++r)
        for (std::uint32_t c = 0; c < grid.columns; ++c) {
            if (c + 1 < grid.columns)
                fake->m_shapes[grid.horizontalSegment(r, c)] = { grid.point(r, c), grid.point(r, c + 1) };
            if (r + 1 < grid.rows)
                fake->m_shapes[grid.verticalSegment(r, c)] = { grid.point(r, c), grid.point(r + 1, c) };
        }
    GridNetwork::Written written;
    const RoadNetworkPtr network = openGrid(grid, written, zeb::adopt<EngineLinkPtr>(fake));
    ASSERT_TRUE(network);
    // A key packs a position: page in the upper 16 bits, offset in the lower. Page 1, offset 32
    // gives 65568. From page 32768 on the value is negative as a signed number.
    auto keyOf = [&](int level, std::uint32_t crossing) {
        const PagePosition p = written.levels[level].where[crossing];
        return std::int32_t(std::uint32_t(p.page) * 65536 + p.offset);
    };
    std::int32_t key = 0;
    // The key is that of the crossing where the segment's shape begins, here the west end, (1, 3).
    ASSERT_TRUE(network->crossingKey(grid.horizontalSegment(1, 3), 0, key));
    EXPECT_EQ(key, keyOf(0, grid.crossing(1, 3)));
    // Level 1: the link over (2, 2)-(2, 3)-(2, 4) starts at upper crossing (2, 2).
    ASSERT_TRUE(network->crossingKey(grid.horizontalSegment(2, 3), 1, key));
    std::uint32_t upper = 0;
    // upperOf gives the level 0 crossing under each upper one. The loop relies on (2, 2) being on
    // level 1, as it is with step 2; it stops at 4.
    while (written.upperOf[upper] != grid.crossing(2, 2))
        ++upper;
    EXPECT_EQ(key, keyOf(1, upper));
    // A segment of no level-1 link.
    ASSERT_TRUE(network->crossingKey(grid.verticalSegment(0, 1), 1, key));
    // Column 1 is not on level 1, so no link covers this segment. The call still succeeds and says
    // so in the key; false is for a segment that cannot be placed.
    EXPECT_EQ(key, kNoLinkOnLevel);
    // A segment without shape points finds nothing.
    EXPECT_FALSE(network->crossingKey(9999, 0, key));
}

// --- route expansion -------------------------------------------------------------

RouteElement element(
    std::uint32_t id, std::int32_t length, std::int32_t time, LinkRef crossing = emptyLinkRefLevel0())
{
    // Without a crossing argument the element has an empty reference. The longer routes below
    // place their first element and leave the rest to the expansion, which walks on from there.
    RouteElement e;
    // Ids are signed in a route, so 0xFFFFFFFF is stored as -1.
    e.link = std::int32_t(id);
    e.length = length;
    e.time = time;
    e.crossing = crossing;
    return e;
}

TEST_F(RoadNetworkTest, ExpandRouteOverOptimizedLinks)
{
    GridNetwork grid = twoLevels();
    GridNetwork::Written written;
    const RoadNetworkPtr network = openGrid(grid, written);
    ASSERT_TRUE(network);
    const WrittenLevel& l0 = written.levels[0];
    auto ref0 = [&](std::uint32_t c) { return LinkRef { l0.where[c].page, l0.where[c].offset, -1, 0 }; };
    // Link ids along row 0: 1000 (0,0)-(0,2), then 1002 (0,0)-(2,0), 1004 (0,2)-(0,4).
    std::vector<std::uint32_t> s;
    ASSERT_EQ(network->linkSegments(s, 1004),
        (std::vector<std::uint32_t> { grid.horizontalSegment(0, 2), grid.horizontalSegment(0, 3) }));

    // (0,0) east to (0,2) on level 0, over link 1004 to (0,4), then north.
    RouteElementVector route { element(grid.horizontalSegment(0, 0), 100, 10, ref0(grid.crossing(0, 0))),
        element(grid.horizontalSegment(0, 1), 100, 10), element(1004, 200, 100), element(0xFFFFFFFF, 5, 5),
        element(grid.verticalSegment(0, 4), 100, 10) };
    // Five elements go in and five come out, but not the same ones: link 1004 becomes two
    // segments, and the element with id 0xFFFFFFFF is removed.
    ASSERT_TRUE(network->expandRoute(route));
    ASSERT_EQ(route.size(), 5U);
    const std::uint32_t ids[] = { grid.horizontalSegment(0, 0), grid.horizontalSegment(0, 1),
        grid.horizontalSegment(0, 2), grid.horizontalSegment(0, 3), grid.verticalSegment(0, 4) };
    // Each element gets the crossing where it starts. Element i begins at (0, i), since the route
    // runs east along row 0 and turns north at (0, 4). Only the first crossing was given.
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(route[i].link, std::int32_t(ids[i])) << i;
        EXPECT_EQ(route[i].crossing, ref0(grid.crossing(0, i))) << i;
    }
    EXPECT_TRUE(pointsEqual({ route[2].x, route[2].y }, grid.point(0, 2)));
    EXPECT_TRUE(pointsEqual({ route[3].x, route[3].y }, grid.point(0, 3)));
    // 200 m in 100 s is 7.2 km/h; each 100 m segment takes 50 s.
    EXPECT_EQ(route[2].length, 100);
    EXPECT_EQ(route[2].time, 50);
    EXPECT_EQ(route[3].time, 50);
    EXPECT_EQ(network->scratchRoute().size(), 5U);

    // The odd id runs the chain the other way: from (0,4) back to (0,2).
    RouteElementVector back { element(grid.verticalSegment(0, 4), 100, 10, ref0(grid.crossing(1, 4))),
        element(1005, 200, 20) };
    // The route comes south from (1, 4) to (0, 4), where link 1005 begins, and the segments of
    // 1004 come out in reverse order. 200 m in 20 s is 10 m/s, so 100 m take 10 s.
    ASSERT_TRUE(network->expandRoute(back));
    ASSERT_EQ(back.size(), 3U);
    EXPECT_EQ(back[1].link, std::int32_t(grid.horizontalSegment(0, 3)));
    EXPECT_EQ(back[1].crossing, ref0(grid.crossing(0, 4)));
    EXPECT_EQ(back[2].link, std::int32_t(grid.horizontalSegment(0, 2)));
    EXPECT_EQ(back[2].crossing, ref0(grid.crossing(0, 3)));
    EXPECT_EQ(back[2].time, 10);

    // A link the table does not know is dropped and reported.
    RouteElementVector unknown { element(1200, 100, 10) };
    // 1200 is in the range of link ids but has no row in the table. The caller gets false and a
    // shorter route, here an empty one.
    EXPECT_FALSE(network->expandRoute(unknown));
    EXPECT_TRUE(unknown.empty());
    RouteElementVector empty;
    EXPECT_TRUE(network->expandRoute(empty));
}

TEST_F(RoadNetworkTest, ExpandedSegmentsShareTheLinksSpeed)
{
    GridNetwork grid = twoLevels();
    GridNetwork::Written written;
    const RoadNetworkPtr network = openGrid(grid, written);
    ASSERT_TRUE(network);
    // (1, 0) is one segment north of (0, 0), where link 1000 begins; the leading element brings
    // the route there.
    const PagePosition start = written.levels[0].where[grid.crossing(1, 0)];
    struct Case {
        const char* name;
        std::int32_t length, time, segmentTime;
    };
    // The link's length and time serve to give a speed; each segment keeps its own length of 100
    // m. 200 m in 8 s is 25 m/s, so 4 s. Without a time 100 km/h is used: 3.6 s, cut to 3. Without
    // a length the time comes out as 0.
    const Case cases[] = {
        { "slower than 1 m/s", 50, 100, 200 }, // 1.8 km/h: 100 m take 200 s
        { "no time: 100 km/h", 200, 0, 3 },
        { "no length", 0, 100, 0 },
        { "fast", 200, 8, 4 },
    };
    for (const Case& c : cases) {
        // South from (1, 0) to (0, 0), then link 1000 east to (0, 2).
        RouteElementVector route { element(grid.verticalSegment(0, 0), 100, 10,
                                       { start.page, start.offset, -1, 0 }),
            element(1000, c.length, c.time) };
        ASSERT_TRUE(network->expandRoute(route)) << c.name;
        ASSERT_EQ(route.size(), 3U) << c.name;
        for (std::size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(route[i].length, 100) << c.name;
            EXPECT_EQ(route[i].time, c.segmentTime) << c.name;
        }
    }
}

TEST_F(RoadNetworkTest, ExpandLinkFromAStartCrossing)
{
    GridNetwork grid = twoLevels();
    GridNetwork::Written written;
    const RoadNetworkPtr network = openGrid(grid, written);
    ASSERT_TRUE(network);
    const WrittenLevel& l0 = written.levels[0];
    // start is read and written: it goes in as the crossing where the link begins and comes back
    // as the one where it ends, (0, 2) for link 1000. A following link could go on from there.
    LinkExpansion x;
    x.start = { l0.where[grid.crossing(0, 0)].page, l0.where[grid.crossing(0, 0)].offset, -1, 0 };
    ASSERT_TRUE(network->expandLink(1000, x));
    ASSERT_EQ(x.elements.size(), 2U);
    EXPECT_EQ(x.elements[0].link, std::int32_t(grid.horizontalSegment(0, 0)));
    EXPECT_EQ(x.elements[1].link, std::int32_t(grid.horizontalSegment(0, 1)));
    EXPECT_EQ(x.elements[1].length, 100);
    EXPECT_EQ(x.elements[1].time, 1);
    // The coordinates are those of the segment's start, (0, 1), not of its end.
    EXPECT_TRUE(pointsEqual({ x.elements[1].x, x.elements[1].y }, grid.point(0, 1)));
    EXPECT_EQ(x.start.page, l0.where[grid.crossing(0, 2)].page);
    EXPECT_EQ(x.start.offset, l0.where[grid.crossing(0, 2)].offset);
    // From a crossing the link does not leave.
    LinkExpansion wrong;
    wrong.start = { l0.where[grid.crossing(3, 3)].page, l0.where[grid.crossing(3, 3)].offset, -1, 0 };
    EXPECT_FALSE(network->expandLink(1000, wrong));
    LinkExpansion none;
    EXPECT_FALSE(network->expandLink(1000, none));
}

// --- link fields -------------------------------------------------------------------

// Crossing 0 with three links; list C and D entries for links 1 and 2.
TEST_F(RoadNetworkTest, LinkFieldsOverClassListsAndAdditionalAttributes)
{
    // Packs one list entry into 16 bits: link in bits 0 to 3, value in 4 and 5, class A in 6 to 9,
    // class B in 10 to 13, and 0x4000 for the last one. entry(1, 1, 7, 5, true) is 0x55D1. A wider
    // argument would run into the next field. Two entries fill a word, the first in the lower
    // half.
    auto entry = [](std::uint32_t link, std::uint32_t value, std::uint32_t a, std::uint32_t b, bool last) {
        return std::uint32_t(link | (value << 4) | (a << 6) | (b << 10) | (last ? 0x4000 : 0));
    };
    RoadLevelWriter w;
    w.pageSize = 512;
    // Keeps the links in the order they are added, so that indexes 0, 1 and 2 below, and the link
    // numbers in lists C and D, mean the same links.
    w.keepLinkOrder = true;
    const std::uint32_t c0 = w.addCrossing(8.0F, 49.0F);
    const std::uint32_t c1 = w.addCrossing(8.001F, 49.0F);
    const std::uint32_t c2 = w.addCrossing(8.0F, 49.001F);
    const std::uint32_t c3 = w.addCrossing(7.999F, 49.0F);
    testsupport::LevelLink l;
    l.from = c0;
    l.to = c1;
    l.lengthMetres = 120;
    l.directionCode = 1;
    l.roadType = 26;
    l.extraFlag = true;
    l.extraCode = 3;
    l.segmentId = 11;
    w.addLink(l);
    l.to = c2;
    l.directionCode = 2;
    l.roadType = 18;
    l.extraFlag = false;
    l.extraCode = 6;
    l.bit2 = true;
    l.segmentId = 12;
    w.addLink(l);
    l.to = c3;
    l.directionCode = 3;
    l.roadType = 24;
    l.extraCode = 0;
    l.bit2 = false;
    l.segmentId = 2000;
    w.addLink(l);
    // Each neighbour has one link, back to crossing 0. Being the neighbour's first, it is number
    // 0, which is the reverse index checked below for link 0.
    for (std::uint32_t to : { c1, c2, c3 }) {
        testsupport::LevelLink back;
        back.from = to;
        back.to = c0;
        back.lengthMetres = 120;
        back.directionCode = 2;
        back.segmentId = to;
        w.addLink(back);
    }
    // List C: link 1 gets value 1 for class 5 (as class B) and value 3 for any
    // class (class A 0); the first matching entry wins.
    w.crossings[c0].attributeC = { entry(1, 1, 7, 5, true) | (entry(1, 3, 0, 0, true) << 16) };
    // List D: link 1 code 1 for class 3; link 2 a class-2 entry of value 1.
    w.crossings[c0].attributeD = { entry(1, 1, 3, 0, true) | (entry(2, 1, 2, 0, true) << 16) };
    const WrittenLevel level = w.write();
    ASSERT_TRUE(testsupport::writeHostFile(host("f.net"), level.level));
    ASSERT_TRUE(testsupport::writeHostFile(host("f.idx"), level.index));
    ASSERT_TRUE(testsupport::writeHostFile(host("f.sep"), level.positions));
    for (int additional : { 0, 1 }) {
        RoadProfileWriter p;
        p.additionalAttributes = additional;
        p.levels.push_back(ProfileLevel::of(level, "f.net", "f.idx", 512, true));
        // Puts 2000, the id of link 2, in the range of link ids, while 11 and 12 stay below it.
        p.levels[0].optimizationStart = 2000;
        ASSERT_TRUE(p.write(host("f.rd")));
        const RoadNetworkPtr network = RoadNetwork::create(u"\\f.rd", {});
        ASSERT_TRUE(network);
        EXPECT_EQ(network->additionalAttributes(), additional != 0);
        const CrossingHandlePtr h
            = network->crossingAt({ level.where[c0].page, level.where[c0].offset, -1, 0 });
        ASSERT_TRUE(h && h->isValid() && h->hasAttributes());
        LinkIteratorPtr it = network->makeLinkIterator(*h, 0, 0);
        // Link 0: type 26 read as 24; extra flag and code 3.
        EXPECT_EQ(it->length(), 120U);
        EXPECT_EQ(it->segmentId(), 11U);
        // 24 is the road type. With additional attributes the extra flag adds 32 and the extra
        // code one bit, 32 shifted left by the code: 256 for code 3, and 2048 for code 6 of link
        // 1.
        EXPECT_EQ(it->flags(), additional ? 24U + 32 + 256 : 24U);
        EXPECT_EQ(it->classFlags(), additional ? 1U + 4 + 64 : 1U); // type bit 3 is word B bit 10
        EXPECT_EQ(it->targetRef(), (LinkRef { level.where[c1].page, level.where[c1].offset, -1, 0 }));
        EXPECT_EQ(it->targetId(), level.ids[c1]);
        EXPECT_EQ(it->reverseIndex(), 0U);
        EXPECT_FALSE(it->inChain());
        EXPECT_FALSE(it->isOptimized());
        EXPECT_EQ(it->index(), 0);
        it->next();
        // Link 1: stored type 18 (class flag 2), code 6, in a chain.
        EXPECT_EQ(it->indexWord(), 1U);
        EXPECT_EQ(it->flags(), additional ? 18U + 2048 : 18U);
        EXPECT_EQ(it->classFlags(), 2U);
        EXPECT_TRUE(it->inChain());
        it->next();
        EXPECT_TRUE(it->isOptimized());
        EXPECT_EQ(it->classFlags(), 1U);
        it->next();
        EXPECT_FALSE(it->isValid());
        it->next();
        EXPECT_EQ(it->index(), 3); // next does not step past an invalid link

        struct ModeCase {
            std::uint32_t mode;
            std::uint32_t direction[3];
            std::uint32_t classValue[3];
        };
        // Each row gives the expected direction code and class value of links 0, 1 and 2. Link 1
        // shows the lists at work: mode 5 matches both entries of list C and takes the first, 1,
        // while modes 1, 3 and 4 match just the one for any class, 3. In mode 3 list D turns its
        // code 2 into 1. Modes 9 and 12 give code 2 for all three links and no class value.
        const ModeCase modes[] = {
            { 0, { 1, 2, 3 }, { 0, 0, 0 } },
            { 1, { 1, 2, 3 }, { 0, 3, 0 } },
            { 3, { 1, 1, 1 }, { 0, 3, 0 } },
            { 4, { 1, 2, 1 }, { 0, 3, 0 } },
            { 5, { 1, 2, 3 }, { 0, 1, 0 } },
            { 9, { 2, 2, 2 }, { 0, 0, 0 } },
            { 12, { 2, 2, 2 }, { 0, 0, 0 } },
        };
        for (const ModeCase& m : modes) {
            for (int link = 0; link < 3; ++link) {
                it->restart(*h, link, m.mode);
                ASSERT_TRUE(it->isValid());
                EXPECT_EQ(it->classValue(), m.classValue[link]) << "mode " << m.mode << " link " << link;
                EXPECT_EQ(it->directionCode(), m.direction[link]) << "mode " << m.mode << " link " << link;
            }
        }
        // With list D, link 0 of type 24 keeps word B's code under mode 3
        // (above); link 2's class-2 value counts for modes 2 to 4 only.
        it->restart(*h, 2, 2);
        // Link 2 has stored code 3. Its list D entry replaces it by 1 under mode 2, and under mode
        // 6 the stored code shows again.
        EXPECT_EQ(it->directionCode(), 1U);
        it->restart(*h, 2, 6);
        EXPECT_EQ(it->directionCode(), 3U);
    }
}

TEST_F(RoadNetworkTest, TypeTwentyFourIsTwoWaysForModeThreeWithoutListD)
{
    GridNetwork grid;
    grid.rows = 1;
    grid.columns = 2;
    grid.roadType = 24;
    // The one link is stored as one-way, so a direction code of 2 can come only from the rule for
    // its type.
    grid.oneWayRows = { 0 };
    GridNetwork::Written written;
    const RoadNetworkPtr network = openGrid(grid, written);
    ASSERT_TRUE(network);
    const PagePosition p = written.levels[0].where[0];
    const CrossingHandlePtr h = network->crossingAt({ p.page, p.offset, -1, 0 });
    LinkIteratorPtr it = network->makeLinkIterator(*h, 0, 3);
    // Mode 3 reads type 24 as two-way, code 2, as there is no list D here to say otherwise. Mode 4
    // gets the stored code 1.
    EXPECT_EQ(it->directionCode(), 2U);
    it->restart(*h, 0, 4);
    EXPECT_EQ(it->directionCode(), 1U);
}

} // namespace
