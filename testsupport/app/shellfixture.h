// The base of the shell's and the views' tests: the navigation program's
// application object, started in-process on a copy of the demo device.
//
// The device is a NavDeviceRoot (the demo device copied, the registry
// reloaded, the program path set and restored); the screen a UiFixture of
// the size asked for, on virtual time; message boxes and debug lines are
// captured. The application gets a test wiring: the stub views of every role
// (stubviews.h) and a creator that makes a FakeNavLibCore whose program
// folder is the device's, whose facades are the fakes below and whose
// factories make navlib's real route manager, target lists, targets and
// stored targets.
//
//   testsupport::ShellFixture shell(testsupport::ShellScreen::Landscape);
//   ASSERT_TRUE(shell.ok()) << shell.error();
//   ASSERT_TRUE(shell.start());
//   ... shell.frame(), shell.doc(), shell.core().calls ...
//   shell.close();
//
// Header-only, so that only the test programs that use it link the demo
// device. screenshot() saves under the folder the including test program
// names in TREKKO_SCREENSHOT_DIR.
#pragma once

#include "app/mainframe.h"
#include "app/shellservices.h"
#include "app/splashwnd.h"
#include "app/trekkoapp.h"
#include "app/trekkodoc.h"
#include "app/viewregistry.h"
#include "foundation/prefstore.h"
#include "navlib/routemanagerimpl.h"
#include "navlib/storedtarget.h"
#include "navlib/targetimpl.h"
#include "navlib/targetstorageimpl.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/handover.h"
#include "testsupport/app/stubviews.h"
#include "testsupport/navlib/fakegpsmanager.h"
#include "testsupport/navlib/fakelogfacility.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/navlib/fakenavlibcore.h"
#include "testsupport/navlib/fakerouting.h"
#include "testsupport/navlib/faketmcmanager.h"
#include "testsupport/navlib/navdeviceroot.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>

namespace testsupport {

// Large: the 480 x 640 portrait screen of twice the pixel density.
enum class ShellScreen { Portrait, Landscape, Large };

class ShellFixture {
public:
    using NavCore = TrekkoWiring::NavCore;

    explicit ShellFixture(ShellScreen screen = ShellScreen::Portrait)
        : m_screen(screen)
    {
        if (!m_root.open()) {
            m_error = m_root.error();
            return;
        }
        PrefStore::resetForTests();
        const bool large = m_screen == ShellScreen::Large;
        m_ui = std::make_unique<UiFixture>(
            landscape() ? 320 : (large ? 480 : 240), landscape() ? 240 : (large ? 640 : 320));
        m_driver = std::make_unique<UiDriver>(*m_ui);
        m_boxes = std::make_unique<MessageBoxCapture>();
        m_debug = std::make_unique<DebugCapture>();
        resetViewRegistry();
        resetLandscapeFlag();
        stubViewLog().clear();
        registerTrekkoStrings();

        TrekkoWiring wiring;
        wiring.registerViews = [this] {
            if (registerViews)
                registerViews();
        };
        wiring.createCore = [this](std::int32_t cacheKB) { return makeCore(cacheKB); };
        m_app = std::make_unique<CTrekkoApp>(std::move(wiring));
        m_app->m_hInstance = platform::modules::programModule();
    }

    ~ShellFixture()
    {
        if (m_app && m_app->m_pMainWnd)
            close();
        m_app.reset();
        m_core = NavCore();
        platform::ui::stopPeerListener();
        resetViewRegistry();
        resetLandscapeFlag();
        registerTrekkoStrings();
        m_debug.reset();
        m_boxes.reset();
        m_driver.reset();
        m_ui.reset();
        PrefStore::resetForTests();
    }

