/*
 * Checks how XlsWriter turns tab-separated text into a spreadsheet. The in-memory tests feed text
 * to buildBook(), split the stream into records and compare raw record bytes or the cells gathered
 * from them. The XlsWriterFiles tests go through write() on a temporary device root and read the
 * "Book" stream back out of the compound file. Record positions are fixed up to the first cell:
 * index 27 is the sheet's BOF, 28 INDEX, 29 DIMENSIONS and 30 the first LABEL, so a record added
 * before them shifts the indexes used here.
 */
#include "navlib/xlswriter.h"

#include "testsupport/navlib/workbookrecords.h"
#include "testsupport/platform/compoundfilereader.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using testsupport::WorkbookRecord;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return { text.begin(), text.end() }; }

// Reads two digits per byte and stops at the terminator, so an odd last digit is dropped. The
// input must be plain hex digits, as nothing else is detected.
std::vector<std::uint8_t> hex(const char* text)
{
    std::vector<std::uint8_t> out;
    // Setting bit 0x20 folds upper case to lower, so the table may mix "0A" and "0a": 'A' is 0x41,
    // becomes 0x61 and gives 10.
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (; text[0] && text[1]; text += 2)
        out.push_back(std::uint8_t(digit(text[0]) * 16 + digit(text[1])));
    return out;
}

// Puts back the four header bytes in front of the body, type and then length, both low byte first.
// Type 0x0042 with a two-byte body starts 42 00 02 00.
std::vector<std::uint8_t> whole(const WorkbookRecord& rec)
{
    std::vector<std::uint8_t> out { std::uint8_t(rec.type), std::uint8_t(rec.type >> 8),
        std::uint8_t(rec.body.size()), std::uint8_t(rec.body.size() >> 8) };
    out.insert(out.end(), rec.body.begin(), rec.body.end());
    return out;
}

std::vector<WorkbookRecord> recordsOf(const std::string& text)
{
    auto records = testsupport::workbookRecords(XlsWriter::buildBook(bytesOf(text)));
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. A
    // stream that does not parse fails the test and yields an empty list.
    EXPECT_TRUE(records);
    return records ? *records : std::vector<WorkbookRecord> {};
}

// Low byte first; the caller must make sure that at + 1 is inside the body.
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}

// Joins numbered fields with tabs and puts none after the last: line(3, "h") gives h0, h1 and h2
// with two tabs between them.
std::string line(int fields, const std::string& prefix)
{
    std::string out;
    for (int i = 0; i < fields; ++i)
        out += prefix + std::to_string(i) + (i + 1 < fields ? "\t" : "");
    return out;
}

TEST(XlsWriter, FixedRecordsKeepTheirBytes)
{
    // One cell, so that the true range of INDEX and DIMENSIONS is 0 to 1.
    std::vector<WorkbookRecord> records = recordsOf("A\n");
    // Whole records in stream order, header included. In the 85 00 record the body begins fd 01 00
    // 00, which is 0x1fd = 509, the stream offset checked at the end of this test.
    const char* expected[] = {
        "09080800000505003d11ca07",
        "42000200e404", // CODEPAGE 1252, right after the globals' BOF
        "3d001200000069009f335d1b38000000000001005802",
        "31001400c8000000ff7f900100000000003705417269616c",
        "31001400c8000100ff7fbc0200000000000005417269616c",
        "31001400c8000200ff7f900100000000000005417269616c",
        "31001400c8000300ff7fbc0200000000000005417269616c",
        "31001400c8000000ff7f900100000000000005417269616c",
        "e000100000000000f5ff2000c020000000000000",
        "e000100001000000f5ff20f4c020000000000000",
        "e000100001000000f5ff20f4c020000000000000",
        "e000100002000000f5ff20f4c020000000000000",
        "e000100002000000f5ff20f4c020000000000000",
        "e000100000000000f5ff20f4c020000000000000",
        "e000100000000000f5ff20f4c020000000000000",
        "e000100000000000f5ff20f4c020000000000000",
        "e000100000000000f5ff20f4c020000000000000",
        "e000100000000000f5ff20f4c020000000000000",
        "e000100000000000f5ff20f4c020000000000000",
        "e000100000000000f5ff20f4c020000000000000",
        "e000100000000000f5ff20f4c020000000000000",
        "e000100000000000f5ff20f4c020000000000000",
        "e000100000000000f5ff20f4c020000000000000",
        "e00010000000000001002000c020000000000000",
        "9300040000000000",
        "85000d00fd010000000006536865657431",
        "0A000000",
        "09080800000510003d11ca07",
        "0b020c00000000000000010000000000",
        "00020a0000000100000001000000",
        "04020900000000000f00010041",
        "3e020a00b6060000000000000000",
        "0A000000",
    };
    // Must stop the test on a mismatch, since the loop and the check after it index both lists by
    // position.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(whole(records[i]), hex(expected[i])) << "record " << i + 1;
    // BOUNDSHEET names the sheet's BOF.
    EXPECT_EQ(records[27].offset, 509u);
}

