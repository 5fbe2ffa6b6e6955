#include "tools/common/runprogram.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tools {

int runProgram(
    const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    if (ok && !stdoutPath.empty())
        ok = posix_spawn_file_actions_addopen(
                 &actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
            == 0;
    if (ok && !stderrPath.empty())
        ok = posix_spawn_file_actions_addopen(
                 &actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
            == 0;
    pid_t pid = 0;
    if (ok)
        ok = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace tools
