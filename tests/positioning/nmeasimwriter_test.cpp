#include "positioning/nmeasimwriter.h"

#include "foundation/geometry.h"
#include "platform/files/atomicfile.h"
#include "positioning/gpsprotocol.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/positioning/nmearun.h"
#include "testsupport/positioning/nmeawriter.h"
#include "testsupport/routecalc/routefixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testsupport::RouteFixture;
using Polyline = std::vector<FloatPoint>;

constexpr const char16_t* kSimFile = u"\\SimTemp.gps";

// One element with the given shape and length in metres.
RouteCursorPtr oneElement(const Polyline& shape, std::int32_t length)
{
    RouteElement e(1, double(length), 0, shape.front(), 50.0);
    e.shape = shape;
    return RouteFixture::fromElements({ e });
}

// The comma-separated fields of a sentence, without "$" and the checksum.
std::vector<std::string> fields(const std::string& sentence)
{
    std::vector<std::string> out(1);
    for (std::size_t i = 1; i < sentence.size() && sentence[i] != '*'; ++i) {
        if (sentence[i] == ',')
            out.emplace_back();
        else
            out.back().push_back(sentence[i]);
    }
    return out;
}

// A point `metres` north and `eastMetres` east of p (flat earth).
FloatPoint moved(FloatPoint p, double eastMetres, double northMetres)
{
    const double metresPerDegree = 6367444.0 * 0.017453292519944444;
    return { float(p.x + eastMetres / (metresPerDegree * std::cos(p.y * 0.017453292519944444))),
        float(p.y + northMetres / metresPerDegree) };
}

class NmeaSimulation : public ::testing::Test {
protected:
    void SetUp() override { NmeaSimulationWriter::resetPreviousPointForTests(); }
    void TearDown() override { NmeaSimulationWriter::resetPreviousPointForTests(); }

    testsupport::TempDeviceRoot root;
};

TEST_F(NmeaSimulation, TimeRunsThroughTheDayAndWraps)
{
    NmeaSimulationWriter writer(kSimFile, {});
    ASSERT_EQ(writer.appendRoute(oneElement({ { 11.5f, 48.1f }, { 11.5f, 48.1001f } }, 11)), 0);
    ASSERT_EQ(writer.pointCount(), 2u);
    std::vector<std::string> times;
    std::string gga;
    for (int i = 0; i < 86402; ++i) {
        ASSERT_TRUE(writer.buildGga(0, gga));
        ASSERT_EQ(gga.compare(0, 7, "$GPGGA,"), 0);
        times.push_back(gga.substr(7, 7));
    }
    // Each time is one second after the one before, as hhmmss with its comma.
    for (std::size_t i = 0; i < times.size(); ++i) {
        const int seconds = int((i + 1) % 86400);
        char expected[16];
        std::snprintf(
            expected, sizeof expected, "%02d%02d%02d,", seconds / 3600, seconds / 60 % 60, seconds % 60);
        ASSERT_EQ(times[i], expected) << "point " << i;
    }
    const std::pair<std::size_t, const char*> marks[] = { { 0, "000001," }, { 1, "000002," },
        { 2, "000003," }, { 58, "000059," }, { 59, "000100," }, { 3598, "005959," }, { 3599, "010000," },
        { 86398, "235959," }, { 86399, "000000," }, { 86400, "000001," } };
    for (const auto& [index, text] : marks)
        EXPECT_EQ(times[index], text) << index;

    // A second writer starts again at 000001.
    NmeaSimulationWriter second(kSimFile, { oneElement({ { 11.5f, 48.1f }, { 11.5f, 48.1001f } }, 11) });
    ASSERT_EQ(second.write(), 0);
    const std::string file = root.readFile(kSimFile).value_or("");
    EXPECT_EQ(file.compare(0, 14, "$GPGGA,000001,"), 0) << file;
}

