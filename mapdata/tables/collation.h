// Collation of table keys over the 8-bit ANSI code page: the six weight tables,
// the folding table, the field comparators shared by every table, and the name
// helpers built on them. Everything here is constant and may be used from any
// thread without a lock.
#pragma once

#include "mapdata/tables/gentable.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <string>
#include <string_view>

// A column's bytes in a key, a record or a page-index entry.
struct ByteSpan {
    const std::uint8_t* data;
    std::uint32_t size;
};

namespace collation {

inline constexpr unsigned kVariants = 6;

// The 256 weights of collation variant v (0 to 5).
const std::uint32_t* weights(unsigned variant);
// The folding table: every byte to an upper-case base letter, a digit, a control byte or a space.
const std::uint8_t* foldTable();

struct Digraph {
    std::uint8_t first;
    std::uint8_t second;
    std::uint8_t umlaut;
};
// The three letter pairs that write an umlaut: AE, OE, UE.
const Digraph* digraphs();
inline constexpr unsigned kDigraphCount = 3;

} // namespace collation

// Compares one column of a key against the same column of a record: the sign
// of key minus record (-1, 0 or +1). The spans hold the column's bytes; a
// comparator never reads beyond either span.
class FieldComparator {
public:
    virtual int compare(ByteSpan key, ByteSpan record) const = 0;

protected:
    ~FieldComparator() = default;
};

namespace collation {

// The shared comparators, selected at position variant + 6 * type of the
// exact and the prefix table (96 entries each). Numeric types have the same
// comparator in every variant and in both modes.
const FieldComparator* const* exactComparators();
const FieldComparator* const* prefixComparators();
inline const FieldComparator& exactComparator(unsigned variant, FieldType type)
{
    return *exactComparators()[variant + kVariants * unsigned(type)];
}
inline const FieldComparator& prefixComparator(unsigned variant, FieldType type)
{
    return *prefixComparators()[variant + kVariants * unsigned(type)];
}
// The contains test: 0 when the key text occurs in the record text under
// folding, 1 otherwise. It answers match or no match and cannot order.
const FieldComparator& containsComparator();

} // namespace collation

// Orders two NUL-terminated wide texts by the weights of variant 5; only the
// sign of the result is meaningful. Characters are weighed as their byte in the
// device's ANSI code page; a character the code page lacks weighs more than any
// byte, ordered by its code.
int collateCompare(LPCWSTR a, LPCWSTR b);

// Folds 8-bit text for the contains searches and the name analysis: each byte
// through the folding table, runs of separators to one space. In digraph mode
// AE, OE, UE become A, O, U; in umlaut mode they become Ä, Ö, Ü (digraph mode
// wins when both are set). The text ends at its first NUL.
std::string foldText(std::string_view text, bool digraphMode, bool umlautMode);

// Name flags of an 8-bit name: 0x01 when it holds an accented letter, 0x10 when
// it writes an umlaut as two letters; 0 for a name of several words.
unsigned analyseName(std::string_view text);
inline constexpr unsigned kNameAccented = 0x01;
inline constexpr unsigned kNameDigraph = 0x10;

// Position of the first occurrence of pattern in text under folding, or
// text.size() when there is none. An empty pattern is found at the start of a
// non-empty text; an empty text contains nothing.
std::size_t containsFolded(std::string_view text, std::string_view pattern);
