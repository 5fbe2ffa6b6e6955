/*
 * Implements wide-character stdio on top of the host's FILE streams, for files opened through the
 * platform's openFile. _wfopen joins a host stream, a file object and a text flag into a WFILE and
 * enters it in a locked table, which _flushall walks and fclose removes it from. Newline and code
 * page translation happen here and not in the host stream: the reading and writing functions
 * branch on the flag, and text output passes through putBytes. Where a platform call fails, its
 * last error is translated into errno.
 */
#include "platform/files/wstdio.h"

#include "platform/files/devicepath.h"
#include "platform/files/fileapi.h"
#include "platform/files/openfile.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/text/codepage.h"
#include "platform/text/wprintf.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>
#include <unordered_set>

namespace platform::crt {

// Created by _wfopen and deleted by fclose. The host stream owns the descriptor, while the file
// object stays on for its record.
struct WFILE {
    std::FILE* stream = nullptr;
    std::shared_ptr<platform::files_detail::FileObject> file;
    bool text = true;
};

} // namespace platform::crt

using namespace platform;
using namespace platform::files_detail;

namespace {

struct StreamTable {
    // Guards the set; _flushall keeps it for the whole walk.
    std::mutex lock;
    std::unordered_set<WFILE*> streams;
};

StreamTable& streamTable()
{
    // Never destroyed: objects destroyed at program end may still close,
    // write and rename files.
    static platform::NeverDestroyed<StreamTable> t;
    return *t;
}

// Call this straight after the failing function, before another call replaces the last error.
// Codes without a case become EINVAL.
int errnoFromLastError()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
        return ENOMEM;
    default:
        return EINVAL;
    }
}

struct Mode {
    DWORD access = 0;
    DWORD disposition = 0;
    bool append = false;
    bool text = true;
    const char* hostMode = nullptr;
};

// Accepts the first letter, then at most one '+' and one of 'b' or 't' in either order: "rb+" and
// "r+b" are equal, while "rbt" and "r++" are refused. Without a kind letter the stream is text.
bool parseMode(const WCHAR* mode, Mode& out)
{
    if (!mode)
        return false;
    bool plus = false;
    switch (mode[0]) {
    case u'r':
        out.disposition = OPEN_EXISTING;
        break;
    case u'w':
        out.disposition = CREATE_ALWAYS;
        break;
    case u'a':
        out.disposition = OPEN_ALWAYS;
        out.append = true;
        break;
    default:
        return false;
    }
    bool sawKind = false;
    for (const WCHAR* p = mode + 1; *p; ++p) {
        if (*p == u'+' && !plus) {
            plus = true;
        } else if ((*p == u'b' || *p == u't') && !sawKind) {
            sawKind = true;
            out.text = *p == u't';
        } else {
            return false;
        }
    }
    if (mode[0] == u'r') {
        out.access = plus ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        // The host mode never carries 'b' or 't', since translation depends on the WFILE's text
        // flag alone.
        out.hostMode = plus ? "r+" : "r";
    } else if (mode[0] == u'w') {
        out.access = plus ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        out.hostMode = plus ? "w+" : "w";
    } else {
        out.access = plus ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        out.hostMode = plus ? "a+" : "a";
    }
    return true;
}

// Sets errno for the caller on failure. The check reads the object itself, so the pointer must not
// have been through fclose.
bool valid(WFILE* stream)
{
    if (!stream || !stream->stream) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// Writes 8-bit text, turning "\n" into CR LF in text mode.
bool putBytes(WFILE* stream, const char* bytes, std::size_t count)
{
    if (!stream->text)
        return std::fwrite(bytes, 1, count, stream->stream) == count;
    // Writes the run before each newline in one call, then the pair: "a\nb" goes out as "a", CR
    // LF, "b". A CR already in the text is kept, so "\r\n" becomes CR CR LF.
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != '\n')
            continue;
        if (std::fwrite(bytes + start, 1, i - start, stream->stream) != i - start
            || std::fwrite("\r\n", 1, 2, stream->stream) != 2)
            return false;
        start = i + 1;
    }
    return std::fwrite(bytes + start, 1, count - start, stream->stream) == count - start;
}

// Writes wide text in the stream's form; false on a write error.
bool putWide(WFILE* stream, std::u16string_view text)
{
    if (!stream->text) {
        std::string bytes;
        bytes.reserve(text.size() * 2);
        // Low byte first, and newlines stay as they are; fgetws puts the bytes together in the
        // same order.
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        return std::fwrite(bytes.data(), 1, bytes.size(), stream->stream) == bytes.size();
    }
    // Converts before the newline step, because putBytes works on 8-bit text.
    std::string bytes = toNarrow(text, CP_ACP);
    return putBytes(stream, bytes.data(), bytes.size());
}

} // namespace

