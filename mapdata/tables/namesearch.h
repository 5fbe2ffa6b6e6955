// Incremental search by name over a sorted table whose last key column is a
// name: first the names that begin with the typed text, then those that begin
// with its alternative spelling (the umlaut for two letters, the plain letter
// for an accented one), then every name of the searched range that contains
// the text, each name once. One record per step; only two runs of record
// numbers are remembered.
#pragma once

#include "mapdata/tables/fsrtable.h"

#include <cstdint>
#include <vector>

class NameSearch;

// A table searched by name. Its leading key columns (all but the last) select
// a group, for example the streets of one city; a search stays inside the
// group its key names. A search key is laid out like a record up to the end of
// the name column.
class NameTable : public FsrTable {
public:
    using FsrTable::FsrTable;

    // A search positioned on its first result, or ended. With `alternatives`
    // the alternative spelling and the contains phase take part.
    [[nodiscard]] NameSearch search(ByteSpan key, bool alternatives);

    std::uint32_t rangeFirst() const { return m_rangeFirst; }
    std::uint32_t rangeLast() const { return m_rangeLast; }

private:
    friend class NameSearch;
    // Limits the contains phase to the key's group; false when the group has
    // no record.
    bool restrictRange(ByteSpan key);

    std::uint32_t m_rangeFirst = 0;
    std::uint32_t m_rangeLast = 0;
};

// The current result of a name search; next() moves to the following one.
// The table must outlive the search while it runs.
class NameSearch {
public:
    enum class Phase { Prefix, Alternative, Contains };

    NameSearch() = default;

    bool valid() const { return m_table && m_holder.valid(); }
    const FsrCursorHolder& holder() const { return m_holder; }
    const std::uint8_t* current() const { return m_holder.current(); }
    std::uint32_t index() const { return m_holder.index(); }
    // The phase of the current record.
    Phase phase() const;
    // The search key as it stands (rewritten once an alternative was tried).
    ByteSpan key() const { return { m_key.data(), std::uint32_t(m_key.size()) }; }

    void next();

private:
    friend class NameTable;
    struct Run {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        bool set = false;
        bool holds(std::uint32_t n) const { return set && n >= first && n <= last; }
    };

    void end();
    // The name part of the key: its offset and length.
    std::uint32_t nameOffset() const;
    // Rewrites the name part, in umlaut mode or plainly, clearing the flags.
    void rewritePending();
    void rewrite(bool umlaut);
    bool beginsWithKey() const;
    // Continues with the contains phase from record `from`; false when
    // nothing is left.
    bool startContains(std::uint32_t from);
    // The skip test of the alternative phase for the current record; true
    // when it is accepted.
    bool acceptAlternative();
    bool acceptContained() const;

    FsrCursorHolder m_holder;
    std::vector<std::uint8_t> m_key;
    bool m_alternatives = false;
    bool m_inPrefixPhase = false;
    bool m_inAlternativePhase = false;
    bool m_umlautPending = false;
    bool m_accentPending = false;
    Run m_firstRun;
    Run m_alternativeRun;
    NameTable* m_table = nullptr;
};
