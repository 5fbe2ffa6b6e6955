/*
 * Walks the links of one crossing and decides, for a route search, which of them a vehicle may
 * take. restart() or restartSearch() binds the iterator to a crossing's cursor, and link fields
 * are then read from the cursor's current record. In a search, next() steps until rejected() lets
 * a link through, asking forbiddenManoeuvre() first and then allowed(). Going forward, a manoeuvre
 * over several links is checked at once against the path context; going backward, handChain()
 * stores it there and chainViolated() tests it at a later crossing.
 */
#include "roadnet/linkiterator.h"

#include "foundation/byteio.h"
#include "roadnet/crossinghandle.h"
#include "roadnet/crossingrecord.h"
#include "roadnet/pagestore.h"

#include <cstring>
#include <vector>

namespace {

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
    // A word is four bytes and an entry two, so a list of 3 words has slots 0 to 5, and only slot
    // 5 depends on bit 14.
    const std::uint32_t slots = 2 * words;
    for (std::uint32_t e = 0; e < slots; ++e) {
        const std::uint64_t at = start + 2 * std::uint64_t(e);
        if (at + 2 > record.size)
            return;
        const std::uint16_t raw = byteio::loadU16(record.data + at);
        if (e == slots - 1 && (raw & 0x4000) == 0)
            return;
        if (!f(decodeClassEntry(raw)))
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
    // With a road type below 32 the parts keep to separate bits: type 5 with the extra flag and
    // code 3 gives 5 + 32 + 256 = 293.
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

// For modes other than 0, 1, 9 and 12, a list D entry for the mode comes first, then a remembered
// class 2 entry for modes 2 to 4, then the stored code.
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
                // A class 2 entry does not stop the walk, since a later one may name the mode
                // itself. In mode 3, a class 2 entry of value 1 followed by a class 3 entry of
                // value 2, both with last set, answers 2; without the second, 1.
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
    // 0x400 is the bit worth 8 within the five type bits read below, so types 8 to 15 and 24 to 31
    // give 1. Types 16 to 23 have it clear, so 1 and 2 are never added together.
    std::uint32_t value = (wordB & 0x400) ? 1 : 0;
    const std::uint32_t storedType = (wordB >> 7) & 0x1F;
    if (storedType >= 16 && storedType <= 23)
        value += 2;
    const std::uint32_t code = extraCode(record, m_current);
    // The extra flag counts only beside a nonzero code: code 3 with the flag adds 4 + 64 = 68,
    // while codes 1 and 6 bring no bit of their own.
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

// An iterator that has ended stays where it is. A rejected link goes back to the loop test, so the
// walk also stops on one that is not valid in the search direction.
void LinkIterator::next()
{
    const int step = m_forward ? 1 : -1;
    while (isValid()) {
        m_current += step;
        // A step out of the crossing's links ends the walk either way.
        if (!inRange() || !rejected())
            return;
    }
}

bool LinkIterator::rejected()
{
    if (m_unfiltered)
        return false;
    // The turn is given as driven, in and then out; backward, the current link is the one driven
    // in by, hence the swap. This runs whatever allowed() would answer, so chains are handed on
    // even for a link refused there.
    const bool forbidden = m_forward ? forbiddenManoeuvre(m_entryLink, std::uint32_t(m_current))
                                     : forbiddenManoeuvre(std::uint32_t(m_current), m_entryLink);
    return forbidden || !allowed();
}

bool LinkIterator::allowed()
{
    if (m_unfiltered || m_mode == 0)
        return true;
    const CrossingRecord& record = m_crossing->record();
    const std::uint32_t d = directionCode();
    const std::uint32_t type = roadType(record, m_current);
    // Road type 24 with code 0 or 2 passes here, without the mandatory turn, class value and chain
    // tests that follow.
    if ((d == 0 || d == 2) && type == 24)
        return true;
    if (d == 0 || (m_forward && d == 3) || (!m_forward && d == 1))
        return false;
    if (mandatoryViolated())
        return false;
    const std::uint32_t value = classValue();
    if (value == 1 || value == 3)
        return false;
    const bool anyVehicle = m_mode == 9 || m_mode == 12;
    switch (type) {
    case 0:
    case 8:
        return !anyVehicle;
    case 24:
        return m_mode == 3 || anyVehicle;
    case 25:
    case 28:
        return anyVehicle;
    default:
        return !chainViolated();
    }
}

// An item of list A pairs an exit, nibble 0, with an entry, nibble 1, and one naming the wanted
// exit clears the turn at once. With items for 2 to 5 and 2 to 7, entering by 2 allows 5 and 7 and
// refuses 4; entering by 3 is free.
bool LinkIterator::mandatoryViolated()
{
    // A nibble holds at most 15, so entry link 31, meaning none, cannot be in the list.
    if (m_entryLink > 15 || m_mode == 9 || m_mode == 12)
        return false;
    const AttributeSpan list = attributeList(m_crossing->record(), AttributeList::A);
    const std::uint32_t e = m_forward ? m_entryLink : std::uint32_t(m_current);
    const std::uint32_t x = m_forward ? std::uint32_t(m_current) : m_entryLink;
    bool violated = false;
    for (ManoeuvreCursor items(list); items.hasMore(); items.next()) {
        const ManoeuvreItem& item = items.item();
        const std::uint32_t c = item.vehicleClass();
        if (c != 0 && c != 1 && c != m_mode)
            continue;
        if (!item.nibbleIs(1, e))
            continue;
        if (std::uint32_t(item.nibble(0)) == x)
            return false;
        violated = true;
    }
    return violated;
}

bool LinkIterator::forbiddenManoeuvre(std::uint32_t e, std::uint32_t x)
{
    if (m_mode == 9 || m_mode == 12)
        return false;
    const CrossingRecord& record = m_crossing->record();
    if (isTurnForbidden(record, e, x))
        return true;
    if (e > 15 || x > 15 || !hasAttributeBlock(record))
        return false;
    const AttributeSpan list = attributeList(record, AttributeList::B);
    if (list.isEmpty())
        return false;
    // Following a chain backward reads other records, which may take this
    // record's page out of a page cache: the items are read from a copy.
    std::uint8_t copy[4 * 63];
    const std::uint32_t bytes = list.bytes < sizeof copy ? list.bytes : std::uint32_t(sizeof copy);
    std::memcpy(copy, list.data, bytes);
    bool handed = false;
    bool forbidden = false;
    for (ManoeuvreCursor items({ copy, bytes }); items.hasMore() && !forbidden; items.next()) {
        const ManoeuvreItem& item = items.item();
        if (std::uint32_t(item.nibble(0)) != x || !item.nibbleIs(1, e) || item.notFor(m_mode))
            continue;
        const std::uint32_t k = item.nibbleCount();
        if (k == 2) {
            forbidden = true;
        } else if (m_pathContext && m_forward) {
            // Nibbles 1 to k - 1 are compared with the path, newest link first. For nibbles 5, 2,
            // 7 the turn into 5 is forbidden when the path's last link indexes are 2 and, before
            // it, 7. A path that ends sooner leaves j below k and forbids nothing.
            std::uint32_t j = 1;
            m_pathContext->moveToKey();
            for (; j < k && m_pathContext->isValid(); ++j, m_pathContext->stepBack()) {
                if (!item.nibbleIs(j, m_pathContext->linkIndex()))
                    break;
            }
            m_pathContext->moveToKey();
            forbidden = j >= k;
        } else if (m_pathContext && k > 2) {
            handChain(item, x);
            handed = true;
        }
    }
    // handChain() may have read other records, so the cursor is set on its position again before
    // allowed() reads its record.
    if (handed)
        m_crossing->positionAt(m_crossing->position(), true);
    return forbidden;
}

// Turns the nibbles into a chain in driving order by following links from this crossing. For
// nibbles 5, 2, 7 and x = 5, link 2 goes in as its reverse index, say 4, and its target is read;
// link 7 of that record goes in as it is. The chain 7, 4, 5 is stored under link 7's target. The
// path context must not be null.
void LinkIterator::handChain(const ManoeuvreItem& item, std::uint32_t x)
{
    const std::uint32_t k = item.nibbleCount();
    LockedPageStore* store = m_crossing->store();
    CrossingRecord at = m_crossing->record();
    std::vector<std::uint16_t> chain { std::uint16_t(x) };
    PagePosition last {};
    for (std::uint32_t j = 1; j < k; ++j) {
        const std::uint16_t link = std::uint16_t(item.nibble(j));
        // An unreadable record or a link index it lacks drops the whole chain, as nothing is
        // stored before the loop is complete.
        if (at.isNull() || link >= linkCount(at))
            return;
        chain.insert(chain.begin(), j == k - 1 ? link : std::uint16_t(::reverseIndex(at, link)));
        last = linkTarget(at, link);
        if (j + 1 < k)
            at = store->recordAt(last);
    }
    m_pathContext->visitedSet().emplace(PathContext::ChainKey { last.page, last.offset }, std::move(chain));
}

// Compares the path with chains that handChain() stored under the current link's target. The front
// has to be the current link and the rest the path's link indexes: chain 7, 4, 5 at link 7 needs 4
// at the path's key and 5 one step back.
bool LinkIterator::chainViolated()
{
    if (m_forward || !m_pathContext || !inChain())
        return false;
    const PagePosition target = linkTarget(m_crossing->record(), m_current);
    const auto range = m_pathContext->visitedSet().equal_range({ target.page, target.offset });
    for (auto it = range.first; it != range.second; ++it) {
        const std::vector<std::uint16_t>& chain = it->second;
        if (chain.empty() || chain.front() != std::uint16_t(m_current))
            return false;
        std::size_t i = 1;
        m_pathContext->moveToKey();
        for (; i < chain.size() && m_pathContext->isValid(); ++i, m_pathContext->stepBack()) {
            if (chain[i] != m_pathContext->linkIndex())
                break;
        }
        m_pathContext->moveToKey();
        if (i >= chain.size())
            return true;
    }
    return false;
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
    // The cursor is tested before its record is read, and index -1, where a backward walk runs
    // out, is refused before the cast.
    return m_crossing && m_crossing->isValid() && m_current >= 0
        && std::uint32_t(m_current) < linkCount(m_crossing->record());
}

// Only modes 0 and 1 end early on direction: with stored codes 1, 2, 3, a forward walk ends at
// index 2 and a backward walk, starting there, at index 0. In other modes allowed() does the
// refusing.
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

std::uint32_t LinkIterator::targetIdWithRules(bool& turnRules)
{
    turnRules = false;
    if (!inRange())
        return 0xFFFFFFFF;
    const CrossingRecord target = m_crossing->store()->recordAt(linkTarget(m_crossing->record(), m_current));
    if (target.isNull())
        return 0xFFFFFFFF;
    turnRules = hasTurnRules(target);
    return crossingId(target);
}

bool LinkIterator::isOptimized()
{
    if (!inRange())
        return false;
    const std::uint32_t id = ::segmentId(m_crossing->record(), m_current);
    // 0xFFFFFFFF is what segmentId() gives for no link, and it would otherwise pass the
    // comparison.
    return id != 0xFFFFFFFF && id >= m_crossing->store()->optimizationStart();
}

void LinkIterator::restartSearch(
    CrossingHandle& crossing, bool forward, std::uint8_t entryLink, std::uint32_t mode, PathContext* context)
{
    m_crossing = &crossing.cursor();
    m_level = crossing.level();
    m_unfiltered = false;
    m_forward = forward;
    m_entryLink = entryLink;
    m_mode = mode;
    m_pathContext = context;
    // With no record or no links, backward starts at -1 and forward at 0, both out of range, so
    // the iterator has ended from the start.
    m_current = forward ? 0 : int(m_crossing->isValid() ? linkCount(m_crossing->record()) : 0) - 1;
    if (inRange() && rejected())
        next();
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
        // Class A of 0 stands for every mode handled here. Class B of 0 never matches, because
        // mode 0 has already left.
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

// Cut to eight bits: after a backward walk has run out, -1 reads as 255 here and as 0xFFFFFFFF
// from indexWord().
std::uint8_t LinkIterator::index() { return std::uint8_t(m_current); }
