/*
 * Puts a map set on disk, opens the retrieval engine and the road network on it, and lets tests
 * address elements, points and routes by position. OpenMapSet::open does the work in a fixed
 * order: files first, then the engine, then the network built over that engine. Failures come back
 * as false with a text in `error`, and the lookups dereference the engine, so they need a
 * successful open. GridRoutes adds a search engine on top; its route() reads what the last
 * search() left in that engine.
 */
#include "tests/routecalc/routemaps.h"

#include "platform/modules/cesfs.h"
#include "routecalc/calc/calculatedroute.h"
#include "routecalc/calc/routepoint.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/maps/gridmapset.h"
#include "tools/mapgen/generator.h"

#include <filesystem>

namespace routetest {

namespace fs = std::filesystem;

OpenMapSet::OpenMapSet() { registerMapDisplay({ &m_styles, nullptr, nullptr }); }

OpenMapSet::~OpenMapSet()
{
    // The network was built over the engine and is released first. m_engine only borrows what
    // m_handle holds, so close() has to come before the handle is dropped. It also runs when
    // open() failed after the engine was created.
    m_network = {};
    if (m_engine)
        m_engine->close();
    m_handle = {};
    registerMapDisplay({});
}

bool OpenMapSet::open(const testsupport::TempDeviceRoot& root, const std::string& folder,
    const char16_t* levelList, const char16_t* profile)
{
    std::error_code failure;
    // Files already in the root are overwritten, and a failure arrives in the error code instead
    // of as an exception.
    fs::copy(
        folder, root.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, failure);
    if (failure) {
        error = "cannot copy " + folder;
        return false;
    }
    platform::cesfs::registerModule();
    m_handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
    if (!m_handle) {
        error = "no engine";
        return false;
    }
    m_engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(m_handle.get());
    if (!m_engine->open(levelList)) {
        error = "the level list does not open";
        return false;
    }
    m_network = RoadNetwork::create(profile, engine());
    if (!m_network) {
        error = "the road network does not open";
        return false;
    }
    return true;
}

bool OpenMapSet::openDescription(
    const testsupport::TempDeviceRoot& root, std::string_view description, const std::string& name)
{
    // The generator's folder lies beside the root, not in it: a root /tmp/abc gives /tmp/abc-gen.
    // Copying it into the root therefore never copies a folder into itself.
    const fs::path out
        = fs::path(root.path()).parent_path() / (fs::path(root.path()).filename().string() + "-gen");
    std::error_code ignored;
    fs::remove_all(out, ignored);
    const mapgen::Result result = mapgen::generateFromText(description, name + ".txt", out, {});
    if (!result.ok) {
        error = result.error;
        return false;
    }
    // The name is widened character by character, which is right for plain ASCII only. For "north"
    // the paths are \maps\north.lvl and \kwa\north.rd, so the name has to agree with the dataset
    // of the description.
    const std::u16string levelList = u"\\maps\\" + std::u16string(name.begin(), name.end()) + u".lvl";
    const std::u16string profile = u"\\kwa\\" + std::u16string(name.begin(), name.end()) + u".rd";
    const bool opened = open(root, out.string(), levelList.c_str(), profile.c_str());
    // open() has copied the files into the root by now, so the generated folder can go whether it
    // succeeded or not.
    fs::remove_all(out, ignored);
    return opened;
}

EngineIntfPtr OpenMapSet::engine() const
{
    return EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(m_engine));
}

// An id the engine does not find gives an empty shape.
std::vector<FloatPoint> OpenMapSet::shapeOf(std::uint32_t id) const
{
    std::vector<FloatPoint> shape;
    RetrievalEngine::MapElementHandle element;
    if (m_engine->elementById(element, id))
        (void)element->shapePoints(shape);
    return shape;
}

// Tries the ids in index order until the engine has none for the next index, which is also what
// ends the loop; a gap in the ids would hide what follows. The points may be given in either order
// and need not be neighbours: both ends of a three-point street match it. The first match wins.
std::uint32_t OpenMapSet::elementThrough(FloatPoint a, FloatPoint b) const
{
    const testsupport::MapFilesBuilder ids;
    for (std::size_t i = 0;; ++i) {
        RetrievalEngine::MapElementHandle element;
        if (!m_engine->elementById(element, ids.idOf(i)))
            return 0;
        std::vector<FloatPoint> shape;
        (void)element->shapePoints(shape);
        bool hasA = false;
        bool hasB = false;
        for (const FloatPoint& p : shape) {
            hasA = hasA || pointsEqual(p, a);
            hasB = hasB || pointsEqual(p, b);
        }
        if (hasA && hasB && element->groupNumber() > 1000)
            return element->id();
    }
}

// A constructor cannot return a failure, so it stops early with `error` filled and `engine` not
// created.
GridRoutes::GridRoutes()
{
    using testsupport::GridMapSet;
    const GridMapSet& grid = GridMapSet::grid();
    if (!grid.ok()) {
        error = grid.error();
        return;
    }
    if (!maps.open(
            root, grid.folder(GridMapSet::Form::Plain), GridMapSet::kLevelList, GridMapSet::kProfile)) {
        error = maps.error;
        return;
    }
    engine = RouteSearchEngine::create();
    RouteCalcSettings& settings = *engine->getSettings();
    settings.routeMode = 1;
    settings.buildSpeedTable();
    engine->setRoadNetwork(maps.network());
}

// The shape counts in 1e-5 degrees. Columns run along x and rows along y, so at(1, 0.5) lies one
// dlat up and half a dlon across from the origin.
FloatPoint GridRoutes::at(double row, double column)
{
    const mapgen::GridShape shape = testsupport::GridMapSet::shape();
    return { float((shape.originX + column * shape.dlon) / 1e5),
        float((shape.originY + row * shape.dlat) / 1e5) };
}

// Passing -1 as the link asks for the nearest one. Anything but exactly one candidate gives a
// default candidate, which search() hands on unchecked.
RoutePointCandidate GridRoutes::candidate(FloatPoint point) const
{
    const RoutePointPtr routePoint = createRoutePointFromCoordinates(point, -1, maps.engine());
    return routePoint && routePoint->size() == 1 ? *routePoint->begin() : RoutePointCandidate();
}

std::int32_t GridRoutes::search(FloatPoint from, FloatPoint to)
{
    RouteSearchRequest request;
    request.trafficEnabled = 1;
    return engine->search(candidate(from), candidate(to), request);
}

RouteCursorPtr GridRoutes::route(bool turnsBack)
{
    return CalculatedRoute::create(*engine, maps.engine(), engine->getSettings()->vehicleKind, turnsBack);
}

double metres(FloatPoint a, FloatPoint b) { return geoDistance(a, b.x, b.y); }

} // namespace routetest
