/*
 * Checks that each trace call hands the debug output one formatted line, and that text over the
 * length limit gives no output rather than a cut line.
 */
#include "foundation/debugtrace.h"

#include "testsupport/platform/debugcapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DebugTrace, WritesOneLineAsFormatted)
{
    testsupport::DebugCapture capture;
    DebugTrace(u"plain line 100%% done\n");
    DebugTrace(u"%s::%s - %d", u"Cache", u"flush", 42);
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0], u"plain line 100% done\n");
    // No line break is added.
    EXPECT_EQ(capture.lines()[1], u"Cache::flush - 42");
}

TEST(DebugTrace, TextThatDoesNotFitIsDroppedWhole)
{
    struct Case {
        std::size_t length;
        bool written;
    };
    // 1023 characters are still written and 1024 are not; 0 characters also count as a line, an
    // empty one.
    const Case cases[] = { { 0, true }, { 1023, true }, { 1024, false }, { 5000, false } };
    for (const Case& c : cases) {
        // A new capture for each length keeps earlier lines out of the count.
        testsupport::DebugCapture capture;
        std::u16string text(c.length, u'x');
        DebugTrace(u"%s", text.c_str());
        if (c.written) {
            ASSERT_EQ(capture.lines().size(), 1u) << c.length;
            EXPECT_EQ(capture.lines()[0], text);
        } else {
            EXPECT_TRUE(capture.lines().empty()) << c.length;
        }
    }
}

} // namespace
