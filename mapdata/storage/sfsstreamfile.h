// A stream file inside a mounted container, for the road network's page
// files, and the factory that picks it or a plain handle file.
//
// The stream file binds five of the module's entry points on its own: the
// first live object loads the module, the last one frees it. A missing module
// or entry point is shown to the user in a box; the objects then stay closed.
#pragma once

#include "foundation/filestream.h"

class SfsStreamFile final : public IFileStream {
public:
    SfsStreamFile();
    ~SfsStreamFile() override;
    SfsStreamFile(const SfsStreamFile&) = delete;
    SfsStreamFile& operator=(const SfsStreamFile&) = delete;

    // Only mode 0 (read an existing file) opens.
    bool open(const WCHAR* path, int mode) override;
    // The module's new position (INVALID_SET_FILE_POINTER, i.e. -1, on failure).
    LONG seek(LONG offset, int origin) override;
    bool read(void* buffer, DWORD count) override;
    bool readBytes(void* buffer, DWORD count) override;
    // False: containers are read only.
    bool write(const void* buffer, DWORD count) override;
    bool writeBytes(const void* buffer, DWORD count) override;
    bool isOpen() override;
    // -1: the object keeps no position.
    LONG tell() override;
    bool close() override;

    // Live objects; for tests.
    static int useCount();

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// A new stream file opened on `path` in `mode`: a SfsStreamFile when `sfs` is
// set, else a HandleFile. Returned also when it could not be opened (the
// caller tests isOpen, owns it and deletes it); null when none could be made.
[[nodiscard]] IFileStream* createFile(const WCHAR* path, int mode, bool sfs);
