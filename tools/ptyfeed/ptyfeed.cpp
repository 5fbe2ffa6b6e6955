// Plays a recorded receiver log into a pseudo-terminal, so that the program
// (or comcat) can read it as a serial receiver.
//
//   ptyfeed [--root DIR] FILE [--baud N] [--loop] [--map COMn:]
//
// Prints "pty SLAVE-PATH" at once, writes FILE at N/10 bytes per second
// (default 4800 baud; 0: unpaced), once or looping, and then keeps the
// pseudo-terminal open until SIGINT or SIGTERM. --map maps it as COMn: in the
// device root's registry while it runs.
// Exit codes: 0 ended by a signal, 2 usage error or a file, terminal or
// mapping that cannot be made.

#include "platform/device/serial.h"
#include "platform/files/program.h"
#include "platform/kernel/lasterror.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Parses the arguments, reads the whole file into memory, opens a pseudo-terminal and then runs a
// single poll loop that writes the bytes to the master side at the chosen pace. The loop watches
// two descriptors: one that reports the blocked end signals, and the master, which is also drained
// of whatever a reader sends. Setup order matters: signals are blocked before the terminal and the
// port mapping exist, and the mapping is the last step that can fail. So the early returns leave
// no mapping behind, and leaving the loop always passes the cleanup at the end.
const char kUsage[] = "usage: ptyfeed [--root DIR] FILE [--baud N] [--loop] [--map COMn:]\n";

const char kHelp[]
    = "Creates a pseudo-terminal in raw mode, prints \"pty\" and its slave path, and writes\n"
      "FILE into it at N/10 bytes per second (default 4800 baud; 0 writes unpaced), once\n"
      "or with --loop again and again. It then keeps the terminal open until SIGINT or\n"
      "SIGTERM. --map maps the terminal as COMn: in the device root's registry while it runs.\n"
      "Exit status: 0 ended by a signal, 2 usage or other error.\n";

int usage(const std::string& fault) { return tools::usageError("ptyfeed", kUsage, "%s", fault.c_str()); }

int error(const std::string& what)
{
    // Flushes the output first, so that it stays ahead of the message when both streams go to the
    // same place.
    std::fflush(stdout);
    std::fprintf(stderr, "ptyfeed: %s\n", what.c_str());
    return 2;
}

