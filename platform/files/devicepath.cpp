#include "platform/files/devicepath.h"

#include "platform/files/hostfile.h"

#include "platform/files/deviceroot.h"
#include "platform/files/pathtext.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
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

// Looks for an entry of the host folder whose name equals `wanted` without
// regard to case. Several candidates (possible on the host only) resolve to
// the smallest name, so every machine picks the same one.
bool scanFolder(const std::string& folder, std::u16string_view wanted, std::string& found)
{
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir)
        return false;
    bool any = false;
    std::u16string wide;
    while (dirent* entry = readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == ".." || name.size() < wanted.size())
            continue;
        if (!files_detail::utf8ToUtf16(name, wide) || compareNoCase(wide, wanted) != 0)
            continue;
        if (!any || name < found) {
            found.assign(name);
            any = true;
        }
    }
    closedir(dir);
    return any;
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
bool resolveComponent(std::string& hostPath, const std::vector<std::u16string_view>& parts,
    const std::vector<std::string>& names, std::size_t i, PathStatus& status, bool& viaLink)
{
    const bool last = i + 1 == names.size();
    std::size_t parentLength = hostPath.size();
    hostPath += '/';
    hostPath += names[i];
    struct stat st;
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
    if (names.empty())
        return PathStatus::Ok;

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
            if (resolveComponent(hostPath, parts, names, names.size() - 1, status, viaLink))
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
        if (!resolveComponent(hostPath, parts, names, i, status, viaLink))
            return status;
        if (i + 2 == names.size() && !viaLink)
            folderCache().store(folderKey, hostPath);
    }
    return PathStatus::Ok;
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
