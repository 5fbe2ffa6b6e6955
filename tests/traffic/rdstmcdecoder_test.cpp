#include "traffic/rdsgroup.h"
#include "traffic/rdstmcdecoder.h"

#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::AlertCMessage;
using testsupport::RdsGroup;
using testsupport::RdsGroupWriter;

std::string hex(const TmcRawMessage& m)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : m.block) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The first bytes of a block as hexadecimal, padded with zeros to 22 bytes.
std::string block(const std::string& start) { return start + std::string(44 - start.size(), '0'); }

// Feeds the text `chunk` bytes at a time, as a reader does, taking every
// message as soon as decode stops at it.
std::vector<std::string> decodeAll(RdsTmcDecoder& decoder, const std::string& text, std::size_t chunk)
{
    std::vector<std::string> out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t n = std::min(chunk, text.size() - at);
        std::size_t done = 0;
        while (done < n) {
            done += decoder.decode(bytes + at + done, n - done);
            if (decoder.hasMessage())
                out.push_back(hex(*decoder.takeMessage()));
        }
        at += n;
    }
    return out;
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
};

TEST(RdsTmcDecoder, LinesGiveTheirMessages)
{
    const std::string system = "D311300001C0CD46\n"; // table number 7
    const std::vector<LineCase> cases = {
        { "system group then single group", system + "0000800812340005\n", { block("00001C0812340005") } },
        { "following group without a first group", system + "0000800012340005\n", {} },
        { "first group is held", system + "0000800092340005\n", {} },
        { "ten digits are a group 8A", "0812345678\n", { block("0000000812345678") } },
        { "ten digits complete at the next character", "0812345678", {} },
        { "two-group message", "0000800192340005\n000080014ABCDEF1\n",
            { block("0000000092340005ABCDEF10") } },
        { "another continuity index drops the message",
            "0000800192340005\n000080024ABCDEF1\n0000800292340006\n000080024ABCDEF1\n",
            { block("0000000092340006ABCDEF10") } },
        { "second group out of turn", "0000800192340005\n000080010ABCDEF1\n", {} },
        { "lower-case digits end a line", "00008008123400a5\n", {} },
        { "nine digits", "081234567\n", {} },
        // ":" to "@" follow "9" in the character set; they are no digits.
        { "colon in place of a digit", "0000800812:40005\n", {} },
        { "at sign in place of a digit", "0000800812@40005\n", {} },
        { "tuning group with T set", "0000801812340005\n", {} },
        { "version B", "0000880812340005\n", {} },
        // RadioText Plus announced in 3A: no table number, the TMC one stays.
        { "other application in 3A", system + "D311311600004BD7\n0000800812340005\n",
            { block("00001C0812340005") } },
        { "variant 1 keeps the table number", system + "D311301042C0CD46\n0000800812340005\n",
            { block("00001C0812340005") } },
        { "CR LF line ends", system.substr(0, 16) + "\r\n0000800812340005\r\n",
            { block("00001C0812340005") } },
    };
    for (const LineCase& c : cases) {
        for (std::size_t chunk : { std::size_t { 1 }, std::size_t { 8 }, c.text.size() + 1 }) {
            RdsTmcDecoder decoder;
            EXPECT_EQ(decodeAll(decoder, c.text, chunk), c.expected) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(RdsTmcDecoder, DecodeStopsAtTheCompletingByte)
{
    RdsTmcDecoder decoder;
    const std::string text = "0000800812340005\n0812345678\nFFFF";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(decoder.decode(bytes, text.size()), 16U); // the sixteenth digit
    ASSERT_TRUE(decoder.hasMessage());
    decoder.takeMessage();
    EXPECT_FALSE(decoder.hasMessage());
    // The ten-digit line completes at its newline, byte 28.
    EXPECT_EQ(decoder.decode(bytes + 16, text.size() - 16), 28U - 16U);
    EXPECT_TRUE(decoder.hasMessage());
    EXPECT_EQ(decoder.decode(bytes + 28, text.size() - 28), text.size() - 28);
}

TEST(RdsTmcDecoder, MultiGroupMessagesFromTheWriter)
{
    const AlertCMessage m {
        .pi = 0xD311, .direction = true, .extent = 2, .event = 101, .location = 12345, .continuity = 5
    };
    const std::vector<std::vector<testsupport::TmcLabel>> labelSets = {
        { { 9, 1500 }, { 1, 6 }, { 5, 200 } }, // 34 bits: 3 groups
        { { 10, 0xABCD }, { 11, 0x1234 }, { 13, 0xFFFF } }, // 60 bits: 4 groups
        { { 10, 0xABCD }, { 11, 0x1234 }, { 12, 0x5555 }, { 13, 0xA5A5 }, { 7, 0x81 } }, // 92 bits: 5 groups
    };
    for (std::size_t groups = 3; groups <= 5; ++groups) {
        const auto& labels = labelSets[groups - 3];
        const std::vector<RdsGroup> written = RdsGroupWriter::multiGroupOf(m, labels);
        ASSERT_EQ(written.size(), groups);
        RdsGroupWriter w;
        w.tmcSystemGroup(0xD311, 12).groups(written);
        RdsTmcDecoder decoder;
        const auto messages = decodeAll(decoder, w.text(), 8);
        ASSERT_EQ(messages.size(), 1U) << groups;
        std::string expected = "D3113000D0653039"; // table 12, F clear, continuity index cleared
        for (std::uint8_t b : RdsGroupWriter::freeFormatBits(labels)) {
            static const char kDigits[] = "0123456789ABCDEF";
            expected += kDigits[b >> 4];
            expected += kDigits[b & 15];
        }
        EXPECT_EQ(messages[0], expected) << groups << " groups";
    }
}

// Stations repeat each group two or three times and interleave other groups;
// a group sequence as letters: F, S, T the three groups of one message, X a
// single-group message, P a programme service group, E an encryption
// administration group (8A, F clear, continuity index 0), O a following group
// of another continuity index, s the second group with another block D.
TEST(RdsTmcDecoder, GroupSequencesAsStationsSendThem)
{
    const AlertCMessage m { .pi = 0xD311, .event = 101, .location = 12345, .continuity = 5 };
    const std::vector<RdsGroup> fst = RdsGroupWriter::multiGroupOf(m, { { 9, 1500 }, { 1, 6 }, { 5, 200 } });
    ASSERT_EQ(fst.size(), 3U);
    const AlertCMessage other { .pi = 0xD311, .event = 102, .location = 1, .continuity = 3 };
    RdsGroup changed = fst[1];
    changed.d ^= 0x0100;
    const std::map<char, RdsGroup> groups {
        { 'F', fst[0] },
        { 'S', fst[1] },
        { 'T', fst[2] },
        { 'X', RdsGroupWriter::singleGroupOf({ .pi = 0xD311, .event = 7, .location = 9 }) },
        { 'P', RdsGroupWriter::psNameOf(0xD311, "WDR 5")[0] },
        { 'E', { 0xD311, 0x8000, 0x0123, 0x4567 } },
        { 'O', RdsGroupWriter::multiGroupOf(other, { { 10, 0x1111 }, { 11, 0x2222 } })[1] },
        { 's', changed },
    };
    std::string whole;
    {
        RdsGroupWriter w;
        RdsTmcDecoder decoder;
        const auto messages = decodeAll(decoder, w.groups(fst).text(), 8);
        ASSERT_EQ(messages.size(), 1U);
        whole = messages[0];
    }
    struct Case {
        const char* sequence;
        int messages; // each the whole message, but for X's
        int singles;
    };
    const Case cases[] = {
        { "FST", 1, 0 }, { "FFSSTT", 1, 0 }, { "FFFSSSTTT", 1, 0 },
        { "FFST", 1, 0 }, // a repeat of the first group
        { "FSFST", 1, 0 }, // the first group again starts over
        { "FSPTP", 1, 0 }, // another group type in between
        { "FESTE", 1, 0 }, // encryption administration in between
        { "FEESEETEE", 1, 0 }, { "FSTST", 1, 0 }, // late copies after the message complete nothing
        { "FSOT", 0, 0 }, // another message's group breaks it
        { "FSsT", 0, 0 }, // a changed second group is no repetition
        { "FSXT", 0, 1 }, // a single group replaces the partial message
        { "XXX", 0, 3 }, // whole messages: the manager takes copies as repetitions
    };
    for (const Case& c : cases) {
        RdsGroupWriter w;
        for (const char* letter = c.sequence; *letter; ++letter)
            w.group(groups.at(*letter));
        RdsTmcDecoder decoder;
        int complete = 0, singles = 0;
        for (const std::string& message : decodeAll(decoder, w.text(), 8)) {
            if (message == whole)
                ++complete;
            else
                ++singles;
        }
        EXPECT_EQ(complete, c.messages) << c.sequence;
        EXPECT_EQ(singles, c.singles) << c.sequence;
    }
}

TEST(RdsTmcDecoder, NewFirstGroupReplacesAPartialMessage)
{
    const AlertCMessage first { .pi = 0xD311, .event = 1, .location = 100, .continuity = 2 };
    const AlertCMessage second { .pi = 0xD311, .event = 2, .location = 200, .continuity = 2 };
    const auto a = RdsGroupWriter::multiGroupOf(first, { { 10, 0x1111 }, { 11, 0x2222 } });
    const auto b = RdsGroupWriter::multiGroupOf(second, { { 10, 0x3333 }, { 11, 0x4444 } });
    RdsGroupWriter w;
    w.groups({ a[0], a[1] }).groups(b);
    w.group(a[2]); // the rest of the first message finds nothing to join
    RdsTmcDecoder decoder;
    const auto messages = decodeAll(decoder, w.text(), 8);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].substr(0, 16), "D3110000800200C8");
}

TEST(RdsGroupWriter, MultiGroupMessagesWrittenByHand)
{
    const AlertCMessage m {
        .pi = 0xD311, .direction = true, .extent = 2, .event = 101, .location = 12345, .continuity = 3
    };
    // Labels 1/6 and 9/1500: 0001 110 1001 10111011100 = 22 bits, one following group.
    EXPECT_EQ(RdsGroupWriter::multiGroupOf(m, { { 1, 6 }, { 9, 1500 } }),
        (std::vector<RdsGroup> { { 0xD311, 0x8003, 0xD065, 0x3039 }, { 0xD311, 0x8003, 0x41D3, 0x7700 } }));
    // Labels 2/3, 10/ABCD, 13/1234: 49 bits, two following groups, sequence 1 then 0.
    EXPECT_EQ(RdsGroupWriter::multiGroupOf(m, { { 2, 3 }, { 10, 0xABCD }, { 13, 0x1234 } }),
        (std::vector<RdsGroup> { { 0xD311, 0x8003, 0xD065, 0x3039 }, { 0xD311, 0x8003, 0x521D, 0x55E6 },
            { 0xD311, 0x8003, 0x0E89, 0x1A00 } }));
    EXPECT_EQ(RdsGroupWriter::lineOf({ 0x1234, 0x8000, 0x00AB, 0xFFFF }), "1234800000ABFFFF\n");
    EXPECT_EQ(RdsGroupWriter::tmcSystemGroupOf(0xD311, 7), (RdsGroup { 0xD311, 0x3010, 0x01C0, 0xCD46 }));
    EXPECT_TRUE(isTmcSystemGroup(0x3010, 0x01C0, 0xCD46));
    EXPECT_FALSE(isTmcSystemGroup(0x3116, 0x0000, 0x4BD7));
    EXPECT_FALSE(isTmcSystemGroup(0x3010, 0x4280, 0xCD46)); // variant 1
    EXPECT_FALSE(isTmcSystemGroup(0x3810, 0x01C0, 0xCD46)); // 3B
}

TEST(RdsTmcDecoder, RawLogHoldsTheBytesFed)
{
    testsupport::TempDeviceRoot root;
    RdsTmcDecoder decoder;
    std::string fed;
    for (int i = 0; i < 600; ++i)
        fed.push_back(static_cast<char>(i * 37));
    ASSERT_TRUE(decoder.openRawLog(u"\\raw.log"));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(fed.data());
    for (std::size_t at = 0; at < fed.size(); at += 8)
        decoder.logRaw(bytes + at, std::min<std::size_t>(8, fed.size() - at));
    decoder.closeRawLog();
    decoder.logRaw(bytes, 8); // closed: nothing more
    std::ifstream in(root.hostPath(u"\\raw.log"), std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, fed);
}

TEST(RdsTmcDecoder, NoiseDecodesNothingTheWriterDidNotPut)
{
    std::mt19937 random(74);
    const std::string digits = "0123456789ABCDEF";
    const std::string others = "\n\r :@GZa f\x80\xff";
    RdsGroupWriter w;
    std::vector<std::string> expected;
    w.tmcSystemGroup(0xA201, 1);
    for (int line = 0; line < 4000; ++line) {
        const int kind = static_cast<int>(random() % 10);
        if (kind == 0) {
            const AlertCMessage m { .pi = 0xA201,
                .event = static_cast<int>(random() % 2048),
                .location = static_cast<std::uint16_t>(random()),
                .duration = static_cast<int>(random() % 8) };
            w.singleGroupMessage(m);
            expected.push_back(
                "A201040" + std::string(1, digits[static_cast<std::size_t>(8 + m.duration)]) + "0");
        } else if (kind == 1) {
            const AlertCMessage m { .pi = 0xA201,
                .event = static_cast<int>(random() % 2048),
                .location = static_cast<std::uint16_t>(random()),
                .continuity = static_cast<int>(random() % 7 + 1) };
            w.multiGroupMessage(m, { { 10, random() & 0xFFFF }, { 11, random() & 0xFFFF } });
            expected.push_back("A20104008");
        } else {
            // A cut line: never 10 or 16 digits in a row, then a non-digit.
            std::size_t length = random() % 16;
            if (length == 10)
                length = 9;
            std::string noise;
            for (std::size_t i = 0; i < length; ++i)
                noise += digits[random() % 16];
            noise += others[random() % others.size()];
            w.line(noise);
        }
    }
    for (std::size_t chunk : { std::size_t { 1 }, std::size_t { 8 }, std::size_t { 4096 } }) {
        RdsTmcDecoder decoder;
        const auto messages = decodeAll(decoder, w.text(), chunk);
        ASSERT_EQ(messages.size(), expected.size());
        for (std::size_t i = 0; i < messages.size(); ++i)
            ASSERT_EQ(messages[i].substr(0, 9), expected[i]) << i;
    }
    // Plain random bytes: whatever comes out, nothing is read out of bounds.
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(
            static_cast<char>(random() % 4 == 0 ? digits[random() % 16] : static_cast<char>(random())));
    RdsTmcDecoder decoder;
    decodeAll(decoder, bytes, 8);
}

} // namespace
