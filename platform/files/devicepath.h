// Device paths: the device's own path names mapped to host paths under the
// device root.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>

#include "platform/wintypes.h"

namespace platform {

enum class PathStatus { Ok, NotFound, PathNotFound, AccessDenied, Invalid };

// Maps a device path ("\Storage Card\maps\x.fsr", "/Windows/a.ini",
// relative = against "\") to the host path under deviceRoot(), resolving
// every existing component without regard to case; a missing last
// component is kept as given (NotFound, host path still filled so the file
// can be created); a missing folder gives PathNotFound; leaving the root
// gives AccessDenied. "." and ".." are resolved by name and never climb
// above the root; a symbolic link whose target lies outside the root gives
// AccessDenied. Names with characters the device forbids (control
// characters, < > : " | ? *) or broken UTF-16 give Invalid.
[[nodiscard]] PathStatus mapDevicePath(std::u16string_view devicePath, std::string& hostPath);
// The same; with Ok also the status of what the path names (a link inside
// the root followed), which the lookup read anyway.
[[nodiscard]] PathStatus mapDevicePath(
    std::u16string_view devicePath, std::string& hostPath, struct stat& named);

// Whether `hostPath` is a symbolic link that device paths refuse: one that
// leads outside the device root, or to no file (nowhere, or round in a
// circle). Such a settings file is neither read nor written, and never
// replaced: the first time the path is found so for a reason (again, after
// it was found well), one stderr line names it by `name` (its device path)
// and says why.
[[nodiscard]] bool refusedLink(std::u16string_view name, const std::string& hostPath);

// Sets GetLastError from a PathStatus (ERROR_FILE_NOT_FOUND, …).
void setLastErrorFromPathStatus(PathStatus);

// The Windows error code for a host errno value.
DWORD errorFromErrno(int err);

// SetLastError(errorFromErrno(err)).
void setLastErrorFromErrno(int err);

} // namespace platform
