// Writes RDS group text as the tuner driver queues it and the simulated tuner
// module replays it: one group per line, "%04X%04X%04X%04X\n" (blocks A to D),
// or the 10-digit form of a group 8A (low byte of B, C, D). Besides groups it
// writes NMEA sentences, comments and damaged lines.
//
//   testsupport::RdsGroupWriter w;
//   w.tmcSystemGroup(0xD311, 7);
//   w.singleGroupMessage({ .pi = 0xD311, .event = 101, .location = 12345 });
//   w.multiGroupMessage({ .pi = 0xD311, .continuity = 3 }, { { 1, 6 }, { 9, 1500 } });
//   std::string text = w.text();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct RdsGroup {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint16_t c = 0;
    std::uint16_t d = 0;
    friend bool operator==(const RdsGroup&, const RdsGroup&) = default;
};

// The first group of an ALERT-C message (single-group, or the first of a
// multi-group one, which has no duration and no diversion bit).
struct AlertCMessage {
    std::uint16_t pi = 0;
    int programmeType = 0; // 5 bits, into block B bits 9-5
    bool direction = false;
    int extent = 0; // 0-7
    int event = 0; // 11 bits
    std::uint16_t location = 0;
    int duration = 0; // 0-7, single group only
    bool diversion = false; // single group only
    int continuity = 1; // 0-7, multi-group only
};

// A free-format label and its value (label widths of ALERT-C: 3, 3, 5, 5, 5,
// 8, 8, 8, 8, 11, 16, 16, 16, 16, 0, 0 bits for labels 0 to 15).
using TmcLabel = std::pair<int, std::uint32_t>;

class RdsGroupWriter {
public:
    // The groups, each encoded on its own.
    static RdsGroup tmcSystemGroupOf(std::uint16_t pi, int tableNumber, std::uint16_t aid = 0xCD46);
    // Variant 1: the service identifier in block C bits 11-6.
    static RdsGroup tmcSystemGroupVariant1Of(std::uint16_t pi, int serviceId, std::uint16_t aid = 0xCD46);
    static RdsGroup singleGroupOf(const AlertCMessage& m);
    // The first group and the following groups (one to four) carrying the
    // labels packed into 28-bit chunks, with the second-group flag and the
    // sequence indicators. Labels that need more than 112 bits are cut.
    static std::vector<RdsGroup> multiGroupOf(const AlertCMessage& m, const std::vector<TmcLabel>& labels);
    // The labels packed as the message's free-format bits, most significant
    // first: 14 bytes, zero where no label reached.
    static std::vector<std::uint8_t> freeFormatBits(const std::vector<TmcLabel>& labels);
    // The four 0A groups of a programme service name (8 characters, padded
    // with spaces); alternative frequencies (codes 1-204) go into block C of
    // the groups in pairs, the first with the count (224 + n).
    static std::vector<RdsGroup> psNameOf(
        std::uint16_t pi, std::string_view name, const std::vector<int>& altFrequencies = {});
    // The 2A groups of a radio text (up to 64 characters; a shorter one ends
    // with a carriage return).
    static std::vector<RdsGroup> radioTextOf(std::uint16_t pi, std::string_view text, bool abFlag = false);

    // Lines.
    RdsGroupWriter& group(const RdsGroup& g);
    RdsGroupWriter& groups(const std::vector<RdsGroup>& list);
    // The 10-digit form of a group 8A: the low byte of B, C, D.
    RdsGroupWriter& shortGroup(const RdsGroup& g);
    RdsGroupWriter& tmcSystemGroup(std::uint16_t pi, int tableNumber, std::uint16_t aid = 0xCD46);
    RdsGroupWriter& singleGroupMessage(const AlertCMessage& m);
    RdsGroupWriter& multiGroupMessage(const AlertCMessage& m, const std::vector<TmcLabel>& labels);
    RdsGroupWriter& psName(
        std::uint16_t pi, std::string_view name, const std::vector<int>& altFrequencies = {});
    RdsGroupWriter& radioText(std::uint16_t pi, std::string_view text);
    // Any text written as it is (an NMEA sentence, a comment); a line end is
    // added when missing.
    RdsGroupWriter& line(std::string_view text);
    // A group line cut after `digits` digits, and one with `bad` in place of
    // its digit at `position`.
    RdsGroupWriter& cutGroup(const RdsGroup& g, std::size_t digits);
    RdsGroupWriter& brokenGroup(const RdsGroup& g, std::size_t position, char bad = ':');
    // CR LF instead of LF from now on.
    RdsGroupWriter& crlf(bool on = true);

    const std::string& text() const { return m_text; }
    static std::string lineOf(const RdsGroup& g);

private:
    std::string m_text;
    bool m_crlf = false;
    void end();
};

} // namespace testsupport
