/*
 * Derives one cache size from the free memory at the first request and keeps it for the process.
 */
#include "roadnet/cachebudget.h"

#include "foundation/profile.h"
#include "platform/kernel/memory.h"

#include <algorithm>
#include <atomic>

namespace roadcache {

namespace {

// 0 until computed. Networks are opened one at a time; the atomic keeps the
// odd concurrent reader well defined.
std::atomic<std::uint32_t> g_budget { 0 };

} // namespace

std::uint32_t budgetKilobytes(std::uint32_t availPhys, std::uint32_t availVirtual, std::uint32_t percent)
{
    // Shifting to KB first keeps the product within 32 bits for percentages up to 1024. At 20
    // percent, 16 MB free gives 16384 * 20 / 100 = 3276 KB; 4 MB gives 819, raised to 1536.
    const std::uint32_t kb = (std::min(availPhys, availVirtual) >> 10) * percent / 100;
    return std::clamp(kb, kMinBudgetKb, kMaxBudgetKb);
}

std::uint32_t processBudget(const WCHAR* profile)
{
    std::uint32_t budget = g_budget.load(std::memory_order_relaxed);
    if (budget != 0)
        return budget;
    const int percent = ProfileReadInt(u"Preferences", u"CacheMaxPercent", profile, kDefaultPercent);
    MEMORYSTATUS status {};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    budget = budgetKilobytes(status.dwAvailPhys, status.dwAvailVirtual, std::uint32_t(percent));
    // The clamp keeps the result above 0, so a stored budget is never mistaken for "not computed".
    g_budget.store(budget, std::memory_order_relaxed);
    return budget;
}

void resetForTests() { g_budget.store(0, std::memory_order_relaxed); }

} // namespace roadcache
