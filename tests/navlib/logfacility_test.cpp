#include "navlib/logfacilityimpl.h"

#include "foundation/geometry.h"
#include "platform/files/fileapi.h"
#include "testsupport/navlib/workbookrecords.h"
#include "testsupport/platform/compoundfilereader.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class Recorder : public SignalReceiver {
public:
    int confirms = 0;
    int resumed = 0;
    int suspended = 0;
    int fixChanges = 0;
    std::uint8_t answer = 1;
    void onConfirm(std::uint8_t& a)
    {
        ++confirms;
        a = answer;
    }
    void onResumed() { ++resumed; }
    void onSuspended() { ++suspended; }
    void onFix(bool) { ++fixChanges; }
};

class TripLog : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::VirtualClock clock { 0, 0 };
    LogFacilityImpl log;
    Recorder rec;

    void SetUp() override
    {
        log.confirmStart.connect(&rec, &Recorder::onConfirm);
        log.logResumed.connect(&rec, &Recorder::onResumed);
        log.logSuspended.connect(&rec, &Recorder::onSuspended);
        log.fixStateChanged.connect(&rec, &Recorder::onFix);
    }

    static GpsPositionInfo fix(double x, double y, int speed, int status = 2)
    {
        GpsPositionInfo p;
        p.status = status;
        p.x = float(x);
        p.y = float(y);
        p.speed = speed;
        p.place1 = u"M\u00fcnchen";
        p.street = u"Hauptstra\u00dfe";
        return p;
    }
    std::string tmp() { return root.readFile(u"\\trip.xls.tmp").value_or(""); }
    // The field of a column in a line of the text file.
    static std::string field(const std::string& text, int line, int column)
    {
        std::size_t pos = 0;
        for (int i = 0; i < line; ++i)
            pos = text.find("\r\n", pos) + 2;
        std::string l = text.substr(pos, text.find("\r\n", pos) - pos);
        for (int i = 0; i < column; ++i)
            l = l.substr(l.find('\t') + 1);
        return l.substr(0, l.find('\t'));
    }
    static std::string km(double metres, double factor = 0.001)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2f", metres * factor);
        std::string s = buffer;
        s[s.find('.')] = ',';
        return s;
    }
};

TEST_F(TripLog, SmallTripByteForByte)
{
    log.onPosition(fix(11.5, 48.1, 0));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"Work", u"12000", u"Client", 0, true));
    EXPECT_EQ(rec.resumed, 1);
    log.onPosition(fix(11.5, 48.1, 30));
    clock.advance(60000);
    log.onPosition(fix(11.51, 48.1, 72));
    clock.advance(60000);
    EXPECT_TRUE(log.addPoint(u"Stop", u"", u""));
    clock.advance(3600000);
    EXPECT_TRUE(log.stopLog(u"Home", u"12001", u""));
    EXPECT_EQ(rec.suspended, 1);
    std::string d = km(greatCircleDistance(11.5, 48.1, double(float(11.51)), double(float(48.1))));
    const std::string header
        = "Points\tComments\tMilage\tPurpose\tCity\tStreet\tDate\tTime\tDuration (section)\t"
          "Duration (total)\tDistance (section)\tDistance (total)\tAverage speed\tMax. speed\t"
          "Lon\tLat\r\n";
    std::string place = "M\xfcnchen\tHauptstra\xdf"
                        "e\t";
    EXPECT_EQ(tmp(),
        header + "Start\tWork\t12000\tClient\t" + place
            + "01.09.2005\t12:00:00\t00:00:00\t00:00:00\t0,00\t0,00\t0,00\t0\t11.50000\t48.10000\r\n"
            + "Intermediate point\tStop\t\t\t" + place + "01.09.2005\t12:02:00\t00:02:00\t00:02:00\t" + d
            + "\t" + d + "\t"
            + km(greatCircleDistance(11.5, 48.1, double(float(11.51)), double(float(48.1))) / 120 * 3.6, 1)
            + "\t72\t11.51000\t48.10000\r\n" + "End\tHome\t12001\t\t" + place
            + "01.09.2005\t13:02:00\t01:00:00\t01:02:00\t0,00\t" + d + "\t0,00\t0\t11.51000\t48.10000\r\n");
    // The spreadsheet holds the same cells.
    testsupport::CompoundFileReader reader;
    ASSERT_TRUE(reader.parseFile(root.hostPath(u"\\trip.xls")));
    auto records = testsupport::workbookRecords(reader.stream(u"Book").value());
    auto cells = testsupport::workbookCells(records.value());
    EXPECT_EQ((cells.cells[{ 3, 0 }]), "End");
    EXPECT_EQ((cells.cells[{ 1, 4 }]), "M\xfcnchen");
}

