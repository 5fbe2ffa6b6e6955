// The traffic-table tool over table sets written here: every layout, plain and
// in containers, two languages, host folders, and a map with ramps.
#include "tmcfixture.h"

#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/platform/toolrun.h"
#include "traffic/rdstmcdecoder.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

using namespace tmctest;
using testsupport::AlertCMessage;
using testsupport::RdsGroupWriter;

// The decoder's block of written groups (after a system group with table 1),
// as 44 hexadecimal digits.
std::string messageHex(const std::vector<testsupport::RdsGroup>& groups)
{
    // The system group must come before the message, because the decoder takes the table number
    // from it. Its programme code D311 is the one the tests put in their messages.
    RdsGroupWriter w;
    w.tmcSystemGroup(0xD311, 1);
    w.groups(groups);
    RdsTmcDecoder decoder;
    const std::string& text = w.text();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    TmcRawMessage raw;
    // Decoding goes on to the end of the text and keeps the last finished message, so the groups
    // passed in should make up one message.
    for (std::size_t at = 0; at < text.size();) {
        at += decoder.decode(bytes + at, text.size() - at);
        if (decoder.hasMessage())
            raw = *decoder.takeMessage();
    }
    std::string hex;
    for (std::uint8_t b : raw.block) {
        // Two digits and the closing zero. Every byte is padded to two digits, so the text has a
        // fixed length of 44 for 22 bytes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", b);
        hex += digits;
    }
    return hex;
}

class TmcInfo : public TmcTables {
protected:
    // The arguments are one string that a shell splits, so paths need quoting by the caller:
    // rootArg puts single quotes round the root, and shellWords serves for lists. Both outputs are
    // replaced on each call.
    int run(const std::string& args, std::string& out, std::string& err) const
    {
        testsupport::ToolRun run = testsupport::runToolWithShellArgs(TMCINFO_PATH, args, root.path());
        out = std::move(run.out);
        err = std::move(run.err);
        return run.status;
    }
    std::string rootArg() const { return "--root '" + root.path() + "'"; }
};

// What the fixture's set answers; the values of the element rows exist in
// cookie layout 2 only (-1 in the others). A point has no names of its own
// but its first name; the road has no line row.
std::string expectedAnswers(bool values)
{
    // Only A's element 100 was written with the values 1, 2, 3. The other rows were given none and
    // read back as 0 in layout 2.
    const std::string v = values ? "1:2:3" : "-1:-1:-1", zero = values ? "0:0:0" : "-1:-1:-1";
    std::string out = "location\t10100020\t1\t1\t20\n"
                      "type\t0\t3\t4\n"
                      "names\t\t\tBayreuth-Nord\t\n"
                      "area\t0\t\n"
                      "line\t10100010\n"
                      "chain\t+\t10100020,10100021,10100022\n"
                      "chain\t-\t10100020\n";
    // Each word is the element number with marks on top: 80000000 on every link here, and 20000000
    // more where the row's flags are 2. Element 201 is C9, so it shows as A00000C9. The start A
    // gives its row with flags 0, the point between gives both kinds, and the last point C gives
    // its row with flags 2.
    out += "links\t+\t80000064:" + v + ",800000C8:" + zero + ",A00000C9:" + zero + ",A000012C:" + zero
        + "\n"
          "links\t-\tnone\n";
    out += "location\t10100010\t1\t1\t10\n"
           "type\t1\t1\t1\n"
           "names\tA9\tFrankenschnellweg\tNuernberg\tBerlin\n"
           "area\t10100003\tBayreuth\n"
           "line\t0\n"
           "chain\t+\tnone\n"
           "chain\t-\tnone\n"
           "links\t+\tnone\n"
           "links\t-\tnone\n"
           "location\t10199999\tnone\n"
           "event\t101\tstationary traffic\n"
           "class\t1\tTraffic\n"
           "flags\t0\t1\n"
           "properties\t7\t8\t9\t10\t11\n"
           "event\t2047\t(null message)\n"
           "class\t31\t\n"
           "flags\t1\t0\n"
           "properties\t0\t0\t0\t0\t0\n"
           "event\t999\tnone\n";
    return out;
}

