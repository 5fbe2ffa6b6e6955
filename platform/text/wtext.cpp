/*
 * Provides UTF-16 text routines: comparison, search, bounded copies, number parsing, character
 * classes and case mapping. A pair of case tables is built at compile time, and upperOf and
 * lowerOf read them for the caseless comparisons, the upper and lower tests and the in-place
 * conversion. The public functions are mostly thin wrappers: comparisons run through
 * compareFolded, integer conversions through parseInt, and copies through copyBounded. Number
 * conversions set errno to ERANGE when out of range and leave it untouched otherwise, so a caller
 * that tests it must clear it first.
 */
#include "platform/text/wtext.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Case maps for U+0000..U+04FF; everything above has no case.
constexpr std::size_t kCaseRange = 0x500;

struct CaseTables {
    std::array<WCHAR, kCaseRange> upper {};
    std::array<WCHAR, kCaseRange> lower {};

    // Links both directions. Characters that map one way only are written straight into a single
    // table in makeCaseTables.
    constexpr void pair(unsigned up, unsigned low)
    {
        upper[low] = WCHAR(up);
        lower[up] = WCHAR(low);
    }
    // Alternating upper/lower pairs: first is upper, first+1 lower, up to last (inclusive).
    constexpr void alternating(unsigned first, unsigned last)
    {
        // An unpaired last code is left alone: the partner c + 1 must still lie within the range.
        for (unsigned c = first; c + 1 <= last; c += 2) {
            pair(c, c + 1);
        }
    }
    // Blocks where upper case [up, up+count) maps to [low, low+count).
    constexpr void block(unsigned up, unsigned low, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            pair(up + i, low + i);
        }
    }
};

constexpr CaseTables makeCaseTables()
{
    CaseTables t;
    // Identity comes first, so a character without a case maps to itself; iswupper and iswlower
    // rely on that to tell letters with a partner from the rest.
    for (unsigned c = 0; c < kCaseRange; ++c) {
        t.upper[c] = WCHAR(c);
        t.lower[c] = WCHAR(c);
    }
    // ASCII and Latin-1 (no upper case for U+00DF sharp s; U+00FF maps to U+0178).
    t.block('A', 'a', 26);
    // 0x17 entries end at U+00D6. The next code, U+00D7, is the multiplication sign and U+00F7 the
    // division sign, so the block is split around them.
    t.block(0xC0, 0xE0, 0x17); // À..Ö
    t.block(0xD8, 0xF8, 0x07); // Ø..Þ
    t.pair(0x178, 0xFF);
    // Latin Extended-A.
    t.alternating(0x100, 0x12F);
    t.upper[0x131] = u'I'; // dotless i
    t.lower[0x130] = u'i'; // capital I with dot
    // The runs are split where the parity flips: capitals are even up to U+0136 and odd from
    // U+0139. U+0138 in between stays mapped to itself.
    t.alternating(0x132, 0x137);
    t.alternating(0x139, 0x148);
    t.alternating(0x14A, 0x177);
    t.alternating(0x179, 0x17E);
    t.upper[0x17F] = u'S'; // long s
    // Greek: the final sigma has the capital sigma as upper case; the capital lowers to U+03C3.
    t.block(0x391, 0x3B1, 0x11); // Α..Ρ
    // Starts past U+03A2, which has no letter; its counterpart U+03C2 is the final sigma, set on
    // its own next.
    t.block(0x3A3, 0x3C3, 0x09); // Σ..Ϋ
    t.upper[0x3C2] = WCHAR(0x3A3);
    t.pair(0x386, 0x3AC);
    t.block(0x388, 0x3AD, 3); // Έ Ή Ί
    t.pair(0x38C, 0x3CC);
    t.block(0x38E, 0x3CD, 2); // Ύ Ώ
    t.alternating(0x3D8, 0x3EF);
    // Cyrillic.
    t.block(0x400, 0x450, 0x10);
    t.block(0x410, 0x430, 0x20);
    t.alternating(0x460, 0x481);
    t.alternating(0x48A, 0x4BF);
    // This capital sits outside the alternation, and its small letter comes after the run U+04C1
    // to U+04CE.
    t.pair(0x4C0, 0x4CF);
    t.alternating(0x4C1, 0x4CE);
    t.alternating(0x4D0, 0x4FF);
    return t;
}

constexpr CaseTables kCase = makeCaseTables();

// The range test keeps the index inside the table; higher codes come back unchanged.
WCHAR upperOf(WCHAR c) { return c < kCaseRange ? kCase.upper[c] : c; }
WCHAR lowerOf(WCHAR c) { return c < kCaseRange ? kCase.lower[c] : c; }

