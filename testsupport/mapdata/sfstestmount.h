// Container mounts for a test: binds the container module at construction,
// mounts written containers, and at destruction undoes it all in order (the
// fixture's own mounts closed while the module is still bound, then the
// container registry, the binding and the module's state forgotten).
// Declare it before the block caches of a fixture, so that their container
// files close first.
#pragma once

#include "mapdata/storage/sfslibrary.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

class SfsTestMount {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    SfsTestMount();
    ~SfsTestMount();
    SfsTestMount(const SfsTestMount&) = delete;
    SfsTestMount& operator=(const SfsTestMount&) = delete;

    SfsMountTable& table() { return m_table; }

    // Writes a container of the entries (name, bytes) at the device path and
    // mounts it at its folder, in this fixture's table or the one given.
    // False when it cannot be written or mounted.
    bool mount(const TempDeviceRoot& root, std::u16string_view containerPath, const Entries& entries);
    bool mount(const TempDeviceRoot& root, std::u16string_view containerPath, const Entries& entries,
        SfsMountTable& into);

private:
    SfsMountTable m_table;
};

} // namespace testsupport
