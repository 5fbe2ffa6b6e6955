// The advice records: fixed text fields, the entry list's lookups along a
// route, and the byte form of advices with its kind codes.
#include "guidance/advicerecords.h"

#include "platform/text/codepage.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/routecalc/routefixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both sides of a comparison become narrow UTF-8 strings, so they can be compared with plain
// literals, and gtest prints them as text when they differ.
std::string utf8(std::u16string_view text) { return platform::toUtf8(std::u16string(text)); }

// A route of elements with these links, 100 m each.
RouteCursorPtr routeOf(const std::vector<std::int32_t>& links)
{
    RouteElementVector elements;
    float x = 10.0F;
    for (std::int32_t link : links) {
        // The length is passed in as 100.0 and does not follow from the coordinates. The x step of
        // 0.001 merely gives each element its own point.
        elements.emplace_back(link, 100.0, 0, FloatPoint { x, 50.0F }, 50.0);
        x += 0.001F;
    }
    return testsupport::RouteFixture::fromElements(std::move(elements));
}

// The entry gets no routePosition. That is enough for the lookups, which compare link and
// nextLink, but such an entry would encode -1 for both links, because encodeAt takes them from the
// position.
AdviceEntry entryAt(std::int32_t link, std::int32_t nextLink, std::u16string text)
{
    AdviceEntry e;
    e.link = link;
    e.nextLink = nextLink;
    e.setAdviceText(std::move(text));
    return e;
}

// The cursor moved to the element with that link.
RouteCursorPtr cursorAt(const RouteCursorPtr& route, std::int32_t link)
{
    // The walk goes on a clone, so the route that was passed in stays where it is and can serve
    // the next case.
    RouteCursorPtr c = route->clone();
    // isValid() has to come first, because current() is read only while the cursor stands on an
    // element. If no element has the link, the loop runs off the end and returns an invalid
    // cursor; the lookup test uses 777 for just that.
    while (c->isValid() && c->current()->link != link)
        c->next();
    return c;
}

TEST(AdviceRecordsTest, FixedFieldsAreCutWithoutSplittingPairs)
{
    // A field of 64 units holds 63 units of text, as the last one is kept for the terminating
    // null. 70 units are therefore cut to 63.
    const std::u16string long70(70, u'a');
    std::u16string pairAtCut(62, u'b');
    pairAtCut += u"\U0001F600"; // units 62 and 63: the pair does not fit
    std::u16string pairFits(61, u'c');
    pairFits += u"\U0001F600"; // units 61 and 62
    struct Case {
        const char* name;
        // The size of the field including its terminating null, so 64 leaves room for 63 units and
        // 3 leaves room for 2.
        std::size_t units;
        std::u16string text;
        std::u16string stored;
    };
    // In the street type row with the pair, "A" and the two halves make 3 units, but only 2 fit.
    // Keeping the first half would leave a lone surrogate, which is not valid UTF-16, so the pair
    // goes as a whole and "A" remains.
    const Case cases[] = {
        { "short", 64, u"Hauptstraße", u"Hauptstraße" },
        { "exactly 63", 64, std::u16string(63, u'x'), std::u16string(63, u'x') },
        { "longer: 63 kept", 64, long70, std::u16string(63, u'a') },
        { "a pair across the cut is dropped whole", 64, pairAtCut, std::u16string(62, u'b') },
        { "a pair that fits stays", 64, pairFits, pairFits },
        { "stops at a null", 64, std::u16string(u"ab\0cd", 5), u"ab" },
        { "street type keeps 2", 3, u"Acx", u"Ac" },
        { "street type with a pair at the cut", 3, u"A\U0001F600", u"A" },
        { "empty", 64, u"", u"" },
    };
    for (const Case& c : cases) {
        // Filled with '#' and not with zeros, so that a copy which forgets the terminating null
        // cannot pass because a zero happened to follow the text.
        std::vector<char16_t> field(c.units + 1, u'#'); // one guard unit beyond the field
        copyAdviceText(field.data(), c.units, c.text);
        EXPECT_EQ(utf8(std::u16string(field.data())), utf8(c.stored)) << c.name;
        EXPECT_EQ(field[c.units], u'#') << c.name << ": wrote past the field";
    }
}