TEST_F(TripLog, DeferredStarts)
{
    // Mode 0 needs a fix.
    EXPECT_FALSE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    EXPECT_FALSE(root.readFile(u"\\trip.xls.tmp"));
    // Mode 1 waits for the first fix, then asks.
    EXPECT_FALSE(log.startLog(u"\\trip.xls", u"", u"", u"", 1, true));
    log.onPosition(fix(11.5, 48.1, 0, 1));
    EXPECT_FALSE(log.isLogging());
    log.onPosition(fix(11.5, 48.1, 0));
    EXPECT_EQ(rec.confirms, 1);
    EXPECT_TRUE(log.isLogging());
    EXPECT_EQ(field(tmp(), 1, 0), "Start");
    EXPECT_TRUE(log.stopLog(u"", u"", u""));

    // A refusal drops back to mode 0: no further question at later fixes.
    rec.answer = 0;
    log.onPosition(fix(11.5, 48.1, 0, 1));
    EXPECT_FALSE(log.startLog(u"\\trip.xls", u"", u"", u"", 1, true));
    log.onPosition(fix(11.5, 48.1, 0));
    EXPECT_EQ(rec.confirms, 2);
    EXPECT_FALSE(log.isLogging());
    log.onPosition(fix(11.5, 48.1, 0, 1));
    log.onPosition(fix(11.5, 48.1, 0));
    EXPECT_EQ(rec.confirms, 2);

    // Mode 2 starts when navigation starts with a fix.
    rec.answer = 1;
    EXPECT_FALSE(log.startLog(u"\\trip.xls", u"", u"", u"", 2, true));
    log.onNavigationState(true);
    EXPECT_TRUE(log.isLogging());
    // Reached destinations add rows; lost fix suspends and blocks points.
    log.onIntermediateReached();
    EXPECT_EQ(field(tmp(), 5, 0), "Intermediate point");
    log.onPosition(fix(11.5, 48.1, 0, 1));
    EXPECT_FALSE(log.addPoint(u"", u"", u""));
    EXPECT_FALSE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    log.onPosition(fix(11.5, 48.1, 0));
    EXPECT_TRUE(log.addPoint(u"", u"", u""));
    EXPECT_TRUE(log.stopLog(u"", u"", u""));
}

// The destination is told on a thread of its own, and the simulated drive that
// reached it may have lost its fix by then: the row is still written, at the
// last fixed position; a point asked for while the fix is lost still is not.
TEST_F(TripLog, ADestinationToldAfterTheFixEndedKeepsItsRow)
{
    log.onPosition(fix(11.51, 48.1, 30));
    EXPECT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    log.onPosition(fix(0.0, 0.0, 0, 1));
    EXPECT_FALSE(log.addPoint(u"", u"", u""));
    log.onDestinationReached();
    const std::string text = tmp();
    EXPECT_EQ(field(text, 2, 0), "Intermediate point");
    const std::size_t row = text.find("Intermediate point");
    ASSERT_NE(row, std::string::npos);
    EXPECT_NE(text.substr(row, text.find("\r\n", row) - row).find("11.51000"), std::string::npos);
    EXPECT_TRUE(log.stopLog(u"", u"", u""));
}

TEST_F(TripLog, CountsDistance)
{
    log.onPosition(fix(10.0, 0.0, 0));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    const double metre = 1.0 / 111195.0; // degrees of longitude at the equator
    // Slow: nothing. Then a single move of 1 m at speed: nothing.
    log.onPosition(fix(10.0, 0.0, 1));
    log.onPosition(fix(10.0 + 500 * metre, 0.0, 1));
    log.onPosition(fix(10.0 + 500 * metre, 0.0, 50));
    log.onPosition(fix(10.0 + 501 * metre, 0.0, 50));
    EXPECT_TRUE(log.addPoint(u"", u"", u""));
    EXPECT_EQ(field(tmp(), 2, 10), "0,00");
    // Fixes 1 m apart at walking pace add up to the way walked.
    for (int i = 1; i <= 200; ++i)
        log.onPosition(fix(10.0 + (500 + i) * metre, 0.0, 4));
    EXPECT_TRUE(log.addPoint(u"", u"", u""));
    EXPECT_EQ(field(tmp(), 3, 10), "0,20");
    EXPECT_TRUE(log.stopLog(u"", u"", u""));
}