TEST(XlsWriter, CellsAtLineAndFieldWithTrueRange)
{
    // Three lines of 19 fields make the 57 labels expected below, with last row 2 and last column
    // 18.
    std::string text = line(19, "h") + "\n" + line(19, "a") + "\n" + line(19, "b") + "\n";
    std::vector<WorkbookRecord> records = recordsOf(text);
    auto cells = testsupport::workbookCells(records);
    EXPECT_EQ(cells.labels, 57u);
    EXPECT_EQ(cells.duplicates, 0u);
    // The map is ordered by row and then column, so its first and last keys are the corners of the
    // used range.
    EXPECT_EQ(cells.cells.begin()->first, std::make_pair(std::uint16_t(0), std::uint16_t(0)));
    EXPECT_EQ(cells.cells.rbegin()->first, std::make_pair(std::uint16_t(2), std::uint16_t(18)));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((cells.cells[{ 1, 7 }]), "a7");
    // DIMENSIONS 0, 3, 0, 19 and INDEX's last row + 1 = 3; the sheet stays at 509.
    EXPECT_EQ(records[29].body, (std::vector<std::uint8_t> { 0, 0, 3, 0, 0, 0, 19, 0, 0, 0 }));
    EXPECT_EQ(u16(records[28].body, 6), 3);
    EXPECT_EQ(records[27].offset, 509u);
}

TEST(XlsWriter, LineAndFieldEdges)
{
    // An empty line keeps its row; two tabs give an empty field; a tab at the
    // end gives none; a last line without newline still counts.
    auto cells = testsupport::workbookCells(recordsOf("Start\tx\n\nb\t\tc\t\nlast"));
    // Row 1 and the cell at row 2, column 1 are absent: empty fields take up a position but write
    // no label.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> expected { { { 0, 0 }, "Start" },
        { { 0, 1 }, "x" }, { { 2, 0 }, "b" }, { { 2, 2 }, "c" }, { { 3, 0 }, "last" } };
    EXPECT_EQ(cells.cells, expected);
    // The LABEL body of "Start": row, column, XF 15, length 5, the bytes.
    std::vector<WorkbookRecord> records = recordsOf("Start");
    // With a single field, the first LABEL follows directly on BOF, INDEX and DIMENSIONS of the
    // sheet.
    EXPECT_EQ(records[30].type, 0x0204);
    EXPECT_EQ(
        records[30].body, (std::vector<std::uint8_t> { 0, 0, 0, 0, 15, 0, 5, 0, 'S', 't', 'a', 'r', 't' }));

    // Every byte value passes; a field is cut at 255 bytes; columns beyond 255 go.
    std::string all;
    // Tab and newline are left out because they would split the field. With the zero byte added
    // afterwards the field has 254 bytes, just under the cut at 255.
    for (int c = 1; c < 256; ++c) {
        if (c != '\t' && c != '\n')
            all += char(c);
    }
    // Built by count, since appending the literal "\0" would add nothing.
    all += std::string(1, '\0');
    // Fields 0 to 299 on the second line; those from 256 on must vanish and not come back on
    // columns 0 to 43.
    std::string wide = line(300, "") + "\n";
    auto big = testsupport::workbookCells(recordsOf(all + "\t" + std::string(400, 'z') + "\n" + wide));
    EXPECT_EQ((big.cells[{ 0, 0 }]), all);
    EXPECT_EQ((big.cells[{ 0, 1 }]), std::string(255, 'z'));
    EXPECT_EQ(big.cells.rbegin()->first, std::make_pair(std::uint16_t(1), std::uint16_t(255)));
    EXPECT_EQ(big.duplicates, 0u);
}

