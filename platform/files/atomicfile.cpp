#include "platform/files/atomicfile.h"

#include "platform/files/devicepath.h"
#include "platform/files/openfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

namespace platform {
namespace {

thread_local int t_failuresLeft = 0;
thread_local DWORD t_failureError = ERROR_SUCCESS;

// The rules under which DeleteFileW and MoveFileW let an existing file go;
// sets the last error when they refuse.
bool mayReplace(const std::string& hostPath, const WFILE* ownInput)
{
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0)
        return true; // nothing to replace, or the rename reports it
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!files_detail::mayDelete(files_detail::keyOf(st), files_detail::recordOf(ownInput))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void failNextReplaces(int count, DWORD error)
{
    t_failuresLeft = count > 0 ? count : 0;
    t_failureError = error;
}

bool replaceFileAtomically(const std::string& hostPath, std::string_view bytes, const WFILE* ownInput)
{
    std::string::size_type slash = hostPath.rfind('/');
    std::string folder
        = slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    if (base.empty()) {
        setLastErrorFromErrno(EINVAL);
        return false;
    }
    if (!mayReplace(hostPath, ownInput))
        return false;

    // mkstemp makes the name unique and creates the file exclusively.
    std::string temp = (slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1)) + "."
        + base + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        setLastErrorFromErrno(errno);
        return false;
    }
    // Held until the file is renamed or removed: removeLeftoverTemporaries
    // leaves a temporary file alone while a write holds it.
    static_cast<void>(::flock(fd, LOCK_EX | LOCK_NB));

    // Keep the permissions of the file being replaced; a new one is readable
    // by all and writable by its owner.
    struct stat st;
    mode_t mode = ::stat(hostPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;

    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    DWORD error = ERROR_SUCCESS;
    if (ok && t_failuresLeft > 0) {
        --t_failuresLeft;
        ok = false;
        error = t_failureError;
    }
    if (ok && ::rename(temp.c_str(), hostPath.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        if (error != ERROR_SUCCESS)
            SetLastError(error);
        else
            setLastErrorFromErrno(err);
        return false;
    }

    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

int removeLeftoverTemporaries(const std::string& hostPath)
{
    const std::string::size_type slash = hostPath.rfind('/');
    const std::string folder
        = slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    if (base.empty())
        return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    // ".NAME." and the six characters mkstemp chose.
    const std::string prefix = "." + base + ".";
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix)
            continue;
        bool unique = true;
        for (char c : name.substr(prefix.size()))
            unique = unique && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        if (unique)
            found.emplace_back(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : found) {
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        // A write that still holds its file keeps it; so does anything that
        // is no regular file of its own.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace platform
