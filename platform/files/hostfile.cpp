#include "platform/files/hostfile.h"

#include "platform/kernel/diagnostics.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/text/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

namespace platform {
namespace {

// The paths whose failure was reported, with the reason: a file read at
// every call (a setting looked up again and again) gets one line, not one
// per call. Bounded: once full it starts again.
struct ReportedReads {
    std::mutex lock;
    std::set<std::pair<std::string, HostRead>> reported;
};

ReportedReads& reportedReads()
{
    static NeverDestroyed<ReportedReads> r;
    return *r;
}

constexpr std::size_t kMaxReported = 256;

void forgetReported(const std::string& hostPath)
{
    ReportedReads& r = reportedReads();
    std::lock_guard guard(r.lock);
    if (r.reported.empty())
        return;
    auto it = r.reported.lower_bound({ hostPath, HostRead::Ok });
    while (it != r.reported.end() && it->first == hostPath)
        it = r.reported.erase(it);
}

HostRead statusOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return HostRead::Missing;
    case ELOOP:
        return HostRead::NotRegular;
    default:
        return HostRead::Failed;
    }
}

// Reads up to `limit` bytes, and one more to tell whether there is more.
// `expected` is the size the file gave when it was opened: the bytes are
// read straight into a string of that size and one byte more, and only a
// file that turns out larger than it said (the power-supply files say 4096)
// makes the string grow, a chunk at a time.
HostRead readUpTo(int fd, std::size_t expected, std::size_t limit, std::string& bytes, bool& more)
{
    more = false;
    constexpr std::size_t kChunk = 65536;
    const std::size_t firstRoom = std::min(expected, limit) + 1;
    while (true) {
        const std::size_t at = bytes.size();
        const std::size_t want = at < firstRoom ? firstRoom - at : std::min(kChunk, limit + 1 - at);
        if (bytes.capacity() < at + want)
            bytes.reserve(std::max(bytes.capacity() * 2, at + want));
        bytes.resize(at + want);
        const ssize_t n = ::read(fd, bytes.data() + at, want);
        bytes.resize(at + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return HostRead::Failed;
        if (n == 0)
            return HostRead::Ok;
        if (bytes.size() > limit) {
            bytes.resize(limit);
            more = true;
            return HostRead::Ok;
        }
    }
}

int openRegular(const std::string& hostPath, HostRead& status);

HostRead readWhole(const std::string& hostPath, std::size_t limit, std::string& bytes, bool prefix)
{
    bytes.clear();
    HostRead status = HostRead::Ok;
    const int fd = openRegular(hostPath, status);
    if (fd < 0)
        return status;
    struct stat info { };
    const std::uint64_t size = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (!prefix && size > limit) {
        ::close(fd);
        reportHostRead(hostPath, HostRead::TooLarge);
        return HostRead::TooLarge;
    }
    // Room for the whole file and the byte that tells it grew: read in place.
    const std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit));
    bytes.reserve(expected + 1);
    bool more = false;
    status = readUpTo(fd, expected, limit, bytes, more);
    ::close(fd);
    if (status == HostRead::Ok && more && !prefix)
        status = HostRead::TooLarge;
    if (status != HostRead::Ok) {
        bytes.clear();
        reportHostRead(hostPath, status);
    } else {
        forgetReported(hostPath);
    }
    return status;
}

} // namespace

const char16_t* describeHostRead(HostRead status)
{
    switch (status) {
    case HostRead::Ok:
        return u"was read";
    case HostRead::Missing:
        return u"does not exist";
    case HostRead::NotRegular:
        return u"is no regular file (a folder, FIFO, device or link loop) and reads as missing";
    case HostRead::TooLarge:
        return u"is larger than its reader's bound and is not read";
    case HostRead::Failed:
        break;
    }
    return u"cannot be read";
}

void reportHostRead(const std::string& hostPath, HostRead status)
{
    if (status == HostRead::Ok || status == HostRead::Missing)
        return;
    {
        ReportedReads& r = reportedReads();
        std::lock_guard guard(r.lock);
        if (r.reported.size() >= kMaxReported)
            r.reported.clear();
        if (!r.reported.emplace(hostPath, status).second)
            return;
    }
    OutputDebugStringW(
        formatW(u"file %s %s\r\n", fromUtf8(hostPath).c_str(), describeHostRead(status)).c_str());
}

namespace {

// Opens as openHostFileForReading does, reporting a failure; what was
// reported stays so until the caller has read the file well.
int openRegular(const std::string& hostPath, HostRead& status)
{
    // A look first: a device or FIFO is never opened, since opening one may
    // wait or have effects of its own.
    struct stat info { };
    if (::stat(hostPath.c_str(), &info) != 0) {
        status = statusOfErrno(errno);
        reportHostRead(hostPath, status);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        status = HostRead::NotRegular;
        reportHostRead(hostPath, status);
        return -1;
    }
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        status = statusOfErrno(errno);
        reportHostRead(hostPath, status);
        return -1;
    }
    // What was opened may have been put in the file's place since the look.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        status = HostRead::NotRegular;
        reportHostRead(hostPath, status);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    status = HostRead::Ok;
    return fd;
}

} // namespace

int openHostFileForReading(const std::string& hostPath, HostRead& status)
{
    const int fd = openRegular(hostPath, status);
    if (fd >= 0)
        forgetReported(hostPath);
    return fd;
}

HostRead readHostFile(const std::string& hostPath, std::size_t limit, std::string& bytes)
{
    return readWhole(hostPath, limit, bytes, false);
}

HostRead readHostFilePrefix(const std::string& hostPath, std::size_t limit, std::string& bytes)
{
    return readWhole(hostPath, limit, bytes, true);
}

} // namespace platform
