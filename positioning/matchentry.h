// The map matcher's records: one candidate position for a fix, and a fix with
// its candidates, best first. Plain values like the GPS fix they carry; the
// position thread turns an entry into the PositionRecord it emits.
#pragma once

#include "foundation/geometry.h"
#include "positionrecords/positionrecords.h"

#include <cstdint>
#include <vector>

// The fix a receiver reports when it has no device, lost it or received
// nothing usable: every field at its new-record value, HDOP -2.
GpsFix noDataFix();

// One possible matched position of a fix.
struct MatchCandidate {
    FloatPoint matchedPoint { 0, 0 }; // nearest point of the segment, or the fix position
    FloatPoint segmentStart { 0, 0 }; // segment ends in the direction of travel
    FloatPoint segmentEnd { 0, 0 };
    std::int32_t linkId = gpsmarkers::noLink; // -1: made from the raw fix
    std::int32_t streetId = gpsmarkers::noLink; // linkId for a street candidate
    std::int16_t course = 0; // degrees
    std::int16_t speed = 0; // in the unit of the fix's Speed
    std::uint8_t onStreet = 1;
    std::int32_t distance = -1; // metres from the fix; -1 when not measured
    std::uint8_t onRoute = 0;
    std::int32_t weight = 0;
    std::int32_t percent = 0; // share of the weight

    // The fix's own position, course and speed, off the street.
    static MatchCandidate raw(const GpsFix& fix);
    // The point of the segment from `start` to `end` nearest to the fix
    // position `at`, on street `linkId`.
    static MatchCandidate street(
        std::int32_t linkId, const FloatPoint& start, const FloatPoint& end, const FloatPoint& at);
};

// A fix and its candidates; the first candidate is the best. A new entry's fix
// has every field 0 (not the GpsFix defaults) and no candidate.
class MatchEntry {
public:
    MatchEntry();

    void setFix(const GpsFix& fix) { m_fix = fix; }
    GpsFix& fix() { return m_fix; }
    const GpsFix& fix() const { return m_fix; }
    std::vector<MatchCandidate>& candidates() { return m_candidates; }
    const std::vector<MatchCandidate>& candidates() const { return m_candidates; }

    // Copies the first candidate into `out`; false, `out` untouched, when
    // there is none.
    bool bestCandidate(MatchCandidate& out) const;
    // Appends [first, last) in order.
    void appendCandidates(const MatchCandidate* first, const MatchCandidate* last);

private:
    GpsFix m_fix;
    std::vector<MatchCandidate> m_candidates;
};

// A new PositionRecord with the entry's fix and, when it has one, the matched
// fields of its best candidate.
PositionRecord toPositionRecord(const MatchEntry& entry);
