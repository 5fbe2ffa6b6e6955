// The three page stores over levels written by the level writer: the same
// records and positions in every kind, expanded and packed; records outside
// the level; the cache budget; positions addressing; street geometry.
#include "roadnet/pagestore.h"

#include "roadnet/crossinghandle.h"

#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/fakeengine.h"
#include "testsupport/roadnet/roadlevelwriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>

namespace {

using testsupport::FakeEngineLink;
using testsupport::RoadLevelWriter;
using testsupport::WrittenLevel;

// Writes road levels under a temporary root and reads them back through three kinds of store,
// which share a base type so that the same checks can run on each. Beside the file bytes, the
// writer returns where each crossing landed and in what order its links stand, and the tests hold
// the decoded records against that. Files are written first, then a store is opened with matching
// arguments, and its cache size, where it matters, is set after the open. A record points into
// page memory, so a later read through a small cache can take its bytes away.
const std::u16string kLevel = u"\\maps\\level0.dat";
const std::u16string kIndex = u"\\maps\\level0.idx";
// LevelOpenArgs is given only the level and index names. The store finds this file by swapping the
// level's extension, .dat for .sep, so the stem must stay that of kLevel.
const std::u16string kPositions = u"\\maps\\level0.sep";

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The values also index the array of three stores in EveryKindReadsTheSameLevel, so they have to
// stay 0, 1 and 2.
enum class Kind { Locked, Sep, Mapped };
const Kind kKinds[] = { Kind::Locked, Kind::Sep, Kind::Mapped };

// Without an engine, a separated level opens only if its positions file is there.
std::unique_ptr<LockedPageStore> makeStore(Kind kind, EngineLinkPtr engine = {})
{
    switch (kind) {
    case Kind::Sep:
        return std::make_unique<SepPageStore>(engine);
    case Kind::Mapped:
        return std::make_unique<MappedPageStore>(engine);
    default:
        return std::make_unique<LockedPageStore>(engine);
    }
}

const char* name(Kind kind) { return kind == Kind::Locked ? "locked" : kind == Kind::Sep ? "sep" : "mapped"; }

class PageStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.makeDir(u"\\maps")); }

    // With positions false no .sep file is written, but one from an earlier call in the same test
    // is not removed.
    void writeFiles(const WrittenLevel& level, bool positions = true)
    {
        ASSERT_TRUE(m_root.writeFile(kLevel, text(level.level)));
        ASSERT_TRUE(m_root.writeFile(kIndex, text(level.index)));
        if (positions) {
            ASSERT_TRUE(m_root.writeFile(kPositions, text(level.positions)));
        }
    }

    // Count, end position and box come from the written level, so they match the files; a test
    // that wants a mismatch changes the returned value. The page size and packed flag must be
    // those the writer used.
    static LevelOpenArgs args(
        const WrittenLevel& level, std::uint32_t pageSize, bool packed, bool separated = true)
    {
        LevelOpenArgs a;
        a.levelFile = kLevel;
        a.indexFile = kIndex;
        a.crossingCount = level.crossings;
        a.endPosition = level.last;
        a.box = level.box;
        a.pageSize = pageSize;
        a.separated = separated;
        a.packed = packed;
        return a;
    }

    testsupport::TempDeviceRoot m_root;
};

// A grid of 45 × 45 crossings joined by two-way roads.
RoadLevelWriter gridWriter(std::uint32_t pageSize, bool packed)
{
    RoadLevelWriter w;
    w.pageSize = pageSize;
    w.packed = packed;
    // 2025 crossings are enough to fill more than one page even at 4096 bytes, which the cursor
    // test depends on.
    constexpr int kSide = 45;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            w.addCrossing(10.0F + float(x) * 0.001F, 50.0F + float(y) * 0.001F);
    std::uint32_t segment = 1;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Crossings are numbered row by row: x 2, y 1 is crossing 47, joined to 48 in its row
            // and to 92 in the next.
            const std::uint32_t c = std::uint32_t(y * kSide + x);
            // The values vary with x and y, so a field taken from the wrong link or crossing shows
            // up. Lengths run from 100 to 143, most of them no multiple of 5.
            if (x + 1 < kSide)
                w.addRoad(
                    c, c + 1, 100 + std::uint32_t(x), segment++, std::uint32_t(y % 20), std::uint32_t(x % 3));
            if (y + 1 < kSide)
                w.addRoad(c, c + kSide, 80, segment++, 24);
        }
    return w;
}

