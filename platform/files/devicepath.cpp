#include "platform/files/devicepath.h"

#include "platform/files/hostfile.h"

#include "platform/files/deviceroot.h"
#include "platform/files/pathtext.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <time.h>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

using files_detail::compareNoCase;
using files_detail::foldCase;

// Remembers the host spelling of names that were found under another case,
// keyed by the host folder and the folded name. Entries are checked before
// use, and misses are never cached, so a file created a moment ago is found.
class NameCache {
public:
    bool find(const std::string& key, std::string& name)
    {
        std::lock_guard guard(m_lock);
        auto it = m_names.find(key);
        if (it == m_names.end())
            return false;
        name = it->second;
        return true;
    }

    void store(std::string key, const std::string& name)
    {
        std::lock_guard guard(m_lock);
        if (m_names.size() >= kMaxEntries)
            m_names.clear();
        m_names.insert_or_assign(std::move(key), name);
    }

private:
    static constexpr std::size_t kMaxEntries = 4096;
    std::mutex m_lock;
    std::unordered_map<std::string, std::string> m_names;
};

NameCache& nameCache()
{
    // Never destroyed: objects destroyed at program end may still close,
    // write and rename files.
    static platform::NeverDestroyed<NameCache> cache;
    return *cache;
}

// Remembers the host folder that a device folder (its components as given,
// under one device root) resolved to, when no component of it was a symbolic
// link. An entry is trusted until a lookup under it fails: the mapping then
// checks the folder itself, and resolves the path afresh when it is no longer
// a folder, so folders renamed or removed by the program or outside it are
// found again.
class FolderCache {
public:
    bool find(const std::string& key, std::string& hostFolder)
    {
        std::lock_guard guard(m_lock);
        auto it = m_folders.find(key);
        if (it == m_folders.end())
            return false;
        hostFolder = it->second;
        return true;
    }

    void store(const std::string& key, const std::string& hostFolder)
    {
        std::lock_guard guard(m_lock);
        if (m_folders.size() >= kMaxEntries)
            m_folders.clear();
        m_folders.insert_or_assign(key, hostFolder);
    }

    void forget(const std::string& key)
    {
        std::lock_guard guard(m_lock);
        m_folders.erase(key);
    }

private:
    static constexpr std::size_t kMaxEntries = 1024;
    std::mutex m_lock;
    std::unordered_map<std::string, std::string> m_folders;
};

FolderCache& folderCache()
{
    // Never destroyed, like the name cache.
    static FolderCache* cache = new FolderCache;
    return *cache;
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isValidNameChar(char16_t c)
{
    if (c < 0x20)
        return false;
    switch (c) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'?':
    case u'*':
        return false;
    default:
        return true;
    }
}

