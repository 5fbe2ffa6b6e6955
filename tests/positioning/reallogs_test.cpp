// The parser on real receiver logs of the shared data, read in place.
#include "positioning/gpsprotocol.h"

#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/positioning/nmeafuzz.h"
#include "testsupport/positioning/nmearun.h"
#include "testsupport/positioning/nmeawriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kLogs = fs::path(TREKKO_SHARED_DATA) / "nmea";
constexpr const WCHAR* kLogsIni = u"\\spgps.ini";

std::string readHostFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<fs::path> allLogs()
{
    std::vector<fs::path> logs;
    for (const auto& entry : fs::recursive_directory_iterator(kLogs))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    return logs;
}

class RealLogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::is_directory(kLogs))
            GTEST_SKIP() << "no receiver logs in " << kLogs.string();
        ASSERT_TRUE(root.writeFile(kLogsIni, testsupport::shippedSpgpsIni()));
        sections = testsupport::shippedProtocols();
    }
    testsupport::NmeaRun run(const std::string& bytes, const std::string& section, std::size_t block)
    {
        GpsFixData parser;
        const std::u16string name(section.begin(), section.end());
        parser.loadProtocol(kLogsIni, name.c_str());
        return testsupport::runNmea(parser, bytes, block);
    }

    testsupport::TempDeviceRoot root;
    std::vector<std::string> sections;
};

std::int32_t timeOfDay(const GpsFix& f) { return ((f.TimeUTC % 86400) + 86400) % 86400; }

// Every log through every shipped section, in the block sizes receivers read:
// counts add up and every fix is finite.
TEST_F(RealLogs, EverySectionAndBlockSize)
{
    for (const fs::path& log : allLogs()) {
        const std::string bytes = readHostFile(log);
        for (const std::string& section : sections) {
            for (const std::size_t block : { 1, 32, 64 }) {
                SCOPED_TRACE(log.filename().string() + " " + section + " " + std::to_string(block));
                const testsupport::NmeaRun r = run(bytes, section, block);
                const gpsprotocol::Counters& c = r.counters;
                EXPECT_EQ(c.cut, c.accepted + c.badchecksum);
                EXPECT_LE(c.unregistered + c.nofield, c.accepted);
                for (const GpsFix& f : r.fixes) {
                    ASSERT_TRUE(std::isfinite(f.Longitude) && std::isfinite(f.Latitude)
                        && std::isfinite(f.HDOP) && std::isfinite(f.Altitude));
                    ASSERT_LE(std::fabs(f.Longitude), 180.0f);
                    ASSERT_LE(std::fabs(f.Latitude), 90.0f);
                }
            }
        }
    }
}

// The logs that fit a shipped section, and the fixes they give in 32-byte blocks.
TEST_F(RealLogs, FixesPerLog)
{
    struct Case {
        const char* log;
        const char* section;
        std::size_t fixes;
        std::uint64_t badchecksum;
    };
    const Case cases[] = {
        { "drives/regensburg-2010-04-11.nmea", "NMEA-RMC", 788, 0 },
        { "drives/munich-2009-04-01.nmea", "NMEA-RMC", 1867, 0 },
        { "drives/switzerland-2010-04-03.nmea", "NMEA-RMC", 2602, 0 },
        { "drives/switzerland-2010-04-03-short.nmea", "NMEA-RMC", 56, 0 },
        { "gpsd/bt451.log", "NMEA-RMC", 16, 0 },
        { "gpsd/ch-4711.log", "NMEA-RMC", 6, 0 },
        { "gpsd/ch-4711.log", "NMEA-GN", 5, 0 },
        { "gpsd/gp-320fw-2019-04-07-coldboot.log", "NMEA-RMC", 8, 41 },
        { "gpsd/haicom-305N.log", "NMEA-RMC", 73, 0 },
        { "gpsd/haicom-305N.log", "NMEA", 72, 0 },
        { "gpsd/nl2008u.log", "NMEA-GN", 9, 0 },
        { "gpsd/skytraq-dgps.log", "NMEA-RMC", 95, 0 },
        { "gpsd/telit-he910.log", "NMEA-RMC", 223, 0 },
        { "gpsd/triton400.log", "NMEA-RMC", 3, 1 },
        { "gpsd/ublox-zed-f9p-nmea.log", "NMEA-GN", 29, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.log) + " " + c.section);
        const testsupport::NmeaRun r = run(readHostFile(kLogs / c.log), c.section, 32);
        EXPECT_EQ(r.fixes.size(), c.fixes);
        EXPECT_EQ(
            r.counters.badchecksum, c.badchecksum); // bt451 mixes CR LF lines into its LF ones: all count
    }
}

