/*
 * Recognises data folders by asking the file search for each required sub-folder, and applies that
 * test to a root and to the directories found by a recursive walk below it. A separate test looks
 * beside a missing folder for its hidden, set-aside content. The three public functions strip one
 * trailing separator first, so that a backslash and a name can be appended directly, and they keep
 * no state between calls.
 */
#include "onboard/server/datasets.h"

#include "foundation/filefinder.h"
#include "platform/files/find.h"
#include "platform/files/folderinstall.h"

namespace {

// A lone "\" becomes empty, and appending "\kwa" to that gives the path in the root folder.
std::u16string withoutTrailingSeparator(const std::u16string& path)
{
    if (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) {
        return path.substr(0, path.size() - 1);
    }
    return path;
}

// Whether the file search finds the path, within the path limit.
bool found(const std::u16string& path)
{
    if (path.size() >= std::size_t(MAX_PATH)) {
        return false;
    }
    WIN32_FIND_DATAW data {};
    const HANDLE search = FindFirstFileW(path.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return true;
}

} // namespace

bool isDataFolder(const std::u16string& folder)
{
    // An empty folder is the device's root folder.
    const std::u16string base = withoutTrailingSeparator(folder);
    for (const DataFolderPart& part : kDataFolderParts) {
        if (!found(base + u"\\" + part.folder)) {
            return false;
        }
    }
    return true;
}

bool isSetAsideDataFolder(const std::u16string& folder)
{
    const std::u16string path = withoutTrailingSeparator(folder);
    const std::size_t cut = path.find_last_of(u"\\/");
    const std::u16string name = cut == std::u16string::npos ? path : path.substr(cut + 1);
    // A root has no name to look for, and a folder that still exists is not set aside.
    if (name.empty() || found(path)) {
        return false;
    }
    const std::u16string parent = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
    WIN32_FIND_DATAW data {};
    const HANDLE search = FindFirstFileW((parent + u"\\" + platform::setAsidePattern(name)).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool aside = false;
    // A match of the pattern is not enough: it must also be a directory whose name has the form an
    // install gives, so the search goes on past other matches.
    do {
        aside = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
            && platform::isFolderInstallName(std::u16string_view(data.cFileName));
    } while (!aside && FindNextFileW(search, &data));
    FindClose(search);
    return aside;
}

void findDataFolders(const std::u16string& root, std::vector<std::u16string>& folders)
{
    const std::u16string base = withoutTrailingSeparator(root);
    if (isDataFolder(base)) {
        folders.push_back(base);
    }
    FileFinder finder(base.c_str(), u"*", true);
    for (bool more = finder.isActive(); more; more = finder.next()) {
        const WIN32_FIND_DATAW& entry = finder.m_findData;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            continue;
        }
        const std::u16string name = entry.cFileName;
        // The hidden folders of an install (a data set copied in, or the
        // one it replaced, on its way out) are no data sets of their own.
        if (name == u"." || name == u".." || platform::isFolderInstallName(name)) {
            continue;
        }
        // The relative path places the entry below the root, because the walk also reports entries
        // from deeper levels.
        const std::u16string path = base + finder.relativePath() + u"\\" + name;
        if (isDataFolder(path)) {
            folders.push_back(path);
        }
    }
}
