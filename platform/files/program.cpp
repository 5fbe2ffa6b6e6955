#include "platform/files/program.h"

#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"

#include <cstring>
#include <mutex>

namespace platform {
namespace {

struct ProgramState {
    std::mutex lock;
    bool set = false;
    std::u16string path = u"\\Windows\\program.exe";
    std::u16string tuner;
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
