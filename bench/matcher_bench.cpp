// The map matcher, one fix per cycle as the position thread runs it: a drive
// through the demo town (generated once, outside the timed part) with and
// without its route, dense road areas, long routes, and setting a long route.
// Each fix is one match followed by one position read.
#include "mapdata/engine/mapdisplay.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/coordinates.h"
#include "platform/modules/cesfs.h"
#include "positioning/gpsmatcherhost.h"
#include "positioning/gpsprotocol.h"
#include "positioning/nmeasimwriter.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdata/fakeroadarea.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/positioning/nmearun.h"
#include "testsupport/positioning/nmeawriter.h"
#include "testsupport/routecalc/routefixture.h"
#include "testsupport/routecalc/streetroute.h"
#include "tools/mapgen/generator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using AreaQueryPtr = zeb::IntfPtr<RetrievalEngine::IAreaQuery>;

// East along Südallee, then north along Bahnhofstraße (docs/positioning.md).
const std::vector<std::uint32_t> kTownRoute = { 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5,
    0x2C2, 0x2C3, 0x2C4, 0x2C5, 0x2C6, 0x2C7, 0x2C8, 0x2C9 };

struct Town {
    Town()
    {
        registerMapDisplay({ &styles, nullptr, nullptr });
        const mapgen::Result made = mapgen::generateFromFile(
            TREKKO_SOURCE_DIR "/data/maps/demo-town.txt", root.path() + "/demo", mapgen::Options {});
        if (!made.ok)
            return;
        platform::cesfs::registerModule();
        handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
        engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get());
        if (!engine || !engine->open(u"\\demo\\maps\\demo-town.lvl"))
            return;
        NmeaSimulationWriter writer(u"\\sim.gps", { route() });
        if (writer.write() != 0
            || !root.writeFile(u"\\spgps.ini", std::string(testsupport::shippedSpgpsIni())))
            return;
        GpsFixData parser;
        parser.loadProtocol(u"\\spgps.ini", u"NMEA");
        fixes = testsupport::runNmea(parser, root.readFile(u"\\sim.gps").value_or(""), 32).fixes;
        ok = fixes.size() > 100;
    }

    RouteCursorPtr route() { return testsupport::routeFromStreets(*engine, kTownRoute); }

    testsupport::FakeStyleLoader styles;
    testsupport::TempDeviceRoot root;
    RetrievalEngine::RetrievalEngineHandle handle;
    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;
    std::vector<GpsFix> fixes;
    bool ok = false;
};

Town& town()
{
    static Town* t = new Town;
    return *t;
}

