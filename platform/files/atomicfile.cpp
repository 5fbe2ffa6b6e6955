#include "platform/files/atomicfile.h"

#include "platform/files/devicepath.h"
#include "platform/files/openfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// Where a path leads when it is a symbolic link (through every link of a
// chain, a relative one from its own folder); the path itself otherwise, and
// also for a chain too long to be anything but a loop.
std::string followLinks(const std::string& hostPath)
{
    std::string path = hostPath;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return hostPath;
        target.resize(static_cast<std::size_t>(n));
        if (target.front() != '/') {
            const std::string::size_type slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    return hostPath;
}

// Takes the lock of a temporary file, waiting for a removeLeftoverTemporaries
// that looks at it meanwhile. A file system without such locks writes
// without one.
void lockTemporary(int fd)
{
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
}

// Whether `path` still names the file open as `fd`.
bool stillNamed(int fd, const std::string& path)
{
    struct stat open;
    struct stat named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

// Makes a rename in `folder` durable.
void syncFolder(const std::string& folder)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace

void failNextReplaces(int count, DWORD error)
{
    t_failuresLeft = count > 0 ? count : 0;
    t_failureError = error;
}

bool replaceFileAtomically(const std::string& givenPath, std::string_view bytes, const WFILE* ownInput)
{
    // A file that is a symbolic link is written where the link leads, so the
    // link stays and the file it names is the one replaced.
    const std::string hostPath = followLinks(givenPath);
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
    // What writes of this file killed before their rename left goes first.
    static_cast<void>(removeLeftoverTemporaries(hostPath));

    // mkstemp makes the name unique and creates the file exclusively. The
    // file is locked until it is renamed or removed, so removeLeftoverTemporaries
    // in another program leaves it alone; one that took the new file in the
    // moment before the lock is seen by its name leading elsewhere, and a new
    // one is made.
    const std::string pattern = (slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1))
        + "." + base + ".XXXXXX";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = pattern;
        fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            setLastErrorFromErrno(errno);
            return false;
        }
        lockTemporary(fd);
        if (!stillNamed(fd, temp)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        setLastErrorFromErrno(EAGAIN);
        return false;
    }

    // Keep the permissions of the file being replaced; a new one is readable
    // by all and writable by its owner.
    struct stat st;
    mode_t mode = ::stat(hostPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;

    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int err = errno;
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
    if (!ok)
        ::unlink(temp.c_str());
    // The lock goes with the descriptor, once the file has its name or is
    // gone; the bytes were flushed before the rename.
    ::close(fd);
    if (!ok) {
        if (error != ERROR_SUCCESS)
            SetLastError(error);
        else
            setLastErrorFromErrno(err);
        return false;
    }

    syncFolder(folder);
    return true;
}

bool placeWrittenFile(const std::string& writtenHostPath, const std::string& hostPath)
{
    if (!mayReplace(hostPath, nullptr))
        return false;
    // The content reaches the disk before the name does.
    const int fd = ::open(writtenHostPath.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    int err = errno;
    if (fd >= 0)
        ::close(fd);
    if (ok && ::rename(writtenHostPath.c_str(), hostPath.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        setLastErrorFromErrno(err);
        return false;
    }
    const std::string::size_type slash = hostPath.rfind('/');
    syncFolder(slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash == 0 ? 1 : slash));
    return true;
}

int removeLeftoverTemporaries(const std::string& givenPath)
{
    const std::string hostPath = followLinks(givenPath);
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
        // is no regular file of its own, and a name that meanwhile leads to
        // another file.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path) && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace platform
