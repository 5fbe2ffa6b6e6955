/*
 * Finds out which configuration file and which map data set the program uses, and derives the
 * other data paths from them. The configuration file comes from the data sets object, else the
 * registry, else a default. The first request for a data path triggers one scan for data folders,
 * which fills the list and picks the last used entry or the first. Selecting another entry later
 * stores the choice and fires the change event, after which the path getters answer for the new
 * folder.
 */
#include "onboard/server/serverconfig.h"

#include "foundation/profile.h"
#include "platform/files/fileapi.h"
#include "platform/files/find.h"
#include "platform/files/program.h"
#include "platform/kernel/waits.h"
#include "platform/registry/registry.h"
#include "platform/text/wprintf.h"
#include "platform/text/wtext.h"

#include <new>

namespace {

constexpr const WCHAR* kProperties = u"Properties";
constexpr const WCHAR* kLanguage = u"Language";
// Read by findDataSets and written by both it and selectDataSet; this entry carries the choice
// from one run to the next.
constexpr const WCHAR* kLastUsed = u"Last used database directory";

// The first file of the folder that matches the pattern, as folder, "\" and
// name; empty for none.
std::u16string firstFile(const std::u16string& folder, const WCHAR* pattern)
{
    WIN32_FIND_DATAW data {};
    const HANDLE search = FindFirstFileW((folder + u"\\" + pattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return {};
    }
    // Only the first match is wanted, so the search handle is closed at once; the name is already
    // in data.
    FindClose(search);
    return folder + u"\\" + data.cFileName;
}

// Removes one separator at most, so callers can append "\" and a name without doubling it. The top
// folder "\" becomes empty, and "\" plus a name is then still a correct path.
std::u16string withoutFinalSeparator(const std::u16string& path)
{
    if (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) {
        return path.substr(0, path.size() - 1);
    }
    return path;
}

// True when the path (a final separator allowed) names an existing folder;
// the empty path and "\" are the top folder.
bool dataRootExists(const std::u16string& path)
{
    const std::u16string folder = withoutFinalSeparator(path);
    if (folder.empty()) {
        return true;
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Empty when the folder holds no matching file; findDataSets and getRouteDataPath both pass that
// on.
std::u16string routeDataFileOf(const std::u16string& folder)
{
    return firstFile(withoutFinalSeparator(folder) + u"\\" + kRoadNetworkPart.folder, kRoadNetworkPart.file);
}

// A box value of a route data profile, scanned as "%f" (0 when it is no number).
float boxValue(const std::u16string& file, const WCHAR* key)
{
    std::u16string text;
    ProfileReadString(text, u"Map 0", key, file.c_str(), u"0.0F");
    float value = 0.0F;
    if (swscanf(text.c_str(), u"%f", &value) != 1) {
        value = 0.0F;
    }
    return value;
}

// The path with the suffix before its last four characters (an extension
// such as ".SFS"); a shorter path gets it appended.
std::u16string variantOf(const std::u16string& path, const char16_t* suffix)
{
    if (path.size() < 4) {
        return path + suffix;
    }
    std::u16string out = path;
    // The suffix lands before the extension: "\adv.cfg" with "_FOOT" becomes "\adv_FOOT.cfg".
    out.insert(path.size() - 4, suffix);
    return out;
}

} // namespace

// The entry keeps a plain pointer to its configuration and asks it on every call, so isActive and
// activate may be used only while that configuration exists.
DataSetEntry::DataSetEntry(std::u16string path, const float box[4], ServerConfig* owner)
    : m_path(std::move(path))
    , m_x1(box[0])
    , m_y1(box[1])
    , m_x2(box[2])
    , m_y2(box[3])
    , m_owner(owner)
{
}

bool DataSetEntry::isActive() { return m_owner->isActiveDataSet(m_path); }

// False also when this data set is already the active one, since selectDataSet then changes
// nothing.
bool DataSetEntry::activate() { return m_owner->selectDataSet(m_path); }

ServerConfig::ServerConfig(const DatasetsPtr& datasets)
    : m_datasets(datasets)
    , m_dataSets(zeb::adopt<DataSetListPtr>(new (std::nothrow) DataSetList()))
{
    // Without a file name from the data sets object, m_configFile stays empty, and getConfigFile
    // resolves it and reads the language on its first call.
    if (m_datasets) {
        const WCHAR* ini = m_datasets->getIniFile();
        if (ini && *ini) {
            m_configFile = ini;
            m_language = ProfileReadInt(kProperties, kLanguage, m_configFile.c_str(), 2);
        }
    }
}

// Resolved once and then cached. The default path stands unless the registry holds a non-empty
// text value; a failed open or read leaves it in place.
const std::u16string& ServerConfig::getConfigFile()
{
    if (!m_configFile.empty()) {
        return m_configFile;
    }
    std::u16string path = kDefaultConfigFile;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
            nullptr, &key, &disposition)
        == ERROR_SUCCESS) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        // Text values only, read into a buffer one character longer than the
        // value and terminated there: a value stored without its terminating
        // zero is never read past its end.
        if (RegQueryValueExW(key, kRegistryValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS
            && type == REG_SZ && size > 0) {
            // The size is in bytes: 10 bytes give 5 + 2 = 7 characters. The division drops an odd
            // byte, and the two extra characters leave room for it as well as for the terminator.
            std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 2, u'\0');
            // The second query may write no more than the size first reported; a value that has
            // grown since then fails the call and the default path stays.
            DWORD read = size;
            if (RegQueryValueExW(
                    key, kRegistryValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read)
                    == ERROR_SUCCESS
                && type == REG_SZ) {
                buffer.back() = u'\0';
                std::u16string text = buffer.data();
                if (!text.empty()) {
                    path = std::move(text);
                }
            }
        }
        RegCloseKey(key);
    }
    m_configFile = path;
    m_language = ProfileReadInt(kProperties, kLanguage, m_configFile.c_str(), 0);
    return m_configFile;
}

