/*
 * Builds the tables that decide how 8-bit keys order and match, with the comparators and name
 * helpers that read them. Weights serve ordering: a text comparator points at one variant's
 * weights and hands both columns to collation::compareText. Folding serves searching: foldText,
 * analyseName and containsFolded reduce bytes to base letters, and ContainsText puts
 * containsFolded behind the comparator interface. Two selection arrays map a variant and a column
 * type to a shared comparator. The tables are computed at compile time, so callers need no set-up
 * call.
 */
#include "mapdata/tables/collation.h"

#include "platform/text/codepage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

using WeightTable = std::array<std::uint32_t, 256>;

constexpr std::uint8_t kSpace = 32;

// Windows-1252 positions of the letters the tables rank.
enum : std::uint8_t {
    // The names without a value count up from 192 in code page order, so none may be moved or left
    // out: cSharpS must come out at 223.
    cAGrave = 192,
    cAAcute,
    cACirc,
    cATilde,
    cAUml,
    cARing,
    cAE,
    cCCedil,
    cEGrave,
    cEAcute,
    cECirc,
    cEUml,
    cIGrave,
    cIAcute,
    cICirc,
    cIUml,
    cEth,
    cNTilde,
    cOGrave,
    cOAcute,
    cOCirc,
    cOTilde,
    cOUml,
    cTimes,
    cOSlash,
    cUGrave,
    cUAcute,
    cUCirc,
    cUUml,
    cYAcute,
    cThorn,
    cSharpS,
    cLower = 32, // distance from an upper-case accented letter to its lower-case form
    cYAcuteLower = 253,
    cYUml = 255,
};

// Sets neighbouring bytes 32 apart, which leaves 31 free weights behind each letter. 'A' weighs
// 2080 and 'B' 2112, so an Ä at 2081 falls between them.
constexpr WeightTable plainWeights()
{
    WeightTable w {};
    for (unsigned c = 0; c < 256; ++c)
        w[c] = 32 * c;
    return w;
}

constexpr void lowerLettersAsUpper(WeightTable& w)
{
    for (unsigned c = 'a'; c <= 'z'; ++c)
        w[c] = w[c - 32];
}

// Gives each lower-case accented letter the present weight of its upper-case form, so the
// upper-case weights must be final first. Byte 247 is the division sign, not a letter; bytes 253
// to 255 keep their own weights.
constexpr void lowerAccentsAsUpper(WeightTable& w)
{
    for (unsigned c = 224; c <= 252; ++c)
        if (c != 247)
            w[c] = w[c - 32];
}

// Variants 4 and 5: accented letters just after their base letter. The lower-case
// forms rank on the lower-case base in variant 4 and on the upper-case base in 5.
constexpr void accentsAfterBase(WeightTable& w, bool caseSignificant)
{
    struct Rank {
        std::uint8_t letter;
        char base;
        // Must stay between 1 and 31, since 32 would reach the next base letter. Two letters of
        // one base need different offsets or they would compare equal.
        std::uint8_t offset;
    };
    // Letters missing from this list, such as Ð and Þ, keep their byte weight and sort after z.
    constexpr Rank ranks[] = {
        { cAUml, 'A', 1 },
        { cAGrave, 'A', 2 },
        { cAAcute, 'A', 3 },
        { cACirc, 'A', 4 },
        { cATilde, 'A', 5 },
        { cARing, 'A', 6 },
        { cAE, 'A', 7 },
        { cCCedil, 'C', 1 },
        { cEGrave, 'E', 1 },
        { cEAcute, 'E', 2 },
        { cECirc, 'E', 3 },
        { cEUml, 'E', 4 },
        { cIGrave, 'I', 1 },
        { cIAcute, 'I', 2 },
        { cICirc, 'I', 3 },
        { cIUml, 'I', 4 },
        { cNTilde, 'N', 1 },
        { cOUml, 'O', 1 },
        { cOGrave, 'O', 2 },
        { cOAcute, 'O', 3 },
        { cOCirc, 'O', 4 },
        { cOTilde, 'O', 5 },
        { cOSlash, 'O', 6 },
        { cUUml, 'U', 1 },
        { cUGrave, 'U', 2 },
        { cUAcute, 'U', 3 },
        { cUCirc, 'U', 4 },
        { cYAcute, 'Y', 1 },
    };
    // The distance from the upper-case to the lower-case base letter. With 32, ä weighs 32 * 97 +
    // 1 = 3105; with 0 it weighs 2081, the same as Ä.
    const unsigned lowerBase = caseSignificant ? 32 : 0;
    for (const Rank& r : ranks) {
        // Worked out from the letter's code and not read from w, so it does not matter whether
        // lowerLettersAsUpper has run.
        w[r.letter] = 32 * unsigned(r.base) + r.offset;
        w[r.letter + cLower] = 32 * (unsigned(r.base) + lowerBase) + r.offset;
    }
    // ý sits with Ý, ÿ one after it; ß always follows the upper-case S.
    w[cYAcuteLower] = 32 * (unsigned('Y') + lowerBase) + 1;
    w[cYUml] = 32 * (unsigned('Y') + lowerBase) + 2;
    w[cSharpS] = 32 * unsigned('S') + 1;
}

