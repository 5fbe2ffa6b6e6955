/*
 * Compares the text produced by the wide printf family with exact expected strings, then does the
 * same for the type-checked formatter and the wide scanf. Most printing tests hand a table of
 * produced and wanted strings to one comparing helper. Fixed-point output is also checked against
 * a slow reference built from the exact decimal expansion, over thousands of values near rounding
 * limits. The rest deals with bounds: output is cut at a given capacity, words are stored only in
 * buffers they fit, and mismatched argument types are refused.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::formatW;

// Both sides of a comparison pass through this, so a failing row prints as readable UTF-8 and not
// as a list of 16-bit numbers.
std::string narrow(const std::u16string& s) { return platform::toUtf8(s); }

// Both strings are complete before the comparison starts, because the formatting calls run while
// the table itself is being built.
struct Case {
    std::u16string got;
    std::u16string want;
};

// EXPECT keeps the loop going after a mismatch. All rows fail on the same source line, so the
// zero-based row number is what tells them apart.
void expectAll(std::initializer_list<Case> cases)
{
    int row = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(narrow(c.got), narrow(c.want)) << "row " << row;
        ++row;
    }
}

TEST(WPrintf, IntegerConversions)
{
    // Short conversions keep the low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. A
    // precision switches off zero padding, so %08.3d of 5 gives five blanks and 005, and precision
    // 0 prints nothing for the value 0. A negative width taken from an argument means left
    // alignment, so -4 with 1 gives the digit and three blanks.
    expectAll({
        { formatW(u"%d", 42), u"42" },
        { formatW(u"%i", -7), u"-7" },
        { formatW(u"%5d|%-5d|", 42, 42), u"   42|42   |" },
        { formatW(u"%05d", -42), u"-0042" },
        { formatW(u"%+d % d", 5, 5), u"+5  5" },
        { formatW(u"%.3d|%.0d|%08.3d", 7, 0, 5), u"007||     005" },
        { formatW(u"%u", -1), u"4294967295" },
        { formatW(u"%x %X %#x %#X", 255, 0xABCDEF, 255, 0), u"ff ABCDEF 0xff 0" },
        { formatW(u"%o %#o", 8, 8), u"10 010" },
        { formatW(u"%5X", 0x1F), u"   1F" },
        { formatW(u"%04X%04X%04X%04X\n", 0x12, 0xABCD, 0, 0xFFFF), u"0012ABCD0000FFFF\n" },
        { formatW(u"%hd %hu", 70000, -1), u"4464 65535" },
        { formatW(u"%ld %lu", LONG(-5), DWORD(4000000000u)), u"-5 4000000000" },
        { formatW(u"%lld", LLONG_MIN), u"-9223372036854775808" },
        { formatW(u"%I64u %I64X", UINT64_MAX, 0x123456789ABCDEF0ull),
            u"18446744073709551615 123456789ABCDEF0" },
        { formatW(u"%I32d %Id", -2, std::intptr_t(-3)), u"-2 -3" },
        { formatW(u"%*d|%*d|%.*d", 5, 42, -4, 1, 3, 5), u"   42|1   |005" },
    });
}

TEST(WPrintf, CharactersAndStrings)
{
    // A typed null pointer, so that the %s row passes a wide string argument whose value is null;
    // the expected text is (null).
    const WCHAR* none = nullptr;
    // Narrow arguments are read in the code page, where byte E4 is ä and F6 is ö. Conversions that
    // are not supported, here %n and %q, stay in the output as text and use up no argument, so the
    // 1 in that row goes to the %d behind them. A lone percent sign at the end is printed too.
    expectAll({
        { formatW(u"%c%lc%wc", u'Ж', u'ß', u'x'), u"Жßx" },
        { formatW(u"%hc%C", 'A', '\xE4'), u"Aä" },
        { formatW(u"%s %ls %ws", u"wide", u"l", u"w"), u"wide l w" },
        { formatW(u"%S %hs", "K\xF6ln", "narrow"), u"Köln narrow" },
        { formatW(u"%.2s|%6s|%-6s|", u"abcdef", u"ab", u"ab"), u"ab|    ab|ab    |" },
        { formatW(u"%.3S|%5S", "abcdef", "x"), u"abc|    x" },
        { formatW(u"%s", none), u"(null)" },
        { formatW(u"%s\r\n%s", u"first", u"second"), u"first\r\nsecond" },
        { formatW(u"Memory allocation failed!\nLine: %d\nError: %d", 102, 8),
            u"Memory allocation failed!\nLine: 102\nError: 8" },
        { formatW(u"Cannot find function %s in %s!", u"SFS_Mount", u"ceSfs.dll"),
            u"Cannot find function SFS_Mount in ceSfs.dll!" },
        { formatW(u"100%% %d%%", 5), u"100% 5%" },
        { formatW(u"%n|%q %d|50%", 1), u"%n|%q 1|50%" },
        { formatW(u"!!! %p - failed!\n", reinterpret_cast<void*>(0x1234)),
            u"!!! 0000000000001234 - failed!\n" },
    });
    // Precision bounds the read of an unterminated narrow text.
    const char unterminated[3] = { 'a', 'b', 'c' };
    EXPECT_EQ(formatW(u"%.3S", unterminated), u"abc");
}

TEST(WPrintf, FixedPointRoundsExactTiesAwayFromZero)
{
    // The tie rows tell this rule from rounding half to even, which would give 1.2 for 1.25 and 0,
    // 2, 2 for 0.5, 1.5, 2.5. In the last row %F is no conversion and stays as text, although an
    // argument is passed for it.
    expectAll({
        { formatW(u"%f %lf", 1.5, 2.0), u"1.500000 2.000000" },
        // Exact binary ties.
        { formatW(u"%.1f", 1.25), u"1.3" },
        { formatW(u"%.2f", 0.125), u"0.13" },
        { formatW(u"%.1f", -1.25), u"-1.3" },
        { formatW(u"%.0f %.0f %.0f", 0.5, 1.5, 2.5), u"1 2 3" },
        { formatW(u"%.1f %.0f %.0f", 9.75, 9.5, 99.5), u"9.8 10 100" },
        // Not ties: the exact binary value decides (0.15 is 0.1499..., 1.005 is 1.00499...).
        { formatW(u"%.1f %.2f %.2f", 0.15, 1.005, 9.995), u"0.1 1.00 9.99" },
        { formatW(u"%.1f %.1f", 0.05, 99.95), u"0.1 100.0" },
        // Flags and widths.
        { formatW(u"%8.3f|%-8.2f|%08.2f", 3.14159, 1.0, -1.5), u"   3.142|1.00    |-0001.50" },
        { formatW(u"%+.1f|% .1f|%#.0f|%.0f", 1.0, 1.0, 3.0, 3.0), u"+1.0| 1.0|3.|3" },
        { formatW(u"%f", -0.0), u"-0.000000" },
        { formatW(u"%.20f", 0.1), u"0.10000000000000001000" },
        { formatW(u"%.3f", 1e20), u"100000000000000000000.000" },
        { formatW(u"%f|%5.1f|%F", INFINITY, -INFINITY, 1.0), u"inf| -inf|%F" },
    });
    // The smallest double, 4.9406564584124654e-324 to 17 digits: zeros after them, however many
    // places are asked for.
    for (int places : { 340, 1073, 1200 }) {
        // After the two characters "0." the digit of 10^-k stands at index k + 1, so the first
        // significant digit, at 10^-324, has index 325 and the 17th has index 341. With 340 places
        // the text ends exactly there. The full expansion of this value has 1074 places, so 1073
        // stops one short of it and 1200 goes beyond.
        std::u16string tiny = formatW(u"%.*f", places, 5e-324);
        ASSERT_EQ(tiny.size(), std::size_t(places) + 2);
        EXPECT_EQ(tiny.find_first_not_of(u'0', 2), 325u);
        EXPECT_EQ(tiny.substr(325, 17), u"49406564584124654");
        EXPECT_EQ(tiny.find_first_not_of(u'0', 342), std::u16string::npos);
    }
    // 301 integer digits, the point and one decimal make 303 characters. After the 17 significant
    // digits only zeros may follow up to the point at index 301, so the first character that is
    // not a zero must be the point itself.
    std::u16string huge = formatW(u"%.1f", 1e300);
    ASSERT_EQ(huge.size(), 303u);
    EXPECT_EQ(huge.substr(0, 17), u"10000000000000001"); // 1.0000000000000000525...e300
    EXPECT_EQ(huge.find_first_not_of(u'0', 17), 301u);
    EXPECT_EQ(huge.substr(300), u"0.0");
}

// The fixed form as defined, from the exact decimal expansion of the value: rounded to 17
// significant digits (ties away from zero), then half up to the places asked for, with zeros
// past the 17th significant digit.
std::string fixedReference(double value, int places)
{
    // Room for 98 integer digits, the point, 1100 places and the terminator. The values passed in
    // stay below 19 integer digits; much larger ones would need a longer buffer. The sign is
    // dropped here and put back from signbit, which also sees it on -0.0.
    char exact[1200];
    std::snprintf(exact, sizeof exact, "%.1100f", std::fabs(value)); // every digit of the value
    std::string all(exact);
    const std::size_t point = all.find('.');
    std::string digits = all.substr(0, point) + all.substr(point + 1);
    const std::size_t first = digits.find_first_not_of('0');
    // Zero has no significant digit to round, so its text is built directly; -0.0 with two places
    // gives -0.00.
    if (first == std::string::npos) {
        std::string zero = std::signbit(value) ? "-0" : "0";
        if (places) {
            zero += '.';
            zero.append(std::size_t(places), '0');
        }
        return zero;
    }
    // For 12.5 the point is at 2 and the first digit at 0, giving 1. For 0.05 the digits are
    // 005..., the point is at 1 and the first significant digit at 2, giving -2.
    int exponent = int(point) - 1 - int(first); // of the first significant digit
    std::string sig = digits.substr(first);
    // Rounds the significant digits to keep of them, half up; a carry raises the exponent.
    auto roundTo = [&](int keep) {
        // A negative count means that the last place asked for lies at least two positions before
        // the first digit, as for 0.04 with no places. The value is then below a tenth of a unit
        // and becomes zero. A count of 0 goes on, because there the first digit itself decides:
        // 0.5 with no places becomes 1.
        if (keep < 0) {
            sig.clear();
            return;
        }
        if (int(sig.size()) <= keep)
            return;
        // The first dropped digit is enough to decide, since the digits after it can only make the
        // remainder larger.
        const bool up = sig[std::size_t(keep)] >= '5';
        sig.resize(std::size_t(keep));
        if (!up)
            return;
        int i = keep - 1;
        // Nines turn to zeros while the carry moves left; i ends at the digit that takes it, or at
        // -1 if all were nines.
        for (; i >= 0 && sig[std::size_t(i)] == '9'; --i)
            sig[std::size_t(i)] = '0';
        if (i >= 0) {
            ++sig[std::size_t(i)];
        } else {
            // All kept digits were nines, or none were kept. For 9.5 with no places, 9 becomes 0,
            // the 1 goes in front and the exponent rises from 0 to 1; cut back to one digit, this
            // prints as 10 because digitAt supplies the missing zero.
            sig.insert(sig.begin(), '1');
            ++exponent;
            sig.resize(std::max(keep, 1));
        }
    };
    // The order matters: rounding to 17 digits first can lift a value onto a half-way point that
    // the second rounding then carries up. It may also raise the exponent, so the next call must
    // compute its count afterwards.
    roundTo(17);
    // exponent + 1 digits stand before the point, so 12.345 with one place keeps 1 + 1 + 1 = 3
    // digits and gives 12.3.
    roundTo(std::min(exponent + 1 + places, 17));
    auto digitAt = [&](int power) { // the digit of 10^power
        // Positions outside the kept digits read as 0. This fills the places after the 17th digit
        // as well as the zeros between the point and the first digit of a small value.
        const int index = exponent - power;
        return index >= 0 && index < int(sig.size()) ? sig[std::size_t(index)] : '0';
    };
    std::string out = std::signbit(value) ? "-" : "";
    // With a negative exponent, or nothing left after rounding, the loop below adds no integer
    // digit, so the single 0 before the point has to come from here.
    if (sig.empty() || exponent < 0)
        out += '0';
    for (int power = exponent; power >= 0 && !sig.empty(); --power)
        out += digitAt(power);
    if (places > 0) {
        out += '.';
        for (int power = -1; power >= -places; --power)
            out += sig.empty() ? '0' : digitAt(power);
    }
    return out;
}

// Precisions 0 to 6 take a short way for most values; every value must print as defined,
// also just beside the half-way points, where 17-digit rounding may carry a value across.
TEST(WPrintf, FixedPointAgreesWithItsDefinitionNearEveryHalfWayPoint)
{
    // Hand-picked edges: both zeros, exact ties, values just below a power of ten that carry
    // through every digit, and large values with few or no fraction bits left.
    std::vector<double> values = { 0.0, -0.0, 0.5, 2.5, 0.125, 1e15, 999999.9999995, 0.0000005, 1e-7,
        123456789012345.6, 99999999999.9999995, 4503599627370495.5, 1e17, 3e-6 };
    // The fixed seed makes a failing value turn up again on the next run.
    std::mt19937_64 random(1214);
    for (int i = 0; i < 3000; ++i) {
        // The exponent runs from -8.00 to 15.99 in steps of 0.01, which spreads the values evenly
        // over the magnitudes; the next line scales each by 1.000 to 1.999 and picks a sign.
        const double magnitude = std::pow(10.0, double(random() % 2400) / 100.0 - 8.0);
        values.push_back((random() & 1 ? -1.0 : 1.0) * magnitude * (1.0 + double(random() % 1000) / 1000.0));
    }
    for (int places = 0; places <= 6; ++places) {
        for (int i = 0; i < 300; ++i) {
            const double scale = std::pow(10.0, double(places));
            // Dividing by 10^0 to 10^11 varies the length of the integer part, so the ties are not
            // all eleven-digit numbers.
            const double k = double(random() % 100000000000ull) / std::pow(10.0, double(random() % 12));
            // With k = 12.7 and two places this is 12.5 / 100 = 0.125, half-way between 0.12 and
            // 0.13. The division may itself round, so the result is the double nearest to the tie
            // and not necessarily the tie.
            double tie = (std::floor(k) + 0.5) / scale;
            // Covers the neighbours from one double below the tie to three above it. Some are
            // added twice, since the value below each new step is the one before it.
            for (int step = 0; step < 4; ++step) {
                values.push_back(tie);
                values.push_back(std::nextafter(tie, 0.0));
                tie = std::nextafter(tie, 1e300);
            }
        }
    }
    // Each value is tried at all seven precisions, not just the one its tie was built for. ASSERT
    // stops at the first mismatch, which would otherwise be followed by many more of the same
    // kind.
    for (double value : values) {
        for (int places = 0; places <= 6; ++places) {
            ASSERT_EQ(narrow(formatW(u"%.*f", places, value)), fixedReference(value, places))
                << "value " << value << ", " << places << " places";
        }
    }
}

TEST(WPrintf, ExponentAndGeneralForms)
{
    // %g chooses its form by the exponent after rounding: 9.5 to one digit becomes 10, whose
    // exponent 1 is no longer below the precision 1, hence 1e+001. The form changes between 0.0001
    // and 0.00001 at the small end. Zero padding goes between sign and digits, as in -01.000e+000.
    expectAll({
        { formatW(u"%e|%E", 12345.678, 0.00012), u"1.234568e+004|1.200000E-004" },
        { formatW(u"%.1e|%.0e|%.0e", 1.25, 2.5, 9.5), u"1.3e+000|3e+000|1e+001" },
        { formatW(u"%.1e|%.0e|%.1e", 125.0, 150.0, 0.125), u"1.3e+002|2e+002|1.3e-001" },
        { formatW(u"%.1e", 0.15), u"1.5e-001" },
        { formatW(u"%e|%.2e|%#.0e", 0.0, 1e300, 1.0), u"0.000000e+000|1.00e+300|1.e+000" },
        { formatW(u"%12.3e|%-12.3e|%012.3e", 1.0, 1.0, -1.0), u"  1.000e+000|1.000e+000  |-01.000e+000" },
        { formatW(u"%g|%g|%g|%g", 0.0001, 0.00001, 123456.0, 1234567.0),
            u"0.0001|1e-005|123456|1.23457e+006" },
        { formatW(u"%G|%g|%g|%g", 1e-10, 100.0, 0.0, 1e100), u"1E-010|100|0|1e+100" },
        { formatW(u"%.2g|%.1g|%.1g|%.3g", 1.25, 2.5, 9.5, 2.675), u"1.3|3|1e+001|2.67" },
        { formatW(u"%#g|%#.3g", 1.0, 2.0), u"1.00000|2.00" },
        { formatW(u"%E|%G", NAN, -INFINITY), u"NAN|-INF" },
    });
}

TEST(WPrintf, FollowsTheDeviceRuntime)
{
    // 57 is hexadecimal 39, the digits expected in the pointer rows. The pointer is only printed,
    // never followed.
    int value = 57;
    void* pointer = reinterpret_cast<void*>(std::uintptr_t(value));
    // In the pointer rows the 0X and 16 digits take 18 of the 20 columns, leaving two blanks;
    // without the prefix there are four. The double nearest to 1e23 lies just below it, so its 17
    // digits are 99999999999999992 and zeros fill the other six integer positions.
    expectAll({
        // Three exponent digits at least.
        { formatW(u"%.4e|%e|%E", 8.6, 1.5e-7, 1e-300), u"8.6000e+000|1.500000e-007|1.000000E-300" },
        { formatW(u"%g|%G|%.3g|%g", 1e15, 2.5e-5, 123456.0, 1e100), u"1e+015|2.5E-005|1.23e+005|1e+100" },
        { formatW(u"%10.2e|%-10.1e|%010.1e", 5.0, 5.0, -5.0), u" 5.00e+000|5.0e+000  |-05.0e+000" },
        // Zeros past the 17th significant digit.
        { formatW(u"%.30f", 1.0 / 3), u"0.333333333333333310000000000000" },
        { formatW(u"%.20e|%.25g", 0.1, 0.1), u"1.00000000000000010000e-001|0.10000000000000001" },
        { formatW(u"%.20f|%.0f", 123456789.123456789, 1e23),
            u"123456789.12345679000000000000|99999999999999992000000" },
        { formatW(u"%#.20g", 2.0 / 3), u"0.66666666666666663000" },
        // The 17 digits are rounded again, half up: 0.1234567890123456 49... becomes ...65, then
        // ...7 at 16 places.
        { formatW(u"%.17f|%.16f", 0.1234567890123456490, 0.1234567890123456490),
            u"0.12345678901234565|0.1234567890123457" },
        // '#' puts 0X in front of a pointer; the '0' flag pads nothing.
        { formatW(u"%#020p|%#p|%020p", pointer, pointer, pointer),
            u"  0X0000000000000039|0X0000000000000039|    0000000000000039" },
    });
}

TEST(WPrintf, NeverWritesPastTheCapacity)
{
    WCHAR buf[8];
    // Every cell gets a marker value that no tested output contains, so a write beyond the stated
    // capacity shows up as a changed cell.
    auto reset = [&]() { std::fill(std::begin(buf), std::end(buf), WCHAR(0x7777)); };

    reset();
    // The capacity counts the terminator, while the returned length leaves it out.
    EXPECT_EQ(swprintf(buf, 5, u"abcd"), 4); // text and terminator fill the capacity exactly
    EXPECT_EQ(std::u16string(buf), u"abcd");

    reset();
    EXPECT_EQ(_snwprintf(buf, 5, u"abcde"), -1); // one more: cut and still terminated
    EXPECT_EQ(std::u16string(buf), u"abcd");
    // The array has eight cells but only five were offered, so index 5 is the first one that must
    // still hold the marker.
    EXPECT_EQ(buf[5], 0x7777);

    reset();
    // The cut may fall inside a converted number; the digits that fit are kept.
    EXPECT_EQ(swprintf(buf, 5, u"%d", 12345), -1);
    EXPECT_EQ(std::u16string(buf), u"1234");
    EXPECT_EQ(buf[5], 0x7777);

    reset();
    EXPECT_EQ(swprintf(buf, 5, u"%s%S", u"ab", "cdefgh"), -1);
    EXPECT_EQ(std::u16string(buf), u"abcd");

    reset();
    EXPECT_EQ(swprintf(buf, 5, u"%.3f", 1.0), -1);
    EXPECT_EQ(std::u16string(buf), u"1.00");

    reset();
    // One cell holds just the terminator: empty text succeeds, and a single letter is already too
    // much.
    EXPECT_EQ(swprintf(buf, 1, u""), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(swprintf(buf, 1, u"a"), -1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0x7777);

    reset();
    // With capacity 0 there is no room even for a terminator, so nothing is written and a null
    // buffer is accepted.
    EXPECT_EQ(swprintf(buf, 0, u"a"), -1);
    EXPECT_EQ(buf[0], 0x7777);
    EXPECT_EQ(swprintf(nullptr, 0, u"a"), -1);

    reset();
    // Padding obeys the capacity as well: seven blanks and the terminator fill the eight cells,
    // however large the width.
    EXPECT_EQ(swprintf(buf, 8, u"%2000000000d", 1), -1);
    EXPECT_EQ(std::u16string(buf), u"       ");

    WCHAR window[6];
    // No capacity is passed here, yet the six cells of the array bound the text: 12-34 just fits,
    // and 123-456 is cut to five characters and reported as -1.
    EXPECT_EQ(wsprintfW(window, u"%d-%d", 12, 34), 5);
    EXPECT_EQ(std::u16string(window), u"12-34");
    EXPECT_EQ(wsprintfW(window, u"%d-%d", 123, 456), -1);
    EXPECT_EQ(std::u16string(window), u"123-4");

    // The string form is bounded too.
    EXPECT_EQ(formatW(u"%99999999d", 1).size(), platform::kFormatWMax);
}

TEST(WPrintf, CheckedFormatUsesArgumentsOnlyWhenTypesMatch)
{
    WCHAR buf[64];
    EXPECT_EQ(platform::formatChecked(buf, 64, u"%s: %d km", u"Berlin", 42), 13);
    EXPECT_EQ(std::u16string(buf), u"Berlin: 42 km");

    std::u16string city = u"Köln";
    std::string road = "A\xE4";
    int value = 7;
    // String objects are accepted for %s and %S as pointers are. In the row with stars, each star
    // takes an integer ahead of the value it applies to: width 4 for 1, then width 3 for the
    // letter.
    expectAll({
        { platform::formatCheckedW(u"%s/%S/%.1f/%c", city, road, 1.25, u'!'), u"Köln/Aä/1.3/!" },
        { platform::formatCheckedW(u"%u %x %lld %I64d", 5u, 255, -1LL, std::int64_t(1) << 40),
            u"5 ff -1 1099511627776" },
        { platform::formatCheckedW(u"%*d|%-*s|", 4, 1, 3, u"a"), u"   1|a  |" },
        { platform::formatCheckedW(u"%d", 1, 2), u"1" }, // unused arguments are allowed
        { platform::formatCheckedW(u"100%%"), u"100%" },
    });
    // The address differs between runs, so only its length is checked: two hexadecimal digits for
    // each byte of a pointer.
    EXPECT_EQ(platform::formatCheckedW(u"%p", &value).size(), 2 * sizeof(void*));
    // A conversion that does not fit its argument prints the format as it stands.
    expectAll({
        { platform::formatCheckedW(u"%s km", 42), u"%s km" },
        { platform::formatCheckedW(u"%d km", u"x"), u"%d km" },
        { platform::formatCheckedW(u"%d of %d", 1), u"%d of %d" },
        { platform::formatCheckedW(u"%f", 1), u"%f" },
        { platform::formatCheckedW(u"%d", 1.5), u"%d" },
        { platform::formatCheckedW(u"%S", u"wide"), u"%S" },
        { platform::formatCheckedW(u"%s", "narrow"), u"%s" },
        { platform::formatCheckedW(u"%*d", u"x", 1), u"%*d" },
        { platform::formatCheckedW(u"%n", &value), u"%n" },
        { platform::formatCheckedW(u"%p", 5), u"%p" },
        { platform::formatCheckedW(u"100%% %s", 5), u"100%% %s" },
    });
    // The literal copy is bounded like any output.
    WCHAR small[4];
    // The 42-style mismatch copies the format itself, of which three characters and the terminator
    // fit.
    EXPECT_EQ(platform::formatChecked(small, 4, u"%s and more", 1), -1);
    EXPECT_EQ(std::u16string(small), u"%s ");
}

TEST(WScanf, NumbersWordsAndLiterals)
{
    int a = 0, b = 0;
    EXPECT_EQ(swscanf(u"42", u"%d", &a), 1);
    EXPECT_EQ(a, 42);
    // Blanks before a number are skipped by the conversion, but the comma in the format has to
    // match the input.
    EXPECT_EQ(swscanf(u" 3, -4", u"%d,%d", &a, &b), 2);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, -4);
    // The widths split the digits into 12 and 34, which the next line joins again as 12 * 100 +
    // 34.
    EXPECT_EQ(swscanf(u"1234", u"%2d%2d", &a, &b), 2);
    EXPECT_EQ(a * 100 + b, 1234);
    // The star reads the 1 without storing or counting it, so the only result is 1 for the second
    // number.
    EXPECT_EQ(swscanf(u"1 2", u"%*d %d", &a), 1);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(swscanf(u"5 mi", u"%d km", &a), 1);
    // Input that does not match gives 0, whereas input that ends before the first conversion gives
    // -1, even if it held blanks.
    EXPECT_EQ(swscanf(u"x", u"%d", &a), 0);
    EXPECT_EQ(swscanf(u"", u"%d", &a), -1);
    EXPECT_EQ(swscanf(u"   ", u"%d", &a), -1);
    EXPECT_EQ(swscanf(u"7%", u"%d%%", &a), 1);

    unsigned x = 0;
    DWORD big = 0;
    EXPECT_EQ(swscanf(u"0x1F ff", u"%x %X", &x, &a), 2);
    EXPECT_EQ(x, 0x1Fu);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(swscanf(u"4000000000", u"%u", &big), 1);
    EXPECT_EQ(big, 4000000000u);

    // Values saturate at the destination's range.
    short s = 0;
    // Scanning clamps 70000 to 32767, unlike printing with %hd, which keeps the low 16 bits and
    // shows 4464.
    EXPECT_EQ(swscanf(u"70000 99999999999", u"%hd %d", &s, &a), 2);
    EXPECT_EQ(s, 32767);
    EXPECT_EQ(a, INT_MAX);

    float f = 7.0f;
    double d = 0;
    EXPECT_EQ(swscanf(u"2.5 1e3", u"%f %lf", &f, &d), 2);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, 1000.0);
    f = 7.0f;
    EXPECT_EQ(swscanf(u"abc", u"%f", &f), 0); // a value that does not parse leaves the default
    EXPECT_EQ(f, 7.0f);
    // The width counts the point too: three characters of the input are 1.2.
    EXPECT_EQ(swscanf(u"1.2345", u"%3f", &f), 1);
    EXPECT_EQ(f, 1.2f);
}

TEST(WScanf, WordsAreBoundedByTheirBuffers)
{
    WCHAR word[8];
    char name[8];
    int n = 0;
    EXPECT_EQ(swscanf(u"  Hello world", u"%s", word), 1);
    EXPECT_EQ(std::u16string(word), u"Hello");
    EXPECT_EQ(swscanf(u"Hello", u"%3s", word), 1);
    EXPECT_EQ(std::u16string(word), u"Hel");
    // The narrow destination receives code page text, so ö arrives as the single byte F6.
    EXPECT_EQ(swscanf(u"Köln 5", u"%S %d", name, &n), 2);
    EXPECT_EQ(std::string(name), "K\xF6ln");
    EXPECT_EQ(n, 5);

    // A word longer than its buffer stores nothing and ends the scan.
    EXPECT_EQ(swscanf(u"Lengthyword 5", u"%s %d", word, &n), 0);
    // The buffer ends up as an empty string, neither a cut word nor the text of the earlier scan.
    EXPECT_EQ(word[0], 0);
    WCHAR* heap = new WCHAR[4];
    // A bare pointer does not tell its size, so the caller states it. Four cells take three
    // letters and the terminator; the four letters of the next scan are refused.
    EXPECT_EQ(swscanf(u"abc", u"%s", platform::ScanBuffer { heap, 4 }), 1);
    EXPECT_EQ(std::u16string(heap), u"abc");
    EXPECT_EQ(swscanf(u"abcd", u"%s", platform::ScanBuffer { heap, 4 }), 0);
    delete[] heap;

    // A destination of the wrong type ends the scan without touching it.
    float f = 1.0f;
    EXPECT_EQ(swscanf(u"5", u"%d", &f), 0);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(swscanf(u"5 6", u"%d %d", &n), 1); // too few destinations
}

} // namespace
