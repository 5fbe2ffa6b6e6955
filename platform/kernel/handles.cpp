#include "platform/kernel/handles.h"

#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace platform {

KernelObject::~KernelObject() = default;

namespace handles {
namespace {

struct Table {
    std::shared_mutex lock;
    std::unordered_map<std::uint32_t, std::shared_ptr<KernelObject>> objects;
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

std::shared_ptr<KernelObject> lookup(std::uint32_t id)
{
    if (id == 0 || id >= kFirstReservedHandleId)
        return nullptr;
    Table& t = table();
    std::shared_lock guard(t.lock);
    auto it = t.objects.find(id);
    return it == t.objects.end() ? nullptr : it->second;
}

bool remove(std::uint32_t id)
{
    if (id == 0 || id >= kFirstReservedHandleId)
        return false;
    std::shared_ptr<KernelObject> object;
    {
        Table& t = table();
        std::unique_lock guard(t.lock);
        auto it = t.objects.find(id);
        if (it == t.objects.end())
            return false;
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // Outside the table lock: closing may end a thread or flush a file.
    object->onHandleClosed();
    return true;
}

std::size_t count()
{
    Table& t = table();
    std::shared_lock guard(t.lock);
    return t.objects.size();
}

} // namespace handles
} // namespace platform

BOOL CloseHandle(HANDLE handle)
{
    if (handle.id() >= kFirstReservedHandleId && handle != INVALID_HANDLE_VALUE)
        return TRUE;
    if (!platform::handles::remove(handle.id())) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
