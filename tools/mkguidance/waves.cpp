#include "tools/mkguidance/waves.h"

#include "guidance/advicetext.h"
#include "guidance/advisorconfig.h"
#include "guidance/waveplayer.h"
#include "platform/files/atomicfile.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "testsupport/mapdata/memoryfile.h"
#include "testsupport/platform/sfswriter.h"
#include "tools/common/hostfile.h"
#include "tools/common/runprogram.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/statvfs.h>

namespace mkguidance {
namespace {

bool readHost(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return !in.bad();
}

// False with errno telling why.
bool writeHost(const std::string& path, const std::string& bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    const int error = errno;
    written = std::fclose(out) == 0 && written;
    if (!written && error != 0)
        errno = error;
    return written;
}

bool isKeyChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-';
}

// The wave names a text makes the player open, without ".wav"; the names of
// the last `dropLast` pieces are left out.
void addSpokenKeys(
    const AdvisorTextMap& sentences, std::u16string text, std::size_t dropLast, std::set<std::string>& keys)
{
    SpokenAdviceText(sentences, text);
    std::vector<std::u16string> names = sentenceWaveNames(text);
    names.resize(names.size() > dropLast ? names.size() - dropLast : 0);
    for (const std::u16string& name : names)
        keys.insert(platform::toUtf8(name.substr(0, name.size() - 4)));
}

// A marker ending the sentence, and one followed by another key.
void addMarkerKeys(const AdvisorTextMap& sentences, const std::u16string& marker, std::set<std::string>& keys)
{
    addSpokenKeys(sentences, marker, 0, keys);
    addSpokenKeys(sentences, marker + u" [x]", 1, keys);
}

std::uint64_t fnv(std::uint64_t hash, std::string_view text)
{
    const std::uint64_t size = text.size();
    for (int i = 0; i < 8; ++i) {
        hash ^= (size >> (8 * i)) & 0xff;
        hash *= 0x100000001b3ull;
    }
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// espeak-ng opens a sound output even when it only writes a wave to its
// standard output, and its sound library, finding no runtime folder
// (XDG_RUNTIME_DIR), makes one in the temporary folder with a link to it in
// the user's home. Its runs are pointed at a server socket that never exists
// inside the tool's own temporary folder `work`, and at a runtime folder
// there, so they find no sound server and leave nothing outside it.
std::vector<std::string> speechEnvironment(const std::string& work)
{
    return { "PULSE_SERVER=unix:" + work + "/no-sound-server/native",
        "PULSE_RUNTIME_PATH=" + work + "/no-sound-server" };
}

// What a program prints for its version, empty when it cannot run.
std::string programVersion(const std::string& program, const std::vector<std::string>& environment = {})
{
    std::string text;
    if (tools::runProgramReading({ program, "--version" }, text, "/dev/null", environment) != 0)
        text.clear();
    return text;
}

std::uint32_t readLittle32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

void writeLittle32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A wave written to a pipe cannot have its sizes filled in at the end:
// espeak-ng leaves the largest ones there. They are set from what came
// through; false when the bytes hold no data chunk.
bool setStreamedWaveSizes(std::string& bytes)
{
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0
        || bytes.size() - 8 > 0xffffffffu)
        return false;
    for (std::size_t at = 12; bytes.size() - at >= 8;) {
        const std::uint32_t size = readLittle32(bytes, at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            writeLittle32(bytes, at + 4, static_cast<std::uint32_t>(bytes.size() - at - 8));
            writeLittle32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
            return true;
        }
        const std::uint64_t next = at + 8 + std::uint64_t(size) + (size & 1);
        if (next > bytes.size())
            return false;
        at = static_cast<std::size_t>(next);
    }
    return false;
}

// The first line of what a program wrote on its standard error.
std::string firstLine(const std::string& words) { return words.substr(0, words.find('\n')); }

// Why a program failed, for the end of its one line: the file size limit
// that ended it, the full card or limit its words name (they name its files
// in the temporary folder, which the user never gave), or else the first
// line of its words.
std::string programFault(int status, const std::string& words)
{
    if (status == 128 + SIGXFSZ)
        return std::strerror(EFBIG);
    const std::string text = firstLine(words);
    for (const int full : { ENOSPC, EFBIG, EDQUOT })
        if (text.find(std::strerror(full)) != std::string::npos)
            return std::strerror(full);
    if (!text.empty())
        return text;
    return status < 0  ? "cannot be started"
        : status > 128 ? "ended by signal " + std::to_string(status - 128)
                       : "exit status " + std::to_string(status);
}

// Why a program that said nothing left a cut file in `folder`: sox does not
// always tell a write that failed on a full card. Empty when the card is not
// full.
std::string silentFault(const std::string& folder)
{
    struct statvfs card { };
    if (::statvfs(folder.c_str(), &card) == 0 && card.f_bavail == 0)
        return std::string(": ") + std::strerror(ENOSPC);
    return {};
}

// A temporary folder, removed when the object goes.
class TemporaryFolder {
public:
    bool make()
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "mkwaves.XXXXXX").string();
        if (ec)
            pattern = "/tmp/mkwaves.XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        m_path = pattern;
        return true;
    }
    ~TemporaryFolder()
    {
        if (!m_path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_path, ec);
        }
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The text espeak-ng speaks for a key without a phrase line: the key itself,
// with a falling tone for the closing form and a rising one otherwise.
std::string textFromKey(std::string key)
{
    const std::string closing = " geschlossen";
    const bool closes = key.size() > closing.size()
        && key.compare(key.size() - closing.size(), closing.size(), closing) == 0;
    if (closes)
        key.resize(key.size() - closing.size());
    if (key.size() == 1)
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return key + (closes ? "." : ",");
}

