// The area trees: both record forms, the upward walks to a level, and
// records and walks that corrupt data must not turn into reads past a page
// or endless loops.
#include "foundation/byteio.h"
#include "mapdata/storage/areatree.h"
#include "testsupport/mapdata/areafilewriters.h"

#include "tests/mapdata/mapfolderfixture.h"

#include <bit>

using testsupport::AreaTreeWriter;
using Record = AreaTreeWriter::Record;

namespace {

constexpr AreaTreeKind E = AreaTreeKind::Entity;
constexpr AreaTreeKind N = AreaTreeKind::Name;
constexpr std::int32_t kNone = AreaTreeWriter::kNone;

// Entity tree: world → country "49" → state "12545" → district (level 21) →
// city. Name tree: root → quarter (level 5, linked to the city) → street
// block (level 3, no link); a second block below the root without any link.
struct SmallTree {
    enum { World, Country, State, District, City };
    enum { NameRoot, Quarter, Block, LooseBlock };

    AreaTreeWriter w;

    SmallTree()
    {
        w.add(E, { 30, kNone, 1, kNone, { -10, 40, 30, 60 }, "World", { Country } });
        w.add(E, { 10, World, 2, kNone, { 5.5f, 47.25f, 15, 55 }, "49", { State } });
        w.add(E, { 8, Country, 3, kNone, { 6, 48, 10, 50 }, "12545", { District } });
        w.add(E, { 21, State, 4, kNone, { 7, 48, 8, 49 }, "Kreis", { City } });
        w.add(E, { 4, District, 5, kNone, { 7.5f, 48.5f, 7.75f, 48.75f }, "Stadt", {} });
        w.add(N, { 30, kNone, 10, kNone, {}, "", { Quarter, LooseBlock } });
        w.add(N, { 5, NameRoot, 11, City, { 1, 2, 3, 4 }, "Altstadt", { Block } });
        w.add(N, { 3, Quarter, 12, kNone, {}, "Markt", {} });
        w.add(N, { 3, NameRoot, 13, kNone, {}, "Feld", {} });
    }
    std::uint32_t e(int i) const { return w.offsetOf(E, std::size_t(i)); }
    std::uint32_t n(int i) const { return w.offsetOf(N, std::size_t(i)); }
};

class AreaTreeTest : public MapFolderTest {
protected:
    AreaTree entity { E, cache };
    AreaTree names { N, cache };

