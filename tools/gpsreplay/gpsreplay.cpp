// gpsreplay [--root DIR] [--program PATH] [--map LEVELLIST] [--rate R] [--seconds S] [--positions N]
//           FILE:
// replays a receiver file through the position source as the navigation
// program does (stream receiver, fix queue, position thread, map matcher) and
// prints one tab-separated line per position: time of day, raw longitude and
// latitude, matched longitude and latitude, linkId (-1 off the streets),
// matched course, matched speed and HDOP.
// Exit status: 0 after S seconds, N positions or SIGINT, 2 usage or other error.
#include "foundation/profile.h"
#include "platform/files/deviceroot.h"
#include "platform/files/fileapi.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/waits.h"
#include "platform/text/codepage.h"
#include "positioning/positionsource.h"
#include "tools/common/mapset.h"
#include "tools/common/usage.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Feeds the file into the stream receiver that the position source hands out, and prints the
// records that come back on positionSignal. main checks the arguments, the ini file and the replay
// file, then gets a retrieval engine, either from an opened map set or without a map, and builds
// the source on it. The source's thread starts last, once the signal, the file and the rate are
// set. The way down is the reverse: the signal is disconnected, stream and source are released,
// and the engine is closed at the end.
const char kTool[] = "gpsreplay";
const char kUsage[]
    = "usage: gpsreplay [--root DIR] [--program PATH] [--map LEVELLIST] [--rate R] [--seconds S] "
      "[--positions N] FILE\n";
const char kHelp[]
    = "Replays the receiver file at the device path FILE through the position source, with the\n"
      "spgps.ini of the program folder (the demo device's program without --program), and prints\n"
      "one tab-separated line per position: time of day, raw longitude and latitude, matched\n"
      "longitude and latitude, linkId (-1 when not on a street), matched course, matched speed\n"
      "and HDOP.\n"
      "  --map LEVELLIST  matches to the map set of the level list at that device path\n"
      "                   (without it every position is the raw fix)\n"
      "  --rate R         sentences a second of the replay (default 2.0; 0 unpaced)\n"
      "  --seconds S      stop after S seconds (default: at SIGINT)\n"
      "  --positions N    stop once N positions are printed (whichever of S and N comes first)\n"
      "Exit status: 0 when stopped, 2 usage or other error.\n";

// The one thing the handler touches; the waiting loop polls it about every 20 ms.
volatile std::sig_atomic_t g_interrupted = 0;
void onSignal(int) { g_interrupted = 1; }

struct Printer : SignalReceiver {
    // Atomic, since main compares it with the limit of --positions while the source's thread is
    // running.
    std::atomic<std::uint64_t> positions { 0 };
    void onPosition(PositionRecord* p)
    {
        // The added day keeps the result in 0..86399 when the remainder is negative: -3600 becomes
        // 82800 and prints as 23:00:00.
        const std::int32_t day = ((p->TimeUTC % 86400) + 86400) % 86400;
        std::printf("%02d:%02d:%02d\t%.6f\t%.6f\t%.6f\t%.6f\t%d\t%d\t%d\t%.2f\n", day / 3600, day / 60 % 60,
            day % 60, double(p->Longitude), double(p->Latitude), double(p->matchedPoint.x),
            double(p->matchedPoint.y), p->linkId, p->matchedCourse, p->matchedSpeed, double(p->HDOP));
        std::fflush(stdout);
        // Raised last, so a count that main has seen stands for lines that are already flushed.
        positions.fetch_add(1);
    }
};

// Passing the message as an argument of "%s" keeps percent signs from the command line out of the
// format.
int usage(const std::string& fault) { return tools::usageError(kTool, kUsage, "%s", fault.c_str()); }

} // namespace

