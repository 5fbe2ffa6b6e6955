// The decoder over real off-air captures from the shared data (skipped, with
// the path, when the folder is missing).
#include "traffic/rdsgroup.h"
#include "traffic/rdstmcdecoder.h"

#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/traffic/rdscapturereader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

struct Decoded {
    std::vector<TmcRawMessage> messages;
    std::set<int> tableNumbers; // of the TMC system groups
};

// Turns each captured group back into a text line and runs it through the decoder, so real
// receptions take the same path as live input. Table numbers are gathered straight from the
// blocks, independently of the decoder. Messages keep their order of reception, repeats included.
Decoded decodeCapture(const testsupport::RdsCaptureReader& capture)
{
    Decoded out;
    // One decoder serves the whole capture, because the table number and a half-received message
    // carry over from one group to the next.
    RdsTmcDecoder decoder;
    for (const testsupport::CaptureGroup& g : capture.groups()) {
        // A block received as "----" is held as -1, which has no four-digit form in a line.
        if (!g.complete())
            continue;
        if (isTmcSystemGroup(g.block(1), g.block(2), g.block(3)))
            out.tableNumbers.insert(tmcTableNumber(g.block(2)));
        const std::string line
            = testsupport::RdsGroupWriter::lineOf({ g.block(0), g.block(1), g.block(2), g.block(3) });
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
        for (std::size_t at = 0; at < line.size();) {
            // decode stops at the byte that completes a message. For a 16-digit line that is the
            // last digit, so the loop goes round again for the newline. The message is taken
            // before more bytes go in.
            at += decoder.decode(bytes + at, line.size() - at);
            if (decoder.hasMessage())
                out.messages.push_back(*decoder.takeMessage());
        }
    }
    return out;
}

// Expected counts for one capture. groups includes the damaged ones, and messages counts every
// reception. In the first case 80 receptions, 53 of them single-group, leave 27 multi-group ones,
// and all 80 reduce to 7 distinct messages.
struct CaptureCase {
    const char* file;
    std::size_t groups, damaged, messages, single, distinct;
    std::set<int> tableNumbers;
};

TEST(RdsCaptureReal, CapturesDecode)
{
    const std::filesystem::path folder = std::filesystem::path(TREKKO_SHARED_DATA) / "rds";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no RDS captures in " << folder;
    const CaptureCase cases[] = {
        { "at-oe1-A201-2021-07-26.spy", 1054, 0, 80, 53, 7, { 1 } },
        // Every group three times: 185 multi-group receptions of 18 messages, one
        // of them (event 404 at 39273) also once before the first system group.
        { "de-wdr5-D395-2019-05-05.spy", 9789, 443, 346, 161, 19, { 1 } },
        { "de-brf914-D32C-2018-11-01-encrypted-tmc.rds", 3201, 140, 411, 366, 150, { 0 } },
    };
    for (const CaptureCase& c : cases) {
        testsupport::RdsCaptureReader capture;
        // A failed read ends the whole test, so the captures after it go unchecked.
        ASSERT_EQ(
            capture.readFile((folder / c.file).string()), testsupport::RdsCaptureReader::FileResult::Read)
            << c.file;
        EXPECT_EQ(capture.groups().size(), c.groups) << c.file;
        EXPECT_EQ(capture.damaged(), c.damaged) << c.file;
        EXPECT_EQ(capture.malformed(), 0U) << c.file;
        const Decoded decoded = decodeCapture(capture);
        EXPECT_EQ(decoded.tableNumbers, c.tableNumbers) << c.file; // RadioText Plus in 3A leaves no table 0
        EXPECT_EQ(decoded.messages.size(), c.messages) << c.file;
        std::size_t single = 0;
        for (const TmcRawMessage& m : decoded.messages)
            single += m.singleGroup() ? 1 : 0;
        EXPECT_EQ(single, c.single) << c.file;
        // The set drops repeated receptions, so this count rests on how TmcRawMessage orders its
        // values.
        EXPECT_EQ(
            std::set<TmcRawMessage>(decoded.messages.begin(), decoded.messages.end()).size(), c.distinct)
            << c.file;
    }
}