// Two simulated drives in one trip. The first loses its fix in a tunnel (the
// way through it counts) and again at its destination; the second replays
// from the route's start, 680 m back, and drives 60 m before the trip ends
// with its replay stopped. The way back to the start was not driven, and no
// row is placed at the lost fixes' 0/0.
TEST_F(TripLog, ASecondDriveCountsOnlyTheWayDriven)
{
    const double metre = 1.0 / 111195.0; // degrees of latitude
    const auto at = [&](double metres, int speed, std::uint32_t run) {
        GpsPositionInfo p = fix(11.5, 48.0 + metres * metre, speed);
        p.run = run;
        return p;
    };
    const GpsPositionInfo lost; // no data: no position, no names
    log.onPosition(at(0, 0, 1));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    for (int m = 0; m <= 100; m += 10)
        log.onPosition(at(m, 50, 1));
    log.onPosition(lost);
    log.onPosition(at(400, 50, 1));
    log.onPosition(lost);
    log.onDestinationReached();
    log.onPosition(at(-280, 30, 2));
    log.onPosition(at(-220, 30, 2));
    log.onPosition(lost);
    EXPECT_TRUE(log.stopLog(u"", u"", u""));
    const std::string text = tmp();
    EXPECT_EQ(field(text, 2, 10), "0,40");
    EXPECT_EQ(field(text, 2, 15), "48.00360");
    EXPECT_EQ(field(text, 3, 0), "End");
    EXPECT_EQ(field(text, 3, 10), "0,06");
    EXPECT_EQ(field(text, 3, 11), "0,46");
    EXPECT_EQ(field(text, 3, 4), "M\xfcnchen");
    EXPECT_EQ(field(text, 3, 14), "11.50000");
    EXPECT_EQ(field(text, 3, 15), "47.99802");
}

// A row's place is the last one with a fix; before any fix it is left empty.
TEST_F(TripLog, RowsShowTheLastKnownPlaceOrNone)
{
    log.onNavigationState(true);
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 2, true));
    log.onPosition(fix(11.5, 48.1, 30));
    GpsPositionInfo lost;
    lost.status = 1;
    lost.x = 0;
    lost.y = 0;
    log.onPosition(lost);
    EXPECT_TRUE(log.stopLog(u"", u"", u""));
    const std::string text = tmp();
    EXPECT_EQ(field(text, 1, 0), "Start");
    EXPECT_EQ(field(text, 1, 4), "");
    EXPECT_EQ(field(text, 1, 14), "");
    EXPECT_EQ(field(text, 1, 15), "");
    EXPECT_EQ(field(text, 2, 0), "End");
    EXPECT_EQ(field(text, 2, 4), "M\xfcnchen");
    EXPECT_EQ(field(text, 2, 5),
        "Hauptstra\xdf"
        "e");
    EXPECT_EQ(field(text, 2, 14), "11.50000");
    EXPECT_EQ(field(text, 2, 15), "48.10000");
}

TEST_F(TripLog, ImperialUnits)
{
    log.setImperial(true);
    log.onPosition(fix(0.0, 0.0, 0));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    log.setImperial(false); // the trip keeps the units it started with
    const double mile = 1609.344 / 111195.0;
    log.onPosition(fix(0.001, 0.0, 100));
    log.onPosition(fix(0.001 + mile, 0.0, 100));
    clock.advance(60000);
    EXPECT_TRUE(log.addPoint(u"", u"", u""));
    EXPECT_EQ(field(tmp(), 2, 10), "1,00");
    EXPECT_EQ(field(tmp(), 2, 13), "62"); // 100 km/h
    std::string average = field(tmp(), 2, 12); // about a mile a minute
    ASSERT_EQ(average.size(), 5u);
    EXPECT_EQ(average[2], ',');
    average[2] = '.';
    EXPECT_NEAR(std::stod(average), 60.0, 0.1);
    EXPECT_TRUE(log.stopLog(u"", u"", u""));
}

TEST_F(TripLog, EmptyTitleRemovesColumn)
{
    TripLogColumns columns;
    columns.texts[4].clear();
    ASSERT_TRUE(log.setColumns(columns));
    log.onPosition(fix(1.0, 2.0, 0));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"Gone", u"7", u"", 0, true));
    EXPECT_FALSE(log.setColumns(TripLogColumns {}));
    EXPECT_TRUE(log.stopLog(u"Gone", u"8", u""));
    std::string text = tmp();
    EXPECT_EQ(text.find("Comments"), std::string::npos);
    EXPECT_EQ(text.find("Gone"), std::string::npos);
    EXPECT_EQ(field(text, 1, 1), "7");
    EXPECT_EQ(field(text, 2, 1), "8");
}

