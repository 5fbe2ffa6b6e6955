// tmcreceive [--root DIR] FILE [--seconds S] [--search]: the reception chain
// on the command line. FILE (a replay file, e.g. from rdsconv) becomes
// "\My Documents\SIMULATE.RDS" of the device root (a private temporary root
// without --root), the built-in tuner module replays it, the tuner driver is
// opened on port 0 and a TMC source on a worker thread reads the driver
// (with the station search when --search is given), all under virtual time:
// S seconds of replay (default: one pass of the file and 2 s). Prints,
// tab-separated, one line per driver signal and per delivered message:
//   station FREQUENCY PI NAME   (PI in 4 hexadecimal digits)
//   frequency F
//   tablenumberzero
//   lost
//   message BLOCK               (the 22 bytes as 44 hexadecimal digits)
// then "# messages=N distinct=D". Exit status: 0 done; 1 FILE holds no RDS
// group; 2 usage error or a file that cannot be read.
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/files/fileapi.h"
#include "platform/modules/gpstmc.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"
#include "testsupport/traffic/rdscapturereader.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"
#include "traffic/tmcsource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

const char kUsage[] = "usage: tmcreceive [--root DIR] FILE [--seconds S] [--search]\n";

// Lines come from the window's thread and the worker thread.
struct Printer : SignalReceiver {
    std::mutex lock;
    std::size_t messages = 0;
    std::set<TmcRawMessage> distinct;

    void onStation(const TmcStation& s)
    {
        std::string name;
        for (char16_t c : s.name)
            name += c < 0x80 ? char(c) : '?';
        std::lock_guard g(lock);
        std::printf("station\t%d\t%04X\t%s\n", s.frequency, unsigned(s.pi) & 0xFFFF, name.c_str());
    }
    void onFrequency(int f)
    {
        std::lock_guard g(lock);
        std::printf("frequency\t%d\n", f);
    }
    void onZero()
    {
        std::lock_guard g(lock);
        std::printf("tablenumberzero\n");
    }
    void onLost()
    {
        std::lock_guard g(lock);
        std::printf("lost\n");
    }
    void onMessage(const TmcRawMessage* m)
    {
        char hex[TmcRawMessage::kBlockSize * 2 + 1];
        for (std::size_t i = 0; i < TmcRawMessage::kBlockSize; ++i)
            std::snprintf(hex + i * 2, 3, "%02X", m->block[i]);
        std::lock_guard g(lock);
        std::printf("message\t%s\n", hex);
        ++messages;
        distinct.insert(*m);
    }
};

