/*
 * Implements the Windows file calls on POSIX descriptors. A device path is mapped to the host,
 * openFile applies the disposition and enters the file in a process-wide table, and the resulting
 * FileObject is reached through a handle. The table, keyed by what keyOf makes of a file's status,
 * holds the access and share mode of the opens and the count of mapped views. Opening, deleting
 * and renaming are checked against the opens, and shrinking a file against the views. Failures are
 * reported through the last error, translated from errno where a system call failed.
 */
#include "platform/files/fileapi.h"

#include "platform/device/serial.h"
#include "platform/files/devicepath.h"
#include "platform/files/hostfile.h"
#include "platform/files/openfile.h"
#include "platform/files/pathtext.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform::files_detail {
namespace {

// One open of a file: the access it has and what it lets others do. An entry has no identity
// beyond these two values, so release and mayDelete find it by comparing them.
struct OpenEntry {
    DWORD access;
    DWORD share;
};

// A file stays in the table while it has an open or a mapped view. Views are counted apart from
// the opens because one may remain after the last handle is closed.
struct OpenFile {
    std::vector<OpenEntry> opens;
    int mappedViews = 0;
};

// The lock covers the map and the entries in it. It is not recursive, so no function may call
// another that takes it while holding it.
struct OpenTable {
    std::mutex lock;
    std::unordered_map<FileKey, OpenFile> files;
};

OpenTable& openTable()
{
    // Never destroyed: objects destroyed at program end may still close,
    // write and rename files.
    static platform::NeverDestroyed<OpenTable> t;
    return *t;
}

// Sharing is checked both ways: the new access against what the earlier open shares, and the
// earlier access against what the new one shares. A reader that shares only reading thus keeps out
// a later writer, even one that shares everything. FILE_SHARE_DELETE plays no part here; mayDelete
// looks at it.
bool conflicts(const OpenEntry& e, DWORD access, DWORD share)
{
    return ((access & GENERIC_READ) && !(e.share & FILE_SHARE_READ))
        || ((access & GENERIC_WRITE) && !(e.share & FILE_SHARE_WRITE))
        || ((e.access & GENERIC_READ) && !(share & FILE_SHARE_READ))
        || ((e.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE));
}

// The 369 years contain 89 leap days: 134774 days of 86400 seconds.
constexpr long long kEpochDifference = 11644473600LL; // seconds from 1601 to 1970

} // namespace

