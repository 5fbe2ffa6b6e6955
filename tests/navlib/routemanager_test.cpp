// The route list: edits, moves and the routes they reset, reached marks,
// totals, the box, and the route files (stored, listed, loaded back on the
// unit-test town, renamed, deleted; hostile names refused).
#include "navlib/routemanagerimpl.h"

#include "navlib/searchlock.h"
#include "navlib/storedtarget.h"
#include "navlib/targetimpl.h"
#include "navlib/targetstorageimpl.h"
#include "plaintarget.h"
#include "routecalc/calc/routecalcresult.h"
#include "testsupport/navlib/fakenavlibcore.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/navlib/navmapfixture.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Targets the test owns; the list holds plain holders of them.
struct Targets {
    explicit Targets(int n)
        : items(static_cast<std::size_t>(n))
    {
        for (std::size_t i = 0; i < items.size(); ++i)
            items[i].name = std::u16string(1, char16_t(u'A' + i));
    }
    void appendTo(RouteManagerImpl& route)
    {
        for (FakeTarget& t : items)
            route.appendTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&t)));
    }
    std::vector<FakeTarget> items;
};

std::u16string nameAt(RouteManagerImpl& route, std::int32_t i)
{
    zeb::IntfPtr<ITarget> t = route.getTarget(i);
    return t ? t->getName() : u"-";
}

std::u16string order(RouteManagerImpl& route)
{
    std::u16string s;
    for (std::int32_t i = 0; i < route.getCount(); ++i)
        s += nameAt(route, i);
    return s;
}

void setLegs(Targets& t, std::vector<std::int32_t> distances)
{
    for (std::size_t i = 0; i < distances.size(); ++i) {
        t.items[i].routeDistance = distances[i];
        t.items[i].routeTime = distances[i] / 10;
    }
}

TEST(RouteManager, EditsAndMovesResetEveryRoute)
{
    FakeNavLibCore core;
    RouteManagerImpl route(&core);
    Targets t(3);
    t.appendTo(route);
    ASSERT_EQ(order(route), u"ABC");
    // After an append every leg is forgotten, that of the earlier targets too.
    EXPECT_EQ(t.items[0].routeResets, 3);
    EXPECT_EQ(t.items[1].routeResets, 2);
    EXPECT_EQ(t.items[2].routeResets, 1);

    struct Case {
        const char* what;
        bool up;
        std::int32_t index;
        bool result;
        const char16_t* after;
    };
    const Case cases[] = {
        { "up at the top", true, 0, false, u"ABC" },
        { "down at the bottom", false, 2, false, u"ABC" },
        { "up past the end", true, 3, false, u"ABC" },
        { "down from below 0", false, -1, false, u"ABC" },
        { "up", true, 2, true, u"ACB" },
        { "down", false, 0, true, u"CAB" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int resetsBefore = t.items[0].routeResets;
        EXPECT_EQ(c.up ? route.moveTargetUp(c.index) : route.moveTargetDown(c.index), c.result);
        EXPECT_EQ(order(route), c.after);
        EXPECT_EQ(t.items[0].routeResets - resetsBefore, c.result ? 1 : 0);
    }

    EXPECT_EQ(route.insertTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&t.items[0])), 4), -1);
    EXPECT_EQ(route.insertTarget(zeb::IntfPtr<ITarget>(), 0), -1);
    EXPECT_EQ(route.insertTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&t.items[1])), 3), 4);
    EXPECT_EQ(order(route), u"CABB");
    EXPECT_EQ(route.removeTargetAt(4), -1);
    EXPECT_EQ(route.removeTargetAt(1), 3);
    EXPECT_EQ(order(route), u"CBB");
    EXPECT_TRUE(route.getTarget(3).isEmpty());
    EXPECT_TRUE(route.getTarget(-1).isEmpty());

    const int resets = t.items[2].routeResets;
    route.clear();
    EXPECT_EQ(route.getCount(), 0);
    EXPECT_EQ(t.items[2].routeResets, resets); // clearing leaves the routes alone

    Targets one(1);
    one.appendTo(route);
    EXPECT_FALSE(route.moveTargetUp(0));
    EXPECT_FALSE(route.moveTargetDown(0));
}

