/*
 * Starts programs with posix_spawnp and waits for them, optionally collecting one output stream
 * through a pipe. The public functions are thin: each goes through startProgram and
 * waitForProgram, and the two reading ones do so by way of readProgram, which drains the pipe in
 * between. A result of -1 stands for failures of the machinery itself, while the program's own end
 * gives 0 or more.
 */
#include "tools/common/runprogram.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tools {
namespace {

// Starts the program: its process id, or -1. Its standard output goes to
// `stdoutFd` when that is not -1, else to `stdoutPath` when that is given;
// its standard error to `stderrFd` or `stderrPath` alike. `environment`
// entries replace the tool's variables of the same name or come on top.
pid_t startProgram(const std::vector<std::string>& argv, const std::string& stdoutPath, int stdoutFd,
    const std::string& stderrPath, int stderrFd = -1, const std::vector<std::string>& environment = {})
{
    if (argv.empty())
        return -1;
    // These pointers borrow the strings of argv and environment, which must stay unchanged until
    // the spawn call returns.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> variables;
    const auto replaced = [&environment](const char* entry) {
        return std::any_of(environment.begin(), environment.end(), [entry](const std::string& own) {
            const std::size_t name = own.find('=');
            // The comparison includes the equals sign, so an own "PATH=/x" replaces PATH but not
            // PATHEXT. An entry without one replaces nothing.
            return name != std::string::npos && std::strncmp(entry, own.c_str(), name + 1) == 0;
        });
    };
    for (char** entry = environ; entry && *entry; ++entry)
        if (!replaced(*entry))
            variables.push_back(*entry);
    for (const std::string& own : environment)
        variables.push_back(const_cast<char*>(own.c_str()));
    variables.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // An ignored signal stays ignored across exec; the tool ignores SIGXFSZ
    // (filesizelimit.h), the program it starts must not.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    bool ok = posix_spawnattr_setsigdefault(&attributes, &defaults) == 0
        && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) == 0;
    ok = ok && posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    // A descriptor takes precedence over a path. Without either, no action is added and the
    // program shares the caller's stream.
    if (ok && stdoutFd != -1)
        ok = posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1) == 0;
    else if (ok && !stdoutPath.empty())
        ok = posix_spawn_file_actions_addopen(
                 &actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
            == 0;
    if (ok && stderrFd != -1)
        ok = posix_spawn_file_actions_adddup2(&actions, stderrFd, 2) == 0;
    else if (ok && !stderrPath.empty())
        ok = posix_spawn_file_actions_addopen(
                 &actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
            == 0;
    pid_t pid = -1;
    // posix_spawnp returns its error instead of setting errno, and pid is not to be relied on
    // after a failure, hence the reset.
    if (ok && posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), variables.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitForProgram(pid_t pid)
{
    int status = 0;
    // A signal to the tool can interrupt the wait; only other errors give up.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with its standard output (`stream` 1) or its standard
// error (2) read through a pipe into `text`; the other goes to `otherPath`.
int readProgram(const std::vector<std::string>& argv, int stream, std::string& text,
    const std::string& otherPath, const std::vector<std::string>& environment = {})
{
    text.clear();
    int ends[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program; the copy that dup2 makes
    // on stream 1 or 2 stays open there.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = stream == 1 ? startProgram(argv, {}, ends[1], otherPath, -1, environment)
                                  : startProgram(argv, otherPath, -1, {}, ends[1], environment);
    // The tool's write end must be closed before reading, or the loop below would never see the
    // end of the data.
    close(ends[1]);
    if (pid == -1) {
        close(ends[0]);
        return -1;
    }
    // The pipe is drained before waiting: a program that fills it would block in its write while
    // the tool waited for it to end.
    bool whole = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            whole = false;
            break;
        }
    }
    // Closed before the wait, so that after a read error a program still writing gets a failure
    // instead of blocking forever. It is waited for even then, which leaves no zombie, but its
    // status gives way to -1 because the text is cut.
    close(ends[0]);
    const int status = waitForProgram(pid);
    return whole ? status : -1;
}

} // namespace

int runProgram(
    const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath)
{
    const pid_t pid = startProgram(argv, stdoutPath, -1, stderrPath);
    // waitpid must not see -1, which would mean any child.
    return pid == -1 ? -1 : waitForProgram(pid);
}

int runProgramReading(const std::vector<std::string>& argv, std::string& out, const std::string& stderrPath,
    const std::vector<std::string>& environment)
{
    return readProgram(argv, 1, out, stderrPath, environment);
}

int runProgramReadingErrors(const std::vector<std::string>& argv, std::string& errors)
{
    return readProgram(argv, 2, errors, "/dev/null");
}

} // namespace tools
