#include "tests/mapdata/searchfixture.h"
// The search side of a map database: the iterators of its box queries, the
// street-name and point-of-interest matchers, the point-of-interest cursor
// search, the result iterators and the search slots.
#include "mapdata/engine/elementiterators.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/moleculesearch.h"
#include "mapdata/engine/namematch.h"
#include "mapdata/engine/resultsets.h"

#include "platform/modules/cesfs.h"
#include "searchmap.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class SearchStateThreads : public MapSearch { };

TEST_F(SearchStateThreads, TwoThreadsSearchOneMap)
{
    SearchMap map;
    MapDatabase& m = open(map);
    const FloatBox west { 13.39f, 52.49f, 13.41f, 52.52f };
    const FloatBox east { 13.49f, 52.49f, 13.52f, 52.51f };
    const IntBox westBox = toIntBox(west);
    // The candidates of each box, as one search leaves them.
    auto candidatesOf = [&](const FloatBox& box) {
        RetrievalEngine::MoleculeSearchHandle h;
        m.searchInBox(h, box, u"B");
        ScopedLockGuard lock(m.searchState().lock);
        return m.searchState().records.size();
    };
    const std::size_t westCount = candidatesOf(west);
    const std::size_t eastCount = candidatesOf(east);
    ASSERT_NE(westCount, eastCount);

    std::atomic<int> torn { 0 };
    auto run = [&](const FloatBox& box) {
        for (int i = 0; i < 40; ++i) {
            RetrievalEngine::MoleculeSearchHandle h;
            m.searchInBox(h, box, i % 2 ? u"BAHN" : u"BE");
            ScopedLockGuard lock(m.searchState().lock);
            const SearchState& state = m.searchState();
            const std::size_t expected = state.box.equals(westBox) ? westCount : eastCount;
            if (state.records.size() != expected)
                ++torn;
        }
    };
    std::thread a(run, west);
    std::thread b(run, east);
    a.join();
    b.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
