/*
 * Drives the sentence parser from an ini description to a finished fix. A test writes a section to
 * a temporary root, loads it, feeds bytes in blocks of its choice, and asks whether the described
 * input sentences have arrived in order before it reads the fix. The counters show what became of
 * each cut sentence, so a test can tell a dropped line from a failed checksum. Other tests go the
 * opposite way, from a fix or an init list to sentence text. Loading again starts the parser and
 * its counters afresh, which is what lets the tables reuse one parser for many cases.
 */
#include "positioning/gpsprotocol.h"

#include "platform/text/codepage.h"

#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"
#include "testsupport/positioning/nmearun.h"
#include "testsupport/positioning/nmeawriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using testsupport::NmeaDamage;
using testsupport::NmeaWriter;

constexpr const WCHAR* kIni = u"\\spgps.ini";
// The virtual clock starts on 1 September 2005 (UTC, no time-zone bias).
constexpr std::int32_t kToday = 1125532800;
const std::string kGgaExample = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
// The speed in km/h is field 7 after the identifier; field 5 holds the same speed in knots, so a
// description that is off by two fields would read 5 instead of 10.
const std::string kVtg = "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K";

// Holds one parser with the file root and clock it depends on. A test calls load or loadGga first,
// then feed, and then parsed once isComplete is true.
class GpsProtocol : public ::testing::Test {
protected:
    // The ASSERT ends only this helper when the write fails, not the test that called it.
    void load(const std::string& ini, const char16_t* section)
    {
        ASSERT_TRUE(root.writeFile(kIni, ini));
        parser.loadProtocol(kIni, section);
    }
    // Two-sentence GGA+VTG description with extra keys.
    void loadGga(const std::vector<std::pair<std::string, std::string>>& extra = {})
    {
        // An empty name skips a field: the six commas after "course" put "speed" at field 7. The
        // numbering of Input1 and Input2 is also the order in which the sentences must arrive.
        std::vector<std::pair<std::string, std::string>> keys = {
            { "Input1", "GPGGA,utctime,latitude,ns,longitude,ew,quality,satellites,hdop,altitude" },
            { "Input2", "GPVTG,course,,,,,,speed" },
        };
        // Extra keys go after the two inputs in the same section, so a case can add a multiplier,
        // an offset or a delimiter without repeating the inputs.
        keys.insert(keys.end(), extra.begin(), extra.end());
        load(testsupport::protocolSection("P", keys), u"P");
    }
    void feed(const std::string& bytes)
    {
        // The size is passed along with the pointer, so NUL bytes within the text reach the parser
        // too.
        parser.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    GpsFix parsed()
    {
        // Starts from a new fix each time, so no value carries over from an earlier case. Tests
        // that need to see what parseFix leaves untouched fill in their own fix instead.
        GpsFix fix;
        parser.parseFix(fix);
        return fix;
    }

    // Declared before the parser, so the root and the clock are destroyed after it.
    testsupport::TempDeviceRoot root;
    testsupport::VirtualClock clock;
    GpsFixData parser;
};

TEST_F(GpsProtocol, GgaAndVtgOfTheShippedSectionCompleteAFix)
{
    load(std::string(testsupport::shippedSpgpsIni()), u"NMEA");
    // The checksum covers the text between "$" and "*". Starting at 1 skips the "$", and the
    // length of size - 6 also leaves out the five characters "*47" CR LF.
    EXPECT_EQ(testsupport::NmeaWriter::checksum(kGgaExample.substr(1, kGgaExample.size() - 6)), "47");
    feed(kGgaExample);
    EXPECT_FALSE(parser.isComplete());
    feed(NmeaWriter().sentence(kVtg).bytes());
    ASSERT_TRUE(parser.isComplete());
    const GpsFix fix = parsed();
    // The text is degrees followed by minutes: 4807.038 is 48 + 7.038 / 60 = 48.1173, and
    // 01131.000 is 11 + 31 / 60 = 11.51667.
    EXPECT_NEAR(fix.Latitude, 48.11730, 1e-5);
    EXPECT_NEAR(fix.Longitude, 11.51667, 1e-5);
    // A tolerance of 0 marks a value that was read, and -1 one that was not.
    EXPECT_EQ(fix.PositionTolerance, 0);
    EXPECT_EQ(fix.Satellites, 8);
    EXPECT_FLOAT_EQ(fix.HDOP, 0.9f);
    EXPECT_FLOAT_EQ(fix.Altitude, 545.4f);
    EXPECT_EQ(fix.TimeUTC, kToday + 12 * 3600 + 35 * 60 + 19);
    // The fraction is cut off, not rounded: 54.7 gives 54.
    EXPECT_EQ(fix.Course, 54);
    EXPECT_EQ(fix.CourseTolerance, 0);
    EXPECT_EQ(fix.Speed, 10); // the km/h field
    EXPECT_EQ(fix.MaxStatError, -1);
    EXPECT_EQ(parser.counters().accepted, 2u);
}

// One GGA+VTG pair per case with the fields given; the description's extra
// keys change what the fix reads.
TEST_F(GpsProtocol, ParsedFieldsTable)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> keys;
        std::string gga;
        std::string vtgSpeed;
        float longitude, latitude, altitude, hdop;
        int speed, satellites;
    };
    const std::string sat = "08,";
    // The multiplier works on the full number before the fraction is cut: 16.8 * 1.852 = 31.11
    // gives 31, where cutting first would give 16 * 1.852 = 29. In the same way 0.9 * 1.852 = 1.67
    // gives 1 instead of 0. The altitude offset is added: 545.4 - 46.9 = 498.5. Speeds and
    // satellite counts beyond 16 bits stop at 32767 or -32768 instead of wrapping round.
    const Case cases[] = {
        { "west 11.5", {}, "GPGGA,1,4807.000,S,01130.000,W,1,08,1.2,5.0", "1", -11.5f, -48.11667f, 5.0f, 1.2f,
            1, 8 },
        { "west 0 stays 0", {}, "GPGGA,1,0000.000,S,00000.000,W,1,08,1.2,5.0", "1", 0.0f, 0.0f, 5.0f, 1.2f, 1,
            8 },
        { "quality 0 overrides hdop", {}, "GPGGA,1,4807.000,N,01130.000,E,0,08,1.2,5.0", "1", 11.5f,
            48.11667f, 5.0f, -1.0f, 1, 8 },
        { "knots scaled before truncation", { { "speedMultiplier", "1.852" } },
            "GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0", "16.8", 11.5f, 48.11667f, 5.0f, 1.2f, 31, 8 },
        { "below one knot", { { "speedMultiplier", "1.852" } }, "GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0",
            "0.9", 11.5f, 48.11667f, 5.0f, 1.2f, 1, 8 },
        { "altitude offset", { { "altitudeOffset", "-46.9" } },
            "GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,545.4", "1", 11.5f, 48.11667f, 498.5f, 1.2f, 1, 8 },
        { "speed saturates at 16 bits", {}, "GPGGA,1,4807.000,N,01130.000,E,1,99999999,1.2,5.0", "1e12",
            11.5f, 48.11667f, 5.0f, 1.2f, 32767, 32767 },
        { "negative overflow saturates", {}, "GPGGA,1,4807.000,N,01130.000,E,1,-99999,1.2,5.0", "-1e300",
            11.5f, 48.11667f, 5.0f, 1.2f, -32768, -32768 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own load, because the extra keys of the case before must not stay in
        // force.
        loadGga(c.keys);
        NmeaWriter w;
        w.sentence(c.gga).sentence("GPVTG,0,,,,,," + c.vtgSpeed);
        feed(w.bytes());
        ASSERT_TRUE(parser.isComplete());
        const GpsFix fix = parsed();
        EXPECT_NEAR(fix.Longitude, c.longitude, 1e-4);
        EXPECT_NEAR(fix.Latitude, c.latitude, 1e-4);
        EXPECT_NEAR(fix.Altitude, c.altitude, 1e-3);
        EXPECT_FLOAT_EQ(fix.HDOP, c.hdop);
        EXPECT_EQ(fix.Speed, c.speed);
        EXPECT_EQ(fix.Satellites, c.satellites);
    }
}

