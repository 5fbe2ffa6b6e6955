// Column values and the incremental name search: prefix, alternative spelling
// and contains phases, group ranges and the bounds of text values.
#include "mapdata/tables/namesearch.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testsupport::FieldInit;
using testsupport::FsrWriter;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A name search result: record number, phase and name.
struct SearchHit {
    std::uint32_t index;
    NameSearch::Phase phase;
    std::string name;
    bool operator==(const SearchHit&) const = default;
};

class NameSearchTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    BlockCacheHandle cache = BlockCache::create(256);

    // Writes the image and opens it as a name table.
    void open(NameTable& table, const Bytes& image)
    {
        ASSERT_FALSE(image.empty());
        ASSERT_TRUE(root.writeFile(u"\\names.fsr", str(image)));
        ASSERT_TRUE(table.openMapped(u"\\names.fsr"));
    }

    static std::vector<SearchHit> collect(NameTable& table, ByteSpan key, bool alternatives)
    {
        std::vector<SearchHit> hits;
        const ColumnDescriptor& name = (*table.columns())[table.columns()->count() - 1];
        for (NameSearch s = table.search(key, alternatives); s.valid(); s.next()) {
            const char* p = reinterpret_cast<const char*>(s.current() + name.offset);
            hits.push_back({ s.index(), s.phase(), std::string(p, strnlen(p, name.size)) });
            if (hits.size() > 100)
                break;
        }
        return hits;
    }
};

ByteSpan textKey(const std::string& s)
{
    return { reinterpret_cast<const std::uint8_t*>(s.data()), std::uint32_t(s.size()) };
}

// One key column (Text32), sorted by the writer.
Bytes cityTable(const std::vector<std::string>& names, std::uint32_t pageSize = 4096)
{
    FsrWriter w({ FieldType::Text32 }, 1);
    w.setPageSize(pageSize);
    for (const std::string& n : names)
        EXPECT_TRUE(w.add({ n }));
    return w.bytes();
}

// Group number (UInt16) and name (Text32).
Bytes streetTable(const std::vector<std::pair<int, std::string>>& rows)
{
    FsrWriter w({ FieldType::UInt16, FieldType::Text32 }, 2);
    for (const auto& [group, name] : rows)
        EXPECT_TRUE(w.add({ std::int64_t(group), name }));
    return w.bytes();
}

Bytes streetKey(std::uint16_t group, const std::string& name)
{
    Bytes key(2 + 32, 0);
    key[0] = std::uint8_t(group);
    key[1] = std::uint8_t(group >> 8);
    std::memcpy(key.data() + 2, name.data(), std::min<std::size_t>(name.size(), 32));
    return key;
}

using P = NameSearch::Phase;

const std::vector<std::string> kCities = {
    "MUELLERSDORF", // prefix of MUELLER
    "MUELLERTAL",
    "M\xDCLLERBACH", // begins with the umlaut form
    "M\xDCLLERSEE",
    "OBERMULLER", // contains MULLER once folded
    "OBERM\xDCLLERN", "STADE", "STEIN", "STUTTGART", "SULZ", "BAD STEIN", "HOHENZELL",
    "ZELL", // the last record
};

