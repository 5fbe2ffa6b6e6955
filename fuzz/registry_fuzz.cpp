// The registry file: the input is registry.reg as this program loads it and,
// after a line ";--other--", the file as another program writes it while
// this one runs (without that line, the input with one key more). Each side
// is loaded on its own first and read whole (every key, every value by
// enumeration and by name, however long). Then this program makes changes
// that are written onto the other program's file: a batch (made again on
// that file, then written at its end) and, after the other program wrote its
// first file again, a single change. After each write the file is read
// again, and must hold the other side's tree with this program's changes
// made on it: no value of either side lost, none left that was deleted. For
// an input of odd length the single change is first refused, since another
// handle holds the file without letting it be replaced: the file stays byte
// for byte with no temporary file beside it, and the change made again is
// written.
#include "fuzz/fuzzroot.h"

#include "platform/files/fileapi.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// A registry read whole: every key by its path from the root ("hkey_...\a\b",
// folded to lower case, as the registry compares names), with its values by
// folded name.
using RegValues = std::map<std::u16string, std::pair<DWORD, std::string>>;
using RegTree = std::map<std::u16string, RegValues>;

std::u16string folded(std::u16string_view name)
{
    std::u16string out(name);
    for (char16_t& c : out)
        c = c < 0x80 ? (c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c) : towlower(c);
    return out;
}

void readKey(HKEY key, const std::u16string& path, std::size_t depth, RegTree& tree)
{
    RegValues& values = tree[path];
    std::u16string name(256, u'\0');
    std::string data(512, '\0');
    for (DWORD i = 0;;) {
        DWORD nameLength = DWORD(name.size());
        DWORD type = 0;
        DWORD dataSize = DWORD(data.size());
        const LONG result = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type,
            reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (result == ERROR_MORE_DATA) {
            // The name's length is not told: both grow until the value fits.
            if (name.size() > 1 << 22)
                std::abort(); // a name longer than any file holds
            name.resize(name.size() * 2);
            data.resize(std::max<std::size_t>(data.size(), dataSize));
            continue;
        }
        if (result != ERROR_SUCCESS)
            break;
        const std::u16string valueName(name.data(), nameLength);
        // Asked by name, the value answers as well (a size query first).
        DWORD needed = 0;
        RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, nullptr, &needed);
        std::string queried(needed, '\0');
        DWORD queriedSize = needed;
        RegQueryValueExW(
            key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(queried.data()), &queriedSize);
        values[folded(valueName)] = { type, data.substr(0, dataSize) };
        ++i;
    }
    if (depth == platform::registry::kMaxKeyDepth)
        return;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = DWORD(name.size());
        if (RegEnumKeyExW(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr)
            != ERROR_SUCCESS)
            break;
        const std::u16string keyName(name.data(), nameLength);
        HKEY sub;
        if (RegOpenKeyExW(key, keyName.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        readKey(sub, path + u"\\" + folded(keyName), depth + 1, tree);
        RegCloseKey(sub);
    }
}

constexpr const char16_t* kMachine = u"hkey_local_machine";
constexpr const char16_t* kUser = u"hkey_current_user";
constexpr const char16_t* kFuzzKey = u"hkey_current_user\\software\\fuzz";

// The registry as the file on disk holds it now.
RegTree readRegistry()
{
    platform::registry::reload();
    RegTree tree;
    readKey(HKEY_LOCAL_MACHINE, kMachine, 0, tree);
    readKey(HKEY_CURRENT_USER, kUser, 0, tree);
    return tree;
}

void makeKey(RegTree& tree, const std::u16string& path)
{
    for (std::size_t at = path.find(u'\\'); at != std::u16string::npos; at = path.find(u'\\', at + 1))
        tree[path.substr(0, at)];
    tree[path];
}

void deleteKey(RegTree& tree, const std::u16string& path)
{
    tree.erase(path);
    const std::u16string below = path + u"\\";
    for (auto it = tree.lower_bound(below);
         it != tree.end() && it->first.compare(0, below.size(), below) == 0;)
        it = tree.erase(it);
}

std::pair<DWORD, std::string> dwordValue(DWORD value)
{
    return { REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value) };
}

