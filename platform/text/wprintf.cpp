#include "platform/text/wprintf.h"

#include "platform/text/codepage.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// Output sinks

// Writes into a caller's buffer, keeping one element for the terminator.
struct BufferSink {
    WCHAR* buffer;
    std::size_t capacity;
    std::size_t length = 0;
    bool overflow = false;

    void put(WCHAR c)
    {
        if (length + 1 < capacity) {
            buffer[length++] = c;
        } else {
            overflow = true;
        }
    }
    void write(const WCHAR* s, std::size_t n)
    {
        std::size_t room = capacity > length ? capacity - 1 - length : 0;
        std::size_t take = std::min(n, room);
        std::memcpy(buffer + length, s, take * sizeof(WCHAR));
        length += take;
        overflow = overflow || take < n;
    }
    void pad(WCHAR c, std::size_t n)
    {
        std::size_t room = capacity > length ? capacity - 1 - length : 0;
        std::size_t take = std::min(n, room);
        std::fill_n(buffer + length, take, c);
        length += take;
        overflow = overflow || take < n;
    }
    // ASCII only (digits, signs, exponents).
    void writeAscii(const char* s, std::size_t n)
    {
        std::size_t room = capacity > length ? capacity - 1 - length : 0;
        std::size_t take = std::min(n, room);
        for (std::size_t i = 0; i < take; ++i) {
            buffer[length + i] = WCHAR(static_cast<unsigned char>(s[i]));
        }
        length += take;
        overflow = overflow || take < n;
    }
    int finish()
    {
        if (capacity == 0) {
            return -1;
        }
        buffer[length] = 0;
        return overflow || length > std::size_t(INT_MAX) ? -1 : int(length);
    }
};

// Appends to a string, at most kFormatWMax characters.
struct StringSink {
    std::u16string& out;
    bool overflow = false;

    std::size_t room() const { return platform::kFormatWMax - out.size(); }
    void put(WCHAR c)
    {
        if (room() > 0) {
            out.push_back(c);
        } else {
            overflow = true;
        }
    }
    void write(const WCHAR* s, std::size_t n)
    {
        std::size_t take = std::min(n, room());
        out.append(s, take);
        overflow = overflow || take < n;
    }
    void pad(WCHAR c, std::size_t n)
    {
        std::size_t take = std::min(n, room());
        out.append(take, c);
        overflow = overflow || take < n;
    }
    void writeAscii(const char* s, std::size_t n)
    {
        std::size_t take = std::min(n, room());
        for (std::size_t i = 0; i < take; ++i) {
            out.push_back(WCHAR(static_cast<unsigned char>(s[i])));
        }
        overflow = overflow || take < n;
    }
};

// ---------------------------------------------------------------------------------------------
// Conversion directives

enum Flag : unsigned {
    kLeft = 1,
    kPlus = 2,
    kSpace = 4,
    kAlternate = 8,
    kZero = 16,
};

enum class Size : std::uint8_t { Default, Short, Long, LongLong, Int32, PointerSized };

struct Directive {
    unsigned flags = 0;
    bool widthFromArg = false;
    bool precisionFromArg = false;
    int width = 0;
    int precision = -1;
    Size size = Size::Default;
    WCHAR conversion = 0;
};

enum class ArgClass : std::uint8_t { None, Integer, Double, WideString, NarrowString, Char, Pointer };

// The argument the conversion reads; None for "%%", Char for %c (any integer fits).
ArgClass argClassOf(const Directive& directive)
{
    switch (directive.conversion) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o':
        return ArgClass::Integer;
    case u'e':
    case u'E':
    case u'f':
    case u'g':
    case u'G':
        return ArgClass::Double;
    case u's':
        return directive.size == Size::Short ? ArgClass::NarrowString : ArgClass::WideString;
    case u'S':
        return directive.size == Size::Long ? ArgClass::WideString : ArgClass::NarrowString;
    case u'c':
    case u'C':
        return ArgClass::Char;
    case u'p':
        return ArgClass::Pointer;
    default:
        return ArgClass::None;
    }
}

bool isNarrowChar(const Directive& directive)
{
    return directive.conversion == u'C' ? directive.size != Size::Long : directive.size == Size::Short;
}

