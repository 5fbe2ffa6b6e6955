#include "foundation/backlight.h"

#include "platform/device/device.h"

bool setBacklightLevel(int level)
{
    // The driver takes the level as the input size: a negative level would
    // reach it as a huge size.
    if (level < 0 || level > 8)
        return false;
    return KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, static_cast<DWORD>(level), nullptr, 0, nullptr)
        != FALSE;
}
