// Replacing a file as one step: readers see the old content or the new, never
// a mixture, and a failed write leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/wstdio.h"
#include "platform/kernel/lasterror.h"
#include "platform/wintypes.h"

namespace platform {

// Writes `bytes` to a temporary file with a unique name in the folder of
// `hostPath`, flushes it to the disk and renames it over `hostPath`. On
// failure the temporary file is removed, the old file is untouched, the
// last error is set, errno tells the system's reason (EFBIG under a file
// size limit, ENOSPC on a full card) and the result is false. A `hostPath` that is a symbolic
// link is written where it leads: the link stays. The temporary file is
// locked from its making until it is renamed or removed, and the leftovers
// of earlier writes of the same file are removed first.
//
// An existing file is replaced only where DeleteFileW and MoveFileW would
// let it go: a read-only file or a folder fails with ERROR_ACCESS_DENIED, a
// file that another handle or stream holds open without FILE_SHARE_DELETE
// with ERROR_SHARING_VIOLATION. The caller's own stream `ownInput`, through
// which it read the old content, does not count.
[[nodiscard]] bool replaceFileAtomically(
    const std::string& hostPath, std::string_view bytes, const WFILE* ownInput = nullptr);

// Puts a file written whole beside another in its place, for a file too
// large to be held in memory: nothing is copied. Flushes the file
// `writtenHostPath` (which lies in the folder of
// `hostPath`) to the disk, renames it over `hostPath` and makes the rename
// durable. A `hostPath` that is a symbolic link stays: the file it leads to
// is replaced, and where that lies on another file system, the written file
// is copied beside it first (and removed once the copy took its place). An
// existing file is replaced only where DeleteFileW and MoveFileW
// would let it go: a read-only file or a folder fails with
// ERROR_ACCESS_DENIED, a file another handle or stream holds open without
// FILE_SHARE_DELETE with ERROR_SHARING_VIOLATION. On failure the last error
// and errno are set, the old file is untouched and the written file stays
// where it was (for the caller to remove).
[[nodiscard]] bool placeWrittenFile(const std::string& writtenHostPath, const std::string& hostPath);

// How lockNamedFile ended.
enum class NamedLock {
    Held, // locked, and the name leads to the file locked
    Moved, // locked, but the name leads elsewhere now, or nowhere
    Failed, // not locked: the file system has no such locks, or another holds it and `wait` is false
};

// Takes the exclusive lock (flock) of the file open as `fd`, waiting for
// another holder when `wait` is set, and then checks that `hostPath` still
// leads to that file (through a symbolic link, too): a program that replaced
// the file by a rename while this one waited leaves the lock on a file that
// is gone. On Moved the caller lets the descriptor go and opens the name
// again.
[[nodiscard]] NamedLock lockNamedFile(int fd, const std::string& hostPath, bool wait = true);

// Removes what writes of `hostPath` that ended before their rename (the
// process was killed, the power went) left in its folder: the temporary
// files ".NAME.XXXXXX" of its name (of the file a link leads to). A
// temporary file that a write still holds (it is locked from its making to
// its rename) stays. Returns the number removed.
int removeLeftoverTemporaries(const std::string& hostPath);

// For tests: the next `count` replaces on the calling thread fail as a
// refused rename does: the temporary file is written and removed again, the
// old file stays, the last error is `error` and errno EIO. A count of 0
// cancels.
void failNextReplaces(int count = 1, DWORD error = ERROR_ACCESS_DENIED);

} // namespace platform
