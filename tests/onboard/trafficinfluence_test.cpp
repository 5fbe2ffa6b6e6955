// The traffic checker over a real route calculation on the unit-test town:
// messages from the fake manager lay their closures into the calculation's
// influences, routes calculated meanwhile avoid the closed element, and once
// the checker takes the closure out again the first route comes back.
#include "onboard/server/trafficonroute.h"

#include "mapdata/engine/mapdisplay.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "positionrecords/positionrecords.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/onboard/tmcfakes.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using testsupport::FakeTmcMessageManager;
using testsupport::GeneratedMapSet;
using testsupport::TmcMessageMaker;

constexpr std::uint32_t kEither = 2U << 30;

class TrafficInfluenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerMapDisplay({ &styles, nullptr, nullptr });
        const GeneratedMapSet& town = GeneratedMapSet::unitTown();
        ASSERT_TRUE(town.ok()) << town.error();
        ASSERT_TRUE(town.copyInto(root, GeneratedMapSet::Form::Plain));
        handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
        ASSERT_TRUE(handle);
        impl = static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get());
        ASSERT_TRUE(impl->open(GeneratedMapSet::kLevelList));
        engine = EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(impl));
        calc = RouteCalculation::create(engine);
        ASSERT_TRUE(calc);
        ASSERT_TRUE(calc->openRouteData(GeneratedMapSet::kProfile));

        first = route();
        ASSERT_EQ(first.status(), RouteCalculation::kFound);
        firstLinks = links(first);
        ASSERT_GT(firstLinks.size(), 4U);
        // Two elements in the second half of the route, away from its end,
        // that the road network keeps on the lowest level only, so that
        // closures take hold and detours exist.
        std::vector<std::uint32_t> upper;
        for (std::size_t i = firstLinks.size() / 2; i + 2 < firstLinks.size(); ++i) {
            const std::int32_t link = firstLinks[i];
            if (link > 0 && calc->getRoadNetwork()->linksOfSegment(upper, std::uint32_t(link)).empty())
                inner.push_back(std::uint32_t(link));
        }
        ASSERT_GE(inner.size(), 2U);
        maker.emplace(root,
            std::vector<testsupport::TmcMakerLocation> {
                { 20, { inner[0] | kEither } }, { 21, { inner[1] | kEither } } });
        ASSERT_TRUE(maker->ok());
    }
    void TearDown() override
    {
        calc = {};
        engine = {};
        if (impl)
            impl->close();
        handle = {};
        registerMapDisplay({});
    }

    RouteCalcResult route()
    {
        PositionRecord position;
        position.Longitude = 10.1010F;
        position.Latitude = 50.0000F;
        position.PositionTolerance = 0;
        return calc->calculate(
            position, calc->createRoutePointFromCoordinates({ 10.1150F, 50.0105F }, -1), 0, nullptr, -1);
    }

    static std::vector<std::int32_t> links(const RouteCalcResult& result)
    {
        std::vector<std::int32_t> out;
        if (!result.route())
            return out;
        for (RouteCursorPtr cursor = result.route()->clone(); cursor->isValid(); cursor->next())
            out.push_back(cursor->current()->link);
        return out;
    }

    bool avoids(std::uint32_t element)
    {
        const std::vector<std::int32_t> found = links(route());
        return !found.empty() && std::find(found.begin(), found.end(), std::int32_t(element)) == found.end();
    }

    TmcMessagePtr make(std::uint16_t location, int event) const
    {
        return maker->make(location, event, TmcEngineHolder(static_cast<RetrievalEngine::EngineBase*>(impl)));
    }

    static std::uint32_t id(std::uint16_t location, int event)
    {
        return TmcMessageMaker::idOf(location, event);
    }

    testsupport::FakeStyleLoader styles;
    testsupport::TempDeviceRoot root;
    RetrievalEngine::RetrievalEngineHandle handle;
    RetrievalEngine::RetrievalEngineImpl* impl = nullptr;
    EngineIntfPtr engine;
    RouteCalculationPtr calc;
    RouteCalcResult first { 1 };
    std::vector<std::int32_t> firstLinks;
    std::vector<std::uint32_t> inner;
    std::optional<TmcMessageMaker> maker;
    FakeTmcMessageManager* fake = nullptr;
    TmcMessageManagerPtr manager = FakeTmcMessageManager::create(fake);
};

TEST_F(TrafficInfluenceTest, ClosureSetAndClearedChangesTheRoute)
{
    TrafficOnRoute checker(calc, manager);
    checker.setRoute(first, false);
    checker.setTmcMode(TrafficOnRoute::kModeAutomatic);

    // A closure on the route: laid, announced on the route, avoided.
    fake->add(make(20, 401));
    fake->add(make(21, 1)); // not blocking: known, nothing laid
    fake->drain();
    ASSERT_EQ(checker.appliedMessages(), std::set<std::uint32_t> { id(20, 401) });
    EXPECT_EQ(checker.onRouteMessages(), (std::set<std::uint32_t> { id(20, 401), id(21, 1) }));
    ASSERT_EQ(calc->influences().size(), 1U);
    ASSERT_EQ(calc->influences()[0].pieces.size(), 1U);
    EXPECT_EQ(std::uint32_t(calc->influences()[0].pieces[0].element), inner[0]);
    EXPECT_TRUE(avoids(inner[0]));

    // Manual mode takes it out; applied by hand it is back.
    checker.setTmcMode(TrafficOnRoute::kModeManual);
    EXPECT_TRUE(calc->influences().empty());
    EXPECT_EQ(links(route()), firstLinks);
    checker.applyTmcMessage(id(20, 401));
    EXPECT_EQ(calc->influences().size(), 1U);
    EXPECT_TRUE(avoids(inner[0]));
    checker.withdrawTmcMessage(id(20, 401));
    EXPECT_TRUE(calc->influences().empty());
    EXPECT_EQ(links(route()), firstLinks);

    // Automatic again, then the manager removes (and destroys) the message.
    checker.setTmcMode(TrafficOnRoute::kModeAutomatic);
    EXPECT_EQ(calc->influences().size(), 1U);
    fake->remove(id(20, 401));
    fake->drain();
    EXPECT_TRUE(calc->influences().empty());
    EXPECT_EQ(links(route()), firstLinks);
}

TEST_F(TrafficInfluenceTest, ReplacedClosureLeavesNoInfluenceBehind)
{
    TrafficOnRoute checker(calc, manager);
    checker.setRoute(first, false);
    checker.setTmcMode(TrafficOnRoute::kModeAutomatic);
    fake->add(make(20, 401));
    fake->drain();
    ASSERT_EQ(calc->influences().size(), 1U);

    // Replaced by a closure on the other element: the first element opens,
    // the second closes.
    fake->replace(id(20, 401), make(21, 401));
    fake->drain();
    ASSERT_EQ(calc->influences().size(), 1U);
    EXPECT_EQ(std::uint32_t(calc->influences()[0].pieces[0].element), inner[1]);
    const std::vector<std::int32_t> around = links(route());
    EXPECT_EQ(std::find(around.begin(), around.end(), std::int32_t(inner[1])), around.end());

    fake->remove(id(21, 401));
    fake->drain();
    EXPECT_TRUE(calc->influences().empty());
    EXPECT_EQ(links(route()), firstLinks);
    checker.setTmcMode(TrafficOnRoute::kModeOff);
}

} // namespace
