// Reads off-air RDS captures: one group per line, four blocks of 4
// hexadecimal digits or "----" (not received) separated by single spaces,
// then " @" and the receive time:
//
//   D395 8115 544D 4320 @2019/05/05 09:46:19.92
//
// Two forms exist, told apart by the first line: ".spy" captures begin with a
// header line "<recorder=…" and end lines with CR LF; "RDS hexgroups"
// captures begin with header lines starting with "%" and end lines with LF.
// Lines that fit neither form are counted as malformed and skipped; a line
// is never read past its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct CaptureGroup {
    std::array<std::int32_t, 4> blocks {}; // A to D; -1 when not received
    std::string time; // as the recorder wrote it
    bool complete() const { return blocks[0] >= 0 && blocks[1] >= 0 && blocks[2] >= 0 && blocks[3] >= 0; }
    std::uint16_t block(int i) const
    {
        return static_cast<std::uint16_t>(blocks[static_cast<std::size_t>(i)]);
    }
};

enum class CaptureForm { None, Spy, HexGroups };

class RdsCaptureReader {
public:
    // The form a capture has by its first bytes.
    static CaptureForm formOf(std::string_view text);

    enum class FileResult { Read, Unreadable, NotCapture };
    // Reads a host file; `error` says why one could not be read or was refused.
    FileResult readFile(const std::string& hostPath, std::string* error = nullptr);
    // Reads a capture held in memory; false when it is in neither form.
    bool read(std::string_view text);

    CaptureForm form() const { return m_form; }
    const std::vector<CaptureGroup>& groups() const { return m_groups; }
    // Groups with at least one block missing.
    std::size_t damaged() const;
    std::size_t malformed() const { return m_malformed; }

    // One group line as the capture writes it; false when it is not one.
    static bool parseLine(std::string_view line, CaptureGroup& out);

private:
    CaptureForm m_form = CaptureForm::None;
    std::vector<CaptureGroup> m_groups;
    std::size_t m_malformed = 0;
};

// The groups that replay text (the group lines the tuner module replays and
// the decoder reads) holds; 0 for a file from which nothing can be read.
std::size_t countReplayGroups(std::string_view text);

} // namespace testsupport