int main(int argc, char** argv)
{
    std::string platformError;
    if (!platform::takePlatformOptions(argc, argv, &platformError))
        return usage(platformError);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    const std::initializer_list<tools::OptionArity> options
        = { { "--map", 1 }, { "--rate", 1 }, { "--seconds", 1 }, { "--positions", 1 } };
    const char* map = nullptr;
    const char* file = nullptr;
    double rate = 2.0;
    double seconds = -1;
    double positions = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The first word without a leading "-" is FILE. A second such word, or an empty one, falls
        // through to the fault below.
        if (!arg.empty() && arg[0] != '-' && !file) {
            file = argv[i];
            continue;
        }
        if ((arg != "--map" && arg != "--rate" && arg != "--seconds" && arg != "--positions") || i + 1 >= argc
            || (arg == "--map" && map))
            return usage(tools::argumentFault(argc, argv, i, options));
        const char* v = argv[++i];
        if (arg == "--map") {
            map = v;
            continue;
        }
        char* end = nullptr;
        const double number = std::strtod(v, &end);
        // Refuses an empty word, trailing characters, negative numbers, "nan" and values above
        // 1e6. The number of positions must also be whole, so "3.0" passes and "2.5" does not.
        if (!*v || *end || !(number >= 0) || number > 1e6
            || (arg == "--positions" && number != std::floor(number)))
            return usage(arg + ": bad value \"" + v + "\"");
        (arg == "--rate" ? rate : arg == "--positions" ? positions : seconds) = number;
    }
    if (!file)
        return usage("FILE is missing");

    platform::setDefaultProgramPath(u"\\Programme\\Quorvel\\Pathvane4\\Trekko.exe");
    const std::u16string ini = resolveProgramPath(u"spgps.ini");
    if (GetFileAttributesW(ini.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "%s: %s: no such file\n", kTool, platform::toUtf8(ini).c_str());
        return 2;
    }
    const std::u16string path = platform::fromUtf8(file);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "%s: %s: no such file\n", kTool, file);
        return 2;
    }

    // Both branches below must leave set.engine filled in, because the query interface and the
    // closing at the end of main work on it.
    tools::OpenedMapSet set;
    zeb::IntfPtr<RetrievalEngine::IAreaQuery> engine;
    if (map) {
        const std::string root = platform::deviceRoot();
        // A status other than 0 becomes the exit status of the tool, before a source or a thread
        // exists.
        if (const int status = tools::openMapSet(kTool, root.c_str(), map, set))
            return status;
    } else {
        // An engine without a map: the matcher finds no street, so every
        // position is the raw fix.
        set.handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
        // Points at the object that set.handle holds. A null handle gives a null engine, which the
        // next test reports as out of memory.
        set.engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(set.handle.get());
        if (!set.engine) {
            std::fprintf(stderr, "%s: out of memory\n", kTool);
            return 2;
        }
    }
    // A further pointer to the same engine, handed to the position source and let go before the
    // engine is closed.
    engine = zeb::IntfPtr<RetrievalEngine::IAreaQuery>(static_cast<RetrievalEngine::IAreaQuery*>(set.engine));
    int result = 0;
    {
        PositionSourcePtr source = CreatePositionSource(engine);
        StreamGpsReceiver::Ptr stream;
        // Without a source stream stays empty, so the one test below covers both failures.
        if (source)
            source->streamReceiver(stream);
        if (!stream) {
            std::fprintf(stderr, "%s: position source: cannot be made\n", kTool);
            result = 2;
        } else {
            Printer printer;
            // Connected before startThread(), so that the first position is not missed.
            source->positionSignal.connect(&printer, &Printer::onPosition);
            stream->openFile(path.c_str());
            stream->setRate(static_cast<float>(rate));
            // Installed after the set-up, so an interrupt during a long map opening still ends the
            // process in the default way.
            std::signal(SIGINT, onSignal);
            source->startThread();
            const DWORD start = GetTickCount();
            // Ends on whichever comes first. With --positions 0 the test 0 < 0 fails at once, and
            // nothing is waited for.
            while (!g_interrupted
                && (seconds < 0 || static_cast<double>(GetTickCount() - start) < seconds * 1000.0)
                && (positions < 0 || static_cast<double>(printer.positions.load()) < positions))
                Sleep(20);
            // Has to happen while both source and printer exist; the lines after it give up the
            // source, and printer goes at the end of this block.
            source->positionSignal.disconnect(&printer);
            stream = {};
            source = {};
        }
    }
    // Released after the source that was built on it and before close(), so no pointer of main's
    // own is in use when the engine shuts.
    engine = {};
    if (set.engine)
        set.engine->close();
    return result;
}
