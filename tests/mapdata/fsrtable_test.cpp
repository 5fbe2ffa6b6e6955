// Table access: lookups by key, prefix and contained text, cursors and their
// runs, scrambled tables, shared files and the costs of a lookup.
#include "foundation/byteio.h"
#include "mapdata/cache/damagedfile.h"
#include "mapdata/storage/sfslibrary.h"
#include "mapdata/tables/fsrscramble.h"
#include "mapdata/tables/fsrtable.h"
#include "platform/modules/cesfs.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using testsupport::FieldInit;
using testsupport::FsrWriter;
using testsupport::FsxWriter;

namespace {

using Bytes = std::vector<std::uint8_t>;

ByteSpan span(const Bytes& b) { return { b.data(), std::uint32_t(b.size()) }; }

// A key laid out like a record over the leading columns given, ending after
// the last of them (or `length` bytes when given). Sized exactly, so that a
// read past its end shows under AddressSanitizer.
Bytes keyOf(const ColumnSet& columns, const std::vector<FieldInit>& values, std::size_t length = 0)
{
    Bytes record;
    EXPECT_TRUE(testsupport::encodeRecord(columns, values, columns.recordBytes(), record));
    if (length == 0 && !values.empty())
        length = columns[std::uint32_t(values.size() - 1)].offset
            + columns[std::uint32_t(values.size() - 1)].size;
    return Bytes(record.begin(), record.begin() + std::ptrdiff_t(length));
}

std::uint32_t u32At(const std::uint8_t* record, std::uint32_t offset)
{
    return byteio::loadU32(record + offset);
}

std::string textAt(const std::uint8_t* record, std::uint32_t offset, std::uint32_t size)
{
    const char* p = reinterpret_cast<const char*>(record + offset);
    return std::string(p, strnlen(p, size));
}

// Counts the pages a cached file loads.
class LoadCounter final : public PageListener {
public:
    void blockLoaded(BYTE*, CachedFile*, std::uint32_t) override { ++loads; }
    std::atomic<int> loads { 0 };
};

class FsrTableTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::MessageBoxCapture boxes;
    testsupport::SfsTestMount sfs;
    SfsMountTable& mounts = sfs.table();
    BlockCacheHandle cache = BlockCache::create(4096); // its container files close while the module is bound

    static std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

    void write(std::u16string_view path, const Bytes& bytes)
    {
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(root.writeFile(path, str(bytes)));
    }

    // \maps\maps.sfs holding the entries, mounted at \maps.
    void mountContainer(std::initializer_list<std::pair<const char*, Bytes>> entries)
    {
        testsupport::SfsTestMount::Entries list;
        for (const auto& [name, bytes] : entries)
            list.emplace_back(name, str(bytes));
        ASSERT_TRUE(sfs.mount(root, u"\\maps\\maps.sfs", list));
    }
};

// UInt32 key, UInt32 ordinal; 8 records in a 64-byte page.
FsrWriter numberTable()
{
    FsrWriter w({ FieldType::UInt32, FieldType::UInt32 }, 1);
    w.setVersion(gentable::kFsrMinVersion);
    w.setPageSize(64);
    return w;
}

const ColumnSet& numberColumns()
{
    static const ColumnSet columns({ FieldType::UInt32, FieldType::UInt32 }, 1);
    return columns;
}

// GCC 12 at -O3 takes the string alternative of the value list's variant for
// uninitialised when it destroys the list (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Bytes numberKey(std::uint32_t key) { return keyOf(numberColumns(), { std::int64_t(key) }); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Keys 10, 20, ... 1000 in 13 pages, the last one holding 4 records.
Bytes tensTable()
{
    FsrWriter w = numberTable();
    for (int i = 0; i < 100; ++i)
        w.add({ std::int64_t(i * 10 + 10), std::int64_t(i) });
    return w.bytes();
}

// Keys of the records a holder's run of next matching yields.
std::vector<std::uint32_t> runOf(FsrCursorHolder holder, std::uint32_t offset = 4)
{
    std::vector<std::uint32_t> out;
    for (; holder.valid(); holder.nextMatching())
        out.push_back(u32At(holder.current(), offset));
    return out;
}

// Town names (Text64) with a UInt32; both are key columns.
const ColumnSet& townColumns()
{
    static const ColumnSet columns({ FieldType::Text64, FieldType::UInt32 }, 2);
    return columns;
}

Bytes townTable(const std::vector<std::string>& names, std::uint32_t indexEntrySize = 0)
{
    FsrWriter w({ FieldType::Text64, FieldType::UInt32 }, 2);
    w.setPageSize(4096);
    if (indexEntrySize)
        w.setIndexEntrySize(indexEntrySize);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(w.add({ names[i], std::int64_t(i) }));
    return w.bytes();
}

std::vector<std::string> namesOf(FsrCursorHolder holder)
{
    std::vector<std::string> out;
    for (; holder.valid(); holder.nextMatching())
        out.push_back(textAt(holder.current(), 0, 64));
    return out;
}

} // namespace

