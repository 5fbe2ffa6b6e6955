// Every test closes the handles it opened: after each test (and each suite,
// for what SetUpTestSuite opened) this check compares the handle table with
// the one at the start and fails the test that left handles open, naming
// their kinds. Program-wide objects made on first use (the stock GDI objects)
// are not counted (platform/kernel/handlelist.h). A handle that a thread of
// the test closes as it ends may lag the test's end (by seconds on a busy
// machine), so the check waits for it, up to the hang bound, before it
// reports.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/kernel/handlelist.h"
#include "testsupport/platform/waituntil.h"

namespace {

using Entries = std::vector<platform::handles::Entry>;

class HandlesLeftCheck final : public testing::EmptyTestEventListener {
    void OnTestSuiteStart(const testing::TestSuite&) override
    {
        m_suiteStart = platform::handles::entries();
        m_reported.clear();
    }
    void OnTestStart(const testing::TestInfo&) override { m_testStart = platform::handles::entries(); }
    void OnTestEnd(const testing::TestInfo&) override { check(m_testStart, "this test"); }
    void OnTestSuiteEnd(const testing::TestSuite& suite) override
    {
        check(m_suiteStart, std::string("the test suite ") + suite.name());
    }

    void check(const Entries& atStart, const std::string& who)
    {
        const auto giveUp = std::chrono::steady_clock::now() + testsupport::kHangBound;
        Entries open = left(atStart);
        while (!open.empty() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            open = left(atStart);
        }
        if (open.empty())
            return;
        std::string list;
        for (const platform::handles::Entry& e : open) {
            list += " " + std::string(platform::handles::kindName(e.kind)) + " " + std::to_string(e.id);
            m_reported.insert(e.id);
        }
        ADD_FAILURE() << "handles opened by " << who << " are still open at its end:" << list;
    }

    // The handles open now that were not open at the start, less those a
    // test of the suite was failed for already.
    Entries left(const Entries& atStart) const
    {
        std::unordered_set<std::uint32_t> before;
        for (const platform::handles::Entry& e : atStart)
            before.insert(e.id);
        Entries out;
        for (const platform::handles::Entry& e : platform::handles::entries()) {
            if (!before.contains(e.id) && !m_reported.contains(e.id))
                out.push_back(e);
        }
        return out;
    }

    Entries m_suiteStart;
    Entries m_testStart;
    std::unordered_set<std::uint32_t> m_reported;
};

// Installed before main runs the tests.
const bool handlesCheckInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new HandlesLeftCheck);
    return true;
}();

} // namespace
