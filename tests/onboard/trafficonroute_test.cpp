// The traffic checker on a hand-made route, with message records handed to
// its handlers: what lies on the route, the three modes, the restrictions
// laid and taken out, replacements and notifications that change the known
// messages.
#include "onboard/server/trafficonroute.h"

#include "tests/onboard/routefakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using onboardtest::RecordingCalculation;
using onboardtest::routeOver;

constexpr std::uint32_t kEitherDirection = 2U << 30;

TrafficMessageRecord record(std::uint32_t id, bool apply, std::vector<std::uint32_t> elements,
    std::uint32_t selector = kEitherDirection, std::int16_t speed = 0)
{
    TrafficMessageRecord r;
    r.id = id;
    r.apply = apply;
    r.box[0] = 9.0F;
    r.box[1] = 49.0F;
    r.box[2] = 11.0F;
    r.box[3] = 51.0F;
    for (std::uint32_t e : elements)
        r.references.push_back(ElementSpeedRef { e | selector, {} });
    r.hasEvent = true;
    r.speed = speed;
    return r;
}

// Counts the notifications and may act on them.
struct Listener {
    ConnectionList& connectionList() { return connections; }
    void on(std::uint32_t id)
    {
        onRoute.push_back(id);
        if (onOn)
            onOn(id);
    }
    void off(std::uint32_t id) { offRoute.push_back(id); }
    std::vector<std::uint32_t> onRoute;
    std::vector<std::uint32_t> offRoute;
    std::function<void(std::uint32_t)> onOn;
    ConnectionList connections;
};

class TrafficOnRouteTest : public ::testing::Test {
protected:
    RecordingCalculation* calc = new RecordingCalculation();
    RouteCalculationPtr calcPtr = zeb::adopt<RouteCalculationPtr>(static_cast<RouteCalculation*>(calc));
    TrafficOnRoute checker { calcPtr, TmcMessageManagerPtr() };
    Listener listener;

    void SetUp() override
    {
        checker.MessageOnRoute.connect(&listener, &Listener::on);
        checker.MessageOffRoute.connect(&listener, &Listener::off);
        checker.setRoute(routeOver({ 10, 11, 12, 13 }), false);
    }
    void TearDown() override
    {
        checker.MessageOnRoute.disconnect(&listener);
        checker.MessageOffRoute.disconnect(&listener);
    }
};

TEST(TrafficOnRouteRules, ReferenceMatchAndSpeedValues)
{
    RouteElement forward(7, 10.0, 0, { 1.0F, 2.0F }, 50.0);
    RouteElement backward = forward;
    backward.attributes = 1U << 28;
    struct Case {
        std::uint32_t id;
        bool forward, backward;
    };
    const Case cases[] = { { 7, false, false }, { 7 | 1U << 30, true, false }, { 7 | 2U << 30, true, true },
        { 7 | 3U << 30, false, true }, { 8 | 2U << 30, false, false } };
    for (const Case& c : cases) {
        EXPECT_EQ(elementMatches(forward, { c.id, {} }), c.forward) << std::hex << c.id;
        EXPECT_EQ(elementMatches(backward, { c.id, {} }), c.backward) << std::hex << c.id;
    }
    struct Speed {
        std::int16_t speed;
        std::uint16_t lower, upper;
        std::uint8_t value;
    };
    // Percentages in 16-bit unsigned arithmetic, an upper below the lower included.
    const Speed speeds[] = { { -1, 20, 50, 35 }, { -1, 0, 5, 2 }, { -5, 60, 20, std::uint8_t(60 + 32748) },
        { 30, 0, 0, 30 }, { 0, 9, 9, 0 }, { 400, 0, 0, 255 } };
    for (const Speed& s : speeds) {
        TrafficMessageRecord r;
        r.speed = s.speed;
        r.lower = s.lower;
        r.upper = s.upper;
        EXPECT_EQ(r.speedValue(), s.value) << s.speed << " " << s.lower << " " << s.upper;
    }
}

