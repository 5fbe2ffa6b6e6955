// The route server's configuration: its configuration file and language, the
// data sets found on the storage (a storage card mounted late is waited for),
// the data set in use and the paths the server opens from it.
//
// No lock of its own: the server calls it under its recalculation lock or on
// the constructing thread; the data-set list and selection are reached from
// the user-interface thread, which then reopens the server.
#pragma once

#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "onboard/server/datasets.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

class ServerConfig;

// One data set found on the storage: its folder and its map box.
class DataSetEntry {
public:
    DataSetEntry(std::u16string path, const float box[4], ServerConfig* owner);
    DataSetEntry(const DataSetEntry&) = delete;
    DataSetEntry& operator=(const DataSetEntry&) = delete;
    virtual ~DataSetEntry() = default;

    // The folder path.
    virtual const std::u16string& getName() const { return m_path; }
    // x1, y1, x2, y2 in degrees.
    virtual const float* getBox() const { return &m_x1; }
    virtual bool isActive();
    virtual bool activate();

private:
    std::u16string m_path;
    float m_x1 = 0.0F;
    float m_y1 = 0.0F;
    float m_x2 = 0.0F;
    float m_y2 = 0.0F;
    ServerConfig* m_owner;
};

using DataSetEntryPtr = zeb::RefCntPtr<DataSetEntry, STModel>;
using DataSetList = std::vector<DataSetEntryPtr>;
using DataSetListPtr = zeb::RefCntPtr<DataSetList, STModel>;

class ServerConfig {
public:
    // The registry value that names the configuration file when the data
    // sets give none, and its default.
    static constexpr const WCHAR* kRegistryKey = u"Software\\Apps\\NavigationServer";
    static constexpr const WCHAR* kRegistryValue = u"Configuration file";
    static constexpr const WCHAR* kDefaultConfigFile = u"\\Windows\\Kelpo.ini";
    // Scans of the data root before giving up, and the wait after each
    // scan that found nothing.
    static constexpr int kMaxScans = 21;
    static constexpr DWORD kScanWaitMs = 1000;

    // The data sets may be empty. When they name an ini file it is the
    // configuration file, and its "Language" (default 2) the language.
    explicit ServerConfig(const DatasetsPtr& datasets);
    ServerConfig(const ServerConfig&) = delete;
    ServerConfig& operator=(const ServerConfig&) = delete;

    // The configuration file: the data sets' ini file, else the registry's
    // value, else the default; fixed on first determination.
    const std::u16string& getConfigFile();
    std::int32_t getLanguage() const { return m_language; }

    // Each of the first three finds the data sets first (once).
    std::u16string getRouteDataPath();
    std::u16string getMapListPath();
    std::u16string getDataTmcFolder();
    std::u16string getProgramTmcFolder() const;

    // "ConfigFilesDir" of the configuration file; with the foot flag its
    // "_FOOT" variant, else with the beep flag its "_FSE" variant.
    const std::u16string& getAdvisorConfigPath(bool beep, bool foot);

    DataSetListPtr getDataSets() const { return m_dataSets; }
    // Makes the entry whose path equals the name exactly the data set in use
    // and emits the change event; false when it is in use already or there
    // is no such entry.
    bool selectDataSet(const std::u16string& name);
    bool isActiveDataSet(const std::u16string& name) const { return name == m_databaseDir; }

    // Emitted on the selecting thread after another data set was selected.
    Signal<void>& changeEvent() { return m_changed; }

    // The folder of the data set in use (the data root when none was found).
    const std::u16string& databaseDirectory() const { return m_databaseDir; }

    // Finds the data sets below the data root once: up to kMaxScans scans
    // with kScanWaitMs between them while the data root is a folder (none
    // when it is missing), the entry named by "Last used database
    // directory" (any letter case) in use, written back in the entry's case.
    void findDataSets();

private:
    std::u16string dataFolder() const;

    Signal<void> m_changed;
    DatasetsPtr m_datasets;
    std::u16string m_databaseDir;
    std::u16string m_configFile;
    std::u16string m_advisorPath;
    std::u16string m_advisorFse;
    std::u16string m_advisorFoot;
    std::int32_t m_language = 2;
    DataSetListPtr m_dataSets;
    // The data root was scanned; an empty root found empty is not scanned
    // again.
    bool m_scanned = false;
};