constexpr std::array<WeightTable, collation::kVariants> buildWeights()
{
    std::array<WeightTable, collation::kVariants> t {};
    // 0: plain byte order.
    t[0] = plainWeights();

    // 1: case-insensitive, accented lower case equal to accented upper case.
    t[1] = plainWeights();
    lowerLettersAsUpper(t[1]);
    lowerAccentsAsUpper(t[1]);

    // 2: German umlauts and ß after their base letter, case significant.
    WeightTable& w2 = t[2];
    w2 = plainWeights();
    // Only the umlauts and ß move in this variant; other accented letters keep their byte weight,
    // so é sorts after z.
    w2[cAUml] = w2['A'] + 1;
    w2[cOUml] = w2['O'] + 1;
    w2[cUUml] = w2['U'] + 1;
    w2[cAUml + cLower] = w2['a'] + 1;
    w2[cOUml + cLower] = w2['o'] + 1;
    w2[cUUml + cLower] = w2['u'] + 1;
    w2[cSharpS] = w2['s'] + 1;

    // 3: as 2 but case-insensitive; ß keeps the weight it got next to the lower-case s.
    WeightTable& w3 = t[3];
    w3 = plainWeights();
    w3[cAUml] = w3['A'] + 1;
    w3[cOUml] = w3['O'] + 1;
    w3[cUUml] = w3['U'] + 1;
    // Read before lowerLettersAsUpper lowers 's': ß gets 32 * 115 + 1 = 3681 and so sorts behind
    // Z, which weighs 2880.
    w3[cSharpS] = w3['s'] + 1;
    lowerLettersAsUpper(w3);
    lowerAccentsAsUpper(w3);

    // 4: accents after their base letter, case significant.
    t[4] = plainWeights();
    accentsAfterBase(t[4], true);

    // 5: accents after their base letter, case-insensitive.
    t[5] = plainWeights();
    lowerLettersAsUpper(t[5]);
    accentsAfterBase(t[5], false);
    return t;
}

constexpr std::array<WeightTable, collation::kVariants> kWeights = buildWeights();

// Digits and control bytes map to themselves, punctuation and bytes 128 to 191 to a space, and
// letters lose case and accent. A search thus treats "-" like a blank and é like E.
constexpr std::array<std::uint8_t, 256> buildFold()
{
    std::array<std::uint8_t, 256> f {};
    for (unsigned c = 0; c < 256; ++c)
        f[c] = std::uint8_t(c);
    auto spaces = [&f](unsigned from, unsigned to) {
        for (unsigned c = from; c <= to; ++c)
            f[c] = kSpace;
    };
    spaces(32, 47);
    spaces(58, 64);
    spaces(91, 96);
    spaces(123, 127);
    spaces(128, 191);
    for (unsigned c = 'a'; c <= 'z'; ++c)
        f[c] = std::uint8_t(c - 32);
    f[cSharpS] = 'S';
    // The upper-case block 192..222 and the lower-case block 224..254 fold alike.
    for (unsigned lower = 0; lower <= cLower; lower += cLower) {
        // Writes one block per pass of the loop: with lower at 0 the range starting at cAGrave
        // begins at 192, with 32 at 224, the lower-case à.
        auto set = [&f, lower](unsigned from, unsigned to, std::uint8_t to_) {
            for (unsigned c = from; c <= to; ++c)
                f[c + lower] = to_;
        };
        set(cAGrave, cAE, 'A');
        set(cCCedil, cCCedil, 'C');
        set(cEGrave, cEUml, 'E');
        set(cIGrave, cIUml, 'I');
        set(cEth, cEth, kSpace);
        set(cNTilde, cNTilde, 'N');
        set(cOGrave, cOUml, 'O');
        set(cTimes, cTimes, kSpace);
        set(cOSlash, cOSlash, 'O');
        set(cUGrave, cUUml, 'U');
        set(cYAcute, cYAcute, 'Y');
        set(cThorn, cThorn, kSpace);
    }
    // Set apart from the loop because the byte 32 below ÿ is ß, which folds to a different letter.
    f[cYUml] = 'Y';
    return f;
}

