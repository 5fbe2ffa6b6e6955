// The spatial index: header and naming rules, ids, records, the bounding box,
// the area walk over written indexes, and corrupt trees.
#include "foundation/byteio.h"
#include "mapdata/storage/ridindex.h"
#include "testsupport/mapdata/ridwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testsupport::RidElement;
using testsupport::RidWriter;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives each test its own directory and cache. The tests write index images, often altered byte by
// byte, and open them through RidIndex.
class RidIndexTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    BlockCacheHandle cache = BlockCache::create(256);

    void write(const Bytes& image, std::u16string_view path = u"\\map.rid")
    {
        ASSERT_FALSE(image.empty());
        ASSERT_TRUE(root.writeFile(path, std::string(image.begin(), image.end())));
    }

    // Reads the file directly from the host directory, past the block cache, so the result is what
    // is really on disk.
    Bytes readBack(std::u16string_view path = u"\\map.rid") const
    {
        std::ifstream in(root.hostPath(path), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        return Bytes(text.begin(), text.end());
    }

    // The leaf pages a walk visits, in order.
    static std::vector<std::uint32_t> leavesOf(const RidIndex& index, const IntBox& box)
    {
        std::vector<std::uint32_t> pages;
        // The limit stops a walk that would circle in a damaged tree, so such a fault shows as a
        // wrong list and not as a hang.
        for (RidAreaWalk w = index.walk(box); w.valid() && pages.size() < 1000; w.nextLeaf())
            pages.push_back(w.leaf().page());
        return pages;
    }
};

// A header page: magic, version, page size, root and page count split at
// 12/512 and 14/514.
Bytes header(std::uint32_t version, std::uint32_t rootPage, std::uint32_t pages = 1)
{
    Bytes page(rid::kPageSize, 0);
    std::memcpy(page.data(), "RIDL", 4);
    byteio::storeU32(page.data() + 4, version);
    byteio::storeU32(page.data() + 8, rid::kPageSize);
    // Root page 65538, for instance, is stored as 2 here and 1 at offset 512.
    byteio::storeU16(page.data() + 12, std::uint16_t(rootPage));
    byteio::storeU16(page.data() + 512, std::uint16_t(rootPage >> 16));
    byteio::storeU16(page.data() + 14, std::uint16_t(pages));
    byteio::storeU16(page.data() + 514, std::uint16_t(pages >> 16));
    // Offsets 16, 20 and 28 come back as coordinate mode 1, dataset flag 2 and search level 14.
    byteio::storeU32(page.data() + 16, 1);
    byteio::storeU32(page.data() + 20, 2);
    byteio::storeU32(page.data() + 28, 14);
    return page;
}

// Elements on a grid of 10 x 10 units, one per cell, row after row.
RidWriter gridWriter(std::uint32_t count, std::uint32_t version = 3)
{
    // The fields derive from the element number, so a record read back shows which element it is.
    // Number 299 has group 29 and its box starts at (430, 40). Boxes are 5 wide on a step of 10,
    // which leaves gaps between neighbours.
    RidWriter w;
    w.setVersion(version);
    for (std::uint32_t i = 0; i < count; ++i) {
        RidElement e;
        e.attributes = 0xA0000000u | i;
        e.dataOffset = i * 16;
        e.group = std::uint16_t(i / 10);
        e.priority = std::uint8_t(i % 7);
        e.type = 'L';
        e.nameOffset = i * 3;
        const std::int32_t x = std::int32_t(i % 64) * 10, y = std::int32_t(i / 64) * 10;
        e.box = { x, y, x + 5, y + 5 };
        w.add(e);
    }
    return w;
}

TEST(RidRules, IdsAndFileNames)
{
    // Version 3 keeps the slot in the low 7 bits: 0x1234 / 128 is 0x24, remainder 0x34. Versions
    // below it use the low 12 bits, which gives page 1 and slot 0x234.
    EXPECT_EQ(rid::recordPosition(3, 0x1234).page, 0x24u);
    EXPECT_EQ(rid::recordPosition(3, 0x1234).slot, 0x34u);
    EXPECT_EQ(rid::recordPosition(2, 0x1234).page, 1u);
    EXPECT_EQ(rid::recordPosition(2, 0x1234).slot, 0x234u);
    EXPECT_EQ(rid::recordPosition(1, 0x1234).page, 1u);

    EXPECT_EQ(RidIndex::fileName(u"\\maps\\de"), u"\\maps\\de.rid");
    EXPECT_EQ(RidIndex::fileName(u"\\maps\\de.RID"), u"\\maps\\de.RID");
    EXPECT_EQ(RidIndex::fileName(u"\\maps\\de.rid"), u"\\maps\\de.rid");
    // The extension is recognised in all small or all capital letters; a mixed spelling counts as
    // part of the name and gets ".rid" appended.
    EXPECT_EQ(RidIndex::fileName(u"\\maps\\de.Rid"), u"\\maps\\de.Rid.rid");
}

