// Every test program starts with the device's power status unknown, whatever
// the host's own power supply: a test that wants one sets a status
// (platform::device::setPowerStatus) or names a supply folder of its own.
#include "platform/device/device.h"

namespace {

[[maybe_unused]] const bool kPowerUnknown = [] {
    platform::device::setPowerStatus(AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN);
    return true;
}();

} // namespace
