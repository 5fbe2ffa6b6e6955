// Conversion between UTF-16 and 8-bit text: the device's ANSI code pages and UTF-8.
//
// 8-bit names and files are in the process's ANSI code page (CP_ACP), Windows-1252 unless the
// process switched to 1250, 1253, 1254 or 1256. Nothing here depends on the host locale.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

// Returns the process's ANSI code page.
UINT GetACP();

// Converts 8-bit text to UTF-16, with the Windows conventions:
//  - cbMultiByte == -1: the source is zero-terminated and the terminator is converted and counted;
//  - cchWideChar == 0: nothing is written, the required size in WCHARs is returned;
//  - a byte an ANSI code page leaves undefined becomes the control character of the same value
//    (0x81 gives U+0081; in 1253, 0xAA, 0xD2 and 0xFF give U+F8F9..U+F8FB) and converts back to
//    that byte, so every byte of every ANSI code page survives a round trip; malformed UTF-8
//    becomes U+FFFD;
//  - on failure 0 is returned and the last error says why: ERROR_INSUFFICIENT_BUFFER when the
//    output does not fit (the output may hold a partial result, never more than cchWideChar),
//    ERROR_INVALID_PARAMETER for a bad argument or a code page the device does not have.
// dwFlags is accepted for source compatibility and ignored.
int MultiByteToWideChar(UINT codePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
    LPWSTR lpWideCharStr, int cchWideChar);

// Converts UTF-16 to 8-bit text; the mirror of MultiByteToWideChar. A character the code page
// cannot represent becomes lpDefaultChar[0] (or '?') and sets *lpUsedDefaultChar to TRUE. For
// CP_UTF8, lpDefaultChar and lpUsedDefaultChar must be null, and an unpaired surrogate becomes
// U+FFFD.
int WideCharToMultiByte(UINT codePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
    LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

// C-runtime pair over CP_ACP. mbstowcs converts up to n WCHARs (the terminator included when it
// is reached) and returns the number converted without the terminator; with a null destination
// it returns the length the whole text needs. wcstombs likewise, but returns (size_t)-1 and
// writes nothing more when a character has no byte in the code page. Pass a typed null pointer
// (static_cast<WCHAR*>(nullptr)) to count.
std::size_t mbstowcs(WCHAR* dst, const char* src, std::size_t n);
std::size_t wcstombs(char* dst, const WCHAR* src, std::size_t n);

namespace platform {

// Switches the process's ANSI code page. Only the device's code pages are accepted (1250, 1252,
// 1253, 1254, 1256); returns false and leaves the code page unchanged otherwise.
bool setACP(UINT codePage);

// True for a code page this platform converts: CP_ACP, CP_UTF8 and the ANSI code pages above.
bool isCodePageSupported(UINT codePage);

// C++ conveniences; an unsupported code page gives an empty string.
std::u16string toWide(std::string_view text, UINT codePage = CP_ACP);
std::string toNarrow(std::u16string_view text, UINT codePage = CP_ACP);

// UTF-8 (host paths, logs).
inline std::u16string fromUtf8(std::string_view text) { return toWide(text, CP_UTF8); }
inline std::string toUtf8(std::u16string_view text) { return toNarrow(text, CP_UTF8); }

} // namespace platform
