/*
 * Checks what a database answers from written location and event tables: lookups, chains, links,
 * texts and the handling of tables that do not fit. The database tests take a table set from the
 * fixture, change what they need, have it written as plain files or in containers, and only then
 * open a database on it, since the answers come from what was written. describe turns the answers
 * into one text, so that differently stored tables can be compared as strings. The last test
 * replaces the fixture's events with the full list of the shared data.
 */
#include "tmcfixture.h"

#include <cstring>
#include <filesystem>
#include <sstream>

namespace {

using namespace tmctest;

TEST(TmcLocationId, SplitsBackIntoItsParts)
{
    // The id is put together in decimal: (1 * 100 + 10) * 100000 + 42 = 11000042. The table takes
    // two digits and the code five, so the parts can be separated again.
    const std::uint32_t id = TmcMakeLocationId(1, 10, 42);
    EXPECT_EQ(id, 11000042U);
    EXPECT_EQ(TmcIdCountry(id), 1U);
    EXPECT_EQ(TmcIdTable(id), 10U);
    EXPECT_EQ(TmcIdCode(id), 42U);
    // The largest parts give 156365535, which still fits 32 bits. The code stays below 100000 and
    // so cannot run into the digits of the table.
    EXPECT_EQ(TmcIdCode(TmcMakeLocationId(15, 63, 65535)), 65535U);
}

TEST(TmcEventContainer, ByLanguage)
{
    // 7 and 8 share the English container with 1, and numbers such as 0 and 42 get the English
    // name as well.
    for (int language : { 1, 7, 8, 0, 42 })
        EXPECT_EQ(std::u16string(TmcEventContainerName(language)), u"Events_Eng.SFS") << language;
    EXPECT_EQ(std::u16string(TmcEventContainerName(2)), u"Events_Ger.SFS");
    EXPECT_EQ(std::u16string(TmcEventContainerName(9)), u"Events_Dnk.SFS");
}

std::string refsText(const std::vector<TmcLinkRef>& refs)
{
    std::ostringstream out;
    // std::hex stays set on a stream, so std::dec must follow the element or the three values
    // would be printed in hex too. Element 100 with direction code 8 and no values reads
    // "80000064:-1:-1:-1 ", and the blank after the last link belongs to the text.
    for (const TmcLinkRef& r : refs)
        out << std::hex << r.element << std::dec << ":" << r.values[0] << ":" << r.values[1] << ":"
            << r.values[2] << " ";
    return out.str();
}

// Everything the database answers for the fixture, as one text.
std::string describe(ITmcLocationDatabase& db)
{
    std::ostringstream out;
    for (std::uint32_t id : { R, Q, P, L, A, B, C }) {
        TmcLocationPtr l = db.location(id);
        // A missing location becomes part of the text, so a layout that loses a row shows up as a
        // difference from the reference and not as a null access.
        if (!l) {
            out << id << " missing\n";
            continue;
        }
        // The start value 9 would stay visible in the text if an accessor returned true without
        // writing; C, for example, must read 030.
        std::uint8_t cls = 9, type = 9, sub = 9;
        EXPECT_TRUE(l->locationClass(cls) && l->locationType(type) && l->locationSubtype(sub));
        out << l->id() << " " << int(l->countryCode()) << "/" << int(l->tableNumber()) << " " << int(cls)
            << int(type) << int(sub) << " [" << l->roadNumber() << "|" << l->roadName() << "|"
            << l->firstName() << "|" << l->secondName() << "] area " << l->areaRef() << " " << l->areaName()
            << " line " << l->lineRef();
        // The results stand directly behind their labels. "chain11,10100022" is the positive
        // direction, success and one id; "links20" is extent 2, failure and no rows.
        for (bool positive : { true, false }) {
            std::vector<std::uint32_t> ids;
            out << " chain" << positive << l->chain(positive, 3, ids);
            for (auto i : ids)
                out << "," << i;
            for (int extent : { 0, 1, 2 }) {
                std::vector<TmcLinkRef> refs;
                out << " links" << extent << l->links(positive, extent, refs, false, false) << " "
                    << refsText(refs);
            }
        }
        out << "\n";
    }
    for (std::uint16_t code : { 1, 101, 401, 128, 2047, 9 }) {
        TmcEventPtr e = db.event(code);
        if (!e) {
            out << code << " no event\n";
            continue;
        }
        // The casts keep eight-bit values from being printed as characters. The six properties
        // follow each other without a separator, so 7, 7, 8, 9, 10 and 11 of event 101 read
        // 77891011.
        out << e->code() << " " << e->text() << " " << e->updateClass() << " " << e->updateClassName() << " "
            << e->isCancellation() << e->isUnidirectional() << " " << int(e->property133())
            << int(e->property133Again()) << int(e->property134()) << int(e->property135())
            << int(e->property136()) << int(e->property137()) << "\n";
    }
    return out.str();
}

TEST_F(TmcTables, EveryLayoutPlainAndInContainersGivesTheSameAnswers)
{
    // Holds the text of the first of the twelve rounds: type layout 0, cookie layout 0, plain
    // files. That layout has no row values, so the reference shows -1 for them.
    std::string reference;
    for (int typeLayout : { 0, 1 }) {
        for (int cookieLayout : { 0, 1, 2 }) {
            for (bool containers : { false, true }) {
                SCOPED_TRACE(testing::Message() << typeLayout << cookieLayout << containers);
                // Both folders are emptied before each write. Plain files left from one round
                // could otherwise answer in the next one and hide a container that cannot be read.
                std::filesystem::remove_all(root.path() + "/maps");
                std::filesystem::remove_all(root.path() + "/data");
                auto w = tableSet();
                w.typeLayout = typeLayout;
                w.cookieLayout = cookieLayout;
                write(w, containers);
                TmcLocationDatabasePtr db = openDb();
                ASSERT_TRUE(db->isOpen());
                std::string text = describe(*db);
                if (cookieLayout == 2) {
                    // The three values of each row come with layout 2 only.
                    EXPECT_NE(text.find("80000064:1:2:3"), std::string::npos);
                    // Brings layout 2 to the form of the other layouts so that the rest can be
                    // compared. The inner loop ends because the replacement does not contain the
                    // text searched for.
                    for (const char* v : { ":1:2:3", ":4:5:6", ":0:0:0" })
                        for (std::size_t at; (at = text.find(v)) != std::string::npos;)
                            text.replace(at, std::strlen(v), ":-1:-1:-1");
                }
                if (reference.empty())
                    reference = text;
                // The first round compares the reference with itself. As the later rounds must
                // equal it, the searches after the loops speak for all layouts.
                EXPECT_EQ(text, reference);
                db->close();
                EXPECT_FALSE(db->isOpen());
            }
        }
    }
    // The links of the chain A -> B -> C: A's first-location rows (d 0), B's
    // inner rows (d 0, 2), C's closing row (d 2); extent 1 at the chain end
    // C finds no neighbour.
    EXPECT_NE(
        reference.find("links21 80000064:-1:-1:-1 800000c8:-1:-1:-1 a00000c9:-1:-1:-1 a000012c:-1:-1:-1"),
        std::string::npos)
        << reference;
    // C has class 0, type 3, subtype 0, no area and the line L. It ends the chain in the positive
    // direction: the chain holds C alone although 3 was passed, and links succeeds for extent 0
    // only.
    EXPECT_NE(
        reference.find("10100022 1/1 030 [||Bad Berneck|] area 0  line 10100010 chain11,10100022 links01 "
                       "a000012c:-1:-1:-1  links10  links20 "),
        std::string::npos)
        << reference;
    EXPECT_NE(reference.find("9 no event"), std::string::npos);
    EXPECT_NE(
        reference.find("10100003 1/1 200 [||Bayreuth|] area 10100002 Oberfranken line 0"), std::string::npos)
        << reference;
    EXPECT_NE(reference.find("101 stationary traffic 1 Traffic 01 77891011"), std::string::npos) << reference;
}

TEST_F(TmcTables, DirectionFreeLinksAndAnyDirection)
{
    auto w = tableSet();
    // Takes a single row out of the list, so the null answer below shows that a lookup needs the
    // exact code and does not settle for a neighbouring row.
    std::erase_if(w.events, [](const auto& e) { return e.code == 2047; });
    write(w, false);
    TmcLocationDatabasePtr db = openDb();
    EXPECT_FALSE(db->event(2047));
    TmcLocationPtr c = db->location(C);
    ASSERT_TRUE(c);
    // Every row with anyDirection; flags 5 (kind 1, direction class 1) gives
    // the code 5, or bit 31 alone for a direction-free message.
    std::vector<TmcLinkRef> refs;
    ASSERT_TRUE(c->links(false, 0, refs, true, false));
    EXPECT_EQ(refsText(refs), "a000012c:-1:-1:-1 5000012d:-1:-1:-1 8000012e:-1:-1:-1 ");
    refs.clear();
    // With the last argument set, the leading digits a and 5 both become 8, while the elements 300
    // to 302 (12c to 12e) and their order stay the same.
    ASSERT_TRUE(c->links(false, 0, refs, true, true));
    EXPECT_EQ(refsText(refs), "8000012c:-1:-1:-1 8000012d:-1:-1:-1 8000012e:-1:-1:-1 ");
    // Appends to what the output held; a location without chain row leaves it.
    std::vector<std::uint32_t> ids { 7 };
    EXPECT_FALSE(db->location(P)->chain(true, 1, ids));
    EXPECT_EQ(ids, std::vector<std::uint32_t> { 7 });
}

TEST_F(TmcTables, MapFolderWithTrailingBackslashAndLanguages)
{
    auto w = tableSet();
    write(w, true, 2);
    TmcLocationDatabasePtr db = CreateTmcLocationDatabase(cache);
    // The tables were written for language 2 only. The failed open must leave the object closed
    // but usable, since the same object is opened with the right language next.
    EXPECT_FALSE(db->open(kMap, kTmc, 1)); // no "Events_Eng.SFS"
    EXPECT_FALSE(db->isOpen());
    EXPECT_TRUE(db->open(std::u16string(kMap) + u"\\", std::u16string(kTmc) + u"\\", 2));
    EXPECT_TRUE(db->location(A));
    write(w, true, 1);
    for (int language : { 1, 7, 8 }) {
        // Opens again without a close in between, over tables written since the last open. The
        // folder of the map has a trailing backslash here and the other one has none; both
        // spellings must work.
        EXPECT_TRUE(db->open(std::u16string(kMap) + u"\\", kTmc, language)) << language;
        EXPECT_EQ(db->event(401)->text(), "closed");
    }
}

TEST_F(TmcTables, ColumnFaultsLeaveTheDatabaseClosed)
{
    using Fault = testsupport::TmcTableSetWriter::Fault;
    // Each fault is tried as plain files and in containers, eight cases in all. The folders are
    // emptied each time so that tables of an earlier case cannot be read instead.
    for (Fault fault : { Fault::TypeWrongColumnType, Fault::TypeExtraColumn, Fault::CookieExtraColumn,
             Fault::EventsWrongColumnType }) {
        for (bool containers : { false, true }) {
            std::filesystem::remove_all(root.path() + "/maps");
            std::filesystem::remove_all(root.path() + "/data");
            auto w = tableSet();
            w.typeLayout = 1;
            w.fault = fault;
            write(w, containers);
            TmcLocationDatabasePtr db = CreateTmcLocationDatabase(cache);
            EXPECT_FALSE(db->open(kMap, kTmc, 1)) << int(fault) << containers;
            EXPECT_FALSE(db->isOpen());
            // A lookup in a database that failed to open gives null, so a caller can ask without
            // checking isOpen first.
            EXPECT_FALSE(db->location(A));
        }
    }
}

TEST_F(TmcTables, FullTextColumnsAreCutAtTheColumnWidth)
{
    auto w = tableSet();
    // Each string fills its column to the last byte, 8, 64 or 128, which leaves no room for a
    // terminating zero. The reader has to stop at the column width, or the text would go on into
    // the bytes behind it.
    const std::string n8(8, 'N'), n64(64, 'F'), n128(128, 'E');
    w.locations[4].roadNumber = n8;
    w.locations[4].firstName = n64;
    w.locations[4].secondName = n64;
    w.locations[4].roadName = n64;
    w.events[0].text = n128;
    w.classNames[0].name = n64;
    // The last rows of their tables, so a read past the column would leave the page.
    w.locations[4].id = kBase + 60000;
    write(w, false);
    TmcLocationDatabasePtr db = openDb();
    TmcLocationPtr l = db->location(kBase + 60000);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->roadNumber(), n8);
    EXPECT_EQ(l->firstName(), n64);
    EXPECT_EQ(l->secondName(), n64);
    EXPECT_EQ(l->roadName(), n64);
    EXPECT_EQ(db->event(1)->text(), n128);
    EXPECT_EQ(db->event(1)->updateClassName(), n64);
}

