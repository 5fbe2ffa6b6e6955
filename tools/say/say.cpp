// say: speaks sentences of wave keys through the sound player, from one wave
// container, and lists what became of each wave name.
//
//   say [--backend headless|sdl] CONTAINER SENTENCE...
//
// CONTAINER is a "<language>_waves.sfs" file; its folder becomes the device
// root. Each SENTENCE is said in order, then the player is stopped, which
// plays the queue to its end. One line per name the player took:
// "played NAME RATE/BITS/CHANNELS MILLISECONDS" or "skipped NAME REASON".
#include "guidance/waveplayer.h"
#include "platform/device/wave.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Turns a container path and a list of sentences into one report line per wave name. The main
// thread checks the arguments, makes the container's folder the device root and takes the language
// from the file name. It then starts the backend, creates the player, queues the sentences and
// calls stop, while printEvent writes the report from the speaker thread. The player exists only
// between startBackend and stopBackend.
const char kUsage[] = "usage: say [--backend headless|sdl] CONTAINER SENTENCE...\n";
const char kSuffix[] = "_waves.sfs";

const char* reasonText(WaveOutcome outcome)
{
    switch (outcome) {
    case WaveOutcome::Missing:
        return "missing";
    case WaveOutcome::TooLarge:
        return "too-large";
    case WaveOutcome::Rejected:
        return "rejected";
    // Also reached for a Played event that printEvent could not describe: no image, one that
    // parseWave refuses, or a sample rate of zero.
    default:
        return "not-wave";
    }
}

// Called on the speaker thread; the main thread prints nothing meanwhile.
void printEvent(const WaveEvent& event)
{
    const std::string name = platform::toUtf8(event.name);
    platform::device::WaveImage image;
    // The rate check comes last because it reads what parseWave has filled in, and it keeps the
    // division below from dividing by zero.
    if (event.outcome == WaveOutcome::Played && event.image
        && platform::device::parseWave(event.image, event.byteCount, image) && image.format.samplesPerSec) {
        const platform::device::WaveFormat& f = image.format;
        // Adding half the rate rounds to the nearest millisecond: 100 frames at 8000 Hz give
        // (100000 + 4000) / 8000 = 13, where plain division gives 12. The cast widens the product,
        // which would pass 32 bits above 4294967 frames.
        const unsigned long long ms
            = (static_cast<unsigned long long>(image.frames) * 1000 + f.samplesPerSec / 2) / f.samplesPerSec;
        std::printf("played\t%s\t%u/%u/%u\t%llu\n", name.c_str(), unsigned(f.samplesPerSec),
            unsigned(f.bitsPerSample), unsigned(f.channels), ms);
    } else {
        std::printf("skipped\t%s\t%s\n", name.c_str(), reasonText(event.outcome));
    }
    // Pushes each line out as its event happens, even when stdout is a pipe or a file and would be
    // buffered.
    std::fflush(stdout);
}

// Ignores the case of ASCII letters, so kSuffix must stay in lower case. A name that is nothing
// but the suffix is refused, which guarantees main a language of at least one character.
bool endsWithSuffix(const std::string& name)
{
    const std::size_t n = sizeof(kSuffix) - 1;
    if (name.size() <= n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = name[name.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != kSuffix[i])
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    platform::ui::Backend backend = platform::ui::Backend::Headless;
    bool backendGiven = false;
    const char* file = nullptr;
    int firstSentence = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!file && arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("  Says each SENTENCE (keys in brackets, \"[Beep] [Attention]\") with the waves of\n"
                       "  CONTAINER, a \"<language>_waves.sfs\" file, and prints one line per wave name:\n"
                       "  \"played NAME RATE/BITS/CHANNELS MILLISECONDS\" or \"skipped NAME REASON\"\n"
                       "  (missing, too-large, rejected, not-wave), fields separated by tabs.\n"
                       "  --backend sdl plays through the desktop's sound (it opens a window and needs\n"
                       "  a display); the headless backend (default) only records the plays.\n"
                       "Exit status: 0 done, 2 usage error or a container that cannot be mounted.\n",
                stdout);
            return 0;
        }
        // A second --backend or an unknown backend name fails this test and ends in the usage
        // error below.
        if (!file && arg == "--backend" && !backendGiven && i + 1 < argc
            && platform::ui::parseBackend(argv[i + 1], backend)) {
            backendGiven = true;
            ++i;
        } else if (!file && !arg.empty() && arg[0] != '-') {
            file = argv[i];
            firstSentence = i + 1;
            // Parsing ends at the container, so a later argument that starts with a dash is spoken
            // as a sentence and not read as an option.
            break;
        } else {
            return tools::usageError(
                "say", kUsage, "%s", tools::argumentFault(argc, argv, i, { { "--backend", 1 } }).c_str());
        }
    }
    if (!file)
        return tools::usageError("say", kUsage, "missing CONTAINER");
    if (firstSentence >= argc)
        return tools::usageError("say", kUsage, "missing SENTENCE");

    std::u16string container;
    std::string target;
    if (!tools::useFileFolderAsRoot(file, container, &target)) {
        std::fprintf(stderr, "say: %s: the name cannot be used on the device\n", file);
        return 2;
    }
    if (const char* problem = tools::fileProblem(target, false)) {
        std::fprintf(stderr, "say: %s: %s\n", file, problem);
        return 2;
    }
    // The language is the container's name before "_waves.sfs".
    const std::string name = platform::toUtf8(container.substr(1));
    if (!endsWithSuffix(name)) {
        std::fprintf(stderr, "say: %s: not a wave container (LANGUAGE%s)\n", file, kSuffix);
        return 2;
    }
    // Drops the leading character and the ten of the suffix: "\english_waves.sfs" has 18, so 18 -
    // 1 - 10 = 7 leaves "english". The language keeps the case it has in the file name.
    const std::u16string language = container.substr(1, container.size() - 1 - (sizeof(kSuffix) - 1));

    platform::cesfs::registerModule();
    platform::ui::setBackend(backend);
    std::string error;
    if (!platform::ui::startBackend(error)) {
        std::fprintf(stderr, "say: %s backend: %s\n",
            backend == platform::ui::Backend::Sdl ? "sdl" : "headless", error.c_str());
        return 2;
    }
    // From here on failures set the status instead of returning, so that stopBackend runs on each
    // path. Skipped waves leave it at 0.
    int status = 0;
    {
        SpeakerPtr speaker = createWavePlayer();
        if (!speaker) {
            std::fprintf(stderr, "say: %s: out of memory\n", file);
            status = 2;
        } else {
            // Set before init and the first say, so that no event can come before the observer is
            // in place. The cast relies on createWavePlayer returning a WavePlayer.
            static_cast<WavePlayer*>(speaker.get())->setPlayObserver(printEvent);
            if (speaker->init(u"\\", language) != 1) {
                std::fprintf(stderr, "say: %s: cannot mount the container\n", file);
                status = 2;
            } else {
                for (int i = firstSentence; i < argc; ++i)
                    speaker->say(platform::fromUtf8(argv[i]));
                speaker->stop();
            }
        }
    }
    platform::ui::stopBackend();
    return status;
}
