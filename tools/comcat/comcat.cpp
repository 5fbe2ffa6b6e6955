// Copies what a serial port receives to stdout, through the platform's port
// calls, as the program's receiver detection opens it; maps ports to host
// devices.
//
//   comcat [--root DIR] COMn: [--baud N] [--timeout S] [--seconds T] [--send TEXT]
//   comcat [--root DIR] --map COMn: DEVICE
//   comcat [--root DIR] --unmap COMn:
//
// Exit codes: 0 bytes arrived (or the mapping was written or removed), 1
// nothing arrived (or there was no mapping to remove), 2 usage error, or the
// port could not be opened or configured or failed before any byte came.

#include "platform/device/serial.h"
#include "platform/files/fileapi.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/lasterror.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kUsage[]
    = "usage: comcat [--root DIR] COMn: [--baud N] [--timeout S] [--seconds T] [--send TEXT]\n"
      "       comcat [--root DIR] --map COMn: DEVICE\n"
      "       comcat [--root DIR] --unmap COMn:\n";

const char kHelp[]
    = "Opens a serial port at N baud (default 4800), 8 data bits, no parity, one stop bit, reads\n"
      "with a first-byte wait of S seconds (default 5) and copies every byte received to stdout\n"
      "for T seconds (default 10). --send writes TEXT first (\\r, \\n and \\\\ are escapes).\n"
      "--map writes the port's host device (for example /dev/ttyACM0) into the device root's\n"
      "registry; --unmap removes it.\n"
      "Exit status: 0 bytes arrived (or mapping done), 1 nothing arrived (or no mapping to\n"
      "remove), 2 usage error or a port that cannot be opened, configured or read.\n";

// The fault goes through "%s" because it can hold words from the command line, and a percent sign
// in them must not be read as a format.
int usage(const std::string& fault) { return tools::usageError("comcat", kUsage, "%s", fault.c_str()); }

// Digits only, so a sign, a space or an empty text is refused before strtoul could accept it. Nine
// digits at most (999999999) fit even a 32-bit unsigned long, so the conversion cannot overflow. A
// number above max is stored in value all the same and only the result says no, so callers must
// stop on false.
bool parseNumber(const char* text, unsigned long max, unsigned long& value)
{
    if (!*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 9)
        return false;
    value = std::strtoul(text, nullptr, 10);
    return value <= max;
}

bool portNumber(const char* text, int& number)
{
    const std::string narrow(text);
    return platform::serial::parsePortName(std::u16string(narrow.begin(), narrow.end()).c_str(), &number);
}

