// Running another program from a tool: an argument vector through
// posix_spawnp, never a shell, so that no text from data changes what the
// command does. Texts from data reach a program only through files.
#pragma once

#include <string>
#include <vector>

namespace tools {

// Runs the program and waits for it: its exit status, 128 + N when signal N
// ended it, or -1 when it could not be started. With `stdoutPath`, the
// program's standard output goes to that file (created or emptied); without
// it, the program shares the caller's; `stderrPath` does the same for its
// standard error. Standard input is /dev/null. The program starts with
// SIGXFSZ at its default, whatever the tool does with it: a file size limit
// ends a program that does not look at its writes, instead of leaving a cut
// file behind an exit status of 0.
int runProgram(const std::vector<std::string>& argv, const std::string& stdoutPath = {},
    const std::string& stderrPath = {});

// The same, with the program's standard output read through a pipe into
// `out` (no file in between, so neither a full card nor a file size limit
// can cut it). `environment` ("NAME=value" entries) sets variables for the
// program on top of the tool's own, replacing those of the same name.
int runProgramReading(const std::vector<std::string>& argv, std::string& out,
    const std::string& stderrPath = {}, const std::vector<std::string>& environment = {});

// The same for a program that writes its output into files: its standard
// error read through a pipe into `errors`, its standard output thrown away.
// What it says about a full card reaches the caller even where its files and
// a file of its words would lie on that card.
int runProgramReadingErrors(const std::vector<std::string>& argv, std::string& errors);

} // namespace tools
