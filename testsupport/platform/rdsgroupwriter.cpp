/*
 * Packs traffic messages, station names and radio text into RDS groups of four 16-bit blocks and
 * appends them as lines of hex digits. The static functions only encode and keep no state; the
 * chaining methods pass their results through group(), which adds to m_text. Line ends come from
 * end(), which follows the current crlf() setting. The damaged and short forms start from the same
 * lineOf() text and alter it.
 */
#include "testsupport/platform/rdsgroupwriter.h"

#include "platform/text/text.h"
#include "platform/text/wprintf.h"

#include <algorithm>

namespace testsupport {
namespace {

// Value width by label number; a label's own number takes 4 more bits.
constexpr int kLabelWidth[16] = { 3, 3, 5, 5, 5, 8, 8, 8, 8, 11, 16, 16, 16, 16, 0, 0 };
constexpr int kFreeFormatBits = 112;

std::uint16_t u16(unsigned v) { return static_cast<std::uint16_t>(v & 0xFFFF); }

std::uint16_t alertCBlockB(const AlertCMessage& m, bool single, int low3)
{
    // 0x8000 is group type 8A. Bit 3 marks a single-group message, and the low three bits then
    // hold its duration, otherwise the continuity index.
    return u16(0x8000 | (m.programmeType & 0x1F) << 5 | (single ? 0x08 : 0) | (low3 & 7));
}

// Bit `index` (from the most significant of byte 0) of a packed field.
void putBits(std::vector<std::uint8_t>& bytes, int& position, std::uint32_t value, int width)
{
    // Only sets bits, so the buffer must start zeroed; position moves on for the next field.
    for (int i = width - 1; i >= 0; --i, ++position) {
        if ((value >> i) & 1)
            bytes[static_cast<std::size_t>(position / 8)]
                |= static_cast<std::uint8_t>(0x80 >> (position % 8));
    }
}

std::uint32_t getBits(const std::vector<std::uint8_t>& bytes, int position, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i, ++position)
        v = v << 1 | ((bytes[static_cast<std::size_t>(position / 8)] >> (7 - position % 8)) & 1);
    return v;
}

// The number of bits the labels take, cut to what fits in 112.
int labelBits(const std::vector<TmcLabel>& labels)
{
    int bits = 0;
    for (const TmcLabel& l : labels) {
        const int width = 4 + kLabelWidth[l.first & 15];
        // Cuts at whole labels: five 16-bit labels take 100 bits, a sixth would make 120, so it
        // and all labels after it are dropped.
        if (bits + width > kFreeFormatBits)
            break;
        bits += width;
    }
    return bits;
}

} // namespace

RdsGroup RdsGroupWriter::tmcSystemGroupOf(std::uint16_t pi, int tableNumber, std::uint16_t aid)
{
    // Group 3A, whose low five bits 0x10 name 8A as the group that carries the application. Table
    // 7 gives 7 << 6 = 0x01C0 in block C.
    return { pi, 0x3010, u16((tableNumber & 0x3F) << 6), aid };
}

RdsGroup RdsGroupWriter::tmcSystemGroupVariant1Of(std::uint16_t pi, int serviceId, std::uint16_t aid)
{
    return { pi, 0x3010, u16(0x4000 | (serviceId & 0x3F) << 6), aid };
}

RdsGroup RdsGroupWriter::singleGroupOf(const AlertCMessage& m)
{
    // With pi 0xD311, event 101 and location 12345 the blocks are D311 8008 0065 3039.
    return { m.pi, alertCBlockB(m, true, m.duration),
        u16((m.diversion ? 0x8000 : 0) | (m.direction ? 0x4000 : 0) | (m.extent & 7) << 11
            | (m.event & 0x7FF)),
        m.location };
}

std::vector<std::uint8_t> RdsGroupWriter::freeFormatBits(const std::vector<TmcLabel>& labels)
{
    std::vector<std::uint8_t> bytes(14, 0);
    const int limit = labelBits(labels);
    int position = 0;
    for (const TmcLabel& l : labels) {
        // The limit is a sum of whole labels, so position meets it exactly and no label is split.
        if (position >= limit)
            break;
        const int width = kLabelWidth[l.first & 15];
        putBits(bytes, position, static_cast<std::uint32_t>(l.first & 15), 4);
        // The mask keeps an oversized value out of its neighbours' bits; labels 14 and 15 have
        // width 0 and add just their number.
        putBits(bytes, position, l.second & ((width >= 32) ? 0xFFFFFFFFu : ((1u << width) - 1)), width);
    }
    return bytes;
}

std::vector<RdsGroup> RdsGroupWriter::multiGroupOf(
    const AlertCMessage& m, const std::vector<TmcLabel>& labels)
{
    const std::vector<std::uint8_t> bits = freeFormatBits(labels);
    // Rounds up to 28-bit chunks; without labels one group of zeros still follows.
    const int following = std::clamp((labelBits(labels) + 27) / 28, 1, 4);
    const std::uint16_t b = alertCBlockB(m, false, m.continuity);
    std::vector<RdsGroup> out;
    out.push_back({ m.pi, b,
        u16(0x8000 | (m.direction ? 0x4000 : 0) | (m.extent & 7) << 11 | (m.event & 0x7FF)), m.location });
    for (int i = 0; i < following; ++i) {
        // Labels { 1, 6 } and { 9, 1500 } take 7 + 15 = 22 bits, so one group follows. Its chunk
        // is 0x1D37700: the upper 12 bits go into block C, giving 0x41D3 with the second-group
        // flag, and the rest makes block D 0x7700.
        const std::uint32_t chunk = getBits(bits, i * 28, 28);
        // Counts down, so the last group has 0.
        const int sequence = following - 1 - i;
        out.push_back({ m.pi, b, u16((i == 0 ? 0x4000 : 0) | sequence << 12 | (chunk >> 16)), u16(chunk) });
    }
    return out;
}