TEST_F(TripLog, DurationsOverMidnightAndBeyondADay)
{
    log.onPosition(fix(1.0, 2.0, 0));
    clock.advance((11 * 3600 + 59 * 60) * 1000ull); // 23:59
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    clock.advance(2 * 60000);
    EXPECT_TRUE(log.addPoint(u"", u"", u""));
    clock.advance(25 * 3600000ull);
    EXPECT_TRUE(log.stopLog(u"", u"", u""));
    std::string text = tmp();
    EXPECT_EQ(field(text, 2, 6), "02.09.2005");
    EXPECT_EQ(field(text, 2, 7), "00:01:00");
    EXPECT_EQ(field(text, 2, 8), "00:02:00");
    EXPECT_EQ(field(text, 3, 8), "01:00:00");
    EXPECT_EQ(field(text, 3, 9), "01:02:00");
}

// The clock set forward twelve hours in the middle of a 75 s trip (as the
// first GPS fix does to a clock that was off), with the tick count wrapping
// on the way: the rows show the clock as it then stands, their durations and
// speeds the 75 s driven.
TEST_F(TripLog, DurationsAreTheTimeDrivenWhateverTheClockDoes)
{
    clock.advance(0x100000000ull - 30000); // 30 s before the tick count wraps
    log.onPosition(fix(10.0, 0.0, 0));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    const double metre = 1.0 / 111195.0;
    log.onPosition(fix(10.0 + metre, 0.0, 40));
    clock.advance(45000);
    SYSTEMTIME local {};
    GetLocalTime(&local);
    local.wHour = static_cast<WORD>(local.wHour + 12);
    ASSERT_TRUE(SetLocalTime(&local));
    log.onPosition(fix(10.0 + 791 * metre, 0.0, 40));
    clock.advance(30000);
    EXPECT_TRUE(log.addPoint(u"", u"", u""));
    clock.advance(5000);
    EXPECT_TRUE(log.stopLog(u"", u"", u""));
    const std::string text = tmp();
    EXPECT_EQ(field(text, 1, 7), "05:02:17");
    EXPECT_EQ(field(text, 2, 6), field(text, 1, 6));
    EXPECT_EQ(field(text, 2, 7), "17:03:32");
    EXPECT_EQ(field(text, 2, 8), "00:01:15");
    EXPECT_EQ(field(text, 2, 9), "00:01:15");
    EXPECT_EQ(field(text, 2, 11), "0,79");
    std::string average = field(text, 2, 12); // 790 m in 75 s
    ASSERT_NE(average.find(','), std::string::npos);
    average[average.find(',')] = '.';
    EXPECT_NEAR(std::stod(average), 37.92, 0.05);
    EXPECT_EQ(field(text, 3, 8), "00:00:05");
    EXPECT_EQ(field(text, 3, 9), "00:01:20");
}

TEST_F(TripLog, TripsAccumulateAndUnmappableCharacters)
{
    log.onPosition(fix(1.0, 2.0, 0));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"\u03a9", u"", u"", 0, true));
    EXPECT_TRUE(log.stopLog(u"", u"", u""));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    EXPECT_TRUE(log.stopLog(u"", u"", u""));
    std::string text = tmp();
    EXPECT_EQ(field(text, 1, 1), "?");
    EXPECT_EQ(field(text, 3, 0), "Points");
    testsupport::CompoundFileReader reader;
    ASSERT_TRUE(reader.parseFile(root.hostPath(u"\\trip.xls")));
    auto cells
        = testsupport::workbookCells(testsupport::workbookRecords(reader.stream(u"Book").value()).value());
    EXPECT_EQ((cells.cells[{ 5, 0 }]), "End");
}

