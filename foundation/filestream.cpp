/*
 * Implements one file interface in three ways: HandleFile works on a Win32 handle, StdioFile on a
 * C stream, and MemoryFile, built on StdioFile, loads the whole file in open() and then reads from
 * its buffer. In the first two the mode number picks a table row that says how to open; MemoryFile
 * takes mode 0 alone. Each open() closes what was open before, so an object can be used again, and
 * a failed one leaves it closed.
 */
#include "foundation/filestream.h"

#include "foundation/heap.h"

#include <cstring>

using platform::crt::fclose;
using platform::crt::fread;
using platform::crt::fseek;
using platform::crt::ftell;
using platform::crt::fwrite;

// The path goes to open() as given; no other folder is tried here. The answer is isOpen()'s, not
// open()'s own.
bool openOnSearchPath(IFileStream& file, const WCHAR* path, int mode)
{
    // Whatever the old file's close reports, the new open decides.
    static_cast<void>(file.close());
    static_cast<void>(file.open(path, mode));
    return file.isOpen();
}

// ---------------------------------------------------------------------------
// HandleFile

namespace {

struct HandleMode {
    DWORD access;
    // OPEN_ALWAYS makes a missing file and keeps an existing one's content; TRUNCATE_EXISTING
    // (modes 3 and 5) fails when the file is missing.
    DWORD disposition;
    DWORD flags;
};

// Mode 1 opens for writing without emptying the file (unlike the stream
// file's "wb"); nothing writes through it in that mode.
constexpr HandleMode kHandleModes[] = {
    { GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL },
    { GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL },
    { GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL },
    { GENERIC_READ | GENERIC_WRITE, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL },
    { GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE },
    { GENERIC_READ | GENERIC_WRITE, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE },
};
// The number of rows in both kHandleModes and kStdioModes. The mode is checked against it before
// indexing, so the tables and this number must change together.
constexpr int kModeCount = 6;

DWORD moveMethod(int origin) { return origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END; }

} // namespace

// A destructor has nobody to report a failed close to.
HandleFile::~HandleFile() { static_cast<void>(close()); }

bool HandleFile::open(const WCHAR* path, int mode)
{
    static_cast<void>(close());
    if (!path || mode < 0 || mode >= kModeCount)
        return false;
    const HandleMode& m = kHandleModes[mode];
    m_handle = CreateFileW(
        path, m.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, m.disposition, m.flags, nullptr);
    return isOpen();
}

LONG HandleFile::seek(LONG offset, int origin)
{
    // The new position from the start of the file; a failed move gives 0xFFFFFFFF, which becomes
    // -1.
    return static_cast<LONG>(SetFilePointer(m_handle, offset, nullptr, moveMethod(origin)));
}

bool HandleFile::read(void* buffer, DWORD count) { return readBytes(buffer, count); }

bool HandleFile::readBytes(void* buffer, DWORD count)
{
    DWORD done = 0;
    if (!ReadFile(m_handle, buffer, count, &done, nullptr))
        return false;
    // ReadFile also succeeds with fewer bytes at the end of the file: 100 asked for with 40 left
    // gives false, though those 40 are in the buffer and the position has moved.
    return done == count;
}

bool HandleFile::write(const void* buffer, DWORD count) { return writeBytes(buffer, count); }

bool HandleFile::writeBytes(const void* buffer, DWORD count)
{
    DWORD done = 0;
    return WriteFile(m_handle, buffer, count, &done, nullptr) != FALSE;
}

bool HandleFile::isOpen() { return m_handle != INVALID_HANDLE_VALUE; }

LONG HandleFile::tell() { return static_cast<LONG>(SetFilePointer(m_handle, 0, nullptr, FILE_CURRENT)); }

bool HandleFile::close()
{
    if (m_handle != INVALID_HANDLE_VALUE) {
        CloseHandle(m_handle);
        // Marks the object closed, so that a second close(), such as the destructor's, does not
        // close the handle again.
        m_handle = INVALID_HANDLE_VALUE;
    }
    return true;
}

// ---------------------------------------------------------------------------
// StdioFile

namespace {

// The first mode, and the one tried when it fails (or null). Modes 4 and 5
// differ from 2 and 3 only in deletion on close, which streams do not have.
struct StdioMode {
    const WCHAR* first;
    const WCHAR* fallback;
};

// Rows by mode number. For mode 2, "r+b" keeps an existing file's content but fails on a missing
// one, which "w+b" then makes. Mode 3 makes a missing file too, where HandleFile's fails.
constexpr StdioMode kStdioModes[] = {
    { u"rb", nullptr },
    { u"wb", nullptr },
    { u"r+b", u"w+b" },
    { u"w+b", nullptr },
    { u"r+b", u"w+b" },
    { u"w+b", nullptr },
};

int seekOrigin(int origin) { return origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END; }

} // namespace

