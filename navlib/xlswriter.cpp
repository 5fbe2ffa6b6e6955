/*
 * Builds a spreadsheet workbook in memory as a run of binary records and stores it as one stream
 * of a compound file. write reads the text file, hands its bytes to buildBook and commits the
 * finished stream. buildBook appends to a single growing buffer, so the buffer's size at any
 * moment is the position of the next record. Values known only later, the sheet's position and the
 * cell range, go in as placeholders and are patched in place, which moves nothing because their
 * fields have a fixed width.
 */
#include "navlib/xlswriter.h"

#include "platform/files/byteio.h"
#include "platform/files/fileapi.h"
#include "platform/files/structuredstorage.h"
#include "platform/files/wstdio.h"

#include <algorithm>

namespace {

// Writes just the 4-byte header. The caller must follow it with exactly `length` bytes, since a
// reader finds the next record by that count.
void record(byteio::ByteWriter& w, std::uint16_t type, std::uint16_t length)
{
    w.u16(type);
    w.u16(length);
}

void bof(byteio::ByteWriter& w, std::uint16_t substream)
{
    record(w, 0x0809, 8);
    w.u16(0x0500);
    w.u16(substream);
    w.u16(0x113D);
    w.u16(0x07CA);
}

// The 20 bytes are five 16-bit fields (10), four single bytes (14), the name's count byte (15) and
// the five letters of the name. Another font name changes both the record length and the count.
void font(byteio::ByteWriter& w, std::uint16_t attributes, std::uint16_t weight, std::uint8_t reserved)
{
    record(w, 0x0031, 20);
    w.u16(200);
    w.u16(attributes);
    w.u16(0x7FFF);
    w.u16(weight);
    w.u16(0); // escapement
    w.u8(0); // underline
    w.u8(0); // family
    w.u8(0); // character set
    w.u8(reserved);
    w.u8(5);
    w.bytes("Arial", 5);
}

void xf(byteio::ByteWriter& w, std::uint16_t fontIndex, std::uint16_t typeParent, std::uint16_t alignment)
{
    record(w, 0x00E0, 16);
    w.u16(fontIndex);
    w.u16(0); // format
    w.u16(typeParent);
    w.u16(alignment);
    w.u32(0x000020C0); // pattern colour 64, background colour 65
    w.u32(0); // borders
}

} // namespace

