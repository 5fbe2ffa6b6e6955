/*
 * Finds names by key and steps through the hits. With alternatives on, a search passes through up
 * to three phases: records beginning with the key, records beginning with its rewritten form, and
 * records containing it. The table's search() fixes the record range and the first hit, and next()
 * moves on from there, remembering the index runs of the first two phases so that later ones skip
 * them. The range is stored in the table, not in the search, so starting another search on the
 * same table replaces the range an earlier one still reads.
 */
#include "mapdata/tables/namesearch.h"

#include "mapdata/tables/collation.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string_view textIn(const std::uint8_t* data, std::uint32_t size)
{
    // A text that fills its field has no NUL, so the size is the fallback length.
    const char* p = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(p, 0, size);
    return std::string_view(p, nul ? std::size_t(static_cast<const char*>(nul) - p) : size);
}

} // namespace

// ---------------------------------------------------------------- NameTable

bool NameTable::restrictRange(ByteSpan key)
{
    // The whole table is the range when there is at most one key column, as there are no leading
    // columns to group by.
    m_rangeFirst = 0;
    m_rangeLast = recordCount(); // one past the last; findContaining holds it at the last
    const ColumnSetPtr& cols = columns();
    if (!cols || cols->keyColumnCount() <= 1)
        return true;
    // The offset of the last key column equals the size of all key columns before it. For a UInt32
    // followed by a Text32 it is 4, so only the first 4 key bytes select the group.
    const std::uint32_t leading = (*cols)[cols->keyColumnCount() - 1].offset;
    FsrCursorHolder group = find({ key.data, std::min(leading, key.size) }, true);
    if (!group.valid())
        return false;
    m_rangeFirst = group.index();
    std::uint32_t last = group.index();
    for (group.nextMatching(); group.valid(); group.nextMatching())
        last = group.index();
    // Here the bound is the group's last record itself, which is why next() compares with <=.
    m_rangeLast = last;
    return true;
}

NameSearch NameTable::search(ByteSpan key, bool alternatives)
{
    NameSearch s;
    if (!isOpen() || !restrictRange(key))
        return s;
    s.m_table = this;
    // The search keeps its own copy because rewriting changes the key in place.
    s.m_key.assign(key.data, key.data + key.size);
    s.m_alternatives = alternatives;
    if (!alternatives) {
        s.m_holder = find(s.key(), true);
        s.m_inPrefixPhase = true;
        if (!s.m_holder.valid())
            s.end();
        return s;
    }
    const std::uint32_t at = s.nameOffset();
    const unsigned flags = analyseName(textIn(s.m_key.data() + at, std::uint32_t(s.m_key.size()) - at));
    // The high four bits report umlauts and the low four accents, so flags of 0x21 would set both.
    const bool umlaut = (flags & 0xF0) != 0;
    const bool accent = (flags & 0x0F) != 0;

    s.m_holder = find(s.key(), true);
    if (s.m_holder.valid()) {
        s.m_inPrefixPhase = true;
        // The rewrite is only noted here; the typed spelling is still needed until its run is used
        // up.
        s.m_umlautPending = umlaut;
        s.m_accentPending = accent;
        s.m_firstRun = { s.m_holder.index(), s.m_holder.index(), true };
        return s;
    }
    // Nothing begins with the typed key, so the rewritten form is tried at once and the prefix
    // phase is left out.
    if (umlaut || accent) {
        s.m_umlautPending = umlaut;
        s.m_accentPending = accent;
        s.rewritePending();
        s.m_holder = find(s.key(), true);
        if (s.m_holder.valid()) {
            s.m_inAlternativePhase = true;
            s.m_alternativeRun = { s.m_holder.index(), s.m_holder.index(), true };
            return s;
        }
    }
    // Uses the key as it now stands, rewritten if it had umlauts or accents. No earlier run
    // exists, so the first hit needs no duplicate check.
    s.m_holder = findContaining(s.key(), m_rangeFirst, m_rangeLast);
    if (!s.m_holder.valid())
        s.end();
    return s;
}

// ---------------------------------------------------------------- NameSearch

NameSearch::Phase NameSearch::phase() const
{
    if (m_inPrefixPhase)
        return Phase::Prefix;
    return m_inAlternativePhase ? Phase::Alternative : Phase::Contains;
}

void NameSearch::end()
{
    m_holder = FsrCursorHolder();
    // The null table is what makes further next() calls do nothing.
    m_table = nullptr;
}

