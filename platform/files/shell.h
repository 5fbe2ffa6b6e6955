// Shell folders of the device.
#pragma once

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

inline constexpr int CSIDL_PERSONAL = 5;

// The device path of a special folder into path (at least MAX_PATH
// characters): CSIDL_PERSONAL is "\My Documents", created when `create` is set
// and it does not exist. FALSE for any other folder.
BOOL SHGetSpecialFolderPath(HWND hwndOwner, LPWSTR path, int csidl, BOOL create);
