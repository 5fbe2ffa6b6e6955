// The base of the controls tests: a copy of the demo device in a
// TempDeviceRoot (its layout folders, skins and symbol fonts; its map data
// is not used) with the program path set, and a ControlsScreen opened on its
// program folder: the screen of the size asked for, virtual time, captured
// message boxes and debug output, the three symbol fonts added,
// theResolution() loaded from the orientation's layout folder and the skin
// "Default" loaded, and a FakeControlsHost registered.
//
//   testsupport::ControlsFixture fixture(testsupport::ControlsScreenSize::Landscape);
//   ASSERT_TRUE(fixture.ok()) << fixture.error();
//   ... draw, then fixture.screenshot("card");
//
// Header-only, so that only the test programs that use it link the demo
// device. screenshot() saves under the folder the including test program
// names in TREKKO_SCREENSHOT_DIR.
#pragma once

#include "controls/sharedcontrols.h"
#include "platform/files/program.h"
#include "platform/registry/registry.h"
#include "testsupport/controls/controlsscreen.h"
#include "testsupport/controls/fakecontrolshost.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"

#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

class ControlsFixture {
public:
    explicit ControlsFixture(ControlsScreenSize size = ControlsScreenSize::Portrait)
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
        m_previousProgram = platform::programPath();
        const std::u16string program = demo.programPath("trekko");
        platform::setProgramPath(program);
        m_screen = std::make_unique<ControlsScreen>(size);
        const std::u16string programFolder = program.substr(0, program.find_last_of(u'\\'));
        if (!m_screen->open(programFolder)) {
            m_error = m_screen->error();
            return;
        }
        m_host = std::make_unique<FakeControlsHost>();
        m_host->landscape = size == ControlsScreenSize::Landscape;
        m_host->layout = m_screen->layoutFolder();
        m_host->config = programFolder;
        m_host->loadLanguage(programFolder);
    }

    ~ControlsFixture()
    {
        destroySharedControls();
        m_host.reset();
        m_screen.reset();
        if (m_root)
            platform::setProgramPath(m_previousProgram);
        m_root.reset();
        platform::registry::reload();
    }

    ControlsFixture(const ControlsFixture&) = delete;
    ControlsFixture& operator=(const ControlsFixture&) = delete;

    bool ok() const { return m_error.empty() && m_screen; }
    const std::string& error() const { return m_error; }

    ControlsScreen& screen() { return *m_screen; }
    CSkin& skin() { return m_screen->skin(); }
    UiFixture& ui() { return m_screen->ui(); }
    const TempDeviceRoot& root() const { return *m_root; }
    // The registered controls host (with the ENG table when the device
    // ships one).
    FakeControlsHost& host() { return *m_host; }

#ifdef TREKKO_SCREENSHOT_DIR
    // Saves the screen as <screenshots>/controls/<name>-<size>.png, with
    // <size> "portrait", "landscape" or "480x640"; the path, or empty when
    // it could not be saved.
    std::string screenshot(const std::string& name) const
    {
        const std::filesystem::path folder = std::filesystem::path(TREKKO_SCREENSHOT_DIR) / "controls";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string path = (folder / (name + "-" + m_screen->sizeName() + ".png")).string();
        return UiDriver::screenshot(path) ? path : std::string();
    }
#endif

private:
    std::unique_ptr<TempDeviceRoot> m_root;
    std::unique_ptr<ControlsScreen> m_screen;
    std::unique_ptr<FakeControlsHost> m_host;
    std::u16string m_previousProgram;
    std::string m_error;
};

} // namespace testsupport
