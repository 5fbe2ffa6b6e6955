// The registry file: the input is registry.reg as this program loads it and,
// after a line ";--other--", the file as another program writes it while
// this one runs (without that line, the input with one key more). Loads the
// first, walks both roots (every key, every value by enumeration and by
// name), then makes changes that are written onto the other program's file:
// a batch (made again on that file, then written at its end) and a single
// change after a further write of the other program. Reads the result again.
#include "fuzz/fuzzroot.h"

#include "platform/registry/registry.h"

#include <cstdio>
#include <string>
#include <string_view>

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

// The first subkey name of a key, empty when none.
std::u16string firstSubkey(HKEY key)
{
    WCHAR name[256];
    DWORD length = DWORD(std::size(name));
    if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return {};
    return std::u16string(name, length);
}

// Replaces registry.reg as another program does: a new file renamed over it.
void writeAsAnotherProgram(std::string_view bytes)
{
    if (fuzz::writeDeviceFile(
            u"\\other.reg", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        std::rename(fuzz::hostPath(u"\\other.reg").c_str(), fuzz::hostPath(u"\\registry.reg").c_str());
}

void setDword(HKEY key, const char16_t* name, DWORD value)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kOther = ";--other--\n";
    const std::size_t split = input.find(kOther);
    const std::string_view mine = input.substr(0, split);
    const std::string other = split == std::string_view::npos
        ? std::string(input) + "\n[HKEY_CURRENT_USER\\Other]\n\"Made\"=dword:00000001\n"
        : std::string(input.substr(split + kOther.size()));

    if (!fuzz::writeDeviceFile(
            u"\\registry.reg", reinterpret_cast<const std::uint8_t*>(mine.data()), mine.size()))
        return 0;
    platform::registry::reload();
    walkRoots();

    HKEY key;
    if (RegCreateKeyExW(
            HKEY_CURRENT_USER, u"Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        == ERROR_SUCCESS) {
        setDword(key, u"Written", 1);
        {
            // Changes of every kind on what was loaded, kept until the batch
            // ends; the other program writes meanwhile, so they are made
            // again on its file.
            platform::registry::WriteBatch batch;
            setDword(key, u"InBatch", 2);
            HKEY sub;
            if (RegCreateKeyExW(key, u"Sub\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr)
                == ERROR_SUCCESS)
                RegCloseKey(sub);
            RegDeleteValueW(key, u"Written");
            const std::u16string subkey = firstSubkey(HKEY_LOCAL_MACHINE);
            if (!subkey.empty())
                RegDeleteKeyW(HKEY_LOCAL_MACHINE, subkey.c_str());
            writeAsAnotherProgram(other);
        }
        // A single change onto another write of the other program.
        writeAsAnotherProgram(mine);
        setDword(key, u"After", 3);
        RegFlushKey(key);
        RegCloseKey(key);
    }
    platform::registry::reload();
    walkRoots();
    // A file that could not be read whole was set aside by a write: gone
    // again, so that every input finds the first names free.
    std::remove(fuzz::hostPath(u"\\registry.reg.unread").c_str());
    std::remove(fuzz::hostPath(u"\\registry.reg.unread-2").c_str());
    std::remove(fuzz::hostPath(u"\\registry.reg.unread-3").c_str());
    return 0;
}
