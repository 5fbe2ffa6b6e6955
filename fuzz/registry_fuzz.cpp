// The registry file: the input is registry.reg. Loads it, walks both roots
// (every key, every value by enumeration and by name), then sets a value so
// that the registry is written back and read again.
#include "fuzz/fuzzroot.h"

#include "platform/registry/registry.h"

#include <cstdio>

namespace {

void walk(HKEY key, int depth)
{
    WCHAR name[256];
    BYTE data[512];
    for (DWORD i = 0; i < 10000; ++i) {
        DWORD nameLength = DWORD(std::size(name));
        DWORD type = 0;
        DWORD dataSize = sizeof data;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        DWORD queried = sizeof data;
        RegQueryValueExW(key, name, nullptr, &type, data, &queried);
        DWORD needed = 0;
        RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &needed);
    }
    if (depth == 0)
        return;
    for (DWORD i = 0; i < 10000; ++i) {
        DWORD nameLength = DWORD(std::size(name));
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        walk(sub, depth - 1);
        RegCloseKey(sub);
    }
}

void walkRoots()
{
    walk(HKEY_LOCAL_MACHINE, 32);
    walk(HKEY_CURRENT_USER, 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!fuzz::writeDeviceFile(u"\\registry.reg", data, size))
        return 0;
    platform::registry::reload();
    walkRoots();

    HKEY key;
    if (RegCreateKeyExW(
            HKEY_CURRENT_USER, u"Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        == ERROR_SUCCESS) {
        const DWORD value = 1;
        RegSetValueExW(key, u"Written", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    platform::registry::reload();
    walkRoots();
    // A file that could not be read whole was set aside by the write: gone
    // again, so that every input finds the first name free.
    std::remove(fuzz::hostPath(u"\\registry.reg.unread").c_str());
    return 0;
}