TEST_F(NmeaSimulation, CoordinatesAsDegreesAndMinutes)
{
    struct Case {
        FloatPoint point;
        const char* gga; // without the checksum
    };
    const Case cases[] = {
        { { -11.5f, 48.1173f }, "$GPGGA,000001,4807.038086,N,01130.0000,W,1,08,1.1,203.9,M,48.0,M,,*" },
        { { 11.5f, 48.1173f }, "$GPGGA,000001,4807.038086,N,01130.0000,E,1,08,1.1,203.9,M,48.0,M,,*" },
        { { 151.25f, -33.875f }, "$GPGGA,000001,3352.500000,S,15115.0000,E,1,08,1.1,203.9,M,48.0,M,,*" },
        { { -0.125f, 5.5f }, "$GPGGA,000001,530.000000,N,00007.5000,W,1,08,1.1,203.9,M,48.0,M,,*" },
    };
    for (const Case& c : cases) {
        NmeaSimulationWriter writer(kSimFile, {});
        ASSERT_EQ(writer.appendRoute(oneElement({ c.point, { 0.0f, 0.0f } }, 5)), 0);
        std::string gga;
        ASSERT_TRUE(writer.buildGga(0, gga));
        const std::string body(c.gga);
        EXPECT_EQ(gga, body + testsupport::NmeaWriter::checksum(body.substr(1, body.size() - 2)) + "\r\n");
    }
}

TEST_F(NmeaSimulation, APointWithoutLatitudeTakesThePreviousOne)
{
    // Three short elements: no division, one point each.
    RouteElement a(1, 5.0, 0, { 11.5f, 48.0f }, 50.0);
    a.shape = { { 11.5f, 48.0f }, { 11.5f, 48.1f } };
    RouteElement b(2, 5.0, 0, { 11.5f, 48.1f }, 50.0);
    b.shape = { { 11.5f, 48.1f }, { 11.6f, 0.0f } };
    RouteElement c(3, 5.0, 0, { 11.6f, 0.0f }, 50.0);
    c.shape = { { 11.6f, 0.0f }, { 11.7f, 0.0f } };
    NmeaSimulationWriter writer(kSimFile, {});
    ASSERT_EQ(writer.appendRoute(RouteFixture::fromElements({ a, b, c })), 0);
    ASSERT_EQ(writer.pointCount(), 4u);
    std::string gga;
    std::vector<std::vector<std::string>> written;
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(writer.buildGga(i, gga));
        written.push_back(fields(gga));
    }
    EXPECT_EQ(written[0][2], "4800.000000");
    EXPECT_EQ(written[1][2], "4806.000000");
    EXPECT_EQ(written[2][2], "4806.000000");
    EXPECT_EQ(written[2][4], "01136.0000");
    // The previous point is the one written last, latitude 0 included.
    EXPECT_EQ(written[3][2], "0.000000");
    EXPECT_EQ(written[3][4], "01142.0000");
}

