/*
 * Checks the values that new position records start with, and how a match entry becomes a position
 * record. A GPS fix is set on the entry, candidates are appended in order, and toPositionRecord
 * joins the fix with the first candidate. Fields without data hold markers such as -1, and these
 * differ between a new GpsFix and the fix inside a new MatchEntry.
 */
#include "positioning/matchentry.h"

#include <gtest/gtest.h>

namespace {

// HDOP is a parameter because it alone tells the two empty fixes apart: -3 for a new one, -2 for
// noDataFix().
void expectNewFixExceptHdop(const GpsFix& fix, float hdop)
{
    EXPECT_EQ(fix.Longitude, 0.0f);
    EXPECT_EQ(fix.Latitude, 0.0f);
    EXPECT_EQ(fix.PositionTolerance, -1);
    EXPECT_EQ(fix.Altitude, -5000.0f);
    EXPECT_EQ(fix.MaxStatError, -1);
    EXPECT_EQ(fix.Satellites, -1);
    EXPECT_EQ(fix.Course, 0);
    EXPECT_EQ(fix.CourseTolerance, -1);
    EXPECT_EQ(fix.Speed, 0);
    EXPECT_EQ(fix.SpeedTolerance, -1);
    EXPECT_EQ(fix.HDOP, hdop);
    EXPECT_EQ(fix.TimeUTC, 0);
    EXPECT_EQ(fix.TickCount, 0u);
}

TEST(PositionRecords, NewRecordsCarryTheirNoneMarkers)
{
    expectNewFixExceptHdop(GpsFix {}, -3.0f);
    const PositionRecord record;
    expectNewFixExceptHdop(record, -3.0f);
    EXPECT_EQ(record.linkId, -1);
    EXPECT_EQ(record.streetId, -1);
    EXPECT_EQ(record.onStreet, 0);
    EXPECT_EQ(record.matchedPoint.x, 0.0f);
    EXPECT_EQ(record.segmentEnd.y, 0.0f);
}

TEST(PositionRecords, NoDataFixDiffersOnlyInHdop) { expectNewFixExceptHdop(noDataFix(), -2.0f); }

TEST(MatchEntry, NewEntryHasAnAllZeroFixAndNoCandidate)
{
    // The entry's fix is zeroed and does not take the GpsFix defaults: tolerances are 0 instead of
    // -1, Altitude is 0 instead of -5000.
    const MatchEntry entry;
    const GpsFix& f = entry.fix();
    EXPECT_EQ(f.PositionTolerance, 0);
    EXPECT_EQ(f.Altitude, 0.0f);
    EXPECT_EQ(f.Satellites, 0);
    EXPECT_EQ(f.CourseTolerance, 0);
    EXPECT_EQ(f.SpeedTolerance, 0);
    EXPECT_EQ(f.MaxStatError, 0);
    EXPECT_EQ(f.HDOP, 0.0f);
    EXPECT_TRUE(entry.candidates().empty());

    MatchCandidate out;
    // A mark that shows whether a bestCandidate() call that finds nothing still writes to its
    // output.
    out.weight = 77;
    EXPECT_FALSE(entry.bestCandidate(out));
    EXPECT_EQ(out.weight, 77);
}

TEST(MatchEntry, CandidateForms)
{
    const MatchCandidate fresh;
    EXPECT_EQ(fresh.linkId, -1);
    EXPECT_EQ(fresh.streetId, -1);
    EXPECT_EQ(fresh.onStreet, 1);
    EXPECT_EQ(fresh.distance, -1);
    EXPECT_EQ(fresh.onRoute, 0);

    GpsFix fix;
    fix.Longitude = 12.5f;
    fix.Latitude = 49.0f;
    fix.Course = 181;
    fix.Speed = 42;
    const MatchCandidate raw = MatchCandidate::raw(fix);
    EXPECT_EQ(raw.matchedPoint.x, 12.5f);
    EXPECT_EQ(raw.matchedPoint.y, 49.0f);
    EXPECT_EQ(raw.course, 181);
    EXPECT_EQ(raw.speed, 42);
    EXPECT_EQ(raw.onStreet, 0);
    EXPECT_EQ(raw.linkId, -1);
    EXPECT_EQ(raw.distance, -1);

    // The position (1, 1) is projected onto the segment from (0, 0) to (2, 0), which gives (1, 0).
    // The one id fills both linkId and streetId.
    const MatchCandidate street = MatchCandidate::street(7, { 0, 0 }, { 2, 0 }, { 1, 1 });
    EXPECT_EQ(street.linkId, 7);
    EXPECT_EQ(street.streetId, 7);
    EXPECT_FLOAT_EQ(street.matchedPoint.x, 1.0f);
    EXPECT_FLOAT_EQ(street.matchedPoint.y, 0.0f);
    EXPECT_EQ(street.segmentEnd.x, 2.0f);
    EXPECT_EQ(street.onStreet, 1);
    EXPECT_EQ(street.course, 0);
    EXPECT_EQ(street.distance, -1);
}

TEST(MatchEntry, ToPositionRecordTakesTheFirstCandidate)
{
    MatchEntry entry;
    GpsFix fix;
    fix.Longitude = -11.5f;
    fix.Latitude = -33.25f;
    fix.HDOP = 0.9f;
    entry.setFix(fix);

    // Without a candidate the fix is still carried over, while the match fields keep their none
    // markers.
    PositionRecord none = toPositionRecord(entry);
    EXPECT_EQ(none.Longitude, -11.5f);
    EXPECT_EQ(none.Latitude, -33.25f);
    EXPECT_EQ(none.linkId, -1);
    EXPECT_EQ(none.streetId, -1);
    EXPECT_EQ(none.onStreet, 0);
    EXPECT_EQ(none.matchedPoint.x, 0.0f);

    MatchCandidate a = MatchCandidate::street(5, { 1, 2 }, { 3, 2 }, { 2, 3 });
    a.course = 90;
    a.speed = 30;
    MatchCandidate b = MatchCandidate::raw(fix);
    const MatchCandidate both[] = { a, b };
    // Appending keeps order and duplicates: a, b and then b again make three entries, with the raw
    // b (linkId -1) at index 1.
    entry.appendCandidates(both, both + 2);
    entry.appendCandidates(both + 1, both + 2);
    ASSERT_EQ(entry.candidates().size(), 3u);
    EXPECT_EQ(entry.candidates()[1].linkId, -1);

    const PositionRecord record = toPositionRecord(entry);
    EXPECT_EQ(record.HDOP, 0.9f);
    EXPECT_EQ(record.linkId, 5);
    EXPECT_EQ(record.streetId, 5);
    EXPECT_EQ(record.matchedCourse, 90);
    EXPECT_EQ(record.matchedSpeed, 30);
    EXPECT_EQ(record.onStreet, 1);
    EXPECT_EQ(record.segmentStart.x, 1.0f);
    EXPECT_EQ(record.segmentEnd.x, 3.0f);
    EXPECT_FLOAT_EQ(record.matchedPoint.x, 2.0f);
}

} // namespace
