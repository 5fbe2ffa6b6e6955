// The stream receiver over the tuner module: the default source reads the
// receiver text through the process-wide tuner driver, and a silent module
// counts as lost and is opened again.
#include "positioning/streamgpsreceiver.h"

#include "traffic/tmcreceiverdriver.h"

#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"
#include "testsupport/positioning/nmeawriter.h"
#include "testsupport/traffic/faketunermodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs a stream receiver on its own thread against a fake tuner module and a virtual clock. The
// fixture opens the process-wide driver, hooks a log to the receiver's signals and starts the run.
// A test then hands the module sentences, posts a message and steps the clock until the log or the
// module's call list shows the result. The log is written while the test reads it, so its own
// mutex guards it.
constexpr const WCHAR* kTunerIni = u"\\Windows\\spgps.ini";
// Fields are matched by place: speed stands seventh after GPVTG here, as 010.2 does in the tests'
// sentence, so the blank places must stay.
const char kTunerIniText[]
    = "[Default GPS]\r\nGPS=TWO\r\n"
      "[TWO]\r\nInput1=GPGGA,utctime,latitude,ns,longitude,ew\r\nInput2=GPVTG,course,,,,,,speed\r\n";

std::string sentence(const std::string& body) { return testsupport::NmeaWriter().sentence(body).bytes(); }

// Adding 10 keeps two digits, so ggaAt(1) gives the time 120011 and the latitude 4811.000, which
// is 48 degrees 11 minutes. Different arguments give sentences that differ in both.
std::string ggaAt(int minutes)
{
    return sentence("GPGGA,1200" + std::to_string(10 + minutes) + ",48" + std::to_string(10 + minutes)
        + ".000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
}

struct Log : SignalReceiver {
    std::mutex lock;
    std::vector<GpsFix> fixes;
    std::vector<std::int32_t> statuses;
    void onFix(GpsFix* fix)
    {
        std::lock_guard g(lock);
        fixes.push_back(*fix);
    }
    void onStatus(std::int32_t code)
    {
        std::lock_guard g(lock);
        statuses.push_back(code);
    }
    // Copies the fixes that carry data, leaving out the no-data ones. It takes the lock itself,
    // and the mutex is not recursive, so a caller must not hold it already.
    std::vector<GpsFix> real()
    {
        std::lock_guard g(lock);
        std::vector<GpsFix> out;
        for (const GpsFix& f : fixes)
            if (f.HDOP != gpsmarkers::hdopNoData)
                out.push_back(f);
        return out;
    }
};

class TunerReceiverThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.writeFile(kTunerIni, kTunerIniText));
        m_driver = GetTmcReceiverDriver();
        ASSERT_TRUE(m_driver);
        ASSERT_TRUE(m_driver->open(1, 4800, false, 0));
        m_receiver = StreamGpsReceiver::create(kTunerIni);
        ASSERT_TRUE(m_receiver);
        // Connected before the run starts, so that no early fix or status is missed.
        m_receiver->fixSignal.connect(&m_log, &Log::onFix);
        m_receiver->statusSignal.connect(&m_log, &Log::onStatus);
        m_receiver->useTunerModule();
        m_run = std::async(std::launch::async, [this] { m_receiver->run(); });
    }
    void TearDown() override
    {
        if (m_receiver) {
            m_receiver->stop();
            // The run may be waiting on virtual time, which moves only when advanced, so a plain
            // wait could hang here. The clock is stepped until the thread has ended; only then is
            // the log disconnected.
            while (m_run.valid() && m_run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                if (m_fixture.clock().waitForTimedWaiters(1))
                    m_fixture.clock().advance(100);
            m_receiver->fixSignal.disconnect(&m_log);
            m_receiver->statusSignal.disconnect(&m_log);
            m_receiver = StreamGpsReceiver::Ptr();
        }
        m_driver = PooledSharedPtr<TmcReceiverDriver>();
        releaseTmcReceiverDriver();
    }
    // Moves virtual time in steps while the receiver waits, pumping the
    // driver's window, until `until` holds or `ms` have passed.
    template <class Until> bool drive(std::uint64_t ms, Until until)
    {
        // A limit of 2000 allows 21 checks, at 0, 100 and so on up to 2000. Each check comes once
        // the receiver waits on the clock again; without such a waiter the drive fails early.
        for (std::uint64_t t = 0; t <= ms; t += 100) {
            m_ui.runUntilIdle();
            if (!m_fixture.clock().waitForTimedWaiters(1))
                return false;
            if (until())
                return true;
            m_fixture.clock().advance(100);
        }
        return false;
    }

    testsupport::TempDeviceRoot m_root;
    testsupport::UiFixture m_fixture;
    testsupport::UiDriver m_ui { m_fixture };
    testsupport::FakeTunerModule m_fake;
    PooledSharedPtr<TmcReceiverDriver> m_driver;
    StreamGpsReceiver::Ptr m_receiver;
    Log m_log;
    // Declared last and so destroyed first: the future of an async launch blocks until its thread
    // has ended.
    std::future<void> m_run;
};

TEST_F(TunerReceiverThreads, ModuleSentencesBecomeFixes)
{
    {
        std::lock_guard g(m_fake.lock);
        m_fake.gga = { ggaAt(1), ggaAt(2) };
        m_fake.vtg = { sentence("GPVTG,054.7,T,,,,,010.2,K") };
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(m_fake.post(TmcReceiverDriver::kNmeaMessage, 0, 0));
        // The second message is posted only after the first has given a fix.
        ASSERT_TRUE(drive(2000, [&] { return m_log.real().size() > std::size_t(i); }));
    }
    const std::vector<GpsFix> fixes = m_log.real();
    ASSERT_EQ(fixes.size(), 2u);
    EXPECT_NEAR(fixes[0].Latitude, 48.0 + 11.0 / 60.0, 1e-4);
    EXPECT_NEAR(fixes[1].Latitude, 48.0 + 12.0 / 60.0, 1e-4);
    EXPECT_NEAR(fixes[1].Course, 54.7, 1.0);
    // Taken only after real() has returned, since that locks the same mutex.
    std::lock_guard g(m_log.lock);
    EXPECT_TRUE(m_log.statuses.empty());
}

// After five seconds of silence the driver asks the module; the same GGA as
// the last one counts as lost: status 4, a no-data fix, and the module opened
// again with the last parameters.
TEST_F(TunerReceiverThreads, SilentModuleIsLostAndReopened)
{
    {
        std::lock_guard g(m_fake.lock);
        m_fake.gga = { ggaAt(1) };
        m_fake.vtg = { sentence("GPVTG,054.7,T,,,,,010.2,K") };
    }
    ASSERT_TRUE(m_fake.post(TmcReceiverDriver::kNmeaMessage, 0, 0));
    ASSERT_TRUE(drive(2000, [&] { return m_log.real().size() == 1; }));
    // The first call comes from the open in SetUp, so a second one is the reopening.
    ASSERT_TRUE(drive(60000, [&] { return m_fake.callsOf("GpsTmc_Init").size() >= 2; }));
    const auto inits = m_fake.callsOf("GpsTmc_Init");
    EXPECT_EQ(inits[1].args, inits[0].args);
    std::lock_guard g(m_log.lock);
    ASSERT_FALSE(m_log.statuses.empty());
    EXPECT_EQ(m_log.statuses.front(), kGpsError);
    EXPECT_TRUE(std::any_of(m_log.fixes.begin(), m_log.fixes.end(),
        [](const GpsFix& f) { return f.HDOP == gpsmarkers::hdopNoData; }));
}

} // namespace