TEST(RouteManager, ReachedMarksAndTotals)
{
    FakeNavLibCore core;
    RouteManagerImpl route(&core);
    Targets t(3);
    t.appendTo(route);
    // Legs not calculated.
    EXPECT_EQ(route.getTotalDistance(), -1);
    EXPECT_EQ(route.getTotalTime(), -1);
    EXPECT_EQ(route.getRemainingDistance(), -1);

    setLegs(t, { 1000, 2000, 3000 });
    EXPECT_EQ(route.getTotalDistance(), 6000);
    EXPECT_EQ(route.getTotalTime(), 600);
    EXPECT_EQ(route.getRemainingDistance(), 5000);
    EXPECT_EQ(route.getRemainingCount(), 2);

    route.markFirstUnreachedReached();
    zeb::IntfPtr<ITarget> out;
    ASSERT_TRUE(route.getFirstUnreached(out));
    EXPECT_EQ(out->getName(), u"B");
    EXPECT_EQ(route.getFirstUnreachedIndex(), 1);
    ASSERT_TRUE(route.getTargetAfterFirstUnreached(out));
    EXPECT_EQ(out->getName(), u"C");
    EXPECT_EQ(route.getRemainingCount(), 1);
    EXPECT_EQ(route.getRemainingDistance(), 3000);
    EXPECT_EQ(route.getRemainingTime(), 300);
    // A later leg without a route makes the remainder unknown.
    t.items[2].routeDistance = -1;
    EXPECT_EQ(route.getRemainingDistance(), -1);
    EXPECT_EQ(route.getTotalDistance(), 3000);

    EXPECT_FALSE(route.setReachedBefore(3));
    EXPECT_TRUE(route.setReachedBefore(2));
    EXPECT_TRUE(t.items[0].reached && t.items[1].reached && !t.items[2].reached);
    EXPECT_FALSE(route.getTargetAfterFirstUnreached(out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(route.getRemainingCount(), 0);
    EXPECT_EQ(route.getRemainingDistance(), 0);

    route.markFirstUnreachedReached();
    EXPECT_EQ(route.getFirstUnreachedIndex(), -1);
    EXPECT_FALSE(route.getFirstUnreached(out));
    EXPECT_TRUE(out.isEmpty());
    route.clearReached();
    EXPECT_EQ(route.getFirstUnreachedIndex(), 0);
}

TEST(RouteManager, BoundingBox)
{
    FakeNavLibCore core;
    RouteManagerImpl route(&core);
    GeoBox box { 1, 1, 1, 1 };
    route.getBoundingBox(box);
    EXPECT_EQ(box.x1 + box.y1 + box.x2 + box.y2, 0.0f);

    Targets t(3);
    t.items[0].positionSet = true;
    t.items[0].position = { 10.0f, 50.0f };
    route.appendTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&t.items[0])));
    route.getBoundingBox(box);
    EXPECT_NEAR(box.x2 - box.x1, 0.0012, 1e-5);
    EXPECT_NEAR(box.y2 - box.y1, 0.0012, 1e-5);
    EXPECT_NEAR(box.x1, 10.0 - 0.0006, 1e-5);

    // Several: the positions' box widened by 0.0008; a target without a
    // position is left out.
    t.items[2].positionSet = true;
    t.items[2].position = { 10.5f, 49.5f };
    route.appendTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&t.items[1])));
    route.appendTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&t.items[2])));
    route.getBoundingBox(box);
    EXPECT_NEAR(box.x1, 10.0 - 0.0008, 1e-5);
    EXPECT_NEAR(box.y1, 49.5 - 0.0008, 1e-5);
    EXPECT_NEAR(box.x2, 10.5 + 0.0008, 1e-5);
    EXPECT_NEAR(box.y2, 50.0 + 0.0008, 1e-5);
}

TEST(RouteManager, CollectsTheFoundRoutesOfTheUnreachedTargets)
{
    RouteManagerImpl route(nullptr);
    TargetImpl a(nullptr), b(nullptr), c(nullptr);
    for (TargetImpl* t : { &a, &b, &c })
        route.appendTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(t)));
    a.setRoute(RouteCalcResult::ok(60, 100, {}, RouteCalcResult::kRouteFound, {}, {}));
    b.setRoute(RouteCalcResult::failure(RouteCalcResult::kNoRoute, {}, {}));
    c.setRoute(RouteCalcResult::ok(120, 300, {}, RouteCalcResult::kRouteFound, {}, {}));
    std::vector<RouteCalcResult> routes;
    route.collectRoutes(routes);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].distance(), 100);
    EXPECT_EQ(routes[1].distance(), 300);

    route.markFirstUnreachedReached();
    routes.clear();
    route.collectRoutes(routes);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].distance(), 300);

    // Appending forgets every leg.
    TargetImpl d(nullptr);
    route.appendTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&d)));
    EXPECT_EQ(c.getRouteDistance(), -1);
    c.setRoute(RouteCalcResult::ok(120, 300, {}, RouteCalcResult::kRouteFound, {}, {}));
    route.resetAllRoutes();
    routes.clear();
    route.collectRoutes(routes);
    EXPECT_TRUE(routes.empty());
    EXPECT_EQ(c.getRouteDistance(), -1);
}

// --- Route files without a map -----------------------------------------------------------

class RouteFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.makeTargetStorage = [this](const char16_t* path) {
            return zeb::IntfPtr<ITargetStorage>(
                zeb::adopt<zeb::RefCntPtr<TargetStorageImpl, STModel>>(new TargetStorageImpl(&core, path)));
        };
        for (int i = 0; i < 2; ++i) {
            targets[i].name_ = i == 0 ? u"Home" : u"Work";
            targets[i].country = 17;
            targets[i].city = i == 0 ? u"Mühlhausen" : u"Altdorf";
            route.appendTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&targets[i])));
        }
    }

    // Every file and folder under the device root with its size.
    std::map<std::string, std::uintmax_t> snapshot() const
    {
        std::map<std::string, std::uintmax_t> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
            out[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
        return out;
    }

    testsupport::TempDeviceRoot root;
    FakeNavLibCore core;
    RouteManagerImpl route { &core };
    PlainTarget targets[2];
};

TEST_F(RouteFiles, StoreListRenameDelete)
{
    testsupport::MessageBoxCapture boxes;
    ASSERT_TRUE(route.storeRoute(u"Routes", u"tour"));
    const auto written = root.readFile(u"\\Routes\\tour.rte");
    ASSERT_TRUE(written);
    EXPECT_NE(written->find("Home|"), std::string::npos);
    EXPECT_NE(written->find("Work|"), std::string::npos);
    EXPECT_TRUE(boxes.calls().empty());

    ASSERT_TRUE(root.writeFile(u"\\Routes\\other.rte", "x"));
    ASSERT_TRUE(root.writeFile(u"\\Routes\\notes.txt", "x"));
    ASSERT_TRUE(root.makeDir(u"\\Routes\\folder.rte"));
    std::vector<std::u16string> names;
    ASSERT_TRUE(route.listRoutes(u"\\Routes", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string> { u"other.rte", u"tour.rte" }));

    // Renaming onto an existing route is refused and leaves both files.
    EXPECT_FALSE(route.renameRoute(u"Routes", u"tour.rte", u"other.rte"));
    EXPECT_EQ(root.readFile(u"\\Routes\\tour.rte"), written);
    EXPECT_EQ(root.readFile(u"\\Routes\\other.rte"), std::optional<std::string>("x"));
    EXPECT_FALSE(route.renameRoute(u"Routes", u"tour.rte", u"tour.rte"));
    EXPECT_FALSE(route.renameRoute(u"Routes", u"missing.rte", u"new.rte"));
    EXPECT_TRUE(route.renameRoute(u"Routes", u"tour.rte", u"trip.rte"));
    EXPECT_EQ(root.readFile(u"\\Routes\\trip.rte"), written);
    EXPECT_FALSE(root.readFile(u"\\Routes\\tour.rte"));

    EXPECT_TRUE(route.deleteRoute(u"Routes", u"trip.rte"));
    EXPECT_FALSE(route.deleteRoute(u"Routes", u"trip.rte"));
    // A folder named like a route is not deleted as a file.
    EXPECT_FALSE(route.deleteRoute(u"Routes", u"folder.rte"));
}

TEST_F(RouteFiles, FailuresAreReported)
{
    testsupport::MessageBoxCapture boxes;
    // A target the storage cannot keep (no country) is reported; the rest is stored.
    PlainTarget nowhere;
    nowhere.name_ = u"Nowhere";
    route.insertTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&nowhere)), 1);
    ASSERT_TRUE(route.storeRoute(u"Routes", u"tour"));
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].text, u"could not store target!");
    EXPECT_EQ(boxes.calls()[0].caption, u"Error");
    EXPECT_EQ(boxes.calls()[0].type & MB_ICONSTOP, MB_ICONSTOP);
    const auto written = root.readFile(u"\\Routes\\tour.rte");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->find("Nowhere"), std::string::npos);
    EXPECT_NE(written->find("Work|"), std::string::npos);

    // The file cannot be written: a folder stands where it would go.
    ASSERT_TRUE(root.makeDir(u"\\Routes\\blocked.rte"));
    EXPECT_FALSE(route.storeRoute(u"Routes", u"blocked"));
    // The route folder cannot be made: a file holds its name.
    ASSERT_TRUE(root.writeFile(u"\\Plain", "x"));
    EXPECT_FALSE(route.storeRoute(u"Plain", u"tour"));
    std::vector<std::u16string> names;
    EXPECT_FALSE(route.listRoutes(u"Plain", names));
}

