// The distance and speed texts that the driver sees and hears, in metric or
// imperial units. Their exact form matters beyond the screen: guidance looks
// the rounded distance text up as the key of its spoken-distance table.
#pragma once

#include <cstdint>
#include <string>

// Unit choice passed by the caller: imperial units, and feet instead of yards
// for short imperial distances.
struct DistanceUnits {
    bool imperial;
    bool feet;
};

// Style 0: the number alone; style 1: number and unit; style 2: number and
// unit, with the imperial switch from yards to miles at half a mile instead of
// one mile and short imperial distances in hundreds. Metres from the whole
// 32-bit range are accepted.
std::u16string formatDistance(std::int32_t metres, int style, bool imperial, bool feet);

// formatDistance with style 2.
std::u16string formatDistanceShort(std::int32_t metres, bool imperial, bool feet);

// Metric distances from 1000 to 10000 m are first cut to whole kilometres;
// then style 1, or style 0 for the form without unit.
std::u16string formatDistanceRounded(std::int32_t metres, bool imperial, bool feet);
std::u16string formatDistanceRoundedNoUnit(std::int32_t metres, bool imperial, bool feet);

// "<value> km/h" or "<value> mph"; a negative speed gives "- " and the unit.
std::u16string formatSpeed(std::int32_t kmh, bool imperial);

// Two parts: "<km>km<m>m" (kilometres left out when 0), or "<mi>mls<yd>yd"
// (or feet) from the distance in whole yards. The distance is read as an
// unsigned number of metres.
std::u16string formatDistanceLong(DistanceUnits units, std::int32_t metres);