TEST_F(FsrTableTest, RecordAtWalksEveryRecordAndEndsAtTheCount)
{
    write(u"\\t.fsr", tensTable());
    FsrTable table(cache);
    ASSERT_TRUE(table.openMapped(u"\\t.fsr"));
    EXPECT_EQ(table.recordCount(), 100u);
    EXPECT_EQ(table.pageCount(), 13u);

    EXPECT_FALSE(table.recordAt(100).valid());
    FsrCursor last = table.recordAt(99);
    ASSERT_TRUE(last.valid());
    EXPECT_EQ(u32At(last.current(), 0), 1000u);
    last.next();
    EXPECT_FALSE(last.valid());
    last.next(); // stays ended
    EXPECT_FALSE(last.valid());

    std::vector<std::uint32_t> keys;
    for (FsrCursor c = table.recordAt(0); c.valid(); c.next()) {
        EXPECT_EQ(c.index(), keys.size());
        keys.push_back(u32At(c.current(), 0));
    }
    ASSERT_EQ(keys.size(), 100u);
    for (std::uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(keys[i], i * 10 + 10);
}

TEST_F(FsrTableTest, FindAndSeekPlaceByTheirRules)
{
    write(u"\\t.fsr", tensTable());
    FsrTable table(cache);
    ASSERT_TRUE(table.openMapped(u"\\t.fsr"));
    clearDamagedFile();
    struct Case {
        std::uint32_t key;
        int found; // record number of find, -1 empty
        int sought; // record number of seek, -1 empty
    };
    const Case cases[] = {
        { 5, -1, -1 }, // below the first record
        { 10, 0, 0 }, { 15, -1, 0 }, // seek: the record below the key
        { 80, 7, 7 }, // last record of page 1
        { 85, -1, 7 }, { 90, 8, 8 }, // first record of page 2
        { 995, -1, 98 }, { 1000, 99, 99 }, { 1005, -1, -1 }, // above the last record
    };
    for (const Case& c : cases) {
        const Bytes key = numberKey(c.key);
        const FsrCursorHolder found = table.find(span(key), false);
        EXPECT_EQ(found.valid() ? int(found.index()) : -1, c.found) << c.key;
        const FsrCursor sought = table.seek(span(key), false);
        EXPECT_EQ(sought.valid() ? int(sought.index()) : -1, c.sought) << c.key;
        if (sought.valid()) {
            EXPECT_EQ(u32At(sought.current(), 4), std::uint32_t(c.sought)) << c.key;
        }
    }

    // A key of length 0 matches every record.
    const Bytes none;
    const FsrCursorHolder all = table.find(span(none), false);
    ASSERT_TRUE(all.valid());
    EXPECT_EQ(all.index(), 0u);
    EXPECT_EQ(runOf(all).size(), 100u);
    EXPECT_EQ(table.seek(span(none), true).index(), 0u);
    EXPECT_TRUE(lastDamagedFile().empty());
}

TEST_F(FsrTableTest, FindGivesTheFirstOfARunAcrossPagesAndNextMatchingWalksIt)
{
    FsrWriter w = numberTable();
    // Key 2 on records 6 to 12 (pages 1 and 2); key 4 on records 14 to 33 (pages 2 to 5).
    std::uint32_t n = 0;
    auto add = [&](std::uint32_t key, int count) {
        for (int i = 0; i < count; ++i)
            w.add({ std::int64_t(key), std::int64_t(n++) });
    };
    add(1, 6);
    add(2, 7);
    add(3, 1);
    add(4, 20);
    add(5, 3);
    write(u"\\run.fsr", w.bytes());
    FsrTable table(cache);
    ASSERT_TRUE(table.openMapped(u"\\run.fsr"));

    const Bytes two = numberKey(2), four = numberKey(4);
    EXPECT_EQ(runOf(table.find(span(two), false)), (std::vector<std::uint32_t> { 6, 7, 8, 9, 10, 11, 12 }));
    const std::vector<std::uint32_t> fours = runOf(table.find(span(four), true));
    ASSERT_EQ(fours.size(), 20u);
    EXPECT_EQ(fours.front(), 14u);
    EXPECT_EQ(fours.back(), 33u);

    // Copies share the page and the key: the original may go, and a holder
    // assigned to itself keeps both.
    FsrCursorHolder copy;
    {
        FsrCursorHolder original = table.find(span(two), false);
        copy = original;
    }
    FsrCursorHolder& alias = copy;
    copy = alias;
    ASSERT_TRUE(copy.valid());
    ASSERT_EQ(copy.key().size, 4u);
    EXPECT_EQ(runOf(copy).size(), 7u);
    FsrCursorHolder::copyAssign(copy, alias);
    EXPECT_EQ(u32At(copy.current(), 0), 2u);
}

TEST_F(FsrTableTest, PrefixAndExactLookupsOfText)
{
    write(u"\\towns.fsr", townTable({ "BIELEFELD", "BERN", "AACHEN", "BERLIN", "BONN", "BERNAU" }));
    FsrTable table(cache);
    ASSERT_TRUE(table.openMapped(u"\\towns.fsr"));
    const Bytes ber = keyOf(townColumns(), { std::string("BER") });
    EXPECT_EQ(
        namesOf(table.find(span(ber), true)), (std::vector<std::string> { "BERLIN", "BERN", "BERNAU" }));
    EXPECT_FALSE(table.find(span(ber), false).valid());
    const Bytes bern = keyOf(townColumns(), { std::string("bern") });
    EXPECT_EQ(namesOf(table.find(span(bern), false)), (std::vector<std::string> { "BERN" }));
    EXPECT_EQ(namesOf(table.find(span(bern), true)), (std::vector<std::string> { "BERN", "BERNAU" }));
    // Both columns: only the record with that number.
    const Bytes bern1 = keyOf(townColumns(), { std::string("BERN"), std::int64_t(1) });
    const Bytes bern7 = keyOf(townColumns(), { std::string("BERN"), std::int64_t(7) });
    EXPECT_EQ(namesOf(table.find(span(bern1), false)).size(), 1u);
    EXPECT_FALSE(table.find(span(bern7), false).valid());
}

// A lookup reuses the key copy of the one before only when no holder keeps
// it: a holder that lives on keeps its own key and run.
TEST_F(FsrTableTest, AHolderKeepsItsKeyWhileLaterLookupsRun)
{
    write(u"\\towns.fsr", townTable({ "BERLIN", "BERN", "BERNAU", "BONN" }));
    FsrTable table(cache);
    ASSERT_TRUE(table.openMapped(u"\\towns.fsr"));
    const Bytes ber = keyOf(townColumns(), { std::string("BER") });
    const Bytes bonn = keyOf(townColumns(), { std::string("BONN") });
    const Bytes bern = keyOf(townColumns(), { std::string("BERN") });
    FsrCursorHolder kept = table.find(span(ber), true);
    for (const Bytes* key : { &bonn, &bern, &bonn }) {
        const FsrCursorHolder other = table.find(span(*key), false);
        ASSERT_TRUE(other.valid());
        EXPECT_EQ(Bytes(other.key().data, other.key().data + other.key().size), *key);
    }
    EXPECT_EQ(Bytes(kept.key().data, kept.key().data + kept.key().size), ber);
    EXPECT_EQ(namesOf(kept), (std::vector<std::string> { "BERLIN", "BERN", "BERNAU" }));
    EXPECT_FALSE(table.find(span(keyOf(townColumns(), { std::string("BREMEN") })), false).valid());
    EXPECT_EQ(namesOf(table.find(span(bern), true)), (std::vector<std::string> { "BERN", "BERNAU" }));
}

// A key that ends inside a leading text column is weighed without the loop
// over the columns; it must order as that loop does, for keys and records
// cut anywhere, in both modes.
TEST(RecordComparatorTest, AKeyInsideTheLeadingTextColumnOrdersAsTheColumnLoop)
{
    const ColumnSet columns({ FieldType::Text8, FieldType::UInt32 }, 2);
    const std::uint32_t* w = collation::weights(gentable::kFsrCollation);
    const std::string texts[] = { "", "BERN", "bern", "BERNAU\xC4X", std::string("BE\0RN", 5),
        std::string("BE\0RX", 5), "BERNAUER", "Z" };
    for (bool prefix : { false, true }) {
        const RecordComparatorPtr cmp = RecordComparator::create(columns, gentable::kFsrCollation,
            prefix ? RecordComparator::Mode::Prefix : RecordComparator::Mode::Exact);
        ASSERT_TRUE(cmp);
        for (const std::string& a : texts)
            for (const std::string& b : texts) {
                Bytes key(12, 0), record(12, 0);
                std::memcpy(key.data(), a.data(), a.size());
                std::memcpy(record.data(), b.data(), b.size());
                record[8] = 7;
                key[8] = 5;
                for (std::uint32_t kn = 0; kn <= 12; ++kn)
                    for (std::uint32_t rn : { 0u, 3u, 8u, 12u }) {
                        // The column loop: the text over the bytes both hold,
                        // then the number only when both hold it whole.
                        int expected = 0;
                        const std::uint32_t n = std::min({ 8u, kn, rn });
                        for (std::uint32_t i = 0; i < n && expected == 0; ++i) {
                            if (prefix && key[i] == 0)
                                break;
                            if (w[key[i]] != w[record[i]])
                                expected = w[key[i]] < w[record[i]] ? -1 : 1;
                            else if (key[i] == 0)
                                break;
                        }
                        if (expected == 0 && kn == 12 && rn == 12)
                            expected = -1; // 5 below 7
                        EXPECT_EQ(cmp->compare({ key.data(), kn }, { record.data(), rn }), expected)
                            << a << " / " << b << ", " << kn << " and " << rn << " bytes, prefix " << prefix;
                    }
            }
    }
}

TEST_F(FsrTableTest, FindContainingKeepsToItsRange)
{
    // UInt32 id, Text32 name; 3 records in a 128-byte page.
    FsrWriter w({ FieldType::UInt32, FieldType::Text32 }, 1);
    w.setVersion(gentable::kFsrMinVersion);
    w.setPageSize(128);
    const char* names[] = { "AACHEN", "BERLIN", "BERN", "BIELEFELD", "HERNE", "ESSEN", "ERFURT" };
    for (int i = 0; i < 7; ++i)
        w.add({ std::int64_t(i), std::string(names[i]) });
    write(u"\\c.fsr", w.bytes());
    FsrTable table(cache);
    ASSERT_TRUE(table.openMapped(u"\\c.fsr"));

    const Bytes er = keyOf(w.columns(), { std::int64_t(0), std::string("er") });
    struct Case {
        std::uint32_t first, last;
        std::vector<std::uint32_t> run; // ids from the match on
    };
    const Case cases[] = {
        { 0, 0, {} }, // AACHEN alone holds no "ER"
        { 1, 1, { 1, 2 } }, // first = last; next matching goes on past last
        { 3, 3, {} },
        { 3, 1000, { 4 } }, // last held at the table's end; ESSEN ends the run
        { 5, 6, { 6 } },
        { 5, 4, {} },
        { 7, 9, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(runOf(table.findContaining(span(er), c.first, c.last), 0), c.run)
            << c.first << ".." << c.last;
}

TEST_F(FsrTableTest, TablesOnOneFileShareItAndCloseAlone)
{
    write(u"\\t.fsr", tensTable());
    FsrTable a(cache), b(cache);
    ASSERT_TRUE(a.openMapped(u"\\t.fsr"));
    ASSERT_TRUE(b.openMapped(u"\\T.FSR"));
    const Bytes key = numberKey(500);
    EXPECT_TRUE(a.find(span(key), false).valid());
    EXPECT_TRUE(b.find(span(key), false).valid());
    EXPECT_EQ(cache->lru().usedBytes(), 12u); // one mapped view for both

    FsrCursor held = a.recordAt(3);
    a.close();
    EXPECT_FALSE(a.isOpen());
    EXPECT_FALSE(a.find(span(key), false).valid());
    EXPECT_EQ(runOf(b.find(span(key), false)), (std::vector<std::uint32_t> { 49 }));
    ASSERT_TRUE(held.valid()); // a cursor keeps its page
    EXPECT_EQ(u32At(held.current(), 0), 40u);
}

TEST_F(FsrTableTest, ReopeningClosesFirstAndAFailedOpenLeavesItClosed)
{
    write(u"\\t.fsr", tensTable());
    write(u"\\towns.fsr", townTable({ "BERN" }));
    root.writeFile(u"\\bad.fsr", std::string(600, 'x'));
    FsrTable table(cache);
    ASSERT_TRUE(table.openMapped(u"\\t.fsr"));
    ASSERT_TRUE(table.openMapped(u"\\towns.fsr"));
    EXPECT_EQ(table.recordCount(), 1u);
    const FieldType townTypes[] = { FieldType::Text64, FieldType::UInt32 };
    const FieldType swapped[] = { FieldType::UInt32, FieldType::Text64 };
    EXPECT_TRUE(table.matchesSchema(townTypes, 2));
    EXPECT_FALSE(table.matchesSchema(swapped, 2));
    EXPECT_FALSE(table.matchesSchema(townTypes, 1));

    for (const char16_t* path : { u"\\bad.fsr", u"\\missing.fsr", u"" }) {
        ASSERT_TRUE(table.openMapped(u"\\t.fsr"));
        EXPECT_FALSE(table.openMapped(path));
        EXPECT_FALSE(table.isOpen());
        EXPECT_EQ(table.pageCount(), 0u);
        EXPECT_FALSE(table.recordAt(0).valid());
        const Bytes none;
        EXPECT_FALSE(table.find(span(none), false).valid());
        EXPECT_FALSE(table.seek(span(none), false).valid());
        EXPECT_FALSE(table.findContaining(span(none), 0, 10).valid());
        EXPECT_FALSE(table.matchesSchema(townTypes, 2));
    }
    EXPECT_FALSE(table.openMapped(nullptr));
    table.close(); // closing a closed table does nothing

    // An empty table opens and gives empty cursors.
    write(u"\\empty.fsr", FsrWriter({ FieldType::UInt32 }, 1).bytes());
    ASSERT_TRUE(table.openMapped(u"\\empty.fsr"));
    const Bytes none;
    EXPECT_FALSE(table.find(span(none), false).valid());
    EXPECT_FALSE(table.recordAt(0).valid());
}

// A refused open keeps its reason until the next open.
TEST_F(FsrTableTest, ARefusedOpenTellsWhy)
{
    using Reason = TableOpenStatus::Reason;
    write(u"\\t.fsr", tensTable());
    Bytes cut = tensTable();
    cut.resize(cut.size() - 10);
    write(u"\\cut.fsr", cut);
    ASSERT_TRUE(root.writeFile(u"\\bad.fsr", std::string(600, 'x')));
    FsxWriter fsx({ FieldType::UInt32 });
    ASSERT_TRUE(fsx.add({ std::int64_t(1) }));
    write(u"\\t.fsx", fsx.bytes());
    struct Case {
        const char16_t* path;
        Reason reason;
        gentable::HeaderError header;
    };
    const Case cases[] = {
        { u"", Reason::NoPath, gentable::HeaderError::Ok },
        { u"\\missing.fsr", Reason::CannotOpenFile, gentable::HeaderError::Ok },
        { u"\\bad.fsr", Reason::BadHeader, gentable::HeaderError::BadMagic },
        { u"\\cut.fsr", Reason::BadHeader, gentable::HeaderError::IndexOutOfFile },
        { u"\\t.fsx", Reason::BadHeader, gentable::HeaderError::BadMagic },
    };
    FsrTable table(cache);
    for (const Case& c : cases) {
        ASSERT_TRUE(table.openMapped(u"\\t.fsr"));
        EXPECT_TRUE(table.lastOpenStatus().ok());
        EXPECT_FALSE(table.openMapped(c.path));
        EXPECT_EQ(table.lastOpenStatus().reason, c.reason) << table.lastOpenStatus().text();
        EXPECT_EQ(table.lastOpenStatus().header, c.header) << table.lastOpenStatus().text();
        table.close();
        EXPECT_EQ(table.lastOpenStatus().reason, c.reason); // closing keeps it
    }
    const TableOpenStatus badMagic { Reason::BadHeader, gentable::HeaderError::BadMagic };
    EXPECT_STREQ(badMagic.text(), gentable::headerErrorText(gentable::HeaderError::BadMagic));

    // The cache already holds the file with 64-byte pages; the file under the
    // name now says 4096.
    FsrTable first(cache);
    ASSERT_TRUE(first.openMapped(u"\\t.fsr"));
    write(u"\\t.fsr", townTable({ "BERN" }));
    EXPECT_FALSE(table.openMapped(u"\\t.fsr"));
    EXPECT_EQ(table.lastOpenStatus().reason, Reason::CannotOpenData);

    FsxTable other(cache);
    EXPECT_FALSE(other.openMapped(u"\\bad.fsr"));
    EXPECT_EQ(other.lastOpenStatus().header, gentable::HeaderError::BadMagic);
    ASSERT_TRUE(other.openMapped(u"\\t.fsx"));
    EXPECT_TRUE(other.lastOpenStatus().ok());
    EXPECT_FALSE(other.openMapped(u"\\missing.fsx"));
    EXPECT_EQ(other.lastOpenStatus().reason, Reason::CannotOpenFile);
}

TEST_F(FsrTableTest, ScrambledTablesReadTheSameThroughBothOpeners)
{
    FsrWriter w({ FieldType::UInt32, FieldType::Text64 }, 1);
    for (int i = 0; i < 300; ++i)
        w.add({ std::int64_t(i * 3), "name " + std::to_string(i) });
    const Bytes plain = w.bytes();
    w.setScrambled(true);
    const Bytes scrambled = w.bytes();
    write(u"\\s.fsr", scrambled);
    mountContainer({ { "s.fsr", scrambled } });

    FsrTable reference(cache), mapped(cache), viaContainer(cache);
    write(u"\\plain.fsr", plain);
    ASSERT_TRUE(reference.openMapped(u"\\plain.fsr"));
    ASSERT_TRUE(mapped.openMapped(u"\\s.fsr"));
    ASSERT_TRUE(viaContainer.openCached(u"\\maps\\s.fsr"));
    EXPECT_TRUE(mapped.scrambled());
    for (FsrTable* table : { &mapped, &viaContainer }) {
        std::uint32_t n = 0;
        for (FsrCursor a = reference.recordAt(0), b = table->recordAt(0); a.valid();
             a.next(), b.next(), ++n) {
            ASSERT_TRUE(b.valid()) << n;
            ASSERT_EQ(std::memcmp(a.current(), b.current(), 68), 0) << n;
        }
        EXPECT_EQ(n, 300u);
        const Bytes key = keyOf(w.columns(), { std::int64_t(597) });
        const FsrCursorHolder hit = table->find(span(key), false);
        ASSERT_TRUE(hit.valid());
        EXPECT_EQ(textAt(hit.current(), 4, 64), "name 199");
    }
    // Reading never wrote into the file.
    EXPECT_EQ(root.readFile(u"\\s.fsr"), str(scrambled));
}

TEST_F(FsrTableTest, ALookupLoadsAtMostTwoPages)
{
    // 4 records in a 1024-byte page; runs of equal keys cross page boundaries.
    FsrWriter w({ FieldType::UInt32, FieldType::Text64 }, 1);
    w.setVersion(gentable::kFsrMinVersion);
    w.setPageSize(1024);
    w.setRecordSize(250);
    for (int i = 0; i < 400; ++i)
        w.add({ std::int64_t(i / 3), std::string("n").append(std::to_string(i)) });
    mountContainer({ { "t.fsr", w.bytes() } });
    FsrTable table(cache);
    ASSERT_TRUE(table.openCached(u"\\maps\\t.fsr"));

    LoadCounter* counter = new LoadCounter;
    PageListenerPtr listener(counter);
    CachedFileHandle file;
    cache->openCached(file, 0, u"\\maps\\t.fsr", 2, 0, 1, 1024);
    ASSERT_TRUE(file);
    file->setListener(listener);
    cache->closeFile(file);

    int most = 0;
    for (std::uint32_t key = 0; key < 134; ++key) {
        cache->lru().clear();
        counter->loads = 0;
        const Bytes k = keyOf(w.columns(), { std::int64_t(key) });
        const FsrCursorHolder hit = table.find(span(k), false);
        ASSERT_TRUE(hit.valid()) << key;
        EXPECT_EQ(hit.index(), key * 3);
        most = std::max(most, counter->loads.load());
        EXPECT_LE(counter->loads, 2) << key;
    }
    EXPECT_EQ(most, 2); // a run that begins a page: the page before it is searched first
}

TEST_F(FsrTableTest, CutIndexEntriesAndShortKeysCompareOverTheBytesTheyHold)
{
    // Index entries of 10 bytes cut the Text64 column of the key.
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d-STRASSE-LANG", i);
        names.push_back(name);
    }
    names.push_back("BERN");
    names.push_back("BERNAU");
    write(u"\\cut.fsr", townTable(names, 10));
    FsrTable table(cache);
    ASSERT_TRUE(table.openMapped(u"\\cut.fsr"));
    ASSERT_GT(table.pageCount(), 4u);
    for (int i = 0; i < 300; i += 7) {
        const Bytes key = keyOf(townColumns(), { names[std::size_t(i)] });
        const FsrCursorHolder hit = table.find(span(key), false);
        ASSERT_TRUE(hit.valid()) << names[std::size_t(i)];
        EXPECT_EQ(u32At(hit.current(), 64), std::uint32_t(i));
        EXPECT_EQ(table.seek(span(key), false).index(), hit.index());
    }
    // A key ending inside its text column compares over its own bytes: with
    // the NUL it names BERN alone, without it every name it begins.
    const Bytes bernNul = keyOf(townColumns(), { std::string("BERN") }, 5);
    const Bytes bern = keyOf(townColumns(), { std::string("BERN") }, 4);
    EXPECT_EQ(namesOf(table.find(span(bernNul), false)), (std::vector<std::string> { "BERN" }));
    EXPECT_EQ(namesOf(table.find(span(bern), false)), (std::vector<std::string> { "BERN", "BERNAU" }));
    // A number cut by the key's end takes no part.
    const Bytes cutNumber = keyOf(townColumns(), { std::string("BERNAU"), std::int64_t(999) }, 66);
    EXPECT_EQ(namesOf(table.find(span(cutNumber), false)), (std::vector<std::string> { "BERNAU" }));
}

// Street names whose first 10 bytes are all alike, between other names: with
// 10-byte index entries every page of the run ties with the key, and only the
// records tell where a key lies.
struct TiedTable {
    std::uint32_t recordSize;
    int before, streets, after; // records below, in and above the run
};

std::string streetName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "BERLINERSTRASSE%03d", i);
    return name;
}

