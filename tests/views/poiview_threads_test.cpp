// The GPS state of the point-of-interest screens arrives on the position
// thread: the menu's "nearest" and the nearby search's POI button change only
// once the user-interface thread runs its loop, and the position a worker
// delivered is the centre of the next search.
#include "poiviews.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Fires one position info from a thread of its own and waits for it.
void emitFromWorker(FakeGPSManager& gps, const GpsPositionInfo& info)
{
    std::thread worker([&gps, info] { gps.emitPosition(info); });
    worker.join();
}

TEST(PoiViewsThreads, MenuFollowsTheFixFromThePositionThread)
{
    PoiViews views;
    START_POIS(views);
    ASSERT_NE(views.show<CPOIMainView>(ViewRole::PoiMain), nullptr);
    EXPECT_FALSE(views.enabled(u"nearest"));

    emitFromWorker(views.gps, gpsInfo(2, 13.25f, 52.5f));
    // The worker only posted: the window is unchanged until the loop runs.
    EXPECT_FALSE(views.enabled(u"nearest"));
    views.driver().runUntilIdle();
    EXPECT_TRUE(views.enabled(u"nearest"));

    emitFromWorker(views.gps, gpsInfo(1));
    views.driver().runUntilIdle();
    EXPECT_FALSE(views.enabled(u"nearest"));
    EXPECT_TRUE(views.enabled(u"national"));
    EXPECT_TRUE(views.enabled(u"other"));

    // Positions keep coming while the screen is left and shown again: the
    // connection comes and goes under the worker's emissions. The fix comes
    // and goes too, so that the GPS indicator sets the clock on the position
    // thread, reading the document's time zone, while the views switch.
    std::atomic<bool> stop { false };
    std::thread worker([&] {
        for (int i = 0; i < 400 && !stop.load(); ++i) {
            views.gps.emitPosition(gpsInfo(i % 2 == 0 ? 2 : 1, 1.0f + static_cast<float>(i), 2.0f));
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 5; ++round) {
        views.show<CBaseView>(ViewRole::MainMenu);
        views.show<CPOIMainView>(ViewRole::PoiMain);
    }
    stop = true;
    worker.join();
    emitFromWorker(views.gps, gpsInfo(2, 1.0f, 2.0f));
    views.driver().runUntilIdle();
    EXPECT_TRUE(views.enabled(u"nearest"));
    emitFromWorker(views.gps, gpsInfo(1));
    views.driver().runUntilIdle();
    EXPECT_FALSE(views.enabled(u"nearest"));
    EXPECT_EQ(views.close(), 0);
}

TEST(PoiViewsThreads, NearbySearchTakesTheFixOfThePositionThread)
{
    PoiViews views;
    START_POIS(views);
    ASSERT_NE(views.show<CPOINearestView>(ViewRole::PoiNearest), nullptr);

    emitFromWorker(views.gps, gpsInfo(1));
    views.driver().runUntilIdle();
    EXPECT_FALSE(views.enabled(u"btnPoiSelect"));

    emitFromWorker(views.gps, gpsInfo(2, 13.25f, 52.5f));
    EXPECT_FALSE(views.enabled(u"btnPoiSelect"));
    views.driver().runUntilIdle();
    EXPECT_TRUE(views.enabled(u"btnPoiSelect"));

    views.answerPoi(u"", kStation);
    ASSERT_TRUE(views.tap(u"btnPoiSelect"));
    EXPECT_EQ(views.search.poiX, 13.25f);
    EXPECT_EQ(views.search.poiY, 52.5f);
    EXPECT_EQ(views.search.poiRadius, 3000);
    EXPECT_EQ(views.current()->getObjectId(), kStation);
    EXPECT_EQ(views.close(), 0);
}

} // namespace