TEST(AdviceRecordsTest, NewEntryAndListBounds)
{
    // The values an entry has before anything fills it in. -1 is the manoeuvre code for "no
    // drawing known", and right-hand traffic is assumed until something says otherwise.
    const AdviceEntry fresh;
    EXPECT_EQ(fresh.manoeuvreCode, -1);
    EXPECT_EQ(fresh.rightHandTraffic, 1);
    EXPECT_FALSE(fresh.isValid());
    EXPECT_FALSE(fresh.routePosition);

    AdviceEntryList list;
    // The entry starts with a text of its own, so that the check after the failed get() shows that
    // the output is left alone and not cleared.
    AdviceEntry out = entryAt(1, 2, u"untouched");
    EXPECT_FALSE(list.get(0, out));
    EXPECT_EQ(utf8(out.adviceText), "untouched");

    list.append(entryAt(10, 20, u"a"));
    list.append(entryAt(20, 30, u"b"));
    // With two entries the valid indices are 0 and 1. -1 and 2 are the nearest ones outside on
    // either side, and 1 << 30 lies far beyond the list.
    const struct {
        std::int32_t index;
        bool found;
    } reads[] = { { -1, false }, { 0, true }, { 1, true }, { 2, false }, { 1 << 30, false } };
    for (const auto& r : reads) {
        AdviceEntry e = entryAt(0, 0, u"before");
        EXPECT_EQ(list.get(r.index, e), r.found) << r.index;
        if (!r.found) {
            EXPECT_EQ(utf8(e.adviceText), "before") << r.index;
        }
    }
    // set() outside the list is ignored: it neither adds an entry nor changes an existing one. The
    // size of 2 and the texts "a" and "B" below would show either.
    for (std::int32_t index : { -1, 2 })
        list.set(index, entryAt(0, 0, u"x"));
    list.set(1, entryAt(20, 30, u"B"));
    ASSERT_EQ(list.size(), 2U);
    list.get(0, out);
    EXPECT_EQ(utf8(out.adviceText), "a");
    list.get(1, out);
    EXPECT_EQ(utf8(out.adviceText), "B");
    list.clear();
    EXPECT_EQ(list.size(), 0U);
}

TEST(AdviceRecordsTest, CopiesSharePositionAndPictogramsButNotTheList)
{
    AdviceEntry a;
    a.routePosition = routeOf({ 1, 2, 3 });
    // The raw pointers serve to fill the objects and to compare addresses further down. They are
    // handed to the Ptr types, so the test does not delete them.
    auto* pictogram = new JunctionPictogram;
    pictogram->angle = 45.0F;
    auto* pictograms = new JunctionPictogramList;
    pictograms->records.push_back(JunctionPictogramPtr(pictogram));
    a.pictograms = JunctionPictogramListPtr(pictograms);

    AdviceEntry b = a;
    EXPECT_EQ(b.routePosition.get(), a.routePosition.get());
    ASSERT_TRUE(b.pictograms);
    // The copy has a list object of its own that holds the same records. Adding a record to one
    // copy's list is not seen in the other, but changing a record through either copy is seen in
    // both.
    EXPECT_NE(b.pictograms.get(), a.pictograms.get());
    EXPECT_EQ(b.pictograms->records.at(0).get(), pictogram);

    // Moving one copy's cursor moves the other's: walks go on a clone.
    b.routePosition->next();
    EXPECT_EQ(a.routePosition->current()->link, 2);
    // cloneAtPosition() starts where the shared cursor stands, at link 2. Its step to 3 leaves
    // both entries at 2.
    RouteCursorPtr walk = a.routePosition->cloneAtPosition();
    walk->next();
    EXPECT_EQ(walk->current()->link, 3);
    EXPECT_EQ(b.routePosition->current()->link, 2);
}

