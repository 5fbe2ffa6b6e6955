#include "testsupport/device/demodevice.h"

#include "platform/text/codepage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace testsupport {
namespace {

std::string readAll(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

std::string makeTempFolder(const char* pattern)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + pattern + "XXXXXX";
    if (!::mkdtemp(path.data()))
        return {};
    return path;
}

// The build tree's demo device: built by the first test program that needs
// it and brought up to date (a quick check when nothing changed) by each
// later one, so that a test program does not pay for a whole device.
std::string sharedRootFolder() { return std::string(TREKKO_DEVICE_CACHE_DIR) + "/demo-root"; }

// A lock over the shared root between test programs running at once:
// exclusive while mkdevice brings it up to date, shared while a test copies
// it. Without a lock file (an unwritable cache) nothing is locked.
class RootLock {
public:
    explicit RootLock(int operation)
    {
        std::error_code ec;
        fs::create_directories(TREKKO_DEVICE_CACHE_DIR, ec);
        const std::string path = std::string(TREKKO_DEVICE_CACHE_DIR) + "/demo-root.lock";
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, operation) < 0 && errno == EINTR) { }
    }
    ~RootLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

int runMkdevice(const std::vector<std::string>& arguments, std::string& output, std::string& errors)
{
    output.clear();
    errors.clear();
    const std::string folder = makeTempFolder("trekko-mkdevice-run-");
    if (folder.empty())
        return -1;
    const std::string outPath = folder + "/out";
    const std::string errPath = folder + "/err";
    std::vector<std::string> argv = { TREKKO_MKDEVICE };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int status = 0;
    int result = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        if (WIFEXITED(status))
            result = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    output = readAll(outPath);
    errors = readAll(errPath);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return result;
}

const DemoDevice& DemoDevice::instance()
{
    static const DemoDevice device;
    return device;
}

DemoDevice::DemoDevice()
{
    m_root = sharedRootFolder();
    // Without the shared data on purpose (a folder that does not exist): the
    // data sets imported from it are skipped, since the tests run on the demo
    // town, and an import would cost every test program its time whenever
    // the tool changed.
    const std::vector<std::string> arguments
        = { m_root, "--cache", TREKKO_DEVICE_CACHE_DIR, "--shared", m_root + ".no-shared-data" };
    RootLock lock(LOCK_EX);
    std::string output;
    std::string errors;
    int status = runMkdevice(arguments, output, errors);
    if (status != 0) {
        // A root left half-made by an interrupted run: start it afresh.
        std::error_code ec;
        fs::remove_all(m_root, ec);
        status = runMkdevice(arguments, output, errors);
    }
    m_ok = status == 0;
    if (!m_ok)
        m_error = "mkdevice ended with " + std::to_string(status) + ": " + errors;
}

DemoDevice::~DemoDevice() = default;

std::u16string DemoDevice::programPath(const std::string& name) const
{
    std::string output;
    std::string errors;
    if (runMkdevice({ "--print-program", name }, output, errors) != 0)
        return {};
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return platform::fromUtf8(output);
}

bool DemoDevice::copyInto(const std::string& hostFolder) const
{
    if (!m_ok)
        return false;
    RootLock lock(LOCK_SH);
    std::error_code ec;
    fs::copy(m_root, hostFolder,
        fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
        ec);
    return !ec;
}

} // namespace testsupport
