/*
 * Runs AdressSearchImpl against the map that NavMapFixture opens, and its category-line parser and
 * street-name normaliser with no map at all. A search works in two steps: a find or select call
 * prepares the results inside the search object, and the matching next call hands them out one at
 * a time until it returns false. The fixture sets language, engine and country before each of its
 * tests, so a test that changes one of them affects only itself. Category tests first write a file
 * through the fixture's path mapping and then load it by its device path.
 */
#include "navlib/adresssearchimpl.h"

#include "navlib/searchlock.h"
#include "testsupport/navlib/navmapfixture.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/sourcedir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

class AdressSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test
        // searches a map that did not open. TearDown still runs.
        ASSERT_TRUE(map.open()) << map.error();
        search.setLanguage(NavMapFixture::kLanguage);
        search.setEngine(map.core.retrievalEngine);
        search.setCountry(17);
    }
    // GoogleTest calls this before it destroys the fixture object, so the lock is reset while map
    // and search still exist.
    void TearDown() override { resetNavSearchLockForTests(); }

    // Returns an empty list both when findCities refuses the prefix and when it accepts it but
    // finds nothing. A test that must tell the two apart calls findCities itself.
    std::vector<std::u16string> cityNames(const char16_t* prefix)
    {
        std::vector<std::u16string> out;
        if (!search.findCities(prefix))
            return out;
        AddressRecord r;
        while (search.nextCity(r))
            out.push_back(r.name);
        return out;
    }
    // Takes the prefix by value, so the caller's string stays as it was whatever the search does
    // with its argument.
    std::vector<std::u16string> groupNames(std::u16string prefix, std::uint32_t city)
    {
        std::vector<std::u16string> out;
        if (!search.findStreetGroups(prefix, city))
            return out;
        AddressRecord r;
        while (search.nextStreetGroup(r))
            out.push_back(r.name);
        return out;
    }
    std::vector<std::u16string> numbers(const char16_t* street, std::uint32_t city)
    {
        std::vector<std::u16string> out;
        if (!search.findHouseNumbers(street, city))
            return out;
        SearchEntry e;
        while (search.nextHouseNumberEntry(e))
            out.push_back(e.text);
        return out;
    }

    // Declared before search because search is given this map's engine: members are destroyed in
    // reverse order, so search goes first.
    NavMapFixture map;
    AdressSearchImpl search;
};

TEST_F(AdressSearch, ConstructorAndDestructorTrace)
{
    testsupport::DebugCapture capture;
    {
        // The inner block ends this object's life while capture is still listening, so both traces
        // can be checked. The fixture's own search was built before capture began.
        AdressSearchImpl other;
        EXPECT_TRUE(capture.contains(u"Constructor AdressSearchImpl\n"));
    }
    EXPECT_TRUE(capture.contains(u"Destructor AdressSearchImpl\n"));
}

TEST_F(AdressSearch, CountriesAndStatesByLanguage)
{
    std::vector<CountryEntry> countries;
    search.getCountries(countries);
    ASSERT_EQ(countries.size(), 1u);
    EXPECT_EQ(countries[0].id, 17u);
    EXPECT_EQ(countries[0].name, u"Deutschland");

    std::vector<FederalStateEntry> states;
    search.getFederalStates(states);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].name, u"Bayern");

    search.setLanguage(21);
    // Emptied first, so the single entry expected below must come from the second call.
    states.clear();
    search.getFederalStates(states);
    ASSERT_EQ(states.size(), 1u);
    // In language 21 the state's name carries its id in brackets: an id of 9 would give "Bayern
    // (9)".
    EXPECT_EQ(
        states[0].name, u"Bayern (" + std::u16string(u"") + [&] {
            std::u16string s;
            // std::to_string yields narrow characters; they can be widened one by one because
            // digits are ASCII.
            for (char c : std::to_string(states[0].id))
                s.push_back(char16_t(c));
            return s;
        }() + u")");
}

