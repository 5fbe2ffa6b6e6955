// The table generator: a description read back through the location database
// (plain and in containers, two languages), its refusals, repeatable output,
// and the sample recording's message list over the made-up Austrian tables.
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/platform/toolrun.h"
#include "testsupport/traffic/rdscapturereader.h"
#include "tmcfixture.h"
#include "tools/tmcgen/generator.h"
#include "traffic/rdstmcdecoder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace tmctest;

// The text covers several rules at once: location 61 names 62 before it is described, the elements
// come out of order, and event 2047 gives its languages in the reverse of the declared order. In
// "chain 0 62" the first number is the negative neighbour and the second the positive one, with 0
// for none. Element layout 2 is needed because the values 1 2 3 are read back below.
const char kTown[] = R"(# a small set
table D 2
languages Eng Ger
layout elements 2
location 50 area type 3 name "Gau"
location 60 linear type 1 name "Ringstraße" road "Ringstraße" number "B 7" area 50
location 61 point type 1 sub 3 name "Mühlbach" second "Süd" line 60 area 50 chain 0 62
location 62 point type 1 sub 3 name "Au" line 60 area 50 chain 61 0
element 62 12 flags 1 values 1 2 3
element 61 11
class 5 "Sperren"
event 401 class 5 oneway Eng "closed" Ger "gesperrt"  # a comment
event 2047 class 0 cancels Ger "aufgehoben" Eng "cleared"
)";

// Country D is keyed as 1, as messages carry it.
constexpr std::uint32_t kId = (1 * 100 + 2) * 100000;

// Reads in binary mode, so the bytes are compared as they are on disk with no line-end conversion.
// A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TmcGen : public TmcTables {
protected:
    // The name "town.tmcgen" stands in for a file name: it becomes the prefix of every error text
    // that the refusal test expects.
    tmcgen::Result generate(const std::string& text, const std::string& out, bool sfs)
    {
        tmcgen::Options options;
        options.sfs = sfs;
        return tmcgen::generateFromText(text, "town.tmcgen", out, options);
    }
};

