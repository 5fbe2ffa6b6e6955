// Every test program starts with the device's power status unknown, whatever
// the host's own power supply: a test that wants one sets a status
// (platform::device::setPowerStatus) or names a supply folder of its own.
// The programs a test starts as processes of their own find no host battery
// either: the environment names a supply folder that cannot exist, which is
// a device on mains without a battery.
#include "platform/device/device.h"

#include <cstdlib>

namespace {

[[maybe_unused]] const bool kPowerUnknown = [] {
    platform::device::setPowerStatus(AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN);
    ::setenv("TREKKO_POWER_SUPPLY", "/dev/null/no-power-supply", 0);
    return true;
}();

} // namespace
