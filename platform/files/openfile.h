// Open files shared by the file handles, mappings and C runtime streams:
// the file object behind a handle and the process-wide table of open files
// that enforces share modes. Internal to platform/files.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

namespace platform::crt {
struct WFILE;
}

namespace platform::files_detail {

struct FileKey {
    dev_t dev;
    ino_t ino;
    friend bool operator==(const FileKey&, const FileKey&) = default;
};

inline FileKey keyOf(const struct stat& st) { return FileKey { st.st_dev, st.st_ino }; }

// One open of a file (a handle or a stream): its access (GENERIC_READ,
// GENERIC_WRITE) and share mode (FILE_SHARE_*), entered into the table of
// open files while it lives.
class OpenRecord {
public:
    OpenRecord() = default;
    OpenRecord(const OpenRecord&) = delete;
    OpenRecord& operator=(const OpenRecord&) = delete;
    ~OpenRecord() { release(); }

    // Enters the open; false with ERROR_SHARING_VIOLATION when an open of the
    // same file forbids the access or holds an access this share mode forbids.
    [[nodiscard]] bool acquire(FileKey key, DWORD access, DWORD share);
    void release();

    bool held() const { return m_held; }
    FileKey key() const { return m_key; }
    DWORD access() const { return m_access; }
    DWORD share() const { return m_share; }

private:
    FileKey m_key {};
    DWORD m_access = 0;
    DWORD m_share = 0;
    bool m_held = false;
};

// True when every open of the file allows it to be deleted or renamed. The
// caller's own open `except`, when it is one of the file's, is not counted.
[[nodiscard]] bool mayDelete(FileKey key, const OpenRecord* except = nullptr);

// Views of a file's mappings: while one exists the file cannot be cut short.
void addMappedView(FileKey key);
void removeMappedView(FileKey key);
[[nodiscard]] bool isMapped(FileKey key);

class FileObject : public KernelObject {
public:
    FileObject()
        : KernelObject(HandleKind::File)
    {
    }
    ~FileObject() override;

    int fd = -1;
    DWORD access = 0;
    bool deleteOnClose = false;
    // Opened by CreateFileForMappingW: the mapping made from it closes it.
    bool forMapping = false;
    std::string hostPath;
    OpenRecord record;
};

// The file object behind a handle, or null with ERROR_INVALID_HANDLE.
[[nodiscard]] std::shared_ptr<FileObject> fileFromHandle(HANDLE h);

// Opens a device path as CreateFileW does and returns the object (not yet in
// the handle table), or null with the last error set.
[[nodiscard]] std::shared_ptr<FileObject> openFile(
    const char16_t* devicePath, DWORD access, DWORD share, DWORD disposition, DWORD flagsAndAttributes);

// The open of a C runtime stream; null for a null stream.
[[nodiscard]] const OpenRecord* recordOf(const platform::crt::WFILE* stream);

// 100-nanosecond intervals since 1601 from a host time, and back.
FILETIME fileTimeFrom(const struct timespec& ts);
struct timespec timespecFrom(const FILETIME& ft);

// Windows attributes of a host file.
DWORD attributesOf(const struct stat& st);

} // namespace platform::files_detail

template <> struct std::hash<platform::files_detail::FileKey> {
    std::size_t operator()(const platform::files_detail::FileKey& k) const noexcept
    {
        return std::hash<unsigned long long>()(
            static_cast<unsigned long long>(k.ino) * 1000003u ^ static_cast<unsigned long long>(k.dev));
    }
};
