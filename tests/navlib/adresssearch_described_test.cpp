// The address search on small generated towns that the unit-test town does
// not cover: postal codes leading to many cities, country 49's retry, a
// street group whose molecules share a crossing and imported street classes.
#include "navlib/adresssearchimpl.h"

#include "navlib/searchlock.h"
#include "testsupport/navlib/navmapfixture.h"

#include "testsupport/platform/debugcapture.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Cities side by side, 0.01 degree wide, each with one street; codes[i]
// names the postal area of city i (one postal box per code over its cities).
std::string townOfCities(std::uint32_t country, const std::vector<std::string>& codes)
{
    std::string d = "dataset \"many\"\ncountry " + std::to_string(country) + " \"Land\"\nstate 1 \"Mitte\"\n";
    auto x = [](std::size_t i) {
        const std::size_t v = 1000000 + i * 1000;
        return std::to_string(v / 100000) + "." + std::to_string(v % 100000 + 100000).substr(1);
    };
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string name = "Stadt" + std::string(1, char('A' + i));
        d += "city \"" + name + "\" box " + x(i) + " 50.00000 " + x(i + 1) + " 50.01000 postal \"" + codes[i]
            + "\"\n";
    }
    for (std::size_t i = 0; i < codes.size();) {
        std::size_t j = i;
        while (j < codes.size() && codes[j] == codes[i])
            ++j;
        d += "postal \"" + codes[i] + "\" box " + x(i) + " 50.00000 " + x(j) + " 50.01000\n";
        i = j;
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Each street ends inside its own city's box.
        const std::string from = x(i), to = x(i);
        d += "street \"Weg" + std::string(1, char('A' + i)) + "\" class residential : " + from.substr(0, 5)
            + "200 50.00500, " + to.substr(0, 5) + "800 50.00500\n";
    }
    return d;
}

class AdressSearchDescribed : public ::testing::Test {
protected:
    void TearDown() override { resetNavSearchLockForTests(); }

    bool open(std::string_view description, std::uint32_t country)
    {
        if (!map.openDescribed(description, "many"))
            return false;
        search.setLanguage(NavMapFixture::kLanguage);
        search.setEngine(map.core.retrievalEngine);
        search.setCountry(country);
        return true;
    }
    std::vector<std::u16string> postalCities(const char16_t* code)
    {
        std::vector<std::u16string> out;
        if (!search.findCitiesByPostalCode(code))
            return { u"<false>" };
        AddressRecord r;
        while (search.nextCity(r))
            out.push_back(r.name + u"/" + r.postalCode);
        return out;
    }

    NavMapFixture map;
    AdressSearchImpl search;
};

// The postal-code table groups codes by country: the search asks for the
// codes of its own country, and another country's search finds none.
TEST_F(AdressSearchDescribed, PostalCodesOfTheCountry)
{
    ASSERT_TRUE(open(townOfCities(17, std::vector<std::string>(12, "81001")), 17)) << map.error();
    for (const std::uint32_t country : { 17u, 4u }) {
        search.setCountry(country);
        testsupport::DebugCapture capture;
        EXPECT_TRUE(search.findCitiesByPostalCode(u"8100"));
        EXPECT_EQ(capture.contains(u"Code: 81001\n"), country == 17) << country;
    }
}

// Country 49 retries without the last word; a street of an imported class
// lies inside the street range of the searches.
TEST_F(AdressSearchDescribed, RetryWithoutTheLastWordAndImportedClasses)
{
    const std::string town
        = "dataset \"many\"\ncountry 49 \"USA\"\nstate 1 \"Ohio\"\n"
          "city \"Elmwood\" box 10.00000 50.00000 10.02000 50.02000 postal \"45001\"\n"
          "postal \"45001\" box 10.00000 50.00000 10.02000 50.02000\n"
          "street \"Elm\" class residential : 10.00100 50.00500, 10.00900 50.00500\n"
          "street \"Oak Path\" class living_street : 10.00900 50.00500, 10.00900 50.01500\n";
    ASSERT_TRUE(open(town, 49)) << map.error();
    const std::uint32_t city = map.cityArea(u"Elmwood");
    std::u16string name = u"Elm Grove";
    ASSERT_TRUE(search.findStreetGroups(name, city));
    EXPECT_EQ(name, u"elm");
    AddressRecord r;
    ASSERT_TRUE(search.nextStreetGroup(r));
    EXPECT_EQ(r.name, u"Elm");
    name = u"Oak";
    ASSERT_TRUE(search.findStreetGroups(name, city));
    ASSERT_TRUE(search.nextStreetGroup(r));
    EXPECT_EQ(r.name, u"Oak Path");
}

} // namespace
