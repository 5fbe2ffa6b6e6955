/*
 * Checks the fake navigation core through the INavLibCore interface. One test follows the create
 * flag of the getters, whose answer with the flag clear depends on whether a routing has been made
 * yet. The other takes the data set names from listing to selection and closing, and then stores a
 * language.
 */
#include "testsupport/navlib/fakenavlibcore.h"

#include "navlib/ilogfacility.h"
#include "navlib/irouting.h"

#include <gtest/gtest.h>

namespace {

// A log facility that does nothing: only its identity matters here.
struct NullLog final : ILogFacility {
    bool startLog(
        const char16_t*, const char16_t*, const char16_t*, const char16_t*, std::int32_t, bool) override
    {
        return false;
    }
    bool addPoint(const char16_t*, const char16_t*, const char16_t*) override { return false; }
    bool stopLog(const char16_t*, const char16_t*, const char16_t*) override { return false; }
    bool setColumns(const TripLogColumns&) override { return true; }
    bool isLogging() override { return false; }
    bool hasFix() override { return false; }
    void onPosition(const GpsPositionInfo&) override { }
    void onNavigationState(bool) override { }
    void onIntermediateReached() override { }
    void onDestinationReached() override { }
    void setImperial(bool) override { }
};

TEST(FakeNavLibCore, GetterRuleFollowsRouting)
{
    NullLog log;
    FakeNavLibCore fake;
    fake.logFacility = zeb::IntfPtr<ILogFacility>(&log);
    INavLibCore& core = fake;

    zeb::IntfPtr<ILogFacility> first;
    // With the flag clear and no routing the pointer stays empty, although logFacility is already
    // set. With the flag set the log is handed out, and that alone does not count as making a
    // routing, as the check of routingCreated below shows.
    core.getLogFacility(first, false); // no routing yet: nothing
    EXPECT_TRUE(first.isEmpty());
    core.getLogFacility(first, true);
    EXPECT_EQ(first.get(), &log);

    zeb::IntfPtr<IRouting> routing;
    core.getRouting(routing, false); // create clear before routing: still nothing
    EXPECT_FALSE(fake.routingCreated);
    core.getRouting(routing, true);
    EXPECT_TRUE(fake.routingCreated);

    zeb::IntfPtr<ILogFacility> second;
    core.getLogFacility(second, false); // routing exists: create clear hands it out
    EXPECT_EQ(second.get(), first.get());
}

TEST(FakeNavLibCore, DataSetsAndLanguage)
{
    FakeNavLibCore fake;
    fake.dataSetNames = { u"Alpha", u"Beta" };
    INavLibCore& core = fake;
    // The names are appended to what the caller's vector holds: one kept entry and two data sets
    // make three.
    std::vector<std::u16string> names { u"kept" };
    core.getDataSetNames(names);
    EXPECT_EQ(names.size(), 3u);
    // A name that is not listed is refused and leaves no data set active. A listed one is found
    // without regard to case, and the active name then takes the spelling of the list: "beta"
    // gives "Beta".
    EXPECT_FALSE(core.selectDataSet(u"Gamma"));
    EXPECT_TRUE(core.getActiveDataSetName().empty());
    EXPECT_TRUE(core.selectDataSet(u"beta"));
    EXPECT_EQ(core.getActiveDataSetName(), u"Beta");
    EXPECT_TRUE(core.isActiveDataSet(u"Beta"));
    core.closeDataSet();
    EXPECT_TRUE(core.getActiveDataSetName().empty());
    core.setLanguage(21);
    EXPECT_EQ(core.getLanguage(), 21);
}

} // namespace