TEST_F(TmcGen, DescriptionReadsBackPlainAndInContainers)
{
    // Each form gets its own output folder under the device root, so the second pass does not meet
    // the files of the first.
    for (bool sfs : { false, true }) {
        SCOPED_TRACE(sfs ? "containers" : "plain");
        const std::string out = root.path() + (sfs ? "/sfs" : "/plain");
        const tmcgen::Result r = generate(kTown, out, sfs);
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<std::string> names;
        for (const tmcgen::FileLine& f : r.files) {
            names.push_back(f.relativePath);
            // The size the generator reports must match the file on disk, not just the size of
            // what it meant to write.
            EXPECT_EQ(f.size, std::filesystem::file_size(out + "/" + f.relativePath));
        }
        // In containers the events get one file per language, and only the element table stays a
        // plain .fsr file. The comparison also pins the order in which the files are reported.
        if (sfs)
            EXPECT_EQ(names,
                (std::vector<std::string> {
                    "Events_Eng.SFS", "Events_Ger.SFS", "Loc2Cookie.fsr", "tmcstatic.SFS" }));
        else
            EXPECT_EQ(names.size(), 11u);

        const std::u16string folder = sfs ? std::u16string(u"\\sfs") : std::u16string(u"\\plain");
        std::u16string map = folder;
        if (sfs) { // every container of a map folder is mounted: the map's table goes elsewhere
            std::filesystem::create_directory(root.path() + "/map");
            std::filesystem::rename(out + "/Loc2Cookie.fsr", root.path() + "/map/Loc2Cookie.fsr");
            map = u"\\map";
        }
        {
            // Plain tables hold the first language's events; the containers
            // are read in the second.
            const int language = sfs ? 2 : 1;
            // The fixture's openDb always uses its own traffic folder, so the database is made and
            // opened by hand here.
            TmcLocationDatabasePtr db = CreateTmcLocationDatabase(cache);
            ASSERT_TRUE(db->open(map, folder, language));
            // Country D with table 2 gives the base 10200000, so this asks for location 10200061.
            TmcLocationPtr p = db->location(kId + 61);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->firstName(),
                "M\xFC"
                "hlbach"); // code page 1252
            // The literal has to be split: "d" is a hexadecimal digit, so "\xFCd" would be read as
            // one escape, too large for a char.
            EXPECT_EQ(p->secondName(),
                "S\xFC"
                "d");
            EXPECT_EQ(p->areaName(), "Gau");
            EXPECT_EQ(p->lineRef(), kId + 60);
            std::vector<std::uint32_t> chain;
            // Three is more than the road offers: the chain starts with the point itself, goes on
            // to 62 and ends there because 62 has 0 as its positive neighbour.
            ASSERT_TRUE(p->chain(true, 3, chain));
            EXPECT_EQ(chain, (std::vector<std::uint32_t> { kId + 61, kId + 62 }));
            std::vector<TmcLinkRef> links;
            ASSERT_TRUE(db->location(kId + 62)->links(true, 0, links, true, true));
            ASSERT_EQ(links.size(), 1u);
            // The mask drops the top four bits, which carry marks and not the element number; the
            // tmcinfo tests show such words, for example A00000C9 for element 201.
            EXPECT_EQ(links[0].element & 0x0FFFFFFF, 12u);
            EXPECT_EQ(links[0].values[2], 3);
            EXPECT_EQ(db->location(kId + 60)->roadNumber(), "B 7");
            TmcEventPtr e = db->event(401);
            ASSERT_TRUE(e);
            // "closed" and "gesperrt" come from the same event statement, so this shows that the
            // language number picks the text by the order in the "languages" line.
            EXPECT_EQ(e->text(), language == 2 ? "gesperrt" : "closed");
            EXPECT_TRUE(e->isUnidirectional());
            EXPECT_EQ(e->updateClassName(), "Sperren");
            EXPECT_TRUE(db->event(2047)->isCancellation());
            db->close();
        }
    }
}

TEST_F(TmcGen, SameInputGivesSameBytes)
{
    // Two folders are used because the generator refuses one that already has something in it.
    // Containers are chosen, so their packing is covered by the comparison as well as the tables
    // inside.
    ASSERT_TRUE(generate(kTown, root.path() + "/a", true).ok);
    const tmcgen::Result r = generate(kTown, root.path() + "/b", true);
    ASSERT_TRUE(r.ok);
    for (const tmcgen::FileLine& f : r.files)
        EXPECT_EQ(
            readFile(root.path() + "/a/" + f.relativePath), readFile(root.path() + "/b/" + f.relativePath))
            << f.relativePath;
}

TEST_F(TmcGen, RefusedDescriptionsNameTheirLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        { "location 1 point\n", "town.tmcgen:1: the first statement is \"table COUNTRY NUMBER\"" },
        { "table 0 1\n", "town.tmcgen:1: expected the country code as a hexadecimal digit 1..F" },
        { "table A 1\nlocation 1 point line 2\n", "town.tmcgen:2: line 2 is not a location" },
        { "table A 1\nlocation 1 area\nlocation 2 point line 1\n",
            "town.tmcgen:3: line 1 is not of class linear" },
        { "table A 1\nlocation 1 point\nlocation 1 point\n", "town.tmcgen:3: location 1 given twice" },
        { "table A 1\nelement 7 1\n", "town.tmcgen:2: location 7 is not a location" },
        { "table A 1\nlanguages Eng Ger\nevent 1 class 1 Eng \"x\"\n",
            "town.tmcgen:3: event 1 has no text for Ger" },
        { "table A 1\nlocation 1 point name \"\xC5\x82\"\n",
            "town.tmcgen:2: the name: text does not fit code page 1252" },
        { "table A 1\nlocation 1 point number \"123456789\"\n",
            "town.tmcgen:2: the road number: text longer than 8 bytes" },
        { "table A 1\nlocation 1 point name \"open\n", "town.tmcgen:2: unterminated quoted text" },
        { "# nothing\n", "town.tmcgen: no \"table COUNTRY NUMBER\" statement" },
    };
    // The same output path serves all the cases, which works because a refused description must
    // leave no folder behind. That also shows the whole text is checked before the folder is made.
    for (const auto& c : cases) {
        const tmcgen::Result r = generate(c.text, root.path() + "/out", false);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_FALSE(std::filesystem::exists(root.path() + "/out"));
    }
    // Here the description is good and only the target is wrong: the folder "x" inside makes it
    // non-empty. Part of the message is matched, as the full text may hold the temporary path.
    std::filesystem::create_directories(root.path() + "/full/x");
    const tmcgen::Result r = generate(kTown, root.path() + "/full", false);
    EXPECT_TRUE(r.refused);
    EXPECT_NE(r.error.find("exists and is not an empty folder"), std::string::npos);
}

