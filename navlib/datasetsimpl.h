// The data-set locations of the navigation core: where the map data lies and
// where the sound files are. The data folder is kept in "NavLib.ini"
// ([DB] FileName) and the four parts of a data set are derived from it
// (\maps, \kwa, \db, \tmc); the sound folder is [Sounds] Path of the same
// file. The route server reads the object through IDatasets
// (onboard/server/datasets.h, which also holds the data-folder test and the
// search for data folders).
//
// Texts are returned as pointers into the object and stay valid until the
// next change. No lock: the core makes the object and changes it on the
// user-interface thread.
#pragma once

#include "onboard/server/datasets.h"

#include <string>

class Datasets final : public IDatasets {
public:
    // Reads [DB] FileName (validated again and written back when valid) and
    // [Sounds] Path of the ini file.
    explicit Datasets(std::u16string iniPath);
    ~Datasets() override = default;

    // Asks for a data folder; false on cancel or a folder setDataFolder refuses.
    bool browseDataFolder() override;
    // An invalid folder empties the data folder and keeps the derived paths.
    bool setDataFolder(const WCHAR* path) override;
    const WCHAR* getDataFolder() override { return m_dataFolder.c_str(); }
    const WCHAR* getRoadNetworkFile() override { return m_roadNetworkFile.c_str(); }
    const WCHAR* getMapListFile() override { return m_mapListFile.c_str(); }
    const WCHAR* getDbFolder() override { return m_dbFolder.c_str(); }
    const WCHAR* getTmcFolder() override { return m_tmcFolder.c_str(); }
    const WCHAR* getIniFile() override { return m_iniPath.c_str(); }
    // Without a stored sound folder, asks for one once and stores the answer.
    const WCHAR* getSoundsFolder() override;
    // The drive part of the data folder: its first two characters and "\".
    const WCHAR* getRootFolder() override;
    bool isValid() override { return isDataFolder(m_dataFolder); }

private:
    std::u16string m_iniPath;
    std::u16string m_dataFolder;
    std::u16string m_roadNetworkFile;
    std::u16string m_mapListFile;
    std::u16string m_dbFolder;
    std::u16string m_tmcFolder;
    std::u16string m_soundsFolder;
    std::u16string m_rootFolder;
};

// A new object over the ini path; empty when memory runs out.
DatasetsPtr createDatasets(const std::u16string& iniPath);

// The platform's file prompt with `prompt` as its title: true and the chosen
// path on OK, false on cancel or failure.
bool FolderBrowseDialog(const WCHAR* prompt, std::u16string& chosen);
