// Copying one regular file into a new one, every read and write checked: a
// full card (ENOSPC) or a file size limit (EFBIG) fails the copy instead of
// cutting it short.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// Whose fault a failed copy was.
enum class CopyFault {
    None,
    Source, // the source could not be opened or read
    Target, // the new file could not be made or written (or flushed)
};

// Copies the regular file `source` (a symbolic link to one is followed) into
// `target`, which is made here with `mode` less the umask and must not exist
// (EEXIST). With `flush` the new file is flushed to the disk before it is
// closed. The source is opened without waiting, so that a FIFO put in its
// place meanwhile cannot hold the copy up. False with errno and `fault` set;
// a new file that was made is removed again.
[[nodiscard]] bool copyRegularFile(
    const std::string& source, const std::string& target, mode_t mode, bool flush, CopyFault& fault);

} // namespace platform