// The listings of host folders that the case-blind lookup scanned, kept for
// the run: a name looked for under another case in a folder scanned before
// costs a status query of the folder instead of a new scan. A listing holds
// while the folder is the same one with the same modification and change
// times (an entry added, removed or renamed sets both; the change time cannot
// be set back); one taken within kSettleNs of those times is not trusted (a
// file system stamps times in coarse steps, and a name added in the same step
// as the scan would leave them as they were), and the next lookup scans
// again.
class ListingCache {
public:
    // The host name for the folded name in the folder: 1 found, 0 not in
    // the folder, -1 the folder cannot be read.
    int find(const std::string& folder, const std::u16string& folded, std::string& found)
    {
        struct stat st;
        if (stat(folder.empty() ? "/" : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return -1;
        {
            std::lock_guard guard(m_lock);
            auto it = m_listings.find(folder);
            if (it != m_listings.end() && it->second.trusted && it->second.same(st))
                return it->second.lookUp(folded, found);
        }
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        Listing listing;
        if (!listing.read(folder))
            return -1;
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        listing.modified = st.st_mtim;
        listing.changed = st.st_ctim;
        const auto age = [&](const timespec& t) {
            return (std::int64_t(now.tv_sec) - std::int64_t(t.tv_sec)) * 1000000000
                + (std::int64_t(now.tv_nsec) - std::int64_t(t.tv_nsec));
        };
        listing.trusted = age(st.st_mtim) > kSettleNs && age(st.st_ctim) > kSettleNs;
        const int result = listing.lookUp(folded, found);
        std::lock_guard guard(m_lock);
        if (m_listings.size() >= kMaxFolders)
            m_listings.clear();
        m_listings.insert_or_assign(folder, std::move(listing));
        return result;
    }

private:
    static constexpr std::size_t kMaxFolders = 256;
    static constexpr std::int64_t kSettleNs = 100000000; // 100 ms

    struct Listing {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified {};
        timespec changed {};
        bool trusted = false;
        // Folded name to the host name; of several (possible on the host
        // only), the smallest, so that every machine picks the same one.
        std::unordered_map<std::u16string, std::string> names;

        bool same(const struct stat& st) const
        {
            return st.st_dev == device && st.st_ino == inode && st.st_mtim.tv_sec == modified.tv_sec
                && st.st_mtim.tv_nsec == modified.tv_nsec && st.st_ctim.tv_sec == changed.tv_sec
                && st.st_ctim.tv_nsec == changed.tv_nsec;
        }
        int lookUp(const std::u16string& folded, std::string& found) const
        {
            auto it = names.find(folded);
            if (it == names.end())
                return 0;
            found = it->second;
            return 1;
        }
        bool read(const std::string& folder)
        {
            DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
            if (!dir)
                return false;
            std::u16string wide;
            while (dirent* entry = readdir(dir)) {
                std::string_view name(entry->d_name);
                if (name == "." || name == ".." || !files_detail::utf8ToUtf16(name, wide))
                    continue;
                for (char16_t& c : wide)
                    c = foldCase(c);
                auto [it, added] = names.try_emplace(wide, name);
                if (!added && name < it->second)
                    it->second.assign(name);
            }
            closedir(dir);
            return true;
        }
    };

    std::mutex m_lock;
    std::unordered_map<std::string, Listing> m_listings;
};

ListingCache& listingCache()
{
    // Never destroyed, like the name cache.
    static ListingCache* cache = new ListingCache;
    return *cache;
}

// Looks for an entry of the host folder whose name equals `wanted` (folded)
// without regard to case.
bool scanFolder(const std::string& folder, const std::u16string& wanted, std::string& found)
{
    return listingCache().find(folder, wanted, found) == 1;
}

} // namespace

bool files_detail::insideRoot(const std::string& hostPath)
{
    char* resolvedRoot = realpath(deviceRoot().c_str(), nullptr);
    if (!resolvedRoot)
        return false;
    std::string root(resolvedRoot);
    std::free(resolvedRoot);
    char* resolved = realpath(hostPath.c_str(), nullptr);
    if (!resolved)
        return false;
    std::string target(resolved);
    std::free(resolved);
    if (root == "/")
        return true;
    return target.size() >= root.size() && target.compare(0, root.size(), root) == 0
        && (target.size() == root.size() || target[root.size()] == '/');
}

namespace {

void appendRest(std::string& host, const std::vector<std::string>& names, std::size_t from)
{
    for (std::size_t k = from; k < names.size(); ++k) {
        host += '/';
        host += names[k];
    }
}

// Resolves component i of a device path onto hostPath, the host path of the
// components before it. True when it exists (and is a folder, unless it is
// the last); otherwise false with the mapping's status, hostPath then holding
// the rest of the path as given. `viaLink` is set when it was a symbolic link.
// `st` holds the component's status when it exists.
bool resolveComponent(std::string& hostPath, const std::vector<std::u16string_view>& parts,
    const std::vector<std::string>& names, std::size_t i, PathStatus& status, bool& viaLink, struct stat& st)
{
    const bool last = i + 1 == names.size();
    std::size_t parentLength = hostPath.size();
    hostPath += '/';
    hostPath += names[i];
    bool found = lstat(hostPath.c_str(), &st) == 0;
    if (!found) {
        int err = errno;
        if (err == ENAMETOOLONG) {
            status = PathStatus::Invalid;
            return false;
        }
        if (err == EACCES) {
            status = PathStatus::AccessDenied;
            return false;
        }
        if (err != ENOENT) {
            status = last ? PathStatus::NotFound : PathStatus::PathNotFound;
            return false;
        }

        // Not under this spelling: look for the name under another case.
        std::u16string folded(parts[i]);
        for (char16_t& c : folded)
            c = foldCase(c);
        std::string key(hostPath, 0, parentLength);
        key += '\0';
        key.append(reinterpret_cast<const char*>(folded.data()), folded.size() * sizeof(char16_t));
        std::string actual;
        if (nameCache().find(key, actual)) {
            hostPath.resize(parentLength);
            hostPath += '/';
            hostPath += actual;
            found = lstat(hostPath.c_str(), &st) == 0;
        }
        if (!found && scanFolder(std::string(hostPath, 0, parentLength), folded, actual)) {
            hostPath.resize(parentLength);
            hostPath += '/';
            hostPath += actual;
            found = lstat(hostPath.c_str(), &st) == 0;
            if (found)
                nameCache().store(std::move(key), actual);
        }
        if (!found) {
            // Keep the rest as given so that a missing file can be created.
            hostPath.resize(parentLength);
            appendRest(hostPath, names, i);
            status = last ? PathStatus::NotFound : PathStatus::PathNotFound;
            return false;
        }
    }
    if (S_ISLNK(st.st_mode)) {
        viaLink = true;
        if (!files_detail::insideRoot(hostPath) || stat(hostPath.c_str(), &st) != 0) {
            // A link that leads round in a circle is no file: say so.
            if (last && stat(hostPath.c_str(), &st) != 0 && errno == ELOOP)
                reportHostRead(hostPath, HostRead::NotRegular);
            status = PathStatus::AccessDenied;
            return false;
        }
    }
    if (!last && !S_ISDIR(st.st_mode)) {
        appendRest(hostPath, names, i + 1);
        status = PathStatus::PathNotFound;
        return false;
    }
    return true;
}

} // namespace

PathStatus mapDevicePath(std::u16string_view devicePath, std::string& hostPath)
{
    struct stat named;
    return mapDevicePath(devicePath, hostPath, named);
}

PathStatus mapDevicePath(std::u16string_view devicePath, std::string& hostPath, struct stat& named)
{
    hostPath = deviceRoot();
    if (devicePath.empty())
        return PathStatus::Invalid;

    // Split into components and settle "." and ".." by name.
    std::vector<std::u16string_view> parts;
    std::size_t pos = 0;
    while (pos < devicePath.size()) {
        while (pos < devicePath.size() && isSeparator(devicePath[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < devicePath.size() && !isSeparator(devicePath[end]))
            ++end;
        if (end == pos)
            break;
        std::u16string_view part = devicePath.substr(pos, end - pos);
        pos = end;
        if (part == u".")
            continue;
        if (part == u"..") {
            if (parts.empty())
                return PathStatus::AccessDenied;
            parts.pop_back();
            continue;
        }
        for (char16_t c : part) {
            if (!isValidNameChar(c))
                return PathStatus::Invalid;
        }
        parts.push_back(part);
    }

    std::vector<std::string> names(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!files_detail::utf16ToUtf8(parts[i], names[i]))
            return PathStatus::Invalid;
    }
    if (names.empty()) {
        // The root itself; a root that cannot be read has a mode of 0.
        if (stat(hostPath.empty() ? "/" : hostPath.c_str(), &named) != 0)
            named = {};
        return PathStatus::Ok;
    }

    if (hostPath.size() > 1 && hostPath.back() == '/')
        hostPath.pop_back();
    if (hostPath == "/")
        hostPath.clear();

    // The folder of the last component, looked up by its components as given.
    std::string folderKey;
    if (names.size() >= 2) {
        folderKey = hostPath;
        folderKey += '\0';
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            folderKey += names[i];
            folderKey += '/';
        }
        std::string folder;
        if (folderCache().find(folderKey, folder)) {
            const std::string rootPath = hostPath;
            hostPath = folder;
            bool viaLink = false;
            PathStatus status = PathStatus::Ok;
            if (resolveComponent(hostPath, parts, names, names.size() - 1, status, viaLink, named))
                return PathStatus::Ok;
            // Not there: believe that only while the folder itself is still one.
            struct stat st;
            if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return status;
            folderCache().forget(folderKey);
            hostPath = rootPath;
        }
    }

    bool viaLink = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        PathStatus status = PathStatus::Ok;
        if (!resolveComponent(hostPath, parts, names, i, status, viaLink, named))
            return status;
        if (i + 2 == names.size() && !viaLink)
            folderCache().store(folderKey, hostPath);
    }
    return PathStatus::Ok;
}

