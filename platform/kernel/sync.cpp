/*
 * Implements recursive locks and atomic counts for one process, plus the events and mutexes that
 * threads wait on through handles. Critical sections stand alone on a std::mutex; event and mutex
 * objects are Waitables whose state changes under kernelMutex(). A create call searches the name
 * table under names().lock, builds the object if the name is free and enters it in the handle
 * table, where later calls find it by id. Named mutexes also lock bytes of a file in a per-user
 * folder, which carries ownership across processes. Where both locks are held, names().lock is
 * taken before kernelMutex().
 */
#include "platform/kernel/sync.h"

#include "platform/files/deviceroot.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/kernel/threads.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Critical sections and interlocked counts

namespace {

std::atomic<std::size_t>& blockedEnters()
{
    static std::atomic<std::size_t> count { 0 };
    return count;
}

} // namespace

std::size_t platform::criticalSectionWaiters() { return blockedEnters().load(std::memory_order_acquire); }

std::size_t platform::criticalSectionWaiters(const CRITICAL_SECTION& section)
{
    return section.blocked.load(std::memory_order_acquire);
}

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    section->owner.store(0, std::memory_order_relaxed);
    section->recursion = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION) { }

// The caller's own id in owner means a nested entry, which only raises the depth: locking a
// std::mutex again from the thread that holds it is undefined.
void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    const DWORD me = GetCurrentThreadId();
    // Only this thread ever stores its own id, so a relaxed read is exact here.
    if (section->owner.load(std::memory_order_relaxed) == me) {
        ++section->recursion;
        return;
    }
    // Trying first keeps the counters out of the uncontended path. Both are raised before the
    // blocking lock() and lowered after it, so a thread asleep there is already visible to
    // criticalSectionWaiters().
    if (!section->lock.try_lock()) {
        blockedEnters().fetch_add(1, std::memory_order_acq_rel);
        section->blocked.fetch_add(1, std::memory_order_acq_rel);
        section->lock.lock();
        section->blocked.fetch_sub(1, std::memory_order_acq_rel);
        blockedEnters().fetch_sub(1, std::memory_order_acq_rel);
    }
    section->owner.store(me, std::memory_order_relaxed);
    section->recursion = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    const DWORD me = GetCurrentThreadId();
    if (section->owner.load(std::memory_order_relaxed) == me) {
        ++section->recursion;
        return TRUE;
    }
    if (!section->lock.try_lock())
        return FALSE;
    section->owner.store(me, std::memory_order_relaxed);
    section->recursion = 1;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    if (section->owner.load(std::memory_order_relaxed) != GetCurrentThreadId())
        return;
    if (--section->recursion > 0)
        return;
    // Cleared while the mutex is still held. After unlock() another thread may already have stored
    // its id, and a late 0 would wipe it out.
    section->owner.store(0, std::memory_order_relaxed);
    section->lock.unlock();
}

namespace {

std::atomic_ref<LONG> atomicAt(LONG volatile* target)
{
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target));
}

} // namespace

LONG InterlockedIncrement(LONG volatile* target)
{
    // Wraps like the device's 32-bit add instead of overflowing.
    return static_cast<LONG>(static_cast<ULONG>(atomicAt(target).fetch_add(1)) + 1u);
}

LONG InterlockedDecrement(LONG volatile* target)
{
    return static_cast<LONG>(static_cast<ULONG>(atomicAt(target).fetch_sub(1)) - 1u);
}

LONG InterlockedExchange(LONG volatile* target, LONG value) { return atomicAt(target).exchange(value); }

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand)
{
    // On a mismatch the call writes the value it found into comparand; on a match comparand
    // already equals the old value. With 5 stored and a comparand of 3, the target stays 5 and 5
    // is returned.
    atomicAt(target).compare_exchange_strong(comparand, exchange);
    return comparand;
}

LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) { return atomicAt(target).fetch_add(value); }

// ---------------------------------------------------------------------------
// Events and mutexes

namespace platform {
namespace {

class EventObject final : public Waitable {
public:
    EventObject(bool manualReset, bool signalled)
        : Waitable(HandleKind::Event)
        , m_manualReset(manualReset)
        , m_signalled(signalled)
    {
    }

    // Taking an auto-reset event clears it in the same step, so one set satisfies one acquire;
    // undoAcquire puts that signal back.
    bool tryAcquire(DWORD) override
    {
        if (!m_signalled)
            return false;
        if (!m_manualReset)
            m_signalled = false;
        return true;
    }

    void undoAcquire(DWORD) override
    {
        if (!m_manualReset)
            m_signalled = true;
    }

