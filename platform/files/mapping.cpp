/*
 * Serves the Windows file mapping calls with mmap. A file handle becomes a mapping object in the
 * handle table, and each view of it is entered under its base address in one process-wide, locked
 * table, where unmapping finds the length munmap needs. A view holds its mapping and the mapping
 * holds its file, so the descriptor stays open while a view needs it. Each view is also announced
 * under the file's key while it exists.
 */
#include "platform/files/mapping.h"

#include "platform/files/devicepath.h"
#include "platform/files/openfile.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

using namespace platform;
using namespace platform::files_detail;

namespace {

class MappingObject : public KernelObject {
public:
    MappingObject()
        : KernelObject(HandleKind::FileMapping)
    {
    }

    // The object behind the number is compared with `file`, so a number that no longer leads to
    // this file is left alone. Holding `file` keeps its address from being used for another
    // object, which makes the comparison reliable.
    void onHandleClosed() override
    {
        // The file handle from CreateFileForMappingW belongs to the mapping.
        // When its holder closed it meanwhile, nothing is left to do.
        if (ownedFileHandle != 0 && handles::lookup(ownedFileHandle) == file)
            static_cast<void>(handles::remove(ownedFileHandle));
    }

    std::shared_ptr<FileObject> file;
    // Bytes covered, fixed at creation. Never 0 in a mapping that has a handle, since an empty
    // file is refused.
    unsigned long long size = 0;
    bool writable = false;
    // 0 when the file came from an ordinary handle, which its holder closes.
    std::uint32_t ownedFileHandle = 0;
};

// What unmapping needs beyond the address: the length for munmap, and the mapping to keep alive
// until then.
struct View {
    std::size_t length;
    std::shared_ptr<MappingObject> mapping;
};

struct ViewTable {
    std::mutex lock;
    std::map<const void*, View> views;
};

ViewTable& viewTable()
{
    static platform::NeverDestroyed<ViewTable> t;
    return *t;
}

// Takes the key from the open's record, so adding and removing a view name the same file.
FileKey keyOfFile(const FileObject& file) { return file.record.key(); }

} // namespace

HANDLE CreateFileForMappingW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
    LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    std::shared_ptr<FileObject> file
        = openFile(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
    if (!file)
        return INVALID_HANDLE_VALUE;
    file->forMapping = true;
    // Inserting the handle may change the last error; the value openFile left is put back for
    // callers that read it after success.
    DWORD error = GetLastError();
    std::uint32_t id = handles::insert(std::move(file));
    if (id == 0) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(error);
    return HANDLE::fromId(id);
}

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
    DWORD dwMaximumSizeLow, LPCWSTR lpName)
{
    if (lpName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::shared_ptr<FileObject> file = fileFromHandle(hFile);
    if (!file)
        return nullptr;
    // Flags above the low byte are ignored: 0x8000004 counts as 0x04, PAGE_READWRITE.
    DWORD protect = flProtect & 0xFF;
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool writable = protect == PAGE_READWRITE;
    // Reading is required even for a writable mapping, because mmap needs a descriptor open for
    // reading.
    if (!(file->access & GENERIC_READ) || (writable && !(file->access & GENERIC_WRITE))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat st;
    if (::fstat(file->fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        return nullptr;
    }
    unsigned long long fileSize = static_cast<unsigned long long>(st.st_size);
    unsigned long long size = (static_cast<unsigned long long>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    if (size == 0) {
        if (fileSize == 0) {
            SetLastError(ERROR_FILE_INVALID);
            return nullptr;
        }
        size = fileSize;
    } else if (size > fileSize) {
        if (!writable) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // The file grows now, since touching a mapped page past its end would raise SIGBUS. A size
        // below the file's maps only its start and cuts nothing.
        if (::ftruncate(file->fd, static_cast<off_t>(size)) != 0) {
            setLastErrorFromErrno(errno);
            return nullptr;
        }
    }

    auto mapping = std::make_shared<MappingObject>();
    mapping->file = file;
    mapping->size = size;
    mapping->writable = writable;
    if (file->forMapping)
        mapping->ownedFileHandle = hFile.id();
    std::uint32_t id = handles::insert(std::move(mapping));
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A caller that tests for ERROR_ALREADY_EXISTS after success finds no stale error.
    SetLastError(ERROR_SUCCESS);
    return HANDLE::fromId(id);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
    DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap)
{
    std::shared_ptr<MappingObject> mapping
        = handles::lookupAs<MappingObject>(hFileMappingObject.id(), HandleKind::FileMapping);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // FILE_MAP_ALL_ACCESS contains the FILE_MAP_COPY bit, so it is excluded by its exact value;
    // otherwise its writes would go to a private copy and miss the file.
    const bool copy = (dwDesiredAccess & FILE_MAP_COPY) != 0 && dwDesiredAccess != FILE_MAP_ALL_ACCESS;
    const bool write = !copy && (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    // A copy view is allowed on a read-only mapping, because its writes stay in private pages.
    if (!(dwDesiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY))
        || (write && !mapping->writable)) {
        SetLastError(dwDesiredAccess == 0 ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    unsigned long long offset = (static_cast<unsigned long long>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    // The offset is tested against the size first, so the subtraction cannot wrap. With a size of
    // 0x18000 and an offset of 0x10000, 0x8000 bytes remain: a count of 0x9000 fails, and a count
    // of 0 maps all 0x8000.
    if (offset % kMapViewGranularity != 0 || offset >= mapping->size
        || dwNumberOfBytesToMap > mapping->size - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::size_t length
        = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : static_cast<std::size_t>(mapping->size - offset);
    int protection = PROT_READ | ((write || copy) ? PROT_WRITE : 0);
    void* base = ::mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, mapping->file->fd,
        static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : errorFromErrno(errno));
        return nullptr;
    }
    // Must precede the insertion below, which moves `mapping` away.
    addMappedView(keyOfFile(*mapping->file));
    ViewTable& t = viewTable();
    std::lock_guard guard(t.lock);
    t.views.insert_or_assign(base, View { length, std::move(mapping) });
    return base;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress)
{
    // Declared outside the locked block so that the last reference to the mapping is dropped after
    // the lock is released.
    View view;
    {
        ViewTable& t = viewTable();
        std::lock_guard guard(t.lock);
        auto it = t.views.find(lpBaseAddress);
        if (it == t.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        // Erased before munmap: once the range is free, another thread's mmap may receive the same
        // address, and a later erase would remove that new view.
        t.views.erase(it);
    }
    ::munmap(const_cast<void*>(lpBaseAddress), view.length);
    removeMappedView(keyOfFile(*view.mapping->file));
    // Dropping `view` here may close the mapping and its file.
    return TRUE;
}
