/*
 * Hands out one mount table, created on the first request; a mutex guards its creation and its
 * reset.
 */
#include "mapdata/storage/sfsregistry.h"

#include <mutex>
#include <new>

namespace {

struct Registry {
    std::mutex lock;
    SfsRegistryPtr table;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

SfsRegistryPtr& sfsRegistry()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // A failed allocation leaves the pointer empty, so the next call tries again.
    if (!r.table) {
        r.table = zeb::adopt<SfsRegistryPtr>(new (std::nothrow) SfsMountTable);
        // A null container path only binds the module; its answer is false.
        if (r.table)
            static_cast<void>(SfsLibrary::open(*r.table, nullptr));
    }
    return r.table;
}

bool sfsRegistryAvailable(const SfsRegistryPtr& registry)
{
    return registry && SfsLibrary::isAvailable(*registry, u"");
}

void resetSfsRegistryForTests()
{
    Registry& r = registry();
    // Declared outside the locked block: if this is the last reference, the table's destructor
    // takes the library's lock and unmounts only after r.lock is released.
    SfsRegistryPtr old;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        old = r.table;
        r.table = SfsRegistryPtr();
    }
}