TEST_F(NameSearchTest, PhasesOfOneKeyColumnTable)
{
    NameTable table(cache);
    open(table, cityTable(kCities));
    const auto byName = [&](const std::vector<SearchHit>& hits) {
        std::vector<std::pair<std::string, P>> out;
        for (const SearchHit& h : hits)
            out.push_back({ h.name, h.phase });
        return out;
    };
    struct Case {
        const char* what;
        std::string key;
        bool alternatives;
        std::vector<std::pair<std::string, P>> expected;
    };
    const std::vector<Case> cases = {
        { "plain prefix stops at the first other name", "ST", false,
            { { "STADE", P::Prefix }, { "STEIN", P::Prefix }, { "STUTTGART", P::Prefix } } },
        { "digraph: prefix, umlaut form, then contains, each once", "MUELLER", true,
            { { "MUELLERSDORF", P::Prefix }, { "MUELLERTAL", P::Prefix }, { "M\xDCLLERBACH", P::Alternative },
                { "M\xDCLLERSEE", P::Alternative }, { "OBERMULLER", P::Contains },
                { "OBERM\xDCLLERN", P::Contains } } },
        { "accented key without a prefix match goes to the plain form", "M\xDCLLERS", true,
            { { "M\xDCLLERSEE", P::Prefix } } },
        { "two words are never rewritten", "BAD ST", true, { { "BAD STEIN", P::Prefix } } },
        { "nothing at all", "XYZ", true, {} },
        { "no prefix, straight to contains", "TTGA", true, { { "STUTTGART", P::Contains } } },
        { "a prefix run at the end of the table still goes on to contains", "ZEL", true,
            { { "ZELL", P::Prefix }, { "HOHENZELL", P::Contains } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(byName(collect(table, textKey(c.key), c.alternatives)), c.expected) << c.what;
}

TEST_F(NameSearchTest, UmlautKeyWithoutPrefixMatchUsesPlainForm)
{
    NameTable table(cache);
    open(table, cityTable({ "MULLERHEIM", "MULLERS", "OBERMULLER", "ZELL" }));
    const std::vector<SearchHit> hits = collect(table, textKey("M\xDCLLER"), true);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0], (SearchHit { 0, P::Alternative, "MULLERHEIM" }));
    EXPECT_EQ(hits[1], (SearchHit { 1, P::Alternative, "MULLERS" }));
    EXPECT_EQ(hits[2], (SearchHit { 2, P::Contains, "OBERMULLER" }));
}

TEST_F(NameSearchTest, GroupsBoundTheSearch)
{
    NameTable table(cache);
    open(table,
        streetTable({ { 1, "HAUPTSTRASSE" }, { 1, "MUELLERWEG" }, { 2, "AM MUELLERBACH" },
            { 2, "MUELLERGASSE" }, { 2, "M\xDCLLERPLATZ" }, { 2, "OBERE MULLERSTR" }, { 3, "MUELLERHOF" } }));
    const Bytes key = streetKey(2, "MUELLER");
    const std::vector<SearchHit> hits = collect(table, { key.data(), std::uint32_t(key.size()) }, true);
    std::vector<std::string> names;
    for (const SearchHit& h : hits) {
        names.push_back(h.name);
        EXPECT_GE(h.index, 2u);
        EXPECT_LE(h.index, 5u);
    }
    // After the umlaut rewrite the contains phase looks for MULLER, which the
    // digraph spelling AM MUELLERBACH does not hold.
    EXPECT_EQ(names, (std::vector<std::string> { "MUELLERGASSE", "M\xDCLLERPLATZ", "OBERE MULLERSTR" }));
    EXPECT_EQ(table.rangeFirst(), 2u);
    EXPECT_EQ(table.rangeLast(), 5u);

    const Bytes missing = streetKey(9, "MUELLER");
    NameSearch s = table.search({ missing.data(), std::uint32_t(missing.size()) }, true);
    EXPECT_FALSE(s.valid());
}

// The name is the last key column, followed by further columns: the contains
// phase looks into the name, not into the column after it.
TEST_F(NameSearchTest, ContainsLooksIntoTheNameBeforeFurtherColumns)
{
    FsrWriter w({ FieldType::UInt16, FieldType::Text64, FieldType::UInt32 }, 2);
    for (const auto& [name, n] : std::vector<std::pair<std::string, int>> {
             { "BERLIN", 0 }, { "BERNAU", 1 }, { "POTSDAM", 2 }, { "NAUEN", 3 } })
        ASSERT_TRUE(w.add({ std::int64_t(1), name, std::int64_t(n) }));
    NameTable table(cache);
    open(table, w.bytes());
    Bytes key = { 1, 0 };
    const std::string text = "NAU";
    key.insert(key.end(), text.begin(), text.end());
    key.resize(66, 0);
    std::vector<std::string> names;
    for (NameSearch s = table.search({ key.data(), std::uint32_t(key.size()) }, true); s.valid(); s.next())
        names.emplace_back(reinterpret_cast<const char*>(s.current() + 2));
    EXPECT_EQ(names, (std::vector<std::string> { "NAUEN", "BERNAU" }));
}

// With one key column the contains phase runs to one past the last record;
// the unused slots of the last page must never be returned, even when their
// bytes hold the text.
TEST_F(NameSearchTest, ContainsNeverReturnsUnusedSlotsOfTheLastPage)
{
    Bytes image = cityTable({ "ALPHA", "BRAVO", "CHARLIE" }, 1024); // 32 records a page
    ASSERT_GE(image.size(), 2048u);
    // Data page 1 holds three records; fill slots 3..31 with the search text.
    for (std::size_t slot = 3; slot < 32; ++slot) {
        const std::string fake = "XXWANTEDXX";
        std::memcpy(image.data() + 1024 + slot * 32, fake.data(), fake.size());
    }
    NameTable table(cache);
    open(table, image);
    EXPECT_EQ(table.recordCount(), 3u);
    EXPECT_TRUE(collect(table, textKey("WANTED"), true).empty());
    EXPECT_EQ(
        collect(table, textKey("HARL"), true), (std::vector<SearchHit> { { 2, P::Contains, "CHARLIE" } }));
}

TEST(FieldValue, TextsStayInsideTheirColumn)
{
    // setText of a 70-character name into Text64 fills all 64 bytes.
    FieldValue v;
    v.setType(FieldType::Text64);
    v.setText(std::u16string(70, u'A'));
    EXPECT_EQ(v.text(), std::string(64, 'A'));
    EXPECT_EQ(v.keySpan().size, 64u);
    EXPECT_EQ(std::memchr(v.data(), 0, 64), nullptr);
    EXPECT_EQ(v.data()[64], 0);

    // A full Text64 column is read without the column after it.
    std::uint8_t record[64 + 8];
    std::memset(record, 'B', 64);
    std::memset(record + 64, 'C', 8);
    const FieldValue full = FieldValue::fromColumn(record, FieldType::Text64);
    EXPECT_EQ(full.text(), std::string(64, 'B'));
    EXPECT_EQ(full.data()[64], 0);

    // A full Text256 column keeps a terminator after the buffer.
    std::vector<std::uint8_t> wide(256 + 16, 'D');
    const FieldValue big = FieldValue::fromColumn(wide.data(), FieldType::Text256);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(big.data())), 256u);

    // assign copies by this value's type, at most its size.
    FieldValue small;
    small.setType(FieldType::Text16);
    small.assign(big);
    EXPECT_EQ(small.text(), std::string(16, 'D'));
    EXPECT_EQ(small.data()[16], 0);

    // Text8 keys are 8 bytes; numbers by size; other types make setText Invalid.
    FieldValue number;
    number.setType(FieldType::UInt16);
    EXPECT_EQ(number.keySpan().size, 2u);
    number.setText(u"12");
    EXPECT_EQ(number.type(), FieldType::Invalid);
    EXPECT_EQ(number.keySpan().data, nullptr);
    EXPECT_EQ(FieldValue::fromColumn(record, FieldType(17)).type(), FieldType::Invalid);
    FieldValue t8;
    t8.setType(FieldType::Text8);
    t8.setText(u"K\u00F6ln");
    EXPECT_EQ(t8.keySpan().size, 8u);
    EXPECT_EQ(t8.text(), "K\xF6ln");
}

