/*
 * Runs the wide stdio functions on files in a temporary device root and compares the raw bytes on
 * disk with what was written or read. Text mode stores code page text with CR LF line ends, binary
 * mode stores UTF-16 units unchanged. Other tests cover open modes, seeking and flushing, and how
 * streams share and rename files. Streams are closed or flushed before the bytes are compared,
 * because written data may still sit in a buffer.
 */
#include "platform/files/files.h"
#include "platform/kernel/lasterror.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

class WideStdio : public ::testing::Test {
protected:
    // The framework builds a new fixture object for each test, so each one has its own root.
    testsupport::TempDeviceRoot root;
};

TEST_F(WideStdio, TextModeRoundTripsCodePageTextWithCrLf)
{
    WFILE* out = _wfopen(u"\\Names.txt", u"wt");
    ASSERT_NE(out, nullptr);
    EXPECT_GE(fputws(u"Müller\n", out), 0);
    // Twelve characters are counted with the line end as one; the CR added on the way to the file
    // is not included.
    EXPECT_EQ(fwprintf(out, u"%s=%d;%S\n", u"Straße", 42, "x"), 12);
    EXPECT_EQ(fclose(out), 0);
    // File names ignore case. The expected text is split after \xDF because the e that follows
    // would otherwise be read as another hexadecimal digit of the escape.
    EXPECT_EQ(root.readFile(u"\\names.txt"),
        "M\xFCller\r\nStra\xDF"
        "e=42;x\r\n");

    WFILE* in = _wfopen(u"\\NAMES.TXT", u"r");
    ASSERT_NE(in, nullptr);
    WCHAR line[64];
    ASSERT_NE(fgetws(line, 64, in), nullptr);
    EXPECT_EQ(std::u16string(line), u"Müller\n");
    ASSERT_NE(fgetws(line, 64, in), nullptr);
    EXPECT_EQ(std::u16string(line), u"Straße=42;x\n");
    EXPECT_EQ(fgetws(line, 64, in), nullptr);
    EXPECT_TRUE(feof(in));
    fclose(in);
}

TEST_F(WideStdio, LinesEndAtLfOrCrLfAndLongLinesComeInParts)
{
    ASSERT_TRUE(root.writeFile(u"\\l.txt", "ab\r\ncd\nlonger line\rx\r\nlast"));
    WFILE* in = _wfopen(u"\\l.txt", u"rt");
    ASSERT_NE(in, nullptr);
    // Eight cells take seven characters and the terminator, so the long line breaks after "longer
    // " and the rest, CR and line end included, fills the buffer exactly.
    WCHAR line[8];
    std::vector<std::u16string> lines;
    while (fgetws(line, 8, in))
        lines.emplace_back(line);
    fclose(in);
    // A lone CR is kept; a line longer than the buffer comes in parts.
    EXPECT_EQ(lines, (std::vector<std::u16string> { u"ab\n", u"cd\n", u"longer ", u"line\rx\n", u"last" }));

    // fread in text mode translates line ends too; binary mode does not.
    char bytes[32];
    in = _wfopen(u"\\l.txt", u"r");
    // The file has 26 bytes; its two CR LF pairs lose one byte each, and the lone CR stays.
    EXPECT_EQ(fread(bytes, 1, sizeof bytes, in), 24u);
    EXPECT_EQ(std::string(bytes, 6), "ab\ncd\n");
    fclose(in);
    in = _wfopen(u"\\l.txt", u"rb");
    EXPECT_EQ(fread(bytes, 1, sizeof bytes, in), 26u);
    fclose(in);

    WCHAR one[1];
    in = _wfopen(u"\\l.txt", u"r");
    EXPECT_EQ(fgetws(one, 1, in), one); // room for the terminator only
    EXPECT_EQ(one[0], 0);
    fclose(in);
}

