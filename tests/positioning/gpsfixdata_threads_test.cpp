#include "positioning/gpsprotocol.h"

#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/positioning/nmeawriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// The receiver thread feeds and parses while another thread changes the rate,
// asks for the replay interval and opens and closes the raw log: the locks
// keep every block whole in one log and never wait on each other in a cycle.
TEST(GpsFixDataThreads, ReceiverAndControlThreads)
{
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.makeDir(u"\\Windows"));
    ASSERT_TRUE(root.writeFile(u"\\spgps.ini", std::string(testsupport::shippedSpgpsIni())));
    GpsFixData data;
    data.loadProtocol(u"\\spgps.ini", u"NMEA");
    testsupport::NmeaWriter w;
    w.sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
        .sentence("GPVTG,054.7,T,,,,,010.2,K");
    const std::string block = w.bytes();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());

    std::atomic<bool> stop { false };
    std::thread control([&] {
        for (int i = 0; i < 200; ++i) {
            data.setRate(static_cast<float>(i % 3));
            (void)data.replayInterval();
            data.openRawLog(u"/Windows/GPS Log 1-1-2006 0-0.txt");
            data.closeRawLog();
        }
        stop = true;
    });
    std::size_t fixes = 0;
    GpsFix fix;
    while (!stop) {
        data.writeRaw(bytes, block.size());
        data.feed(bytes, block.size());
        if (data.isComplete()) {
            data.parseFix(fix);
            data.reset();
            ++fixes;
        }
    }
    control.join();
    EXPECT_GT(fixes, 0u);
    // Every log holds whole blocks only.
    const std::optional<std::string> first = root.readFile(u"\\Windows\\GPS Log 1-1-2006 0-0.txt");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size() % block.size(), 0u);
}

} // namespace
