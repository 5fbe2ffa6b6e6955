#include "testsupport/device/demodevice.h"

#include "platform/text/codepage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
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
    m_folder = makeTempFolder("trekko-demo-device-");
    if (m_folder.empty()) {
        m_error = "cannot create a temporary folder";
        return;
    }
    m_root = m_folder + "/root";
    std::string output;
    std::string errors;
    // Without the shared data on purpose: the data sets imported from it are
    // skipped, since the tests run on the demo town, and an import would cost
    // every test program its time whenever the tool changed.
    const int status = runMkdevice(
        { m_root, "--cache", TREKKO_DEVICE_CACHE_DIR, "--shared", m_folder + "/no-shared-data" }, output,
        errors);
    m_ok = status == 0;
    if (!m_ok)
        m_error = "mkdevice ended with " + std::to_string(status) + ": " + errors;
}

DemoDevice::~DemoDevice()
{
    if (!m_folder.empty()) {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
}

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
    std::error_code ec;
    fs::copy(m_root, hostFolder,
        fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
        ec);
    return !ec;
}

} // namespace testsupport