TEST_F(TmcTables, EventListOfTheSharedData)
{
    const std::string path = std::string(TREKKO_SHARED_DATA) + "/tmc/EL.DAT";
    // Without the list the test is skipped and not failed, so the other tests still give a result
    // where the shared data is absent.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no " << path;
    auto w = tableSet();
    // The fixture's own events are dropped first, so the count below is that of the loaded rows
    // alone.
    w.events.clear();
    ASSERT_TRUE(testsupport::LoadEventList(path, w.events));
    EXPECT_EQ(w.events.size(), 1552U); // every row of the list but its header
    write(w, true);
    TmcLocationDatabasePtr db = openDb();
    EXPECT_EQ(db->event(401)->updateClass(), 5U);
    EXPECT_EQ(db->event(2047)->updateClass(), 31U);
    EXPECT_FALSE(db->event(3));
    // Texts without a quantifier, and which silent rows cancel.
    const struct {
        std::uint16_t code;
        const char* text;
        bool cancels;
    } rows[] = {
        { 401, "closed", false },
        { 101, "stationary traffic", false },
        { 803, "construction work", false }, // "$Q sets of construction work"
        { 108, "queuing traffic", false }, // "... with average speeds $Q"
        { 128, "message cancelled", true },
        { 1585, "message cancelled", true },
        { 2047, "(null message)", true }, // cancels all at location 65535
        { 2041, "nothing to report", false },
        { 1909, "alarm call: important new information on this frequency follows now in normal programme",
            false },
    };
    for (const auto& r : rows) {
        TmcEventPtr e = db->event(r.code);
        // Stops at the first code that is not found, because the next checks use the pointer.
        ASSERT_TRUE(e) << r.code;
        EXPECT_EQ(e->text(), r.text) << r.code;
        EXPECT_EQ(e->isCancellation(), r.cancels) << r.code;
    }
    // The texts with a quantifier, kept beside the ones without (the longest
    // pair of the list among them).
    const struct {
        std::uint16_t code;
        int type; // -1: none
        const char* text;
    } quantified[] = {
        { 803, 0, "$Q sets of construction work" },
        { 108, 4, "queuing traffic with average speeds $Q" },
        { 567, 0, "carriageway reduced from $Q lanes to three lanes. Danger of stationary traffic" },
        { 404, 8, "no through traffic for heavy lorries over $Q" },
        { 401, -1, "" },
    };
    for (const auto& q : quantified) {
        // 99 is none of the expected types, so it shows whether quantifierText wrote the type. For
        // 401 the call must return false, and its outputs are not looked at.
        std::uint8_t type = 99;
        std::string text;
        EXPECT_EQ(db->event(q.code)->quantifierText(type, text), q.type >= 0) << q.code;
        if (q.type >= 0) {
            EXPECT_EQ(type, q.type) << q.code;
            EXPECT_EQ(text, q.text) << q.code;
        }
    }
    int withQuantifier = 0;
    // Asks the database for each loaded row by its code and uses the result unchecked, so the loop
    // also depends on every row having survived the writing. 833 of the 1552 rows have a
    // quantifier text.
    for (const auto& e : w.events) {
        std::uint8_t type = 0;
        std::string text;
        withQuantifier += db->event(e.code)->quantifierText(type, text) ? 1 : 0;
    }
    EXPECT_EQ(withQuantifier, 833); // every row whose TEXT holds "$Q"
}

} // namespace
