// Files inside mounted containers, read through the container module.
#pragma once

#include "mapdata/cache/containerfile.h"
#include "mapdata/cache/irandomfile.h"
#include "platform/files/fileapi.h"
#include "platform/wintypes.h"

// The open modes are the tables of mapdata/cache/containerfile.h.

// The module's file handle, held by value; INVALID_HANDLE_VALUE when closed.
class SfsHandle {
public:
    // False when the module is not bound, an index lies outside its table or
    // the module cannot open the file.
    [[nodiscard]] bool open(LPCWSTR path, unsigned access, unsigned share, unsigned creation, unsigned flags);
    [[nodiscard]] bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Bytes read; 0 when the read failed.
    [[nodiscard]] DWORD read(void* buffer, DWORD count) const;
    // True for a handle that was closed already; closed afterwards either way.
    [[nodiscard]] bool close();
    // The size; the position is kept. 0 when the module cannot tell.
    DWORD size() const;
    HANDLE value() const { return m_handle; }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// A file inside a container. Read only in practice: the module refuses to
// write, and truncate is not supported.
class SfsFile final : public IRandomFile {
public:
    SfsFile() = default;
    ~SfsFile() override;
    SfsFile(const SfsFile&) = delete;
    SfsFile& operator=(const SfsFile&) = delete;

    [[nodiscard]] bool open(
        LPCWSTR path, unsigned access, unsigned share, unsigned creation, unsigned flags) override;
    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] bool close() override;
    // origin 1 from the current position, 2 from the end, any other from the
    // start. The new position (INVALID_SET_FILE_POINTER on failure).
    DWORD seek(LONG offset, unsigned origin) override;
    [[nodiscard]] DWORD read(void* buffer, DWORD count) override;
    [[nodiscard]] DWORD write(const void* buffer, DWORD count) override;
    DWORD size() override;
    [[nodiscard]] bool truncate(DWORD length) override;

private:
    SfsHandle m_handle;
};

// The container files that the binding installs in the cache: SfsFile objects.
IContainerFiles& sfsContainerFiles();
