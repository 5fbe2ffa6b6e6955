/*
 * Reads files inside mounted containers through module entry points that the live objects share.
 * The constructor and destructor keep a use count under one lock: the first object loads the
 * module and fills the pointers, the last frees it and clears them. In between, the file calls
 * test the pointer they need, so a failed binding turns into failure results. The factory at the
 * end creates a stream of either kind and opens it along the search path.
 */
#include "mapdata/storage/sfsstreamfile.h"

#include <mutex>
#include <new>
#include <string>

#include "platform/kernel/diagnostics.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/modules/cesfs.h"
#include "platform/modules/modules.h"

namespace {

struct StreamBinding {
    std::mutex lock; // guards the use count and, with it, loading and freeing
    int useCount = 0;
    HMODULE module;
    // Set while an object lives; its constructor took the lock after they were
    // written, so the objects read them without it.
    SFS_CreateFile_t createFile = nullptr;
    SFS_ReadFile_t readFile = nullptr;
    SFS_WriteFile_t writeFile = nullptr;
    SFS_SetFilePointer_t setFilePointer = nullptr;
    SFS_CloseHandle_t closeHandle = nullptr;
};

StreamBinding& binding()
{
    static platform::NeverDestroyed<StreamBinding> b; // outlives static file objects
    return *b;
}

constexpr const char16_t* kModuleName = u"ceSfs.dll";

// The given text, a line break and the system's text for the last error, in a
// box with the stop icon and the default caption.
void errorBox(const std::u16string& text)
{
    // Stays null when the system has no text for the error; the box then shows only the given text
    // and the line break.
    LPWSTR system = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        GetLastError(), 0, reinterpret_cast<LPWSTR>(&system), 0, nullptr);
    std::u16string message = text + u"\r\n" + (system ? system : u"");
    MessageBoxW(nullptr, message.c_str(), nullptr, MB_ICONHAND);
    if (system)
        LocalFree(system);
}

template <class F> void lookup(StreamBinding& b, const char16_t* name, F& out)
{
    // A missing entry point leaves its pointer null and the remaining lookups still run, so each
    // missing name gets its own box.
    out = reinterpret_cast<F>(GetProcAddressW(b.module, name));
    if (!out)
        errorBox(u"Cannot find function " + std::u16string(name) + u" in " + kModuleName + u"!");
}

} // namespace

SfsStreamFile::SfsStreamFile()
{
    StreamBinding& b = binding();
    std::lock_guard guard(b.lock);
    // After a failed load the module is tried again only once the count has returned to 0.
    if (b.useCount == 0) {
        b.module = LoadLibraryW(kModuleName);
        if (!b.module) {
            errorBox(u"Cannot load SFS32.DLL");
        } else {
            lookup(b, u"SFS_CreateFile", b.createFile);
            lookup(b, u"SFS_ReadFile", b.readFile);
            lookup(b, u"SFS_WriteFile", b.writeFile);
            lookup(b, u"SFS_SetFilePointer", b.setFilePointer);
            lookup(b, u"SFS_CloseHandle", b.closeHandle);
        }
    }
    ++b.useCount; // also after a failure: the next object does not try again
}

SfsStreamFile::~SfsStreamFile()
{
    // Must come before the count drops: closing needs closeHandle and a loaded module, and the
    // last object gives up both below.
    close();
    StreamBinding& b = binding();
    std::lock_guard guard(b.lock);
    if (--b.useCount == 0) {
        if (b.module)
            FreeLibrary(b.module);
        b.module = nullptr;
        // The pointers lead into the freed module; left set, they would pass the null tests of
        // later objects whose own load failed.
        b.createFile = nullptr;
        b.readFile = nullptr;
        b.writeFile = nullptr;
        b.setFilePointer = nullptr;
        b.closeHandle = nullptr;
    }
}

bool SfsStreamFile::open(const WCHAR* path, int mode)
{
    // Done before the arguments are checked, so a rejected mode or path also leaves the object
    // closed.
    close();
    StreamBinding& b = binding();
    if (mode != 0 || !path || !b.createFile)
        return false;
    m_handle = b.createFile(
        path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    return isOpen();
}

LONG SfsStreamFile::seek(LONG offset, int origin)
{
    StreamBinding& b = binding();
    if (!b.setFilePointer)
        return -1;
    // Any origin other than 0 and 1 counts from the end: seek(-16, 2) lands 16 bytes before it.
    DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
    // The high part is null, so the offset is a signed 32-bit distance.
    return static_cast<LONG>(b.setFilePointer(m_handle, offset, nullptr, method));
}

bool SfsStreamFile::read(void* buffer, DWORD count) { return readBytes(buffer, count); }

bool SfsStreamFile::readBytes(void* buffer, DWORD count)
{
    StreamBinding& b = binding();
    DWORD done = 0;
    if (!b.readFile)
        return false;
    // The byte count decides, not the call's own result: asking for 100 bytes with 60 left gives
    // false, although the buffer may already be partly filled.
    b.readFile(m_handle, buffer, count, &done, nullptr);
    return done == count;
}

bool SfsStreamFile::write(const void* /*buffer*/, DWORD /*count*/) { return false; }

bool SfsStreamFile::writeBytes(const void* /*buffer*/, DWORD /*count*/) { return false; }

bool SfsStreamFile::isOpen() { return m_handle != INVALID_HANDLE_VALUE; }

LONG SfsStreamFile::tell() { return -1; }

bool SfsStreamFile::close()
{
    StreamBinding& b = binding();
    if (isOpen() && b.closeHandle)
        b.closeHandle(m_handle);
    // Forgetting the handle makes a repeated close harmless, such as the destructor's after an
    // explicit one.
    m_handle = INVALID_HANDLE_VALUE;
    return true;
}

int SfsStreamFile::useCount()
{
    StreamBinding& b = binding();
    std::lock_guard guard(b.lock);
    return b.useCount;
}

IFileStream* createFile(const WCHAR* path, int mode, bool sfs)
{
    // The casts give both branches the common type that the conditional operator needs.
    IFileStream* file = sfs ? static_cast<IFileStream*>(new (std::nothrow) SfsStreamFile)
                            : static_cast<IFileStream*>(new (std::nothrow) HandleFile);
    if (file)
        static_cast<void>(openOnSearchPath(*file, path, mode)); // the caller tests isOpen
    return file;
}
