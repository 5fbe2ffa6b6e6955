/*
 * Keeps the two unit flags and passes them to the formatters that take units as arguments. Each
 * flag is a relaxed atomic of its own, so a reader on another thread may see one changed before
 * the other.
 */
#include "controls/unittexts.h"

#include "foundation/unitformat.h"
#include "platform/ui/winuser.h"

#include <atomic>

namespace {

std::atomic<std::uint8_t> imperialFlag { 0 };
std::atomic<std::uint8_t> usFlag { 0 };

void resetUnitFlags()
{
    imperialFlag.store(0, std::memory_order_relaxed);
    usFlag.store(0, std::memory_order_relaxed);
}

void hookUnitReset()
{
    // The static's initialiser runs once, so repeated setUnitFlags() calls register the hook a
    // single time. The comma expression only supplies a value to initialise it with.
    static const bool hooked = (platform::ui::addResetHook(&resetUnitFlags), true);
    static_cast<void>(hooked);
}

} // namespace

void setUnitFlags(bool imperial, bool us)
{
    hookUnitReset();
    imperialFlag.store(imperial ? 1 : 0, std::memory_order_relaxed);
    usFlag.store(us ? 1 : 0, std::memory_order_relaxed);
}

bool isImperial() { return imperialFlag.load(std::memory_order_relaxed) != 0; }

bool isUs() { return usFlag.load(std::memory_order_relaxed) != 0; }

void formatDistanceShort(std::u16string& out, std::int32_t metres)
{
    out = formatDistanceShort(metres, isImperial(), isUs());
}

std::u16string formatDistanceLong(std::int32_t metres)
{
    return formatDistanceLong(DistanceUnits { isImperial(), isUs() }, metres);
}

void formatSpeed(std::u16string& out, std::int32_t kmh) { out = formatSpeed(kmh, isImperial()); }

std::int64_t atLeastOneMinute(std::int64_t seconds) { return seconds > 0 && seconds < 60 ? 60 : seconds; }
