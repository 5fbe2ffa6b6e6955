// The navigation program's life on the demo device, walked in this process
// through trekkoMain with the real screens and the production core, on both
// screens: the splash while the document starts, a tap beside the start
// notice and the notice's Continue, the main menu, the destination menu and
// back, a demo-town address entered and found again after a way back, the
// points of interest of the whole map, a second start that hands over a demo-town address, and Quit. The
// second start is the real executable in a process of its own, so the walk runs the program's loop in real
// time while it waits for it.
#include "app/mainframe.h"
#include "app/splashwnd.h"
#include "app/trekkoapp.h"
#include "app/trekkomain.h"
#include "controls/editpopup.h"
#include "controls/listpopup.h"
#include "controls/msgboxmin.h"
#include "controls/simplepopup.h"
#include "foundation/prefstore.h"
#include "navlib/inavlibcore.h"
#include "platform/files/program.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/sync.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/input.h"
#include "programs/trekko/trekkowiring.h"
#include "testsupport/platform/childprocess.h"
#include "testsupport/platform/uidriver.h"
#include "views/adressview.h"
#include "views/mainmenuview.h"
#include "views/poinationalview.h"
#include "views/targetview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "trekkoroot.h"

namespace {

using testsupport::UiDriver;

// The demo drive's destination, as a stored-target line.
constexpr const char* kDemoTownLine = "Ziel|-|17|-|-|Mühlenau|-|Hauptstraße|25|-|-|-|-|-|-|";
constexpr int kPeerMs = 60000;

struct Screen {
    const char* name; // the suffix of the screenshots
    const char* option;
    int width;
    int height;
};

std::string shotPath(const Screen& screen, const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(TREKKO_SCREENSHOT_DIR) / "app";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return (folder / (name + "-" + screen.name + ".png")).string();
}

CMainFrame* mainFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

template <class T> T* shownView()
{
    CMainFrame* frame = mainFrame();
    return frame ? dynamic_cast<T*>(frame->GetActiveView()) : nullptr;
}

UINT hardwareKey(const char16_t* name)
{
    CMainFrame* frame = mainFrame();
    if (!frame)
        return 0;
    const auto found = frame->hardwareKeys().keys.find(name);
    return found == frame->hardwareKeys().keys.end() ? 0 : static_cast<UINT>(found->second);
}

std::u16string buttonText(CBaseView* view, const std::u16string& key)
{
    const CLinkedButton* button = view ? view->findButton(key) : nullptr;
    return button && button->m_hWnd ? UiDriver::text(button->m_hWnd) : u"(none)";
}

POINT middleOf(HWND hwnd)
{
    const RECT r = UiDriver::windowRect(hwnd);
    return POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
}

// Taps the middle of the shown screen's button of that layout key.
bool tapButton(UiDriver& driver, const std::u16string& key)
{
    CBaseView* view = shownView<CBaseView>();
    const CLinkedButton* button = view ? view->findButton(key) : nullptr;
    if (!button || !button->m_hWnd || !UiDriver::visible(button->m_hWnd))
        return false;
    const POINT p = middleOf(button->m_hWnd);
    driver.tap(p.x, p.y);
    return true;
}

// The list popup of the next choice button: the name typed, OK to search,
// OK to take the first result. The edit popup of the house numbers alike.
void answerList(UiDriver& driver, const CRuntimeClass* popup, const std::u16string& typed)
{
    driver.onModal(popup, { [&driver, typed] {
        driver.type(typed);
        driver.tapControl(CSimplePopup::kOkId);
        driver.runUntilIdle();
        driver.tapControl(CSimplePopup::kOkId);
    } });
}

// The start notice: a tap beside it, on the splash that still covers the
// screen, changes no window's order; then Continue answers it.
void tapBesideThenContinue(UiDriver& driver, const Screen& screen)
{
    auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal());
    ASSERT_NE(box, nullptr);
    auto* app = dynamic_cast<CTrekkoApp*>(AfxGetApp());
    CSplashWnd* splash = app ? app->splash() : nullptr;
    ASSERT_NE(splash, nullptr);
    const RECT notice = UiDriver::windowRect(box->m_hWnd);
    const POINT beside { notice.right < screen.width ? (notice.right + screen.width) / 2 : notice.left / 2,
        (notice.top + notice.bottom) / 2 };
    ASSERT_EQ(WindowFromPoint(beside), splash->m_hWnd) << UiDriver::dumpTree();
    const std::vector<HWND> before = UiDriver::zOrder(nullptr);
    driver.tap(beside.x, beside.y);
    EXPECT_EQ(UiDriver::zOrder(nullptr), before) << UiDriver::dumpTree();
    EXPECT_EQ(UiDriver::active(), box->m_hWnd);
    const POINT carryOn = middleOf(box->secondButton().m_hWnd);
    driver.tap(carryOn.x, carryOn.y);
    if (box->m_nFlags & WF_CONTINUEMODAL) {
        ADD_FAILURE() << "Continue did not answer the notice";
        driver.endModal(IDYES);
    }
}

