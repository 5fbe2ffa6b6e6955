// Reading host files without being held up by them. Every file the platform
// and the layers above it open for reading goes through here (the file
// handles and C runtime streams, the registry, language tables, fonts and
// the power-supply files), so that one rule holds for all of them: only a
// regular file (or a link to one) is opened, and without waiting, so that a
// FIFO, a device, a folder or a link loop in a file's place can neither
// block the program nor feed it without end. Such a file reads as missing,
// and one debug line names it and says what it is; the line is not repeated
// for the same path until the path reads well again.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class HostRead {
    Ok,
    Missing, // no such file
    NotRegular, // a folder, FIFO, device or socket, or a link loop
    TooLarge, // larger than the reader's bound
    Failed, // another error of the host (no permission, an input error)
};

// What a status means, for a debug line ("is no regular file").
const char16_t* describeHostRead(HostRead status);

// Opens a host file for reading as described above; the descriptor (close
// it with ::close), or -1 with the reason in `status`. The descriptor is
// blocking again once the file is known to be regular, and closed on exec.
[[nodiscard]] int openHostFileForReading(const std::string& hostPath, HostRead& status);

// The whole file, when it holds at most `limit` bytes. A larger file is not
// read (TooLarge, with a debug line naming the file and the bound); neither
// is one that grows past the bound while it is read.
[[nodiscard]] HostRead readHostFile(const std::string& hostPath, std::size_t limit, std::string& bytes);

// Up to `limit` bytes from the start of the file; Ok even when it holds more.
[[nodiscard]] HostRead readHostFilePrefix(const std::string& hostPath, std::size_t limit, std::string& bytes);

// The debug line for a file that could not be read, once per path and
// reason (and again once the path has read well in between).
void reportHostRead(const std::string& hostPath, HostRead status);

} // namespace platform
