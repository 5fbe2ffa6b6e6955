// The wave maker with the speech programs: a German key, an English key and
// the tone become 16-bit mono waves at 16 kHz within the player's buffer,
// which the sound player plays; failures name their key. Each test process
// works in a folder of its own below the build tree, removed when it passes.
#include "tools/mkguidance/waves.h"

#include "testsupport/platform/toolrun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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

} // namespace
