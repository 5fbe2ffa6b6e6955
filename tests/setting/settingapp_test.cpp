// The setting program's start and end: the application's steps, the language
// table the document loads, the frame over the whole screen, the about box,
// 0x8AF2, and the executable on a device root made by mkdevice.
#include "platform/mfc/afxwin.h"
#include "setting/settingapp.h"
#include "setting/settingresource.h"
#include "testsupport/platform/toolrun.h"
#include "testsupport/setting/settingfixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "settingtesting.h"

namespace {

using testsupport::SettingFixture;
using testsupport::SettingScreen;
using testsupport::UiDriver;

HWND calibrateButton()
{
    setting::CSettingView* view = testsupport::settingView();
    CWnd* button = view ? view->pageControl(1, setting::IDC_CALIBRATE) : nullptr;
    return button ? button->m_hWnd : HWND();
}

TEST(SettingApp, LanguageNumberPicksTheTable)
{
    struct Case {
        const char* ini; // setting.ini, or null for none
        const char16_t* ownTable; // a table written beside the program for the case
        const char* calibrateText; // string 6 as the program shows it
        bool warned;
    };
    const Case cases[] = {
        { "[Application]\r\nLanguage=21\r\n", u"settingLangUSE.lng", "Calibrate the US screen", false },
        { "[Application]\r\nLanguage=7\r\n", nullptr, "Bildschirm kalibrieren", true },
        { "[Application]\r\nLanguage=1\r\n", nullptr, "Calibrate the screen", false },
        // Saved by a desktop editor with a UTF-8 byte-order mark.
        { "\xEF\xBB\xBF[Application]\r\nLanguage=1\r\n", nullptr, "Calibrate the screen", false },
        // No file: language 2 and the first page.
        { nullptr, nullptr, "Bildschirm kalibrieren", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "(no setting.ini)");
        SettingFixture f;
        ASSERT_TRUE(f.ok()) << f.error();
        if (c.ini)
            ASSERT_TRUE(f.writeSettingIni(c.ini));
        else
            ASSERT_TRUE(std::filesystem::remove(f.root().hostPath(f.programFolder() + u"setting.ini")));
        if (c.ownTable) {
            ASSERT_TRUE(f.root().writeFile(f.programFolder() + c.ownTable, "6\tCalibrate the US screen\n"));
        }
        int tab = -1;
        std::string text;
        EXPECT_EQ(f.run([&] {
            tab = testsupport::settingView()->tabs().GetCurSel();
            text = textOf(calibrateButton());
        }),
            0);
        EXPECT_TRUE(f.walked());
        EXPECT_EQ(text, c.calibrateText);
        EXPECT_EQ(tab, 0);
        const auto calls = f.boxes().calls();
        if (c.warned) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].text, u"Warning - loading default language dll!");
            EXPECT_EQ(calls[0].type, UINT(MB_OK));
        } else {
            EXPECT_TRUE(calls.empty());
        }
        // 0x8AF2 (the fixture's end) stores nothing.
        if (c.ini)
            EXPECT_EQ(f.settingIni(), c.ini);
        else
            EXPECT_EQ(f.settingIni(), "");
    }
}

TEST(SettingApp, StartsAsTheFrameworkAsksAndQuitsOn8AF2)
{
    for (SettingScreen screen : { SettingScreen::Portrait, SettingScreen::Landscape }) {
        SettingFixture f(screen);
        ASSERT_TRUE(f.ok()) << f.error();
        SCOPED_TRACE(f.screenName());
        ASSERT_TRUE(f.writeSettingIni("[Application]\r\nLanguage=1\r\nLastTab=1\r\n"));
        EXPECT_EQ(f.run([&] {
            auto* app = dynamic_cast<setting::CSettingApp*>(AfxGetApp());
            ASSERT_NE(app, nullptr);
            EXPECT_EQ(std::u16string(app->m_pszRegistryKey ? app->m_pszRegistryKey : u""),
                u"Local AppWizard-Generated Applications");
            EXPECT_EQ(app->m_nMaxMru, 4u);
            setting::CMainFrame* frame = testsupport::settingFrame();
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(UiDriver::text(frame->m_hWnd), u"Setting");
            EXPECT_TRUE(UiDriver::visible(frame->m_hWnd));
            // The whole screen, whichever way it is turned.
            frame->MoveWindow(10, 10, 100, 100);
            frame->bringToFront();
            const RECT r = UiDriver::windowRect(frame->m_hWnd);
            EXPECT_EQ(r.left, 0);
            EXPECT_EQ(r.top, 0);
            EXPECT_EQ(r.right, f.width());
            EXPECT_EQ(r.bottom, f.height());
            // The lowest control of the time-out page is on the screen.
            setting::CSettingView* view = testsupport::settingView();
            const RECT apply = UiDriver::windowRect(view->pageControl(2, setting::IDC_APPLY)->m_hWnd);
            EXPECT_LE(apply.bottom, f.height());
            EXPECT_LE(apply.right, f.width());

            // The about box through the framework's command routing.
            bool shown = false;
            f.driver().onModal(setting::IDD_ABOUTBOX, { [&] {
                CWnd* about = UiDriver::modal();
                ASSERT_NE(about, nullptr);
                shown = true;
                EXPECT_EQ(UiDriver::text(about->m_hWnd), u"About Setting");
                const RECT box = UiDriver::windowRect(about->m_hWnd);
                EXPECT_LE(std::abs((box.left + box.right) - f.width()), 1);
                EXPECT_LE(std::abs((box.top + box.bottom) - f.height()), 1);
                f.driver().endModal(IDOK);
            } });
            frame->SendMessage(WM_COMMAND, ID_APP_ABOUT, 0);
            EXPECT_TRUE(shown);
            // 0x8AF2 from outside ends the program (the fixture posts it).
        }),
            0);
        EXPECT_EQ(f.settingIni(), "[Application]\r\nLanguage=1\r\nLastTab=1\r\n");
        EXPECT_TRUE(f.ui().failures().empty());
    }
}

