// The reception chain end to end over the real captures of the shared data:
// a capture converted by rdsconv is replayed by the built-in tuner module
// from "\My Documents\SIMULATE.RDS", the driver is opened on port 0 and a TMC
// source on a WorkerThread reads it without the station search, all under
// virtual time. The messages delivered are compared with what rdsdecode
// finds in the same file once the first table number is known.
#include "traffic/tmcsource.h"

#include "platform/modules/gpstmc.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/toolrun.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string readHostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hexOf(const std::uint8_t* bytes, std::size_t n)
{
    std::string out;
    char digits[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        out += digits;
    }
    return out;
}

struct Receiver : SignalReceiver {
    std::mutex lock;
    std::vector<TmcStation> stations;
    int tableNumberZero = 0;
    std::vector<std::string> messages;
    void onStation(const TmcStation& s)
    {
        std::lock_guard g(lock);
        stations.push_back(s);
    }
    void onZero()
    {
        std::lock_guard g(lock);
        ++tableNumberZero;
    }
    void onMessage(const TmcRawMessage* m)
    {
        std::lock_guard g(lock);
        messages.push_back(hexOf(m->block.data(), m->block.size()));
    }
};

class TmcReceptionThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_shared = TREKKO_SHARED_DATA "/rds";
        if (!std::filesystem::is_directory(m_shared))
            GTEST_SKIP() << "no RDS captures in " << m_shared;
        m_tmp = ::testing::TempDir() + "tmcreception-" + std::to_string(::getpid());
        std::filesystem::create_directories(m_tmp);
        platform::gpstmc::registerModule();
    }
    void TearDown() override
    {
        if (m_tmp.empty())
            return;
        platform::gpstmc::resetForTests();
        std::filesystem::remove_all(m_tmp);
    }

    // Converts the capture, installs it as the module's replay and returns
    // its number of groups.
    std::size_t install(const std::string& capture)
    {
        const std::string text = m_tmp + "/groups.txt";
        const testsupport::ToolRun run
            = testsupport::runTool(RDSCONV_PATH, { m_shared + "/" + capture, text }, m_tmp);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string groups = readHostFile(text);
        EXPECT_TRUE(m_root.writeFile(u"\\My Documents\\SIMULATE.RDS", groups));
        return std::size_t(std::count(groups.begin(), groups.end(), '\n'));
    }

    // The distinct message blocks rdsdecode prints for the capture after its
    // first table number.
    std::set<std::string> expectedBlocks(const std::string& capture)
    {
        const testsupport::ToolRun run = testsupport::runTool(
            RDSDECODE_PATH, std::vector<std::string> { m_shared + "/" + capture }, m_tmp);
        EXPECT_EQ(run.status, 0) << run.err;
        std::istringstream lines(run.out);
        std::set<std::string> blocks;
        bool tableKnown = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("# ltn ", 0) == 0)
                tableKnown = true;
            // A message whose first group came before the system group (table
            // number 0, the fourth field) never passes the driver's filter.
            else if (tableKnown && !line.empty() && line[0] != '#' && !line.substr(44, 10).ends_with("\t0\t"))
                blocks.insert(line.substr(0, 44));
        }
        return blocks;
    }

    // One pass of the replay and 2 s more, in steps while the replay thread
    // and the source wait; the driver's window is pumped after each step.
    void replay(std::size_t groups, Receiver& receiver, const std::string& rawLog)
    {
        PooledSharedPtr<TmcReceiverDriver> driver = GetTmcReceiverDriver();
        ASSERT_TRUE(driver);
        driver->stationChanged.connect(&receiver, &Receiver::onStation);
        driver->tableNumberZero.connect(&receiver, &Receiver::onZero);
        ASSERT_TRUE(driver->open(0, 4800, false, 0));

        TmcSourcePtr source = CreateTmcSource();
        ASSERT_TRUE(source);
        source->messageDecoded.connect(&receiver, &Receiver::onMessage);
        std::u16string log(rawLog.begin(), rawLog.end());
        ASSERT_TRUE(m_root.writeFile(log.c_str(), ""));
        ASSERT_TRUE(source->openRawLog(log.c_str()));
        source->setRate(0);
        source->useDriver(false);
        WorkerThread worker;
        ASSERT_TRUE(worker.setTaskIfIdle(TmcSourceTask::create(source)));
        HANDLE thread = worker.start();
        ASSERT_TRUE(thread);
        CloseHandle(thread);

        const std::uint64_t total = std::uint64_t(groups) * 1000 / 11 + 2000;
        for (std::uint64_t t = 0; t < total; t += 100) {
            ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(2));
            m_fixture.clock().advance(100);
            m_ui.runUntilIdle();
        }
        ASSERT_TRUE(m_fixture.clock().waitForTimedWaiters(2));

        worker.stop();
        source->closeRawLog();
        source->messageDecoded.disconnect(&receiver);
        ASSERT_TRUE(worker.setTaskIfIdle(WorkerThread::TaskPtr()));
        source = TmcSourcePtr();
        driver->close();
        driver->stationChanged.disconnect(&receiver);
        driver->tableNumberZero.disconnect(&receiver);
        driver = PooledSharedPtr<TmcReceiverDriver>();
        releaseTmcReceiverDriver();
    }

    std::string rawLogBytes() { return readHostFile(m_root.hostPath(u"\\raw.txt")); }

    testsupport::TempDeviceRoot m_root;
    testsupport::UiFixture m_fixture;
    testsupport::UiDriver m_ui { m_fixture };
    std::string m_shared;
    std::string m_tmp;
};

TEST_F(TmcReceptionThreads, Oe1DeliversTheMessagesAfterTheFirstTableNumber)
{
    const std::string capture = "at-oe1-A201-2021-07-26.spy";
    Receiver r;
    replay(install(capture), r, "\\raw.txt");
    const std::set<std::string> expected = expectedBlocks(capture);
    EXPECT_EQ(expected.size(), 5u);
    std::lock_guard g(r.lock);
    ASSERT_FALSE(r.stations.empty());
    EXPECT_EQ(r.stations.front().pi, 0xA201);
    EXPECT_EQ(r.stations.front().name, u"  Oe 1  ");
    EXPECT_EQ(r.tableNumberZero, 0);
    EXPECT_EQ(std::set<std::string>(r.messages.begin(), r.messages.end()), expected);
}

TEST_F(TmcReceptionThreads, EncryptedServiceGivesTableNumberZeroAndNoGroups)
{
    Receiver r;
    replay(install("de-brf914-D32C-2018-11-01-encrypted-tmc.rds"), r, "\\raw.txt");
    EXPECT_EQ(rawLogBytes(), "");
    std::lock_guard g(r.lock);
    EXPECT_GE(r.tableNumberZero, 1);
    EXPECT_TRUE(r.messages.empty());
}

// The station's first 3A group after the tune belongs to another
// application (table number field 0); the filter must wait for the TMC one.
TEST_F(TmcReceptionThreads, Wdr5OtherApplicationGroupDoesNotShutTheFilter)
{
    const std::string capture = "de-wdr5-D395-2019-05-05.spy";
    Receiver r;
    replay(install(capture), r, "\\raw.txt");
    const std::set<std::string> expected = expectedBlocks(capture);
    EXPECT_EQ(expected.size(), 18u);
    std::lock_guard g(r.lock);
    EXPECT_EQ(r.tableNumberZero, 0);
    EXPECT_EQ(std::set<std::string>(r.messages.begin(), r.messages.end()), expected);
}

} // namespace