// Orders by folded code unit and stops at the first difference, at a shared terminator or after n
// units. A shorter text sorts first: "ab" against "abc" compares 0 with 'c' and gives -1. With n
// of 0 nothing is read and the result is 0.
template <typename Fold> int compareFolded(const WCHAR* a, const WCHAR* b, std::size_t n, Fold fold)
{
    for (std::size_t i = 0; i < n; ++i) {
        WCHAR ca = fold(a[i]);
        WCHAR cb = fold(b[i]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        // Both units are equal here, so a zero means both texts ended together.
        if (ca == 0) {
            return 0;
        }
    }
    return 0;
}

WCHAR same(WCHAR c) { return c; }

int digitValue(WCHAR c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'Z') {
        return c - u'A' + 10;
    }
    // Larger than the highest base, 36, so the digit loop in parseInt stops at any other
    // character, the terminator included.
    return 99;
}

// Shared integer parser: magnitude saturated at limit, sign, end of the parsed text.
struct ParsedInt {
    // After an overflow this keeps the last value that still fitted, so callers look at overflow
    // first.
    std::uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    const WCHAR* end = nullptr;
};

// Skips white space, takes a sign, settles the base, then gathers digits. The limit must be small
// enough that limit * 36 + 35 fits 64 bits; both callers pass at most 32-bit values.
ParsedInt parseInt(const WCHAR* s, int base, std::uint64_t limit)
{
    ParsedInt r;
    // Nothing consumed is the default, which also covers a null text, a bad base and a text
    // without digits, even after white space or a sign was skipped.
    r.end = s;
    if (s == nullptr || base < 0 || base == 1 || base > 36) {
        return r;
    }
    const WCHAR* p = s;
    while (iswspace(*p)) {
        ++p;
    }
    if (*p == u'+' || *p == u'-') {
        r.negative = *p == u'-';
        ++p;
    }
    // The prefix counts only when a hexadecimal digit follows. In "0xg" the number is just "0" and
    // the end points at the x.
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')
        && digitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading zero is not skipped, so a lone "0" still has a digit and counts as a number.
        base = p[0] == u'0' ? 8 : 10;
    }
    const WCHAR* digits = p;
    while (digitValue(*p) < base) {
        std::uint64_t next = r.magnitude * unsigned(base) + unsigned(digitValue(*p));
        // Overflow has to stick. With a limit of 2147483648, "21474836490" fails at the 9, but the
        // following 0 would fit again on the kept 214748364. Digits are still consumed so that the
        // end lies past the whole number.
        if (r.overflow || next > limit) {
            r.overflow = true;
        } else {
            r.magnitude = next;
        }
        ++p;
    }
    if (p != digits) {
        r.end = p;
    }
    return r;
}

} // namespace

std::size_t wcslen(const WCHAR* s)
{
    const WCHAR* p = s;
    while (*p != 0) {
        ++p;
    }
    return std::size_t(p - s);
}

std::size_t wcsnlen(const WCHAR* s, std::size_t maxCount)
{
    std::size_t n = 0;
    // The bound is tested before the read, so an unterminated buffer of maxCount units is fine.
    while (n < maxCount && s[n] != 0) {
        ++n;
    }
    return n;
}

int wcscmp(const WCHAR* a, const WCHAR* b) { return compareFolded(a, b, SIZE_MAX, same); }
int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t n) { return compareFolded(a, b, n, same); }
int _wcsicmp(const WCHAR* a, const WCHAR* b) { return compareFolded(a, b, SIZE_MAX, lowerOf); }
int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t n) { return compareFolded(a, b, n, lowerOf); }

const WCHAR* wcschr(const WCHAR* s, WCHAR c)
{
    for (;; ++s) {
        // Matching before the end test lets a search for 0 return the terminator.
        if (*s == c) {
            return s;
        }
        if (*s == 0) {
            return nullptr;
        }
    }
}
// The cast to const selects the other overload; without it this function would call itself.
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c)
{
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) {
            found = s;
        }
        if (*s == 0) {
            return found;
        }
    }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find)
{
    // An empty search text matches at the start, even in an empty s, where the loop below would
    // not run.
    if (*find == 0) {
        return s;
    }
    for (; *s != 0; ++s) {
        std::size_t i = 0;
        // Cannot run past the end of s, because its terminator differs from the non-zero find[i].
        while (find[i] != 0 && s[i] == find[i]) {
            ++i;
        }
        if (find[i] == 0) {
            return s;
        }
    }
    return nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* find)
{
    return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), find));
}

