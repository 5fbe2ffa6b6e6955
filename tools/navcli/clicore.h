// navcli's minimal navigation core: the language and the engine, nothing
// else (no map control, no routing).
#pragma once

#include "navlib/inavlibcore.h"
#include "onboard/server/ionboardserver.h"

#include <string>
#include <utility>
#include <vector>

namespace navcli {

class CliCore final : public INavLibCore {
public:
    CliCore(zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> engine, std::int32_t language)
        : m_engine(std::move(engine))
        , m_language(language)
    {
    }
    void getLogFacility(zeb::IntfPtr<ILogFacility>& out, bool) override { out = {}; }
    void getTMCManager(zeb::IntfPtr<ITMCManager>& out, bool) override { out = {}; }
    void getAdressSearch(zeb::IntfPtr<IAdressSearch>& out, bool) override { out = {}; }
    void getMapControl(zeb::IntfPtr<IMapControl>& out, bool) override { out = {}; }
    void getGPSManager(zeb::IntfPtr<IGPSManager>& out, bool) override { out = {}; }
    void getRouting(zeb::IntfPtr<IRouting>& out, bool) override { out = {}; }
    void getSchematicViewDrawer(zeb::IntfPtr<ISchematicViewDrawer>& out, bool) override { out = {}; }
    void TargetStorageFactory(zeb::IntfPtr<ITargetStorage>& out, const char16_t*) override { out = {}; }
    void RouteManagerFactory(zeb::IntfPtr<IRouteManager>& out) override { out = {}; }
    void TargetFactory(zeb::IntfPtr<ITarget>& out) override { out = {}; }
    void StoredTargetFactory(zeb::IntfPtr<IStoredTarget>& out) override { out = {}; }
    void getDataSetNames(std::vector<std::u16string>&) override { }
    std::u16string getActiveDataSetName() override { return {}; }
    bool selectDataSet(const char16_t*) override { return false; }
    bool isDataSetOpen() override { return true; }
    bool isActiveDataSet(const char16_t*) override { return false; }
    void closeDataSet() override { }
    bool loadPoiDataSets(const char16_t*) override { return false; }
    void closePoiDataSets() override { }
    void setLanguage(std::int32_t language) override { m_language = language; }
    std::int32_t getLanguage() override { return m_language; }
    void setVoiceKind(std::int32_t) override { }
    void setVoiceFlag(std::uint8_t) override { }
    void speakLouder() override { }
    void speakQuieter() override { }
    std::u16string getProgramFolder() override { return {}; }
    void clearCache() override { }
    std::int32_t getMapRegionFlag() override { return 0; }
    bool ensureTMCManager() override { return false; }
    void getRetrievalEngine(zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& out) override { out = m_engine; }
    void getOnboardServer(zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& out) override { out = {}; }

private:
    zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> m_engine;
    std::int32_t m_language;
};

} // namespace navcli
