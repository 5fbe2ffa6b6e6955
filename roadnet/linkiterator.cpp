#include "roadnet/linkiterator.h"

#include "foundation/byteio.h"
#include "roadnet/crossinghandle.h"
#include "roadnet/crossingrecord.h"
#include "roadnet/pagestore.h"

namespace {

// One 16-bit entry of list C or D:
//   bits 0-3 link index, 4-5 value, 6-9 class A, 10-13 class B, 14 last entry
//   of the link's group.
struct ClassEntry {
    std::uint32_t link;
    std::uint32_t value;
    std::uint32_t classA;
    std::uint32_t classB;
    bool last;
};

ClassEntry decodeEntry(std::uint16_t e)
{
    return { e & 0xFU, (e >> 4) & 0x3U, (e >> 6) & 0xFU, (e >> 10) & 0xFU, (e & 0x4000) != 0 };
}

// Calls f for every entry of the list that starts `listWord` words after the
// attribute header and holds `words` words. An entry exists when it is not
// the list's last slot, or when it is and its bit 14 is set. f returns false
// to stop.
template <class F>
void forEachEntry(const CrossingRecord& record, std::uint32_t listWord, std::uint32_t words, F f)
{
    const std::uint64_t block = attributeBlock(record);
    if (block >= kRecordBeyondPage)
        return;
    const std::uint64_t start = block + 4 * std::uint64_t(listWord);
    const std::uint32_t slots = 2 * words;
    for (std::uint32_t e = 0; e < slots; ++e) {
        const std::uint64_t at = start + 2 * std::uint64_t(e);
        if (at + 2 > record.size)
            return;
        const std::uint16_t raw = byteio::loadU16(record.data + at);
        if (e == slots - 1 && (raw & 0x4000) == 0)
            return;
        if (!f(decodeEntry(raw)))
            return;
    }
}

} // namespace

std::uint32_t LinkIterator::length() { return inRange() ? linkLength(m_crossing->record(), m_current) : 0; }

std::uint32_t LinkIterator::flags()
{
    if (!inRange())
        return 0;
    const CrossingRecord& record = m_crossing->record();
    std::uint32_t value = roadType(record, m_current);
    if (m_crossing->store()->additionalAttributes()) {
        if (extraFlag(record, m_current))
            value += 32;
        const std::uint32_t code = extraCode(record, m_current);
        if (code >= 1 && code <= 6)
            value += 64U << (code - 1);
    }
    return value;
}

std::uint32_t LinkIterator::segmentId()
{
    return inRange() ? ::segmentId(m_crossing->record(), m_current) : 0xFFFFFFFF;
}

std::uint32_t LinkIterator::directionCode()
{
    if (!inRange())
        return 0;
    const CrossingRecord& record = m_crossing->record();
    const std::uint32_t stored = ::directionCode(record, m_current);
    if (m_mode == 9 || m_mode == 12)
        return 2;
    if (m_mode == 0 || m_mode == 1)
        return stored;
    if (hasAttributeBlock(record)) {
        const AttributeHeader h = attributeHeader(record);
        if (h.d != 0) {
            const std::uint32_t link = std::uint32_t(m_current);
            std::uint32_t remembered = 0;
            bool answered = false;
            std::uint32_t answer = 0;
            forEachEntry(record, h.listD, h.d, [&](const ClassEntry& e) {
                if (e.link != link)
                    return true;
                if ((e.classA == 2 && e.last) || e.classB == 2)
                    remembered = e.value;
                if (e.last && (e.classA == m_mode || e.classB == m_mode)) {
                    answered = true;
                    answer = e.value;
                    return false;
                }
                return true;
            });
            if (answered)
                return answer;
            if (remembered != 0 && (m_mode == 2 || m_mode == 3 || m_mode == 4))
                return remembered;
            return stored;
        }
    }
    if (m_mode == 3 && roadType(record, m_current) == 24)
        return 2;
    return stored;
}