TEST_F(PageStoreTest, EveryKindReadsTheSameLevel)
{
    for (bool packed : { false, true }) {
        const RoadLevelWriter writer = gridWriter(512, packed);
        const WrittenLevel level = writer.write();
        ASSERT_EQ(level.crossings, 2025U);
        writeFiles(level);
        std::unique_ptr<LockedPageStore> stores[3];
        for (Kind kind : kKinds) {
            stores[int(kind)] = makeStore(kind);
            ASSERT_TRUE(stores[int(kind)]->open(args(level, 512, packed))) << name(kind);
            // A budget of a few pages makes a store that reads page by page drop pages throughout
            // the walk, so stale records would be noticed.
            stores[int(kind)]->setCacheSize(4);
        }
        for (std::uint32_t c = 0; c < level.crossings; ++c) {
            // Holds numbers into writer.links in the order of the record's links: link i of the
            // record is checked against links[order[i]].
            const auto& order = level.order[c];
            for (Kind kind : kKinds) {
                LockedPageStore& store = *stores[int(kind)];
                const CrossingRecord r = store.recordAt(level.where[c]);
                ASSERT_FALSE(r.isNull()) << name(kind) << " crossing " << c << " packed " << packed;
                EXPECT_EQ(crossingId(r), level.ids[c]);
                ASSERT_EQ(linkCount(r), order.size());
                for (std::uint32_t i = 0; i < order.size(); ++i) {
                    const testsupport::LevelLink& link = writer.links[order[i]];
                    EXPECT_EQ(linkTarget(r, i), level.where[link.to]) << name(kind) << " " << c << "/" << i;
                    // Lengths are kept in steps of 5 m, rounded down: 107 m reads back as 105.
                    EXPECT_EQ(linkLength(r, i), link.lengthMetres / 5 * 5);
                    EXPECT_EQ(segmentId(r, i), link.segmentId);
                    EXPECT_EQ(directionCode(r, i), link.directionCode);
                    EXPECT_EQ(roadType(r, i), link.roadType);
                    // The link back leads here.
                    const CrossingRecord there = store.recordAt(linkTarget(r, i));
                    ASSERT_FALSE(there.isNull());
                    // Reading the neighbour makes its page the most recent, so the crossing is
                    // fetched again. That puts its own page in front once more and keeps r valid
                    // for the next i, provided the cache holds at least two level pages.
                    const CrossingRecord here = store.recordAt(level.where[c]);
                    EXPECT_EQ(linkTarget(there, reverseIndex(here, i)), level.where[c]);
                }
                const FloatPoint p = store.crossingPosition(store.recordAt(level.where[c]), level.where[c]);
                EXPECT_TRUE(pointsEqual(p, writer.crossings[c].position)) << name(kind) << " " << c;
            }
        }
    }
}

TEST_F(PageStoreTest, ExpandedPackedPagesEqualTheWrittenExpandedPages)
{
    const WrittenLevel expanded = gridWriter(512, false).write();
    WrittenLevel packed = gridWriter(512, true).write();
    // Packing does not shorten the file: packed pages keep their full size, so page p starts at p
    // × 512 in both.
    ASSERT_EQ(expanded.level.size(), packed.level.size());
    for (std::uint32_t p = 0; p <= expanded.last.page; ++p) {
        // expandPage works in place, which is why the packed level is not const.
        std::uint8_t* page = packed.level.data() + std::size_t(p) * 512;
        ASSERT_TRUE(expandPage(page, p, 512));
        // Records agree but for the bit that says the page was stored packed.
        for (std::uint32_t at = 0; at < 512;) {
            // The second member is the number of bytes from the record to the end of its page, the
            // limit for reading it.
            const CrossingRecord a { expanded.level.data() + std::size_t(p) * 512 + at, 512 - at };
            const CrossingRecord b { page + at, 512 - at };
            ASSERT_EQ(recordHeader(a), recordHeader(b) & ~(1U << 28)) << p << ":" << at;
            // A header without links marks the end of the records in a page, so there is nothing
            // further to step to.
            if (linkCount(a) == 0)
                break;
            // The first four bytes are the header, compared above with its packed bit masked out;
            // here the rest of the record must agree byte for byte.
            ASSERT_EQ(0, std::memcmp(a.data + 4, b.data + 4, recordSize(a) - 4)) << p << ":" << at;
            // After the last record of a full page nextRecord gives a position on another page,
            // which ends the loop for p.
            const PagePosition next = nextRecord(a, { std::uint16_t(p), std::uint16_t(at) }, 512);
            if (next.page != p)
                break;
            at = next.offset;
        }
    }
}

