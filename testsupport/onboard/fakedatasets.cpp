/*
 * Holds an ini path and a data folder as its own strings and logs each setDataFolder call before
 * deciding whether to accept the folder.
 */
#include "testsupport/onboard/fakedatasets.h"

#include <new>

namespace testsupport {

FakeDatasets::FakeDatasets(std::u16string iniFile, std::u16string dataFolder)
    : m_iniFile(std::move(iniFile))
    , m_dataFolder(std::move(dataFolder))
{
}

bool FakeDatasets::setDataFolder(const WCHAR* path)
{
    // Logged before the check, so refused calls show up too; a null path is logged as an empty
    // string.
    setCalls.emplace_back(path ? path : u"");
    if (!path || !*path) {
        return false;
    }
    m_dataFolder = path;
    return true;
}

DatasetsPtr FakeDatasets::create(std::u16string iniFile, std::u16string dataFolder)
{
    return zeb::adopt<DatasetsPtr>(
        new (std::nothrow) FakeDatasets(std::move(iniFile), std::move(dataFolder)));
}

} // namespace testsupport
