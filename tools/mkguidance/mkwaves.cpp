// mkwaves: the wave keys of guidance configurations, and their wave container.
#include "platform/files/atomicfile.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "tools/mkguidance/waves.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char kUsage[]
    = "usage: mkwaves --keys --column N CONFIG...\n"
      "       mkwaves --column N --voice VOICE --phrases FILE --out OUT.sfs [--cache DIR] CONFIG...\n";
const char kHelp[]
    = "Lists (--keys) or speaks the wave keys that the guidance configurations (folders or .sfs\n"
      "containers) can make the sound player open in language column N: the bracketed keys of the\n"
      "sentences, those of route numbers and numbers, and the fixed keys of the callers.\n"
      "Without --keys, each key is spoken by espeak-ng in VOICE (\"de\", \"en-gb\") from its line\n"
      "KEY<TAB>TEXT of the phrase list (a line KEY<TAB>!tone HZ MILLISECONDS makes a tone with\n"
      "sox; digits and single letters need no line), converted to 16-bit mono PCM at 16 kHz,\n"
      "and packed as \"<key>.wav\" into OUT.sfs. With --cache, waves are reused from DIR.\n"
      "Prints \"waves N bytes B\" (B: the container's size).\n";

// Status 2 stands for files or programs that failed; main returns 1 itself for a phrase list or
// key that is refused.
int fault(const std::string& what)
{
    std::fprintf(stderr, "mkwaves: %s\n", what.c_str());
    return 2;
}

} // namespace

// Parses the arguments, gathers the keys of all configurations into one set, then either prints
// them or has them spoken and packed.
int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    bool keysOnly = false;
    // -1 means not given yet, which also lets the loop refuse a second --column.
    int column = -1;
    const char* voice = nullptr;
    const char* phrasesPath = nullptr;
    const char* outPath = nullptr;
    const char* cacheDir = nullptr;
    std::vector<std::string> configs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves `i` past it. It returns false
        // when the option was given before or nothing follows; the argument then falls through to
        // the branch that reports faults. A value may itself begin with a dash, as it is not
        // looked at.
        auto value = [&](const char*& target) {
            if (target || i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        if (arg == "--keys" && !keysOnly) {
            keysOnly = true;
        } else if (arg == "--column" && column < 0 && i + 1 < argc) {
            const std::string v = argv[i + 1];
            // Just one digit is taken: "3" gives column 3, while "12" and "-1" are refused.
            if (v.size() != 1 || v[0] < '0' || v[0] > '9')
                return tools::usageError("mkwaves", kUsage, "--column: bad value \"%s\"", v.c_str());
            column = v[0] - '0';
            ++i;
        } else if ((arg == "--voice" && value(voice)) || (arg == "--phrases" && value(phrasesPath))
            || (arg == "--out" && value(outPath)) || (arg == "--cache" && value(cacheDir))) {
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Unknown options come here, and so do known ones that are repeated or lack their
            // value. The table tells how many values each option takes. A lone "-" does not come
            // here and counts as a CONFIG.
            const std::string why = tools::argumentFault(argc, argv, i,
                { { "--keys", 0 }, { "--column", 1 }, { "--voice", 1 }, { "--phrases", 1 }, { "--out", 1 },
                    { "--cache", 1 } });
            return tools::usageError("mkwaves", kUsage, "%s", why.c_str());
        } else {
            configs.push_back(arg);
        }
    }
    if (column < 0)
        return tools::usageError("mkwaves", kUsage, "--column is needed");
    if (configs.empty())
        return tools::usageError("mkwaves", kUsage, "expected at least one CONFIG");
    // Options that would have no effect are refused, not ignored.
    if (keysOnly && (voice || phrasesPath || outPath || cacheDir))
        return tools::usageError("mkwaves", kUsage, "--keys takes only --column and CONFIG");
    if (!keysOnly && (!voice || !phrasesPath || !outPath))
        return tools::usageError("mkwaves", kUsage, "--voice, --phrases and --out are needed");

    // Shared by all configurations, so a key that several of them use is spoken once. The set's
    // order is also the order of the printed list and of the packed waves.
    std::set<std::string> keys;
    for (const std::string& config : configs) {
        // A new table for each configuration: collectWaveKeys expands number and route markers
        // through the sentences it is given, so those of two configurations must not mix.
        AdvisorTextMap sentences;
        std::string error;
        if (!mkguidance::readSentenceTable(config, static_cast<std::uint32_t>(column), sentences, error))
            return fault(error);
        mkguidance::collectWaveKeys(sentences, keys);
    }
    // Listing ends here, before anything needs a phrase list, espeak-ng or sox.
    if (keysOnly) {
        for (const std::string& key : keys)
            std::printf("%s\n", key.c_str());
        return 0;
    }
    std::map<std::string, std::string> phrases;
    std::string error;
    // Asked first so that a problem with the file itself ends with status 2. What readPhrases
    // refuses afterwards, such as a line without a tab, ends with 1.
    if (const char* problem = tools::fileProblem(phrasesPath, false))
        return fault(std::string(phrasesPath) + ": " + problem);
    if (!mkguidance::readPhrases(phrasesPath, phrases, error)) {
        std::fprintf(stderr, "mkwaves: %s\n", error.c_str());
        return 1;
    }
    mkguidance::WaveOptions options;
    options.voice = voice;
    // An empty folder name turns the cache off: makeWaves then neither asks the programs for their
    // versions nor looks for stored waves.
    options.cacheDir = cacheDir ? cacheDir : "";
    mkguidance::WaveSet waves;
    if (!mkguidance::makeWaves(keys, phrases, options, waves, error)) {
        // A key or phrase refused is told by itself; a program or the file
        // system that failed (a full card, a file size limit, in the
        // temporary folder where the waves are made) is told as the output's.
        if (waves.rejected) {
            std::fprintf(stderr, "mkwaves: %s\n", error.c_str());
            return 1;
        }
        return fault(std::string(outPath) + ": " + error);
    }
    // Written whole through a temporary renamed over the old container, or
    // not at all: a full card or a file size limit keeps the old one.
    if (!platform::replaceFileAtomically(outPath, std::string_view(waves.container)))
        return fault(std::string(outPath) + ": cannot write: " + std::strerror(errno));
    // The count can be lower than the number of keys, because makeWaves packs keys that differ
    // only in case once: of "Beep" and "beep" it keeps "Beep", which sorts first.
    std::printf("waves %zu bytes %zu\n", waves.waves, waves.container.size());
    return 0;
}
