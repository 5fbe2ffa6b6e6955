/*
 * Turns a list of names and bytes into a container file below a temporary device root and mounts
 * it; the shorter mount passes on the fixture's own table.
 */
#include "testsupport/mapdata/sfstestmount.h"

#include "mapdata/storage/sfsregistry.h"
#include "platform/modules/cesfs.h"
#include "testsupport/platform/sfswriter.h"

namespace testsupport {

SfsTestMount::SfsTestMount() { platform::cesfs::registerModule(); }

SfsTestMount::~SfsTestMount()
{
    SfsLibrary::close(m_table);
    platform::cesfs::registerModule(); // a test may have taken the module away
    resetSfsRegistryForTests();
    SfsLibrary::resetForTests();
    platform::cesfs::resetForTests();
}

bool SfsTestMount::mount(
    const TempDeviceRoot& root, std::u16string_view containerPath, const Entries& entries)
{
    return mount(root, containerPath, entries, m_table);
}

bool SfsTestMount::mount(const TempDeviceRoot& root, std::u16string_view containerPath,
    const Entries& entries, SfsMountTable& into)
{
    SfsWriter w;
    for (const auto& [name, bytes] : entries)
        w.add(name, bytes);
    std::string data;
    if (!w.build(data) || !root.writeFile(containerPath, data))
        return false;
    // The view need not end in a zero, while open() takes a bare pointer, so the path is copied
    // into a string that supplies one.
    const std::u16string path(containerPath);
    return SfsLibrary::open(into, path.c_str());
}

} // namespace testsupport
