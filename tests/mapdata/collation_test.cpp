/*
 * Text and number comparators, their selection tables and the helpers that fold and search names
 * are checked here, mostly through tables of cases. Texts reach the comparators as column spans,
 * either padded with NULs by compareText or filling a heap buffer to its last byte. plainCompare
 * restates the text comparison from collation::weights and is the reference for the comparators
 * that skip whole blocks. The 8-bit literals are Windows-1252 bytes, and the one test that changes
 * the code page sets 1252 again at its end.
 */
#include "mapdata/tables/collation.h"

#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Windows-1252 bytes used below.
constexpr std::uint8_t AUml = 0xC4, aUml = 0xE4, AGrave = 0xC0, aGrave = 0xE0, AE = 0xC6, ae = 0xE6,
                       sz = 0xDF, yUml = 0xFF;

// Compares two texts as Text64 columns with the given comparator.
int compareText(const FieldComparator& cmp, const std::string& key, const std::string& record)
{
    // The zero fill supplies the terminator and the padding. A text may have at most 64 bytes,
    // since memcpy takes its full length; one of exactly 64 has no NUL.
    std::uint8_t k[64] = {}, r[64] = {};
    std::memcpy(k, key.data(), key.size());
    std::memcpy(r, record.data(), record.size());
    return cmp.compare({ k, 64 }, { r, 64 });
}
// Both texts must end together to be equal: "BER" against "BERLIN" gives -1, because the NUL after
// the key weighs less than 'L'.
int exact(unsigned v, const std::string& a, const std::string& b)
{
    return compareText(collation::exactComparator(v, FieldType::Text64), a, b);
}
// The arguments are not interchangeable: a is the key and b the record, so "BER" matches "BERLIN"
// but "BER" against "BE" gives 1.
int prefix(unsigned v, const std::string& a, const std::string& b)
{
    return compareText(collation::prefixComparator(v, FieldType::Text64), a, b);
}

// The comparison weighed byte by byte, as the comparators are defined.
int plainCompare(
    unsigned v, bool prefixMode, const std::uint8_t* key, const std::uint8_t* record, std::uint32_t n)
{
    const std::uint32_t* w = collation::weights(v);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The end of the key is a match whatever the record holds there, so this test must come
        // before the weights are compared. An empty key therefore matches each record.
        if (prefixMode && key[i] == 0)
            return 0;
        // Weights decide, not bytes: in variant 5 'A' and 'a' both weigh 2080, and the loop goes
        // on to the next byte.
        if (w[key[i]] != w[record[i]])
            return w[key[i]] < w[record[i]] ? -1 : 1;
        // Reached only when the weights agree. Stopping here keeps bytes behind the terminator out
        // of the result.
        if (key[i] == 0)
            return 0;
    }
    // Columns filled to the last byte have no NUL; n equal weights make them equal.
    return 0;
}

} // namespace

