/*
 * Runs one writer against one reader on the same GPS manager and looks for infos that mix two
 * updates. A feeder thread sends records that alternate between two streets, while the main thread
 * keeps copying the info and the last record. One checker judges both the copied and the fired
 * infos, so its counter is atomic. Street and heading change together with each record, and a
 * mismatched pair betrays a mixed copy.
 */
#include "navlib/gpsmanagerimpl.h"

#include "testsupport/navlib/fakeonboardserver.h"
#include "testsupport/navlib/navmapfixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// The position thread rewrites the info (three texts among it) while the
// user-interface thread copies it and a handler copies what is fired: every
// copy is one whole info, never a mix of two.
TEST(GpsManagerThreads, InfoCopiesAreWholeWhileUpdatesArrive)
{
    NavMapFixture map;
    ASSERT_TRUE(map.open()) << map.error();
    auto made = FakeOnboardServer::make();
    ASSERT_TRUE(made.server);
    made.fake->engine = map.core.retrievalEngine;

    // Two streets of different name lengths, each with its own heading.
    struct Street {
        std::int32_t element;
        std::int16_t course;
        std::u16string name;
    } streets[2] = { { -1, 10, u"Hauptstraße" }, { -1, 20, u"Umgehungsstraße" } };
    for (Street& s : streets) {
        RetrievalEngine::MoleculeHandle molecule;
        map.engine->moleculeById(molecule, map.streetId(u"Mühlhausen", s.name), NavMapFixture::kLanguage);
        if (!molecule) // the bypass is not in a city's area
            map.engine->moleculeById(molecule, map.streetId(u"Großbach", s.name), NavMapFixture::kLanguage);
        ASSERT_TRUE(molecule && !molecule->getElements().empty());
        s.element = static_cast<std::int32_t>(molecule->getElements().front());
    }

    GPSManagerImpl gps;
    gps.setOnboardServer(made.server);

    struct Checker : SignalReceiver {
        const Street* streets = nullptr;
        std::atomic<int> torn { 0 };
        void check(const GpsPositionInfo& info)
        {
            // The valid pairs are "Hauptstraße" with 350 and "Umgehungsstraße" with 340. The
            // placeholder is accepted too, because the main thread may copy the info before the
            // first update arrives. An empty street counts as torn.
            const bool whole = (info.street == streets[0].name && info.heading == 360 - streets[0].course)
                || (info.street == streets[1].name && info.heading == 360 - streets[1].course)
                || info.street == GPSManagerImpl::kNoStreet;
            if (!whole)
                ++torn;
        }
        void onPosition(const GpsPositionInfo& info) { check(info); }
    } checker;
    // The handler reads this pointer, so it is set before the signal is connected.
    checker.streets = streets;
    gps.positionChanged.connect(&checker, &Checker::onPosition);

    constexpr int kUpdates = 2000;
    std::atomic<bool> done { false };
    std::thread feeder([&] {
        for (int i = 0; i < kUpdates; ++i) {
            const Street& s = streets[i % 2];
            PositionRecord r;
            r.Longitude = r.matchedPoint.x = 10.1f;
            r.Latitude = r.matchedPoint.y = 50.006f;
            r.HDOP = 1.0f;
            r.streetId = s.element;
            r.matchedCourse = s.course;
            gps.update(r);
        }
        done = true;
    });
    int copies = 0;
    // The feeder may finish before this loop begins; the second condition makes sure that at least
    // one copy is checked.
    while (!done || copies == 0) {
        GpsPositionInfo info;
        gps.getPositionInfo(info);
        checker.check(info);
        PositionRecord last;
        gps.getLastData(last);
        ++copies;
    }
    // The feeder has ended before the checker is disconnected, so no update can still be firing
    // into it.
    feeder.join();
    gps.positionChanged.disconnect(&checker);
    EXPECT_EQ(checker.torn.load(), 0);
    EXPECT_TRUE(gps.hasFix());
}

} // namespace
