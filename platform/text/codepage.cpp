/*
 * Converts text between UTF-16 and either UTF-8 or one of five ANSI code pages. Each ANSI page has
 * one forward table, from which a sorted reverse table is built for the way back. The public
 * functions check their arguments, pick the page through resolve and send each unit through an
 * Output, which either counts or writes within bounds. The current ANSI page is the one piece of
 * state that changes; setACP sets it, and each conversion that asks for CP_ACP reads it.
 */
#include "platform/text/codepage.h"

#include "platform/kernel/lasterror.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace {

// Bytes 0x80-0xFF of each ANSI code page. A byte the code page leaves undefined stands for the
// control character of the same value (0x81 is U+0081), as on the device; the three bytes above
// 0x9F that 1253 leaves undefined stand for the private-use characters U+F8F9..U+F8FB, as there.
// So every byte converts to a character of its own and back.
// clang-format off
constexpr WCHAR kHigh1250[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

constexpr WCHAR kHigh1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

constexpr WCHAR kHigh1253[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x008A, 0x2039, 0x008C, 0x008D, 0x008E, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x009A, 0x203A, 0x009C, 0x009D, 0x009E, 0x009F,
    0x00A0, 0x0385, 0x0386, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0xF8F9, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x0384, 0x00B5, 0x00B6, 0x00B7,
    0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F,
    0x0390, 0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397,
    0x0398, 0x0399, 0x039A, 0x039B, 0x039C, 0x039D, 0x039E, 0x039F,
    0x03A0, 0x03A1, 0xF8FA, 0x03A3, 0x03A4, 0x03A5, 0x03A6, 0x03A7,
    0x03A8, 0x03A9, 0x03AA, 0x03AB, 0x03AC, 0x03AD, 0x03AE, 0x03AF,
    0x03B0, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7,
    0x03B8, 0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF,
    0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7,
    0x03C8, 0x03C9, 0x03CA, 0x03CB, 0x03CC, 0x03CD, 0x03CE, 0xF8FB,
};

constexpr WCHAR kHigh1254[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x011E, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF,
};

constexpr WCHAR kHigh1256[128] = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

// clang-format on

struct ReverseEntry {
    WCHAR ch;
    BYTE byte;
};

// Characters of one code page's upper half, sorted for a binary search.
struct ReverseTable {
    // Only the first `count` entries are filled and sorted by character; searches must stop there.
    std::array<ReverseEntry, 128> entries {};
    int count = 0;
};

// Pairs each character with its byte and sorts the pairs by character, during compilation for the
// tables below. Since no character stands twice in a page, the order among equals does not matter.
// For 1252 the first pair made is U+20AC with 0x80, but U+0081 comes first after the sort.
constexpr ReverseTable makeReverse(const WCHAR (&high)[128])
{
    ReverseTable table;
    for (int i = 0; i < 128; ++i) {
        table.entries[table.count++] = ReverseEntry { high[i], BYTE(0x80 + i) };
    }
    std::sort(table.entries.begin(), table.entries.begin() + table.count,
        [](const ReverseEntry& a, const ReverseEntry& b) { return a.ch < b.ch; });
    return table;
}

struct AnsiCodePage {
    UINT id;
    // Indexed by the byte less 0x80; lower bytes are ASCII and must be handled before the lookup.
    const WCHAR* high;
    ReverseTable reverse;
};

// Both directions come from the same array, so they cannot disagree. A new page needs only its
// table and a line here.
constexpr AnsiCodePage kCodePages[] = {
    { 1250, kHigh1250, makeReverse(kHigh1250) },
    { 1252, kHigh1252, makeReverse(kHigh1252) },
    { 1253, kHigh1253, makeReverse(kHigh1253) },
    { 1254, kHigh1254, makeReverse(kHigh1254) },
    { 1256, kHigh1256, makeReverse(kHigh1256) },
};

// Holds the id of a page in kCodePages at all times: it starts as one, and setACP refuses others.
// So resolve(CP_ACP) is not null, which mbstowcs and wcstombs rely on without a check.
std::atomic<UINT> g_acp { 1252 };

const AnsiCodePage* findAnsi(UINT id)
{
    for (const AnsiCodePage& cp : kCodePages) {
        if (cp.id == id) {
            return &cp;
        }
    }
    return nullptr;
}

// Resolves CP_ACP; null for CP_UTF8 and for code pages the device lacks (see isUtf8).
const AnsiCodePage* resolve(UINT codePage) { return findAnsi(codePage == CP_ACP ? g_acp.load() : codePage); }

// Returns the byte for ch, or -1 when the code page has none.
int ansiByte(const AnsiCodePage& cp, WCHAR ch)
{
    // ASCII is the same in all these pages and is not in the reverse tables.
    if (ch < 0x80) {
        return ch;
    }
    const ReverseEntry* begin = cp.reverse.entries.data();
    const ReverseEntry* end = begin + cp.reverse.count;
    const ReverseEntry* it
        = std::lower_bound(begin, end, ch, [](const ReverseEntry& e, WCHAR c) { return e.ch < c; });
    // The search gives the first entry not below ch, which may be a different character. In 1252,
    // U+20AC finds its own entry and gives 0x80, while U+0080 lands on the entry of U+0081 and
    // gives -1. Surrogates are in no table, so a pair counts as two characters without a byte.
    return (it != end && it->ch == ch) ? it->byte : -1;
}

// Bounded output of one conversion: counts always, writes only while there is room.
template <typename T> struct Output {
    T* dst;
    std::size_t capacity; // 0: count only
    std::size_t count = 0;
    // Set by the first unit that finds no room and not cleared again; the conversion loops stop on
    // it. What was written before stays in the buffer.
    bool overflow = false;

    void put(T value)
    {
        // With capacity 0 dst is not touched and may be null, which is how a caller asks for the
        // size needed. With capacity 2, a third put leaves count at 2 and sets overflow.
        if (capacity != 0) {
            if (count >= capacity) {
                overflow = true;
                return;
            }
            dst[count] = value;
        }
        ++count;
    }
};

// Decodes UTF-8, replacing each maximal ill-formed subpart by U+FFFD.
void decodeUtf8(const unsigned char* s, std::size_t len, Output<WCHAR>& out)
{
    std::size_t i = 0;
    while (i < len && !out.overflow) {
        unsigned b = s[i];
        if (b < 0x80) {
            out.put(WCHAR(b));
            ++i;
            continue;
        }
        int need;
        // The range allowed for the next continuation byte. Some lead bytes narrow it for the byte
        // right after them; later bytes get the full range back.
        unsigned lo = 0x80, hi = 0xBF;
        char32_t cp;
        // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF. These,
        // and a continuation byte without a lead, fall to the last branch and give one U+FFFD
        // each.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            // After E0, a byte below A0 would be an overlong form of something under U+0800; after
            // ED, one above 9F would encode a surrogate.
            if (b == 0xE0) {
                lo = 0xA0;
            } else if (b == 0xED) {
                hi = 0x9F;
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            // After F0, a byte below 90 would be an overlong form of something under U+10000;
            // after F4, one above 8F would pass U+10FFFF.
            if (b == 0xF0) {
                lo = 0x90;
            } else if (b == 0xF4) {
                hi = 0x8F;
            }
        } else {
            out.put(0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            // The length is tested before the read, so a sequence cut off by the end of the input
            // counts as ill-formed and nothing past it is read.
            unsigned c = j < len ? s[j] : 0;
            if (j >= len || c < lo || c > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        // j stands after the sequence or on the byte that broke it, and that byte is decoded
        // afresh. E2 82 AC gives U+20AC, while E2 82 41 gives U+FFFD and then the letter A.
        i = j;
        if (!ok) {
            out.put(0xFFFD);
        } else if (cp >= 0x10000) {
            // Characters past U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, whose upper
            // bits give D83D and lower ten bits DE00. If only the first half fits, the second sets
            // overflow and the whole call fails.
            cp -= 0x10000;
            out.put(WCHAR(0xD800 + (cp >> 10)));
            out.put(WCHAR(0xDC00 + (cp & 0x3FF)));
        } else {
            out.put(WCHAR(cp));
        }
    }
}

// Joins surrogate pairs and replaces a lone half by U+FFFD, so the output is well-formed UTF-8
// whatever the input holds.
void encodeUtf8(const WCHAR* s, std::size_t len, Output<char>& out)
{
    for (std::size_t i = 0; i < len && !out.overflow; ++i) {
        char32_t cp = s[i];
        // The test of i + 1 keeps a high half at the very end from reading past the input. D83D
        // DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < len && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.put(char(cp));
        } else if (cp < 0x800) {
            out.put(char(0xC0 | (cp >> 6)));
            out.put(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC gives E2 82 AC.
            out.put(char(0xE0 | (cp >> 12)));
            out.put(char(0x80 | ((cp >> 6) & 0x3F)));
            out.put(char(0x80 | (cp & 0x3F)));
        } else {
            out.put(char(0xF0 | (cp >> 18)));
            out.put(char(0x80 | ((cp >> 12) & 0x3F)));
            out.put(char(0x80 | ((cp >> 6) & 0x3F)));
            out.put(char(0x80 | (cp & 0x3F)));
        }
    }
}

// Sets the last error and returns 0 for the caller to pass on. Zero is no valid result of the two
// conversions, since they refuse empty input and any other input gives at least one unit.
int codepageFail(DWORD error)
{
    SetLastError(error);
    return 0;
}

} // namespace

UINT GetACP() { return g_acp.load(); }

int MultiByteToWideChar(UINT codePage, DWORD /*dwFlags*/, LPCSTR lpMultiByteStr, int cbMultiByte,
    LPWSTR lpWideCharStr, int cchWideChar)
{
    // A length of -1 means null-terminated; other negative lengths and 0 are refused. The output
    // may be null only when its size is 0, and it must not be the source itself, which would be
    // overwritten while it is read.
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0
        || (cchWideChar > 0 && lpWideCharStr == nullptr)
        || static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
        return codepageFail(ERROR_INVALID_PARAMETER);
    }
    const AnsiCodePage* ansi = resolve(codePage);
    // No ANSI page was found, so the id must be UTF-8 or it is unsupported. Past this check a null
    // `ansi` means UTF-8.
    if (ansi == nullptr && codePage != CP_UTF8) {
        return codepageFail(ERROR_INVALID_PARAMETER);
    }
    // With -1 the terminator is part of the input and of the result: "ab" returns 3. With an
    // explicit length no terminator is added.
    std::size_t len = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : std::size_t(cbMultiByte);
    // No encoding here gives more UTF-16 units than it has bytes, so this limit also makes the
    // count fit the returned int.
    if (len > std::size_t(INT_MAX)) {
        return codepageFail(ERROR_INVALID_PARAMETER);
    }
    const auto* src = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    Output<WCHAR> out { lpWideCharStr, std::size_t(cchWideChar) };
    if (ansi == nullptr) {
        decodeUtf8(src, len, out);
    } else {
        for (std::size_t i = 0; i < len && !out.overflow; ++i) {
            out.put(src[i] < 0x80 ? WCHAR(src[i]) : ansi->high[src[i] - 0x80]);
        }
    }
    if (out.overflow) {
        return codepageFail(ERROR_INSUFFICIENT_BUFFER);
    }
    return int(out.count);
}

int WideCharToMultiByte(UINT codePage, DWORD /*dwFlags*/, LPCWSTR lpWideCharStr, int cchWideChar,
    LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar)
{
    if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0
        || (cbMultiByte > 0 && lpMultiByteStr == nullptr)
        || static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
        return codepageFail(ERROR_INVALID_PARAMETER);
    }
    const AnsiCodePage* ansi = resolve(codePage);
    // UTF-8 can encode every character, so a default character or a flag for its use is refused
    // there instead of being ignored.
    if (ansi == nullptr
        && (codePage != CP_UTF8 || lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr)) {
        return codepageFail(ERROR_INVALID_PARAMETER);
    }
    std::size_t len = 0;
    if (cchWideChar == -1) {
        while (lpWideCharStr[len] != 0) {
            ++len;
        }
        // Counts the terminator too, so it is converted with the text.
        ++len;
    } else {
        len = std::size_t(cchWideChar);
    }
    Output<char> out { lpMultiByteStr, std::size_t(cbMultiByte) };
    if (ansi == nullptr) {
        encodeUtf8(lpWideCharStr, len, out);
    } else {
        // Only the first byte of the default string is used.
        char replacement = lpDefaultChar != nullptr ? lpDefaultChar[0] : '?';
        bool usedDefault = false;
        for (std::size_t i = 0; i < len && !out.overflow; ++i) {
            int b = ansiByte(*ansi, lpWideCharStr[i]);
            if (b < 0) {
                usedDefault = true;
                out.put(replacement);
            } else {
                out.put(char(b));
            }
        }
        // Written before the check for overflow, so a call that runs out of room sets the flag
        // too, from the characters it had reached.
        if (lpUsedDefaultChar != nullptr) {
            *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
        }
    }
    if (out.overflow) {
        return codepageFail(ERROR_INSUFFICIENT_BUFFER);
    }
    // UTF-8 can take three bytes for a unit, so a size query on more than 715,827,882 units may
    // count past what an int holds.
    if (out.count > std::size_t(INT_MAX)) {
        return codepageFail(ERROR_INVALID_PARAMETER);
    }
    return int(out.count);
}

// Converts from the current ANSI page up to and including the null, which the result does not
// count: "ab" returns 2. When n units are written before a null is met, it returns n and the
// output has no terminator. With a null dst it ignores n and returns the length needed.
std::size_t mbstowcs(WCHAR* dst, const char* src, std::size_t n)
{
    const AnsiCodePage* ansi = resolve(CP_ACP);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    std::size_t i = 0;
    for (; dst == nullptr || i < n; ++i) {
        unsigned b = s[i];
        if (dst != nullptr) {
            dst[i] = b < 0x80 ? WCHAR(b) : ansi->high[b - 0x80];
        }
        if (b == 0) {
            break;
        }
    }
    return i;
}

// Works as mbstowcs does, in the other direction, but can fail, as a character may have no byte in
// the current page.
std::size_t wcstombs(char* dst, const WCHAR* src, std::size_t n)
{
    const AnsiCodePage* ansi = resolve(CP_ACP);
    std::size_t i = 0;
    for (; dst == nullptr || i < n; ++i) {
        int b = ansiByte(*ansi, src[i]);
        if (b < 0) {
            // There is no replacement character here; the bytes before the failing character have
            // already been written.
            return std::size_t(-1);
        }
        if (dst != nullptr) {
            dst[i] = char(b);
        }
        if (b == 0) {
            break;
        }
    }
    return i;
}

namespace platform {

// Takes only the ids of the ANSI tables. CP_UTF8 and CP_ACP are refused, and a refused id leaves
// the current page as it was.
bool setACP(UINT codePage)
{
    if (findAnsi(codePage) == nullptr) {
        return false;
    }
    g_acp.store(codePage);
    return true;
}

bool isCodePageSupported(UINT codePage) { return codePage == CP_UTF8 || resolve(codePage) != nullptr; }

// Returns an empty string for empty input, an unsupported page or a text too long for an int, so a
// caller that must tell these apart has to check first.
std::u16string toWide(std::string_view text, UINT codePage)
{
    std::u16string out;
    if (text.empty() || !isCodePageSupported(codePage) || text.size() > std::size_t(INT_MAX)) {
        return out;
    }
    // Every byte gives at most one UTF-16 unit in these encodings.
    out.resize(text.size());
    // The explicit length makes nulls inside the text convert like other characters, and no
    // terminator is added.
    int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), out.data(), int(out.size()));
    // Cuts the string to what was written: the three bytes E2 82 AC take room for three units and
    // fill one.
    out.resize(std::size_t(n));
    return out;
}

std::string toNarrow(std::u16string_view text, UINT codePage)
{
    std::string out;
    // The limit is a third of INT_MAX so that the tripled size for UTF-8 still fits the int passed
    // below.
    if (text.empty() || !isCodePageSupported(codePage) || text.size() > std::size_t(INT_MAX / 3)) {
        return out;
    }
    // At most three UTF-8 bytes per UTF-16 unit; one byte per unit in an ANSI code page.
    out.resize(codePage == CP_UTF8 ? text.size() * 3 : text.size());
    // The null default pointers are required for UTF-8; in an ANSI page they make each character
    // without a byte a question mark.
    int n = WideCharToMultiByte(
        codePage, 0, text.data(), int(text.size()), out.data(), int(out.size()), nullptr, nullptr);
    // A failed conversion returns 0, which leaves an empty string.
    out.resize(std::size_t(n));
    return out;
}

} // namespace platform