std::uint32_t LinkIterator::classFlags()
{
    if (!inRange())
        return 0;
    const CrossingRecord& record = m_crossing->record();
    const std::uint16_t wordB = linkWordB(record, m_current);
    std::uint32_t value = (wordB & 0x400) ? 1 : 0;
    const std::uint32_t storedType = (wordB >> 7) & 0x1F;
    if (storedType >= 16 && storedType <= 23)
        value += 2;
    const std::uint32_t code = extraCode(record, m_current);
    if (m_crossing->store()->additionalAttributes() && code != 0) {
        if (extraFlag(record, m_current))
            value += 4;
        switch (code) {
        case 2:
            value += 16;
            break;
        case 3:
            value += 64;
            break;
        case 4:
            value += 128;
            break;
        case 5:
            value += 256;
            break;
        default:
            break;
        }
    }
    return value;
}

void LinkIterator::next()
{
    if (!isValid())
        return;
    // The turn from entry link 31 is never forbidden and an unfiltered
    // iterator allows every link, so it stands on the following one.
    m_current += m_forward ? 1 : -1;
}

LinkRef LinkIterator::targetRef()
{
    if (!inRange())
        return LinkRef {};
    const PagePosition t = linkTarget(m_crossing->record(), m_current);
    return { t.page, t.offset, -1, m_level };
}

bool LinkIterator::inRange() const
{
    return m_crossing && m_crossing->isValid() && m_current >= 0
        && std::uint32_t(m_current) < linkCount(m_crossing->record());
}

bool LinkIterator::isValid()
{
    if (!inRange())
        return false;
    const CrossingRecord& record = m_crossing->record();
    if (m_unfiltered || (m_mode != 0 && m_mode != 1))
        return true;
    const std::uint32_t code = ::directionCode(record, m_current);
    if (m_forward)
        return code < 3;
    return code > 1 || (code == 0 && roadType(record, m_current) == 24);
}

std::uint32_t LinkIterator::reverseIndex()
{
    return inRange() ? ::reverseIndex(m_crossing->record(), m_current) : 0;
}

std::uint32_t LinkIterator::targetId()
{
    if (!inRange())
        return 0xFFFFFFFF;
    const CrossingRecord target = m_crossing->store()->recordAt(linkTarget(m_crossing->record(), m_current));
    return target.isNull() ? 0xFFFFFFFF : crossingId(target);
}

bool LinkIterator::isOptimized()
{
    if (!inRange())
        return false;
    const std::uint32_t id = ::segmentId(m_crossing->record(), m_current);
    return id != 0xFFFFFFFF && id >= m_crossing->store()->optimizationStart();
}

void LinkIterator::restartSearch(
    CrossingHandle& crossing, bool forward, std::uint8_t entryLink, std::uint32_t mode, PathContext* context)
{
    // The manoeuvre rules of a search iterator are not built yet: it stands
    // on no link.
    m_crossing = &crossing.cursor();
    m_level = crossing.level();
    m_unfiltered = false;
    m_forward = forward;
    m_entryLink = entryLink;
    m_mode = mode;
    m_pathContext = context;
    m_current = -1;
}

void LinkIterator::restart(CrossingHandle& crossing, int start, std::uint32_t mode)
{
    m_crossing = &crossing.cursor();
    m_level = crossing.level();
    m_unfiltered = true;
    m_forward = true;
    m_entryLink = 31;
    m_mode = mode;
    m_pathContext = nullptr;
    m_current = start;
}

std::uint32_t LinkIterator::classValue()
{
    if (!inRange() || m_mode == 0 || m_mode == 9 || m_mode == 12)
        return 0;
    const CrossingRecord& record = m_crossing->record();
    if (!hasAttributeBlock(record))
        return 0;
    const AttributeHeader h = attributeHeader(record);
    if (h.c == 0)
        return 0;
    std::uint32_t value = 0;
    const std::uint32_t link = std::uint32_t(m_current);
    forEachEntry(record, h.listC, h.c, [&](const ClassEntry& e) {
        if (e.link == link && e.last && (e.classA == 0 || e.classA == m_mode || e.classB == m_mode)) {
            value = e.value;
            return false;
        }
        return true;
    });
    return value;
}

bool LinkIterator::inChain() { return inRange() && linkFlag(m_crossing->record(), m_current); }

std::uint32_t LinkIterator::indexWord() { return std::uint32_t(m_current); }

std::uint8_t LinkIterator::index() { return std::uint8_t(m_current); }
