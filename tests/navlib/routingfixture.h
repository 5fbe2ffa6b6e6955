// A routing facade over the fake route server, GPS manager and sound player,
// in a temporary device root, with a route list of fake targets whose reached
// marks live in the list under a lock.
#pragma once

#include "navlib/iroutemanager.h"
#include "navlib/routingimpl.h"
#include "testsupport/guidance/fakeadvice.h"
#include "testsupport/navlib/fakegpsmanager.h"
#include "testsupport/navlib/fakeonboardserver.h"
#include "testsupport/navlib/fakerouting.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/navlib/recordingsoundplayer.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The targets and their marks are parallel vectors: add grows both, so index i names one target
// and its mark. The lock covers the marks alone, because routing may change them on its own
// threads while a test reads them. The targets are unguarded, so fill the list before routing
// starts to use it. The editing calls refuse with -1 or false, or do nothing.
class FakeRouteList final : public IRouteManager {
public:
    std::vector<std::unique_ptr<FakeTarget>> targets;
    std::vector<bool> reached;
    std::int32_t total = 0;
    mutable std::mutex lock;

    // The returned reference stays valid while the vector grows, because the target is a heap
    // object of its own and only its unique_ptr moves.
    FakeTarget& add()
    {
        targets.push_back(std::make_unique<FakeTarget>());
        reached.push_back(false);
        return *targets.back();
    }
    // Returns a copy taken under the lock, so a test can compare it while another thread goes on
    // marking.
    std::vector<bool> marks()
    {
        std::lock_guard<std::mutex> guard(lock);
        return reached;
    }

    std::int32_t getCount() override { return std::int32_t(targets.size()); }
    zeb::IntfPtr<ITarget> getTarget(std::int32_t i) override
    {
        // An index of -1, as getFirstUnreachedIndex gives when no target is left, falls out of
        // range here and becomes an empty pointer. The vector stays the owner, so the target must
        // not be used after the list is gone.
        return i >= 0 && i < getCount() ? zeb::IntfPtr<ITarget>(static_cast<ITarget*>(targets[i].get()))
                                        : zeb::IntfPtr<ITarget>();
    }
    std::int32_t appendTarget(const zeb::IntfPtr<ITarget>&) override { return -1; }
    std::int32_t insertTarget(const zeb::IntfPtr<ITarget>&, std::int32_t) override { return -1; }
    std::int32_t removeTargetAt(std::int32_t) override { return -1; }
    void clear() override { }
    bool moveTargetUp(std::int32_t) override { return false; }
    bool moveTargetDown(std::int32_t) override { return false; }
    bool getFirstUnreached(zeb::IntfPtr<ITarget>& out) override
    {
        const std::int32_t i = getFirstUnreachedIndex();
        out = getTarget(i);
        return i >= 0;
    }
    std::int32_t getFirstUnreachedIndex() override
    {
        std::lock_guard<std::mutex> guard(lock);
        for (std::size_t i = 0; i < reached.size(); ++i)
            if (!reached[i])
                return std::int32_t(i);
        return -1;
    }
    bool setReachedBefore(std::int32_t) override { return false; }
    bool getTargetAfterFirstUnreached(zeb::IntfPtr<ITarget>&) override { return false; }
    void markFirstUnreachedReached() override
    {
        // The index is looked up before the guard is taken: getFirstUnreachedIndex locks the same
        // mutex, which is not recursive, so calling it under the guard would deadlock.
        const std::int32_t i = getFirstUnreachedIndex();
        std::lock_guard<std::mutex> guard(lock);
        if (i >= 0)
            reached[i] = true;
    }
    void clearReached() override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Keeps the length, so the marks still match the targets index by index.
        reached.assign(reached.size(), false);
    }
    void getBoundingBox(GeoBox&) override { }
    std::int32_t getTotalDistance() override { return total; }
    std::int32_t getTotalTime() override { return 0; }
    std::int32_t getRemainingDistance() override { return 0; }
    std::int32_t getRemainingTime() override { return 0; }
    std::int32_t getRemainingCount() override { return 0; }
    bool listRoutes(const char16_t*, std::vector<std::u16string>&) override { return false; }
    bool storeRoute(const char16_t*, const char16_t*) override { return false; }
    std::int32_t loadRoute(const char16_t*, const char16_t*, zeb::IntfPtr<IStoredTarget>&) override
    {
        return 0;
    }
    bool deleteRoute(const char16_t*, const char16_t*) override { return false; }
    bool renameRoute(const char16_t*, const char16_t*, const char16_t*) override { return false; }
    void collectRoutes(std::vector<RouteCalcResult>&) override { }
    void resetAllRoutes() override { }
};

// An advice list of advices with these sentences.
inline AdviceListPtr sentences(std::vector<std::u16string> texts)
{
    std::vector<AdvicePtr> advices;
    for (const std::u16string& text : texts) {
        AdvicePtr advice = testsupport::FakeAdvice::create({});
        static_cast<testsupport::FakeAdvice*>(advice.get())->sentence = text;
        advices.push_back(advice);
    }
    return testsupport::FakeAdviceList::create(advices);
}

// The server, GPS manager, player and list are handed to routing from here and have to outlive it.
// That is why routing is the last member and is also reset first in the destructor.
struct RoutingFixture {
    testsupport::TempDeviceRoot root;
    std::u16string ini = u"\\Windows\\NavLib.ini";
    FakeOnboardServer::Made server = FakeOnboardServer::make();
    FakeGPSManager gps;
    RecordingSoundPlayer player;
    FakeRouteList list;
    std::unique_ptr<RoutingImpl> routing;

    RoutingFixture()
    {
        root.makeDir(u"\\Windows");
        routing = std::make_unique<RoutingImpl>(ini);
        routing->setOnboardServer(server.server);
        routing->setGPSManager(&gps);
        routing->setSoundPlayer(&player);
        // With no fix startNavigation refuses with 1, so the fixture begins with one and a test
        // takes it away when it needs the refusal.
        gps.fix = true;
    }
    ~RoutingFixture()
    {
        // Routing goes while its collaborators still exist, as a stop may still be running on one
        // of its threads. The hook is cleared after that, when no such stop can call it any more.
        routing.reset();
        if (server.fake)
            server.fake->onStopNavigation = nullptr;
    }
    IRouting::RouteList routeList() { return IRouting::RouteList(static_cast<IRouteManager*>(&list)); }
    // A target on coordinates, which the fake server turns into its routePoint.
    FakeTarget& coordinateTarget()
    {
        FakeTarget& target = list.add();
        target.setPosition(11.5F, 49.9F);
        return target;
    }
    void givePoint()
    {
        // Until this is called a coordinate target yields no route point and a start is refused.
        // The element id 7 is the one a test must give its fake road for the destination to lie on
        // it.
        server.fake->routePoint
            = zeb::adopt<RoutePointPtr>(new (std::nothrow) ScriptedRoutePoint(7, 11.5F, 49.9F));
    }
};
