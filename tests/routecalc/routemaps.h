// A map set opened for the route-calculation tests: generated with mapgen (or
// taken from a shared generated set), copied into a device root and opened
// through the real retrieval engine, with the road network over it.
#pragma once

#include "mapdata/engine/retrievalengineimpl.h"
#include "roadnet/mapenginelink.h"
#include "roadnet/roadnetwork.h"
#include "routecalc/calc/routecursor.h"
#include "routecalc/search/routesearchengine.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace routetest {

class OpenMapSet {
public:
    // Registers style loading for as long as it lives.
    OpenMapSet();
    ~OpenMapSet();
    OpenMapSet(const OpenMapSet&) = delete;
    OpenMapSet& operator=(const OpenMapSet&) = delete;

    // Copies the data folder (host path) into the root and opens the level
    // list and the profile (device paths); `error` says why not.
    bool open(const testsupport::TempDeviceRoot& root, const std::string& folder, const char16_t* levelList,
        const char16_t* profile);
    // Generates the description (dataset `name`) with mapgen into a folder
    // of the root's own and opens it.
    bool openDescription(
        const testsupport::TempDeviceRoot& root, std::string_view description, const std::string& name);

    EngineIntfPtr engine() const;
    RetrievalEngine::RetrievalEngineImpl& impl() const { return *m_engine; }
    const RoadNetworkPtr& network() const { return m_network; }
    // The id of the street element whose shape holds both points; 0 for none.
    std::uint32_t elementThrough(FloatPoint a, FloatPoint b) const;
    std::vector<FloatPoint> shapeOf(std::uint32_t id) const;

    std::string error;

private:
    testsupport::FakeStyleLoader m_styles;
    RetrievalEngine::RetrievalEngineHandle m_handle;
    RetrievalEngine::RetrievalEngineImpl* m_engine = nullptr;
    RoadNetworkPtr m_network;
};

// The grid map set (testsupport::GridMapSet) opened with a route search
// engine over its network; grid points in rows and columns, fractions lying
// on the links between them.
class GridRoutes {
public:
    // Check error.empty() before use.
    GridRoutes();

    static FloatPoint at(double row, double column);
    // The candidate of a point on the nearest link.
    RoutePointCandidate candidate(FloatPoint point) const;
    // Searches the engine's route: 6 found.
    std::int32_t search(FloatPoint from, FloatPoint to);
    // A calculated route over the engine's last route.
    RouteCursorPtr route(bool turnsBack = false);

    testsupport::TempDeviceRoot root;
    OpenMapSet maps;
    RouteSearchEnginePtr engine;
    std::string error;
};

// Metres between two points.
double metres(FloatPoint a, FloatPoint b);

} // namespace routetest
