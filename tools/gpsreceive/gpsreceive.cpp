// gpsreceive [--root DIR] [--program PATH] (--serial | --file PATH | --tuner) [--rate R] [--seconds S]
//            [--fixes N]:
// runs a GPS receiver over the spgps.ini of the program folder and prints
// "status N" per status code and one tab-separated line per fix: time of day,
// longitude, latitude, Speed, Course, quality (the protocol's field, -1
// without one), Satellites, HDOP, TickCount. --tuner reads the NMEA text the
// tuner module passes on through the tuner driver, whose window the main
// thread pumps.
// Exit status: 0 after S seconds, N fixes or SIGINT, 2 usage or other error.
#include "foundation/profile.h"
#include "platform/files/fileapi.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/waits.h"
#include "platform/modules/gpstmc.h"
#include "platform/text/codepage.h"
#include "platform/ui/winuser.h"
#include "positioning/serialgpsdevice.h"
#include "positioning/streamgpsreceiver.h"
#include "tools/common/usage.h"
#include "traffic/tmcreceiverdriver.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Settles the command line and the ini file first, then builds one of two receivers and runs it on
// a second thread while the main thread waits. Status codes and fixes reach the output through the
// signals connected to Printer, whose counter the waiting loop compares with the limit of --fixes.
// The order in main matters: the signals are connected and the input is chosen before the
// receiver's thread starts, and that thread is joined before the signals are disconnected. With
// --tuner the main thread also holds the tuner driver and dispatches its window messages between
// two looks at the limits.
const char kTool[] = "gpsreceive";
const char kUsage[] = "usage: gpsreceive [--root DIR] [--program PATH] (--serial | --file PATH | --tuner) "
                      "[--rate R] [--seconds S] [--fixes N]\n";
const char kHelp[]
    = "Runs a GPS receiver as the navigation program does, over the spgps.ini of the program\n"
      "folder (the demo device's program without --program), and prints \"status N\" for every\n"
      "status code and one tab-separated line per fix: time of day, longitude, latitude, speed,\n"
      "course, quality (the protocol's quality field, -1 without one), satellites, HDOP and tick\n"
      "count (no-data fixes have HDOP -2). --file replays with the protocol section of\n"
      "\"Default GPS\"/\"GPS\" and so does --tuner; --serial tries the candidates GPS1, GPS2, ...\n"
      "on the port.\n"
      "  --serial     the receiver on the serial port of the device section\n"
      "  --file PATH  replays the file at the device path PATH, again and again\n"
      "  --tuner      the NMEA text of the tuner module on port 0, which replays\n"
      "               \"\\My Documents\\SIMULATE.RDS\" of the root again and again\n"
      "  --rate R     sentences a second of the replay (default 2.0; 0 unpaced)\n"
      "  --seconds S  stop after S seconds (default: at SIGINT)\n"
      "  --fixes N    stop once N fix lines are printed (whichever of S and N comes first)\n"
      "Exit status: 0 when stopped, 2 usage or other error.\n";

// The handler does no more than set this flag, since little else is allowed inside a signal
// handler. The loop in main reads it on each turn and does the actual stopping.
volatile std::sig_atomic_t g_interrupted = 0;
void onSignal(int) { g_interrupted = 1; }

struct Printer : SignalReceiver {
    // The receiver whose quality field the fix lines show (one of the two).
    SerialGpsDevice* device = nullptr;
    StreamGpsReceiver* stream = nullptr;
    // Atomic because main reads it in its loop while the receiver's thread is running.
    std::atomic<std::uint64_t> fixes { 0 };
    void onStatus(std::int32_t code)
    {
        std::printf("status %d\n", static_cast<int>(code));
        // Flushed line by line, so that a program reading a pipe sees the status at once and not
        // when the buffer fills.
        std::fflush(stdout);
    }
    void onFix(GpsFix* fix)
    {
        // Brings the time into 0..86399 for negative values too, because % keeps the sign of its
        // left side in C++. For example 90061 gives 3661, printed as 01:01:01, and -1 gives 86399,
        // printed as 23:59:59.
        const std::int32_t day = ((fix->TimeUTC % 86400) + 86400) % 86400;
        // The quality is asked of the receiver, not of the fix. When device is null, stream has to
        // be set; main copies both pointers and has made exactly one of the two receivers.
        std::printf("%02d:%02d:%02d\t%.6f\t%.6f\t%d\t%d\t%d\t%d\t%.2f\t%u\n", day / 3600, day / 60 % 60,
            day % 60, static_cast<double>(fix->Longitude), static_cast<double>(fix->Latitude), fix->Speed,
            fix->Course, device ? device->fixQuality() : stream->fixQuality(), fix->Satellites,
            static_cast<double>(fix->HDOP), fix->TickCount);
        std::fflush(stdout);
        // Counted after the line is printed and flushed, so that when main sees N the N lines are
        // already out.
        fixes.fetch_add(1);
    }
};

