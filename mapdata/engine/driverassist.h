// Driver-assistance data of one element: a record of the map's "ADAS.fsx"
// table, keyed by the element id.
//   bytes 0-3   element id
//   bytes 4-7   flags: bit 0 bit fields present, bit 1 text block at byte 12,
//               bit 2 sign block (at byte 132 after a text block, else 12)
//   bytes 8-11  bit fields
//   text block  16-bit byte count, then text entries: an 8-byte head (a word
//               of three fields, a 32-bit length L), then L bytes of text
//   sign block  16-bit byte count, then 8-byte sign entries (a word: bit 0
//               flag, bits 1-15 value; a 16-bit sign code; 4 more bytes)
// Every block is read only as far as both its own byte count and the record
// reach: an entry that does not fit ends its list.
#pragma once

#include "mapdata/engine/enginehandles.h"
#include "mapdata/tables/fsrtable.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct AdasHeadEntry {
    std::uint32_t kind; // bits 28-29
    bool flag; // bit 30
    std::int32_t signCode; // with bit 31: the code of the smallest sign-code entry; else 0
};

struct AdasSignEntry {
    bool flag;
    std::uint32_t value;
    std::int32_t enumeration; // -1 when the code is not among the sign codes
};

struct AdasTextEntry {
    std::uint32_t low; // head word bits 0-1
    std::uint32_t middle; // bits 2-11
    std::uint32_t high; // bits 12-14
    std::u16string text;
};

// Sign codes of an element: code | enumeration << 16 (enumeration -1 when the
// enumeration table lacks the code).
using AdasSignCodes = std::set<std::int32_t>;

class TextEntryIterator {
public:
    // Over the entries in [first, end); `holder` keeps their page loaded.
    TextEntryIterator(const FsxCursor& holder, const std::uint8_t* first, const std::uint8_t* end);
    virtual ~TextEntryIterator() = default;

    // Moves L + 8 bytes on; then isValid.
    virtual bool next();
    virtual AdasTextEntry current() const;
    // An entry is set and its head and text lie before the end.
    virtual bool isValid() const;

private:
    std::uint32_t length() const;

    FsxCursor m_holder;
    const std::uint8_t* m_entry;
    const std::uint8_t* m_end;
};

class DriverAssistRecord {
public:
    // Over the record the query stands on (the query keeps its page loaded).
    DriverAssistRecord(const FsxCursor& query, AdasSignCodes signCodes);
    // Over record bytes the caller keeps alive.
    DriverAssistRecord(const std::uint8_t* record, std::uint32_t length, AdasSignCodes signCodes);
    virtual ~DriverAssistRecord() = default;

    virtual std::uint32_t bits0to9() const;
    virtual std::uint32_t bits10to13() const;
    virtual std::uint32_t bits14to15() const;
    virtual std::uint32_t bits16to18() const;
    virtual bool hasBits20to27() const;
    virtual std::int32_t bits20to27() const;
    virtual void headEntries(std::vector<AdasHeadEntry>& out) const;
    virtual void signEntries(std::vector<AdasSignEntry>& out) const;
    // Null when the block cannot be allocated.
    virtual void textEntries(RetrievalEngine::LocalHandle<TextEntryIterator>& out) const;

private:
    std::uint32_t flags() const;
    // The bit-field word; 0 without flag bit 0.
    std::uint32_t word() const;

    FsxCursor m_query;
    const std::uint8_t* m_record;
    std::uint32_t m_length;
    AdasSignCodes m_signCodes;
};
