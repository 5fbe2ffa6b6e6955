// Formatted wide text with the device's printf rules, over UTF-16 buffers.
//
// In a wide format "%s" and "%c" take wide (WCHAR) arguments, "%S", "%hs", "%C" and "%hc" narrow
// ones (8-bit text in the ANSI code page); "%ls", "%ws", "%lc" are wide too. Flags "-+ #0", width
// and precision (also "*"), the conversions d i u x X o c s e E f g G p and "%%", and the sizes h,
// l, ll, I64, I32 and I. As on the device, int and long are 32 bits: "%d" and "%ld" read a 32-bit
// value, "%lld"/"%I64d" a 64-bit one, "%Id" a pointer-sized one; "%lf" is a double. Floating-point
// conversions work as the device's C runtime does: from the value rounded to 17 significant digits
// (an exact tie away from zero), rounded again half up to the digits printed (1.25 with "%.1f"
// gives "1.3"), with zeros past the 17th significant digit ("%.20f" of 0.1 gives
// "0.10000000000000001000") and at least three exponent digits ("1e+015"); infinities and NaNs
// print as "inf" and "nan". "%p" prints the pointer in upper-case hex, zero-padded, after "0X" with
// "#". "%n" is not supported: it and any other unknown conversion are copied to the output as they
// stand.
//
// Output is bounded by the capacity given in WCHARs, terminator included. A text that does not fit
// is cut, the buffer is still terminated, and the result is -1; nothing is ever written past the
// capacity. A capacity of 0 writes nothing and gives -1. The result otherwise is the length
// written, without the terminator.
//
// Never pass a text from outside (files, language tables, user input) as the format: use
// platform::formatChecked for formats that come from data.
#pragma once

#include "platform/wintypes.h"

#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

int swprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args);
int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args);

// The window system's formatter, bounded by the array it writes to.
template <std::size_t N> int wvsprintfW(WCHAR (&buffer)[N], const WCHAR* format, va_list args)
{
    return _vsnwprintf(buffer, N, format, args);
}
template <std::size_t N> int wsprintfW(WCHAR (&buffer)[N], const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, N, format, args);
    va_end(args);
    return n;
}

namespace platform {

// Longest text formatW and formatCheckedW return; a longer one is cut there.
inline constexpr std::size_t kFormatWMax = 32767;

std::u16string formatW(const WCHAR* format, ...);
std::u16string vformatW(const WCHAR* format, va_list args);

// One argument of the checked formatter, with its type kept.
struct FormatArg {
    enum class Kind : std::uint8_t { Signed, Unsigned, Double, WideString, NarrowString, Pointer };
    static constexpr std::size_t kZeroTerminated = static_cast<std::size_t>(-1);

    Kind kind;
    std::size_t length = kZeroTerminated; // strings only
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        const WCHAR* ws;
        const char* ns;
        const void* p;
    };

    template <std::signed_integral T>
    FormatArg(T v)
        : kind(Kind::Signed)
        , i(v)
    {
    }
    template <std::unsigned_integral T>
    FormatArg(T v)
        : kind(Kind::Unsigned)
        , u(v)
    {
    }
    template <std::floating_point T>
    FormatArg(T v)
        : kind(Kind::Double)
        , d(double(v))
    {
    }
    FormatArg(const WCHAR* s)
        : kind(Kind::WideString)
        , ws(s)
    {
    }
    FormatArg(const std::u16string& s)
        : kind(Kind::WideString)
        , length(s.size())
        , ws(s.data())
    {
    }
    FormatArg(std::u16string_view s)
        : kind(Kind::WideString)
        , length(s.size())
        , ws(s.data())
    {
    }
    FormatArg(const char* s)
        : kind(Kind::NarrowString)
        , ns(s)
    {
    }
    FormatArg(const std::string& s)
        : kind(Kind::NarrowString)
        , length(s.size())
        , ns(s.data())
    {
    }
    FormatArg(std::string_view s)
        : kind(Kind::NarrowString)
        , length(s.size())
        , ns(s.data())
    {
    }
    template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, WCHAR> && !std::is_same_v<std::remove_cv_t<T>, char>)
        FormatArg(T* ptr)
        : kind(Kind::Pointer)
        , p(ptr)
    {
    }
};