constexpr std::array<std::uint8_t, 256> kFold = buildFold();

// Holds folded upper-case bytes, so input must be folded before it is compared with them. The
// first letter is also what foldText writes in digraph mode.
constexpr collation::Digraph kDigraphs[collation::kDigraphCount] = {
    { 'A', 'E', cAUml },
    { 'O', 'E', cOUml },
    { 'U', 'E', cUUml },
};

// --- Field comparators -------------------------------------------------------

constexpr int sign(bool less, bool greater) { return less ? -1 : (greater ? 1 : 0); }

// Copies the bytes because a column may start at an address not aligned for T. The caller must
// have checked that sizeof(T) bytes are there.
template <typename T> T loadAs(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v); // the file bytes are little-endian like the host
    return v;
}

template <typename T> class NumberComparator final : public FieldComparator {
public:
    constexpr NumberComparator() = default;
    int compare(ByteSpan key, ByteSpan record) const override
    {
        // A number cut short counts as equal, the same answer RecordComparator::compare gives for
        // a partial number.
        if (key.size < sizeof(T) || record.size < sizeof(T))
            return 0;
        const T a = loadAs<T>(key.data);
        const T b = loadAs<T>(record.data);
        // For floats a NaN is neither less nor greater, so it compares equal.
        return sign(a<b, a> b);
    }
};

static_assert(std::endian::native == std::endian::little, "file numbers are read in host order");

// Weighs the key's NUL too, so the key "Ab" with its NUL is less than the record "Abc". A key span
// that ends without a NUL ties with every longer record that starts with the same weights.
class ExactText final : public FieldComparator {
public:
    constexpr explicit ExactText(const std::uint32_t* w)
        : m_w(w)
    {
    }
    int compare(ByteSpan key, ByteSpan record) const override
    {
        return collation::compareText<false>(
            m_w, key.data, record.data, key.size < record.size ? key.size : record.size);
    }

private:
    // Points into kWeights, which lasts as long as the program; nothing is owned.
    const std::uint32_t* m_w;
};

// Stops at the key's NUL before weighing it, so the key "Ab" with its NUL equals the record "Abc".
class PrefixText final : public FieldComparator {
public:
    constexpr explicit PrefixText(const std::uint32_t* w)
        : m_w(w)
    {
    }
    int compare(ByteSpan key, ByteSpan record) const override
    {
        return collation::compareText<true>(
            m_w, key.data, record.data, key.size < record.size ? key.size : record.size);
    }

private:
    const std::uint32_t* m_w;
};

// The text of a column: up to its NUL, or to the column's end when it fills it.
std::string_view columnText(ByteSpan span)
{
    const char* p = reinterpret_cast<const char*>(span.data);
    const void* nul = std::memchr(p, 0, span.size);
    return std::string_view(p, nul ? std::size_t(static_cast<const char*>(nul) - p) : span.size);
}

class ContainsText final : public FieldComparator {
public:
    constexpr ContainsText() = default;
    int compare(ByteSpan key, ByteSpan record) const override
    {
        const std::string_view text = columnText(record);
        // containsFolded answers text.size() for "not found", so any smaller position is a hit.
        // For an empty record 0 < 0 fails, and even an empty key does not match.
        return containsFolded(text, columnText(key)) < text.size() ? 0 : 1;
    }
};

constexpr NumberComparator<std::int8_t> kInt8 {};
constexpr NumberComparator<std::uint8_t> kUInt8 {};
constexpr NumberComparator<std::int16_t> kInt16 {};
constexpr NumberComparator<std::uint16_t> kUInt16 {};
constexpr NumberComparator<std::int32_t> kInt32 {};
constexpr NumberComparator<std::uint32_t> kUInt32 {};
constexpr NumberComparator<float> kFloat32 {};
constexpr NumberComparator<double> kFloat64 {};
constexpr NumberComparator<std::int64_t> kInt64 {};
constexpr NumberComparator<std::uint64_t> kUInt64 {};
// Entry v must use weight table v, because buildSelection picks the comparator by that index.
constexpr ExactText kExact[collation::kVariants]
    = { ExactText(kWeights[0].data()), ExactText(kWeights[1].data()), ExactText(kWeights[2].data()),
          ExactText(kWeights[3].data()), ExactText(kWeights[4].data()), ExactText(kWeights[5].data()) };
