// The line and record rules of the configuration reader, over real files.
#include "guidancefixture.h"

#include "guidance/advisorcsv.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The column counts the values after the key: column 0 is the second field of the line.
struct LineCase {
    const char* name;
    std::string bytes;
    int column;
    Pairs expected; // key -> value, UTF-8, in key order
};

// The tests write raw bytes to a file, open it through AdvisorConfig::openFile and compare what
// the line, record and table readers return.
class AdvisorCsvTest : public GuidanceFixture { };

TEST_F(AdvisorCsvTest, LineRules)
{
    // A CR ends a line before LF or at the end of the file. In "c\r\td" the CR goes, but the TAB
    // right after it stays, unlike other TABs. Column 2 of "K;0;1;2;3" is the fourth field, "2";
    // column 16 lies past the ten fields, so the key is kept with an empty text.
    const LineCase cases[] = {
        { "TABs go wherever they stand", "K;\tv\ta\tl\t\r\n", 0, { { "K", "val" } } },
        { "CR before another byte is dropped", "K;a\rb\r\nL;c\r\td\r\n", 0,
            { { "K", "ab" }, { "L", "c\td" } } },
        { "comment and empty lines", "#K;x\r\n;L;y\r\n\r\nM;z\r\n", 0, { { "M", "z" } } },
        { "EOF line ends the file", "A;1\r\nEOF\r\nB;2\r\n", 0, { { "A", "1" } } },
        { "last line without line end", "A;1\r\nB;2", 0, { { "A", "1" }, { "B", "2" } } },
        { "last line ends in CR", "A;1\r", 0, { { "A", "1" } } },
        { "LF-only lines", "A;1\nB;2\n\nC;3", 0, { { "A", "1" }, { "B", "2" }, { "C", "3" } } },
        { "column 16 on a ten-field line", "K;0;1;2;3;4;5;6;7;8\r\n", 16, { { "K", "" } } },
        { "column 2", "K;0;1;2;3\r\n", 2, { { "K", "2" } } },
        { "a key written twice", "K;first\r\nK;second\r\n", 0, { { "K", "first" } } },
        { "Windows-1252 text", "K\xE4;\x80 \xDF\r\n", 0, { { "K\xC3\xA4", "\xE2\x82\xAC \xC3\x9F" } } },
        { "empty file", "", 0, {} },
        { "only line ends", "\r\n\n\r\n", 0, {} },
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(root.writeFile(u"\\cfg\\t.csv", c.bytes));
        const std::unique_ptr<AdvisorCsvStream> stream = AdvisorConfig::openFile(u"\\cfg\\", u"t.csv");
        ASSERT_TRUE(stream);
        AdvisorTextMap map;
        // The answer is 1 for a file that could be read, even when it is empty and the map stays
        // so.
        EXPECT_EQ(ReadAdvisorCsvTable(map, *stream, c.column), 1);
        Pairs got;
        for (const auto& [key, value] : map)
            got.emplace_back(utf8(key), utf8(value));
        EXPECT_EQ(got, c.expected);
        // Past the end of the file the reader keeps answering "EOF".
        if (c.bytes.find("EOF") == std::string::npos) {
            EXPECT_EQ(ReadAdvisorCsvLine(*stream), "EOF");
        }
    }
}

TEST_F(AdvisorCsvTest, LinesAndRecordsAcrossTheBuffer)
{
    // Lines longer than the reader's buffer, and a CR LF split across two
    // buffer fills, read as one-byte reads would.
    std::string bytes;
    // "K;" and 4093 letters make 4095 bytes, so the CR is byte 4096 and the LF opens the next
    // fill.
    std::vector<std::string> lines { "K;" + std::string(4093, 'a') }; // its CR is the buffer's last byte
    bytes = lines[0] + "\r\n";
    for (int i = 0; i < 40; ++i) {
        // Lengths grow by 13 from 97 to 604 letters, so later buffer ends fall at varying places
        // within the lines.
        lines.push_back(
            "Key" + std::to_string(i) + ";" + std::string(std::size_t(97 + i * 13), char('a' + i % 26)));
        bytes += lines.back() + "\r\n";
    }
    ASSERT_TRUE(root.writeFile(u"\\cfg\\long.csv", bytes));
    const std::unique_ptr<AdvisorCsvStream> stream = AdvisorConfig::openFile(u"\\cfg\\", u"long.csv");
    ASSERT_TRUE(stream);
    for (const std::string& line : lines)
        EXPECT_EQ(ReadAdvisorCsvRecord(*stream), line);
    EXPECT_EQ(ReadAdvisorCsvRecord(*stream), "EOF");
}

TEST_F(AdvisorCsvTest, FieldsSplitAtEverySemicolon)
{
    const std::vector<std::string_view> fields = SplitAdvisorCsvFields("a;;b;");
    // Three semicolons give four fields, with the empty ones kept. An empty line still has one
    // empty field, so the first field can be read without a check.
    EXPECT_EQ(fields, (std::vector<std::string_view> { "a", "", "b", "" }));
    EXPECT_EQ(SplitAdvisorCsvFields(""), std::vector<std::string_view> { "" });
}

} // namespace
