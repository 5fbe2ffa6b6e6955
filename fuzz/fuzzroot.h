// What the fuzz targets share: one device root for the whole fuzzing process
// (a fresh temporary folder, removed at exit) and a way to put an input where
// a reader expects its file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// Makes the process's device root on first use; later calls do nothing.
void useDeviceRoot();

// Writes the bytes to a device path (folders made as needed), replacing the
// file. False when it cannot be written.
bool writeDeviceFile(std::u16string_view devicePath, const std::uint8_t* data, std::size_t size);

// The host path of a device path under the fuzzing root.
std::string hostPath(std::u16string_view devicePath);

} // namespace fuzz
