// The names file: records in every read mode, records cut by the end of the
// file (also read through a container), and the title case of names.
#include "mapdata/storage/namesfile.h"
#include "mapdata/storage/sfsregistry.h"
#include "mapdata/storage/titlecase.h"
#include "testsupport/mapdata/nameswriter.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using testsupport::NamePiece;
using testsupport::NamesFileWriter;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Members are destroyed in reverse order: the cache handle goes first, then the mount, and the
// directory with the files last.
class NamesFileTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::SfsTestMount sfs;
    BlockCacheHandle cache = BlockCache::create(256);

    // The assertion returns from this helper alone. After a failed write the test is marked as
    // failed but runs on into its own open().
    void write(const Bytes& bytes, std::u16string_view path = u"\\maps\\de.nam")
    {
        ASSERT_TRUE(root.writeFile(path, std::string(bytes.begin(), bytes.end())));
    }
};

TEST_F(NamesFileTest, ReadsRecordsInEveryMode)
{
    NamesFileWriter w;
    // The literal is split because a hex escape takes as many hex digits as follow it: "\xDFe"
    // would be read as one escape and swallow the final e.
    const std::uint32_t plain = w.add({ { "Hauptstra\xDF"
                                          "e",
        3 } });
    // The '/' argument puts a slash in front of the piece's text. That marker shows up in
    // readFull() below, while the slash inside "Bozen/Bolzano" is ordinary text.
    const std::uint32_t slash = w.add({ { "Bozen/Bolzano", 1 } }, '/');
    const std::uint32_t noSlash = w.add({ { "Berlin", 1 } });
    const std::uint32_t noSlashPieces = w.add({ { "Berlin", 1 }, { "Berlin-Mitte", 1 } });
    const std::uint32_t numbered = w.add({ { "Umgehung", 1 }, { "B 42", 1 }, { "/B 42", 1 } });
    const std::uint32_t twoNumbers = w.add({ { "/A 9", 1 }, { "Autobahn", 1 }, { "/E 51", 1 } });
    const std::uint32_t slashAndNumber = w.add({ { "Brenner/A7/E45", 1 }, { "/B 3", 1 } });
    const std::uint32_t parts = w.add({ { "Frankfurt~FFM\\Frankfurt am Main", 2 }, { "Francfort", 5 } });
    ASSERT_NE(parts, 0xFFFFFFFFu);
    write(w.bytes());
    NamesFile names(cache);
    // The path has no extension; open() finds the de.nam that write() stored.
    ASSERT_TRUE(names.open(u"\\maps\\de"));
    ASSERT_TRUE(names.isOpen());

    std::u16string out;
    ASSERT_TRUE(names.readPlain(plain, out, false));
    EXPECT_EQ(out, u"Hauptstra\u00DFe");
    // A piece that begins with a slash: plainly and after the slash alike.
    ASSERT_TRUE(names.readPlain(slash, out, false));
    EXPECT_EQ(out, u"Bozen/Bolzano");
    // With true the name ends at the first slash after the marker, so "/Bozen/Bolzano" gives
    // "Bozen". The same flag ends "Frankfurt~FFM" before the tilde further down.
    ASSERT_TRUE(names.readPlain(slash, out, true));
    EXPECT_EQ(out, u"Bozen");
    ASSERT_TRUE(names.readAfterSlash(slash, out));
    EXPECT_EQ(out, u"Bozen/Bolzano");
    // Several pieces do not make a second name; without a slash in the record the read reports
    // false.
    EXPECT_FALSE(names.readAfterSlash(noSlash, out));
    EXPECT_FALSE(names.readAfterSlash(noSlashPieces, out));
    // Road numbers stored as pieces of their own after the name and its
    // alternatives; the second name collects them.
    ASSERT_TRUE(names.readAfterSlash(numbered, out));
    // Of the two "B 42" pieces the one with the leading slash counts. The unmarked piece is an
    // alternative, so the number does not appear twice.
    EXPECT_EQ(out, u"B 42");
    ASSERT_TRUE(names.readAfterSlash(twoNumbers, out));
    // Marked pieces are joined with a slash in record order, and the unmarked "Autobahn" between
    // them is passed over.
    EXPECT_EQ(out, u"A 9/E 51");
    ASSERT_TRUE(names.readAfterSlash(slashAndNumber, out));
    // The first piece gives what follows its first slash, "A7/E45", and the marked piece "/B 3" is
    // then appended.
    EXPECT_EQ(out, u"A7/E45/B 3");
    ASSERT_TRUE(names.readPlain(numbered, out, true));
    EXPECT_EQ(out, u"Umgehung");
    ASSERT_TRUE(names.readFull(slash, out));
    EXPECT_EQ(out, u"/Bozen/Bolzano"); // list mode keeps the marker

    ASSERT_TRUE(names.readPlain(parts, out, true));
    EXPECT_EQ(out, u"Frankfurt");
    ASSERT_TRUE(names.readFull(parts, out));
    // The pieces are joined with a backslash, the same character that separates alternatives
    // inside a piece, and the "~FFM" part stays in.
    EXPECT_EQ(out, u"Frankfurt~FFM\\Frankfurt am Main\\Francfort");
    std::vector<NameAlternative> alternatives;
    ASSERT_TRUE(names.readAlternatives(parts, alternatives));
    // Two pieces give three alternatives because the first is split at its backslash; the text
    // from the tilde on is left out of the result.
    ASSERT_EQ(alternatives.size(), 3u);
    EXPECT_EQ(alternatives[0].text, u"Frankfurt");
    // Alternatives from the first piece carry its language plus 100, so 2 becomes 102 for both
    // halves. The later piece keeps its plain 5.
    EXPECT_EQ(alternatives[0].language, 102u);
    EXPECT_EQ(alternatives[1].text, u"Frankfurt am Main");
    EXPECT_EQ(alternatives[1].language, 102u);
    EXPECT_EQ(alternatives[2].text, u"Francfort");
    EXPECT_EQ(alternatives[2].language, 5u);
    ASSERT_TRUE(names.readSecondary(parts, 0, out));
    EXPECT_EQ(out, u"FFM");
    // A missing tilde part is not a failure: the call succeeds and empties the text left from the
    // call before.
    ASSERT_TRUE(names.readSecondary(parts, 1, out));
    EXPECT_EQ(out, u"");

    Bytes raw;
    ASSERT_TRUE(names.readRaw(noSlash, raw));
    // The raw form runs from the length byte through the closing "|": length 6, six letters,
    // language 1, terminator.
    EXPECT_EQ(raw, (Bytes { 6, 'B', 'e', 'r', 'l', 'i', 'n', 1, '|' }));

    EXPECT_FALSE(names.readPlain(names::kNoName, out, false));
    EXPECT_FALSE(names.readAlternatives(names::kNoName, alternatives));
    EXPECT_FALSE(names.readSecondary(names::kNoName, 0, out));
    EXPECT_FALSE(names.readRaw(names::kNoName, raw));
    names.close();
    EXPECT_FALSE(names.isOpen());
    // The offset is still a valid one; the read fails because the file is closed.
    EXPECT_FALSE(names.readPlain(plain, out, false));
}