constexpr PrefixText kPrefix[collation::kVariants]
    = { PrefixText(kWeights[0].data()), PrefixText(kWeights[1].data()), PrefixText(kWeights[2].data()),
          PrefixText(kWeights[3].data()), PrefixText(kWeights[4].data()), PrefixText(kWeights[5].data()) };
constexpr ContainsText kContains {};

// Null means the type is not one of the listed numbers; buildSelection then takes a text
// comparator.
constexpr const FieldComparator* numberComparator(unsigned type)
{
    switch (FieldType(type)) {
    case FieldType::Int8:
        return &kInt8;
    case FieldType::UInt8:
        return &kUInt8;
    case FieldType::Int16:
        return &kInt16;
    case FieldType::UInt16:
        return &kUInt16;
    case FieldType::Int32:
        return &kInt32;
    case FieldType::UInt32:
        return &kUInt32;
    case FieldType::Float32:
        return &kFloat32;
    case FieldType::Float64:
        return &kFloat64;
    case FieldType::Int64:
        return &kInt64;
    case FieldType::UInt64:
        return &kUInt64;
    default:
        return nullptr;
    }
}

using ComparatorTable = std::array<const FieldComparator*, collation::kVariants * kFieldTypeCount>;

// Fills slot variant + 6 * type, the formula by which exactComparator and prefixComparator read,
// so the three must change together. Type 2 in variant 5 sits at 17.
constexpr ComparatorTable buildSelection(bool prefix)
{
    ComparatorTable t {};
    for (unsigned type = 0; type < kFieldTypeCount; ++type)
        for (unsigned v = 0; v < collation::kVariants; ++v) {
            const FieldComparator* c = numberComparator(type);
            if (!c)
                c = prefix ? static_cast<const FieldComparator*>(&kPrefix[v]) : &kExact[v];
            t[v + collation::kVariants * type] = c;
        }
    return t;
}

constexpr ComparatorTable kExactSelection = buildSelection(false);
constexpr ComparatorTable kPrefixSelection = buildSelection(true);

// --- Wide characters ---------------------------------------------------------

// Weight of a wide character in variant 5: the weight of its byte in the
// device's ANSI code page, so that wide names order as the 8-bit table texts
// they came from ("Š" weighs as 0x8A under 1252). A character the code page
// lacks weighs above every byte, in code order.
std::uint32_t wideWeight(WCHAR c)
{
    if (c < 0x80) // the same in every ANSI code page
        return kWeights[5][c];
    char byte = 0;
    BOOL usedDefault = FALSE;
    // The buffer holds one byte, so a character that needs two makes the call fail. One replaced
    // by the default character sets usedDefault. Both cases go to the fallback below.
    if (WideCharToMultiByte(CP_ACP, 0, &c, 1, &byte, 1, nullptr, &usedDefault) == 1 && !usedDefault)
        return kWeights[5][std::uint8_t(byte)];
    // Table weights never exceed 32 * 255 = 8160, so 0x10000 lies above them all. The sum stays
    // below 0x20000, which lets collateCompare return differences as int.
    return 0x10000u + c;
}

// Expects both bytes folded. It sets found only on a match, so the caller has to preset it.
bool isPair(std::uint8_t a, std::uint8_t b, const collation::Digraph*& found)
{
    for (const collation::Digraph& d : kDigraphs)
        if (a == d.first && b == d.second) {
            found = &d;
            return true;
        }
    return false;
}

} // namespace

namespace collation {

// A variant of 6 or more gets the plain byte order of variant 0.
const std::uint32_t* weights(unsigned variant) { return kWeights[variant < kVariants ? variant : 0].data(); }
const std::uint8_t* foldTable() { return kFold.data(); }
const Digraph* digraphs() { return kDigraphs; }
const FieldComparator* const* exactComparators() { return kExactSelection.data(); }
const FieldComparator* const* prefixComparators() { return kPrefixSelection.data(); }
const FieldComparator& containsComparator() { return kContains; }

} // namespace collation

