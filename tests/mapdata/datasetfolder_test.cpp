// Folders written by the dataset folder builder, read back through the
// dataset tables and the dump tool.
#include "mapdata/engine/datasettables.h"

#include "mapfolderfixture.h"
#include "testsupport/mapdata/datasetfolderbuilder.h"
#include "testsupport/platform/toolrun.h"

#include <gtest/gtest.h>

namespace {

using testsupport::AreaTreeWriter;
using testsupport::DatasetFolderBuilder;

// Each test writes a folder or container below `root` with DatasetFolderBuilder, opens it through
// `tables` and compares the answers with what went in. The tables share the `cache` of the base
// fixture.
class DatasetFolderTest : public MapFolderTest {
protected:
    DatasetTables tables { cache };

    ~DatasetFolderTest() override
    {
        // Close the tables before the registry is reset, since they may be reading from a
        // container opened through it. The order matters most when an ASSERT leaves a test early
        // and the closing calls at its end never run.
        tables.close();
        resetSfsRegistryForTests();
    }

    // The common content of the tests. A federal state code carries its country in the high byte,
    // so 0x101 and 0x102 belong to country 1 and 0x201 to country 2. Countries and states carry a
    // language number; SCHWEIZ under 102 reads back as the native name beside the name under 0.
    static void sample(DatasetFolderBuilder& b)
    {
        b.addCountry(1, 0, "SWITZERLAND");
        b.addCountry(1, 102, "SCHWEIZ");
        b.addCountry(2, 0, "AUSTRIA");
        b.addFederalState(0x101, 0, "BERN");
        b.addFederalState(0x102, 0, "ZUERICH");
        b.addFederalState(0x201, 0, "TIROL");
        b.addElementType(4, "CITY");
        b.addElementType(9, "LAKE");
        b.setPostalLayout(3);
        // Layout 3 stores a selector (here 7) and a box with the text. Both codes belong to
        // country 1, so a lookup needs the text, the country and the selector to name one record.
        b.addPostalCode(1, "3000", 7, { 7.4f, 46.9f, 7.5f, 47.0f });
        b.addPostalCode(1, "3001", 8, { 7.3f, 46.8f, 7.4f, 46.9f });
        // One cookie for each column. Bits 2 to 7 of an element's word pick the column, so word 0
        // gives 10 and word 4 gives 12.
        b.addAreaCookies(200, { 10, 12 });
        b.addElementPostalCodes(200, { "3000" });
        b.addEntryPoint(200, 1.0f, 2.0f);
        // The record with index 1 goes in before the one with index 0. Side 1 must still read back
        // as 1, 5, so the order along the element comes from the index and not from the order of
        // these calls.
        b.addHouseNumbers(200, 1, 3, 2, 5, 8);
        b.addHouseNumbers(200, 0, 3, 2, 1, 2, 0, 'A');
        b.addCountryCookie(100, 1);
        b.addCountryCookie(300, 2);
        b.addSignpost(200, 4, "A1", "BERN");
        // First text: a key and its sign codes, parted by bars. Second text: a sign code and its
        // enumeration. signpostsLoaded() is expected to be true with these in the dataset.
        b.setSignpostFiles("4\t1|2\n", "1\t10\n");
    }

