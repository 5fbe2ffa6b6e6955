// The guidance step: the guidance configuration containers in the program's
// ConfigFiles folder and the German and English wave containers in its sound
// folder. Waves come from a cache below mkdevice's cache folder.
#include "tools/mkdevice/steps/steps.h"
#include "tools/mkguidance/guidancepack.h"
#include "tools/mkguidance/waves.h"

#include <map>
#include <set>

namespace mkdevice {

bool guidanceInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error)
{
    if (!args.empty()) {
        error = "guidance takes no arguments";
        return false;
    }
    inputs.dataPaths = { "guidance" };
    return true;
}

bool guidanceRun(StepContext& context, const std::vector<std::string>&, std::string& error)
{
    const std::string data = context.dataDir() + "/guidance";
    const std::u16string program = context.variable("PROGRAM");
    std::vector<mkguidance::BuiltContainer> containers;
    if (!mkguidance::buildGuidance(data, containers, error))
        return false;
    for (const mkguidance::BuiltContainer& c : containers)
        if (!context.writeFile(
                program + u"\\ConfigFiles\\" + std::u16string(c.name.begin(), c.name.end()), c.bytes))
            return false;

    struct Language {
        std::uint32_t column;
        const char* voice;
        const char* phrases;
        const char16_t* container;
    };
    const Language languages[] = { { 0, "de", "german.txt", u"german_waves.sfs" },
        { 1, "en-gb", "english.txt", u"english_waves.sfs" } };
    for (const Language& language : languages) {
        std::set<std::string> keys;
        for (const mkguidance::BuiltContainer& c : containers) {
            std::vector<std::string> files(3);
            const char* names[] = { "SOA.csv", "SpokenDistances.csv", "RouteNumbers.csv" };
            for (std::size_t i = 0; i < 3; ++i)
                if (!mkguidance::mergedConfigFile(data, c.overlay, names[i], files[i], error))
                    return false;
            mkguidance::collectWaveKeys(mkguidance::sentenceTableFromBytes(files, language.column), keys);
        }
        std::map<std::string, std::string> phrases;
        if (!mkguidance::readPhrases(data + "/speech/" + language.phrases, phrases, error))
            return false;
        mkguidance::WaveOptions options;
        options.voice = language.voice;
        options.cacheDir = context.cacheDir() + "/guidance-waves";
        mkguidance::WaveSet waves;
        if (!mkguidance::makeWaves(keys, phrases, options, waves, error)) {
            error = std::string(language.phrases) + ": " + error;
            return false;
        }
        if (!context.writeFile(program + u"\\sound\\" + language.container, waves.container))
            return false;
    }
    return true;
}

} // namespace mkdevice