    ShellFixture(const ShellFixture&) = delete;
    ShellFixture& operator=(const ShellFixture&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    bool landscape() const { return m_screen == ShellScreen::Landscape; }
    const char* screenName() const
    {
        return landscape() ? "landscape" : (m_screen == ShellScreen::Large ? "480x640" : "portrait");
    }

    // The view registration of the wiring (the stub views by default).
    std::function<void()> registerViews = registerStubViews;
    // Runs inside the core's creator, that is inside the document's
    // constructor, before the core is made.
    std::function<void()> onCreateCore;
    // The creator gives an empty pointer.
    bool emptyCore = false;
    // What the core's TargetFactory makes, when set; navlib's TargetImpl
    // otherwise.
    std::function<zeb::IntfPtr<ITarget>()> makeTarget;
    // What the core's TargetStorageFactory makes, when set; navlib's
    // TargetStorageImpl otherwise.
    std::function<zeb::IntfPtr<ITargetStorage>(const char16_t* path)> makeTargetStorage;
    // The cache size the creator was asked for (-1 before).
    std::int32_t askedCacheKB = -1;

    // The command line InitApplication and InitInstance hand on.
    void setCommandLine(std::u16string line)
    {
        m_commandLine = std::move(line);
        m_app->m_lpCmdLine = m_commandLine.c_str();
    }

    BOOL initApplication() { return m_app->InitApplication(); }
    BOOL initInstance() { return m_app->InitInstance(); }
    // Both, as the program runs them.
    bool start() { return initApplication() && initInstance(); }

    // Posts 0x403 to the frame, runs the application's loop until it
    // returns, then ExitInstance; the loop's result (0 without a frame).
    int close()
    {
        // Without a main window nothing would end the loop.
        if (CWnd* main = m_app->m_pMainWnd) {
            main->PostMessage(WM_TREKKO_QUIT);
            return runLoop();
        }
        m_app->ExitInstance();
        return 0;
    }

    // Runs the application's own loop (with its idle processing) until it
    // returns, then ExitInstance; the loop's result. Scripted steps of the
    // driver run whenever the loop waits.
    int runLoop()
    {
        const int result = m_app->Run();
        m_app->ExitInstance();
        return result;
    }

    CTrekkoApp& app() { return *m_app; }
    CTrekkoDoc* doc() { return trekkoDoc(); }
    CMainFrame* frame() { return m_app ? dynamic_cast<CMainFrame*>(m_app->m_pMainWnd) : nullptr; }
    // The fake core the creator made; null before (or with emptyCore).
    FakeNavLibCore* core() { return m_fake; }
    UiDriver& driver() { return *m_driver; }
    UiFixture& ui() { return *m_ui; }
    MessageBoxCapture& boxes() { return *m_boxes; }
    DebugCapture& debug() { return *m_debug; }
    const NavDeviceRoot& root() const { return m_root; }
    std::u16string programFolder() const
    {
        const std::u16string& program = m_root.programPath();
        return program.substr(0, program.find_last_of(u'\\') + 1);
    }

    // The facades the fake core hands out.
    FakeRouting routing;
    FakeGPSManager gps;
    FakeTMCManager tmc;
    FakeLogFacility log;
    FakeMapControl mapControl;

#ifdef TREKKO_SCREENSHOT_DIR
    // Saves the screen as <screenshots>/app/<name>-portrait.png (or
    // -landscape.png, -480x640.png); the path, or empty when it could not be
    // saved.
    std::string screenshot(const std::string& name) const
    {
        const std::filesystem::path folder = std::filesystem::path(TREKKO_SCREENSHOT_DIR) / "app";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string path = (folder / (name + "-" + screenName() + ".png")).string();
        return platform::ui::saveScreenPng(path) ? path : std::string();
    }
#endif

private:
    NavCore makeCore(std::int32_t cacheKB)
    {
        askedCacheKB = cacheKB;
        if (onCreateCore)
            onCreateCore();
        if (emptyCore)
            return NavCore();
        auto* fake = new (std::nothrow) FakeNavLibCore;
        if (!fake)
            return NavCore();
        fake->programFolder = programFolder();
        fake->routing = zeb::IntfPtr<IRouting>(&routing);
        fake->gpsManager = zeb::IntfPtr<IGPSManager>(&gps);
        fake->tmcManager = zeb::IntfPtr<ITMCManager>(&tmc);
        fake->logFacility = zeb::IntfPtr<ILogFacility>(&log);
        fake->mapControl = zeb::IntfPtr<IMapControl>(&mapControl);
        fake->makeTargetStorage = [this, fake](const char16_t* path) {
            if (makeTargetStorage)
                return makeTargetStorage(path);
            return zeb::IntfPtr<ITargetStorage>(zeb::adopt<zeb::RefCntPtr<TargetStorageImpl, STModel>>(
                new (std::nothrow) TargetStorageImpl(fake, path ? path : u"")));
        };
        fake->makeRouteManager = [fake] {
            return zeb::IntfPtr<IRouteManager>(zeb::adopt<zeb::RefCntPtr<RouteManagerImpl, zeb::MTModel>>(
                new (std::nothrow) RouteManagerImpl(fake)));
        };
        fake->makeTarget = [this, fake] {
            if (makeTarget)
                return makeTarget();
            return zeb::IntfPtr<ITarget>(
                zeb::adopt<zeb::RefCntPtr<TargetImpl, STModel>>(new (std::nothrow) TargetImpl(fake)));
        };
        fake->makeStoredTarget = [fake] {
            return zeb::IntfPtr<IStoredTarget>(
                zeb::adopt<zeb::RefCntPtr<StoredTarget, STModel>>(new (std::nothrow) StoredTarget(fake)));
        };
        m_core = NavCore(fake);
        m_fake = fake;
        return m_core;
    }

    ShellScreen m_screen;
    NavDeviceRoot m_root;
    std::unique_ptr<UiFixture> m_ui;
    std::unique_ptr<UiDriver> m_driver;
    std::unique_ptr<MessageBoxCapture> m_boxes;
    std::unique_ptr<DebugCapture> m_debug;
    std::unique_ptr<CTrekkoApp> m_app;
    NavCore m_core;
    FakeNavLibCore* m_fake = nullptr;
    std::u16string m_commandLine;
    std::string m_error;
};

} // namespace testsupport
