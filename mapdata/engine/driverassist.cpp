/*
 * Decodes one driver-assistance record on demand: the accessors read the raw bytes again at each
 * call and keep no decoded state. The flags word decides which parts exist, and an absent part
 * reads as zero or as an empty list. Sign entries are matched against the sign codes given at
 * construction, while text entries come out lazily through an iterator that shares the record's
 * cursor. Block bounds are settled once, before the entries are walked, and each entry is then
 * tested against the block end.
 */
#include "mapdata/engine/driverassist.h"

#include "foundation/byteio.h"
#include "foundation/refcntptr.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint32_t kFlagsOffset = 4;
constexpr std::uint32_t kWordOffset = 8;
constexpr std::uint32_t kTextBlockOffset = 12;
constexpr std::uint32_t kSignBlockAfterText = 132;
constexpr std::uint32_t kEntryHead = 8;
constexpr std::uint32_t kSignEntrySize = 8;

std::uint32_t u32At(const std::uint8_t* record, std::uint32_t length, std::uint32_t at)
{
    byteio::ByteReader reader(record, length);
    reader.seek(at);
    return reader.u32();
}

// The payload [first, end) of the block at `at`: bounded by its byte count
// and by the record. Empty (first == end) when even the count is cut off.
std::pair<const std::uint8_t*, const std::uint8_t*> blockAt(
    const std::uint8_t* record, std::uint32_t length, std::uint32_t at)
{
    // The sum is made in 64 bits so that a large offset cannot wrap round and pass the test.
    if (!record || std::uint64_t(at) + 2 > length)
        return { nullptr, nullptr };
    const std::uint32_t count = byteio::loadU16(record + at);
    // With at 12, a count of 20 and a record of 30 bytes, the end is min(34, 30) = 30, leaving 16
    // payload bytes.
    const std::uint32_t end = std::min<std::uint32_t>(at + 2 + count, length);
    return { record + at + 2, record + end };
}

} // namespace

// ---------------------------------------------------------------- TextEntryIterator

TextEntryIterator::TextEntryIterator(
    const FsxCursor& holder, const std::uint8_t* first, const std::uint8_t* end)
    : m_holder(holder)
    , m_entry(first)
    , m_end(end)
{
}

std::uint32_t TextEntryIterator::length() const { return byteio::loadU32(m_entry + 4); }

bool TextEntryIterator::isValid() const
{
    if (!m_entry || m_entry >= m_end)
        return false;
    const std::size_t left = std::size_t(m_end - m_entry);
    // The head must be known to fit first: length() reads its bytes 4 to 7, and left - kEntryHead
    // would wrap for a shorter rest.
    return left >= kEntryHead && length() <= left - kEntryHead;
}

bool TextEntryIterator::next()
{
    if (!isValid())
        return false;
    // Validity was tested above, so this lands on m_end at the furthest; L = 5 moves 13 bytes.
    m_entry += kEntryHead + length();
    return isValid();
}

AdasTextEntry TextEntryIterator::current() const
{
    AdasTextEntry entry { 0, 0, 0, {} };
    if (!isValid())
        return entry;
    const std::uint32_t h = byteio::loadU32(m_entry);
    // A head word of 0x5007 gives low 3, middle 1 and high 5.
    entry.low = h & 3;
    entry.middle = (h >> 2) & 0x3FF;
    entry.high = (h >> 12) & 7;
    // The text is L - 1 bytes, L taken as a signed 16-bit number.
    const std::int32_t chars = std::int32_t(std::int16_t(length())) - 1;
    // The count stays below L, so the reads stay inside the entry isValid has checked; an L of 0
    // or 1 gives empty text.
    for (std::int32_t i = 0; i < chars; ++i)
        entry.text.push_back(char16_t(std::int16_t(std::int8_t(m_entry[kEntryHead + i]))));
    return entry;
}

// ---------------------------------------------------------------- DriverAssistRecord

DriverAssistRecord::DriverAssistRecord(const FsxCursor& query, AdasSignCodes signCodes)
    : m_query(query)
    , m_record(query.current())
    , m_length(query.current() ? query.length() : 0)
    , m_signCodes(std::move(signCodes))
{
}