TEST_F(AdressSearch, CitiesByName)
{
    EXPECT_EQ(cityNames(u"Mühl"), std::vector<std::u16string>({ u"Mühlhausen" }));
    EXPECT_TRUE(cityNames(u"Xyz").empty());
    // An empty prefix is refused, and after the refusal nextCity has nothing to hand out.
    EXPECT_FALSE(search.findCities(u""));
    AddressRecord r;
    EXPECT_FALSE(search.nextCity(r));

    ASSERT_TRUE(search.findCities(u"Groß"));
    ASSERT_TRUE(search.nextCity(r));
    EXPECT_EQ(r.id, map.cityId(u"Großbach"));
    EXPECT_EQ(r.elementId, r.id);
    // The area id is what the street, house-number and point-of-interest tests pass as their city
    // argument.
    EXPECT_EQ(r.areaId, map.cityArea(u"Großbach"));
}

TEST_F(AdressSearch, StreetGroupsOfACityAndTheirCache)
{
    const std::uint32_t mh = map.cityArea(u"Mühlhausen");
    const std::uint32_t gb = map.cityArea(u"Großbach");
    const std::vector<std::u16string> schul = groupNames(u"Schul", mh);
    EXPECT_NE(std::find(schul.begin(), schul.end(), u"Schulstraße"), schul.end());
    EXPECT_EQ(std::find(schul.begin(), schul.end(), u"Südring"), schul.end());
    EXPECT_TRUE(groupNames(u"preCachePrefixString_wont_match_anything", mh).empty());

    ASSERT_TRUE(search.selectStreetGroup(u"Südring", mh));
    AddressRecord part;
    ASSERT_TRUE(search.nextStreetPart(part));
    EXPECT_EQ(part.groupName, u"Südring");
    // Kept to compare with the other city: a result cached by name alone would hand out this same
    // element again.
    const std::uint32_t inMh = part.elementId;
    // The same name in the other city is looked up again.
    ASSERT_TRUE(search.selectStreetGroup(u"Südring", gb));
    ASSERT_TRUE(search.nextStreetPart(part));
    EXPECT_NE(part.elementId, inMh);
}

TEST_F(AdressSearch, HouseNumbersInIntegerOrderAndEveryNumberOfAnElement)
{
    const std::uint32_t mh = map.cityArea(u"Mühlhausen");
    const std::vector<std::u16string> all = numbers(u"Gartenstraße", mh);
    // The Mühlhausen part of the street; several numbers lie on one element.
    EXPECT_EQ(all, std::vector<std::u16string>({ u"1", u"3", u"5A" }));
    // Keeping one number per element would leave four (the street's elements
    // in the city); every number stays, in integer order.
    const std::vector<std::u16string> sued = numbers(u"Südring", mh);
    EXPECT_GT(sued.size(), 10u);
    EXPECT_TRUE(
        std::is_sorted(sued.begin(), sued.end(), [](const std::u16string& a, const std::u16string& b) {
            // Compares by value, since text order would put "10" before "2". std::stoi reads the
            // leading digits, so "5A" counts as 5, and it throws when there are none.
            return std::stoi(std::string(a.begin(), a.end())) < std::stoi(std::string(b.begin(), b.end()));
        }));

    EXPECT_TRUE(search.findHouseNumber(u"Gartenstraße", mh, u"3"));
    SearchEntry e;
    ASSERT_TRUE(search.nextHouseNumberEntry(e));
    EXPECT_EQ(e.text, u"3");
    EXPECT_FALSE(search.nextHouseNumberEntry(e));
    // Zero and text without a number are refused. The failure message prints just the first
    // character, which is enough to tell the two apart.
    for (const char16_t* bad : { u"0", u"abc" })
        EXPECT_FALSE(search.findHouseNumber(u"Gartenstraße", mh, bad)) << std::string(bad, bad + 1);
}

