/*
 * Turns strings, numbers and raw bytes into the little-endian form the registry stores and writes
 * them as typed values below a root key. The value functions differ in how they lay out their
 * bytes and then share seed, which opens or creates the key, sets the value and closes the key;
 * seedRegistryKey stops once the key exists.
 */
#include "testsupport/platform/registryseed.h"

#include <string>
#include <vector>

namespace testsupport {
namespace {

bool seed(HKEY root, std::u16string_view key, std::u16string_view name, DWORD type, const BYTE* data,
    std::size_t size)
{
    // A string_view need not end in a zero, which the registry call relies on, so the name is
    // copied first.
    std::u16string keyName(key);
    HKEY handle;
    if (RegCreateKeyExW(root, keyName.c_str(), 0, nullptr, 0, 0, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    std::u16string valueName(name);
    LONG rc = RegSetValueExW(handle, valueName.c_str(), 0, type, data, static_cast<DWORD>(size));
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

std::vector<BYTE> wideBytes(std::u16string_view text)
{
    std::vector<BYTE> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

} // namespace

bool seedRegistryString(
    HKEY root, std::u16string_view key, std::u16string_view name, std::u16string_view text)
{
    std::vector<BYTE> bytes = wideBytes(text);
    // REG_SZ data counts its terminator: "ab" is stored as the 6 bytes 61 00 62 00 00 00, and an
    // empty text as two zero bytes.
    bytes.insert(bytes.end(), { 0, 0 });
    return seed(root, key, name, REG_SZ, bytes.data(), bytes.size());
}

bool seedRegistryDword(HKEY root, std::u16string_view key, std::u16string_view name, DWORD value)
{
    // Low byte first: 0x12345678 becomes 78 56 34 12.
    BYTE bytes[4] = { BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24) };
    return seed(root, key, name, REG_DWORD, bytes, 4);
}

bool seedRegistryBinary(
    HKEY root, std::u16string_view key, std::u16string_view name, std::span<const BYTE> bytes)
{
    return seed(root, key, name, REG_BINARY, bytes.data(), bytes.size());
}

bool seedRegistryMultiString(HKEY root, std::u16string_view key, std::u16string_view name,
    std::initializer_list<std::u16string_view> texts)
{
    std::vector<BYTE> bytes;
    for (std::u16string_view text : texts) {
        std::vector<BYTE> one = wideBytes(text);
        bytes.insert(bytes.end(), one.begin(), one.end());
        bytes.insert(bytes.end(), { 0, 0 });
    }
    // The list ends with an extra zero unit after the last text's own terminator: "a", "b" gives
    // 61 00 00 00 62 00 00 00 00 00.
    bytes.insert(bytes.end(), { 0, 0 });
    return seed(root, key, name, REG_MULTI_SZ, bytes.data(), bytes.size());
}

bool seedRegistryKey(HKEY root, std::u16string_view key)
{
    std::u16string keyName(key);
    HKEY handle;
    if (RegCreateKeyExW(root, keyName.c_str(), 0, nullptr, 0, 0, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

} // namespace testsupport
