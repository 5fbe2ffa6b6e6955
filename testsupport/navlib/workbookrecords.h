// Walks the records of a workbook stream (type, length, body) and collects
// its text cells, for checking what the spreadsheet writer produced.
#pragma once

#include "platform/files/byteio.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct WorkbookRecord {
    std::size_t offset = 0;
    std::uint16_t type = 0;
    std::vector<std::uint8_t> body;
};

// Every record in order; nothing when a record runs past the end.
inline std::optional<std::vector<WorkbookRecord>> workbookRecords(const std::vector<std::uint8_t>& book)
{
    std::vector<WorkbookRecord> list;
    byteio::ByteReader r(book.data(), book.size());
    while (r.remaining() > 0) {
        WorkbookRecord rec;
        rec.offset = r.pos();
        rec.type = r.u16();
        std::uint16_t length = r.u16();
        rec.body.resize(length);
        if (!r.bytes(rec.body.data(), length) || !r.ok())
            return std::nullopt;
        list.push_back(std::move(rec));
    }
    return list;
}

// The LABEL cells by (row, column); a cell given twice keeps the first, and
// `duplicates` counts the others. Malformed LABEL bodies are counted there too.
struct WorkbookCells {
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> cells;
    std::size_t labels = 0;
    std::size_t duplicates = 0;
};

inline WorkbookCells workbookCells(const std::vector<WorkbookRecord>& records)
{
    WorkbookCells out;
    for (const WorkbookRecord& rec : records) {
        if (rec.type != 0x0204)
            continue;
        ++out.labels;
        byteio::ByteReader r(rec.body.data(), rec.body.size());
        std::uint16_t row = r.u16();
        std::uint16_t column = r.u16();
        r.u16(); // XF
        std::uint16_t n = r.u16();
        std::string text(n, '\0');
        if (!r.bytes(text.data(), n) || r.remaining() != 0
            || !out.cells.emplace(std::make_pair(row, column), text).second)
            ++out.duplicates;
    }
    return out;
}

} // namespace testsupport
