// What the fuzz targets share: one device root for the whole fuzzing process
// (a fresh temporary folder, removed at exit), a way to put an input where a
// reader expects its file, and the count of inputs that reached the reader's
// open, which the replay of a corpus checks.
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

// The same for a file the target cannot do without (the input where its
// reader expects it, or a fixed file beside it): aborts, naming the file,
// when it cannot be written, since every later input would test nothing.
void putDeviceFile(std::u16string_view devicePath, const std::uint8_t* data, std::size_t size);
void putDeviceFile(std::u16string_view devicePath, std::string_view bytes);

// Aborts with "TARGET: WHAT cannot be written" when a fixture was not made.
void requireFixture(bool made, const char* target, const char* what);

// The bytes of a device file; false when it cannot be read.
bool readDeviceFile(std::u16string_view devicePath, std::string& bytes);

// The host path of a device path under the fuzzing root.
std::string hostPath(std::u16string_view devicePath);

// A target calls this once for each input its reader opened (or accepted,
// for a reader of bytes in memory); the replay fails a corpus of which no
// input did.
void reachedOpen();
std::size_t openCount();

} // namespace fuzz
