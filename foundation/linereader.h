// Whole lines of a text stream, of any length.
#pragma once

#include "platform/files/wstdio.h"

#include <cstddef>
#include <string>
#include <string_view>

// Reads a stream opened in text mode ("rt"): the line ends CR LF and LF both
// end a line, and the 8-bit text is converted from the device's code page.
// The stream stays the caller's.
class LineReader {
public:
    explicit LineReader(WFILE* stream)
        : m_stream(stream)
    {
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, without its line end; false at the end of the stream.
    // A last line without a line end is still a line.
    [[nodiscard]] bool readLine(std::u16string& line);

private:
    [[nodiscard]] bool fill();

    WFILE* m_stream;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
    std::string m_pending;
    char m_buffer[4096];
};

// The bytes a text-mode stream writes for the text: the device's code page,
// and CR LF for every line feed. Used to replace a text file in one step.
std::string textModeBytes(std::u16string_view text);