// Makes one wave into `wave`. False with `error` (without the key). The
// programs' own words on stderr go into the error, not onto the tool's.
bool synthesise(const std::string& text, const std::string& voice, const std::string& work, std::string& wave,
    std::string& error, bool& rejected)
{
    const std::string raw = work + "/raw.wav";
    const std::string wavePath = work + "/out.wav";
    const std::string errPath = work + "/stderr.txt";
    std::remove(raw.c_str());
    std::remove(wavePath.c_str());
    if (text.rfind("!tone", 0) == 0) {
        unsigned hz = 0;
        unsigned ms = 0;
        char tail = 0;
        if (std::sscanf(text.c_str(), "!tone %u %u %c", &hz, &ms, &tail) != 2 || hz == 0 || ms == 0
            || hz > 20000 || ms > 10000) {
            error = "\"" + text + "\" is no tone of HZ and MILLISECONDS";
            rejected = true;
            return false;
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%u.%03u", ms / 1000, ms % 1000);
        std::string words;
        const int status
            = tools::runProgramReadingErrors({ "sox", "-V1", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16",
                                                 raw, "synth", seconds, "sine", std::to_string(hz) },
                words);
        std::string made;
        if (status != 0 || !firstLine(words).empty()) {
            error = "sox cannot make the tone: " + programFault(status, words);
            return false;
        }
        if (!readHost(raw, made) || !waveIsWhole(made)) {
            error = "sox made no whole tone" + silentFault(work);
            return false;
        }
    } else {
        const std::string textPath = work + "/text.txt";
        if (!writeHost(textPath, text + "\n")) {
            error = "the text for espeak-ng cannot be written: " + std::string(std::strerror(errno));
            return false;
        }
        // Through a pipe: espeak-ng does not look at its writes, and a wave
        // it wrote into a file on a full card would come out cut with an
        // exit status of 0.
        std::string spoken;
        const int status = tools::runProgramReading({ "espeak-ng", "-v", voice, "-f", textPath, "--stdout" },
            spoken, errPath, speechEnvironment(work));
        if (status != 0) {
            std::string words;
            static_cast<void>(readHost(errPath, words));
            error = "espeak-ng failed: " + programFault(status, words);
            return false;
        }
        if (!setStreamedWaveSizes(spoken)) {
            error = "espeak-ng gave no wave";
            return false;
        }
        if (!writeHost(raw, spoken)) {
            error = "espeak-ng's wave cannot be written: " + std::string(std::strerror(errno));
            return false;
        }
    }
    // -R: sox dithers with a fresh random seed otherwise, and two builds of
    // one device would not give the same bytes. -V1: sox tells only its
    // failures. A temporary file of an effect or the output that cannot be
    // written (a full card, a file size limit) is one of them, yet sox exits
    // 0, with a wave that is whole but short or with a cut one: anything it
    // says is a failure. Its words come through a pipe, as a file of them
    // would lie on the same full card.
    std::string words;
    const int status = tools::runProgramReadingErrors(
        { "sox", "-V1", "-R", raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", wavePath,
            "silence", "1", "0.02", "0.5%", "reverse", "silence", "1", "0.02", "0.5%", "reverse", "norm",
            "-1" },
        words);
    if (status != 0 || !firstLine(words).empty()) {
        error = "sox cannot convert the wave: " + programFault(status, words);
        return false;
    }
    // sox fills in the sizes of what it meant to write: a write of its
    // output that failed leaves the file shorter than they say.
    if (!readHost(wavePath, wave) || !waveIsWhole(wave)) {
        error = "sox made no whole wave" + silentFault(work);
        return false;
    }
    return true;
}

} // namespace

