/*
 * Copies a file's bytes into a newly created target. On failure it returns false with the side at
 * fault in fault and the cause in errno, after removing any target it created.
 */
#include "platform/files/filecopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace platform {

bool copyRegularFile(
    const std::string& source, const std::string& target, mode_t mode, bool flush, CopyFault& fault)
{
    fault = CopyFault::Source;
    // O_NONBLOCK keeps this open from waiting on a FIFO without a writer.
    const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    // With O_EXCL an existing target fails here with EEXIST, before the unlink below could delete
    // it.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        fault = CopyFault::Target;
        errno = err;
        return false;
    }
    fault = CopyFault::None;
    int err = 0;
    std::vector<char> buffer(std::size_t(1) << 16);
    while (fault == CopyFault::None) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            fault = CopyFault::Source;
        }
        if (n <= 0)
            break;
        // A write may be short: if 40000 of 65536 bytes go out, the next pass sends the other
        // 25536.
        for (ssize_t done = 0; fault == CopyFault::None && done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w > 0) {
                done += w;
            } else if (w == 0 || errno != EINTR) {
                err = w < 0 ? errno : EIO;
                fault = CopyFault::Target;
            }
        }
    }
    if (fault == CopyFault::None && flush && ::fsync(out) != 0) {
        err = errno;
        fault = CopyFault::Target;
    }
    // Closing can report a delayed write error; an earlier fault keeps its own cause.
    if (::close(out) != 0 && fault == CopyFault::None) {
        err = errno;
        fault = CopyFault::Target;
    }
    ::close(in);
    if (fault == CopyFault::None)
        return true;
    ::unlink(target.c_str());
    // Restored last, since close and unlink may change errno.
    errno = err;
    return false;
}

} // namespace platform