// The OE 1 recording over the made-up tables for its locations, with the
// shared event list: the list tmcreplay prints, pinned per summary.
TEST_F(TmcGen, SampleRecordingListsFiveMessages)
{
    const std::string shared = TREKKO_SHARED_DATA;
    const std::string capture = shared + "/rds/at-oe1-A201-2021-07-26.spy", events = shared + "/tmc/EL.DAT";
    // The recording and the event list are shared data that may not be installed, so their absence
    // skips the test and does not fail it.
    if (!std::filesystem::exists(capture) || !std::filesystem::exists(events))
        GTEST_SKIP() << "no " << capture << " or " << events;
    tmcgen::Options options;
    // With this option the events come from the shared list and not from event statements in the
    // description.
    options.events = events;
    const std::string out = root.path() + "/oe1";
    const tmcgen::Result r = tmcgen::generateFromFile(TMCGEN_DATA "/oe1.tmcgen", out, options);
    ASSERT_TRUE(r.ok) << r.error;

    // The replay writes the message list to its standard output and the counts to its error
    // output, so a non-empty error text is normal here.
    const testsupport::ToolRun run = testsupport::runTool(TMCREPLAY_PATH, { capture, out }, root.path());
    EXPECT_EQ(run.status, 0);
    // Eighty accepted messages stand against five rows below: the list holds what is current and
    // not one row per message received.
    EXPECT_EQ(run.err, "decoded=80 accepted=80 refused=0 encrypted=0\n");

    // Per line: the key's location code and event code, the country text and the blocking mark.
    struct Row {
        std::uint32_t location;
        std::uint32_t event;
        bool blocking;
    };
    std::vector<Row> rows;
    std::istringstream list(run.out);
    for (std::string line; std::getline(list, line);) {
        // Cells are split at tabs. The count is asserted before use, since the code below reads
        // fields 1, 7 and 8 without further checks.
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        ASSERT_EQ(fields.size(), 9u) << line;
        EXPECT_EQ(fields[1], "\xC3\x96sterreich");
        const std::uint32_t key = std::uint32_t(std::stoul(fields[8], nullptr, 16));
        // The low 16 bits of the key are the location code and the 11 bits above them the event
        // code, enough for 0 to 2047. For example 0191A483 gives A483 = 42115 and 191 = 401; the
        // mask 7FF drops whatever lies higher.
        rows.push_back({ key & 0xFFFF, key >> 16 & 0x7FF, fields[7] == "1" });
    }
    ASSERT_EQ(rows.size(), 5u);
    // Rows are compared by position, so the order of the list is pinned too, with the two blocking
    // closures first.
    const Row expected[] = { { 42115, 401, true }, { 42156, 401, true }, { 31723, 513, false },
        { 31473, 803, false }, { 5513, 742, false } };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].location, expected[i].location) << i;
        EXPECT_EQ(rows[i].event, expected[i].event) << i;
        EXPECT_EQ(rows[i].blocking, expected[i].blocking) << i;
    }
}