const std::vector<std::string>& fixedWaveKeys()
{
    static const std::vector<std::string> keys = { "Beep", "Attention", "DestinationInPedestrianZone",
        "lauter", "leiser", "TMCOnRoute", "TrafficJamCollideWithRoute" };
    return keys;
}

bool spokenFromKey(std::string_view key)
{
    constexpr std::string_view closing = " geschlossen";
    if (key.size() > closing.size() && key.substr(key.size() - closing.size()) == closing)
        key.remove_suffix(closing.size());
    if (key.empty())
        return false;
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])))
        return true;
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

AdvisorTextMap sentenceTableFromBytes(const std::vector<std::string>& files, std::uint32_t column)
{
    AdvisorTextMap table;
    for (const std::string& bytes : files) {
        AdvisorCsvStream stream(
            std::make_unique<testsupport::MemoryFile>(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
        ReadAdvisorCsvTable(table, stream, static_cast<int>(column));
    }
    return table;
}

bool readSentenceTable(
    const std::string& hostPath, std::uint32_t column, AdvisorTextMap& table, std::string& error)
{
    std::u16string devicePath;
    std::string host;
    if (!tools::useFileFolderAsRoot(hostPath, devicePath, &host)) {
        error = hostPath + ": the name cannot be used on the device";
        return false;
    }
    const tools::HostKind kind = tools::hostKind(host);
    if (kind == tools::HostKind::Missing) {
        error = hostPath + ": no such file or folder";
        return false;
    }
    platform::cesfs::registerModule();
    AdvisorConfig& config = AdvisorConfig::instance();
    config.close();
    config.open(devicePath);
    table.clear();
    static_cast<void>(AdvisorConfig::readSentenceTables(table, config.folder(), static_cast<int>(column)));
    config.close();
    if (table.empty()) {
        error = hostPath + ": no sentences (neither a configuration folder nor a container)";
        return false;
    }
    return true;
}

void collectWaveKeys(const AdvisorTextMap& sentences, std::set<std::string>& keys)
{
    for (const auto& [key, value] : sentences) {
        // The digit patterns of route numbers count only through the markers below.
        if (key.find_first_not_of(u"xz0") == std::u16string::npos)
            continue;
        const std::string v = platform::toUtf8(value);
        for (std::size_t open = v.find('['); open != std::string::npos; open = v.find('[', open + 1)) {
            const std::size_t close = v.find(']', open);
            if (close == std::string::npos)
                break;
            keys.insert(v.substr(open + 1, close - open - 1));
        }
    }
    // Every digit string of one to four places, alone in parentheses and as
    // a route number, with and without a suffix.
    for (int places = 1; places <= 4; ++places) {
        int count = 1;
        for (int i = 0; i < places; ++i)
            count *= 10;
        for (int n = 0; n < count; ++n) {
            std::string digits = std::to_string(n);
            digits.insert(0, static_cast<std::size_t>(places) - digits.size(), '0');
            const std::u16string d = platform::fromUtf8(digits);
            addMarkerKeys(sentences, u"(" + d + u")", keys);
            addMarkerKeys(sentences, u"#A" + d + u"#", keys);
            addMarkerKeys(sentences, u"#A" + d + u"a#", keys);
        }
    }
    // Each letter before the digits is a key of its own; the suffix may close.
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
        const char16_t lower = static_cast<char16_t>(c - u'A' + u'a');
        addMarkerKeys(sentences, std::u16string(u"#") + c + u"1#", keys);
        addMarkerKeys(sentences, std::u16string(u"#") + lower + u"1#", keys);
        addMarkerKeys(sentences, std::u16string(u"#1") + c + u"#", keys);
        addMarkerKeys(sentences, std::u16string(u"#1") + lower + u"#", keys);
    }
    keys.insert(fixedWaveKeys().begin(), fixedWaveKeys().end());
}

bool readPhrases(const std::string& hostPath, std::map<std::string, std::string>& phrases, std::string& error)
{
    std::string bytes;
    if (!readHost(hostPath, bytes)) {
        error = hostPath + ": cannot read";
        return false;
    }
    std::istringstream in(bytes);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) {
            error = hostPath + ":" + std::to_string(number) + ": expected KEY<TAB>TEXT";
            return false;
        }
        phrases.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    return true;
}