// Matches fixes in turn, one per iteration, wrapping around.
void drive(benchmark::State& state, IGpsMatcher& host, const std::vector<GpsFix>& fixes)
{
    std::size_t i = 0;
    for (auto _ : state) {
        host.match({ fixes[i] });
        const PositionRecord p = host.position();
        benchmark::DoNotOptimize(p.linkId);
        if (++i == fixes.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MatchDrive(benchmark::State& state, bool withRoute)
{
    Town& t = town();
    if (!t.ok) {
        state.SkipWithError("the demo town could not be generated or driven");
        return;
    }
    GpsMatcherPtr host
        = GpsMatcherHost::create(AreaQueryPtr(static_cast<RetrievalEngine::IAreaQuery*>(t.engine)));
    if (withRoute)
        host->setRoute(t.route());
    drive(state, *host, t.fixes);
}
BENCHMARK_CAPTURE(BM_MatchDrive, without_route, false);
BENCHMARK_CAPTURE(BM_MatchDrive, with_route, true);

constexpr float kLon = 8.5F;
constexpr float kLat = 49.5F;

GpsFix fixAt(std::int32_t east, std::int32_t north, std::int16_t course)
{
    GpsFix fix;
    const FloatPoint p = metresToDegrees(kLon, kLat, east, north);
    fix.Longitude = p.x;
    fix.Latitude = p.y;
    fix.Course = course;
    fix.Speed = 36;
    fix.HDOP = 1.0F;
    fix.Satellites = 8;
    fix.TimeUTC = 1000;
    return fix;
}

// Fixes eastwards along the street at north 0, one every 10 m, from -90 to +90 m.
std::vector<GpsFix> eastwards()
{
    std::vector<GpsFix> fixes;
    for (std::int32_t e = -90; e <= 90; e += 10)
        fixes.push_back(fixAt(e, 0, 90));
    return fixes;
}

// N one-segment streets within the box: east-west, 40 m long, spread over
// ±190 m north and ±150 m east; the first runs through the fixes.
void BM_MatchDenseArea(benchmark::State& state)
{
    const std::int32_t n = static_cast<std::int32_t>(state.range(0));
    testsupport::FakeRoadArea area;
    area.m_roads.push_back(
        { 1, 1001, 0, { metresToDegrees(kLon, kLat, -200, 0), metresToDegrees(kLon, kLat, 200, 0) } });
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::int32_t range) {
        seed = seed * 1103515245U + 12345U;
        return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (std::int32_t k = 1; k < n; ++k) {
        const std::int32_t east = next(300) - 150;
        const std::int32_t north = next(380) - 190;
        area.m_roads.push_back({ static_cast<std::uint32_t>(k + 1), 1001, 0,
            { metresToDegrees(kLon, kLat, east - 20, north),
                metresToDegrees(kLon, kLat, east + 20, north) } });
    }
    GpsMatcherPtr host
        = GpsMatcherHost::create(AreaQueryPtr(static_cast<RetrievalEngine::IAreaQuery*>(&area)));
    drive(state, *host, eastwards());
}
BENCHMARK(BM_MatchDenseArea)->Arg(100)->Arg(1000)->Arg(5000);

// A straight route eastwards of `segments` one-segment elements of 10 m,
// links 1, 2, …, starting 100 m west of the origin.
RouteCursorPtr longRoute(std::int64_t segments, std::int32_t north)
{
    RouteElementVector elements;
    elements.reserve(static_cast<std::size_t>(segments));
    for (std::int64_t k = 0; k < segments; ++k) {
        const std::int32_t east = static_cast<std::int32_t>(k * 10 - 100);
        const FloatPoint a = metresToDegrees(kLon, kLat, east, north);
        const FloatPoint b = metresToDegrees(kLon, kLat, east + 10, north);
        RouteElement e(static_cast<std::int32_t>(k + 1), 10.0, 0, a, 50.0);
        e.shape = { a, b };
        elements.push_back(std::move(e));
    }
    return testsupport::RouteFixture::fromElements(std::move(elements));
}

// The route runs along the fixes' street, so the matcher follows it and only
// the window of 16 segments is sorted; or it lies 1 km north, off the street
// the fixes are matched to, and the whole route is sorted for each fix.
void BM_MatchLongRoute(benchmark::State& state)
{
    const std::int64_t segments = state.range(0);
    const bool onRoute = state.range(1) != 0;
    // The map holds the route's first 40 elements under their own ids, or
    // one street of another id along the fixes.
    testsupport::FakeRoadArea area;
    if (onRoute) {
        for (std::int32_t k = 0; k < 40; ++k)
            area.m_roads.push_back({ static_cast<std::uint32_t>(k + 1), 1001, 0,
                { metresToDegrees(kLon, kLat, k * 10 - 100, 0),
                    metresToDegrees(kLon, kLat, k * 10 - 90, 0) } });
    } else {
        area.m_roads.push_back({ 500000, 1001, 0,
            { metresToDegrees(kLon, kLat, -200, 0), metresToDegrees(kLon, kLat, 200, 0) } });
    }
    GpsMatcherPtr host
        = GpsMatcherHost::create(AreaQueryPtr(static_cast<RetrievalEngine::IAreaQuery*>(&area)));
    host->setRoute(longRoute(segments, onRoute ? 0 : 1000));
    drive(state, *host, eastwards());
}
BENCHMARK(BM_MatchLongRoute)
    ->ArgsProduct({ { 1000, 100000 }, { 1, 0 } })
    ->ArgNames({ "segments", "on_route" });

void BM_SetRoute(benchmark::State& state)
{
    testsupport::FakeRoadArea area;
    GpsMatcherPtr host
        = GpsMatcherHost::create(AreaQueryPtr(static_cast<RetrievalEngine::IAreaQuery*>(&area)));
    const RouteCursorPtr route = longRoute(state.range(0), 0);
    for (auto _ : state) {
        state.PauseTiming();
        const RouteCursorPtr walk = route->clone();
        state.ResumeTiming();
        host->setRoute(walk);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetRoute)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