TEST_F(NamesFileTest, TwoPiecesAsLiteralBytes)
{
    // Each piece is a length byte, that many Latin-1 characters and a language byte; "|" ends the
    // record. Here 5 and 7 frame "Kölne", and 6 and 3 frame "Cologn".
    Bytes file = { 5, 'K', 0xF6, 'l', 'n', 'e', 7, 6, 'C', 'o', 'l', 'o', 'g', 'n', 3, '|' };
    file.resize(names::kPageSize, 0);
    write(file);
    NamesFile names(cache);
    ASSERT_TRUE(names.open(u"\\maps\\de"));
    std::u16string out;
    ASSERT_TRUE(names.readFull(0, out));
    EXPECT_EQ(out, u"K\u00F6lne\\Cologn");
    std::vector<NameAlternative> list;
    ASSERT_TRUE(names.readAlternatives(0, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, u"K\u00F6lne");
    EXPECT_EQ(list[0].language, 107u);
    EXPECT_EQ(list[1].text, u"Cologn");
    EXPECT_EQ(list[1].language, 3u);
}

TEST_F(NamesFileTest, RecordsRunAcrossPagesAndStopAtTheEndOfTheFile)
{
    // A record that starts near the end of page 0 continues on page 1.
    Bytes file(names::kPageSize - 4, 'x');
    // The record is 15 bytes long. Four of them, the length and "Ber", end page 0 and the other
    // eleven open page 1, so the first piece itself is split.
    const Bytes record = { 6, 'B', 'e', 'r', 'l', 'i', 'n', 1, 4, 'B', 'o', 'n', 'n', 2, '|' };
    file.insert(file.end(), record.begin(), record.end());
    write(file); // a short last page
    NamesFile names(cache);
    ASSERT_TRUE(names.open(u"\\maps\\de"));
    std::u16string out;
    ASSERT_TRUE(names.readFull(names::kPageSize - 4, out));
    EXPECT_EQ(out, u"Berlin\\Bonn");

    // Cut inside the second piece: only the first piece remains; no "|".
    Bytes cut(record.begin(), record.begin() + 11);
    // Eleven bytes keep the first piece (8), the second length byte and "Bo". That length promises
    // four letters and two are left, so the piece is dropped whole instead of being shortened.
    write(cut);
    // The same path now holds a shorter file; pages of the earlier image must not answer the reads
    // below.
    cache->clear();
    ASSERT_TRUE(names.open(u"\\maps\\de"));
    ASSERT_TRUE(names.readFull(0, out));
    EXPECT_EQ(out, u"Berlin");
    Bytes raw;
    // readFull() accepts a record that the file's end cuts off, but readRaw() needs the closing
    // "|".
    EXPECT_FALSE(names.readRaw(0, raw));
    EXPECT_FALSE(names.readPlain(9000, out, false));
}

TEST_F(NamesFileTest, CutRecordReadThroughAContainer)
{
    const Bytes record = { 6, 'B', 'e', 'r', 'l', 'i', 'n', 1, 4, 'B', 'o', 'n', 'n', 2 }; // no "|"
    Bytes nam(names::kPageSize - 3, 'x');
    nam.insert(nam.end(), record.begin(), record.end());
    NamesFile names(cache);
    EXPECT_FALSE(names.open(u"\\maps\\de")); // nothing mounted yet
    // The names file exists solely inside the container, so the same open() that failed above can
    // succeed only through the mount.
    ASSERT_TRUE(sfs.mount(
        root, u"\\maps\\maps.sfs", { { "de.nam", std::string(nam.begin(), nam.end()) } }, *sfsRegistry()));
    ASSERT_TRUE(sfsRegistryAvailable(sfsRegistry()));
    ASSERT_TRUE(names.open(u"\\maps\\de"));
    std::u16string out;
    ASSERT_TRUE(names.readFull(names::kPageSize - 3, out));
    // The second piece is complete here and just the terminator is missing, so both pieces are
    // returned, unlike in the cut inside a piece above.
    EXPECT_EQ(out, u"Berlin\\Bonn");
    Bytes raw;
    EXPECT_FALSE(names.readRaw(names::kPageSize - 3, raw));
    std::vector<NameAlternative> list;
    ASSERT_TRUE(names.readAlternatives(names::kPageSize - 3, list));
    EXPECT_EQ(list.size(), 2u);
    names.close();
}

TEST_F(NamesFileTest, RegistryIsMadeOnFirstUseAndUnmountsWhenReset)
{
    const SfsRegistryPtr first = sfsRegistry();
    ASSERT_TRUE(first);
    EXPECT_EQ(sfsRegistry().get(), first.get());
    EXPECT_FALSE(sfsRegistryAvailable(first)); // bound, nothing mounted
    ASSERT_TRUE(sfs.mount(root, u"\\maps\\maps.sfs", { { "x.nam", "x" } }, *sfsRegistry()));
    EXPECT_TRUE(sfsRegistryAvailable(first));
    EXPECT_TRUE(SfsLibrary::isMounted(*first, u"\\maps\\maps.sfs"));

    // The reset gives up the shared registry's own reference. The copy held in first keeps the old
    // table and its mounts alive.
    resetSfsRegistryForTests();
    EXPECT_TRUE(SfsLibrary::isMounted(*first, u"\\maps\\maps.sfs")); // still in use here
    const SfsRegistryPtr second = sfsRegistry();
    // Because first still holds the old table, its address cannot be reused, which makes comparing
    // the pointers meaningful.
    EXPECT_NE(second.get(), first.get());
    EXPECT_FALSE(sfsRegistryAvailable(second));
}

TEST(TitleCase, NamesAsShown)
{
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    // A capital follows a space, hyphen, opening parenthesis, comma, slash, backslash or
    // semicolon, and other letters become small, umlauts included. A leading "a" plus d, k or s
    // and a space becomes a capital pair if more text follows.
    const Case cases[] = {
        { u"K\u00D6LN-DEUTZ", u"K\u00F6ln-Deutz" },
        { u"ak frankfurt", u"AK Frankfurt" },
        { u"AS M\u00DCNCHEN-NORD", u"AS M\u00FCnchen-Nord" },
        { u"ad x", u"AD X" },
        { u"ab c", u"Ab C" }, // only d, k and s
        { u"ak ", u"Ak " }, // three characters are too few
        { u"st. p\u00D6lten (n\u00D6),x/y\\z;w", u"St. P\u00F6lten (N\u00F6),X/Y\\Z;W" },
        { u"", u"" },
    };
    for (const Case& c : cases) {
        std::u16string copy;
        EXPECT_EQ(TitleCaseCopy(copy, c.in.c_str(), nullptr), c.out);
        std::u16string inPlace = c.in;
        // A null end pointer means the text runs to its terminating zero, which data() guarantees.
        // The length does not change, so the string can be compared directly.
        normalizeName(inPlace.data(), nullptr);
        EXPECT_EQ(inPlace, c.out);
    }
    // The end pointer bounds both.
    std::u16string text = u"BAD HOMBURG";
    // Three characters cover "BAD"; the rest must keep its capitals.
    normalizeName(text.data(), text.data() + 3);
    EXPECT_EQ(text, u"Bad HOMBURG");
    std::u16string copy = u"old";
    EXPECT_EQ(TitleCaseCopy(copy, text.c_str(), text.c_str() + 3), u"Bad");
    EXPECT_EQ(TitleCaseCopy(copy, nullptr, nullptr), u"");
}

} // namespace