TEST(Collation, TellingRowsOfWeights)
{
    struct Row {
        unsigned variant;
        std::uint8_t byte;
        std::uint32_t weight;
    };
    // A plain byte weighs 32 times its value, or that of the letter it folds to, and accented
    // forms take the places just above their base letter. In variant 5 'A' and 'a' give 32 * 65 =
    // 2080, the umlaut 2081 and the grave accent 2082, all below 'B' at 2112. Variant 4 keeps
    // case, so 'a' is 32 * 97 = 3104. In variant 3 's' folds to 2656 while the sharp s stays at 32
    // * 115 + 1 = 3681.
    const Row rows[] = {
        { 5, 'A', 2080 },
        { 5, 'a', 2080 },
        { 5, AUml, 2081 },
        { 5, aUml, 2081 },
        { 5, AGrave, 2082 },
        { 5, aGrave, 2082 },
        { 5, AE, 2087 },
        { 5, ae, 2087 },
        { 5, 'B', 2112 },
        { 5, 'b', 2112 },
        { 5, 'S', 2656 },
        { 5, 's', 2656 },
        { 5, sz, 2657 },
        { 5, 'Z', 2880 },
        { 5, 'z', 2880 },
        { 4, 'a', 3104 },
        { 4, aUml, 3105 },
        { 4, yUml, 3874 },
        { 0, AUml, 6272 },
        // Further rows that follow from the rules.
        { 3, sz, 3681 },
        { 3, 's', 2656 },
        { 3, aUml, 2081 },
        { 2, sz, 3681 },
        { 2, aUml, 3105 },
        { 1, 0xFC, 32 * 0xDC },
        { 1, 0xFD, 32 * 0xFD },
        { 1, 0xF7, 32 * 0xF7 },
        { 4, sz, 2657 },
        { 5, 0xFD, 2849 },
        { 5, 0xDD, 2849 },
        { 5, yUml, 2850 },
        { 5, 0xD0, 32 * 0xD0 },
        { 5, 0, 0 },
    };
    for (const Row& r : rows)
        EXPECT_EQ(collation::weights(r.variant)[r.byte], r.weight)
            << "variant " << r.variant << " byte " << int(r.byte);
}

