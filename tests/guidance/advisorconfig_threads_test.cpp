// Loads on two threads while snapshots are read on both.
#include "guidancefixture.h"

#include <atomic>
#include <thread>

namespace {

// Two threads load through the shared instance with different languages, so each keeps changing
// the options the other has just used. A caller must still get a snapshot in its own language.
class AdvisorConfigThreads : public GuidanceFixture { };

TEST_F(AdvisorConfigThreads, LoadsAndReadsOnTwoThreads)
{
    ASSERT_TRUE(smallConfig().writeContainer(host(u"\\CONFIGFILES\\ADVISOR.SFS")));
    AdvisorConfig& config = AdvisorConfig::instance();
    // A snapshot held from the start stays readable throughout.
    const AdvisorTablesPtr held = config.load(u"", {});
    ASSERT_TRUE(config.loaded());

    // Both threads count here, so the counter is atomic; the total is checked once, after the
    // join.
    std::atomic<int> faults { 0 };
    auto worker = [&](std::uint32_t column, const std::u16string& expected) {
        for (int i = 0; i < 60; ++i) {
            SpeechOptions options;
            options.languageCode = column;
            // True for i = 0, 7, 14 up to 56, so 9 of the 60 rounds set the flag.
            options.footFlag = (i % 7) == 0; // now and then everything is read again
            const AdvisorTablesPtr tables = config.load(u"", options);
            const auto it = tables->sentences().find(u"Hello");
            if (it == tables->sentences().end() || it->second != expected)
                ++faults;
            if (DecisionTable::evaluate(
                    tables->decisionTables(), { u"T_Street", { { u"Relative_Direction_Of_TS", u"Left" } } })
                != u"left")
                ++faults;
            if (held->sentences().at(u"Hello") != u"Hallo")
                ++faults;
        }
    };
    std::thread other(worker, 1U, u"Hello");
    worker(0, u"Hallo");
    // The join must come before the locals go away, since the worker holds them by reference.
    other.join();
    EXPECT_EQ(faults.load(), 0);
}

} // namespace