TEST_F(RidIndexTest, OpensHandWrittenHeadersAndRejectsBadOnes)
{
    RidIndex index(cache);
    // A root above 65535 needs both stored halves, so reading just the low one would give page 2.
    write(header(3, 1 * 65536 + 2));
    // Opening checks the header, not the tree. A root outside the file shows up later, when the
    // box or a walk is asked for.
    ASSERT_TRUE(index.open(u"\\map", false));
    EXPECT_EQ(index.rootPage(), 65538u);
    EXPECT_EQ(index.version(), 3u);
    EXPECT_EQ(index.coordinateMode(), 1u);
    EXPECT_EQ(index.datasetFlag(), 2u);
    EXPECT_EQ(index.searchLevel(), 14u);
    IntBox box;
    EXPECT_FALSE(index.boundingBox(box)); // the root lies beyond the file
    EXPECT_FALSE(index.walk({ -1000, -1000, 1000, 1000 }).valid());

    struct Case {
        const char* what;
        Bytes image;
    };
    Bytes magic = header(3, 1);
    // Each image below differs from a good header in one point, so a rejection can be traced to
    // that check.
    magic[3] = 'X';
    Bytes shortHeader = header(3, 1);
    // 400 bytes still hold the magic, version and page size, but not the upper halves at 512 and
    // 514.
    shortHeader.resize(400);
    Bytes pageSize = header(3, 1);
    byteio::storeU32(pageSize.data() + 8, 4096);
    const Case bad[] = {
        { "wrong magic", magic },
        { "version 4", header(4, 1) },
        { "page size", pageSize },
        { "short header", shortHeader },
    };
    for (const Case& c : bad) {
        write(c.image, u"\\bad.rid");
        // The cases share one path, so the previous image's pages have to go before the next open.
        cache->clear();
        EXPECT_FALSE(index.open(u"\\bad.rid", true)) << c.what;
        // On the first case the index is still open on the good map. A failed open must leave it
        // closed with version 0, not return to the earlier file.
        EXPECT_FALSE(index.isOpen()) << c.what;
        EXPECT_EQ(index.version(), 0u) << c.what;
    }
    EXPECT_FALSE(index.open(u"\\missing", false));
}

TEST_F(RidIndexTest, WrittenIndexGivesRecordsByIdInBothVersions)
{
    for (std::uint32_t version : { 2u, 3u }) {
        RidWriter w = gridWriter(300, version);
        w.setCoordinateMode(1);
        w.setDatasetFlag(2);
        w.setSearchLevel(20);
        write(w.bytes());
        cache->clear();
        RidIndex index(cache);
        ASSERT_TRUE(index.open(u"\\map.rid", true));
        EXPECT_EQ(index.version(), version);
        EXPECT_EQ(index.coordinateMode(), 1u);
        EXPECT_EQ(index.datasetFlag(), 2u);
        EXPECT_EQ(index.searchLevel(), 20u);

        const std::vector<std::uint32_t> ids = w.ids();
        ASSERT_EQ(ids.size(), 300u);
        // A leaf holds 127 records and page 0 is the header, so element 127 is slot 0 of page 2:
        // id 256 in version 3 and 8192 in version 2.
        EXPECT_EQ(ids[127], version == 3 ? (2u << 7) : (2u << 12));
        // The first and last record of leaf 1, the first of leaf 2 and the last one written.
        for (std::uint32_t i : { 0u, 126u, 127u, 299u }) {
            RidRecord r;
            ASSERT_TRUE(index.record(ids[i], r)) << i;
            EXPECT_EQ(r.attributes, 0xA0000000u | i);
            EXPECT_EQ(r.dataOffset, i * 16);
            EXPECT_EQ(r.group, i / 10);
            EXPECT_EQ(r.priority, i % 7);
            EXPECT_EQ(r.type, 'L');
            EXPECT_EQ(r.nameOffset, i * 3);
        }
        RidRecord r;
        // The third leaf holds 300 - 254 = 46 records in slots 0 to 45; this id names slot 46.
        EXPECT_FALSE(index.record(ids[299] + 1, r)); // past the last leaf's records
        EXPECT_FALSE(index.record(rid::kNoElement, r));

        IntBox box;
        ASSERT_TRUE(index.boundingBox(box));
        // 64 elements to a row end at 63 * 10 + 5 = 635, and element 299 lies in row 4, which ends
        // at 45.
        EXPECT_TRUE(box.equals({ 0, 0, 635, 45 }));
        index.close();
        EXPECT_FALSE(index.boundingBox(box));
        EXPECT_FALSE(index.record(ids[0], r));
    }
}