// Text that is no finite number in the value's range reads as that value's
// "none" marker, as an empty field does; a position that is none also makes
// the fix one without a position fix. The working fix starts at lon 1, lat 2,
// course 33 and speed 44, which a value that is none sets to 0.
TEST_F(GpsProtocol, FieldsThatAreNoNumbersTable)
{
    struct Case {
        const char* what;
        // The latitude and longitude texts carry their hemisphere letter along, as in
        // "4807.000,N", so each fills two fields of the sentence.
        std::string latitude, longitude, hdop, altitude, quality, course, speed;
        bool position;
        float hdopRead, altitudeRead;
        bool courseRead, speedRead;
    };
    // The limits show in the cases: 9000.0000 is exactly 90 degrees and already counts as none,
    // 18100.0000 is 181 degrees, and a course of 360 is read while 720 and -1 are not. HDOP has
    // two markers: -3 when its own text is unusable, and -1 when the position or the quality is
    // missing, even if the HDOP text is sound. Spaces around a number do no harm.
    const Case cases[] = {
        { "sound", "4807.000,N", "01130.000,E", "1.2", "5.0", "1", "12.5", "7", true, 1.2f, 5.0f, true,
            true },
        { "latitude nan", "nan,N", "01130.000,E", "1.2", "5.0", "1", "12.5", "7", false, -1.0f, 5.0f, true,
            true },
        { "longitude 1e999", "4807.000,N", "1e999,E", "1.2", "5.0", "1", "12.5", "7", false, -1.0f, 5.0f,
            true, true },
        { "latitude at the pole", "9000.0000,S", "01130.000,E", "1.2", "5.0", "1", "12.5", "7", false, -1.0f,
            5.0f, true, true },
        { "longitude 181", "4807.000,N", "18100.0000,W", "1.2", "5.0", "1", "12.5", "7", false, -1.0f, 5.0f,
            true, true },
        { "latitude empty", ",N", "01130.000,E", "1.2", "5.0", "1", "12.5", "7", false, -1.0f, 5.0f, true,
            true },
        { "latitude with letters", "48O7.000,N", "01130.000,E", "1.2", "5.0", "1", "12.5", "7", false, -1.0f,
            5.0f, true, true },
        { "course 720", "4807.000,N", "01130.000,E", "1.2", "5.0", "1", "720", "7", true, 1.2f, 5.0f, false,
            true },
        { "course -1", "4807.000,N", "01130.000,E", "1.2", "5.0", "1", "-1", "7", true, 1.2f, 5.0f, false,
            true },
        { "course empty", "4807.000,N", "01130.000,E", "1.2", "5.0", "1", "", "7", true, 1.2f, 5.0f, false,
            true },
        { "hdop 0NaN", "4807.000,N", "01130.000,E", "0NaN", "5.0", "1", "12.5", "7", true, -3.0f, 5.0f, true,
            true },
        { "hdop negative", "4807.000,N", "01130.000,E", "-0.5", "5.0", "1", "12.5", "7", true, -3.0f, 5.0f,
            true, true },
        { "hdop 1e999", "4807.000,N", "01130.000,E", "1e999", "5.0", "1", "12.5", "7", true, -3.0f, 5.0f,
            true, true },
        { "altitude nan, speed inf", "4807.000,N", "01130.000,E", "1.2", "nan", "1", "12.5", "1e999", true,
            1.2f, -5000.0f, true, false },
        { "quality empty", "4807.000,N", "01130.000,E", "1.2", "5.0", "", "12.5", "7", true, -1.0f, 5.0f,
            true, true },
        { "padded numbers", " 4807.000,N", "01130.000 ,E", " 1.2 ", "5.0", "1", "360", "7", true, 1.2f, 5.0f,
            true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadGga();
        NmeaWriter w;
        w.sentence("GPGGA,1," + c.latitude + "," + c.longitude + "," + c.quality + ",08," + c.hdop + ","
             + c.altitude)
            .sentence("GPVTG," + c.course + ",,,,,," + c.speed);
        feed(w.bytes());
        ASSERT_TRUE(parser.isComplete());
        GpsFix fix;
        // Values that no case expects back, so a field set to 0 can be told from one that parseFix
        // did not touch.
        fix.Longitude = 1.0f;
        fix.Latitude = 2.0f;
        fix.Course = 33;
        fix.Speed = 44;
        parser.parseFix(fix);
        EXPECT_EQ(fix.PositionTolerance, c.position ? 0 : -1);
        EXPECT_NEAR(fix.Longitude, c.position ? 11.5f : 0.0f, 1e-4);
        EXPECT_NEAR(fix.Latitude, c.position ? 48.11667f : 0.0f, 1e-4);
        EXPECT_FLOAT_EQ(fix.HDOP, c.hdopRead);
        EXPECT_FLOAT_EQ(fix.Altitude, c.altitudeRead);
        EXPECT_EQ(fix.CourseTolerance, c.courseRead ? 0 : -1);
        EXPECT_EQ(fix.SpeedTolerance, c.speedRead ? 0 : -1);
        // 12.5 loses its fraction and gives 12, while 360 stays 360 and is not turned into 0.
        EXPECT_EQ(fix.Course, c.courseRead ? (c.course == "360" ? 360 : 12) : 0);
        EXPECT_EQ(fix.Speed, c.speedRead ? 7 : 0);
        EXPECT_TRUE(std::isfinite(fix.Longitude) && std::isfinite(fix.Latitude) && std::isfinite(fix.HDOP)
            && std::isfinite(fix.Altitude));
    }
}

TEST_F(GpsProtocol, MissingFieldsGiveTheirMarkers)
{
    // No latitude, hdop, altitude, satellites, course or time field.
    load(testsupport::protocolSection("P", { { "Input1", "GPGGA,,,,longitude,ew" } }), u"P");
    feed(NmeaWriter().sentence("GPGGA,1,4807.000,N,01130.000,E").bytes());
    // With a single input described, one accepted sentence completes the fix.
    ASSERT_TRUE(parser.isComplete());
    GpsFix fix;
    fix.Latitude = 3.0f;
    parser.parseFix(fix);
    // The longitude is there and readable, but a position needs both coordinates.
    EXPECT_EQ(fix.PositionTolerance, -1);
    EXPECT_EQ(fix.Latitude, 3.0f); // not read: keeps its value
    // A description without an HDOP field gives the same -3 as unreadable HDOP text.
    EXPECT_EQ(fix.HDOP, -3.0f);
    EXPECT_EQ(fix.Altitude, -5000.0f);
    EXPECT_EQ(fix.Satellites, -1);
    EXPECT_EQ(fix.CourseTolerance, -1);
    EXPECT_EQ(fix.SpeedTolerance, -1);
    EXPECT_EQ(fix.TimeUTC, 0);
}

TEST_F(GpsProtocol, TimeOfDayOnTheLocalDate)
{
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    // The digits are split as hhmmss without a range check: 996199 is 99 hours, 61 minutes and 99
    // seconds. The fraction of a second is dropped. 1e30 is first limited to 2147483647, which
    // splits into 214748 hours, 36 minutes and 47 seconds; that makes 773095007 seconds after the
    // start of the day.
    const Case cases[] = {
        { "123519", kToday + 45319 },
        { "095959.999", kToday + 9 * 3600 + 59 * 60 + 59 }, // never second 60
        { "996199", kToday + 99 * 3600 + 61 * 60 + 99 }, // no date from the text
        { "", 0 }, // no time: the marker, not midnight
        { "12O519", 0 },
        { "1e30", kToday + (2147483647 / 10000) * 3600LL + (2147483647 % 10000 / 100) * 60 + 47 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        load(testsupport::protocolSection("P", { { "Input1", "GPZDA,utctime" } }), u"P");
        feed(NmeaWriter().sentence(std::string("GPZDA,") + c.text).bytes());
        ASSERT_TRUE(parser.isComplete());
        const std::int64_t expected = c.expected > 2147483647 ? 2147483647 : c.expected;
        EXPECT_EQ(parsed().TimeUTC, expected);
    }
}

// A body ending in two characters chosen so that its XOR is `target`.
std::string bodyWithChecksum(const std::string& prefix, unsigned target)
{
    // XOR undoes itself, so choosing the last character as sum ^ pad ^ target brings the whole
    // body to the target. For "GPXYZ,4," the sum is 0x78; with pad '0' (0x30) and target 0x07 the
    // last character is 0x4F, 'O', and the body becomes "GPXYZ,4,0O".
    unsigned sum = 0;
    for (char c : prefix)
        sum ^= static_cast<unsigned char>(c);
    for (char pad = '0'; pad <= 'z'; ++pad) {
        const char last = static_cast<char>(sum ^ static_cast<unsigned char>(pad) ^ target);
        // The range from '0' to 'z' leaves out "$", "*" and ",", so the two added characters can
        // neither end the body early nor start a new field.
        if (last >= '0' && last <= 'z')
            return prefix + pad + last;
    }
    ADD_FAILURE() << "no body for " << target;
    return prefix;
}

TEST_F(GpsProtocol, ChecksumTextTable)
{
    struct Case {
        unsigned sum;
        std::string text;
        bool accepted;
    };
    // The checksum text is compared by value, so the number of digits and the case of the letters
    // do not matter, but every character must be a hex digit and there must be at least one.
    const Case cases[] = {
        { 0x07, "07", true }, { 0x07, "7", true }, { 0x07, "007", true }, { 0x5A, "5a", true },
        { 0x5A, "5A", true }, { 0x03, "0:", false }, // not a hex digit, though ':' - 55 would give 3
        { 0x07, "", false }, // no digits
        { 0x07, " 7", false }, { 0x07, "7 ", false }, { 0x07, "G7", false },
        { 0x07, "107", false }, // above a byte never matches
        { 0x07, "1000000000000000000000007", false }, // no overflow to a match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        load(testsupport::protocolSection("P", { { "Input1", "GPXYZ,quality" } }), u"P");
        const std::string body = bodyWithChecksum("GPXYZ,4,", c.sum);
        feed("$" + body + "*" + c.text + "\r\n");
        const gpsprotocol::Counters n = parser.counters();
        // A sentence counts as cut before its checksum is judged, so the count is 1 for the
        // refused cases as well.
        EXPECT_EQ(n.cut, 1u);
        EXPECT_EQ(n.accepted, c.accepted ? 1u : 0u);
        EXPECT_EQ(n.badchecksum, c.accepted ? 0u : 1u);
        EXPECT_EQ(parser.isComplete(), c.accepted);
    }
}

TEST_F(GpsProtocol, DamagedSentencesAreCountedAndIgnored)
{
    loadGga();
    NmeaWriter w;
    w.sentence("GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0", NmeaDamage::WrongChecksum)
        .sentence("GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0", NmeaDamage::Truncated)
        .sentence("GPGSA,A,3,,,,*", NmeaDamage::Spliced) // one cut: its checksum text runs into the next
        .sentence("GPRMC,1,A,4807.000,N,00400.000,E")
        .sentence("GPTXT")
        .sentence("GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0", NmeaDamage::NoChecksum)
        .sentence("GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0");
    feed(w.bytes());
    // The line without a checksum is dropped and cutting goes on after it.
    gpsprotocol::Counters n = parser.counters();
    // The five cuts are the wrong checksum, the truncated line, the spliced pair, "GPTXT" and the
    // last GGA. The first three fail their checksum and the other two are accepted. The line
    // without a checksum is not a cut at all and has its own counter.
    EXPECT_EQ(n.cut, 5u);
    EXPECT_EQ(n.badchecksum, 3u);
    EXPECT_EQ(n.accepted, 2u);
    // "GPTXT" has a good checksum but no field after its identifier. It is counted here and not as
    // unregistered, which stays 0 to the end of the test.
    EXPECT_EQ(n.nofield, 1u);
    EXPECT_EQ(n.nochecksum, 1u);
    EXPECT_FALSE(parser.isComplete());
    feed(NmeaWriter().sentence("GPVTG,0,,,,,,1").bytes());
    ASSERT_TRUE(parser.isComplete());
    EXPECT_NEAR(parsed().Longitude, 11.5f, 1e-4); // not the truncated or spliced values
    n = parser.counters();
    // Holds after the added VTG too: 6 cuts are 3 accepted and 3 with a bad checksum.
    EXPECT_EQ(n.cut, n.accepted + n.badchecksum);
    EXPECT_EQ(n.unregistered, 0u);
}

// Lines without a checksum, and noise without any line end, are cut away
// (in time linear in their size: bench/nmea_bench.cpp, BM_FeedFlood; the
// square of the size took minutes); the fixes after them are all reported.
// Fed in the serial receiver's 64-byte reads and, the largest, in one call.
TEST_F(GpsProtocol, FloodsBeforeTheFixesTable)
{
    struct Case {
        const char* what;
        std::string unit; // repeated up to the size
        std::size_t size;
        // A block of 0 stands for the whole flood in one call.
        std::size_t block;
        std::size_t reported; // of the two fixes after the flood
    };
    // In the noise case the damaged GGA never starts the sequence, so the VTG after it completes
    // nothing and only the second fix is reported.
    const Case cases[] = {
        { "0.3 MB of lines", "$GPTXT,01\r\n", 300 * 1000, 64, 2 },
        { "1.2 MB of lines", "$GPTXT,01\r\n", 1200 * 1000, 64, 2 },
        { "12 MB of lines", "$GPTXT,01\r\n", 12 * 1000 * 1000, 64, 2 },
        { "12 MB of lines at once", "$\n", 12 * 1000 * 1000, 0, 2 },
        // The first sentence runs into the noise's last "$" and fails its
        // checksum, as any sentence does that follows a "$" without a line end.
        { "12 MB of noise without line ends", "$x$$yz", 12 * 1000 * 1000, 64, 1 },
    };
    // Each fix fed in one call, its completion checked after it.
    const std::string fixes[] = {
        NmeaWriter()
            .sentence("GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0")
            .sentence("GPVTG,0,,,,,,1")
            .bytes(),
        NmeaWriter()
            .sentence("GPGGA,2,4807.000,N,01131.000,E,1,08,1.2,5.0")
            .sentence("GPVTG,0,,,,,,2")
            .bytes(),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadGga();
        std::string flood;
        // The loop may run past the size by part of a unit, so the room for one more unit avoids a
        // late reallocation.
        flood.reserve(c.size + c.unit.size());
        while (flood.size() < c.size)
            flood += c.unit;
        const testsupport::NmeaRun run
            = testsupport::runNmea(parser, flood, c.block ? c.block : flood.size());
        EXPECT_TRUE(run.fixes.empty());
        // The flood is made of whole units, so the division is exact: 300000 bytes of the 11-byte
        // line take 27273 lines. Noise without line ends contains no lines to count.
        if (c.unit.find('\n') != std::string::npos) {
            EXPECT_EQ(run.counters.nochecksum, flood.size() / c.unit.size());
        }
        std::vector<float> longitudes;
        for (const std::string& fix : fixes) {
            feed(fix);
            if (parser.isComplete()) {
                longitudes.push_back(parsed().Longitude);
                // Without the reset the parser would still report the first fix as complete when
                // the second begins.
                parser.reset();
            }
        }
        ASSERT_EQ(longitudes.size(), c.reported);
        // When only one fix is reported it is the second, so the first longitude can be checked
        // only if both are there.
        if (c.reported == 2) {
            EXPECT_NEAR(longitudes.front(), 11.5f, 1e-4);
        }
        EXPECT_NEAR(longitudes.back(), 11.51667f, 1e-4);
    }
}

TEST_F(GpsProtocol, PendingTextUpTo220Characters)
{
    for (const std::size_t length : { std::size_t(220), std::size_t(221) }) {
        SCOPED_TRACE(length);
        load(testsupport::protocolSection("P", { { "Input1", "GPXYZ,quality" } }), u"P");
        // "$" body "*HH" of the given length, its line end in a second feed.
        std::string body = "GPXYZ,1,";
        // The 4 stands for "$", "*" and the two checksum digits. At length 220 the 8 characters
        // already in the body are followed by 208 times 'x'.
        body.append(length - 4 - body.size(), 'x');
        const std::string sentence = "$" + body + "*" + NmeaWriter::checksum(body);
        ASSERT_EQ(sentence.size(), length);
        // Without its line end the sentence cannot be cut yet and has to wait as pending text. At
        // 221 characters that text is given up, so the line end in the next feed finds nothing to
        // finish.
        feed(sentence);
        feed("\r\n");
        EXPECT_EQ(parser.counters().accepted, length == 220 ? 1u : 0u);
        EXPECT_EQ(parser.counters().overlong, length == 220 ? 0u : 1u);
    }
}

TEST_F(GpsProtocol, OrderOfInputSentences)
{
    loadGga();
    const std::string gga = NmeaWriter().sentence("GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0").bytes();
    const std::string vtg = NmeaWriter().sentence("GPVTG,0,,,,,,1").bytes();
    feed(vtg);
    EXPECT_FALSE(parser.isComplete());
    // The VTG that came too early is not remembered, so the GGA only starts the sequence.
    feed(gga);
    EXPECT_FALSE(parser.isComplete());
    feed(gga); // sentence 1 again restarts the sequence
    feed(vtg);
    EXPECT_TRUE(parser.isComplete());
    parser.reset();
    EXPECT_FALSE(parser.isComplete());
    // The reset also forgets the GGA, so a VTG alone is not enough.
    feed(vtg);
    EXPECT_FALSE(parser.isComplete());
}

TEST_F(GpsProtocol, NoInputLinesNeverComplete)
{
    // Inputs are numbered from 1 without gaps, so a section that begins with Input2 has none. The
    // sentence is still cut and checked, but ends up as unregistered.
    load(testsupport::protocolSection("P", { { "Input2", "GPVTG,course" } }), u"P");
    EXPECT_EQ(parser.inputCount(), 0);
    feed(NmeaWriter().sentence("GPVTG,1").bytes());
    EXPECT_FALSE(parser.isComplete());
    EXPECT_EQ(parser.counters().unregistered, 1u);
}

// A line end (CR LF or LF as the end delimiter) is LF with or without a CR
// before it; other end delimiters match as written. Fed whole and byte by byte.
TEST_F(GpsProtocol, LineEndsTable)
{
    const std::string gga = "GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0";
    const std::string vtg = "GPVTG,0,,,,,,1";
    const std::string crlf = NmeaWriter(true).sentence(gga).sentence(vtg).bytes();
    const std::string lf = NmeaWriter(false).sentence(gga).sentence(vtg).bytes();
    const std::string mixed
        = NmeaWriter(true).sentence(gga).bytes() + NmeaWriter(false).sentence(vtg).bytes();
    struct Case {
        const char* endDelimiter; // empty: the default CR LF
        // Refers to the strings above instead of copying them, so they must outlive the table.
        const std::string& bytes;
        bool complete;
    };
    const Case cases[] = {
        { "", crlf, true },
        { "", lf, true },
        { "", mixed, true },
        { "^0D^0A", lf, true },
        { "^0A", crlf, true },
        { "^0A", lf, true },
        { "^0D", crlf, true }, // the LF is text before the next "$"
        { "^0D", lf, false },
        { "#", crlf, false },
    };
    for (const Case& c : cases) {
        // One byte at a time splits CR from LF, and each delimiter from its text, over separate
        // feeds.
        for (const std::size_t block : { std::size_t(1), c.bytes.size() }) {
            SCOPED_TRACE(std::string(c.endDelimiter) + " " + std::to_string(c.bytes.size()) + " in "
                + std::to_string(block));
            if (*c.endDelimiter)
                loadGga({ { "EndDelimiter", c.endDelimiter } });
            else
                loadGga();
            for (std::size_t at = 0; at < c.bytes.size(); at += block)
                feed(c.bytes.substr(at, block));
            EXPECT_EQ(parser.isComplete(), c.complete);
            // Also holds for the cases that do not complete: with no end delimiter found, no
            // sentence is cut, so none can fail its checksum.
            EXPECT_EQ(parser.counters().badchecksum, 0u);
            if (c.complete) {
                EXPECT_NEAR(parsed().Longitude, 11.5f, 1e-4);
            }
        }
    }
}

// Delimiters are characters: a byte is one only as the code page reads it,
// and an end delimiter of two characters may arrive split over two feeds.
TEST_F(GpsProtocol, DelimitersAsTheCodePageSpellsThem)
{
    // Builds the sentence by hand because the start byte varies from case to case. The start byte
    // stays outside the checksum, and "#!" takes the place of the line end.
    const auto sentence = [](char start, const std::string& body) {
        return std::string(1, start) + body + "*" + NmeaWriter::checksum(body) + "#!";
    };
    const std::string gga = "GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0";
    const std::string vtg = "GPVTG,0,,,,,,1";
    struct Case {
        UINT codePage;
        const char* start; // StartDelimiter
        char startByte;
        bool complete;
    };
    // "^C0" names the character U+00C0. Code page 1252 reads byte 0xC0 as that character, but 1253
    // reads it as a Greek letter, so the start is never recognised and nothing is accepted.
    const Case cases[] = {
        { 1252, "^A7", '\xA7', true }, // the section sign in both code pages
        { 1253, "^A7", '\xA7', true },
        { 1252, "^C0", '\xC0', true }, // A grave in 1252; no byte of 1253 gives it
        { 1253, "^C0", '\xC0', false },
    };
    // The code page is shared by the whole process, so it is put back at the end for the tests
    // that follow.
    const UINT before = GetACP();
    for (const Case& c : cases) {
        const std::string bytes = sentence(c.startByte, gga) + sentence(c.startByte, vtg);
        for (const std::size_t block : { std::size_t(1), bytes.size() }) {
            SCOPED_TRACE(std::to_string(c.codePage) + " " + c.start + " in " + std::to_string(block));
            // Set before the description is loaded and the bytes are fed, so both work with the
            // code page of the case.
            ASSERT_TRUE(platform::setACP(c.codePage));
            loadGga({ { "StartDelimiter", c.start }, { "EndDelimiter", "#!" } });
            for (std::size_t at = 0; at < bytes.size(); at += block)
                feed(bytes.substr(at, block));
            EXPECT_EQ(parser.isComplete(), c.complete);
            EXPECT_EQ(parser.counters().accepted, c.complete ? 2u : 0u);
            if (c.complete) {
                EXPECT_NEAR(parsed().Longitude, 11.5f, 1e-4);
            }
        }
    }
    platform::setACP(before);
}

TEST_F(GpsProtocol, NulBytesAreCharacters)
{
    loadGga({ { "EndDelimiter", "^0A" } });
    // The first NUL stands before the "$", the second fills field 3 of the VTG. The length of 15
    // keeps the text after it; if the parser stopped at a NUL, the speed in field 7 would be lost.
    std::string bytes(1, '\0');
    bytes += NmeaWriter(false).sentence("GPGGA,1,4807.000,N,01130.000,E,1,08,1.2,5.0").bytes();
    bytes += NmeaWriter(false).sentence(std::string("GPVTG,0,,\0,,,,1", 15)).bytes();
    feed(bytes);
    ASSERT_TRUE(parser.isComplete());
    EXPECT_EQ(parsed().Speed, 1);
}

TEST_F(GpsProtocol, EscapesInDelimitersAndInputs)
{
    // A caret followed by two hex digits, in either case, becomes one character. A doubled caret
    // stays as it is and shields the digits after it, and a caret with too few digits is left
    // alone.
    EXPECT_EQ(gpsprotocol::unescape(u"^0D^0A"), u"\r\n");
    EXPECT_EQ(gpsprotocol::unescape(u"a^2cb"), u"a,b");
    EXPECT_EQ(gpsprotocol::unescape(u"^^0A"), u"^^0A");
    EXPECT_EQ(gpsprotocol::unescape(u"x^0"), u"x^0");
    EXPECT_EQ(gpsprotocol::unescape(u"^41^42^^43"), u"AB^^43");

    // Input1 turns into "XQ,speed" before it is split, so the escaped comma separates the
    // identifier from the field name. The list in the description uses commas even though the
    // sentence itself uses ";".
    load(testsupport::protocolSection("P",
             { { "StartDelimiter", "^21" }, { "FieldDelimiter", ";" }, { "ChecksumDelimiter", "^23" },
                 { "Input1", "XQ^2Cspeed" }, { "Init1", "INIT^0A,1" } }),
        u"P");
    feed("!XQ;7#" + NmeaWriter::checksum("XQ;7") + "\r\n");
    ASSERT_TRUE(parser.isComplete());
    EXPECT_EQ(parsed().Speed, 7);
}

TEST_F(GpsProtocol, FormattedFixReadsBackToTheFormatsPrecision)
{
    load(std::string(testsupport::shippedSpgpsIni()), u"NMEA");
    feed(kGgaExample); // the time field keeps the last text read
    GpsFix fix;
    fix.Longitude = -122.41942f;
    fix.Latitude = -37.77493f;
    fix.Altitude = 12.345678f;
    fix.Course = 271;
    fix.Speed = 88;
    fix.Satellites = 11;
    fix.HDOP = 1.234f;
    std::vector<std::u16string> sentences;
    parser.formatFix(fix, sentences);
    // One sentence for each described input, GGA first, so feeding them back in this order
    // completes a fix.
    ASSERT_EQ(sentences.size(), 2u);
    EXPECT_EQ(sentences[0].substr(0, 14), u"$GPGGA,123519,");
    // Drops the sequence begun by the example GGA, so completion has to come from the formatted
    // sentences alone.
    parser.reset();
    for (const std::u16string& s : sentences)
        feed(std::string(s.begin(), s.end()));
    ASSERT_TRUE(parser.isComplete());
    const GpsFix back = parsed();
    EXPECT_NEAR(back.Longitude, fix.Longitude, 1e-5);
    EXPECT_NEAR(back.Latitude, fix.Latitude, 1e-5);
    EXPECT_NEAR(back.Altitude, fix.Altitude, 1e-5);
    // The format writes two decimals, so 1.234 comes back as 1.23.
    EXPECT_NEAR(back.HDOP, 1.23f, 1e-6); // quality 8 keeps the HDOP
    EXPECT_EQ(back.Course, 271);
    EXPECT_EQ(back.Speed, 88);
    EXPECT_EQ(back.Satellites, 11);
}

TEST_F(GpsProtocol, InitSentencesAndReplayInterval)
{
    GpsProtocolDescription d;
    ASSERT_TRUE(root.writeFile(kIni,
        testsupport::protocolSection("P",
            { { "Input1", "GPGGA,utctime" }, { "Input2", "GPVTG,course" }, { "Input3", "GPGGA,speed" },
                { "Init1", "PSRF100,1,4800" }, { "Init2", "PX" } })));
    d.read(kIni, u"P");
    EXPECT_EQ(d.inputCount(), 2); // the repeated identifier is skipped
    // Each init line gets its own "$", "*", checksum and line end, and the lines are joined in the
    // order of their numbers.
    const std::string expected = "$PSRF100,1,4800*" + NmeaWriter::checksum("PSRF100,1,4800") + "\r\n$PX*"
        + NmeaWriter::checksum("PX") + "\r\n";
    EXPECT_EQ(d.initText(), std::u16string(expected.begin(), expected.end()));
    std::u16string out;
    // Input3 was skipped, so there is no third sentence to build and the call reports failure.
    EXPECT_FALSE(d.buildSentence(3, out));

    parser.loadProtocol(kIni, u"P");
    // The section has no key for the rate, so this is the default.
    EXPECT_FLOAT_EQ(parser.rate(), 2.0f);
    feed(NmeaWriter()
             .sentence("GPGGA,1")
             .sentence("GPVTG,2")
             .sentence("GPGGA,3", NmeaDamage::WrongChecksum)
             .bytes());
    // The result fits three cut sentences at a rate of 2: 3 * 1000 / 2 = 1500. Counting only the
    // two accepted ones would give 1000, so the sentence with the wrong checksum takes its share
    // of the time as well.
    EXPECT_EQ(parser.replayInterval(), 1500u);
    parser.setRate(0);
    // A rate of 0 gives no interval at all instead of a division by zero.
    EXPECT_EQ(parser.replayInterval(), 0u);
}

} // namespace
