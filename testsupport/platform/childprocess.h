// A helper program that a test runs beside itself (a second user-interface
// process, a second instance of a program), with its stdin and stdout as
// pipes: the test reads what it prints line by line and ends it by closing
// its stdin.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Starts `program` with `args` (without the program's own name).
    ChildProcess(const std::string& program, std::vector<std::string> args);
    // Closes its stdin, kills it when it still runs, and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    // The next line of its output, or "" once `timeoutMs` have gone by or its
    // output ended.
    std::string line(int timeoutMs = 10000);
    // Writes a line (a newline is added) to its stdin; false when it cannot.
    bool writeLine(std::string_view text);
    void closeInput();
    // Whether it has ended, without waiting.
    bool exited();
    // Waits for its end: its exit status, 128 when a signal ended it, -1 when
    // it never started.
    int wait();

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_status = -1;
    std::string m_buffer;
};

} // namespace testsupport
