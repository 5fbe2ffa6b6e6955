/*
 * Walks a scan format and an input text side by side, moving one pointer through each, and stores
 * what it reads through typed destination records. The main loop deals with white space, literals
 * and conversions; the number helpers take the input pointer by reference and move it only when
 * they succeed. An integer travels as a sign and a 64-bit magnitude until its destination's width
 * is known, and only then is it clamped. Fields stored before a mismatch keep their values, since
 * scanning just stops and returns the count so far.
 */
#include "platform/text/codepage.h"
#include "platform/text/wprintf.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform {
namespace {

// Stores an integer field into its destination, saturating at the destination's range.
void storeInteger(const ScanArg& arg, bool negative, std::uint64_t magnitude)
{
    if (arg.kind == ScanArg::Kind::Signed) {
        // The largest value of the signed type: 2 bytes give (1 << 15) - 1 = 32767. Eight bytes
        // are handled apart because the shift would reach the sign bit.
        std::int64_t max = arg.bytes >= 8 ? INT64_MAX : (std::int64_t(1) << (arg.bytes * 8 - 1)) - 1;
        std::int64_t value;
        if (negative) {
            // The negative range reaches one further than the positive one, hence max + 1. For 2
            // bytes, 32768 still converts exactly to -32768, and 40000 is clamped to -32768.
            value = magnitude > std::uint64_t(max) + 1 ? -max - 1 : std::int64_t(0 - magnitude);
        } else {
            value = magnitude > std::uint64_t(max) ? max : std::int64_t(magnitude);
        }
        switch (arg.bytes) {
        case 2:
            *static_cast<std::int16_t*>(arg.target) = std::int16_t(value);
            break;
        case 4:
            *static_cast<std::int32_t*>(arg.target) = std::int32_t(value);
            break;
        default:
            *static_cast<std::int64_t*>(arg.target) = value;
            break;
        }
        return;
    }
    std::uint64_t max = arg.bytes >= 8 ? UINT64_MAX : (std::uint64_t(1) << (arg.bytes * 8)) - 1;
    std::uint64_t value = magnitude > max ? max : magnitude;
    // The mask keeps the negated value within the destination's width: "-1" into 2 bytes gives
    // 65535.
    if (negative) {
        value = (0 - value) & max; // as strtoul: the negation in the unsigned type
    }
    switch (arg.bytes) {
    case 2:
        *static_cast<std::uint16_t*>(arg.target) = std::uint16_t(value);
        break;
    case 4:
        *static_cast<std::uint32_t*>(arg.target) = std::uint32_t(value);
        break;
    default:
        *static_cast<std::uint64_t*>(arg.target) = value;
        break;
    }
}

// Returns the digit's value, or -1 for any other character. Decimal fields use it too, and the
// caller rejects values not below its base.
int hexValue(WCHAR c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// Reads an integer field of at most width characters. Returns false when no digit was found.
bool scanInteger(const WCHAR*& in, std::size_t width, unsigned base, bool& negative, std::uint64_t& magnitude)
{
    const WCHAR* p = in;
    // A null limit means no maximum width.
    const WCHAR* limit = width == 0 ? nullptr : in + width;
    auto more = [&]() { return limit == nullptr || p < limit; };
    negative = false;
    if (more() && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    // The prefix is skipped only when a hex digit follows it within the width. Otherwise the "0"
    // is itself the number: "0xg" reads 0 and leaves "xg" in the input.
    if (base == 16 && more() && p[0] == u'0' && (limit == nullptr || p + 1 < limit)
        && (p[1] == u'x' || p[1] == u'X') && (limit == nullptr || p + 2 < limit) && hexValue(p[2]) >= 0) {
        p += 2;
    }
    const WCHAR* digits = p;
    magnitude = 0;
    while (more()) {
        int d = hexValue(*p);
        if (d < 0 || unsigned(d) >= base) {
            break;
        }
        // The test comes before the multiplication, so nothing wraps. Once at UINT64_MAX the
        // magnitude stays there, while the loop still consumes the remaining digits of the field.
        magnitude
            = magnitude > (UINT64_MAX - unsigned(d)) / base ? UINT64_MAX : magnitude * base + unsigned(d);
        ++p;
    }
    // A lone sign or prefix-less text fails here, with the caller's input pointer unmoved.
    if (p == digits) {
        return false;
    }
    in = p;
    return true;
}

// Reads a floating-point field of at most width characters.
bool scanDouble(const WCHAR*& in, std::size_t width, double& value)
{
    // The field is copied so that wcstod cannot read past the width. At most 127 characters are
    // taken, which leaves room for the terminator.
    WCHAR field[128];
    std::size_t limit = width == 0 ? sizeof field / sizeof field[0] - 1
                                   : std::min(width, sizeof field / sizeof field[0] - 1);
    std::size_t n = 0;
    while (n < limit && in[n] != 0 && !iswspace(in[n])) {
        field[n] = in[n];
        ++n;
    }
    field[n] = 0;
    WCHAR* end = nullptr;
    value = wcstod(field, &end);
    if (end == field) {
        return false;
    }
    in += end - field;
    // Advances only past what wcstod used: "1.5abc" consumes three characters and leaves "abc".
    return true;
}

} // namespace

int swscanfV(const WCHAR* input, const WCHAR* format, const ScanArg* args, std::size_t argCount)
{
    if (input == nullptr || format == nullptr) {
        return -1;
    }
    const WCHAR* in = input;
    int stored = 0;
    bool converted = false; // a conversion was attempted with input left
    std::size_t next = 0;
    for (const WCHAR* f = format; *f != 0;) {
        if (iswspace(*f)) {
            while (iswspace(*f)) {
                ++f;
            }
            while (iswspace(*in)) {
                ++in;
            }
            continue;
        }
        // For "%%" the format pointer moves to the second percent sign, which is then compared
        // like any literal. Unlike other literals, it first skips white space in the input.
        if (*f != u'%' || f[1] == u'%') {
            if (*f == u'%') {
                ++f;
                while (iswspace(*in)) {
                    ++in;
                }
            }
            if (*in == 0) {
                return converted ? stored : -1;
            }
            if (*in != *f) {
                return stored;
            }
            ++in;
            ++f;
            continue;
        }
        ++f;
        bool suppress = false;
        if (*f == u'*') {
            suppress = true;
            ++f;
        }
        std::size_t width = 0;
        while (iswdigit(*f)) {
            // The cap keeps a long run of digits from overflowing. A width of 0 counts as no
            // width.
            width = std::min<std::size_t>(width * 10 + std::size_t(*f - u'0'), 1u << 20);
            ++f;
        }
        // Size prefixes are skipped without effect, because the destination record already carries
        // the type and width.
        if (*f == u'h' || *f == u'L' || *f == u'w') {
            ++f;
        } else if (*f == u'l') {
            f += f[1] == u'l' ? 2 : 1;
        } else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
            f += 3;
        }
        WCHAR conv = *f;
        if (conv == 0) {
            return stored;
        }
        ++f;
        while (iswspace(*in)) {
            ++in;
        }
        if (*in == 0) {
            return converted ? stored : -1;
        }
        // Set before the field is matched, so "%d" on "abc" returns 0, while on an empty input it
        // returns -1.
        converted = true;
        const ScanArg* arg = nullptr;
        if (!suppress) {
            // argCount leaves out the null placeholder that swscanf appends to its list, so that
            // entry is never used.
            if (next >= argCount) {
                return stored;
            }
            arg = &args[next++];
        }
        switch (conv) {
        case u'd':
        case u'u':
        case u'x':
        case u'X': {
            if (arg != nullptr && arg->kind != ScanArg::Kind::Signed
                && arg->kind != ScanArg::Kind::Unsigned) {
                return stored;
            }
            bool negative = false;
            std::uint64_t magnitude = 0;
            // The conversion letter selects only the base; whether the value is signed depends on
            // the destination.
            if (!scanInteger(in, width, conv == u'x' || conv == u'X' ? 16 : 10, negative, magnitude)) {
                return stored;
            }
            if (arg != nullptr) {
                storeInteger(*arg, negative, magnitude);
            }
            break;
        }
        case u'f':
        case u'e':
        case u'E':
        case u'g':
        case u'G': {
            if (arg != nullptr && arg->kind != ScanArg::Kind::Float && arg->kind != ScanArg::Kind::Double) {
                return stored;
            }
            double value = 0.0;
            if (!scanDouble(in, width, value)) {
                return stored;
            }
            if (arg != nullptr && arg->kind == ScanArg::Kind::Float) {
                *static_cast<float*>(arg->target) = float(value);
            } else if (arg != nullptr) {
                *static_cast<double*>(arg->target) = value;
            }
            break;
        }
        case u's':
        case u'S': {
            auto wanted = conv == u's' ? ScanArg::Kind::WideBuffer : ScanArg::Kind::NarrowBuffer;
            if (arg != nullptr && arg->kind != wanted) {
                return stored;
            }
            // The word has at least one character, since white space and the end of the input were
            // dealt with before the switch.
            const WCHAR* word = in;
            while (*in != 0 && !iswspace(*in) && (width == 0 || std::size_t(in - word) < width)) {
                ++in;
            }
            std::size_t length = std::size_t(in - word);
            if (arg == nullptr) {
                break;
            }
            // Equality is also too long, because the terminator needs an element: a 4-character
            // word needs a capacity of 5. With a capacity of 0 nothing is written.
            if (length >= arg->size) {
                if (arg->size > 0) {
                    if (wanted == ScanArg::Kind::WideBuffer) {
                        static_cast<WCHAR*>(arg->target)[0] = 0;
                    } else {
                        static_cast<char*>(arg->target)[0] = 0;
                    }
                }
                return stored;
            }
            if (wanted == ScanArg::Kind::WideBuffer) {
                auto* dst = static_cast<WCHAR*>(arg->target);
                std::memcpy(dst, word, length * sizeof(WCHAR));
                dst[length] = 0;
            } else {
                auto* dst = static_cast<char*>(arg->target);
                // One byte per character in the ANSI code page.
                WideCharToMultiByte(CP_ACP, 0, word, int(length), dst, int(length), nullptr, nullptr);
                // The conversion was given an explicit length, so it adds no terminator itself.
                dst[length] = 0;
            }
            break;
        }
        default:
            return stored;
        }
        // Suppressed fields are not counted: "%*d %d" on "3 4" stores 4 and returns 1.
        if (arg != nullptr) {
            ++stored;
        }
    }
    return stored;
}

} // namespace platform