TEST_F(RidIndexTest, SingleLeafHasAnInnerRootAndALeafRootHasNoBox)
{
    RidWriter w = gridWriter(3);
    const Bytes image = w.bytes();
    ASSERT_EQ(image.size(), 3 * rid::kPageSize); // header, leaf, root
    write(image);
    RidIndex index(cache);
    ASSERT_TRUE(index.open(u"\\map", false));
    // Even a single leaf on page 1 gets an inner page above it, and that page is the root.
    EXPECT_EQ(index.rootPage(), 2u);
    IntBox box;
    ASSERT_TRUE(index.boundingBox(box));
    EXPECT_TRUE(box.equals({ 0, 0, 25, 5 }));

    Bytes leafRoot = image;
    // The low half of the root number now names the leaf; the high half is already zero in so
    // small a file.
    byteio::storeU16(leafRoot.data() + 12, 1);
    write(leafRoot);
    cache->clear();
    ASSERT_TRUE(index.open(u"\\map", false));
    // The bounding box comes from the entries of an inner root, which a leaf does not have. The
    // walk below still visits the leaf.
    EXPECT_FALSE(index.boundingBox(box));
    EXPECT_EQ(leavesOf(index, { 0, 0, 100, 100 }), std::vector<std::uint32_t> { 1 });
}

// Two inner levels under the root: 10 leaves, fan-out 3.
TEST_F(RidIndexTest, AreaWalkVisitsTheLeavesWhoseBoxesMeetTheQuery)
{
    RidWriter w = gridWriter(1270);
    // With three entries to a page, 10 leaves need 4 pages above them, then 2, then the root. That
    // makes 18 pages with the header.
    w.setFanOut(3);
    const Bytes image = w.bytes();
    ASSERT_EQ(w.leafCount(), 10u);
    ASSERT_EQ(image.size() / rid::kPageSize, 1 + 10 + 4 + 2 + 1u);
    write(image);
    RidIndex index(cache);
    ASSERT_TRUE(index.open(u"\\map", true));

    // Leaf l holds elements 127l .. 127l+126; rows of 64 elements 10 units apart.
    const auto expected = [&](const IntBox& q) {
        // Works out the answer without the tree: the union box of each leaf's 127 elements is
        // tested against the query. Leaves are matched as a whole, so one counts even if none of
        // its elements meets the box.
        std::vector<std::uint32_t> pages;
        for (std::uint32_t l = 0; l < 10; ++l) {
            IntBox leafBox {};
            for (std::uint32_t i = l * 127; i < l * 127 + 127; ++i) {
                const std::int32_t x = std::int32_t(i % 64) * 10, y = std::int32_t(i / 64) * 10;
                const IntBox e { x, y, x + 5, y + 5 };
                // The first element replaces the empty box. Uniting with it instead would stretch
                // each leaf's box to the origin.
                if (i == l * 127)
                    leafBox = e;
                else
                    leafBox.unite(e);
            }
            if (leafBox.intersects(q))
                pages.push_back(l + 1);
        }
        return pages;
    };
    const IntBox queries[] = {
        { 0, 0, 1000, 1000 }, // everything
        { 0, 0, 3, 3 }, // the first element only
        { 100, 185, 120, 186 }, // row 18 and 19 border
        { 5, 195, 5, 195 }, // touches the last row's elements only along an edge
        { 2000, 2000, 3000, 3000 }, // outside
    };
    for (const IntBox& q : queries) {
        const std::vector<std::uint32_t> want = expected(q);
        EXPECT_EQ(leavesOf(index, q), want) << q.lowerX << "," << q.lowerY;
    }
    // Fixed by hand as well, independent of the helper: element 1216 covers (0, 190) to (5, 195)
    // and touches the query at its corner, and a touch counts as meeting.
    EXPECT_EQ(leavesOf(index, { 5, 195, 5, 195 }), std::vector<std::uint32_t> { 10 });
}

