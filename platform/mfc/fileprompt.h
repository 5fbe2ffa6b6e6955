// The open-file prompt drawn by the platform itself, for display backends
// whose handler shows it: a modal dialog with the prompt's title, a one-line
// edit holding a device path, OK and Cancel.
#pragma once

#include "platform/mfc/commdlg.h"

namespace platform::mfc {

// Runs the prompt on the calling (user-interface) thread. The edit starts at
// the initial folder, or "\" without one. OK is taken only for a path that
// exists in the device root; otherwise the prompt stays and beeps.
OpenFileAnswer runOpenFilePrompt(const OpenFileCall& call);

// The control ids of the prompt, for tests.
inline constexpr int kOpenFilePathEdit = 100;

} // namespace platform::mfc
