// The device build's creators: every back-end object and facade the core
// makes, over the real route server, positioning, traffic, guidance and map
// display.
#include "navlib/navlibbackend.h"

#include "guidance/waveplayer.h"
#include "mapdisplay/registermapdisplay.h"
#include "mapdisplay/schematicview.h"
#include "navlib/adresssearchimpl.h"
#include "navlib/datasetsimpl.h"
#include "navlib/gpsmanagerimpl.h"
#include "navlib/isoundplayer.h"
#include "navlib/logfacilityimpl.h"
#include "navlib/mapcontrolimpl.h"
#include "navlib/routemanagerimpl.h"
#include "navlib/routingimpl.h"
#include "navlib/storedtarget.h"
#include "navlib/targetimpl.h"
#include "navlib/targetstorageimpl.h"
#include "navlib/tmcmanagerimpl.h"
#include "platform/files/program.h"
#include "traffic/tmcreceiverdriver.h"

#include <new>
#include <string>
#include <utility>

namespace {

// The core's sound player over guidance's wave player.
class WaveSoundPlayer final : public ISoundPlayer {
public:
    // The methods below call m_speaker without testing it, so a speaker must be present.
    // createWaveSoundPlayer checks that before it makes one of these.
    explicit WaveSoundPlayer(SpeakerPtr speaker)
        : m_speaker(std::move(speaker))
    {
    }
    bool init(std::int32_t, const char16_t* folder, const char16_t* languageWord) override
    {
        // A missing folder or language word ends the set-up before the speaker is asked. Past this
        // point a result of 0 from the speaker means failure and anything else success.
        if (!folder || !languageWord)
            return false;
        return m_speaker->init(folder, languageWord) != 0;
    }
    void say(const char16_t* sentence) override
    {
        if (sentence)
            m_speaker->say(sentence);
    }
    void clear() override { m_speaker->clear(); }
    void stop() override { m_speaker->stop(); }

private:
    SpeakerPtr m_speaker;
};

using DrawerImplPtr = zeb::RefCntPtr<SchematicViewDrawerImpl, zeb::MTModel>;

// Hands the route server's routes and advices to the schematic drawer.
class SchematicDrawerSink final : public ISchematicDrawerSink {
public:
    // The sink holds a counted reference of its own, so the drawer stays alive for routes and
    // advices after the local pointer in makeSchematicDrawer is gone.
    explicit SchematicDrawerSink(DrawerImplPtr drawer)
        : m_drawer(std::move(drawer))
    {
    }
    void OnNewRoute(const RouteCalcResult& route) override { m_drawer->OnNewRoute(route); }
    void OnNewAdvice(const AdviceListPtr& advices) override { m_drawer->OnNewAdvice(advices); }

private:
    DrawerImplPtr m_drawer;
};

// The folder of the running program with its trailing separator, where the
// default point-of-interest catalogue lies.
std::u16string programFolder()
{
    // The cut drops the separator along with the file name, so one is added back: "\Apps\nav.exe"
    // gives "\Apps\". A path without any separator gives just "\".
    const std::u16string path = platform::programPath();
    const std::size_t cut = path.find_last_of(u"\\/");
    return (cut == std::u16string::npos ? std::u16string() : path.substr(0, cut)) + u"\\";
}

template <class Ptr, class T> Ptr adoptAs(T* made)
{
    // The type to cast to is worked out from what Ptr's get() returns, so the object is turned
    // into its interface before it is adopted. A null from a failed nothrow new stays null through
    // the cast.
    return zeb::adopt<Ptr>(static_cast<typename std::remove_pointer_t<decltype(Ptr().get())>*>(made));
}

} // namespace

SoundPlayerPtr createWaveSoundPlayer(WavePlayObserver observer)
{
    SpeakerPtr speaker = createWavePlayer();
    if (!speaker)
        return {};
    // The cast is not checked at run time: it holds only as long as createWavePlayer hands out a
    // WavePlayer. An empty observer, which is what makeSoundPlayer passes, is not installed.
    if (observer)
        static_cast<WavePlayer*>(speaker.get())->setPlayObserver(std::move(observer));
    return adoptAs<SoundPlayerPtr>(new (std::nothrow) WaveSoundPlayer(speaker));
}

