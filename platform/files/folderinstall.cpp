#include "platform/files/folderinstall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kCopyTag = ".init-";
constexpr std::string_view kAsideTag = ".old-";
constexpr std::string_view kLockTag = ".lock";
constexpr std::size_t kUniqueChars = 6;

template <class Char> bool asciiAlnum(Char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <class Char> bool endsWithTag(std::basic_string_view<Char> text, std::string_view tag)
{
    if (text.size() < tag.size())
        return false;
    const std::basic_string_view<Char> end = text.substr(text.size() - tag.size());
    for (std::size_t i = 0; i < tag.size(); ++i)
        if (end[i] != static_cast<Char>(tag[i]))
            return false;
    return true;
}

template <class Char> bool installName(std::basic_string_view<Char> name)
{
    if (name.size() < 1 + 1 + kAsideTag.size() + kUniqueChars || name.front() != '.')
        return false;
    for (Char c : name.substr(name.size() - kUniqueChars))
        if (!asciiAlnum(c))
            return false;
    // "NAME.init-" or "NAME.old-", NAME not empty.
    const std::basic_string_view<Char> rest = name.substr(1, name.size() - 1 - kUniqueChars);
    for (std::string_view tag : { kCopyTag, kAsideTag })
        if (rest.size() > tag.size() && endsWithTag(rest, tag))
            return true;
    return false;
}

std::string parentFolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string lastNameOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Flushes a file or folder to the disk; false with errno.
bool flushToDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// Every file and folder below `top`, and `top` itself; false with errno.
bool flushTree(const std::string& top)
{
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::filesystem::file_type type = it->symlink_status(ec).type();
        if (ec)
            break;
        if ((type == std::filesystem::file_type::regular || type == std::filesystem::file_type::directory)
            && !flushToDisk(it->path().string()))
            return false;
    }
    if (ec) {
        errno = ec.value();
        return false;
    }
    return flushToDisk(top);
}

// `prefix` followed by six random letters or digits; false with errno.
bool randomPath(const std::string& prefix, std::string& path)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kUniqueChars];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        return false;
    path = prefix;
    for (unsigned char r : random)
        path += kChars[r % (sizeof kChars - 1)];
    return true;
}

// Makes the folder `prefix` followed by six random letters or digits, with
// the mode the umask gives; false with errno.
bool makeUniqueFolder(const std::string& prefix, std::string& made)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path;
        if (!randomPath(prefix, path))
            return false;
        if (::mkdir(path.c_str(), 0777) == 0) {
            made = std::move(path);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Renames `from` to `prefix` followed by six random letters or digits, a
// name nothing has; false with errno. No folder is made for the name first:
// a process killed in between would leave an empty one, which could be taken
// for the old folder set aside.
bool renameToUnique(const std::string& from, const std::string& prefix, std::string& to)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat st;
        if (!randomPath(prefix, to))
            return false;
        if (::lstat(to.c_str(), &st) == 0)
            continue;
        return errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0;
    }
    errno = EEXIST;
    return false;
}

// Whether a failed renameat2 says that the file system lacks its flag.
bool flagUnsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

} // namespace

bool isFolderInstallName(std::string_view name) { return installName(name); }

bool isFolderInstallName(std::u16string_view name) { return installName(name); }

bool isFolderInstallLockName(std::string_view name)
{
    if (name.size() < 1 + 1 + kLockTag.size() || name.front() != '.')
        return false;
    const std::string_view end = name.substr(name.size() - kLockTag.size());
    return std::equal(end.begin(), end.end(), kLockTag.begin(),
        [](char c, char tag) { return std::tolower(static_cast<unsigned char>(c)) == tag; });
}

std::u16string setAsidePattern(std::u16string_view name)
{
    std::u16string pattern = u".";
    pattern += name;
    pattern.append(kAsideTag.begin(), kAsideTag.end());
    pattern.append(kUniqueChars, u'?');
    return pattern;
}

FolderInstall::~FolderInstall()
{
    if (m_state != State::Committed)
        undo();
    if (m_lock >= 0) {
        // Removed while it is held: an install that opened it meanwhile
        // finds, once it has the lock, that the name leads elsewhere.
        ::unlink(m_lockPath.c_str());
        ::close(m_lock);
    }
}