WFILE* _wfopen(const WCHAR* filename, const WCHAR* mode)
{
    Mode parsed;
    if (!filename || !parseMode(mode, parsed)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        errno = EINVAL;
        return nullptr;
    }
    std::shared_ptr<FileObject> file = openFile(filename, parsed.access, FILE_SHARE_READ | FILE_SHARE_WRITE,
        parsed.disposition, FILE_ATTRIBUTE_NORMAL);
    if (!file) {
        errno = errnoFromLastError();
        return nullptr;
    }
    // With O_APPEND each write lands at the end of the file, even after an fseek.
    if (parsed.append) {
        int flags = ::fcntl(file->fd, F_GETFL);
        ::fcntl(file->fd, F_SETFL, flags | O_APPEND);
    }
    // The stream takes over the descriptor; the file object keeps the open
    // in the table of open files until the stream is closed.
    std::FILE* host = ::fdopen(file->fd, parsed.hostMode);
    if (!host) {
        // Saved first, as setting the last error may change errno.
        int err = errno;
        platform::setLastErrorFromErrno(err);
        errno = err;
        return nullptr;
    }
    // The host stream is now the descriptor's only owner, which is why the failure path below
    // closes it through std::fclose.
    file->fd = -1;
    WFILE* stream = new (std::nothrow) WFILE;
    if (!stream) {
        std::fclose(host);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        errno = ENOMEM;
        return nullptr;
    }
    stream->stream = host;
    stream->file = std::move(file);
    stream->text = parsed.text;
    StreamTable& t = streamTable();
    std::lock_guard guard(t.lock);
    t.streams.insert(stream);
    return stream;
}

// The record lies inside the stream's file object, so the pointer must not be used after fclose. A
// null stream gives null.
const OpenRecord* platform::files_detail::recordOf(const WFILE* stream)
{
    return stream && stream->file ? &stream->file->record : nullptr;
}

// Holding the lock keeps fclose from closing a stream during the walk. The result is the number of
// open streams, whether or not their flushes succeeded.
int _flushall()
{
    StreamTable& t = streamTable();
    std::lock_guard guard(t.lock);
    for (WFILE* stream : t.streams)
        std::fflush(stream->stream);
    return static_cast<int>(t.streams.size());
}

int _wremove(const WCHAR* path)
{
    if (DeleteFileW(path))
        return 0;
    errno = errnoFromLastError();
    return -1;
}

// An existing newName makes the move fail, and errno becomes EEXIST.
int _wrename(const WCHAR* oldName, const WCHAR* newName)
{
    if (MoveFileW(oldName, newName))
        return 0;
    errno = errnoFromLastError();
    return -1;
}