// Counts back from the key's end by the size of the last key column: a 36-byte key with a Text32
// name gives 4. A key no longer than the name is taken as name only.
std::uint32_t NameSearch::nameOffset() const
{
    const ColumnSetPtr& cols = m_table->columns();
    if (!cols || cols->keyColumnCount() <= 1 || cols->count() == 0)
        return 0;
    const std::uint32_t nameSize = (*cols)[cols->keyColumnCount() - 1].size;
    const std::uint32_t n = std::uint32_t(m_key.size());
    return n > nameSize ? n - nameSize : 0;
}

// The key keeps its length: a shorter folded text is padded with zeros and a longer one is cut to
// the room.
void NameSearch::rewrite(bool umlaut)
{
    const std::uint32_t at = nameOffset();
    const std::uint32_t room = std::uint32_t(m_key.size()) - at;
    const std::string folded = foldText(textIn(m_key.data() + at, room), false, umlaut);
    const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(folded.size()), room);
    std::fill(m_key.begin() + at, m_key.end(), std::uint8_t(0));
    std::memcpy(m_key.data() + at, folded.data(), n);
}

// With both flags set, the accent pass works on the result of the umlaut pass. Clearing the flags
// keeps the key from being rewritten twice.
void NameSearch::rewritePending()
{
    if (m_umlautPending)
        rewrite(true);
    if (m_accentPending)
        rewrite(false);
    m_umlautPending = false;
    m_accentPending = false;
}

// Needs a valid holder, since it reads the current record. A missing comparator counts as no
// match.
bool NameSearch::beginsWithKey() const
{
    const RecordComparatorPtr& cmp = m_holder.cursor().comparator();
    return cmp && cmp->compare(key(), m_holder.cursor().record()) == 0;
}

// Refuses records the prefix phase has returned. The run may span them: accepting 10, refusing 11
// and 12, then accepting 13 gives a run of 10 to 13, and all four have been returned.
bool NameSearch::acceptAlternative()
{
    const std::uint32_t n = m_holder.index();
    if (m_firstRun.holds(n))
        return false;
    if (!m_alternativeRun.set)
        m_alternativeRun = { n, n, true };
    else
        m_alternativeRun.last = n;
    return true;
}

bool NameSearch::acceptContained() const
{
    const std::uint32_t n = m_holder.index();
    return !m_alternativeRun.holds(n) && !m_firstRun.holds(n);
}

bool NameSearch::startContains(std::uint32_t from)
{
    m_inPrefixPhase = false;
    m_inAlternativePhase = false;
    m_holder = m_table->findContaining(key(), from, m_table->m_rangeLast);
    return m_holder.valid();
}

// Moves one record on, then decides by phase whether it is a hit. The loop repeats when the record
// was already returned, and ends on a new hit or after end().
void NameSearch::next()
{
    while (m_table) {
        m_holder.nextAny();
        const bool more = m_holder.valid() && m_holder.index() <= m_table->m_rangeLast;
        const bool inRun = m_inPrefixPhase || m_inAlternativePhase;
        // A prefix or alternative run that reaches the end of the range still
        // goes on to the later phases: the contained names of the range must
        // not depend on where the run lies.
        if (!more && (!m_alternatives || !inRun)) {
            end();
            return;
        }
        // The test for more comes first because the comparison needs a valid record.
        const bool begins = more && beginsWithKey();
        if (!m_alternatives) {
            if (!begins)
                end();
            return;
        }
        if (m_inPrefixPhase) {
            if (begins) {
                m_firstRun.last = m_holder.index();
                return;
            }
            m_inPrefixPhase = false;
            if (m_umlautPending || m_accentPending) {
                rewritePending();
                m_holder = m_table->find(key(), true);
                if (m_holder.valid()) {
                    m_inAlternativePhase = true;
                    if (acceptAlternative())
                        return;
                    // The record was returned before, so the loop steps past it, still in the
                    // alternative phase.
                    continue;
                }
            }
            // Restarts at the beginning of the range, because names containing the key can also
            // lie before the run just finished.
            if (!startContains(m_table->m_rangeFirst)) {
                end();
                return;
            }
            if (acceptContained())
                return;
            continue;
        }
        if (m_inAlternativePhase) {
            if (begins) {
                if (acceptAlternative())
                    return;
                continue;
            }
            if (!startContains(m_table->m_rangeFirst)) {
                end();
                return;
            }
            if (acceptContained())
                return;
            continue;
        }
        // Contains phase.
        if (!begins && !startContains(m_holder.index())) {
            end();
            return;
        }
        if (acceptContained())
            return;
    }
}
