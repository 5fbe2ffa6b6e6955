#include "platform/files/program.h"

#include "platform/files/deviceroot.h"
#include "platform/files/pathtext.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/ui/backend.h"
#include "platform/ui/gdi.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

struct ProgramState {
    std::mutex lock;
    bool set = false;
    std::u16string path = u"\\Windows\\program.exe";
};

ProgramState& programState()
{
    static platform::NeverDestroyed<ProgramState> s;
    return *s;
}

// Matches "--name VALUE" and "--name=VALUE"; `consumed` is the number of
// arguments taken, 0 when argv[i] is another argument.
bool matchOption(int argc, char** argv, int i, const char* name, const char*& value, int& consumed)
{
    const char* arg = argv[i];
    std::size_t length = std::strlen(name);
    consumed = 0;
    if (std::strncmp(arg, name, length) != 0)
        return true;
    if (arg[length] == '=') {
        value = arg + length + 1;
        consumed = 1;
        return true;
    }
    if (arg[length] != '\0')
        return true;
    if (i + 1 >= argc) {
        consumed = 1;
        value = nullptr;
        return false;
    }
    value = argv[i + 1];
    consumed = 2;
    return true;
}

bool applyScreen(const char* value)
{
    int width = 0;
    int height = 0;
    return ui::parseScreenSize(value, width, height) && ui::setScreenSize(width, height);
}

bool applyZoom(const char* value)
{
    int zoom = 0;
    if (!ui::parseZoom(value, zoom))
        return false;
    ui::setZoom(zoom);
    return true;
}

bool applyBackend(const char* value)
{
    ui::Backend backend = ui::Backend::Headless;
    if (!ui::parseBackend(value, backend))
        return false;
    ui::setBackend(backend);
    return true;
}

} // namespace

bool takePlatformOptions(int& argc, char** argv)
{
    bool ok = true;
    // The environment first, so that the command line wins.
    if (const char* screen = std::getenv("TREKKO_SCREEN"))
        ok = applyScreen(screen) && ok;
    if (const char* backend = std::getenv("TREKKO_BACKEND"))
        ok = applyBackend(backend) && ok;
    int out = 1;
    for (int i = 1; i < argc;) {
        const char* value = nullptr;
        int consumed = 0;
        bool complete = matchOption(argc, argv, i, "--screen", value, consumed);
        if (consumed > 0) {
            ok = complete && applyScreen(value) && ok;
            i += consumed;
            continue;
        }
        complete = matchOption(argc, argv, i, "--backend", value, consumed);
        if (consumed > 0) {
            ok = complete && applyBackend(value) && ok;
            i += consumed;
            continue;
        }
        complete = matchOption(argc, argv, i, "--zoom", value, consumed);
        if (consumed > 0) {
            ok = complete && applyZoom(value) && ok;
            i += consumed;
            continue;
        }
        complete = matchOption(argc, argv, i, "--root", value, consumed);
        if (consumed > 0) {
            if (complete)
                setDeviceRoot(value);
            ok = ok && complete;
            i += consumed;
            continue;
        }
        complete = matchOption(argc, argv, i, "--program", value, consumed);
        if (consumed > 0) {
            if (complete) {
                std::u16string wide;
                if (files_detail::utf8ToUtf16(value, wide))
                    setProgramPath(wide);
                else
                    complete = false;
            }
            ok = ok && complete;
            i += consumed;
            continue;
        }
        argv[out++] = argv[i++];
    }
    if (argc > 0) {
        argc = out;
        argv[argc] = nullptr;
    }
    return ok;
}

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