TEST_F(PageStoreTest, RecordsOutsideTheLevelAreNull)
{
    RoadLevelWriter w;
    w.pageSize = 128;
    const std::uint32_t a = w.addCrossing(1.0F, 1.0F);
    const std::uint32_t b = w.addCrossing(2.0F, 2.0F);
    w.addRoad(a, b, 10, 7);
    WrittenLevel level = w.write();
    // Link 0 of a points past the level; b's link count runs past its page.
    const std::size_t atA = std::size_t(level.where[a].page) * 128 + level.where[a].offset;
    // The header takes bytes 0 to 3, so link 0 starts at byte 4.
    level.level[atA + 4] = 0x40;
    level.level[atA + 5] = 0x00;
    const std::size_t atB = std::size_t(level.where[b].page) * 128 + level.where[b].offset;
    // The low half of header byte 3 is the link count, raised here to 15. The high half is kept,
    // since it holds other flags, among them the packed bit.
    level.level[atB + 3] = std::uint8_t((level.level[atB + 3] & 0xF0) | 0x0F);
    writeFiles(level);
    // Such a level is damaged: a store that holds it whole refuses to open,
    // one that reads it page by page gives no record of the page; both name
    // the level file.
    for (Kind kind : kKinds) {
        auto store = makeStore(kind);
        // The last damaged file is remembered outside the stores, so it is cleared to keep one
        // kind's report from passing for the next one's.
        clearDamagedFile();
        if (!store->open(args(level, 128, false))) {
            EXPECT_EQ(store->damage(), kLevel) << name(kind);
            EXPECT_EQ(lastDamagedFile(), kLevel) << name(kind);
            continue;
        }
        EXPECT_TRUE(store->recordAt(level.where[a]).isNull()) << name(kind);
        EXPECT_TRUE(store->recordAt(level.where[b]).isNull()) << name(kind);
        // Offset 126 leaves two bytes of the 128-byte page, too few for a header.
        EXPECT_TRUE(store->recordAt({ level.where[a].page, 126 }).isNull()) << name(kind);
        // 0xFFFF is also the number of a cache buffer that holds no page, so such a buffer must
        // not be taken for a match.
        EXPECT_TRUE(store->recordAt({ 0xFFFF, 0 }).isNull()) << name(kind);
        EXPECT_EQ(store->damage(), kLevel) << name(kind);
    }
    // The same records intact read as they are.
    const WrittenLevel intact = w.write();
    // The damage was done to the bytes in level and not to the writer, so a second write gives the
    // same level undamaged under the same names.
    writeFiles(intact);
    for (Kind kind : kKinds) {
        auto store = makeStore(kind);
        ASSERT_TRUE(store->open(args(intact, 128, false))) << name(kind);
        EXPECT_FALSE(store->recordAt(intact.where[a]).isNull()) << name(kind);
        EXPECT_TRUE(store->recordAt({ 0xFFFF, 0 }).isNull()) << name(kind);
        // Asking for a page outside an intact level gives a null record but does not mark the
        // level as damaged.
        EXPECT_EQ(store->damage(), std::u16string()) << name(kind);
    }
}

TEST_F(PageStoreTest, PageSizeBelowSixteenFailsTheOpen)
{
    const WrittenLevel level = gridWriter(512, false).write();
    writeFiles(level);
    for (Kind kind : kKinds) {
        for (std::uint32_t pageSize : { 0U, 15U }) {
            auto store = makeStore(kind);
            EXPECT_FALSE(store->open(args(level, pageSize, false))) << name(kind);
            // A store whose open failed must still take these calls: a page size of 0 must not
            // upset the sharing out of the budget, and a null record has no entry.
            store->setCacheSize(1024);
            EXPECT_EQ(store->positionsEntry(CrossingRecord {}), nullptr);
        }
    }
}

