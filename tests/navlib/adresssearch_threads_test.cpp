/*
 * Repeats city and point-of-interest searches on the main thread while a second thread keeps
 * searching street groups on the same AdressSearchImpl, and compares each run with a baseline
 * taken before that thread started.
 */
#include "navlib/adresssearchimpl.h"

#include "navlib/searchlock.h"
#include "testsupport/navlib/navmapfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct Results {
    std::vector<std::u16string> cities;
    std::vector<std::u16string> pois;
    // The defaulted comparison covers both lists, including the order of their entries.
    bool operator==(const Results&) const = default;
};

Results run(AdressSearchImpl& search, std::uint32_t city)
{
    Results out;
    AddressRecord r;
    if (search.findCities(u"M"))
        while (search.nextCity(r))
            out.cities.push_back(r.name);
    PoiCategoryKey fuel;
    fuel.classes = { 101, 103 };
    if (search.findPoisInCity(u"", city, fuel))
        while (search.nextPoi(r))
            out.pois.push_back(r.name);
    return out;
}

// The address screen's pre-cache searches street groups on its own thread
// while the list popup searches cities and points of interest: the popup's
// results stay those of a run alone.
TEST(AdressSearchThreads, PreCacheStreetGroupsBesideCityAndPoiSearches)
{
    NavMapFixture map;
    ASSERT_TRUE(map.open()) << map.error();
    AdressSearchImpl search;
    search.setLanguage(NavMapFixture::kLanguage);
    search.setEngine(map.core.retrievalEngine);
    search.setCountry(17);
    const std::uint32_t city = map.cityArea(u"Großbach");
    const Results alone = run(search, city);
    // Two empty lists would compare equal and prove nothing. These checks also return early, so
    // they must come before the thread starts.
    ASSERT_FALSE(alone.cities.empty());
    ASSERT_FALSE(alone.pois.empty());

    std::atomic<bool> stop { false };
    std::thread preCache([&] {
        while (!stop.load()) {
            std::u16string text = u"preCachePrefixString_wont_match_anything";
            search.findStreetGroups(text, city);
        }
    });
    // EXPECT lets the loop reach the join below after a mismatch; leaving the test with the thread
    // still joinable would call std::terminate.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(run(search, city), alone);
    stop = true;
    preCache.join();
}

} // namespace
