// Turns the trip log's tab-separated text file into a spreadsheet: a
// workbook with one sheet, stored as the stream "Book" of a compound file.
// Every field of every line becomes a text cell at row = line number and
// column = field number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class XlsWriter {
public:
    // 1 when the spreadsheet was written from the whole text file, else 0. A
    // missing text file writes nothing; one that cannot be opened still gives
    // a workbook with an empty sheet (and 0). The spreadsheet must not exist.
    int write(const std::u16string& textFile, const std::u16string& spreadsheet);

    // The workbook stream for the given text bytes (lines as the text file
    // reads them); also used to write the sheet when the text is missing.
    static std::vector<std::uint8_t> buildBook(const std::vector<std::uint8_t>& text);

    // Limits of the format: rows 0..65535, columns 0..255, 255 bytes a cell.
    static constexpr std::uint32_t kMaxRows = 65536;
    static constexpr std::uint32_t kMaxColumns = 256;
    static constexpr std::size_t kMaxLabel = 255;

private:
    std::u16string m_textFile;
};