int fail(const std::string& what, const std::string& why)
{
    std::fprintf(stderr, "tmcreceive: %s: %s\n", what.c_str(), why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    const char* root = nullptr;
    const char* file = nullptr;
    double seconds = -1;
    bool search = false;
    const std::initializer_list<tools::OptionArity> options
        = { { "--root", 1 }, { "--seconds", 1 }, { "--search", 0 } };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("Replays FILE (RDS group text, e.g. from rdsconv) through the built-in tuner\n"
                       "module, the tuner driver opened on port 0 and a TMC source on a worker thread,\n"
                       "under virtual time: S seconds (default one pass of the file and 2 s).\n"
                       "Prints one tab-separated line per driver signal (station, frequency,\n"
                       "tablenumberzero, lost) and per delivered message (message and its 22 bytes\n"
                       "in hexadecimal), then \"# messages=N distinct=D\". --search runs the station\n"
                       "search; --root uses DIR as the device root instead of a temporary one.\n"
                       "Exit status: 0 done, 1 FILE holds no RDS group, 2 usage error or a file that\n"
                       "cannot be read.\n",
                stdout);
            return 0;
        }
        if (arg == "--root" && i + 1 < argc && !root) {
            root = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc && seconds < 0) {
            char* end = nullptr;
            errno = 0;
            seconds = std::strtod(argv[i + 1], &end);
            if (errno != 0 || end == argv[i + 1] || *end != 0 || !(seconds >= 0) || seconds > 86400)
                return tools::usageError(
                    "tmcreceive", kUsage, "--seconds: %s is not a number of seconds", argv[i + 1]);
            ++i;
        } else if (arg == "--search" && !search) {
            search = true;
        } else if (!file && !(arg.size() > 1 && arg[0] == '-')) {
            file = argv[i];
        } else {
            return tools::usageError(
                "tmcreceive", kUsage, "%s", tools::argumentFault(argc, argv, i, options).c_str());
        }
    }
    if (!file)
        return tools::usageError("tmcreceive", kUsage, "FILE is missing");

    std::string text;
    {
        std::FILE* f = std::fopen(file, "rb");
        if (!f)
            return fail(file, std::strerror(errno));
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        const bool bad = std::ferror(f) != 0;
        std::fclose(f);
        if (bad)
            return fail(file, "cannot be read");
    }
    if (testsupport::countReplayGroups(text) == 0) {
        std::fprintf(stderr, "tmcreceive: %s: no RDS group could be read\n", file);
        return 1;
    }

    std::unique_ptr<testsupport::TempDeviceRoot> temporary;
    if (root)
        platform::setDeviceRoot(root);
    else
        temporary = std::make_unique<testsupport::TempDeviceRoot>();
    CreateDirectoryW(u"\\My Documents", nullptr);
    {
        // Replaced as one step: a write that fails keeps the last run's file.
        std::string host;
        const platform::PathStatus path = platform::mapDevicePath(u"\\My Documents\\SIMULATE.RDS", host);
        if ((path != platform::PathStatus::Ok && path != platform::PathStatus::NotFound)
            || !platform::replaceFileAtomically(host, text))
            return fail("\\My Documents\\SIMULATE.RDS", "cannot be written");
    }
    const std::size_t groups = std::size_t(std::count(text.begin(), text.end(), '\n'));
    const std::uint64_t total
        = seconds >= 0 ? std::uint64_t(seconds * 1000 + 0.5) : std::uint64_t(groups) * 1000 / 11 + 2000;

    int status = 0;
    Printer printer;
    {
        testsupport::UiFixture fixture;
        testsupport::UiDriver ui(fixture);
        platform::gpstmc::registerModule();
        PooledSharedPtr<TmcReceiverDriver> driver = GetTmcReceiverDriver();
        if (!driver)
            return fail("tuner driver", "out of memory");
        driver->stationChanged.connect(&printer, &Printer::onStation);
        driver->frequencyChanged.connect(&printer, &Printer::onFrequency);
        driver->tableNumberZero.connect(&printer, &Printer::onZero);
        driver->receptionLost.connect(&printer, &Printer::onLost);
        if (!driver->open(0, 4800, false, 0)) {
            status = fail(file, "the tuner module found no group or sentence in it");
        } else {
            TmcSourcePtr source = CreateTmcSource();
            WorkerThread worker;
            HANDLE thread = nullptr;
            if (source && worker.setTaskIfIdle(TmcSourceTask::create(source)) && (thread = worker.start())) {
                CloseHandle(thread);
                source->messageDecoded.connect(&printer, &Printer::onMessage);
                source->setRate(0);
                source->useDriver(search);
                // The replay thread and the source (and the search) wait on
                // the clock between steps.
                const std::size_t waiters = search ? 3 : 2;
                for (std::uint64_t t = 0; t < total; t += 10) {
                    fixture.clock().waitForTimedWaiters(waiters);
                    fixture.clock().advance(std::min<std::uint64_t>(10, total - t));
                    ui.runUntilIdle();
                }
                fixture.clock().waitForTimedWaiters(waiters);
                ui.runUntilIdle();
                worker.stop();
                source->messageDecoded.disconnect(&printer);
                (void)worker.setTaskIfIdle(WorkerThread::TaskPtr());
            } else {
                status = fail("TMC source", "cannot be started");
            }
            source = TmcSourcePtr();
            driver->close();
        }
        driver->stationChanged.disconnect(&printer);
        driver->frequencyChanged.disconnect(&printer);
        driver->tableNumberZero.disconnect(&printer);
        driver->receptionLost.disconnect(&printer);
        driver = PooledSharedPtr<TmcReceiverDriver>();
        releaseTmcReceiverDriver();
        platform::gpstmc::resetForTests();
    }
    if (status == 0)
        std::printf("# messages=%zu distinct=%zu\n", printer.messages, printer.distinct.size());
    return status;
}