TEST(AdviceRecordsTest, FindNextAndFindPairWalkTheRoute)
{
    const RouteCursorPtr route = routeOf({ 10, 20, 30, 40, 50 });
    AdviceEntryList list;
    // The link alone is not enough for a match. On this route 20 is followed by 30, so an entry
    // for 20 to 99 is passed over although it comes first in the list.
    list.append(entryAt(20, 99, u"other junction"));
    list.append(entryAt(20, 30, u"at 20"));
    // Two entries for one junction: the earlier in the list is found. findPair must not offer this
    // one as the second advice, since its search goes on behind the junction already found.
    list.append(entryAt(20, 30, u"second of the same junction"));
    // The last element has no successor, which counts as next link -1, so an entry with -1 matches
    // there.
    list.append(entryAt(50, -1, u"at the last element"));

    struct Case {
        const char* name;
        std::int32_t from;
        bool pair;
        const char* first;
        const char* second;
    };
    // From 10, the step 10 to 20 has no entry and 20 to 30 gives "at 20". The search goes on from
    // 30, finds nothing for 30 to 40 and 40 to 50, and ends with the entry at 50. From 30 just
    // that last one is left, so the result is false although the first output has been filled.
    const Case cases[] = {
        { "both ahead", 10, true, "at 20", "at the last element" },
        { "from the first junction itself", 20, true, "at 20", "at the last element" },
        { "one ahead: first filled, second unchanged", 30, false, "at the last element", "unchanged" },
        { "the destination's junction is the last", 50, false, "at the last element", "unchanged" },
    };
    for (const Case& c : cases) {
        AdviceEntry first = entryAt(0, 0, u"unchanged");
        AdviceEntry second = entryAt(0, 0, u"unchanged");
        const RouteCursorPtr cursor = cursorAt(route, c.from);
        EXPECT_EQ(list.findPair(*cursor, first, second), c.pair) << c.name;
        EXPECT_EQ(utf8(first.adviceText), c.first) << c.name;
        EXPECT_EQ(utf8(second.adviceText), c.second) << c.name;
    }

    AdviceEntry out;
    const RouteCursorPtr off = cursorAt(route, 777);
    EXPECT_FALSE(off->isValid());
    EXPECT_FALSE(list.findNext(*off, out));
    // findNext moves the cursor it is given, as the check on link 30 shows. A caller that still
    // needs its position has to pass a clone.
    const RouteCursorPtr cursor = route->clone();
    ASSERT_TRUE(list.findNext(*cursor, out));
    EXPECT_EQ(cursor->current()->link, 30); // stands after the junction found
}

// A device root with an "encode.properties".
class AdviceEncodingTest : public ::testing::Test {
protected:
    // The counter that numbers decoded entries is static and outlives each list. It is reset
    // before the test, so that the numbers start at 0, and again afterwards, so that later tests
    // do not depend on this one.
    AdviceEncodingTest() { AdviceEntryList::resetDecodeCounterForTests(); }
    ~AdviceEncodingTest() override { AdviceEntryList::resetDecodeCounterForTests(); }

    // ASSERT_TRUE returns from the function without a value, so this helper has to return void.
    void writeCodes(std::string_view text) { ASSERT_TRUE(root.writeFile(u"\\encode.properties", text)); }

    testsupport::TempDeviceRoot root;
};