bool FolderInstall::begin(const std::string& hostPath)
{
    std::string target = hostPath;
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    const std::string base = lastNameOf(target);
    if (m_lock >= 0 || !m_copy.empty() || base.empty() || base == "." || base == "..") {
        errno = EINVAL;
        return false;
    }
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    } else if (errno != ENOENT) {
        return false;
    }
    // The lock first, so that the clean-up below never meets the folders of
    // an install that runs.
    const std::string folder = parentFolderOf(target);
    const std::string lockPath = folder + "/." + base + std::string(kLockTag);
    m_lockPath = lockPath;
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err == EINTR ? EWOULDBLOCK : err;
            return false;
        }
        // An install that ended in the moment before the lock removed the
        // file: the lock is then on a file no other install finds.
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && ::lstat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            m_lock = fd;
            break;
        }
        ::close(fd);
        if (attempt == 100) {
            errno = EWOULDBLOCK;
            return false;
        }
    }
    m_target = std::move(target);
    removeLeftovers();
    return makeUniqueFolder(folder + "/." + base + std::string(kCopyTag), m_copy);
}

void FolderInstall::removeHidden(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec)
        m_unremoved.push_back({ path, ec.value() });
}

void FolderInstall::removeLeftovers()
{
    const std::string folder = parentFolderOf(m_target);
    const std::string base = lastNameOf(m_target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string copyPrefix = "." + base + std::string(kCopyTag);
    const std::string asidePrefix = "." + base + std::string(kAsideTag);
    std::vector<std::string> asides;
    std::vector<std::string> copies;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!isFolderInstallName(name))
            continue;
        const std::string_view lead = name.substr(0, name.size() - kUniqueChars);
        if (lead == asidePrefix)
            asides.emplace_back(name);
        else if (lead == copyPrefix)
            copies.emplace_back(name);
    }
    ::closedir(dir);
    // Where the folder is missing, an old folder set aside goes back in its
    // place; the rest goes.
    for (const std::string& name : asides) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(m_target.c_str(), &st) != 0 && errno == ENOENT
            && ::rename(path.c_str(), m_target.c_str()) == 0)
            flushToDisk(folder);
        else
            removeHidden(path);
    }
    for (const std::string& name : copies)
        removeHidden(folder + "/" + name);
}

bool FolderInstall::place()
{
    if (m_copy.empty() || m_state != State::Filling) {
        errno = EINVAL;
        return false;
    }
    if (!flushTree(m_copy))
        return false;
    const std::string folder = parentFolderOf(m_target);
    struct stat st;
    if (::lstat(m_target.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        if (::renameat2(AT_FDCWD, m_copy.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) != 0
            && (!flagUnsupported(errno) || ::rename(m_copy.c_str(), m_target.c_str()) != 0))
            return false;
        m_state = State::Renamed;
        flushToDisk(folder);
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (::renameat2(AT_FDCWD, m_copy.c_str(), AT_FDCWD, m_target.c_str(), RENAME_EXCHANGE) == 0) {
        m_state = State::Exchanged;
        flushToDisk(folder);
        return true;
    }
    int err = errno;
    if (flagUnsupported(err)) {
        std::string aside;
        if (renameToUnique(m_target, folder + "/." + lastNameOf(m_target) + std::string(kAsideTag), aside)) {
            if (::rename(m_copy.c_str(), m_target.c_str()) == 0) {
                m_aside = std::move(aside);
                m_state = State::SetAside;
                flushToDisk(folder);
                return true;
            }
            err = errno;
            static_cast<void>(::rename(aside.c_str(), m_target.c_str()));
        } else {
            err = errno;
        }
    }
    errno = err;
    return false;
}

void FolderInstall::commit()
{
    switch (m_state) {
    case State::Exchanged:
        removeHidden(m_copy);
        break;
    case State::SetAside:
        removeHidden(m_aside);
        break;
    case State::Renamed:
        break;
    case State::Filling:
    case State::Committed:
        return;
    }
    m_state = State::Committed;
}

void FolderInstall::undo()
{
    if (m_copy.empty())
        return;
    bool back = true;
    switch (m_state) {
    case State::Exchanged:
        back = ::renameat2(AT_FDCWD, m_copy.c_str(), AT_FDCWD, m_target.c_str(), RENAME_EXCHANGE) == 0;
        break;
    case State::Renamed:
        back = ::rename(m_target.c_str(), m_copy.c_str()) == 0;
        break;
    case State::SetAside:
        back = ::rename(m_target.c_str(), m_copy.c_str()) == 0
            && ::rename(m_aside.c_str(), m_target.c_str()) == 0;
        break;
    case State::Filling:
    case State::Committed:
        break;
    }
    // What could not be moved back stays under its hidden name, for the
    // next install to clean up (or put back).
    if (back) {
        std::error_code ec;
        std::filesystem::remove_all(m_copy, ec);
    }
    if (m_state != State::Filling)
        flushToDisk(parentFolderOf(m_target));
}

} // namespace platform