// Formats with a format from data. When a conversion does not fit its argument's type (a string
// for "%d", a number for "%s"), or there are fewer arguments than conversions, or the format holds
// an unknown conversion, the format text itself is copied to the output instead. Arguments the
// format does not use are allowed. Same bounds and result as _snwprintf.
int formatCheckedV(
    WCHAR* buffer, std::size_t count, const WCHAR* format, const FormatArg* args, std::size_t argCount);
std::u16string formatCheckedVW(const WCHAR* format, const FormatArg* args, std::size_t argCount);

template <typename... Args>
int formatChecked(WCHAR* buffer, std::size_t count, const WCHAR* format, const Args&... args)
{
    const FormatArg list[sizeof...(Args) + 1] = { FormatArg(args)..., FormatArg(0) };
    return formatCheckedV(buffer, count, format, list, sizeof...(Args));
}

template <typename... Args> std::u16string formatCheckedW(const WCHAR* format, const Args&... args)
{
    const FormatArg list[sizeof...(Args) + 1] = { FormatArg(args)..., FormatArg(0) };
    return formatCheckedVW(format, list, sizeof...(Args));
}

// A destination buffer of known capacity for "%s"/"%S" of swscanf, where the caller has a pointer
// rather than an array.
struct ScanBuffer {
    WCHAR* data;
    std::size_t size;
};
struct NarrowScanBuffer {
    char* data;
    std::size_t size;
};

// One destination of swscanf, with its type kept.
struct ScanArg {
    enum class Kind : std::uint8_t { Signed, Unsigned, Float, Double, WideBuffer, NarrowBuffer };

    Kind kind;
    std::uint8_t bytes = 0; // integer width
    std::size_t size = 0; // buffers: capacity in elements
    void* target;

    template <typename T>
    requires(std::is_integral_v<T> && sizeof(T) >= 2
        && !std::is_same_v<T,
            bool> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>)
        ScanArg(T* p)
        : kind(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned)
        , bytes(sizeof(T))
        , target(p)
    {
    }
    ScanArg(float* p)
        : kind(Kind::Float)
        , target(p)
    {
    }
    ScanArg(double* p)
        : kind(Kind::Double)
        , target(p)
    {
    }
    template <std::size_t N>
    ScanArg(WCHAR (&a)[N])
        : kind(Kind::WideBuffer)
        , size(N)
        , target(a)
    {
    }
    template <std::size_t N>
    ScanArg(char (&a)[N])
        : kind(Kind::NarrowBuffer)
        , size(N)
        , target(a)
    {
    }
    ScanArg(ScanBuffer b)
        : kind(Kind::WideBuffer)
        , size(b.size)
        , target(b.data)
    {
    }
    ScanArg(NarrowScanBuffer b)
        : kind(Kind::NarrowBuffer)
        , size(b.size)
        , target(b.data)
    {
    }
};

int swscanfV(const WCHAR* input, const WCHAR* format, const ScanArg* args, std::size_t argCount);

} // namespace platform

// Reads fields from a wide text. Conversions: %d, %u, %x/%X (optional "0x"), %f/%e/%g (into a
// float or a double, "%lf" as well), %s (a wide word into a WCHAR array or platform::ScanBuffer),
// %S (a word converted to the ANSI code page, into a char array or platform::NarrowScanBuffer),
// "%%", "*" to skip a field, and a maximum field width. White space in the format matches any
// white space; other characters must match literally. Integer fields go into any integer type and
// saturate at its range. Returns the number of fields stored, or -1 when the input ends before the
// first conversion. Scanning stops at the first field that does not match, whose destination has
// the wrong type, or whose word does not fit its buffer (the buffer is then left empty).
template <typename... Args> int swscanf(const WCHAR* input, const WCHAR* format, Args&&... args)
{
    const platform::ScanArg list[sizeof...(Args) + 1]
        = { platform::ScanArg(args)..., platform::ScanArg(static_cast<int*>(nullptr)) };
    return platform::swscanfV(input, format, list, sizeof...(Args));
}
