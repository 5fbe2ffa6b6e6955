// The navigation core: the one object through which the document and the
// views reach the back end. Getters hand out the facades (an empty holder when
// the object is not available); factories make new targets, stored targets,
// target lists and route managers.
#pragma once

#include "foundation/intfptr.h"
#include "foundation/refcntptr.h"

#include <cstdint>
#include <string>
#include <vector>

class ILogFacility;
class ITMCManager;
class IAdressSearch;
class IMapControl;
class IGPSManager;
class IRouting;
class ISchematicViewDrawer;
class ITargetStorage;
class IRouteManager;
class ITarget;
class IStoredTarget;
namespace Onboard {
class IOnboardServer;
}
namespace RetrievalEngine {
// The engine names its interface through an alias (mapdata/engine/engineinterfaces.h).
class RetrievalEngineBase;
using IRetrievalEngine = RetrievalEngineBase;
} // namespace RetrievalEngine

class INavLibCore {
public:
    virtual ~INavLibCore() = default;
    // Getter rule: with create clear and no routing yet, out stays empty and
    // nothing is made; otherwise the object is made when missing.
    virtual void getLogFacility(zeb::IntfPtr<ILogFacility>& out, bool create) = 0;
    virtual void getTMCManager(zeb::IntfPtr<ITMCManager>& out, bool create) = 0;
    virtual void getAdressSearch(zeb::IntfPtr<IAdressSearch>& out, bool create) = 0;
    virtual void getMapControl(zeb::IntfPtr<IMapControl>& out, bool create) = 0;
    virtual void getGPSManager(zeb::IntfPtr<IGPSManager>& out, bool create) = 0;
    virtual void getRouting(zeb::IntfPtr<IRouting>& out, bool create) = 0;
    virtual void getSchematicViewDrawer(zeb::IntfPtr<ISchematicViewDrawer>& out, bool create) = 0;
    virtual void TargetStorageFactory(zeb::IntfPtr<ITargetStorage>& out, const char16_t* path) = 0;
    virtual void RouteManagerFactory(zeb::IntfPtr<IRouteManager>& out) = 0;
    virtual void TargetFactory(zeb::IntfPtr<ITarget>& out) = 0;
    virtual void StoredTargetFactory(zeb::IntfPtr<IStoredTarget>& out) = 0;
    // Appends; the list is not cleared first.
    virtual void getDataSetNames(std::vector<std::u16string>& names) = 0;
    virtual std::u16string getActiveDataSetName() = 0;
    virtual bool selectDataSet(const char16_t* name) = 0;
    virtual bool isDataSetOpen() = 0;
    virtual bool isActiveDataSet(const char16_t* name) = 0;
    virtual void closeDataSet() = 0;
    // folder null: the program's "poi" folder.
    virtual bool loadPoiDataSets(const char16_t* folder) = 0;
    virtual void closePoiDataSets() = 0;
    virtual void setLanguage(std::int32_t language) = 0;
    virtual std::int32_t getLanguage() = 0;
    virtual void setVoiceKind(std::int32_t kind) = 0;
    virtual void setVoiceFlag(std::uint8_t flag) = 0;
    virtual void speakLouder() = 0;
    virtual void speakQuieter() = 0;
    virtual std::u16string getProgramFolder() = 0;
    virtual void clearCache() = 0;
    virtual std::int32_t getMapRegionFlag() = 0;

    // Used by the other facades of the core.
    virtual bool ensureTMCManager() = 0;
    virtual void getRetrievalEngine(zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>& out) = 0;
    virtual void getOnboardServer(zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>& out) = 0;
};

// Made once at start-up; empty when memory runs out.
zeb::RefCntPtr<INavLibCore, zeb::MTModel> createNavLib(std::int32_t cacheSizeKB);