// Works left to right and consumes both characters of a known escape, so an escaped backslash
// followed by n yields a backslash and an n, not a newline. A backslash before another character,
// or at the very end, is copied as it stands.
std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'r' || next == 'n' || next == '\\') {
                out += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Takes the error as an argument because callers close the handle first, and that call may change
// the last error. Stdout is flushed so that bytes already copied come out ahead of the message.
int fail(const char* port, const char* what, DWORD error)
{
    std::fflush(stdout);
    std::fprintf(stderr, "comcat: %s: %s: %s%s\n", port, what, platform::errorName(error).c_str(),
        error == ERROR_ACCESS_DENIED ? " (in use, or this user lacks the device's group, such as dialout)"
                                     : "");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    std::string platformError;
    // Must come before the loops below: their option table has no --root, so one still in argv
    // there would be refused as unknown.
    if (!platform::takePlatformOptions(argc, argv, &platformError))
        return usage(platformError);
    // A pass of its own, so that --help wins wherever it stands, even behind an argument the
    // parser would refuse.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    // Keep this table in step with the branches below: it decides which words get the checks for
    // repeats and missing values, and argumentFault words its messages from it.
    const std::initializer_list<tools::OptionArity> options = { { "--baud", 1 }, { "--timeout", 1 },
        { "--seconds", 1 }, { "--send", 1 }, { "--map", 2 }, { "--unmap", 1 } };

    const char* port = nullptr;
    const char* mapPort = nullptr;
    const char* mapDevice = nullptr;
    const char* unmapPort = nullptr;
    const char* send = nullptr;
    unsigned long baud = 4800;
    unsigned long timeout = 5;
    unsigned long seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool known = false;
        for (const tools::OptionArity& o : options)
            known = known || arg == o.name;
        if (known) {
            for (int j = 1; j < i; ++j)
                if (arg == argv[j])
                    return usage(tools::argumentFault(argc, argv, i, options));
            // Ensures the values exist, so the branches below may advance i without looking at
            // argc. For "comcat --map COM1:" argc is 3 and i is 1, so i + 2 reaches argc and the
            // call is refused.
            if (i + 1 >= argc || (arg == "--map" && i + 2 >= argc))
                return usage(tools::argumentFault(argc, argv, i, options));
        }
        if (arg == "--baud") {
            if (!parseNumber(argv[++i], 4000000, baud) || baud == 0)
                return usage("--baud: bad value \"" + std::string(argv[i]) + "\"");
        } else if (arg == "--timeout") {
            // The limit of 3600 seconds keeps the later product in milliseconds, 3600000, well
            // inside a DWORD.
            if (!parseNumber(argv[++i], 3600, timeout) || timeout == 0)
                return usage("--timeout: bad value \"" + std::string(argv[i]) + "\"");
        } else if (arg == "--seconds") {
            // Zero is allowed here, unlike for the other two numbers: the copy loop then ends
            // before its first read, which leaves just the open, the setup and any --send.
            if (!parseNumber(argv[++i], 86400, seconds))
                return usage("--seconds: bad value \"" + std::string(argv[i]) + "\"");
        } else if (arg == "--send") {
            send = argv[++i];
        } else if (arg == "--map") {
            mapPort = argv[++i];
            mapDevice = argv[++i];
        } else if (arg == "--unmap") {
            unmapPort = argv[++i];
        } else if (!port && !arg.empty() && arg[0] != '-') {
            port = argv[i];
        } else {
            return usage(tools::argumentFault(argc, argv, i, options));
        }
    }

    int number = 0;
    if (mapPort || unmapPort) {
        if (port || (mapPort && unmapPort))
            return usage("--map and --unmap take no other port");
        const char* name = mapPort ? mapPort : unmapPort;
        if (!portNumber(name, number))
            return usage(std::string(mapPort ? "--map" : "--unmap") + ": bad port \"" + name + "\"");
        // mapDevice is null for --unmap, so from here on it also tells the two modes apart.
        if (mapDevice && !*mapDevice)
            return usage("--map: empty device path");
        LONG result = mapDevice ? platform::serial::setPortMapping(number, mapDevice)
                                : platform::serial::removePortMapping(number);
        if (result == ERROR_SUCCESS)
            return 0;
        // A missing entry is an answer of its own only when removing; the same code from writing a
        // mapping is reported as a registry error with status 2.
        if (!mapDevice && result == ERROR_FILE_NOT_FOUND) {
            std::fprintf(stderr, "comcat: %s: no mapping to remove\n", name);
            return 1;
        }
        std::fprintf(stderr, "comcat: %s: registry: %s\n", name, platform::errorName(result).c_str());
        return 2;
    }
    if (!port)
        return usage("no port given");
    // Only the verdict matters here: the open below takes the name itself, not the number.
    if (!portNumber(port, number))
        return usage("bad port \"" + std::string(port) + "\" (COM1: to COM255:)");

    const std::string narrow(port);
    // Share mode 0 asks for the port exclusively.
    HANDLE h = CreateFileW(std::u16string(narrow.begin(), narrow.end()).c_str(), GENERIC_READ | GENERIC_WRITE,
        0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail(port, "open", GetLastError());
    DCB dcb {};
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(h, &dcb)) {
        // Fetched before CloseHandle, which could replace it; the other failure paths below keep
        // the same order.
        DWORD error = GetLastError();
        CloseHandle(h);
        return fail(port, "configure", error);
    }
    // With the first two fields at MAXDWORD, a read returns at once with whatever has arrived, and
    // waits only while nothing has, up to the third field. The last field bounds a whole write,
    // whatever its length, since the per-byte share before it is 0.
    COMMTIMEOUTS t { MAXDWORD, MAXDWORD, static_cast<DWORD>(timeout * 1000), 0,
        static_cast<DWORD>(timeout * 1000) };
    if (!SetCommTimeouts(h, &t)) {
        DWORD error = GetLastError();
        CloseHandle(h);
        return fail(port, "configure", error);
    }
    if (send) {
        const std::string text = unescape(send);
        DWORD done = 0;
        if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr)) {
            DWORD error = GetLastError();
            CloseHandle(h);
            return fail(port, "write", error);
        }
    }

    // Taken after the write, so time spent sending does not shorten the copy.
    const std::uint64_t end = platform::clock().nowMs() + seconds * 1000;
    unsigned long long total = 0;
    for (;;) {
        const std::uint64_t now = platform::clock().nowMs();
        if (now >= end)
            break;
        // No read waits past the end of the copy.
        const std::uint64_t left = end - now;
        // With --seconds 12, --timeout 5 and a silent port, the waits are 5000, 5000 and then 2000
        // ms. The check above guarantees that at least 1 ms is left, so the wait is never 0.
        const DWORD wait = static_cast<DWORD>(left < timeout * 1000 ? left : timeout * 1000);
        // t remembers the wait last asked for, so the port is set again only when the value
        // changes, which happens near the end of the copy.
        if (wait != t.ReadTotalTimeoutConstant) {
            t.ReadTotalTimeoutConstant = wait;
            SetCommTimeouts(h, &t);
        }
        char buffer[512];
        DWORD got = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
            DWORD error = GetLastError();
            CloseHandle(h);
            fail(port, "read", error);
            // The message is printed in either case, but the status from fail is dropped: once
            // bytes have arrived, a port that breaks off still counts as success.
            return total > 0 ? 0 : 2;
        }
        // A read that timed out succeeds with got at 0; the loop just goes round again until the
        // time is up.
        if (got > 0) {
            std::fwrite(buffer, 1, got, stdout);
            // Flushed after each read, so a program reading through a pipe sees the bytes as they
            // come.
            std::fflush(stdout);
            total += got;
        }
    }
    CloseHandle(h);
    return total > 0 ? 0 : 1;
}
