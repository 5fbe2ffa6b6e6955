// The platform's command-line options. They live apart from the program
// path so that a tool reading the program path (every profile read does)
// does not link the screen and backend settings, and with them the GDI.
#include "platform/files/program.h"

#include "platform/device/device.h"
#include "platform/files/deviceroot.h"
#include "platform/files/pathtext.h"
#include "platform/ui/backend.h"
#include "platform/ui/gdi.h"
#include "platform/ui/runoptions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Matches "--name VALUE" and "--name=VALUE"; `consumed` is the number of
// arguments taken, 0 when argv[i] is another argument.
bool matchOption(int argc, char** argv, int i, const char* name, const char*& value, int& consumed)
{
    // True with `consumed` 0 means that this is another argument; false is kept for a matching
    // option whose value is missing.
    const char* arg = argv[i];
    std::size_t length = std::strlen(name);
    consumed = 0;
    if (std::strncmp(arg, name, length) != 0)
        return true;
    if (arg[length] == '=') {
        // Points into argv, no copy is made. "--zoom=" gives an empty string, not null.
        value = arg + length + 1;
        consumed = 1;
        return true;
    }
    // The name is only a prefix here: "--screenshot" starts with "--screen", but has 's' where the
    // name would end, and so is not taken for it.
    if (arg[length] != '\0')
        return true;
    if (i + 1 >= argc) {
        // The lone option still counts as consumed, so the caller drops it from argv and moves on.
        consumed = 1;
        value = nullptr;
        return false;
    }
    // The next argument is the value whatever it looks like: in "--zoom --root" the zoom value is
    // "--root", which applyZoom then refuses.
    value = argv[i + 1];
    consumed = 2;
    return true;
}

// Each apply function sets its option, or says on `error` what was wrong
// with the value ("--screen: 100x100 is not a screen size (…)").
bool refuse(std::string* error, const char* option, const char* value, const char* why)
{
    // Only an empty `error` is written, so the first refusal is the one kept. A null `value`
    // leaves the value out of the message.
    if (error && error->empty())
        *error = value ? std::string(option) + ": " + value + " " + why : std::string(option) + ": " + why;
    return false;
}

// `option` serves only the message, which is why the name of an environment variable can be passed
// as well. The value is parsed in full before anything is set, so a malformed size leaves the
// earlier setting alone.
bool applyScreen(const char* option, const char* value, std::string* error)
{
    int width = 0;
    int height = 0;
    if (!ui::parseScreenSize(value, width, height))
        return refuse(error, option, value, "is not a screen size (240x320, 320x240 or 480x640)");
    if (!ui::setScreenSize(width, height))
        return refuse(error, option, value, "cannot be set");
    return true;
}

bool applyZoom(const char* option, const char* value, std::string* error)
{
    int zoom = 0;
    if (!ui::parseZoom(value, zoom))
        return refuse(error, option, value, "is not a zoom factor (1 to 8)");
    ui::setZoom(zoom);
    return true;
}

bool applyBackend(const char* option, const char* value, std::string* error)
{
    ui::Backend backend = ui::Backend::Headless;
    if (!ui::parseBackend(value, backend))
        return refuse(error, option, value, "is not a backend (headless or sdl)");
    ui::setBackend(backend);
    return true;
}

bool applyTuner(const char* option, const char* value, std::string* error)
{
    std::u16string wide;
    // The value is left out of the message, since its bytes are not valid text.
    if (!files_detail::utf8ToUtf16(value, wide))
        return refuse(error, option, nullptr, "the path is not UTF-8");
    setTunerPath(wide);
    return true;
}

bool applyQuitAfter(const char* option, const char* value, std::string* error)
{
    std::int64_t ms = 0;
    if (!ui::parseQuitAfter(value, ms))
        return refuse(error, option, value, "is not a time in milliseconds (0 to 2147483647)");
    // The run options are read, changed in one field and written back whole, so that what other
    // options set before stays. Writing a fresh RunOptions here would lose an earlier
    // --screenshot.
    ui::RunOptions run = ui::runOptions();
    run.quitAfterMs = ms;
    ui::setRunOptions(run);
    return true;
}

bool applyScreenshot(const char* option, const char* value, std::string* error)
{
    // Reached by "--screenshot=" or by an empty argument after the name.
    if (!*value)
        return refuse(error, option, nullptr, "the file name is empty");
    ui::RunOptions run = ui::runOptions();
    run.screenshot = value;
    ui::setRunOptions(run);
    return true;
}

// A flag has no value and cannot fail; the unnamed parameters are there to fit the Apply
// signature, and `value` arrives as null.
bool applyReportStartup(const char*, const char*, std::string*)
{
    ui::RunOptions run = ui::runOptions();
    run.reportStartup = true;
    ui::setRunOptions(run);
    return true;
}

bool applyQuitWhenStarted(const char*, const char*, std::string*)
{
    ui::RunOptions run = ui::runOptions();
    run.quitWhenStarted = true;
    ui::setRunOptions(run);
    return true;
}

} // namespace

