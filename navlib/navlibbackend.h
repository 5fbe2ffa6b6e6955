// The factory of the navigation core: every back-end object and every facade
// object the core makes is made through one of these creators, so that tests
// can hand the core doubles instead of the real route server, positioning,
// guidance, traffic and map display objects.
//
// The schematic junction drawer belongs to the map display. The core sees it
// only as an opaque holder, which it hands out, and a small sink with the
// drawer's two handlers, through which it hands over the buffered route and
// advices and to which it connects the route server's route and advice
// events.
#pragma once

#include "foundation/intfptr.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "guidance/advicelist.h"
#include "guidance/waveplayer.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "onboard/server/ionboardserver.h"
#include "routecalc/calc/routecalcresult.h"

#include <cstdint>
#include <functional>
#include <string>

class INavLibCore;
class ILogFacility;
class ITMCManager;
class IAdressSearch;
class IMapControl;
class IGPSManager;
class IRouting;
class ISoundPlayer;
class ISchematicViewDrawer;
class ITargetStorage;
class IRouteManager;
class ITarget;
class IStoredTarget;

// The drawer's handlers as the core reaches them. Called on whatever thread
// the route server fires from.
class ISchematicDrawerSink : public SignalReceiver {
public:
    virtual ~ISchematicDrawerSink() = default;
    virtual void OnNewRoute(const RouteCalcResult& route) = 0;
    virtual void OnNewAdvice(const AdviceListPtr& advices) = 0;
};

using SchematicDrawerSinkPtr = zeb::RefCntPtr<ISchematicDrawerSink, zeb::MTModel>;

// What the drawer's creator gives: the holder the core hands out and the sink
// of the same drawer. Both empty when the drawer cannot be made.
struct SchematicDrawerParts {
    zeb::IntfPtr<ISchematicViewDrawer> drawer;
    SchematicDrawerSinkPtr sink;
};

// Facades are counted with plain counts: the core makes, copies and releases
// them on the user-interface thread only.
using LogFacilityPtr = zeb::RefCntPtr<ILogFacility, STModel>;
using TMCManagerPtr = zeb::RefCntPtr<ITMCManager, STModel>;
using AdressSearchPtr = zeb::RefCntPtr<IAdressSearch, STModel>;
using MapControlPtr = zeb::RefCntPtr<IMapControl, STModel>;
using GPSManagerPtr = zeb::RefCntPtr<IGPSManager, STModel>;
using RoutingPtr = zeb::RefCntPtr<IRouting, STModel>;
using SoundPlayerPtr = zeb::RefCntPtr<ISoundPlayer, zeb::MTModel>;

// Each creator answers an empty pointer when its object cannot be made.
struct NavLibBackend {
    // Makes the process-wide tuner driver wrapper if it does not exist yet.
    std::function<void()> touchTunerDriver;
    std::function<DatasetsPtr(const std::u16string& iniPath)> makeDatasets;
    std::function<BlockCacheHandle(std::uint32_t kilobytes)> makeBlockCache;
    std::function<RetrievalEngine::RetrievalEngineHandle(const BlockCacheHandle& cache)> makeEngine;
    std::function<OnboardServerPtr(const RetrievalEngineIntfPtr& engine, const DatasetsPtr& datasets)>
        makeServer;
    std::function<SoundPlayerPtr()> makeSoundPlayer;

    std::function<RoutingPtr(const std::u16string& iniPath)> makeRouting;
    std::function<TMCManagerPtr(const std::u16string& iniPath)> makeTMCManager;
    std::function<MapControlPtr(INavLibCore* core)> makeMapControl;
    std::function<SchematicDrawerParts(const std::u16string& iniPath, const std::u16string& programFolder,
        const RetrievalEngineIntfPtr& engine)>
        makeSchematicDrawer;
    std::function<GPSManagerPtr()> makeGPSManager;
    std::function<AdressSearchPtr()> makeAdressSearch;
    std::function<LogFacilityPtr()> makeLogFacility;

    std::function<zeb::IntfPtr<ITargetStorage>(INavLibCore* core, const char16_t* path)> makeTargetStorage;
    std::function<zeb::IntfPtr<IRouteManager>(INavLibCore* core)> makeRouteManager;
    std::function<zeb::IntfPtr<ITarget>(INavLibCore* core)> makeTarget;
    std::function<zeb::IntfPtr<IStoredTarget>(INavLibCore* core)> makeStoredTarget;
};

// The creators of the device build: the real route server, positioning,
// traffic, guidance sound player and map display objects. Empty only when
// memory runs out, which createNavLib passes on as "no core".
zeb::RefCntPtr<NavLibBackend, zeb::MTModel> productionBackend();

// The device build's sound player: guidance's wave player behind the core's
// sound-player interface. The observer (empty: none) sees each wave the
// player takes from its queue, on the player's thread.
SoundPlayerPtr createWaveSoundPlayer(WavePlayObserver observer);

// A core over the given creators (every one of them set); empty when it
// cannot be made.
zeb::RefCntPtr<INavLibCore, zeb::MTModel> createNavLib(
    std::int32_t cacheSizeKB, const NavLibBackend& backend);
