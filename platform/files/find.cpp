/*
 * Searches a folder by taking a snapshot: the opening call gathers the matching names, sorts them
 * and keeps them in a handle object, and later calls walk that list. Attributes, times and sizes
 * are not part of the snapshot. They are read when an entry is handed out, so one that has
 * vanished by then is skipped. The first result is filled before a handle is made, so a search
 * with nothing to show leaves no handle to close.
 */
#include "platform/files/find.h"

#include "platform/files/devicepath.h"
#include "platform/files/openfile.h"
#include "platform/files/pathtext.h"
#include "platform/kernel/lasterror.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace platform;
using namespace platform::files_detail;

namespace {

struct Entry {
    // The exact name on the host, used for file calls; the UTF-16 form beside it is used for
    // matching, sorting and the caller's data.
    std::string hostName;
    std::u16string name;
};

class FindObject : public KernelObject {
public:
    FindObject()
        : KernelObject(HandleKind::Find)
    {
    }

    std::string folder; // host folder, without a trailing '/'
    std::vector<Entry> entries;
    // Index of the next entry to try, not of the last one delivered; it never goes back.
    std::size_t next = 0;
    std::mutex lock; // FindNextFileW from several threads on one handle
};

bool hasWildcards(std::u16string_view pattern)
{
    return pattern.find_first_of(u"*?") != std::u16string_view::npos;
}

// "*" matches any run of characters, "?" exactly one; letters match without
// regard to case.
bool matches(std::u16string_view pattern, std::u16string_view name)
{
    std::size_t p = 0, n = 0;
    std::size_t starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be "*", which also matches
    // nothing.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// For example, "read*.*" fails on "readme" for want of a dot, then matches as "read*".
bool matchesPattern(std::u16string_view pattern, std::u16string_view name)
{
    if (matches(pattern, name))
        return true;
    // As on the device, "name.*" also matches a name without any extension
    // ("*.*" matches every name).
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*"
        && name.find(u'.') == std::u16string_view::npos)
        return matches(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

// Fills the find data of an entry; false when it vanished or is a link that
// leads out of the device root.
bool describe(const std::string& folder, const Entry& entry, WIN32_FIND_DATAW* data)
{
    std::string path = folder + "/" + entry.hostName;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // The second stat replaces the link's own data with its target's, so the caller sees the file
    // or folder behind it; a dangling link is dropped.
    if (S_ISLNK(st.st_mode) && (!insideRoot(path) || ::stat(path.c_str(), &st) != 0))
        return false;
    // Clears the fields not set below, so a folder reports size 0.
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = attributesOf(st);
    // The modification time stands in for the creation time.
    data->ftCreationTime = fileTimeFrom(st.st_mtim);
    data->ftLastAccessTime = fileTimeFrom(st.st_atim);
    data->ftLastWriteTime = fileTimeFrom(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        unsigned long long size = static_cast<unsigned long long>(st.st_size);
        // A file of 5368709120 bytes (5 GiB) gives high 1 and low 1073741824.
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    std::memcpy(data->cFileName, entry.name.data(), entry.name.size() * sizeof(WCHAR));
    // Needs a name shorter than MAX_PATH; the folder scan drops longer ones.
    data->cFileName[entry.name.size()] = 0;
    return true;
}

bool deliver(FindObject& find, WIN32_FIND_DATAW* data)
{
    while (find.next < find.entries.size()) {
        // The index moves on before the entry is described, so a failed entry is not tried again.
        if (describe(find.folder, find.entries[find.next++], data))
            return true;
    }
    return false;
}

} // namespace

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
{
    if (!lpFileName || !lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string_view path(lpFileName);
    // Both "*.txt" and "\*.txt" leave the folder part empty, which searches the device root. A
    // path ending in a separator has an empty pattern and is refused.
    std::size_t slash = path.find_last_of(u"\\/");
    std::u16string_view folderPath
        = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
    std::u16string_view pattern = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    if (pattern.empty() || pattern == u"." || pattern == u"..") {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto find = std::make_shared<FindObject>();
    if (!hasWildcards(pattern)) {
        // One entry, looked up as a path.
        std::string host;
        PathStatus status = mapDevicePath(path, host);
        if (status != PathStatus::Ok) {
            setLastErrorFromPathStatus(status);
            return INVALID_HANDLE_VALUE;
        }
        std::size_t cut = host.rfind('/');
        Entry entry;
        entry.hostName = host.substr(cut + 1);
        // For an entry directly under "/" this is empty, and adding "/" and the name again still
        // gives the right path.
        find->folder = host.substr(0, cut);
        if (!utf8ToUtf16(entry.hostName, entry.name)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        find->entries.push_back(std::move(entry));
    } else {
        PathStatus status = folderPath.empty() ? mapDevicePath(u"\\", find->folder)
                                               : mapDevicePath(folderPath, find->folder);
        struct stat st;
        if (status == PathStatus::Ok && (::stat(find->folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            status = PathStatus::PathNotFound;
        // Here the missing thing is the folder searched, not a file in it, so the error must say
        // so.
        if (status == PathStatus::NotFound)
            status = PathStatus::PathNotFound;
        if (status != PathStatus::Ok) {
            setLastErrorFromPathStatus(status);
            return INVALID_HANDLE_VALUE;
        }
        for (char16_t c : pattern) {
            if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|') {
                SetLastError(ERROR_INVALID_NAME);
                return INVALID_HANDLE_VALUE;
            }
        }
        // A lone "/" is kept, as an empty path could not be opened.
        if (find->folder.size() > 1 && find->folder.back() == '/')
            find->folder.pop_back();
        DIR* dir = ::opendir(find->folder.c_str());
        if (!dir) {
            setLastErrorFromErrno(errno);
            return INVALID_HANDLE_VALUE;
        }
        Entry entry;
        while (dirent* e = ::readdir(dir)) {
            std::string_view name(e->d_name);
            if (name == "." || name == "..")
                continue;
            // Names the device cannot spell are not shown.
            if (!utf8ToUtf16(name, entry.name) || entry.name.size() >= static_cast<std::size_t>(MAX_PATH))
                continue;
            if (!matchesPattern(pattern, entry.name))
                continue;
            entry.hostName.assign(name);
            find->entries.push_back(entry);
        }
        ::closedir(dir);
        // Names equal but for case, such as "A.txt" and "a.txt", are ordered by their host bytes,
        // so the result does not depend on the order readdir gives.
        std::sort(find->entries.begin(), find->entries.end(), [](const Entry& a, const Entry& b) {
            int order = compareNoCase(a.name, b.name);
            return order != 0 ? order < 0 : a.hostName < b.hostName;
        });
    }
    // No lock is needed yet, since no other thread can reach the object before it has a handle.
    // This also fails when every match vanished after the scan.
    if (!deliver(*find, lpFindFileData)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::uint32_t id = handles::insert(std::move(find));
    if (id == 0) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    return HANDLE::fromId(id);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    // The shared pointer keeps the search alive through this call even if another thread closes
    // the handle meanwhile.
    std::shared_ptr<FindObject> find = handles::lookupAs<FindObject>(hFindFile.id(), HandleKind::Find);
    if (!find) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Tested before anything is delivered, so a bad call does not use up an entry.
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(find->lock);
    if (!deliver(*find, lpFindFileData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile)
{
    // The kind is checked first so that a handle to something else is not removed here.
    if (!handles::lookupAs<FindObject>(hFindFile.id(), HandleKind::Find)
        || !handles::remove(hFindFile.id())) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