int collateCompare(LPCWSTR a, LPCWSTR b)
{
    std::size_t i = 0;
    for (; a[i] && b[i]; ++i) {
        const std::uint32_t wa = wideWeight(a[i]);
        const std::uint32_t wb = wideWeight(b[i]);
        if (wa != wb)
            return wa < wb ? -int(wb - wa) : int(wa - wb);
    }
    // The text that ends first sorts first. "Ab" against "Abc" gives -2144, the negated weight of
    // the remaining c, which variant 5 weighs as C.
    if (!a[i])
        return b[i] ? -int(wideWeight(b[i])) : 0;
    return int(wideWeight(a[i]));
}

std::string foldText(std::string_view text, bool digraphMode, bool umlautMode)
{
    // Without a NUL find returns npos, the largest value, and the minimum is the text's size.
    const std::size_t end = std::min(text.size(), text.find('\0'));
    std::string out;
    out.reserve(end);
    for (std::size_t i = 0; i < end;) {
        const std::uint8_t c = kFold[std::uint8_t(text[i])];
        if (c == kSpace) {
            out.push_back(char(kSpace));
            // Skips the rest of the run: "Bad - Ems" becomes "BAD EMS". Runs at either end of the
            // text also leave one space.
            while (++i < end && kFold[std::uint8_t(text[i])] == kSpace) { }
            continue;
        }
        const collation::Digraph* d = nullptr;
        // Looks at folded bytes, so case does not matter: "Mueller" becomes "MULLER" in digraph
        // mode and "MÜLLER" in umlaut mode.
        if ((digraphMode || umlautMode) && i + 1 < end && isPair(c, kFold[std::uint8_t(text[i + 1])], d)) {
            out.push_back(char(digraphMode ? d->first : d->umlaut));
            i += 2;
            continue;
        }
        out.push_back(char(c));
        ++i;
    }
    return out;
}

// Walks the name and its digraph-folded form side by side, g over the given bytes and f over the
// folded ones. "Müller" and "Mueller" both fold to "MULLER"; at the U the first differs in weight
// (2721 against 2720) and gives 0x01, the second shows a pair and gives 0x10.
unsigned analyseName(std::string_view text)
{
    const std::size_t end = std::min(text.size(), text.find('\0'));
    const std::string folded = foldText(text.substr(0, end), true, false);
    // One separator anywhere ends the analysis. It also means no run was shortened in folding,
    // which would put the two positions out of step.
    if (folded.find(char(kSpace)) != std::string::npos)
        return 0;
    const std::uint32_t* w5 = kWeights[5].data();
    unsigned flags = 0;
    std::size_t g = 0;
    for (std::size_t f = 0; f < folded.size() && g < end; ++f) {
        const std::uint8_t given = std::uint8_t(text[g]);
        const std::uint8_t fold = std::uint8_t(folded[f]);
        // Same base letter but another weight means an accent. Case alone does not count, because
        // variant 5 weighs a and A alike.
        if (kFold[given] == kFold[fold] && w5[given] != w5[fold]) {
            flags |= kNameAccented;
            ++g;
            continue;
        }
        if (w5[given] == w5[fold] && g + 1 < end) {
            const std::uint8_t next = std::uint8_t(text[g + 1]);
            bool pair = false;
            for (const collation::Digraph& d : kDigraphs)
                pair = pair || (w5[given] == w5[d.first] && w5[next] == w5[d.second]);
            if (pair) {
                flags |= kNameDigraph;
                // Folding wrote the pair as one letter, so two given bytes are passed for one
                // folded byte.
                g += 2;
                continue;
            }
        }
        ++g;
    }
    return flags;
}

std::size_t containsFolded(std::string_view text, std::string_view pattern)
{
    const std::size_t n = text.size();
    const std::size_t m = pattern.size();
    // n doubles as the "not found" answer, so an empty text must return here: a hit at position 0
    // could not be told from it.
    if (n == 0 || m > n)
        return n;
    for (std::size_t p = 0; p + m <= n; ++p) {
        std::size_t j = 0;
        // Folds byte by byte without joining separators or digraphs; a caller who wants that
        // passes both texts through foldText first. An empty pattern ends this loop at once and
        // matches at 0.
        while (j < m && kFold[std::uint8_t(text[p + j])] == kFold[std::uint8_t(pattern[j])])
            ++j;
        if (j == m)
            return p;
    }
    return n;
}