// Over the event list's rows: a message's text has no quantifier
// placeholder, and the null message at location 65535 cancels every message.
TEST_F(TmcGen, EventListCancelAllClearsTheList)
{
    const std::string events = std::string(TREKKO_SHARED_DATA) + "/tmc/EL.DAT";
    if (!std::filesystem::exists(events))
        GTEST_SKIP() << "no " << events;
    tmcgen::Options options;
    options.events = events;
    const std::string out = root.path() + "/oe1";
    const tmcgen::Result r = tmcgen::generateFromFile(TMCGEN_DATA "/oe1.tmcgen", out, options);
    ASSERT_TRUE(r.ok) << r.error;
    // The pass without the cancellation proves that both messages reach the list; without it, an
    // empty list in the other pass would prove nothing.
    for (bool cancelAll : { false, true }) {
        SCOPED_TRACE(cancelAll);
        testsupport::RdsGroupWriter w;
        // The system group goes first because it announces the table number that the messages
        // after it are read with.
        w.tmcSystemGroup(0xA201, 1);
        w.singleGroupMessage({ .pi = 0xA201, .event = 401, .location = 42115 });
        w.singleGroupMessage({ .pi = 0xA201, .event = 803, .location = 31473 });
        if (cancelAll)
            w.singleGroupMessage({ .pi = 0xA201, .event = 2047, .location = 65535 });
        {
            // The block closes the file before the tool is started, so the replay finds the
            // complete text.
            std::ofstream replay(root.path() + "/replay.txt", std::ios::binary);
            replay << w.text();
        }
        const testsupport::ToolRun run
            = testsupport::runTool(TMCREPLAY_PATH, { root.path() + "/replay.txt", out }, root.path());
        EXPECT_EQ(run.status, 0);
        const std::string& list = run.out;
        if (cancelAll) {
            EXPECT_EQ(list, "");
            // The cancelling message counts as decoded and accepted like the other two, hence
            // three, although location 65535 is no place in the tables.
            EXPECT_EQ(run.err, "decoded=3 accepted=3 refused=0 encrypted=0\n");
        } else {
            // Each message takes one line, so two line ends mean two messages.
            EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
            EXPECT_NE(list.find(":  closed\t"), std::string::npos) << list;
            EXPECT_NE(list.find(":  construction work\t"), std::string::npos) << list;
            EXPECT_EQ(list.find("$Q"), std::string::npos) << list;
        }
    }
}

// A table set named "table D 1" with every location a capture's messages name
// (country D sends table 1), written into OUTDIR with the shared event list;
// false when the shared data is missing.
bool writeSetForCapture(const std::string& capture, const std::string& out, std::string& error)
{
    testsupport::RdsCaptureReader groups;
    // An unreadable capture returns false and leaves the error text as it was.
    if (groups.readFile(capture) != testsupport::RdsCaptureReader::FileResult::Read)
        return false;
    // A set, because a capture repeats its locations and the generator refuses a location given
    // twice.
    std::set<std::uint16_t> locations;
    // One decoder serves the whole capture, since a message may be spread over several groups and
    // its earlier parts must be kept from one line to the next.
    RdsTmcDecoder decoder;
    for (const testsupport::CaptureGroup& g : groups.groups()) {
        if (!g.complete())
            continue;
        const std::string line
            = testsupport::RdsGroupWriter::lineOf({ g.block(0), g.block(1), g.block(2), g.block(3) });
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
        // A call may use up only part of the line, so the loop moves on by the number of bytes
        // taken and collects a finished message before it feeds in the rest.
        for (std::size_t at = 0; at < line.size();) {
            at += decoder.decode(bytes + at, line.size() - at);
            if (decoder.hasMessage())
                locations.insert(decoder.takeMessage()->location());
        }
    }
    std::string description = "table D 1\n";
    // Code 0 and the codes from 65533 up are left out of the set; 65535, for one, is the location
    // that cancels every message and needs no row.
    for (std::uint16_t code : locations)
        if (code != 0 && code < 65533)
            description += "location " + std::to_string(code) + " point type 1 sub 3 name \"L"
                + std::to_string(code) + "\"\n";
    tmcgen::Options options;
    options.events = std::string(TREKKO_SHARED_DATA) + "/tmc/EL.DAT";
    const tmcgen::Result r = tmcgen::generateFromText(description, "capture.tmcgen", out, options);
    error = r.error;
    return r.ok;
}

