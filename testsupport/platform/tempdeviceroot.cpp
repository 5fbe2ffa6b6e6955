/*
 * Gives a test its own host folders and works on them through device paths. TempDeviceRoot swaps
 * the global device root for a new temporary folder and puts the old one back on destruction, so
 * nested instances must end in reverse order. Its file helpers let platform::mapDevicePath turn
 * device paths into host paths and then use ordinary host calls. TurnedLink pairs such a root with
 * a TempHostDir to move one link across the root's boundary.
 */
#include "testsupport/platform/tempdeviceroot.h"

#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace testsupport {
namespace {

std::string tempBase()
{
    const char* dir = std::getenv("TMPDIR");
    return (dir && *dir) ? dir : "/tmp";
}

} // namespace

TempDeviceRoot::TempDeviceRoot()
    : m_previous(platform::deviceRoot())
{
    std::string pattern = tempBase() + "/trekko-root-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards. On
    // failure m_path stays empty, and the destructor then deletes nothing.
    if (mkdtemp(pattern.data()))
        m_path = pattern;
    platform::setDeviceRoot(m_path);
}

TempHostDir::TempHostDir()
{
    std::string pattern = tempBase() + "/trekko-outside-XXXXXX";
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

TempHostDir::~TempHostDir()
{
    if (!m_path.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
}

TempDeviceRoot::~TempDeviceRoot()
{
    platform::setDeviceRoot(m_previous);
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

// m_outside is declared ahead of the path members, so its folder exists by the time m_outsideFile
// is built from it.
TurnedLink::TurnedLink(const TempDeviceRoot& root, const std::string& name, std::string_view bytes)
    : m_link(root.path() + "/" + name)
    , m_insideFile(root.path() + "/" + name + ".inside")
    , m_outsideFile(m_outside.path() + "/" + name)
{
    bool written = !m_outside.path().empty();
    for (const std::string& file : { m_insideFile, m_outsideFile }) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The flush brings buffered write errors to light, and a file that did not open fails here
        // as well.
        written = written && out.flush();
    }
    m_written = written;
}

bool TurnedLink::turn(int rounds, const std::function<void(bool inside)>& read)
{
    if (!m_written)
        return false;
    for (int round = 0; round < rounds; ++round) {
        for (const bool inside : { false, true }) {
            std::error_code ec;
            // symlink refuses a name that exists, so the last turn's link goes first. This removes
            // the link and not its target; in the first round there may be none, hence the ignored
            // error.
            std::filesystem::remove(m_link, ec);
            const std::string& target = inside ? m_insideFile : m_outsideFile;
            if (::symlink(target.c_str(), m_link.c_str()) != 0)
                return false;
            read(inside);
        }
    }
    return true;
}

// A path that is merely not found still yields its host path, so a test can ask where a file is
// going to be.
std::string TempDeviceRoot::hostPath(std::u16string_view devicePath) const
{
    std::string host;
    platform::PathStatus status = platform::mapDevicePath(devicePath, host);
    if (status == platform::PathStatus::Invalid || status == platform::PathStatus::AccessDenied)
        return {};
    return host;
}

bool TempDeviceRoot::makeDir(std::u16string_view devicePath) const
{
    // Create the folders one level at a time so that existing ones are
    // found under any case.
    for (std::size_t i = 1; i <= devicePath.size(); ++i) {
        // Maps the path at each separator and once at its end: "\A\B" is handled as "\A" and then
        // "\A\B".
        if (i < devicePath.size() && devicePath[i] != u'\\' && devicePath[i] != u'/')
            continue;
        std::string host;
        platform::PathStatus status = platform::mapDevicePath(devicePath.substr(0, i), host);
        if (status == platform::PathStatus::NotFound) {
            // For a missing last part the mapping still fills in host, which is the folder to
            // create.
            if (mkdir(host.c_str(), 0755) != 0)
                return false;
        } else if (status != platform::PathStatus::Ok) {
            return false;
        }
    }
    return true;
}

bool TempDeviceRoot::writeFile(std::u16string_view devicePath, std::string_view bytes) const
{
    std::size_t slash = devicePath.find_last_of(u"\\/");
    // In "\x.bin" the separator is at 0 and the file lies in the root itself, so there is no
    // folder to make.
    if (slash != std::u16string_view::npos && slash > 0 && !makeDir(devicePath.substr(0, slash)))
        return false;
    std::string host;
    platform::PathStatus status = platform::mapDevicePath(devicePath, host);
    if (status != platform::PathStatus::Ok && status != platform::PathStatus::NotFound)
        return false;
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

std::optional<std::string> TempDeviceRoot::readFile(std::u16string_view devicePath) const
{
    std::string host;
    if (platform::mapDevicePath(devicePath, host) != platform::PathStatus::Ok)
        return std::nullopt;
    std::ifstream in(host, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    // An empty file makes this insertion set failbit on bytes, but str() still returns "", so it
    // counts as read and not as missing.
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace testsupport
