// The C runtime's files over device paths, with wide path names and wide
// text. Streams are WFILE objects. The stream functions keep the C library's
// names: they live beside WFILE and are found through their WFILE argument,
// so code reads as on the device (fclose(f), fgetws(line, n, f)) while the
// C library's own functions stay untouched for FILE.
//
// Text mode (the default, or "t") reads and writes 8-bit text in the ANSI
// code page as wide characters: reading accepts CR LF and LF as a line end
// and gives "\n"; writing turns "\n" into CR LF. fread and fwrite in text
// mode translate line ends the same way. Binary mode ("b") moves bytes as
// they are; its wide functions read and write UTF-16 (little-endian) units.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/wintypes.h"

namespace platform::crt {
struct WFILE;
}
using WFILE = platform::crt::WFILE;

// Modes "r", "w", "a", "r+", "w+", "a+", each with "b" or "t". Opens share
// reading and writing with other handles. Null on failure, with errno and
// the last error set.
WFILE* _wfopen(const WCHAR* filename, const WCHAR* mode);
// Flushes every open stream; returns the number of open streams.
int _flushall();

// Delete and rename by device path; 0 on success, -1 with errno otherwise.
// A rename onto an existing file fails.
int _wremove(const WCHAR* path);
int _wrename(const WCHAR* oldName, const WCHAR* newName);

namespace platform::crt {

int fclose(WFILE* stream);

std::size_t fread(void* buffer, std::size_t size, std::size_t count, WFILE* stream);
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, WFILE* stream);
int fseek(WFILE* stream, long offset, int origin);
long ftell(WFILE* stream);
int feof(WFILE* stream);
int fflush(WFILE* stream);

// Reads a line of at most n - 1 characters, with its "\n" when it fits, and
// a terminating null. Null at the end of the file or on an error.
WCHAR* fgetws(WCHAR* buffer, int n, WFILE* stream);
// Writes a text; a non-negative value on success, -1 on failure.
int fputws(const WCHAR* text, WFILE* stream);
// Formats with the Windows wide formatter and writes the result; the number
// of characters written, or a negative value on failure.
int fwprintf(WFILE* stream, const WCHAR* format, ...);

} // namespace platform::crt
