// The route server made through its exported factory with its real parts:
// over the grid town, and on a copy of the demo device where the server
// finds its configuration through the registry.
#include "onboard/server/ionboardserver.h"

#include "mapdata/engine/mapdisplay.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/files/program.h"
#include "platform/modules/cesfs.h"
#include "platform/registry/registry.h"
#include "tests/onboard/serverfixture.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

namespace {

using onboardtest::EventRecorder;
using onboardtest::GridDevice;
using Events = std::vector<std::string>;

PositionRecord startAt(FloatPoint p)
{
    PositionRecord start;
    start.Longitude = p.x;
    start.Latitude = p.y;
    start.PositionTolerance = 0;
    return start;
}

// Calculates one route with the server and releases it.
void calculateOnce(OnboardServerPtr server, FloatPoint from, FloatPoint to)
{
    ASSERT_TRUE(server);
    EventRecorder events;
    events.attach(*server);
    const RouteCalcResult result = server->calculateRoute(
        startAt(from), server->createRoutePointFromCoordinates(to, -1), false, nullptr);
    EXPECT_EQ(result.status(), 8);
    // With a guidance configuration the advice due at the start follows.
    const Events seen = events.take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "route 8");
    EXPECT_LE(seen.size(), 2U);
    if (seen.size() == 2) {
        EXPECT_EQ(seen.back(), "advice");
    }
    server->stopNavigation();
    events.detach(*server);
}

TEST(OnboardServerReal, GridTown)
{
    GridDevice device;
    ASSERT_TRUE(device.ok());
    OnboardServerPtr server = CreateIOnboardServer(device.engine());
    calculateOnce(server, GridDevice::at(2.5, 1), GridDevice::at(2, 12.7));
}

TEST(OnboardServerReal, DemoDeviceWithoutDataSets)
{
    const testsupport::DemoDevice& demo = testsupport::DemoDevice::instance();
    ASSERT_TRUE(demo.ok()) << demo.error();
    platform::cesfs::registerModule();
    testsupport::FakeStyleLoader styles;
    registerMapDisplay({ &styles, nullptr, nullptr });
    {
        testsupport::TempDeviceRoot root;
        ASSERT_TRUE(demo.copyInto(root.path()));
        platform::registry::reload();
        const std::u16string program = platform::programPath();
        platform::setProgramPath(demo.programPath("trekko"));
        {
            RetrievalEngine::RetrievalEngineHandle engine
                = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
            ASSERT_TRUE(engine);
            OnboardServerPtr server = CreateIOnboardServer(RetrievalEngineIntfPtr(engine));
            ASSERT_TRUE(server);
            EXPECT_TRUE(engine->isOpen());
            // Schulpfad to Sonnenstraße.
            calculateOnce(server, { 8.50462F, 49.49996F }, { 8.51791F, 49.50001F });
            server = OnboardServerPtr();
            engine->close();
        }
        platform::setProgramPath(program);
    }
    registerMapDisplay({});
}

} // namespace