std::vector<RdsGroup> RdsGroupWriter::psNameOf(
    std::uint16_t pi, std::string_view name, const std::vector<int>& altFrequencies)
{
    std::string padded(name.substr(0, 8));
    padded.resize(8, ' ');
    std::vector<int> codes;
    if (!altFrequencies.empty())
        codes.push_back(224 + static_cast<int>(altFrequencies.size()));
    for (int f : altFrequencies)
        codes.push_back(f);
    std::vector<RdsGroup> out;
    for (int segment = 0; segment < 4; ++segment) {
        const std::size_t k = static_cast<std::size_t>(segment) * 2;
        // Frequencies 10 and 20 make the codes 226, 10, 20, so block C is 0xE20A, then 0x14CD,
        // then filler only.
        const int c1 = k < codes.size() ? codes[k] : 205; // 205: filler
        const int c2 = k + 1 < codes.size() ? codes[k + 1] : 205;
        out.push_back({ pi, u16(0x0000 | segment), u16(c1 << 8 | c2),
            u16(static_cast<std::uint8_t>(padded[k]) << 8 | static_cast<std::uint8_t>(padded[k + 1])) });
    }
    return out;
}

std::vector<RdsGroup> RdsGroupWriter::radioTextOf(std::uint16_t pi, std::string_view text, bool abFlag)
{
    std::string t(text.substr(0, 64));
    // "HELLO" becomes 6 characters with the carriage return, hence two segments, the second padded
    // with spaces. A full 64 characters make 16 segments, the most that the four address bits
    // hold.
    if (t.size() < 64)
        t.push_back('\r');
    const std::size_t segments = (t.size() + 3) / 4;
    t.resize(segments * 4, ' ');
    std::vector<RdsGroup> out;
    for (std::size_t s = 0; s < segments; ++s) {
        auto ch = [&](std::size_t i) { return static_cast<std::uint8_t>(t[s * 4 + i]); };
        out.push_back({ pi, u16(0x2000 | (abFlag ? 0x10 : 0) | static_cast<unsigned>(s)),
            u16(ch(0) << 8 | ch(1)), u16(ch(2) << 8 | ch(3)) });
    }
    return out;
}

std::string RdsGroupWriter::lineOf(const RdsGroup& g)
{
    WCHAR buffer[24];
    swprintf(buffer, 24, u"%04X%04X%04X%04X\n", g.a, g.b, g.c, g.d);
    std::string out;
    // The digits and the newline are ASCII, so narrowing each character loses nothing.
    for (const WCHAR* p = buffer; *p; ++p)
        out.push_back(static_cast<char>(*p));
    return out;
}

void RdsGroupWriter::end() { m_text += m_crlf ? "\r\n" : "\n"; }

RdsGroupWriter& RdsGroupWriter::group(const RdsGroup& g)
{
    std::string line = lineOf(g);
    // Drops the LF of lineOf() so that end() can write the chosen line end.
    line.pop_back();
    m_text += line;
    end();
    return *this;
}

RdsGroupWriter& RdsGroupWriter::groups(const std::vector<RdsGroup>& list)
{
    for (const RdsGroup& g : list)
        group(g);
    return *this;
}

RdsGroupWriter& RdsGroupWriter::shortGroup(const RdsGroup& g)
{
    // Skips block A and the high byte of B: D311800800653039 becomes 0800653039.
    m_text += lineOf(g).substr(6, 10);
    end();
    return *this;
}

RdsGroupWriter& RdsGroupWriter::tmcSystemGroup(std::uint16_t pi, int tableNumber, std::uint16_t aid)
{
    return group(tmcSystemGroupOf(pi, tableNumber, aid));
}

RdsGroupWriter& RdsGroupWriter::singleGroupMessage(const AlertCMessage& m) { return group(singleGroupOf(m)); }

RdsGroupWriter& RdsGroupWriter::multiGroupMessage(const AlertCMessage& m, const std::vector<TmcLabel>& labels)
{
    return groups(multiGroupOf(m, labels));
}

RdsGroupWriter& RdsGroupWriter::psName(
    std::uint16_t pi, std::string_view name, const std::vector<int>& altFrequencies)
{
    return groups(psNameOf(pi, name, altFrequencies));
}

RdsGroupWriter& RdsGroupWriter::radioText(std::uint16_t pi, std::string_view text)
{
    return groups(radioTextOf(pi, text));
}

RdsGroupWriter& RdsGroupWriter::line(std::string_view text)
{
    m_text += text;
    // Text that brings its own LF keeps it, even when CR LF is on.
    if (text.empty() || text.back() != '\n')
        end();
    return *this;
}

RdsGroupWriter& RdsGroupWriter::cutGroup(const RdsGroup& g, std::size_t digits)
{
    // Capped at 16 so that the LF of lineOf() is never copied.
    m_text += lineOf(g).substr(0, std::min<std::size_t>(digits, 16));
    end();
    return *this;
}

RdsGroupWriter& RdsGroupWriter::brokenGroup(const RdsGroup& g, std::size_t position, char bad)
{
    std::string line = lineOf(g);
    line.pop_back();
    // A position past the 16 digits leaves the group whole.
    if (position < line.size())
        line[position] = bad;
    m_text += line;
    end();
    return *this;
}

RdsGroupWriter& RdsGroupWriter::crlf(bool on)
{
    m_crlf = on;
    return *this;
}

} // namespace testsupport