// Parses the directive after a '%'; p points at the character after it. Returns the position
// after the conversion character, or null when the directive is not one this formatter knows.
const WCHAR* parseDirective(const WCHAR* p, Directive& directive)
{
    for (;; ++p) {
        switch (*p) {
        case u'-':
            directive.flags |= kLeft;
            continue;
        case u'+':
            directive.flags |= kPlus;
            continue;
        case u' ':
            directive.flags |= kSpace;
            continue;
        case u'#':
            directive.flags |= kAlternate;
            continue;
        case u'0':
            directive.flags |= kZero;
            continue;
        default:
            break;
        }
        break;
    }
    // Widths and precisions beyond this are treated as this; no output gets that long anyway.
    constexpr int kLimit = 1 << 24;
    if (*p == u'*') {
        directive.widthFromArg = true;
        ++p;
    } else {
        while (iswdigit(*p)) {
            directive.width = std::min(kLimit, directive.width * 10 + (*p - u'0'));
            ++p;
        }
    }
    if (*p == u'.') {
        ++p;
        directive.precision = 0;
        if (*p == u'*') {
            directive.precisionFromArg = true;
            ++p;
        } else {
            while (iswdigit(*p)) {
                directive.precision = std::min(kLimit, directive.precision * 10 + (*p - u'0'));
                ++p;
            }
        }
    }
    if (*p == u'h') {
        directive.size = Size::Short;
        ++p;
    } else if (*p == u'l' && p[1] == u'l') {
        directive.size = Size::LongLong;
        p += 2;
    } else if (*p == u'l' || *p == u'w') {
        directive.size = Size::Long;
        ++p;
    } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
        directive.size = Size::LongLong;
        p += 3;
    } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
        directive.size = Size::Int32;
        p += 3;
    } else if (*p == u'I') {
        directive.size = Size::PointerSized;
        ++p;
    }
    directive.conversion = *p;
    if (argClassOf(directive) == ArgClass::None && *p != u'%') {
        return nullptr;
    }
    return p + 1;
}

// ---------------------------------------------------------------------------------------------
// Argument sources

// Reads the caller's varargs by the types the conversions name.
struct VaSource {
    va_list args;

    int nextInt() { return va_arg(args, int); }
    std::uint64_t nextInteger(Size size)
    {
        switch (size) {
        case Size::LongLong:
            return std::uint64_t(va_arg(args, long long));
        case Size::PointerSized:
            return std::uint64_t(va_arg(args, std::intptr_t));
        default:
            return std::uint64_t(std::int64_t(va_arg(args, int)));
        }
    }
    double nextDouble() { return va_arg(args, double); }
    std::u16string_view nextWide(int precision)
    {
        return boundedWide(va_arg(args, const WCHAR*), kZeroTerminated, precision);
    }
    std::string_view nextNarrow(int precision)
    {
        return boundedNarrow(va_arg(args, const char*), kZeroTerminated, precision);
    }
    std::uintptr_t nextPointer() { return reinterpret_cast<std::uintptr_t>(va_arg(args, const void*)); }

    static constexpr std::size_t kZeroTerminated = platform::FormatArg::kZeroTerminated;

    // A string argument, read no further than the precision allows; null gives "(null)".
    static std::u16string_view boundedWide(const WCHAR* s, std::size_t length, int precision)
    {
        if (s == nullptr) {
            s = u"(null)";
            length = 6;
        }
        std::size_t limit = precision < 0 ? SIZE_MAX : std::size_t(precision);
        std::size_t n = length != kZeroTerminated ? std::min(length, limit) : wcsnlen(s, limit);
        return { s, n };
    }
    static std::string_view boundedNarrow(const char* s, std::size_t length, int precision)
    {
        if (s == nullptr) {
            s = "(null)";
            length = 6;
        }
        std::size_t limit = precision < 0 ? SIZE_MAX : std::size_t(precision);
        std::size_t n = length != kZeroTerminated ? std::min(length, limit) : strnlen(s, limit);
        return { s, n };
    }
};

// Reads the checked formatter's typed arguments; formatChecked has verified the kinds first.
struct ListSource {
    const platform::FormatArg* args;
    std::size_t count;
    std::size_t next = 0;