std::vector<FieldInit> tiedRecord(const TiedTable& t, int n)
{
    std::string name;
    if (n < t.before)
        name = "AACHENER WEG " + std::to_string(n);
    else if (n < t.before + t.streets)
        name = streetName(n - t.before);
    else
        name = "ZWICKAUER WEG " + std::to_string(n);
    return { name, std::int64_t(n) };
}

TEST_F(FsrTableTest, CutIndexEntriesThatTieWithTheKeyLeaveTheRecordsToDecide)
{
    const TiedTable tables[] = {
        { 68, 0, 200, 0 }, // 15 records a page, 14 pages, every entry ties
        { 250, 40, 900, 40 }, // 4 records a page, 225 tied pages inside others
    };
    clearDamagedFile();
    for (const TiedTable& t : tables) {
        FsrWriter w({ FieldType::Text64, FieldType::UInt32 }, 2);
        w.setPageSize(1024);
        w.setRecordSize(t.recordSize);
        w.setIndexEntrySize(10);
        const int total = t.before + t.streets + t.after;
        for (int n = 0; n < total; ++n)
            ASSERT_TRUE(w.add(tiedRecord(t, n)));
        write(u"\\tied.fsr", w.bytes());
        mountContainer({ { "tied.fsr", w.bytes() } });
        FsrTable mapped(cache), viaContainer(cache);
        ASSERT_TRUE(mapped.openMapped(u"\\tied.fsr"));
        ASSERT_TRUE(viaContainer.openCached(u"\\maps\\tied.fsr"));
        LoadCounter* counter = new LoadCounter;
        PageListenerPtr listener(counter);
        CachedFileHandle file;
        cache->openCached(file, 0, u"\\maps\\tied.fsr", 2, 0, 1, 1024);
        ASSERT_TRUE(file);
        file->setListener(listener);
        cache->closeFile(file);
        for (const FsrTable* table : { &mapped, &viaContainer }) {
            for (int i = 0; i < t.streets; i += 7) {
                const Bytes key = keyOf(w.columns(), { streetName(i) });
                cache->lru().clear();
                counter->loads = 0;
                const FsrCursorHolder hit = table->find(span(key), false);
                ASSERT_TRUE(hit.valid()) << streetName(i);
                // The records are searched by halves, not page after page.
                EXPECT_LE(counter->loads, 10) << streetName(i);
                EXPECT_EQ(u32At(hit.current(), 64), std::uint32_t(t.before + i));
                EXPECT_EQ(runOf(hit, 64).size(), 1u);
                EXPECT_EQ(table->seek(span(key), false).index(), hit.index());
                // Between two names: seek gives the one below, find nothing.
                const Bytes between = keyOf(w.columns(), { streetName(i) + "5" });
                EXPECT_FALSE(table->find(span(between), false).valid());
                EXPECT_EQ(table->seek(span(between), false).index(), hit.index());
            }
            const Bytes one = keyOf(w.columns(), { std::string("BERLINERSTRASSE1") });
            const std::vector<std::uint32_t> hundreds = runOf(table->find(span(one), true), 64);
            ASSERT_EQ(hundreds.size(), std::size_t(std::min(100, t.streets - 100)));
            EXPECT_EQ(hundreds.front(), std::uint32_t(t.before + 100));
            const Bytes absent = keyOf(w.columns(), { std::string("BERLINERSTRASSEX") });
            EXPECT_FALSE(table->find(span(absent), true).valid());
        }
        mapped.close();
        viaContainer.close();
        SfsLibrary::close(mounts);
    }
    EXPECT_TRUE(lastDamagedFile().empty()); // tied pages are no damage
}

