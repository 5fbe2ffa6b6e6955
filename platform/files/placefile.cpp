/*
 * Swaps a finished file into place by rename, after checking the file it replaces, with an fsync
 * before for the content and one after for the folder entry.
 */
#include "platform/files/placefile.h"

#include "platform/files/devicepath.h"
#include "platform/files/openfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool syncPath(const std::string& hostPath, int flags)
{
    const int fd = ::open(hostPath.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    // close may overwrite errno, which the caller turns into the last error.
    errno = err;
    return ok;
}

} // namespace

bool placeWrittenFile(const std::string& writtenHostPath, const std::string& hostPath)
{
    struct stat st;
    if (::stat(hostPath.c_str(), &st) == 0) {
        // Checked here because rename asks only for rights on the folder and would replace a
        // read-only file.
        if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (!files_detail::mayDelete(files_detail::keyOf(st))) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
    }
    // The content reaches the disk before the name does.
    if (!syncPath(writtenHostPath, O_RDONLY) || ::rename(writtenHostPath.c_str(), hostPath.c_str()) != 0) {
        setLastErrorFromErrno(errno);
        return false;
    }
    const std::string::size_type slash = hostPath.rfind('/');
    const std::string folder
        = slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash == 0 ? 1 : slash);
    // A failure is ignored: the rename has happened, and false would promise an untouched old
    // file.
    static_cast<void>(syncPath(folder, O_RDONLY | O_DIRECTORY));
    return true;
}

} // namespace platform
