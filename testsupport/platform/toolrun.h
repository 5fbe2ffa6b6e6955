// Running the project's command-line tools from the tests: through the shell,
// with what they print on stdout and stderr caught in files and read back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// One word for the POSIX shell, in single quotes, so that no character of it
// (blank, quote, dollar, backslash) is taken by the shell.
std::string shellQuoted(std::string_view word);

// How a tool run ended and what it printed.
struct ToolRun {
    int status = -1; // the exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Runs `tool` with each of `args` as one word; stdout and stderr go to
// files in `scratchDir`.
ToolRun runTool(std::string_view tool, const std::vector<std::string>& args, const std::string& scratchDir);

// Runs `tool` with `shellArgs`, words the caller has written for the shell
// (quoted where needed, see shellQuoted).
ToolRun runToolWithShellArgs(
    std::string_view tool, std::string_view shellArgs, const std::string& scratchDir);

// The words of `args`, each quoted, joined by blanks.
std::string shellWords(const std::vector<std::string>& args);

} // namespace testsupport