TEST_F(FsrTableTest, AnOwnCacheHoldsAPageUnderOneKilobyte)
{
    FsrWriter w({ FieldType::UInt32, FieldType::UInt32 }, 1);
    w.setVersion(gentable::kFsrMinVersion);
    w.setPageSize(512);
    for (int i = 0; i < 500; ++i)
        w.add({ std::int64_t(i), std::int64_t(i) });
    write(u"\\small.fsr", w.bytes());
    mountContainer({ { "small.fsr", w.bytes() } });
    for (bool mapped : { true, false }) {
        FsrTable table;
        ASSERT_TRUE(mapped ? table.openMapped(u"\\small.fsr") : table.openCached(u"\\maps\\small.fsr"));
        EXPECT_EQ(table.cache()->lru().capacity(), 1024u);
        std::uint32_t n = 0;
        for (FsrCursor c = table.recordAt(0); c.valid(); c.next())
            ++n;
        EXPECT_EQ(n, 500u);
        const Bytes key = keyOf(w.columns(), { std::int64_t(321) });
        EXPECT_TRUE(table.find(span(key), false).valid());
    }
    EXPECT_TRUE(boxes.calls().empty());
}

// A scrambled table whose index puts the second data page below where its
// records begin, read with the table's own cache, which holds one page of
// 560 bytes but not two: a seek or find into the gap is refused and names the
// file, without reading the page before it; the rest of the table still reads.
TEST_F(FsrTableTest, AnIndexThatDisagreesWithItsPagesIsToldAsADamagedFile)
{
    FsrWriter w = numberTable();
    w.setVersion(gentable::kFsrScrambleVersion);
    w.setScrambled(true);
    w.setPageSize(560); // 70 records a page, 3 pages: index entries 0, 700, 1400
    for (int i = 0; i < 210; ++i)
        w.add({ std::int64_t(i * 10), std::int64_t(i) });
    Bytes file = w.bytes();
    std::uint8_t* index = file.data() + 4 * 560;
    fsrscramble::scrambleBlock(index, 12, fsrscramble::kIndexSeed);
    ASSERT_EQ(u32At(index, 4), 700u);
    index[4] = 600 & 0xFF;
    index[5] = 600 >> 8;
    fsrscramble::scrambleBlock(index, 12, fsrscramble::kIndexSeed);
    write(u"\\damaged.fsr", file);
    mountContainer({ { "damaged.fsr", file } });

    struct Opener {
        const char16_t* path;
        bool mapped;
    };
    for (const Opener& o : { Opener { u"\\damaged.fsr", true }, Opener { u"\\maps\\damaged.fsr", false } }) {
        FsrTable table;
        ASSERT_TRUE(o.mapped ? table.openMapped(o.path) : table.openCached(o.path));
        const Bytes inGap = numberKey(650);
        clearDamagedFile();
        EXPECT_FALSE(table.seek(span(inGap), false).valid()) << o.mapped;
        EXPECT_TRUE(lastDamagedFile() == o.path) << o.mapped;
        EXPECT_LE(table.cache()->lru().usedBytes(), table.cache()->lru().capacity());
        clearDamagedFile();
        EXPECT_FALSE(table.find(span(inGap), false).valid()) << o.mapped;
        EXPECT_TRUE(lastDamagedFile() == o.path) << o.mapped;

        clearDamagedFile();
        for (std::uint32_t key : { 10u, 1405u, 2090u }) {
            const Bytes k = numberKey(key);
            const FsrCursor sought = table.seek(span(k), false);
            ASSERT_TRUE(sought.valid()) << key;
            EXPECT_EQ(sought.index(), key / 10) << key;
            EXPECT_EQ(table.find(span(k), false).valid(), key % 10 == 0) << key;
        }
        EXPECT_TRUE(lastDamagedFile().empty());
    }
    EXPECT_TRUE(boxes.calls().empty());
}