std::vector<std::uint8_t> XlsWriter::buildBook(const std::vector<std::uint8_t>& text)
{
    std::vector<std::uint8_t> out;
    byteio::ByteWriter w(out);
    // Workbook globals.
    bof(w, 0x0005);
    // CODEPAGE: the labels are bytes of the device's code page, 1252; a
    // reader that follows the format decodes them only with this record.
    record(w, 0x0042, 2);
    w.u16(1252);
    record(w, 0x003D, 18); // WINDOW1
    w.u16(0);
    w.u16(105);
    w.u16(13215);
    w.u16(7005);
    w.u16(0x0038);
    w.u16(0);
    w.u16(0);
    w.u16(1);
    w.u16(600);
    font(w, 0x0000, 400, 0x37);
    font(w, 0x0001, 700, 0);
    font(w, 0x0002, 400, 0);
    font(w, 0x0003, 700, 0);
    font(w, 0x0000, 400, 0);
    xf(w, 0, 0xFFF5, 0x0020);
    for (std::uint16_t f : { 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 })
        xf(w, f, 0xFFF5, 0xF420);
    // The one record before the loop is number 0 and the loop adds 1 to 14, so this one is 15, the
    // number that each LABEL below refers to. Adding or removing a format above shifts it.
    xf(w, 0, 0x0001, 0x0020);
    record(w, 0x0093, 4); // STYLE
    w.u32(0);
    // The position field follows the 4-byte header, hence the patch at this offset + 4 once the
    // globals are complete.
    const std::size_t boundsheet = out.size();
    record(w, 0x0085, 13);
    w.u32(0); // the sheet's position, set below
    w.u16(0);
    w.u8(6);
    w.bytes("Sheet1", 6);
    record(w, 0x000A, 0);
    // The sheet.
    w.putU32(boundsheet + 4, std::uint32_t(out.size()));
    bof(w, 0x0010);
    const std::size_t index = out.size();
    record(w, 0x020B, 12);
    w.u32(0);
    w.u16(0);
    w.u16(1);
    w.u32(0);
    const std::size_t dimensions = out.size();
    record(w, 0x0200, 10);
    w.u16(0);
    w.u16(1);
    w.u16(0);
    w.u16(1);
    w.u16(0);

    // One LABEL per field.
    std::uint32_t row = 0;
    std::uint32_t lines = 0;
    std::uint32_t widest = 0;
    std::size_t pos = 0;
    // Each pass takes one line without its LF. A final LF opens no further row, and a last line
    // without one still counts.
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\n')
            ++end;
        if (row < kMaxRows) {
            std::uint32_t column = 0;
            std::size_t start = pos;
            // For "a", tab, tab, "b" the cells land in columns 0 and 2: the empty field writes no
            // record but still advances the column. A tab at the end of the line adds no column.
            while (start < end) {
                std::size_t stop = start;
                while (stop < end && text[stop] != '\t')
                    ++stop;
                std::size_t n = std::min(stop - start, kMaxLabel);
                if (column < kMaxColumns && n > 0) {
                    // The 8 covers row, column, format and text length at two bytes each; the
                    // label is cut to kMaxLabel bytes beforehand.
                    record(w, 0x0204, std::uint16_t(8 + n));
                    w.u16(std::uint16_t(row));
                    w.u16(std::uint16_t(column));
                    w.u16(15);
                    w.u16(std::uint16_t(n));
                    w.bytes(text.data() + start, n);
                }
                ++column;
                start = stop + 1;
            }
            // Both values are counts, one past the last index used. Empty lines raise `lines` too,
            // and lines beyond kMaxRows change neither.
            widest = std::max(widest, std::min(column, kMaxColumns));
            lines = row + 1;
        }
        ++row;
        pos = end + 1;
    }
    // The true range of the cells; the sizes stay, so nothing moves.
    const std::uint16_t lastRow = std::uint16_t(std::min<std::uint32_t>(lines, 0xFFFF));
    // Each offset skips the 4-byte header and then the fields before the one patched. A full sheet
    // of 65536 rows does not fit 16 bits, so the count stops at 65535.
    w.putU16(index + 4 + 6, lastRow);
    w.putU16(dimensions + 4 + 2, lastRow);
    w.putU16(dimensions + 4 + 6, std::uint16_t(widest));

    record(w, 0x023E, 10); // WINDOW2
    w.u16(0x06B6);
    w.u16(0);
    w.u16(0);
    w.u32(0);
    record(w, 0x000A, 0);
    return out;
}

int XlsWriter::write(const std::u16string& textFile, const std::u16string& spreadsheet)
{
    DWORD attributes = GetFileAttributesW(textFile.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    m_textFile = textFile;

    IStorage* storage = nullptr;
    if (FAILED(StgCreateDocfile(spreadsheet.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage)))
        return 0;
    IStream* stream = nullptr;
    if (FAILED(storage->CreateStream(u"Book", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream))) {
        storage->Revert();
        storage->Release();
        return 0;
    }

    // Text mode: CR LF comes back as LF, every other byte as it is.
    int result = 0;
    std::vector<std::uint8_t> text;
    // A directory passes the existence test above but has no text to read; it ends like a file
    // that cannot be opened, with an empty sheet and result 0.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if (WFILE* f = _wfopen(m_textFile.c_str(), u"r")) {
            std::uint8_t buffer[4096];
            std::size_t got;
            while ((got = platform::crt::fread(buffer, 1, sizeof buffer, f)) > 0)
                text.insert(text.end(), buffer, buffer + got);
            platform::crt::fclose(f);
            result = 1;
        }
    }
    std::vector<std::uint8_t> book = buildBook(text);
    ULONG written = 0;
    if (FAILED(stream->Write(book.data(), ULONG(book.size()), &written))) {
        storage->Revert();
        result = 0;
    } else if (FAILED(storage->Commit(STGC_DEFAULT))) {
        result = 0;
    }
    storage->Release();
    stream->Release();
    return result;
}