    void modify(DWORD function)
    {
        std::lock_guard lk(kernelMutex());
        switch (function) {
        case EVENT_SET:
            m_signalled = true;
            releaseWaiters();
            break;
        case EVENT_RESET:
            m_signalled = false;
            break;
        // The signal is up only while releaseWaiters() runs and goes down before kernelMutex() is
        // let go, so a thread that arrives later finds the event reset.
        case EVENT_PULSE:
            m_signalled = true;
            releaseWaiters();
            m_signalled = false;
            break;
        }
    }

private:
    const bool m_manualReset;
    bool m_signalled;
};

// Byte ranges of a named mutex's lock file, each locked with open-file-
// description locks (released by the kernel when the process ends):
// every process with a handle holds a read lock on kHandleByte; the owning
// process holds a write lock on kOwnerByte; kGuardByte serialises creation so
// that exactly one of two racing processes sees the name as new.
constexpr off_t kHandleByte = 0;
constexpr off_t kOwnerByte = 1;
constexpr off_t kGuardByte = 2;

bool lockByte(int fd, short type, off_t at, bool block)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    // With block set the call sleeps until a conflicting lock goes; otherwise a conflict returns
    // false at once. Only an interrupting signal leads to another try.
    while (fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// True when another open file description (another process) holds a lock on
// the byte.
bool heldElsewhere(int fd, off_t at)
{
    // The probe asks for a write lock because that conflicts with read and write locks alike. The
    // zero initialisation matters: the open-file-description commands require l_pid to be 0.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

// Ownership has two levels: m_owner decides between the threads of this process, and the write
// lock on kOwnerByte decides between processes. An unnamed mutex has -1 as its lock file and uses
// the first level only. The object owns the descriptor.
class MutexObject final : public Waitable {
public:
    explicit MutexObject(int lockFile)
        : Waitable(HandleKind::Mutex)
        , m_lockFile(lockFile)
    {
    }
    ~MutexObject() override
    {
        if (m_lockFile >= 0)
            close(m_lockFile);
    }

    bool tryAcquire(DWORD threadId) override
    {
        if (m_owner == threadId) {
            if (m_count == 0x7FFFFFFF)
                return false;
            ++m_count;
            return true;
        }
        // Must come before the file lock: the threads here share one open file description, and
        // the kernel would grant it the byte again although another thread owns the mutex.
        if (m_owner != 0)
            return false;
        if (m_lockFile >= 0 && !lockByte(m_lockFile, F_WRLCK, kOwnerByte, false))
            return false;
        m_owner = threadId;
        m_count = 1;
        return true;
    }

    // Takes back one successful tryAcquire: a depth of 2 goes to 1 and ownership stays, while 1
    // goes to 0 and frees the mutex.
    void undoAcquire(DWORD) override
    {
        if (--m_count == 0)
            drop();
    }

    // Another process that unlocks kOwnerByte cannot call releaseWaiters() here, so a wait for a
    // named mutex has to keep trying.
    bool needsPolling() const override { return m_lockFile >= 0; }

    // Under kernelMutex().
    bool release(DWORD threadId)
    {
        if (m_owner != threadId || m_owner == 0)
            return false;
        if (--m_count == 0) {
            drop();
            releaseWaiters();
        }
        return true;
    }

    // Under kernelMutex(): when the thread ends.
    void releaseAll(DWORD threadId)
    {
        if (m_owner != threadId || m_owner == 0)
            return;
        m_count = 0;
        drop();
        releaseWaiters();
    }

private:
    void drop()
    {
        m_owner = 0;
        if (m_lockFile >= 0)
            lockByte(m_lockFile, F_UNLCK, kOwnerByte, false);
    }

    const int m_lockFile;
    DWORD m_owner = 0;
    LONG m_count = 0;
};

// The lock guards both containers. They hold weak pointers, so neither a name nor the list keeps
// an object alive. The list also holds unnamed mutexes, and std::less<> lets a string view be
// looked up without building a string.
struct Names {
    std::mutex lock;
    std::map<std::u16string, std::weak_ptr<Waitable>, std::less<>> objects;
    std::vector<std::weak_ptr<MutexObject>> mutexes;
};

Names& names()
{
    static platform::NeverDestroyed<Names> n;
    return *n;
}

HANDLE enter(std::shared_ptr<KernelObject> object, DWORD lastError)
{
    std::uint32_t id = handles::insert(std::move(object));
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(lastError);
    return HANDLE::fromId(id);
}

// Looks a name up under names().lock. Returns true when it is taken; then
// `handle` is a new handle to the object, or null when the object is of
// another kind.
bool openExisting(std::u16string_view name, HandleKind kind, HANDLE& handle)
{
    auto it = names().objects.find(name);
    if (it == names().objects.end())
        return false;
    std::shared_ptr<Waitable> object = it->second.lock();
    // The object is gone but its name is left over. The entry has to go, because the emplace in
    // the create calls does not replace an existing key.
    if (!object) {
        names().objects.erase(it);
        return false;
    }
    if (object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        handle = nullptr;
    } else {
        handle = enter(std::move(object), ERROR_ALREADY_EXISTS);
    }
    return true;
}

// FNV-1a, wrapping at 64 bits. Processes sharing a mutex must compute the same file name, so they
// all need the same hash.
std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ull)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Fills from the right, four bits a turn, and keeps leading zeros: 0x1f gives fourteen zeros and
// then 1f.
std::string hex16(std::uint64_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4)
        s[i] = digits[v & 15];
    return s;
}

// A folder only this user can enter; refuses anything else found there.
bool privateFolder(const std::string& path)
{
    // An existing entry passes at first, since the checks below decide. lstat does not follow a
    // symbolic link, so a link fails S_ISDIR; mode 0755 fails because 0755 & 077 is 055.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::string platform::detail::deviceRuntimeFolder()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string folder
        = (xdg && xdg[0] == '/') ? std::string(xdg) + "/trekko" : "/tmp/trekko-" + std::to_string(getuid());
    // Resolving the root lets two spellings of one directory hash alike, so their processes meet
    // in the same folder. If realpath fails, the text is hashed as it is.
    std::string root = deviceRoot();
    if (char* real = realpath(root.c_str(), nullptr)) {
        root = real;
        std::free(real);
    }
    if (!privateFolder(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    folder += '/';
    folder += hex16(fnv1a(root.data(), root.size())).substr(0, 12);
    if (!privateFolder(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return folder;
}

namespace {

// Opens the lock file of a named mutex: <runtime folder>/m<hash of the name>.
// -1 with the last error set on failure.
int openLockFile(std::u16string_view name)
{
    const std::string folder = platform::detail::deviceRuntimeFolder();
    if (folder.empty())
        return -1;
    std::string path = folder + "/m" + hex16(fnv1a(name.data(), name.size() * sizeof(char16_t)));
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_CLOEXEC keeps the
    // descriptor, and the locks bound to it, from passing to a program started by exec.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

// Under names().lock: keeps a mutex findable for releaseMutexesOf.
void rememberMutex(const std::shared_ptr<MutexObject>& mutex)
{
    auto& list = names().mutexes;
    std::erase_if(list, [](const std::weak_ptr<MutexObject>& m) { return m.expired(); });
    list.push_back(mutex);
}

} // namespace

// Strong references are gathered under names().lock, which is let go before kernelMutex() is
// taken. The vector is declared first and so destroyed after kernelMutex() is unlocked; a mutex
// whose last reference it holds closes its file outside that lock.
void releaseMutexesOf(DWORD threadId)
{
    std::vector<std::shared_ptr<MutexObject>> live;
    {
        std::lock_guard lk(names().lock);
        for (const auto& weak : names().mutexes)
            if (auto m = weak.lock())
                live.push_back(std::move(m));
    }
    std::lock_guard lk(kernelMutex());
    for (const auto& m : live)
        m->releaseAll(threadId);
}

} // namespace platform

using namespace platform;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    if (!name || !*name)
        return enter(
            std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE), ERROR_SUCCESS);

    std::u16string_view key(name);
    // Held from the lookup to the emplace, so two threads creating the same name end up with one
    // event.
    std::lock_guard lk(names().lock);
    HANDLE existing;
    if (openExisting(key, HandleKind::Event, existing))
        return existing;
    auto event = std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
    names().objects.emplace(std::u16string(key), event);
    return enter(std::move(event), ERROR_SUCCESS);
}

BOOL EventModify(HANDLE handle, DWORD function)
{
    if (function != EVENT_SET && function != EVENT_RESET && function != EVENT_PULSE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto event = handles::lookupAs<EventObject>(handle.id(), HandleKind::Event);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->modify(function);
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    const DWORD me = GetCurrentThreadId();
    if (!name || !*name) {
        auto mutex = std::make_shared<MutexObject>(-1);
        if (initialOwner) {
            std::lock_guard lk(kernelMutex());
            mutex->tryAcquire(me);
        }
        std::lock_guard lk(names().lock);
        rememberMutex(mutex);
        return enter(std::move(mutex), ERROR_SUCCESS);
    }

    std::u16string_view key(name);
    std::lock_guard lk(names().lock);
    HANDLE existing;
    if (openExisting(key, HandleKind::Mutex, existing))
        return existing;

    int fd = openLockFile(key);
    if (fd < 0)
        return nullptr;
    // Processes pass here one at a time. The first finds no lock on kHandleByte and takes its read
    // lock before letting the guard go; a second then finds that lock and reports the mutex as
    // existing.
    lockByte(fd, F_WRLCK, kGuardByte, true);
    const bool elsewhere = heldElsewhere(fd, kHandleByte);
    const bool registered = lockByte(fd, F_RDLCK, kHandleByte, false);
    // Owns fd from here on, so the failure return below closes it, and an owner lock just taken
    // goes with it.
    auto mutex = std::make_shared<MutexObject>(fd);
    if (initialOwner && !elsewhere) {
        std::lock_guard klk(kernelMutex());
        mutex->tryAcquire(me);
    }
    lockByte(fd, F_UNLCK, kGuardByte, false);
    if (!registered) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }

    rememberMutex(mutex);
    names().objects.emplace(std::u16string(key), mutex);
    // The object is new in this process, yet another process may have the name open;
    // ERROR_ALREADY_EXISTS then also tells the caller that it got no initial ownership.
    return enter(std::move(mutex), elsewhere ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

BOOL ReleaseMutex(HANDLE handle)
{
    auto mutex = handles::lookupAs<MutexObject>(handle.id(), HandleKind::Mutex);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lk(kernelMutex());
    if (!mutex->release(GetCurrentThreadId())) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