TEST_F(WideStdio, OpenModes)
{
    ASSERT_TRUE(root.writeFile(u"\\m.bin", "0123456789"));
    // The rows depend on their order, as each starts from the content the one before it left. r+b
    // overwrites the first two bytes, the a modes add at the end, and the w modes empty the file
    // even when nothing is written.
    struct Case {
        const char16_t* mode;
        const char* write;
        const char* after;
    } cases[] = {
        { u"rb", nullptr, "0123456789" },
        { u"r+b", "ab", "ab23456789" },
        { u"ab", "cd", "ab23456789cd" },
        { u"a+b", "ef", "ab23456789cdef" },
        { u"w+b", "gh", "gh" },
        { u"wb", nullptr, "" },
    };
    for (const Case& c : cases) {
        WFILE* f = _wfopen(u"\\M.BIN", c.mode);
        ASSERT_NE(f, nullptr);
        if (c.write) {
            EXPECT_EQ(fwrite(c.write, 1, 2, f), 2u);
        }
        EXPECT_EQ(fclose(f), 0);
        EXPECT_EQ(root.readFile(u"\\m.bin"), c.after);
    }

    // Refused are an empty mode, an unknown letter, two main letters, a doubled plus, and binary
    // together with text.
    for (const char16_t* mode : { u"", u"x", u"rw", u"r++", u"rbt" }) {
        errno = 0;
        EXPECT_EQ(_wfopen(u"\\m.bin", mode), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    EXPECT_EQ(_wfopen(u"\\none.bin", u"r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // A path leading out of the root is refused as a matter of access, not reported as a missing
    // file.
    EXPECT_EQ(_wfopen(u"..\\escape.bin", u"w"), nullptr);
    EXPECT_EQ(errno, EACCES);
    // Neither the closed streams nor the failed opens may leave a handle behind.
    EXPECT_EQ(platform::handles::count(), 0u);
}

TEST_F(WideStdio, SeekTellAndFlush)
{
    WFILE* f = _wfopen(u"\\s.bin", u"w+b");
    ASSERT_NE(f, nullptr);
    // The result counts items, three of two bytes each, while ftell counts bytes.
    EXPECT_EQ(fwrite("abcdef", 2, 3, f), 3u);
    EXPECT_EQ(ftell(f), 6);
    // Written data reaches the file on _flushall, before the stream closes.
    EXPECT_GE(_flushall(), 1);
    EXPECT_EQ(root.readFile(u"\\s.bin"), "abcdef");

    EXPECT_EQ(fseek(f, -2, SEEK_END), 0);
    char two[2];
    EXPECT_EQ(fread(two, 1, 2, f), 2u);
    EXPECT_EQ(std::string(two, 2), "ef");
    EXPECT_FALSE(feof(f));
    // Reading up to the last byte does not set the end mark; only a read that finds nothing more
    // does.
    EXPECT_EQ(fread(two, 1, 1, f), 0u);
    EXPECT_TRUE(feof(f));
    EXPECT_NE(fseek(f, -10, SEEK_SET), 0);
    // A stream open for both directions needs a seek or flush between reading and writing.
    EXPECT_EQ(fseek(f, 1, SEEK_SET), 0);
    EXPECT_EQ(fflush(f), 0);

    // Wide text in binary mode is UTF-16.
    EXPECT_GE(fputws(u"x\n", f), 0);
    EXPECT_EQ(fseek(f, 1, SEEK_SET), 0);
    WCHAR line[8];
    ASSERT_NE(fgetws(line, 8, f), nullptr);
    EXPECT_EQ(std::u16string(line), u"x\n");
    fclose(f);
    // The four bytes of the two units replace b to e and leave a and f. The length is given
    // because the text contains zero bytes.
    EXPECT_EQ(root.readFile(u"\\s.bin"), std::string("ax\0\n\0f", 6));
}

TEST_F(WideStdio, StreamsShareAndRenameLikeHandles)
{
    WFILE* f = _wfopen(u"\\a.txt", u"w");
    ASSERT_NE(f, nullptr);
    // A stream shares reading and writing, so an exclusive open is refused.
    EXPECT_EQ(
        CreateFileW(u"\\a.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    fclose(f);

    ASSERT_TRUE(root.writeFile(u"\\b.txt", "b"));
    // Renaming does not replace an existing file, and b.txt counts as the same name as B.txt. Once
    // it is removed, the same call succeeds.
    EXPECT_EQ(_wrename(u"\\a.txt", u"\\B.txt"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(_wremove(u"\\b.txt"), 0);
    EXPECT_EQ(_wrename(u"\\a.txt", u"\\B.txt"), 0);
    EXPECT_EQ(_wremove(u"\\a.txt"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(root.readFile(u"\\B.txt"), "");
}

} // namespace
