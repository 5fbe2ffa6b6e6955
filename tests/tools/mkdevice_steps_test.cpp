// The step machinery, in-process with a step of the test's own: keys over
// inputs and arguments, the write rules for a step's files, skipping without
// shared data, and programs run without a shell.
#include "platform/files/deviceroot.h"
#include "tests/tools/mkdevice_support.h"
#include "tools/common/runprogram.h"
#include "tools/mkdevice/builder.h"
#include "tools/mkdevice/steps/steps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mkdevicetest::readFile;
using mkdevicetest::ScratchData;
using mkdevicetest::ScratchFolder;
using mkdevicetest::writeFile;

int g_runs = 0;

// Copies data/device/step-input.txt to $WINDOWS\step\ARG.txt for each argument.
bool echoInputs(const std::vector<std::string>&, mkdevice::StepInputs& inputs, std::string&)
{
    inputs.dataPaths = { "device/step-input.txt" };
    return true;
}

bool echoRun(mkdevice::StepContext& context, const std::vector<std::string>& args, std::string& error)
{
    ++g_runs;
    const std::string input = readFile(context.dataDir() + "/device/step-input.txt");
    if (input == "fail") {
        error = "the input says fail";
        return false;
    }
    for (const std::string& arg : args)
        if (!context.writeFile(
                context.variable("WINDOWS") + u"\\step\\" + std::u16string(arg.begin(), arg.end()) + u".txt",
                input))
            return false;
    return true;
}

bool sharedInputs(const std::vector<std::string>&, mkdevice::StepInputs& inputs, std::string&)
{
    inputs.sharedPaths = { "maps/none.osm.pbf" };
    inputs.needsShared = true;
    return true;
}

class MkdeviceSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousRoot = platform::deviceRoot();
        writeFile(m_data.file("device/step-input.txt"), "one");
        mkdevice::setTestStep(&m_echo);
        g_runs = 0;
    }
    void TearDown() override
    {
        mkdevice::setTestStep(nullptr);
        platform::setDeviceRoot(m_previousRoot);
    }

    void setSteps(const std::string& lines)
    {
        writeFile(m_data.file("device/steps.txt"),
            "folder WINDOWS \\Windows\nfolder CARD \\Storage Card\n" + lines);
    }

    int build(std::string& out, std::string& err, const std::string& shared = "")
    {
        mkdevice::Options options;
        options.root = m_folder.path() + "/root";
        options.dataDir = m_data.path();
        options.sharedDir = shared.empty() ? m_folder.path() + "/no-shared-data" : shared;
        options.manifest = "device/steps.txt";
        std::FILE* outFile = std::tmpfile();
        std::FILE* errFile = std::tmpfile();
        const int status = mkdevice::build(options, outFile, errFile);
        out = contents(outFile);
        err = contents(errFile);
        return status;
    }

    static std::string contents(std::FILE* file)
    {
        std::string text;
        std::rewind(file);
        char buffer[1024];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
        return text;
    }

    std::string m_previousRoot;
    ScratchData m_data;
    ScratchFolder m_folder;
    mkdevice::StepDefinition m_echo { "echo", echoInputs, echoRun };
};