// The process-wide tuner driver, open on port 0 while it lives; it goes
// before the window system does.
struct TunerDriver {
    PooledSharedPtr<TmcReceiverDriver> driver;
    // Runs on each return from main after the object is declared, also when driver was never set,
    // hence the null check. After a failed open() the driver is set, so close() is called in that
    // case too.
    ~TunerDriver()
    {
        if (driver)
            driver->close();
        // Drops this object's own reference before the process-wide one is released on the next
        // line.
        driver = PooledSharedPtr<TmcReceiverDriver>();
        releaseTmcReceiverDriver();
    }
};

// The message goes through "%s" because it can quote the command line, where a percent sign must
// not be read as a format.
int usage(const std::string& fault) { return tools::usageError(kTool, kUsage, "%s", fault.c_str()); }

} // namespace

// Takes this tool's flag "--tuner" out of argv before the platform's options
// are read, where "--tuner FILE" would take the next argument as the tuner
// file (which port 0 does not use). A word that is the value of an option
// stays. Returns how often the flag was given.
static int takeTunerFlag(int& argc, char** argv)
{
    // Has to name each option that takes a value, the platform's included. With one missing here,
    // a "--tuner" given as its value would be taken for the flag.
    static const char* const kValued[] = { "--root", "--program", "--screen", "--backend", "--zoom", "--file",
        "--rate", "--seconds", "--fixes" };
    int count = 0;
    int out = 1;
    // Closes the gaps in place. out never passes i, so argv[i - 1] still holds the word that was
    // given there. For "--file --tuner --tuner" the first "--tuner" follows "--file" and stays as
    // its value, the second is counted, and argc goes from 4 to 3.
    for (int i = 1; i < argc; ++i) {
        bool value = false;
        for (const char* option : kValued)
            value = value || std::strcmp(argv[i - 1], option) == 0;
        if (!value && std::strcmp(argv[i], "--tuner") == 0) {
            ++count;
            continue;
        }
        argv[out++] = argv[i];
    }
    // out starts at 1, so an argc of 0 would otherwise become 1. The null keeps the rule that
    // argv[argc] ends the list.
    if (argc > 0) {
        argc = out;
        argv[argc] = nullptr;
    }
    return count;
}