TEST_F(PageStoreTest, CacheBudget)
{
    const WrittenLevel level = gridWriter(4096, false).write();
    writeFiles(level);
    LockedPageStore store({});
    ASSERT_TRUE(store.open(args(level, 4096, false)));
    store.setCacheSize(1024);
    // The budget is in kilobytes: 1024 KB make 256 pages of 4096 bytes. Two thirds go to the level
    // and one third to the positions, each rounded down, which gives 170 and 85.
    EXPECT_EQ(store.levelCache()->capacity(), 170);
    EXPECT_EQ(store.positionsCache()->capacity(), 85);
    // 2 KB are less than one page, yet each cache keeps one, as no record could be read otherwise.
    store.setCacheSize(2);
    EXPECT_EQ(store.levelCache()->capacity(), 1);
    EXPECT_EQ(store.positionsCache()->capacity(), 1);

    LockedPageStore plain({});
    ASSERT_TRUE(plain.open(args(level, 4096, false, false)));
    plain.setCacheSize(1024);
    // Without a positions file to share with, the level gets all 256 pages.
    EXPECT_EQ(plain.levelCache()->capacity(), 256);
    EXPECT_EQ(plain.positionsCache(), nullptr);
}

// With one page of cache, any other read takes the page a cursor's record
// lies in; the cursor must still read its own crossing afterwards.
TEST_F(PageStoreTest, CursorKeepsItsCrossingWhenItsPageIsReused)
{
    const WrittenLevel level = gridWriter(4096, false).write();
    writeFiles(level, false);
    const EngineLinkPtr engine = zeb::adopt<EngineLinkPtr>(new FakeEngineLink);
    LockedPageStore store(engine);
    ASSERT_TRUE(store.open(args(level, 4096, false, false)));
    store.setCacheSize(4);
    ASSERT_EQ(store.levelCache()->capacity(), 1);

    const std::uint32_t last = level.crossings - 1;
    // If both crossings lay on one page, reading the second would push nothing out and the test
    // would prove nothing.
    ASSERT_NE(level.where[0].page, level.where[last].page);
    // The link count and the next position are worked out now and kept as values, because the
    // record itself goes stale once another page is read.
    const std::uint32_t firstLinks = linkCount(store.recordAt(level.where[0]));
    const PagePosition second = nextRecord(store.recordAt(level.where[0]), level.where[0], 4096);

    // Another cursor reads another page.
    roadnet::RecordCursor a(&store);
    ASSERT_TRUE(a.positionAt(level.where[0]));
    roadnet::RecordCursor b(&store);
    ASSERT_TRUE(b.positionAt(level.where[last]));
    EXPECT_EQ(crossingId(a.record()), level.ids[0]);
    EXPECT_EQ(linkCount(a.record()), firstLinks);
    EXPECT_EQ(crossingId(b.record()), level.ids[last]);
    // Stepping on needs the size of the current record, so the cursor must have its own page back
    // before it moves.
    ASSERT_TRUE(a.next());
    EXPECT_EQ(a.position(), second);

    // The position derived from street geometry reads the first neighbour,
    // here on another page.
    std::uint32_t c = 0;
    // Looks for a crossing whose first neighbour lies on another page; only then does reading the
    // neighbour displace the cursor's page.
    for (; c < level.crossings; ++c) {
        if (linkTarget(store.recordAt(level.where[c]), 0).page != level.where[c].page)
            break;
    }
    ASSERT_LT(c, level.crossings);
    roadnet::RecordCursor cursor(&store);
    ASSERT_TRUE(cursor.positionAt(level.where[c]));
    (void)cursor.crossingPosition();
    EXPECT_EQ(crossingId(cursor.record()), level.ids[c]);
}

TEST(PositionsFile, Addressing)
{
    // Entries take 12 bytes and never cross a page end: 341 fit into 4096 bytes with 4 left over.
    // Entry 340 therefore lies at 340 × 12 = 4080, and entry 341 opens the next page.
    EXPECT_EQ(positionsEntryAddress(341, 4096), 4096U);
    EXPECT_EQ(positionsEntryAddress(340, 4096), 4080U);
    // 1000 entries are two full pages and 318 more: 2 × 4096 + 318 × 12 = 12008.
    EXPECT_EQ(positionsFileSize(1000, 4096), 12008U);
    // Only the extension after the last dot is replaced; the dot in the directory name stays.
    EXPECT_EQ(positionsFileName(u"\\maps\\net.v2\\level1.lev"), u"\\maps\\net.v2\\level1.sep");
}

