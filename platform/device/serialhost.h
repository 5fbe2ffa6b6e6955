// Serial ports on host terminals: the back-end behind a mapped "COMn:".
// Internal to platform/device.
#pragma once

#include <memory>
#include <string>
#include <termios.h>

#include "platform/device/serial.h"

namespace platform::serial {

// The host speed constant of a baud rate, or B0 when the host has none.
speed_t hostSpeed(DWORD baud);
// The baud rate of a host speed constant, or 0.
DWORD baudOf(speed_t speed);

// True when the host can apply every field of the record that it acts on.
[[nodiscard]] bool dcbApplicable(const DCB& dcb);

// A port on the host terminal at `path` (a character device that is a
// terminal; anything else fails to open with ERROR_FILE_NOT_FOUND).
std::shared_ptr<SerialDevice> makeHostTerminal(std::string path);

} // namespace platform::serial
