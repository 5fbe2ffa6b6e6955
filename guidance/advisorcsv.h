// The 8-bit text reader of the guidance configuration files.
//
// Every configuration file (general parameters, sentence and distance tables,
// decision tables) is 8-bit text of the device's ANSI code page with ";"
// between fields. Line rules, applied byte by byte:
// - a TAB byte is dropped wherever it stands;
// - CR LF ends a line, and so does a LF alone; a CR followed by any other byte
//   is dropped and that byte is kept (even a TAB);
// - the end of the file ends the last line; once nothing is left the reader
//   answers "EOF", and a line that reads exactly "EOF" ends the file as well;
// - a record is a line that is not empty and does not start with "#" or ";";
// - fields are split at every ";" with no quoting; a missing field is empty.
//
// AdvisorCsvStream reads a file object through a small buffer; it yields
// exactly the bytes that reads of one byte would give. It owns the file.
#pragma once

#include "mapdata/cache/irandomfile.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class AdvisorCsvStream {
public:
    explicit AdvisorCsvStream(std::unique_ptr<IRandomFile> file);
    AdvisorCsvStream(const AdvisorCsvStream&) = delete;
    AdvisorCsvStream& operator=(const AdvisorCsvStream&) = delete;

    // The next byte; false at the end of the file or when a read fails.
    bool readByte(char& byte);

private:
    std::unique_ptr<IRandomFile> m_file;
    char m_buffer[4096];
    std::size_t m_used = 0;
    std::size_t m_filled = 0;
    bool m_ended = false;
};

// A key-and-column table: key to value, UTF-16, ordered by code units; the
// first row of a key wins.
using AdvisorTextMap = std::map<std::u16string, std::u16string>;

// The next line by the rules above; "EOF" when the file has ended.
std::string ReadAdvisorCsvLine(AdvisorCsvStream& stream);

// The next line that is a record; "EOF" when there is none.
std::string ReadAdvisorCsvRecord(AdvisorCsvStream& stream);

// The fields of a record, split at every ";".
std::vector<std::string_view> SplitAdvisorCsvFields(std::string_view record);

// Reads records until "EOF" and inserts field 0 as the key and field
// column + 1 as the value (empty when the record has fewer fields); a key
// already present keeps its value. A negative column reads as 0. Answers 1.
int ReadAdvisorCsvTable(AdvisorTextMap& map, AdvisorCsvStream& stream, int column);
