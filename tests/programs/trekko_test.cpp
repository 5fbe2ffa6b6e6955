// The navigation program as a user starts it, on a copy of the demo device:
// the executable in a process of its own, and trekkoMain with the real wiring
// in this one. Each run ends unattended (--quit-when-started, or --quit-after
// on virtual time), through the close the host window's close button takes,
// which the frame handles as the document's close; a plain WM_CLOSE would
// leave the program running.
#include "app/mainframe.h"
#include "app/shellservices.h"
#include "app/trekkomain.h"
#include "controls/msgboxmin.h"
#include "foundation/prefstore.h"
#include "navlib/inavlibcore.h"
#include "platform/files/program.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/sync.h"
#include "platform/registry/registry.h"
#include "platform/ui/backend.h"
#include "programs/trekko/trekkowiring.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/toolrun.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"
#include "testsupport/platform/waituntil.h"
#include "views/mainmenuview.h"
#include "views/preferencesview.h"
#include "views/prefpanels/devicepanels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "trekkoroot.h"

namespace {

// Width and height from a PNG file's header; 0 x 0 when it is none.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& path)
{
    const std::string bytes = readHostFile(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0
        || bytes.compare(12, 4, "IHDR") != 0)
        return { 0, 0 };
    const auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return { be32(16), be32(20) };
}

TEST(Trekko, ExecutableStartsHeadlessAndEndsUnattended)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string seededBacklight = root.backlight();
    ASSERT_NE(seededBacklight, "");
    const std::string scratch = root.path() + "/scratch";
    std::filesystem::create_directories(scratch);

    // The second run on the same root starts as the first did: the first
    // released its mutexes and wrote nothing that stops a start.
    struct Run {
        const char* screen;
        std::uint32_t width;
        std::uint32_t height;
        const char* panel; // a point of the start notice's panel, off its text
    };
    for (const Run& run : { Run { "240x320", 240, 320, "16,196" }, Run { "320x240", 320, 240, "46,140" } }) {
        SCOPED_TRACE(run.screen);
        const std::string shot = scratch + "/trekko-" + run.screen + ".png";
        // Without --program: the program's own default is the demo device's.
        // The close comes once the start is done, however long that took.
        const testsupport::ToolRun result = testsupport::runTool(TREKKO_EXECUTABLE,
            { "--root", root.path(), "--backend", "headless", "--screen", run.screen, "--quit-when-started",
                "--screenshot", shot, "--report-startup" },
            scratch);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(std::regex_match(result.out, std::regex("startup [0-9]+\n"))) << result.out;
        EXPECT_EQ(pngSize(shot), std::make_pair(run.width, run.height));
        // The main menu asks its start notice, which the close cancels: the
        // notice's dark panel over the menu's background, whose gradient
        // runs from the top-left to the bottom-right corner (the splash has
        // another colour where the panel is).
        const std::string corner = std::to_string(run.width - 1) + "," + std::to_string(run.height - 1);
        const testsupport::ToolRun probe
            = testsupport::runTool(TREKKO_PNGPROBE, { shot, "0,0", corner, run.panel }, scratch);
        EXPECT_EQ(probe.out, std::string(run.screen) + "\n082063\n2982C6\n102042\n");
        // The map was never shown: the document's close leaves the demo
        // device's "-|-|-|-|" as it was, not the zeros of a map without an
        // area.
        const std::string prefs = root.prefs();
        EXPECT_NE(prefs.find("\r\nLastVisibleArea=-|-|-|-|\r\n"), std::string::npos) << prefs;
        // The backlight is put back as the program found it.
        EXPECT_EQ(root.backlight(), seededBacklight);
    }
}

TEST(Trekko, ExecutableRefusesABadRunOption)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const testsupport::ToolRun result = testsupport::runTool(
        TREKKO_EXECUTABLE, { "--root", root.path(), "--quit-after", "later" }, root.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "trekko: --quit-after: later is not a time in milliseconds (0 to 2147483647)\n");
}

