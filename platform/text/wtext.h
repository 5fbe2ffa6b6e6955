// Wide string helpers with the Windows names, over UTF-16 (const WCHAR*).
//
// They are overloads on char16_t, so they never collide with the C library's wchar_t functions,
// and they never depend on the host locale: character classes and case maps come from fixed
// tables covering ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic (other characters have no
// case). Case-insensitive comparison folds both sides to lower case, as the device does, so
// "_" sorts before "A".
#pragma once

#include "platform/wintypes.h"

#include <cerrno>
#include <cstddef>
#include <string_view>

using errno_t = int;
inline constexpr std::size_t _TRUNCATE = static_cast<std::size_t>(-1);
// Result of wcsncpy_s with _TRUNCATE when the text was cut.
inline constexpr errno_t STRUNCATE = 80;

// Length and comparison.
std::size_t wcslen(const WCHAR* s);
std::size_t wcsnlen(const WCHAR* s, std::size_t maxCount);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t n);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t n);

// Search; the non-const overloads mirror the C++ library's.
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find);
WCHAR* wcsstr(WCHAR* s, const WCHAR* find);

// Bounded copies. size is the capacity of dst in WCHARs, terminator included. On success 0; on a
// null argument EINVAL, on a text that does not fit ERANGE, and dst (when usable) is left empty.
// wcsncpy_s copies at most count characters; with count == _TRUNCATE it copies what fits and
// returns STRUNCATE when it had to cut.
errno_t wcscpy_s(WCHAR* dst, std::size_t size, const WCHAR* src);
errno_t wcsncpy_s(WCHAR* dst, std::size_t size, const WCHAR* src, std::size_t count);
errno_t wcscat_s(WCHAR* dst, std::size_t size, const WCHAR* src);

template <std::size_t N> errno_t wcscpy_s(WCHAR (&dst)[N], const WCHAR* src) { return wcscpy_s(dst, N, src); }
template <std::size_t N> errno_t wcsncpy_s(WCHAR (&dst)[N], const WCHAR* src, std::size_t count)
{
    return wcsncpy_s(dst, N, src, count);
}
template <std::size_t N> errno_t wcscat_s(WCHAR (&dst)[N], const WCHAR* src) { return wcscat_s(dst, N, src); }

// Numbers. Leading white space and a sign are accepted; conversion stops at the first character
// that does not fit. Values out of range saturate (LONG and int are 32 bits, as on the device).
// wcstol/wcstoul take base 0 (decimal, "0x" hexadecimal, "0" octal) or 2..36; base 16 accepts an
// optional "0x". wcstod reads decimal numbers with "." as the point, whatever the host locale.
LONG _wtol(const WCHAR* s);
int _wtoi(const WCHAR* s);
LONG wcstol(const WCHAR* s, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base);
double wcstod(const WCHAR* s, WCHAR** end);

// Character classes and case maps.
bool iswalpha(WCHAR c);
bool iswdigit(WCHAR c);
bool iswspace(WCHAR c);
bool iswupper(WCHAR c);
bool iswlower(WCHAR c);
bool iswalnum(WCHAR c);
WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);

// Converts a zero-terminated text in place and returns it. As on the device, a "pointer" whose
// high bits are zero is one character: the result then carries the converted character in its low
// 16 bits (CharUpperW(reinterpret_cast<LPWSTR>(u'a')) gives 'A').
LPWSTR CharUpperW(LPWSTR s);
LPWSTR CharLowerW(LPWSTR s);
// The next character, or s itself at the terminator.
LPWSTR CharNextW(LPCWSTR s);

namespace platform {

// A zero-terminated wide text as a view; null gives an empty view.
inline std::u16string_view textView(LPCWSTR text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

} // namespace platform
