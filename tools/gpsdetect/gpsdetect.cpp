// gpsdetect [--root DIR] [--program PATH] [--port N] [--protocol SECTION]:
// searches the serial ports for a GPS receiver as the navigation program
// does, over the spgps.ini of the program folder, and updates that file the
// same way. stdout: one tab-separated line per try (port, baud rate, parity,
// stop bits, name, status), then "found COMn: protocol NAME" or "not found".
// Exit status: 0 found, 1 not found, 2 usage error or no spgps.ini.
#include "foundation/profile.h"
#include "platform/files/fileapi.h"
#include "platform/files/program.h"
#include "platform/text/codepage.h"
#include "positioning/serialgpsdevice.h"
#include "tools/common/usage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads the options, finds spgps.ini through the program path and lets a SerialGpsDevice made from
// that file do the search. The device reports its progress through a signal, which a small
// receiver turns into output lines while detectPort is still running. Afterwards the result is
// read from the device itself. The platform options have to be taken and the default program path
// set before the file is looked up.
const char kTool[] = "gpsdetect";
const char kUsage[] = "usage: gpsdetect [--root DIR] [--program PATH] [--port N] [--protocol SECTION]\n";
const char kHelp[]
    = "Searches the serial ports for a GPS receiver, as the navigation program does, with the\n"
      "spgps.ini of the program folder (the demo device's program without --program), and\n"
      "saves what it finds there. Prints one tab-separated line per try: port, baud rate,\n"
      "parity, stop bits, name and status; then \"found COMn: protocol NAME\" or \"not found\".\n"
      "  --port N            a port number, -1 to scan the ports (default), -2 the saved port\n"
      "  --protocol SECTION  only this protocol section (default: the candidates of \"Default GPS\")\n"
      "Exit status: 0 found, 1 not found, 2 usage or other error.\n";

// Derives from SignalReceiver so that it can be connected to the device's signal.
struct TryPrinter : SignalReceiver {
    void onInfo(GpsDeviceInfo* info)
    {
        std::printf("%d\t%d\t%s\t%s\t%s\t%d\n", info->port, info->baudRate,
            platform::toUtf8(info->parity).c_str(), platform::toUtf8(info->stopBits).c_str(),
            platform::toUtf8(info->name).c_str(), info->status);
        // Flushed after each line so that a reader on a pipe sees a try when it is reported, not
        // at the end of a long search.
        std::fflush(stdout);
    }
};

// The text goes through "%s" because it can contain user input, where a percent sign must not act
// as a format.
int usage(const std::string& fault) { return tools::usageError(kTool, kUsage, "%s", fault.c_str()); }

} // namespace

int main(int argc, char** argv)
{
    std::string platformError;
    // Comes first because --root and --program are not known to the loop below, which would refuse
    // them.
    if (!platform::takePlatformOptions(argc, argv, &platformError))
        return usage(platformError);
    // A separate pass, so that --help wins even after a faulty option: "--port x --help" prints
    // the help and returns 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    const std::initializer_list<tools::OptionArity> options = { { "--port", 1 }, { "--protocol", 1 } };
    long port = GpsDevice::kScanPorts;
    const char* protocol = nullptr;
    bool portGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Refuses a repeated option, an unknown one and one without a value. A set protocol
        // pointer shows that the option was given; the port needs its own flag because its default
        // is also a valid value.
        if ((arg == "--port" && portGiven) || (arg == "--protocol" && protocol) || i + 1 >= argc
            || (arg != "--port" && arg != "--protocol"))
            return usage(tools::argumentFault(argc, argv, i, options));
        const char* v = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            port = std::strtol(v, &end, 10);
            // Refuses an empty value, trailing characters as in "3x", and numbers outside -2 to
            // 255. A number too large for long is clamped by strtol and fails the range test.
            if (!*v || *end || port < -2 || port > 255)
                return usage("--port: bad value \"" + std::string(v) + "\"");
            portGiven = true;
        } else {
            if (!*v)
                return usage("--protocol: bad value \"\"");
            protocol = v;
        }
    }

    platform::setDefaultProgramPath(u"\\Programme\\Quorvel\\Pathvane4\\Trekko.exe");
    const std::u16string ini = resolveProgramPath(u"spgps.ini");
    if (GetFileAttributesW(ini.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "%s: %s: no such file\n", kTool, platform::toUtf8(ini).c_str());
        return 2;
    }
    // Copies one char to one char16_t without a code page, which suits ASCII names. An empty
    // string means that no section was asked for and becomes a null pointer for detectPort.
    const std::u16string section
        = protocol ? std::u16string(protocol, protocol + std::strlen(protocol)) : u"";
    {
        // A section without Input lines never completes a fix.
        std::u16string name = section;
        // Without --protocol, the name checked is the GPS entry of "Default GPS", or NMEA if there
        // is none. A missing Input1 just causes a warning, and the search still runs.
        if (name.empty())
            ProfileReadString(name, u"Default GPS", u"GPS", ini.c_str(), u"NMEA");
        std::u16string input;
        ProfileReadString(input, name.c_str(), u"Input1", ini.c_str(), nullptr);
        if (input.empty())
            std::fprintf(stderr, "%s: %s: no Input lines\n", kTool, platform::toUtf8(name).c_str());
    }

    SerialGpsDevice::Ptr device = SerialGpsDevice::create(ini.c_str());
    if (!device) {
        std::fprintf(stderr, "%s: receiver: cannot be made\n", kTool);
        return 2;
    }
    TryPrinter printer;
    device->deviceInfoSignal.connect(&printer, &TryPrinter::onInfo);
    const bool found = device->detectPort(
        nullptr, static_cast<std::int32_t>(port), section.empty() ? nullptr : section.c_str(), nullptr);
    // The printer is declared after the device and is destroyed before it, so the connection is
    // ended while both still exist.
    device->deviceInfoSignal.disconnect(&printer);
    if (!found) {
        std::printf("not found\n");
        return 1;
    }
    std::printf("found COM%d: protocol %s\n", device->settings().port,
        platform::toUtf8(device->protocolName()).c_str());
    return 0;
}