// --help prints the usage with every option the program takes, on stdout,
// and starts nothing (no root is needed).
TEST(Trekko, ExecutablePrintsItsUsage)
{
    testsupport::TempDeviceRoot scratch;
    const testsupport::ToolRun result = testsupport::runTool(
        TREKKO_EXECUTABLE, { "--root", scratch.path() + "/none", "--help" }, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("usage: trekko ", 0), 0u) << result.out;
    for (const char* option : { "--root DIR", "--program PATH", "--screen SIZE", "--backend NAME", "--zoom N",
             "--tuner FILE", "--power-supply DIR", "--quit-after MS", "--screenshot FILE", "--report-startup",
             "--quit-when-started", "--help" })
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

// A root that is not a device's ends the program before any window, at
// once (no wait for a storage card), with one line that names the root and
// what it lacks; in a window too (no display is needed to refuse it).
TEST(Trekko, ExecutableRefusesAWrongRoot)
{
    testsupport::TempDeviceRoot scratch;
    const std::string file = scratch.path() + "/file";
    std::ofstream(file) << "x";
    const std::string empty = scratch.path() + "/empty";
    std::filesystem::create_directories(empty);
    const std::string missing = scratch.path() + "/missing";
    const std::string folderMissing = ": the program folder \\Programme\\Quorvel\\Pathvane4\\ is missing "
                                      "(not a device root: --root DIR or "
                                      "TREKKO_ROOT names one)\n";
    struct Case {
        std::string root;
        const char* backend;
        std::string err;
    };
    for (const Case& c :
        { Case { missing, "headless", ": no such folder\n" }, Case { file, "headless", ": not a folder\n" },
            Case { empty, "headless", folderMissing }, Case { empty, "sdl", folderMissing } }) {
        SCOPED_TRACE(c.root + " " + c.backend);
        // A start that got past the root would report it and close there.
        const testsupport::ToolRun result = testsupport::runTool(TREKKO_EXECUTABLE,
            { "--root", c.root, "--backend", c.backend, "--quit-when-started", "--report-startup" },
            scratch.path());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "trekko: " + c.root + c.err);
    }
}

// Without a usable string table (missing, not a file, empty, random bytes;
// the German one missing where German is chosen) every screen would be
// blank: one line on stderr naming the table, a notice in English on the
// screen that the unattended close answers, status 2, and the device's
// registry and preferences left as they were.
TEST(Trekko, ExecutableEndsWithoutItsStringTable)
{
    std::string noise(4096, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    struct Case {
        const char* what;
        const char* language;
        const char* table;
        std::function<void(const std::string& path)> damage;
    };
    const auto remove = [](const std::string& path) { std::filesystem::remove(path); };
    const Case cases[] = {
        { "missing", "1", "ENG", remove },
        { "a folder", "1", "ENG",
            [&](const std::string& path) {
                remove(path);
                std::filesystem::create_directory(path);
            } },
        { "empty", "1", "ENG", [](const std::string& path) { std::ofstream(path, std::ios::trunc); } },
        { "random bytes", "1", "ENG",
            [&](const std::string& path) {
                std::ofstream(path, std::ios::binary | std::ios::trunc) << noise;
            } },
        { "German missing", "2", "GER", remove },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrekkoRoot root;
        ASSERT_EQ(root.error(), "");
        const std::string folder = root.path() + "/Programme/Quorvel/Pathvane4/";
        const std::string navLib = folder + "NavLib.ini";
        std::string ini = readHostFile(navLib);
        const std::size_t at = ini.find("Language=");
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, ini.find('\r', at) - at, std::string("Language=") + c.language);
        std::ofstream(navLib, std::ios::binary | std::ios::trunc) << ini;
        c.damage(folder + "lang" + c.table + ".lng");
        const std::string registry = readHostFile(root.path() + "/registry.reg");
        const std::string prefs = root.prefs();
        const std::string shot = root.path() + "/notice.png";

        const testsupport::ToolRun result = testsupport::runTool(TREKKO_EXECUTABLE,
            { "--root", root.path(), "--backend", "headless", "--quit-when-started", "--screenshot", shot },
            root.path());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err,
            std::string("trekko: the string table \\Programme\\Quorvel\\Pathvane4\\lang") + c.table
                + ".lng is missing or holds none of the program's texts\n");
        EXPECT_EQ(pngSize(shot), std::make_pair(240u, 320u));
        EXPECT_EQ(readHostFile(root.path() + "/registry.reg"), registry);
        EXPECT_EQ(root.prefs(), prefs);
        // The notice reads the layout folder's message box file and writes
        // nothing beside the program.
        EXPECT_FALSE(std::filesystem::exists(folder + "msgboxminlt.ini"));
    }
}

