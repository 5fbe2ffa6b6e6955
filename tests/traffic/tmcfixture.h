// A small written table set around the motorway A9: areas R > Q > P, the road
// L and the points A -> B -> C on it, with elements, events and class names.
#pragma once

#include "mapdata/cache/blockcache.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/traffic/tmctablesetwriter.h"
#include "traffic/tmclocationdb.h"

#include <gtest/gtest.h>

namespace tmctest {

// A location's full number is (country * 100 + table) * 100000 plus its code: (1 * 100 + 1) *
// 100000 = 10100000, so point A with code 20 is 10100020.
constexpr std::uint32_t kBase = 10100000; // country 1, table 1
constexpr std::uint32_t R = kBase + 1, Q = kBase + 2, P = kBase + 3, L = kBase + 10;
constexpr std::uint32_t A = kBase + 20, B = kBase + 21, C = kBase + 22;

// Built anew and returned by value, so a test can change the layouts or element rows of its own
// copy before writing it.
inline testsupport::TmcTableSetWriter tableSet()
{
    testsupport::TmcTableSetWriter w;
    // The references have to agree: A names B as its positive neighbour and B names A as its
    // negative one, while the ends A and C leave out the side where the road stops.
    w.locations = {
        { .id = R, .locationClass = 2, .firstName = "Bayern" },
        { .id = Q, .locationClass = 2, .firstName = "Oberfranken", .area = R },
        { .id = P, .locationClass = 2, .firstName = "Bayreuth", .area = Q },
        { .id = L,
            .locationClass = 1,
            .type = 1,
            .subtype = 1,
            .firstName = "Nuernberg",
            .secondName = "Berlin",
            .roadName = "Frankenschnellweg",
            .roadNumber = "A9",
            .area = P },
        { .id = A,
            .type = 3,
            .subtype = 4,
            .firstName = "Bayreuth-Nord",
            .line = L,
            .hasChain = true,
            .positive = B },
        { .id = B,
            .type = 3,
            .firstName = "Himmelkron",
            .line = L,
            .hasChain = true,
            .positive = C,
            .negative = A },
        { .id = C, .type = 3, .firstName = "Bad Berneck", .line = L, .hasChain = true, .negative = B },
    };
    // Each row is a location, an element, flags and optional values. The forward query from A
    // expects rows with flags 0 or 2 only, so 102, 202 and 301 must stay out of its answer.
    w.cookies = {
        { A, 100, 0, { 1, 2, 3 } },
        { A, 101, 2, { 4, 5, 6 } },
        { A, 102, 1 },
        { B, 200, 0 },
        { B, 201, 2 },
        { B, 202, 3 },
        { C, 300, 2 },
        { C, 301, 5 },
        { C, 302, 0 },
    };
    // The numbers are the cancelling flag, the update class, a second flag and up to five
    // properties; those left out read back as 0.
    w.events = {
        { 1, "traffic problem", { 0, 1, 1 } },
        { 101, "stationary traffic", { 0, 1, 1, 7, 8, 9, 10, 11 } },
        { 401, "closed", { 0, 5, 1 } },
        { 128, "message cancelled", { 1, 1 } },
        { 2047, "(null message)", { 1, 31 } },
        { 1501, "exit closed", { 0, 7, 1 } },
        { 1502, "entry closed", { 0, 8, 1 } },
        { 700, "roadworks", { 0, 11, 0 } },
    };
    // Class 31 of event 2047 has no row here, and the expected answers count on its name being
    // empty.
    w.classNames
        = { { 1, "Traffic" }, { 5, "Restrictions" }, { 7, "Exit" }, { 8, "Entry" }, { 11, "Roadworks" } };
    return w;
}

// A device root with the container module bound, a block cache, and the two
// folders "\maps\tmcmap" and "\data\tmc".
class TmcTables : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the folder, declared first, outlives the
    // container binding and the cache.
    testsupport::TempDeviceRoot root;
    testsupport::SfsTestMount sfs;
    BlockCacheHandle cache = BlockCache::create(512);

    static constexpr const char16_t* kMap = u"\\maps\\tmcmap";
    static constexpr const char16_t* kTmc = u"\\data\\tmc";

    std::string hostMap() const { return root.path() + "/maps/tmcmap"; }
    std::string hostTmc() const { return root.path() + "/data/tmc"; }

    // The language matters for containers only. A failed assertion leaves just this method: the
    // test is marked failed but goes on.
    void write(const testsupport::TmcTableSetWriter& w, bool containers, int language = 1)
    {
        ASSERT_TRUE(containers ? w.writeContainers(hostMap(), hostTmc(), language)
                               : w.writePlain(hostMap(), hostTmc()));
    }
    TmcLocationDatabasePtr openDb(int language = 1, std::u16string map = kMap)
    {
        TmcLocationDatabasePtr db = CreateTmcLocationDatabase(cache);
        EXPECT_TRUE(db);
        EXPECT_TRUE(db->open(map, kTmc, language));
        return db;
    }
};

} // namespace tmctest
