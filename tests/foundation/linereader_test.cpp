// Whole-file lines with a capacity, as the level lists are read.
#include "foundation/linereader.h"

#include "platform/text/codepage.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads until readLine leaves the line empty. In these files that means the end, because a blank
// line still carries its line end and arrives as "\n".
std::vector<std::u16string> allLines(const char16_t* path, std::size_t capacity)
{
    LineReader reader(path);
    EXPECT_TRUE(reader.isOpen());
    std::vector<std::u16string> lines;
    for (;;) {
        std::u16string line;
        reader.readLine(line, capacity);
        if (line.empty())
            break;
        lines.push_back(line);
    }
    reader.close();
    EXPECT_FALSE(reader.isOpen());
    return lines;
}

// With capacity 5, "one\r\n" has 5 characters and is cut into "one\r" and "\n", so a line end can
// be split in two. "two-long\n" then needs three reads: 4, 4 and 1 characters.
TEST(LineFileReader, KeepsLineEndsAndSplitsAtTheCapacity)
{
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.writeFile(u"\\a.txt", "one\r\n\ntwo-long\nend"));
    EXPECT_EQ(allLines(u"\\a.txt", 255),
        (std::vector<std::u16string> { u"one\r\n", u"\n", u"two-long\n", u"end" }));
    // Capacity 5 takes at most 4 characters; the rest of a line comes next.
    EXPECT_EQ(allLines(u"\\a.txt", 5),
        (std::vector<std::u16string> { u"one\r", u"\n", u"\n", u"two-", u"long", u"\n", u"end" }));
}

TEST(LineFileReader, MissingFileAndEmptyFile)
{
    testsupport::TempDeviceRoot root;
    LineReader missing(u"\\none.txt");
    EXPECT_FALSE(missing.isOpen());
    // Starts with text so that the check shows readLine empties the line even when no file is
    // open.
    std::u16string line = u"x";
    missing.readLine(line, 255);
    EXPECT_TRUE(line.empty());

    ASSERT_TRUE(root.writeFile(u"\\empty.txt", ""));
    EXPECT_TRUE(allLines(u"\\empty.txt", 255).empty());
}

TEST(LineFileReader, DecodesTheCodePage)
{
    testsupport::TempDeviceRoot root;
    // "Köln\map" in Windows-1252: 0xF6 is ö, not a negative character.
    ASSERT_TRUE(root.writeFile(u"\\k.txt", "K\xF6ln\\map.dat\n"));
    EXPECT_EQ(allLines(u"\\k.txt", 255), (std::vector<std::u16string> { u"K\u00F6ln\\map.dat\n" }));
}

// The mark is dropped as three bytes at the start; the same bytes later are decoded as
// Windows-1252 and give three characters. A file with nothing but the mark has no lines.
TEST(LineFileReader, SkipsAByteOrderMark)
{
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.writeFile(u"\\m.txt", "\xEF\xBB\xBFone\r\n\xEF\xBB\xBFtwo\n"));
    // Only at the start of the file.
    EXPECT_EQ(
        allLines(u"\\m.txt", 255), (std::vector<std::u16string> { u"one\r\n", u"\u00EF\u00BB\u00BFtwo\n" }));
    ASSERT_TRUE(root.writeFile(u"\\m.txt", "\xEF\xBB\xBF"));
    EXPECT_TRUE(allLines(u"\\m.txt", 255).empty());
}

} // namespace
