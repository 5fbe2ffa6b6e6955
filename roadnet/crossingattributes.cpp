/*
 * Finds the four attribute lists inside a crossing record and decodes them in place, without
 * copying the packed data. attributeList cuts out a span that stays within the record, the cursors
 * step through it item by item, and the iterators wrap the cursors behind virtual calls. Each
 * cursor checks an item or entry against the span before offering it, so callers test hasMore
 * before they use one.
 */
#include "roadnet/crossingattributes.h"

#include "foundation/byteio.h"

#include <new>

namespace {

// Words of an item whose first word carries k nibbles.
std::uint32_t itemWords(std::uint32_t k) { return 1 + (k > 5 ? (k - 6) / 4 + 1 : 0); }

// Four-bit two's complement: 7 stays 7, 8 becomes -8 and 15 becomes -1.
std::int32_t signedNibble(std::uint32_t n) { return n >= 8 ? std::int32_t(n) - 16 : std::int32_t(n); }

} // namespace

AttributeSpan attributeList(const CrossingRecord& record, AttributeList list)
{
    if (record.isNull() || !hasAttributeBlock(record))
        return {};
    const std::uint64_t block = attributeBlock(record);
    if (block >= kRecordBeyondPage)
        return {};
    const AttributeHeader h = attributeHeader(record);
    // Both tables are indexed by the AttributeList value, so their order must match the enum's.
    static constexpr std::uint32_t AttributeHeader::*kStart[] = { &AttributeHeader::listA,
        &AttributeHeader::listB, &AttributeHeader::listC, &AttributeHeader::listD };
    static constexpr std::uint32_t AttributeHeader::*kWords[]
        = { &AttributeHeader::a, &AttributeHeader::b, &AttributeHeader::c, &AttributeHeader::d };
    const int i = int(list);
    // Computed in 64 bits, so a large word offset cannot wrap round and pass the size check.
    const std::uint64_t start = block + 4 * std::uint64_t(h.*kStart[i]);
    std::uint64_t bytes = 4 * std::uint64_t(h.*kWords[i]);
    if (bytes == 0 || start >= record.size)
        return {};
    // A list running past the record is cut to the whole words that fit: with 10 bytes left, 8 are
    // kept.
    if (start + bytes > record.size)
        bytes = (record.size - start) & ~std::uint64_t(3);
    return { record.data + start, std::uint32_t(bytes) };
}

// --- items of lists A and B --------------------------------------------------

std::uint32_t ManoeuvreItem::vehicleClass() const { return (data[0] >> 4) & 0xFU; }

std::uint32_t ManoeuvreItem::nibbleCount() const { return data[1] & 0xFU; }

// Nibble 7 lies in word 1 at place 2, the low half of byte 7; nibble 10 lies in word 2 at place 1,
// the high half of byte 10.
std::int32_t ManoeuvreItem::nibble(std::uint32_t j) const
{
    if (j == 0)
        return (data[1] >> 4) & 0xF;
    std::uint32_t word = 0;
    std::uint32_t place = j - 1; // 0 to 3 within bytes 2 and 3
    if (j >= 5) {
        word = 1 + (j - 5) / 4;
        place = (j - 5) % 4;
    }
    // The limit is the item's words, not its nibble count, so callers keep j below nibbleCount
    // themselves.
    if (word >= words)
        return -1;
    const std::uint8_t byte = data[4 * word + 2 + place / 2];
    return signedNibble(place % 2 == 0 ? byte & 0xFU : std::uint32_t(byte >> 4));
}

// Class 0 and the mode's own class give false. Otherwise the answer is true, except that class 15
// gives false for the modes listed: class 3 with mode 4 is true, class 15 with mode 4 false.
bool ManoeuvreItem::notFor(std::uint32_t mode) const
{
    const std::uint32_t c = vehicleClass();
    if (c == 0 || c == mode)
        return false;
    if (c != 15)
        return true;
    switch (mode) {
    case 1:
    case 4:
    case 5:
    case 7:
    case 10:
    case 11:
        return false;
    default:
        return true;
    }
}

ManoeuvreCursor::ManoeuvreCursor(AttributeSpan list)
    : m_list(list)
{
    // Only the first item carries the count, so it is read once here; an empty list has no byte to
    // read.
    if (m_list.bytes >= 2)
        m_count = m_list.data[0] & 0xFU;
    load();
}

void ManoeuvreCursor::load()
{
    // Cleared first, so that each early return below leaves hasMore false.
    m_item = {};
    if (std::uint64_t(m_offset) + 4 > m_list.bytes)
        return;
    const std::uint8_t* at = m_list.data + m_offset;
    const std::uint32_t words = itemWords(at[1] & 0xFU);
    // The length is known only from the item's first word, hence a second check for the whole
    // item.
    if (std::uint64_t(m_offset) + 4 * std::uint64_t(words) > m_list.bytes)
        return;
    m_item = { at, words };
}

