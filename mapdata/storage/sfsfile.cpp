/*
 * Reads files inside mounted containers through functions that a separately loaded module
 * supplies. Each operation that needs the module asks for its entry points and fails with its own
 * error value when there are none. The handle class owns the raw handle and does the opening,
 * reading, closing and sizing; the file class adds seeking and writing and fits it to the
 * random-file interface, whose objects the factory at the end creates.
 */
#include "mapdata/storage/sfsfile.h"

#include <iterator>
#include <new>

#include "mapdata/storage/sfslibrary.h"
#include "platform/kernel/neverdestroyed.h"

bool SfsHandle::open(LPCWSTR path, unsigned access, unsigned share, unsigned creation, unsigned flags)
{
    const SfsLibrary::EntryPoints* sfs = SfsLibrary::entryPoints();
    if (!sfs)
        return false;
    // The arguments are indices into tables of flag values, so each is checked against its table
    // before use.
    if (access >= std::size(kSfsAccess) || share >= std::size(kSfsShare)
        || creation >= std::size(kSfsCreation) || flags >= std::size(kSfsFlags)) {
        m_handle = INVALID_HANDLE_VALUE;
        return false;
    }
    m_handle = sfs->createFile(path, kSfsAccess[access], kSfsShare[share], nullptr, kSfsCreation[creation],
        kSfsFlags[flags], nullptr);
    return m_handle != INVALID_HANDLE_VALUE;
}

DWORD SfsHandle::read(void* buffer, DWORD count) const
{
    const SfsLibrary::EntryPoints* sfs = SfsLibrary::entryPoints();
    DWORD done = 0;
    // A failed read and the end of the file both give 0, so callers cannot tell them apart by the
    // count.
    if (sfs && !sfs->readFile(m_handle, buffer, count, &done, nullptr))
        return 0;
    return done;
}

bool SfsHandle::close()
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return true;
    const SfsLibrary::EntryPoints* sfs = SfsLibrary::entryPoints();
    bool closed = sfs && sfs->closeHandle(m_handle) != 0;
    // Forgotten even when the module reports failure, so a second close does nothing and returns
    // true.
    m_handle = INVALID_HANDLE_VALUE;
    return closed;
}

DWORD SfsHandle::size() const
{
    const SfsLibrary::EntryPoints* sfs = SfsLibrary::entryPoints();
    if (!sfs)
        return 0;
    // The size is found by moving to the end, so the current position is saved first and restored
    // afterwards. No other read or seek on this handle may come in between. A result of 0 means
    // empty or failed.
    DWORD position = sfs->setFilePointer(m_handle, 0, nullptr, FILE_CURRENT);
    if (position == INVALID_SET_FILE_POINTER)
        return 0;
    DWORD size = sfs->setFilePointer(m_handle, 0, nullptr, FILE_END);
    sfs->setFilePointer(m_handle, static_cast<LONG>(position), nullptr, FILE_BEGIN);
    return size == INVALID_SET_FILE_POINTER ? 0 : size;
}

// The handle is gone whether or not the module closed it; nothing is left to
// report it to.
SfsFile::~SfsFile() { static_cast<void>(m_handle.close()); }

bool SfsFile::open(LPCWSTR path, unsigned access, unsigned share, unsigned creation, unsigned flags)
{
    static_cast<void>(m_handle.close()); // an object reopened keeps no stray handle
    return m_handle.open(path, access, share, creation, flags);
}

bool SfsFile::isOpen() const { return m_handle.isOpen(); }

bool SfsFile::close() { return m_handle.close(); }

DWORD SfsFile::seek(LONG offset, unsigned origin)
{
    const SfsLibrary::EntryPoints* sfs = SfsLibrary::entryPoints();
    if (!sfs)
        return INVALID_SET_FILE_POINTER;
    // 1 is relative to the current position, 2 to the end; any other origin counts from the start.
    DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
    return sfs->setFilePointer(m_handle.value(), offset, nullptr, method);
}

DWORD SfsFile::read(void* buffer, DWORD count) { return m_handle.read(buffer, count); }

DWORD SfsFile::write(const void* buffer, DWORD count)
{
    const SfsLibrary::EntryPoints* sfs = SfsLibrary::entryPoints();
    DWORD done = 0;
    if (!sfs || !sfs->writeFile(m_handle.value(), buffer, count, &done, nullptr))
        return 0;
    return done;
}

DWORD SfsFile::size() { return m_handle.size(); }

// Always refused; the length is ignored and the file stays as it is.
bool SfsFile::truncate(DWORD /*length*/) { return false; }

IContainerFiles& sfsContainerFiles()
{
    class Files final : public IContainerFiles {
    public:
        std::unique_ptr<IRandomFile> newFile() override
        {
            // Out of memory gives an empty pointer instead of an exception, so callers must test
            // the result.
            return std::unique_ptr<IRandomFile>(new (std::nothrow) SfsFile);
        }
    };
    static platform::NeverDestroyed<Files> files;
    return *files;
}