// Width and height from a PNG file's header; 0 x 0 when it is none.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    const std::string bytes = out.str();
    if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0)
        return { 0, 0 };
    const auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return { be32(16), be32(20) };
}

TEST(SettingApp, ExecutableRunsHeadlessOnTheDemoDevice)
{
    testsupport::TempDeviceRoot root;
    const testsupport::DemoDevice& demo = testsupport::DemoDevice::instance();
    ASSERT_TRUE(demo.ok()) << demo.error();
    ASSERT_TRUE(demo.copyInto(root.path()));
    const std::u16string program = demo.programPath("setting");
    const std::u16string folder = program.substr(0, program.find_last_of(u'\\') + 1);
    EXPECT_TRUE(root.readFile(folder + u"settingLangENG.lng"));
    EXPECT_TRUE(root.readFile(folder + u"settingLangGER.lng"));

    struct Run {
        const char* screen; // --screen, or null for the default
        const char* lastTab;
        std::uint32_t width;
        std::uint32_t height;
    };
    std::vector<std::string> shots;
    for (const Run& run : { Run { nullptr, "0", 240, 320 }, Run { nullptr, "2", 240, 320 },
             Run { "320x240", "2", 320, 240 } }) {
        SCOPED_TRACE(std::string(run.screen ? run.screen : "default") + " tab " + run.lastTab);
        ASSERT_TRUE(root.writeFile(folder + u"setting.ini",
            std::string("[Application]\r\nLanguage=1\r\nLastTab=") + run.lastTab + "\r\n"));
        const std::string shot = root.path() + "/shot" + std::to_string(shots.size()) + ".png";
        // The screen once the page is drawn, however long the start took.
        std::vector<std::string> args
            = { "--root", root.path(), "--backend", "headless", "--quit-when-started", "--screenshot", shot };
        if (run.screen) {
            args.push_back("--screen");
            args.push_back(run.screen);
        }
        const testsupport::ToolRun result = testsupport::runTool(SETTING_EXECUTABLE, args, root.path());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(pngSize(shot), std::make_pair(run.width, run.height));
        shots.push_back(shot);
    }
    // The stored page is the one shown.
    std::ifstream a(shots[0], std::ios::binary), b(shots[1], std::ios::binary);
    std::ostringstream first, second;
    first << a.rdbuf();
    second << b.rdbuf();
    EXPECT_NE(first.str(), second.str());
}

// Without its texts every tab and line would be blank: a string table that
// is missing, empty or holds none of the program's texts is one line on
// stderr and exit 2. --help prints the usage instead of starting.
TEST(SettingApp, ExecutableNeedsItsStringTableAndPrintsItsUsage)
{
    testsupport::TempDeviceRoot root;
    const testsupport::DemoDevice& demo = testsupport::DemoDevice::instance();
    ASSERT_TRUE(demo.ok()) << demo.error();
    ASSERT_TRUE(demo.copyInto(root.path()));
    const std::u16string program = demo.programPath("setting");
    const std::u16string folder = program.substr(0, program.find_last_of(u'\\') + 1);
    ASSERT_TRUE(root.writeFile(folder + u"setting.ini", "[Application]\r\nLanguage=22\r\n"));
    const std::string table = root.hostPath(folder + u"settingLangUSS.lng");
    const std::vector<std::string> args
        = { "--root", root.path(), "--backend", "headless", "--quit-after", "2000" };
    for (const char* bytes : { static_cast<const char*>(nullptr), "", "1\tnone of ours\n" }) {
        SCOPED_TRACE(bytes ? bytes : "(no table)");
        if (bytes)
            std::ofstream(table, std::ios::binary) << bytes;
        const testsupport::ToolRun result = testsupport::runTool(SETTING_EXECUTABLE, args, root.path());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err,
            "setting: the string table \\Programme\\Quorvel\\Pathvane4\\settingLangUSS.lng is missing or "
            "holds none of the program's texts\n");
    }
    // One text of its own is enough to start.
    std::ofstream(table, std::ios::binary) << "6\tCalibrate\n";
    EXPECT_EQ(testsupport::runTool(SETTING_EXECUTABLE, args, root.path()).status, 0);

    const testsupport::ToolRun help = testsupport::runTool(SETTING_EXECUTABLE, { "--help" }, root.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: setting ", 0), 0u) << help.out;
    for (const char* option : { "--root DIR", "--program PATH", "--screen SIZE", "--backend NAME",
             "--power-supply DIR", "--quit-after MS", "--screenshot FILE", "--help" })
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A root without the program's folder: exit 2 and one line before any window,
// not an empty screen.
TEST(SettingApp, ExecutableRefusesARootWithoutItsProgramFolder)
{
    testsupport::TempDeviceRoot root;
    const testsupport::ToolRun result = testsupport::runTool(SETTING_EXECUTABLE,
        { "--root", root.path(), "--backend", "headless", "--quit-after", "2000" }, root.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
        "setting: " + root.path()
            + ": the program folder \\Programme\\Quorvel\\Pathvane4\\ is missing (not a device root: --root "
              "DIR "
              "or TREKKO_ROOT names one)\n");
}

} // namespace
