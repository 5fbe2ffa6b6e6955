// The module table: LoadLibraryW and its companions over
//  - built-in modules, registered by name by the subsystems that implement
//    them ("ceSfs.dll"); found by file name without case, whatever the path;
//  - language string tables: asked for as "<path>\langXXX.dll", read from the
//    UTF-8 file "<path>\langXXX.lng" (one "number<TAB>text" line per string,
//    with the escapes \n \r \t and \\);
//  - the optional outside module, a shared object loaded only when it is asked
//    for by its full device path (kOutsideModulePath), never by bare name;
//  - the program's own module (GetModuleHandleW(NULL)), whose string table and
//    resources the program registers at start.
// Loading a module again returns the same handle and counts; FreeLibrary
// undoes one load.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

// The generic function pointer type: callers cast it to the entry point's type.
using FARPROC = void (*)();
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }
inline const LPCWSTR RT_DIALOG = MAKEINTRESOURCEW(5);
inline const LPCWSTR RT_STRING = MAKEINTRESOURCEW(6);
inline const LPCWSTR RT_RCDATA = MAKEINTRESOURCEW(10);

// Fails with ERROR_MOD_NOT_FOUND when no module of that name exists.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
// Entry points by their exact (wide) name; null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
// Only the program's own module (lpModuleName null) is known by this call.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

// Copies string `uID` of the module, at most cchBufferMax - 1 characters and a
// null, and returns the number of characters copied; 0 (with an empty buffer)
// for a missing string. A null module means the program's own.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

// Resources of the program's module and of language tables. Strings come as
// RT_STRING blocks: block n (from 1) holds the strings 16(n-1) to 16(n-1)+15,
// each a 16-bit length and its characters. Names and types are numbers
// (MAKEINTRESOURCEW) or texts compared without case.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);

namespace platform::modules {

// The device path of the optional outside module.
inline constexpr std::u16string_view kOutsideModulePath = u"\\windows\\extmod.dll";

// A language table larger than this is no string table: it is not read (the
// library does not load, and a debug line names the file). The shipped
// tables are a few kilobytes.
inline constexpr std::size_t kMaxLanguageTableBytes = 1024 * 1024;

struct EntryPoint {
    std::u16string_view name;
    FARPROC address;
};

template <class F> FARPROC entryPoint(F* function) { return reinterpret_cast<FARPROC>(function); }

// Registers (or replaces) a built-in module; the names are copied. Modules
// loaded before keep the table they were loaded with.
void registerBuiltin(std::u16string_view name, std::span<const EntryPoint> entries);
inline void registerBuiltin(std::u16string_view name, std::initializer_list<EntryPoint> entries)
{
    registerBuiltin(name, std::span<const EntryPoint>(entries.begin(), entries.size()));
}
void unregisterBuiltin(std::u16string_view name);

// For tests: makes LoadLibraryW of a name fail as if the module were absent
// (a file name matches any path; a path matches that path), or undoes it.
void setMissing(std::u16string_view name, bool missing);

struct StringResource {
    UINT id;
    std::u16string_view text;
};

// The program's own string table and other resources (copied).
void registerProgramStrings(std::span<const StringResource> strings);
inline void registerProgramStrings(std::initializer_list<StringResource> strings)
{
    registerProgramStrings(std::span<const StringResource>(strings.begin(), strings.size()));
}
void registerProgramResource(LPCWSTR type, LPCWSTR name, std::span<const BYTE> bytes);

[[nodiscard]] HMODULE programModule();

} // namespace platform::modules
