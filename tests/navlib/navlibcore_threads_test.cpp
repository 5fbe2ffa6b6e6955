#include "navlib/navlibcoreimpl.h"

#include "testsupport/navlib/fakebackend.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
