// The demo device for end-to-end tests: one root per build tree
// (<build>/device-cache/demo-root), built by the mkdevice tool for the first
// test program that needs it and brought up to date by each later one, which
// costs a quick check when nothing changed. Test programs running at once
// take turns through a lock file beside it.
//
// The device root is shared by every test program of the build tree. A test does not work inside the built
// root: it copies it into its own TempDeviceRoot (copyInto), so that what
// one test writes never reaches the next.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class DemoDevice {
public:
    // The demo device of this test program, built on first use.
    static const DemoDevice& instance();

    // False when mkdevice failed; error() then holds its messages.
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

    // The host folder of the built root. Read it; do not write it.
    const std::string& root() const { return m_root; }

    // The device path of a program file the manifest declares ("trekko",
    // "setting"); empty when it has no such program.
    std::u16string programPath(const std::string& name) const;

    // Copies the whole root (registry and mkdevice's state included) into a
    // host folder, normally the path of a TempDeviceRoot.
    [[nodiscard]] bool copyInto(const std::string& hostFolder) const;

    ~DemoDevice();
    DemoDevice(const DemoDevice&) = delete;
    DemoDevice& operator=(const DemoDevice&) = delete;

private:
    DemoDevice();
    bool m_ok = false;
    std::string m_error;
    std::string m_root;
};

// Runs the mkdevice tool with these arguments (an argument vector, no
// shell): its exit status, -1 when it could not be run. Its standard output
// goes to `output`, its standard error to `errors`.
int runMkdevice(const std::vector<std::string>& arguments, std::string& output, std::string& errors);

} // namespace testsupport
