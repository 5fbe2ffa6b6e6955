/*
 * Checks the conversions between UTF-16 and the ANSI code pages or UTF-8, both through the Windows
 * calls and through the shorter helpers in platform. Tables of bytes and expected characters drive
 * most tests, and failure cases also check the last error and the memory behind the given length.
 * The process code page is shared state: conversions without an explicit page depend on it, so the
 * test that switches it puts it back through a guard.
 */
#include "platform/kernel/lasterror.h"
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Restores the process code page after a test that switches it.
struct AcpGuard {
    // Read when the guard is built, so the guard has to exist before the first setACP.
    UINT saved = GetACP();
    ~AcpGuard() { platform::setACP(saved); }
};

TEST(CodePage, EveryByteOfEveryAnsiPageRoundTrips)
{
    // Bytes a code page leaves undefined stand for the control character of the same value (in
    // 1253 the three above 0x9F for U+F8F9..U+F8FB) and come back as themselves.
    struct Page {
        UINT id;
        // Runs in parallel with undefinedAs: the byte at index i is expected to become the
        // character at index i.
        std::string undefined;
        std::u16string undefinedAs;
    };
    const Page pages[] = {
        { 1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D" },
        { 1250, "\x81\x83\x88\x90\x98", u"\u0081\u0083\u0088\u0090\u0098" },
        { 1253, "\x81\x88\x8A\x8C\x8D\x8E\x8F\x90\x98\x9A\x9C\x9D\x9E\x9F\xAA\xD2\xFF",
            u"\u0081\u0088\u008A\u008C\u008D\u008E\u008F\u0090\u0098\u009A\u009C\u009D\u009E\u009F"
            u"\uF8F9\uF8FA\uF8FB" },
        { 1254, "\x81\x8D\x8E\x8F\x90\x9D\x9E", u"\u0081\u008D\u008E\u008F\u0090\u009D\u009E" },
        { 1256, "", u"" },
    };
    // Starts with a zero byte, so the whole-text round trip below works only if the length is
    // carried along and no terminator is looked for.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += char(b);
    }
    for (const Page& page : pages) {
        SCOPED_TRACE(page.id);
        std::u16string seen;
        for (int b = 0; b < 256; ++b) {
            char in = char(b);
            WCHAR wide = 0;
            ASSERT_EQ(MultiByteToWideChar(page.id, 0, &in, 1, &wide, 1), 1);
            char out = 0;
            // Starts as TRUE so that the call has to clear it.
            BOOL usedDefault = TRUE;
            ASSERT_EQ(WideCharToMultiByte(page.id, 0, &wide, 1, &out, 1, nullptr, &usedDefault), 1);
            EXPECT_EQ(out, in) << b;
            EXPECT_FALSE(usedDefault) << b;
            EXPECT_NE(wide, 0xFFFD) << b;
            // Two bytes sharing a character could not both come back as themselves, so each
            // character may turn up once per page.
            EXPECT_EQ(seen.find(wide), std::u16string::npos) << b << " shares its character";
            seen += wide;
            std::size_t undefined = page.undefined.find(in);
            if (b != 0 && undefined != std::string::npos) {
                EXPECT_EQ(wide, page.undefinedAs[undefined]) << b;
            }
        }
        // Whole texts too, through the conveniences.
        EXPECT_EQ(platform::toNarrow(platform::toWide(all, page.id), page.id), all);
    }
    // A control character whose byte means something else in the page still has no byte.
    BOOL usedDefault = FALSE;
    char out = 0;
    const WCHAR c1 = 0x0080;
    // Byte 0x80 is the euro sign in 1252, which leaves U+0080 without a byte. The call still
    // succeeds with one byte written, the default character.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, &c1, 1, &out, 1, nullptr, &usedDefault), 1);
    EXPECT_EQ(out, '?');
    EXPECT_TRUE(usedDefault);
    // Byte 0xAA of 1253 stands for U+F8F9, so U+00AA must not slip through to it.
    EXPECT_EQ(platform::toNarrow(u"\u00AA", 1253), "?");
}

TEST(CodePage, KnownCharactersPerPage)
{
    struct Case {
        UINT page;
        unsigned char byte;
        WCHAR ch;
    };
    const Case cases[] = {
        { 1252, 0x80, 0x20AC },
        { 1252, 0xE4, u'ä' },
        { 1252, 0x9F, 0x0178 },
        { 1250, 0x8A, 0x0160 },
        { 1250, 0xB3, 0x0142 },
        { 1253, 0xC1, 0x0391 },
        { 1253, 0xF2, 0x03C2 },
        { 1254, 0xD0, 0x011E },
        { 1254, 0xFD, 0x0131 },
        { 1256, 0xC7, 0x0627 },
        { 1256, 0x81, 0x067E },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::toWide(std::string(1, char(c.byte)), c.page), std::u16string(1, c.ch))
            << c.page << " " << int(c.byte);
    }
}

