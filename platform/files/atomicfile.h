// Replacing a file as one step: readers see the old content or the new, never
// a mixture, and a failed write leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes `bytes` to a temporary file with a unique name in the folder of
// `hostPath`, flushes it to the disk and renames it over `hostPath`. On
// failure the temporary file is removed, the old file is untouched, the
// last error is set and the result is false.
bool replaceFileAtomically(const std::string& hostPath, std::string_view bytes);

} // namespace platform