// What a trip the program did not end leaves in the text file: a kill
// after a row (the row whole, no line end), a card that filled during a row
// (the row cut), or during the start row's header. The next trip ends or
// drops that line before its own header, which starts a line of its own.
TEST_F(TripLog, ATripThatWasNotEndedIsClosedBeforeTheNextOne)
{
    const std::string header = "Points\tComments\tMilage\tPurpose\tCity\tStreet\tDate\tTime\t"
                               "Duration (section)\tDuration (total)\tDistance (section)\t"
                               "Distance (total)\tAverage speed\tMax. speed\tLon\tLat";
    const std::string startRow = "Start\t\t\t\tPappelsteig\t\t17.12.2026\t05:15:54\t00:00:00\t00:00:00\t"
                                 "0,00\t0,00\t0,00\t0\t8.50598\t49.50300";
    const std::string ended = header + "\r\n" + startRow + "\r\nEnd" + startRow.substr(5) + "\r\n";
    struct Case {
        const char* what;
        std::string left; // the text file as the last run left it
        std::string kept; // what of it stays before the new trip
    };
    const Case cases[] = {
        { "killed after the start row", header + "\r\n" + startRow + "\r\n",
            header + "\r\n" + startRow + "\r\n" },
        { "a row cut in its fields", ended + header + "\r\n" + startRow.substr(0, 60),
            ended + header + "\r\n" },
        // Every tab of the row is there, but not the whole of its last field.
        { "a row cut in its last field", ended + header + "\r\n" + startRow.substr(0, startRow.size() - 3),
            ended + header + "\r\n" },
        { "a row cut in its line end", header + "\r\n" + startRow + "\r", header + "\r\n" },
        { "a header cut", header.substr(0, 30), "" },
        { "a header cut after a whole trip", ended + header.substr(0, 30), ended },
        { "an ended trip", ended, ended },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(root.writeFile(u"\\trip.xls.tmp", c.left));
        log.onPosition(fix(11.5, 48.1, 0));
        ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
        EXPECT_TRUE(log.stopLog(u"", u"", u""));
        const std::string text = tmp();
        ASSERT_EQ(text.substr(0, c.kept.size()), c.kept);
        EXPECT_EQ(text.substr(c.kept.size(), header.size() + 2), header + "\r\n");
        // The new trip: header, start and end row, each one whole line.
        const std::string added = text.substr(c.kept.size());
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 3);
        EXPECT_EQ(added.substr(added.size() - 2), "\r\n");
        DeleteFileW(u"\\trip.xls");
    }
}

// The spreadsheet is written once, beside the old one, and that file is
// renamed into its place; what a write that was killed left beside it (the
// new file, a temporary of the old way) goes first.
TEST_F(TripLog, TheSpreadsheetWrittenIsRenamedIntoPlace)
{
    log.onPosition(fix(11.5, 48.1, 0));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    ASSERT_TRUE(root.writeFile(u"\\trip.xls", "the sheet of the trips before"));
    ASSERT_TRUE(root.writeFile(u"\\trip.xls.new", "half a sheet"));
    ASSERT_TRUE(root.writeFile(u"\\.trip.xls.Q4x9Zk", "half"));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, root.path().c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    ASSERT_TRUE(log.stopLog(u"", u"", u""));

    std::vector<std::string> events;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            const char* kind = (event->mask & IN_CREATE) ? "create "
                : (event->mask & IN_MOVED_FROM)          ? "from "
                                                         : "to ";
            events.push_back(kind + std::string(event->len ? event->name : ""));
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    // The last step puts the new file in place, and no copy of it was made.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "from trip.xls.new");
    EXPECT_EQ(events.back(), "to trip.xls");
    for (const std::string& event : events)
        EXPECT_EQ(event.find(" .trip.xls."), std::string::npos) << event;
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/.trip.xls.Q4x9Zk"));
    EXPECT_FALSE(root.readFile(u"\\trip.xls.new"));
    testsupport::CompoundFileReader reader;
    EXPECT_TRUE(reader.parseFile(root.hostPath(u"\\trip.xls")));
}

// A card that fills during a trip, as a file size limit gives it to a child
// process: a row that does not fit is taken away whole, and the spreadsheet
// of the trips before stays until a whole new one can take its place.
TEST_F(TripLog, AFullCardKeepsWholeRowsAndTheOldSpreadsheet)
{
    log.onPosition(fix(11.5, 48.1, 0));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    ASSERT_TRUE(log.stopLog(u"", u"", u""));
    ASSERT_TRUE(log.startLog(u"\\trip.xls", u"", u"", u"", 0, true));
    const std::string rows = tmp();
    const std::string sheet = root.readFile(u"\\trip.xls").value_or("");
    ASSERT_NE(sheet, "");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { rlim_t(rows.size() + 40), rlim_t(rows.size() + 40) };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(9);
        const bool point = log.addPoint(u"", u"", u"");
        const bool stopped = log.stopLog(u"", u"", u"");
        ::_exit((point ? 1 : 0) | (stopped ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the point, 2: the stop was reported written";
    EXPECT_EQ(tmp(), rows);
    EXPECT_EQ(root.readFile(u"\\trip.xls").value_or(""), sheet);
    EXPECT_FALSE(root.readFile(u"\\trip.xls.new"));
}

} // namespace