TEST(AdressSearchCategories, CategoryLines)
{
    struct Case {
        const char16_t* line;
        bool ok;
        const char16_t* name;
        std::set<std::uint32_t> classes;
        std::size_t subs;
    };
    // A line is a name and its code list, followed by pairs of the same form for subcategories.
    // With a main code of 0 the first pair becomes the category itself, so "Food|0|Cafe|11" gives
    // Cafe with class 11 and no subcategory. A last name without codes is dropped, blanks and line
    // ends around codes are ignored, and one bad code such as x rejects the whole line.
    const Case cases[] = {
        { u"Food|10,11|Fast food|10|Cafe|11\n", true, u"Food", { 10, 11 }, 2 },
        { u"Food|0|Cafe|11", true, u"Cafe", { 11 }, 0 },
        { u"Food|", false, u"", {}, 0 },
        { u"Food", false, u"", {}, 0 },
        { u"Food|10|Fast food", true, u"Food", { 10 }, 0 },
        { u"Food|10,x,12", false, u"", {}, 0 },
        { u"Food| 10 , 12\r\n", true, u"Food", { 10, 12 }, 0 },
    };
    for (const Case& c : cases) {
        PoiCategory out;
        const std::u16string line = c.line;
        EXPECT_EQ(AdressSearchImpl::parseCategoryLine(line, out), c.ok)
            << std::string(line.begin(), line.end());
        // What a rejected line leaves in out is not part of the contract checked here.
        if (!c.ok)
            continue;
        EXPECT_EQ(out.key.name, c.name);
        EXPECT_EQ(out.key.classes, c.classes);
        EXPECT_EQ(out.subCategories.size(), c.subs);
    }
}

TEST(AdressSearchCategories, NormalisationOfCountry49)
{
    AdressSearchImpl search;
    search.setCountry(49);
    // Country 49 drops direction words and street types and lowers the case, so "N. Main St."
    // becomes "main". "Rd" and "st stephens st" come back exactly as given.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        { u"N. Main St.", u"main" },
        { u"Rd", u"Rd" },
        { u"main street", u"main" },
        { u"st stephens st", u"st stephens st" },
        { u"Upper Elm Road", u"elm" },
    };
    for (const auto& [in, want] : cases) {
        std::u16string text = in;
        search.normaliseStreetName(text);
        EXPECT_EQ(text, want);
    }
    // The same input stays untouched under country 17, so the rule depends on the country set
    // last.
    search.setCountry(17);
    std::u16string text = u"N. Main St.";
    search.normaliseStreetName(text);
    EXPECT_EQ(text, u"N. Main St.");
}

class AdressSearchFiles : public AdressSearch {
protected:
    // Writes the bytes to the host file behind a device path and returns that path, the form
    // loadCategoryFile takes.
    std::u16string write(const std::string& name, const std::string& bytes)
    {
        const std::u16string device = u"\\" + std::u16string(name.begin(), name.end());
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the path is returned. Binary mode keeps the line ends as written.
        std::ofstream(map.hostPath(device), std::ios::binary) << bytes;
        return device;
    }
};

TEST_F(AdressSearchFiles, BlankLinesAreSkippedAFileIsReadOnceAndABadLineEndsIt)
{
    const std::u16string a = write("a.cat", "Fuel|101\r\n\r\n  \r\nFood|103,114|Fast food|114\r\n");
    EXPECT_TRUE(search.loadCategoryFile(a.c_str()));
    ASSERT_EQ(search.categories().size(), 2u);
    EXPECT_EQ(search.categories()[1].key.name, u"Food");
    // Loading the same file again succeeds but adds nothing, so the count stays at two.
    EXPECT_TRUE(search.loadCategoryFile(a.c_str()));
    EXPECT_EQ(search.categories().size(), 2u);

    const std::u16string b = write("b.cat", "Bank|116\nbroken\nPost|117\n");
    EXPECT_FALSE(search.loadCategoryFile(b.c_str()));
    // Bank, read before the broken line, is kept, and Post after it is never reached: 2 + 1 = 3.
    EXPECT_EQ(search.categories().size(), 3u);
    // A line longer than one read piece.
    const std::u16string c = write("c.cat", std::string(100, 'L') + "|118\n");
    EXPECT_TRUE(search.loadCategoryFile(c.c_str()));
    ASSERT_EQ(search.categories().size(), 4u);
    EXPECT_EQ(search.categories()[3].key.name.size(), 100u);
}