    const platform::FormatArg& take() { return args[next++]; }
    int nextInt() { return int(take().i); }
    std::uint64_t nextInteger(Size size)
    {
        const platform::FormatArg& a = take();
        // Same widths as the varargs: a default-sized conversion sees the low 32 bits.
        if (size == Size::LongLong || size == Size::PointerSized) {
            return a.u;
        }
        return std::uint64_t(std::int64_t(std::int32_t(std::uint32_t(a.u))));
    }
    double nextDouble() { return take().d; }
    std::u16string_view nextWide(int precision)
    {
        const platform::FormatArg& a = take();
        return VaSource::boundedWide(a.ws, a.length, precision);
    }
    std::string_view nextNarrow(int precision)
    {
        const platform::FormatArg& a = take();
        return VaSource::boundedNarrow(a.ns, a.length, precision);
    }
    std::uintptr_t nextPointer() { return reinterpret_cast<std::uintptr_t>(take().p); }
};

// ---------------------------------------------------------------------------------------------
// Numbers

// Writes the converted body with sign or prefix, zero padding and field width.
template <typename Sink>
void emitPadded(Sink& sink, const Directive& directive, std::string_view prefix, std::size_t leadingZeros,
    const char* body, std::size_t bodyLength, std::size_t trailingZeros, std::string_view suffix,
    bool zeroPad)
{
    std::size_t total = prefix.size() + leadingZeros + bodyLength + trailingZeros + suffix.size();
    std::size_t width = std::size_t(directive.width);
    std::size_t fill = width > total ? width - total : 0;
    if (!(directive.flags & kLeft) && !zeroPad) {
        sink.pad(u' ', fill);
    }
    sink.writeAscii(prefix.data(), prefix.size());
    if (!(directive.flags & kLeft) && zeroPad) {
        sink.pad(u'0', fill);
    }
    sink.pad(u'0', leadingZeros);
    sink.writeAscii(body, bodyLength);
    sink.pad(u'0', trailingZeros);
    sink.writeAscii(suffix.data(), suffix.size());
    if (directive.flags & kLeft) {
        sink.pad(u' ', fill);
    }
}

template <typename Sink> void emitInteger(Sink& sink, const Directive& directive, std::uint64_t raw)
{
    WCHAR conv = directive.conversion;
    bool isSigned = conv == u'd' || conv == u'i';
    std::uint64_t magnitude = raw;
    bool negative = false;
    switch (directive.size) {
    case Size::Short:
        magnitude = isSigned ? std::uint64_t(std::int64_t(std::int16_t(raw))) : std::uint16_t(raw);
        break;
    case Size::LongLong:
    case Size::PointerSized:
        break;
    default:
        magnitude = isSigned ? std::uint64_t(std::int64_t(std::int32_t(raw))) : std::uint32_t(raw);
        break;
    }
    if (isSigned && std::int64_t(magnitude) < 0) {
        negative = true;
        magnitude = 0 - magnitude;
    }
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    unsigned base = conv == u'o' ? 8 : (conv == u'x' || conv == u'X') ? 16 : 10;
    const char* alphabet = conv == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    for (std::uint64_t v = magnitude; v != 0; v /= base) {
        *--p = alphabet[v % base];
    }
    std::size_t count = std::size_t(end - p);
    std::size_t precision = directive.precision < 0 ? 1 : std::size_t(directive.precision);
    std::size_t leadingZeros = precision > count ? precision - count : 0;
    std::string_view prefix;
    if (negative) {
        prefix = "-";
    } else if (isSigned && (directive.flags & kPlus)) {
        prefix = "+";
    } else if (isSigned && (directive.flags & kSpace)) {
        prefix = " ";
    } else if ((directive.flags & kAlternate) && magnitude != 0 && base == 16) {
        prefix = conv == u'X' ? "0X" : "0x";
    } else if ((directive.flags & kAlternate) && base == 8 && leadingZeros == 0) {
        leadingZeros = 1;
    }
    bool zeroPad = (directive.flags & kZero) && !(directive.flags & kLeft) && directive.precision < 0;
    emitPadded(sink, directive, prefix, leadingZeros, p, count, 0, {}, zeroPad);
}

