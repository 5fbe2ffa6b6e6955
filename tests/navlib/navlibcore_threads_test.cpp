#include "navlib/navlibcoreimpl.h"

#include "testsupport/navlib/fakebackend.h"
#include "testsupport/platform/debugcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Routes keep coming on the server's thread while the drawer takes over: the
// last one the drawer sees is the last one fired.
TEST(NavLibCoreThreads, DrawerHandOverLosesNoRoute)
{
    for (int round = 0; round < 20; ++round) {
        std::unique_ptr<FakeBackend> fake = fakeBackend();
        zeb::RefCntPtr<INavLibCore, zeb::MTModel> core = createNavLib(256, fake->backend);
        ASSERT_TRUE(core);
        constexpr int kRoutes = 200;
        std::atomic<bool> started { false };
        std::thread emitter([&] {
            RouteCalcResult route(8);
            for (int n = 1; n <= kRoutes; ++n) {
                route.value1 = n;
                fake->server->fireRoute(route);
                started.store(true);
            }
        });
        while (!started.load())
            std::this_thread::yield();
        zeb::IntfPtr<ISchematicViewDrawer> drawer;
        core->getSchematicViewDrawer(drawer, true);
        emitter.join();
        const std::vector<std::int32_t> routes = fake->drawer->routes();
        ASSERT_FALSE(routes.empty());
        EXPECT_EQ(routes.back(), kRoutes);
        drawer = {};
        core = {};
    }
}

// The window the stress test above can only hope to hit: a route fired while
// the core still holds its lock for the hand-over enters the core's handler
// only after the hand-over and before the drawer is connected to the server.
// It must reach the drawer all the same.
TEST(NavLibCoreThreads, ARouteFiredDuringTheHandOverReachesTheDrawer)
{
    std::unique_ptr<FakeBackend> fake = fakeBackend();
    testsupport::DebugCapture capture;
    std::thread emitter;
    const auto makeDrawer = fake->backend.makeSchematicDrawer;
    fake->backend.makeSchematicDrawer
        = [&](const std::u16string& ini, const std::u16string& folder, const RetrievalEngineIntfPtr& engine) {
              SchematicDrawerParts parts = makeDrawer(ini, folder, engine);
              // The buffered route 1 arrives under the core's lock: fire route 2
              // from another thread and let it wait there for the lock.
              fake->drawer->onRoute = [&](std::int32_t route) {
                  if (route != 1 || emitter.joinable())
                      return;
                  emitter = std::thread([&] {
                      RouteCalcResult next(8);
                      next.value1 = 2;
                      fake->server->fireRoute(next);
                  });
                  while (!capture.contains(u"NavLibCoreImpl::OnNewRoute - m_SchemDrawCritSec is busy...\n"))
                      std::this_thread::yield();
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              };
              return parts;
          };
    zeb::RefCntPtr<INavLibCore, zeb::MTModel> core = createNavLib(256, fake->backend);
    ASSERT_TRUE(core);
    RouteCalcResult first(8);
    first.value1 = 1;
    fake->server->fireRoute(first);

    zeb::IntfPtr<ISchematicViewDrawer> drawer;
    core->getSchematicViewDrawer(drawer, true);
    ASSERT_TRUE(emitter.joinable());
    emitter.join();
    const std::vector<std::int32_t> routes = fake->drawer->routes();
    ASSERT_GE(routes.size(), 2u);
    EXPECT_EQ(routes.front(), 1);
    EXPECT_EQ(routes.back(), 2);
    drawer = {};
    core = {};
}

} // namespace