TEST_F(FsrTableTest, AHeaderClaimingMoreThanTheSharedFileHoldsEndsTheCursors)
{
    // The first table maps the short file; the file then grows to 13 pages of
    // records, and a second table reads the new header through the mapping
    // the cache already holds, which ends after page 1.
    FsrWriter shortTable = numberTable();
    for (int i = 0; i < 8; ++i)
        shortTable.add({ std::int64_t(i * 10 + 10), std::int64_t(i) });
    write(u"\\t.fsr", shortTable.bytes());
    FsrTable first(cache);
    ASSERT_TRUE(first.openMapped(u"\\t.fsr"));
    ASSERT_TRUE(first.recordAt(0).valid());

    write(u"\\t.fsr", tensTable());
    FsrTable second(cache);
    ASSERT_TRUE(second.openMapped(u"\\t.fsr"));
    EXPECT_EQ(second.recordCount(), 100u);
    std::uint32_t n = 0;
    for (FsrCursor c = second.recordAt(0); c.valid(); c.next())
        ++n;
    EXPECT_LT(n, 100u);
    EXPECT_FALSE(second.recordAt(99).valid());
    const Bytes key = numberKey(1000), none;
    EXPECT_FALSE(second.find(span(key), false).valid());
    EXPECT_FALSE(second.seek(span(key), false).valid());
    EXPECT_FALSE(second.findContaining(span(none), 60, 99).valid());
}