// Number of binary digits after the point in the exact value of a finite, non-negative double:
// also the number of decimal digits after the point in its exact decimal expansion.
int fractionBits(double a)
{
    if (a == 0.0) {
        return 0;
    }
    int exponent = 0;
    double m = std::frexp(a, &exponent); // a = m * 2^exponent, m in [0.5, 1)
    auto mantissa = std::uint64_t(std::ldexp(m, 53));
    int lowest = std::countr_zero(mantissa);
    return std::max(0, 53 - exponent - lowest);
}

// Adds one unit in the last digit of a digit string (which may hold a '.'); returns true when the
// carry ran out of the first digit (the caller then puts a '1' in front).
bool incrementDigits(char* s, std::size_t n)
{
    for (std::size_t i = n; i-- > 0;) {
        if (s[i] == '.') {
            continue;
        }
        if (s[i] != '9') {
            ++s[i];
            return false;
        }
        s[i] = '0';
    }
    return true;
}

// Significant digits of the exact decimal value of an integer-valued double below 2^76 (larger
// integers end in an even non-zero digit and are never a tie); 0 when out of that range.
int integerTieDigits(double a, int& lastDigit)
{
    if (a >= 0x1p76) {
        return 0;
    }
    auto value = static_cast<unsigned __int128>(a);
    while (value != 0 && value % 10 == 0) {
        value /= 10;
    }
    lastDigit = int(value % 10);
    int digits = 0;
    for (; value != 0; value /= 10) {
        ++digits;
    }
    return digits;
}

// Exponent notation of a finite non-negative value: mantissa digits "d.ddd" into out and the
// decimal exponent; returns the mantissa length. The C library rounds correctly; an exact tie
// (exactly precision + 2 significant digits, the last a 5) is rounded away from zero here instead
// of to even.
std::size_t exponentDigits(double a, int precision, char* out, std::size_t outSize, int& exponent10)
{
    auto split = [&](int n) {
        const char* e = static_cast<const char*>(std::memchr(out, 'e', std::size_t(n)));
        exponent10 = std::atoi(e + 1);
        return std::size_t(e - out);
    };
    int n = std::snprintf(out, outSize, "%.*e", precision, a);
    std::size_t length = split(n);
    if (a == 0.0) {
        return length;
    }
    // A tie has exactly precision + 2 significant digits, the last a 5. With f binary fraction
    // digits and decimal exponent E the exact value has E + f + 1 significant digits. The printed
    // exponent may be one above the true one when rounding carried, so both are tried.
    int f = fractionBits(a);
    bool tie = false;
    if (f > 0) {
        tie = f == precision + 1 - exponent10 || f == precision + 2 - exponent10;
    } else {
        int last = 0;
        tie = integerTieDigits(a, last) == precision + 2 && last == 5;
    }
    if (!tie) {
        return length;
    }
    n = std::snprintf(out, outSize, "%.*e", precision + 1, a);
    length = split(n);
    if (f > 0 && exponent10 + f + 1 != precision + 2) {
        // Not a tie after all: print as first computed.
        n = std::snprintf(out, outSize, "%.*e", precision, a);
        return split(n);
    }
    --length; // drop the final '5'
    if (precision == 0) {
        --length; // and the '.'
    }
    if (incrementDigits(out, length)) {
        // 9.99 became 0.00: it is 1.00 with the next exponent.
        out[0] = '1';
        ++exponent10;
    }
    return length;
}

// The digits every floating-point conversion starts from, as on the device: the value rounded to
// 17 significant digits (an exact tie away from zero). A conversion rounds these again, half up,
// to the digits it prints, and prints zeros past the 17th significant digit.
constexpr int kSignificantDigits = 17;

struct Decimal {
    char digits[kSignificantDigits];
    int exponent = 0; // of the first digit
};

Decimal decimalOf(double a)
{
    Decimal d;
    if (a == 0.0) {
        std::memset(d.digits, '0', sizeof d.digits);
        return d;
    }
    char mantissa[40]; // "d.dddddddddddddddd"
    exponentDigits(a, kSignificantDigits - 1, mantissa, sizeof mantissa, d.exponent);
    d.digits[0] = mantissa[0];
    std::memcpy(d.digits + 1, mantissa + 2, kSignificantDigits - 1);
    return d;
}