namespace {

// Common core of the copies. Whenever dst is usable it ends up terminated, whatever the result.
errno_t copyBounded(WCHAR* dst, std::size_t size, const WCHAR* src, std::size_t count, bool truncate)
{
    if (dst == nullptr || size == 0) {
        return EINVAL;
    }
    if (src == nullptr) {
        dst[0] = 0;
        return EINVAL;
    }
    std::size_t want = wcsnlen(src, count);
    // The terminator needs a place too: with size 4, "abc" fits, while "abcd" gives ERANGE, or
    // "abc" and STRUNCATE when cutting is allowed.
    if (want >= size) {
        if (!truncate) {
            dst[0] = 0;
            return ERANGE;
        }
        for (std::size_t i = 0; i + 1 < size; ++i) {
            dst[i] = src[i];
        }
        dst[size - 1] = 0;
        return STRUNCATE;
    }
    for (std::size_t i = 0; i < want; ++i) {
        dst[i] = src[i];
    }
    dst[want] = 0;
    return 0;
}

} // namespace

errno_t wcscpy_s(WCHAR* dst, std::size_t size, const WCHAR* src)
{
    return copyBounded(dst, size, src, SIZE_MAX, false);
}

errno_t wcsncpy_s(WCHAR* dst, std::size_t size, const WCHAR* src, std::size_t count)
{
    // _TRUNCATE is the largest size_t, so it lifts the length limit as well as allowing the cut.
    return copyBounded(dst, size, src, count, count == _TRUNCATE);
}

errno_t wcscat_s(WCHAR* dst, std::size_t size, const WCHAR* src)
{
    if (dst == nullptr || size == 0) {
        return EINVAL;
    }
    std::size_t used = wcsnlen(dst, size);
    // used equal to size means dst holds no terminator, so there is no end to append to.
    if (src == nullptr || used == size) {
        dst[0] = 0;
        return EINVAL;
    }
    errno_t r = copyBounded(dst + used, size - used, src, SIZE_MAX, false);
    // copyBounded has emptied only the tail it was given; this clears the text that stood before
    // it.
    if (r != 0) {
        dst[0] = 0;
    }
    return r;
}

LONG wcstol(const WCHAR* s, WCHAR** end, int base)
{
    // One above INT32_MAX, so that "-2147483648" parses; the positive form of that magnitude is
    // caught below.
    ParsedInt r = parseInt(s, base, std::uint64_t(INT32_MAX) + 1);
    if (end != nullptr) {
        *end = const_cast<WCHAR*>(r.end);
    }
    if (r.overflow || (!r.negative && r.magnitude > std::uint64_t(INT32_MAX))) {
        errno = ERANGE;
        return r.negative ? INT32_MIN : INT32_MAX;
    }
    // Negated in 64 bits, since 2147483648 does not fit a positive LONG.
    return r.negative ? LONG(-std::int64_t(r.magnitude)) : LONG(r.magnitude);
}

ULONG wcstoul(const WCHAR* s, WCHAR** end, int base)
{
    ParsedInt r = parseInt(s, base, UINT32_MAX);
    if (end != nullptr) {
        *end = const_cast<WCHAR*>(r.end);
    }
    if (r.overflow) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    // As in C, a minus sign negates in unsigned arithmetic.
    return r.negative ? ULONG(0u - ULONG(r.magnitude)) : ULONG(r.magnitude);
}

LONG _wtol(const WCHAR* s) { return wcstol(s, nullptr, 10); }
int _wtoi(const WCHAR* s) { return int(wcstol(s, nullptr, 10)); }

