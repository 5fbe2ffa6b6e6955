/*
 * Pits one thread that keeps copying a section's record and bias against the test's own thread,
 * which switches the same section between two zones and reloads it. Atomic counters carry the
 * reader's findings back, and a stop flag ends it before the join, so the results are judged once
 * nothing runs beside them.
 */
#include "app/prefs/devicesections.h"
#include "tests/app/prefsfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Derives the fields from the two arguments, so a mixed record contradicts itself: -120 gives a
// daylight bias of -60 with daylight on, 300 gives 150 with daylight off.
TimeZoneRecord zone(LONG bias, const char16_t* name)
{
    TimeZoneRecord r;
    r.Bias = bias;
    r.DaylightBias = bias / 2;
    // Year 0 makes this a yearly rule: month 10, weekday 0, day 5 is the last Sunday of October,
    // at 3:00.
    r.StandardDate = { 0, 10, 0, 5, 3, 0, 0, 0 };
    r.DaylightDate = { 0, 3, 0, 5, 2, 0, 0, 0 };
    r.StandardName = name;
    r.DaylightName = name;
    r.DisplayName = std::u16string(u"(GMT) ") + name;
    r.UseDaylight = bias < 0;
    return r;
}

bool sameZone(const TimeZoneRecord& a, const TimeZoneRecord& b)
{
    return a.Bias == b.Bias && a.DaylightBias == b.DaylightBias && a.StandardName == b.StandardName
        && a.DaylightName == b.DaylightName && a.DisplayName == b.DisplayName
        && a.UseDaylight == b.UseDaylight && a.StandardDate.wMonth == b.StandardDate.wMonth;
}

using TimeZoneSectionThreads = PrefsFileTest;

// The position thread reads the zone while the time-zone page updates and
// reloads it: every copy it takes is one whole zone, never a mix of two.
TEST_F(TimeZoneSectionThreads, ACopyIsNeverTornByUpdateOrLoad)
{
    // The long name needs heap storage, so copying it during a change would be more than a few
    // plain words.
    const TimeZoneRecord east = zone(-120, u"East European long standard name past the small buffer");
    const TimeZoneRecord west = zone(300, u"Eastern");
    TimeZoneSection section;
    section.attach(kPrefs);
    section.setRecord(east);
    section.save();
    TimeZoneSection toWest(section);
    toWest.setRecord(west);
    const TimeZoneSection toEast(section);

    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    std::atomic<int> copies { 0 };
    std::thread reader([&] {
        while (!stop.load()) {
            const TimeZoneRecord r = section.record();
            std::int32_t seconds = 0;
            section.getBiasSeconds(seconds);
            if (!sameZone(r, east) && !sameZone(r, west))
                torn.fetch_add(1);
            // East counts -120 and -60 minutes, west its 300 alone. The record and the seconds
            // come from separate calls and may belong to different zones, so each is checked by
            // itself.
            if (seconds != -180 * 60 && seconds != 300 * 60)
                torn.fetch_add(1);
            copies.fetch_add(1);
        }
    });
    // Goes on until both limits are met, so a slow reader still gets its 100 copies. Each round
    // ends on east, which the last check relies on.
    for (int round = 0; round < 150 || copies.load() < 100; ++round) {
        EXPECT_TRUE(section.update(toWest));
        section.load();
        EXPECT_TRUE(section.update(toEast));
        section.load();
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(sameZone(section.record(), east));
}

} // namespace