using SteadyClock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    std::string platformError;
    // Must come before the option loop, which does not know --root and would refuse it.
    if (!platform::takePlatformOptions(argc, argv, &platformError))
        return usage(platformError);
    // A pass of its own, so that --help wins even after a faulty argument: "--bogus --help" prints
    // the help and returns 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    const std::initializer_list<tools::OptionArity> options
        = { { "--baud", 1 }, { "--loop", 0 }, { "--map", 1 } };
    const char* file = nullptr;
    const char* mapPort = nullptr;
    unsigned long baud = 4800;
    bool loop = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--baud" || arg == "--map" || arg == "--loop") {
            // Each of these options may be given once; a repeated one is a usage error, not an
            // override.
            for (int j = 1; j < i; ++j)
                if (arg == argv[j])
                    return usage(tools::argumentFault(argc, argv, i, options));
        }
        if ((arg == "--baud" || arg == "--map") && i + 1 >= argc)
            return usage(tools::argumentFault(argc, argv, i, options));
        if (arg == "--baud") {
            const char* v = argv[++i];
            // Digits only, so signs, blanks and an empty value are refused. At most seven digits
            // (9999999) keeps strtoul from overflowing.
            if (!*v || std::strspn(v, "0123456789") != std::strlen(v) || std::strlen(v) > 7)
                return usage("--baud: bad value \"" + std::string(v) + "\"");
            baud = std::strtoul(v, nullptr, 10);
        } else if (arg == "--map") {
            mapPort = argv[++i];
        } else if (arg == "--loop") {
            loop = true;
        } else if (!file && !arg.empty() && arg[0] != '-') {
            file = argv[i];
        } else {
            return usage(tools::argumentFault(argc, argv, i, options));
        }
    }
    if (!file)
        return usage("no FILE given");
    int number = 0;
    if (mapPort) {
        const std::string narrow(mapPort);
        if (!platform::serial::parsePortName(std::u16string(narrow.begin(), narrow.end()).c_str(), &number))
            return usage("--map: bad port \"" + narrow + "\"");
    }

    if (const char* problem = tools::fileProblem(file, false))
        return error(std::string(file) + ": " + problem);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return error(std::string(file) + ": cannot be opened");
    // Looping replays this copy, so later changes to the file have no effect.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return error(std::string(file) + ": cannot be read");

    // The signals end the run through a descriptor, never in the middle of a write.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Without the block, the default action would end the process at once and skip the removal of
    // the mapping. Blocked signals stay pending, so one that arrives before the first poll is
    // still seen there.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0)
        return error("signals: " + std::string(std::strerror(errno)));

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char slavePath[128];
    struct termios tio;
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0
        || ::ptsname_r(master, slavePath, sizeof slavePath) != 0 || ::tcgetattr(master, &tio) != 0)
        return error("pseudo-terminal: " + std::string(std::strerror(errno)));
    ::cfmakeraw(&tio);
    // Raw mode is set before the path is announced, so a reader gets the bytes without echo or
    // newline translation.
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(master, TCSANOW, &tio) != 0)
        return error("pseudo-terminal: " + std::string(std::strerror(errno)));
    // Held open so that the terminal never hangs up between readers.
    const int slave = ::open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave < 0)
        return error(std::string(slavePath) + ": " + std::strerror(errno));
    if (mapPort) {
        LONG result = platform::serial::setPortMapping(number, slavePath);
        if (result != ERROR_SUCCESS)
            return error(
                std::string(mapPort) + ": registry: " + platform::errorName(static_cast<DWORD>(result)));
    }
    // Printed after the mapping is made, so whoever waits for this line can already use the port.
    // The flush is needed because output to a pipe is buffered.
    std::printf("pty %s\n", slavePath);
    std::fflush(stdout);

    const auto start = SteadyClock::now();
    unsigned long long sent = 0; // bytes written since start, for the pacing
    std::size_t at = 0;
    // An empty file counts as done even with --loop; otherwise the loop would spin on writes of
    // zero bytes.
    bool done = bytes.empty();
    for (;;) {
        int wait = -1;
        bool canWrite = false;
        if (!done) {
            canWrite = true;
            if (baud > 0) {
                // A byte counts as 10 bits. At 4800 baud, byte 480 is due at 480 * 10000000 / 4800
                // = 1000000 microseconds, one second after the start. Counting from the start, not
                // from the last write, keeps late wakeups from adding up.
                const auto due = start + std::chrono::microseconds(sent * 10000000ull / baud);
                const auto now = SteadyClock::now();
                if (due > now) {
                    canWrite = false;
                    // The cast cuts off part milliseconds, so one is added: 2083 microseconds
                    // gives 3 ms. Without it, a rest below 1 ms would give a wait of 0 and a busy
                    // loop.
                    wait = static_cast<int>(
                               std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count())
                        + 1;
                }
            }
        }
        // POLLOUT is asked for only when a byte is due, since a writable terminal would end the
        // poll at once. When done, the wait of -1 sleeps until a signal or reader input.
        struct pollfd fds[2] = { { signalFd, POLLIN, 0 },
            { master, static_cast<short>(POLLIN | (canWrite ? POLLOUT : 0)), 0 } };
        // After EINTR both revents are still 0, so the pass does nothing and the time is worked
        // out again.
        if (::poll(fds, 2, wait) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            break;
        if (fds[1].revents & POLLIN) {
            // What a reader sends to the receiver is read and dropped.
            char sink[512];
            (void)!::read(master, sink, sizeof sink);
        }
        if (canWrite && (fds[1].revents & POLLOUT)) {
            // Paced output goes byte by byte; unpaced output offers the whole rest, of which the
            // non-blocking master may take only a part.
            const std::size_t chunk = baud > 0 ? 1 : bytes.size() - at;
            ssize_t n = ::write(master, bytes.data() + at, chunk);
            // A failed write moves nothing, so the same bytes are tried again on a later pass.
            if (n > 0) {
                at += static_cast<std::size_t>(n);
                sent += static_cast<unsigned long long>(n);
                if (at == bytes.size()) {
                    // Only the file position wraps; sent runs on, so the pace holds across
                    // repeats.
                    at = 0;
                    done = !loop;
                }
            }
        }
    }
    if (mapPort)
        platform::serial::removePortMapping(number);
    ::close(slave);
    ::close(master);
    ::close(signalFd);
    return 0;
}
