#include "fuzz/fuzzroot.h"

#include "testsupport/platform/tempdeviceroot.h"

#include <string>

namespace fuzz {
namespace {

testsupport::TempDeviceRoot& root()
{
    static testsupport::TempDeviceRoot instance;
    return instance;
}

} // namespace

void useDeviceRoot() { root(); }

bool writeDeviceFile(std::u16string_view devicePath, const std::uint8_t* data, std::size_t size)
{
    return root().writeFile(devicePath, std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string hostPath(std::u16string_view devicePath) { return root().hostPath(devicePath); }

} // namespace fuzz