// A null record gets length 0 whatever the caller passed.
DriverAssistRecord::DriverAssistRecord(
    const std::uint8_t* record, std::uint32_t length, AdasSignCodes signCodes)
    : m_record(record)
    , m_length(record ? length : 0)
    , m_signCodes(std::move(signCodes))
{
}

std::uint32_t DriverAssistRecord::flags() const { return u32At(m_record, m_length, kFlagsOffset); }

std::uint32_t DriverAssistRecord::word() const
{
    // The zero makes every bit-field accessor return 0 and headEntries return nothing when the
    // fields are absent.
    return (flags() & 1) ? u32At(m_record, m_length, kWordOffset) : 0;
}

std::uint32_t DriverAssistRecord::bits0to9() const { return word() & 0x3FF; }

std::uint32_t DriverAssistRecord::bits10to13() const { return (word() >> 10) & 0xF; }

std::uint32_t DriverAssistRecord::bits14to15() const { return (word() >> 14) & 3; }

std::uint32_t DriverAssistRecord::bits16to18() const { return (word() >> 16) & 7; }

bool DriverAssistRecord::hasBits20to27() const { return (word() >> 19) & 1; }

std::int32_t DriverAssistRecord::bits20to27() const
{
    if (!hasBits20to27())
        return 0;
    // Stored 0 to 255 means -100 to 155, so 130 gives 30. A stored 100 also gives 0, which only
    // hasBits20to27 tells from an absent value.
    return std::int32_t((word() >> 20) & 0xFF) - 100;
}

// Yields one entry at most; kind 0 means there is none.
void DriverAssistRecord::headEntries(std::vector<AdasHeadEntry>& out) const
{
    out.clear();
    const std::uint32_t w = word();
    const std::uint32_t kind = (w >> 28) & 3;
    if (kind == 0)
        return;
    std::int32_t code = 0;
    // The set orders signed numbers, so entries with enumeration -1 are negative and come before
    // the others.
    if ((w >> 31) && !m_signCodes.empty())
        code = *m_signCodes.begin() & 0xFFFF;
    out.push_back({ kind, ((w >> 30) & 1) != 0, code });
}

void DriverAssistRecord::signEntries(std::vector<AdasSignEntry>& out) const
{
    out.clear();
    const std::uint32_t f = flags();
    if (!(f & 4))
        return;
    // The sign block moves behind the text block's fixed area when flag bit 1 is set.
    auto [p, end] = blockAt(m_record, m_length, (f & 2) ? kSignBlockAfterText : kTextBlockOffset);
    // A tail shorter than 8 bytes is dropped: a count of 13 gives one entry. A null block gives
    // none.
    for (; p && end - p >= std::ptrdiff_t(kSignEntrySize); p += kSignEntrySize) {
        const std::uint16_t v = byteio::loadU16(p);
        const std::uint16_t code = byteio::loadU16(p + 2);
        std::int32_t enumeration = -1;
        for (std::int32_t entry : m_signCodes) {
            if ((entry & 0xFFFF) == code) {
                // The shift keeps the sign, so a stored enumeration of -1 comes out as -1, the
                // same as a code that is not found.
                enumeration = entry >> 16;
                break;
            }
        }
        out.push_back({ (v & 1) != 0, std::uint32_t(v >> 1), enumeration });
    }
}

void DriverAssistRecord::textEntries(RetrievalEngine::LocalHandle<TextEntryIterator>& out) const
{
    const std::uint8_t* first = nullptr;
    const std::uint8_t* end = nullptr;
    if (flags() & 2) {
        auto block = blockAt(m_record, m_length, kTextBlockOffset);
        first = block.first;
        end = block.second;
    }
    // Without a text block the iterator is still made, over a null range, and is simply not valid.
    // It holds its own copy of the query; over plain bytes, the caller's buffer must outlive it.
    out = zeb::adopt<RetrievalEngine::LocalHandle<TextEntryIterator>>(
        new (std::nothrow) TextEntryIterator(m_query, first, end));
}
