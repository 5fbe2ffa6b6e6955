// The dump tool over tables written by the table writers.
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/sourcedir.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/toolrun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using testsupport::FsrWriter;
using testsupport::FsxWriter;

namespace {

// Runs the dump tool on files made by the tests and checks its exit status, stdout and stderr. A
// test builds a table with FsrWriter or FsxWriter, writes it under m_root through path() and hands
// it to run(); for damaged files the bytes are cut or patched first. The expected status is 0 for
// printed or found records, 1 for a refused file or a search without a match, and 2 for a file
// that cannot be opened or for wrong arguments.
class FsrDump : public ::testing::Test {
protected:
    std::string path(const char* name) const
    {
        return (std::filesystem::path(m_root.path()) / name).string();
    }

    // Runs the tool on a file; returns its exit status and fills its output.
    // Further arguments are passed as given, each quoted.
    int run(const std::string& file, std::string& out, std::string& err,
        std::initializer_list<std::string> args = {}) const
    {
        std::vector<std::string> words { file };
        words.insert(words.end(), args.begin(), args.end());
        testsupport::ToolRun run = testsupport::runTool(FSRDUMP_PATH, words, m_root.path());
        out = std::move(run.out);
        err = std::move(run.err);
        return run.status;
    }

    static std::string readFile(const std::string& p)
    {
        // Binary mode keeps the line ends as stored. A file that cannot be opened gives an empty
        // string, so a missing expected text only shows up later, in the caller.
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testsupport::TempDeviceRoot m_root;
};

// The example table of 117 records (UInt32, Text64, UInt16; 70-byte records in
// 4096-byte pages), added in a shuffled order with names that need escaping
// and code-page decoding.
FsrWriter exampleTable()
{
    // Some literals are split because a \x escape takes in every hex digit that follows it:
    // unbroken, the e after \xDF would become part of the number.
    const char* names[] = { "Hauptstra\xDF"
                            "e",
        "M\xFCller-L\xFC"
        "denscheid",
        "Tab\there", "Back\\slash", "Line\nbreak\r", "Caf\xE9", "\x8AKODA", "\xC5ngstr\xF6m", "plain" };
    FsrWriter w({ FieldType::UInt32, FieldType::Text64, FieldType::UInt16 }, 1);
    for (int i = 0; i < 117; ++i) {
        // 53 and 117 share no factor, so each id from 0 to 116 comes up exactly once: 0, 53, 106,
        // 42 and so on. The writer thus gets the records out of key order.
        const int id = i * 53 % 117;
        std::string name;
        if (id == 42)
            for (int k = 0; k < 64; ++k)
                name += char('A' + k % 26); // fills the column without a NUL
        else
            name = std::string(names[id % 9]) + " " + std::to_string(id);
        // The keys run from 100000 to 100812. The last column peaks at 116 * 500 = 58000, in the
        // upper half of UInt16, so reading it as signed would print a negative number.
        EXPECT_TRUE(w.add({ std::int64_t(100000 + id * 7), name, std::int64_t(id * 500 % 65536) }));
    }
    return w;
}

int lineCount(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

} // namespace

TEST_F(FsrDump, PrintsTheExampleTable)
{
    ASSERT_TRUE(exampleTable().write(path("Example.FSR")));
    std::string out, err;
    EXPECT_EQ(run(path("Example.FSR"), out, err), 0);
    EXPECT_EQ(err, "");
    // The whole output is compared, so a change to exampleTable() or to the print format needs the
    // stored text changed with it; the scrambled test below reads the same text.
    EXPECT_EQ(out, readFile(testsupport::sourceDir() + "/tests/mapdata/fsrdump_example.txt"));
}

TEST_F(FsrDump, PrintsAScrambledTableInTheSameRecords)
{
    FsrWriter w = exampleTable();
    w.setScrambled(true);
    ASSERT_TRUE(w.write(path("scrambled.dat")));
    std::string out, err;
    EXPECT_EQ(run(path("scrambled.dat"), out, err), 0);
    std::string expected = readFile(testsupport::sourceDir() + "/tests/mapdata/fsrdump_example.txt");
    // Only the flag in the header line may differ. The 12 is the length of "scrambled=no"; if the
    // stored text lacked it, find would return npos and replace would throw.
    expected.replace(expected.find("scrambled=no"), 12, "scrambled=yes");
    EXPECT_EQ(out, expected);
}

TEST_F(FsrDump, PrintsFsxTablesWithShortRecords)
{
    FsxWriter w({ FieldType::Int16, FieldType::Text16, FieldType::Float32, FieldType::Float64 });
    w.setCollation(3);
    w.setPageSize(160);
    ASSERT_TRUE(w.add({ std::int64_t(-2), std::string("x"), 0.1, 0.1 }));
    ASSERT_TRUE(w.add({ std::int64_t(-3),
        std::string("STRA\xDF"
                    "E") }));
    // This record holds its first column alone and prints as -3 and three tabs. Added after the
    // other -3, it must also come out after it, while both move ahead of the -2 added first.
    ASSERT_TRUE(w.add({ std::int64_t(-3) }));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(w.add({ std::int64_t(i), std::string("filler"), std::int64_t(i) }));
    ASSERT_TRUE(w.write(path("t.fsx")));
    std::string out, err;
    ASSERT_EQ(run(path("t.fsx"), out, err), 0) << err;
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
        "# fsx version=4022002 pageSize=160 indexEntrySize=30 records=11 dataPages=2 collation=3\n");
    EXPECT_NE(out.find("# column 3 Float64 size=8 offset=22\n"), std::string::npos);
    // Equal keys keep their order; columns a record does not reach stay empty.
    EXPECT_NE(out.find("\n-3\tSTRA\xC3\x9F"
                       "E\t\t\n-3\t\t\t\n-2\tx\t0.100000001\t0.10000000000000001\n"
                       "0\tfiller\t0\t\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(lineCount(out), 5 + 11);
}

TEST_F(FsrDump, RejectsTruncatedAndForeignFiles)
{
    std::vector<std::uint8_t> bytes = exampleTable().bytes();
    bytes.resize(bytes.size() - 100);
    ASSERT_TRUE(testsupport::writeHostFile(path("cut.fsr"), bytes));
    ASSERT_TRUE(testsupport::writeHostFile(path("foreign.fsr"), std::vector<std::uint8_t>(600, 'X')));
    ASSERT_TRUE(testsupport::writeHostFile(path("tiny.fsr"), std::vector<std::uint8_t>(3, 0)));
    // A file that was read and refused exits 1 in every mode, one that cannot
    // be opened 2; either way one line on stderr and nothing on stdout.
    std::filesystem::create_directory(path("folder.fsr"));
    const struct {
        const char* name;
        int status;
    } files[] = { { "cut.fsr", 1 }, { "foreign.fsr", 1 }, { "tiny.fsr", 1 }, { "missing.fsr", 2 },
        { "folder.fsr", 2 } };
    for (const auto& f : files) {
        for (std::initializer_list<std::string> args :
            { std::initializer_list<std::string> {}, { "--find", "BERLIN" }, { "--search", "BER" } }) {
            std::string out, err;
            EXPECT_EQ(run(path(f.name), out, err, args), f.status) << f.name << " " << args.size();
            EXPECT_EQ(out, "") << f.name;
            EXPECT_EQ(lineCount(err), 1) << f.name << ": " << err;
            EXPECT_EQ(err.rfind("fsrdump: " + path(f.name) + ": ", 0), 0U) << err;
        }
    }
    std::string out, err;
    run(path("foreign.fsr"), out, err);
    EXPECT_NE(err.find("wrong magic number"), std::string::npos) << err;
}

TEST_F(FsrDump, FindPrintsTheRunOfMatchingRecords)
{
    FsrWriter w({ FieldType::Text64, FieldType::UInt32 }, 2);
    ASSERT_TRUE(w.add({ std::string("BIELEFELD"), std::int64_t(3) }));
    ASSERT_TRUE(w.add({ std::string("BERN"), std::int64_t(2) }));
    ASSERT_TRUE(w.add({ std::string("BERLIN"), std::int64_t(1) }));
    ASSERT_TRUE(w.add({ std::string("M\xDCNSTER"), std::int64_t(4) }));
    ASSERT_TRUE(w.write(path("towns.fsr")));
    const std::string header
        = "# fsr version=9021997 pageSize=4096 recordSize=68 indexEntrySize=68 records=4 "
          "dataPages=1 keyColumns=2 scrambled=no\n"
          "# column 0 Text64 size=64 offset=0\n# column 1 UInt32 size=4 offset=64\n";
    // args refers to an array it does not own. Those arrays live as long as cases itself, so a
    // Case must not be copied to anywhere that outlives it.
    struct Case {
        std::initializer_list<std::string> args;
        int status;
        std::string records;
    };
    // A tab separates the key columns, and leaving out the second finds by name alone. BER without
    // --prefix must equal a whole name, so it finds nothing although BERLIN and BERN begin with
    // it; bern finds BERN because case does not count.
    const Case cases[] = {
        { { "--find", "BER", "--prefix" }, 0, "BERLIN\t1\nBERN\t2\n" }, { { "--find", "BER" }, 1, "" },
        { { "--find", "bern" }, 0, "BERN\t2\n" }, { { "--find", "BERN\t2" }, 0, "BERN\t2\n" },
        { { "--find", "BERN\t7" }, 1, "" },
        { { "--find", "M\xC3\x9CNSTER" }, 0, "M\xC3\x9CNSTER\t4\n" }, // UTF-8 in, code page in the file
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(run(path("towns.fsr"), out, err, c.args), c.status) << *c.args.begin();
        EXPECT_EQ(out, header + c.records);
        EXPECT_EQ(err, "");
    }
    // Keys that do not fit the columns and wrong arguments are errors.
    for (std::initializer_list<std::string> args :
        { std::initializer_list<std::string> { "--find", "BERN\tx" }, { "--find", "BERN\t-1" },
            { "--find", "A\t1\t2" }, { "--prefix" }, { "--find" } }) {
        // A number column takes neither letters nor, being unsigned, a minus sign, and two key
        // columns take no third value. The status is 2 here, against 1 for a well-formed key that
        // is absent.
        std::string out, err;
        EXPECT_EQ(run(path("towns.fsr"), out, err, args), 2) << *(args.end() - 1);
        EXPECT_EQ(out, "");
    }
}

TEST_F(FsrDump, FindsInFsxTables)
{
    FsxWriter w({ FieldType::Int16, FieldType::Text16 });
    w.setPageSize(160);
    // The keys are -1, 0 and 1, four times each; 0 falls on i = 4 to 7, hence the letters e to h
    // below.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(w.add({ std::int64_t(i / 4 - 1), std::string(1, char('a' + i)) }));
    ASSERT_TRUE(w.write(path("t.fsx")));
    std::string out, err;
    EXPECT_EQ(run(path("t.fsx"), out, err, { "--find", "0" }), 0) << err;
    EXPECT_NE(out.find("\n0\te\n0\tf\n0\tg\n0\th\n"), std::string::npos) << out;
    EXPECT_EQ(lineCount(out), 3 + 4);
    EXPECT_EQ(run(path("t.fsx"), out, err, { "--find", "5" }), 1);
}

TEST_F(FsrDump, FindsEveryKeyThroughIndexEntriesShorterThanTheKey)
{
    // 14 pages whose 10-byte index entries all read "BERLINERST".
    FsrWriter w({ FieldType::Text64, FieldType::UInt32 }, 2);
    // A page takes 1024 / 68 = 15 records, so 200 fill 13 pages and part of a 14th. Record 150 is
    // the first of its page, ten full pages in, and the index cannot tell that page from its
    // neighbours.
    w.setPageSize(1024);
    w.setIndexEntrySize(10);
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "BERLINERSTRASSE%03d", i);
        ASSERT_TRUE(w.add({ std::string(name), std::int64_t(i) }));
    }
    ASSERT_TRUE(w.write(path("streets.fsr")));
    std::string out, err;
    EXPECT_EQ(run(path("streets.fsr"), out, err, { "--find", "BERLINERSTRASSE150" }), 0) << err;
    EXPECT_NE(out.find("\nBERLINERSTRASSE150\t150\n"), std::string::npos) << out;
    EXPECT_EQ(lineCount(out), 3 + 1);
    EXPECT_EQ(run(path("streets.fsr"), out, err, { "--find", "BERLINERSTRASSE1", "--prefix" }), 0) << err;
    EXPECT_NE(out.find("\nBERLINERSTRASSE100\t100\n"), std::string::npos) << out;
    // The prefix ends in 1, so it covers 100 to 199 and leaves out 001, whose 1 stands further
    // back.
    EXPECT_EQ(lineCount(out), 3 + 100);
}

TEST_F(FsrDump, ReportsAnFsxWalkThatEndsBeforeTheRecordCount)
{
    FsxWriter w({ FieldType::UInt32, FieldType::Text16 });
    w.setPageSize(160);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(w.add({ std::int64_t(i), std::string("n") + std::to_string(i) }));
    std::vector<std::uint8_t> bytes = w.bytes();
    // Page 0 is the header's, so page 2 is the second data page; the check makes sure that it
    // exists before its bytes are patched.
    ASSERT_GT(bytes.size(), 3u * 160);
    bytes[2 * 160] = 0xFF; // page 2's first length runs past its page
    bytes[2 * 160 + 1] = 0xFF;
    ASSERT_TRUE(testsupport::writeHostFile(path("cut.fsx"), bytes));
    std::string out, err;
    EXPECT_EQ(run(path("cut.fsx"), out, err), 1);
    EXPECT_EQ(lineCount(err), 1) << err;
    EXPECT_NE(err.find("of the 60"), std::string::npos) << err;
    EXPECT_LT(lineCount(out), 2 + 60);
}

TEST_F(FsrDump, SearchListsPrefixThenAlternativeThenContainedNames)
{
    FsrWriter cities({ FieldType::Text32 }, 1);
    for (const char* n :
        { "MUELLERSDORF", "M\xDCLLERSEE", "OBERMULLER", "MUELLERTAL", "STADE", "M\xDCLLERBACH" })
        ASSERT_TRUE(cities.add({ std::string(n) }));
    ASSERT_TRUE(cities.write(path("cities.fsr")));
    const std::string header
        = "# fsr version=9021997 pageSize=4096 recordSize=32 indexEntrySize=32 records=6 "
          "dataPages=1 keyColumns=1 scrambled=no\n"
          "# column 0 Text32 size=32 offset=0\n";
    std::string out, err;
    EXPECT_EQ(run(path("cities.fsr"), out, err, { "--search", "MUELLER", "--alternatives" }), 0);
    // OBERMULLER contains neither MUELLER nor MÜLLER letter for letter; it can match only where Ü
    // is weighed like U. STADE matches in no way and is left out.
    EXPECT_EQ(out,
        header
            + "0\tprefix\tMUELLERSDORF\n1\tprefix\tMUELLERTAL\n2\talternative\tM\xC3\x9CLLERBACH\n"
              "3\talternative\tM\xC3\x9CLLERSEE\n4\tcontains\tOBERMULLER\n");
    EXPECT_EQ(err, "");
    // Without --alternatives the contained names drop out as well, not just the other spelling.
    EXPECT_EQ(run(path("cities.fsr"), out, err, { "--search", "MUELLER" }), 0);
    EXPECT_EQ(out, header + "0\tprefix\tMUELLERSDORF\n1\tprefix\tMUELLERTAL\n");
    EXPECT_EQ(run(path("cities.fsr"), out, err, { "--search", "XYZ", "--alternatives" }), 1);
    EXPECT_EQ(out, header);
    // A group needs two key columns: one line naming the option.
    EXPECT_EQ(run(path("cities.fsr"), out, err, { "--search", "M", "--group", "1" }), 2);
    EXPECT_EQ(err, "fsrdump: " + path("cities.fsr") + ": --group: the table has one key column\n");
    EXPECT_EQ(out, "");

    FsrWriter streets({ FieldType::UInt16, FieldType::Text32 }, 2);
    ASSERT_TRUE(streets.add({ std::int64_t(1), std::string("BERGWEG") }));
    ASSERT_TRUE(streets.add({ std::int64_t(2), std::string("BERGSTRASSE") }));
    ASSERT_TRUE(streets.add({ std::int64_t(2), std::string("AM BERG") }));
    ASSERT_TRUE(streets.write(path("streets.fsr")));
    EXPECT_EQ(
        run(path("streets.fsr"), out, err, { "--search", "BERG", "--group", "2", "--alternatives" }), 0);
    // The leading number is the record's place in the sorted table, not its rank in the results.
    // BERGWEG of group 1 is 0, AM BERG is 1 and BERGSTRASSE is 2, yet the prefix match is listed
    // first.
    EXPECT_NE(out.find("\n2\tprefix\tBERGSTRASSE\n1\tcontains\tAM BERG\n"), std::string::npos) << out;
    // A group without records is a plain miss and exits 1; leaving out the group where the table
    // needs one is an error and exits 2.
    EXPECT_EQ(run(path("streets.fsr"), out, err, { "--search", "BERG", "--group", "7" }), 1);
    EXPECT_EQ(run(path("streets.fsr"), out, err, { "--search", "BERG" }), 2);
    EXPECT_EQ(
        err, "fsrdump: " + path("streets.fsr") + ": --group: needed for a table with two key columns\n");
}
