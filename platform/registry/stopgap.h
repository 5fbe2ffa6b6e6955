// Small private helpers for the registry and module code. The file helpers
// stand in for the file layer until it is in the tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace platform::stopgap {

// Compares names without regard to case, as the device does.
int compareNoCase(std::u16string_view a, std::u16string_view b) noexcept;
inline bool equalNoCase(std::u16string_view a, std::u16string_view b) noexcept
{
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

// Writes a temporary file in the target's folder and renames it over the
// target; the old file stays intact when anything fails.
bool replaceFileAtomically(const std::string& hostPath, std::string_view bytes);

// Maps a device path ("\Windows\x.dll", "/a/b") to a host path below the
// device root, resolving each existing component without regard to case.
// Fails for a path that would leave the root.
bool mapDevicePath(std::u16string_view devicePath, std::string& hostPath);

} // namespace platform::stopgap
