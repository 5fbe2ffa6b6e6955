// A decoded ALERT-C traffic message as the RDS-TMC decoder delivers it: a
// 22-byte block and the local time at which its first group arrived.
//
// The block, byte by byte (never overlaid by a struct):
//   0-1   block A of the first group, high byte first (the PI code)
//   2     location table number << 2 | block B bits 9-8
//   3     low byte of block B: programme type bits 2-0 (bits 7-5), T = 0
//         (bit 4), F (bit 3: 1 single group, 0 multi-group), bits 2-0 the
//         duration of a single-group message, 0 for a multi-group one
//   4-5   block C of the first group, high byte first (bit 15 diversion or
//         first-group flag, bit 14 direction, bits 13-11 extent, 10-0 event)
//   6-7   block D of the first group, high byte first (location code)
//   8-21  free-format data of a multi-group message: 28 bits of each
//         following group (block C bits 11-0, then block D), groups 2 to 5
//         in order from the most significant bit of byte 8; zero elsewhere
//
// The block alone identifies a message: two messages are the same when their
// 22 bytes are equal, whatever their time stamps.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>

struct TmcRawMessage {
    static constexpr std::size_t kBlockSize = 22;

    std::array<std::uint8_t, kBlockSize> block {};
    std::uint32_t timeStamp = 0; // local time, seconds since 1970-01-01

    // Byte order of the blocks (memcmp); the time stamp takes no part.
    friend bool operator==(const TmcRawMessage& a, const TmcRawMessage& b)
    {
        return std::memcmp(a.block.data(), b.block.data(), kBlockSize) == 0;
    }
    friend std::strong_ordering operator<=>(const TmcRawMessage& a, const TmcRawMessage& b)
    {
        const int order = std::memcmp(a.block.data(), b.block.data(), kBlockSize);
        return order < 0 ? std::strong_ordering::less
            : order > 0  ? std::strong_ordering::greater
                         : std::strong_ordering::equal;
    }

    // The fields of the block.
    std::uint16_t pi() const { return static_cast<std::uint16_t>(block[0] << 8 | block[1]); }
    int tableNumber() const { return block[2] >> 2; }
    bool singleGroup() const { return (block[3] & 0x08) != 0; }
    int duration() const { return block[3] & 0x07; }
    bool diversion() const { return (block[4] & 0x80) != 0; }
    bool direction() const { return (block[4] & 0x40) != 0; }
    int extent() const { return (block[4] >> 3) & 0x07; }
    int event() const { return (block[4] & 0x07) << 8 | block[5]; }
    std::uint16_t location() const { return static_cast<std::uint16_t>(block[6] << 8 | block[7]); }
};