TEST_F(NmeaSimulation, TheDriveStartsAtTheRoutesStart)
{
    // Elements too short to divide: one of 1 m east, one of 15 m north, and
    // a second leg of 15 m west from where the first ends. The drive starts
    // at the route's start, heading along the first element at a stride a
    // receiver believes, and no element or leg repeats the point it starts
    // from.
    const FloatPoint start { 11.5f, 48.1f };
    const FloatPoint p1 = moved(start, 1.0, 0.0);
    const FloatPoint p2 = moved(p1, 0.0, 15.0);
    const FloatPoint p3 = moved(p2, -15.0, 0.0);
    const auto element = [](std::int32_t link, std::int32_t length, const Polyline& shape) {
        RouteElement e(link, double(length), 0, shape.front(), 50.0);
        e.shape = shape;
        return e;
    };
    NmeaSimulationWriter writer(kSimFile,
        { RouteFixture::fromElements({ element(1, 1, { start, p1 }), element(2, 15, { p1, p2 }) }),
            RouteFixture::fromElements({ element(3, 15, { p2, p3 }) }) });
    ASSERT_EQ(writer.write(), 0);
    const Polyline expected = { start, p1, p2, p3 };
    ASSERT_EQ(writer.pointCount(), expected.size());
    const char* const speeds[] = { "0036.0", "0003.6", "0054.0", "0054.0" };
    EXPECT_NEAR(writer.bearings()[0], 90.0, 0.5);
    EXPECT_NEAR(writer.bearings()[1], 0.0, 0.5);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writer.longitudes()[i], expected[i].x);
        EXPECT_EQ(writer.latitudes()[i], expected[i].y);
        std::string vtg;
        ASSERT_TRUE(writer.buildVtg(i, vtg));
        EXPECT_EQ(fields(vtg)[7], speeds[i]);
    }

    // A route that gives nothing but its start is no drive.
    NmeaSimulationWriter alone(kSimFile, {});
    ASSERT_EQ(alone.appendRoute(RouteFixture::fromElements({ element(1, 0, { start }) })), 0);
    EXPECT_EQ(alone.pointCount(), 0u);
}

