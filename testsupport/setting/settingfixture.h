// The base of the setting program's tests: the program as a user starts it
// (settingMain), in this process, on a copy of the demo device.
//
// The device is a TempDeviceRoot filled from the demo device (the registry
// reloaded, the demo device's program path of "setting" set, and the
// previous one restored afterwards); the screen a UiFixture of
// the size asked for, on virtual time; message boxes and debug lines are
// captured. run() starts the program and calls the walk once the view
// stands, inside the program's own loop; when the walk leaves the program
// running, the fixture ends it as 0x8AF2 does.
//
//   testsupport::SettingFixture f(testsupport::SettingScreen::Landscape);
//   ASSERT_TRUE(f.ok()) << f.error();
//   EXPECT_EQ(f.run([&] { ... f.driver().tap(...) ... }), 0);
//
// Header-only, so that only the test programs that use it link the demo
// device. screenshot() saves under the folder the including test program
// names in TREKKO_SCREENSHOT_DIR.
#pragma once

#include "platform/files/program.h"
#include "platform/registry/registry.h"
#include "platform/ui/backend.h"
#include "setting/settingmain.h"
#include "setting/settingresource.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"
#include "testsupport/setting/settingwindows.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

enum class SettingScreen { Portrait, Landscape, Large };

class SettingFixture {
public:
    explicit SettingFixture(SettingScreen screen = SettingScreen::Portrait)
        : m_screen(screen)
        , m_previousProgram(platform::programPath())
    {
        const DemoDevice& demo = DemoDevice::instance();
        if (!demo.ok()) {
            m_error = "demo device: " + demo.error();
            return;
        }
        m_root = std::make_unique<TempDeviceRoot>();
        if (!demo.copyInto(m_root->path())) {
            m_error = "demo device: cannot copy it into the device root";
            return;
        }
        platform::registry::reload();
        m_program = demo.programPath("setting");
        platform::setProgramPath(m_program);
        m_ui = std::make_unique<UiFixture>(width(), height());
        m_driver = std::make_unique<UiDriver>(*m_ui);
        m_boxes = std::make_unique<MessageBoxCapture>();
        m_debug = std::make_unique<DebugCapture>();
    }

    ~SettingFixture()
    {
        m_debug.reset();
        m_boxes.reset();
        m_driver.reset();
        m_ui.reset();
        m_root.reset();
        platform::registry::reload();
        platform::setProgramPath(m_previousProgram);
    }

    SettingFixture(const SettingFixture&) = delete;
    SettingFixture& operator=(const SettingFixture&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    bool landscape() const { return m_screen == SettingScreen::Landscape; }
    int width() const { return m_screen == SettingScreen::Large ? 480 : landscape() ? 320 : 240; }
    int height() const { return m_screen == SettingScreen::Large ? 640 : landscape() ? 240 : 320; }
    const char* screenName() const
    {
        return m_screen == SettingScreen::Large ? "480x640" : landscape() ? "landscape" : "portrait";
    }

    TempDeviceRoot& root() { return *m_root; }
    UiFixture& ui() { return *m_ui; }
    UiDriver& driver() { return *m_driver; }
    MessageBoxCapture& boxes() { return *m_boxes; }
    DebugCapture& debug() { return *m_debug; }
    // The program file's device path and the folder it stands in (with "\").
    const std::u16string& program() const { return m_program; }
    std::u16string programFolder() const { return m_program.substr(0, m_program.find_last_of(u'\\') + 1); }

    // "setting.ini" beside the program.
    std::string settingIni() const { return m_root->readFile(programFolder() + u"setting.ini").value_or(""); }
    bool writeSettingIni(std::string_view bytes) const
    {
        return m_root->writeFile(programFolder() + u"setting.ini", bytes);
    }

    // Starts the program with the device root, the headless backend and the
    // screen, followed by `extra`; `walk` runs once, as soon as the view
    // stands and no modal loop runs. settingMain's exit status.
    int run(std::function<void()> walk = {}, std::vector<std::string> extra = {})
    {
        platform::ui::IdleHook steps = platform::ui::setIdleHook(nullptr);
        int idle = 0;
        m_walked = false;
        platform::ui::setIdleHook([&] {
            if (steps && steps())
                return true;
            if (!m_walked && settingView() && !UiDriver::modal()) {
                m_walked = true;
                if (walk)
                    walk();
                // A walk that left the program running ends it here (a second
                // quit after the walk's own does nothing more).
                if (setting::CMainFrame* frame = settingFrame(); frame && frame->m_hWnd)
                    frame->PostMessage(setting::WM_SETTING_QUIT);
                return true;
            }
            m_ui->clock().advance(100);
            return ++idle < 600;
        });
        std::vector<std::string> args = { "setting", "--root", m_root->path(), "--backend", "headless",
            "--screen", std::to_string(width()) + "x" + std::to_string(height()) };
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int status = settingMain(static_cast<int>(args.size()), argv.data());
        platform::ui::setIdleHook(std::move(steps));
        return status;
    }
    bool walked() const { return m_walked; }

    // Saves the screen as <build>/screenshots/setting/NAME-portrait.png (or
    // -landscape.png, -480x640.png).
    bool screenshot(const std::string& name) const
    {
        const std::filesystem::path folder = std::filesystem::path(TREKKO_SCREENSHOT_DIR) / "setting";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return UiDriver::screenshot((folder / (name + "-" + screenName() + ".png")).string());
    }

private:
    SettingScreen m_screen;
    std::u16string m_previousProgram;
    std::string m_error;
    std::u16string m_program;
    std::unique_ptr<TempDeviceRoot> m_root;
    std::unique_ptr<UiFixture> m_ui;
    std::unique_ptr<UiDriver> m_driver;
    std::unique_ptr<MessageBoxCapture> m_boxes;
    std::unique_ptr<DebugCapture> m_debug;
    bool m_walked = false;
};

} // namespace testsupport
