// The core over the device build's creators, on a copy of the demo device.
#include "mapdata/engine/mapdisplay.h"
#include "navlib/iadresssearch.h"
#include "navlib/igpsmanager.h"
#include "navlib/ilogfacility.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/irouting.h"
#include "navlib/istoredtarget.h"
#include "navlib/itarget.h"
#include "navlib/itargetstorage.h"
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

// The address screen's way to a house number, through the core's search.
bool buildAddress(IAdressSearch& search, ITarget& target, const char16_t* city, const char16_t* street,
    const char16_t* number)
{
    std::vector<CountryEntry> countries;
    search.getCountries(countries);
    if (countries.empty())
        return false;
    search.setCountry(countries.front().id);
    target.setCountry(std::int32_t(countries.front().id));
    AddressRecord found;
    bool haveCity = false;
    if (search.findCities(city))
        while (!haveCity && search.nextCity(found))
            haveCity = found.name == city;
    if (!haveCity)
        return false;
    target.setCity(found.elementId, u"");
    target.setStreetName(street);
    SearchEntry entry;
    if (!search.findHouseNumber(street, found.areaId, number) || !search.nextHouseNumberEntry(entry))
        return false;
    target.setHouseNumber(number, entry.moleculeId);
    search.releaseResult();
    return true;
}

// A destination kept in the recent targets through the core's storage comes
// back from the file as the same address.
TEST(ProductionBackend, RecentTargetRoundTripsThroughTheCoresStorage)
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
            zeb::IntfPtr<IAdressSearch> search;
            core->getAdressSearch(search, true);
            zeb::IntfPtr<ITarget> destination;
            core->TargetFactory(destination);
            ASSERT_TRUE(search && destination);
            ASSERT_TRUE(buildAddress(*search, *destination, u"Mühlhausen", u"Südring", u"5"));
            ASSERT_TRUE(destination->hasHouseNumber());

            const std::u16string file = core->getProgramFolder() + u"recent.txt";
            zeb::IntfPtr<ITargetStorage> recent;
            core->TargetStorageFactory(recent, file.c_str());
            ASSERT_TRUE(recent);
            EXPECT_EQ(recent->addTarget(destination, false), 1);
            ASSERT_TRUE(recent->save());

            zeb::IntfPtr<ITargetStorage> reloaded;
            core->TargetStorageFactory(reloaded, file.c_str());
            ASSERT_TRUE(reloaded);
            reloaded->load();
            std::vector<zeb::IntfPtr<IStoredTarget>> entries;
            reloaded->getEntries(entries);
            ASSERT_EQ(entries.size(), 1u);
            zeb::IntfPtr<ITarget> resolved;
            core->TargetFactory(resolved);
            ASSERT_TRUE(resolved);
            EXPECT_EQ(entries[0]->toTarget(resolved, true, false), kResolved);
            EXPECT_EQ(resolved->getStreetName(), u"Südring");
            EXPECT_EQ(resolved->getHouseNumberText(), u"5");
            EXPECT_EQ(resolved->getCityName(), u"Mühlhausen");
        }
        releaseTmcReceiverDriver();
    }
    registerMapDisplay(MapDisplayHooks {});
}

} // namespace
