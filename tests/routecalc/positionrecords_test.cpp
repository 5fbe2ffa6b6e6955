/*
 * Pins the values that a default-made GpsFix and PositionRecord start with, and checks at compile
 * time that both can be copied as plain bytes.
 */
#include "positionrecords/positionrecords.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

TEST(PositionRecords, NewRecordsCarryTheNoneMarkers)
{
    const GpsFix fix;
    EXPECT_EQ(fix.Longitude, 0.0f);
    EXPECT_EQ(fix.Latitude, 0.0f);
    // A tolerance of 0 is a value of its own, so "none" has to be -1. Course, speed and the
    // coordinates start at plain 0, which by itself cannot tell an unset field from a real zero.
    EXPECT_EQ(fix.PositionTolerance, -1);
    EXPECT_EQ(fix.Altitude, -5000.0f);
    EXPECT_EQ(fix.MaxStatError, -1);
    EXPECT_EQ(fix.Satellites, -1);
    EXPECT_EQ(fix.Course, 0);
    EXPECT_EQ(fix.CourseTolerance, -1);
    EXPECT_EQ(fix.Speed, 0);
    EXPECT_EQ(fix.SpeedTolerance, -1);
    EXPECT_EQ(fix.HDOP, -3.0f);
    EXPECT_EQ(fix.TimeUTC, 0);
    EXPECT_EQ(fix.TickCount, 0u);

    const PositionRecord record;
    EXPECT_EQ(record.PositionTolerance, -1);
    EXPECT_EQ(record.HDOP, -3.0f);
    EXPECT_EQ(record.Altitude, -5000.0f);
    EXPECT_EQ(record.matchedPoint.x, 0.0f);
    EXPECT_EQ(record.matchedPoint.y, 0.0f);
    EXPECT_EQ(record.segmentStart.x, 0.0f);
    EXPECT_EQ(record.segmentEnd.y, 0.0f);
    EXPECT_EQ(record.linkId, -1);
    EXPECT_EQ(record.streetId, -1);
    EXPECT_EQ(record.matchedCourse, 0);
    EXPECT_EQ(record.matchedSpeed, 0);
    EXPECT_EQ(record.onStreet, 0);

    // Plain values: copied field by field, owning nothing.
    static_assert(std::is_trivially_copyable_v<GpsFix>);
    static_assert(std::is_trivially_copyable_v<PositionRecord>);
}

} // namespace
