// The wave maker with the speech programs: a German key, an English key and
// the tone become 16-bit mono waves at 16 kHz within the player's buffer,
// which the sound player plays; failures name their key. Each test process
// works in a folder of its own below the build tree, removed when it passes.
#include "tools/mkguidance/waves.h"

#include "testsupport/platform/toolrun.h"
#include "tools/common/runprogram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::filesystem::path workDir()
{
    return std::filesystem::path(MKWAVES_SMOKE_DIR) / std::to_string(getpid());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string say(const std::filesystem::path& container, const std::string& sentence)
{
    const testsupport::ToolRun run = testsupport::runTool(
        SAY_PATH, std::vector<std::string> { container.string(), sentence }, workDir().string());
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out + run.err;
}

TEST(MkwavesSmoke, SpeaksTheKeysAndTheToneForThePlayer)
{
    const std::filesystem::path dir = workDir();
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directories(dir));
    const std::map<std::string, std::string> german
        = { { "Beep", "!tone 880 150" }, { "turn left", "links abbiegen" } };
    const std::map<std::string, std::string> english = { { "turn left", "turn left" } };

    mkguidance::WaveOptions options;
    options.cacheDir = (dir / "cache").string();
    mkguidance::WaveSet waves;
    std::string error;
    options.voice = "de";
    ASSERT_TRUE(
        mkguidance::makeWaves({ "Beep", "turn left", "27 geschlossen" }, german, options, waves, error))
        << error;
    // The number key needs no phrase line: it is spoken from the key.
    EXPECT_EQ(waves.waves, 3U);
    writeFile(dir / "german_waves.sfs", waves.container);
    const std::string firstRun = waves.container;

    options.voice = "en-gb";
    ASSERT_TRUE(mkguidance::makeWaves({ "turn left" }, english, options, waves, error)) << error;
    writeFile(dir / "english_waves.sfs", waves.container);

    // Every wave in the player's format and within its buffer.
    const std::string played = say(dir / "german_waves.sfs", "[Beep] [turn left] [27 geschlossen]")
        + say(dir / "english_waves.sfs", "[turn left]");
    std::istringstream lines(played);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind("played\t", 0), 0U) << line;
    EXPECT_EQ(count, 4U) << played;
    EXPECT_NE(played.find("played\tBeep.wav\t16000/16/1\t"), std::string::npos) << played;
    EXPECT_NE(played.find("played\tturn left.wav\t16000/16/1\t"), std::string::npos) << played;
    EXPECT_EQ(played.find("too-large"), std::string::npos) << played;

    // A second run takes every wave from the cache: the same container.
    options.voice = "de";
    ASSERT_TRUE(
        mkguidance::makeWaves({ "Beep", "turn left", "27 geschlossen" }, german, options, waves, error))
        << error;
    EXPECT_TRUE(waves.container == firstRun);

    // Made again without the cache: the same bytes (two builds of one device agree).
    options.cacheDir = (dir / "fresh-cache").string();
    ASSERT_TRUE(
        mkguidance::makeWaves({ "Beep", "turn left", "27 geschlossen" }, german, options, waves, error))
        << error;
    EXPECT_TRUE(waves.container == firstRun) << "synthesis is not repeatable";
    if (!HasFailure())
        std::filesystem::remove_all(dir);
}

TEST(MkwavesSmoke, RefusesNamingTheKey)
{
    mkguidance::WaveOptions options;
    options.voice = "en-gb";
    mkguidance::WaveSet waves;
    std::string error;
    struct Case {
        const char* key;
        const char* phrase; // null: no line
        const char* fault;
    };
    const Case cases[] = {
        { "no phrase", nullptr, "no phrase" },
        { "long tone", "!tone 440 9000", "long tone" }, // 288,000 bytes
        { "bad tone", "!tone 440", "bad tone" },
        { "../up", "up", "../up" },
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> phrases;
        if (c.phrase)
            phrases[c.key] = c.phrase;
        EXPECT_FALSE(mkguidance::makeWaves({ c.key }, phrases, options, waves, error)) << c.key;
        EXPECT_TRUE(waves.rejected) << c.key;
        EXPECT_NE(error.find(c.key), std::string::npos) << error;
    }
}