TEST(CodePage, AcpSwitchChangesDefaultConversion)
{
    AcpGuard guard;
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(platform::toWide("\xE4"), u"ä");
    EXPECT_TRUE(platform::setACP(1253));
    EXPECT_EQ(GetACP(), 1253u);
    EXPECT_EQ(platform::toWide("\xE4"), u"δ");
    // The delta has byte 0xE4 in 1253, while the a with dots, which owned that byte in 1252, has
    // none and becomes a question mark.
    EXPECT_EQ(platform::toNarrow(u"δä"), "\xE4?");
    for (UINT bad : { 0u, 437u, 1251u, 65001u }) {
        EXPECT_FALSE(platform::setACP(bad)) << bad;
    }
    // The refused pages must leave the earlier switch to 1253 in force.
    EXPECT_EQ(GetACP(), 1253u);
}

TEST(CodePage, WindowsReturnConventions)
{
    // Required size with a zero output length; -1 counts the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
    // Two bytes for the first letter, one for b and one for the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"äb", -1, nullptr, 0, nullptr, nullptr), 4);

    WCHAR wide[4] = { 1, 1, 1, 1 };
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 4), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");

    // Too small: 0 with ERROR_INSUFFICIENT_BUFFER, nothing written past the given length.
    WCHAR small[4] = { 9, 9, 9, 9 };
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small[3], 9);
    char narrow[3] = { 9, 9, 9 };
    // The text needs 1 + 2 = 3 bytes and gets room for 2.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"aä", 2, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(narrow[2], 9);

    // Bad arguments.
    struct Bad {
        UINT page;
        const char* src;
        int len;
    };
    for (Bad bad : { Bad { CP_ACP, nullptr, 3 }, Bad { CP_ACP, "abc", 0 }, Bad { CP_ACP, "abc", -2 },
             Bad { 1251, "abc", 3 }, Bad { 437, "abc", 3 } }) {
        // Clears the code left by the previous case, which would otherwise satisfy the check.
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(bad.page, 0, bad.src, bad.len, wide, 4), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    BOOL used = FALSE;
    // UTF-8 can encode every character, so Windows refuses a used-default pointer for it.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 3, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A caller's default character.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u0416", 2, narrow, 3, "#", &used), 2);
    EXPECT_EQ(std::string(narrow, 2), "a#");
    EXPECT_TRUE(used);
}

TEST(CodePage, Utf8BothWays)
{
    const std::u16string text = u"Straße Ωμέγα Жук \u20AC \U0001F697";
    // The literal is split after \x9F because the following e is a hex digit and would be read as
    // part of the escape.
    const std::string utf8 = "Stra\xC3\x9F"
                             "e \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\x96\xD1\x83\xD0\xBA "
                             "\xE2\x82\xAC \xF0\x9F\x9A\x97";
    EXPECT_EQ(platform::toUtf8(text), utf8);
    EXPECT_EQ(platform::fromUtf8(utf8), text);
}

TEST(CodePage, MalformedUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    // A cut-off but so far valid sequence gives one replacement, as E2 82 does. Bytes that cannot
    // form a valid sequence at all give one each: ED A0 80 gives three.
    const Case cases[] = {
        { "a\x80z", u"a\uFFFDz" }, // stray continuation byte
        { "\xC3", u"\uFFFD" }, // truncated at the end
        { "\xE2\x82z", u"\uFFFDz" }, // truncated in the middle: one replacement
        { "\xC0\xAF", u"\uFFFD\uFFFD" }, // overlong
        { "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD" }, // encoded surrogate
        { "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD" }, // above U+10FFFF
        { "\xFF", u"\uFFFD" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::fromUtf8(c.in), c.out) << c.in;
    }
    // Unpaired surrogates become U+FFFD on the way out.
    EXPECT_EQ(platform::toUtf8(std::u16string(u"a") + WCHAR(0xD800) + u"b" + WCHAR(0xDC00)),
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD");
}

TEST(CodePage, CRuntimePairOverAcp)
{
    WCHAR wide[8];
    // Without a destination the call only counts, leaving out the terminator. The cast gives the
    // null the same pointer type as the buffer in the next call.
    EXPECT_EQ(mbstowcs(static_cast<WCHAR*>(nullptr), "K\xF6ln", 0), 4u);
    EXPECT_EQ(mbstowcs(wide, "K\xF6ln", 8), 4u);
    EXPECT_EQ(std::u16string(wide), u"Köln");
    // A limit short of the terminator writes exactly that many characters.
    WCHAR partial[4] = { 9, 9, 9, 9 };
    EXPECT_EQ(mbstowcs(partial, "abcdef", 3), 3u);
    EXPECT_EQ(partial[3], 9);

    char narrow[8];
    EXPECT_EQ(wcstombs(static_cast<char*>(nullptr), u"Köln", 0), 4u);
    EXPECT_EQ(wcstombs(narrow, u"Köln", 8), 4u);
    EXPECT_EQ(std::string(narrow), "K\xF6ln");
    // Unlike WideCharToMultiByte, which puts in a default character, this call fails as a whole
    // when a character has no byte.
    EXPECT_EQ(wcstombs(narrow, u"Ж", 8), std::size_t(-1));
}

} // namespace
