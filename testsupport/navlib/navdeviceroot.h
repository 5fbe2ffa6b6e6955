// A device root for the tests of the whole navigation core: a copy of the
// demo device in a TempDeviceRoot, with the demo device's program path set
// and the registry reloaded, so that the test root and the demo device are
// one layout. addDataFolder puts the generated unit-test town under
// "\Storage Card\NAME" and makes it the data set in use.
//
//   NavDeviceRoot root;
//   ASSERT_TRUE(root.open()) << root.error();
//   ASSERT_TRUE(root.addDataFolder(testsupport::GeneratedMapSet::Form::Plain, u"unit-town"));
//   auto core = createNavLib(4096);
//
// Header-only, so that only the test programs that use it link the demo
// device and the map generator.
#pragma once

#include "foundation/profile.h"
#include "platform/files/program.h"
#include "platform/registry/registry.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <filesystem>
#include <memory>
#include <string>

class NavDeviceRoot {
public:
    NavDeviceRoot() = default;
    NavDeviceRoot(const NavDeviceRoot&) = delete;
    NavDeviceRoot& operator=(const NavDeviceRoot&) = delete;
    ~NavDeviceRoot()
    {
        if (m_root)
            platform::setProgramPath(m_previousProgram);
        m_root.reset();
        platform::registry::reload();
    }

    // Copies the demo device. False (and error() says why) on failure.
    bool open()
    {
        const testsupport::DemoDevice& demo = testsupport::DemoDevice::instance();
        if (!demo.ok())
            return fail("demo device: " + demo.error());
        m_root = std::make_unique<testsupport::TempDeviceRoot>();
        if (!demo.copyInto(m_root->path()))
            return fail("demo device: cannot copy it into the device root");
        platform::registry::reload();
        m_previousProgram = platform::programPath();
        m_program = demo.programPath("trekko");
        platform::setProgramPath(m_program);
        return true;
    }

    // Copies the unit-test town under "\Storage Card\NAME" and names it in
    // NavLib.ini as the data set in use.
    bool addDataFolder(testsupport::GeneratedMapSet::Form form, const std::u16string& name)
    {
        const testsupport::GeneratedMapSet& set = testsupport::GeneratedMapSet::unitTown();
        if (!m_root || !set.ok())
            return fail("unit-test town: " + set.error());
        const std::u16string folder = u"\\Storage Card\\" + name;
        if (!m_root->makeDir(folder))
            return fail("cannot make the data folder");
        std::error_code ec;
        std::filesystem::copy(set.folder(form), m_root->hostPath(folder),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            return fail("cannot copy the unit-test town: " + ec.message());
        if (!ProfileWriteString(
                u"Properties", u"Last used database directory", folder.c_str(), iniPath().c_str()))
            return fail("cannot write NavLib.ini");
        return true;
    }

    // The device path of NavLib.ini beside the program.
    std::u16string iniPath() const
    {
        const std::size_t cut = m_program.find_last_of(u'\\');
        return m_program.substr(0, cut == std::u16string::npos ? 0 : cut + 1) + u"NavLib.ini";
    }

    const std::u16string& programPath() const { return m_program; }
    const testsupport::TempDeviceRoot& root() const { return *m_root; }
    const std::string& error() const { return m_error; }

private:
    bool fail(const std::string& why)
    {
        m_error = why;
        return false;
    }

    std::unique_ptr<testsupport::TempDeviceRoot> m_root;
    std::u16string m_program;
    std::u16string m_previousProgram;
    std::string m_error;
};
