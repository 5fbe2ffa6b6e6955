// The memory budget of all road-network page caches of the process, in
// kilobytes: a share of the free memory, kept between 1536 and 4096 KB.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>

namespace roadcache {

inline constexpr std::uint32_t kMinBudgetKb = 1536;
inline constexpr std::uint32_t kMaxBudgetKb = 4096;
inline constexpr int kDefaultPercent = 20;

// (the smaller of the free physical and free virtual memory, in KB) × percent
// / 100 in unsigned 32-bit arithmetic, then clamped to 1536-4096.
std::uint32_t budgetKilobytes(std::uint32_t availPhys, std::uint32_t availVirtual, std::uint32_t percent);

// The process-wide budget: computed on the first call from GlobalMemoryStatus
// and the profile's "CacheMaxPercent", then the same for every later network
// whatever its own percentage.
std::uint32_t processBudget(const WCHAR* profile);

// Forgets the process-wide budget, so that the next network computes it anew.
void resetForTests();

} // namespace roadcache
