/*
 * Keeps one temporary device root behind a function-local static and forwards the file calls to
 * it, so whichever call comes first creates the folder. Raw input bytes are viewed as a
 * string_view, not copied, on their way to the root's write. The count of opened inputs is
 * separate state that no call here resets.
 */
#include "fuzz/fuzzroot.h"

#include "testsupport/platform/tempdeviceroot.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace fuzz {
namespace {

testsupport::TempDeviceRoot& root()
{
    // Destroyed at normal exit only: std::abort runs no static destructors, so an aborting run
    // skips this object's cleanup.
    static testsupport::TempDeviceRoot instance;
    return instance;
}

std::size_t g_opens = 0;

} // namespace

void useDeviceRoot() { root(); }

bool writeDeviceFile(std::u16string_view devicePath, const std::uint8_t* data, std::size_t size)
{
    return root().writeFile(devicePath, std::string_view(reinterpret_cast<const char*>(data), size));
}

void putDeviceFile(std::u16string_view devicePath, std::string_view bytes)
{
    if (root().writeFile(devicePath, bytes))
        return;
    std::fprintf(stderr, "fuzz: %s cannot be written\n", root().hostPath(devicePath).c_str());
    std::abort();
}

void putDeviceFile(std::u16string_view devicePath, const std::uint8_t* data, std::size_t size)
{
    putDeviceFile(devicePath, std::string_view(reinterpret_cast<const char*>(data), size));
}

void requireFixture(bool made, const char* target, const char* what)
{
    if (made)
        return;
    std::fprintf(stderr, "%s: %s cannot be written\n", target, what);
    std::abort();
}

bool readDeviceFile(std::u16string_view devicePath, std::string& bytes)
{
    std::optional<std::string> read = root().readFile(devicePath);
    // A failed read leaves the caller's string as it was.
    if (!read)
        return false;
    bytes = std::move(*read);
    return true;
}

std::string hostPath(std::u16string_view devicePath) { return root().hostPath(devicePath); }

void reachedOpen() { ++g_opens; }

std::size_t openCount() { return g_opens; }

} // namespace fuzz
