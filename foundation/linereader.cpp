/*
 * Cuts 8-bit text into UTF-16 lines in two separate modes, chosen by the constructor. Over a
 * stream, readLine(line) searches a block buffer that fill() reloads, and carries an unfinished
 * line from block to block. Over a path, the whole file is loaded at once and readLine(line,
 * capacity) moves a position through it. The free functions at the end do the matching work for
 * bytes or text already in memory.
 */
#include "foundation/linereader.h"

#include "platform/files/fileapi.h"
#include "platform/text/codepage.h"

#include <algorithm>
#include <cstring>

namespace {

void convert(const char* bytes, std::size_t count, std::u16string& line)
{
    line.clear();
    if (count == 0)
        return;
    // The device's code pages have one byte per character.
    line.resize(count);
    int n = MultiByteToWideChar(
        CP_ACP, 0, bytes, static_cast<int>(count), line.data(), static_cast<int>(count));
    if (n > 0) {
        line.resize(static_cast<std::size_t>(n));
        return;
    }
    // Reached when the direct conversion gave nothing; the assignment replaces the zero characters
    // that the resize left in the line.
    line = platform::toWide(std::string_view(bytes, count), CP_ACP);
}

} // namespace

LineReader::LineReader(WFILE* stream)
    : m_stream(stream)
    , m_atStreamStart(stream && platform::crt::ftell(stream) == 0)
{
}

LineReader::LineReader(const WCHAR* path)
{
    HANDLE file = path ? CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_READONLY, nullptr)
                       : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // 0xFFFFFFFF is the failure value of GetFileSize, and a nonzero high half means 4 GB or more;
    // both leave the reader not open.
    if (size != 0xFFFFFFFF && high == 0) {
        m_content.resize(size);
        DWORD done = 0;
        // An empty file counts as opened without a read, while a short read counts as failure and
        // drops the partial content.
        m_fileOpened = size == 0 || (ReadFile(file, m_content.data(), size, &done, nullptr) && done == size);
        m_content.resize(m_fileOpened ? done : 0);
    }
    CloseHandle(file);
    m_position = m_content.size() - withoutByteOrderMark(m_content).size();
}

void LineReader::readLine(std::u16string& line, std::size_t capacity)
{
    line.clear();
    if (capacity == 0 || m_position >= m_content.size())
        return;
    const std::size_t rest = m_content.size() - m_position;
    // With capacity 4, "ab\r\ncd" gives "ab\r" and then "\n"; with capacity 10 the first line is
    // "ab\r\n".
    const std::size_t limit = std::min(rest, capacity - 1);
    const char* begin = m_content.data() + m_position;
    const void* lf = std::memchr(begin, '\n', limit);
    // The LF goes with the line when the copy reaches it.
    const std::size_t take = lf ? std::size_t(static_cast<const char*>(lf) - begin) + 1 : limit;
    convert(begin, take, line);
    m_position += take;
}

void LineReader::close()
{
    m_content.clear();
    m_content.shrink_to_fit();
    m_position = 0;
    m_fileOpened = false;
}

bool LineReader::fill()
{
    if (m_atEnd)
        return false;
    std::size_t got = platform::crt::fread(m_buffer, 1, sizeof m_buffer, m_stream);
    if (got == 0) {
        m_atEnd = true;
        return false;
    }
    m_start = 0;
    m_end = got;
    if (m_atStreamStart) {
        m_atStreamStart = false;
        // Only the first block is checked. If it holds nothing but the mark, start equals end, and
        // readLine simply asks for another block.
        m_start = got - withoutByteOrderMark(std::string_view(m_buffer, got)).size();
    }
    return true;
}

bool LineReader::readLine(std::u16string& line)
{
    m_pending.clear();
    for (;;) {
        if (m_start == m_end && !fill()) {
            if (m_pending.empty())
                return false;
            convert(m_pending.data(), m_pending.size(), line);
            return true;
        }
        const char* begin = m_buffer + m_start;
        const void* lf = std::memchr(begin, '\n', m_end - m_start);
        if (lf) {
            std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
            m_start += length + 1;
            if (m_pending.empty()) {
                convert(begin, length, line);
            } else {
                m_pending.append(begin, length);
                convert(m_pending.data(), m_pending.size(), line);
            }
            return true;
        }
        // The block ended inside the line: of 5000 bytes starting a full buffer, 4096 are kept
        // here and 904 come from the next block.
        m_pending.append(begin, m_end - m_start);
        m_start = m_end;
    }
}

std::string textModeBytes(std::u16string_view text)
{
    std::string narrow = platform::toNarrow(text, CP_ACP);
    std::string bytes;
    bytes.reserve(narrow.size() + narrow.size() / 16 + 16);
    for (char c : narrow) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

void splitTextLines(std::string_view bytes, std::vector<std::u16string>& lines)
{
    lines.clear();
    bytes = withoutByteOrderMark(bytes);
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string_view raw = bytes.substr(0, lf);
        // The prefix goes only after raw was taken. Text ending in LF leaves nothing over, so no
        // extra empty line follows.
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        if (lf != std::string_view::npos && !raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        // A CR before the CR LF stays, as in a text-mode stream.
        lines.push_back(platform::toWide(raw, CP_ACP));
    }
}