bool refusedLink(std::u16string_view name, const std::string& hostPath)
{
    // The paths told of, with the reason, until they are found well again.
    static std::mutex toldLock;
    static auto* told = new std::unordered_map<std::string, const char*>;
    struct stat st;
    const char* why = nullptr;
    if (::lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (::stat(hostPath.c_str(), &st) != 0) {
            why = "it is a symbolic link that leads to no file";
            // A link that leads round in a circle is no file, as the device
            // paths say.
            if (errno == ELOOP)
                reportHostRead(hostPath, HostRead::NotRegular);
        } else if (!files_detail::insideRoot(hostPath))
            why = "it is a symbolic link that leads outside the device root";
    }
    std::lock_guard guard(toldLock);
    if (!why) {
        told->erase(hostPath);
        return false;
    }
    const auto [it, added] = told->try_emplace(hostPath, why);
    if (added || it->second != why) {
        it->second = why;
        std::string shown;
        static_cast<void>(files_detail::utf16ToUtf8(name, shown));
        std::fprintf(stderr, "%s: %s is neither read nor written: %s\n", program_invocation_short_name,
            shown.c_str(), why);
    }
    return true;
}

void setLastErrorFromPathStatus(PathStatus status)
{
    switch (status) {
    case PathStatus::Ok:
        SetLastError(ERROR_SUCCESS);
        break;
    case PathStatus::NotFound:
        SetLastError(ERROR_FILE_NOT_FOUND);
        break;
    case PathStatus::PathNotFound:
        SetLastError(ERROR_PATH_NOT_FOUND);
        break;
    case PathStatus::AccessDenied:
        SetLastError(ERROR_ACCESS_DENIED);
        break;
    case PathStatus::Invalid:
        SetLastError(ERROR_INVALID_NAME);
        break;
    }
}

DWORD errorFromErrno(int err)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EIO:
        return ERROR_WRITE_FAULT;
    case EXDEV:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

void setLastErrorFromErrno(int err) { SetLastError(errorFromErrno(err)); }

} // namespace platform
