// A navigation core for tests: hands out the objects a test gives it under
// the core's getter rule, and answers language and data-set queries from
// values the test sets. Every call of the core's own operations is logged in
// order in `calls` ("getRouting(1)", "loadPoiDataSets", "setVoiceKind(4)", …),
// so that a test can check the order in which a caller used it.
#pragma once

#include "navlib/inavlibcore.h"

#include <functional>
#include <string>
#include <vector>

class FakeNavLibCore final : public INavLibCore {
public:
    // What the getters hand out; a getter finding none leaves out empty.
    zeb::IntfPtr<ILogFacility> logFacility;
    zeb::IntfPtr<ITMCManager> tmcManager;
    zeb::IntfPtr<IAdressSearch> adressSearch;
    zeb::IntfPtr<IMapControl> mapControl;
    zeb::IntfPtr<IGPSManager> gpsManager;
    zeb::IntfPtr<IRouting> routing;
    zeb::IntfPtr<ISchematicViewDrawer> schematicDrawer;
    // Handed to every getRetrievalEngine caller; empty until a test sets one.
    zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> retrievalEngine;
    int retrievalEngineCalls = 0;
    // Set by the first getRouting call that passes the getter rule.
    bool routingCreated = false;
    int getterCalls = 0;
    int handedOut = 0;

    std::function<zeb::IntfPtr<ITargetStorage>(const char16_t* path)> makeTargetStorage;
    std::function<zeb::IntfPtr<IRouteManager>()> makeRouteManager;
    std::function<zeb::IntfPtr<ITarget>()> makeTarget;
    std::function<zeb::IntfPtr<IStoredTarget>()> makeStoredTarget;
    int targetStorageCalls = 0, routeManagerCalls = 0, targetCalls = 0, storedTargetCalls = 0;
    int speakLouderCalls = 0, speakQuieterCalls = 0;

    std::vector<std::u16string> dataSetNames;
    std::u16string activeDataSet;
    bool dataSetOpen = false;
    std::int32_t language = -1;
    std::int32_t voiceKind = -1;
    std::uint8_t voiceFlag = 0;
    std::int32_t mapRegionFlag = 0;
    std::u16string programFolder = u"\\"; // what getProgramFolder answers
    int clearCacheCalls = 0;
    std::vector<std::string> calls;

    void getLogFacility(zeb::IntfPtr<ILogFacility>& out, bool create) override
    {
        get("getLogFacility", out, logFacility, create);
    }
    void getTMCManager(zeb::IntfPtr<ITMCManager>& out, bool create) override
    {
        get("getTMCManager", out, tmcManager, create);
    }
    void getAdressSearch(zeb::IntfPtr<IAdressSearch>& out, bool create) override
    {
        get("getAdressSearch", out, adressSearch, create);
    }
    void getMapControl(zeb::IntfPtr<IMapControl>& out, bool create) override
    {
        get("getMapControl", out, mapControl, create);
    }
    void getGPSManager(zeb::IntfPtr<IGPSManager>& out, bool create) override
    {
        get("getGPSManager", out, gpsManager, create);
    }
    void getRouting(zeb::IntfPtr<IRouting>& out, bool create) override
    {
        get("getRouting", out, routing, create);
        if (create || routingCreated)
            routingCreated = true;
    }
    void getSchematicViewDrawer(zeb::IntfPtr<ISchematicViewDrawer>& out, bool create) override
    {
        get("getSchematicViewDrawer", out, schematicDrawer, create);
    }
    // The factories hand out what the creator the test set makes (empty
    // without one) and count their calls.
    void TargetStorageFactory(zeb::IntfPtr<ITargetStorage>& out, const char16_t* path) override
    {
        ++targetStorageCalls;
        std::string shown;
        for (const char16_t* c = path; c && *c; ++c)
            shown += *c < 0x80 ? static_cast<char>(*c) : '?';
        log("TargetStorageFactory(" + shown + ")");
        out = makeTargetStorage ? makeTargetStorage(path) : zeb::IntfPtr<ITargetStorage>();
    }
    void RouteManagerFactory(zeb::IntfPtr<IRouteManager>& out) override
    {
        ++routeManagerCalls;
        log("RouteManagerFactory");
        out = makeRouteManager ? makeRouteManager() : zeb::IntfPtr<IRouteManager>();
    }
    void TargetFactory(zeb::IntfPtr<ITarget>& out) override
    {
        ++targetCalls;
        log("TargetFactory");
        out = makeTarget ? makeTarget() : zeb::IntfPtr<ITarget>();
    }
    void StoredTargetFactory(zeb::IntfPtr<IStoredTarget>& out) override
    {
        ++storedTargetCalls;
        log("StoredTargetFactory");
        out = makeStoredTarget ? makeStoredTarget() : zeb::IntfPtr<IStoredTarget>();
    }
    void getDataSetNames(std::vector<std::u16string>& names) override
    {
        names.insert(names.end(), dataSetNames.begin(), dataSetNames.end());
    }
    std::u16string getActiveDataSetName() override { return dataSetOpen ? activeDataSet : std::u16string(); }
    bool selectDataSet(const char16_t* name) override;
    bool isDataSetOpen() override { return dataSetOpen; }
    bool isActiveDataSet(const char16_t* name) override
    {
        return dataSetOpen && name && activeDataSet == name;
    }
    void closeDataSet() override { dataSetOpen = false; }
    bool loadPoiDataSets(const char16_t*) override
    {
        log("loadPoiDataSets");
        return true;
    }
    void closePoiDataSets() override { }
    void setLanguage(std::int32_t number) override { language = number; }
    std::int32_t getLanguage() override { return language; }
    void setVoiceKind(std::int32_t kind) override
    {
        log("setVoiceKind(" + std::to_string(kind) + ")");
        voiceKind = kind;
    }
    void setVoiceFlag(std::uint8_t flag) override
    {
        log("setVoiceFlag(" + std::to_string(flag) + ")");
        voiceFlag = flag;
    }
    void speakLouder() override { ++speakLouderCalls; }
    void speakQuieter() override { ++speakQuieterCalls; }
    std::u16string getProgramFolder() override
    {
        log("getProgramFolder");
        return programFolder;
    }
    void clearCache() override
    {
        log("clearCache");
        ++clearCacheCalls;
    }
    std::int32_t getMapRegionFlag() override
    {
        log("getMapRegionFlag");
        return mapRegionFlag;
    }
    bool ensureTMCManager() override
    {
        zeb::IntfPtr<ITMCManager> manager;
        getTMCManager(manager, true);
        return static_cast<bool>(manager);
    }
    void getRetrievalEngine(zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& out) override
    {
        ++retrievalEngineCalls;
        out = retrievalEngine;
    }
    // No route server behind the fake: out is left as the caller made it.
    void getOnboardServer(zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>&) override { }

private:
    void log(std::string call) { calls.push_back(std::move(call)); }

    template <class I>
    void get(const char* name, zeb::IntfPtr<I>& out, const zeb::IntfPtr<I>& held, bool create)
    {
        ++getterCalls;
        log(std::string(name) + (create ? "(1)" : "(0)"));
        out = {};
        if (!create && !routingCreated)
            return;
        out = held;
        if (!out.isEmpty())
            ++handedOut;
    }
};
