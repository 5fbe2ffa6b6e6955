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

int getBacklightLevel()
{
    DWORD level = 0;
    KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 9, nullptr, 0, &level);
    return level <= 8 ? static_cast<int>(level) : -1;
}
