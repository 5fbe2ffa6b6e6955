/*
 * Splits the text lines of a level list into their fields and tells where each of its two sections
 * ends. The parse functions run a small tokenizer over the line from left to right, so the order
 * of the calls is the order of the fields. Names are checked for length before they are copied
 * out.
 */
#include "mapdata/storage/levellist.h"

namespace levellist {

namespace {

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

class Tokens {
public:
    explicit Tokens(std::u16string_view line)
        : m_line(line)
    {
    }

    // The next blank-separated word; empty at the end of the line.
    std::u16string_view word()
    {
        // The result is a view into the line and is valid only as long as the caller's text.
        skipBlanks();
        const std::size_t start = m_pos;
        while (m_pos < m_line.size() && !isBlank(m_line[m_pos]))
            ++m_pos;
        return m_line.substr(start, m_pos - start);
    }

    // A decimal integer with an optional sign, as far as its digits go;
    // false (nothing taken) when there is no digit.
    bool number(std::int32_t& out)
    {
        skipBlanks();
        // Works on a copy of the position, so that a lone sign stays unread when no digit follows.
        std::size_t p = m_pos;
        bool negative = false;
        if (p < m_line.size() && (m_line[p] == u'+' || m_line[p] == u'-'))
            negative = m_line[p++] == u'-';
        if (p >= m_line.size() || m_line[p] < u'0' || m_line[p] > u'9')
            return false;
        std::int64_t value = 0;
        for (; p < m_line.size() && m_line[p] >= u'0' && m_line[p] <= u'9'; ++p) {
            // Once the value reaches 2^32 further digits are consumed but not added, so 64 bits
            // cannot overflow however long the number is.
            if (value < 0x100000000ll)
                value = value * 10 + (m_line[p] - u'0');
        }
        if (negative)
            value = -value;
        // Keeps the low 32 bits: 4294967295 becomes -1.
        out = std::int32_t(std::uint32_t(std::uint64_t(value)));
        m_pos = p;
        return true;
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_line.size() && isBlank(m_line[m_pos]))
            ++m_pos;
    }

    std::u16string_view m_line;
    std::size_t m_pos = 0;
};

// Reads the first character unchecked; callers test for an empty line first.
bool startsWithLineEnd(std::u16string_view line) { return line[0] == u'\r' || line[0] == u'\n'; }

} // namespace

// Matches lower case only, anywhere in the line.
bool isIsoLine(std::u16string_view line) { return line.find(u".iso") != std::u16string_view::npos; }

bool endsMapLines(std::u16string_view line)
{
    return line.empty() || startsWithLineEnd(line) || isIsoLine(line);
}

bool endsIsoLines(std::u16string_view line) { return line.empty() || startsWithLineEnd(line); }

bool parseMapLine(std::u16string_view line, MapLine& out, std::size_t maxName)
{
    out = MapLine();
    Tokens tokens(line);
    const std::u16string_view map = tokens.word();
    const std::u16string_view style = tokens.word();
    std::u16string_view alt;
    // Digits need no blank after them: "500abc" gives the limit 500 and the alternative style
    // "abc". Without a number the rest of the line is ignored.
    if (tokens.number(out.scaleLimit))
        alt = tokens.word();
    // A too long name leaves the three names in out empty, though the limit may already be set.
    if (map.size() > maxName || style.size() > maxName || alt.size() > maxName)
        return false;
    out.map = map;
    out.style = style;
    out.altStyle = alt;
    return true;
}

bool parseIsoLine(std::u16string_view line, std::int32_t& scale, std::u16string& file)
{
    Tokens tokens(line);
    // The scale is stored even when the name then fails; file changes only on success.
    if (!tokens.number(scale))
        return false;
    const std::u16string_view name = tokens.word();
    if (name.empty() || name.size() > kMaxNameLength)
        return false;
    file = name;
    return true;
}

std::u16string folderOf(const std::u16string& path)
{
    // The separator is kept so that a file name can be appended directly: "maps/city.lvl" gives
    // "maps/".
    const std::size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
}

} // namespace levellist
