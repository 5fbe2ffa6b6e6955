// Putting a file that was written whole beside another in that one's place,
// in one step: readers see the old file or the new one, never a mixture, and
// nothing is copied (the file may be large).
#pragma once

#include <string>

#include "platform/kernel/lasterror.h"

namespace platform {

// Flushes the file `writtenHostPath` (which lies in the folder of
// `hostPath`) to the disk, renames it over `hostPath` and makes the rename
// durable. An existing file is replaced only where DeleteFileW and MoveFileW
// would let it go: a read-only file or a folder fails with
// ERROR_ACCESS_DENIED, a file another handle or stream holds open without
// FILE_SHARE_DELETE with ERROR_SHARING_VIOLATION. On failure the last error
// is set, the old file is untouched and the written file stays where it was
// (for the caller to remove).
[[nodiscard]] bool placeWrittenFile(const std::string& writtenHostPath, const std::string& hostPath);

} // namespace platform