// A wave file of 16-bit mono PCM at 16 kHz with `samples` bytes of samples;
// `claimed` is the data chunk's size as its header gives it.
std::string waveBytes(std::uint32_t samples, std::uint32_t claimed)
{
    auto le32 = [](std::uint32_t v) {
        return std::string { char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24) };
    };
    const std::string format = le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(16000) + le32(32000)
        + std::string("\x02\x00\x10\x00", 4);
    return "RIFF" + le32(36 + samples) + "WAVE" + "fmt " + format + "data" + le32(claimed)
        + std::string(samples, '\x10');
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MkwavesWholeWave, TellsAWholeWaveFromACutOne)
{
    const std::string whole = waveBytes(100, 100);
    const std::string uncounted = whole + "LIST" + std::string("\x04\0\0\0abcd", 8);
    std::string counted = uncounted;
    counted[4] = static_cast<char>(counted[4] + 12);
    struct Case {
        const char* what;
        std::string bytes;
        bool whole;
    };
    const Case cases[] = {
        { "whole", whole, true },
        { "a chunk after the samples", counted, true },
        { "a chunk the RIFF size leaves out", uncounted, false },
        { "one byte short", whole.substr(0, whole.size() - 1), false },
        { "the header of a longer wave", whole.substr(0, 44), false },
        { "samples shorter than the data chunk says", waveBytes(100, 102), false },
        { "no samples", waveBytes(0, 0), false },
        { "no RIFF", "RIFX" + whole.substr(4), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mkguidance::waveIsWhole(c.bytes), c.whole) << c.what;

    // What sox leaves under a file size limit it does not die of: it exits 0
    // and fills in the sizes of what it meant to write.
    const std::filesystem::path dir = workDir();
    std::filesystem::create_directories(dir);
    const std::string cut = (dir / "cut.wav").string();
    const std::string sox = "exec sox -n -r 16000 -c 1 -b 16 \"$0\" synth 2 sine 440 2>/dev/null";
    ASSERT_EQ(tools::runProgram({ "sh", "-c", "trap '' XFSZ; ulimit -f 16; " + sox, cut }), 0);
    EXPECT_FALSE(mkguidance::waveIsWhole(readFile(cut)));
    ASSERT_EQ(tools::runProgram({ "sh", "-c", sox, cut }), 0);
    EXPECT_TRUE(mkguidance::waveIsWhole(readFile(cut)));
    std::filesystem::remove(cut);
}

// A run under a file size limit, which the tools take as a full card, fails
// and puts no cut wave into the cache: the next run's waves are a clean run's.
TEST(MkwavesSmoke, AFileSizeLimitLeavesNoCutWaveInTheCache)
{
    const std::filesystem::path dir = workDir() / "limit";
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directories(dir));
    // The sentence takes some 74 KB from espeak-ng, the tone some 5 KB.
    const std::map<std::string, std::string> phrases
        = { { "Beep", "!tone 880 150" }, { "Ziel", "Sie haben Ihr Ziel erreicht" } };
    mkguidance::WaveOptions options;
    options.voice = "de";
    options.cacheDir = (dir / "cache").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 64 * 1024, 64 * 1024 };
        setrlimit(RLIMIT_FSIZE, &limit);
        mkguidance::WaveSet waves;
        std::string error;
        const bool made = mkguidance::makeWaves({ "Beep", "Ziel" }, phrases, options, waves, error);
        _exit(made ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the limited run did not fail: " << status;

    mkguidance::WaveSet waves;
    std::string error;
    ASSERT_TRUE(mkguidance::makeWaves({ "Beep", "Ziel" }, phrases, options, waves, error)) << error;
    const std::string afterLimit = waves.container;
    options.cacheDir = (dir / "clean-cache").string();
    ASSERT_TRUE(mkguidance::makeWaves({ "Beep", "Ziel" }, phrases, options, waves, error)) << error;
    EXPECT_TRUE(waves.container == afterLimit) << "a cut wave came from the cache";
    if (!HasFailure())
        std::filesystem::remove_all(dir);
}

// sox exits 0 with a wave that is whole but short when a temporary file of
// its effects cannot be written: here under a file size limit it ignores
// (the card full), through a wrapper first in PATH. Such a wave is neither
// packed nor cached.
TEST(MkwavesSmoke, ASoxWhoseEffectFilesAreCutFailsTheWave)
{
    const std::filesystem::path dir = workDir() / "cut-effects";
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directories(dir / "bin"));
    std::string sox;
    ASSERT_EQ(tools::runProgramReading({ "sh", "-c", "command -v sox" }, sox), 0);
    sox = sox.substr(0, sox.find('\n'));
    // The wave (some 44 KB) fits under the limit, the effects' files do not.
    writeFile(dir / "bin" / "sox", "#!/bin/sh\ntrap '' XFSZ\nulimit -f 48\nexec " + sox + " \"$@\"\n");
    std::filesystem::permissions(dir / "bin" / "sox", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH");
    setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    mkguidance::WaveOptions options;
    options.voice = "de";
    options.cacheDir = (dir / "cache").string();
    mkguidance::WaveSet waves;
    std::string error;
    const bool made = mkguidance::makeWaves(
        { "Ziel" }, { { "Ziel", "Sie haben Ihr Ziel erreicht" } }, options, waves, error);
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(made);
    EXPECT_NE(error.find("Ziel: sox cannot convert the wave"), std::string::npos) << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(options.cacheDir));
    if (!HasFailure())
        std::filesystem::remove_all(dir);
}

} // namespace