TEST_F(TmcInfo, LocationsAndEventsAlikeInEveryLayoutPlainAndInContainers)
{
    // The extent of 2 makes the first location's chain run over three points, A to C.
    const std::string queries = "--location 10100020 --extent 2 --location 10100010 --location 10199999 "
                                "--event 101 --event 2047 --event 999";
    int set = 0;
    for (int typeLayout : { 0, 1 }) {
        for (int cookieLayout : { 0, 1, 2 }) {
            for (bool containers : { false, true }) {
                // The counter gives each of the 2 * 3 * 2 = 12 combinations a folder of its own,
                // /sets/0 to /sets/11, so no tables of an earlier pass can answer for a later one.
                const std::string at = "/sets/" + std::to_string(set++);
                testsupport::TmcTableSetWriter w = tableSet();
                w.typeLayout = typeLayout;
                w.cookieLayout = cookieLayout;
                // Neighbouring layouts take different languages: 3 * typeLayout + cookieLayout
                // runs from 0 to 5, giving 1, 2, 1, 2, 1, 2. Type layout 1 with cookie layout 0
                // gives 1 + 3 % 2 = 2.
                const int language = 1 + (3 * typeLayout + cookieLayout) % 2;
                ASSERT_TRUE(containers
                        ? w.writeContainers(root.path() + at + "/map", root.path() + at + "/tmc", language)
                        : w.writePlain(root.path() + at + "/map", root.path() + at + "/tmc"));
                const std::string folders = at + "/map " + at + "/tmc";
                const std::string lang = " --language " + std::to_string(language) + " ";
                std::string out, err;
                SCOPED_TRACE(folders + lang);
                // A missing location and event make the status 1; the answers are all there.
                EXPECT_EQ(run(rootArg() + " " + folders + lang + queries, out, err), 1);
                EXPECT_EQ(out, expectedAnswers(cookieLayout == 2));
                EXPECT_EQ(err, "");
                if (containers) {
                    // The other language's event container is not there: the tables do not open.
                    const std::string other = " --language " + std::to_string(3 - language) + " ";
                    // Subtracting from 3 swaps languages 1 and 2. The status is 1 here as well, so
                    // the empty output and the single error line are what tell this from a query
                    // without an answer.
                    EXPECT_EQ(run(rootArg() + " " + folders + other + "--event 101", out, err), 1);
                    EXPECT_EQ(out, "");
                    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
                    EXPECT_EQ(err.rfind("tmcinfo: ", 0), 0U) << err;
                }
            }
        }
    }
}