std::u16string ServerConfig::dataFolder() const
{
    if (m_datasets) {
        const WCHAR* folder = m_datasets->getDataFolder();
        if (folder && *folder) {
            return folder;
        }
    }
    return {};
}

// Works once per object, on the first path request, and may block the calling thread while it
// waits for a card.
void ServerConfig::findDataSets()
{
    if (!m_databaseDir.empty() || m_scanned) {
        return;
    }
    // The flag is needed beside m_databaseDir because that may still be empty after a scan, and an
    // empty folder alone would start the scan again.
    m_scanned = true;
    std::u16string root = dataFolder();
    if (root.empty()) {
        ProfileReadString(root, u"Kelpo", u"DB", getConfigFile().c_str(), u"");
    }
    // The root serves as the data folder when the scan finds none.
    m_databaseDir = root;

    // A card that is still being mounted gets its time; a data root that is
    // no folder at all (no storage card anywhere) is not waited for.
    std::vector<std::u16string> folders;
    bool keepLastUsed = false;
    // Each empty scan of an existing root is followed by a wait, the last one included, so the
    // longest delay is kMaxScans times kScanWaitMs plus the scans themselves.
    for (int scans = 0; folders.empty() && scans < kMaxScans; ++scans) {
        findDataFolders(root, folders);
        if (folders.empty()) {
            if (!dataRootExists(root)) {
                break;
            }
            Sleep(kScanWaitMs);
        }
    }

    if (!folders.empty() && m_dataSets) {
        for (const std::u16string& folder : folders) {
            // A folder without a route data file is still listed, with a box of zeros.
            float box[4] = { 0.0F, 0.0F, 0.0F, 0.0F };
            const std::u16string profile = routeDataFileOf(folder);
            if (!profile.empty()) {
                box[0] = boxValue(profile, u"x1");
                box[1] = boxValue(profile, u"y1");
                box[2] = boxValue(profile, u"x2");
                box[3] = boxValue(profile, u"y2");
            }
            DataSetEntryPtr entry
                = zeb::adopt<DataSetEntryPtr>(new (std::nothrow) DataSetEntry(folder, box, this));
            if (entry) {
                m_dataSets->push_back(entry);
            }
        }
        if (!m_dataSets->empty()) {
            // The first entry is the choice until the stored name matches one. It is also the
            // default for the read, so a configuration without a stored name selects it and counts
            // as listed.
            m_databaseDir = m_dataSets->front()->getName();
            std::u16string lastUsed;
            ProfileReadString(
                lastUsed, kProperties, kLastUsed, getConfigFile().c_str(), m_databaseDir.c_str());
            bool listed = false;
            for (const DataSetEntryPtr& entry : *m_dataSets) {
                if (_wcsicmp(entry->getName().c_str(), lastUsed.c_str()) == 0) {
                    // The comparison ignores case, but the entry's own spelling is taken over,
                    // because selectDataSet compares names exactly.
                    m_databaseDir = entry->getName();
                    listed = true;
                    break;
                }
            }
            // The data set in use, replaced by an install killed between its
            // two renames, lies aside until the next install of it puts it
            // back: this run uses another, but the one in use stays named.
            keepLastUsed = !listed && isSetAsideDataFolder(lastUsed);
        }
    }
    if (!keepLastUsed) {
        (void)ProfileWriteString(kProperties, kLastUsed, m_databaseDir.c_str(), getConfigFile().c_str());
    }
}

