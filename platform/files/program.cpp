/*
 * Keeps the program file's device path, the tuner path and a start flag in one process-wide state,
 * and derives from the program path the folder check and the answer of GetModuleFileNameW. The
 * strings are read and written under one mutex and handed out as copies, so no caller holds a
 * reference into the state.
 */
#include "platform/files/program.h"

#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/files/pathtext.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

struct ProgramState {
    std::mutex lock;
    // The built-in path below does not count as set, so the first default still replaces it.
    bool set = false;
    std::u16string path = u"\\Windows\\program.exe";
    std::u16string tuner;
    // Atomic, so it is read and written without the lock.
    std::atomic<bool> folderRequired { false };
};

ProgramState& programState()
{
    static platform::NeverDestroyed<ProgramState> s;
    return *s;
}

} // namespace

void setProgramPath(std::u16string_view devicePath)
{
    ProgramState& s = programState();
    std::lock_guard guard(s.lock);
    s.path.assign(devicePath);
    s.set = true;
}

void setDefaultProgramPath(std::u16string_view devicePath)
{
    ProgramState& s = programState();
    std::lock_guard guard(s.lock);
    // The first caller wins, among defaults too: a second default changes nothing.
    if (!s.set) {
        s.path.assign(devicePath);
        s.set = true;
    }
}

std::u16string programPath()
{
    ProgramState& s = programState();
    std::lock_guard guard(s.lock);
    return s.path;
}

bool checkProgramFolder(std::string& why)
{
    const std::string root = deviceRoot();
    struct stat info { };
    if (::stat(root.c_str(), &info) != 0) {
        why = errno == ENOENT || errno == ENOTDIR ? "no such folder" : std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = "not a folder";
        return false;
    }
    std::u16string folder = programPath();
    const std::size_t slash = folder.find_last_of(u"\\/");
    // Keeps the last separator: "\Windows\program.exe" gives "\Windows\", and a bare file name
    // gives an empty folder. Empty or a lone separator means the device root itself, already
    // checked above.
    folder.resize(slash == std::u16string::npos ? 0 : slash + 1);
    if (folder.empty() || folder == u"\\" || folder == u"/")
        return true;
    std::string host;
    // The trailing separator is cut off before mapping; the test above ensures that something
    // remains.
    const PathStatus status = mapDevicePath(folder.substr(0, folder.size() - 1), host);
    if (status == PathStatus::Ok && ::stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    std::string text;
    (void)files_detail::utf16ToUtf8(folder, text);
    why = "the program folder " + text
        + " is missing (not a device root: --root DIR or TREKKO_ROOT names one)";
    return false;
}

void setProgramFolderRequired(bool required) { programState().folderRequired = required; }

bool programFolderRequired() { return programState().folderRequired; }

void setTunerPath(std::u16string_view devicePath)
{
    ProgramState& s = programState();
    std::lock_guard guard(s.lock);
    s.tuner = std::u16string(devicePath);
}

std::u16string tunerPath()
{
    ProgramState& s = programState();
    std::lock_guard guard(s.lock);
    return s.tuner;
}

} // namespace platform

DWORD GetModuleFileNameW(HMODULE, LPWSTR lpFilename, DWORD nSize)
{
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::u16string path = platform::programPath();
    // Strictly less, to leave room for the null. The default path has 20 characters: nSize 21
    // holds it and returns 20, while nSize 20 copies 19 and also returns 20, so only the last
    // error tells the two apart.
    if (path.size() < nSize) {
        std::memcpy(lpFilename, path.data(), path.size() * sizeof(WCHAR));
        lpFilename[path.size()] = 0;
        return static_cast<DWORD>(path.size());
    }
    std::memcpy(lpFilename, path.data(), (nSize - 1) * sizeof(WCHAR));
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}