void walk(const Screen& screen)
{
    // Each walk is a first start: the preference store of the walk before,
    // which ran in this process, still holds the prefs.ini of its own root.
    PrefStore::resetForTests();
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string seededBacklight = root.backlight();
    ASSERT_NE(seededBacklight, "");
    const std::string program = platform::toUtf8(testsupport::DemoDevice::instance().programPath("trekko"));
    const std::u16string previousProgram = platform::programPath();

    testsupport::UiFixture ui(screen.width, screen.height);
    UiDriver driver(ui);
    // Between the walk's steps the virtual clock moves on, so the program's
    // timers run; a walk that stalls ends in the idle failure.
    platform::ui::IdleHook steps = platform::ui::setIdleHook(nullptr);
    std::function<void()> walkOnMainMenu;
    int idle = 0;
    platform::ui::setIdleHook([&] {
        if (steps())
            return true;
        // The walk starts once the main menu stands in the top-level loop.
        if (walkOnMainMenu && !UiDriver::modal() && shownView<CMainMenuView>()) {
            std::function<void()> walk = std::move(walkOnMainMenu);
            walkOnMainMenu = nullptr;
            walk();
            return true;
        }
        ui.clock().advance(100);
        return ++idle < 2000;
    });

    // The document's constructor creates the core: the splash shows then.
    int cores = 0;
    TrekkoWiring wiring = realTrekkoWiring();
    const auto create = wiring.createCore;
    wiring.createCore = [&](std::int32_t cacheKB) {
        ++cores;
        auto* app = dynamic_cast<CTrekkoApp*>(AfxGetApp());
        CSplashWnd* splash = app ? app->splash() : nullptr;
        EXPECT_NE(splash, nullptr);
        if (splash) {
            EXPECT_TRUE(splash->hasBitmap());
            EXPECT_TRUE(IsWindowVisible(splash->m_hWnd));
            const RECT r = UiDriver::windowRect(splash->m_hWnd);
            EXPECT_EQ(r.right - r.left, screen.width);
            EXPECT_EQ(r.bottom - r.top, screen.height);
        }
        EXPECT_TRUE(UiDriver::screenshot(shotPath(screen, "trekko-splash")));
        TrekkoWiring::NavCore core = create(cacheKB);
        // The demo town's map is open from the start.
        EXPECT_TRUE(core && core->isDataSetOpen());
        return core;
    };

    std::vector<std::u16string> boxes;
    driver.onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
        if (auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal()))
            boxes.push_back(box->message());
        tapBesideThenContinue(driver, screen);
    } });

    bool walked = false;
    const auto walkTheScreens = [&] {
        CMainMenuView* menu = shownView<CMainMenuView>();
        EXPECT_EQ(boxes.size(), 1u);
        const RECT whole = UiDriver::windowRect(menu->m_hWnd);
        EXPECT_EQ(whole.left, 0);
        EXPECT_EQ(whole.top, 0);
        EXPECT_EQ(whole.right, screen.width);
        EXPECT_EQ(whole.bottom, screen.height);
        EXPECT_TRUE(UiDriver::enabled(menu->targetButton().m_hWnd));
        EXPECT_TRUE(UiDriver::screenshot(shotPath(screen, "trekko-mainmenu")));

        // The Destination key, Back, and Back again on the main menu.
        const UINT destinationKey = hardwareKey(u"Destination");
        const UINT backKey = hardwareKey(u"Back");
        ASSERT_NE(destinationKey, 0u);
        ASSERT_NE(backKey, 0u);
        driver.key(destinationKey);
        ASSERT_NE(shownView<CTargetView>(), nullptr);
        EXPECT_TRUE(UiDriver::screenshot(shotPath(screen, "trekko-target")));
        driver.key(backKey);
        ASSERT_EQ(shownView<CMainMenuView>(), menu);
        const std::vector<const CRuntimeClass*> history = mainFrame()->history();
        driver.key(backKey);
        EXPECT_EQ(shownView<CMainMenuView>(), menu);
        EXPECT_EQ(mainFrame()->history(), history);
        EXPECT_EQ(UiDriver::modal(), nullptr);

        // Destination, Address, an address of the demo town, Back, Address:
        // the way back through the destination menu keeps the address.
        driver.key(destinationKey);
        ASSERT_NE(shownView<CTargetView>(), nullptr);
        ASSERT_TRUE(tapButton(driver, u"adress"));
        CAdressView* entered = shownView<CAdressView>();
        ASSERT_NE(entered, nullptr);
        answerList(driver, RUNTIME_CLASS(CListPopup), u"Mühlenau");
        ASSERT_TRUE(tapButton(driver, u"city"));
        answerList(driver, RUNTIME_CLASS(CListPopup), u"Hauptstraße");
        ASSERT_TRUE(tapButton(driver, u"street"));
        answerList(driver, RUNTIME_CLASS(CEditPopup), u"25");
        ASSERT_TRUE(tapButton(driver, u"housenumber"));
        const std::vector<std::u16string> hauptstrasse { u"74101 Mühlenau", u"Hauptstraße", u"25" };
        const auto shownAddress = [] {
            CAdressView* view = shownView<CAdressView>();
            return std::vector<std::u16string> { buttonText(view, u"city"), buttonText(view, u"street"),
                buttonText(view, u"housenumber") };
        };
        ASSERT_EQ(shownAddress(), hauptstrasse);
        driver.key(backKey);
        ASSERT_NE(shownView<CTargetView>(), nullptr);
        ASSERT_TRUE(tapButton(driver, u"adress"));
        ASSERT_EQ(shownView<CAdressView>(), entered);
        EXPECT_EQ(shownAddress(), hauptstrasse);
        driver.key(backKey);
        driver.key(backKey);
        ASSERT_EQ(shownView<CMainMenuView>(), menu);

        // Destination, POI, in the whole map: the places of the demo town in
        // the first category are listed, and the first one is taken.
        driver.key(destinationKey);
        ASSERT_TRUE(tapButton(driver, u"poi"));
        ASSERT_TRUE(tapButton(driver, u"national"));
        CPOINationalView* national = shownView<CPOINationalView>();
        ASSERT_NE(national, nullptr);
        const std::u16string noPoi = buttonText(national, u"btnPoiSelect");
        int listed = 0;
        driver.onModal(RUNTIME_CLASS(CListPopup), { [&] {
            if (auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal()))
                listed = popup->entryCount();
            if (listed > 0)
                driver.tapControl(CSimplePopup::kOkId);
            else
                driver.endModal(IDCANCEL);
        } });
        ASSERT_TRUE(tapButton(driver, u"btnPoiSelect"));
        EXPECT_GT(listed, 0);
        EXPECT_NE(buttonText(national, u"btnPoiSelect"), noPoi);
        for (int i = 0; i < 3; ++i)
            driver.key(backKey);
        ASSERT_EQ(shownView<CMainMenuView>(), menu);

        // A second start on the same root hands its line over and ends.
        testsupport::ChildProcess peer(TREKKO_EXECUTABLE,
            { "--root", root.path(), "--program", program, "--backend", "headless", "--screen", screen.option,
                kDemoTownLine });
        ASSERT_TRUE(peer.started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerMs);
        while (!peer.exited() && std::chrono::steady_clock::now() < deadline) {
            driver.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(peer.wait(), 0);
        driver.runUntilIdle();
        EXPECT_EQ(boxes.size(), 1u) << "a message came up: " << platform::toUtf8(boxes.back());
        CAdressView* address = shownView<CAdressView>();
        ASSERT_NE(address, nullptr) << UiDriver::dumpTree();
        EXPECT_EQ(buttonText(address, u"city"), u"74101 Mühlenau");
        EXPECT_EQ(buttonText(address, u"street"), u"Hauptstraße");
        EXPECT_EQ(buttonText(address, u"housenumber"), u"25");
        EXPECT_TRUE(UiDriver::screenshot(shotPath(screen, "trekko-address-handover")));
        driver.key(backKey);
        ASSERT_EQ(shownView<CMainMenuView>(), menu);

        walked = true;
    };
    walkOnMainMenu = [&] {
        walkTheScreens();
        // Quit: the tap is handled by the program's own loop, which the
        // close then ends. A walk that stopped early closes the same way.
        CMainMenuView* menu = shownView<CMainMenuView>();
        if (!menu || UiDriver::modal()) {
            mainFrame()->PostMessage(WM_TREKKO_QUIT);
            return;
        }
        const RECT quit = UiDriver::windowRect(menu->quitButton().m_hWnd);
        const POINT middle { (quit.left + quit.right) / 2, (quit.top + quit.bottom) / 2 };
        platform::ui::injectStylusDown(middle);
        platform::ui::injectStylusUp(middle);
    };
    // Any later message box is recorded and closed.
    driver.onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
        if (auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal()))
            boxes.push_back(box->message());
        driver.endModal(IDOK);
    } });

    std::vector<std::string> args = { "trekko", "--root", root.path(), "--program", program, "--backend",
        "headless", "--screen", screen.option };
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(trekkoMain(int(args.size()), argv.data(), std::move(wiring)), 0);
    EXPECT_TRUE(walked);
    EXPECT_EQ(cores, 1);
    EXPECT_TRUE(ui.failures().empty());

    // The document's close: the map's area, the backlight as found, and the
    // program's start mutex free for the next start.
    EXPECT_TRUE(std::regex_search(root.prefs(), std::regex("\r\nLastVisibleArea ?= ?([-0-9.]+\\|){4}\r\n")))
        << root.prefs();
    EXPECT_EQ(root.backlight(), seededBacklight);
    HANDLE end = CreateMutexW(nullptr, FALSE, trekkoMutexName(u"_ENDUP").c_str());
    EXPECT_NE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(end);
    platform::setProgramPath(previousProgram);
}

TEST(TrekkoWalkThreads, Portrait) { walk({ "portrait", "240x320", 240, 320 }); }
TEST(TrekkoWalkThreads, Landscape) { walk({ "landscape", "320x240", 320, 240 }); }

} // namespace
