// The data-set locations of the navigation core, as the route server sees
// them: where the ini file lies and which data folder is in use. The
// navigation core implements IDatasets; the server only reads the ini path
// and the data root and sets a new data root when the user picks another
// data set.
//
// The folder test and the recursive search for data folders live here so
// that the server and the navigation core share one definition of a data
// folder.
#pragma once

#include "foundation/refcntptr.h"
#include "platform/wintypes.h"

#include <string>
#include <vector>

class IDatasets {
public:
    IDatasets() = default;
    IDatasets(const IDatasets&) = delete;
    IDatasets& operator=(const IDatasets&) = delete;
    virtual ~IDatasets() = default;

    // Lets the user pick a data folder; false on cancel or a refused folder.
    virtual bool browseDataFolder() = 0;
    // Stores a new data folder (one trailing separator removed); false for an
    // empty path or a folder without "\kwa" or "\maps".
    virtual bool setDataFolder(const WCHAR* path) = 0;
    // Texts point into the object and stay valid until the next change.
    virtual const WCHAR* getDataFolder() = 0;
    virtual const WCHAR* getRoadNetworkFile() = 0;
    virtual const WCHAR* getMapListFile() = 0;
    virtual const WCHAR* getDbFolder() = 0;
    virtual const WCHAR* getTmcFolder() = 0;
    virtual const WCHAR* getIniFile() = 0;
    virtual const WCHAR* getSoundsFolder() = 0;
    virtual const WCHAR* getRootFolder() = 0;
    // Whether the data folder is a data folder.
    virtual bool isValid() = 0;
};

using DatasetsPtr = zeb::RefCntPtr<IDatasets, zeb::MTModel>;

// The parts of a data folder, in the order isDataFolder looks for them: its
// sub-folders, and the file of each that the route server opens when the
// data folder is in use (found by the search pattern; none in "db"). The
// search for data folders takes a folder that has the three sub-folders; a
// data set copied in (navcli init) must have their files too.
struct DataFolderPart {
    const WCHAR* folder;
    const WCHAR* file; // a search pattern, or null
    const char* fileKind; // what the file is, for a message
};
inline constexpr DataFolderPart kRoadNetworkPart { u"kwa", u"*.rd", "road network" };
inline constexpr DataFolderPart kDbPart { u"db", nullptr, nullptr };
inline constexpr DataFolderPart kMapListPart { u"maps", u"*.lvl", "map list" };
inline constexpr DataFolderPart kDataFolderParts[] = { kRoadNetworkPart, kDbPart, kMapListPart };

// A data folder has the sub-folders "\kwa", "\db" and "\maps". One trailing
// "\" or "/" is ignored; a path that no longer fits the platform's 260
// characters with a sub-folder appended is no data folder.
bool isDataFolder(const std::u16string& folder);

// Whether the data folder `folder` (a device path), which is missing, has its
// old content set aside by a folder install that was killed between its two
// renames (a hidden ".NAME.old-XXXXXX" beside it, which the next install of
// the folder puts back in place).
bool isSetAsideDataFolder(const std::u16string& folder);

// Appends to `folders` the root (one trailing separator removed) when it is a
// data folder, then every data folder below it at any depth, in the order of
// a depth-first walk; a data folder inside another one is listed too. Folders
// whose names begin with "." are not entered, and the hidden folders of a
// folder install (platform::isFolderInstallName: ".NAME.init-XXXXXX",
// ".NAME.old-XXXXXX") are not listed.
void findDataFolders(const std::u16string& root, std::vector<std::u16string>& folders);