TEST_F(TrafficOnRouteTest, AddedTwiceAndSelectorZero)
{
    checker.setTmcMode(1);
    checker.onMessageAdded(record(1, true, { 11 }));
    checker.onMessageAdded(record(1, true, { 12 }));
    checker.onMessageAdded(record(2, false, { 12 }, 0));
    checker.onMessageAdded(record(3, false, { 99 }));
    EXPECT_EQ(listener.onRoute, std::vector<std::uint32_t> { 1 });
    EXPECT_EQ(checker.onRouteMessages(), std::set<std::uint32_t> { 1 });
    EXPECT_EQ(checker.knownMessages(), (std::set<std::uint32_t> { 1, 2, 3 }));
    ASSERT_EQ(calc->laid.size(), 1U);
    EXPECT_EQ(calc->laid.begin()->first, std::vector<std::uint32_t> { 11 | kEitherDirection });
    // A message whose box misses the route's is not on it.
    TrafficMessageRecord far = record(4, false, { 13 });
    far.box[0] = far.box[2] = 20.0F;
    checker.onMessageAdded(far);
    EXPECT_FALSE(checker.onRouteMessages().count(4));
}

TEST_F(TrafficOnRouteTest, ModeChanges)
{
    checker.onMessageAdded(record(1, true, { 10 }));
    checker.onMessageAdded(record(2, false, { 11 }));
    checker.onMessageAdded(record(3, true, { 99 }));
    EXPECT_TRUE(listener.onRoute.empty());
    EXPECT_TRUE(calc->laid.empty());

    // Off to automatic: every blocking message laid, every one on the route announced.
    checker.setTmcMode(1);
    EXPECT_EQ(checker.appliedMessages(), (std::set<std::uint32_t> { 1, 3 }));
    EXPECT_EQ(calc->laid.size(), 2U);
    EXPECT_EQ(listener.onRoute, (std::vector<std::uint32_t> { 1, 2 }));
    // Manual requests do nothing in the automatic mode.
    checker.applyTmcMessage(2);
    checker.withdrawTmcMessage(1);
    EXPECT_EQ(checker.appliedMessages(), (std::set<std::uint32_t> { 1, 3 }));

    // Automatic to manual: every blocking message withdrawn, the on-route set emptied.
    checker.setTmcMode(2);
    EXPECT_TRUE(checker.appliedMessages().empty());
    EXPECT_TRUE(calc->laid.empty());
    EXPECT_TRUE(checker.onRouteMessages().empty());
    checker.applyTmcMessage(2);
    checker.applyTmcMessage(77); // unknown
    EXPECT_EQ(checker.appliedMessages(), std::set<std::uint32_t> { 2 });
    checker.withdrawTmcMessage(2);
    EXPECT_TRUE(calc->laid.empty());

    // Manual to off withdraws what is laid, also for a message the manager
    // has removed meanwhile.
    checker.applyTmcMessage(2);
    checker.onMessageRemoved(record(2, false, { 11 }));
    checker.setTmcMode(0);
    EXPECT_TRUE(calc->laid.empty());
    EXPECT_TRUE(checker.appliedMessages().empty());
}

TEST_F(TrafficOnRouteTest, EventRecordGivesThePercentageOrTheCap)
{
    checker.setTmcMode(1);
    TrafficMessageRecord slow = record(1, true, { 10 }, kEitherDirection, -1);
    slow.lower = 20;
    slow.upper = 50;
    checker.onMessageAdded(slow);
    checker.onMessageAdded(record(2, true, { 11 }, kEitherDirection, 0));
    ASSERT_EQ(calc->laid.size(), 2U);
    const auto& percent = calc->laid.at({ 10 | kEitherDirection });
    EXPECT_FALSE(percent.cap);
    EXPECT_EQ(percent.value, 35);
    const auto& closure = calc->laid.at({ 11 | kEitherDirection });
    EXPECT_TRUE(closure.cap);
    EXPECT_EQ(closure.value, 0);
}