// The digits of d rounded half up to keep significant digits, into out: returns how many there are
// (at most 17; 0 when the value rounds to nothing) and their exponent, one more after a carry.
int roundDecimal(const Decimal& d, int keep, char* out, int& exponent)
{
    exponent = d.exponent;
    if (keep >= kSignificantDigits) {
        std::memcpy(out, d.digits, kSignificantDigits);
        return kSignificantDigits;
    }
    if (keep < 0) {
        return 0;
    }
    std::memcpy(out, d.digits, std::size_t(keep));
    if (d.digits[keep] < '5') {
        return keep;
    }
    if (keep > 0 && !incrementDigits(out, std::size_t(keep))) {
        return keep;
    }
    // 9.99 became 0.00 (or nothing was kept): it is 1.00 with the next exponent.
    out[0] = '1';
    ++exponent;
    return std::max(keep, 1);
}

// Fixed notation of count digits with exponent e into out: the integer part and, when precision
// is not 0, the point and the fraction up to its last significant digit. Returns the length;
// zeros the fraction lacks are left to the caller (trailingZeros).
std::size_t layoutFixed(
    const char* digits, int count, int e, int precision, char* out, std::size_t& trailingZeros)
{
    auto digitAt = [&](int index) { return index >= 0 && index < count ? digits[index] : '0'; };
    std::size_t length = 0;
    if (count == 0 || e < 0) {
        out[length++] = '0';
    } else {
        for (int index = 0; index <= e; ++index) {
            out[length++] = digitAt(index);
        }
    }
    trailingZeros = 0;
    if (precision == 0) {
        return length;
    }
    out[length++] = '.';
    // The last significant digit stands at 10^(e - count + 1).
    int fraction = count == 0 ? 0 : std::min(precision, std::max(0, count - 1 - e));
    for (int j = 1; j <= fraction; ++j) {
        out[length++] = digitAt(e + j);
    }
    trailingZeros = std::size_t(precision - fraction);
    return length;
}

// Exponent notation "d.ddd" of count digits with precision digits after the point.
std::size_t layoutExponent(
    const char* digits, int count, int precision, char* out, std::size_t& trailingZeros)
{
    std::size_t length = 0;
    out[length++] = count > 0 ? digits[0] : '0';
    trailingZeros = 0;
    if (precision == 0) {
        return length;
    }
    out[length++] = '.';
    int fraction = std::min(precision, std::max(0, count - 1));
    std::memcpy(out + length, digits + 1, std::size_t(fraction));
    length += std::size_t(fraction);
    trailingZeros = std::size_t(precision - fraction);
    return length;
}