TEST_F(NmeaSimulation, StrideAndSpeedFollowTheElementLength)
{
    const FloatPoint start { 11.5f, 48.1f };
    struct Case {
        double metres; // the element's shape: start and a point this far north
        std::int32_t length;
        bool divided;
        const char* startKmh; // the route's start
        const char* kmh; // the point after it
        const char* knots;
        const char* lastKmh;
    };
    const Case cases[] = {
        { 100.0, 100, true, "0036.0", "0036.0", "0019.5", "0036.0" },
        { 29.0, 29, true, "0050.4", "0050.4", "0027.2", "0050.4" },
        { 19.0, 19, false, "0068.4", "0068.4", "0037.0", "0068.4" },
        { 15.0, 15, false, "0054.0", "0054.0", "0029.2", "0054.0" },
        // Raised to 10 m from the second point on, and at the start, where
        // a receiver would not believe the course of a crawl.
        { 5.0, 5, false, "0036.0", "0018.0", "0009.7", "0036.0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Two segments, so that the first is divided when the element is long enough.
        const Polyline shape = { start, moved(start, 0.0, c.metres / 2), moved(start, 0.0, c.metres),
            moved(start, 0.0, c.metres * 1.5) };
        NmeaSimulationWriter writer(kSimFile, {});
        ASSERT_EQ(writer.appendRoute(oneElement(shape, c.length)), 0);
        if (c.divided) {
            const int stride = c.length / (c.length / 10);
            const std::size_t n = std::size_t(geoDistance(shape[1], shape[2].x, shape[2].y) / stride);
            EXPECT_GT(writer.pointCount(), 4u);
            EXPECT_GE(writer.pointCount(), n + 1);
        } else {
            EXPECT_EQ(writer.pointCount(), 4u);
        }
        std::string vtg;
        ASSERT_TRUE(writer.buildVtg(0, vtg));
        EXPECT_EQ(fields(vtg)[7], c.startKmh);
        ASSERT_TRUE(writer.buildVtg(1, vtg));
        const std::vector<std::string> first = fields(vtg);
        ASSERT_EQ(first.size(), 9u) << vtg;
        EXPECT_EQ(first[0], "GPVTG");
        EXPECT_EQ(first[1], "000.0");
        EXPECT_EQ(first[3], "000.0");
        EXPECT_EQ(first[5], c.knots);
        EXPECT_EQ(first[7], c.kmh);
        ASSERT_TRUE(writer.buildVtg(writer.pointCount() - 1, vtg));
        EXPECT_EQ(fields(vtg)[7], c.lastKmh);
    }
}

TEST_F(NmeaSimulation, DividedSegmentsHoldOneStrideInEveryDirection)
{
    // 500 m east (lead to a, and a to b), then 500 m north (b to c), at 48
    // degrees north; the elements are 1000 m and 505 m long, so the stride is
    // 10 m. The end point of a divided segment is written again as the first
    // point of the next.
    const FloatPoint a { 11.5f, 48.1f };
    const FloatPoint lead = moved(a, -500.0, 0.0);
    const FloatPoint b = moved(a, 500.0, 0.0);
    const FloatPoint c = moved(b, 0.0, 500.0);
    const FloatPoint d = moved(c, 0.0, 5.0);
    NmeaSimulationWriter writer(kSimFile, {});
    ASSERT_EQ(writer.appendRoute(RouteFixture::fromPolylines({ { lead, a, b }, { b, c, d } }, 50.0)), 0);
    const std::vector<float>& x = writer.longitudes();
    const std::vector<float>& y = writer.latitudes();
    int repeats = 0;
    for (std::size_t i = 1; i < writer.pointCount(); ++i) {
        const double step = geoDistance({ x[i - 1], y[i - 1] }, x[i], y[i]);
        if (step == 0.0) {
            ++repeats;
            continue;
        }
        if (y[i] > c.y)
            continue; // the short last segment
        const double stride = writer.lengths()[i - 1] / writer.steps()[i - 1];
        EXPECT_NEAR(step, stride, 1.0) << "point " << i;
    }
    EXPECT_GE(repeats, 2);
    // About fifty points along each 500 m, not three-quarters more along
    // the east-west ones.
    EXPECT_LT(writer.pointCount(), 160u);
    EXPECT_GT(writer.pointCount(), 145u);
}

TEST_F(NmeaSimulation, EverySentenceCarriesTwoChecksumDigits)
{
    // The checksum is two upper-case digits, a leading zero included.
    const std::pair<const char*, const char*> sums[] = { { "$0:*", "$0:*0A\r\n" }, { "$*", "$*00\r\n" },
        { "$GPVTG,045.3,T,045.3,M,0019.5,N,0036.0,K*", "$GPVTG,045.3,T,045.3,M,0019.5,N,0036.0,K*46\r\n" } };
    for (const auto& [sentence, expected] : sums)
        EXPECT_EQ(NmeaSimulationWriter::withChecksum(sentence), expected);

    // Elements of many lengths and directions: every sentence of the file
    // ends in its checksum and CR LF.
    std::vector<Polyline> lines;
    FloatPoint p { 8.5f, 49.5f };
    for (int i = 1; i <= 60; ++i) {
        const FloatPoint q = moved(p, (i % 7) * 3.0 - 9.0, (i % 5) * 2.0 + 1.0);
        lines.push_back({ p, q });
        p = q;
    }
    NmeaSimulationWriter writer(kSimFile, { RouteFixture::fromPolylines(lines, 50.0) });
    ASSERT_EQ(writer.write(), 0);
    const std::string file = root.readFile(kSimFile).value_or("");
    std::size_t sentences = 0;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t end = file.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = file.substr(at, end - at);
        ASSERT_GE(line.size(), 4u);
        ASSERT_EQ(line.find('\n'), std::string::npos);
        ASSERT_EQ(line[line.size() - 3], '*') << line;
        EXPECT_EQ(
            line.substr(line.size() - 2), testsupport::NmeaWriter::checksum(line.substr(1, line.size() - 4)))
            << line;
        ++sentences;
        at = end + 2;
    }
    EXPECT_EQ(sentences, writer.sentencesWritten());
    EXPECT_EQ(sentences, 2 * writer.pointCount());
}

