// RDS groups as four 16-bit blocks A to D, and the test for the TMC system
// group shared by the decoder and the tuner driver's group filter.
#pragma once

#include <cstdint>

// The application identifier of ALERT-C in block D of a group 3A.
inline constexpr std::uint16_t kAlertCApplicationId = 0xCD46;

// Group type (0-15) and version B of block B.
inline int rdsGroupType(std::uint16_t b) { return b >> 12; }
inline bool rdsVersionB(std::uint16_t b) { return (b & 0x0800) != 0; }

// A TMC system group carrying a location table number: group 3A, variant 0
// (block C bits 15-14 clear) and the ALERT-C identifier in block D. Other
// applications announced in 3A (RadioText Plus and the like) carry no table
// number even when their block C happens to be below 0x4000.
inline bool isTmcSystemGroup(std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    return rdsGroupType(b) == 3 && !rdsVersionB(b) && c < 0x4000 && d == kAlertCApplicationId;
}

// The location table number of a TMC system group: block C bits 11-6.
inline int tmcTableNumber(std::uint16_t c) { return (c >> 6) & 0x3F; }