    void writeTrees(const AreaTreeWriter& w)
    {
        put(u"EAreaI.tre", w.bytes(E));
        put(u"NAreaI.tre", w.bytes(N));
    }
    void openTrees(TableOpener opener = TableOpener::Mapped)
    {
        ASSERT_TRUE(entity.open(u"\\maps", opener));
        names.linkTo(entity);
        ASSERT_TRUE(names.open(u"\\maps", opener));
    }
};

TEST_F(AreaTreeTest, ReadsBothRecordForms)
{
    SmallTree t;
    writeTrees(t.w);
    openTrees();

    const AreaRecord country = entity.recordAt(t.e(SmallTree::Country));
    ASSERT_TRUE(country.exists());
    EXPECT_EQ(country.level(), 10u);
    EXPECT_EQ(country.parent(), 0u);
    EXPECT_EQ(country.elementId(), 2u);
    EXPECT_EQ(country.box().lowerX, 5.5f);
    EXPECT_EQ(country.box().lowerY, 47.25f);
    EXPECT_EQ(country.box().upperX, 15.0f);
    EXPECT_EQ(country.box().upperY, 55.0f);
    EXPECT_EQ(country.name(), "49");
    ASSERT_EQ(country.childCount(), 1u);
    EXPECT_EQ(country.child(0), t.e(SmallTree::State));
    // The records follow each other.
    EXPECT_EQ(entity.recordAt(0).nextOffset(), t.e(SmallTree::Country));

    const AreaRecord quarter = names.recordAt(t.n(SmallTree::Quarter));
    ASSERT_TRUE(quarter.exists());
    EXPECT_EQ(quarter.level(), 5u);
    EXPECT_EQ(quarter.link(), t.e(SmallTree::City));
    EXPECT_EQ(quarter.elementId(), 11u);
    EXPECT_EQ(quarter.box().upperY, 4.0f);
    EXPECT_EQ(quarter.name(), "Altstadt");
    EXPECT_EQ(quarter.child(0), t.n(SmallTree::Block));
    EXPECT_EQ(names.levelOf(t.n(SmallTree::Block)), 3);

    EXPECT_EQ(t.w.cookieOf(E, SmallTree::State), t.e(SmallTree::State) * 2);
    EXPECT_EQ(t.w.cookieOf(N, SmallTree::Quarter), t.n(SmallTree::Quarter) * 2 + 1);
}

// A name-tree record laid out by hand: length 40, level 7, no parent, link
// 0x1234, element 0x55, box 1.5 2.5 3.5 4.5, name "A", one child at 0x20.
TEST_F(AreaTreeTest, ReadsHandMadeNameRecord)
{
    Bytes page(kAreaPageSize, 0);
    const std::uint8_t head[]
        = { 40, 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0, 0, 0x55, 0, 0, 0 };
    std::copy(std::begin(head), std::end(head), page.begin());
    const std::uint8_t box[] = { 0, 0, 0xC0, 0x3F, 0, 0, 0x20, 0x40, 0, 0, 0x60, 0x40, 0, 0, 0x90, 0x40 };
    std::copy(std::begin(box), std::end(box), page.begin() + 18);
    page[34] = 'A';
    page[35] = 0;
    page[36] = 0x20;
    put(u"NAreaI.tre", page);
    ASSERT_TRUE(names.open(u"\\maps", TableOpener::Mapped));

    const AreaRecord r = names.recordAt(0);
    ASSERT_TRUE(r.exists());
    EXPECT_EQ(r.length(), 40u);
    EXPECT_EQ(r.level(), 7u);
    EXPECT_EQ(r.parent(), kNoParent);
    EXPECT_EQ(r.link(), 0x1234u);
    EXPECT_EQ(r.elementId(), 0x55u);
    EXPECT_EQ(r.box().lowerX, 1.5f);
    EXPECT_EQ(r.box().lowerY, 2.5f);
    EXPECT_EQ(r.box().upperX, 3.5f);
    EXPECT_EQ(r.box().upperY, 4.5f);
    EXPECT_EQ(r.name(), "A");
    ASSERT_EQ(r.childCount(), 1u);
    EXPECT_EQ(r.child(0), 0x20u);
    EXPECT_EQ(r.nextOffset(), 40u);
}

TEST_F(AreaTreeTest, AncestorOfLevelStepsOverLevel21)
{
    SmallTree t;
    writeTrees(t.w);
    openTrees();
    const std::uint32_t city = t.e(SmallTree::City);

    EXPECT_EQ(entity.ancestorOfLevel(city, 8), t.e(SmallTree::State) * 2);
    EXPECT_EQ(entity.ancestorOfLevel(city, 10), t.e(SmallTree::Country) * 2);
    EXPECT_EQ(entity.ancestorOfLevel(city, 21), t.e(SmallTree::District) * 2);
    EXPECT_EQ(entity.ancestorOfLevel(city, 4), city * 2);
    // The state lies above level 6.
    EXPECT_EQ(entity.ancestorOfLevel(city, 6), kNoArea);
    // The root is "no area", and so is the walk that runs off the top.
    EXPECT_EQ(entity.ancestorOfLevel(city, 30), kRootArea);
    EXPECT_EQ(entity.ancestorOfLevel(city, 50), kRootArea);
    // An offset without a record gives its own cookie.
    EXPECT_EQ(entity.ancestorOfLevel(0x4000, 8), 0x8000u);
    EXPECT_TRUE(isNoArea(entity.ancestorOfLevel(kNoParent, 8)));
}

TEST_F(AreaTreeTest, AreaOfLevelFollowsNamesThenTheLink)
{
    SmallTree t;
    writeTrees(t.w);
    openTrees();
    const std::uint32_t block = t.n(SmallTree::Block);

    // Among the named areas.
    EXPECT_EQ(names.areaOfLevel(block, 5), t.n(SmallTree::Quarter) * 2 + 1);
    // The block has no link: its parent's link leads into the entity tree.
    EXPECT_EQ(names.areaOfLevel(block, 8), t.e(SmallTree::State) * 2);
    EXPECT_EQ(names.areaOfLevel(block, 10), t.e(SmallTree::Country) * 2);
    EXPECT_EQ(names.areaOfLevel(block, 4), t.e(SmallTree::City) * 2);
    EXPECT_EQ(names.areaOfLevel(block, 6), kNoArea);
    // No link on the whole way up.
    EXPECT_EQ(names.areaOfLevel(t.n(SmallTree::LooseBlock), 8), kNoArea);
    // A name tree that was never linked walks nothing.
    AreaTree unlinked(N, cache);
    ASSERT_TRUE(unlinked.open(u"\\maps", TableOpener::Mapped));
    EXPECT_EQ(unlinked.areaOfLevel(block, 8), kNoArea);
}

TEST_F(AreaTreeTest, ReadThroughContainer)
{
    SmallTree t;
    mountContainer({ { "EAreaI.tre", t.w.bytes(E) }, { "NAreaI.tre", t.w.bytes(N) } });
    openTrees(TableOpener::Cached);
    EXPECT_EQ(names.areaOfLevel(t.n(SmallTree::Block), 10), t.e(SmallTree::Country) * 2);
    EXPECT_EQ(entity.recordAt(t.e(SmallTree::State)).name(), "12545");
    // Far beyond the file: a page of zeros, no record.
    EXPECT_EQ(entity.levelOf(0x7FFF0000), -1);
}

TEST_F(AreaTreeTest, ClosedOrMissingTreeAnswersNothing)
{
    EXPECT_FALSE(entity.open(u"\\maps", TableOpener::Mapped));
    EXPECT_FALSE(entity.isOpen());
    EXPECT_EQ(entity.levelOf(0), -1);
    EXPECT_FALSE(entity.recordAt(0).exists());
    EXPECT_EQ(entity.recordAt(0).offset(), kNoArea);
    EXPECT_EQ(entity.ancestorOfLevel(0, 10), kNoArea);
    EXPECT_EQ(names.areaOfLevel(0, 10), kNoArea);

    SmallTree t;
    writeTrees(t.w);
    openTrees();
    entity.close();
    EXPECT_EQ(entity.levelOf(t.e(SmallTree::Country)), -1);
    // kNoArea places a reference on the file's start without a record.
    const AreaRecord none = names.recordAt(kNoArea);
    EXPECT_FALSE(none.exists());
}

TEST_F(AreaTreeTest, RecordsThatDoNotLieInsideTheirPageAreNotRecords)
{
    // One record (level 10, name "49", no children) of 33 bytes at offset 0.
    AreaTreeWriter w;
    w.add(E, { 10, kNone, 2, kNone, {}, "49", {} });
    const Bytes good = w.bytes(E);
    ASSERT_EQ(byteio::loadU16(good.data()), 33u);

    struct Case {
        const char* what;
        std::uint16_t length;
        bool endName;
        std::size_t fileBytes;
    };
    const Case cases[] = {
        { "sound", 33, true, good.size() },
        { "length past the page", 9000, true, good.size() },
        { "length shorter than the fixed fields", 20, true, good.size() },
        { "length without room for the name's end", 30, true, good.size() },
        { "name without NUL", 33, false, good.size() },
        { "record past the end of a short file", 33, true, 31 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes(good.begin(), good.begin() + std::ptrdiff_t(c.fileBytes));
        byteio::storeU16(bytes.data(), c.length);
        if (!c.endName && bytes.size() > 32)
            bytes[32] = 'x';
        put(u"EAreaI.tre", bytes);
        AreaTree tree(E, BlockCache::create(256));
        ASSERT_TRUE(tree.open(u"\\maps", TableOpener::Mapped));
        const bool sound = c.length == 33 && c.endName && c.fileBytes == good.size();
        EXPECT_EQ(tree.recordAt(0).exists(), sound);
        EXPECT_EQ(tree.levelOf(0), sound ? 10 : -1);
        if (sound) {
            EXPECT_EQ(tree.recordAt(0).name(), "49");
        }
    }
}

TEST_F(AreaTreeTest, ChildListStopsAtTheRecordsEnd)
{
    AreaTreeWriter w;
    w.add(E, { 10, kNone, 2, kNone, {}, "49", { 0, 0 } });
    Bytes bytes = w.bytes(E);
    // Shorten the record by two bytes: one whole child and half of the next.
    byteio::storeU16(bytes.data(), std::uint16_t(byteio::loadU16(bytes.data()) - 2));
    put(u"EAreaI.tre", bytes);
    ASSERT_TRUE(entity.open(u"\\maps", TableOpener::Mapped));
    EXPECT_EQ(entity.recordAt(0).childCount(), 1u);
}

TEST_F(AreaTreeTest, WalksEndOnParentCycles)
{
    // Two records that are each other's parent, in both trees; the name
    // records have no link.
    AreaTreeWriter w;
    w.add(E, { 30, kNone, 1, kNone, {}, "World", {} });
    w.add(E, { 4, 2, 2, kNone, {}, "A", {} });
    w.add(E, { 4, 1, 3, kNone, {}, "B", {} });
    w.add(N, { 30, kNone, 1, kNone, {}, "", {} });
    w.add(N, { 3, 2, 2, kNone, {}, "a", {} });
    w.add(N, { 3, 1, 3, kNone, {}, "b", {} });
    writeTrees(w);
    openTrees();

    EXPECT_EQ(entity.ancestorOfLevel(w.offsetOf(E, 1), 8), kNoArea);
    EXPECT_EQ(names.areaOfLevel(w.offsetOf(N, 1), 5), kNoArea);
    EXPECT_EQ(names.areaOfLevel(w.offsetOf(N, 1), 8), kNoArea);
}

TEST_F(AreaTreeTest, WriterStartsANewPageForARecordThatDoesNotFit)
{
    AreaTreeWriter w;
    const std::string longName(8150, 'n');
    w.add(E, { 30, kNone, 1, kNone, {}, "World", { 1 } });
    w.add(E, { 10, 0, 2, kNone, {}, longName, {} });
    w.add(E, { 10, 0, 3, kNone, {}, "50", {} });
    EXPECT_EQ(w.offsetOf(E, 1), kAreaPageSize);
    EXPECT_EQ(w.offsetOf(E, 2), 2 * kAreaPageSize);
    EXPECT_EQ(w.bytes(E).size(), 3 * kAreaPageSize);
    writeTrees(w);
    ASSERT_TRUE(entity.open(u"\\maps", TableOpener::Mapped));
    EXPECT_TRUE(entity.recordAt(kAreaPageSize).name() == longName);
    EXPECT_EQ(entity.levelOf(w.offsetOf(E, 2)), 10);
}

} // namespace