// The four counts start at 0 and keep that value if the replay's summary cannot be parsed.
struct Replayed {
    std::size_t decoded = 0, accepted = 0, refused = 0, encrypted = 0;
    std::string list;
};

Replayed replay(const std::string& capture, const std::string& tables, const std::string& scratch)
{
    Replayed out;
    testsupport::ToolRun run = testsupport::runTool(TMCREPLAY_PATH, { capture, tables }, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    // The scan returns how many numbers it filled in, so anything but 4 means that the summary
    // line has changed its form.
    EXPECT_EQ(std::sscanf(run.err.c_str(), "decoded=%zu accepted=%zu refused=%zu encrypted=%zu", &out.decoded,
                  &out.accepted, &out.refused, &out.encrypted),
        4);
    out.list = std::move(run.out);
    return out;
}

// A German set written as "table D 1" holds what WDR 5 sends (country D,
// table 1): every message the replay decodes is looked up and accepted. BRF
// 91.4 announces encryption: its scrambled messages, over a set with every
// location they seem to name, are counted and never looked up.
TEST_F(TmcGen, GermanSetTakesGermanMessagesAndNoEncryptedOnes)
{
    const std::string shared = TREKKO_SHARED_DATA;
    const std::string wdr5 = shared + "/rds/de-wdr5-D395-2019-05-05.spy";
    const std::string brf = shared + "/rds/de-brf914-D32C-2018-11-01-encrypted-tmc.rds";
    if (!std::filesystem::exists(wdr5) || !std::filesystem::exists(brf)
        || !std::filesystem::exists(shared + "/tmc/EL.DAT"))
        GTEST_SKIP() << "no captures or event list in " << shared;
    std::string error;
    // The set is made from this very capture, so no message can fail for want of its location.
    // That is why accepted can be required to equal decoded below.
    ASSERT_TRUE(writeSetForCapture(wdr5, root.path() + "/wdr5", error)) << error;
    const Replayed german = replay(wdr5, root.path() + "/wdr5", root.path());
    EXPECT_EQ(german.decoded, 346u);
    EXPECT_EQ(german.accepted, german.decoded);
    EXPECT_EQ(german.encrypted, 0u);
    EXPECT_NE(german.list, "");
    // Its closures for heavy lorries carry their weight as a quantifier.
    EXPECT_NE(german.list.find("no through traffic for heavy lorries over 3.5 t"), std::string::npos)
        << german.list;
    // A placeholder left in the text would mean that a quantifier was not filled in or not
    // removed.
    EXPECT_EQ(german.list.find("$Q"), std::string::npos) << german.list;

    // The same helper fills this set too, so that a count of 0 accepted comes from the encryption
    // and not from locations that the tables lack.
    ASSERT_TRUE(writeSetForCapture(brf, root.path() + "/brf", error)) << error;
    const Replayed encrypted = replay(brf, root.path() + "/brf", root.path());
    EXPECT_EQ(encrypted.decoded, 411u);
    EXPECT_EQ(encrypted.accepted, 0u);
    EXPECT_EQ(encrypted.encrypted, encrypted.decoded);
    EXPECT_EQ(encrypted.list, "");
}

} // namespace