TEST_F(MkdeviceSteps, RunOnlyWhenTheirKeyChangesAndOwnTheirFiles)
{
    setSteps("step echo a b\n");
    std::string out;
    std::string err;
    ASSERT_EQ(build(out, err), 0) << err;
    EXPECT_EQ(g_runs, 1);
    EXPECT_NE(out.find("step\techo\tbuilt\t"), std::string::npos) << out;
    EXPECT_NE(out.find("write\t\\Windows\\step\\a.txt\t3\n"), std::string::npos) << out;
    EXPECT_EQ(readFile(m_folder.path() + "/root/Windows/step/b.txt"), "one");

    ASSERT_EQ(build(out, err), 0) << err;
    EXPECT_EQ(g_runs, 1) << "an unchanged key runs nothing";
    EXPECT_NE(out.find("step\techo\tunchanged\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\tchanged\t0\t"), std::string::npos) << out;

    // A changed input reruns it; an argument it no longer gets takes its file away.
    writeFile(m_data.file("device/step-input.txt"), "two");
    setSteps("step echo a\n");
    ASSERT_EQ(build(out, err), 0) << err;
    EXPECT_EQ(g_runs, 2);
    EXPECT_EQ(readFile(m_folder.path() + "/root/Windows/step/a.txt"), "two");
    EXPECT_NE(out.find("remove\t\\Windows\\step\\b.txt\n"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() + "/root/Windows/step/b.txt"));

    // A failing step names itself, exits 1 and removes nothing.
    writeFile(m_data.file("device/step-input.txt"), "fail");
    ASSERT_EQ(build(out, err), 1);
    EXPECT_NE(err.find("steps.txt:3: step echo: the input says fail"), std::string::npos) << err;
    EXPECT_EQ(readFile(m_folder.path() + "/root/Windows/step/a.txt"), "two");
}

TEST_F(MkdeviceSteps, UnknownStepsAndMissingSharedData)
{
    setSteps("step nosuchstep\n");
    std::string out;
    std::string err;
    EXPECT_EQ(build(out, err), 1);
    EXPECT_NE(err.find("steps.txt:3: unknown step \"nosuchstep\""), std::string::npos) << err;

    mkdevice::StepDefinition shared { "echo", sharedInputs, echoRun };
    mkdevice::setTestStep(&shared);
    setSteps("step echo x\n");
    ASSERT_EQ(build(out, err), 0) << err;
    EXPECT_NE(out.find("step\techo\tskipped\t"), std::string::npos) << out;
    EXPECT_EQ(g_runs, 0);
}

TEST(MkdeviceRunProgram, RunsWithAnArgumentVectorAndNoShell)
{
    EXPECT_EQ(tools::runProgram({ "true" }), 0);
    EXPECT_EQ(tools::runProgram({ "false" }), 1);
    EXPECT_EQ(tools::runProgram({ "sh", "-c", "exit 3" }), 3);
    // A whole command line in one argument is a program name, not a command.
    EXPECT_EQ(tools::runProgram({ "true; exit 4" }), -1);
    EXPECT_EQ(tools::runProgram({}), -1);
    // The output can go to a file; the program's input is empty.
    const std::string out = testing::TempDir() + "runprogram_out.txt";
    EXPECT_EQ(tools::runProgram({ "sh", "-c", "read x; echo \"[$x]\"" }, out), 0);
    std::FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char line[16] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    std::remove(out.c_str());
    EXPECT_EQ(std::string(line, n), "[]\n");
}

TEST(MkdeviceRunProgram, StartsProgramsWithSigxfszAtItsDefault)
{
    // The tools ignore SIGXFSZ; a program they start that wrote past a file
    // size limit would get EFBIG, and one that does not look at its writes
    // would go on with a cut file. It ends instead (128 + the signal).
    const auto before = std::signal(SIGXFSZ, SIG_IGN);
    const std::string file = testing::TempDir() + "runprogram_limit.bin";
    const int status = tools::runProgram(
        { "sh", "-c", "ulimit -f 1; exec dd if=/dev/zero of=\"$0\" bs=4096 count=1 2>/dev/null", file });
    std::signal(SIGXFSZ, before);
    std::remove(file.c_str());
    EXPECT_EQ(status, 128 + SIGXFSZ);

    // Read through a pipe: every byte and the exit status.
    std::string out;
    EXPECT_EQ(tools::runProgramReading({ "sh", "-c", "head -c 200000 /dev/zero; exit 3" }, out), 3);
    EXPECT_EQ(out, std::string(200000, '\0'));
    EXPECT_EQ(tools::runProgramReading({ "no such program" }, out), -1);
    EXPECT_EQ(out, "");
}

