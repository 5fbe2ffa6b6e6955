// The registry seed (data/device/registry.txt): UTF-8 text with "#" comments.
//
//   [HKLM\Software\Apps\NavigationServer]
//   "Configuration file" = sz "\Windows\Kelpo.ini"
//   "Brightness" = dword 64
//   "Blob" = hex 01 02 ff
//   "TZI" = tzi BIAS STDBIAS DLTBIAS | Y M DOW D H MIN S MS | Y M DOW D H MIN S MS
//
// A "tzi" value gives the three biases, then the standard date and the
// daylight date as their eight fields; it is stored as the 44-byte record the
// time-zone list reads. In "sz" texts \" and \\ stand for " and \.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkdevice {

struct RegistryValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
};

struct RegistryKeySeed {
    bool currentUser = false; // HKCU, else HKLM
    std::u16string path; // below the root key
    std::vector<RegistryValue> values;
};

[[nodiscard]] bool parseRegistrySeed(const std::string& text, const std::string& fileName,
    std::vector<RegistryKeySeed>& keys, std::string& error);

// Applies the seed to the registry of the current device root. Values the
// device already has keep their value, except below HKLM "Time Zones", which
// is reference data: those keys are made equal to the seed, and zones the
// seed does not list are removed. Nothing is written that is already equal.
// False with `error` when the registry refuses a change.
[[nodiscard]] bool applyRegistrySeed(const std::vector<RegistryKeySeed>& keys, std::string& error);

} // namespace mkdevice
