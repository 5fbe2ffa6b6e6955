// The navigation program started on a demo device whose layout files are
// damaged: the message box's rectangle and the design size, each empty,
// negative, a single pixel, far larger than the screen or at the integer's
// end, missing or random bytes. Every start reaches the main menu: its start
// notice can be seen on the screen, and once it is answered the menu stands.
// A layout or configuration file of 10 MB does not delay the start.
#include "app/mainframe.h"
#include "app/trekkomain.h"
#include "controls/msgboxmin.h"
#include "platform/files/program.h"
#include "platform/text/codepage.h"
#include "programs/trekko/trekkowiring.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/uidriver.h"
#include "views/mainmenuview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "trekkoroot.h"

namespace {

using testsupport::UiDriver;

struct DamagedFile {
    const char* name; // in the layout folder
    const char* what;
    std::string content; // empty: the file is removed
};

std::string sizeSection(const std::string& cx, const std::string& cy)
{
    return "[size]\r\nx=0\r\ny=0\r\ncx=" + cx + "\r\ncy=" + cy + "\r\n";
}

std::string designSize(const std::string& x, const std::string& y)
{
    return "[resolution]\r\nx=" + x + "\r\ny=" + y + "\r\n";
}

std::string randomBytes(std::size_t count)
{
    std::mt19937 random(148);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The host path of a layout file of the device root: the file of that name
// in the layout folder of that name, wherever the device keeps it.
std::string layoutFile(const std::string& root, const std::string& folder, const std::string& name)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::filesystem::path& p = entry.path();
        if (p.filename() == name && p.parent_path().filename() == folder)
            return p.string();
    }
    return "";
}

// What the start showed: whether the notice came up where it can be seen,
// and whether the main menu stood after it was answered.
struct StartSeen {
    int status = -1;
    bool notice = false;
    bool noticeOnScreen = false;
    bool menu = false;
};

// The real program on the device root, in this process on virtual time.
StartSeen startProgram(const TrekkoRoot& root, int width, int height)
{
    StartSeen seen;
    const std::u16string program = testsupport::DemoDevice::instance().programPath("trekko");
    const std::u16string previousProgram = platform::programPath();
    testsupport::UiFixture ui(width, height);
    UiDriver driver(ui);
    driver.onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
        seen.notice = true;
        CWnd* box = UiDriver::modal();
        if (box && UiDriver::visible(box->m_hWnd)) {
            const RECT r = UiDriver::windowRect(box->m_hWnd);
            seen.noticeOnScreen = r.right > r.left && r.bottom > r.top && r.right > 0 && r.bottom > 0
                && r.left < width && r.top < height;
        }
        driver.endModal(IDYES);
    } });
    platform::ui::IdleHook steps = platform::ui::setIdleHook(nullptr);
    int idle = 0;
    platform::ui::setIdleHook([&] {
        if (steps())
            return true;
        auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
        if (!seen.menu && frame && !UiDriver::modal()
            && dynamic_cast<CMainMenuView*>(frame->GetActiveView())) {
            seen.menu = true;
            frame->PostMessage(WM_TREKKO_QUIT);
            return true;
        }
        ui.clock().advance(100);
        return ++idle < 600;
    });
    std::vector<std::string> args = { "trekko", "--root", root.path(), "--program", platform::toUtf8(program),
        "--backend", "headless", "--screen", std::to_string(width) + "x" + std::to_string(height) };
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    seen.status = trekkoMain(int(args.size()), argv.data(), realTrekkoWiring());
    platform::ui::setIdleHook(nullptr);
    platform::setProgramPath(previousProgram);
    return seen;
}

TEST(TrekkoMain, DamagedLayoutFilesStillReachTheMainMenu)
{
    const std::string largest = "2147483647";
    const DamagedFile files[] = {
        { "msgboxminlt.ini", "missing", "" },
        { "msgboxminlt.ini", "random bytes", randomBytes(4096) },
        { "msgboxminlt.ini", "empty size", sizeSection("0", "0") },
        { "msgboxminlt.ini", "negative size", sizeSection("-220", "-140") },
        { "msgboxminlt.ini", "one pixel", sizeSection("1", "1") },
        { "msgboxminlt.ini", "8000 x 8000", sizeSection("8000", "8000") },
        { "msgboxminlt.ini", "largest size", sizeSection(largest, largest) },
        { "resolutionlt.ini", "design 0 x 0", designSize("0", "0") },
        { "resolutionlt.ini", "design negative", designSize("-240", "-320") },
        { "resolutionlt.ini", "design 1 x 1", designSize("1", "1") },
        { "resolutionlt.ini", "design 8000 x 8000", designSize("8000", "8000") },
        { "resolutionlt.ini", "design x at the integer's end", designSize(largest, "320") },
    };
    struct Screen {
        int width, height;
        const char* folder;
    };
    for (const Screen screen : { Screen { 240, 320, "Layout" }, Screen { 320, 240, "LayoutLandscape" } }) {
        for (const DamagedFile& file : files) {
            SCOPED_TRACE(std::string(screen.folder) + "/" + file.name + ": " + file.what);
            TrekkoRoot root;
            ASSERT_EQ(root.error(), "");
            const std::string host = layoutFile(root.path(), screen.folder, file.name);
            ASSERT_NE(host, "");
            if (file.content.empty())
                std::filesystem::remove(host);
            else
                std::ofstream(host, std::ios::binary | std::ios::trunc) << file.content;

            const StartSeen seen = startProgram(root, screen.width, screen.height);
            EXPECT_EQ(seen.status, 0);
            EXPECT_TRUE(seen.notice);
            EXPECT_TRUE(seen.noticeOnScreen);
            EXPECT_TRUE(seen.menu);
        }
    }
}

// A file of 10 MB is refused by its size, not read key by key: the start
// takes about as long as with the clean file, in both orientations.
TEST(TrekkoMain, AHugeIniFileDoesNotDelayTheStart)
{
    struct Case {
        int width, height;
        const char* folder;
        const char* name;
    };
    const Case cases[] = { { 240, 320, "Layout", "mainmenult.ini" },
        { 320, 240, "LayoutLandscape", "mainmenult.ini" }, { 240, 320, "Pathvane4", "spgps.ini" } };
    // The faster of two starts, so that a busy machine does not decide.
    const auto timedStart = [](const TrekkoRoot& root, int width, int height, StartSeen& seen) {
        long long best = 0;
        for (int run = 0; run < 2; ++run) {
            const auto begin = std::chrono::steady_clock::now();
            seen = startProgram(root, width, height);
            const auto spent = std::chrono::steady_clock::now() - begin;
            const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(spent).count();
            best = run == 0 ? ms : std::min(best, ms);
        }
        return best;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
        TrekkoRoot clean;
        ASSERT_EQ(clean.error(), "");
        StartSeen seen;
        const long long cleanMs = timedStart(clean, c.width, c.height, seen);
        EXPECT_TRUE(seen.menu);

        TrekkoRoot root;
        ASSERT_EQ(root.error(), "");
        const std::string host = layoutFile(root.path(), c.folder, c.name);
        ASSERT_NE(host, "");
        std::ofstream(host, std::ios::binary | std::ios::trunc) << randomBytes(10 * 1024 * 1024);
        const long long hugeMs = timedStart(root, c.width, c.height, seen);
        EXPECT_EQ(seen.status, 0);
        EXPECT_TRUE(seen.menu);
        EXPECT_LT(hugeMs, cleanMs + 1000) << "clean start " << cleanMs << " ms";
    }
}

} // namespace
