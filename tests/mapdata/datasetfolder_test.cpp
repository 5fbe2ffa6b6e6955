// Folders written by the dataset folder builder, read back through the
// dataset tables and the dump tool.
#include "mapdata/storage/datasettables.h"

#include "mapfolderfixture.h"
#include "testsupport/mapdata/datasetfolderbuilder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using testsupport::DatasetFolderBuilder;

class DatasetFolderTest : public MapFolderTest {
protected:
    DatasetTables tables { cache };

    ~DatasetFolderTest() override
    {
        tables.close();
        resetSfsRegistryForTests();
    }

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
        b.addPostalCode(1, "3000", 7, { 7.4f, 46.9f, 7.5f, 47.0f });
        b.addPostalCode(1, "3001", 8, { 7.3f, 46.8f, 7.4f, 46.9f });
        b.addAreaCookies(200, { 10, 12 });
        b.addElementPostalCodes(200, { "3000" });
        b.addEntryPoint(200, 1.0f, 2.0f);
        b.addHouseNumbers(200, 1, 3, 2, 5, 8);
        b.addHouseNumbers(200, 0, 3, 2, 1, 2, 0, 'A');
        b.addCountryCookie(100, 1);
        b.addCountryCookie(300, 2);
        b.addSignpost(200, 4, "A1", "BERN");
        b.setSignpostFiles("4\t1|2\n", "1\t10\n");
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
    EXPECT_EQ(tables.areaCookieOf(200, 4), 12);
    std::u16string code;
    ASSERT_TRUE(tables.postalCodeOf(200, 0, code));
    EXPECT_EQ(code, u"3000");
    HouseNumberInfo info;
    ASSERT_TRUE(tables.houseNumbersOf(200, info));
    EXPECT_EQ(info.side1, (HouseNumberArray { { 1, 0 }, { 5, 0 } })); // along the element
    EXPECT_EQ(tables.countryCodeOf(250), 2);
    EXPECT_EQ(tables.postalAreaBox(u"3001", 1, 8).lowerX, 7.3f);
}

TEST_F(DatasetFolderTest, OldLayoutAndContainer)
{
    DatasetFolderBuilder b(DatasetFolderBuilder::Layout::Old);
    sample(b);
    b.addAllCity("BERN", 4, 4, 1);
    b.addAreaRecord(1, -1, "1", 10, { 5, 45, 11, 48 });
    ASSERT_TRUE(b.writeContainer(root.path() + "/staging", root.hostPath(u"\\maps\\maps.sfs")));
    ASSERT_TRUE(sfsRegistry());
    ASSERT_TRUE(SfsLibrary::open(*sfsRegistry(), u"\\maps\\maps.sfs"));
    tables.open(u"\\maps\\map", true);
    EXPECT_TRUE(tables.oldLayout());
    EXPECT_TRUE(tables.allCitiesByName().isOpen());
    EXPECT_EQ(tables.areaIndexLayout(), 1u);
    EXPECT_FALSE(tables.federalStates().isOpen());
    CountryInfoPtr swiss = tables.countryByCode(nullptr, 1, 0);
    ASSERT_TRUE(swiss);
    EXPECT_EQ(swiss->nativeName(), u"Schweiz");
    tables.close();
    SfsLibrary::close(*sfsRegistry());
}

std::string readFile(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(DatasetFolderTest, DumpToolListsMembersCountriesAndTypes)
{
    DatasetFolderBuilder b;
    sample(b);
    ASSERT_TRUE(b.write(root.hostPath(u"\\maps")));
    const std::string out = root.path() + "/out.txt";
    const std::string command = std::string("'") + DATASETDUMP_PATH + "' '" + root.hostPath(u"\\maps")
        + "' --element 200 --word 4 --postal 300 >'" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string text = readFile(out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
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
             "postal\t3000\t0x00000007\t7.4,46.9,7.5,47\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

} // namespace