TEST(RdsCaptureReal, MessagesCheckedByHand)
{
    const std::filesystem::path file
        = std::filesystem::path(TREKKO_SHARED_DATA) / "rds/at-oe1-A201-2021-07-26.spy";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "no capture " << file;
    testsupport::RdsCaptureReader capture;
    ASSERT_EQ(capture.readFile(file.string()), testsupport::RdsCaptureReader::FileResult::Read);
    const Decoded decoded = decodeCapture(capture);
    // Guards the indexing of messages 0 and 2 below.
    ASSERT_GE(decoded.messages.size(), 3U);
    // Lines 5 and 10: A201 8001 C323 7AF1, A201 8001 4140 0000, before any
    // TMC system group: table 0, direction set, event 803, location 31473.
    const TmcRawMessage& first = decoded.messages[0];
    // The table number bytes are still zero. 0x14 is the start of the following group's data: 4140
    // without its leading digit 4. The bytes not listed are zero.
    EXPECT_EQ(
        first.block, (std::array<std::uint8_t, 22> { 0xA2, 0x01, 0x00, 0x00, 0xC3, 0x23, 0x7A, 0xF1, 0x14 }));
    EXPECT_FALSE(first.singleGroup());
    EXPECT_TRUE(first.direction());
    // The low 11 bits of C323 are 0x323, which is 803.
    EXPECT_EQ(first.event(), 803);
    EXPECT_EQ(first.location(), 31473);
    // After the system group of line 45 (table 1): A201 8002 C991 A4AC, A201 8002 45D2 C8C0.
    const TmcRawMessage& third = decoded.messages[2];
    EXPECT_EQ(third.tableNumber(), 1);
    // C991 holds extent 001 in bits 13 to 11 and event 0x191, or 401, below them.
    EXPECT_EQ(third.extent(), 1);
    EXPECT_EQ(third.event(), 401);
    EXPECT_EQ(third.location(), 42156);
    EXPECT_EQ(third.block[8], 0x15);
    EXPECT_EQ(third.block[9], 0xD2);
    EXPECT_EQ(third.block[10], 0xC8);
    EXPECT_EQ(third.block[11], 0xC0);
}

TEST(RdsCaptureReader, LinesOfBothFormsAndMalformedOnes)
{
    testsupport::RdsCaptureReader reader;
    // Without a header line the form is unknown and the text is refused.
    EXPECT_FALSE(reader.read("D395 8115 544D 4320 @2019/05/05 09:46:19.92\r\n"));
    ASSERT_TRUE(reader.read("<recorder=\"RDS Spy\">\r\nD395 8115 544D 4320 @2019/05/05 09:46:19.92\r\n"
                            "D395 ---- 544D 4320 @t\r\nD395 8115 544D\r\nD395 8115 5:4D 4320 @t\r\n"
                            "D395  8115 544D 4320 @t\r\n\r\n"));
    EXPECT_EQ(reader.form(), testsupport::CaptureForm::Spy);
    ASSERT_EQ(reader.groups().size(), 2U);
    EXPECT_EQ(reader.groups()[0].blocks, (std::array<std::int32_t, 4> { 0xD395, 0x8115, 0x544D, 0x4320 }));
    // A missing block leaves the group in the list, counted as damaged and not as malformed.
    EXPECT_EQ(reader.groups()[1].blocks[1], -1);
    EXPECT_EQ(reader.damaged(), 1U);
    // Three blocks only, a colon among the digits, a double space and the empty line.
    EXPECT_EQ(reader.malformed(), 4U);
    ASSERT_TRUE(reader.read("% RDS hexgroups\n% Freq 91400\n---- 0548 A7CD 4252 @2018/11/01 16:16:51.452\n"));
    EXPECT_EQ(reader.form(), testsupport::CaptureForm::HexGroups);
    // A second read starts afresh: neither the two earlier groups nor the four malformed lines
    // remain.
    EXPECT_EQ(reader.groups().size(), 1U);
    EXPECT_EQ(reader.malformed(), 0U);
}

} // namespace
