// Preloaded into a tool (LD_PRELOAD) to stop it at a chosen rename, as a kill
// or a power cut would, the same way at every run. Every call of rename,
// renameat and renameat2 is counted, from 1, and the environment says what
// to do:
//   RENAMEKILL_LOG=FILE        appends "N CALL FROM TO" for each call
//   RENAMEKILL_BEFORE=N        kills the process (SIGKILL) at call N, before it renames
//   RENAMEKILL_AFTER=N         kills it at call N, right after it renamed
//   RENAMEKILL_NO_EXCHANGE=1   refuses RENAME_EXCHANGE with EINVAL, as a file
//                              system without the exchange does
// No <cstdio> here: glibc declares its rename with throw(), which would clash
// with the definition below.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned kExchange = 1u << 1; // RENAME_EXCHANGE

std::atomic<int> g_calls { 0 };

int numberFrom(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

int counted(const char* call, const char* from, const char* to)
{
    const int n = ++g_calls;
    if (const char* log = std::getenv("RENAMEKILL_LOG")) {
        const std::string line = std::to_string(n) + " " + call + " " + from + " " + to + "\n";
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            static_cast<void>(::write(fd, line.data(), line.size()));
            ::close(fd);
        }
    }
    if (n == numberFrom("RENAMEKILL_BEFORE"))
        ::kill(::getpid(), SIGKILL);
    return n;
}

int done(int n, int result)
{
    const int err = errno;
    if (n == numberFrom("RENAMEKILL_AFTER"))
        ::kill(::getpid(), SIGKILL);
    errno = err;
    return result;
}

template <class Function> Function real(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int rename(const char* from, const char* to) noexcept
{
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    const int n = counted("rename", from, to);
    return done(n, next(from, to));
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept
{
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    const int n = counted("renameat", from, to);
    return done(n, next(fromDir, from, toDir, to));
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept
{
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    const bool exchange = (flags & kExchange) != 0;
    const int n = counted(exchange ? "exchange" : "renameat2", from, to);
    if (exchange && std::getenv("RENAMEKILL_NO_EXCHANGE")) {
        errno = EINVAL;
        return done(n, -1);
    }
    return done(n, next(fromDir, from, toDir, to, flags));
}