// %f with a precision of 0 to 6, straight from the binary value, for values whose printed digits
// are at most 17 significant ones: fixed digits into out, returning their length, or 0 when the
// general path must decide. The printed value is the exact value rounded half up (away from zero)
// at the last printed digit; that is what rounding first to 17 significant digits and then to the
// printed ones gives, unless the 17-digit rounding moves the value onto or across the half-way
// point, so values that close to it go the general way.
std::size_t fastFixed(double a, int precision, char* out)
{
    static constexpr std::uint64_t kPow10[] = { 1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
        1000000000, 10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
        1000000000000000ull, 10000000000000000ull, 100000000000000000ull };
    if (precision < 0 || precision > 6 || !(a < 1e15) || (a != 0.0 && a < 0x1p-20)) {
        return 0;
    }
    using u128 = unsigned __int128;
    std::uint64_t units = 0; // the value in units of 10^-precision, rounded
    if (a != 0.0) {
        int exponent = 0;
        const double m = std::frexp(a, &exponent); // a = m * 2^exponent, m in [0.5, 1)
        const auto mantissa = std::uint64_t(std::ldexp(m, 53));
        const int shift = 53 - exponent; // a = mantissa * 2^-shift, shift from 4 to 73
        const u128 scaled = u128(mantissa) * kPow10[precision];
        if ((scaled >> shift) >= kPow10[17]) {
            return 0;
        }
        const auto whole = std::uint64_t(scaled >> shift);
        const u128 rest = scaled & ((u128(1) << shift) - 1);
        const u128 half = u128(1) << (shift - 1);
        int digits = 1;
        while (digits < 18 && whole + 1 >= kPow10[digits]) {
            ++digits;
        }
        if (digits > 17) {
            return 0;
        }
        // The 17-digit rounding moves the value by at most half of 10^(digits - 17) units.
        const u128 distance = rest > half ? rest - half : half - rest;
        if (distance != 0 && distance * kPow10[17 - digits] <= half) {
            return 0;
        }
        units = whole + (rest >= half ? 1 : 0);
    }
    const std::uint64_t integer = units / kPow10[precision];
    std::uint64_t fraction = units % kPow10[precision];
    char reversed[24];
    std::size_t n = 0;
    std::uint64_t v = integer;
    do {
        reversed[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    std::size_t length = 0;
    while (n > 0) {
        out[length++] = reversed[--n];
    }
    if (precision > 0) {
        out[length++] = '.';
        for (int i = precision; i-- > 0; fraction /= 10) {
            out[length + std::size_t(i)] = char('0' + fraction % 10);
        }
        length += std::size_t(precision);
    }
    return length;
}

template <typename Sink> void emitDouble(Sink& sink, const Directive& directive, double value)
{
    WCHAR conv = directive.conversion;
    bool upper = conv == u'E' || conv == u'G';
    std::string_view sign;
    if (std::signbit(value)) {
        sign = "-";
    } else if (directive.flags & kPlus) {
        sign = "+";
    } else if (directive.flags & kSpace) {
        sign = " ";
    }
    double a = std::fabs(value);
    if (!std::isfinite(a)) {
        const char* text = std::isnan(a) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        emitPadded(sink, directive, sign, 0, text, 3, 0, {}, false);
        return;
    }
    bool alternate = directive.flags & kAlternate;
    bool zeroPad = (directive.flags & kZero) && !(directive.flags & kLeft);
    int precision = directive.precision < 0 ? 6 : directive.precision;

    if (conv == u'f') {
        char fixed[32];
        std::size_t length = fastFixed(a, precision, fixed);
        if (length != 0) {
            if (alternate && precision == 0) {
                fixed[length++] = '.';
            }
            emitPadded(sink, directive, sign, 0, fixed, length, 0, {}, zeroPad);
            return;
        }
    }

    const Decimal decimal = decimalOf(a);
    char rounded[kSignificantDigits];
    int exponent10 = 0;
    // Up to 309 integer digits, the point, and up to 340 fraction digits down to the last
    // significant one of the smallest double.
    char digits[720];
    std::size_t length = 0;
    std::size_t trailingZeros = 0;
    bool exponentForm = conv == u'e' || conv == u'E';

    if (conv == u'g' || conv == u'G') {
        int significant = precision == 0 ? 1 : precision;
        int count = roundDecimal(decimal, significant, rounded, exponent10);
        if (exponent10 < -4 || exponent10 >= significant) {
            exponentForm = true;
            length = layoutExponent(rounded, count, significant - 1, digits, trailingZeros);
        } else {
            length = layoutFixed(
                rounded, count, exponent10, significant - 1 - exponent10, digits, trailingZeros);
        }
        if (!alternate) {
            // Without '#', %g drops trailing zeros and a bare point.
            trailingZeros = 0;
            if (std::memchr(digits, '.', length) != nullptr) {
                while (length > 0 && digits[length - 1] == '0') {
                    --length;
                }
                if (length > 0 && digits[length - 1] == '.') {
                    --length;
                }
            }
        }
    } else if (exponentForm) {
        int count = roundDecimal(decimal, precision + 1, rounded, exponent10);
        length = layoutExponent(rounded, count, precision, digits, trailingZeros);
    } else {
        // Digits down to 10^-precision; a sum beyond any double's digits keeps all 17.
        int keep = int(std::min<long>(long(decimal.exponent) + 1 + precision, kSignificantDigits));
        int count = roundDecimal(decimal, keep, rounded, exponent10);
        length = layoutFixed(rounded, count, exponent10, precision, digits, trailingZeros);
    }
    if (alternate && std::memchr(digits, '.', length) == nullptr) {
        digits[length++] = '.';
    }
    char suffix[8];
    std::size_t suffixLength = 0;
    if (exponentForm) {
        // The device prints at least three exponent digits.
        int e = exponent10 < 0 ? -exponent10 : exponent10;
        suffixLength = std::size_t(std::snprintf(
            suffix, sizeof suffix, "%c%c%03d", upper ? 'E' : 'e', exponent10 < 0 ? '-' : '+', e));
    }
    emitPadded(sink, directive, sign, 0, digits, length, trailingZeros, { suffix, suffixLength }, zeroPad);
}

template <typename Sink> void emitText(Sink& sink, const Directive& directive, std::u16string_view text)
{
    std::size_t width = std::size_t(directive.width);
    std::size_t fill = width > text.size() ? width - text.size() : 0;
    if (!(directive.flags & kLeft)) {
        sink.pad((directive.flags & kZero) ? u'0' : u' ', fill);
    }
    sink.write(text.data(), text.size());
    if (directive.flags & kLeft) {
        sink.pad(u' ', fill);
    }
}

template <typename Sink> void emitNarrowText(Sink& sink, const Directive& directive, std::string_view text)
{
    // Every byte of the ANSI code page is one UTF-16 character, so lengths carry over.
    std::size_t width = std::size_t(directive.width);
    std::size_t fill = width > text.size() ? width - text.size() : 0;
    if (!(directive.flags & kLeft)) {
        sink.pad((directive.flags & kZero) ? u'0' : u' ', fill);
    }
    WCHAR chunk[64];
    for (std::size_t done = 0; done < text.size();) {
        int n = int(std::min(text.size() - done, sizeof chunk / sizeof chunk[0]));
        n = MultiByteToWideChar(CP_ACP, 0, text.data() + done, n, chunk, n);
        if (n <= 0) {
            break;
        }
        sink.write(chunk, std::size_t(n));
        done += std::size_t(n);
    }
    if (directive.flags & kLeft) {
        sink.pad(u' ', fill);
    }
}

template <typename Sink> void emitPointer(Sink& sink, const Directive& directive, std::uintptr_t value)
{
    char digits[2 * sizeof(std::uintptr_t)];
    for (std::size_t i = sizeof digits; i-- > 0; value >>= 4) {
        digits[i] = "0123456789ABCDEF"[value & 15];
    }
    // '#' puts "0X" in front; the digits are always all there, so '0' adds nothing.
    std::string_view prefix = (directive.flags & kAlternate) ? "0X" : "";
    emitPadded(sink, directive, prefix, 0, digits, sizeof digits, 0, {}, false);
}

// ---------------------------------------------------------------------------------------------
// The formatter

template <typename Sink, typename Source> void formatInto(Sink& sink, const WCHAR* format, Source& source)
{
    const WCHAR* p = format;
    while (*p != 0 && !sink.overflow) {
        const WCHAR* literal = p;
        while (*p != 0 && *p != u'%') {
            ++p;
        }
        sink.write(literal, std::size_t(p - literal));
        if (*p == 0) {
            break;
        }
        Directive directive;
        const WCHAR* next = parseDirective(p + 1, directive);
        if (next == nullptr) {
            // Unknown conversion: copy the '%' and go on after it.
            sink.put(u'%');
            ++p;
            continue;
        }
        p = next;
        if (directive.conversion == u'%') {
            sink.put(u'%');
            continue;
        }
        if (directive.widthFromArg) {
            int w = source.nextInt();
            if (w < 0) {
                directive.flags |= kLeft;
                w = w == INT_MIN ? INT_MAX : -w;
            }
            directive.width = std::min(w, 1 << 24);
        }
        if (directive.precisionFromArg) {
            int prec = source.nextInt();
            directive.precision = prec < 0 ? -1 : std::min(prec, 1 << 24);
        }
        switch (argClassOf(directive)) {
        case ArgClass::Integer:
            emitInteger(sink, directive, source.nextInteger(directive.size));
            break;
        case ArgClass::Double:
            emitDouble(sink, directive, source.nextDouble());
            break;
        case ArgClass::WideString:
            emitText(sink, directive, source.nextWide(directive.precision));
            break;
        case ArgClass::NarrowString:
            emitNarrowText(sink, directive, source.nextNarrow(directive.precision));
            break;
        case ArgClass::Char: {
            int c = int(source.nextInteger(Size::Default));
            if (isNarrowChar(directive)) {
                char narrow = char(c);
                emitNarrowText(sink, directive, { &narrow, 1 });
            } else {
                WCHAR wide = WCHAR(c);
                emitText(sink, directive, { &wide, 1 });
            }
            break;
        }
        case ArgClass::Pointer:
            emitPointer(sink, directive, source.nextPointer());
            break;
        case ArgClass::None:
            break;
        }
    }
}

// True when every conversion of the format has an argument of a fitting type.
bool argumentsMatch(const WCHAR* format, const platform::FormatArg* args, std::size_t count)
{
    using Kind = platform::FormatArg::Kind;
    std::size_t next = 0;
    auto takeInteger = [&]() {
        if (next >= count) {
            return false;
        }
        Kind k = args[next++].kind;
        return k == Kind::Signed || k == Kind::Unsigned;
    };
    for (const WCHAR* p = format; *p != 0;) {
        if (*p != u'%') {
            ++p;
            continue;
        }
        Directive directive;
        p = parseDirective(p + 1, directive);
        if (p == nullptr) {
            return false;
        }
        if (directive.conversion == u'%') {
            continue;
        }
        if ((directive.widthFromArg && !takeInteger()) || (directive.precisionFromArg && !takeInteger())) {
            return false;
        }
        ArgClass wanted = argClassOf(directive);
        if (wanted == ArgClass::Integer || wanted == ArgClass::Char) {
            if (!takeInteger()) {
                return false;
            }
            continue;
        }
        if (next >= count) {
            return false;
        }
        Kind k = args[next++].kind;
        bool fits = (wanted == ArgClass::Double && k == Kind::Double)
            || (wanted == ArgClass::WideString && k == Kind::WideString)
            || (wanted == ArgClass::NarrowString && k == Kind::NarrowString)
            || (wanted == ArgClass::Pointer && k == Kind::Pointer);
        if (!fits) {
            return false;
        }
    }
    return true;
}

} // namespace

int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args)
{
    if (buffer == nullptr || count == 0) {
        return -1;
    }
    BufferSink sink { buffer, count };
    if (format == nullptr) {
        sink.finish();
        return -1;
    }
    VaSource source;
    va_copy(source.args, args);
    formatInto(sink, format, source);
    va_end(source.args);
    return sink.finish();
}

int vswprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args)
{
    return _vsnwprintf(buffer, count, format, args);
}

int swprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

namespace platform {

std::u16string vformatW(const WCHAR* format, va_list args)
{
    std::u16string out;
    if (format == nullptr) {
        return out;
    }
    StringSink sink { out };
    VaSource source;
    va_copy(source.args, args);
    formatInto(sink, format, source);
    va_end(source.args);
    return out;
}

std::u16string formatW(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string out = vformatW(format, args);
    va_end(args);
    return out;
}

int formatCheckedV(
    WCHAR* buffer, std::size_t count, const WCHAR* format, const FormatArg* args, std::size_t argCount)
{
    if (buffer == nullptr || count == 0) {
        return -1;
    }
    BufferSink sink { buffer, count };
    if (format == nullptr) {
        sink.finish();
        return -1;
    }
    if (argumentsMatch(format, args, argCount)) {
        ListSource source { args, argCount };
        formatInto(sink, format, source);
    } else {
        sink.write(format, wcslen(format));
    }
    return sink.finish();
}

std::u16string formatCheckedVW(const WCHAR* format, const FormatArg* args, std::size_t argCount)
{
    std::u16string out;
    if (format == nullptr) {
        return out;
    }
    StringSink sink { out };
    if (argumentsMatch(format, args, argCount)) {
        ListSource source { args, argCount };
        formatInto(sink, format, source);
    } else {
        sink.write(format, wcslen(format));
    }
    return out;
}

} // namespace platform
