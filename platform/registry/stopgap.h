// Small private helpers for the registry, module and device code. They stand
// in for the text and file layers until those are in the tree, and are then
// replaced by calls to them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace platform::stopgap {

// UTF-8 <-> UTF-16. Malformed input becomes U+FFFD; never reads past the end.
std::u16string utf8ToWide(std::string_view text);
std::string wideToUtf8(std::u16string_view text);

// Case folding for names compared without regard to case (ASCII and Latin-1).
WCHAR foldCase(WCHAR c) noexcept;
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