TEST_F(AdressSearchFiles, PresenceTestAndCityCategories)
{
    const std::u16string a
        = write("p.cat", "Food|103|Restaurant|103|Again|103|Third|103\nFuel|101\nBank|116\n");
    AdressSearchImpl withFolder(u"\\");
    withFolder.setEngine(map.core.retrievalEngine);
    std::vector<PoiCategory> cats;
    // The folder holds p.cat but no poi.cat yet, so there are no categories to offer.
    EXPECT_FALSE(withFolder.getPoiCategories(cats));
    write("poi.cat", "Food|103|Restaurant|103|Again|103|Third|103\nFuel|101\nBank|116\n");
    // A new object is built once poi.cat exists, so the result does not depend on what the first
    // one remembers of its failed attempt.
    AdressSearchImpl s2(u"\\");
    s2.setEngine(map.core.retrievalEngine);
    ASSERT_TRUE(s2.getPoiCategories(cats));
    ASSERT_EQ(cats.size(), 2u); // no bank in the town
    EXPECT_EQ(cats[0].subCategories.size(), 3u);
    std::vector<PoiCategory> inCity;
    ASSERT_TRUE(s2.getPoiCategoriesInCity(inCity, map.cityArea(u"Großbach")));
    ASSERT_FALSE(inCity.empty());
    EXPECT_EQ(inCity[0].key.name, u"Food");
    EXPECT_EQ(inCity[0].subCategories.size(), 2u); // the scan stops after index 1
    std::vector<PoiCategory> every;
    // Without a city nothing is filtered out, and Bank is back among the three.
    EXPECT_TRUE(s2.getPoiCategoriesInCity(every, NavMapFixture::kNone));
    EXPECT_EQ(every.size(), 3u);
    static_cast<void>(a);
}

TEST_F(AdressSearch, PoisNearKeepThePositionForLaterSearches)
{
    PoiCategoryKey fuel;
    fuel.classes = { 101 };
    AddressRecord r;
    // A radius of 0 and an x coordinate of 0 are both refused.
    EXPECT_FALSE(search.findPoisNear(u"", 10.1065f, 50.0f, 0, fuel));
    EXPECT_FALSE(search.findPoisNear(u"", 0.0f, 50.0f, 500, fuel));
    ASSERT_TRUE(search.findPoisNear(u"", 10.1065f, 50.0f, 500, fuel));
    ASSERT_TRUE(search.nextPoi(r));
    EXPECT_EQ(r.name, u"Tankstelle Süd");
    EXPECT_LT(r.distance, 100u);
    // Radius 0 changes nothing; a city search still measures from the position.
    EXPECT_FALSE(search.findPoisNear(u"", 11.0f, 51.0f, 0, fuel));
    ASSERT_TRUE(search.findPoisInCity(u"Tank", map.cityArea(u"Großbach"), fuel));
    ASSERT_TRUE(search.nextPoi(r));
    EXPECT_EQ(r.name, u"Tankstelle Nord");
    // This city search passes no position, so the distance is measured from the one an earlier
    // findPoisNear stored.
    EXPECT_GT(r.distance, 1000u);
    EXPECT_FALSE(search.nextPoi(r));
}

// The demo device's category file reads whole and names every
// point-of-interest code the map generator writes.
TEST_F(AdressSearchFiles, TheShippedCategoryFileCoversEveryGeneratorCode)
{
    std::ifstream in(testsupport::sourceDir() + "/data/device/poi.cat", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Also fails when the source file could not be opened, because bytes is then empty.
    ASSERT_NE(bytes.str().find("\r\n"), std::string::npos);
    const std::u16string file = write("poi.cat", bytes.str());
    ASSERT_TRUE(search.loadCategoryFile(file.c_str()));
    std::set<std::uint32_t> codes;
    for (const PoiCategory& c : search.categories())
        codes.insert(c.key.classes.begin(), c.key.classes.end());
    for (std::uint32_t code = 101; code <= 119; ++code)
        EXPECT_EQ(codes.count(code), 1u) << code;
}

} // namespace
