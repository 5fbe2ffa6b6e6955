/*
 * Turns a file into table entries in layers: buffered bytes become lines, lines become records,
 * and records become fields. Each layer pulls from the one below, and the read position lives in
 * the stream alone. The end of input travels upward as the text "EOF", which ends the table loop.
 */
#include "guidance/advisorcsv.h"

#include "foundation/widefromnarrow.h"

#include <utility>

AdvisorCsvStream::AdvisorCsvStream(std::unique_ptr<IRandomFile> file)
    : m_file(std::move(file))
{
}

bool AdvisorCsvStream::readByte(char& byte)
{
    if (m_used == m_filled) {
        if (m_ended || !m_file) {
            return false;
        }
        const DWORD got = m_file->read(m_buffer, DWORD(sizeof m_buffer));
        // A count above the buffer size cannot be a real length, so it ends the file as 0 does.
        if (got == 0 || got > sizeof m_buffer) {
            m_ended = true;
            return false;
        }
        m_used = 0;
        m_filled = got;
    }
    byte = m_buffer[m_used++];
    return true;
}

std::string ReadAdvisorCsvLine(AdvisorCsvStream& stream)
{
    std::string line;
    char c = 0;
    for (;;) {
        if (!stream.readByte(c)) {
            // The end of the file ends the last line; with nothing left the
            // file reads as ended.
            return line.empty() ? std::string("EOF") : line;
        }
        if (c == '\t') {
            continue;
        }
        if (c == '\n') {
            return line;
        }
        if (c == '\r') {
            if (!stream.readByte(c)) {
                return line.empty() ? std::string("EOF") : line;
            }
            if (c == '\n') {
                return line;
            }
        }
        // The byte after a lone CR arrives here untested: "a", CR, CR, LF yields "a" plus one CR.
        line.push_back(c);
    }
}

std::string ReadAdvisorCsvRecord(AdvisorCsvStream& stream)
{
    for (;;) {
        std::string line = ReadAdvisorCsvLine(stream);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        return line;
    }
}

// The fields are views into the record's text, so that text must outlive them. At least one is
// returned.
std::vector<std::string_view> SplitAdvisorCsvFields(std::string_view record)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t end = record.find(';');
        fields.push_back(record.substr(0, end));
        if (end == std::string_view::npos) {
            return fields;
        }
        record.remove_prefix(end + 1);
    }
}

int ReadAdvisorCsvTable(AdvisorTextMap& map, AdvisorCsvStream& stream, int column)
{
    // Field 0 is the key: for "k;a;b", column 1 is field 2, "b"; column 2 is past the end and
    // stores "".
    const std::size_t field = column < 0 ? 1 : std::size_t(column) + 1;
    for (std::string record = ReadAdvisorCsvRecord(stream); record != "EOF";
         record = ReadAdvisorCsvRecord(stream)) {
        const std::vector<std::string_view> fields = SplitAdvisorCsvFields(record);
        const std::string_view value = field < fields.size() ? fields[field] : std::string_view();
        map.emplace(WideFromNarrow(fields[0]), WideFromNarrow(value));
    }
    return 1;
}
