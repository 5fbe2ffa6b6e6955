/*
 * Builds candidate positions from a raw fix or a street segment, and flattens an entry into one
 * output record. Nothing here sorts: the front candidate counts as the best, so callers must order
 * the list before converting.
 */
#include "positioning/matchentry.h"

GpsFix noDataFix()
{
    GpsFix fix;
    fix.HDOP = gpsmarkers::hdopNoData;
    return fix;
}

MatchCandidate MatchCandidate::raw(const GpsFix& fix)
{
    MatchCandidate c;
    c.matchedPoint = { fix.Longitude, fix.Latitude };
    c.course = fix.Course;
    c.speed = fix.Speed;
    // Needed because a new candidate starts with onStreet 1; linkId stays noLink.
    c.onStreet = 0;
    return c;
}

MatchCandidate MatchCandidate::street(
    std::int32_t linkId, const FloatPoint& start, const FloatPoint& end, const FloatPoint& at)
{
    MatchCandidate c;
    // Writes the point into the second argument. Course, speed and distance keep their defaults,
    // so the caller fills them in.
    nearestPointOnSegment(at, c.matchedPoint, start, end);
    c.segmentStart = start;
    c.segmentEnd = end;
    c.linkId = linkId;
    c.streetId = linkId;
    return c;
}

MatchEntry::MatchEntry()
{
    m_fix.Longitude = 0;
    m_fix.Latitude = 0;
    m_fix.PositionTolerance = 0;
    m_fix.Altitude = 0;
    m_fix.MaxStatError = 0;
    m_fix.Satellites = 0;
    m_fix.Course = 0;
    m_fix.CourseTolerance = 0;
    m_fix.Speed = 0;
    m_fix.SpeedTolerance = 0;
    m_fix.HDOP = 0;
    m_fix.TimeUTC = 0;
    m_fix.TickCount = 0;
}

bool MatchEntry::bestCandidate(MatchCandidate& out) const
{
    if (m_candidates.empty())
        return false;
    out = m_candidates.front();
    return true;
}

void MatchEntry::appendCandidates(const MatchCandidate* first, const MatchCandidate* last)
{
    // The range must not point into this entry's own list, as insert may reallocate it.
    m_candidates.insert(m_candidates.end(), first, last);
}

PositionRecord toPositionRecord(const MatchEntry& entry)
{
    PositionRecord record;
    // Assigns only the GpsFix base; without a candidate the matched fields keep their new-record
    // values.
    static_cast<GpsFix&>(record) = entry.fix();
    MatchCandidate best;
    if (entry.bestCandidate(best)) {
        record.matchedPoint = best.matchedPoint;
        record.segmentStart = best.segmentStart;
        record.segmentEnd = best.segmentEnd;
        record.linkId = best.linkId;
        record.streetId = best.streetId;
        record.matchedCourse = best.course;
        record.matchedSpeed = best.speed;
        record.onStreet = best.onStreet;
    }
    return record;
}