TEST_F(AdviceEncodingTest, PropertiesLines)
{
    AdviceEntryList list;
    // The file does not exist yet. A failed load must not count as loaded, or the second attempt
    // further down would have no effect.
    EXPECT_FALSE(list.loadEncodeProperties(u"\\encode.properties"));
    EXPECT_FALSE(list.codesLoaded());
    // The lines mix CRLF and LF ends, and the last has no line end at all. The value of 600 digits
    // gives no usable code, but "Last" shows that reading goes on correctly behind it.
    writeCodes("Turn.T_Street.Left=7\r\n"
               "Turn.T_Street.Left=8\r\n" // the first one counts
               "Big=300\n"
               "Commented=9 # a note\n"
               "#Hidden=10\n"
               "no equals sign\n"
               "\n"
               "Spaced = 11\n"
               "Long="
        + std::string(600, '1')
        + "\n"
          "Last=12");
    EXPECT_TRUE(list.loadEncodeProperties(u"\\encode.properties")); // tried again
    EXPECT_TRUE(list.codesLoaded());
    // 255 is the answer for a name without a usable code. 300 is cut to its low byte, 300 - 256 =
    // 44. The blank before '=' stays part of the name, hence "Spaced " with its blank, while the
    // blank before 11 does no harm. Upper and lower case are distinguished.
    const struct {
        const char16_t* name;
        int code;
    } codes[] = { { u"Turn.T_Street.Left", 7 }, { u"Big", 300 & 0xFF }, { u"Commented", 255 },
        { u"#Hidden", 255 }, { u"Hidden", 255 }, { u"no equals sign", 255 }, { u"Spaced ", 11 },
        { u"Long", 255 }, { u"Last", 12 }, { u"turn.t_street.left", 255 } };
    for (const auto& c : codes)
        EXPECT_EQ(list.codeOf(c.name), c.code) << utf8(c.name);
    EXPECT_EQ(utf8(list.nameOfCode(7)), "Turn.T_Street.Left");
    EXPECT_EQ(utf8(list.nameOfCode(300 & 0xFF)), ""); // a code above 255 is never found by its byte
    EXPECT_EQ(utf8(list.nameOfCode(255)), "");

    // Loaded once: a changed file is not read again.
    writeCodes("Other=1\n");
    EXPECT_TRUE(list.loadEncodeProperties(u"\\encode.properties"));
    // The load above reported true because a table is present, not because the new file was read:
    // "Other" is still unknown.
    EXPECT_EQ(list.codeOf(u"Other"), 255);
    EXPECT_EQ(utf8(AdviceEntryList::encodePropertiesPath(u"\\Storage Card\\Trekko")),
        "\\Storage Card\\Trekko\\ConfigFiles\\encode.properties");
}

// The shipped table of kinds: every kind keeps its code through encode and
// decode. (A table written "kind;code" gave every kind the code 255.)
TEST_F(AdviceEncodingTest, EveryShippedKindRoundTrips)
{
    std::ifstream in(TREKKO_GUIDANCE_DATA "/config/ConfigFiles/encode.properties", std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    writeCodes(bytes.str());
    AdviceEntryList list;
    ASSERT_TRUE(list.loadEncodeProperties(u"\\encode.properties"));
    std::istringstream lines(bytes.str());
    int kinds = 0;
    // The table is split here a second time, independently of the loader, so the expected code
    // does not come from the code under test. std::stoi stops at the first character that is no
    // digit, so a '\r' at the line's end does not matter.
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        const std::string kind = line.substr(0, eq);
        const int code = std::stoi(line.substr(eq + 1));
        AdviceEntry e;
        e.setAdviceText(platform::toWide(kind));
        e.routePosition = routeOf({ 5 });
        AdviceEntryList one;
        one.loadEncodeProperties(u"\\encode.properties");
        one.append(e);
        std::uint8_t buffer[kMaxEncodedAdviceBytes];
        const std::size_t n = one.encodeAt(0, buffer);
        ASSERT_GT(n, 0U) << kind;
        EXPECT_EQ(buffer[0], code) << kind;
        // The table of codes belongs to the list, so the decoding list has to load it as well.
        // Without it the code byte could not be turned back into a name and adviceText would be
        // empty.
        AdviceEntryList decoded;
        decoded.loadEncodeProperties(u"\\encode.properties");
        ASSERT_EQ(decoded.decodeAppend(buffer, n), 1) << kind;
        AdviceEntry d;
        decoded.get(0, d);
        EXPECT_EQ(utf8(d.adviceText), kind);
        ++kinds;
    }
    // Guards against a loop that checked nothing: an empty table would otherwise pass.
    EXPECT_GE(kinds, 13);
}