namespace platform::crt {

// The stream leaves the table first, so _flushall can no longer reach it when the host stream
// closes. The WFILE is deleted even when the close reports an error, so the pointer is dead either
// way.
int fclose(WFILE* stream)
{
    if (!valid(stream))
        return EOF;
    {
        StreamTable& t = streamTable();
        std::lock_guard guard(t.lock);
        t.streams.erase(stream);
    }
    // Leave the table of open files before the inode can be freed and
    // handed to a new file.
    stream->file->record.release();
    int result = std::fclose(stream->stream);
    delete stream;
    return result == 0 ? 0 : EOF;
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, WFILE* stream)
{
    if (!valid(stream) || size == 0 || count == 0)
        return 0;
    // The division tests whether size * count would wrap without computing the product.
    if (!buffer || count > static_cast<std::size_t>(-1) / size) {
        errno = EINVAL;
        return 0;
    }
    if (!stream->text)
        return std::fread(buffer, size, count, stream->stream);

    // Text mode: CR LF becomes "\n".
    char* out = static_cast<char*>(buffer);
    // Counts characters after translation, so more bytes may leave the file than reach the buffer.
    std::size_t wanted = size * count;
    std::size_t got = 0;
    std::FILE* f = stream->stream;
    // One lock for the whole loop allows the unlocked reads and keeps a CR and the byte after it
    // together.
    flockfile(f);
    while (got < wanted) {
        int c = getc_unlocked(f);
        if (c == EOF)
            break;
        if (c == '\r') {
            // Looks one byte ahead and puts it back unless it is LF, so a lone CR survives, also
            // at the end of the file. CR CR LF gives "\r\n", the reverse of what putBytes writes.
            int next = getc_unlocked(f);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                ungetc(next, f);
        }
        out[got++] = static_cast<char>(c);
    }
    funlockfile(f);
    // Counts complete items only: 10 characters with size 4 give 2, though the last 2 characters
    // are in the buffer as well.
    return got / size;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, WFILE* stream)
{
    if (!valid(stream) || size == 0 || count == 0)
        return 0;
    if (!buffer || count > static_cast<std::size_t>(-1) / size) {
        errno = EINVAL;
        return 0;
    }
    if (!stream->text)
        return std::fwrite(buffer, size, count, stream->stream);
    // Text mode reports all items or none; the added CRs are not counted.
    return putBytes(stream, static_cast<const char*>(buffer), size * count) ? count : 0;
}

int fseek(WFILE* stream, long offset, int origin)
{
    if (!valid(stream))
        return -1;
    // Offsets are raw file bytes, so in text mode each CR LF counts as two.
    return std::fseek(stream->stream, offset, origin) == 0 ? 0 : -1;
}

long ftell(WFILE* stream)
{
    if (!valid(stream))
        return -1;
    return std::ftell(stream->stream);
}

int feof(WFILE* stream)
{
    if (!valid(stream))
        return 0;
    return std::feof(stream->stream) ? 1 : 0;
}

int fflush(WFILE* stream)
{
    // A null stream is an error here and does not flush everything, as the host's fflush would;
    // _flushall does that.
    if (!valid(stream))
        return EOF;
    return std::fflush(stream->stream) == 0 ? 0 : EOF;
}

WCHAR* fgetws(WCHAR* buffer, int n, WFILE* stream)
{
    if (!valid(stream) || !buffer || n <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    if (n == 1) {
        buffer[0] = 0; // room for the terminator only
        return buffer;
    }
    std::FILE* f = stream->stream;
    int stored = 0;
    // Tells the end of the file before any character, which returns null, from a last line without
    // a newline.
    bool any = false;
    flockfile(f);
    if (stream->text) {
        // Collect the line's bytes, then convert them in one go.
        char bytes[256];
        int pending = 0;
        auto flush = [&]() {
            if (pending == 0)
                return;
            // Conversion may change the length, so the copy checks the room in buffer again.
            std::u16string wide = toWide(std::string_view(bytes, static_cast<std::size_t>(pending)), CP_ACP);
            for (char16_t c : wide) {
                if (stored < n - 1)
                    buffer[stored++] = c;
            }
            pending = 0;
        };
        // Counts waiting bytes as characters, so with n = 10 at most 9 are read and one place is
        // left for the terminator.
        while (stored + pending < n - 1) {
            int c = getc_unlocked(f);
            if (c == EOF)
                break;
            any = true;
            if (c == '\r') {
                int next = getc_unlocked(f);
                if (next == '\n')
                    c = '\n';
                else if (next != EOF)
                    ungetc(next, f);
            }
            bytes[pending++] = static_cast<char>(c);
            // Empties the local array before the next byte could overrun it; longer lines are
            // converted in pieces.
            if (pending == static_cast<int>(sizeof bytes))
                flush();
            if (c == '\n')
                break;
        }
        flush();
    } else {
        while (stored < n - 1) {
            int lo = getc_unlocked(f);
            if (lo == EOF)
                break;
            // A character needs both bytes: 0x41 then 0x00 gives 'A'. A single byte at the end of
            // the file is dropped, and null is returned if nothing came before it.
            int hi = getc_unlocked(f);
            if (hi == EOF)
                break;
            any = true;
            WCHAR c = static_cast<WCHAR>(lo | (hi << 8));
            buffer[stored++] = c;
            if (c == u'\n')
                break;
        }
    }
    // Read while the stream is still locked, so it belongs to this call's view of the stream.
    bool failed = ferror(f) != 0;
    funlockfile(f);
    if (!any || failed)
        return nullptr;
    buffer[stored] = 0;
    return buffer;
}

int fputws(const WCHAR* text, WFILE* stream)
{
    if (!valid(stream) || !text) {
        errno = EINVAL;
        return -1;
    }
    std::u16string_view view(text);
    // The newline, if wanted, must be in the text; none is added.
    return putWide(stream, view) ? 0 : -1;
}

int fwprintf(WFILE* stream, const WCHAR* format, ...)
{
    if (!valid(stream) || !format) {
        errno = EINVAL;
        return -1;
    }
    // Format into a buffer that grows until the text fits.
    WCHAR local[512];
    std::unique_ptr<WCHAR[]> heap;
    WCHAR* buffer = local;
    std::size_t capacity = sizeof local / sizeof local[0];
    int length;
    // Capacity goes from 512 to 2048, 8192 and so on. The limit is tested before growing, so the
    // last size tried is 1 << 25 characters.
    for (;;) {
        va_list args;
        // Restarted on each round, because formatting uses up the argument list.
        va_start(args, format);
        length = _vsnwprintf(buffer, capacity, format, args);
        va_end(args);
        if (length >= 0)
            break;
        if (capacity >= (std::size_t(1) << 24)) {
            errno = ENOMEM;
            return -1;
        }
        capacity *= 4;
        heap.reset(new (std::nothrow) WCHAR[capacity]);
        if (!heap) {
            errno = ENOMEM;
            return -1;
        }
        buffer = heap.get();
    }
    // The view takes its length from the formatter and needs no terminator. The result counts wide
    // characters, not the bytes written.
    return putWide(stream, std::u16string_view(buffer, static_cast<std::size_t>(length))) ? length : -1;
}

} // namespace platform::crt