TEST_F(RouteFiles, HostileNamesTouchNothing)
{
    ASSERT_TRUE(route.storeRoute(u"Routes", u"tour"));
    ASSERT_TRUE(root.writeFile(u"\\victim.rte", "keep"));
    ASSERT_TRUE(root.writeFile(u"\\Windows\\victim.rte", "keep"));
    const auto before = snapshot();

    const std::u16string longName(260, u'a');
    const std::u16string hostile[] = { u"", u".", u"..", u"..\\victim", u"../victim", u"\\Windows\\victim",
        u"/Windows/victim", u"C:victim", u"victim:stream", u"a*b", u"a?b", u"a\"b", u"a<b", u"a>b", u"a|b",
        u"a\tb", u"a\x1b", u"CON", u"nul", u"com1", u"Lpt9", u"aux.old", longName };
    for (const std::u16string& h : hostile) {
        SCOPED_TRACE(std::string(h.begin(), h.end()));
        // "." and ".." are refused as they are; with the extension they are
        // plain names.
        const std::u16string file = (h == u"." || h == u"..") ? h : h + u".rte";
        EXPECT_FALSE(route.storeRoute(u"Routes", h.c_str()));
        zeb::IntfPtr<IStoredTarget> failed;
        EXPECT_EQ(route.loadRoute(u"Routes", file.c_str(), failed), 0);
        EXPECT_FALSE(route.deleteRoute(u"Routes", file.c_str()));
        EXPECT_FALSE(route.renameRoute(u"Routes", u"tour.rte", file.c_str()));
        EXPECT_FALSE(route.renameRoute(u"Routes", file.c_str(), u"moved.rte"));
        EXPECT_EQ(snapshot(), before);
    }
    // The last three operations take file names with their extension only.
    zeb::IntfPtr<IStoredTarget> failed;
    EXPECT_FALSE(route.deleteRoute(u"Routes", u"tour"));
    EXPECT_FALSE(route.renameRoute(u"Routes", u"tour.rte", u"tour.txt"));
    EXPECT_EQ(route.loadRoute(u"Routes", u"tour.txt", failed), 0);
    EXPECT_EQ(snapshot(), before);
    // The extension is compared without case.
    EXPECT_TRUE(route.renameRoute(u"Routes", u"tour.rte", u"Tour2.RTE"));
}

// --- Loading back on the unit-test town ---------------------------------------------------

class RouteOnMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(map.open()) << map.error();
        map.core.makeTargetStorage = [this](const char16_t* path) {
            return zeb::IntfPtr<ITargetStorage>(zeb::adopt<zeb::RefCntPtr<TargetStorageImpl, STModel>>(
                new TargetStorageImpl(&map.core, path)));
        };
        map.core.makeTarget = [this] {
            return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<ITarget, STModel>>(
                static_cast<ITarget*>(new TargetImpl(&map.core))));
        };
    }
    void TearDown() override { resetNavSearchLockForTests(); }

    NavMapFixture map;
};

TEST_F(RouteOnMap, StoredRouteLoadsBackAndAnUnknownEntryEmptiesIt)
{
    RouteManagerImpl route(&map.core);
    TargetImpl a(&map.core), b(&map.core);
    a.setCountry(17);
    a.setCity(map.cityId(u"Mühlhausen"), u"");
    a.setStreetName(u"Südring");
    a.setStreet(map.streetId(u"Mühlhausen", u"Südring"), u"");
    a.setHouseNumber(u"5", NavMapFixture::kNone);
    b.setCountry(17);
    b.setCity(map.cityId(u"Mühlhausen"), u"");
    b.setStreetName(u"Hauptstraße");
    b.setStreet(map.streetId(u"Mühlhausen", u"Hauptstraße"), u"");
    route.appendTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&a)));
    route.appendTarget(zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&b)));
    ASSERT_TRUE(route.storeRoute(u"Routes", u"tour"));

    RouteManagerImpl loaded(&map.core);
    zeb::IntfPtr<IStoredTarget> failed;
    ASSERT_EQ(loaded.loadRoute(u"Routes", u"tour.rte", failed), 2);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(loaded.getTarget(0)->getStreetName(), u"Südring");
    EXPECT_EQ(loaded.getTarget(0)->getHouseNumberText(), u"5");
    EXPECT_EQ(loaded.getTarget(1)->getStreetName(), u"Hauptstraße");

    // An entry the map cannot place (a one-letter city, no position) ends
    // the load with an empty route and is handed out.
    const std::string host = map.hostPath(u"\\Routes\\bad.rte");
    {
        const auto good = std::filesystem::path(map.hostPath(u"\\Routes\\tour.rte"));
        std::filesystem::copy_file(good, host);
        FILE* f = std::fopen(host.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("Lost|-|17|-|-|X|-|-|-|-|-|-|-|-|-|\r\n", f);
        std::fclose(f);
    }
    EXPECT_EQ(loaded.loadRoute(u"Routes", u"bad.rte", failed), 0);
    EXPECT_EQ(loaded.getCount(), 0);
    ASSERT_FALSE(failed.isEmpty());
    EXPECT_EQ(failed->m_Name, u"Lost");
}

} // namespace
