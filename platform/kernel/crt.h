// The device C runtime's pseudo-random generator. The host C library owns the
// global srand and rand and draws quite differently, so code that must draw
// as the device does uses these. Each thread has its own state, seeded with
// 1 until its first srand.
#pragma once

#include <cstdint>

namespace platform {

// The largest value rand returns.
inline constexpr int kRandMax = 32767;

void srand(std::uint32_t seed);
// x = x * 214013 + 2531011 (modulo 2^32), then bits 16 to 30 of x.
int rand();

} // namespace platform