TEST_F(NameSearchTest, QueryFieldsAndFirstMatch)
{
    testsupport::MessageBoxCapture boxes;
    NameTable table(cache);
    open(table,
        streetTable({ { 1, "HAUPTSTRASSE" }, { 2, "BAHNHOFSTRASSE" }, { 2, "BERGWEG" }, { 3, "BERGWEG" } }));

    FieldValue group;
    group.setType(FieldType::UInt16);
    group.data()[0] = 2;
    FieldValue name;
    name.setType(FieldType::Text32);
    name.setText(u"BERG");
    FsrQuery q = FsrQuery::firstMatch(table, { group, name }, true);
    ASSERT_TRUE(q.valid());
    EXPECT_EQ(q.holder().index(), 2u);
    EXPECT_EQ(q.field(1).text(), "BERGWEG");
    EXPECT_EQ(q.field(0).type(), FieldType::UInt16);
    EXPECT_EQ(q.field(0).data()[0], 2);

    FsrQuery byGroup = FsrQuery::firstMatch(table, group, true);
    ASSERT_TRUE(byGroup.valid());
    EXPECT_EQ(byGroup.holder().index(), 1u);

    EXPECT_TRUE(boxes.calls().empty());
    EXPECT_EQ(q.field(2).type(), FieldType::Invalid);
    const auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, u"102");
    EXPECT_EQ(calls[0].text, u"mapdata/tables/gentable.cpp");
}

} // namespace