int main(int argc, char** argv)
{
    const int tunerFlags = takeTunerFlag(argc, argv);
    std::string platformError;
    if (!platform::takePlatformOptions(argc, argv, &platformError))
        return usage(platformError);
    // Looked for at any place before the tool's own options are checked, so "--rate x --help"
    // prints the help and returns 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    const std::initializer_list<tools::OptionArity> options
        = { { "--serial", 0 }, { "--file", 1 }, { "--rate", 1 }, { "--seconds", 1 }, { "--fixes", 1 } };
    if (tunerFlags > 1)
        return usage("--tuner: given twice");
    const bool tuner = tunerFlags == 1;
    bool serial = false;
    const char* file = nullptr;
    double rate = 2.0;
    // -1 stands for no limit and cannot be typed, since the parser below refuses negative numbers.
    // A limit of 0 ends the waiting loop at its first test.
    double seconds = -1;
    double fixes = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--serial" && !serial) {
            serial = true;
            continue;
        }
        // Reached by unknown words, by an option without its value and by a second --serial or
        // --file. --rate, --seconds and --fixes may be repeated, and the last value counts.
        if ((arg != "--file" && arg != "--rate" && arg != "--seconds" && arg != "--fixes") || i + 1 >= argc
            || (arg == "--file" && file))
            return usage(tools::argumentFault(argc, argv, i, options));
        const char* v = argv[++i];
        if (arg == "--file") {
            file = v;
            continue;
        }
        char* end = nullptr;
        const double number = std::strtod(v, &end);
        // The whole word must be a number from 0 to 1e6. Writing !(number >= 0) also refuses
        // "nan", and "inf" fails the upper bound. --fixes takes "1e3" as 1000 but refuses "2.5".
        if (!*v || *end || !(number >= 0) || number > 1e6
            || (arg == "--fixes" && number != std::floor(number)))
            return usage(arg + ": bad value \"" + v + "\"");
        (arg == "--rate" ? rate : arg == "--fixes" ? fixes : seconds) = number;
    }
    if (int(serial) + int(file != nullptr) + int(tuner) != 1)
        return usage("give one of --serial, --file and --tuner");

    platform::setDefaultProgramPath(u"\\Programme\\Quorvel\\Pathvane4\\Trekko.exe");
    const std::u16string ini = resolveProgramPath(u"spgps.ini");
    if (GetFileAttributesW(ini.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "%s: %s: no such file\n", kTool, platform::toUtf8(ini).c_str());
        return 2;
    }
    {
        std::u16string name;
        // "GPS" in "Default GPS" names the protocol section, with NMEA as the fallback. A missing
        // Input1 gives a warning and the run goes on; the candidates of --serial are not looked at
        // here.
        ProfileReadString(name, u"Default GPS", u"GPS", ini.c_str(), u"NMEA");
        std::u16string input;
        ProfileReadString(input, name.c_str(), u"Input1", ini.c_str(), nullptr);
        if (input.empty())
            std::fprintf(stderr, "%s: %s: no Input lines, no fix can complete\n", kTool,
                platform::toUtf8(name).c_str());
    }

    // The driver's window belongs to this thread, which pumps it below.
    TunerDriver tunerDriver;
    if (tuner) {
        platform::gpstmc::registerModule();
        tunerDriver.driver = GetTmcReceiverDriver();
        if (!tunerDriver.driver) {
            std::fprintf(stderr, "%s: tuner driver: out of memory\n", kTool);
            return 2;
        }
        if (!tunerDriver.driver->open(0, 4800, false, 0)) {
            std::fprintf(stderr,
                "%s: \\My Documents\\SIMULATE.RDS: the tuner module cannot replay it (missing, or holding "
                "neither a group nor a sentence)\n",
                kTool);
            return 2;
        }
    }
    // Declared after tunerDriver and therefore destroyed before it, so main's hold on the receiver
    // ends before the driver is closed.
    SerialGpsDevice::Ptr device;
    StreamGpsReceiver::Ptr stream;
    // Owns nothing; it points at the object that device or stream holds.
    GpsReceiver* receiver = nullptr;
    if (serial) {
        device = SerialGpsDevice::create(ini.c_str());
        receiver = device.get();
    } else if (file) {
        const std::u16string path(file, file + std::strlen(file));
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::fprintf(stderr, "%s: %s: no such file\n", kTool, file);
            return 2;
        }
        stream = StreamGpsReceiver::create(ini.c_str());
        receiver = stream.get();
    } else {
        stream = StreamGpsReceiver::create(ini.c_str());
        receiver = stream.get();
    }
    if (!receiver) {
        std::fprintf(stderr, "%s: receiver: cannot be made\n", kTool);
        return 2;
    }
    Printer printer;
    printer.device = device.get();
    printer.stream = stream.get();
    receiver->statusSignal.connect(&printer, &Printer::onStatus);
    receiver->fixSignal.connect(&printer, &Printer::onFix);
    // The tuner runs at a fixed rate, so --rate has no effect with it. With --serial stream is
    // null and neither branch is taken.
    if (tuner) {
        stream->setRate(6.0f);
        stream->useTunerModule();
    } else if (stream) {
        stream->openFile(std::u16string(file, file + std::strlen(file)).c_str());
        stream->setRate(static_cast<float>(rate));
    }
    std::signal(SIGINT, onSignal);
    std::thread thread([receiver] { receiver->run(); });
    // The unsigned difference in the loop stays right when the tick count wraps: a start of
    // 0xFFFFFF00 and a present count of 0x100 give 0x200, which is 512 ms.
    const DWORD start = GetTickCount();
    while (!g_interrupted && (seconds < 0 || static_cast<double>(GetTickCount() - start) < seconds * 1000.0)
        && (fixes < 0 || static_cast<double>(printer.fixes.load()) < fixes)) {
        MSG msg;
        // Empties the queue on each turn. PeekMessageW does not wait for a message, so the limits
        // and the interrupt flag are still tested when none arrive.
        while (tuner && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(20);
    }
    // Must come before join(), which waits until run() returns.
    receiver->stop();
    thread.join();
    // Done after the join and while printer still exists; the receiver is destroyed later than
    // printer, because it was declared earlier.
    receiver->fixSignal.disconnect(&printer);
    receiver->statusSignal.disconnect(&printer);
    return 0;
}
