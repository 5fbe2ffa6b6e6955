// Structured storage: a compound file (a small file system inside one file)
// with streams in its root storage. Only what writing a new document needs:
// create the file, create streams in its root, write them, commit.
//
// The file is built in memory and written when the storage is committed or
// released: into a temporary file in the same folder, then moved into place
// with MoveFileW, so a failure never leaves a partial file behind. The file is
// version 3 with 512-byte sectors; streams shorter than 4096 bytes live in
// the mini stream.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000EU);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057U);
inline constexpr HRESULT STG_E_FILENOTFOUND = HRESULT(0x80030002U);
inline constexpr HRESULT STG_E_PATHNOTFOUND = HRESULT(0x80030003U);
inline constexpr HRESULT STG_E_ACCESSDENIED = HRESULT(0x80030005U);
inline constexpr HRESULT STG_E_INVALIDPOINTER = HRESULT(0x80030009U);
inline constexpr HRESULT STG_E_WRITEFAULT = HRESULT(0x8003001DU);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = HRESULT(0x80030050U);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = HRESULT(0x80030057U);
inline constexpr HRESULT STG_E_MEDIUMFULL = HRESULT(0x80030070U);
inline constexpr HRESULT STG_E_INVALIDNAME = HRESULT(0x800300FCU);
inline constexpr HRESULT STG_E_INVALIDFLAG = HRESULT(0x800300FFU);
inline constexpr HRESULT STG_E_REVERTED = HRESULT(0x80030102U);

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGC_DEFAULT = 0;

class IStream {
public:
    virtual ULONG AddRef() = 0;
    // The last release frees the stream; its bytes stay with the storage.
    virtual ULONG Release() = 0;
    // Appends at the stream's position; STG_E_REVERTED once the storage has
    // been written, STG_E_MEDIUMFULL beyond what a file can hold.
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;

protected:
    virtual ~IStream() = default;
};

class IStorage {
public:
    virtual ULONG AddRef() = 0;
    // The last release writes the file when Commit has not done so.
    virtual ULONG Release() = 0;
    // A new stream in this storage; mode STGM_READWRITE | STGM_SHARE_EXCLUSIVE.
    // Names are 1 to 31 characters without '/', '\\', ':' and '!'; a name that
    // exists (without regard to case) gives STG_E_FILEALREADYEXISTS.
    virtual HRESULT CreateStream(
        const WCHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream)
        = 0;
    // Writes the file now; later writes to its streams fail. A second commit
    // gives the first one's result.
    virtual HRESULT Commit(DWORD flags) = 0;
    // Abandons the document: nothing is written, later writes fail.
    virtual HRESULT Revert() = 0;

protected:
    virtual ~IStorage() = default;
};

// Creates a new compound file at a device path; mode STGM_READWRITE |
// STGM_SHARE_EXCLUSIVE. An existing file gives STG_E_FILEALREADYEXISTS, a
// missing folder STG_E_PATHNOTFOUND.
HRESULT StgCreateDocfile(const WCHAR* name, DWORD mode, DWORD reserved, IStorage** storage);