    // Entity tree: the root; country "1" with states "257" (0x101) and
    // "258" as children; country "2-AT" whose state "513" (0x201) lies below
    // a region. Name tree: "OLDTOWN", linked to state 0x101. "map.aid"
    // relates the two.
    static void areas(DatasetFolderBuilder& b)
    {
        using enum AreaTreeKind;
        AreaTreeWriter& t = b.areaTrees();
        // The values are level, parent, element id, link, box, name and children. Parent, link and
        // children are positions in the order of the add() calls, so an entry put in between
        // shifts the numbers in the entries after it and in the tests that use offsetOf() and
        // cookieOf().
        t.add(
            Entity, { 12, AreaTreeWriter::kNone, 0, AreaTreeWriter::kNone, { 0, 40, 20, 50 }, "", { 1, 4 } });
        t.add(Entity, { 10, 0, 100, AreaTreeWriter::kNone, { 5, 45, 11, 48 }, "1", { 2, 3 } });
        t.add(Entity, { 8, 1, 101, AreaTreeWriter::kNone, { 7, 46, 8, 47 }, "257", {} });
        t.add(Entity, { 8, 1, 102, AreaTreeWriter::kNone, { 8, 47, 9, 48 }, "258", {} });
        t.add(Entity, { 10, 0, 200, AreaTreeWriter::kNone, { 9, 46, 17, 49 }, "2-AT", { 5 } });
        t.add(Entity, { 9, 4, 201, AreaTreeWriter::kNone, { 10, 46, 13, 48 }, "R", { 6 } });
        t.add(Entity, { 8, 5, 202, AreaTreeWriter::kNone, { 10, 46, 12, 47 }, "513", {} });
        // The link 2 points into the entity tree, not into this one. The entry has no parent of
        // its own, so its country can only be found through that link.
        t.add(Name, { 20, AreaTreeWriter::kNone, 900, 2, { 7.4f, 46.9f, 7.5f, 47 }, "OLDTOWN", {} });
        b.areaIds().add(t.offsetOf(Entity, 2), t.offsetOf(Name, 0), 0);
        b.areaIds().add(t.offsetOf(Entity, 3), t.offsetOf(Name, 0), 1);
    }
};

TEST_F(DatasetFolderTest, NewLayoutReadsBack)
{
    DatasetFolderBuilder b;
    sample(b);
    b.addCity("BERN", 4, 1);
    ASSERT_TRUE(b.write(root.hostPath(u"\\maps")));
    tables.open(u"\\maps\\map", true);
    EXPECT_FALSE(tables.oldLayout());
    EXPECT_TRUE(tables.signpostsLoaded());
    EXPECT_TRUE(tables.federalStates().isOpen());
    EXPECT_EQ(tables.queryFederalStates(nullptr, 1, 0).size(), 2u);
    // Word 4 is column 1 (4 >> 2), which holds the second cookie, 12.
    EXPECT_EQ(tables.areaCookieOf(200, 4), 12);
    std::u16string code;
    ASSERT_TRUE(tables.postalCodeOf(200, 0, code));
    EXPECT_EQ(code, u"3000");
    HouseNumberInfo info;
    ASSERT_TRUE(tables.houseNumbersOf(200, info));
    EXPECT_EQ(info.side1, (HouseNumberArray { { 1, 0 }, { 5, 0 } })); // along the element
    // No record has the key 250. The next key, 300, answers with country 2.
    EXPECT_EQ(tables.countryCodeOf(250), 2);
    // Selector 8 belongs to the record "3001" alone, so its box comes back as stored.
    EXPECT_EQ(tables.postalAreaBox(u"3001", 1, 8).lowerX, 7.3f);
}

TEST_F(DatasetFolderTest, OldLayoutAndContainer)
{
    DatasetFolderBuilder b(DatasetFolderBuilder::Layout::Old);
    sample(b);
    b.addAllCity("BERN", 4, 4, 1);
    b.addAreaRecord(1, -1, "1", 10, { 5, 45, 11, 48 });
    // The plain files are staged outside the map folder, so the tables can only be read through
    // the container.
    ASSERT_TRUE(b.writeContainer(root.path() + "/staging", root.hostPath(u"\\maps\\maps.sfs")));
    ASSERT_TRUE(sfsRegistry());
    // The library has to be open before the tables are, because tables.open() looks the files up
    // at that moment.
    ASSERT_TRUE(SfsLibrary::open(*sfsRegistry(), u"\\maps\\maps.sfs"));
    tables.open(u"\\maps\\map", true);
    EXPECT_TRUE(tables.oldLayout());
    EXPECT_TRUE(tables.allCitiesByName().isOpen());
    EXPECT_EQ(tables.areaIndexLayout(), 1u);
    // sample() adds federal states here too, but with the older set of tables they stay closed.
    EXPECT_FALSE(tables.federalStates().isOpen());
    CountryInfoPtr swiss = tables.countryByCode(nullptr, 1, 0);
    ASSERT_TRUE(swiss);
    EXPECT_EQ(swiss->nativeName(), u"Schweiz");
    EXPECT_EQ(swiss->areaCookie(), -1); // no area trees in this layout
    // The tables let go of the container before its library is closed.
    tables.close();
    SfsLibrary::close(*sfsRegistry());
}

TEST_F(DatasetFolderTest, AreaTreesAndAreaIdsReadBack)
{
    using enum AreaTreeKind;
    DatasetFolderBuilder b;
    sample(b);
    areas(b);
    const AreaTreeWriter& t = b.areaTrees();
    // The container first, while the folder holds no plain files.
    for (bool container : { true, false }) {
        SCOPED_TRACE(container);
        if (container) {
            ASSERT_TRUE(b.writeContainer(root.path() + "/staging", root.hostPath(u"\\maps\\maps.sfs")));
            ASSERT_TRUE(sfsRegistry());
            ASSERT_TRUE(SfsLibrary::open(*sfsRegistry(), u"\\maps\\maps.sfs"));
        } else {
            // The library was closed at the end of the first round, so this round reads the plain
            // files written by the same builder.
            ASSERT_TRUE(b.write(root.hostPath(u"\\maps")));
        }
        tables.open(u"\\maps\\map", true);
        ASSERT_TRUE(tables.areaTree().isOpen());
        ASSERT_TRUE(tables.nameAreaTree().isOpen());
        ASSERT_TRUE(tables.areaIdsLoaded());

        const AreaRecord country = tables.areaTree().recordAt(t.offsetOf(Entity, 1));
        ASSERT_TRUE(country.exists());
        EXPECT_EQ(country.level(), 10u);
        EXPECT_EQ(country.parent(), t.offsetOf(Entity, 0));
        EXPECT_EQ(country.elementId(), 100u);
        EXPECT_EQ(country.name(), "1");
        EXPECT_EQ(country.box().upperY, 48);
        ASSERT_EQ(country.childCount(), 2u);
        // Children count from 0: child 1 of the country is the entry at position 3, state "258".
        EXPECT_EQ(country.child(1), t.offsetOf(Entity, 3));
        const AreaRecord named = tables.nameAreaTree().recordAt(t.offsetOf(Name, 0));
        ASSERT_TRUE(named.exists());
        EXPECT_EQ(named.link(), t.offsetOf(Entity, 2));
        EXPECT_EQ(named.elementId(), 900u);
        EXPECT_EQ(named.name(), "OLDTOWN");
        // Through the link: the named area lies in country 1.
        EXPECT_EQ(tables.nameAreaTree().areaOfLevel(t.offsetOf(Name, 0), 10), t.cookieOf(Entity, 1));

        // This relation was added with kind 1 and still shows up on the way down.
        const auto down = AreaIdFile::range(tables.areaIds().down(), t.offsetOf(Entity, 3));
        ASSERT_EQ(down.size(), 1u);
        EXPECT_EQ(down[0].second, t.offsetOf(Name, 0));
        // Only relations of kind 0 lead back up.
        const auto up = AreaIdFile::range(tables.areaIds().up(), t.offsetOf(Name, 0));
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0].second, t.offsetOf(Entity, 2));
        tables.close();
        if (container)
            SfsLibrary::close(*sfsRegistry());
    }
}

