/*
 * Checks the gpstmc module by letting it replay a text file of RDS groups or NMEA sentences
 * against a virtual clock. A test writes the file, calls GpsTmc_Init with the fixture's window,
 * and then moves time forward with run. What the replay posts waits in the window's queue until
 * pump dispatches it to recorder, which appends it to g_posted. Expectations on g_posted therefore
 * hold only after run or pump, while the getters are asked directly.
 */
#include "platform/files/program.h"
#include "platform/files/shell.h"
#include "platform/modules/gpstmc.h"
#include "platform/modules/modules.h"
#include "platform/ui/ui.h"
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::RdsGroupWriter;

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool inSend;
};
std::vector<Posted> g_posted; // written on the test's (the window's) thread only

LRESULT recorder(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The module's message constants have to lie within this range, or count would report zero for
    // them.
    if (message >= 0x9001 && message <= 0x9030) {
        // InSendMessage is true while handling a message another thread sent with SendMessage.
        // Recording it lets a test prove that the replay posts and does not block on the window.
        g_posted.push_back({ message, wParam, lParam, InSendMessage() != FALSE });
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class GpsTmcThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc {};
        wc.lpfnWndProc = recorder;
        wc.lpszClassName = u"TunerWindow";
        ASSERT_NE(RegisterClassW(&wc), 0);
        m_window = CreateWindowExW(0, u"TunerWindow", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_window);
        // The vector is global and would otherwise carry over the previous test's messages.
        g_posted.clear();
        platform::gpstmc::registerModule();
    }
    void TearDown() override
    {
        // ReplaysFixesOneSecondApart ends with its replay still started, so the module is reset
        // while the window it posts to still exists.
        platform::gpstmc::resetForTests();
        platform::setTunerPath(u"");
        DestroyWindow(m_window);
    }

    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void writeSimulation(const std::string& text)
    {
        WCHAR folder[MAX_PATH];
        ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, folder, CSIDL_PERSONAL, TRUE));
        ASSERT_EQ(std::u16string(folder), u"\\My Documents");
        ASSERT_TRUE(m_root.writeFile(u"\\My Documents\\SIMULATE.RDS", text));
    }

    // Lets `ms` of virtual time pass in small steps, then delivers what the
    // replay posted.
    void run(std::uint64_t ms)
    {
        for (std::uint64_t t = 0; t < ms; t += 10) {
            // Time moves only once a thread is waiting on the clock, so the replay keeps pace with
            // the steps. It also means run needs a started replay.
            ASSERT_TRUE(m_ui.clock().waitForTimedWaiters(1));
            m_ui.clock().advance(10);
        }
        // A real pause, giving the replay thread a chance to act on the last step before the queue
        // is emptied.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(m_ui.clock().waitForTimedWaiters(1));
        pump();
    }
    static void pump()
    {
        MSG msg;
        // Takes messages for the calling thread only and returns when the queue is empty, so it
        // must run on the thread that created the window.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    static std::size_t count(UINT message)
    {
        std::size_t n = 0;
        for (const Posted& p : g_posted)
            n += p.message == message ? 1 : 0;
        return n;
    }

    testsupport::TempDeviceRoot m_root;
    testsupport::UiFixture m_ui;
    HWND m_window = nullptr;
};

