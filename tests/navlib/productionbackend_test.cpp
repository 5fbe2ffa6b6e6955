// The core over the device build's creators, on a copy of the demo device.
#include "mapdata/engine/mapdisplay.h"
#include "navlib/iadresssearch.h"
#include "navlib/igpsmanager.h"
#include "navlib/ilogfacility.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/irouting.h"
#include "navlib/itmcmanager.h"
#include "navlib/navlibcoreimpl.h"
#include "platform/modules/cesfs.h"
#include "testsupport/navlib/navdeviceroot.h"
#include "traffic/tmcreceiverdriver.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ProductionBackend, CoreOnDeviceRootOpensDataSetAndMakesEveryFacade)
{
    platform::cesfs::registerModule();
    {
        NavDeviceRoot root;
        ASSERT_TRUE(root.open()) << root.error();
        ASSERT_TRUE(root.addDataFolder(testsupport::GeneratedMapSet::Form::Plain, u"unit-town"))
            << root.error();
        {
            auto core = createNavLib(4096);
            ASSERT_TRUE(core);
            std::vector<std::u16string> names;
            core->getDataSetNames(names);
            // A data set is named by its folder on the device.
            EXPECT_NE(std::find(names.begin(), names.end(), u"\\Storage Card\\unit-town"), names.end());
            EXPECT_EQ(core->getActiveDataSetName(), u"\\Storage Card\\unit-town");

            zeb::IntfPtr<ILogFacility> log;
            core->getLogFacility(log, true);
            EXPECT_TRUE(log);
            zeb::IntfPtr<ITMCManager> tmc;
            core->getTMCManager(tmc, true);
            EXPECT_TRUE(tmc);
            zeb::IntfPtr<IAdressSearch> search;
            core->getAdressSearch(search, true);
            EXPECT_TRUE(search);
            zeb::IntfPtr<IMapControl> map;
            core->getMapControl(map, true);
            EXPECT_TRUE(map);
            zeb::IntfPtr<IGPSManager> gps;
            core->getGPSManager(gps, true);
            EXPECT_TRUE(gps);
            zeb::IntfPtr<IRouting> routing;
            core->getRouting(routing, true);
            EXPECT_TRUE(routing);
            zeb::IntfPtr<ISchematicViewDrawer> drawer;
            core->getSchematicViewDrawer(drawer, true);
            EXPECT_TRUE(drawer);
        }
        releaseTmcReceiverDriver();
    }
    registerMapDisplay(MapDisplayHooks {});
}

} // namespace
