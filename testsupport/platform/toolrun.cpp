#include "testsupport/platform/toolrun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string shellQuoted(std::string_view word)
{
    std::string quoted;
    quoted.reserve(word.size() + 2);
    quoted.push_back('\'');
    for (const char c : word) {
        if (c == '\'')
            quoted.append("'\\''");
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

std::string shellWords(const std::vector<std::string>& args)
{
    std::string words;
    for (const std::string& a : args) {
        if (!words.empty())
            words.push_back(' ');
        words.append(shellQuoted(a));
    }
    return words;
}

ToolRun runToolWithShellArgs(std::string_view tool, std::string_view shellArgs, const std::string& scratchDir)
{
    // Names of this run alone: the scratch folder may be shared by test
    // processes running at the same time.
    static std::atomic<unsigned> runs { 0 };
    const std::string stem
        = scratchDir + "/tool-" + std::to_string(::getpid()) + "-" + std::to_string(runs++);
    const std::string outPath = stem + "-out.txt";
    const std::string errPath = stem + "-err.txt";
    // exec: the shell becomes the tool, so that a tool killed by a signal
    // is seen as such and not as the shell's exit status 128 + n.
    std::string command = "exec " + shellQuoted(tool);
    if (!shellArgs.empty())
        command.append(" ").append(shellArgs);
    command.append(" >").append(shellQuoted(outPath));
    command.append(" 2>").append(shellQuoted(errPath));
    const int status = std::system(command.c_str());
    ToolRun run;
    run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readWholeFile(outPath);
    run.err = readWholeFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

ToolRun runTool(std::string_view tool, const std::vector<std::string>& args, const std::string& scratchDir)
{
    return runToolWithShellArgs(tool, shellWords(args), scratchDir);
}

} // namespace testsupport