// The creators are only stored here and run when the core calls them. They capture nothing, so
// they do not depend on this function's locals. The result is empty when the backend itself could
// not be allocated.
zeb::RefCntPtr<NavLibBackend, zeb::MTModel> productionBackend()
{
    auto backend = zeb::adopt<zeb::RefCntPtr<NavLibBackend, zeb::MTModel>>(new (std::nothrow) NavLibBackend);
    if (!backend)
        return {};
    NavLibBackend& b = *backend;
    // The call is made for its effect alone; the driver it returns is dropped.
    b.touchTunerDriver = [] { (void)GetTmcReceiverDriver(); };
    b.makeDatasets = [](const std::u16string& iniPath) { return createDatasets(iniPath); };
    b.makeBlockCache = [](std::uint32_t kilobytes) { return BlockCache::create(kilobytes); };
    b.makeEngine = [](const BlockCacheHandle& cache) {
        // The engine's map lists need the map display's styles before
        // anything opens a map.
        registerMapDisplay();
        return RetrievalEngine::RetrievalEngineImpl::create(cache);
    };
    b.makeServer = [](const RetrievalEngineIntfPtr& engine, const DatasetsPtr& datasets) {
        return CreateIOnboardServer(engine, datasets);
    };
    b.makeSoundPlayer = [] { return createWaveSoundPlayer({}); };
    b.makeRouting = [](const std::u16string& iniPath) {
        return adoptAs<RoutingPtr>(new (std::nothrow) RoutingImpl(iniPath));
    };
    b.makeTMCManager = [](const std::u16string& iniPath) {
        return adoptAs<TMCManagerPtr>(new (std::nothrow) TMCManagerImpl(iniPath));
    };
    b.makeMapControl
        = [](INavLibCore* core) { return adoptAs<MapControlPtr>(new (std::nothrow) MapControlImpl(core)); };
    b.makeSchematicDrawer = [](const std::u16string& iniPath, const std::u16string&,
                                const RetrievalEngineIntfPtr&) {
        // Sink and drawer are two handles on one SchematicViewDrawerImpl. The drawer is published
        // only once the sink exists, so the core gets both or neither: if the sink cannot be
        // allocated, the local pointer gives up the drawer on return and the parts stay empty.
        SchematicDrawerParts parts;
        DrawerImplPtr drawer = zeb::adopt<DrawerImplPtr>(new (std::nothrow) SchematicViewDrawerImpl(iniPath));
        if (!drawer)
            return parts;
        parts.sink = adoptAs<SchematicDrawerSinkPtr>(new (std::nothrow) SchematicDrawerSink(drawer));
        if (parts.sink)
            parts.drawer = zeb::IntfPtr<ISchematicViewDrawer>(drawer);
        return parts;
    };
    b.makeGPSManager = [] { return adoptAs<GPSManagerPtr>(new (std::nothrow) GPSManagerImpl); };
    b.makeAdressSearch
        = [] { return adoptAs<AdressSearchPtr>(new (std::nothrow) AdressSearchImpl(programFolder())); };
    b.makeLogFacility = [] { return adoptAs<LogFacilityPtr>(new (std::nothrow) LogFacilityImpl); };
    // A null path is passed on as an empty one, so the storage's constructor is not given a null
    // pointer here.
    b.makeTargetStorage = [](INavLibCore* core, const char16_t* path) {
        return zeb::IntfPtr<ITargetStorage>(zeb::adopt<zeb::RefCntPtr<TargetStorageImpl, STModel>>(
            new (std::nothrow) TargetStorageImpl(core, path ? path : u"")));
    };
    b.makeRouteManager = [](INavLibCore* core) {
        // Routing and the map control share the list across threads.
        return zeb::IntfPtr<IRouteManager>(zeb::adopt<zeb::RefCntPtr<RouteManagerImpl, zeb::MTModel>>(
            new (std::nothrow) RouteManagerImpl(core)));
    };
    b.makeTarget = [](INavLibCore* core) {
        return zeb::IntfPtr<ITarget>(
            zeb::adopt<zeb::RefCntPtr<TargetImpl, STModel>>(new (std::nothrow) TargetImpl(core)));
    };
    b.makeStoredTarget = [](INavLibCore* core) {
        return zeb::IntfPtr<IStoredTarget>(
            zeb::adopt<zeb::RefCntPtr<StoredTarget, STModel>>(new (std::nothrow) StoredTarget(core)));
    };
    return backend;
}