TEST_F(RidIndexTest, CloseLeavesTheFileUnchanged)
{
    Bytes image = gridWriter(400).bytes();
    // A header whose page count disagrees with the file.
    byteio::storeU16(image.data() + 14, 3);
    write(image);
    RidIndex index(cache);
    ASSERT_TRUE(index.open(u"\\map", true));
    // Pages are read before closing, so the comparison covers an index that has been used.
    EXPECT_FALSE(leavesOf(index, { 0, 0, 1000, 1000 }).empty());
    index.close();
    cache->clear();
    // The whole file is compared, so the wrong count must still be there: closing may not correct
    // it.
    EXPECT_EQ(readBack(), image);
}

TEST_F(RidIndexTest, CorruptTreesEndTheirBranch)
{
    RidWriter w = gridWriter(1270);
    w.setFanOut(3);
    const Bytes good = w.bytes();
    // The low half is enough, since the root is page 17 of this file.
    const std::uint32_t rootPage = byteio::loadU16(good.data() + 12);
    const IntBox all { 0, 0, 1000, 1000 };

    // The root's first child claims more entries than an inner page holds.
    Bytes tooMany = good;
    // An inner page has 8 bytes of header and then entries of 20 bytes, a box of 16 and the child
    // page, so this reads the child of the first entry.
    const std::uint32_t firstChild = byteio::loadU32(good.data() + rootPage * rid::kPageSize + 8 + 16);
    byteio::storeU16(tooMany.data() + firstChild * rid::kPageSize + 4, 103);
    // A leaf claiming 128 records has none.
    byteio::storeU16(tooMany.data() + 2 * rid::kPageSize + 4, 128);
    write(tooMany);
    RidIndex index(cache);
    ASSERT_TRUE(index.open(u"\\map", true));
    const std::vector<std::uint32_t> rest = leavesOf(index, all);
    // One bad branch must not end the walk; the root's other entries are still followed.
    EXPECT_FALSE(rest.empty());
    for (std::uint32_t p : rest)
        EXPECT_GT(p, 3u) << "the first branch holds leaves 1 to 3";
    RidRecord r;
    // The id is slot 0 of page 2. A count that is too high makes the whole leaf unusable, not just
    // the slots past the limit.
    EXPECT_FALSE(index.record(2u << 7, r));

    // Inner pages whose first entries point back to the root: the walk ends
    // and still finds the leaves below the other entries.
    Bytes cycle = good;
    // Inner pages follow the ten leaves, so they run from page 11 up to the one before the root.
    for (std::uint32_t p = 11; p < rootPage; ++p)
        byteio::storeU32(cycle.data() + p * rid::kPageSize + 8 + 16, rootPage);
    write(cycle);
    cache->clear();
    ASSERT_TRUE(index.open(u"\\map", true));
    const std::vector<std::uint32_t> leaves = leavesOf(index, all);
    EXPECT_FALSE(leaves.empty());
    // Each first entry lost its child, so some leaves can no longer be reached.
    EXPECT_LT(leaves.size(), 10u);
    // No leaf may appear twice, although the walk can come back to the root.
    EXPECT_EQ(std::set<std::uint32_t>(leaves.begin(), leaves.end()).size(), leaves.size());

    // A root whose children are itself, the header and a page beyond the file.
    Bytes bad = good;
    std::uint8_t* rootBytes = bad.data() + rootPage * rid::kPageSize;
    // The count is set to 3 so that the entries written below are the ones the root has.
    byteio::storeU16(rootBytes + 4, 3);
    const std::uint32_t children[] = { rootPage, 0, 70000 };
    for (std::uint32_t k = 0; k < 3; ++k) {
        std::uint8_t* e = rootBytes + 8 + k * 20;
        byteio::storeU32(e, 0);
        byteio::storeU32(e + 4, 0);
        // The boxes span the whole query, so a child can be turned down only for its page number,
        // not for its position.
        byteio::storeU32(e + 8, 1000);
        byteio::storeU32(e + 12, 1000);
        byteio::storeU32(e + 16, children[k]);
    }
    write(bad);
    cache->clear();
    ASSERT_TRUE(index.open(u"\\map", true));
    EXPECT_TRUE(leavesOf(index, all).empty());
}

} // namespace