TEST(MkdeviceRunProgram, SetsTheVariablesGivenForTheProgram)
{
    // Variables given for the program replace the tool's of the same name,
    // never stand beside them (which of two a program reads is its own
    // choice), and come on top of the rest.
    std::string out;
    ASSERT_EQ(tools::runProgramReading({ "env" }, out, {}, { "HOME=/given", "TREKKO_RUN_A=a=b" }), 0);
    std::vector<std::string> given;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("HOME=", 0) == 0 || line.rfind("TREKKO_RUN_A=", 0) == 0)
            given.push_back(line);
    EXPECT_EQ(given, (std::vector<std::string> { "HOME=/given", "TREKKO_RUN_A=a=b" }));
    const char* path = std::getenv("PATH");
    ASSERT_NE(path, nullptr);
    EXPECT_NE(("\n" + out).find(std::string("\nPATH=") + path + "\n"), std::string::npos);
}

} // namespace

// The symbol-fonts and skins steps over a copy of the tree's glyphs and skins: the
// files they ship, nothing changed by a second run, fontforge needed only
// while the cache lacks the fonts, and a message naming scripts/setup without it.
TEST_F(MkdeviceSteps, SymbolFontsAndSkinsShipTheirFilesAndCacheTheFonts)
{
    setSteps("folder PROGRAM \\Prog\nstep symbol-fonts\nstep skins\n");
    mkdevice::Options options;
    options.root = m_folder.path() + "/root";
    options.dataDir = m_data.path();
    options.sharedDir = m_folder.path() + "/no-shared-data";
    options.cacheDir = m_folder.path() + "/cache";
    options.manifest = "device/steps.txt";
    const auto run = [&](std::string& out, std::string& err) {
        std::FILE* outFile = std::tmpfile();
        std::FILE* errFile = std::tmpfile();
        const int status = mkdevice::build(options, outFile, errFile);
        out = contents(outFile);
        err = contents(errFile);
        return status;
    };
    std::string out;
    std::string err;
    ASSERT_EQ(run(out, err), 0) << err;
    const std::string root = options.root + "/Prog/";
    for (const char* font : { "quorvel_gross.ttf", "quorvel_klein.ttf", "quorvel_mini.ttf" }) {
        const std::string bytes = readFile(root + font);
        ASSERT_GT(bytes.size(), 1000u) << font;
        EXPECT_EQ(bytes.substr(0, 4), std::string("\0\1\0\0", 4)) << font << " is no TrueType font";
    }
    for (const char* skin : { "Default", "Contrast" }) {
        EXPECT_EQ(readFile(root + "Skins/" + skin + "/" + skin + ".ini"),
            readFile(m_data.file(std::string("skins/") + skin + "/" + skin + ".ini")));
        for (const char* bmp : { "main.bmp", "other.bmp", "mainlandscape.bmp", "otherlandscape.bmp" })
            EXPECT_EQ(readFile(root + "Skins/" + skin + "/" + bmp).substr(0, 2), "BM") << skin << " " << bmp;
    }
    ASSERT_EQ(run(out, err), 0) << err;
    EXPECT_NE(out.find("\tchanged\t0\t"), std::string::npos) << out;

    // Without fontforge: a new root builds from the cache; a new cache fails.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (m_folder.path() + "/no-programs").c_str(), 1);
    options.root = m_folder.path() + "/second";
    const int cached = run(out, err);
    options.root = m_folder.path() + "/third";
    options.cacheDir = m_folder.path() + "/empty-cache";
    const int uncached = run(out, err);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(cached, 0);
    EXPECT_EQ(
        readFile(m_folder.path() + "/second/Prog/quorvel_mini.ttf"), readFile(root + "quorvel_mini.ttf"));
    EXPECT_EQ(uncached, 1);
    EXPECT_NE(
        err.find("step symbol-fonts: cannot run fontforge: scripts/setup installs it"), std::string::npos)
        << err;
}
