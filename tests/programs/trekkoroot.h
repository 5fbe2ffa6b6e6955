// What the tests of the navigation program share: a copy of the demo device
// to run it on, and readers of the files it leaves there.
#pragma once

#include "platform/registry/registry.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace {

std::string readHostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of one registry key's section in registry.reg, its values.
std::string registrySection(const std::string& registryFile, const std::string& key)
{
    std::istringstream in(readHostFile(registryFile));
    std::string line;
    std::string section;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[')
            inside = line == "[" + key + "]";
        else if (inside && !line.empty())
            section += line + "\n";
    }
    return section;
}

constexpr const char* kBacklightKey = "HKEY_CURRENT_USER\\ControlPanel\\Backlight";

class TrekkoRoot {
public:
    TrekkoRoot()
    {
        const testsupport::DemoDevice& demo = testsupport::DemoDevice::instance();
        if (!demo.ok()) {
            m_error = demo.error();
            return;
        }
        if (!demo.copyInto(m_root.path()))
            m_error = "cannot copy the demo device";
        platform::registry::reload();
    }
    ~TrekkoRoot() { platform::registry::reload(); }

    const std::string& error() const { return m_error; }
    const std::string& path() const { return m_root.path(); }
    std::string prefsFile() const { return m_root.hostPath(u"\\My Flash Disk\\prefs.ini"); }
    std::string prefs() const { return readHostFile(prefsFile()); }
    std::string backlight() const { return registrySection(path() + "/registry.reg", kBacklightKey); }

private:
    testsupport::TempDeviceRoot m_root;
    std::string m_error;
};

} // namespace
