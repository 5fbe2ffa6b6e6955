// Whole lines of a text stream, of any length; or the lines of a whole
// text file read once, each up to a capacity.
#pragma once

#include "platform/files/wstdio.h"
#include "platform/wintypes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Reads a stream opened in text mode ("rt"): the line ends CR LF and LF both
// end a line, and the 8-bit text is converted from the device's code page.
// The stream stays the caller's.
//
// Over a file path instead (level lists, style table lists), the whole file
// is read at construction and handed out with readLine(line, capacity).
//
// Desktop editors often put a UTF-8 byte-order mark before the text: at the
// start of the file (or of a stream read from its start) it is skipped, and
// the text after it is read as any other.
class LineReader {
public:
    explicit LineReader(WFILE* stream);
    // Reads the file whole (opened for reading, others may read too);
    // isOpen tells whether that worked.
    explicit LineReader(const WCHAR* path);
    ~LineReader() = default;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, without its line end; false at the end of the stream.
    // A last line without a line end is still a line.
    [[nodiscard]] bool readLine(std::u16string& line);

    // Whole-file mode. The bytes from the read position up to the next LF,
    // at most capacity - 1 of them, converted from the device's code page;
    // when the copy stopped at the LF it is kept in the line and skipped (a
    // CR before it stays too). A longer line continues as the next one. At
    // the end of the file the line is empty.
    void readLine(std::u16string& line, std::size_t capacity);
    bool isOpen() const { return m_fileOpened; }
    // Lets go of the file's content.
    void close();

private:
    [[nodiscard]] bool fill();

    WFILE* m_stream = nullptr;
    bool m_atStreamStart = false; // nothing read yet, from the stream's first byte
    bool m_fileOpened = false;
    std::string m_content; // whole-file mode
    std::size_t m_position = 0;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
    std::string m_pending;
    char m_buffer[4096];
};

// The UTF-8 byte-order mark.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The bytes of a text file without the UTF-8 byte-order mark a desktop
// editor may have put before them.
inline std::string_view withoutByteOrderMark(std::string_view bytes)
{
    if (bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark)
        bytes.remove_prefix(kUtf8ByteOrderMark.size());
    return bytes;
}

// The bytes a text-mode stream writes for the text: the device's code page,
// and CR LF for every line feed. Used to replace a text file in one step.
std::string textModeBytes(std::u16string_view text);

// The lines of a text file's bytes as a text-mode stream reads them: CR LF
// and LF end a line, and the text is converted from the device's code page.
// A byte-order mark before the first line is no part of it.
void splitTextLines(std::string_view bytes, std::vector<std::u16string>& lines);
