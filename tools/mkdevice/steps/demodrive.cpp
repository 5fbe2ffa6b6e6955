// The demo-drive step: a drive through the demo town as a GPS log in the
// Windows folder, under the name a receiver log of a fixed time gets, so that
// the developer page lists it and a replay drives the route. The route runs
// from a street in the south-west of Mühlenau to the house of the demo
// address, calculated as the route tool calculates it (fastest, car) on the
// demo town the earlier `dataset demo-town` line shipped to the card; its
// points become NMEA sentences as a simulation file is written.
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/modules/cesfs.h"
#include "positioning/gpsprotocol.h"
#include "positioning/nmeasimwriter.h"
#include "routecalc/calc/routecalculation.h"
#include "routecalc/calc/routeoptions.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "tools/mkdevice/steps/steps.h"

#include <algorithm>
#include <string>

namespace mkdevice {

namespace {

// The start, and the house Deutschland / Mühlenau / Hauptstraße 25 (where the
// address search of the demo town puts it).
constexpr FloatPoint kStart { 8.50600F, 49.50300F };
constexpr FloatPoint kDestination { 8.51725F, 49.51000F };

// The log's time: 1 June 2026, 12:00 UTC.
SYSTEMTIME logTime()
{
    SYSTEMTIME time {};
    time.wYear = 2026;
    time.wMonth = 6;
    time.wDay = 1;
    time.wHour = 12;
    return time;
}

// The NMEA bytes of the route between the two points on the data set below
// `dataSet` (a device path), or empty with `error`.
std::string driveBytes(const std::u16string& dataSet, std::string& error)
{
    // The engine loads a level's style object before it opens the level; the
    // route needs no drawing, so a loader that accepts any style file will do.
    static testsupport::FakeStyleLoader styles;
    registerMapDisplay({ &styles, nullptr, nullptr });
    platform::cesfs::registerModule();

    RetrievalEngine::RetrievalEngineHandle handle
        = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
    auto* engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get());
    if (!engine) {
        error = "out of memory";
        return {};
    }
    if (!engine->open(dataSet + u"\\maps\\demo-town.lvl")) {
        error = "cannot open the demo town's level list";
        return {};
    }
    std::string bytes;
    {
        const EngineIntfPtr access(static_cast<RetrievalEngine::EngineBase*>(engine));
        const RouteCalculationPtr calc = RouteCalculation::create(access);
        if (!calc || !calc->openRouteData((dataSet + u"\\kwa\\demo-town.rd").c_str())) {
            error = "cannot open the demo town's road network";
        } else {
            calc->setOptions(RouteOptions(1, 1));
            PositionRecord position;
            position.Longitude = kStart.x;
            position.Latitude = kStart.y;
            position.PositionTolerance = 0;
            position.matchedPoint = kStart;
            position.linkId = -1;
            const RouteCalcResult result = calc->calculate(
                position, calc->createRoutePointFromCoordinates(kDestination, -1), 0, nullptr, -1);
            NmeaSimulationWriter writer(std::u16string(), {});
            if (result.status() != RouteCalculation::kFound || !result.route()) {
                error = "no route (status " + std::to_string(result.status()) + ")";
            } else if (writer.appendRoute(result.route()) != 0 || writer.pointCount() == 0) {
                error = "the route has no points";
            } else {
                std::string gga;
                std::string vtg;
                for (std::size_t i = 0; i < writer.pointCount(); ++i) {
                    if (!writer.buildGga(i, gga) || !writer.buildVtg(i, vtg)) {
                        error = "a sentence does not fit";
                        bytes.clear();
                        break;
                    }
                    bytes += gga;
                    bytes += vtg;
                }
            }
        }
    }
    engine->close();
    registerMapDisplay({});
    return bytes;
}

} // namespace

bool demoDriveInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error)
{
    if (!args.empty()) {
        error = "demo-drive takes no arguments";
        return false;
    }
    inputs.dataPaths = { "maps/demo-town.txt" };
    return true;
}

bool demoDriveRun(StepContext& context, const std::vector<std::string>&, std::string& error)
{
    const std::string bytes = driveBytes(context.variable("CARD") + u"\\demo-town", error);
    if (bytes.empty())
        return false;
    std::u16string name = gpsLogName(logTime());
    std::replace(name.begin(), name.end(), u'/', u'\\');
    return context.writeFile(name, bytes);
}

} // namespace mkdevice