double wcstod(const WCHAR* s, WCHAR** end)
{
    if (end != nullptr) {
        *end = const_cast<WCHAR*>(s);
    }
    if (s == nullptr) {
        return 0.0;
    }
    const WCHAR* p = s;
    while (iswspace(*p)) {
        ++p;
    }
    // Copy the number's characters to a narrow buffer: sign, digits, point, exponent. Digits past
    // the buffer are dropped from the copy but still consumed (they no longer change the value
    // beyond the precision of a double, and the decimal exponent is adjusted for them).
    char buf[512];
    std::size_t n = 0;
    // The sign stays out of the buffer and is applied on return, because from_chars accepts no
    // plus sign.
    bool negative = false;
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
    }
    std::size_t mantissaDigits = 0;
    long droppedIntegerDigits = 0;
    // Leaves 112 of the 512 characters free for the exponent suffix.
    constexpr std::size_t kMaxDigits = 400;
    long significantIntegerDigits = 0;
    long leadingFractionZeros = 0;
    while (iswdigit(*p)) {
        // Leading zeros do not count: "007" has one significant integer digit. The count serves
        // the overflow decision at the end.
        if (*p != u'0' || significantIntegerDigits > 0) {
            ++significantIntegerDigits;
        }
        if (n < kMaxDigits) {
            buf[n++] = char(*p);
        } else {
            // Each integer digit left out is worth a factor of ten: 402 digits store 400 and add 2
            // to the exponent.
            ++droppedIntegerDigits;
        }
        ++mantissaDigits;
        ++p;
    }
    if (*p == u'.') {
        const WCHAR* afterPoint = p + 1;
        bool point = false;
        bool nonZero = false;
        while (iswdigit(*afterPoint)) {
            nonZero = nonZero || *afterPoint != u'0';
            if (!nonZero) {
                ++leadingFractionZeros;
            }
            // The point is written together with the first fraction digit, so "5." leaves just "5"
            // in the buffer.
            if (!point && n < kMaxDigits) {
                buf[n++] = '.';
                point = true;
            }
            if (n < kMaxDigits) {
                buf[n++] = char(*afterPoint);
            }
            ++mantissaDigits;
            ++afterPoint;
        }
        if (afterPoint != p + 1 || mantissaDigits > 0) {
            p = afterPoint;
        }
    }
    if (mantissaDigits == 0) {
        return 0.0;
    }
    long exponent = droppedIntegerDigits;
    if (*p == u'e' || *p == u'E') {
        const WCHAR* q = p + 1;
        bool expNegative = false;
        if (*q == u'+' || *q == u'-') {
            expNegative = *q == u'-';
            ++q;
        }
        // Without a digit after it the e is not part of the number: "2em" gives 2 and ends at the
        // e.
        if (iswdigit(*q)) {
            long e = 0;
            while (iswdigit(*q)) {
                // Stops growing at six digits, so long cannot overflow, while further digits are
                // still consumed.
                if (e < 100000) {
                    e = e * 10 + (*q - u'0');
                }
                ++q;
            }
            exponent += expNegative ? -e : e;
            p = q;
        }
    }
    if (exponent != 0) {
        n += std::size_t(std::snprintf(buf + n, sizeof buf - n, "e%ld", exponent));
    }
    double value = 0.0;
    std::from_chars_result fc = std::from_chars(buf, buf + n, value, std::chars_format::general);
    if (fc.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; tell overflow from underflow by the decimal magnitude.
        errno = ERANGE;
        // Uses the written exponent alone, as the significant digits already include dropped ones.
        // "1e400" gives 400 + 1, so infinity; "0.001e-400" gives -400 - 2, so zero.
        long magnitude = exponent - droppedIntegerDigits
            + (significantIntegerDigits > 0 ? significantIntegerDigits : -leadingFractionZeros);
        value = magnitude > 0 ? HUGE_VAL : 0.0;
    }
    if (end != nullptr) {
        *end = const_cast<WCHAR*>(p);
    }
    return negative ? -value : value;
}

// ASCII digits only, which lets wcstod narrow them to char.
bool iswdigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

bool iswspace(WCHAR c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028
        || c == 0x2029 || c == 0x3000;
}

bool iswalpha(WCHAR c)
{
    if (c < 0x80) {
        // Setting bit 0x20 folds capitals onto small letters: 'A' 0x41 becomes 0x61, while '['
        // 0x5B becomes 0x7B and stays outside.
        return (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
    }
    if (c < 0x100) {
        return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    }
    if (c < 0x250) {
        return true; // Latin Extended-A and -B
    }
    if (c >= 0x386 && c <= 0x3FF) {
        return c != 0x387 && c != 0x38B && c != 0x38D && c != 0x3A2 && c != 0x3F6;
    }
    if (c >= 0x400 && c <= 0x4FF) {
        // Leaves out U+0482 to U+0489, a sign and combining marks.
        return c <= 0x481 || c >= 0x48A;
    }
    // Arabic letters, including the Persian and Urdu ones of the Arabic code page.
    return (c >= 0x621 && c <= 0x64A) || (c >= 0x671 && c <= 0x6D3);
}

bool iswalnum(WCHAR c) { return iswdigit(c) || iswalpha(c); }
bool iswupper(WCHAR c) { return lowerOf(c) != c; }
// Sharp s has no upper case in the table, so it is named here.
bool iswlower(WCHAR c) { return upperOf(c) != c || c == 0xDF; }
WCHAR towupper(WCHAR c) { return upperOf(c); }
WCHAR towlower(WCHAR c) { return lowerOf(c); }

namespace {

template <typename Fold> LPWSTR convertCase(LPWSTR s, Fold fold)
{
    auto bits = reinterpret_cast<std::uintptr_t>(s);
    // Null falls in this range too and comes back as null.
    if (bits <= 0xFFFF) {
        return reinterpret_cast<LPWSTR>(std::uintptr_t(fold(WCHAR(bits))));
    }
    for (WCHAR* p = s; *p != 0; ++p) {
        *p = fold(*p);
    }
    return s;
}

} // namespace

LPWSTR CharUpperW(LPWSTR s) { return convertCase(s, upperOf); }
LPWSTR CharLowerW(LPWSTR s) { return convertCase(s, lowerOf); }

// Steps by one code unit, so a surrogate pair takes two calls.
LPWSTR CharNextW(LPCWSTR s) { return const_cast<LPWSTR>(*s != 0 ? s + 1 : s); }
