// Walks a folder, and optionally every folder below it, for the files whose
// names match a pattern ("*.sfs", "*.ini"; "*" and "?" match without regard
// to case).
//
//   FileFinder finder(u"\\Storage Card", u"*.sfs", true);
//   for (bool more = finder.isActive(); more; more = finder.next()) {
//       if (finder.m_findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
//           continue;
//       ... finder.relativePath(), finder.m_findData.cFileName ...
//   }
//
// A recursive walk goes depth first, a folder's subfolders before its next
// sibling, in the order the file system gives the entries, and skips folders
// whose names begin with ".". A folder that leads back to one of the folders
// above it (a link) is not entered again, so every walk ends.
#pragma once

#include "platform/files/fileapi.h"
#include "platform/files/find.h"
#include "platform/wintypes.h"

#include <string>
#include <vector>

class FileFinder {
public:
    // An empty root stands for the device's root folder. A root that is not
    // a folder gives a finder without a match.
    FileFinder(const WCHAR* root, const WCHAR* pattern, bool recursive);
    ~FileFinder();
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    // True while m_findData holds a match.
    bool isActive() const { return m_fileSearch != INVALID_HANDLE_VALUE; }

    // Moves to the next match, in the next folder when the current one has no
    // more; false when nothing is left.
    [[nodiscard]] bool next();

    // The folder of the current match relative to the root: empty for the
    // root itself, otherwise "\" and the path of the subfolder below it.
    std::u16string relativePath() const;

    // The current match.
    WIN32_FIND_DATAW m_findData {};

private:
    struct Identity {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        bool known = false;
    };
    struct Level {
        // The scan of the parent folder that found this one; it finds the
        // next sibling. Invalid for the root.
        HANDLE scan = INVALID_HANDLE_VALUE;
        std::u16string path;
        Identity identity;
    };

    bool startFileSearch();
    bool findInLevels();
    bool moveToNextFolder();
    bool isWalkable(const WIN32_FIND_DATAW& entry, const std::u16string& path, std::size_t ancestors,
        Identity& identity) const;

    std::vector<Level> m_levels;
    WIN32_FIND_DATAW m_scanData {};
    HANDLE m_fileSearch = INVALID_HANDLE_VALUE;
    std::size_t m_rootLength = 0;
    std::u16string m_pattern;
    bool m_recursive = false;
};
