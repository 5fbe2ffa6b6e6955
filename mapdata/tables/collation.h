// Collation of table keys over the 8-bit ANSI code page: the six weight tables,
// the folding table, the field comparators shared by every table, and the name
// helpers built on them. Everything here is constant and may be used from any
// thread without a lock.
#pragma once

#include "mapdata/tables/gentable.h"
#include "platform/wintypes.h"

#include <bit>
#include <cstdint>
#include <cstring>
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

// Where equal bytes may be skipped: the index of the first of the eight bytes
// at `key` and `record` where the two differ or the key holds a NUL; 8 when
// there is none. Equal bytes have equal weights in every variant, so only such
// a byte needs weighing.
inline unsigned firstStop(const std::uint8_t* key, const std::uint8_t* record)
{
    std::uint64_t k, r;
    std::memcpy(&k, key, 8);
    std::memcpy(&r, record, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    // The lowest flagged byte of the zero test is exact; flags above it may be false.
    const std::uint64_t stops = (k ^ r) | ((k - ones) & ~k & highs);
    return stops ? unsigned(std::countr_zero(stops)) / 8 : 8;
}

// Weighs the texts of a key and a record column: the sign of key minus record
// over the bytes both hold. A NUL in the key ends the comparison as equal:
// after weighing it in exact mode, before in prefix mode.
template <bool Prefix>
inline int compareText(
    const std::uint32_t* w, const std::uint8_t* key, const std::uint8_t* record, std::uint32_t n)
{
    std::uint32_t i = 0;
    for (;;) {
        while (i + 8 <= n) {
            const unsigned stop = firstStop(key + i, record + i);
            i += stop;
            if (stop != 8)
                break;
        }
        if (i >= n)
            return 0;
        const std::uint8_t k = key[i];
        if (Prefix && k == 0)
            return 0;
        const std::uint32_t a = w[k];
        const std::uint32_t b = w[record[i]];
        if (a != b)
            return a < b ? -1 : 1;
        if (k == 0)
            return 0;
        ++i;
    }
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
