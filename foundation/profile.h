// Profile (ini) files: the configuration of every subsystem.
//
// A section is a line with its name in square brackets; an entry is a key, an
// equals sign and a value; a line beginning with ";" is a comment. Section
// names and keys compare without regard to case, and the first matching
// section and key win. Names and values are trimmed of spaces (only spaces).
// The files are 8-bit text in the device's code page. A UTF-8 byte-order mark
// at the start of a file (desktop editors save one) is skipped, and a rewrite
// leaves it out.
//
// A file is read and parsed once: later calls use the parsed lines as long as
// the file's size, time stamp and identity are unchanged (a file changed
// within the last few seconds is read again at each call, since the host's
// time stamps are coarse, but parsed again only when its bytes changed; a
// file dated in the future is trusted as a settled one until the clock comes
// within those seconds of its date). Every call of the process holds one
// program-wide lock, which also guards the parsed files. A file larger than 1 MiB is no configuration: it
// reads as missing and is never rewritten, with one debug line for each state of the file; a write that would
// make a file larger than that is not made (a debug line, the file as it was), so the program never writes a
// file it would then refuse. Reading a file that does not exist creates it empty. A write that changes a
// value rewrites the whole file: the new content goes to a new temporary file in the same folder, which then
// replaces the file in one step, so a failed write leaves the old file as it was; the next call reads the new
// file.
// A file that is a symbolic link is read and written where the link leads
// inside the device root; one that leads outside it (or to no file) reads as
// missing and is never written, and one stderr line says so.
// The file is read and replaced under its lock (foundation/inifilelock.h): a
// program that writes a key of the same file at the same moment waits, and
// each write is made onto the other's. The lock is awaited before the
// profile lock is taken, so reads go on while another program holds a file.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The value of `key` in `section` of `file`; `defaultValue` (empty when null)
// when the file, the section or the key is missing. Returns `result`.
std::u16string& ProfileReadString(std::u16string& result, const WCHAR* section, const WCHAR* key,
    const WCHAR* file, const WCHAR* defaultValue);

// The value converted as a decimal integer (a value that is not a number reads
// as 0); `defaultValue` when the key is missing.
int ProfileReadInt(const WCHAR* section, const WCHAR* key, const WCHAR* file, int defaultValue);

// The number at the start of the value; `defaultValue` when the key is
// missing or its value does not begin with a number.
float ProfileReadFloat(const WCHAR* section, const WCHAR* key, const WCHAR* file, float defaultValue);
double ProfileReadDouble(const WCHAR* section, const WCHAR* key, const WCHAR* file, double defaultValue);

// One file's keys as they stood when the snapshot was taken, for a reader
// that takes many keys of one file at a time: the file is looked up and read
// (or created empty) once, and each read answers as the function above of the
// same name answered then.
class ProfileSnapshot {
public:
    explicit ProfileSnapshot(const WCHAR* file);
    ProfileSnapshot(const ProfileSnapshot&) = delete;
    ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;

    std::u16string& readString(
        std::u16string& result, const WCHAR* section, const WCHAR* key, const WCHAR* defaultValue) const;
    int readInt(const WCHAR* section, const WCHAR* key, int defaultValue) const;
    double readDouble(const WCHAR* section, const WCHAR* key, double defaultValue) const;

private:
    bool value(const WCHAR* section, const WCHAR* key, std::u16string& out) const;

    std::vector<std::u16string> m_lines; // none when the file cannot be read
};

// Sets `key` in `section` to `value`, adding the key at the end of its section
// or the section at the end of the file when missing. 1 when the file holds
// the value afterwards (a value that already stands, as the first entry of
// the key in its section, is not written again); 0 when nothing was written (an empty section or key, a file
// that cannot be read or created or is too large, a rewrite that failed).
[[nodiscard]] int ProfileWriteString(
    const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file);
// The value as "%d".
[[nodiscard]] int ProfileWriteInt(const WCHAR* section, const WCHAR* key, int value, const WCHAR* file);
// The value as "%f" (1.5 is written as 1.500000).
[[nodiscard]] int ProfileWriteFloat(const WCHAR* section, const WCHAR* key, float value, const WCHAR* file);

// The largest ini file read or written, by the profile functions and the
// preference store alike.
inline constexpr std::size_t kMaxIniFileBytes = 1024 * 1024;

// How many times a file was parsed since the program started; for tests.
std::uint64_t profileParsesForTests();

// A name without "\" or "/" names a file in the program's folder: the result
// is that folder, "\" and the name. Any other name is returned as it is.
std::u16string resolveProgramPath(const WCHAR* name);