TEST_F(TrafficOnRouteTest, ReplacementMovesTheRestriction)
{
    // An applied closure replaced by one on other elements, then removed:
    // nothing stays laid, in both modes that apply.
    for (std::int32_t mode : { 1, 2 }) {
        checker.setTmcMode(mode);
        checker.onMessageAdded(record(1, true, { 10 }));
        checker.applyTmcMessage(1);
        ASSERT_EQ(calc->laid.size(), 1U) << mode;
        checker.onMessageReplaced(record(1, true, { 10 }), record(5, true, { 12, 13 }));
        ASSERT_EQ(calc->laid.size(), 1U) << mode;
        EXPECT_EQ(calc->laid.begin()->first,
            (std::vector<std::uint32_t> { 12 | kEitherDirection, 13 | kEitherDirection }))
            << mode;
        EXPECT_EQ(checker.appliedMessages(), std::set<std::uint32_t> { 5 }) << mode;
        if (mode == 2)
            checker.withdrawTmcMessage(5);
        else
            checker.onMessageRemoved(record(5, true, { 12, 13 }));
        EXPECT_TRUE(calc->laid.empty()) << mode;
        checker.onMessageRemoved(record(5, true, {}));
        checker.setTmcMode(0);
    }
    // In the automatic mode a replacement that becomes blocking is laid,
    // also off the route.
    checker.setTmcMode(1);
    checker.onMessageAdded(record(7, false, { 99 }));
    checker.onMessageReplaced(record(7, false, { 99 }), record(7, true, { 99 }));
    EXPECT_EQ(checker.appliedMessages(), std::set<std::uint32_t> { 7 });
    // An unknown old message: the new one is handled as added.
    checker.onMessageReplaced(record(40, false, {}), record(41, false, { 13 }));
    EXPECT_TRUE(checker.knownMessages().count(41));
    EXPECT_EQ(listener.onRoute.back(), 41U);
}

TEST_F(TrafficOnRouteTest, ReplacementOnAndOffTheRoute)
{
    checker.setTmcMode(2);
    checker.onMessageAdded(record(1, false, { 10 }));
    checker.onMessageReplaced(record(1, false, { 10 }), record(2, false, { 99 }));
    EXPECT_EQ(listener.offRoute, std::vector<std::uint32_t> { 1 });
    EXPECT_TRUE(checker.onRouteMessages().empty());
    checker.onMessageReplaced(record(2, false, { 99 }), record(3, false, { 11 }));
    EXPECT_EQ(listener.onRoute, (std::vector<std::uint32_t> { 1, 3 }));
    EXPECT_EQ(checker.onRouteMessages(), std::set<std::uint32_t> { 3 });
}

TEST_F(TrafficOnRouteTest, AnnouncingWhileAHandlerRemovesMessages)
{
    for (std::uint32_t id = 1; id <= 6; ++id)
        checker.onMessageAdded(record(id, false, { 10 + id % 4 }));
    // Each announcement removes the next message and adds one far above.
    listener.onOn = [this](std::uint32_t id) {
        checker.onMessageRemoved(record(id + 1, false, {}));
        if (id < 100)
            checker.onMessageAdded(record(id + 100, false, { 11 }));
    };
    checker.setTmcMode(2);
    listener.onOn = nullptr;
    // 1, 3, 5 announced by the check; 101, 103, 105 when they were added
    // (mode 2 was not stored yet, so they wait for the check's later steps).
    std::set<std::uint32_t> announced(listener.onRoute.begin(), listener.onRoute.end());
    EXPECT_EQ(announced.size(), listener.onRoute.size());
    for (std::uint32_t id : { 1U, 3U, 5U, 101U, 103U, 105U })
        EXPECT_TRUE(announced.count(id)) << id;
    for (std::uint32_t id : { 2U, 4U, 6U })
        EXPECT_FALSE(announced.count(id)) << id;
}

TEST_F(TrafficOnRouteTest, TheRemainingRouteOnly)
{
    checker.setTmcMode(2);
    // The vehicle stands on the third element: the first two are behind it.
    RouteCalcResult route = routeOver({ 10, 11, 12, 13 });
    RouteCursorPtr cursor = route.route()->clone();
    ASSERT_TRUE(cursor->next() && cursor->next());
    checker.onRouteCursor(cursor);
    checker.onMessageAdded(record(1, false, { 10 }));
    checker.onMessageAdded(record(2, false, { 13 }));
    EXPECT_EQ(checker.onRouteMessages(), std::set<std::uint32_t> { 2 });
    // A failed route: nothing lies on it.
    checker.setRoute(RouteCalcResult(1), true);
    checker.onMessageAdded(record(3, false, { 13 }));
    EXPECT_FALSE(checker.onRouteMessages().count(3));
}

} // namespace
