/*
 * Finds files by pattern in a folder tree without recursive calls, keeping the way down as a stack
 * in m_levels. The constructor checks the root, pushes it as the first level and looks for the
 * first match; next() uses up the open file search before it moves on. findInLevels() alternates
 * between startFileSearch() in the top level and moveToNextFolder(), so a folder's own matches
 * come before those of its subfolders. Each level below the root owns the scan handle that found
 * it, and the same scan later gives its next sibling.
 */
#include "foundation/filefinder.h"

#include "platform/files/devicepath.h"

#include <sys/stat.h>

namespace {

bool isSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool isFolder(const WIN32_FIND_DATAW& data)
{
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

FileFinder::FileFinder(const WCHAR* root, const WCHAR* pattern, bool recursive)
    : m_pattern(pattern ? pattern : u"")
    , m_recursive(recursive)
{
    std::u16string rootPath(root ? root : u"");
    // Searches add their own separator: "\Storage Card\" becomes "\Storage Card", and "\" becomes
    // empty, the device's root.
    while (!rootPath.empty() && isSeparator(rootPath.back()))
        rootPath.pop_back();

    if (!rootPath.empty()) {
        HANDLE h = FindFirstFileW(rootPath.c_str(), &m_scanData);
        // Leaves m_levels empty and no search open, so next() gives false and relativePath() is
        // empty.
        if (h == INVALID_HANDLE_VALUE)
            return;
        FindClose(h);
        if (!isFolder(m_scanData))
            return;
    }

    Level level;
    level.path = std::move(rootPath);
    m_rootLength = level.path.size();
    std::string host;
    struct stat st;
    // Noted so that a link leading back to the root is recognised; when this fails, known stays
    // false and the root is not compared.
    if (platform::mapDevicePath(level.path.empty() ? u"\\" : level.path, host) == platform::PathStatus::Ok
        && ::stat(host.c_str(), &st) == 0)
        level.identity = { static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino), true };
    m_levels.push_back(std::move(level));
    findInLevels();
}

FileFinder::~FileFinder()
{
    if (m_fileSearch != INVALID_HANDLE_VALUE)
        FindClose(m_fileSearch);
    for (Level& level : m_levels) {
        if (level.scan != INVALID_HANDLE_VALUE)
            FindClose(level.scan);
    }
}

bool FileFinder::next()
{
    if (m_fileSearch == INVALID_HANDLE_VALUE)
        return false;
    if (FindNextFileW(m_fileSearch, &m_findData))
        return true;
    FindClose(m_fileSearch);
    m_fileSearch = INVALID_HANDLE_VALUE;
    // The move comes first: findInLevels() starts with the top level, whose matches are used up.
    return m_recursive && moveToNextFolder() && findInLevels();
}

std::u16string FileFinder::relativePath() const
{
    if (m_levels.empty())
        return std::u16string();
    // With the root "\Storage Card" (13 characters), the level "\Storage Card\Maps" gives "\Maps".
    return m_levels.back().path.substr(m_rootLength);
}

bool FileFinder::startFileSearch()
{
    std::u16string search = m_levels.back().path;
    search += u'\\';
    search += m_pattern;
    m_fileSearch = FindFirstFileW(search.c_str(), &m_findData);
    return m_fileSearch != INVALID_HANDLE_VALUE;
}

// Starts the file search in the current folder, and while it finds nothing
// (in a recursive walk) in the folders that follow.
bool FileFinder::findInLevels()
{
    for (;;) {
        if (startFileSearch())
            return true;
        if (!m_recursive || !moveToNextFolder())
            return false;
    }
}

// A folder entry the walk enters: not a dot folder, and not one of the first
// `ancestors` levels again.
bool FileFinder::isWalkable(const WIN32_FIND_DATAW& entry, const std::u16string& path, std::size_t ancestors,
    Identity& identity) const
{
    if (!isFolder(entry) || entry.cFileName[0] == u'.')
        return false;
    identity = Identity();
    std::string host;
    struct stat st;
    if (platform::mapDevicePath(path, host) != platform::PathStatus::Ok || ::stat(host.c_str(), &st) != 0)
        return true; // its own search will find nothing
    identity
        = { static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), true };
    // Device and inode are compared together, since an inode number is unique only within its
    // device. Only folders on the way down count: a link to a folder elsewhere in the tree is
    // entered.
    for (std::size_t i = 0; i < ancestors; ++i) {
        const Identity& above = m_levels[i].identity;
        if (above.known && above.device == identity.device && above.inode == identity.inode)
            return false;
    }
    return true;
}

bool FileFinder::moveToNextFolder()
{
    if (m_levels.empty())
        return false;

    // Down: the first subfolder of the current folder.
    {
        const std::u16string parent = m_levels.back().path;
        std::u16string scanPath = parent + u"\\*";
        HANDLE scan = FindFirstFileW(scanPath.c_str(), &m_scanData);
        if (scan != INVALID_HANDLE_VALUE) {
            do {
                std::u16string path = parent + u'\\' + m_scanData.cFileName;
                Identity identity;
                if (isWalkable(m_scanData, path, m_levels.size(), identity)) {
                    // The new level takes over the scan handle, left standing at this entry; it is
                    // closed when the level is popped or by the destructor.
                    m_levels.push_back(Level { scan, std::move(path), identity });
                    return true;
                }
            } while (FindNextFileW(scan, &m_scanData));
            FindClose(scan);
        }
    }

    // Across, and up when a folder has no further sibling.
    while (m_levels.size() > 1) {
        Level& level = m_levels.back();
        std::size_t cut = level.path.find_last_of(u'\\');
        std::u16string_view parent = std::u16string_view(level.path).substr(0, cut);
        while (FindNextFileW(level.scan, &m_scanData)) {
            std::u16string path(parent);
            path += u'\\';
            path += m_scanData.cFileName;
            Identity identity;
            // The top level is left out of the comparison, as the sibling takes its place.
            if (isWalkable(m_scanData, path, m_levels.size() - 1, identity)) {
                level.path = std::move(path);
                level.identity = identity;
                return true;
            }
        }
        // No sibling is left, so the loop carries on with the parent's own scan. The root has none
        // and stays.
        FindClose(level.scan);
        m_levels.pop_back();
    }
    return false;
}
