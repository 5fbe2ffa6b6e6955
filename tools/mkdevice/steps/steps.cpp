#include "tools/mkdevice/steps/steps.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace mkdevice {

const std::vector<StepDefinition>& stepTable()
{
    // Later content adds its steps here, one line each.
    static const std::vector<StepDefinition> table = {};
    return table;
}

namespace {
const StepDefinition* g_testStep = nullptr;
} // namespace

void setTestStep(const StepDefinition* step) { g_testStep = step; }

const StepDefinition* findStep(std::string_view name)
{
    if (g_testStep && name == g_testStep->name)
        return g_testStep;
    for (const StepDefinition& step : stepTable())
        if (name == step.name)
            return &step;
    return nullptr;
}

int runProgram(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace mkdevice
