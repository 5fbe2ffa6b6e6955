// Seeding the device registry of a test's device root.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/registry/registry.h"

namespace testsupport {

// Each call creates the key (with its parents) under `root` when missing and
// sets one value; false when the registry refused it.
bool seedRegistryString(
    HKEY root, std::u16string_view key, std::u16string_view name, std::u16string_view text);
bool seedRegistryDword(HKEY root, std::u16string_view key, std::u16string_view name, DWORD value);
bool seedRegistryBinary(
    HKEY root, std::u16string_view key, std::u16string_view name, std::span<const BYTE> bytes);
bool seedRegistryMultiString(HKEY root, std::u16string_view key, std::u16string_view name,
    std::initializer_list<std::u16string_view> texts);

// Creates an empty key (with its parents).
bool seedRegistryKey(HKEY root, std::u16string_view key);

} // namespace testsupport
