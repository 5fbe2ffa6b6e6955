// Running another program from a tool: an argument vector through
// posix_spawnp, never a shell, so that no text from data changes what the
// command does. Texts from data reach a program only through files.
#pragma once

#include <string>
#include <vector>

namespace tools {

// Runs the program and waits for it: its exit status, or -1 when it could not
// be started or did not end normally. With `stdoutPath`, the program's
// standard output goes to that file (created or emptied); without it, the
// program shares the caller's; `stderrPath` does the same for its standard
// error. Standard input is /dev/null.
int runProgram(const std::vector<std::string>& argv, const std::string& stdoutPath = {},
    const std::string& stderrPath = {});

} // namespace tools