TEST_F(DatasetFolderTest, CountryAndStateAreaCookiesFromTheEntityTree)
{
    using enum AreaTreeKind;
    DatasetFolderBuilder b;
    sample(b);
    b.addFederalState(0x103, 0, "GENF"); // no area of its own
    areas(b);
    ASSERT_TRUE(b.write(root.hostPath(u"\\maps")));
    tables.open(u"\\maps\\map", true);
    const AreaTreeWriter& t = b.areaTrees();
    // The cast gives the cookies the signed type of areaCookie(), where -1 stands for no area.
    const auto cookie = [&](std::size_t i) { return std::int32_t(t.cookieOf(Entity, i)); };

    CountryInfoPtr swiss = tables.countryByCode(nullptr, 1, 0);
    ASSERT_TRUE(swiss);
    EXPECT_EQ(swiss->areaCookie(), cookie(1));
    CountryInfoPtr austria = tables.countryByCode(nullptr, 2, 0); // named "2-AT"
    ASSERT_TRUE(austria);
    EXPECT_EQ(austria->areaCookie(), cookie(4));

    // The tree names a state by its code in decimal: 0x101 is "257", 0x102 is "258", 0x201 is
    // "513". 0x103 would be "259", which no entry carries. The search must go deeper than the
    // direct children, since "513" is a grandchild of its country.
    struct Case {
        std::uint16_t code;
        std::int32_t cookie;
    } const cases[] = {
        { 0x101, cookie(2) }, // children of their country
        { 0x102, cookie(3) }, { 0x201, cookie(6) }, // below a region
        { 0x103, -1 }, // no area
    };
    for (const Case& c : cases) {
        FederalStateInfoPtr state = tables.federalStateByCode(nullptr, c.code, 0);
        ASSERT_TRUE(state) << c.code;
        EXPECT_EQ(state->areaCookie(), c.cookie) << c.code;
    }
}