bool waveIsWhole(std::string_view bytes)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE"
        || readLittle32(bytes, 4) != bytes.size() - 8)
        return false;
    bool format = false;
    bool samples = false;
    std::size_t at = 12;
    while (bytes.size() - at >= 8) {
        const std::uint32_t size = readLittle32(bytes, at + 4);
        const std::string_view id = bytes.substr(at, 4);
        format = format || id == "fmt ";
        samples = samples || (id == "data" && size > 0);
        const std::uint64_t next = at + 8 + std::uint64_t(size) + (size & 1);
        if (next > bytes.size())
            return false;
        at = static_cast<std::size_t>(next);
    }
    return at == bytes.size() && format && samples;
}

bool makeWaves(const std::set<std::string>& keys, const std::map<std::string, std::string>& phrases,
    const WaveOptions& options, WaveSet& out, std::string& error)
{
    TemporaryFolder work;
    if (!work.make()) {
        error = "a temporary folder cannot be made: " + std::string(std::strerror(errno));
        return false;
    }
    std::uint64_t versions = 0xcbf29ce484222325ull;
    if (!options.cacheDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.cacheDir, ec);
        if (ec) {
            error = options.cacheDir + ": cannot create: " + ec.message();
            return false;
        }
        // Tools before this mark stored waves cut by a full card or a file
        // size limit; their caches are not used.
        versions = fnv(versions, "whole waves");
        versions = fnv(versions, programVersion("espeak-ng", speechEnvironment(work.path())));
        versions = fnv(versions, programVersion("sox"));
    }
    testsupport::SfsWriter writer;
    std::set<std::string> entries; // lower-cased
    out.waves = 0;
    out.rejected = false;
    for (const std::string& key : keys) {
        std::string lower = key;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!entries.insert(lower).second)
            continue;
        if (key.empty() || !std::all_of(key.begin(), key.end(), isKeyChar)
            || !isPlainWaveName(platform::fromUtf8(key + ".wav"))) {
            error = "\"" + key + "\": not a plain wave key";
            out.rejected = true;
            return false;
        }
        const auto phrase = phrases.find(key);
        if (phrase == phrases.end() && !spokenFromKey(key)) {
            error = key + ": no phrase";
            out.rejected = true;
            return false;
        }
        const std::string text = phrase != phrases.end() ? phrase->second : textFromKey(key);
        std::string cached;
        if (!options.cacheDir.empty()) {
            std::uint64_t h = fnv(versions, options.voice);
            h = fnv(h, text);
            char name[32];
            std::snprintf(name, sizeof name, "%016llx.wav", static_cast<unsigned long long>(h));
            cached = options.cacheDir + "/" + name;
        }
        std::string wave;
        if (cached.empty() || !readHost(cached, wave) || !waveIsWhole(wave) || wave.size() > kMaxWaveBytes) {
            std::string why;
            if (!synthesise(text, options.voice, work.path(), wave, why, out.rejected)) {
                error = key + ": " + why;
                return false;
            }
            if (wave.size() > kMaxWaveBytes) {
                error = key + ": the wave has " + std::to_string(wave.size()) + " bytes, more than "
                    + std::to_string(kMaxWaveBytes);
                out.rejected = true;
                return false;
            }
            // The cache only saves time: a wave that cannot be kept there
            // is still packed. It never holds half a wave, even while other
            // builds fill it at once.
            if (!cached.empty())
                static_cast<void>(platform::replaceFileAtomically(cached, wave));
        }
        writer.add(key + ".wav", wave);
        ++out.waves;
    }
    if (!writer.build(out.container)) {
        error = "the wave container cannot be built";
        return false;
    }
    return true;
}

} // namespace mkguidance