TEST_F(GpsTmcThreads, ReplaysGroupsAtTheChannelRate)
{
    RdsGroupWriter w;
    w.line("# a comment").psName(0xD395, "WDR 5", { 1, 15 });
    w.tmcSystemGroup(0xD395, 1).singleGroupMessage({ .pi = 0xD395, .event = 101, .location = 12345 });
    w.radioText(0xD395, "Hallo").crlf().line("% another comment");
    writeSimulation(w.text());
    const HMODULE module = LoadLibraryW(u"gpstmc.dll");
    ASSERT_TRUE(module);
    auto* init = reinterpret_cast<decltype(&GpsTmc_Init)>(GetProcAddressW(module, u"GpsTmc_Init"));
    FreeLibrary(module); // the module is built in: its entry points stay
    ASSERT_TRUE(init);
    EXPECT_EQ(GpsTmc_GetRdsHealth(), 0);
    ASSERT_EQ(init(m_window, 0, 4800, 0x32F00), 0);
    run(10000);

    // RDS carries 1187.5 bits a second and a group has 104 bits, about 87.6 ms each, so 10 s holds
    // 114 whole groups, or 115 with one at the very start.
    const std::size_t groups = count(platform::gpstmc::kGroupMessage);
    EXPECT_GE(groups, 114U);
    EXPECT_LE(groups, 115U);
    ASSERT_FALSE(g_posted.empty());
    EXPECT_EQ(g_posted[0].message, platform::gpstmc::kGroupMessage);
    // The station's PI is in the low word and the group's second block in the high word; lParam
    // packs the third and fourth blocks the same way.
    EXPECT_EQ(g_posted[0].wParam, static_cast<WPARAM>(0xD395 | 0x0000u << 16));
    const auto first = RdsGroupWriter::psNameOf(0xD395, "WDR 5", { 1, 15 })[0];
    EXPECT_EQ(g_posted[0].lParam, static_cast<LPARAM>(first.c | static_cast<std::uint32_t>(first.d) << 16));
    for (const Posted& p : g_posted)
        EXPECT_FALSE(p.inSend);
    // The name, the frequencies and the text once, though the replay loops.
    EXPECT_EQ(count(platform::gpstmc::kStationMessage), 1U);
    EXPECT_EQ(count(platform::gpstmc::kAltFrequencyMessage), 1U);
    EXPECT_EQ(count(platform::gpstmc::kRadiotextMessage), 1U);
    EXPECT_EQ(count(platform::gpstmc::kLostMessage), 0U);
    int pi = 0;
    WCHAR name[9] = {};
    GpsTmc_GetRdsStation(&pi, name);
    EXPECT_EQ(pi, 0xD395);
    // Names are padded with spaces to eight characters, hence the buffer of nine.
    EXPECT_EQ(std::u16string(name), u"WDR 5   ");
    int af[25] = {};
    GpsTmc_GetRdsAF(af);
    // Frequencies are in units of 100 kHz: code 1 is 87.6 MHz, giving 876, and code 15 is 89.0
    // MHz, giving 890.
    EXPECT_EQ(af[0], 876);
    EXPECT_EQ(af[1], 890);
    EXPECT_LT(af[2], 881);
    WCHAR text[65] = {};
    GpsTmc_GetRadiotext(text);
    EXPECT_EQ(std::u16string(text), u"Hallo");
    EXPECT_EQ(GpsTmc_GetRdsHealth(), 10);
    EXPECT_EQ(GpsTmc_GetTmcHealth(), 2);

    GpsTmc_ControlTuner(1, 1011);
    GpsTmc_ControlTuner(0, 1011);
    pump();
    // Guards the index size() - 2 below, which would wrap around on a shorter vector.
    ASSERT_GE(g_posted.size(), 2U);
    EXPECT_EQ(g_posted[g_posted.size() - 2].message, platform::gpstmc::kFrequencyMessage);
    EXPECT_EQ(g_posted[g_posted.size() - 2].wParam, 1U);
    EXPECT_EQ(g_posted.back().wParam, 0U);
    int frequency = 0;
    GpsTmc_GetTunerFrequency(&frequency);
    EXPECT_EQ(frequency, 1011);

    // Stopped: nothing more arrives.
    EXPECT_EQ(GpsTmc_Uninit(), 0);
    // Flushes what was queued before the stop, so that anything recorded later could only come
    // from a replay still running.
    pump();
    g_posted.clear();
    // The clock is advanced directly because run would insist on a waiting thread.
    m_ui.clock().advance(5000);
    pump();
    EXPECT_TRUE(g_posted.empty());
}

TEST_F(GpsTmcThreads, ReplaysFixesOneSecondApart)
{
    const std::string gga = "$GPGGA,094619.00,4804.1,N,01135.2,E,1,08,1.0,500.0,M,47.0,M,,*5C";
    RdsGroupWriter w;
    w.line(gga).line("$GPRMC,094619.00,A,4804.1,N,01135.2,E,0.0,0.0,050519,,,A*6A");
    w.tmcSystemGroup(0xA201, 1).tmcSystemGroup(0xA201, 1);
    m_root.writeFile(u"\\tuner.txt", w.text());
    EXPECT_NE(GpsTmc_Init(m_window, 1, 4800, 0), 0); // no tuner setting
    platform::setTunerPath(u"\\tuner.txt");
    char buffer[255];
    EXPECT_EQ(GpsTmc_ReadRawGGA(buffer, 255), 0);
    ASSERT_EQ(GpsTmc_Init(m_window, 1, 4800, 0), 0);
    run(4950);
    const std::size_t fixes = count(platform::gpstmc::kNmeaMessage);
    // Fixes at about 0, 1, 2, 3 and 4 s make five; four allows for a late start. The file has one
    // GGA line, so the replay has to loop.
    EXPECT_GE(fixes, 4U);
    EXPECT_LE(fixes, 5U);
    ASSERT_NE(GpsTmc_ReadRawGGA(buffer, 255), 0);
    EXPECT_EQ(std::string(buffer), gga + "\r\n");
    ASSERT_NE(GpsTmc_ReadRawRMC(buffer, 255), 0);
    EXPECT_EQ(GpsTmc_ReadRawVTG(buffer, 255), 0);
    EXPECT_EQ(GpsTmc_GetTmcHealth(), 1); // a TMC service, but no message
    // A second Init restarts the replay.
    g_posted.clear();
    ASSERT_EQ(GpsTmc_Init(m_window, 1, 4800, 0), 0);
    run(100);
    EXPECT_EQ(count(platform::gpstmc::kNmeaMessage), 1U);
}

TEST_F(GpsTmcThreads, InitFailsWithoutAUsableFile)
{
    EXPECT_NE(GpsTmc_Init(m_window, 0, 4800, 0), 0); // no SIMULATE.RDS
    writeSimulation("");
    EXPECT_NE(GpsTmc_Init(m_window, 0, 4800, 0), 0);
    // None of these lines is a complete group: the last has a single block where RDS needs four.
    writeSimulation("# only a comment\r\nnot a group\r\n0123\r\n");
    EXPECT_NE(GpsTmc_Init(m_window, 0, 4800, 0), 0);
    platform::setTunerPath(u"\\missing.txt");
    EXPECT_NE(GpsTmc_Init(m_window, 2, 4800, 0), 0);
    // Stopping succeeds even though no replay was ever started.
    EXPECT_EQ(GpsTmc_Uninit(), 0);
    GpsTmc_SetParam(0x30, 1);
    EXPECT_EQ(GpsTmc_GetParam(0x30), 1);
}

} // namespace