// A string literal, so the caller frees nothing. The text is kept by hand beside kOptions: an
// option added there needs its line here. "--help" is listed but not in that table, so it stays in
// argv for the program to handle.
const char* platformOptionsHelp()
{
    return "  --root DIR           the host folder that is the device root (or TREKKO_ROOT;\n"
           "                       else the current folder)\n"
           "  --program PATH       the device path of the program file\n"
           "  --screen SIZE        240x320, 320x240 or 480x640 (or TREKKO_SCREEN; 240x320)\n"
           "  --backend NAME       headless or sdl (or TREKKO_BACKEND; headless)\n"
           "  --zoom N             the sdl window's zoom, 1 to 8\n"
           "  --tuner FILE         the device path of the RDS and NMEA text the simulated\n"
           "                       tuner replays (or TREKKO_TUNER)\n"
           "  --power-supply DIR   the host folder read as the power supply (or\n"
           "                       TREKKO_POWER_SUPPLY; /sys/class/power_supply)\n"
           "  --quit-after MS      close as the window's close button does after MS\n"
           "                       milliseconds\n"
           "  --screenshot FILE    save the screen as PNG at that close\n"
           "  --report-startup     print \"startup MS\" when the program first waits for input\n"
           "  --quit-when-started  close as --quit-after does, screenshot first, when the\n"
           "                       program first waits for input (its first screen drawn)\n"
           "  --help               print this and exit\n";
}

bool takePlatformOptions(int& argc, char** argv, std::string* error)
{
    // Needed because refuse writes only to an empty string; old text would hide the first refusal
    // of this call.
    if (error)
        error->clear();
    // Below, `ok` stands to the right of && on purpose: the apply call runs even after an earlier
    // failure, so the remaining valid options still take effect.
    bool ok = true;
    // The environment first, so that the command line wins.
    if (const char* screen = std::getenv("TREKKO_SCREEN"))
        ok = applyScreen("TREKKO_SCREEN", screen, error) && ok;
    if (const char* backend = std::getenv("TREKKO_BACKEND"))
        ok = applyBackend("TREKKO_BACKEND", backend, error) && ok;
    if (const char* tuner = std::getenv("TREKKO_TUNER"))
        ok = applyTuner("TREKKO_TUNER", tuner, error) && ok;
    using Apply = bool (*)(const char*, const char*, std::string*);
    // One row of the option table: the exact name and the function that applies its value.
    struct Option {
        const char* name;
        Apply apply;
        // Takes no value: only the bare name matches.
        bool flag = false;
    };
    // The order of the rows does not matter, since names are matched whole and no two are equal.
    static constexpr Option kOptions[] = {
        { "--screen", applyScreen },
        { "--backend", applyBackend },
        { "--zoom", applyZoom },
        { "--root",
            [](const char*, const char* value, std::string*) {
                setDeviceRoot(value);
                return true;
            } },
        { "--tuner", applyTuner },
        { "--power-supply",
            [](const char* option, const char* value, std::string* error) {
                if (!*value)
                    return refuse(error, option, nullptr, "the folder name is empty");
                device::setPowerSupplyFolder(value);
                return true;
            } },
        { "--program",
            [](const char* option, const char* value, std::string* error) {
                std::u16string wide;
                if (!files_detail::utf8ToUtf16(value, wide))
                    return refuse(error, option, nullptr, "the path is not UTF-8");
                // This also marks the path as set, so a later setDefaultProgramPath leaves it
                // alone.
                setProgramPath(wide);
                return true;
            } },
        { "--quit-after", applyQuitAfter },
        { "--screenshot", applyScreenshot },
        { "--report-startup", applyReportStartup, true },
        { "--quit-when-started", applyQuitWhenStarted, true },
    };
    // Where the next kept argument goes; argv[0] stays. `out` never passes `i`, so no unread
    // argument is overwritten. From "prog a --zoom 2 b", "a" stays at 1, the option and its value
    // are skipped, and "b" moves from 4 to 2, which leaves argc at 3.
    int out = 1;
    for (int i = 1; i < argc;) {
        const char* value = nullptr;
        int consumed = 0;
        for (const Option& option : kOptions) {
            if (option.flag) {
                // Compared whole, so "--report-startup=1" is not taken and stays in argv.
                if (std::strcmp(argv[i], option.name) != 0)
                    continue;
                consumed = 1;
                ok = option.apply(option.name, nullptr, error) && ok;
                break;
            }
            const bool complete = matchOption(argc, argv, i, option.name, value, consumed);
            // Tested before `complete`, which says something about this option only when it
            // matched.
            if (consumed == 0)
                continue;
            if (!complete)
                ok = refuse(error, option.name, nullptr, "a value is missing");
            else
                ok = option.apply(option.name, value, error) && ok;
            break;
        }
        // Still 0 when no row matched; the argument is then the program's own and is kept.
        if (consumed > 0) {
            i += consumed;
            continue;
        }
        argv[out++] = argv[i++];
    }
    // With an argc of 0, `out` would still be 1 and claim an argument that does not exist.
    // Otherwise `out` is at most the old argc, so the null lands within the array.
    if (argc > 0) {
        argc = out;
        argv[argc] = nullptr;
    }
    return ok;
}

} // namespace platform
