// Scrambling of .fsr data pages and page index: a 32-bit linear congruential
// generator XORed over the block's little-endian words. The constants belong to
// the file format: the table writer and every reader share them, so they stay
// here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fsrscramble {

// Full period modulo 2^32: the multiplier is 1 modulo 4 and the addend is odd.
inline constexpr std::uint32_t kMultiplier = 0x2C9277B5u;
inline constexpr std::uint32_t kAddend = 0x7A3D5B29u;
// Seed of the page index; data page p (1 = first data page) starts from p - 1.
inline constexpr std::uint32_t kIndexSeed = 0x5EED1DC5u;

inline constexpr std::uint32_t pageSeed(std::uint32_t pageNumber) { return pageNumber - 1; }

// Scrambles or unscrambles (the same operation) a block in place. For each whole
// 32-bit word in turn the state advances, state = state * kMultiplier + kAddend,
// and the word is XORed with it; a tail of fewer than 4 bytes stays unchanged.
inline void scrambleBlock(std::uint8_t* data, std::size_t size, std::uint32_t seed)
{
    std::uint32_t state = seed;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        state = state * kMultiplier + kAddend;
        data[i] ^= std::uint8_t(state);
        data[i + 1] ^= std::uint8_t(state >> 8);
        data[i + 2] ^= std::uint8_t(state >> 16);
        data[i + 3] ^= std::uint8_t(state >> 24);
    }
}

} // namespace fsrscramble