StdioFile::~StdioFile() { static_cast<void>(StdioFile::close()); }

bool StdioFile::open(const WCHAR* path, int mode)
{
    // Named with its class because MemoryFile, which calls this open(), has a close() of its own.
    static_cast<void>(StdioFile::close());
    if (!path || mode < 0 || mode >= kModeCount)
        return false;
    const StdioMode& m = kStdioModes[mode];
    m_stream = _wfopen(path, m.first);
    if (!m_stream && m.fallback)
        m_stream = _wfopen(path, m.fallback);
    return m_stream != nullptr;
}

LONG StdioFile::seek(LONG offset, int origin)
{
    if (!m_stream)
        return -1;
    // fseek gives 0 for success, not the new position that HandleFile::seek gives.
    return fseek(m_stream, offset, seekOrigin(origin));
}

bool StdioFile::read(void* buffer, DWORD count) { return readBytes(buffer, count); }

bool StdioFile::readBytes(void* buffer, DWORD count)
{
    if (!m_stream)
        return false;
    return fread(buffer, 1, count, m_stream) == count;
}

bool StdioFile::write(const void* buffer, DWORD count) { return writeBytes(buffer, count); }

bool StdioFile::writeBytes(const void* buffer, DWORD count)
{
    if (!m_stream)
        return false;
    return fwrite(buffer, 1, count, m_stream) == count;
}

bool StdioFile::isOpen() { return m_stream != nullptr; }

LONG StdioFile::tell()
{
    if (!m_stream)
        return -1;
    return static_cast<LONG>(ftell(m_stream));
}

bool StdioFile::close()
{
    if (m_stream) {
        fclose(m_stream);
        m_stream = nullptr;
    }
    return true;
}

// ---------------------------------------------------------------------------
// MemoryFile

MemoryFile::~MemoryFile() { static_cast<void>(MemoryFile::close()); }

bool MemoryFile::open(const WCHAR* path, int mode)
{
    static_cast<void>(MemoryFile::close());
    if (mode != 0 || !StdioFile::open(path, 0))
        return false;

    // The whole file or nothing: a file too large for a 32-bit position, a
    // failed allocation or a short read leave the object closed.
    bool ok = false;
    if (fseek(m_stream, 0, SEEK_END) == 0) {
        long size = ftell(m_stream);
        if (size >= 0 && size <= 0x7FFFFFFF && fseek(m_stream, 0, SEEK_SET) == 0) {
            m_buffer = static_cast<std::uint8_t*>(heapMalloc(static_cast<std::size_t>(size)));
            if (m_buffer) {
                m_size = static_cast<DWORD>(size);
                // An empty file needs no read; it opens only if heapMalloc gives a non-null block
                // for 0 bytes, since the pointer marks success.
                ok = size == 0 || fread(m_buffer, 1, m_size, m_stream) == m_size;
            }
        }
    }
    // The stream was only read; the buffer holds the content now.
    static_cast<void>(StdioFile::close());
    if (!ok)
        static_cast<void>(MemoryFile::close());
    m_position = 0;
    return ok;
}

// The position is not checked against the size here: one outside 0 to m_size makes isOpen() false
// and reads fail until a later seek brings it back. The result depends on the origin: 0, the old
// position, or the new one.
LONG MemoryFile::seek(LONG offset, int origin)
{
    if (origin == 0) {
        m_position = offset;
        return 0;
    }
    if (origin == 1) {
        std::int64_t old = m_position;
        m_position += offset;
        return static_cast<LONG>(old);
    }
    // The offset counts back from the end: 10 in a file of 100 bytes gives position 90.
    m_position = static_cast<std::int64_t>(m_size) - offset;
    return static_cast<LONG>(m_position);
}

bool MemoryFile::read(void* buffer, DWORD count) { return readBytes(buffer, count); }

bool MemoryFile::readBytes(void* buffer, DWORD count)
{
    // isOpen() comes first, as it makes sure that m_position is within 0 to m_size before the
    // subtraction. At position 90 of 100, a count of 10 is read and 11 is refused, with the
    // position unchanged.
    if (!isOpen() || count > m_size - m_position)
        return false;
    if (count != 0) {
        std::memcpy(buffer, m_buffer + m_position, count);
        m_position += count;
    }
    return true;
}

bool MemoryFile::write(const void*, DWORD) { return false; }

bool MemoryFile::writeBytes(const void*, DWORD) { return false; }

bool MemoryFile::isOpen() { return m_buffer != nullptr && m_position >= 0 && m_position <= m_size; }

LONG MemoryFile::tell() { return static_cast<LONG>(m_position); }

bool MemoryFile::close()
{
    heapFree(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
    m_position = 0;
    return StdioFile::close();
}
