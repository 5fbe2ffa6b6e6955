// A data-set locations object over a given ini path and data folder, which
// records the data folders it was asked to take.
#pragma once

#include "onboard/server/datasets.h"

#include <string>
#include <vector>

namespace testsupport {

class FakeDatasets final : public IDatasets {
public:
    FakeDatasets(std::u16string iniFile, std::u16string dataFolder);

    bool browseDataFolder() override { return false; }
    // Records the path and takes it as the data folder.
    bool setDataFolder(const WCHAR* path) override;
    const WCHAR* getDataFolder() override { return m_dataFolder.c_str(); }
    const WCHAR* getRoadNetworkFile() override { return m_empty.c_str(); }
    const WCHAR* getMapListFile() override { return m_empty.c_str(); }
    const WCHAR* getDbFolder() override { return m_empty.c_str(); }
    const WCHAR* getTmcFolder() override { return m_empty.c_str(); }
    const WCHAR* getIniFile() override { return m_iniFile.c_str(); }
    const WCHAR* getSoundsFolder() override { return m_empty.c_str(); }
    const WCHAR* getRootFolder() override { return nullptr; }
    bool isValid() override { return isDataFolder(m_dataFolder); }

    // Every path handed to setDataFolder, in order.
    std::vector<std::u16string> setCalls;

    // A counted object.
    static DatasetsPtr create(std::u16string iniFile, std::u16string dataFolder);

private:
    std::u16string m_iniFile;
    std::u16string m_dataFolder;
    std::u16string m_empty;
};

} // namespace testsupport