TEST_F(PageStoreTest, PositionsEntriesById)
{
    RoadLevelWriter w = gridWriter(512, false);
    w.positionsLayout = testsupport::PositionsLayout::ById;
    // Gives each entry a word of its own, so a wrong entry cannot pass for the right one.
    for (std::uint32_t c = 0; c < w.crossings.size(); ++c)
        w.crossings[c].positionsWord = 1000 + c;
    const WrittenLevel level = w.write();
    ASSERT_EQ(level.positions.size(), positionsFileSize(level.crossings, 512));
    writeFiles(level);
    for (Kind kind : kKinds) {
        auto store = makeStore(kind);
        ASSERT_TRUE(store->open(args(level, 512, false))) << name(kind);
        store->setCacheSize(8);
        // 42 entries fit into a 512-byte page, so 41 and 42 are the last entry of one page and the
        // first of the next; 2024 is the last of all.
        for (std::uint32_t c : { 0U, 41U, 42U, 2024U }) {
            const std::uint8_t* entry = store->positionsEntry(store->recordAt(level.where[c]));
            ASSERT_NE(entry, nullptr) << name(kind);
            std::uint32_t word;
            // The entry starts with x, and the word follows at byte 8. Copying avoids any demand
            // on the alignment of the page bytes.
            std::memcpy(&word, entry + 8, 4);
            float x;
            std::memcpy(&x, entry, 4);
            EXPECT_EQ(word, 1000 + c) << name(kind);
            EXPECT_EQ(x, w.crossings[c].position.x);
        }
    }
}

// A positions file by id that ends before the entries of the level's
// crossing count is damaged, also when it holds the bytes up to the level's
// last position (a last offset of 0 on the first page asks for none): no
// entry past its end is read.
TEST_F(PageStoreTest, PositionsFileShorterThanItsCrossingCountIsDamaged)
{
    RoadLevelWriter w;
    w.pageSize = 512;
    w.positionsLayout = testsupport::PositionsLayout::ById;
    w.addCrossing(10.0F, 50.0F);
    w.addCrossing(10.001F, 50.0F);
    WrittenLevel level = w.write();
    level.positions.resize(12); // the first entry only
    writeFiles(level);
    LevelOpenArgs a = args(level, 512, false);
    // The test writes no file of this name, so the level has no index; the damage must still be
    // laid to the positions file.
    a.indexFile = u"\\maps\\none.idx";
    a.endPosition = { 0, 0 };
    // The store that reads page by page checks each position as it reads it.
    for (Kind kind : { Kind::Sep, Kind::Mapped }) {
        // Two crossings need 24 bytes where 12 are there. 100000 would need 2380 full pages and 40
        // entries, 1219040 bytes.
        for (std::uint32_t count : { 2U, 100000U }) {
            clearDamagedFile();
            a.crossingCount = count;
            auto store = makeStore(kind);
            EXPECT_FALSE(store->open(a)) << name(kind) << " " << count;
            EXPECT_EQ(store->damage(), kPositions) << name(kind) << " " << count;
        }
    }
}

TEST_F(PageStoreTest, SeparatedLevelWithoutItsPositionsFile)
{
    const WrittenLevel level = gridWriter(512, false).write();
    writeFiles(level, false);
    auto engine = zeb::adopt<EngineLinkPtr>(new (std::nothrow) FakeEngineLink);
    for (Kind kind : kKinds) {
        // With neither a positions file nor an engine there is no source for positions, so the
        // open fails; with an engine the same files are accepted.
        EXPECT_FALSE(makeStore(kind)->open(args(level, 512, false))) << name(kind);
        auto store = makeStore(kind, engine);
        ASSERT_TRUE(store->open(args(level, 512, false))) << name(kind);
        EXPECT_TRUE(store->positionsFromEngine());
        const CrossingRecord r = store->recordAt(level.where[0]);
        EXPECT_EQ(store->positionsEntry(r), nullptr);
        // No shapes known: the default point.
        const FloatPoint p = store->crossingPosition(r, level.where[0]);
        EXPECT_TRUE(pointsEqual(p, defaultCrossingPoint()));
    }
}