void ManoeuvreCursor::next()
{
    if (!hasMore())
        return;
    // Uses the length of the item being left, so it must come before load replaces it.
    m_offset += 4 * m_item.words;
    ++m_index;
    load();
}

// --- entries of lists C and D ------------------------------------------------

ClassEntry decodeClassEntry(std::uint16_t raw)
{
    // For example, 0x48D3 gives link 3, value 1, class A 3, class B 2 and the last-entry flag set.
    return { raw & 0xFU, (raw >> 4) & 0x3U, (raw >> 6) & 0xFU, (raw >> 10) & 0xFU, (raw & 0x4000) != 0 };
}

ClassEntryCursor::ClassEntryCursor(AttributeSpan list)
    : m_list(list)
{
    load();
}

void ClassEntryCursor::load()
{
    const std::uint32_t slots = m_list.bytes / 2;
    m_exists = false;
    if (m_slot >= slots)
        return;
    const std::uint16_t raw = byteio::loadU16(m_list.data + 2 * m_slot);
    // Lists are whole 32-bit words, so an odd number of entries leaves a spare slot at the end;
    // bit 14 tells a real entry from filler.
    if (m_slot == slots - 1 && (raw & 0x4000) == 0)
        return;
    m_entry = decodeClassEntry(raw);
    m_exists = true;
}

void ClassEntryCursor::next()
{
    if (!m_exists)
        return;
    // Stays on the same slot for the second visit; class B 0 means there is none.
    if (!m_second && m_entry.classB != 0) {
        m_second = true;
        return;
    }
    m_second = false;
    ++m_slot;
    load();
}

// --- the views and iterators -------------------------------------------------

std::uint32_t MandatoryItem::vehicleClass() { return m_item.data ? m_item.vehicleClass() : 0; }
std::uint32_t MandatoryItem::nibbleCount() { return m_item.data ? m_item.nibbleCount() : 0; }
std::int32_t MandatoryItem::nibble(std::uint32_t j) { return m_item.data ? m_item.nibble(j) : -1; }

std::uint32_t RestrictedItem::vehicleClass() { return m_item.data ? m_item.vehicleClass() : 0; }
// A view without an item answers true, so a caller filtering by mode passes over it.
bool RestrictedItem::notFor(std::uint32_t mode) { return !m_item.data || m_item.notFor(mode); }
std::uint32_t RestrictedItem::nibbleCount() { return m_item.data ? m_item.nibbleCount() : 0; }
std::int32_t RestrictedItem::nibble(std::uint32_t j) { return m_item.data ? m_item.nibble(j) : -1; }

std::uint32_t ClassItem::vehicleClass() { return m_class; }
std::uint32_t ClassItem::value() { return m_entry.value; }
std::uint32_t ClassItem::linkIndex() { return m_entry.link; }

ClassItem& ClassListIterator::item()
{
    // The one view is refilled at each call, with zeros past the end, so call item again after
    // next.
    m_view.m_entry = m_cursor.hasMore() ? m_cursor.entry() : ClassEntry {};
    m_view.m_class = m_cursor.hasMore() ? m_cursor.vehicleClass() : 0;
    return m_view;
}

CrossingAttributes::CrossingAttributes(const CrossingRecord& record)
{
    for (int i = 0; i < 4; ++i)
        m_lists[i] = attributeList(record, AttributeList(i));
}

MandatoryListPtr CrossingAttributes::listA()
{
    // Each call makes a new iterator at the start of the list, independent of those handed out
    // before.
    return zeb::adopt<MandatoryListPtr>(new (std::nothrow) MandatoryListIterator(m_lists[0]));
}

RestrictedListPtr CrossingAttributes::listB()
{
    return zeb::adopt<RestrictedListPtr>(new (std::nothrow) RestrictedListIterator(m_lists[1]));
}

ClassListPtr CrossingAttributes::listC()
{
    return zeb::adopt<ClassListPtr>(new (std::nothrow) ClassListIterator(m_lists[2]));
}

ClassListPtr CrossingAttributes::listD()
{
    return zeb::adopt<ClassListPtr>(new (std::nothrow) ClassListIterator(m_lists[3]));
}

bool hasTurnRules(const CrossingRecord& record)
{
    if (hasTurnList(record))
        return true;
    if (!hasAttributeBlock(record))
        return false;
    // Asks the cursors, not the span sizes: a list whose item count is 0, or whose first item runs
    // past its end, holds no rule.
    return ManoeuvreCursor(attributeList(record, AttributeList::A)).hasMore()
        || ManoeuvreCursor(attributeList(record, AttributeList::B)).hasMore();
}
