/*
 * Starts a program with its standard input and output on pipes and exchanges text lines with it.
 * The constructor keeps the parent's pipe ends in m_in and m_out, and line() collects output in
 * m_buffer until a newline arrives. A child can be reaped only once, so whichever of exited() and
 * wait() does it stores the result in m_status for later calls.
 */
#include "testsupport/platform/childprocess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::string& program, std::vector<std::string> args)
{
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps these descriptors from leaking into other spawned programs; the duplicates
    // made on 0 and 1 don't carry the flag and survive the exec.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change between here and the spawn.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here: while this process held a write end, reading m_out
    // would never report end of output.
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
}

ChildProcess::~ChildProcess()
{
    closeInput();
    // exited() rules out a child already reaped, whose pid could belong to another process by now.
    // The wait below then collects the killed one.
    if (m_pid > 0 && !exited())
        kill(m_pid, SIGKILL);
    wait();
    if (m_out >= 0)
        close(m_out);
}

std::string ChildProcess::line(int timeoutMs)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::size_t end = m_buffer.find('\n');
        // A line already buffered is returned even with a timeout of 0.
        if (end != std::string::npos) {
            std::string out = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return out;
        }
        // Worked out afresh each round, so output arriving in small pieces doesn't extend the
        // total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUp - std::chrono::steady_clock::now());
        pollfd p { m_out, POLLIN, 0 };
        char chunk[256];
        // Timeout, end of output and errors give an empty string, just as a blank line does. An
        // unfinished line stays in m_buffer for the next call.
        if (m_out < 0 || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::writeLine(std::string_view text)
{
    if (m_in < 0)
        return false;
    std::string bytes(text);
    bytes += '\n';
    std::size_t done = 0;
    // A pipe may take only part of the data, so the rest is offered again.
    while (done < bytes.size()) {
        const ssize_t n = write(m_in, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void ChildProcess::closeInput()
{
    if (m_in >= 0)
        close(m_in);
    // Makes a second call do nothing and writeLine() return false.
    m_in = -1;
}

bool ChildProcess::exited()
{
    if (m_status >= 0)
        return true;
    int status = 0;
    // WNOHANG gives 0 while the child still runs, which leaves m_status unset. A child ended by a
    // signal is reported as 128.
    if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return m_status >= 0;
}

int ChildProcess::wait()
{
    int status = 0;
    // Blocks until the child ends, unless its status is already known.
    if (m_status < 0 && m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid)
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return m_status;
}

} // namespace testsupport