void expectTree(const RegTree& expected, const RegTree& read, const char* when)
{
    if (expected == read)
        return;
    for (const auto& [path, values] : expected) {
        const auto it = read.find(path);
        if (it == read.end())
            std::fprintf(stderr, "registry_fuzz: %s: key %s lost\n", when, platform::toUtf8(path).c_str());
        else if (it->second != values)
            std::fprintf(
                stderr, "registry_fuzz: %s: values of %s differ\n", when, platform::toUtf8(path).c_str());
    }
    for (const auto& [path, values] : read)
        if (!expected.count(path))
            std::fprintf(
                stderr, "registry_fuzz: %s: key %s not expected\n", when, platform::toUtf8(path).c_str());
    std::abort();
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
    fuzz::putDeviceFile(u"\\other.reg", bytes);
    if (std::rename(fuzz::hostPath(u"\\other.reg").c_str(), fuzz::hostPath(u"\\registry.reg").c_str()) != 0)
        std::abort(); // without it nothing would be merged
}

LONG setDword(HKEY key, const char16_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Sets the value while another handle holds the file open without sharing
// its deletion: the write must fail (or, when the value is there already,
// write nothing) and leave the file as it was, with no temporary file beside
// it.
void setRefused(HKEY key, const char16_t* name, DWORD value)
{
    std::string before;
    if (!fuzz::readDeviceFile(u"\\registry.reg", before))
        return; // no file to hold
    const HANDLE holder = CreateFileW(u"\\registry.reg", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (holder == INVALID_HANDLE_VALUE)
        std::abort();
    const LONG result = setDword(key, name, value);
    CloseHandle(holder);
    std::string after;
    if ((result != ERROR_CANTWRITE && result != ERROR_SUCCESS)
        || !fuzz::readDeviceFile(u"\\registry.reg", after) || after != before)
        std::abort(); // a refused write that changed the file
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::hostPath(u"\\"), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".registry.reg.", 0) == 0 && name != ".registry.reg.lock")
            std::abort(); // a refused write left its temporary file
    }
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

    fuzz::putDeviceFile(u"\\registry.reg", other);
    const RegTree otherTree = readRegistry();
    fuzz::putDeviceFile(u"\\registry.reg", mine);
    const RegTree mineTree = readRegistry();
    if (mineTree.size() > 2 || otherTree.size() > 2)
        fuzz::reachedOpen(); // a key besides the two roots was read

    HKEY key;
    if (RegCreateKeyExW(
            HKEY_CURRENT_USER, u"Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        == ERROR_SUCCESS) {
        setDword(key, u"Written", 1);
        const std::u16string machineKey = firstSubkey(HKEY_LOCAL_MACHINE);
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
            if (!machineKey.empty())
                RegDeleteKeyW(HKEY_LOCAL_MACHINE, machineKey.c_str());
            writeAsAnotherProgram(other);
        }
        RegCloseKey(key);
        // The other program's tree with the batch made on it; the changes
        // made through a key it does not have go with that key.
        RegTree expected = otherTree;
        if (expected.count(kFuzzKey)) {
            expected[kFuzzKey][u"inbatch"] = dwordValue(2);
            expected[kFuzzKey].erase(u"written");
            makeKey(expected, std::u16string(kFuzzKey) + u"\\sub\\deeper");
        }
        if (!machineKey.empty())
            deleteKey(expected, std::u16string(kMachine) + u"\\" + folded(machineKey));
        expectTree(expected, readRegistry(), "after the batch");

        // A single change onto another write of the other program.
        writeAsAnotherProgram(mine);
        if (RegCreateKeyExW(
                HKEY_CURRENT_USER, u"Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
            == ERROR_SUCCESS) {
            if (size % 2 == 1)
                setRefused(key, u"After", 3);
            setDword(key, u"After", 3);
            RegFlushKey(key);
            RegCloseKey(key);
            expected = mineTree;
            makeKey(expected, kFuzzKey);
            expected[kFuzzKey][u"after"] = dwordValue(3);
            expectTree(expected, readRegistry(), "after the single change");
        }
    }
    // A file that could not be read whole was set aside by a write: gone
    // again, so that every input finds the first names free.
    std::remove(fuzz::hostPath(u"\\registry.reg.unread").c_str());
    std::remove(fuzz::hostPath(u"\\registry.reg.unread-2").c_str());
    std::remove(fuzz::hostPath(u"\\registry.reg.unread-3").c_str());
    return 0;
}
