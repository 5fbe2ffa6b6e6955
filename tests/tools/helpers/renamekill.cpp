// Preloaded into a tool (LD_PRELOAD) to stop it at a chosen rename, as a kill
// or a power cut would, the same way at every run. Every call of rename,
// renameat and renameat2 is counted, from 1, and the environment says what
// to do:
//   RENAMEKILL_LOG=FILE        appends "N CALL FROM TO" for each call
//   RENAMEKILL_BEFORE=N        kills the process (SIGKILL) at call N, before it renames
//   RENAMEKILL_AFTER=N         kills it at call N, right after it renamed
//   RENAMEKILL_NO_EXCHANGE=1   refuses RENAME_EXCHANGE with EINVAL, as a file
//                              system without the exchange does
//   RENAMEKILL_ALL=1           counts every call that changes a folder or
//                              flushes to the disk, not only the renames:
//                              mkdir, mkdirat, unlink, unlinkat, rmdir,
//                              remove and fsync too (one count for them all)
//   RENAMEKILL_HOLD=N          at call N, before it renames, opens the FIFO
//                              RENAMEKILL_HOLD_FIFO for writing and writes a
//                              line to it (so a reader learns that the tool
//                              stands there), then waits until the FIFO
//                              RENAMEKILL_GO_FIFO is opened for writing and
//                              closed: a test holds the tool at that step
//                              without timing it
// No <cstdio> here: glibc declares its rename with throw(), which would clash
// with the definition below.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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
    if (n == numberFrom("RENAMEKILL_HOLD")) {
        const char* hold = std::getenv("RENAMEKILL_HOLD_FIFO");
        const char* go = std::getenv("RENAMEKILL_GO_FIFO");
        const int out = hold ? ::open(hold, O_WRONLY | O_CLOEXEC) : -1;
        if (out >= 0) {
            static_cast<void>(::write(out, "held\n", 5));
            ::close(out);
        }
        const int in = go ? ::open(go, O_RDONLY | O_CLOEXEC) : -1;
        if (in >= 0) {
            char byte;
            while (::read(in, &byte, 1) > 0) { }
            ::close(in);
        }
    }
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

// A call that is counted only under RENAMEKILL_ALL.
template <class Call> auto countedIfAll(const char* call, const char* path, Call next)
{
    if (!std::getenv("RENAMEKILL_ALL"))
        return next();
    const int n = counted(call, path, "-");
    return done(n, next());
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

extern "C" int mkdir(const char* path, mode_t mode) noexcept
{
    static const auto next = real<int (*)(const char*, mode_t)>("mkdir");
    return countedIfAll("mkdir", path, [&] { return next(path, mode); });
}

extern "C" int mkdirat(int dir, const char* path, mode_t mode) noexcept
{
    static const auto next = real<int (*)(int, const char*, mode_t)>("mkdirat");
    return countedIfAll("mkdirat", path, [&] { return next(dir, path, mode); });
}

extern "C" int unlink(const char* path) noexcept
{
    static const auto next = real<int (*)(const char*)>("unlink");
    return countedIfAll("unlink", path, [&] { return next(path); });
}

extern "C" int unlinkat(int dir, const char* path, int flags) noexcept
{
    static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
    return countedIfAll("unlinkat", path, [&] { return next(dir, path, flags); });
}

extern "C" int rmdir(const char* path) noexcept
{
    static const auto next = real<int (*)(const char*)>("rmdir");
    return countedIfAll("rmdir", path, [&] { return next(path); });
}

extern "C" int remove(const char* path) noexcept
{
    static const auto next = real<int (*)(const char*)>("remove");
    return countedIfAll("remove", path, [&] { return next(path); });
}

extern "C" int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    return countedIfAll("fsync", "-", [&] { return next(fd); });
}