TEST_F(RealLogs, RegensburgFixCheckedByHand)
{
    const testsupport::NmeaRun r
        = run(readHostFile(kLogs / "drives/regensburg-2010-04-11.nmea"), "NMEA-RMC", 32);
    EXPECT_EQ(r.counters.badchecksum, 0u);
    const auto at = std::find_if(r.fixes.begin(), r.fixes.end(),
        [](const GpsFix& f) { return timeOfDay(f) == 16 * 3600 + 58 * 60 + 14; });
    ASSERT_NE(at, r.fixes.end());
    // $GPRMC,165814,A,4901.5599,N,01203.8860,E,16.8,180.9,... and its GGA: 1,07,1.1,338.9
    EXPECT_NEAR(at->Longitude, 12.06477, 0.5e-5);
    EXPECT_NEAR(at->Latitude, 49.02600, 0.5e-5);
    EXPECT_EQ(at->Speed, 31); // 16.8 knots scaled before truncation, not 16 x 1.852
    EXPECT_EQ(at->Course, 180);
    EXPECT_EQ(r.qualities[at - r.fixes.begin()], 1);
    EXPECT_EQ(at->Satellites, 7);
    EXPECT_FLOAT_EQ(at->HDOP, 1.1f);
    EXPECT_FLOAT_EQ(at->Altitude, 338.9f);
    EXPECT_EQ(at->PositionTolerance, 0);
}

// The log's README counts lines: 35 bad checksums and 11 sentences without one
// among its data lines (41 and 5 by the strict hex rule). The stream differs:
// a spliced line ("...*1E$GPRMC,...*44") is one cut sentence, and the header's
// comment lines (LF line ends) holding "$" are cut too: the "$PLCS
// sentence..." line has no checksum (the sixth), and the quoted
// "$GPGSV,...*72" is a sentence with a good checksum (unregistered). Lines not
// starting with "$" are never counted.
TEST_F(RealLogs, ColdBootLogCounts)
{
    const std::string bytes = readHostFile(kLogs / "gpsd/gp-320fw-2019-04-07-coldboot.log");
    for (const std::size_t block : { 1, 32, 64 }) {
        SCOPED_TRACE(block);
        const testsupport::NmeaRun r = run(bytes, "NMEA-RMC", block);
        EXPECT_EQ(r.counters.badchecksum, 41u);
        EXPECT_EQ(r.counters.nochecksum, 6u);
        EXPECT_EQ(r.counters.overlong, 0u);
        EXPECT_EQ(r.counters.accepted, 87u);
        for (const GpsFix& f : r.fixes) {
            // The truncated "$GPRMC,000344.03,A,4808.9992,N,4,02.3*05" never
            // gives its longitude "4" (0.0667 degrees).
            EXPECT_TRUE(f.Longitude == 0.0f || std::fabs(f.Longitude - 11.58466f) < 0.01f) << f.Longitude;
        }
    }
}

TEST_F(RealLogs, TritonResynchronisesAfterTheUnterminatedGga)
{
    const testsupport::NmeaRun r = run(readHostFile(kLogs / "gpsd/triton400.log"), "NMEA-RMC", 32);
    EXPECT_EQ(r.counters.badchecksum, 1u); // "$GPGGA,030130$GPGLL,...*41"
    const auto at = std::find_if(r.fixes.begin(), r.fixes.end(),
        [](const GpsFix& f) { return timeOfDay(f) == 3 * 3600 + 1 * 60 + 31; });
    ASSERT_NE(at, r.fixes.end());
    EXPECT_NEAR(at->Latitude, 26.63621, 1e-4);
    EXPECT_NEAR(at->Longitude, -80.18982, 1e-4);
}

// Both fuzz entries over every log and a few thousand deterministic mutations.
TEST_F(RealLogs, FuzzEntriesSmoke)
{
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const fs::path& log : allLogs()) {
        SCOPED_TRACE(log.filename().string());
        const std::string bytes = readHostFile(log);
        const std::string head = bytes.substr(0, 65536);
        for (std::uint8_t first = 0; first < 6; ++first) {
            std::string input = static_cast<char>(first + 6 * (next() % 40)) + head;
            testsupport::nmeaFeedEntry(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        }
        for (int m = 0; m < 300; ++m) {
            const std::size_t offset = next() % (bytes.size() > 2048 ? bytes.size() - 2048 : 1);
            std::string piece = bytes.substr(offset, 1 + next() % 2048);
            for (int k = 0; k < 4; ++k)
                if (!piece.empty())
                    piece[next() % piece.size()] = static_cast<char>(next());
            std::string input = static_cast<char>(next()) + piece;
            testsupport::nmeaFeedEntry(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
            const std::string section = "Input1=" + piece.substr(0, 200);
            testsupport::protocolSectionEntry(
                reinterpret_cast<const std::uint8_t*>(section.data()), section.size());
        }
    }
}

} // namespace
