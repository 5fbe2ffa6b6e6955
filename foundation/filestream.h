// Stream files: one interface for the files the program reads or writes as a
// stream (road-network pages, routes, targets, logs), with a file over a
// system file handle, one over a C-runtime stream, and one that loads a whole
// file into memory.
#pragma once

#include "platform/files/fileapi.h"
#include "platform/files/wstdio.h"
#include "platform/wintypes.h"

#include <cstdint>

// The ten operations, declared in slot order.
//
// Open modes (the same for every implementation):
//   0 read an existing file
//   1 write
//   2 read and write, the file is created when missing
//   3 read and write, emptied
//   4 as 2, deleted when closed (where the implementation supports it)
//   5 as 3, deleted when closed (where the implementation supports it)
// Any other mode opens nothing.
class IFileStream {
public:
    // 0: opens `path` in `mode`; the result is isOpen().
    [[nodiscard]] virtual bool open(const WCHAR* path, int mode) = 0;
    // 1: origin 0 from the start, 1 from the current position, any other
    // from the end. What the result means depends on the implementation.
    virtual LONG seek(LONG offset, int origin) = 0;
    // 2: as readBytes.
    [[nodiscard]] virtual bool read(void* buffer, DWORD count) = 0;
    // 3: reads `count` bytes; true when all of them were read.
    [[nodiscard]] virtual bool readBytes(void* buffer, DWORD count) = 0;
    // 4: as writeBytes.
    [[nodiscard]] virtual bool write(const void* buffer, DWORD count) = 0;
    // 5: writes `count` bytes; true when all of them were written.
    [[nodiscard]] virtual bool writeBytes(const void* buffer, DWORD count) = 0;
    // 6
    virtual ~IFileStream() = default;
    // 7
    virtual bool isOpen() = 0;
    // 8: the current position.
    virtual LONG tell() = 0;
    // 9: closes the file when it is open; true.
    [[nodiscard]] virtual bool close() = 0;
};

// Closes `file`, opens it on `path` in `mode`, and tells whether it is open.
[[nodiscard]] bool openOnSearchPath(IFileStream& file, const WCHAR* path, int mode);

// A file over a system file handle.
class HandleFile : public IFileStream {
public:
    HandleFile() = default;
    ~HandleFile() override;
    HandleFile(const HandleFile&) = delete;
    HandleFile& operator=(const HandleFile&) = delete;

    [[nodiscard]] bool open(const WCHAR* path, int mode) override;
    // The new position (INVALID_SET_FILE_POINTER, i.e. -1, on failure).
    LONG seek(LONG offset, int origin) override;
    [[nodiscard]] bool read(void* buffer, DWORD count) override;
    [[nodiscard]] bool readBytes(void* buffer, DWORD count) override;
    [[nodiscard]] bool write(const void* buffer, DWORD count) override;
    [[nodiscard]] bool writeBytes(const void* buffer, DWORD count) override;
    bool isOpen() override;
    LONG tell() override;
    [[nodiscard]] bool close() override;

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// A file over a C-runtime stream, in binary mode.
class StdioFile : public IFileStream {
public:
    StdioFile() = default;
    ~StdioFile() override;
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    [[nodiscard]] bool open(const WCHAR* path, int mode) override;
    // 0 on success, -1 on failure.
    LONG seek(LONG offset, int origin) override;
    [[nodiscard]] bool read(void* buffer, DWORD count) override;
    [[nodiscard]] bool readBytes(void* buffer, DWORD count) override;
    [[nodiscard]] bool write(const void* buffer, DWORD count) override;
    [[nodiscard]] bool writeBytes(const void* buffer, DWORD count) override;
    bool isOpen() override;
    LONG tell() override;
    [[nodiscard]] bool close() override;

protected:
    WFILE* m_stream = nullptr;
};

// A whole file read into a buffer from the program heap; read only.
class MemoryFile : public StdioFile {
public:
    MemoryFile() = default;
    ~MemoryFile() override;

    // Only mode 0 opens. A file that cannot be read whole leaves the object
    // closed.
    [[nodiscard]] bool open(const WCHAR* path, int mode) override;
    // The position is an offset into the buffer. Origin 0 sets it to
    // `offset` and returns 0, origin 1 moves it by `offset` and returns the
    // old position, any other origin sets it `offset` bytes before the end
    // and returns the new position.
    LONG seek(LONG offset, int origin) override;
    [[nodiscard]] bool read(void* buffer, DWORD count) override;
    // Copies `count` bytes from the position and moves past them; a read
    // that would pass the end copies nothing and gives false.
    [[nodiscard]] bool readBytes(void* buffer, DWORD count) override;
    // False: the file is read only.
    [[nodiscard]] bool write(const void* buffer, DWORD count) override;
    [[nodiscard]] bool writeBytes(const void* buffer, DWORD count) override;
    // A buffer is held and the position lies within it or at its end.
    bool isOpen() override;
    LONG tell() override;
    // Gives the buffer back to the heap.
    [[nodiscard]] bool close() override;

private:
    std::uint8_t* m_buffer = nullptr;
    std::int64_t m_position = 0;
    DWORD m_size = 0;
};
