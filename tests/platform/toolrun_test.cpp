// The tests' way of running the tools: every word reaches the tool as it is,
// whatever the shell would make of it, and the exit status and both outputs
// come back.
#include "testsupport/platform/toolrun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ToolRun, WordsReachTheToolUntouched)
{
    const std::string scratch = ::testing::TempDir();
    const std::vector<std::string> words { "it's", "a b", "$HOME", "`true`", "back\\slash", "", "*" };
    const testsupport::ToolRun run = testsupport::runTool(
        "/usr/bin/printf",
        [&] {
            std::vector<std::string> args { "[%s]" };
            args.insert(args.end(), words.begin(), words.end());
            return args;
        }(),
        scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[it's][a b][$HOME][`true`][back\\slash][][*]");
}

TEST(ToolRun, StatusAndErrorOutputComeBack)
{
    const std::string scratch = ::testing::TempDir();
    const testsupport::ToolRun run
        = testsupport::runTool("/bin/sh", { "-c", "echo out; echo err >&2; exit 3" }, scratch);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "out\n");
    EXPECT_EQ(run.err, "err\n");
    EXPECT_EQ(testsupport::runTool("/bin/sh", { "-c", "kill -9 $$" }, scratch).status, -1);
}

} // namespace