// The 29 bytes of an advice with empty texts, street type "Ac", no
// manoeuvre, flags clear, at the last element of the route (link 0x01020304).
std::vector<std::uint8_t> example29()
{
    // Numbers are stored low byte first, so link 0x01020304 becomes 04 03 02 01. A text is a
    // two-byte length and then its characters without a null, so an empty one takes two bytes. The
    // sum is 1 + 2 + 2 + 4 + 2 + 2 + 2 + 4 + 1 + 1 + 4 + 4 = 29.
    return {
        7, // kind code
        0, 0, // from street
        0, 0, // to street
        0xFF, 0xFF, 0xFF, 0xFF, // manoeuvre code -1
        0, 0, // route number ahead
        0, 0, // crossing route number
        0, 0, // next direction
        2, 0, 'A', 'c', // street type
        0, // flag 0
        0, // flag 1
        0x04, 0x03, 0x02, 0x01, // link
        0xFF, 0xFF, 0xFF, 0xFF, // next link -1
    };
}

TEST_F(AdviceEncodingTest, TheExampleRecordByteByByte)
{
    writeCodes("Turn.T_Street.Left=7\n");
    AdviceEntryList list;
    ASSERT_TRUE(list.loadEncodeProperties(u"\\encode.properties"));
    AdviceEntry e;
    e.setAdviceText(u"Turn.T_Street.Left");
    copyAdviceText(e.textBlock.streetType, u"Ac");
    // The cursor has to stand on the last element, as that is what gives -1 for the next link. The
    // entry's own link fields stay unset, because the encoder reads the position.
    e.routePosition = cursorAt(routeOf({ 5, 0x01020304 }), 0x01020304);
    list.append(e);

    std::uint8_t buffer[kMaxEncodedAdviceBytes];
    // A filler that differs from the expected bytes near the end, so that a write beyond the 29
    // bytes would show in the byte behind them.
    std::memset(buffer, 0xEE, sizeof buffer);
    const std::vector<std::uint8_t> expected = example29();
    ASSERT_EQ(list.encodeAt(0, buffer), expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + expected.size()), expected);
    EXPECT_EQ(buffer[expected.size()], 0xEE);
    // Without a buffer the answer is 1 and not 29, so the call cannot be used to ask for the size
    // needed. An index outside the list gives 0.
    EXPECT_EQ(list.encodeAt(0, nullptr), 1U);
    EXPECT_EQ(list.encodeAt(1, buffer), 0U);
    EXPECT_EQ(list.encodeAt(-1, buffer), 0U);

    // Decoded, it has the kind, the texts and the links, and no position: its
    // own byte form carries -1 for both links.
    AdviceEntryList decoded;
    decoded.loadEncodeProperties(u"\\encode.properties");
    EXPECT_EQ(decoded.decodeAppend(expected.data(), expected.size()), 1);
    ASSERT_EQ(decoded.size(), 1U);
    AdviceEntry d;
    decoded.get(0, d);
    EXPECT_EQ(utf8(d.adviceText), "Turn.T_Street.Left");
    // The manoeuvre name is not among the bytes. The decoder takes it from the middle part of the
    // kind's name, which it has looked up by the code 7.
    EXPECT_EQ(utf8(adviceTextOf(d.textBlock.manoeuvreName)), "T_Street");
    EXPECT_EQ(utf8(adviceTextOf(d.textBlock.streetType)), "Ac");
    EXPECT_EQ(d.manoeuvreCode, -1);
    EXPECT_EQ(d.link, 0x01020304);
    EXPECT_EQ(d.nextLink, -1);
    EXPECT_EQ(d.textBlock.flags, 0);
    EXPECT_FALSE(d.routePosition);
    std::vector<std::uint8_t> again = expected;
    // The two links are the last eight bytes, and -1 is four bytes of 0xFF. All the bytes before
    // them must come out unchanged.
    std::fill(again.end() - 8, again.end(), 0xFF);
    ASSERT_EQ(decoded.encodeAt(0, buffer), again.size());
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + again.size()), again);
}

