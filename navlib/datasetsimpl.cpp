/*
 * Derives the places of a data set from one folder and keeps them as strings inside the object. A
 * folder is accepted when it has both a kwa and a maps entry; it is then written to the ini, and
 * the road network, map list, db and tmc paths are built from it. The constructor sends the stored
 * folder through the same check as a folder picked in the prompt. The sound folder is handled
 * apart from this and is read from the ini again on each request.
 */
#include "navlib/datasetsimpl.h"

#include "foundation/profile.h"
#include "platform/files/find.h"
#include "platform/mfc/commdlg.h"

#include <new>

namespace {

constexpr const WCHAR* kDataFolderPrompt = u"Please select folder that contains folders maps,kwa,db,tmc.";
constexpr const WCHAR* kSoundsFolderPrompt = u"Please select folder that contains \"SENTENCES.SRC\" file.";

// Paths live in buffers of MAX_PATH characters, the terminator included.
bool fits(const std::u16string& path) { return path.size() < std::size_t(MAX_PATH); }

// Drops one separator at most, so that "D:\nav\" and "D:\nav" both give "D:\nav\kwa" once the
// caller appends "\kwa".
std::u16string withoutTrailingSeparator(const WCHAR* path)
{
    std::u16string folder = path;
    if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/'))
        folder.pop_back();
    return folder;
}

// A file of that name counts as well as a folder. A path too long for MAX_PATH counts as absent.
bool exists(const std::u16string& path)
{
    if (!fits(path))
        return false;
    WIN32_FIND_DATAW data {};
    const HANDLE search = FindFirstFileW(path.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

// The first file of `folder` that matches `pattern`, as folder, "\" and its
// name; empty when none matches.
std::u16string firstFile(const std::u16string& folder, const WCHAR* pattern)
{
    const std::u16string search = folder + u"\\" + pattern;
    if (!fits(search))
        return {};
    WIN32_FIND_DATAW data {};
    const HANDLE handle = FindFirstFileW(search.c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    FindClose(handle);
    // The search returns the bare name, so the folder goes in front again. The real name can be
    // longer than the pattern, hence the second length check.
    const std::u16string path = folder + u"\\" + data.cFileName;
    return fits(path) ? path : std::u16string();
}

} // namespace

Datasets::Datasets(std::u16string iniPath)
    : m_iniPath(std::move(iniPath))
{
    std::u16string stored;
    ProfileReadString(stored, u"DB", u"FileName", m_iniPath.c_str(), u"");
    // With nothing stored the text is empty; setDataFolder then returns at once and the derived
    // paths stay empty.
    setDataFolder(stored.c_str());
    ProfileReadString(m_soundsFolder, u"Sounds", u"Path", m_iniPath.c_str(), u"");
}

bool Datasets::browseDataFolder()
{
    std::u16string chosen;
    if (!FolderBrowseDialog(kDataFolderPrompt, chosen))
        return false;
    return setDataFolder(chosen.c_str());
}

bool Datasets::setDataFolder(const WCHAR* path)
{
    if (!path || !*path)
        return false;
    m_dataFolder = withoutTrailingSeparator(path);
    const std::u16string kwa = m_dataFolder + u"\\kwa";
    const std::u16string maps = m_dataFolder + u"\\maps";
    // Only these two entries decide; db and tmc are derived below without a test.
    if (!exists(kwa) || !exists(maps)) {
        m_dataFolder.clear();
        return false;
    }
    // A folder the ini cannot take is still used; the next start asks again.
    (void)ProfileWriteString(u"DB", u"FileName", m_dataFolder.c_str(), m_iniPath.c_str());
    // A folder without a matching file is still accepted, and that path is then empty.
    m_roadNetworkFile = firstFile(kwa, u"*.rd");
    m_mapListFile = firstFile(maps, u"*.lvl");
    m_dbFolder = m_dataFolder + u"\\db";
    m_tmcFolder = m_dataFolder + u"\\tmc";
    return true;
}

const WCHAR* Datasets::getSoundsFolder()
{
    if (m_soundsFolder.empty()) {
        std::u16string chosen;
        if (FolderBrowseDialog(kSoundsFolderPrompt, chosen))
            (void)ProfileWriteString(u"Sounds", u"Path", chosen.c_str(), m_iniPath.c_str());
    }
    // The answer comes back through the ini, so after a cancel the text is still empty and the
    // next call asks again.
    ProfileReadString(m_soundsFolder, u"Sounds", u"Path", m_iniPath.c_str(), u"");
    return m_soundsFolder.c_str();
}

const WCHAR* Datasets::getRootFolder()
{
    // "D:\nav" gives "D:\"; an empty data folder gives just "\".
    m_rootFolder = m_dataFolder.substr(0, 2) + u"\\";
    return m_rootFolder.c_str();
}

DatasetsPtr createDatasets(const std::u16string& iniPath)
{
    return zeb::adopt<DatasetsPtr>(new (std::nothrow) Datasets(iniPath));
}

bool FolderBrowseDialog(const WCHAR* prompt, std::u16string& chosen)
{
    // "All files", then "*.*", each closed by a zero, and a zero ending the list.
    static const WCHAR kFilter[] = u"All files\0*.*\0";
    WCHAR path[MAX_PATH] = {};
    OPENFILENAMEW ofn {};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = prompt;
    ofn.Flags = 0;
    if (!GetOpenFileNameW(&ofn))
        return false;
    path[MAX_PATH - 1] = 0;
    chosen = path;
    return true;
}