// trekkoMain in this process with the real screens and the production core,
// on virtual time: whenever the program's loop goes idle the clock moves on.
TEST(TrekkoMain, RunsTheRealProgramInProcess)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::u16string program = testsupport::DemoDevice::instance().programPath("trekko");
    const std::u16string previousProgram = platform::programPath();
    testsupport::UiFixture ui;
    int steps = 0;
    platform::ui::setIdleHook([&] {
        ui.clock().advance(100);
        return ++steps < 1000;
    });
    bool ownAction = false;
    platform::ui::setHostCloseAction([&] { ownAction = true; });

    int cores = 0;
    TrekkoWiring wiring = realTrekkoWiring();
    const auto create = wiring.createCore;
    wiring.createCore = [&](std::int32_t cacheKB) {
        ++cores;
        TrekkoWiring::NavCore core = create(cacheKB);
        EXPECT_TRUE(core);
        return core;
    };
    const std::string shot = root.path() + "/trekkomain.png";
    std::string programArg;
    for (char16_t c : program)
        programArg += static_cast<char>(c);
    std::vector<std::string> args = { "trekko", "--root", root.path(), "--program", programArg,
        "--quit-after", "3000", "--screenshot", shot };
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(trekkoMain(int(args.size()), argv.data(), std::move(wiring)), 0);
    EXPECT_EQ(cores, 1);
    EXPECT_EQ(pngSize(shot), std::make_pair(240u, 320u));
    // It ended through the document's close (the frame only frees cached
    // map data on a plain WM_CLOSE), not because its loop ran out of work.
    EXPECT_TRUE(ui.failures().empty());
    EXPECT_LT(steps, 100);
    EXPECT_TRUE(std::regex_search(root.prefs(), std::regex("\r\nLastVisibleArea ?= ?([-0-9.]+\\|){4}\r\n")))
        << root.prefs();

    // The program put back the close action it found, and released "_ENDUP".
    ASSERT_TRUE(platform::ui::hostCloseAction());
    platform::ui::hostCloseAction()();
    EXPECT_TRUE(ownAction);
    HANDLE end = CreateMutexW(nullptr, FALSE, trekkoMutexName(u"_ENDUP").c_str());
    EXPECT_NE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(end);
    platform::setProgramPath(previousProgram);
}

// The window closed while the touch calibration's crosses show, from the
// calibration page of the settings: the screen ends as cancelled, the page's
// button finishes on the settings screen, which is still there, and the
// program then ends through the document's close.
TEST(TrekkoMain, ClosingDuringTheTouchCalibrationEndsTheScreenFirst)
{
    // A first start: an earlier run in this process left its prefs.ini in
    // the preference store.
    PrefStore::resetForTests();
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::u16string program = testsupport::DemoDevice::instance().programPath("trekko");
    const std::u16string previousProgram = platform::programPath();
    testsupport::UiFixture ui;
    testsupport::UiDriver driver(ui);
    const auto frame = [] { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); };
    const auto shown = [&frame]() -> CView* { return frame() ? frame()->GetActiveView() : nullptr; };

    // The start notice is answered; once the main menu stands in the
    // program's own loop, the calibration page is opened and its button
    // tapped.
    driver.onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] { driver.endModal(IDYES); } });
    bool closedOverTheScreen = false;
    bool tapped = false;
    std::function<void()> onMainMenu = [&] {
        frame()->switchToPreferencesView(false);
        auto* prefs = dynamic_cast<CPreferencesView*>(shown());
        ASSERT_NE(prefs, nullptr);
        for (std::size_t i = 0; i < prefs->pages().size(); ++i)
            if (dynamic_cast<CalibrationPanel*>(prefs->pages()[i].get()))
                prefs->showPage(static_cast<int>(i));
        CalibrationPanel* page = prefs->page<CalibrationPanel>();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(prefs->currentPage(), page);
        driver.onCalibrationScreen({ [&] {
            closedOverTheScreen = true;
            platform::ui::hostCloseAction()();
        } });
        const RECT r = testsupport::UiDriver::windowRect(page->calibrationButton().m_hWnd);
        // The sequence's pause after the screen passes while the
        // user-interface thread waits in it.
        const DWORD uiThread = GetCurrentThreadId();
        std::atomic<bool> done { false };
        std::thread pause([&] {
            while (!done.load())
                if (testsupport::waitUntil([&] { return done.load() || ui.clock().inTimedWait(uiThread); })
                    && !done.load())
                    ui.clock().advance(100);
        });
        driver.tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        done = true;
        pause.join();
        tapped = true;
    };
    platform::ui::IdleHook steps = platform::ui::setIdleHook(nullptr);
    int idle = 0;
    platform::ui::setIdleHook([&] {
        if (steps())
            return true;
        if (onMainMenu && !testsupport::UiDriver::modal() && dynamic_cast<CMainMenuView*>(shown())) {
            std::function<void()> walk = std::move(onMainMenu);
            onMainMenu = nullptr;
            walk();
            return true;
        }
        ui.clock().advance(100);
        return ++idle < 2000;
    });

    std::string programArg;
    for (char16_t c : program)
        programArg += static_cast<char>(c);
    std::vector<std::string> args = { "trekko", "--root", root.path(), "--program", programArg };
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(trekkoMain(int(args.size()), argv.data(), realTrekkoWiring()), 0);
    EXPECT_TRUE(tapped);
    EXPECT_TRUE(closedOverTheScreen);
    EXPECT_TRUE(ui.failures().empty());
    EXPECT_TRUE(std::regex_search(root.prefs(), std::regex("\r\nLastVisibleArea ?= ?([-0-9.]+\\|){4}\r\n")))
        << root.prefs();
    platform::setProgramPath(previousProgram);
}

} // namespace
