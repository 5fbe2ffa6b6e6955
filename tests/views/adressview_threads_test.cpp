// The warming street search of US maps against the street list and the
// end of the view: the search leaves the address search's street cursor
// empty, so it must never run inside a list being filled, and it must not
// outlive the view.
#include "adressviews.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr char16_t kPreCachePrefix[] = u"preCachePrefixString_wont_match_anything";

// Holds every warming search until released, then empties the street
// cursor as the real search does. The street list's own search, on the
// user-interface thread, releases the warming search and gives it time to
// end there: if the two could overlap, the list would lose its results.
struct WarmingGate {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int finished = 0;
    bool released = false;

    void install(FakeAdressSearch& search)
    {
        search.onFindStreetGroups = [this, &search](const std::u16string& name, std::uint32_t) {
            std::unique_lock<std::mutex> lock(mutex);
            if (name == kPreCachePrefix) {
                ++entered;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
                {
                    std::lock_guard<std::mutex> cursor(search.lock.mutex);
                    search.streetGroups.next = search.streetGroups.entries.size();
                }
                ++finished;
                changed.notify_all();
                return;
            }
            released = true;
            changed.notify_all();
            const int due = entered;
            changed.wait_for(lock, std::chrono::seconds(2), [this, due] { return finished >= due; });
        };
    }
    bool waitEntered(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this, count] { return entered >= count; });
    }
    // Releases the held search after a while unless the street list's
    // search has already.
    std::thread releaseLater()
    {
        return std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(200), [this] { return released; });
            released = true;
            changed.notify_all();
        });
    }
    int finishedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }
};

TEST(AdressViewThreads, StreetListAndViewEndWaitForTheWarmingSearch)
{
    AddressViews views;
    WarmingGate gate;
    gate.install(views.search);
    ASSERT_TRUE(views.startTown(true)) << views.error();
    ASSERT_NE(views.showAddress(), nullptr);

    // A city chosen: one warming search for its area, held.
    views.answerList(u"Spr");
    ASSERT_TRUE(views.tapButton(u"city"));
    views.driver().runUntilIdle();
    ASSERT_TRUE(gate.waitEntered(1));

    // The street list opens meanwhile: it starts once the warming search
    // is over, and its results stay whole.
    std::thread releaser = gate.releaseLater();
    int listed = -1;
    views.answerList(u"Ma", true,
        [&] { listed = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal())->entryCount(); });
    ASSERT_TRUE(views.tapButton(u"street"));
    views.driver().runUntilIdle();
    releaser.join();
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(views.current()->getStreetGroupName(), u"Main St");
    {
        std::lock_guard<std::mutex> lock(views.search.lock.mutex);
        ASSERT_GE(views.search.searchedNames.size(), 3u);
        EXPECT_EQ(views.search.searchedNames[1], kPreCachePrefix);
        EXPECT_EQ(views.search.searchedIds[1], kCityArea);
    }

    // Another city, and the program ends while its warming search is held:
    // the view waits for it before it goes.
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.released = false;
    }
    views.answerList(u"Spr");
    ASSERT_TRUE(views.tapButton(u"city"));
    views.driver().runUntilIdle();
    ASSERT_TRUE(gate.waitEntered(2));
    std::thread closer = gate.releaseLater();
    EXPECT_EQ(views.close(), 0);
    EXPECT_EQ(gate.finishedCount(), 2);
    closer.join();
}

} // namespace
