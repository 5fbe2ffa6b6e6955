// A route server over the grid town with stubs for its position source,
// advice generators and traffic parts, on the virtual clock, and a recorder
// of its events.
#pragma once

#include "foundation/geometry.h"
#include "mapdata/engine/mapdisplay.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "onboard/server/onboardserver.h"
#include "platform/modules/cesfs.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/maps/gridmapset.h"
#include "testsupport/onboard/stubonboard.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace onboardtest {

// The server's events as text, in order: "advice", "position",
// "started 0", "route 8", "finished", "on 7", "off 7".
class EventRecorder {
public:
    ConnectionList& connectionList() { return m_connections; }
    void attach(Onboard::IOnboardServer& server);
    void detach(Onboard::IOnboardServer& server);

    void advice(const AdviceListPtr&) { add("advice"); }
    void position(const PositionRecord&) { add("position"); }
    void started(const std::int32_t& value) { add("started " + std::to_string(value)); }
    void finished() { add("finished"); }
    void route(const RouteCalcResult& result);
    void onRoute(std::uint32_t id) { add("on " + std::to_string(id)); }
    void offRoute(std::uint32_t id) { add("off " + std::to_string(id)); }

    // The events so far (positions left out unless asked for); clears them.
    std::vector<std::string> take(bool withPositions = false);
    RouteCalcResult lastRoute();

private:
    void add(std::string event);
    std::mutex m_lock;
    std::vector<std::string> m_events;
    RouteCalcResult m_lastRoute { 1 };
    ConnectionList m_connections;
};

// The grid town copied into a device root as its data folder, with
// "\Windows\Kelpo.ini" pointing at it, and an engine.
class GridDevice {
public:
    GridDevice();
    ~GridDevice();
    bool ok() const { return m_ok; }
    RetrievalEngineIntfPtr engine() const { return m_engine; }
    const testsupport::TempDeviceRoot& root() const { return m_root; }
    // A grid crossing's neighbourhood: (row, column) in grid steps.
    static FloatPoint at(double row, double column);

private:
    testsupport::FakeStyleLoader m_styles;
    testsupport::TempDeviceRoot m_root;
    RetrievalEngineIntfPtr m_engine;
    bool m_ok = false;
};

// A matched position on the route element at `index` of `route`: on its
// first shape segment, `along` of the way, heading along it (or against it).
PositionRecord positionOn(
    const RouteCalcResult& route, std::size_t index, float along = 0.5F, bool against = false);

} // namespace onboardtest
