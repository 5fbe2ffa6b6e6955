// The device's state file: the input is devicestate.ini. Parses it directly,
// then reads the level through the backlight call with the file at the root.
#include "fuzz/fuzzroot.h"

#include "platform/device/device.h"
#include "platform/files/deviceroot.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const DWORD parsed = platform::device::backlightFromDeviceState(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed > 8)
        std::abort();
    fuzz::putDeviceFile(u"\\devicestate.ini", data, size);
    platform::setDeviceRoot(platform::deviceRoot()); // read again, as a new process does
    DWORD level = 0xFFFF;
    KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 9, nullptr, 0, &level);
    if (level != parsed)
        std::abort();
    fuzz::reachedOpen();
    return 0;
}