TEST_F(NmeaSimulation, TheFileReplaysIntoFixesOnTheRoute)
{
    ASSERT_TRUE(root.writeFile(u"\\spgps.ini", std::string(testsupport::shippedSpgpsIni())));
    const FloatPoint a { 11.5f, 48.1f };
    const FloatPoint b { 11.505f, 48.1f };
    const FloatPoint c { 11.505f, 48.103f };
    NmeaSimulationWriter writer(kSimFile,
        { RouteFixture::fromPolylines({ { a, b } }, 50.0), RouteFixture::fromPolylines({ { b, c } }, 50.0) });
    ASSERT_EQ(writer.write(), 0);
    const std::string file = root.readFile(u"\\simtemp.GPS").value_or("");
    ASSERT_FALSE(file.empty());

    GpsFixData parser;
    parser.loadProtocol(u"\\spgps.ini", u"NMEA");
    const testsupport::NmeaRun run = testsupport::runNmea(parser, file, 32);
    ASSERT_EQ(run.fixes.size(), writer.pointCount());
    for (std::size_t i = 0; i < run.fixes.size(); ++i) {
        const GpsFix& fix = run.fixes[i];
        SCOPED_TRACE(i);
        // Within a metre: the minutes are worked out in float.
        EXPECT_NEAR(fix.Longitude, writer.longitudes()[i], 1e-5);
        EXPECT_NEAR(fix.Latitude, writer.latitudes()[i], 1e-5);
        // On the route: on one of its two straight segments.
        const bool onFirst = std::fabs(fix.Latitude - 48.1f) < 1e-5 && fix.Longitude >= 11.5f - 1e-5;
        const bool onSecond = std::fabs(fix.Longitude - 11.505f) < 1e-5;
        EXPECT_TRUE(onFirst || onSecond) << fix.Longitude << ", " << fix.Latitude;
        const int stride = writer.lengths()[i] / writer.steps()[i];
        EXPECT_EQ(fix.Speed, int(stride * 3.6));
        EXPECT_EQ(fix.TimeUTC % 86400, std::int32_t(i + 1));
    }
}

TEST_F(NmeaSimulation, FailedWritesLeaveTheOldFile)
{
    const FloatPoint a { 11.5f, 48.1f };
    const FloatPoint b { 11.505f, 48.1f };
    ASSERT_TRUE(root.writeFile(kSimFile, "old"));
    const RouteCursorPtr route = RouteFixture::fromPolylines({ { a, b } }, 50.0);

    // A leg without a route, and a leg whose elements give no point.
    NmeaSimulationWriter withoutRoute(kSimFile, { route, RouteCursorPtr() });
    EXPECT_EQ(withoutRoute.write(), 1);
    NmeaSimulationWriter noPoints(kSimFile, { RouteFixture::fromPolylines({ { a }, { b } }, 50.0) });
    EXPECT_EQ(noPoints.write(), 1);
    // An empty file name.
    NmeaSimulationWriter noName(u"", { route });
    EXPECT_EQ(noName.write(), 1);
    // The rename fails.
    platform::failNextReplaces();
    NmeaSimulationWriter refused(kSimFile, { route });
    EXPECT_EQ(refused.write(), 1);
    platform::failNextReplaces(0);
    EXPECT_EQ(root.readFile(kSimFile), "old");

    // A folder where the file belongs, and a missing folder.
    ASSERT_TRUE(root.makeDir(u"\\Folder.gps"));
    EXPECT_EQ(NmeaSimulationWriter(u"\\Folder.gps", { route }).write(), 1);
    EXPECT_EQ(NmeaSimulationWriter(u"\\Missing\\SimTemp.gps", { route }).write(), 1);
    EXPECT_FALSE(root.readFile(u"\\Missing\\SimTemp.gps"));

    // A leg without a route writes no file at all.
    NmeaSimulationWriter fresh(u"\\New.gps", { RouteCursorPtr() });
    EXPECT_EQ(fresh.write(), 1);
    EXPECT_FALSE(root.readFile(u"\\New.gps"));

    // The caller's cursor stays where it stood.
    EXPECT_TRUE(route->isValid());
    EXPECT_EQ(NmeaSimulationWriter(kSimFile, { route }).write(), 0);
    EXPECT_TRUE(route->isValid());
    EXPECT_NE(root.readFile(kSimFile), "old");
}

} // namespace