TEST_F(TmcInfo, HostFoldersAndTheirCommonRoot)
{
    write(tableSet(), true);
    std::string out, err;
    // Host folders: their deepest common folder becomes the root; a trailing
    // separator changes nothing.
    ASSERT_EQ(run(testsupport::shellWords({ hostMap() + "/", hostTmc(), "--event", "401" }), out, err), 0)
        << err;
    EXPECT_EQ(out, "event\t401\tclosed\nclass\t5\tRestrictions\nflags\t0\t1\nproperties\t0\t0\t0\t0\t0\n");
    // A folder that is not there is an error of its own.
    EXPECT_EQ(
        run(testsupport::shellWords({ hostMap(), root.path() + "/nothing", "--event", "401" }), out, err), 2);
    EXPECT_EQ(out, "");
    // Status 2 sets a bad folder apart from the 1 used for missing answers, and the reason must
    // fit on one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(TmcInfo, MessagesWithoutAMap)
{
    write(tableSet(), false);
    const std::string folders = rootArg() + " /maps/tmcmap /data/tmc ";
    std::string out, err;
    // A two-group message over A -> B with a second event; an unknown
    // location; everything cancelled at 65535, which has no row.
    const std::string two = messageHex(RdsGroupWriter::multiGroupOf(
        { .pi = 0xD311, .direction = true, .extent = 1, .event = 101, .location = 20 }, { { 9, 401 } }));
    const std::string unknown
        = messageHex({ RdsGroupWriter::singleGroupOf({ .pi = 0xD311, .event = 101, .location = 4000 }) });
    const std::string all
        = messageHex({ RdsGroupWriter::singleGroupOf({ .pi = 0xD311, .event = 128, .location = 65535 }) });
    // The status is 0 even though one location is unknown: a message without a location is an
    // answer here, unlike a --location query without one.
    ASSERT_EQ(run(folders + "--message " + two + " --message " + unknown + " --message " + all, out, err), 0)
        << err;
    // The key 00650014 is event 101 (65) over location 20 (14). The stretch in the text runs from
    // the far end to the message's own location, Himmelkron to Bayreuth-Nord. The values are -1
    // because this set does not use cookie layout 2, and the box is all zeros without a map. The
    // unknown location gives a single line, while the cancellation at 65535 is still described in
    // full, as 10100000 + 65535 = 10165535.
    EXPECT_EQ(out,
        "message\t1\t0\t0\t0\n"
        "key\t00650014\n"
        "location\t10100020\t1\t1\n"
        "events\t101,401\n"
        "country\t17\tDeutschland\n"
        "road\tA9\n"
        "stretch\tNuernberg->Berlin\n"
        "text\tA9, Nuernberg->Berlin, Himmelkron->Bayreuth-Nord:  stationary traffic; closed\n"
        "blocking\t1\n"
        "classes\tRestrictions|Traffic\t65535\t0\t5\n"
        "links\t80000064:-1:-1:-1,A00000C9:-1:-1:-1\n"
        "box\t0.000000\t0.000000\t0.000000\t0.000000\n"
        "message\t0\t0\t0\t0\n"
        "message\t1\t1\t0\t1\n"
        "key\t00000000\n" // a single-group cancellation has no key
        "location\t10165535\t0\t0\n"
        "events\t128\n"
        "country\t17\tDeutschland\n"
        "road\t\n"
        "stretch\t\n"
        "text\t:  message cancelled\n"
        "blocking\t0\n"
        "classes\tTraffic\t65535\t0\t5\n"
        "links\tnone\n"
        "box\t0.000000\t0.000000\t0.000000\t0.000000\n");
}

TEST_F(TmcInfo, MessagesOverAMapWithRamps)
{
    // The motorway A -> B meets at (11.5, 49.9); three elements of the ramp
    // types beside the junction: the ramp 0.00025 degree away (on the third
    // radius), one nearer without the ramp bit, one far off.
    testsupport::MapFilesBuilder map;
    // Returns the element's id, which the table rows and the expected links are then built from,
    // so no id is written out by hand.
    auto add = [&map](std::vector<IntPoint> points, std::uint16_t group, std::uint32_t attributes) {
        testsupport::MapElementSpec e;
        e.points = std::move(points);
        e.group = group;
        e.priority = 6;
        e.attributes = attributes;
        return map.idOf(map.add(e));
    };
    constexpr std::uint32_t kRampBit = 1u << 20; // unpacked to bit 26
    // Coordinates are in units of 0.00001 degree, so 1150000, 4990000 is (11.5, 49.9), where a0
    // ends and a1 begins. The element b0 lies apart at 11.0, 50.5 and so widens the expected box
    // of the stretch.
    const std::uint32_t a0 = add({ { 1140000, 4980000 }, { 1150000, 4990000 } }, 1010, 0);
    const std::uint32_t a1 = add({ { 1150000, 4990000 }, { 1160000, 5000000 } }, 1010, 0);
    const std::uint32_t b1 = add({ { 1160000, 5000000 }, { 1170000, 5010000 } }, 1010, 0);
    const std::uint32_t b0 = add({ { 1100000, 5050000 }, { 1101000, 5050000 } }, 1010, 0);
    // The offset of 25 units is the 0.00025 degree. The next element is only 5 units away but
    // lacks the bit, and the last has the bit but lies 10000 units, or 0.1 degree, off; their ids
    // are not kept because neither may appear in the answer.
    const std::uint32_t ramp = add({ { 1150025, 4990000 }, { 1150025, 4990100 } }, 1035, kRampBit);
    add({ { 1150005, 4990000 }, { 1150005, 4989900 } }, 1035, 0);
    add({ { 1160000, 4990000 }, { 1160100, 4990000 } }, 1035, kRampBit);
    testsupport::TmcTableSetWriter w = tableSet();
    // The rows of the fixture name elements that this map does not have, so they are replaced by
    // real ids. C gets none, which is why the stretch to C ends with B's elements.
    w.cookies = { { A, a0, 0 }, { A, a1, 2 }, { B, b0, 0 }, { B, b1, 2 } };
    w.cookieLayout = 2;
    write(w, false);
    // The map goes into the same folder as its element table, under the name that --map gives
    // below.
    ASSERT_TRUE(map.write(hostMap(), "m"));

    // No extent is given, so the message stays at the junction itself, the case in which the ramp
    // is looked for.
    const std::string exitClosed = messageHex({ RdsGroupWriter::singleGroupOf(
        { .pi = 0xD311, .direction = true, .event = 1501, .location = 20 }) });
    const std::string stretch = messageHex({ RdsGroupWriter::singleGroupOf(
        { .pi = 0xD311, .direction = true, .extent = 2, .event = 401, .location = 20 }) });
    std::string out, err;
    ASSERT_EQ(run(rootArg() + " /maps/tmcmap /data/tmc --map /maps/tmcmap/m --message " + exitClosed
                      + " --message " + stretch,
                  out, err),
        0)
        << err;
    char expected[2048];
    // The exit closure must list the ramp instead of the motorway, with values of -1 since no
    // table row stands behind it, and its box is the ramp's own. The stretch lists a0, b0 and b1
    // but not a1, whose flags are 2 at the starting point. Endings such as 49.900002 and 49.799999
    // are what 49.9 and 49.8 become in single precision, so they must stay as they are.
    std::snprintf(expected, sizeof expected,
        "message\t1\t0\t0\t0\n"
        "key\t05DD0014\n"
        "location\t10100020\t0\t1\n"
        "events\t1501\n"
        "country\t17\tDeutschland\n"
        "road\tA9\n"
        "stretch\tNuernberg->Berlin\n"
        "text\tA9, Nuernberg->Berlin, Bayreuth-Nord:  exit closed\n"
        "blocking\t0\n"
        "classes\tExit\t65535\t0\t5\n"
        "links\t%08X:-1:-1:-1\n"
        "box\t11.500250\t49.900002\t11.500250\t49.901001\n"
        "message\t1\t0\t0\t0\n"
        "key\t01910014\n"
        "location\t10100020\t2\t1\n"
        "events\t401\n"
        "country\t17\tDeutschland\n"
        "road\tA9\n"
        "stretch\tNuernberg->Berlin\n"
        "text\tA9, Nuernberg->Berlin, Bad Berneck->Bayreuth-Nord:  closed\n"
        "blocking\t1\n"
        "classes\tRestrictions\t65535\t0\t5\n"
        "links\t%08X:0:0:0,%08X:0:0:0,%08X:0:0:0\n"
        "box\t11.000000\t49.799999\t11.700000\t50.500000\n",
        unsigned(ramp | 0x80000000u), unsigned(a0 | 0x80000000u), unsigned(b0 | 0x80000000u),
        unsigned(b1 | 0xA0000000u));
    EXPECT_EQ(out, expected);
}

} // namespace
