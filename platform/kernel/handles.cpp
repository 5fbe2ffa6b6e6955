/*
 * Keeps one process-wide map from 32-bit ids to shared kernel objects. insert() picks the id,
 * lookup() hands out a shared reference, and remove() takes the entry out before it tells the
 * object that its handle was closed. A single reader-writer lock guards the map, the set of
 * program-wide marks and the id counter. CloseHandle() sits on top of remove() and turns its
 * failure into the last error.
 */
#include "platform/kernel/handles.h"

#include "platform/kernel/handlelist.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace platform {

KernelObject::~KernelObject() = default;

namespace handles {
namespace {

// programWide stays a subset of the keys of objects: setProgramWide() marks only ids in use, and
// remove() clears both. count() subtracts the two sizes and would underflow without this.
struct Table {
    std::shared_mutex lock;
    std::unordered_map<std::uint32_t, std::shared_ptr<KernelObject>> objects;
    std::unordered_set<std::uint32_t> programWide;
    // Starts at 1 because id 0 is the empty handle.
    std::uint32_t next = 1;
};

Table& table()
{
    static platform::NeverDestroyed<Table> t;
    return *t;
}

} // namespace

std::uint32_t insert(std::shared_ptr<KernelObject> object)
{
    if (!object)
        return 0;
    Table& t = table();
    std::unique_lock guard(t.lock);
    // At most 0x7FFFFFFF ids exist (1 to 0x7FFFFFFF). Without this check the loop below would spin
    // forever under the lock once all were taken.
    if (t.objects.size() >= kFirstReservedHandleId - 1)
        return 0;
    // Count upwards and wrap below the reserved range; skip ids still in use.
    for (;;) {
        std::uint32_t id = t.next;
        t.next = (id + 1 >= kFirstReservedHandleId) ? 1 : id + 1;
        if (t.objects.find(id) == t.objects.end()) {
            t.objects.emplace(id, std::move(object));
            return id;
        }
    }
}

void setProgramWide(std::uint32_t id, bool programWide)
{
    Table& t = table();
    std::unique_lock guard(t.lock);
    if (!programWide)
        t.programWide.erase(id);
    else if (t.objects.contains(id))
        t.programWide.insert(id);
}

std::shared_ptr<KernelObject> lookup(std::uint32_t id)
{
    if (id == 0 || id >= kFirstReservedHandleId)
        return nullptr;
    Table& t = table();
    // Readers share the lock. The returned copy keeps the object alive even if another thread
    // closes the id right afterwards.
    std::shared_lock guard(t.lock);
    auto it = t.objects.find(id);
    return it == t.objects.end() ? nullptr : it->second;
}

bool remove(std::uint32_t id)
{
    if (id == 0 || id >= kFirstReservedHandleId)
        return false;
    // Declared outside the locked block so that the destructor, if this was the last reference,
    // also runs after the lock is released.
    std::shared_ptr<KernelObject> object;
    {
        Table& t = table();
        std::unique_lock guard(t.lock);
        auto it = t.objects.find(id);
        if (it == t.objects.end())
            return false;
        object = std::move(it->second);
        t.objects.erase(it);
        // Ids are reused after the wrap; a mark left behind would hide the next object from the
        // leak checks.
        t.programWide.erase(id);
    }
    // Outside the table lock: closing may end a thread or flush a file.
    object->onHandleClosed();
    return true;
}

std::size_t count()
{
    Table& t = table();
    std::shared_lock guard(t.lock);
    return t.objects.size() - t.programWide.size();
}

std::vector<Entry> entries()
{
    std::vector<Entry> out;
    {
        Table& t = table();
        std::shared_lock guard(t.lock);
        out.reserve(t.objects.size());
        for (const auto& [id, object] : t.objects) {
            if (!t.programWide.contains(id))
                out.push_back(Entry { id, object->kind() });
        }
    }
    // The hash map has no defined order.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return out;
}

const char* kindName(HandleKind kind)
{
    switch (kind) {
    case HandleKind::Event:
        return "Event";
    case HandleKind::Mutex:
        return "Mutex";
    case HandleKind::Semaphore:
        return "Semaphore";
    case HandleKind::Thread:
        return "Thread";
    case HandleKind::Process:
        return "Process";
    case HandleKind::File:
        return "File";
    case HandleKind::SerialPort:
        return "SerialPort";
    case HandleKind::FileMapping:
        return "FileMapping";
    case HandleKind::Find:
        return "Find";
    case HandleKind::MsgQueue:
        return "MsgQueue";
    case HandleKind::Notification:
        return "Notification";
    case HandleKind::Module:
        return "Module";
    case HandleKind::RegistryKey:
        return "RegistryKey";
    case HandleKind::Window:
        return "Window";
    case HandleKind::Gdi:
        return "Gdi";
    case HandleKind::Other:
        return "Other";
    case HandleKind::SfsFile:
        return "SfsFile";
    }
    return "?";
}

} // namespace handles
} // namespace platform

BOOL CloseHandle(HANDLE handle)
{
    // INVALID_HANDLE_VALUE is let through on purpose: remove() rejects it like any reserved id, so
    // it ends in ERROR_INVALID_HANDLE.
    if (handle.id() >= kFirstReservedHandleId && handle != INVALID_HANDLE_VALUE)
        return TRUE;
    if (!platform::handles::remove(handle.id())) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