// 600 rows are enough to need the high byte of the row number, which a writer keeping just the low
// byte would get wrong.
TEST(XlsWriter, RowNumbersUpToTheLastRow)
{
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "r" + std::to_string(i) + "\n";
    std::vector<WorkbookRecord> records = recordsOf(text);
    auto cells = testsupport::workbookCells(records);
    ASSERT_EQ(cells.cells.size(), 600u);
    EXPECT_EQ((cells.cells[{ 300, 0 }]), "r300");
    EXPECT_EQ((cells.cells[{ 510, 0 }]), "r510");
    // There is one label per line, so row n is record 30 + n. Row 300 is 0x012c, stored as 2c 01;
    // row 510 is 0x01fe, stored as fe 01.
    EXPECT_EQ(records[30 + 300].body[0], 0x2c);
    EXPECT_EQ(records[30 + 300].body[1], 0x01);
    EXPECT_EQ(records[30 + 510].body[0], 0xfe);
    EXPECT_EQ(records[30 + 510].body[1], 0x01);

    // Lines from the 65,537th on give no cell (and no wrapped row 0).
    std::string many;
    // Rows 0 to 65535 fit in 16 bits, so the last four of these lines are dropped.
    for (int i = 0; i < 65540; ++i)
        many += "x\n";
    auto full = testsupport::workbookCells(recordsOf(many));
    EXPECT_EQ(full.labels, 65536u);
    EXPECT_EQ(full.duplicates, 0u);
}

class XlsWriterFiles : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    XlsWriter writer;

    // Takes a device path, maps it to the host file and parses that independently of the writer.
    // Empty if the file is no readable compound file.
    std::optional<std::vector<std::uint8_t>> book(const char16_t* path)
    {
        testsupport::CompoundFileReader reader;
        if (!reader.parseFile(root.hostPath(path)))
            return std::nullopt;
        return reader.stream(u"Book");
    }
};

TEST_F(XlsWriterFiles, WritesTheBookStream)
{
    // The \xfc is one byte; the escape ends at the n, which is no hex digit. The carriage return
    // before the newline must not end up in the last cell of a line.
    ASSERT_TRUE(root.writeFile(u"\\log.xls.tmp", "Points\tCity\r\nStart\tM\xfcnchen\r\n"));
    EXPECT_EQ(writer.write(u"\\log.xls.tmp", u"\\log.xls"), 1);
    auto stream = book(u"\\log.xls");
    ASSERT_TRUE(stream);
    auto records = testsupport::workbookRecords(*stream);
    ASSERT_TRUE(records);
    auto cells = testsupport::workbookCells(*records);
    EXPECT_EQ((cells.cells[{ 1, 1 }]), "M\xfcnchen");
    EXPECT_EQ(cells.labels, 4u);
}

TEST_F(XlsWriterFiles, Failures)
{
    // Missing text file: nothing written.
    EXPECT_EQ(writer.write(u"\\none.tmp", u"\\none.xls"), 0);
    EXPECT_FALSE(root.readFile(u"\\none.xls"));
    // Existing spreadsheet: refused and kept.
    ASSERT_TRUE(root.writeFile(u"\\a.tmp", "x\n"));
    // The text file is readable here, so the refusal comes from the existing target alone.
    ASSERT_TRUE(root.writeFile(u"\\a.xls", "old"));
    EXPECT_EQ(writer.write(u"\\a.tmp", u"\\a.xls"), 0);
    EXPECT_EQ(root.readFile(u"\\a.xls"), std::optional<std::string>("old"));
    // A text "file" that cannot be opened (a folder): an empty sheet, result 0.
    ASSERT_TRUE(root.makeDir(u"\\b.tmp"));
    EXPECT_EQ(writer.write(u"\\b.tmp", u"\\b.xls"), 0);
    auto stream = book(u"\\b.xls");
    ASSERT_TRUE(stream);
    // Result 0 therefore does not imply that no file was made: this one equals the book built from
    // empty input, byte for byte.
    EXPECT_EQ(*stream, XlsWriter::buildBook({}));
    // A missing folder for the spreadsheet.
    EXPECT_EQ(writer.write(u"\\a.tmp", u"\\nofolder\\a.xls"), 0);
}

} // namespace