TEST(Collation, TextOrdering)
{
    struct Case {
        unsigned variant;
        const char* a;
        const char* b;
        int expected;
    };
    // The first differing weight decides, with no second pass for accents: in variant 5 the umlaut
    // in the first word (2081) already beats the 'A' of "ARZT" (2080), whatever follows. In
    // variant 2 the sharp s at 3681 falls between 's' and 't', hence 1 against "strass" and -1
    // against "strat". Literals are split after a hex escape where the next letter is a hex digit,
    // as the escape would otherwise swallow it.
    const Case cases[] = {
        { 5, "\xC4RGER", "ARZT", 1 },
        { 5, "\xC4RGER", "BAD", -1 },
        { 5, "m\xFCller", "M\xDCLLER", 0 },
        { 4, "m\xFCller", "M\xDCLLER", 1 },
        { 3, "STRASSE",
            "STRA\xDF"
            "E",
            -1 },
        { 2,
            "stra\xDF"
            "e",
            "strass", 1 },
        { 2,
            "stra\xDF"
            "e",
            "strat", -1 },
        { 5, "ABC", "ABCD", -1 },
        { 5, "ABCD", "ABC", 1 },
        { 0, "abc", "ABC", 1 },
        { 1,
            "\xE0"
            "a",
            "\xC0"
            "A",
            0 },
        { 5, "", "", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(exact(c.variant, c.a, c.b), c.expected) << c.variant << " " << c.a << " / " << c.b;
}

TEST(Collation, PrefixMatching)
{
    struct Case {
        const char* key;
        const char* record;
        int expected;
    };
    // An umlaut in the key does not match the spelling with E: in "MUELLER" the plain U weighs
    // less, which gives 1. "BER" against "BE" sets 'R' against the record's NUL and also gives 1.
    const Case cases[] = {
        { "M\xDC", "M\xDCLLER", 0 },
        { "M\xDC", "M\xDCNCHEN", 0 },
        { "M\xDC", "MUELLER", 1 },
        { "m\xFC", "M\xDCLLER", 0 },
        { "", "ANYTHING", 0 },
        { "BER", "BE", 1 },
        { "BER", "BERLIN", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(prefix(5, c.key, c.record), c.expected) << c.key << " / " << c.record;
    // The pair that matched as a prefix above must differ in exact mode.
    EXPECT_EQ(exact(5, "BER", "BERLIN"), -1);
}

TEST(Collation, TextComparisonStaysInsideItsSpans)
{
    // A Text8 column filled to its last byte, at the very end of its buffer.
    auto key = std::make_unique<std::uint8_t[]>(8);
    auto record = std::make_unique<std::uint8_t[]>(8);
    // Eight letters fill the buffer and leave no NUL, so only the span's size can end the
    // comparison. A read past it would leave the heap block, which a memory checker can report.
    std::memcpy(key.get(), "BAHNHOFS", 8);
    std::memcpy(record.get(), "BAHNHOFS", 8);
    for (unsigned v = 0; v < collation::kVariants; ++v) {
        EXPECT_EQ(
            collation::exactComparator(v, FieldType::Text8).compare({ key.get(), 8 }, { record.get(), 8 }),
            0);
        EXPECT_EQ(
            collation::prefixComparator(v, FieldType::Text8).compare({ key.get(), 8 }, { record.get(), 8 }),
            0);
    }
    // A span shorter than the column (a cut index entry) compares over the bytes present.
    EXPECT_EQ(
        collation::exactComparator(5, FieldType::Text64).compare({ key.get(), 3 }, { record.get(), 8 }), 0);
}

TEST(Collation, NumericComparators)
{
    // The size is passed separately from the type so that a span can be made shorter than its
    // number.
    auto cmp = [](FieldType t, const void* a, const void* b, std::uint32_t size) {
        return collation::exactComparator(5, t).compare(
            { static_cast<const std::uint8_t*>(a), size }, { static_cast<const std::uint8_t*>(b), size });
    };
    // The same bytes are read as signed and unsigned: -1 lies below 1 as Int8, but as UInt8 it is
    // 255 and lies above.
    const std::int8_t i8a = -1, i8b = 1;
    EXPECT_EQ(cmp(FieldType::Int8, &i8a, &i8b, 1), -1);
    EXPECT_EQ(cmp(FieldType::UInt8, &i8a, &i8b, 1), 1);
    // As UInt16, -300 becomes 65236, which is above 200.
    const std::int16_t i16a = -300, i16b = 200;
    EXPECT_EQ(cmp(FieldType::Int16, &i16a, &i16b, 2), -1);
    EXPECT_EQ(cmp(FieldType::UInt16, &i16a, &i16b, 2), 1);
    const std::int32_t i32a = -5, i32b = 5;
    EXPECT_EQ(cmp(FieldType::Int32, &i32a, &i32b, 4), -1);
    EXPECT_EQ(cmp(FieldType::UInt32, &i32a, &i32b, 4), 1);
    // 64-bit: the high word decides first (signed or not), then the low word unsigned.
    const std::int64_t i64a = -1, i64b = 0x00000001FFFFFFFFll, i64c = 0x0000000100000000ll;
    // The high words are -1 and 1. Read unsigned, the first becomes 0xFFFFFFFF and the order turns
    // round.
    EXPECT_EQ(cmp(FieldType::Int64, &i64a, &i64b, 8), -1);
    EXPECT_EQ(cmp(FieldType::UInt64, &i64a, &i64b, 8), 1);
    // Both high words are 1, so the low words 0xFFFFFFFF and 0 decide. Taken as signed, the first
    // would be -1 and the result would flip.
    EXPECT_EQ(cmp(FieldType::Int64, &i64b, &i64c, 8), 1);
    EXPECT_EQ(cmp(FieldType::Int64, &i64b, &i64b, 8), 0);

    const float nanF = std::numeric_limits<float>::quiet_NaN(), one = 1.0f, two = 2.0f;
    EXPECT_EQ(cmp(FieldType::Float32, &one, &two, 4), -1);
    EXPECT_EQ(cmp(FieldType::Float32, &two, &one, 4), 1);
    // NaN is neither less nor greater, so it compares as 0 on either side. A result of 0 between
    // floats thus does not prove equal values.
    EXPECT_EQ(cmp(FieldType::Float32, &nanF, &one, 4), 0);
    EXPECT_EQ(cmp(FieldType::Float32, &one, &nanF, 4), 0);
    const double nanD = std::nan(""), d1 = -0.5;
    EXPECT_EQ(cmp(FieldType::Float64, &nanD, &d1, 8), 0);
    // A span too short for the number takes no part.
    EXPECT_EQ(cmp(FieldType::UInt32, &i32a, &i32b, 3), 0);
}

TEST(Collation, SelectionTables)
{
    for (unsigned t = 0; t < kFieldTypeCount; ++t)
        for (unsigned v = 0; v < collation::kVariants; ++v) {
            // The tables are flat, with six variants in a row for each field type: type 2, variant
            // 3 is entry 3 + 6 * 2 = 15.
            const FieldComparator* e = collation::exactComparators()[v + 6 * t];
            const FieldComparator* p = collation::prefixComparators()[v + 6 * t];
            ASSERT_NE(e, nullptr);
            ASSERT_NE(p, nullptr);
            if (isTextType(FieldType(t))) {
                EXPECT_NE(e, p);
                // Pointers are compared, so this asks for the same object: text columns of each
                // width share the Text8 comparator of their variant.
                EXPECT_EQ(e, collation::exactComparators()[v + 6 * unsigned(FieldType::Text8)]);
            } else {
                // Numbers have no prefix mode and no variants, so both tables and all six entries
                // hold one object.
                EXPECT_EQ(e, p);
                EXPECT_EQ(e, collation::exactComparators()[6 * t]);
            }
        }
}

TEST(Collation, CollateCompareWide)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    const Case cases[] = {
        { u"ABC", u"ABCD", -1 },
        { u"ABCD", u"ABC", 1 },
        { u"abc", u"ABC", 0 },
        { u"", u"", 0 },
        { u"\u00C4rger", u"Arzt", 1 },
        { u"\u00C4rger", u"Bad", -1 },
        { u"m\u00FCller", u"M\u00DCLLER", 0 },
        // Characters the code page lacks weigh above every byte, by code.
        { u"A\u4E00", u"A\u00FF", 1 },
        { u"A\u4E00", u"A\u4E01", -1 },
        { u"\u4E00", u"", 1 },
    };
    for (const Case& c : cases) {
        const int r = collateCompare(reinterpret_cast<LPCWSTR>(c.a), reinterpret_cast<LPCWSTR>(c.b));
        // Only the sign is compared; the size of the result is left open.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST(Collation, FoldText)
{
    struct Case {
        const char* text;
        // Drops the E of a pair such as UE: "MUELLER" becomes "MULLER".
        bool digraph;
        // Turns the pair into the single umlaut byte instead, so "Aebi" starts with 0xC4 and loses
        // its 'e'.
        bool umlaut;
        const char* expected;
    };
    // Folding yields capitals, strips accents and turns a run of other characters into one space:
    // the blanks and hyphens after "Goethe" leave a single one. A sharp s becomes one S, not two.
    // A leading space stays, and the multiplication sign 0xD7 counts as a separator although it
    // lies among the letters. The lone "A" checks a pair test that has no next character.
    const Case cases[] = {
        { "M\xFCller-L\xFC"
          "denscheid",
            false, false, "MULLER LUDENSCHEID" },
        { "MUELLER", true, false, "MULLER" },
        { "MUELLER", false, true, "M\xDCLLER" },
        { "Goethe  -- Stra\xDF"
          "e",
            false, false, "GOETHE STRASE" },
        { "Boerse", true, false, "BORSE" },
        { "Aebi", false, true,
            "\xC4"
            "BI" },
        { " x\xD7y\xFF", false, false,
            " X Y"
            "Y" },
        { "AE", true, false, "A" },
        { "A", true, false, "A" },
        { "", false, false, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(foldText(c.text, c.digraph, c.umlaut), c.expected) << c.text;
}

TEST(Collation, AnalyseName)
{
    struct Case {
        const char* name;
        unsigned flags;
    };
    // Bit 0x01 marks an accented letter or sharp s, 0x10 a spelling such as UE or OE, and a name
    // with both gets 0x11. Names with a space or hyphen give 0 even when they hold an umlaut.
    const Case cases[] = {
        { "M\xDCLLER", 0x01 },
        { "MUELLER", 0x10 },
        { "mueller", 0x10 },
        { "M\xDCLLER STR", 0 },
        { "MUELLER-STR", 0 },
        { "BERLIN", 0 },
        { "Stra\xDF"
          "e",
            0x01 },
        { "G\xD6"
          "RLITZ",
            0x01 },
        { "Koeln\xE9", 0x11 },
        { "", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyseName(c.name), c.flags) << c.name;
}

TEST(Collation, ContainsTest)
{
    struct Case {
        const char* key;
        const char* record;
        // 0 means the key was found and 1 that it was not; the result gives no order.
        int expected;
    };
    // Key and record are both folded first, so "ller-l" is sought as "LLER L". An empty key is
    // found in "A" but not in an empty record.
    const Case cases[] = {
        { "LUDEN",
            "M\xFCller-L\xFC"
            "denscheid",
            0 },
        { "ller-l", "M\xDCLLER L", 0 },
        { "STRASSE", "HAUPTSTRASSE", 0 },
        { "XYZ", "HAUPTSTRASSE", 1 },
        { "", "A", 0 },
        { "", "", 1 },
        { "A", "", 1 },
        { "HAUPTSTRASSEN", "HAUPTSTRASSE", 1 },
    };
    const FieldComparator& cmp = collation::containsComparator();
    for (const Case& c : cases)
        EXPECT_EQ(compareText(cmp, c.key, c.record), c.expected) << c.key << " in " << c.record;

    // The text comes first here and the sought part second. The result is an offset into the
    // folded text: in "HAUPTSTRASE" the part starts at 5. A miss returns the folded length, as
    // "ABC" with "D" gives 3.
    EXPECT_EQ(containsFolded("Hauptstra\xDF"
                             "e",
                  "STRASE"),
        5u);
    EXPECT_EQ(containsFolded("ABC", ""), 0u);
    EXPECT_EQ(containsFolded("", ""), 0u);
    EXPECT_EQ(containsFolded("ABC", "D"), 3u);
}

TEST(Collation, ContainsTestStopsAtColumnEnds)
{
    // Both texts fill their Text8 columns to the last byte, with no NUL, and the
    // columns end their heap buffers: the test must not read one byte further.
    auto key = std::make_unique<std::uint8_t[]>(8);
    auto record = std::make_unique<std::uint8_t[]>(8);
    // Seven letters match from byte 1 of the record; the key's last 'A' would have to match at
    // byte 8, just past the end. The answer must be a miss without that read.
    std::memcpy(key.get(), "AUPTSTRA", 8);
    std::memcpy(record.get(), "HAUPTSTR", 8);
    const FieldComparator& cmp = collation::containsComparator();
    EXPECT_EQ(cmp.compare({ key.get(), 8 }, { record.get(), 8 }), 1);
    // With the NULs the key has six letters and matches bytes 2 to 7, ending exactly at the
    // record's last byte.
    std::memcpy(key.get(), "UPTSTR\0\0", 8);
    EXPECT_EQ(cmp.compare({ key.get(), 8 }, { record.get(), 8 }), 0);
}

TEST(Collation, CollateCompareWeighsWideCharactersByTheirCodePageByte)
{
    auto sign = [](const char16_t* a, const char16_t* b) {
        const int r = collateCompare(a, b);
        return (r > 0) - (r < 0);
    };
    // The expected signs hold only for this code page, so the test stops here under another one.
    ASSERT_EQ(GetACP(), 1252u);
    // Š is byte 0x8A in 1252: after ~ (0x7E), before Œ (0x8C), as in an 8-bit table.
    EXPECT_EQ(sign(u"\u0160", u"~"), 1);
    EXPECT_EQ(sign(u"\u0160", u"\u0152"), -1);
    EXPECT_EQ(sign(u"\u0160KODA", u"\u0160koda"), 0);
    // Ł and đ have no byte in 1252 and order by code; in 1250 they are 0xA3 and 0xF0.
    EXPECT_EQ(sign(u"\u0141", u"\u0111"), 1);
    ASSERT_TRUE(platform::setACP(1250));
    // Now both letters have a byte and 0xA3 sorts before 0xF0, though their codes 0x141 and 0x111
    // order the other way.
    EXPECT_EQ(sign(u"\u0141", u"\u0111"), -1);
    EXPECT_EQ(sign(u"\u0141", u"\u4E00"), -1);
    // The checks since the change are EXPECTs, which do not return on failure, so this line is
    // still reached and later tests find 1252 again.
    ASSERT_TRUE(platform::setACP(1252));
}

// The comparators skip equal bytes eight at a time; every pair here must
// weigh as the byte loop does. The adversarial texts share long runs and
// differ (or end) at every position of a block, in bytes of equal weight
// (case, accents) and around the bytes that can fool a test for a NUL in a
// word (0x01, 0x80, 0xFF next to a NUL).
TEST(Collation, BlockSkipWeighsAsTheByteLoop)
{
    // The fixed seed repeats the same texts on each run, so the indices in a failure message can
    // be looked up again.
    std::mt19937 random(1214);
    const std::uint8_t alphabet[]
        = { 0, 1, 'A', 'a', 'B', 'b', 'S', sz, AUml, aUml, AGrave, 0x7F, 0x80, 0xFF };
    std::vector<std::vector<std::uint8_t>> texts;
    for (int t = 0; t < 400; ++t) {
        // Lengths run from 1 to 40, from less than one block to five whole ones.
        std::vector<std::uint8_t> s(1 + random() % 40);
        for (std::uint8_t& b : s)
            b = t < 200 ? alphabet[random() % sizeof alphabet] : std::uint8_t(random());
        texts.push_back(s);
    }
    const std::vector<std::uint8_t> base(40, 'M');
    // 24 positions cover three blocks of eight, and the base of 40 bytes leaves equal bytes behind
    // each of them.
    for (std::uint32_t at = 0; at < 24; ++at)
        for (std::uint8_t b : alphabet) {
            std::vector<std::uint8_t> s = base;
            s[at] = b;
            texts.push_back(s);
            if (at + 1 < s.size()) {
                s[at + 1] = b == 0 ? 0x01 : 0; // a NUL just after the difference, or a 0x01 after a NUL
                texts.push_back(s);
            }
        }
    std::size_t checked = 0;
    for (unsigned v = 0; v < collation::kVariants; ++v) {
        const FieldComparator& exactCmp = collation::exactComparator(v, FieldType::Text64);
        const FieldComparator& prefixCmp = collation::prefixComparator(v, FieldType::Text64);
        for (std::size_t i = 0; i < texts.size(); i += 3) {
            // The start moves with i (0 for i = 0, 1 for i = 3, 2 for i = 6), so the step of 5
            // does not pair each text with the same fifth of the list.
            for (std::size_t j = (i * 7) % 5; j < texts.size(); j += 5) {
                const std::vector<std::uint8_t>& a = texts[i];
                const std::vector<std::uint8_t>& b = texts[j];
                // Spans of unequal length are compared over the shorter one, and plainCompare must
                // not index past either.
                const std::uint32_t n = std::uint32_t(std::min(a.size(), b.size()));
                ASSERT_EQ(exactCmp.compare(
                              { a.data(), std::uint32_t(a.size()) }, { b.data(), std::uint32_t(b.size()) }),
                    plainCompare(v, false, a.data(), b.data(), n))
                    << "variant " << v << ", texts " << i << " and " << j;
                ASSERT_EQ(prefixCmp.compare(
                              { a.data(), std::uint32_t(a.size()) }, { b.data(), std::uint32_t(b.size()) }),
                    plainCompare(v, true, a.data(), b.data(), n))
                    << "variant " << v << ", texts " << i << " and " << j;
                ++checked;
            }
        }
    }
    // The 1072 texts give about 76000 pairs per variant; the bound catches loops that have shrunk
    // to almost nothing.
    EXPECT_GT(checked, 50000u);
}