TEST_F(DatasetFolderTest, DumpToolListsMembersCountriesAndTypes)
{
    DatasetFolderBuilder b;
    sample(b);
    ASSERT_TRUE(b.write(root.hostPath(u"\\maps")));
    // No code equals "300"; the argument works as a prefix and finds "3000". Word 4 picks the
    // second area cookie of element 200.
    const testsupport::ToolRun run = testsupport::runTool(DATASETDUMP_PATH,
        { root.hostPath(u"\\maps"), "--element", "200", "--word", "4", "--postal", "300" }, root.path());
    // Both streams are joined so that a failure shows the tool's own messages as well.
    const std::string text = run.out + run.err;
    ASSERT_EQ(run.status, 0) << text;
    // The strings end in a newline, so the end of a line is checked too: the tab before it in the
    // state lines proves an empty native name. Their start and order are not checked. sample()
    // adds no city, and yet CitiesByName.fsr must be open with 0 records, as an empty table still
    // marks the newer layout.
    for (const char* line : {
             "CitiesByName.fsr\topen\t0\n",
             "AllCitiesByName.fsr\tclosed\t0\n",
             "PLZes.fsr\topen\t2\tlayout 3\n",
             "oldLayout\t0\n",
             "signpostsLoaded\t1\n",
             "houseNumberSource\t1\n",
             "country\t1\tSwitzerland\tSchweiz\n",
             "state\t0x0101\tBern\t\n",
             "state\t0x0102\tZuerich\t\n",
             "country\t2\tAustria\t\n",
             "state\t0x0201\tTirol\t\n",
             "type\t4\tCITY\n",
             "type\t9\tLAKE\n",
             "element\t0x000000C8\tword 0x4\n",
             "areaCookie\t12\n",
             "houseNumbers\t3:1,5\t2:2A,8\n",
             "countryCode\t2\n", // 200 lies in the run that ends at 300
             "signpost\t4\tA1\tBern\n",
             "entryPoints\t1.00000,2.00000\n", // degrees, not the bits of the floats
             "postal\t3000\t0x00000007\t7.40000,46.90000,7.50000,47.00000\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// The country runs end at 100 (country 1) and 300 (country 2).
TEST_F(DatasetFolderTest, DumpToolGivesTheCountryOfEachRun)
{
    DatasetFolderBuilder b;
    sample(b);
    ASSERT_TRUE(b.write(root.hostPath(u"\\maps")));
    const struct {
        const char* id;
        const char* line;
    } cases[] = {
        { "50", "countryCode\t1\n" }, // below the first key: the first run
        { "100", "countryCode\t1\n" }, { "200", "countryCode\t2\n" }, // between the keys: the next run
        { "301", "countryCode\t0\n" }, // past the last key: none
    };
    for (const auto& c : cases) {
        // The tool takes one element for each run, so each id starts it anew.
        const testsupport::ToolRun run = testsupport::runTool(
            DATASETDUMP_PATH, { root.hostPath(u"\\maps"), "--element", c.id }, root.path());
        const std::string text = run.out + run.err;
        // An id without a country is no error: 301 also ends with status 0 and prints a line with
        // country 0.
        ASSERT_EQ(run.status, 0) << text;
        EXPECT_NE(text.find(c.line), std::string::npos) << c.id << "\n" << text;
    }
}

} // namespace
