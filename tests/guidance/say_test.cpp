// The speaking tool end to end: waves packed by sfspack into a wave container,
// said through the player, one line per wave name. Each test process works in
// a folder of its own below the build tree (the test runs twice at once: alone
// and inside the whole program), removed when it passes.
#include "testsupport/platform/toolrun.h"
#include "testsupport/platform/wavwriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::filesystem::path smokeDir() { return std::filesystem::path(SAY_SMOKE_DIR) / std::to_string(getpid()); }

int run(const char* tool, const std::vector<std::string>& args, std::string& out)
{
    testsupport::ToolRun run = testsupport::runTool(tool, args, smokeDir().string());
    out = std::move(run.out);
    return run.status;
}

TEST(SayTool, SpeaksAPackedContainer)
{
    const std::filesystem::path dir = smokeDir();
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directories(dir / "waves"));
    for (const auto& [name, wav] : { std::pair { "Beep.wav", testsupport::WavWriter(1, 16000, 16, 4000) },
             std::pair { "Attention.wav", testsupport::WavWriter(2, 22050, 8, 11025) } }) {
        const std::vector<std::uint8_t> bytes = wav.bytes();
        std::ofstream((dir / "waves" / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string container = (dir / "english_waves.sfs").string();
    std::string out;
    ASSERT_EQ(run(SFSPACK_PATH, { (dir / "waves").string(), container }, out), 0);

    ASSERT_EQ(run(SAY_PATH, { container, "[Beep] [Attention] [Missing]" }, out), 0);
    EXPECT_EQ(out,
        "played\tBeep.wav\t16000/16/1\t250\n"
        "played\tAttention.wav\t22050/8/2\t500\n"
        "skipped\tMissing.wav\tmissing\n");

    // A name that would climb out of the container, and a file that is no wave container.
    EXPECT_EQ(run(SAY_PATH, { container, "[..\\english_waves]" }, out), 0);
    EXPECT_EQ(out, "skipped\t..\\english_waves.wav\trejected\n");
    EXPECT_EQ(run(SAY_PATH, { (dir / "waves" / "Beep.wav").string(), "[Beep]" }, out), 2);
    if (!HasFailure())
        std::filesystem::remove_all(dir);
}

} // namespace