// Check and insertion happen under one lock, so two conflicting opens cannot both pass. After a
// refusal the record holds nothing, even if it held an entry before the call.
bool OpenRecord::acquire(FileKey key, DWORD access, DWORD share)
{
    // An earlier entry must go first, or the record could conflict with itself. This has to come
    // before the lock below, because release takes the same mutex.
    release();
    OpenTable& t = openTable();
    std::lock_guard guard(t.lock);
    OpenFile& file = t.files[key];
    for (const OpenEntry& e : file.opens) {
        if (conflicts(e, access, share)) {
            if (file.opens.empty() && file.mappedViews == 0)
                t.files.erase(key);
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
    }
    file.opens.push_back(OpenEntry { access, share });
    m_key = key;
    m_access = access;
    m_share = share;
    m_held = true;
    return true;
}

// A second call does nothing, as m_held is cleared at once. One entry with equal access and share
// is removed; it need not be the very one this record added, since the list left behind is the
// same.
void OpenRecord::release()
{
    if (!m_held)
        return;
    m_held = false;
    OpenTable& t = openTable();
    std::lock_guard guard(t.lock);
    auto it = t.files.find(m_key);
    if (it == t.files.end())
        return;
    std::vector<OpenEntry>& opens = it->second.opens;
    for (std::size_t i = 0; i < opens.size(); ++i) {
        if (opens[i].access == m_access && opens[i].share == m_share) {
            opens.erase(opens.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // With views left the entry stays, so that isMapped still answers for a file whose handles are
    // all closed.
    if (opens.empty() && it->second.mappedViews == 0)
        t.files.erase(it);
}

// A file the table does not know may go. Otherwise each open except the excepted one must share
// deletion. If two opens have equal access and share and one of them is excepted, the first match
// is passed over and the second must still allow it.
bool mayDelete(FileKey key, const OpenRecord* except)
{
    OpenTable& t = openTable();
    std::lock_guard guard(t.lock);
    auto it = t.files.find(key);
    if (it == t.files.end())
        return true;
    bool skip = except && except->held() && except->key() == key;
    for (const OpenEntry& e : it->second.opens) {
        if (skip && e.access == except->access() && e.share == except->share()) {
            skip = false; // entries of equal access and share stand for each other
            continue;
        }
        if (!(e.share & FILE_SHARE_DELETE))
            return false;
    }
    return true;
}

// Makes the entry if the file has none. Each call needs one removeMappedView to match, or the file
// counts as mapped from then on.
void addMappedView(FileKey key)
{
    OpenTable& t = openTable();
    std::lock_guard guard(t.lock);
    ++t.files[key].mappedViews;
}

void removeMappedView(FileKey key)
{
    OpenTable& t = openTable();
    std::lock_guard guard(t.lock);
    auto it = t.files.find(key);
    if (it == t.files.end())
        return;
    if (--it->second.mappedViews <= 0 && it->second.opens.empty())
        t.files.erase(it);
}

// openFile and SetEndOfFile ask this before they shrink a file, as touching a mapped page that
// lies wholly past the new end raises SIGBUS.
bool isMapped(FileKey key)
{
    OpenTable& t = openTable();
    std::lock_guard guard(t.lock);
    auto it = t.files.find(key);
    return it != t.files.end() && it->second.mappedViews > 0;
}

// Runs when the last shared pointer goes, not when the handle closes: a call still at work on the
// file keeps the descriptor open until it is done.
FileObject::~FileObject()
{
    if (fd >= 0) {
        // An open refused by the sharing check gets here without a record and deletes nothing.
        if (deleteOnClose && record.held()) {
            // Delete the file only when the path still names the file this
            // handle opened.
            struct stat st;
            if (::stat(hostPath.c_str(), &st) == 0 && keyOf(st) == record.key())
                ::unlink(hostPath.c_str());
        }
        // Leave the table before the inode can be freed and handed to a new file.
        record.release();
        ::close(fd);
    }
}

// The returned pointer keeps the object alive for the length of the caller's work, even if another
// thread closes the handle meanwhile. On null the last error is set already, so callers just
// return their failure value.
std::shared_ptr<FileObject> fileFromHandle(HANDLE h)
{
    std::shared_ptr<FileObject> file = handles::lookupAs<FileObject>(h.id(), HandleKind::File);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// Counts steps of 100 ns since 1601; earlier times become 0 and a remainder below 100 ns is
// dropped. One second and 250 ns after the start of 1970 gives 11644473601 * 10000000 + 2 =
// 116444736010000002, split into a low and a high half.
FILETIME fileTimeFrom(const struct timespec& ts)
{
    long long seconds = static_cast<long long>(ts.tv_sec) + kEpochDifference;
    unsigned long long ticks = seconds < 0 ? 0
                                           : static_cast<unsigned long long>(seconds) * 10000000ULL
            + static_cast<unsigned long long>(ts.tv_nsec / 100);
    return FILETIME { static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32) };
}

// The inverse of fileTimeFrom. Seconds and remainder are taken from the unsigned count before the
// epoch is shifted, so tv_nsec is never negative, as futimens requires. Five ticks before 1970
// give tv_sec -1 and tv_nsec 999999500.
struct timespec timespecFrom(const FILETIME& ft)
{
    unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(static_cast<long long>(ticks / 10000000ULL) - kEpochDifference);
    ts.tv_nsec = static_cast<long>((ticks % 10000000ULL) * 100);
    return ts;
}

// The owner's write bit alone decides about read-only; group and others do not count.
// FILE_ATTRIBUTE_NORMAL stands by itself, so it is returned just when neither of the other two
// applies.
DWORD attributesOf(const struct stat& st)
{
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Works in stages: map the path, weigh the disposition against whether the name exists, get a
// descriptor, then check the opened file itself and enter it in the sharing table. Once the
// FileObject exists, an early return is enough to clean up, because its destructor releases the
// record and closes the descriptor.
std::shared_ptr<FileObject> openFile(
    const char16_t* devicePath, DWORD access, DWORD share, DWORD disposition, DWORD flagsAndAttributes)
{
    // The dispositions are consecutive numbers from CREATE_NEW to TRUNCATE_EXISTING, so a range
    // test finds the unknown ones. TRUNCATE_EXISTING needs write access from the caller, whereas
    // CREATE_ALWAYS does not.
    if (!devicePath || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING
        || (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string host;
    struct stat named;
    PathStatus status = mapDevicePath(devicePath, host, named);
    if (status == PathStatus::Ok && host.empty())
        status = PathStatus::Invalid;
    // NotFound may go on, because the host path is then filled in and the file can be created
    // there.
    if (status != PathStatus::Ok && status != PathStatus::NotFound) {
        setLastErrorFromPathStatus(status);
        return nullptr;
    }
    const bool exists = status == PathStatus::Ok;
    if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (exists && disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return nullptr;
    }

    // The open flags below carry no O_TRUNC: emptying the file at that point would destroy its
    // content before the sharing and mapping checks could refuse. ftruncate does it after them.
    const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // CREATE_ALWAYS empties the file even for a handle that only reads; the
    // descriptor then needs writing, the handle still only reads.
    int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY)
                                        : (truncate ? O_RDWR : O_RDONLY);
    int flags = mode | O_CLOEXEC | O_NOCTTY;
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
        flags |= O_DSYNC;
    const bool wantsWrite = (access & GENERIC_WRITE) || truncate;

    int fd = -1;
    bool created = false;
    if (!exists) {
        // O_EXCL makes `created` exact: it is true just when this call made the file. The
        // truncation and the read-only attribute further down depend on it.
        fd = ::open(host.c_str(), flags | O_CREAT | O_EXCL, 0644);
        created = fd >= 0;
        // If someone else created the file since the lookup, only CREATE_NEW fails. OPEN_ALWAYS
        // and CREATE_ALWAYS go on with fd at -1 and open that file below.
        if (fd < 0 && (errno != EEXIST || disposition == CREATE_NEW)) {
            SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : errorFromErrno(errno));
            return nullptr;
        }
    }
    if (fd < 0) {
        // The file exists: its status as the lookup read it, or, created a
        // moment ago by someone else, read now.
        struct stat st = named;
        if ((!exists || st.st_mode == 0) && ::stat(host.c_str(), &st) != 0) {
            setLastErrorFromErrno(errno);
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            // Nothing but a file is opened: a FIFO or a device in a file's
            // place could hold the caller up or feed it without end.
            reportHostRead(host, HostRead::NotRegular);
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // Tested here because open itself lets a process with root's rights write to a file
        // without write permission, and the read-only attribute has to hold there too.
        if (wantsWrite && !(st.st_mode & S_IWUSR)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // Without waiting, in case something else was put in its place since.
        fd = ::open(host.c_str(), flags | O_NONBLOCK);
        if (fd < 0) {
            setLastErrorFromErrno(errno);
            return nullptr;
        }
    }

    auto file = std::make_shared<FileObject>();
    file->fd = fd;
    file->access = access & (GENERIC_READ | GENERIC_WRITE);
    file->hostPath = std::move(host);
    file->deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;

    struct stat st;
    // The checks above looked at the name, which may lead to another file by now. From here on the
    // status comes from the descriptor, which stays with the file opened.
    if (::fstat(fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        reportHostRead(file->hostPath, HostRead::NotRegular);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The flag was needed for the open call alone; it is taken off so that later reads and writes
    // work in the ordinary blocking way.
    if (const int fl = ::fcntl(fd, F_GETFL); fl != -1 && (fl & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // The key comes from the file's status, not from its path. On refusal acquire has set the last
    // error, and the destructor closes the descriptor.
    if (!file->record.acquire(
            keyOf(st), file->access, share & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)))
        return nullptr;
    // A file just created or already empty has nothing to cut, so it passes even while it is
    // mapped.
    if (truncate && !created && st.st_size > 0) {
        if (isMapped(keyOf(st))) {
            SetLastError(ERROR_USER_MAPPED_FILE);
            return nullptr;
        }
        if (::ftruncate(fd, 0) != 0) {
            setLastErrorFromErrno(errno);
            return nullptr;
        }
    }
    // The mode matters to later opens; this descriptor keeps the access it was opened with, so the
    // creator can still fill its read-only file. An existing file keeps its mode.
    if (created && (flagsAndAttributes & FILE_ATTRIBUTE_READONLY)
        && !(flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE))
        ::fchmod(fd, 0444);
    if (flagsAndAttributes & FILE_FLAG_RANDOM_ACCESS)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    else if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // Set on success too: the last error is how a caller of CREATE_ALWAYS or OPEN_ALWAYS learns
    // that the file was there before.
    SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
    return file;
}

} // namespace platform::files_detail

using namespace platform;
using namespace platform::files_detail;

namespace {

// Puts the last error back after the insertion, since openFile may have left ERROR_ALREADY_EXISTS
// in it for the caller. An id of 0 means that no handle was made.
HANDLE enterHandle(std::shared_ptr<FileObject> file)
{
    DWORD error = GetLastError();
    std::uint32_t id = handles::insert(std::move(file));
    if (id == 0) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(error);
    return HANDLE::fromId(id);
}

// Maps a device path that must name an existing entry; sets the last error
// and returns false otherwise.
bool mapExisting(LPCWSTR path, std::string& host, struct stat& st)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    PathStatus status = mapDevicePath(path, host, st);
    if (status != PathStatus::Ok) {
        setLastErrorFromPathStatus(status);
        return false;
    }
    // The lookup read the entry's status already (a root it could not read
    // has none).
    if (st.st_mode == 0 && ::stat(host.c_str(), &st) != 0) {
        setLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

// True for a path that maps and is written with separators and dots alone, such as "\" or "\.".
// `path` must not be null; both callers run mapExisting first, which refuses null.
bool isRoot(LPCWSTR path)
{
    std::string host;
    if (mapDevicePath(path, host) != PathStatus::Ok)
        return false;
    for (const char16_t* p = path; *p; ++p) {
        if (*p != u'\\' && *p != u'/' && *p != u'.')
            return false;
    }
    return true;
}

// Copies from the current position of `from` to its end. A write may take less than it is given,
// so the inner loop goes on with the rest: if 40000 of 65536 bytes are taken, the next call offers
// 25536. On false, errno tells the caller why.
bool copyBytes(int from, int to)
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        const char* p = buffer.data();
        while (n > 0) {
            ssize_t w = ::write(to, p, static_cast<std::size_t>(n));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            p += w;
            n -= w;
        }
    }
}

} // namespace

// The security attributes and the template handle have no effect. A serial port takes neither the
// share mode nor the flags.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
    DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    // "COMn:" names a serial port, before any path mapping.
    int port = 0;
    if (platform::serial::parsePortName(lpFileName, &port))
        return platform::serial::openPort(port, dwDesiredAccess, dwCreationDisposition);
    std::shared_ptr<FileObject> file
        = openFile(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
    if (!file)
        return INVALID_HANDLE_VALUE;
    return enterHandle(std::move(file));
}

// For a file, reads on until the buffer is full or the file ends, so TRUE with a short count, or
// 0, means the end was reached. After a failed read the count tells how many bytes arrived before
// it. The overlapped argument is ignored: reading starts at the handle's current position.
BOOL ReadFile(
    HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPOVERLAPPED)
{
    if (platform::serial::isPortHandle(hFile))
        return platform::serial::readPort(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead);
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    std::shared_ptr<FileObject> file = fileFromHandle(hFile);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!lpBuffer && nNumberOfBytesToRead > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char* p = static_cast<char*>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        ssize_t n = ::read(file->fd, p + done, nNumberOfBytesToRead - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            // errorFromErrno turns EIO into ERROR_WRITE_FAULT, which would be the wrong way round
            // for a read.
            SetLastError(err == EIO ? ERROR_READ_FAULT : errorFromErrno(err));
            if (lpNumberOfBytesRead)
                *lpNumberOfBytesRead = done;
            return FALSE;
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = done;
    return TRUE;
}

// For a file, repeats short writes until all bytes are out. If the disk fills up half way, the
// result is FALSE, the count gives the bytes that did get written, and the position stands behind
// them.
BOOL WriteFile(
    HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED)
{
    if (platform::serial::isPortHandle(hFile))
        return platform::serial::writePort(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten);
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    std::shared_ptr<FileObject> file = fileFromHandle(hFile);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!lpBuffer && nNumberOfBytesToWrite > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const char* p = static_cast<const char*>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        ssize_t n = ::write(file->fd, p + done, nNumberOfBytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setLastErrorFromErrno(errno);
            if (lpNumberOfBytesWritten)
                *lpNumberOfBytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
    return TRUE;
}

// Works out the target in 64 bits and seeks once, at the end, so a refused move leaves the
// position where it was.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod)
{
    std::shared_ptr<FileObject> file = fileFromHandle(hFile);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // With a high part the two halves form one signed 64-bit number: high -1 and low -10 make
    // 0xFFFFFFFFFFFFFFF6, which is -10. Without it the low part is signed by itself, so -10 again
    // moves back by ten.
    long long distance = lpDistanceToMoveHigh
        ? static_cast<long long>(
            (static_cast<unsigned long long>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32)
            | static_cast<DWORD>(lDistanceToMove))
        : static_cast<long long>(lDistanceToMove);
    long long base;
    if (dwMoveMethod == FILE_BEGIN) {
        base = 0;
    } else if (dwMoveMethod == FILE_CURRENT) {
        base = ::lseek(file->fd, 0, SEEK_CUR);
    } else if (dwMoveMethod == FILE_END) {
        struct stat st;
        // fstat gives the end without moving the position, which must not change if a check below
        // fails.
        base = ::fstat(file->fd, &st) == 0 ? st.st_size : -1;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        setLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    long long target;
    // From position 100, a move by -150 gives -50 and is refused. A sum too large for 64 bits gets
    // the same error.
    if (__builtin_add_overflow(base, distance, &target) || target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the position must fit the return value and differ from
    // INVALID_SET_FILE_POINTER, so 0xFFFFFFFE is the largest one accepted.
    if (!lpDistanceToMoveHigh && target > 0xFFFFFFFELL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        setLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<unsigned long long>(target) >> 32);
    DWORD low = static_cast<DWORD>(target & 0xFFFFFFFFu);
    // A good position can have the failure value as its low half, for example 0x1FFFFFFFF. The
    // cleared last error lets the caller tell the two apart.
    if (low == INVALID_SET_FILE_POINTER)
        SetLastError(NO_ERROR);
    return low;
}

// Makes the file end at the handle's current position, which itself stays. Beyond the old end the
// file grows, and the added part reads as zeros.
BOOL SetEndOfFile(HANDLE hFile)
{
    std::shared_ptr<FileObject> file = fileFromHandle(hFile);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t position = ::lseek(file->fd, 0, SEEK_CUR);
    struct stat st;
    if (position < 0 || ::fstat(file->fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    // Cutting a mapped file short would pull the pages from under its views.
    if (position < st.st_size && isMapped(keyOf(st))) {
        SetLastError(ERROR_USER_MAPPED_FILE);
        return FALSE;
    }
    if (::ftruncate(file->fd, position) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
{
    std::shared_ptr<FileObject> file = fileFromHandle(hFile);
    struct stat st;
    if (!file || ::fstat(file->fd, &st) != 0) {
        // For a bad handle fileFromHandle has set the last error already; errno has a meaning only
        // when fstat failed.
        if (file)
            setLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    unsigned long long size = static_cast<unsigned long long>(st.st_size);
    if (lpFileSizeHigh)
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    DWORD low = static_cast<DWORD>(size & 0xFFFFFFFFu);
    // A file of 4294967295 bytes has the failure value as its low half; NO_ERROR marks it as a
    // real size.
    if (low == INVALID_FILE_SIZE)
        SetLastError(NO_ERROR);
    return low;
}

// For a file, write access is required by the rule checked here, as fsync itself works on a
// read-only descriptor too.
BOOL FlushFileBuffers(HANDLE hFile)
{
    if (platform::serial::isPortHandle(hFile))
        return platform::serial::flushPort(hFile);
    std::shared_ptr<FileObject> file = fileFromHandle(hFile);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::fsync(file->fd) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// The status has no creation time, so the time of the last write stands in for it. A null pointer
// skips that time.
BOOL GetFileTime(
    HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime)
{
    std::shared_ptr<FileObject> file = fileFromHandle(hFile);
    if (!file)
        return FALSE;
    struct stat st;
    if (::fstat(file->fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    if (lpCreationTime)
        *lpCreationTime = fileTimeFrom(st.st_mtim);
    if (lpLastAccessTime)
        *lpLastAccessTime = fileTimeFrom(st.st_atim);
    if (lpLastWriteTime)
        *lpLastWriteTime = fileTimeFrom(st.st_mtim);
    return TRUE;
}

// The creation time is accepted and dropped. The other two are set in one call, so they change
// together or not at all.
BOOL SetFileTime(
    HANDLE hFile, const FILETIME*, const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime)
{
    std::shared_ptr<FileObject> file = fileFromHandle(hFile);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct timespec times[2];
    // UTIME_OMIT tells futimens to leave that time alone and to ignore its tv_sec, so a null
    // argument keeps the old value.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = times[1].tv_sec = 0;
    if (lpLastAccessTime)
        times[0] = timespecFrom(*lpLastAccessTime);
    if (lpLastWriteTime)
        times[1] = timespecFrom(*lpLastWriteTime);
    if (::futimens(file->fd, times) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// unlink asks neither about the file's own write permission nor about who has it open, so both are
// tested first. Handles that share deletion can go on using the file after its name is gone.
BOOL DeleteFileW(LPCWSTR lpFileName)
{
    std::string host;
    struct stat st;
    if (!mapExisting(lpFileName, host, st))
        return FALSE;
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!mayDelete(keyOf(st))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::unlink(host.c_str()) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// An existing target is not replaced. Either the new name maps to the entry being moved, and just
// its spelling changes, or the target must be missing from a folder that exists.
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName)
{
    std::string from;
    struct stat st;
    if (!mapExisting(lpExistingFileName, from, st))
        return FALSE;
    if (isRoot(lpExistingFileName)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!lpNewFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string to;
    PathStatus status = mapDevicePath(lpNewFileName, to);
    if (status == PathStatus::Ok) {
        // The target exists, unless it is the same entry under another case:
        // then the rename changes the spelling of the name.
        struct stat target;
        // Lookups ignore case and return the host's spelling, so another spelling of the same name
        // gives `to` equal to `from`. A hard link has the same key but another path, and counts as
        // an existing target.
        if (::stat(to.c_str(), &target) != 0 || !(keyOf(target) == keyOf(st)) || to != from) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // `to` still has the old spelling, so the new one is cut from the path as given. Moving
        // \docs\a.txt to \docs\A.txt takes "A.txt" and puts it behind the last slash of `to`. A
        // path that ends in a separator leaves an empty name and fails.
        std::u16string_view given(lpNewFileName);
        std::size_t slash = given.find_last_of(u"\\/");
        std::string name;
        if (!utf16ToUtf8(given.substr(slash == std::u16string_view::npos ? 0 : slash + 1), name)
            || name.empty()) {
            SetLastError(ERROR_INVALID_NAME);
            return FALSE;
        }
        to.resize(to.rfind('/') + 1);
        to += name;
        if (to == from)
            return TRUE;
        if (!mayDelete(keyOf(st))) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        if (::rename(from.c_str(), to.c_str()) != 0) {
            setLastErrorFromErrno(errno);
            return FALSE;
        }
        return TRUE;
    }
    if (status != PathStatus::NotFound) {
        setLastErrorFromPathStatus(status);
        return FALSE;
    }
    // The slash matters: /r/ab begins with /r/a but lies beside it, while /r/a/b lies inside. The
    // size test comes first so that the index is within `to`.
    if (S_ISDIR(st.st_mode) && to.size() > from.size() && to.compare(0, from.size(), from) == 0
        && to[from.size()] == '/') {
        SetLastError(ERROR_ACCESS_DENIED); // a folder cannot move into itself
        return FALSE;
    }
    // A rename takes the old name away, so the opens must share deletion just as for DeleteFileW.
    if (!mayDelete(keyOf(st))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // A target made since the lookup is refused by the system with EEXIST here, where a plain
    // rename would replace it.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // File systems without the no-replace rename: check, then rename.
            struct stat target;
            if (::lstat(to.c_str(), &target) == 0) {
                SetLastError(ERROR_ALREADY_EXISTS);
                return FALSE;
            }
            if (::rename(from.c_str(), to.c_str()) == 0)
                return TRUE;
            err = errno;
        }
        setLastErrorFromErrno(err);
        return FALSE;
    }
    return TRUE;
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists)
{
    std::shared_ptr<FileObject> source = openFile(
        lpExistingFileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!source)
        return FALSE;
    // With CREATE_ALWAYS, copying a file onto itself ends here: the source's open does not share
    // writing, so the sharing check refuses the target before it would be emptied.
    std::shared_ptr<FileObject> target = openFile(lpNewFileName, GENERIC_WRITE, 0,
        bFailIfExists ? CREATE_NEW : CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!target)
        return FALSE;
    if (target->record.key() == source->record.key()) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (!copyBytes(source->fd, target->fd)) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    struct stat st;
    // This follows the copying because each write sets the modification time anew. A read-only
    // source makes a read-only copy. Failures here do not fail the call, as the content is already
    // in place.
    if (::fstat(source->fd, &st) == 0) {
        struct timespec times[2] = { st.st_atim, st.st_mtim };
        ::futimens(target->fd, times);
        ::fchmod(target->fd, st.st_mode & 07777);
    }
    // Clears the ERROR_ALREADY_EXISTS that openFile leaves when the copy replaced a file.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    if (!lpPathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    PathStatus status = mapDevicePath(lpPathName, host);
    if (status == PathStatus::Ok) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // NotFound means that the parent folder exists and just the last name is missing. A missing
    // parent is PathNotFound, so one call makes one level.
    if (status != PathStatus::NotFound) {
        setLastErrorFromPathStatus(status);
        return FALSE;
    }
    if (::mkdir(host.c_str(), 0755) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName)
{
    std::string host;
    struct stat st;
    if (!mapExisting(lpPathName, host, st))
        return FALSE;
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (isRoot(lpPathName)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::rmdir(host.c_str()) != 0) {
        // POSIX allows rmdir to report a folder with entries as EEXIST or ENOTEMPTY. Unchanged,
        // the first would become ERROR_ALREADY_EXISTS instead of ERROR_DIR_NOT_EMPTY.
        setLastErrorFromErrno(errno == EEXIST ? ENOTEMPTY : errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName)
{
    std::string host;
    struct stat st;
    if (!mapExisting(lpFileName, host, st))
        return INVALID_FILE_ATTRIBUTES;
    return attributesOf(st);
}

// Attributes other than read-only are ignored. Setting it takes the write bit from owner, group
// and others, and clearing it gives back the owner's alone: 0664 becomes 0444, and then 0644.
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes)
{
    std::string host;
    struct stat st;
    if (!mapExisting(lpFileName, host, st))
        return FALSE;
    mode_t mode = st.st_mode & 07777;
    if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // An unchanged mode skips chmod, so such a call succeeds even on a file whose mode this
    // process may not change.
    if (mode != (st.st_mode & 07777) && ::chmod(host.c_str(), mode) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