TEST_F(AdviceEncodingTest, RoundTripOfLongTexts)
{
    writeCodes("Exit.Highway=3\n");
    AdviceEntryList list;
    list.loadEncodeProperties(u"\\encode.properties");
    AdviceEntry e;
    e.setAdviceText(u"Exit.Highway");
    const std::u16string longText = std::u16string(62, u'ä') + u"Zx"; // 64: cut to 63
    copyAdviceText(e.fromStreet, longText);
    // Ż, ł and the CJK sign lack a form in the code page.
    copyAdviceText(e.toStreet, u"Żółta \u4E2D" + std::u16string(56, u'z'));
    copyAdviceText(e.textBlock.routeNumberAhead, std::u16string(63, u'9'));
    copyAdviceText(e.textBlock.crossingRouteNumber, std::u16string(63, u'8'));
    copyAdviceText(e.textBlock.nextDirection, std::u16string(63, u'7'));
    copyAdviceText(e.textBlock.streetType, u"Xy");
    e.manoeuvreCode = 123456;
    e.textBlock.flags = 3;
    // The links 41 and 42 expected below come from this cursor, from its element and the one after
    // it.
    e.routePosition = routeOf({ 41, 42, 43 });
    list.append(e);
    std::uint8_t buffer[kMaxEncodedAdviceBytes];
    const std::size_t n = list.encodeAt(0, buffer);
    // Five texts of 63 bytes with their lengths take 5 * 65 = 325. The kind adds 1, the manoeuvre
    // code 4, the street type 4, the flags 2 and the links 8, together 344.
    EXPECT_EQ(n, kMaxEncodedAdviceBytes); // every text at its field's limit
    AdviceEntryList decoded;
    decoded.loadEncodeProperties(u"\\encode.properties");
    decoded.decodeAppend(buffer, n);
    ASSERT_EQ(decoded.size(), 1U);
    AdviceEntry d;
    decoded.get(0, d);
    EXPECT_EQ(utf8(adviceTextOf(d.fromStreet)), utf8(longText.substr(0, 63)));
    EXPECT_EQ(utf8(adviceTextOf(d.toStreet)), "?ó?ta ?" + std::string(56, 'z'));
    EXPECT_EQ(utf8(adviceTextOf(d.textBlock.routeNumberAhead)), std::string(63, '9'));
    EXPECT_EQ(utf8(adviceTextOf(d.textBlock.crossingRouteNumber)), std::string(63, '8'));
    EXPECT_EQ(utf8(adviceTextOf(d.textBlock.nextDirection)), std::string(63, '7'));
    EXPECT_EQ(utf8(adviceTextOf(d.textBlock.streetType)), "Xy");
    EXPECT_EQ(utf8(adviceTextOf(d.textBlock.manoeuvreName)), "Highway");
    EXPECT_EQ(d.manoeuvreCode, 123456);
    EXPECT_EQ(d.textBlock.flags, 3);
    EXPECT_EQ(d.link, 41);
    EXPECT_EQ(d.nextLink, 42);
}

// A record by hand whose texts are longer than their fields.
TEST_F(AdviceEncodingTest, DecodedTextsAreCutToTheirFields)
{
    // 100, 0 is the length 100, low byte first. The decoder has to skip all 100 bytes although it
    // keeps 63, and likewise 5 for the street type although it keeps 2. Otherwise the fields
    // behind them, code 1 and links 9 and 8, would be read from the middle of a text.
    std::vector<std::uint8_t> bytes { 255, 100, 0 };
    bytes.insert(bytes.end(), 100, 'S');
    bytes.insert(bytes.end(),
        { 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 'A', 'b', 'c', 'd', 'e', 1, 1, 9, 0, 0, 0, 8, 0, 0, 0 });
    AdviceEntryList list;
    list.decodeAppend(bytes.data(), bytes.size());
    ASSERT_EQ(list.size(), 1U);
    AdviceEntry d;
    list.get(0, d);
    EXPECT_EQ(utf8(adviceTextOf(d.fromStreet)), std::string(63, 'S'));
    EXPECT_EQ(utf8(adviceTextOf(d.textBlock.streetType)), "Ab");
    EXPECT_EQ(d.manoeuvreCode, 1);
    EXPECT_EQ(d.textBlock.flags, 3);
    EXPECT_EQ(d.link, 9);
    EXPECT_EQ(d.nextLink, 8);
    EXPECT_EQ(utf8(d.adviceText), ""); // no codes loaded: no name
}