// .fsx: Int16 and Text16 records of varying length in 64-byte pages.
class FsxTableTest : public FsrTableTest { };

TEST_F(FsxTableTest, RunsCrossPagesAndTheCursorEndsAfterTheLastPage)
{
    FsxWriter w({ FieldType::Int16, FieldType::Text16 });
    w.setPageSize(160);
    w.setCollation(3);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(w.add({ std::int64_t(i / 6), std::string(1, char('a' + i)) }));
    const Bytes bytes = w.bytes();
    write(u"\\t.fsx", bytes);
    FsxTable table(cache);
    ASSERT_TRUE(table.openMapped(u"\\t.fsx"));
    ASSERT_GT(table.pageCount(), 2u);

    for (int key = 0; key < 5; ++key) {
        const Bytes k = keyOf(w.columns(), { std::int64_t(key) });
        std::vector<std::string> run;
        for (FsxCursor c = table.find(span(k), false); c.valid(); c.nextMatching())
            run.push_back(textAt(c.current(), 2, c.length() - 2));
        ASSERT_EQ(run.size(), 6u) << key;
        EXPECT_EQ(run.front(), std::string(1, char('a' + key * 6)));
        EXPECT_EQ(run.back(), std::string(1, char('a' + key * 6 + 5)));
    }
    const Bytes absent = keyOf(w.columns(), { std::int64_t(9) });
    EXPECT_FALSE(table.find(span(absent), false).valid());

    // Every record, then the end after the last page.
    const Bytes none;
    int n = 0;
    FsxCursor c = table.find(span(none), false);
    for (; c.valid(); c.next())
        ++n;
    EXPECT_EQ(n, 30);
    c.next();
    EXPECT_FALSE(c.valid());

    // A length word running past its page ends that page's records; the walk
    // goes on with the next page.
    Bytes corrupt = bytes;
    const std::uint32_t firstLength = byteio::loadU16(corrupt.data() + 160);
    byteio::storeU16(corrupt.data() + 160 + 2 + firstLength, 0xFFF0);
    write(u"\\bad.fsx", corrupt);
    FsxTable bad(cache);
    ASSERT_TRUE(bad.openMapped(u"\\bad.fsx"));
    n = 0;
    for (FsxCursor all = bad.find(span(none), false); all.valid(); all.next())
        ++n;
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 30);

    table.close();
    EXPECT_FALSE(table.find(span(none), false).valid());
}

