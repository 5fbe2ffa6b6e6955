// The guidance step: the guidance configuration containers in the program's
// ConfigFiles folder and the German and English wave containers in its sound
// folder. Waves come from a cache below mkdevice's cache folder.
#include "platform/files/atomicfile.h"
#include "tools/common/hostfile.h"
#include "tools/mkdevice/hash.h"
#include "tools/mkdevice/steps/steps.h"
#include "tools/mkdevice/wavekeylist.h"
#include "tools/mkguidance/guidancepack.h"
#include "tools/mkguidance/waves.h"

#include <filesystem>
#include <map>
#include <set>

namespace mkdevice {

namespace {

// Collecting a language's wave keys walks every number a route or distance
// can speak, for every container: most of the step's time, and the same for
// every fresh device root built from the same data by the same tool. So the
// key list is kept below the cache folder, named by the hash of its tables,
// the language and the tool; a file that does not read back whole is made
// again.
bool readKeyList(const std::string& path, std::set<std::string>& keys)
{
    std::string bytes;
    return tools::readHostFile(path, bytes) && parseWaveKeyList(bytes, keys);
}

// Best effort: a list that cannot be kept is collected again next time.
void writeKeyList(const std::string& path, const std::set<std::string>& keys)
{
    const std::string bytes = waveKeyListBytes(keys);
    if (bytes.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    static_cast<void>(platform::replaceFileAtomically(path, bytes));
}

} // namespace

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
        std::vector<std::vector<std::string>> tables;
        ContentHash key;
        for (const mkguidance::BuiltContainer& c : containers) {
            std::vector<std::string> files(3);
            const char* names[] = { "SOA.csv", "SpokenDistances.csv", "RouteNumbers.csv" };
            for (std::size_t i = 0; i < 3; ++i) {
                if (!mkguidance::mergedConfigFile(data, c.overlay, names[i], files[i], error))
                    return false;
                key.addText(files[i]);
            }
            tables.push_back(std::move(files));
        }
        key.addValue(tables.size());
        key.addValue(language.column);
        key.addValue(executableHash());
        const std::string keyList
            = context.cacheDir().empty() ? std::string() : context.cacheDir() + "/guidance-keys/" + key.hex();
        std::set<std::string> keys;
        if (keyList.empty() || !readKeyList(keyList, keys)) {
            for (const std::vector<std::string>& files : tables)
                mkguidance::collectWaveKeys(mkguidance::sentenceTableFromBytes(files, language.column), keys);
            if (!keyList.empty())
                writeKeyList(keyList, keys);
        }
        std::map<std::string, std::string> phrases;
        if (!mkguidance::readPhrases(data + "/speech/" + language.phrases, phrases, error))
            return false;
        mkguidance::WaveOptions options;
        options.voice = language.voice;
        if (!context.cacheDir().empty())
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