std::u16string ServerConfig::getRouteDataPath()
{
    findDataSets();
    return routeDataFileOf(m_databaseDir);
}

std::u16string ServerConfig::getMapListPath()
{
    findDataSets();
    return firstFile(withoutFinalSeparator(m_databaseDir) + u"\\" + kMapListPart.folder, kMapListPart.file);
}

std::u16string ServerConfig::getDataTmcFolder()
{
    findDataSets();
    return withoutFinalSeparator(m_databaseDir) + u"\\tmc";
}

// The folder is the one holding the running program: "\App\nav.exe" gives "\App\tmc".
// GetModuleFileNameW returns 0 on failure and the full buffer size on truncation; both leave the
// path empty and the result "\tmc".
std::u16string ServerConfig::getProgramTmcFolder() const
{
    WCHAR module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::u16string path(module, length < DWORD(MAX_PATH) ? length : 0);
    const std::size_t slash = path.find_last_of(u'\\');
    path.resize(slash == std::u16string::npos ? 0 : slash);
    return path + u"\\tmc";
}

// Foot takes precedence over beep when both are set. The base path and both variants are cached in
// separate members, so the returned references stay usable after a call with other flags, and a
// later change of ConfigFilesDir is not picked up once a path has been read.
const std::u16string& ServerConfig::getAdvisorConfigPath(bool beep, bool foot)
{
    if (m_advisorPath.empty()) {
        ProfileReadString(m_advisorPath, kProperties, u"ConfigFilesDir", getConfigFile().c_str(), u"\\");
    }
    if (foot) {
        if (m_advisorFoot.empty()) {
            m_advisorFoot = variantOf(m_advisorPath, u"_FOOT");
        }
        return m_advisorFoot;
    }
    if (beep) {
        if (m_advisorFse.empty()) {
            m_advisorFse = variantOf(m_advisorPath, u"_FSE");
        }
        return m_advisorFse;
    }
    return m_advisorPath;
}

// Chooses among the entries findDataSets has listed and does not start the scan itself. Returns
// false, with nothing stored and no event, for the active set, a missing list or an unknown name.
bool ServerConfig::selectDataSet(const std::u16string& name)
{
    if (isActiveDataSet(name) || !m_dataSets) {
        return false;
    }
    const DataSetEntry* chosen = nullptr;
    for (const DataSetEntryPtr& entry : *m_dataSets) {
        if (entry->getName() == name) {
            chosen = entry.get();
            break;
        }
    }
    if (!chosen) {
        return false;
    }
    // The folder must change before the event fires, because handlers that ask for paths are
    // answered from m_databaseDir.
    m_databaseDir = chosen->getName();
    (void)ProfileWriteString(kProperties, kLastUsed, m_databaseDir.c_str(), getConfigFile().c_str());
    // A non-empty data folder also proves that m_datasets is set, so the call below needs no check
    // of its own.
    if (!dataFolder().empty()) {
        (void)m_datasets->setDataFolder(m_databaseDir.c_str());
    }
    NullLock lock;
    // The event carries only this zero; handlers have to ask the configuration what is now
    // selected.
    const std::int32_t unused = 0;
    m_changed.emit(unused, lock);
    return true;
}
