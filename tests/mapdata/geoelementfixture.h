// The fixtures that geoelement_test.cpp and geoelement_threads_test.cpp share.
#pragma once

#include "mapdata/engine/geoelement.h"

#include "testsupport/mapdata/elementdatawriter.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace {

using testsupport::CoordBlockEncoder;

// Multi-byte fields are low byte first: bytes 0 to 3 read as 0x12345678 and bytes 8 and 9 as
// 0xABCD, the values the tests expect. Byte 11 holds the letter that picks the class.
std::array<std::uint8_t, 16> recordWith(char letter)
{
    std::array<std::uint8_t, 16> r {};
    r[0] = 0x78;
    r[1] = 0x56;
    r[2] = 0x34;
    r[3] = 0x12;
    r[8] = 0xCD;
    r[9] = 0xAB;
    r[11] = std::uint8_t(letter);
    return r;
}

// The element keeps the record's address as well, so pass a named array that outlives the handle.
// The handle is empty if the data does not suffice.
GeoElementHandle make(
    const std::array<std::uint8_t, 16>& record, const std::vector<std::uint8_t>& data, std::uint32_t mode = 0)
{
    return GeoElement::create(record.data(), data.data(), data.size(), mode);
}
// The element points into its data, which must outlive it.
GeoElementHandle make(const std::array<std::uint8_t, 16>&, std::vector<std::uint8_t>&&, std::uint32_t = 0)
    = delete;

bool same(const IntPoint& a, const IntPoint& b) { return a.x == b.x && a.y == b.y; }

} // namespace