TEST_F(FsxTableTest, CutIndexEntriesThatTieWithTheKeyLeaveTheRecordsToDecide)
{
    const TiedTable t { 0, 40, 900, 40 };
    FsxWriter w({ FieldType::Text64, FieldType::UInt32 });
    w.setPageSize(1024);
    w.setIndexEntrySize(10);
    for (int n = 0; n < t.before + t.streets + t.after; ++n)
        ASSERT_TRUE(w.add(tiedRecord(t, n)));
    write(u"\\tied.fsx", w.bytes());
    mountContainer({ { "tied.fsx", w.bytes() } });
    FsxTable mapped(cache), viaContainer(cache);
    ASSERT_TRUE(mapped.openMapped(u"\\tied.fsx"));
    ASSERT_TRUE(viaContainer.openCached(u"\\maps\\tied.fsx"));
    ASSERT_GT(mapped.pageCount(), 50u);
    for (const FsxTable* table : { &mapped, &viaContainer }) {
        for (int i = 0; i < t.streets; i += 7) {
            const Bytes key = keyOf(w.columns(), { streetName(i) });
            FsxCursor hit = table->find(span(key), false);
            ASSERT_TRUE(hit.valid()) << streetName(i);
            EXPECT_EQ(u32At(hit.current(), 64), std::uint32_t(t.before + i));
            hit.nextMatching();
            EXPECT_FALSE(hit.valid());
        }
        const Bytes one = keyOf(w.columns(), { std::string("BERLINERSTRASSE1") });
        std::vector<std::uint32_t> hundreds;
        for (FsxCursor c = table->find(span(one), true); c.valid(); c.nextMatching())
            hundreds.push_back(u32At(c.current(), 64));
        ASSERT_EQ(hundreds.size(), 100u);
        EXPECT_EQ(hundreds.front(), std::uint32_t(t.before + 100));
    }
}

TEST_F(FsxTableTest, OpensThroughTheContainer)
{
    FsxWriter w({ FieldType::UInt32, FieldType::Text32 });
    w.setPageSize(256);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(w.add({ std::int64_t(i), std::string("x") + std::to_string(i) }));
    mountContainer({ { "t.fsx", w.bytes() } });
    FsxTable table;
    ASSERT_TRUE(table.openCached(u"\\maps\\t.fsx"));
    const Bytes key = keyOf(w.columns(), { std::int64_t(33) });
    FsxCursor c = table.find(span(key), true);
    ASSERT_TRUE(c.valid());
    EXPECT_EQ(textAt(c.current(), 4, c.length() - 4), "x33");
    c.nextMatching();
    EXPECT_FALSE(c.valid());
    EXPECT_FALSE(table.openCached(u"\\maps\\missing.fsx"));
    EXPECT_FALSE(table.isOpen());
}
