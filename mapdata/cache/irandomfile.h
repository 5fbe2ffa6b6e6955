// The random-access file interface shared by the container files and the plain
// files. Slot order is fixed: destructor, open, isOpen, close, seek, read,
// write, size, truncate.
#pragma once

#include "platform/wintypes.h"

// An open mode is four small indices, one into each of the implementation's
// tables of access, share, creation and flag values.
class IRandomFile {
public:
    // Closes the file.
    virtual ~IRandomFile() = default;
    [[nodiscard]] virtual bool open(
        LPCWSTR path, unsigned access, unsigned share, unsigned creation, unsigned flags)
        = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    [[nodiscard]] virtual bool close() = 0;
    // origin: 0 from the start, 1 from the current position, 2 from the end.
    // Returns the new position.
    virtual DWORD seek(LONG offset, unsigned origin) = 0;
    // Return the number of bytes moved (0 on failure).
    [[nodiscard]] virtual DWORD read(void* buffer, DWORD count) = 0;
    [[nodiscard]] virtual DWORD write(const void* buffer, DWORD count) = 0;
    virtual DWORD size() = 0;
    [[nodiscard]] virtual bool truncate(DWORD length) = 0;
};