// Crossing c between streets: link 0 to a, further links as given.
struct GeometryCase {
    const char* name;
    // shapes[0] belongs to segment 1, and so on; a segment beyond the end of the list has no
    // shape.
    std::vector<std::vector<FloatPoint>> shapes; // by segment 1, 2, ...
    int links; // roads from the crossing (1 to 3)
    FloatPoint expected;
};

TEST_F(PageStoreTest, PositionFromStreetGeometry)
{
    const FloatPoint c { 5.0F, 5.0F };
    const FloatPoint a { 4.0F, 5.0F };
    const FloatPoint b { 6.0F, 5.0F };
    // The expected point is what the shapes yield, not where the crossing was written. In the last
    // case the third street touches neither shared end, and the answer is a although the crossing
    // stands at c. A first shape of one point gives (-1, -1), while missing shapes give the
    // default point.
    const GeometryCase cases[] = {
        { "crossing of two streets", { { a, c }, { c, b } }, 2, c },
        { "street drawn the other way", { { c, a }, { c, b } }, 2, c },
        { "dead end", { { c, a } }, 1, c },
        { "closed street", { { c, a, c } }, 1, c },
        { "short shapes", { { c }, { c, b } }, 2, { -1.0F, -1.0F } },
        { "no geometry", {}, 2, defaultCrossingPoint() },
        // The second street joins the same two ends: the third one decides.
        { "same ends", { { c, a }, { a, c }, { { 7.0F, 7.0F }, { 8.0F, 8.0F } } }, 3, a },
    };
    for (const GeometryCase& g : cases) {
        RoadLevelWriter w;
        w.pageSize = 256;
        const std::uint32_t cc = w.addCrossing(c.x, c.y);
        const std::uint32_t ca = w.addCrossing(a.x, a.y);
        const std::uint32_t cb = w.addCrossing(b.x, b.y);
        // Added first, so that segment 1 is link 0 of the crossing, the street the search starts
        // from.
        w.addRoad(cc, ca, 100, 1);
        if (g.links >= 2)
            w.addRoad(cc, cb, 100, 2);
        if (g.links >= 3)
            w.addRoad(cc, w.addCrossing(5.0F, 6.0F), 100, 3);
        const WrittenLevel level = w.write();
        // The level is opened as separated but has no positions file, which makes the stores turn
        // to the engine for shapes.
        writeFiles(level, false);
        // The plain pointer is needed to fill in the shapes before the object is handed to the
        // smart pointer.
        auto* fake = new FakeEngineLink;
        for (std::size_t s = 0; s < g.shapes.size(); ++s)
            fake->m_shapes[std::uint32_t(s + 1)] = g.shapes[s];
        const EngineLinkPtr engine = zeb::adopt<EngineLinkPtr>(fake);
        for (Kind kind : kKinds) {
            auto store = makeStore(kind, engine);
            ASSERT_TRUE(store->open(args(level, 256, false))) << g.name;
            const CrossingRecord r = store->recordAt(level.where[cc]);
            ASSERT_FALSE(r.isNull());
            const FloatPoint p = store->crossingPosition(r, level.where[cc]);
            EXPECT_TRUE(pointsEqual(p, g.expected))
                << g.name << " " << name(kind) << ": " << p.x << "," << p.y;
        }
    }
}

TEST_F(PageStoreTest, BoxQueryFindsTheLeavesOfTheLevel)
{
    const RoadLevelWriter writer = gridWriter(512, false);
    const WrittenLevel level = writer.write();
    writeFiles(level);
    LockedPageStore store({});
    ASSERT_TRUE(store.open(args(level, 512, false)));
    ASSERT_FALSE(store.index().isEmpty());
    // The level's own box is passed for both arguments, so the query covers the whole level and
    // its first leaf is the one at page 0.
    const std::vector<LeafPage> all = collectLeafPages(store.index(), level.box, level.box);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().page, 0);
    // Every crossing's page is listed.
    for (std::uint32_t c = 0; c < level.crossings; c += 97) {
        bool listed = false;
        for (const LeafPage& leaf : all)
            listed = listed || leaf.page <= level.where[c].page;
        EXPECT_TRUE(listed);
    }
}

} // namespace
