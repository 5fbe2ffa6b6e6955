// A plain file of the device's file system behind the random-access file
// interface; the header readers and whole-file loaders open files with it.
#pragma once

#include "mapdata/cache/irandomfile.h"
#include "platform/kernel/handles.h"

class RawFile final : public IRandomFile {
public:
    RawFile() = default;
    ~RawFile() override;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // access: 0 read, 1 write, 2 read and write; share: 0 none, 1 read, 2 and 3
    // read and write; creation: 0 create new, 1 create always, 2 open existing,
    // 3 open always; flags: 0 none, 1 sequential scan, 2 random access. An index
    // outside its table fails the open. Opening an open file closes it first.
    [[nodiscard]] bool open(
        LPCWSTR path, unsigned access, unsigned share, unsigned creation, unsigned flags) override;
    // Opens an existing file for reading and random access with a handle that
    // a file mapping can take over (see release()); share as for open().
    [[nodiscard]] bool openForMapping(LPCWSTR path, unsigned share);
    // Hands the open handle to the caller, who closes it; this file is closed
    // after. INVALID_HANDLE_VALUE when it was not open.
    [[nodiscard]] HANDLE release();
    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] bool close() override;
    DWORD seek(LONG offset, unsigned origin) override;
    [[nodiscard]] DWORD read(void* buffer, DWORD count) override;
    [[nodiscard]] DWORD write(const void* buffer, DWORD count) override;
    DWORD size() override;
    [[nodiscard]] bool truncate(DWORD length) override;

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};
