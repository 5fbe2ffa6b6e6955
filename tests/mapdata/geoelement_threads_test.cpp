/*
 * Refills the element pool on one thread while another is still giving its slots back, and checks
 * that the reused slots hold sound elements.
 */
#include "mapdata/engine/geoelement.h"
#include "tests/mapdata/geoelementfixture.h"

#include "testsupport/mapdata/elementdatawriter.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace {

TEST(GeoPoolThreads, SlotsDroppedOnAnotherThreadAreReused)
{
    GeoElement::resetForTests();
    auto record = recordWith('p');
    std::vector<std::uint8_t> block = CoordBlockEncoder().pointList({ { 0, 0 }, { 5, 5 } });
    for (int round = 0; round < 20; ++round) {
        std::vector<GeoElementHandle> held;
        for (std::size_t i = 0; i < geo::kPoolSlots; ++i)
            held.push_back(make(record, block));
        // Looking at the last handle is enough: nothing is freed during the filling, so a pool
        // that ran out earlier would leave this one empty too.
        ASSERT_TRUE(held.back());
        // The handles move into the thread, which leaves it the sole owner; each slot is freed by
        // the assignment there.
        std::thread dropper([moved = std::move(held)]() mutable {
            for (auto& h : moved) {
                EXPECT_EQ(h->pointCount(), 2u);
                h = GeoElementHandle();
            }
        });
        std::vector<GeoElementHandle> next;
        while (next.size() < geo::kPoolSlots) {
            // Comes back empty while the pool is full, so the loop tries again until the dropper
            // frees a slot.
            GeoElementHandle e = make(record, block);
            if (e) {
                EXPECT_TRUE(same(e->pointAt(1), { 5, 5 }));
                next.push_back(e);
            }
        }
        dropper.join();
    }
    EXPECT_EQ(GeoElement::slotsInUseForTests(), 0u);
    GeoElement::resetForTests();
}

} // namespace