TEST_F(AdviceEncodingTest, DecodedNamesAndItemIndices)
{
    writeCodes("a.b.c=1\na.b=2\nabc=3\n.x=4\n");
    AdviceEntryList source;
    source.loadEncodeProperties(u"\\encode.properties");
    // The name is the part between the first dot and the second, or up to the end if there is no
    // second. A kind without a dot gives the whole word. "unknown" has no code, is written as 255
    // and comes back without a name.
    const struct {
        const char16_t* kind;
        const char* manoeuvreName;
    } cases[] = { { u"a.b.c", "b" }, { u"a.b", "b" }, { u"abc", "abc" }, { u".x", "x" }, { u"unknown", "" } };
    for (const auto& c : cases) {
        AdviceEntry e;
        e.setAdviceText(c.kind);
        source.append(e);
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[kMaxEncodedAdviceBytes];
    for (std::int32_t i = 0; i < std::int32_t(source.size()); ++i) {
        const std::size_t n = source.encodeAt(i, buffer);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    AdviceEntryList decoded;
    decoded.loadEncodeProperties(u"\\encode.properties");
    decoded.decodeAppend(bytes.data(), bytes.size());
    decoded.decodeAppend(bytes.data(), bytes.size());
    ASSERT_EQ(decoded.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        AdviceEntry d;
        decoded.get(std::int32_t(i), d);
        const auto& c = cases[i % std::size(cases)];
        EXPECT_EQ(utf8(adviceTextOf(d.textBlock.manoeuvreName)), c.manoeuvreName) << i;
        // The five records are decoded twice, so the indices run from 0 to 9 and do not restart at
        // the second call. They begin at 0 because the fixture's constructor has reset the
        // counter.
        EXPECT_EQ(d.textBlock.itemIndex, std::int32_t(i)) << "the counter goes on across calls";
    }
}

TEST_F(AdviceEncodingTest, EveryTruncationKeepsTheWholeRecords)
{
    writeCodes("K=1\n");
    AdviceEntryList source;
    source.loadEncodeProperties(u"\\encode.properties");
    AdviceEntry e;
    e.setAdviceText(u"K");
    copyAdviceText(e.fromStreet, u"Ringstraße");
    copyAdviceText(e.textBlock.streetType, u"Ac");
    e.routePosition = routeOf({ 3, 4 });
    source.append(e);
    copyAdviceText(e.toStreet, u"Am Markt");
    source.append(e);
    std::vector<std::uint8_t> all;
    std::uint8_t buffer[kMaxEncodedAdviceBytes];
    const std::size_t first = source.encodeAt(0, buffer);
    all.insert(all.end(), buffer, buffer + first);
    // encodeAt fills the buffer while the arguments are being evaluated. The order among them does
    // not matter, as buffer is just an address there and its bytes are read once insert runs.
    all.insert(all.end(), buffer, buffer + source.encodeAt(1, buffer));

    for (std::size_t length = 0; length <= all.size(); ++length) {
        // Exactly `length` bytes on the heap, so that a read past them is seen.
        std::vector<std::uint8_t> cut(all.begin(), all.begin() + std::ptrdiff_t(length));
        cut.shrink_to_fit();
        AdviceEntryList list;
        // The return value is 1 for a cut record too, and even for no bytes at all, so the number
        // of decoded entries has to be taken from size().
        EXPECT_EQ(list.decodeAppend(length ? cut.data() : nullptr, length), 1);
        // The first record takes 29 + 10 = 39 bytes and the second 8 more, 47. Lengths 0 to 38
        // give no entry, 39 to 85 give one, and 86 gives both.
        const std::size_t whole = length == all.size() ? 2 : length >= first ? 1 : 0;
        ASSERT_EQ(list.size(), whole) << length;
        for (std::int32_t i = 0; i < std::int32_t(whole); ++i) {
            AdviceEntry d;
            list.get(i, d);
            EXPECT_EQ(utf8(adviceTextOf(d.fromStreet)), "Ringstraße") << length;
        }
    }
}

} // namespace
