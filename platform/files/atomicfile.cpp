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

// Sets the last error and errno of a failure; false.
bool failWith(DWORD error, int err)
{
    SetLastError(error);
    errno = err;
    return false;
}

// The rules under which DeleteFileW and MoveFileW let an existing file go;
// sets the last error (and errno) when they refuse.
bool mayReplace(const std::string& hostPath, const WFILE* ownInput)
{
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0)
        return true; // nothing to replace, or the rename reports it
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))
        return failWith(ERROR_ACCESS_DENIED, S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    if (!files_detail::mayDelete(files_detail::keyOf(st), files_detail::recordOf(ownInput)))
        return failWith(ERROR_SHARING_VIOLATION, EBUSY);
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

} // namespace

NamedLock lockNamedFile(int fd, const std::string& hostPath, bool wait)
{
    int result = 0;
    while ((result = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
    if (result != 0)
        return NamedLock::Failed;
    struct stat open;
    struct stat named;
    const bool same = ::fstat(fd, &open) == 0 && ::stat(hostPath.c_str(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    return same ? NamedLock::Held : NamedLock::Moved;
}

namespace {

// Makes a rename in `folder` durable.
void syncFolder(const std::string& folder)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

std::string folderOf(const std::string& hostPath)
{
    const std::string::size_type slash = hostPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash == 0 ? 1 : slash);
}

// Makes the temporary file ".NAME.XXXXXX" beside `hostPath` and locks it;
// -1 with the errno in `err` when none can be made.
int makeTemporary(const std::string& hostPath, std::string& temp, int& err)
{
    // mkstemp makes the name unique and creates the file exclusively. The
    // file is locked until it is renamed or removed, so removeLeftoverTemporaries
    // in another program leaves it alone; one that took the new file in the
    // moment before the lock is seen by its name leading elsewhere, and a new
    // one is made.
    const std::string::size_type slash = hostPath.rfind('/');
    const std::string pattern = (slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1))
        + "." + (slash == std::string::npos ? hostPath : hostPath.substr(slash + 1)) + ".XXXXXX";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = pattern;
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            return -1;
        }
        // A file system without such locks writes without one.
        if (lockNamedFile(fd, temp) != NamedLock::Moved)
            return fd;
        ::close(fd);
    }
    err = EAGAIN;
    return -1;
}

// Copies the file open as `from` to a temporary file beside `hostPath` and
// renames that over it; false with the errno in `err`, the temporary file
// removed and the old file untouched.
bool copyInPlace(int from, const std::string& hostPath, int& err)
{
    std::string temp;
    const int fd = makeTemporary(hostPath, temp, err);
    if (fd < 0)
        return false;
    struct stat st;
    const mode_t mode = ::stat(hostPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = ::lseek(from, 0, SEEK_SET) == 0;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAll(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0 && ::rename(temp.c_str(), hostPath.c_str()) == 0;
    err = errno;
    if (!ok)
        ::unlink(temp.c_str());
    ::close(fd);
    return ok;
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
    if (hostPath.empty() || hostPath.back() == '/')
        return failWith(errorFromErrno(EINVAL), EINVAL);
    if (!mayReplace(hostPath, ownInput))
        return false;
    // What writes of this file killed before their rename left goes first.
    static_cast<void>(removeLeftoverTemporaries(hostPath));

    std::string temp;
    int err = 0;
    int fd = makeTemporary(hostPath, temp, err);
    if (fd < 0)
        return failWith(errorFromErrno(err), err);

    // Keep the permissions of the file being replaced; a new one is readable
    // by all and writable by its owner.
    struct stat st;
    mode_t mode = ::stat(hostPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;

    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    err = errno;
    DWORD error = ERROR_SUCCESS;
    if (ok && t_failuresLeft > 0) {
        --t_failuresLeft;
        ok = false;
        error = t_failureError;
        err = EIO;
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
    if (!ok)
        return failWith(error != ERROR_SUCCESS ? error : errorFromErrno(err), err);

    syncFolder(folderOf(hostPath));
    return true;
}

bool placeWrittenFile(const std::string& writtenHostPath, const std::string& givenPath)
{
    // As in replaceFileAtomically: a link stays, and the file it leads to is
    // the one replaced.
    const std::string hostPath = followLinks(givenPath);
    if (!mayReplace(hostPath, nullptr))
        return false;
    // The content reaches the disk before the name does.
    const int fd = ::open(writtenHostPath.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    int err = errno;
    if (ok && ::rename(writtenHostPath.c_str(), hostPath.c_str()) != 0) {
        err = errno;
        ok = false;
        // A link into another file system: the file is copied to a
        // temporary beside the target, which is then renamed over it.
        if (err == EXDEV && copyInPlace(fd, hostPath, err)) {
            ok = true;
            ::unlink(writtenHostPath.c_str());
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        return failWith(errorFromErrno(err), err);
    syncFolder(folderOf(hostPath));
    return true;
}

int removeLeftoverTemporaries(const std::string& givenPath)
{
    const std::string hostPath = followLinks(givenPath);
    const std::string::size_type slash = hostPath.rfind('/');
    const std::string folder = folderOf(hostPath);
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
            && lockNamedFile(fd, path, false) == NamedLock::Held && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace platform
