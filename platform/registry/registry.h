// The device registry: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, kept in the
// text file "registry.reg" at the device root (found whatever the capitals of
// its name). The file is read on first use (and again whenever the device
// root changes), in time linear in its size, and written back atomically
// after every change, so a value set is on disk when the call returns
// (within a WriteBatch, when the batch ends or RegFlushKey is called). A call
// that changes nothing (a value set to the type and bytes it has, a key
// created that exists) writes nothing. The file is written from a copy taken
// under the registry's lock, outside it: queries go on while a change is
// written, and changes are written one after the other, in order. A write
// that fails says so in one line on stderr, naming the file and the reason,
// and the call returns ERROR_CANTWRITE; the file stays as it was.
//
// Every program of a device root shares the one registry, as on the device:
// a write holds a lock file beside the registry file and carries only the
// writer's own changes onto the file as it stands then, and opening a key or
// changing one first takes in what another program wrote since.
//
// Key and value names are compared without regard to case and keep the case
// they were created with. Deleting a key deletes its subkeys too, as on the
// device. Open handles of a deleted key fail with ERROR_KEY_DELETED.
#pragma once

#include <cstddef>

#include "platform/kernel/handles.h"
#include "platform/kernel/lasterror.h"
#include "platform/wintypes.h"

using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = HKEY::fromId(0x80000000u);
inline const HKEY HKEY_CURRENT_USER = HKEY::fromId(0x80000001u);
inline const HKEY HKEY_LOCAL_MACHINE = HKEY::fromId(0x80000002u);
inline const HKEY HKEY_USERS = HKEY::fromId(0x80000003u);

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Access rights are accepted and not enforced (the device ignores them too).
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The registry functions return an error code (ERROR_SUCCESS on success) and
// leave the thread's last error alone.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
    REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
LONG RegQueryValueExW(
    HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegSetValueExW(
    HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
    LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
    LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
LONG RegCloseKey(HKEY hKey);
LONG RegFlushKey(HKEY hKey);

namespace platform::registry {

// Forgets the registry held in memory: the next call reads "registry.reg"
// again. Handles opened before stay valid only as deleted keys.
void reload();

// Limits of key paths: names below the root key, characters of one name,
// and characters of the whole path below the root ("\" included). Creating
// a key beyond them fails with ERROR_INVALID_PARAMETER; a line of the file
// beyond them is skipped.
inline constexpr std::size_t kMaxKeyDepth = 32;
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxKeyPathLength = 512;

// The name of the registry file inside the device root.
inline constexpr const char* kFileName = "registry.reg";

// Bounds of the file: a value holds at most kMaxValueBytes (a longer one is
// refused with ERROR_INVALID_PARAMETER, and skipped when the file holds it),
// and the file is at most kMaxFileBytes (a larger one is not read; a change
// that would make it larger is not written and fails with ERROR_CANTWRITE).
// A file that could not be read whole (or held lines that are not UTF-8,
// which are read in the ANSI code page) is kept as "registry.reg.unread" (or
// "registry.reg.unread-N") before the first write over it, and stays in
// place until the new file replaces it; a line on stderr says so. When it
// cannot be kept, nothing is written over it.
inline constexpr std::size_t kMaxValueBytes = 1024 * 1024;
inline constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// While one lives (on any thread), changes are made in memory and answered
// at once, and the file is written once, when the last one ends: a run of
// changes costs one write. A failure of that write is told on stderr; the
// changes stay in memory and go with the next write.
class WriteBatch {
public:
    WriteBatch();
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
};

} // namespace platform::registry
