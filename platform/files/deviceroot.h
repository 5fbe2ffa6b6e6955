// The device root: the host folder that holds the device's whole file system.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The host path of the device root. Until a program or test sets one, it is
// taken from the environment variable TREKKO_ROOT, else the current folder.
std::string deviceRoot();

// Sets the device root (a host folder); used by the command-line option
// --root and by test fixtures.
void setDeviceRoot(const std::string& hostPath);

// Counts the calls of setDeviceRoot. A caller that compared the root at one
// count knows it unchanged while the count stays, without copying it again.
std::uint64_t deviceRootGeneration();

} // namespace platform
