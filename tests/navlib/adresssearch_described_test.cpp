// The address search on small generated towns that the unit-test town does
// not cover: postal codes leading to many cities, country 49's retry, a
// street group whose molecules share a crossing and imported street classes.
#include "navlib/adresssearchimpl.h"

#include "navlib/searchlock.h"
#include "testsupport/navlib/navmapfixture.h"

#include "testsupport/platform/debugcapture.h"
#include <gtest/gtest.h>

#include <set>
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
        // Each city has its settlement point.
        const std::string at = x(i);
        d += "place \"" + std::string("Stadt") + char('A' + i) + "\" type 8 : " + at.substr(0, 5)
            + "500 50.00300\n";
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

// Postal codes hand their cities out in batches: a batch stops taking codes
// once 9 cities came in and the second pass of its last code may add a
// tenth (the code's other cities are not looked at again); nextCity fetches
// the next batch when the cities handed out run out.
TEST_F(AdressSearchDescribed, PostalCodeBatches)
{
    struct Case {
        std::vector<std::string> codes;
        const char16_t* query;
        std::vector<std::size_t> batches;
        std::size_t ofFirstCode; // cities handed out with the first code
    };
    std::vector<std::string> sixAndSix(6, "81001");
    sixAndSix.insert(sixAndSix.end(), 6, "81002");
    std::vector<std::string> twelveCodes;
    for (int i = 10; i < 22; ++i)
        twelveCodes.push_back("810" + std::to_string(i));
    const Case cases[] = {
        { std::vector<std::string>(12, "81001"), u"81001", { 10 }, 10 },
        { sixAndSix, u"8100", { 10 }, 6 },
        { twelveCodes, u"810", { 9, 3 }, 1 },
    };
    for (const Case& c : cases) {
        NavMapFixture fresh;
        ASSERT_TRUE(fresh.openDescribed(townOfCities(17, c.codes), "many")) << fresh.error();
        AdressSearchImpl s;
        s.setLanguage(NavMapFixture::kLanguage);
        s.setEngine(fresh.core.retrievalEngine);
        s.setCountry(17);
        ASSERT_TRUE(s.findCitiesByPostalCode(c.query));
        // The first batch is there before the first city is handed out;
        // the next one comes when nextCity hands out the last city held.
        std::vector<std::size_t> held { s.postalCitiesForTests() };
        std::set<std::u16string> names;
        std::size_t ofFirstCode = 0;
        AddressRecord r;
        while (s.nextCity(r)) {
            EXPECT_TRUE(names.insert(r.name).second);
            EXPECT_EQ(r.postalCode.substr(0, 3), u"810");
            EXPECT_NE(r.areaId, 0xFFFFFFFFu);
            ofFirstCode += r.postalCode == std::u16string(c.codes[0].begin(), c.codes[0].end()) ? 1 : 0;
            if (s.postalCitiesForTests() != held.back())
                held.push_back(s.postalCitiesForTests());
        }
        std::vector<std::size_t> batches { held[0] };
        for (std::size_t i = 1; i < held.size(); ++i)
            batches.push_back(held[i] - held[i - 1]);
        EXPECT_EQ(batches, c.batches) << c.codes.size() << " " << c.codes.back();
        EXPECT_EQ(names.size(), held.back());
        EXPECT_EQ(ofFirstCode, c.ofFirstCode) << c.codes.back();
        resetNavSearchLockForTests();
    }
}

// A code that matches nothing still answers true; the first nextCity tells.
TEST_F(AdressSearchDescribed, PostalCodeMatchingNothing)
{
    ASSERT_TRUE(open(townOfCities(17, { "81001", "81002" }), 17)) << map.error();
    ASSERT_TRUE(search.findCitiesByPostalCode(u"99"));
    AddressRecord r;
    EXPECT_FALSE(search.nextCity(r));
    EXPECT_EQ(postalCities(u"81002"), (std::vector<std::u16string> { u"StadtB/81002" }));
    EXPECT_FALSE(search.findCitiesByPostalCode(u""));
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
